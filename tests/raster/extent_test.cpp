/*
 * Checks the box that Extent puts around the flash and draw positions of a file, widened by 2 mm
 * on each side. The table feeds it bare command lists, which also pins how the current position
 * carries from one command to the next; a second test covers the unit conversion.
 */
#include "raster/extent.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gerber/model.h"
#include "support/gerber_commands.h"

namespace {

using gerber::GerberCommand;
using gerber::GerberFile;
using raster::Bounds;
using testing_support::Draw;
using testing_support::Flash;
using testing_support::Move;
using testing_support::Select;

TEST(Extent, PadsTheFlashAndDrawPositionsByTwo) {
  struct Case {
    std::string name;
    std::vector<GerberCommand> commands;
    Bounds want;
  };
  // A draw counts with both its ends: from (-4, 1) to (2, 3) the box is (-4, 1)-(2, 3), padded to
  // (-6, -1)-(4, 5). With no position at all, (0, 0)-(10, 10) is padded instead.
  const std::vector<Case> cases = {
      {"no commands: 10 x 10 at the origin", {}, {-2, -2, 12, 12}},
      {"moves and selections only", {Select(10), Move(50, 60), Select(11)}, {-2, -2, 12, 12}},
      {"single flash", {Flash(3, 4)}, {1, 2, 5, 6}},
      {"first draw starts at the origin", {Draw(10, 5)}, {-2, -2, 12, 7}},
      {"a trailing move is not included", {Flash(3, 4), Move(100, 100)}, {1, 2, 5, 6}},
      {"a move sets where the next draw starts", {Move(-4, 1), Draw(2, 3)}, {-6, -1, 4, 5}},
      {"a draw with only Y keeps X", {Move(5, 1), Draw(std::nullopt, 8)}, {3, -1, 7, 10}},
      {"a flash with only X keeps Y", {Move(1, 7), Flash(4, std::nullopt)}, {2, 5, 6, 9}},
      {"a selection keeps the position", {Move(6, 6), Select(12), Draw(7, 7)}, {4, 4, 9, 9}},
      {"negative positions", {Flash(-3, -4), Flash(-1, -9)}, {-5, -11, 1, -2}},
      {"only minX decides emptiness: a flash at x = 1e9", {Flash(1e9, 5)}, {-2, -2, 12, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GerberFile file;
    file.Commands = c.commands;
    EXPECT_EQ(raster::Extent(file), c.want);
  }
}

TEST(Extent, InchFilesAreMeasuredInMillimetres) {
  GerberFile file;
  file.State.Units = gerber::Unit::Inch;
  file.Commands = {Flash(0.5, 0.25)};
  const Bounds b = raster::Extent(file);
  // The padding is added after the conversion: 0.5 inch is 12.7 mm, less 2 mm.
  EXPECT_DOUBLE_EQ(b.MinX, 12.7 - 2);
  EXPECT_DOUBLE_EQ(b.MinY, 6.35 - 2);
  EXPECT_DOUBLE_EQ(b.MaxX, 12.7 + 2);
  EXPECT_DOUBLE_EQ(b.MaxY, 6.35 + 2);
}

}  // namespace
