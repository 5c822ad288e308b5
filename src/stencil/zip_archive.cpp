/*
 * Opens a zip archive read-only, lists its file entries once and reads single entries into strings
 * under a byte cap. Read and ReadHead share one loop and differ in what crossing the cap means: an
 * error for the first, the place to stop for the second. Entries are found again by their index,
 * so an ArchiveEntry must come from the archive it is read with.
 */
#include "stencil/zip_archive.h"

#include <zip.h>

#include <string>
#include <utility>

namespace stencil {
namespace {

// Lets a library message follow a path and a colon: "No such file" becomes "no such file". Only
// ASCII capitals change.
std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

std::string zipErrorText(zip_error_t* error) {
  return lowerFirst(zip_error_strerror(error));
}

}  // namespace

void ZipArchive::Closer::operator()(void* archive) const {
  if (archive != nullptr) {
    // Closes the archive without writing anything back and, unlike zip_close, has no failure to
    // report.
    zip_discard(static_cast<zip_t*>(archive));
  }
}

gerber::Expected<ZipArchive> ZipArchive::Open(const std::string& path, uint64_t maxEntries) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text is copied into the message before zip_error_fini releases what the error holds.
    std::string message = "open " + path + ": " + zipErrorText(&error);
    zip_error_fini(&error);
    return gerber::Error{message};
  }
  // From here the object owns the handle, so the error return below closes it too.
  ZipArchive archive(path, za);
  const zip_int64_t count = zip_get_num_entries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) > maxEntries) {
    return gerber::Error{"read " + path + ": the archive holds " + std::to_string(count) +
                         " entries, more than the limit of " + std::to_string(maxEntries)};
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      continue;
    }
    std::string name = st.name;
    if (name.empty() || name.back() == '/') {
      continue;  // a folder
    }
    ArchiveEntry entry;
    entry.Name = std::move(name);
    // 0 stands for an undeclared size as well as for an empty entry.
    entry.Size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    // The position in the archive, not in entries_: skipped folders leave gaps, and
    // zip_fopen_index needs this number.
    entry.Index = static_cast<uint64_t>(i);
    archive.entries_.push_back(std::move(entry));
  }
  return archive;
}

gerber::Expected<std::string> ZipArchive::readUpTo(const ArchiveEntry& entry, uint64_t maxBytes,
                                                   bool mustEnd) const {
  auto* za = static_cast<zip_t*>(archive_.get());
  const std::string where = "read " + path_ + ": " + entry.Name;
  // Refuses on the declared size before anything is unpacked; the loop checks again because that
  // size may be too low.
  if (mustEnd && entry.Size > maxBytes) {
    return gerber::Error{where + ": " + std::to_string(entry.Size) +
                         " bytes, more than the limit of " + std::to_string(maxBytes)};
  }
  zip_file_t* file = zip_fopen_index(za, entry.Index, 0);
  if (file == nullptr) {
    return gerber::Error{where + ": " + zipErrorText(zip_get_error(za))};
  }
  std::string data;
  // Trust the declared size only as a hint: the bytes read are what count.
  data.reserve(static_cast<size_t>(entry.Size < maxBytes ? entry.Size : maxBytes));
  constexpr size_t kChunk = size_t{1} << 16;
  std::string chunk(kChunk, '\0');
  for (;;) {
    const zip_int64_t got = zip_fread(file, chunk.data(), chunk.size());
    if (got < 0) {
      // Taken before zip_fclose, which frees the error together with the file.
      std::string message = where + ": " + zipErrorText(zip_file_get_error(file));
      zip_fclose(file);
      return gerber::Error{message};
    }
    if (got == 0) {
      break;
    }
    const auto n = static_cast<uint64_t>(got);
    // An entry of exactly maxBytes passes. With a cap of 100000 and full chunks, the first 65536
    // bytes are kept whole and the second chunk crosses the cap: Read fails, ReadHead takes 34464
    // bytes more.
    if (data.size() + n > maxBytes) {
      if (mustEnd) {
        zip_fclose(file);
        return gerber::Error{where + ": more than the limit of " + std::to_string(maxBytes) +
                             " bytes"};
      }
      data.append(chunk.data(), static_cast<size_t>(maxBytes - data.size()));
      break;
    }
    data.append(chunk.data(), static_cast<size_t>(n));
  }
  zip_fclose(file);
  return data;
}

gerber::Expected<std::string> ZipArchive::Read(const ArchiveEntry& entry, uint64_t maxBytes) const {
  return readUpTo(entry, maxBytes, true);
}

gerber::Expected<std::string> ZipArchive::ReadHead(const ArchiveEntry& entry, size_t bytes) const {
  return readUpTo(entry, bytes, false);
}

}  // namespace stencil
