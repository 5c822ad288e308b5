/*
 * Pins down how a file is told to be a paste layer, an outline or another layer from its name,
 * from a function text, and from an attribute in its first text. The tests go from the single
 * sources of evidence to ClassifyLayer, which ranks the attribute above the name, then to the job
 * file's list of paths and functions, and end with the message for a file whose attribute
 * contradicts the role it was given. Expected values mostly sit in tables whose rows run through
 * one loop. The tests share no state, so they pass in any order.
 */
#include "sets/layer_role.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sets/job_file.h"
#include "sets/layer_set.h"

namespace {

using sets::BoardSide;
using sets::ClassifyFunction;
using sets::ClassifyLayer;
using sets::ClassifyName;
using sets::DescribeLayer;
using sets::Evidence;
using sets::FindFileFunction;
using sets::LayerRole;

// One row for both classifiers: Name holds a file name, with or without folders, in the
// ClassifyName table, and a function text such as "Paste,Top" in the ClassifyFunction table.
struct NameCase {
  std::string Name;
  LayerRole Role;
  // None also stands for layers that have no side, such as outlines and drills, so it does not by
  // itself mean that nothing was recognised.
  BoardSide Side;
};

TEST(ClassifyName, ConventionsOfCadTools) {
  // Some rows guard against matching too little of a name: "PCB1.GM1" is an outline but
  // "PCB1.GM13" is Other, and "TopPasteMaskLayer" must be paste although it contains "Mask". The
  // rows with a folder check that only the last part of the path is read.
  const NameCase cases[] = {
      // KiCad, default names old and new, and with Protel extensions.
      {"board-F_Paste.gbr", LayerRole::Paste, BoardSide::Top},
      {"board-B_Paste.gbr", LayerRole::Paste, BoardSide::Bottom},
      {"board-F.Paste.gbr", LayerRole::Paste, BoardSide::Top},
      {"board-B.Paste.gbr", LayerRole::Paste, BoardSide::Bottom},
      {"board-Edge_Cuts.gbr", LayerRole::Outline, BoardSide::None},
      {"board-Edge.Cuts.gm1", LayerRole::Outline, BoardSide::None},
      {"board-F_Cu.gtl", LayerRole::Copper, BoardSide::Top},
      {"board-In1_Cu.g2", LayerRole::Copper, BoardSide::Inner},
      {"board-F_Mask.gts", LayerRole::SolderMask, BoardSide::Top},
      {"board-B_SilkS.gbo", LayerRole::Legend, BoardSide::Bottom},
      {"board-PTH.drl", LayerRole::Drill, BoardSide::None},
      {"board-NPTH.drl", LayerRole::Drill, BoardSide::None},
      // Altium / Protel, any letter case.
      {"PCB1.GTP", LayerRole::Paste, BoardSide::Top},
      {"pcb1.gbp", LayerRole::Paste, BoardSide::Bottom},
      {"PCB1.GKO", LayerRole::Outline, BoardSide::None},
      {"PCB1.GM1", LayerRole::Outline, BoardSide::None},
      {"PCB1.GM13", LayerRole::Other, BoardSide::None},
      {"PCB1.G1", LayerRole::Copper, BoardSide::Inner},
      {"PCB1.GBL", LayerRole::Copper, BoardSide::Bottom},
      // Eagle CAM.
      {"board.crc", LayerRole::Paste, BoardSide::Top},
      {"board.crs", LayerRole::Paste, BoardSide::Bottom},
      {"board.dim", LayerRole::Outline, BoardSide::None},
      {"board.gml", LayerRole::Outline, BoardSide::None},
      {"board.cmp", LayerRole::Copper, BoardSide::Top},
      // Eagle 9 / Fusion.
      {"CAMOutputs/GerberFiles/solderpaste_top.gbr", LayerRole::Paste, BoardSide::Top},
      {"solderpaste_bottom.gbr", LayerRole::Paste, BoardSide::Bottom},
      {"profile.gbr", LayerRole::Outline, BoardSide::None},
      {"soldermask_top.gbr", LayerRole::SolderMask, BoardSide::Top},
      {"copper_bottom.gbr", LayerRole::Copper, BoardSide::Bottom},
      // EasyEDA / JLC: the paste layer's name holds "Mask" too.
      {"Gerber_TopPasteMaskLayer.GTP", LayerRole::Paste, BoardSide::Top},
      {"Gerber_BottomPasteMaskLayer.GBP", LayerRole::Paste, BoardSide::Bottom},
      {"Gerber_BoardOutlineLayer.GKO", LayerRole::Outline, BoardSide::None},
      {"Gerber_BoardOutline.GKO", LayerRole::Outline, BoardSide::None},
      {"Gerber_TopSolderMaskLayer.GTS", LayerRole::SolderMask, BoardSide::Top},
      {"Gerber_TopLayer.GTL", LayerRole::Copper, BoardSide::Top},
      // gEDA pcb.
      {"board.toppaste.gbr", LayerRole::Paste, BoardSide::Top},
      {"board.bottompaste.gbr", LayerRole::Paste, BoardSide::Bottom},
      {"board.outline.gbr", LayerRole::Outline, BoardSide::None},
      {"board.topmask.gbr", LayerRole::SolderMask, BoardSide::Top},
      // Nothing to go by; a folder's name does not count.
      {"board.gbr", LayerRole::Unknown, BoardSide::None},
      {"F_Paste/board.gbr", LayerRole::Unknown, BoardSide::None},
      {"README.txt", LayerRole::Unknown, BoardSide::None},
      {"", LayerRole::Unknown, BoardSide::None},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const sets::LayerClass got = ClassifyName(c.Name);
    EXPECT_EQ(got.Role, c.Role);
    EXPECT_EQ(got.Side, c.Side);
    // Other and Unknown differ here: "PCB1.GM13" is Other on the evidence of its name, while
    // "board.gbr" is Unknown and has no evidence at all. A caller can therefore take
    // Evidence::None to mean that the name said nothing.
    EXPECT_EQ(got.Source, c.Role == LayerRole::Unknown ? Evidence::None : Evidence::FileName);
  }
}

TEST(ClassifyFunction, SpellingsOfAttributesAndJobFiles) {
  // Both "Paste" and "SolderPaste" are accepted, in any letter case and with a space after the
  // comma. The side is found wherever it stands: second in "Paste,Top", third in
  // "Copper,L4,Bot,Signal". A function that fits no known role gives Other without a side, even
  // when it names one, as "AssemblyDrawing,Top" does.
  const NameCase cases[] = {
      {"Paste,Top", LayerRole::Paste, BoardSide::Top},
      {"Paste,Bot", LayerRole::Paste, BoardSide::Bottom},
      {"SolderPaste,Top", LayerRole::Paste, BoardSide::Top},
      {"solderpaste, bot", LayerRole::Paste, BoardSide::Bottom},
      {"Profile,NP", LayerRole::Outline, BoardSide::None},
      {"Profile", LayerRole::Outline, BoardSide::None},
      {"Copper,L1,Top", LayerRole::Copper, BoardSide::Top},
      {"Copper,L2,Inr", LayerRole::Copper, BoardSide::Inner},
      {"Copper,L4,Bot,Signal", LayerRole::Copper, BoardSide::Bottom},
      {"Soldermask,Bot", LayerRole::SolderMask, BoardSide::Bottom},
      {"Legend,Top", LayerRole::Legend, BoardSide::Top},
      {"Plated,1,2,PTH,Drill", LayerRole::Drill, BoardSide::None},
      {"NonPlated,1,2,NPTH,Drill", LayerRole::Drill, BoardSide::None},
      {"AssemblyDrawing,Top", LayerRole::Other, BoardSide::None},
      {"", LayerRole::Other, BoardSide::None},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const sets::LayerClass got = ClassifyFunction(c.Name, Evidence::JobFile);
    EXPECT_EQ(got.Role, c.Role);
    EXPECT_EQ(got.Side, c.Side);
    // The evidence passed in comes back unchanged, for the empty text too: a function that was
    // given yields Other with its source, never Unknown.
    EXPECT_EQ(got.Source, Evidence::JobFile);
  }
}

TEST(FindFileFunction, BothFormsAndWhatIsNoAttribute) {
  struct Case {
    std::string Head;
    // Holds the text after "TF.FileFunction," up to the closing asterisk; nullopt when the head
    // has no complete attribute.
    std::optional<std::string> Function;
  };
  // The attribute may be an extended command between percent signs or a G04 comment marked "#@!",
  // with one or more spaces after the mark. Other attributes before it are passed over, and of two
  // file functions the first one counts: Paste,Bot followed by Paste,Top gives "Paste,Bot".
  const Case cases[] = {
      {"%TF.GenerationSoftware,KiCad*%\n%TF.FileFunction,Paste,Top*%\n%FSLAX46Y46*%", "Paste,Top"},
      {"G04 #@! TF.FileFunction,Profile,NP*\nG04 x*", "Profile,NP"},
      {"G04 #@!  TF.FileFunction,Copper,L1,Top*", "Copper,L1,Top"},
      {"%TF.FileFunction,Paste,Bot*%%TF.FileFunction,Paste,Top*%", "Paste,Bot"},
      // A plain comment that mentions the attribute is no attribute.
      {"G04 made with TF.FileFunction,Paste,Top in mind*", std::nullopt},
      {"%TA.AperFunction,SMDPad*%", std::nullopt},
      // Cut off before its end.
      {"%TF.FileFunction,Paste,To", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Head);
    EXPECT_EQ(FindFileFunction(c.Head), c.Function);
  }
}

TEST(ClassifyLayer, TheFilesOwnAttributeOutranksItsName) {
  // The name says top paste in both its stem and its extension, so a Copper result can only come
  // from the attribute.
  const sets::LayerClass byAttribute =
      ClassifyLayer("board-F_Paste.gtp", "%TF.FileFunction,Copper,L1,Top*%");
  EXPECT_EQ(byAttribute.Role, LayerRole::Copper);
  EXPECT_EQ(byAttribute.Source, Evidence::Attribute);
  EXPECT_EQ(byAttribute.Function, "Copper,L1,Top");
  // The same name with a head that declares nothing falls back to the name, which shows that the
  // attribute alone made the difference above.
  const sets::LayerClass byName = ClassifyLayer("board-F_Paste.gtp", "G04 no attributes*");
  EXPECT_EQ(byName.Role, LayerRole::Paste);
  EXPECT_EQ(byName.Source, Evidence::FileName);
  EXPECT_EQ(DescribeLayer(byName), "a top paste layer");
  EXPECT_EQ(DescribeLayer(byAttribute), "a top copper layer");
}

TEST(ReadJobFile, TakesPathsAndFunctionsOfFilesAttributes) {
  // The raw string passes its backslashes on to the reader, which has to decode them. The header
  // mixes arrays, an exponent, a negative number, true and null, all of which must be read past to
  // reach FilesAttributes. Keys may come in either order within an entry.
  const std::string json = R"({
    "Header": {"GenerationSoftware": {"Vendor": "KiCad", "Version": [6, 0.5e1, -2, true, null]}},
    "FilesAttributes": [
      {"Path": "board-F_Paste.gtp", "FileFunction": "SolderPaste,Top", "FilePolarity": "Positive"},
      {"FileFunction": "Profile", "Path": "sub\/board-Edge_Cuts.gm1"},
      {"Path": "caf\u00e9\ud83d\ude00.gbr", "FileFunction": "Legend,Top"},
      {"Path": "no-function.gbr"},
      {"Path": 12, "FileFunction": "Copper,L1,Top"},
      "not an object"
    ],
    "MaterialStackup": []
  })";
  const auto entries = sets::ReadJobFile(json);
  ASSERT_TRUE(entries.ok()) << entries.error().Message;
  // Of the six elements three are left out without failing the whole file: the one with no
  // FileFunction, the one whose Path is a number and the plain string. The others keep their
  // order.
  ASSERT_EQ(entries.value().size(), 3U);
  EXPECT_EQ(entries.value()[0].Path, "board-F_Paste.gtp");
  EXPECT_EQ(entries.value()[0].FileFunction, "SolderPaste,Top");
  EXPECT_EQ(entries.value()[1].Path, "sub/board-Edge_Cuts.gm1");
  EXPECT_EQ(entries.value()[2].Path, "caf\xc3\xa9\xf0\x9f\x98\x80.gbr");
}

TEST(ReadJobFile, MalformedTextIsAnError) {
  // Covers an empty text, a top level that is not an object, ends inside an object, array or
  // string, a trailing comma, a misspelt literal, an unknown escape and text after the closing
  // brace.
  for (const std::string& json : std::vector<std::string>{
           "", "[]", "{", R"({"FilesAttributes": [)", R"({"a": "unterminated})", R"({"a": 1,})",
           R"({"a": tru})", R"({"a": "\x"})", "{} trailing", std::string(100, '{')}) {
    SCOPED_TRACE(json);
    const auto entries = sets::ReadJobFile(json);
    // Asserts rather than expects, because the next line reads error(), which needs a failed
    // result.
    ASSERT_FALSE(entries.ok());
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the prefix.
    EXPECT_EQ(entries.error().Message.rfind("job file: ", 0), 0U) << entries.error().Message;
  }
  // Deep nesting is refused, not recursed into without end.
  const std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // The brackets balance and the text is well-formed JSON, so its depth is the only ground for
  // refusing it.
  EXPECT_FALSE(sets::ReadJobFile(deep).ok());
}

TEST(WrongLayerProblem, AttributesThatContradictTheRole) {
  struct Case {
    std::string PasteHead;
    std::optional<std::string> OutlineHead;  // none: no outline
    bool OneFile;
    // The whole message, or nullopt when the files may be used in their roles.
    std::optional<std::string> Problem;
  };
  const std::string outline = "o.gbr";
  // A role is contradicted only by an attribute that names another role; the side plays no part,
  // so Paste,Bot passes. When both inputs are one file, that is reported first: the row with
  // Paste,Top twice would otherwise complain about the outline. Its message names p.gbr alone and
  // adds the declared function only if there is one.
  const Case cases[] = {
      {"%TF.FileFunction,Paste,Top*%", "%TF.FileFunction,Profile,NP*%", false, std::nullopt},
      {"%TF.FileFunction,Paste,Bot*%", std::nullopt, false, std::nullopt},
      // Files that declare nothing are trusted.
      {"G04*", "G04*", false, std::nullopt},
      {"%TF.FileFunction,Legend,Top*%", std::nullopt, false, std::nullopt},
      {"%TF.FileFunction,Profile,NP*%", std::nullopt, false,
       "Error: paste layer p.gbr declares TF.FileFunction Profile,NP (a board outline), not a "
       "paste layer"},
      {"G04 #@! TF.FileFunction,Copper,L1,Top*", "G04*", false,
       "Error: paste layer p.gbr declares TF.FileFunction Copper,L1,Top (a top copper layer), not "
       "a paste layer"},
      {"%TF.FileFunction,Soldermask,Bot*%", std::nullopt, false,
       "Error: paste layer p.gbr declares TF.FileFunction Soldermask,Bot (a bottom solder mask), "
       "not a paste layer"},
      {"G04*", "%TF.FileFunction,Paste,Bot*%", false,
       "Error: outline o.gbr declares TF.FileFunction Paste,Bot (a bottom paste layer), not a "
       "board outline"},
      {"%TF.FileFunction,Paste,Top*%", "%TF.FileFunction,Paste,Top*%", true,
       "Error: paste layer and outline are one file: p.gbr, which declares TF.FileFunction "
       "Paste,Top (a top paste layer)"},
      {"G04*", "G04*", true, "Error: paste layer and outline are one file: p.gbr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.PasteHead);
    // A null outline pointer means that no outline was given; the head passed with it is then
    // empty.
    EXPECT_EQ(sets::WrongLayerProblem("p.gbr", c.PasteHead, c.OutlineHead ? &outline : nullptr,
                                      c.OutlineHead.value_or(""), c.OneFile),
              c.Problem);
  }
}

}  // namespace
