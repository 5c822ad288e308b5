// The object walk shared by the extent and the renderer: interprets a file's
// command stream (current point, aperture, polarity, aperture transform,
// regions, step and repeat, block apertures) and hands every graphics object,
// in file order and in file coordinates, to a sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gerber/error.h"
#include "gerber/model.h"
#include "raster/arcs.h"
#include "raster/geometry.h"
#include "raster/shapes.h"

namespace raster::walk {

class ObjectSink {
 public:
  // A flash of `ap` (never a block: blocks are walked) at `at`. In every
  // call `ap` is null when the D code in force is not in the aperture table:
  // such objects paint nothing but count for the extent.
  virtual void Flash(const gerber::Aperture* ap, const gerber::ApertureTransform& tf,
                     geom::Point at, bool dark) = 0;
  // A straight draw from a to b.
  virtual void Stroke(const gerber::Aperture* ap, const gerber::ApertureTransform& tf,
                      geom::Point a, geom::Point b, bool dark) = 0;
  // A circular draw.
  virtual void ArcStroke(const gerber::Aperture* ap, const gerber::ApertureTransform& tf,
                         const geom::ResolvedArc& arc, bool dark) = 0;
  // A filled region: the union of the contours, each nonzero-filled.
  virtual void Region(const std::vector<geom::Contour>& contours, bool dark) = 0;
  // True once the sink wants no more objects (a painter past its budget):
  // the walk then ends early instead of visiting the remaining copies.
  virtual bool Stopped() const { return false; }

 protected:
  ~ObjectSink() = default;
};

// Commands that step and repeat and block apertures may replicate in one walk.
// Each costs its setup whether or not it paints (about 0.2 µs for a small
// flash), so this bounds a few kilobytes of copies to seconds; a panel of 100
// boards of 100,000 objects each stays well inside it.
inline constexpr uint64_t kMaxObjects = uint64_t{1} << 24;

// The commands the walk will visit, each copy of a step and repeat and each
// flashed block counted again (an empty copy counts once); saturates at UINT64_MAX.
uint64_t CountObjects(const gerber::GerberFile& file);

// Nesting depth of block apertures beyond which a block flash paints nothing
// (it also stops a block that flashes itself).
inline constexpr int kMaxBlockDepth = 32;

// Walks the file. Region arcs are flattened within `maxSagitta` (file units).
// With `cornerCopiesOnly`, a step and repeat lays down only its corner copies
// (enough for the extent, whose union they already span).
void Walk(const gerber::GerberFile& file, ObjectSink& sink, double maxSagitta,
          bool cornerCopiesOnly);

bool IsIdentity(const gerber::ApertureTransform& tf);
// The map of the whole image the legacy image parameters make (file units).
geom::Affine ImageAffine(const gerber::ImageParameters& ip);
geom::Affine ApertureAffine(const gerber::ApertureTransform& tf);

// The image of a standard or macro aperture (nothing for a block) under the
// transform, in file units about the aperture origin; curves within
// `maxSagitta` of the file unit at scale 1.
geom::ApertureImage ComposeAperture(const gerber::Aperture& ap, const gerber::ApertureTransform& tf,
                                    double maxSagitta);

// The arc of an Arc command from `start` (both in the command's frame).
geom::ResolvedArc ResolveCommandArc(const gerber::GerberCommand& cmd, geom::Point start,
                                    geom::Point end);

}  // namespace raster::walk
