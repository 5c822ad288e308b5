/*
 * Runs the tool without arguments and expects a normal exit with status 1, not a signal.
 */
#include <gtest/gtest.h>

#include "support/process.h"

namespace {

using testing_support::RunProcess;
using testing_support::ToolPath;

TEST(Smoke, ToolStartsAndExits) {
  const auto result = RunProcess({ToolPath()});
  EXPECT_EQ(result.Signal, 0);
  EXPECT_EQ(result.ExitStatus, 1);
}

}  // namespace
