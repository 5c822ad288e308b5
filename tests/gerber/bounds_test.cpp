/*
 * Checks CalculateBounds on hand-built command lists, so no Gerber text is parsed. A table covers
 * which commands add to the box and how the current position carries over from one to the next; a
 * second test covers the conversion from inches.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gerber/model.h"

namespace {

using gerber::Bounds;
using gerber::CommandType;
using gerber::GerberCommand;
using gerber::GerberFile;

// A coordinate left as nullopt is one the command does not state; the cases below expect the
// current position in its place.
GerberCommand cmd(CommandType type, std::optional<double> x, std::optional<double> y) {
  return {type, x, y, std::nullopt};
}
GerberCommand flash(std::optional<double> x, std::optional<double> y) {
  return cmd(CommandType::Flash, x, y);
}
GerberCommand draw(std::optional<double> x, std::optional<double> y) {
  return cmd(CommandType::Draw, x, y);
}
GerberCommand move(double x, double y) {
  return cmd(CommandType::Move, x, y);
}
GerberCommand select(int64_t d) {
  return {CommandType::Aperture, std::nullopt, std::nullopt, d};
}

TEST(CalculateBounds, PadsTheFlashAndDrawPositionsByTwo) {
  struct Case {
    std::string name;
    std::vector<GerberCommand> commands;
    Bounds want;
  };
  // Bounds are listed as MinX, MinY, MaxX, MaxY. A move to (-4, 1) and a draw to (2, 3) span -4 to
  // 2 and 1 to 3, since both ends of a draw count; the padding of 2 makes that -6, -1, 4, 5. Lists
  // that paint nothing give the default box of 0 to 10, padded to -2 and 12.
  const std::vector<Case> cases = {
      {"no commands: 10 x 10 at the origin", {}, {-2, -2, 12, 12}},
      {"moves and selections only", {select(10), move(50, 60), select(11)}, {-2, -2, 12, 12}},
      {"single flash", {flash(3, 4)}, {1, 2, 5, 6}},
      {"first draw starts at the origin", {draw(10, 5)}, {-2, -2, 12, 7}},
      {"a trailing move is not included", {flash(3, 4), move(100, 100)}, {1, 2, 5, 6}},
      {"a move sets where the next draw starts", {move(-4, 1), draw(2, 3)}, {-6, -1, 4, 5}},
      {"a draw with only Y keeps X", {move(5, 1), draw(std::nullopt, 8)}, {3, -1, 7, 10}},
      {"a flash with only X keeps Y", {move(1, 7), flash(4, std::nullopt)}, {2, 5, 6, 9}},
      {"a selection keeps the position", {move(6, 6), select(12), draw(7, 7)}, {4, 4, 9, 9}},
      {"negative positions", {flash(-3, -4), flash(-1, -9)}, {-5, -11, 1, -2}},
      {"only minX decides emptiness: a flash at x = 1e9", {flash(1e9, 5)}, {-2, -2, 12, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GerberFile file;
    file.Commands = c.commands;
    EXPECT_EQ(file.CalculateBounds(), c.want);
  }
}

TEST(CalculateBounds, InchFilesAreMeasuredInMillimetres) {
  GerberFile file;
  file.State.Units = "IN";
  file.Commands = {flash(0.5, 0.25)};
  // 0.5 and 0.25 inch are 12.7 and 6.35 mm. The padding stays 2 mm, so it must be added after the
  // conversion, not scaled with the positions.
  const Bounds b = file.CalculateBounds();
  EXPECT_DOUBLE_EQ(b.MinX, 12.7 - 2);
  EXPECT_DOUBLE_EQ(b.MinY, 6.35 - 2);
  EXPECT_DOUBLE_EQ(b.MaxX, 12.7 + 2);
  EXPECT_DOUBLE_EQ(b.MaxY, 6.35 + 2);
}

}  // namespace
