// The command line as a user meets it: the built tool's output and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testing_support::RunProcess;
using testing_support::ToolPath;

// The expected text is compared byte for byte, so a reworded option, a changed default or a new
// option in the tool needs the same edit here. Each entry is a line with the option and its value
// type, then a line of four spaces, a tab and the description. Entries stand in alphabetical
// order, and a switch such as -keep-png shows no type.
const std::string kDefaults =
    "  -board-thickness float\n"
    "    \tBoard thickness in mm, for the wall check (else a job file's BoardThickness)\n"
    "  -dpi float\n"
    "    \tDPI for rendering (lower = smaller file, rougher curves; openings narrower than a pixel "
    "are lost) (default 1000)\n"
    "  -height float\n"
    "    \tStencil height in mm (default 0.2)\n"
    "  -keep-png\n"
    "    \tSave intermediate PNG file\n"
    "  -layer-height float\n"
    "    \tPrinter layer height in mm, for the sheet check\n"
    "  -max-size float\n"
    "    \tLargest drawing accepted, in mm on a side (a larger one is refused as a likely unit "
    "mistake) (default 2000)\n"
    "  -mesh string\n"
    "    \tModel layout: boxes (a box per pixel run), solid (one closed surface for slicers and "
    "CAD) or smooth (solid with straight walls at every angle) (default \"boxes\")\n"
    "  -nozzle float\n"
    "    \tFDM nozzle in mm the openings are checked for (0: none, e.g. for resin printers) "
    "(default 0.4)\n"
    "  -o string\n"
    "    \tModel file to write (the PNG files are named after it)\n"
    "  -opening-offset float\n"
    "    \tGrow (positive) or shrink (negative) every paste opening by this many mm\n"
    "  -preview string\n"
    "    \tPicture of the stencil to write (PNG): openings coloured by how they print\n"
    "  -side string\n"
    "    \tStencil side: auto, top or bottom (default \"auto\")\n"
    "  -version\n"
    "    \tPrint the version and exit\n"
    "  -wall-clearance float\n"
    "    \tOpen gap in mm between the board's edge and the wall's inner face\n"
    "  -wall-height float\n"
    "    \tWall height in mm (default 2)\n"
    "  -wall-thickness float\n"
    "    \tWall thickness in mm (default 1)\n";

// Holds just what goes to standard output. The list of defaults belongs between the last two lines
// but goes to standard error, so a run with separate pipes shows "Options:" directly followed by
// the example.
const std::string kUsageStdout =
    "Usage: ferrocastanide [options] <path_to_gerber_file> [path_to_outline_gerber_file]\n"
    "Options:\n"
    "Example: ferrocastanide -height=0.3 MyPCB.GTP MyPCB.GKO\n";

// What the option parser prints after an error or on request.
std::string parserUsage() {
  // The heading carries the path the tool was started with, which is why runCases must pass the
  // same ToolPath() as the program name.
  return "Usage of " + ToolPath() + ":\n" + kDefaults;
}

std::string optionError(const std::string& message) {
  return message + "\n" + parserUsage();
}

// The cases are written as positional braces, so changing the order of these fields silently swaps
// the expected standard output and standard error in the tables below.
struct Case {
  std::vector<std::string> Args;  // after the program name
  std::string Stdout;
  std::string Stderr;
  // Exit status: 0 after a help request, 1 when no path is given, 2 when the arguments are
  // refused.
  int Status;
};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    // Brackets keep empty and blank arguments visible in a failure message: {"-side", ""} becomes
    // "[-side][]" and {"-height", " 1"} becomes "[-height][ 1]".
    out += "[" + a + "]";
  }
  return out;
}

// Each case runs in a process of its own. The checks are EXPECT and not ASSERT, so one wrong case
// still lets the others run, and the trace names the arguments of the one that failed.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.Args));
    std::vector<std::string> argv = {ToolPath()};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    const auto r = RunProcess(argv);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.Stdout, c.Stdout);
    EXPECT_EQ(r.Stderr, c.Stderr);
    EXPECT_EQ(r.ExitStatus, c.Status);
  }
}

// The options here are all valid and only the path is lacking, so there is no error message and no
// "Usage of" heading. A lone "--" ends the options and does not count as a path.
TEST(CommandLine, UsageWithoutPath) {
  runCases({
      {{}, kUsageStdout, kDefaults, 1},
      {{"-keep-png"}, kUsageStdout, kDefaults, 1},
      {{"-dpi", "300", "-height=0.1"}, kUsageStdout, kDefaults, 1},
      {{"--"}, kUsageStdout, kDefaults, 1},
  });
}

// Help ends the parsing at once: in {"-keep-png", "-h", "-x"} the unknown -x is never reached,
// whereas {"-x", "-h"} in OptionErrors fails on -x. A value given to it, as in -help=x, is
// ignored.
TEST(CommandLine, HelpRequest) {
  runCases({
      {{"-h"}, "", parserUsage(), 0},
      {{"-help"}, "", parserUsage(), 0},
      {{"--h"}, "", parserUsage(), 0},
      {{"--help"}, "", parserUsage(), 0},
      {{"-help=x"}, "", parserUsage(), 0},
      {{"--h="}, "", parserUsage(), 0},
      {{"-h", "board.gtp"}, "", parserUsage(), 0},
      {{"-keep-png", "-h", "-x"}, "", parserUsage(), 0},
  });
}

// The first bad argument from the left decides the message, and a missing path is not mentioned.
// One or two dashes are accepted but messages name the option with one, so --x=1 is reported as
// -x. An option that needs a value takes the next argument whatever it looks like: in {"-dpi",
// "-height"} the text "-height" is the value and fails to parse. 1e999 is well formed but beyond a
// double, hence its different message.
TEST(CommandLine, OptionErrors) {
  runCases({
      {{"-x"}, "", optionError("flag provided but not defined: -x"), 2},
      {{"--x=1", "board.gtp"}, "", optionError("flag provided but not defined: -x"), 2},
      {{"-Height=1"}, "", optionError("flag provided but not defined: -Height"), 2},
      {{"-help-me"}, "", optionError("flag provided but not defined: -help-me"), 2},
      {{"-x", "-h"}, "", optionError("flag provided but not defined: -x"), 2},
      {{"-height"}, "", optionError("flag needs an argument: -height"), 2},
      {{"-keep-png", "--dpi"}, "", optionError("flag needs an argument: -dpi"), 2},
      {{"-height=abc"}, "", optionError(R"(invalid value "abc" for flag -height: parse error)"), 2},
      {{"-height="}, "", optionError(R"(invalid value "" for flag -height: parse error)"), 2},
      {{"-height", " 1"},
       "",
       optionError(R"(invalid value " 1" for flag -height: parse error)"),
       2},
      {{"-dpi", "-height"},
       "",
       optionError(R"(invalid value "-height" for flag -dpi: parse error)"),
       2},
      {{"-wall-height=1,5", "b.gtp"},
       "",
       optionError(R"(invalid value "1,5" for flag -wall-height: parse error)"),
       2},
      {{"-dpi=1e999"},
       "",
       optionError(R"(invalid value "1e999" for flag -dpi: value out of range)"),
       2},
      {{"-height=-1e999"},
       "",
       optionError(R"(invalid value "-1e999" for flag -height: value out of range)"),
       2},
      {{"-keep-png=yes"},
       "",
       optionError(R"(invalid boolean value "yes" for -keep-png: parse error)"),
       2},
      {{"--keep-png=", "b.gtp"},
       "",
       optionError(R"(invalid boolean value "" for -keep-png: parse error)"),
       2},
      {{"-mesh=cubes", "b.gtp"},
       "",
       optionError(R"(invalid value "cubes" for flag -mesh: must be boxes, solid or smooth)"),
       2},
      {{"-mesh"}, "", optionError("flag needs an argument: -mesh"), 2},
      {{"---x"}, "", optionError("bad flag syntax: ---x"), 2},
      {{"-=x"}, "", optionError("bad flag syntax: -=x"), 2},
      {{"--=x"}, "", optionError("bad flag syntax: --=x"), 2},
      {{"-="}, "", optionError("bad flag syntax: -="), 2},
      {{"---"}, "", optionError("bad flag syntax: ---"), 2},
  });
}

// Options typed after the paths would be dropped: the first argument past the
// second path is named, quoted like the option values.
TEST(CommandLine, ArgumentsAfterThePaths) {
  // The caller passes the argument already quoted and escaped, so the expected text is spelled out
  // in full in each case.
  const auto extra = [](const std::string& quoted) {
    return optionError("extra argument " + quoted +
                       " after the paths: options go before the paths");
  };
  // An empty string still takes up a path position, so in the third case -keep-png is the third
  // argument and is refused. A "--" before the paths ends the options and is not counted, but
  // after the first path it is an ordinary argument: in {"a.gtp", "--", "x"} it fills the second
  // position and x is the extra one.
  runCases({
      {{"b.gtp", "b.gko", "-height", "0.12", "-dpi", "100"}, "", extra(R"("-height")"), 2},
      {{"a.gtp", "b.gko", "c.gbr"}, "", extra(R"("c.gbr")"), 2},
      {{"-dpi=300", "a.gtp", "", "-keep-png"}, "", extra(R"("-keep-png")"), 2},
      {{"a.gtp", "--", "x"}, "", extra(R"("x")"), 2},
      {{"--", "a.gtp", "b.gko", ""}, "", extra(R"("")"), 2},
      {{"a.gtp", "b.gko", "-dpi=\n"}, "", extra(R"("-dpi=\n")"), 2},
  });
}

TEST(CommandLine, ValuesAreQuoted) {
  runCases({
      {{R"(-height=a"b\c)"},
       "",
       optionError(R"(invalid value "a\"b\\c" for flag -height: parse error)"),
       2},
      {{"-height=1\n2\t\x01"},
       "",
       optionError(R"(invalid value "1\n2\t\x01" for flag -height: parse error)"),
       2},
      {{"-dpi=\xc2\xb5m\xff"},
       "",
       optionError("invalid value \"\xc2\xb5m\\xff\" for flag -dpi: parse error"),
       2},
      {{"-keep-png=\xe2\x80\x8b"},
       "",
       optionError(R"(invalid boolean value "\u200b" for -keep-png: parse error)"),
       2},
  });
}

// These values mostly parse as numbers and are refused for their range, before the missing path is
// noticed. Zero is refused for -dpi alone, -0 included, and -opening-offset may be negative but
// not infinite or NaN. The value -4.9e-324 is the negative double closest to zero, so a check that
// rounds it to zero would let it through.
TEST(CommandLine, ValuesLaterStagesCannotUse) {
  const std::string positive = ": must be a positive number";
  const std::string nonNegative = ": must be a non-negative number";
  runCases({
      {{"-dpi=0", "b.gtp"}, "", optionError(R"(invalid value "0" for flag -dpi)" + positive), 2},
      {{"-dpi", "-0"}, "", optionError(R"(invalid value "-0" for flag -dpi)" + positive), 2},
      {{"-dpi=-300"}, "", optionError(R"(invalid value "-300" for flag -dpi)" + positive), 2},
      {{"-dpi=inf"}, "", optionError(R"(invalid value "inf" for flag -dpi)" + positive), 2},
      {{"-dpi=NaN"}, "", optionError(R"(invalid value "NaN" for flag -dpi)" + positive), 2},
      {{"-height", "-0.1"},
       "",
       optionError(R"(invalid value "-0.1" for flag -height)" + nonNegative),
       2},
      {{"-wall-height=-1"},
       "",
       optionError(R"(invalid value "-1" for flag -wall-height)" + nonNegative),
       2},
      {{"-wall-thickness=Infinity"},
       "",
       optionError(R"(invalid value "Infinity" for flag -wall-thickness)" + nonNegative),
       2},
      {{"--wall-thickness=nan"},
       "",
       optionError(R"(invalid value "nan" for flag -wall-thickness)" + nonNegative),
       2},
      {{"-height=-4.9e-324"},
       "",
       optionError(R"(invalid value "-4.9e-324" for flag -height)" + nonNegative),
       2},
      {{"-wall-clearance", "-0.1"},
       "",
       optionError(R"(invalid value "-0.1" for flag -wall-clearance)" + nonNegative),
       2},
      {{"-wall-clearance=inf"},
       "",
       optionError(R"(invalid value "inf" for flag -wall-clearance)" + nonNegative),
       2},
      {{"-opening-offset=-inf"},
       "",
       optionError(R"(invalid value "-inf" for flag -opening-offset: must be a finite number)"),
       2},
      {{"-opening-offset", "nan"},
       "",
       optionError(R"(invalid value "nan" for flag -opening-offset: must be a finite number)"),
       2},
      {{"-opening-offset=0.1mm"},
       "",
       optionError(R"(invalid value "0.1mm" for flag -opening-offset: parse error)"),
       2},
      {{"-side=Bottom"},
       "",
       optionError(R"(invalid value "Bottom" for flag -side: must be auto, top or bottom)"),
       2},
      {{"-side", ""},
       "",
       optionError(R"(invalid value "" for flag -side: must be auto, top or bottom)"),
       2},
      {{"-side"}, "", optionError("flag needs an argument: -side"), 2},
  });
}

// Lines 1 and 2 of the usage text reach the terminal before the defaults
// list and line 4 after it. Both streams go into one pipe here, so the
// order of the writes is kept exactly.
TEST(CommandLine, UsageLinesInterleaveInOrder) {
  // The shell takes the argument after the command string as $0, so the tool's path needs no
  // quoting inside the script. With exec the tool replaces the shell, and the exit status is the
  // tool's own.
  const auto r = RunProcess({"/bin/sh", "-c", "exec \"$0\" -keep-png 2>&1", ToolPath()});
  EXPECT_EQ(r.ExitStatus, 1);
  EXPECT_EQ(r.Stdout,
            "Usage: ferrocastanide [options] <path_to_gerber_file> [path_to_outline_gerber_file]\n"
            "Options:\n" +
                kDefaults + "Example: ferrocastanide -height=0.3 MyPCB.GTP MyPCB.GKO\n");
}

// Started with no argument vector at all (some kernels pass an empty program
// name instead): the usage text, not a crash.
TEST(CommandLine, EmptyArgumentVector) {
  // Fetched before the fork, so that the child has nothing left to do but redirect its output and
  // start the tool. runCases cannot serve here because it always puts a program name first.
  const std::string tool = ToolPath();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    // The list holds only its terminating null, which makes the argument count zero.
    char* const noArgs[] = {nullptr};
    execv(tool.c_str(), noArgs);
    // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process, and 127 differs from the expected 1, so a failed start cannot pass as a
    // usage error.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // An exit code can be read only after a normal exit; a tool killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
