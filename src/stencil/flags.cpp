/*
 * Takes the input path and an optional outline path by position, deriving the output path from the
 * first.
 */
#include "stencil/flags.h"

namespace stencil {

// Placeholder until the option parser lands.
StartUp ParseCommandLine(const std::vector<std::string>& argv) {
  StartUp s;
  if (argv.size() < 2) {
    s.ExitStatus = 1;
    return s;
  }
  RunConfig c;
  c.GerberPath = argv[1];
  if (argv.size() > 2) c.OutlinePath = argv[2];
  c.OutputPath = ReplaceExtension(c.GerberPath, ".stl");
  s.Config = c;
  return s;
}

std::string ReplaceExtension(std::string_view path, std::string_view suffix) {
  size_t cut = path.size();
  // Stops at the last slash, so a folder's dot is never cut: "a.b/c" becomes "a.b/c.stl".
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') {
      cut = i - 1;
      break;
    }
  }
  std::string out(path.substr(0, cut));
  out.append(suffix);
  return out;
}

}  // namespace stencil
