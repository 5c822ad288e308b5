// The preview: a picture of the stencil as a maker checks it before
// printing. Seen from above as it lies on the bed (mirrored like the model
// for the bottom side): the sheet, the wall and the board's outline shaded,
// the openings coloured by what the nozzle's print keeps of them (the parts
// its beads cover darker, a ring where openings merge or close), and below
// it a legend, a scale bar, the side and the heights. Pure: a picture out.
#pragma once

#include <cstdint>

#include "output/png.h"
#include "raster/raster.h"
#include "stencil/masks.h"
#include "stencil/printer.h"

namespace output {

// The picture's long side is at least this many pixels.
inline constexpr int64_t kPreviewLongSide = 1400;

struct PreviewColours {
  static constexpr uint8_t Outside[3] = {255, 255, 255};
  static constexpr uint8_t Sheet[3] = {170, 170, 170};
  static constexpr uint8_t Wall[3] = {90, 90, 90};
  static constexpr uint8_t Outline[3] = {20, 90, 210};
  static constexpr uint8_t Kept[3] = {40, 170, 70};       // 90 % or more
  static constexpr uint8_t Reduced[3] = {245, 170, 0};    // 70–90 %
  static constexpr uint8_t Lost[3] = {220, 40, 40};       // below 70 %
  static constexpr uint8_t Merged[3] = {190, 0, 200};     // merges or closes
  static constexpr uint8_t Opening[3] = {255, 255, 255};  // without a nozzle
  static constexpr uint8_t Text[3] = {0, 0, 0};
};

struct PreviewFacts {
  double SheetMM = 0;
  double WallHeightMM = 0;  // 0: no wall
  bool Bottom = false;      // mirrored left to right
};

// The picture of the openings of `prediction` (made with keepRuns, its
// first nozzle coloured; none: openings plain) over `paste`'s frame, the
// board and wall of `masks` (null: no outline, the whole frame is sheet).
RgbImage DrawPreview(const raster::Raster& paste, const stencil::BoardMasks* masks,
                     const stencil::PrintPrediction& prediction, const PreviewFacts& facts);

}  // namespace output
