// Fabrication sets through the built executable: a folder, a zip archive or a
// job file as the first path; the layers chosen, the lines printed, the model
// written (byte for byte the model of the two files given by hand), and the
// runs refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/zip_writer.h"

namespace {

using testing_support::DirectoryEntries;
using testing_support::MakeTempDir;
using testing_support::ProcessResult;
using testing_support::ReadFile;
using testing_support::RunProcess;
using testing_support::SourcePath;
using testing_support::ToolPath;
using testing_support::WriteFile;
using testing_support::WriteZip;
using testing_support::ZipItem;

using testing_support::kTimestamp;

// The fixtures are read during static initialisation, before a test runs. Their text is the known
// right choice: where a set's case uses them, the model built from exactly these two is the one to
// expect.
const std::string kPaste = ReadFile(SourcePath("tests/fixtures/e2e/pads.gtp"));
const std::string kOutline = ReadFile(SourcePath("tests/fixtures/e2e/outline.gko"));
// Another layer: one pad, so choosing it by mistake shows in the model.
const std::string kOther =
    "%FSLAX46Y46*%\n%MOMM*%\n%ADD10C,3*%\nD10*\nX10000000Y8000000D03*\nM02*\n";
// One 0.8 mm tool and one hole, so a set can carry a drill file that must be taken neither for the
// paste layer nor for the outline.
const std::string kDrill = "M48\nMETRIC\nT1C0.800\n%\nT1\nX10.0Y8.0\nM30\n";

// The file function attribute in its X2 form and in KiCad's comment form.
std::string x2(const std::string& function, const std::string& body) {
  // The attribute goes ahead of the body as an extended command of its own, for example
  // %TF.FileFunction,Paste,Top*% on the first line.
  return "%TF.FileFunction," + function + "*%\n" + body;
}
std::string comment(const std::string& function, const std::string& body) {
  // G04 starts a Gerber comment, so a reader that knows no attributes skips the line and the
  // drawing stays the same.
  return "G04 #@! TF.FileFunction," + function + "*\n" + body;
}

// Builds the JSON of a job file from pairs of path and file function. The job file's words differ
// from the attribute's: SolderPaste,Top here is Paste,Top in the Gerber file. Strings go in
// unescaped, so they must hold no quote or backslash. An empty list gives an empty array.
std::string job(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out =
      R"({"Header": {"GenerationSoftware": {"Vendor": "KiCad"}}, "FilesAttributes": [)";
  for (size_t i = 0; i < files.size(); ++i) {
    // The separator stands before each item but the first, because JSON allows no trailing comma.
    // The std::string in the middle is needed since two plain literals cannot be added.
    out += (i > 0 ? ", " : "") + std::string(R"({"Path": ")") + files[i].first +
           R"(", "FileFunction": ")" + files[i].second + R"(", "FilePolarity": "Positive"})";
  }
  return out + "]}\n";
}

// Makes the parent folders of a file, outermost first, and leaves the last part alone because no
// slash follows it: /t/set/a.gbr makes /t and /t/set. The search starts at 1 to pass over the
// leading slash. Results of mkdir are ignored, as folders that exist already make it fail.
void makeDirs(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0777);
  }
}

// Folders come into being only on the way to a file, so an empty list leaves root unmade; a test
// that wants an empty folder has to make it itself.
void writeTree(const std::string& root, const std::vector<ZipItem>& files) {
  for (const ZipItem& f : files) {
    makeDirs(root + "/" + f.Name);
    WriteFile(root + "/" + f.Name, f.Content);
  }
}

// The pointer leads into the caller's vector and holds only while that vector lives unchanged.
// Callers use the result at once, so a case's Paste and Outline must match a Name in its Files
// exactly.
const ZipItem* find(const std::vector<ZipItem>& files, const std::string& name) {
  for (const ZipItem& f : files) {
    if (f.Name == name) {
      return &f;
    }
  }
  return nullptr;
}

// The arguments are taken by value, so the insertion stays local. The executable and the
// resolution go in front of the options and paths, and dir is where relative paths in the
// arguments start. By-hand and set runs share the 200 dpi, without which their models could not be
// compared byte for byte.
ProcessResult runTool(const std::string& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {ToolPath(), "-dpi=200"});
  return RunProcess(args, dir);
}

// The model of `paste` and `outline` given by hand.
std::string modelByHand(const std::string& paste, const std::string& outline) {
  // A new folder for each call keeps files of other runs out of the expected model.
  const std::string dir = MakeTempDir();
  WriteFile(dir + "/p.gbr", paste);
  // The fixed -o name makes the place of the result independent of the naming rules that the tests
  // check.
  std::vector<std::string> args{"-o", "hand.stl", "p.gbr"};
  if (!outline.empty()) {
    // An empty outline means that the run gets one path only, not an empty file.
    WriteFile(dir + "/o.gbr", outline);
    args.emplace_back("o.gbr");
  }
  const ProcessResult r = runTool(dir, args);
  // A fatal ASSERT works only in functions returning void, so a failed run is recorded here and
  // the function still returns whatever text it finds.
  EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
  return ReadFile(dir + "/hand.stl");
}

// One set and the choice expected from it. Evidence is the text printed in brackets after the
// paste layer. Paste also decides the model's name in a folder run.
struct SetCase {
  std::string Name;
  std::vector<ZipItem> Files;
  std::string Paste;    // the member chosen as the paste layer
  std::string Outline;  // and as the outline; empty: none
  std::string Evidence;
  std::string JobFile;  // when not empty: the job file is given instead of the folder
};

std::vector<SetCase> setCases() {
  // The job file lists both paste sides, the outline and a copper layer, so the right choice
  // depends on the function and not on there being one candidate.
  const std::string kicadJob = job({{"board-F_Paste.gbr", "SolderPaste,Top"},
                                    {"board-B_Paste.gbr", "SolderPaste,Bot"},
                                    {"board-Edge_Cuts.gbr", "Profile"},
                                    {"board-F_Cu.gbr", "Copper,L1,Top"}});
  // These files carry attributes that agree with the job file, yet the cases expect "job file" as
  // the evidence: the job file outranks them. A job file that disagrees with its file is among the
  // refused sets further down.
  const std::vector<ZipItem> kicad = {
      {"board-B_Paste.gbr", x2("Paste,Bot", kOther)},
      {"board-Edge_Cuts.gbr", x2("Profile,NP", kOutline)},
      {"board-F_Cu.gbr", x2("Copper,L1,Top", kOther)},
      {"board-F_Paste.gbr", x2("Paste,Top", kPaste)},
      {"board-PTH.drl", kDrill},
      {"board-job.gbrjob", kicadJob},
  };
  // The first two cases differ only in their folder run, where the second passes the path of the
  // job file itself; their zip runs are the same. Later cases have no job file and fall back to
  // attributes, then to names.
  return {
      {"KiCad with a job file", kicad, "board-F_Paste.gbr", "board-Edge_Cuts.gbr", "job file", ""},
      {"KiCad's job file given", kicad, "board-F_Paste.gbr", "board-Edge_Cuts.gbr", "job file",
       "board-job.gbrjob"},
      // Attributes outrank names: the file named like a paste layer declares copper.
      {"attributes in both forms",
       {{"a.gbr", comment("Paste,Top", kPaste)},
        {"b.gbr", x2("Profile,NP", kOutline)},
        {"c-F_Paste.gbr", x2("Copper,L1,Top", kOther)},
        {"d.gbr", comment("Paste,Bot", kOther)}},
       "a.gbr",
       "b.gbr",
       "TF.FileFunction",
       ""},
      {"Altium by extension",
       {{"PCB1.GBP", kOther},
        {"PCB1.GKO", kOutline},
        {"PCB1.GTL", kOther},
        {"PCB1.GTO", kOther},
        {"PCB1.GTP", kPaste},
        {"PCB1.GTS", kOther},
        {"PCB1.TXT", kDrill}},
       "PCB1.GTP",
       "PCB1.GKO",
       "file name",
       ""},
      {"Eagle CAM",
       {{"board.cmp", kOther},
        {"board.crc", kPaste},
        {"board.crs", kOther},
        {"board.dim", kOutline}},
       "board.crc",
       "board.dim",
       "file name",
       ""},
      {"EasyEDA",
       {{"Drill_PTH_Through.DRL", kDrill},
        {"Gerber_BoardOutlineLayer.GKO", kOutline},
        {"Gerber_BottomPasteMaskLayer.GBP", kOther},
        {"Gerber_TopLayer.GTL", kOther},
        {"Gerber_TopPasteMaskLayer.GTP", kPaste},
        {"Gerber_TopSolderMaskLayer.GTS", kOther}},
       "Gerber_TopPasteMaskLayer.GTP",
       "Gerber_BoardOutlineLayer.GKO",
       "file name",
       ""},
      {"gEDA names without attributes",
       {{"board.bottompaste.gbr", kOther},
        {"board.outline.gbr", kOutline},
        {"board.top.gbr", kOther},
        {"board.toppaste.gbr", kPaste}},
       "board.toppaste.gbr",
       "board.outline.gbr",
       "file name",
       ""},
      {"Fusion in folders",
       {{"CAMOutputs/GerberFiles/copper_top.gbr", kOther},
        {"CAMOutputs/GerberFiles/profile.gbr", kOutline},
        {"CAMOutputs/GerberFiles/solderpaste_top.gbr", kPaste},
        {"CAMOutputs/DrillFiles/drill_1_16.xln", kDrill}},
       "CAMOutputs/GerberFiles/solderpaste_top.gbr",
       "CAMOutputs/GerberFiles/profile.gbr",
       "file name",
       ""},
      {"a paste layer and no outline",
       {{"PCB1.GTP", kPaste}, {"PCB1.GTL", kOther}},
       "PCB1.GTP",
       "",
       "file name",
       ""},
  };
}

// The prefix ties a layer to its set: "set/" for a folder, "set.zip:" for an archive. With no
// outline the line reads, for example, "Using paste layer set.zip:PCB1.GTP (file name) and no
// outline". Evidence is printed for the paste layer alone.
std::string usingLine(const std::string& prefix, const SetCase& c) {
  return "Using paste layer " + prefix + c.Paste + " (" + c.Evidence + ") and " +
         (c.Outline.empty() ? "no outline" : "outline " + prefix + c.Outline) + "\n";
}

// Checks the output of a successful run; the bytes of the model are left to the caller, who knows
// where it lies.
void expectChosen(const ProcessResult& r, const std::string& prefix, const SetCase& c,
                  const std::string& model) {
  EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
  EXPECT_EQ(r.Stderr, "");
  // The choice must be announced before parsing starts, and the paste layer is parsed before the
  // outline. A set without an outline must not print the second parsing line.
  std::string head = usingLine(prefix, c) + "Parsing " + prefix + c.Paste + "...\n";
  if (!c.Outline.empty()) {
    head += "Parsing outline " + prefix + c.Outline + "...\n";
  }
  // Only the start of the output is compared, so nothing may come before these lines. When the
  // output is shorter, substr returns what there is and the comparison fails.
  EXPECT_EQ(r.Stdout.substr(0, head.size()), head);
  // The text is matched up to the opening bracket; what the bracket holds is left open.
  EXPECT_NE(r.Stdout.find("Saving to " + model + " ("), std::string::npos) << r.Stdout;
}

// Each case runs three times: by hand for the expected model, then as a folder or job file, then
// as an archive. Both set runs must give the bytes of the first.
TEST(Sets, FolderJobFileAndZipChooseTheLayers) {
  for (const SetCase& c : setCases()) {
    SCOPED_TRACE(c.Name);
    const std::string want =
        modelByHand(find(c.Files, c.Paste)->Content,
                    c.Outline.empty() ? "" : find(c.Files, c.Outline)->Content);
    // ReadFile gives empty text for a file that is not there. Without this stop, a failed by-hand
    // run and a missing model would compare as equal.
    ASSERT_FALSE(want.empty());

    const std::string dir = MakeTempDir();
    writeTree(dir + "/set", c.Files);
    const std::string arg = c.JobFile.empty() ? "set" : "set/" + c.JobFile;
    // The model lies beside the chosen layer with its last extension replaced. Cutting at the last
    // dot matters for names such as board.toppaste.gbr, which becomes board.toppaste.stl.
    const std::string model = "set/" + c.Paste.substr(0, c.Paste.rfind('.')) + ".stl";
    const ProcessResult r = runTool(dir, {arg});
    expectChosen(r, "set/", c, model);
    EXPECT_EQ(ReadFile(dir + "/" + std::string(model)), want);

    // The same set as a zip archive: the model beside it, named after the archive and the side.
    WriteZip(dir + "/set.zip", c.Files);
    const std::string zipModel = "set-top.stl";
    const ProcessResult z = runTool(dir, {"set.zip"});
    expectChosen(z, "set.zip:", c, zipModel);
    EXPECT_EQ(ReadFile(dir + "/" + std::string(zipModel)), want);
  }
}

// A set holds both sides: the top paste layer unless -side bottom asks for the
// bottom one, whose model is then mirrored, as given by hand.
TEST(Sets, SideChoosesThePasteLayerOfASet) {
  // The attribute travels with the text. modelByHand renames the file to p.gbr and passes no
  // -side, so this line is what tells the side there.
  const std::string bottom = x2("Paste,Bot", kOther);
  // The outline has no attribute and is found by its name, while the evidence printed is still
  // TF.FileFunction, that of the paste layer.
  const std::vector<ZipItem> files = {{"board-F_Paste.gtp", x2("Paste,Top", kPaste)},
                                      {"board-B_Paste.gbp", bottom},
                                      {"board-Edge_Cuts.gm1", kOutline}};
  const std::string mirror = "Bottom side: mirroring the model left to right...\n";
  // Model holds the expected bytes, not a path. Mirrored false means that the mirroring line must
  // be absent.
  struct Case {
    std::vector<std::string> Options;
    std::string Paste;
    std::string Model;
    bool Mirrored;
  };
  const Case cases[] = {
      {{}, "board-F_Paste.gtp", modelByHand(kPaste, kOutline), false},
      {{"-side=top"}, "board-F_Paste.gtp", modelByHand(kPaste, kOutline), false},
      {{"-side=bottom"}, "board-B_Paste.gbp", modelByHand(bottom, kOutline), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Options.empty() ? "auto" : c.Options[0]);
    const std::string dir = MakeTempDir();
    writeTree(dir + "/set", files);
    std::vector<std::string> args = c.Options;
    args.emplace_back("set");
    const ProcessResult r = runTool(dir, args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(r.Stdout.rfind("Using paste layer set/" + c.Paste + " (TF.FileFunction)", 0), 0U)
        << r.Stdout;
    // Comparing two truth values checks both directions: the line is there for the bottom side and
    // missing for the top.
    EXPECT_EQ(r.Stdout.find(mirror) != std::string::npos, c.Mirrored) << r.Stdout;
    const std::string model = dir + "/set/" + c.Paste.substr(0, c.Paste.rfind('.')) + ".stl";
    EXPECT_EQ(ReadFile(model), c.Model);
  }
}

TEST(Sets, ZipWithFoldersNestedArchivesAndLargeEntries) {
  const std::string dir = MakeTempDir();
  const std::string want = modelByHand(kPaste, kOutline);
  // A nested archive is no layer, however it is named; a large entry that is
  // not chosen is never read whole.
  WriteZip(dir + "/nested.zip",
           {{"gerbers/board-Edge_Cuts.gm1", kOutline},
            {"gerbers/inner-F_Paste.zip", testing_support::ZipBytes({{"x-F_Paste.gtp", kOther}})},
            {"gerbers/board-F_Paste.gtp", kPaste},
            {"gerbers/board.step", "", uint64_t{300} << 20}});
  // The entry board.step declares 300 << 20 = 314572800 bytes, above the limit of 268435456 that
  // the second half meets. A run that tried to read it whole would be refused, so success shows
  // that it was left alone.
  const ProcessResult r = runTool(dir, {"nested.zip"});
  EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
  // Cuts out the first line with its newline. If there is none, npos + 1 wraps to 0 and the empty
  // text fails the comparison.
  EXPECT_EQ(r.Stdout.substr(0, r.Stdout.find('\n') + 1),
            "Using paste layer nested.zip:gerbers/board-F_Paste.gtp (file name) and outline "
            "nested.zip:gerbers/board-Edge_Cuts.gm1\n");
  // The model lies beside the archive, although the chosen entry is in the folder gerbers.
  EXPECT_EQ(ReadFile(dir + "/nested-top.stl"), want);

  // A chosen entry beyond the limit (of blank text, which could be a Gerber file) ends the run
  // before anything is written.
  WriteZip(dir + "/large.zip", {{"big.GTP", "", (uint64_t{256} << 20) + 1}});
  // The entry is (256 << 20) + 1 = 268435457 bytes, one more than allowed, so the check sits right
  // at the edge of the limit.
  const ProcessResult big = runTool(dir, {"large.zip"});
  EXPECT_EQ(big.ExitStatus, 1);
  // regex_match has to cover the whole of stderr, so a further line would fail here as well.
  EXPECT_TRUE(std::regex_match(
      big.Stderr, std::regex(kTimestamp + "Error reading set: large\\.zip:big\\.GTP: 268435457 "
                                          "bytes, more than the limit of 268435456\n")))
      << big.Stderr;
  // Empty text stands for a model that was never made.
  EXPECT_EQ(ReadFile(dir + "/large-top.stl"), "");
}

// A zip's model and PNG files are named after the archive and the side, never
// after its entries: two boards' archives of EasyEDA's names, and the two
// sides of one board, each keep their own files.
TEST(Sets, ZipModelsAreNamedAfterTheArchiveAndTheSide) {
  // The three runs share this folder on purpose of the check: a name used twice would replace an
  // earlier run's file.
  const std::string dir = MakeTempDir();
  const std::string bottom = x2("Paste,Bot", kOther);
  // Both archives get the same entry names and differ only in the top paste layer, so a name taken
  // from an entry would collide.
  const auto easyEda = [&](const std::string& top) {
    return std::vector<ZipItem>{{"Gerber_TopPasteMaskLayer.GTP", top},
                                {"Gerber_BottomPasteMaskLayer.GBP", bottom},
                                {"Gerber_BoardOutlineLayer.GKO", kOutline}};
  };
  WriteZip(dir + "/Gerber_StickHub.zip", easyEda(kPaste));
  // The extension in capitals must still be recognised as an archive and be cut from the model's
  // name, giving Gerber_Other-top.
  WriteZip(dir + "/Gerber_Other.ZIP", easyEda(kOther));
  // Model is the name without an extension, since the PNG and the STL share it. Want is the
  // expected content of the STL.
  struct Case {
    std::vector<std::string> Args;
    std::string Model;
    std::string Want;
  };
  const Case cases[] = {
      {{"-keep-png", "Gerber_StickHub.zip"}, "Gerber_StickHub-top", modelByHand(kPaste, kOutline)},
      {{"-keep-png", "-side=bottom", "Gerber_StickHub.zip"},
       "Gerber_StickHub-bottom",
       modelByHand(bottom, kOutline)},
      {{"-keep-png", "Gerber_Other.ZIP"}, "Gerber_Other-top", modelByHand(kOther, kOutline)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Model);
    const ProcessResult r = runTool(dir, c.Args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
    EXPECT_NE(r.Stdout.find("Saving intermediate PNG to " + c.Model + ".png...\n"),
              std::string::npos)
        << r.Stdout;
    EXPECT_NE(r.Stdout.find("Saving to " + c.Model + ".stl ("), std::string::npos) << r.Stdout;
  }
  // Every run's files are still there, each model its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Model);
    // Comparing inside EXPECT_TRUE keeps both models out of the failure message, where EXPECT_EQ
    // would print them.
    EXPECT_TRUE(ReadFile(dir + "/" + c.Model + ".stl") == c.Want);
  }
  // The listing must match exactly: two archives and three files for each of three runs make
  // eleven names, with no temporary file left over.
  EXPECT_EQ(
      DirectoryEntries(dir),
      (std::set<std::string>{"Gerber_Other.ZIP", "Gerber_Other-top.png", "Gerber_Other-top.stl",
                             "Gerber_Other-top_outline.png", "Gerber_StickHub.zip",
                             "Gerber_StickHub-bottom.png", "Gerber_StickHub-bottom.stl",
                             "Gerber_StickHub-bottom_outline.png", "Gerber_StickHub-top.png",
                             "Gerber_StickHub-top.stl", "Gerber_StickHub-top_outline.png"}));
}

// The expected text is written in the folder's form, with "@/" before a member and "@" for the set
// itself. The test rewrites it for the archive, so one case serves both.
struct RefusedCase {
  std::string Name;
  std::vector<ZipItem> Files;
  std::vector<std::string> Args;  // "@" stands for the set
  std::string Stderr;             // a regular expression, after the timestamp
};

TEST(Sets, SetsWithoutOneChoiceAreRefused) {
  // A layer that is recognised is named with its kind, and the rest are only counted, which is why
  // the drill file appears as "1 other file". Two candidates with the same evidence are a tie and
  // end in refusal, not in a pick by order.
  const RefusedCase cases[] = {
      {"no paste layer",
       {{"board-Edge_Cuts.gbr", kOutline}, {"board-F_Cu.gbr", kOther}, {"board.drl", kDrill}},
       {"@"},
       "Error: no top paste layer in @; found @/board-Edge_Cuts.gbr \\(a board outline\\), "
       "@/board-F_Cu.gbr \\(a top copper layer\\) and 1 other file"},
      {"only a bottom paste layer",
       {{"b.gbr", x2("Paste,Bot", kPaste)}},
       {"@"},
       "Error: no top paste layer in @; found @/b.gbr \\(a bottom paste layer\\)"},
      {"an empty folder", {}, {"@"}, "Error: no top paste layer in @; found no Gerber files"},
      {"two top paste layers",
       {{"PCB1.GTP", kPaste}, {"board-F_Paste.gbr", kPaste}, {"board.gko", kOutline}},
       {"@"},
       "Error: several top paste layers in @: @/PCB1.GTP \\(file name\\), @/board-F_Paste.gbr "
       "\\(file name\\); give the paste layer and the outline as two paths instead of the set"},
      {"two outlines",
       {{"PCB1.GTP", kPaste}, {"PCB1.GKO", kOutline}, {"PCB1.GM1", kOutline}},
       {"@"},
       "Error: several board outlines in @: @/PCB1.GKO \\(file name\\), @/PCB1.GM1 \\(file "
       "name\\); give the paste layer and the outline as two paths instead of the set"},
      // The job file names a copper layer as the paste layer: the file says otherwise.
      {"a job file that contradicts the file",
       {{"a.gbr", x2("Copper,L1,Top", kOther)}, {"j.gbrjob", job({{"a.gbr", "SolderPaste,Top"}})}},
       {"@"},
       "Error: paste layer @/a.gbr declares TF.FileFunction Copper,L1,Top \\(a top copper "
       "layer\\), not a paste layer"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const bool zip : {false, true}) {
      if (zip && c.Files.empty()) {
        continue;  // an archive needs an entry
      }
      // The set has a fresh folder for each form, so an earlier run cannot add to the names
      // checked at the end.
      const std::string dir = MakeTempDir();
      const std::string set = zip ? "set.zip" : "set";
      if (zip) {
        WriteZip(dir + "/set.zip", c.Files);
      } else {
        ::mkdir((dir + "/set").c_str(), 0777);
        // With no files this does nothing, so the folder has to be made just before for the empty
        // case.
        writeTree(dir + "/set", c.Files);
      }
      std::vector<std::string> args;
      for (const std::string& a : c.Args) {
        args.push_back(a == "@" ? set : a);
      }
      const ProcessResult r = runTool(dir, args);
      EXPECT_EQ(r.ExitStatus, 1) << r.Combined;
      // "@/" must be replaced before the bare "@". The other way round, "@/b.gbr" would become
      // "set.zip/b.gbr" and miss the colon that archives use. The backslash stays in the result
      // because the text is still a pattern.
      std::string want =
          std::regex_replace(c.Stderr, std::regex("@/"), zip ? "set\\.zip:" : "set/");
      want = std::regex_replace(want, std::regex("@"), zip ? "set\\.zip" : "set");
      if (zip) {
        // Dropping these words leaves "two paths " with a space at the end. The next replacement
        // is anchored on that space, so the two steps depend on each other; messages without the
        // hint pass through unchanged.
        want = std::regex_replace(want, std::regex("instead of the set"),
                                  "");  // the zip's hint differs
        want = std::regex_replace(want,
                                  std::regex("give the paste layer and the outline as two "
                                             "paths $"),
                                  "unpack the archive and give the paste layer and the outline as "
                                  "two paths");
      }
      EXPECT_TRUE(std::regex_match(r.Stderr, std::regex(kTimestamp + want + "\n"))) << r.Stderr;
      // The check looks for the extension alone, so it holds whichever layer or side a model might
      // have been named after.
      for (const std::string& name : DirectoryEntries(dir)) {
        EXPECT_EQ(name.find(".stl"), std::string::npos) << name;
      }
    }
  }
}

// Unlike in RefusedCase, Stderr is plain text here; the test escapes it before matching.
struct HandCase {
  std::string Name;
  std::string Paste;
  std::string Outline;  // empty: the paste file is given twice
  std::string Stderr;   // after the timestamp
};

// Files given by hand whose own attributes contradict their role end the run
// before anything is written.
TEST(Sets, WrongLayersGivenByHandAreRefused) {
  // The files are always written as p.gbr and o.gbr, names that give no hint of a role, so only
  // the attributes can contradict it. When the two are swapped, just the paste layer's message is
  // expected: that role is checked first. Without attributes, the last case leaves out "which
  // declares".
  const HandCase cases[] = {
      {"an outline as the paste layer", x2("Profile,NP", kOutline), kOutline,
       "Error: paste layer p.gbr declares TF.FileFunction Profile,NP (a board outline), not a "
       "paste layer"},
      {"copper as the paste layer", comment("Copper,L1,Top", kOther), kOutline,
       "Error: paste layer p.gbr declares TF.FileFunction Copper,L1,Top (a top copper layer), not "
       "a paste layer"},
      {"a solder mask as the paste layer", x2("Soldermask,Top", kOther), kOutline,
       "Error: paste layer p.gbr declares TF.FileFunction Soldermask,Top (a top solder mask), not "
       "a paste layer"},
      {"the outline first", x2("Profile,NP", kOutline), x2("Paste,Top", kPaste),
       "Error: paste layer p.gbr declares TF.FileFunction Profile,NP (a board outline), not a "
       "paste layer"},
      {"a second paste layer as the outline", x2("Paste,Top", kPaste), x2("Paste,Bot", kOther),
       "Error: outline o.gbr declares TF.FileFunction Paste,Bot (a bottom paste layer), not a "
       "board outline"},
      {"one file twice", x2("Paste,Top", kPaste), "",
       "Error: paste layer and outline are one file: p.gbr, which declares TF.FileFunction "
       "Paste,Top (a top paste layer)"},
      {"one file twice without attributes", kPaste, "",
       "Error: paste layer and outline are one file: p.gbr"},
  };
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/p.gbr", c.Paste);
    if (!c.Outline.empty()) {
      WriteFile(dir + "/o.gbr", c.Outline);
    }
    // "./p.gbr" spells the same file differently, so comparing the two paths as text would not
    // notice it. With -keep-png, a run that went too far would also leave images behind.
    const ProcessResult r =
        runTool(dir, {"-keep-png", "p.gbr", c.Outline.empty() ? "./p.gbr" : "o.gbr"});
    EXPECT_EQ(r.ExitStatus, 1);
    // The refusal comes before any progress line, including the parsing ones.
    EXPECT_EQ(r.Stdout, "");
    // Each bracket and dot gets a backslash, "$&" being the matched character, so p.gbr becomes
    // p\.gbr. A message with another special character of regular expressions would need it added
    // to the bracket class.
    EXPECT_TRUE(std::regex_match(
        r.Stderr,
        std::regex(kTimestamp + std::regex_replace(c.Stderr, std::regex(R"([().])"), R"(\$&)") +
                   "\n")))
        << r.Stderr;
    // The folder must hold the inputs and nothing else.
    const std::set<std::string> want = c.Outline.empty() ? std::set<std::string>{"p.gbr"}
                                                         : std::set<std::string>{"o.gbr", "p.gbr"};
    EXPECT_EQ(DirectoryEntries(dir), want);
  }
}

TEST(Sets, OutputOptionAndWhatASetCannotBeGivenWith) {
  const std::string dir = MakeTempDir();
  writeTree(dir + "/set", {{"PCB1.GTP", kPaste}, {"PCB1.GKO", kOutline}, {"PCB1.GTL", kOther}});
  WriteZip(dir + "/set.zip", {{"PCB1.GTP", kPaste}, {"PCB1.GKO", kOutline}});
  const std::string want = modelByHand(kPaste, kOutline);

  // -o names the model and the PNG files, for a set and for files given by hand.
  ::mkdir((dir + "/out").c_str(), 0777);
  // Covers both spellings, "-o name" and "-o=name", and the three ways to give the layers: folder,
  // archive and two paths.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-keep-png", "-o", "out/m.stl", "set"},
           {"-keep-png", "-o=out/m.stl", "set.zip"},
           {"-keep-png", "-o", "out/m.stl", "set/PCB1.GTP", "set/PCB1.GKO"}}) {
    SCOPED_TRACE(args.back());
    const ProcessResult r = runTool(dir, args);
    EXPECT_EQ(r.ExitStatus, 0) << r.Combined;
    // The PNG names come from the model's path without its extension: out/m.stl gives out/m.png
    // and out/m_outline.png.
    EXPECT_NE(r.Stdout.find("Saving intermediate PNG to out/m.png...\n"), std::string::npos);
    EXPECT_NE(r.Stdout.find("Saving intermediate Outline PNG to out/m_outline.png...\n"),
              std::string::npos);
    EXPECT_NE(r.Stdout.find("Saving to out/m.stl ("), std::string::npos);
    // The model is deleted at the end of each round, so this cannot match one left by the run
    // before.
    EXPECT_EQ(ReadFile(dir + "/out/m.stl"), want);
    EXPECT_EQ(DirectoryEntries(dir + "/out"),
              (std::set<std::string>{"m.png", "m.stl", "m_outline.png"}));
    // Without -o the folder run would write its files in here; the unchanged listing shows that
    // all of them moved to out.
    EXPECT_EQ(DirectoryEntries(dir + "/set"),
              (std::set<std::string>{"PCB1.GKO", "PCB1.GTL", "PCB1.GTP"}));
    ::unlink((dir + "/out/m.stl").c_str());
  }

  // The outputs never replace the set or one of its layers, chosen or not.
  struct Refusal {
    // Here Stderr is a pattern, with its dots already escaped.
    std::vector<std::string> Args;
    std::string Stderr;
  };
  // The second case names a copper layer that was not chosen, yet it is protected too. In the
  // third, the model's own path is free, but the PNG derived from it, set/PCB1.png, is an input.
  const Refusal refusals[] = {
      {{"-o", "set.zip", "set.zip"}, "Error: output set\\.zip would overwrite input set\\.zip"},
      {{"-o", "set/PCB1.GTL", "set"},
       "Error: output set/PCB1\\.GTL would overwrite input set/PCB1\\.GTL"},
      {{"-keep-png", "-o", "set/PCB1.stl", "set"},
       "Error: output set/PCB1\\.png would overwrite input set/PCB1\\.png"},
  };
  // -o meets the checks of any model path before the work.
  for (const std::string set : {"set", "set.zip"}) {
    // The folder "missing" does not exist. The error has to come before any parsing, so that a
    // long run is not lost to a bad path.
    const ProcessResult r = runTool(dir, {"-o", "missing/m.stl", set});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Stdout.find("Parsing"), std::string::npos) << r.Stdout;
    EXPECT_TRUE(std::regex_match(
        r.Stderr, std::regex(kTimestamp + "Error writing STL: open missing/m\\.stl: no such file "
                                          "or directory\n")))
        << r.Stderr;
  }
  // The third refusal needs this layer in place: its content is Gerber despite the name, and its
  // attribute makes it a legend, so it does not compete as paste layer or outline. It is removed
  // after the loop so that the listing matches again.
  WriteFile(dir + "/set/PCB1.png", "%TF.FileFunction,Legend,Top*%\n" + kOther);
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.Args.back());
    const ProcessResult r = runTool(dir, c.Args);
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_TRUE(std::regex_match(r.Stderr, std::regex(kTimestamp + c.Stderr + "\n"))) << r.Stderr;
  }
  ::unlink((dir + "/set/PCB1.png").c_str());
  EXPECT_EQ(DirectoryEntries(dir + "/set"),
            (std::set<std::string>{"PCB1.GKO", "PCB1.GTL", "PCB1.GTP"}));

  // A second path with a set is an option error.
  WriteFile(dir + "/set/board.gbrjob", job({{"PCB1.GTP", "SolderPaste,Top"}}));
  // The job file is added only at this point, since it would have upset the folder listings
  // checked above. All three kinds of set must refuse a second path.
  for (const std::string set : {"set", "set.zip", "set/board.gbrjob"}) {
    const ProcessResult r = runTool(dir, {set, "set/PCB1.GKO"});
    // Option errors exit with 2, whereas runs that fail later exit with 1.
    EXPECT_EQ(r.ExitStatus, 2);
    EXPECT_EQ(r.Stdout, "");
    // Only the first line is compared in full because the usage text follows it.
    EXPECT_EQ(r.Stderr.substr(0, r.Stderr.find('\n') + 1),
              "a second path cannot be given with a set (a folder, a zip archive or a job file): "
              "set/PCB1.GKO\n");
    EXPECT_NE(r.Stderr.find("Usage of "), std::string::npos);
  }
}

// Archives and job files that cannot be read end the run with one fatal line.
TEST(Sets, UnreadableSets) {
  const std::string dir = MakeTempDir();
  // The length of 10 is needed because the literal holds zero bytes; without it the string would
  // end after five. The file starts with the signature of a zip entry but has no central
  // directory, so it cannot be opened as an archive.
  WriteFile(dir + "/cut.zip", std::string("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + "a.gtp");
  // Valid Gerber text under a .zip name is still refused as an archive and not read as a layer.
  WriteFile(dir + "/text.zip", kPaste);
  // The text breaks off right after the opening bracket. It is 35 bytes long, so the "byte 35" in
  // the message is the position just past its end.
  WriteFile(dir + "/bad.gbrjob", R"({"Header": {}, "FilesAttributes": [)");
  const std::pair<std::string, std::string> cases[] = {
      {"cut.zip", "Error reading set: open cut\\.zip: not a zip archive"},
      {"text.zip", "Error reading set: open text\\.zip: not a zip archive"},
      {"bad.gbrjob", "Error reading set: read bad\\.gbrjob: job file: unexpected end at byte 35"},
  };
  for (const auto& [set, message] : cases) {
    SCOPED_TRACE(set);
    const ProcessResult r = runTool(dir, {set});
    EXPECT_EQ(r.ExitStatus, 1);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_TRUE(std::regex_match(r.Stderr, std::regex(kTimestamp + message + "\n"))) << r.Stderr;
  }
}

// Asking for the version wins over a path and over other options, and works with one dash, two
// dashes or an explicit value.
TEST(Sets, VersionIsOneLine) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-version"}, {"--version", "board.gtp"}, {"-dpi=300", "-version=true"}}) {
    std::vector<std::string> argv{ToolPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    // RunProcess is called directly, since runTool would put -dpi=200 in front and the bare option
    // could not be tested.
    const ProcessResult r = RunProcess(argv);
    EXPECT_EQ(r.ExitStatus, 0);
    EXPECT_TRUE(std::regex_match(r.Stdout, std::regex("ferrocastanide [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << r.Stdout;
    EXPECT_EQ(r.Stderr, "");
  }
}

}  // namespace
