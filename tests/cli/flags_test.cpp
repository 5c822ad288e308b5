/*
 * Feeds argument lists to ParseCommandLine and checks the StartUp it returns. That either holds a
 * Config, and the run goes ahead, or holds none and carries an exit status and the lines to print,
 * each with its stream. The status is 0 after help or version, 1 for the usage text when no path
 * is given and 2 for a bad option. The tests assert that Config or Output has content before
 * reading from it. The last test covers ReplaceExtension, whose rule also shows in the output
 * paths the accepted command lines expect.
 */
#include "cli/flags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using cli::ParseCommandLine;
using cli::ReplaceExtension;
using cli::StartUp;
using cli::Stream;
using stencil::MeshLayout;
using stencil::Settings;
using Side = stencil::StencilSide;

// Puts a program name in front, since ParseCommandLine takes a whole argv; the tables can then
// list arguments alone.
std::vector<std::string> withProgram(std::vector<std::string> args) {
  args.insert(args.begin(), "ferrocastanide");
  return args;
}

// Brackets keep empty and blank-padded arguments visible in a failure trace: {"", "x"} becomes
// [][x].
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) {
    out += "[" + a + "]";
  }
  return out;
}

struct RunCase {
  std::vector<std::string> Args;  // after the program name
  std::string GerberPath;
  std::string OutlinePath;
  std::string OutputPath;
  std::function<void(Settings&)> Change;  // from the defaults; null: none
};

TEST(ParseCommandLine, CommandLinesThatRun) {
  const auto none = [](Settings&) {};
  // Options end at the first argument that is not one, or just after a --; the paste path and then
  // the outline path follow. In {"-keep-png", "false", "board.gtp"} that makes false the paste
  // path and false.stl the model. An option that needs a value takes the next argument whatever it
  // looks like, so -o -keep-png names a model file and leaves KeepPNG alone.
  const RunCase cases[] = {
      {{"board.gtp"}, "board.gtp", "", "board.stl", none},
      {{"board.gtp", "board.gko"}, "board.gtp", "board.gko", "board.stl", none},
      // The boolean option never takes the next argument.
      {{"-keep-png", "false", "board.gtp"},
       "false",
       "board.gtp",
       "false.stl",
       [](Settings& s) { s.KeepPNG = true; }},
      // Parsing stops at the first path.
      {{"board.gtp", "-keep-png"}, "board.gtp", "-keep-png", "board.stl", none},
      {{"board.gtp", "--"}, "board.gtp", "--", "board.stl", none},
      {{"--", "-odd-name.gtp"}, "-odd-name.gtp", "", "-odd-name.stl", none},
      {{"--", "--", "-x"}, "--", "-x", "--.stl", none},
      {{"-keep-png", "--", "-h"}, "-h", "", "-h.stl", [](Settings& s) { s.KeepPNG = true; }},
      // A lone "-" and an empty argument are paths.
      {{"-", "x"}, "-", "x", "-.stl", none},
      {{"", "x"}, "", "x", ".stl", none},
      // An empty second path means no outline.
      {{"board.gtp", ""}, "board.gtp", "", "board.stl", none},
      // Inline values, the next argument, one or two dashes.
      {{"--dpi=300", "b"}, "b", "", "b.stl", [](Settings& s) { s.DPI = 300; }},
      {{"-dpi", "300", "b"}, "b", "", "b.stl", [](Settings& s) { s.DPI = 300; }},
      {{"--dpi", "0x1p8", "b"}, "b", "", "b.stl", [](Settings& s) { s.DPI = 256; }},
      {{"-height", "0.5", "-wall-height=3", "--wall-thickness", "2.5", "b"},
       "b",
       "",
       "b.stl",
       [](Settings& s) {
         s.StencilHeight = 0.5;
         s.WallHeight = 3;
         s.WallThickness = 2.5;
       }},
      // The last occurrence wins.
      {{"-height=0.1", "-height=0.3", "b"},
       "b",
       "",
       "b.stl",
       [](Settings& s) { s.StencilHeight = 0.3; }},
      {{"-keep-png", "-keep-png=false", "b"}, "b", "", "b.stl", none},
      // Zero turns a part of the model off and is allowed; so is -0.
      {{"-height=0", "-wall-height=-0", "-wall-thickness=0e5", "b"},
       "b",
       "",
       "b.stl",
       [](Settings& s) {
         s.StencilHeight = 0;
         s.WallHeight = -0.0;
         s.WallThickness = 0;
       }},
      {{"-height=1_000.5", "b"}, "b", "", "b.stl", [](Settings& s) { s.StencilHeight = 1000.5; }},
      // -o names the model file, with its value inline or as the next argument.
      {{"-o", "m.stl", "b.gtp"}, "b.gtp", "", "m.stl", none},
      {{"--o=out/m", "b.gtp", "c.gko"}, "b.gtp", "c.gko", "out/m", none},
      {{"-o", "-keep-png", "b.gtp"}, "b.gtp", "", "-keep-png", none},
      {{"-o=a.stl", "-o", "b.stl", "x"}, "x", "", "b.stl", none},
      {{"b.gtp", "-o"}, "b.gtp", "-o", "b.stl", none},
      // -mesh takes its value inline or as the next argument.
      {{"-mesh", "solid", "b"}, "b", "", "b.stl", [](Settings& s) { s.Mesh = MeshLayout::Solid; }},
      {{"--mesh=solid", "b"}, "b", "", "b.stl", [](Settings& s) { s.Mesh = MeshLayout::Solid; }},
      {{"-mesh", "smooth", "b"},
       "b",
       "",
       "b.stl",
       [](Settings& s) { s.Mesh = MeshLayout::Smooth; }},
      {{"-mesh=solid", "-mesh=boxes", "b"}, "b", "", "b.stl", none},
      // -version=false runs as usual.
      {{"-version=false", "b"}, "b", "", "b.stl", none},
      // The side by name; offsets of either sign, the next argument even
      // when it starts with a dash.
      {{"-side", "bottom", "b"}, "b", "", "b.stl", [](Settings& s) { s.Side = Side::Bottom; }},
      {{"-side=top", "b"}, "b", "", "b.stl", [](Settings& s) { s.Side = Side::Top; }},
      {{"-side=bottom", "-side=auto", "b"}, "b", "", "b.stl", none},
      {{"-opening-offset", "-0.05", "-wall-clearance=0.2", "b"},
       "b",
       "",
       "b.stl",
       [](Settings& s) {
         s.OpeningOffset = -0.05;
         s.WallClearance = 0.2;
       }},
      {{"--opening-offset=0.1", "b"}, "b", "", "b.stl", [](Settings& s) { s.OpeningOffset = 0.1; }},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(joined(c.Args));
    const StartUp s = ParseCommandLine(withProgram(c.Args));
    // ASSERT leaves the test at once, so the reads through Config below never touch an empty
    // optional; the remaining rows then do not run.
    ASSERT_TRUE(s.Config.has_value());
    EXPECT_TRUE(s.Output.empty());
    EXPECT_EQ(s.Config->GerberPath, c.GerberPath);
    EXPECT_EQ(s.Config->OutlinePath, c.OutlinePath);
    EXPECT_EQ(s.Config->OutputPath, c.OutputPath);
    // Starts from the defaults and applies only the row's changes, so an option that disturbs an
    // unrelated setting fails the row. Change is called for every row; rows that expect the
    // defaults pass the no-op none.
    Settings want;
    c.Change(want);
    const Settings& got = s.Config->Values;
    EXPECT_EQ(got.StencilHeight, want.StencilHeight);
    EXPECT_EQ(got.WallHeight, want.WallHeight);
    EXPECT_EQ(got.WallThickness, want.WallThickness);
    EXPECT_EQ(got.DPI, want.DPI);
    EXPECT_EQ(got.KeepPNG, want.KeepPNG);
    EXPECT_EQ(got.Side, want.Side);
    EXPECT_EQ(got.OpeningOffset, want.OpeningOffset);
    EXPECT_EQ(got.WallClearance, want.WallClearance);
    EXPECT_EQ(got.Mesh, want.Mesh);
  }
}

TEST(ParseCommandLine, EveryBooleanSpelling) {
  // The first option sets the opposite value, so the spelling under test has to be read and
  // applied for the check to hold.
  for (const char* text : {"1", "t", "T", "TRUE", "true", "True"}) {
    const StartUp s =
        ParseCommandLine(withProgram({"-keep-png=0", std::string("-keep-png=") + text, "b"}));
    ASSERT_TRUE(s.Config.has_value()) << text;
    EXPECT_TRUE(s.Config->Values.KeepPNG) << text;
  }
  // The bare option turns KeepPNG on first; without it the default, false, would let an ignored
  // spelling pass.
  for (const char* text : {"0", "f", "F", "FALSE", "false", "False"}) {
    const StartUp s =
        ParseCommandLine(withProgram({"-keep-png", std::string("-keep-png=") + text, "b"}));
    ASSERT_TRUE(s.Config.has_value()) << text;
    EXPECT_FALSE(s.Config->Values.KeepPNG) << text;
  }
  // The spellings must match exactly: tRUE mixes case and " true" has a blank. An empty inline
  // value is an error, although the bare option means true.
  for (const char* text : {"", "yes", "no", "tRUE", "2", " true", "on"}) {
    const StartUp s = ParseCommandLine(withProgram({std::string("-keep-png=") + text, "b"}));
    EXPECT_FALSE(s.Config.has_value()) << text;
    EXPECT_EQ(s.ExitStatus, 2) << text;
  }
}

// Pins the numbers themselves: the table of accepted command lines compares with a default
// Settings and would follow a changed default unnoticed.
TEST(ParseCommandLine, DefaultsGiveTheResolutionAndHeights) {
  const StartUp s = ParseCommandLine(withProgram({"b"}));
  ASSERT_TRUE(s.Config.has_value());
  EXPECT_EQ(s.Config->Values.DPI, 1000);
  EXPECT_EQ(s.Config->Values.StencilHeight, 0.2);
}

std::vector<Stream> targets(const StartUp& s) {
  std::vector<Stream> out;
  for (const auto& line : s.Output) {
    out.push_back(line.Target);
  }
  return out;
}

TEST(ParseCommandLine, UsageTextStreamsAndOrder) {
  const StartUp s = ParseCommandLine({"ferrocastanide", "-keep-png"});
  EXPECT_FALSE(s.Config.has_value());
  EXPECT_EQ(s.ExitStatus, 1);
  // Two lines on standard output, 32 on standard error and a last one on standard output, 35 in
  // all. The help test counts 33 on standard error, starting with the "Usage of" line; check both
  // counts when the option text changes.
  std::vector<Stream> want = {Stream::Stdout, Stream::Stdout};
  want.insert(want.end(), 32, Stream::Stderr);
  want.push_back(Stream::Stdout);
  EXPECT_EQ(targets(s), want);
  for (const auto& line : s.Output) {
    // One line per write, each with its line break.
    EXPECT_EQ(line.Text.find('\n'), line.Text.size() - 1) << line.Text;
  }
}

// The command word of the usage text is argv[0]'s last component; the
// parser's own "Usage of" line shows argv[0] as it is.
TEST(ParseCommandLine, ProgramNameInUsageLines) {
  struct Case {
    std::vector<std::string> Argv;
    std::string Command;  // in the tool's usage text
    std::string UsageOf;  // the option parser's line after an option error
  };
  // The command word is what follows the last slash; when nothing does, as with dir/ or an empty
  // name, ferrocastanide stands in. The "Usage of" line falls back only when argv has no element
  // at all.
  const Case cases[] = {
      {{"ferrocastanide"}, "ferrocastanide", "Usage of ferrocastanide:\n"},
      {{"./build/ferrocastanide"}, "ferrocastanide", "Usage of ./build/ferrocastanide:\n"},
      {{"/opt/bin/stencil"}, "stencil", "Usage of /opt/bin/stencil:\n"},
      {{""}, "ferrocastanide", "Usage of :\n"},
      {{"dir/"}, "ferrocastanide", "Usage of dir/:\n"},
      // No program name at all.
      {{}, "ferrocastanide", "Usage of ferrocastanide:\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.Argv));
    const StartUp usage = ParseCommandLine(c.Argv);
    EXPECT_EQ(usage.ExitStatus, 1);
    ASSERT_FALSE(usage.Output.empty());
    EXPECT_EQ(
        usage.Output.front().Text,
        "Usage: " + c.Command + " [options] <path_to_gerber_file> [path_to_outline_gerber_file]\n");
    EXPECT_EQ(usage.Output.back().Text,
              "Example: " + c.Command + " -height=0.3 MyPCB.GTP MyPCB.GKO\n");
    // Appending to an empty argv would make -nope the program name instead of an option, so there
    // would be no option error to look at.
    if (c.Argv.empty()) {
      continue;
    }
    std::vector<std::string> bad = c.Argv;
    bad.emplace_back("-nope");
    const StartUp error = ParseCommandLine(bad);
    // Entry 0 is the error message and entry 1 the "Usage of" line; the size check must come
    // before the index.
    ASSERT_GE(error.Output.size(), 2U);
    EXPECT_EQ(error.Output[1].Text, c.UsageOf);
  }
}

TEST(ParseCommandLine, HelpEndsParsingWithStatusZero) {
  // Parsing stops at the help option, so the undefined -x and the bad -keep-png=? behind it are
  // never reported. A value attached to it changes nothing: -help=no still shows help.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-h"},
                                                                {"--help", "board.gtp"},
                                                                {"-dpi=300", "-help=no", "-x"},
                                                                {"-h=", "-keep-png=?"}}) {
    SCOPED_TRACE(joined(args));
    const StartUp s = ParseCommandLine(withProgram(args));
    EXPECT_FALSE(s.Config.has_value());
    EXPECT_EQ(s.ExitStatus, 0);
    ASSERT_EQ(s.Output.size(), 33U);
    EXPECT_EQ(s.Output[0].Text, "Usage of ferrocastanide:\n");
    EXPECT_EQ(targets(s), std::vector<Stream>(33, Stream::Stderr));
  }
}

TEST(ParseCommandLine, VersionInsteadOfARun) {
  // Version is acted on only once the options are parsed: -version=0 -version=1 ends as true, and
  // -version -x is an option error in the next test. Paths are not needed and are ignored when
  // given.
  for (const auto& args : std::vector<std::vector<std::string>>{{"-version"},
                                                                {"--version", "board.gtp", "x"},
                                                                {"-version", "-dpi=300"},
                                                                {"-version=0", "-version=1"}}) {
    SCOPED_TRACE(joined(args));
    const StartUp s = ParseCommandLine(withProgram(args));
    EXPECT_FALSE(s.Config.has_value());
    EXPECT_EQ(s.ExitStatus, 0);
    ASSERT_EQ(s.Output.size(), 1U);
    EXPECT_EQ(s.Output[0].Target, Stream::Stdout);
    EXPECT_EQ(s.Output[0].Text, cli::VersionLine());
  }
  // With start 0, rfind can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(cli::VersionLine().rfind("ferrocastanide ", 0), 0U);
  EXPECT_EQ(cli::VersionLine().back(), '\n');
}

TEST(ParseCommandLine, FirstBadOptionWins) {
  struct Case {
    std::vector<std::string> Args;
    std::string Message;
  };
  // The first offending option decides, and nothing after it rescues the run: -dpi=0 fails
  // although -dpi=300 follows, and -x wins over a later -h. {"-mesh", "b.gtp"} fails because the
  // option takes the path as its value, a lone -o because nothing is left to take.
  const Case cases[] = {
      {{"-x", "-h"}, "flag provided but not defined: -x\n"},
      {{"-dpi=0", "-dpi=300", "b"},
       "invalid value \"0\" for flag -dpi: must be a positive number\n"},
      {{"-height=1", "-height", "x", "b"}, "invalid value \"x\" for flag -height: parse error\n"},
      {{"-o"}, "flag needs an argument: -o\n"},
      {{"-o=", "b"}, "invalid value \"\" for flag -o: must not be empty\n"},
      {{"-o", "", "b"}, "invalid value \"\" for flag -o: must not be empty\n"},
      {{"-version", "-x"}, "flag provided but not defined: -x\n"},
      // The layout's name exactly as listed.
      {{"-mesh=Solid", "b"},
       "invalid value \"Solid\" for flag -mesh: must be boxes, solid or smooth\n"},
      {{"-mesh=", "b"}, "invalid value \"\" for flag -mesh: must be boxes, solid or smooth\n"},
      {{"-mesh", "solid ", "b"},
       "invalid value \"solid \" for flag -mesh: must be boxes, solid or smooth\n"},
      {{"-mesh", "b.gtp"},
       "invalid value \"b.gtp\" for flag -mesh: must be boxes, solid or smooth\n"},
      {{"-version=yes"}, "invalid boolean value \"yes\" for -version: parse error\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.Args));
    const StartUp s = ParseCommandLine(withProgram(c.Args));
    EXPECT_FALSE(s.Config.has_value());
    EXPECT_EQ(s.ExitStatus, 2);
    ASSERT_FALSE(s.Output.empty());
    EXPECT_EQ(s.Output[0].Text, c.Message);
  }
}

TEST(ReplaceExtension, OutputPathRule) {
  struct Case {
    std::string Path;
    std::string Output;
  };
  // The extension runs from the last dot of the last path component and is replaced together with
  // that dot; without one, the new extension is appended. So my.boards/paste becomes
  // my.boards/paste.stl, paste. loses its bare dot, and .hidden counts as extension entirely,
  // leaving dir/.stl.
  const Case cases[] = {
      {"board.gtp", "board.stl"},
      {"gerbers/top.paste.gtp", "gerbers/top.paste.stl"},
      {"my.boards/paste", "my.boards/paste.stl"},
      {"a.b/c", "a.b/c.stl"},
      {"paste.", "paste.stl"},
      {".gtp", ".stl"},
      {"x.tar.gz", "x.tar.stl"},
      {"noext", "noext.stl"},
      {"dir/.hidden", "dir/.stl"},
      {"dir/", "dir/.stl"},
      {"/", "/.stl"},
      {"", ".stl"},
      {"board.stl", "board.stl"},
      {"./board", "./board.stl"},
      {"../b.gtp", "../b.stl"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplaceExtension(c.Path, ".stl"), c.Output) << c.Path;
  }
  // The replacement is a plain suffix that need not start with a dot, so it can also extend the
  // base name.
  EXPECT_EQ(ReplaceExtension("gerbers/board.gtp", "_outline.png"), "gerbers/board_outline.png");
}

}  // namespace
