// A fabrication set: a folder, a zip archive or a Gerber job file, its
// members classified (stencil/layer_role.h), and the choice of the paste
// layer of one side and the board outline among them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gerber/error.h"
#include "sets/layer_role.h"
#include "sets/zip_archive.h"

namespace sets {

enum class SetKind { Directory, Zip, JobFile };

// Bounds on what a set may hold.
inline constexpr uint64_t kMaxSetMembers = 4096;                    // files or entries
inline constexpr uint64_t kMaxEntryBytes = uint64_t{256} << 20;     // one zip entry read whole
inline constexpr uint64_t kMaxInflatedBytes = uint64_t{512} << 20;  // all a zip's reads in a run
inline constexpr uint64_t kMaxJobFileBytes = uint64_t{16} << 20;    // one job file
inline constexpr size_t kMaxJobFiles = 8;               // job files read in a set (in name order)
inline constexpr size_t kHeadBytes = size_t{32} << 10;  // bytes read to classify a file
inline constexpr int kMaxFolderDepth = 8;

struct SetMember {
  std::string Name;       // relative to the set's folder, '/' between folders
  std::string Display;    // as messages show it
  std::string DiskPath;   // the file on disk; empty for a zip entry
  size_t EntryIndex = 0;  // into the archive's entries, for a zip entry
  LayerClass Class;
  bool Candidate = false;  // its content may be a Gerber layer
  bool IsJobFile = false;
  // Why it is not read: a zip entry that is not a file ("a symbolic link",
  // "a folder", "a device, FIFO or socket"; never a candidate), or one whose
  // content cannot be read ("encrypted entry", "bad CRC", …; a candidate by
  // its name, refused when chosen). Empty for a member that is read.
  std::string Problem;
  // The file's identity on disk (device, inode), for a member on disk.
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

struct LayerSet {
  SetKind Kind = SetKind::Directory;
  std::string Path;  // as given
  std::vector<SetMember> Members;
  std::optional<ZipArchive> Archive;
  // The board thickness (mm) the first job file that states one gives, and
  // that job file's name as messages show it.
  std::optional<double> BoardThickness;
  std::string BoardThicknessSource;
};

// Which kind of set `path` is, from what it is on disk and its first bytes:
// a folder, a zip archive, a job file; nothing for any other file.
std::optional<SetKind> SetKindOf(const std::string& path);

// Lists and classifies the members (job files in the set supply the strongest
// evidence; a job file given as the set is the only one used). Errors: the
// set cannot be read, or holds more than kMaxSetMembers files.
gerber::Expected<LayerSet> OpenLayerSet(const std::string& path, SetKind kind);

struct LayerChoice {
  size_t Paste = 0;               // index into Members
  std::optional<size_t> Outline;  // none: the set has no outline
};

// The paste layer of `side` and the outline, each the one candidate of the
// strongest evidence found. Errors: no paste layer (listing the layers
// found), several paste layers or several outlines (listing them, and how to
// name one instead), a chosen member that cannot be read.
gerber::Expected<LayerChoice> ChooseLayers(const LayerSet& set, BoardSide side);

// "job file", "TF.FileFunction", "file name".
std::string_view EvidenceName(Evidence evidence);

// The whole content of a member (a zip entry bounded by kMaxEntryBytes and
// the archive's kMaxInflatedBytes). Errors name the member as Display does.
gerber::Expected<std::string> ReadMember(const LayerSet& set, const SetMember& member);

// Why the files given as the paste layer and the outline cannot be what they
// are used as, from the file function each declares in its first bytes
// (`pasteHead`, `outlineHead`): a paste layer that declares an outline, a
// copper layer or a solder mask; an outline that declares a paste layer; one
// file given as both (`oneFile`). Files that declare nothing are trusted.
// Without an outline, `outline` is null. The text is the fatal line.
std::optional<std::string> WrongLayerProblem(std::string_view paste, std::string_view pasteHead,
                                             const std::string* outline,
                                             std::string_view outlineHead, bool oneFile);

// The first kHeadBytes of a file on disk; empty when it cannot be read.
std::string ReadFileHead(const std::string& path);

}  // namespace sets
