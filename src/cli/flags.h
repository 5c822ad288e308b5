// The command line: the options, one or two paths, the option parser's own
// messages and exit statuses. Parsing is pure: it returns what to print.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stencil/settings.h"

namespace cli {

struct RunConfig {
  stencil::Settings Values;
  std::string GerberPath;    // a paste layer, or a set (folder, zip archive, job file)
  std::string OutlinePath;   // empty: no outline file
  std::string OutputPath;    // -o, else the paste path with the extension ".stl"
  bool OutputNamed = false;  // -o was given
  std::string PreviewPath;   // -preview: the picture to write; empty: none
  std::string Program;       // argv[0], for the option parser's messages
  bool ShowVersion = false;  // -version: print the version instead of running
};

enum class Stream { Stdout, Stderr };

struct ConsoleLine {
  Stream Target = Stream::Stdout;
  std::string Text;  // with its line break
};

struct StartUp {
  std::optional<RunConfig> Config;  // present when the run goes on
  std::vector<ConsoleLine> Output;  // printed in order, one write per line
  int ExitStatus = 0;               // the status to end with when Config is absent
};

// argv[0] is the program name and is never parsed.
StartUp ParseCommandLine(const std::vector<std::string>& argv);

// What an option error prints ("<message>" and the option parser's usage on
// standard error) and its exit status 2, for errors found after parsing.
StartUp OptionError(std::string_view program, const std::string& message);

// The version line "ferrocastanide <version>", with its line break.
std::string VersionLine();

// `path` with its extension (from the last "." after the last "/") replaced by `suffix`.
std::string ReplaceExtension(std::string_view path, std::string_view suffix);

}  // namespace cli
