#include "gerber/model.h"

namespace gerber {

Bounds GerberFile::CalculateBounds() const {
  constexpr double kPadding = 2;
  double minX = 1e9;
  double minY = 1e9;
  double maxX = -1e9;
  double maxY = -1e9;
  auto includePoint = [&](double x, double y) {
    if (x < minX) {
      minX = x;
    }
    if (y < minY) {
      minY = y;
    }
    if (x > maxX) {
      maxX = x;
    }
    if (y > maxY) {
      maxY = y;
    }
  };

  double curX = 0;
  double curY = 0;
  for (const GerberCommand& cmd : Commands) {
    const double prevX = curX;
    const double prevY = curY;
    if (cmd.X) {
      curX = *cmd.X;
    }
    if (cmd.Y) {
      curY = *cmd.Y;
    }
    if (cmd.Type == CommandType::Flash) {
      includePoint(curX, curY);
    } else if (cmd.Type == CommandType::Draw) {
      includePoint(prevX, prevY);
      includePoint(curX, curY);
    }
  }

  // Nothing flashed or drawn, judged by minX alone: a 10 × 10 drawing at the
  // origin.
  if (minX == 1e9) {
    minX = minY = 0;
    maxX = maxY = 10;
  }
  return {minX - kPadding, minY - kPadding, maxX + kPadding, maxY + kPadding};
}

}  // namespace gerber
