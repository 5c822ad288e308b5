#include "gerber/sniff.h"

#include "gerber/lexer.h"

namespace gerber {
namespace {

// A byte that no text file holds: C0 controls other than tab, the line
// breaks, form feed and Ctrl-Z (the end mark of old DOS files), and DEL.
bool isControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  const bool space = u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r';
  return (u < 0x20 && !space && u != 0x1A) || u == 0x7F;
}

std::string_view trim(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    line.remove_prefix(1);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// METRIC or INCH, alone or followed by a comma (",TZ", ",LZ", ",000.000").
bool isUnitHeader(std::string_view line) {
  for (std::string_view unit : {std::string_view("METRIC"), std::string_view("INCH")}) {
    if (line.starts_with(unit) && (line.size() == unit.size() || line[unit.size()] == ',')) {
      return true;
    }
  }
  return false;
}

// A tool definition such as T1C0.8 or T01F200S65C0.0236: T, digits, then
// letter-value pairs among which a C (the diameter).
bool isToolDefinition(std::string_view line) {
  if (line.size() < 3 || line[0] != 'T' || !IsDigit(line[1])) {
    return false;
  }
  for (size_t i = 2; i + 1 < line.size(); ++i) {
    if (line[i] == 'C' && (IsDigit(line[i + 1]) || line[i + 1] == '.')) {
      return true;
    }
  }
  return false;
}

// Excellon: a header line (M48, METRIC/INCH, a tool) among the lines before
// the first "*" outside ";" comments, and no such "*" in the head at all:
// every Gerber statement ends with one.
bool looksLikeExcellon(std::string_view head) {
  bool header = false;
  while (!head.empty()) {
    const size_t feed = head.find('\n');
    const std::string_view line = trim(head.substr(0, feed));
    head.remove_prefix(feed == std::string_view::npos ? head.size() : feed + 1);
    if (line.empty() || line.front() == ';') {
      continue;
    }
    if (line.find('*') != std::string_view::npos) {
      return false;
    }
    header = header || line == "M48" || isUnitHeader(line) || isToolDefinition(line);
  }
  return header;
}

}  // namespace

ContentKind SniffContent(std::string_view bytes) {
  const std::string_view head = bytes.substr(0, kSniffBytes);
  if (head.starts_with("\x89PNG\r\n\x1A\n")) {
    return ContentKind::Png;
  }
  if (head.starts_with("PK\x03\x04") || head.starts_with("PK\x05\x06") ||
      head.starts_with("PK\x07\x08")) {
    return ContentKind::Zip;
  }
  if (head.starts_with("%PDF-")) {
    return ContentKind::Pdf;
  }
  const size_t star = head.find('*');
  for (const char c : head.substr(0, star)) {
    if (isControl(c)) {
      return ContentKind::Binary;
    }
  }
  std::string_view text = head.starts_with("\xEF\xBB\xBF") ? head.substr(3) : head;
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[')) {
    text.remove_prefix(first);
    for (std::string_view section : {"\"FilesAttributes\"", "\"GeneralSpecs\"", "\"Header\""}) {
      if (text.find(section) != std::string_view::npos) {
        return ContentKind::GerberJob;
      }
    }
    return ContentKind::Json;
  }
  if (looksLikeExcellon(head)) {
    return ContentKind::Excellon;
  }
  return ContentKind::Gerber;
}

std::string_view ContentKindName(ContentKind kind) {
  switch (kind) {
    case ContentKind::Gerber:
      return "a Gerber file";
    case ContentKind::Excellon:
      return "an Excellon drill file";
    case ContentKind::Zip:
      return "a zip archive";
    case ContentKind::GerberJob:
      return "a Gerber job file (JSON)";
    case ContentKind::Json:
      return "a JSON file";
    case ContentKind::Png:
      return "a PNG picture";
    case ContentKind::Pdf:
      return "a PDF document";
    case ContentKind::Binary:
      return "a binary file";
  }
  return "a Gerber file";
}

}  // namespace gerber
