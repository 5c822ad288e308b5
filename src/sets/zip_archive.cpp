/*
 * Loads libzip at run time and reads archive entries through it under three bounds: the number of
 * entries, the bytes of one read, and the bytes inflated over the archive's life. Open must come
 * first, since it loads the library the other functions take for granted. It lists the entries
 * once and notes those known to be unreadable. Read and ReadHead share readUpTo, which draws on
 * the common remainder left_; after exhausted_ is set, further reads fail without inflating
 * anything. These const methods change that state, so concurrent reads need a lock outside.
 */
#include "sets/zip_archive.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <type_traits>
#include <utility>

#include "gerber/file.h"

#ifndef FERRO_LIBZIP_SONAME
// Used when the build does not define a name of its own.
#define FERRO_LIBZIP_SONAME "libzip.so"
#endif

namespace sets {
namespace {

// libzip is loaded when the first archive is opened, not with the program:
// it brings libcrypto, whose loading alone cost every run about 3 ms.
struct ZipApi {
  // decltype takes each signature from zip.h without calling or linking to the function, so a
  // pointer here cannot drift from the header it is built with.
  decltype(&::zip_fdopen) Fdopen = nullptr;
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
  decltype(&::zip_error_code_zip) ErrorCodeZip = nullptr;
  decltype(&::zip_file_get_external_attributes) ExternalAttributes = nullptr;
  decltype(&::zip_compression_method_supported) MethodSupported = nullptr;
};

// The library's functions, or why it could not be loaded.
gerber::Expected<ZipApi> loadZipApi() {
  // RTLD_NOW resolves the library's symbols at once, so a broken installation fails here with a
  // message and not in the middle of a read. RTLD_LOCAL keeps its symbols from serving libraries
  // loaded later.
  void* lib = ::dlopen(FERRO_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = ::dlerror();
    return gerber::Error{"cannot load libzip (" FERRO_LIBZIP_SONAME "): " +
                         std::string(why != nullptr ? why : "unknown error")};
  }
  ZipApi api;
  std::string missing;
  auto bind = [&](auto& fn, const char* name) {
    void* sym = ::dlsym(lib, name);
    if (sym == nullptr) {
      // Later misses overwrite earlier ones, so the error names the last function not found. It is
      // tested once, after all the binds.
      missing = name;
    }
    // fn is a reference, so decltype gives a reference type, which must be stripped to get the
    // pointer type to cast to.
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
  };
  bind(api.Fdopen, "zip_fdopen");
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
  bind(api.ErrorCodeZip, "zip_error_code_zip");
  bind(api.ExternalAttributes, "zip_file_get_external_attributes");
  bind(api.MethodSupported, "zip_compression_method_supported");
  if (!missing.empty()) {
    return gerber::Error{"cannot load libzip (" FERRO_LIBZIP_SONAME "): no " + missing};
  }
  return api;  // the library stays loaded for the rest of the process
}

const gerber::Expected<ZipApi>& zipApi() {
  // Initialised once, even with several threads. A failure is kept as well, so later archives get
  // the same error without another attempt to load.
  static const gerber::Expected<ZipApi> api = loadZipApi();
  return api;
}

// Only called once an archive is open, so the library is loaded.
const ZipApi& zip() {
  return zipApi().value();
}

// "Not a zip archive" → "not a zip archive"; an initialism ("CRC error") stays.
std::string lowerFirst(std::string text) {
  const auto upper = [&text](size_t i) {
    return i < text.size() && text[i] >= 'A' && text[i] <= 'Z';
  };
  // The second letter decides: "Not" has a small 'o' and becomes "not", while "CRC" is left as it
  // is. The bounds test in upper covers empty and one-letter texts.
  if (upper(0) && !upper(1)) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

std::string zipErrorText(zip_error_t* error) {
  return lowerFirst(zip().ErrorStrerror(error));
}

// An entry's read error as this tool names it.
std::string entryErrorText(zip_error_t* error) {
  // Several libzip codes fold into one phrase where the user could do nothing different about
  // them; others fall back to libzip's own text.
  switch (zip().ErrorCodeZip(error)) {
    case ZIP_ER_CRC:
      return "bad CRC";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "encrypted entry";
    case ZIP_ER_COMPNOTSUPP:
      return "unsupported compression method";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_INCONS:
      return "corrupt data";
    default:
      break;
  }
  return zipErrorText(error);
}

// The entry's type by its external attributes: a Unix mode in the upper 16
// bits when made on Unix, else the MS-DOS folder bit.
EntryType entryType(zip_t* za, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  // Without attributes the entry counts as a plain file, so reading it is still tried.
  if (zip().ExternalAttributes(za, index, 0, &system, &attributes) != 0) {
    return EntryType::File;
  }
  const auto mode = static_cast<mode_t>(attributes >> 16);
  // Attributes 0xA1FF0000 give the mode 0xA1FF, octal 120777, whose type bits mean a link. A Unix
  // entry with no type bits falls through to the folder bit below.
  if (system == ZIP_OPSYS_UNIX && (mode & S_IFMT) != 0) {
    switch (mode & S_IFMT) {
      case S_IFREG:
        return EntryType::File;
      case S_IFLNK:
        return EntryType::Link;
      case S_IFDIR:
        return EntryType::Folder;
      default:
        return EntryType::Special;
    }
  }
  constexpr zip_uint32_t kDosFolder = 0x10;
  return (attributes & kDosFolder) != 0 ? EntryType::Folder : EntryType::File;
}

}  // namespace

void ZipArchive::Closer::operator()(void* archive) const {
  if (archive != nullptr) {
    // Discard closes the archive without writing anything back to the file.
    zip().Discard(static_cast<zip_t*>(archive));
  }
}

gerber::Expected<ZipArchive> ZipArchive::Open(const std::string& path, uint64_t maxEntries,
                                              uint64_t maxInflated) {
  // Must precede zip(), which takes the value without checking that the library loaded.
  if (!zipApi()) {
    return gerber::Error{"open " + path + ": " + zipApi().error().Message};
  }
  const ZipApi& api = zip();
  // Opened without blocking and checked, so that a FIFO in its place is never read.
  gerber::Expected<gerber::OpenedFile> opened = gerber::OpenRegularFile(path, "open");
  if (!opened) {
    return opened.error();
  }
  const int fd = opened.value().Fd;
  int code = 0;
  // On success libzip takes over the descriptor and closes it with the archive, so it is closed
  // here only on failure.
  zip_t* za = api.Fdopen(fd, 0, &code);
  if (za == nullptr) {
    ::close(fd);  // left open by a failed zip_fdopen
    zip_error_t error;
    api.ErrorInitWithCode(&error, code);
    // The text is copied into the message before ErrorFini, which may free what it points to.
    std::string message = "open " + path + ": " + zipErrorText(&error);
    api.ErrorFini(&error);
    return gerber::Error{message};
  }
  // From here on archive owns za, so the returns below release it without further steps.
  ZipArchive archive(za, maxInflated);
  const zip_int64_t count = api.NumEntries(za, 0);
  if (count < 0 || static_cast<uint64_t>(count) > maxEntries) {
    return gerber::Error{"read " + path + ": the archive holds " + std::to_string(count) +
                         " entries, more than the limit of " + std::to_string(maxEntries)};
  }
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t st;
    api.StatInit(&st);
    if (api.StatIndex(za, index, ZIP_FL_ENC_GUESS, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0) {
      continue;
    }
    std::string name = st.name;
    if (name.empty() || name.back() == '/') {
      continue;  // a folder
    }
    ArchiveEntry entry;
    entry.Name = std::move(name);
    // An unknown size becomes 0 and passes the size checks in readUpTo; the count of bytes really
    // read then sets the bound.
    entry.Size = (st.valid & ZIP_STAT_SIZE) != 0 ? st.size : 0;
    // Skipped folders make positions in entries_ differ from libzip's numbering, so the latter is
    // kept for opening the entry.
    entry.Index = index;
    entry.Type = entryType(za, index);
    // Such entries stay in the list with the reason, so that they can still be named in messages.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
      entry.Unreadable = "encrypted entry";
    } else if ((st.valid & ZIP_STAT_COMP_METHOD) != 0 &&
               api.MethodSupported(static_cast<zip_int32_t>(st.comp_method), 0) == 0) {
      entry.Unreadable = "unsupported compression method";
    }
    archive.entries_.push_back(std::move(entry));
  }
  return archive;
}

gerber::Expected<std::string> ZipArchive::readUpTo(const ArchiveEntry& entry, uint64_t maxBytes,
                                                   bool mustEnd) const {
  const ZipApi& api = zip();
  auto* za = static_cast<zip_t*>(archive_.get());
  if (!entry.Unreadable.empty()) {
    return gerber::Error{entry.Unreadable};
  }
  // A whole read is refused on its declared size before anything is inflated. A head read skips
  // this, as it wants only the first bytes.
  if (mustEnd && entry.Size > maxBytes) {
    return gerber::Error{std::to_string(entry.Size) + " bytes, more than the limit of " +
                         std::to_string(maxBytes)};
  }
  const gerber::Error overBudget{"reading it would inflate more than the limit of " +
                                 std::to_string(maxInflated_) + " bytes for the archive"};
  // A declared size above the remainder marks the archive as spent at once, even though smaller
  // entries might still have fitted.
  if (exhausted_ || (mustEnd && entry.Size > left_)) {
    exhausted_ = true;
    return overBudget;
  }
  zip_file_t* file = api.FopenIndex(za, entry.Index, 0);
  if (file == nullptr) {
    return gerber::Error{entryErrorText(api.GetError(za))};
  }
  std::string data;
  // Trust the declared size only as a hint: the bytes read are what count.
  data.reserve(static_cast<size_t>(std::min({entry.Size, maxBytes, left_})));
  constexpr size_t kChunk = size_t{1} << 16;
  std::string chunk(kChunk, '\0');
  for (;;) {
    // One byte past the limit tells an entry that is too long; nothing more
    // is inflated than can be used, or than the archive's bound leaves.
    const uint64_t room = maxBytes - data.size();
    // For a whole read with maxBytes 100, 101 bytes are asked for, and getting all 101 proves the
    // entry too long. A head read asks for exactly the room left and stops when that is 0.
    uint64_t wanted = room >= kChunk ? kChunk : room + (mustEnd ? 1 : 0);
    // With left_ at 0 one byte is still asked for: an entry that ends right there returns 0 and
    // succeeds, while one that goes on is caught below.
    wanted = std::min(wanted, left_ + 1);
    if (wanted == 0) {
      break;
    }
    const zip_int64_t got = api.Fread(file, chunk.data(), wanted);
    if (got < 0) {
      std::string message = entryErrorText(api.FileGetError(file));
      api.Fclose(file);
      return gerber::Error{message};
    }
    // libzip compares the CRC when it reaches the end of the data, so a whole read must get this 0
    // to detect a bad one. A head read cut short does not verify it.
    if (got == 0) {
      break;
    }
    const auto n = static_cast<uint64_t>(got);
    if (n > left_) {
      api.Fclose(file);
      left_ = 0;
      exhausted_ = true;
      return overBudget;
    }
    // Charged before the length test, so bytes of an entry that is then refused still count
    // against the archive.
    left_ -= n;
    if (data.size() + n > maxBytes) {
      api.Fclose(file);
      return gerber::Error{"more than the limit of " + std::to_string(maxBytes) + " bytes"};
    }
    data.append(chunk.data(), static_cast<size_t>(n));
  }
  api.Fclose(file);
  return data;
}

gerber::Expected<std::string> ZipArchive::Read(const ArchiveEntry& entry, uint64_t maxBytes) const {
  return readUpTo(entry, maxBytes, true);
}

gerber::Expected<std::string> ZipArchive::ReadHead(const ArchiveEntry& entry, size_t bytes) const {
  // A longer entry is no error here: its first bytes are returned and the rest is not inflated
  // into the result.
  return readUpTo(entry, bytes, false);
}

}  // namespace sets
