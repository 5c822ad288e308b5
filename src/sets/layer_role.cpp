/*
 * Works out which board layer a file holds, from a file function stated in its text or else from
 * its name. ClassifyLayer ties the two together: FindFileFunction extracts the attribute's value
 * for ClassifyFunction, and only when it finds none does ClassifyName try the tables of words and
 * extensions. Text is lowered with LowerAscii before it is compared with words, so the tables and
 * literals have to stay in lower case. Each result from a function or a name rule also records the
 * evidence it rests on.
 */
#include "sets/layer_role.h"

#include <array>
#include <string>
#include <vector>

namespace sets {
namespace {

// The result is a view into the argument and is valid only as long as that text is.
std::string_view trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  // Text made only of blanks has no last character to find either, so it is answered before the
  // arithmetic below.
  if (first == std::string_view::npos) {
    return {};
  }
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Returns at least one field, and keeps empty ones so that positions stay meaningful:
// "Copper,L2,Inr" gives "copper", "l2", "inr", and an empty text gives one empty field.
std::vector<std::string> fields(std::string_view function) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t comma = function.find(',', start);
    // For the last field comma is npos. The length is then far too large, and substr cuts it off
    // at the end of the text. After a trailing comma start equals the size, which substr accepts
    // and answers with an empty field.
    out.push_back(LowerAscii(trim(function.substr(start, comma - start))));
    if (comma == std::string_view::npos) {
      return out;
    }
    start = comma + 1;
  }
}

// Expects a word already lowered by fields. Anything unlisted, including the empty string of a
// missing field, means no side.
BoardSide sideWord(const std::string& word) {
  if (word == "top") {
    return BoardSide::Top;
  }
  if (word == "bot" || word == "bottom") {
    return BoardSide::Bottom;
  }
  if (word == "inr") {
    return BoardSide::Inner;
  }
  return BoardSide::None;
}

// One row of the name tables. In kNameWords the text may occur anywhere in the name; in
// kExtensions it must equal the whole extension.
struct NameRule {
  std::string_view Text;
  LayerRole Role;
  BoardSide Side;
};

// Words in file names, tried in this order (paste before mask, as EasyEDA
// calls its paste layer "TopPasteMaskLayer").
constexpr std::array<NameRule, 42> kNameWords = {{
    {"f_paste", LayerRole::Paste, BoardSide::Top},
    {"f.paste", LayerRole::Paste, BoardSide::Top},
    {"b_paste", LayerRole::Paste, BoardSide::Bottom},
    {"b.paste", LayerRole::Paste, BoardSide::Bottom},
    {"toppaste", LayerRole::Paste, BoardSide::Top},
    {"bottompaste", LayerRole::Paste, BoardSide::Bottom},
    {"solderpaste_top", LayerRole::Paste, BoardSide::Top},
    {"solderpaste_bottom", LayerRole::Paste, BoardSide::Bottom},
    {"paste_top", LayerRole::Paste, BoardSide::Top},
    {"paste_bottom", LayerRole::Paste, BoardSide::Bottom},
    {"edge_cuts", LayerRole::Outline, BoardSide::None},
    {"edge.cuts", LayerRole::Outline, BoardSide::None},
    {"outline", LayerRole::Outline, BoardSide::None},
    {"profile", LayerRole::Outline, BoardSide::None},
    {"f_mask", LayerRole::SolderMask, BoardSide::Top},
    {"f.mask", LayerRole::SolderMask, BoardSide::Top},
    {"b_mask", LayerRole::SolderMask, BoardSide::Bottom},
    {"b.mask", LayerRole::SolderMask, BoardSide::Bottom},
    {"soldermask_top", LayerRole::SolderMask, BoardSide::Top},
    {"soldermask_bottom", LayerRole::SolderMask, BoardSide::Bottom},
    {"topsoldermask", LayerRole::SolderMask, BoardSide::Top},
    {"bottomsoldermask", LayerRole::SolderMask, BoardSide::Bottom},
    {"topmask", LayerRole::SolderMask, BoardSide::Top},
    {"bottommask", LayerRole::SolderMask, BoardSide::Bottom},
    {"f_silks", LayerRole::Legend, BoardSide::Top},
    {"f.silks", LayerRole::Legend, BoardSide::Top},
    {"b_silks", LayerRole::Legend, BoardSide::Bottom},
    {"b.silks", LayerRole::Legend, BoardSide::Bottom},
    {"silkscreen_top", LayerRole::Legend, BoardSide::Top},
    {"silkscreen_bottom", LayerRole::Legend, BoardSide::Bottom},
    {"topsilk", LayerRole::Legend, BoardSide::Top},
    {"bottomsilk", LayerRole::Legend, BoardSide::Bottom},
    {"f_cu", LayerRole::Copper, BoardSide::Top},
    {"f.cu", LayerRole::Copper, BoardSide::Top},
    {"b_cu", LayerRole::Copper, BoardSide::Bottom},
    {"b.cu", LayerRole::Copper, BoardSide::Bottom},
    {"copper_top", LayerRole::Copper, BoardSide::Top},
    {"copper_bottom", LayerRole::Copper, BoardSide::Bottom},
    {"toplayer", LayerRole::Copper, BoardSide::Top},
    {"bottomlayer", LayerRole::Copper, BoardSide::Bottom},
    {"-npth", LayerRole::Drill, BoardSide::None},
    {"-pth", LayerRole::Drill, BoardSide::None},
}};

// Extensions (without the dot), for names without a telling word.
constexpr std::array<NameRule, 24> kExtensions = {{
    {"gtp", LayerRole::Paste, BoardSide::Top},
    {"gbp", LayerRole::Paste, BoardSide::Bottom},
    {"crc", LayerRole::Paste, BoardSide::Top},
    {"crs", LayerRole::Paste, BoardSide::Bottom},
    {"gko", LayerRole::Outline, BoardSide::None},
    {"gm1", LayerRole::Outline, BoardSide::None},
    {"dim", LayerRole::Outline, BoardSide::None},
    {"gml", LayerRole::Outline, BoardSide::None},
    {"gtl", LayerRole::Copper, BoardSide::Top},
    {"gbl", LayerRole::Copper, BoardSide::Bottom},
    {"cmp", LayerRole::Copper, BoardSide::Top},
    {"sol", LayerRole::Copper, BoardSide::Bottom},
    {"gts", LayerRole::SolderMask, BoardSide::Top},
    {"gbs", LayerRole::SolderMask, BoardSide::Bottom},
    {"stc", LayerRole::SolderMask, BoardSide::Top},
    {"sts", LayerRole::SolderMask, BoardSide::Bottom},
    {"gto", LayerRole::Legend, BoardSide::Top},
    {"gbo", LayerRole::Legend, BoardSide::Bottom},
    {"plc", LayerRole::Legend, BoardSide::Top},
    {"pls", LayerRole::Legend, BoardSide::Bottom},
    {"drl", LayerRole::Drill, BoardSide::None},
    {"xln", LayerRole::Drill, BoardSide::None},
    {"exc", LayerRole::Drill, BoardSide::None},
    {"drd", LayerRole::Drill, BoardSide::None},
}};

// Altium's inner copper (.g1 ... .g99) and other mechanical layers (.gm2 ...).
std::optional<LayerClass> numberedExtension(const std::string& ext) {
  // Accepts one or two digits from the given position through to the end: "g1" and "g12" pass, "g"
  // and "g123" do not.
  const auto digitsFrom = [&ext](size_t from) {
    return ext.size() > from && ext.size() <= from + 2 &&
           ext.find_first_not_of("0123456789", from) == std::string::npos;
  };
  // "gm2" fails this test because m is not a digit, and so goes on to the next one.
  if (ext.size() >= 2 && ext[0] == 'g' && digitsFrom(1)) {
    return LayerClass{LayerRole::Copper, BoardSide::Inner, Evidence::FileName, {}};
  }
  if (ext.size() >= 3 && ext[0] == 'g' && ext[1] == 'm' && digitsFrom(2)) {
    return LayerClass{LayerRole::Other, BoardSide::None, Evidence::FileName, {}};
  }
  return std::nullopt;
}

// The value of a file function attribute whose name starts at `at` in `head`:
// up to the '*' that ends it.
std::optional<std::string> valueAt(std::string_view head, size_t at) {
  const size_t end = head.find('*', at);
  // If the text breaks off before the '*', nothing is returned rather than a value that may be cut
  // short.
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(trim(head.substr(at, end - at)));
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Compares plain ranges instead of calling tolower, so the locale has no influence and the
    // bytes of non-ASCII characters pass unchanged.
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

LayerClass ClassifyFunction(std::string_view function, Evidence source) {
  LayerClass out;
  out.Source = source;
  // Keeps the original case, while the comparisons below use the lowered fields.
  out.Function = std::string(trim(function));
  const std::vector<std::string> f = fields(function);
  // Needs no check, as fields returns at least one element. It is a reference into f, so f must
  // not be changed while it is in use.
  const std::string& kind = f[0];
  // Fields that are not there read as empty, so a bare "Paste" is a paste layer without a side.
  const auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
  if (kind == "paste" || kind == "solderpaste") {
    out.Role = LayerRole::Paste;
    out.Side = sideWord(field(1));
  } else if (kind == "profile") {
    out.Role = LayerRole::Outline;
  } else if (kind == "copper") {
    out.Role = LayerRole::Copper;
    // Copper states its side one field later than the others, since the layer number comes in
    // between: "Copper,L1,Top" against "Soldermask,Top".
    out.Side = sideWord(field(2));
  } else if (kind == "soldermask") {
    out.Role = LayerRole::SolderMask;
    out.Side = sideWord(field(1));
  } else if (kind == "legend") {
    out.Role = LayerRole::Legend;
    out.Side = sideWord(field(1));
  } else if (kind == "plated" || kind == "nonplated") {
    out.Role = LayerRole::Drill;
  } else {
    // A function that is stated but not listed here, even an empty one, is Other rather than
    // Unknown.
    out.Role = LayerRole::Other;
  }
  return out;
}

std::optional<std::string> FindFileFunction(std::string_view head) {
  constexpr std::string_view kName = "TF.FileFunction,";
  // The name may also occur in plain text, so a hit without one of the two accepted marks is
  // passed over and the search resumes one byte further on.
  for (size_t at = head.find(kName); at != std::string_view::npos; at = head.find(kName, at + 1)) {
    const size_t valueStart = at + kName.size();
    // The attribute command itself: "%TF.FileFunction,Soldermask,Top*%" gives "Soldermask,Top".
    if (at > 0 && head[at - 1] == '%') {
      return valueAt(head, valueStart);
    }
    // The comment form: "G04 #@! TF.FileFunction,...*".
    const std::string_view before = trim(head.substr(0, at));
    // Trimming first allows blanks between the mark and the name. The first marked occurrence
    // decides the result, even when its value has no end.
    if (before.size() >= 3 && before.substr(before.size() - 3) == "#@!") {
      return valueAt(head, valueStart);
    }
  }
  return std::nullopt;
}

LayerClass ClassifyName(std::string_view name) {
  // Either kind of slash ends a directory, and directory names carry no weight: "outline/x.gtl" is
  // judged as "x.gtl", top copper.
  const size_t slash = name.find_last_of("/\\");
  const std::string base =
      LowerAscii(slash == std::string_view::npos ? name : name.substr(slash + 1));
  // The first matching row wins, not the longest word or the one that comes first in the name.
  // Words also go before extensions, so "board-F_Paste.gtl" is paste although gtl stands for
  // copper.
  for (const NameRule& rule : kNameWords) {
    if (base.find(rule.Text) != std::string::npos) {
      return {rule.Role, rule.Side, Evidence::FileName, {}};
    }
  }
  // The last dot counts, so "board.v2.gbl" has the extension "gbl".
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) {
    const std::string ext = base.substr(dot + 1);
    for (const NameRule& rule : kExtensions) {
      if (ext == rule.Text) {
        return {rule.Role, rule.Side, Evidence::FileName, {}};
      }
    }
    // Tried after the table, which lets "gm1" stay an outline while "gm2" becomes another kind of
    // layer.
    if (const auto numbered = numberedExtension(ext)) {
      return *numbered;
    }
  }
  return {};
}

LayerClass ClassifyLayer(std::string_view name, std::string_view head) {
  // An attribute settles the matter even when its function turns out to be Other; the name is then
  // not looked at.
  if (const auto function = FindFileFunction(head)) {
    return ClassifyFunction(*function, Evidence::Attribute);
  }
  return ClassifyName(name);
}

// Returns views of string literals, which stay valid for the whole program. No side gives an empty
// text, which DescribeLayer tests for.
std::string_view SideName(BoardSide side) {
  switch (side) {
    case BoardSide::Top:
      return "top";
    case BoardSide::Bottom:
      return "bottom";
    case BoardSide::Inner:
      return "inner";
    case BoardSide::None:
      break;
  }
  return "";
}

std::string DescribeLayer(const LayerClass& layer) {
  const std::string side = std::string(SideName(layer.Side));
  // Carries its own article and trailing blank, so a role can be appended directly: "a top paste
  // layer", "an inner copper layer", or "a legend" without a side.
  const std::string sided =
      side.empty() ? "a " : (side == "inner" ? "an inner " : "a " + side + " ");
  switch (layer.Role) {
    case LayerRole::Paste:
      return sided + "paste layer";
    // Outlines and drill files are described without the side, whatever the class holds.
    case LayerRole::Outline:
      return "a board outline";
    case LayerRole::Copper:
      return sided + "copper layer";
    case LayerRole::SolderMask:
      return sided + "solder mask";
    case LayerRole::Legend:
      return sided + "legend";
    case LayerRole::Drill:
      return "a drill file";
    case LayerRole::Other:
      return "another kind of layer";
    case LayerRole::Unknown:
      // Leaves the switch instead of returning there, so that a value outside the enumeration gets
      // the same answer.
      break;
  }
  return "an unknown file";
}

}  // namespace sets
