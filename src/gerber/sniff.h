// What a file's bytes look like, judged from its head alone: Gerber text, or
// one of the other files that end up beside Gerbers or in their place (drill
// files, archives, job files, pictures). Pure and cheap: it looks at no more
// than kSniffBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gerber {

enum class ContentKind : uint8_t {
  Gerber,     // text that may be Gerber; also empty or blank text
  Excellon,   // an Excellon (NC drill) file: M48, METRIC/INCH, a tool table, no "*"
  Zip,        // a zip archive
  GerberJob,  // a Gerber job file: JSON with the job file's sections
  Json,       // other JSON
  Png,        // a PNG picture
  Pdf,        // a PDF document
  Binary,     // control bytes (NUL and the like) before the first "*"
};

inline constexpr size_t kSniffBytes = 4096;

ContentKind SniffContent(std::string_view bytes);

// "an Excellon drill file", "a zip archive", ...; "a Gerber file" for Gerber.
std::string_view ContentKindName(ContentKind kind);

}  // namespace gerber
