#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <utility>

#include "gerber/model.h"
#include "gerber/paint.h"

namespace gerber {

namespace {

// A frame dimension as the error message names it: the pixel count when it is
// a number a raster could have, the product itself otherwise.
std::string describeSize(double pixels) {
  if (std::isfinite(pixels) && std::fabs(pixels) < 9.2e18) {
    return std::to_string(truncToPixel(pixels));
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, pixels);
  return res.ec == std::errc() ? std::string(buf, res.ptr) : std::string("?");
}

// Why a frame dimension of `pixels` (before truncation) cannot be made, or
// nullptr when it can.
const char* dimensionProblem(double pixels) {
  if (std::isnan(pixels)) {
    return "the size is not a number";
  }
  if (!std::isfinite(pixels)) {
    return "the size is infinite";
  }
  if (pixels <= -1) {
    return "the size is negative";
  }
  if (pixels >= 9.2e18) {
    return "too many pixels";
  }
  return nullptr;
}

}  // namespace

Expected<Raster> GerberFile::Render(double dpi, const std::optional<Bounds>& bounds) const {
  const Bounds b = bounds ? *bounds : CalculateBounds();
  const double widthMM = b.MaxX - b.MinX;
  const double heightMM = b.MaxY - b.MinY;
  const double scale = State.Units == "IN" ? dpi : dpi / 25.4;
  const double widthPx = widthMM * scale;
  const double heightPx = heightMM * scale;

  auto frameError = [&](const std::string& why) {
    return Error{"cannot render a frame of " + describeSize(widthPx) + " x " +
                 describeSize(heightPx) + " pixels: " + why};
  };
  if (const char* why = dimensionProblem(widthPx)) {
    return frameError(why);
  }
  if (const char* why = dimensionProblem(heightPx)) {
    return frameError(why);
  }
  const int64_t imgWidth = truncToPixel(widthPx);
  const int64_t imgHeight = truncToPixel(heightPx);
  if (auto why = Raster::SizeProblem(imgWidth, imgHeight)) {
    return frameError(*why);
  }
  Expected<Raster> made = Raster::Create(imgWidth, imgHeight);
  if (!made) {
    return frameError("not enough memory");
  }
  // A new raster is all black: the background needs no fill.
  Raster& img = made.value();

  auto toPixel = [&](double x, double y) {
    const int64_t px = truncToPixel((x - b.MinX) * scale);
    const int64_t py = truncToPixel((heightMM - (y - b.MinY)) * scale);
    return std::pair{px, py};
  };

  double curX = 0;
  double curY = 0;
  int64_t curDCode = 0;
  for (const GerberCommand& cmd : Commands) {
    if (cmd.Type == CommandType::Aperture) {
      curDCode = cmd.D.value_or(curDCode);
      continue;
    }
    const double prevX = curX;
    const double prevY = curY;
    if (cmd.X) {
      curX = *cmd.X;
    }
    if (cmd.Y) {
      curY = *cmd.Y;
    }
    if (cmd.Type != CommandType::Flash && cmd.Type != CommandType::Draw) {
      continue;
    }
    const auto found = State.Apertures.find(curDCode);
    if (found == State.Apertures.end()) {
      continue;  // unknown D code: nothing painted, the position still moves
    }
    if (cmd.Type == CommandType::Flash) {
      const auto [px, py] = toPixel(curX, curY);
      drawAperture(img, px, py, found->second, scale);
    } else {
      const auto [x1, y1] = toPixel(prevX, prevY);
      const auto [x2, y2] = toPixel(curX, curY);
      drawLine(img, x1, y1, x2, y2, found->second, scale);
    }
  }
  return made;
}

}  // namespace gerber
