/*
 * Reads zip archives through libzip, whose functions are looked up at run time and kept in one
 * table for the process. Opening an archive loads that table first, then lists the entries that
 * are files; reading relies on the table being there and fetches an entry by the index stored in
 * the listing. Whole reads and head reads share one chunked loop, which differs only in what it
 * does at the byte limit. Failures come back as error values whose text names the archive path.
 */
#include "stencil/zip_archive.h"

#include <dlfcn.h>
#include <zip.h>

#include <string>
#include <type_traits>
#include <utility>

#ifndef FERRO_LIBZIP_SONAME
#define FERRO_LIBZIP_SONAME "libzip.so"
#endif

namespace stencil {
namespace {

// libzip is loaded when the first archive is opened, not with the program:
// it brings libcrypto, whose loading alone cost every run about 3 ms.
struct ZipApi {
  // decltype takes the signature from zip.h without evaluating the operand, so these members
  // create no link-time need for the library.
  decltype(&::zip_open) Open = nullptr;
  decltype(&::zip_discard) Discard = nullptr;
  decltype(&::zip_get_num_entries) NumEntries = nullptr;
  decltype(&::zip_stat_init) StatInit = nullptr;
  decltype(&::zip_stat_index) StatIndex = nullptr;
  decltype(&::zip_fopen_index) FopenIndex = nullptr;
  decltype(&::zip_fread) Fread = nullptr;
  decltype(&::zip_fclose) Fclose = nullptr;
  decltype(&::zip_get_error) GetError = nullptr;
  decltype(&::zip_file_get_error) FileGetError = nullptr;
  decltype(&::zip_error_init_with_code) ErrorInitWithCode = nullptr;
  decltype(&::zip_error_strerror) ErrorStrerror = nullptr;
  decltype(&::zip_error_fini) ErrorFini = nullptr;
};

// The library's functions, or why it could not be loaded.
gerber::Expected<ZipApi> loadZipApi() {
  void* lib = ::dlopen(FERRO_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    return gerber::Error{"cannot load libzip (" FERRO_LIBZIP_SONAME "): " +
                         std::string(why != nullptr ? why : "unknown error")};
  }
  ZipApi api;
  std::string missing;
  // A failed lookup does not stop the binding: `missing` ends up with the last absent name, and
  // the check after the calls rejects the whole table, so no null pointer gets out.
  auto bind = [&](auto& fn, const char* name) {
    void* sym = ::dlsym(lib, name);
    if (sym == nullptr) {
      missing = name;
    }
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  bind(api.Open, "zip_open");
  bind(api.Discard, "zip_discard");
  bind(api.NumEntries, "zip_get_num_entries");
  bind(api.StatInit, "zip_stat_init");
  bind(api.StatIndex, "zip_stat_index");
  bind(api.FopenIndex, "zip_fopen_index");
  bind(api.Fread, "zip_fread");
  bind(api.Fclose, "zip_fclose");
  bind(api.GetError, "zip_get_error");
  bind(api.FileGetError, "zip_file_get_error");
  bind(api.ErrorInitWithCode, "zip_error_init_with_code");
  bind(api.ErrorStrerror, "zip_error_strerror");
  bind(api.ErrorFini, "zip_error_fini");
  if (!missing.empty()) {
    return gerber::Error{"cannot load libzip (" FERRO_LIBZIP_SONAME "): no " + missing};
  }
  return api;  // the library stays loaded for the rest of the process
}

// The static is initialised once, even with several threads calling, and a failed load is kept as
// well: later calls get the same error without another attempt.
const gerber::Expected<ZipApi>& zipApi() {
  static const gerber::Expected<ZipApi> api = loadZipApi();
  return api;
}

// Only called once an archive is open, so the library is loaded.
const ZipApi& zip() {
  return zipApi().value();
}

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// The text is copied into a string of its own, so it outlives the error object it came from.
std::string zipErrorText(zip_error_t* error) {
  return lowerFirst(zip().ErrorStrerror(error));
}

}  // namespace

void ZipArchive::Closer::operator()(void* archive) const {
  if (archive != nullptr) {
    zip().Discard(static_cast<zip_t*>(archive));
  }
}

gerber::Expected<ZipArchive> ZipArchive::Open(const std::string& path, uint64_t maxEntries) {
  if (!zipApi()) {
    return gerber::Error{"open " + path + ": " + zipApi().error().Message};
  }
  const ZipApi& api = zip();
  int code = 0;
  zip_t* za = api.Open(path.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) {
    zip_error_t error;
    api.ErrorInitWithCode(&error, code);
    // The message must be built before ErrorFini, which releases the text held by the error.
    std::string message = "open " + path + ": " + zipErrorText(&error);
    api.ErrorFini(&error);
    return gerber::Error{message};
  }
  // From here `archive` owns the handle, so the returns below need no explicit discard.
  ZipArchive archive(path, za);
  const zip_int64_t count = api.NumEntries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) > maxEntries) {
    return gerber::Error{"read " + path + ": the archive holds " + std::to_string(count) +
                         " entries, more than the limit of " + std::to_string(maxEntries)};
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    api.StatInit(&st);
    if (api.StatIndex(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      continue;
    }
    std::string name = st.name;
    if (name.empty() || name.back() == '/') {
      continue;  // a folder
    }
    ArchiveEntry entry;
    entry.Name = std::move(name);
    // An undeclared size is stored as 0, which passes the early size check in readUpTo; the bytes
    // actually read then decide.
    entry.Size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    // This is the position in the archive, not in entries_: with a folder at 0 and a file at 1,
    // entries_[0].Index is 1.
    entry.Index = static_cast<uint64_t>(i);
    archive.entries_.push_back(std::move(entry));
  }
  return archive;
}

// With `mustEnd`, content beyond `maxBytes` is an error; without it, the content is cut there. For
// a limit of 100000 and full chunks of 65536, the second chunk would make 131072, so it either
// fails or adds just 34464 bytes.
gerber::Expected<std::string> ZipArchive::readUpTo(const ArchiveEntry& entry, uint64_t maxBytes,
                                                   bool mustEnd) const {
  const ZipApi& api = zip();
  auto* za = static_cast<zip_t*>(archive_.get());
  const std::string where = "read " + path_ + ": " + entry.Name;
  if (mustEnd && entry.Size > maxBytes) {
    return gerber::Error{where + ": " + std::to_string(entry.Size) +
                         " bytes, more than the limit of " + std::to_string(maxBytes)};
  }
  zip_file_t* file = api.FopenIndex(za, entry.Index, 0);
  if (file == nullptr) {
    return gerber::Error{where + ": " + zipErrorText(api.GetError(za))};
  }
  std::string data;
  // Trust the declared size only as a hint: the bytes read are what count.
  data.reserve(static_cast<size_t>(entry.Size < maxBytes ? entry.Size : maxBytes));
  constexpr size_t kChunk = size_t{1} << 16;
  std::string chunk(kChunk, '\0');
  for (;;) {
    const zip_int64_t got = api.Fread(file, chunk.data(), chunk.size());
    if (got < 0) {
      std::string message = where + ": " + zipErrorText(api.FileGetError(file));
      api.Fclose(file);
      return gerber::Error{message};
    }
    if (got == 0) {
      break;
    }
    const auto n = static_cast<uint64_t>(got);
    // Tested before appending, so `data` never grows past the limit; an entry of exactly
    // `maxBytes` still succeeds, as its next read returns 0.
    if (data.size() + n > maxBytes) {
      if (mustEnd) {
        api.Fclose(file);
        return gerber::Error{where + ": more than the limit of " + std::to_string(maxBytes) +
                             " bytes"};
      }
      data.append(chunk.data(), static_cast<size_t>(maxBytes - data.size()));
      break;
    }
    data.append(chunk.data(), static_cast<size_t>(n));
  }
  api.Fclose(file);
  return data;
}

gerber::Expected<std::string> ZipArchive::Read(const ArchiveEntry& entry, uint64_t maxBytes) const {
  return readUpTo(entry, maxBytes, true);
}

// An entry shorter than `bytes` is returned whole, not as an error.
gerber::Expected<std::string> ZipArchive::ReadHead(const ArchiveEntry& entry, size_t bytes) const {
  return readUpTo(entry, bytes, false);
}

}  // namespace stencil
