// What a layer file of a fabrication set is, told from its own file function
// attribute (X2 "%TF.FileFunction,...*%" or the "G04 #@! TF.FileFunction,...*"
// comment form), from a job file's entry, or from the conventions of CAD tools'
// file names and extensions. Pure: text in, a classification out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sets {

enum class LayerRole { Unknown, Paste, Outline, Copper, SolderMask, Legend, Drill, Other };
enum class BoardSide { None, Top, Bottom, Inner };
// Where a classification comes from, strongest first.
enum class Evidence { JobFile, Attribute, FileName, None };

struct LayerClass {
  LayerRole Role = LayerRole::Unknown;
  BoardSide Side = BoardSide::None;
  Evidence Source = Evidence::None;
  std::string Function;  // the declared file function, when Source is JobFile or Attribute
};

// A file function as an attribute or a job file spells it: "Paste,Top",
// "SolderPaste,Bot", "Profile,NP", "Copper,L2,Inr", "Soldermask,Top", ...
// Letter case is ignored.
LayerClass ClassifyFunction(std::string_view function, Evidence source);

// The value of the first TF.FileFunction attribute in `head` (the first bytes
// of a Gerber file), in either form; nothing when there is none.
std::optional<std::string> FindFileFunction(std::string_view head);

// From the file name alone (any directories before the last '/' are ignored):
// KiCad, Altium/Protel, Eagle, Fusion, EasyEDA/JLC and gEDA conventions.
LayerClass ClassifyName(std::string_view name);

// The file's own attribute when it has one, else its name.
LayerClass ClassifyLayer(std::string_view name, std::string_view head);

// "a top paste layer", "a board outline", "a bottom copper layer", ...
std::string DescribeLayer(const LayerClass& layer);

// "top", "bottom".
std::string_view SideName(BoardSide side);

// `text` with A-Z in lower case and every other byte kept: file names and
// attribute words compare without case.
std::string LowerAscii(std::string_view text);

}  // namespace sets
