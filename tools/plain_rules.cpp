// plain_rules: prints "plain" or "exact" for each Gerber file, the pixel rule
// the renderer paints it with (gerber::IsPlainFile); "error" when it cannot
// be read.
//
//   plain_rules file...
//
// Exit status 0, or 1 when a file could not be read.
#include <cstdio>

#include "gerber/model.h"
#include "gerber/reader.h"

int main(int argc, char** argv) {
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const gerber::Expected<gerber::GerberFile> file = gerber::ReadGerberFile(argv[i]);
    if (!file) {
      std::printf("error %s\n", argv[i]);
      status = 1;
      continue;
    }
    std::printf("%s %s\n", gerber::IsPlainFile(file.value()) ? "plain" : "exact", argv[i]);
  }
  return status;
}
