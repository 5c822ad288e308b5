#include "mesh/pixel_codes.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace mesh {

gerber::Expected<PixelCoder> PixelCoder::Make(const raster::Raster& stencilImg,
                                              const stencil::BoardMasks* masks,
                                              const stencil::Settings& settings) {
  PixelCoder coder;
  coder.img_ = &stencilImg;
  coder.masks_ = masks;
  coder.width_ = stencilImg.Width();
  coder.height_ = stencilImg.Height();

  // The code each class of pixel gets, and the height of each code. A height
  // that is not above 0 (or NaN) makes no material.
  const bool sheet = settings.StencilHeight > 0;
  const bool wall = settings.WallHeight > 0;
  coder.sheetCode_ = sheet ? kSheet : kNone;
  if (wall) {
    coder.wallCode_ = sheet && settings.WallHeight == settings.StencilHeight ? kSheet : kWall;
  }
  coder.codeHeight_[kSheet] = settings.StencilHeight;
  coder.codeHeight_[kWall] = settings.WallHeight;

  // The model file holds 32-bit floats: a larger height or extent would
  // become an infinity there.
  constexpr double kMaxFloat = std::numeric_limits<float>::max();
  auto unfit = [&](const char* what, double mm) {
    char text[160];
    std::snprintf(text, sizeof text, "%s of %g mm does not fit the model file's 32-bit floats",
                  what, mm);
    return gerber::Error{text};
  };
  if (sheet && settings.StencilHeight > kMaxFloat) {
    return unfit("a stencil height", settings.StencilHeight);
  }
  if (wall && masks != nullptr && settings.WallHeight > kMaxFloat) {
    return unfit("a wall height", settings.WallHeight);
  }
  const double extentMM = static_cast<double>(std::max(coder.width_, coder.height_)) *
                          std::fabs(stencilImg.Placement().PitchMM);
  if (!(extentMM <= kMaxFloat)) {
    return unfit("a frame", extentMM);
  }

  // Masks are indexed in their own frame; a pixel beyond it is off the board.
  coder.maskWidth_ = masks != nullptr ? std::min(coder.width_, masks->Width) : 0;
  coder.maskRows_ = masks != nullptr ? std::min(coder.height_, masks->Height) : 0;
  return coder;
}

}  // namespace mesh
