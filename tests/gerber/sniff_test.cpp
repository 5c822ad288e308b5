/*
 * Checks that SniffContent names the kind of a file from its bytes alone. A table of short made-up
 * contents covers each expected kind along with near misses, and a second test feeds in whole
 * files from the source tree. Gerber is also the answer for empty, blank and headerless coordinate
 * content, so a change to that fallback shows up here first.
 */
#include "gerber/sniff.h"

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace {

using gerber::ContentKind;
using gerber::SniffContent;

TEST(SniffContent, TellsGerberFromOtherFiles) {
  struct Case {
    const char* Name;
    // A std::string, because several samples hold NUL bytes. Those are built with an explicit
    // length, as a plain literal would end at its first NUL.
    std::string Bytes;
    ContentKind Want;
  };
  // Several rows differ in one detail: NUL bytes after Gerber text leave it Gerber, while nothing
  // but NUL bytes is Binary; INCH as the first line means Excellon, but after a G04 comment it
  // does not.
  const Case cases[] = {
      {"empty", "", ContentKind::Gerber},
      {"blank", " \r\n\t\n", ContentKind::Gerber},
      {"Gerber", "G04 top paste*\n%FSLAX46Y46*%\n%MOMM*%\nM02*\n", ContentKind::Gerber},
      {"Gerber on one line, then NUL bytes", std::string("%MOMM*%X1D03*\0\0\0", 16),
       ContentKind::Gerber},
      {"old Gerber ending in Ctrl-Z", "G70*\nX1D03*\nM02*\n\x1A", ContentKind::Gerber},
      {"Latin-1 in a comment", "G04 \xB0 \xE9t\xE9*\nM02*\n", ContentKind::Gerber},
      {"Gerber with a line reading INCH", "G04 header*\nINCH\nM02*\n", ContentKind::Gerber},
      {"Excellon with M48", "M48\n;comment *** with stars\nMETRIC,TZ\nT1C0.8\n%\nT1\nX1Y1\nM30\n",
       ContentKind::Excellon},
      {"Excellon without M48", "INCH\nT01F200S65C0.0236\n%\nT01\nX001000Y001000\nM30\n",
       ContentKind::Excellon},
      {"Excellon, a tool table only", "T1C0.8\nT2C1.0\n%\nM30\n", ContentKind::Excellon},
      {"coordinates only: no header", "X1Y1\nX2Y2\n", ContentKind::Gerber},
      {"zip", std::string("PK\x03\x04\x14\x00", 6), ContentKind::Zip},
      {"empty zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'), ContentKind::Zip},
      {"PNG", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), ContentKind::Png},
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", ContentKind::Pdf},
      {"NUL bytes", std::string(100, '\0'), ContentKind::Binary},
      {"gzip", std::string("\x1F\x8B\x08\x00", 4), ContentKind::Binary},
      {"ELF",
       "\x7F"
       "ELF\x02\x01\x01",
       ContentKind::Binary},
      {"job file", "{\n  \"Header\": {\n    \"GenerationSoftware\": {}\n  }\n}\n",
       ContentKind::GerberJob},
      {"job file with a byte-order mark", "\xEF\xBB\xBF{\"FilesAttributes\": []}",
       ContentKind::GerberJob},
      {"other JSON", "[1, 2, 3]\n", ContentKind::Json},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SniffContent(c.Bytes), c.Want) << c.Name;
  }
}

TEST(SniffContent, RealFilesAreGerber) {
  for (const char* path :
       {"tests/fixtures/kicad6-coldfire/kit-dev-coldfire-xilinx_5213-F_Paste.gtp",
        "tests/fixtures/gerber/board-eagle-paste.gbr",
        "tests/fixtures/gerber/board-altium-outline.gbr", "examples/demo-paste.gtp"}) {
    // SourcePath turns the relative name into a path that can be opened.
    EXPECT_EQ(SniffContent(testing_support::ReadFile(testing_support::SourcePath(path))),
              ContentKind::Gerber)
        << path;
  }
}

}  // namespace
