/*
 * Pins down the memory guard for the outline frame: a frame needs three bytes per pixel, and the
 * function returns no value when that fits the given memory and a message when it does not. One
 * test walks the limit, empty frames and products beyond 64 bits; the other fixes the wording.
 */
#include "stencil/run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using stencil::OutlineFrameProblem;

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(OutlineFrameProblem, ThreeBytesPerPixelMustFitTheMemory) {
  struct Case {
    int64_t Width, Height, Memory;
    bool Fits;
  };
  // In the last row 3 x 3 x (kMax / 9) is kMax - 7, so it fits without overflow.
  const Case cases[] = {
      {1024, 1024, 3 * kMiB, true},       // exactly three frames
      {1024, 1024, 3 * kMiB - 1, false},  // one byte short
      {1024, 1025, 3 * kMiB, false},      // one row too many
      {0, 1 << 30, 1, true},              // an empty frame holds nothing
      {1 << 30, 0, 1, true},
      {1, 1, 3, true},
      {1, 1, 2, false},
      {kMax, kMax, kMax, false},  // a product beyond 64 bits
      {3, kMax / 9, kMax, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height) + " in " +
                 std::to_string(c.Memory));
    EXPECT_EQ(!OutlineFrameProblem(c.Width, c.Height, c.Memory).has_value(), c.Fits);
  }
}

TEST(OutlineFrameProblem, NamesTheFrameAndTheMemory) {
  // 4096 x 2048 x 3 bytes is 25165824, or 24 MiB.
  const std::optional<std::string> problem = OutlineFrameProblem(4096, 2048, 16 * kMiB);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(*problem,
            "a frame of 4096 x 2048 pixels needs 24 MiB for the paste raster, the outline raster "
            "and the masks, more than the 16 MiB of memory available");
}

}  // namespace
