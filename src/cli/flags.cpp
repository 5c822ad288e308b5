/*
 * Turns the argument vector into one of two results: a filled RunConfig for the run, or lines to
 * print with an exit status. One table of options drives both the parser and the help list, so an
 * entry added there is parsed and documented at once. Options are read up to the first argument
 * that is not one, then the paths are taken and the default output name is derived from the first.
 * The first error ends parsing, and the settings gathered so far are dropped with it.
 */
#include "cli/flags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <system_error>

#include "cli/flag_numbers.h"
#include "gerber/quote.h"

namespace cli {
namespace {

// The command word of the usage text when argv[0] gives none.
constexpr std::string_view kToolName = "ferrocastanide";

// What a float option's value must be for the later stages to use it.
enum class Range { Positive, NonNegative, Finite };

// An option that takes one of a few words, each standing for a value of a
// setting: Names[i] is value i.
struct Choice {
  std::vector<std::string_view> Names;
  // Get serves the help text, which shows the default's name; Set serves the parser, which has
  // found a name's index. Both must use the same numbering as Names.
  size_t (*Get)(const stencil::Settings&) = nullptr;
  void (*Set)(stencil::Settings&, size_t) = nullptr;
};

// The index is cast straight to the enum, so the names must stay in the order of the enum's
// values: "bottom" is index 2 and becomes the StencilSide with the value 2.
const Choice kSides{
    {"auto", "top", "bottom"},
    [](const stencil::Settings& s) { return static_cast<size_t>(s.Side); },
    [](stencil::Settings& s, size_t i) { s.Side = static_cast<stencil::StencilSide>(i); }};
const Choice kLayouts{
    {"boxes", "solid", "smooth"},
    [](const stencil::Settings& s) { return static_cast<size_t>(s.Mesh); },
    [](stencil::Settings& s, size_t i) { s.Mesh = static_cast<stencil::MeshLayout>(i); }};

// "a, b or c".
std::string choiceList(const Choice& choice) {
  std::string out;
  for (size_t i = 0; i < choice.Names.size(); ++i) {
    if (i > 0) {
      // With three names, i = 1 adds ", " and i = 2, the last, adds " or ", giving "auto, top or
      // bottom".
      out += i + 1 == choice.Names.size() ? " or " : ", ";
    }
    out += choice.Names[i];
  }
  return out;
}

// The parser tests for Flag or Switch, then Text, then Pick, and takes whatever is left as a Float
// without a null check. An entry without a target would therefore dereference a null member
// pointer.
struct Option {
  std::string_view Name;
  std::string_view Help;
  // Exactly one target is set: a float, a flag or a choice of the Settings,
  // a text or a flag of the run.
  double stencil::Settings::*Float = nullptr;
  bool stencil::Settings::*Flag = nullptr;
  // Read for Float options alone; positional entries of other kinds fill it just to reach the
  // fields after it.
  Range Accepts = Range::NonNegative;
  std::string RunConfig::*Text = nullptr;
  bool RunConfig::*Switch = nullptr;
  const Choice* Pick = nullptr;
};

// In the order of registration. The defaults are the initial values of
// Settings and RunConfig.
const std::array<Option, 16> kOptions = {{
    {"height", "Stencil height in mm", &stencil::Settings::StencilHeight, nullptr,
     Range::NonNegative},
    {"wall-height", "Wall height in mm", &stencil::Settings::WallHeight, nullptr,
     Range::NonNegative},
    {"wall-thickness", "Wall thickness in mm", &stencil::Settings::WallThickness, nullptr,
     Range::NonNegative},
    {"dpi",
     "DPI for rendering (lower = smaller file, rougher curves; openings narrower than a pixel are "
     "lost)",
     &stencil::Settings::DPI, nullptr, Range::Positive},
    {"keep-png", "Save intermediate PNG file", nullptr, &stencil::Settings::KeepPNG,
     Range::NonNegative},
    {.Name = "mesh",
     .Help = "Model layout: boxes (a box per pixel run), solid (one closed surface for slicers "
             "and CAD) or smooth (solid with straight walls at every angle)",
     .Pick = &kLayouts},
    {"o", "Model file to write (the PNG files are named after it)", nullptr, nullptr,
     Range::NonNegative, &RunConfig::OutputPath},
    {"version", "Print the version and exit", nullptr, nullptr, Range::NonNegative, nullptr,
     &RunConfig::ShowVersion},
    {.Name = "side", .Help = "Stencil side: auto, top or bottom", .Pick = &kSides},
    {.Name = "opening-offset",
     .Help = "Grow (positive) or shrink (negative) every paste opening by this many mm",
     .Float = &stencil::Settings::OpeningOffset,
     .Accepts = Range::Finite},
    {.Name = "wall-clearance",
     .Help = "Open gap in mm between the board's edge and the wall's inner face",
     .Float = &stencil::Settings::WallClearance,
     .Accepts = Range::NonNegative},
    {.Name = "max-size",
     .Help = "Largest drawing accepted, in mm on a side (a larger one is refused as a likely "
             "unit mistake)",
     .Float = &stencil::Settings::MaxDrawingMM,
     .Accepts = Range::Positive},
    {.Name = "board-thickness",
     .Help = "Board thickness in mm, for the wall check (else a job file's BoardThickness)",
     .Float = &stencil::Settings::BoardThickness,
     .Accepts = Range::NonNegative},
    {.Name = "layer-height",
     .Help = "Printer layer height in mm, for the sheet check",
     .Float = &stencil::Settings::LayerHeight,
     .Accepts = Range::NonNegative},
    {.Name = "nozzle",
     .Help = "FDM nozzle in mm the openings are checked for (0: none, e.g. for resin printers)",
     .Float = &stencil::Settings::Nozzle,
     .Accepts = Range::NonNegative},
    {.Name = "preview",
     .Help = "Picture of the stencil to write (PNG): openings coloured by how they print",
     .Text = &RunConfig::PreviewPath},
}};

bool isBoolean(const Option& option) {
  return option.Flag != nullptr || option.Switch != nullptr;
}

// Names match exactly, case included, with no abbreviations. The pointer refers to the static
// table, so it stays valid for the whole run.
const Option* findOption(std::string_view name) {
  for (const Option& option : kOptions) {
    if (option.Name == name) {
      return &option;
    }
  }
  return nullptr;
}

// The shortest text that reads back as exactly `value`.
std::string shortestText(double value) {
  // The longest shortest form of a double has 24 characters, such as -2.2250738585072014e-308, so
  // 32 are enough. to_chars writes no terminating zero, hence the string is built from the end
  // pointer.
  std::array<char, 32> buf{};
  const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  return ec == std::errc() ? std::string(buf.data(), end) : std::string();
}

// Two lines per option, sorted by name; a default equal to its type's zero
// value is not shown.
std::vector<std::string> defaultsList() {
  // Pointers are sorted rather than entries, as the table is const and keeps its own order.
  std::array<const Option*, kOptions.size()> sorted{};
  for (size_t i = 0; i < kOptions.size(); ++i) {
    sorted[i] = &kOptions[i];
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const Option* a, const Option* b) { return a->Name < b->Name; });
  // A default-constructed Settings supplies the values shown, so the help follows a changed
  // initial value by itself.
  const stencil::Settings defaults;
  std::vector<std::string> lines;
  for (const Option* option : sorted) {
    std::string head = "  -" + std::string(option->Name);
    std::string help = "    \t" + std::string(option->Help);
    if (option->Float != nullptr) {
      head += " float";
      const double value = defaults.*(option->Float);
      if (value != 0) {
        help += " (default " + shortestText(value) + ")";
      }
    } else if (option->Text != nullptr) {
      head += " string";
    } else if (option->Pick != nullptr) {
      head += " string";
      // Unlike a float's zero, a choice's default is shown even when its index is 0. Get's result
      // indexes Names unchecked, so each value the setting can start with needs a name.
      help +=
          " (default \"" + std::string(option->Pick->Names[option->Pick->Get(defaults)]) + "\")";
    } else if (option->Flag != nullptr && defaults.*(option->Flag)) {
      help += " (default true)";
    }
    lines.push_back(head + "\n");
    lines.push_back(help + "\n");
  }
  return lines;
}

// The text must bring its own line break; none is added here.
void addLine(StartUp& startUp, Stream target, std::string text) {
  startUp.Output.push_back({target, std::move(text)});
}

// The option parser's own usage: "Usage of <program>:" and the defaults list.
StartUp parserUsage(std::string_view program, int status) {
  // Config stays empty, which tells the caller to print the output and end with the status: 0 for
  // -help, 2 for an error.
  StartUp startUp;
  addLine(startUp, Stream::Stderr, "Usage of " + std::string(program) + ":\n");
  for (std::string& line : defaultsList()) {
    addLine(startUp, Stream::Stderr, std::move(line));
  }
  startUp.ExitStatus = status;
  return startUp;
}

StartUp optionError(std::string_view program, const std::string& message) {
  StartUp startUp = parserUsage(program, 2);
  // The message goes in front of the finished usage, so the reader sees the reason before the
  // option list.
  startUp.Output.insert(startUp.Output.begin(), {Stream::Stderr, message + "\n"});
  return startUp;
}

#ifndef FERRO_VERSION
// A build may define this beforehand; it has to be a string, as VersionLine appends it to one.
#define FERRO_VERSION "unknown"
#endif

// The tool's usage text, shown when no path is given.
StartUp toolUsage(std::string_view program) {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name. For
  // "/usr/bin/tool" the last slash is at 8 and the rest from 9 is "tool". A name ending in a slash
  // leaves nothing, and the fallback below applies.
  std::string_view command = program.substr(program.rfind('/') + 1);
  if (command.empty()) {
    command = kToolName;
  }
  StartUp startUp;
  addLine(startUp, Stream::Stdout,
          "Usage: " + std::string(command) +
              " [options] <path_to_gerber_file> [path_to_outline_gerber_file]\n");
  addLine(startUp, Stream::Stdout, "Options:\n");
  for (std::string& line : defaultsList()) {
    addLine(startUp, Stream::Stderr, std::move(line));
  }
  addLine(startUp, Stream::Stdout,
          "Example: " + std::string(command) + " -height=0.3 MyPCB.GTP MyPCB.GKO\n");
  startUp.ExitStatus = 1;
  return startUp;
}

// Just these twelve spellings count; "yes" or "tRUE" gives nullopt, which the parser reports as a
// parse error.
std::optional<bool> parseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kTrue = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kFalse = {"0",     "f",     "F",
                                                             "FALSE", "false", "False"};
  if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) {
    return true;
  }
  if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) {
    return false;
  }
  return std::nullopt;
}

// Why a float value cannot be used, or nothing when it can.
std::optional<std::string_view> rangeProblem(double value, Range accepts) {
  // Zero fails Positive but passes NonNegative, and so does -0.0, which compares equal to zero.
  // Infinity and NaN are valid syntax for a float option, so this is where they are turned away.
  if (accepts == Range::Positive) {
    if (!std::isfinite(value) || !(value > 0)) {
      return "must be a positive number";
    }
  } else if (accepts == Range::Finite) {
    if (!std::isfinite(value)) {
      return "must be a finite number";
    }
  } else if (!std::isfinite(value) || !(value >= 0)) {
    return "must be a non-negative number";
  }
  return std::nullopt;
}

}  // namespace

// Options are applied from left to right, so a repeated one overrides the earlier value. Every
// error return leaves Config empty.
StartUp ParseCommandLine(const std::vector<std::string>& argv) {
  const std::string program = argv.empty() ? std::string(kToolName) : argv[0];
  RunConfig config;
  size_t next = 1;
  while (next < argv.size()) {
    const std::string& arg = argv[next];
    // A lone "-" is too short to be an option and counts as a path.
    if (arg.size() < 2 || arg[0] != '-') {
      break;  // the first positional argument
    }
    // One dash or two mean the same: "--dpi=600" and "-dpi=600" both yield the name "dpi".
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {
        ++next;  // "--" ends the options and is dropped
        break;
      }
    }
    std::string_view name = std::string_view(arg).substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return optionError(program, "bad flag syntax: " + arg);
    }
    // Step past the option now, so that next points at the argument that may hold its value.
    ++next;
    std::optional<std::string_view> value;
    // The first "=" splits, so "-o=a=b.stl" gives the value "a=b.stl". "-o=" gives an empty value,
    // which differs from no value and does not draw on the next argument.
    if (const size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Option* option = findOption(name);
    if (option == nullptr) {
      // Help is recognised only after the table lookup fails, so a table entry named "h" or "help"
      // would take precedence.
      if (name == "help" || name == "h") {
        return parserUsage(program, 0);
      }
      return optionError(program, "flag provided but not defined: -" + std::string(name));
    }
    // In "-keep-png false" the word "false" is thus the first path and ends the options;
    // "-keep-png=false" is the way to switch it off.
    if (isBoolean(*option)) {
      // A boolean option takes only an inline value, never the next argument.
      const std::optional<bool> parsed = value ? parseBool(*value) : true;
      if (!parsed) {
        return optionError(program, "invalid boolean value " + gerber::Quote(*value) + " for -" +
                                        std::string(name) + ": parse error");
      }
      (option->Flag != nullptr ? config.Values.*(option->Flag) : config.*(option->Switch)) =
          *parsed;
      continue;
    }
    // The next argument is taken whatever it looks like, so "-opening-offset -0.05" works with its
    // leading dash.
    if (!value && next < argv.size()) {
      value = argv[next++];
    }
    if (!value) {
      return optionError(program, "flag needs an argument: -" + std::string(name));
    }
    const std::string invalid =
        "invalid value " + gerber::Quote(*value) + " for flag -" + std::string(name);
    if (option->Text != nullptr) {
      if (value->empty()) {
        return optionError(program, invalid + ": must not be empty");
      }
      config.*(option->Text) = std::string(*value);
      // The preview path shares this branch, so the target is compared. OutputNamed keeps the
      // default name below from replacing the path and tells the run that the user chose it.
      if (option->Text == &RunConfig::OutputPath) {
        config.OutputNamed = true;
      }
      continue;
    }
    if (option->Pick != nullptr) {
      const std::vector<std::string_view>& names = option->Pick->Names;
      const auto found = std::find(names.begin(), names.end(), *value);
      if (found == names.end()) {
        return optionError(program, invalid + ": must be " + choiceList(*option->Pick));
      }
      option->Pick->Set(config.Values, static_cast<size_t>(found - names.begin()));
      continue;
    }
    // An underflow arrives as Ok with the value zero: "-dpi=1e-400" passes both status checks and
    // is refused by the range check instead.
    const gerber::FloatConversion parsed = ParseFlagFloat(*value);
    if (parsed.Status == gerber::ConversionStatus::Invalid) {
      return optionError(program, invalid + ": parse error");
    }
    if (parsed.Status == gerber::ConversionStatus::OutOfRange) {
      return optionError(program, invalid + ": value out of range");
    }
    if (const auto problem = rangeProblem(parsed.Value, option->Accepts)) {
      return optionError(program, invalid + ": " + std::string(*problem));
    }
    config.Values.*(option->Float) = parsed.Value;
  }

  // Tested after the loop, so a bad option following -version is still reported, and before the
  // path check, so no path is needed. The status stays 0.
  if (config.ShowVersion) {
    StartUp startUp;
    addLine(startUp, Stream::Stdout, VersionLine());
    return startUp;
  }
  // This also covers an empty argv: next starts at 1 and the loop never runs.
  if (next >= argv.size()) {
    return toolUsage(program);
  }
  config.Program = program;
  config.GerberPath = argv[next];
  if (next + 1 < argv.size()) {
    config.OutlinePath = argv[next + 1];
  }
  // Parsing stopped at the first path: an option typed after the paths would
  // otherwise be dropped without a word.
  if (next + 2 < argv.size()) {
    // For "tool a.gtp b.gko -dpi=600" next is 1, so index 3 exists and is named in the error.
    return optionError(program, "extra argument " + gerber::Quote(argv[next + 2]) +
                                    " after the paths: options go before the paths");
  }
  // For a set of layers the run replaces this name with one made from the chosen paste layer or
  // the archive, again only if OutputNamed is false.
  if (!config.OutputNamed) {
    config.OutputPath =
        gerber::PathWithoutControlBytes(ReplaceExtension(config.GerberPath, ".stl"));
  }
  StartUp startUp;
  startUp.Config = std::move(config);
  return startUp;
}

// Lets the run report a usage error it finds later, such as a second path given with a set, in the
// same form as the parser's own.
StartUp OptionError(std::string_view program, const std::string& message) {
  return optionError(program, message);
}

std::string VersionLine() {
  return std::string(kToolName) + " " + FERRO_VERSION + "\n";
}

std::string ReplaceExtension(std::string_view path, std::string_view suffix) {
  size_t cut = path.size();
  // i stays one above the index examined, so the unsigned counter can stop at 0 without wrapping.
  // "board.GTP" is cut at 5 and becomes "board.stl".
  for (size_t i = path.size(); i > 0; --i) {
    // A slash ends the search, so a dot in a folder name is left alone: "a.b/c" has no extension
    // and becomes "a.b/c.stl".
    if (path[i - 1] == '/') {
      break;
    }
    if (path[i - 1] == '.') {
      cut = i - 1;
      break;
    }
  }
  std::string out(path.substr(0, cut));
  // The suffix need not start with a dot: "m.stl" with "_outline.png" gives "m_outline.png", and
  // an empty suffix just strips the extension.
  out.append(suffix);
  return out;
}

}  // namespace cli
