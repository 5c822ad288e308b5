/*
 * Turns a folder, a zip archive or a job file into a list of classified members, then picks one
 * paste layer and at most one outline from it. OpenLayerSet sends folders and job files through
 * openFolder, and archives through openZip. Both first build the member list from names and
 * leading bytes, and then let job files override classes through applyJob, since a job file may
 * name members listed after it. ChooseLayers works on the finished list and returns indexes into
 * Members, so the list must keep its order afterwards. ReadMember fetches a chosen member's
 * content from disk or from the archive held in the set.
 */
#include "sets/layer_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gerber/file.h"
#include "gerber/quote.h"
#include "gerber/sniff.h"
#include "sets/job_file.h"

namespace sets {
namespace {

// An empty folder gives the bare name, so names built from the prefix "" stay relative. A folder
// ending in '/' gets no second one: "/" and "a.gbr" give "/a.gbr".
std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) {
    return name;
  }
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The folder part of `path` ("" when it has none, "/" for a file at the root).
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  // For "/b.gbrjob" the slash is at 0 and substr would give "", which walkFolder opens as the
  // current directory; hence the explicit "/".
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A name as messages show it: quoted when it holds bytes that would break a line.
std::string shown(const std::string& name) {
  const bool plain = std::none_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below 0x20;
    // the cast keeps accented names unquoted.
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
  return plain ? name : gerber::Quote(name);
}

// Either sign is enough: a file ending in ".GBRJOB" is a job file whatever its content, and
// content sniffed as a job file counts under any name.
bool isJobFile(const std::string& name, gerber::ContentKind kind) {
  return LowerAscii(name).ends_with(".gbrjob") || kind == gerber::ContentKind::GerberJob;
}

// Classifies a member from its name and first bytes. A candidate may be a
// Gerber layer: it is not an archive, a job file, a picture, an Excellon
// drill file or binary data.
void classify(SetMember& member, std::string_view head) {
  const gerber::ContentKind kind = gerber::SniffContent(head);
  member.IsJobFile = isJobFile(member.Name, kind);
  // Needs IsJobFile from the line above: a file with Gerber content but a job file's name must not
  // be offered as a layer.
  member.Candidate = kind == gerber::ContentKind::Gerber && !member.IsJobFile;
  member.Class = member.Candidate ? ClassifyLayer(member.Name, head) : LayerClass{};
}

// A job file's Path inside the set: relative, without "..", '\' read as '/'.
std::optional<std::string> setPath(std::string path, const std::string& jobFolder) {
  // Done before the checks below, so that "\x.gbr" is seen as absolute and "..\x.gbr" as climbing
  // out of the folder.
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path[0] == '/') {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // With "a/b", start goes 0, 2, 4 and the loop ends after "b". With "a/", start reaches size()
  // and yields one empty part, which is dropped.
  while (start <= path.size()) {
    const size_t slash = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, slash - start);
    if (part == "..") {
      return std::nullopt;
    }
    if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  if (parts.empty()) {
    return std::nullopt;
  }
  // The result must be spelled exactly like a member's Name, because it is looked up as a key: the
  // folder "out" and the path "./x//top.gbr" give "out/x/top.gbr".
  std::string out = jobFolder;
  for (const std::string& part : parts) {
    out = join(out, part);
  }
  return out;
}

// The members by name, for the job files to find theirs.
using MemberIndex = std::unordered_map<std::string, size_t>;

MemberIndex indexByName(const LayerSet& set) {
  MemberIndex index;
  for (size_t i = 0; i < set.Members.size(); ++i) {
    // emplace keeps the first of two members with equal names, which a zip can hold. The stored
    // positions hold as long as Members is neither reordered nor shortened.
    index.emplace(set.Members[i].Name, i);
  }
  return index;
}

// Gives the members a job file names the job file's file functions.
void applyJob(LayerSet& set, const MemberIndex& index, const std::string& jobName,
              std::string_view json) {
  // A job file that cannot be parsed changes nothing and reports nothing here; openFolder parses a
  // job file given as the set itself beforehand to report that error.
  gerber::Expected<std::vector<JobEntry>> entries = ReadJobFile(json);
  if (!entries) {
    return;
  }
  // The first job file that states a thickness wins, so the result depends on the order in which
  // the callers pass job files.
  if (!set.BoardThickness) {
    set.BoardThickness = ReadJobBoardThickness(json);
    if (set.BoardThickness) {
      set.BoardThicknessSource = jobName;
      for (const SetMember& member : set.Members) {
        if (member.Name == jobName) {
          set.BoardThicknessSource = member.Display;
        }
      }
    }
  }
  // Paths in a job file count from its own folder: "top.gbr" in "out/b.gbrjob" means the member
  // "out/top.gbr".
  const std::string folder = folderOf(jobName);
  for (const JobEntry& entry : entries.value()) {
    const std::optional<std::string> name = setPath(entry.Path, folder);
    if (!name) {
      continue;
    }
    const auto found = index.find(*name);
    if (found == index.end()) {
      continue;
    }
    SetMember& member = set.Members[found->second];
    // The first entry to classify a member from a job file wins; later entries, from this job file
    // or another, leave it alone. Candidate is not touched, so a named file that is not a Gerber
    // layer still cannot be chosen.
    if (member.Class.Source != Evidence::JobFile) {
      member.Class = ClassifyFunction(entry.FileFunction, Evidence::JobFile);
    }
  }
}

// A file on disk read whole. Only a regular file is read: it is opened
// without blocking (a FIFO put in its place waits for nothing) and checked.
gerber::Expected<std::string> readWholeFile(const std::string& path, uint64_t maxBytes) {
  gerber::Expected<gerber::OpenedFile> opened = gerber::OpenRegularFile(path);
  if (!opened) {
    return opened.error();
  }
  const int fd = opened.value().Fd;
  std::string text;
  char buf[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before it got any data, so it is simply repeated.
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return gerber::SystemError("read", path, err);
    }
    if (got == 0) {
      break;
    }
    // Checked before appending, so text never grows past maxBytes; a file of exactly maxBytes
    // passes.
    if (text.size() + static_cast<size_t>(got) > maxBytes) {
      ::close(fd);
      return gerber::Error{"read " + path + ": more than the limit of " + std::to_string(maxBytes) +
                           " bytes"};
    }
    text.append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

// State shared by all levels of one folder walk. Set refers to the caller's object, which must
// outlive the walk, and a Failure set at any depth ends the whole walk.
struct Walk {
  LayerSet& Set;
  std::string DisplayRoot;
  std::vector<std::pair<std::string, std::string>> Jobs;  // name, disk path
  std::optional<gerber::Error> Failure;
};

void addFile(Walk& walk, const std::string& name, const std::string& diskPath,
             const struct stat& info) {
  SetMember member;
  member.Name = name;
  member.DiskPath = diskPath;
  member.Device = static_cast<uint64_t>(info.st_dev);
  member.Inode = static_cast<uint64_t>(info.st_ino);
  member.Display = shown(join(walk.DisplayRoot, name));
  // A file that cannot be read gives an empty head and is still listed; it does not stop the walk.
  classify(member, ReadFileHead(diskPath));
  // A job file is queued here and also stays a member, which lets applyJob find its Display. It is
  // not applied yet, as the list is still incomplete.
  if (member.IsJobFile) {
    walk.Jobs.emplace_back(name, diskPath);
  }
  walk.Set.Members.push_back(std::move(member));
}

// Lists the regular files under `disk`, in name order, to kMaxFolderDepth
// folders deep. Symbolic links are passed over, as a zip's are: a set may
// come from someone else, and its links may lead anywhere.
void walkFolder(Walk& walk, const std::string& disk, const std::string& prefix, int depth) {
  // An empty path arises when a job file is given without a folder. "." is opened, but disk stays
  // empty, so the paths built from it read "top.gbr" and not "./top.gbr".
  DIR* dir = ::opendir(disk.empty() ? "." : disk.c_str());
  if (dir == nullptr) {
    // Only the root must open; a subfolder that cannot be opened is left out without an error.
    if (depth == 0) {
      walk.Failure = gerber::SystemError("open", walk.Set.Path, errno);
    }
    return;
  }
  // The names are collected and the directory closed before descending, so nested folders do not
  // each hold a descriptor open.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") {
      names.push_back(n);
    }
  }
  ::closedir(dir);
  // readdir gives no fixed order. Sorting makes member order repeatable, and with it which job
  // files fall within kMaxJobFiles and which one wins.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    // Set by a nested call on an earlier name; each level returns in turn.
    if (walk.Failure) {
      return;
    }
    const std::string diskPath = join(disk, n);
    const std::string name = join(prefix, n);
    struct stat info {};
    if (::lstat(diskPath.c_str(), &info) != 0) {
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // The root has depth 0, so with a limit of 8 the deepest folder listed has depth 7. Deeper
      // ones are skipped without an error.
      if (depth + 1 < kMaxFolderDepth) {
        walkFolder(walk, diskPath, name, depth + 1);
      }
      continue;
    }
    if (!S_ISREG(info.st_mode)) {
      continue;  // a link (which may lead anywhere), a FIFO, a device or a socket
    }
    // Tested before adding: 4096 files are accepted, and the next one fails the whole set instead
    // of giving a shortened list.
    if (walk.Set.Members.size() >= kMaxSetMembers) {
      walk.Failure = gerber::Error{"read " + walk.Set.Path + ": more than the limit of " +
                                   std::to_string(kMaxSetMembers) + " files"};
      return;
    }
    addFile(walk, name, diskPath, info);
  }
}

gerber::Expected<LayerSet> openFolder(LayerSet set, const std::string& root,
                                      const std::optional<std::string>& onlyJob) {
  // Walk holds a reference to the local set, so walkFolder fills the very object that is returned
  // below.
  Walk walk{set, root, {}, std::nullopt};
  walkFolder(walk, root, "", 0);
  if (walk.Failure) {
    return *walk.Failure;
  }
  // The user named this job file, so failing to read or parse it is an error. Job files merely
  // found in a folder are skipped when they fail.
  if (onlyJob) {
    gerber::Expected<std::string> json = readWholeFile(set.Path, kMaxJobFileBytes);
    if (!json) {
      return json.error();
    }
    if (gerber::Expected<std::vector<JobEntry>> entries = ReadJobFile(json.value()); !entries) {
      return gerber::Error{"read " + set.Path + ": " + entries.error().Message};
    }
    applyJob(set, indexByName(set), *onlyJob, json.value());
    return set;
  }
  const MemberIndex index = indexByName(set);
  // min keeps resize from growing the list: 20 job files become the first 8, while 3 stay 3.
  walk.Jobs.resize(std::min(walk.Jobs.size(), kMaxJobFiles));
  for (const auto& [name, diskPath] : walk.Jobs) {
    if (gerber::Expected<std::string> json = readWholeFile(diskPath, kMaxJobFileBytes)) {
      applyJob(set, index, name, json.value());
    }
  }
  return set;
}

// An empty result means an ordinary file, which openZip then goes on to read.
std::string_view typeProblem(EntryType type) {
  switch (type) {
    case EntryType::Link:
      return "a symbolic link";
    case EntryType::Folder:
      return "a folder";
    case EntryType::Special:
      return "a device, FIFO or socket";
    case EntryType::File:
      break;
  }
  return "";
}

gerber::Expected<LayerSet> openZip(LayerSet set) {
  gerber::Expected<ZipArchive> archive =
      ZipArchive::Open(set.Path, kMaxSetMembers, kMaxInflatedBytes);
  if (!archive) {
    return archive.error();
  }
  set.Archive = std::move(archive).value();
  // Taken after the move, so that it refers to the archive inside the set, which ReadMember uses
  // later.
  const ZipArchive& zip = *set.Archive;
  std::vector<size_t> jobs;
  // Each pass adds exactly one member or returns an error, so Members[i] matches Entries()[i]. The
  // job file loop below relies on this.
  for (size_t i = 0; i < zip.Entries().size(); ++i) {
    const ArchiveEntry& entry = zip.Entries()[i];
    SetMember member;
    member.Name = entry.Name;
    member.Display = set.Path + ":" + shown(entry.Name);
    member.EntryIndex = i;
    member.Problem = typeProblem(entry.Type);
    if (member.Problem.empty()) {
      // Even these short reads count against the archive's total of inflated bytes.
      gerber::Expected<std::string> head = zip.ReadHead(entry, kHeadBytes);
      if (head) {
        classify(member, head.value());
        if (member.IsJobFile && jobs.size() < kMaxJobFiles) {
          jobs.push_back(i);
        }
      } else if (zip.Exhausted()) {
        // Once the total is spent, later reads would fail too, so the whole set is refused instead
        // of being classified in part.
        return gerber::Error{member.Display + ": " + head.error().Message};
      } else {
        // Known only by its name, and refused should it be chosen.
        member.Problem = head.error().Message;
        // Passing Gerber as the kind makes the content test false, which leaves the decision to
        // the name alone.
        member.Candidate = !isJobFile(member.Name, gerber::ContentKind::Gerber);
        member.Class = member.Candidate ? ClassifyLayer(member.Name, "") : LayerClass{};
      }
    }
    set.Members.push_back(std::move(member));
  }
  const MemberIndex index = indexByName(set);
  for (const size_t i : jobs) {
    // A job file that cannot be read is skipped, unless the cause is the spent total.
    if (gerber::Expected<std::string> json = zip.Read(zip.Entries()[i], kMaxJobFileBytes)) {
      applyJob(set, index, zip.Entries()[i].Name, json.value());
    } else if (zip.Exhausted()) {
      return gerber::Error{set.Members[i].Display + ": " + json.error().Message};
    }
  }
  return set;
}

// The candidates for one role, keeping only those of the strongest evidence.
std::vector<size_t> strongest(const LayerSet& set, LayerRole role, BoardSide side) {
  std::vector<size_t> found;
  Evidence best = Evidence::None;
  for (size_t i = 0; i < set.Members.size(); ++i) {
    const SetMember& m = set.Members[i];
    // The side matters for paste only; an outline matches whatever side it was given.
    if (!m.Candidate || m.Class.Role != role ||
        (role == LayerRole::Paste && m.Class.Side != side)) {
      continue;
    }
    // Evidence is declared strongest first, so a smaller value is stronger. For sources FileName,
    // Attribute, Attribute, the second clears the first and the last two are returned as a tie.
    if (m.Class.Source < best) {
      found.clear();
      best = m.Class.Source;
    }
    if (m.Class.Source == best) {
      found.push_back(i);
    }
  }
  return found;
}

std::string listed(const LayerSet& set, const std::vector<size_t>& members) {
  std::string out;
  for (const size_t i : members) {
    const SetMember& m = set.Members[i];
    out += (out.empty() ? "" : ", ") + m.Display + " (" +
           std::string(EvidenceName(m.Class.Source)) + ")";
  }
  return out;
}

std::string howToNameOne(const LayerSet& set) {
  return set.Kind == SetKind::Zip
             ? "unpack the archive and give the paste layer and the outline as two paths"
             : "give the paste layer and the outline as two paths instead of the set";
}

}  // namespace

std::string ReadFileHead(const std::string& path) {
  gerber::Expected<gerber::OpenedFile> opened = gerber::OpenRegularFile(path);
  if (!opened) {
    return {};
  }
  const int fd = opened.value().Fd;
  std::string head;
  {
    head.resize(kHeadBytes);
    size_t used = 0;
    while (used < head.size()) {
      // A read may return fewer bytes than asked for, hence the loop. An error or the end of the
      // file stops it, and what was read so far is kept.
      const ssize_t got = ::read(fd, head.data() + used, head.size() - used);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      used += static_cast<size_t>(got);
    }
    head.resize(used);
  }
  ::close(fd);
  return head;
}

std::optional<SetKind> SetKindOf(const std::string& path) {
  struct stat info {};
  // stat follows links, so a set may itself be given through a link, while walkFolder passes over
  // links inside it.
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  if (S_ISDIR(info.st_mode)) {
    return SetKind::Directory;
  }
  if (!S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  const gerber::ContentKind kind = gerber::SniffContent(ReadFileHead(path));
  // The name alone is enough, so a damaged ".zip" still reaches openZip, which can report why it
  // does not open.
  if (kind == gerber::ContentKind::Zip || LowerAscii(path).ends_with(".zip")) {
    return SetKind::Zip;
  }
  if (isJobFile(path, kind)) {
    return SetKind::JobFile;
  }
  return std::nullopt;
}

gerber::Expected<LayerSet> OpenLayerSet(const std::string& path, SetKind kind) {
  LayerSet set;
  set.Kind = kind;
  set.Path = path;
  switch (kind) {
    case SetKind::Directory:
      return openFolder(std::move(set), path, std::nullopt);
    case SetKind::JobFile: {
      const size_t slash = path.rfind('/');
      // The name without its folder matches member names, which are relative to that folder:
      // "out/b.gbrjob" walks "out" and applies "b.gbrjob".
      const std::string jobName = slash == std::string::npos ? path : path.substr(slash + 1);
      return openFolder(std::move(set), folderOf(path), jobName);
    }
    case SetKind::Zip:
      break;
  }
  return openZip(std::move(set));
}

std::string_view EvidenceName(Evidence evidence) {
  switch (evidence) {
    case Evidence::JobFile:
      return "job file";
    case Evidence::Attribute:
      return "TF.FileFunction";
    case Evidence::FileName:
      return "file name";
    case Evidence::None:
      break;
  }
  return "none";
}

gerber::Expected<LayerChoice> ChooseLayers(const LayerSet& set, BoardSide side) {
  const std::string sideName(SideName(side));
  const std::vector<size_t> paste = strongest(set, LayerRole::Paste, side);
  if (paste.empty()) {
    std::string found;
    size_t others = 0;
    for (const SetMember& m : set.Members) {
      // Job files and files that are not Gerber are only counted, while members with a Problem are
      // listed with it, as one of them may be the missing layer.
      if (!m.Candidate && m.Problem.empty()) {
        ++others;
        continue;
      }
      found += (found.empty() ? "" : ", ") + m.Display + " (" +
               (m.Problem.empty() ? DescribeLayer(m.Class) : m.Problem) + ")";
    }
    if (found.empty()) {
      found = "no Gerber files";
    }
    if (others > 0) {
      found += " and " + std::to_string(others) + (others == 1 ? " other file" : " other files");
    }
    return gerber::Error{"Error: no " + sideName + " paste layer in " + set.Path + "; found " +
                         found};
  }
  // A tie at the strongest evidence is not guessed at. Weaker candidates do not count: one
  // attribute match beats two file name matches.
  if (paste.size() > 1) {
    return gerber::Error{"Error: several " + sideName + " paste layers in " + set.Path + ": " +
                         listed(set, paste) + "; " + howToNameOne(set)};
  }
  LayerChoice choice;
  choice.Paste = paste.front();
  const std::vector<size_t> outline = strongest(set, LayerRole::Outline, BoardSide::None);
  if (outline.size() > 1) {
    return gerber::Error{"Error: several board outlines in " + set.Path + ": " +
                         listed(set, outline) + "; " + howToNameOne(set)};
  }
  // A set without an outline is no error; Outline just stays empty.
  if (!outline.empty()) {
    choice.Outline = outline.front();
  }
  // Only chosen members are checked, so an unreadable entry that nobody needs does not block the
  // set.
  for (const std::optional<size_t> chosen : {std::optional<size_t>(choice.Paste), choice.Outline}) {
    if (chosen && !set.Members[*chosen].Problem.empty()) {
      const SetMember& m = set.Members[*chosen];
      return gerber::Error{"Error reading set: " + m.Display + ": " + m.Problem};
    }
  }
  return choice;
}

std::optional<std::string> WrongLayerProblem(std::string_view paste, std::string_view pasteHead,
                                             const std::string* outline,
                                             std::string_view outlineHead, bool oneFile) {
  const std::optional<std::string> pasteFunction = FindFileFunction(pasteHead);
  const auto declares = [](const std::string& function) {
    const LayerClass layer = ClassifyFunction(function, Evidence::Attribute);
    return "declares TF.FileFunction " + function + " (" + DescribeLayer(layer) + ")";
  };
  // Tested first, as one file in both places is wrong whatever it declares; the declaration is
  // only added to the message.
  if (outline != nullptr && oneFile) {
    std::string message = "Error: paste layer and outline are one file: " + std::string(paste);
    if (pasteFunction) {
      message += ", which " + declares(*pasteFunction);
    }
    return message;
  }
  if (pasteFunction) {
    const LayerRole role = ClassifyFunction(*pasteFunction, Evidence::Attribute).Role;
    // Only these roles contradict a paste layer. Unknown, Legend, Drill and Other pass, so an
    // unfamiliar declaration does not stop the run.
    if (role == LayerRole::Outline || role == LayerRole::Copper || role == LayerRole::SolderMask) {
      return "Error: paste layer " + std::string(paste) + " " + declares(*pasteFunction) +
             ", not a paste layer";
    }
  }
  if (outline != nullptr) {
    if (const std::optional<std::string> function = FindFileFunction(outlineHead)) {
      if (ClassifyFunction(*function, Evidence::Attribute).Role == LayerRole::Paste) {
        return "Error: outline " + *outline + " " + declares(*function) + ", not a board outline";
      }
    }
  }
  return std::nullopt;
}

gerber::Expected<std::string> ReadMember(const LayerSet& set, const SetMember& member) {
  if (set.Archive) {
    gerber::Expected<std::string> text =
        set.Archive->Read(set.Archive->Entries()[member.EntryIndex], kMaxEntryBytes);
    if (!text) {
      return gerber::Error{member.Display + ": " + text.error().Message};
    }
    return text;
  }
  // UINT64_MAX sets no practical limit: a file on disk takes its real size, whereas a zip entry
  // can inflate to far more than the archive holds.
  return readWholeFile(member.DiskPath, UINT64_MAX);
}

}  // namespace sets
