#include "output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

namespace output {
namespace {

// The temporary files that exist now, for the signal handler to remove. A
// slot is filled and emptied only while the cleanup signals are blocked, so
// the handler never sees half a path.
constexpr size_t kSlotPathSize = PATH_MAX;
struct Slot {
  volatile sig_atomic_t Used = 0;
  char Path[kSlotPathSize] = {};
};
std::array<Slot, 8> gSlots;

constexpr std::array<int, 3> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeStagedFiles(int sig) {
  const int saved = errno;
  for (const Slot& slot : gSlots) {
    if (slot.Used != 0) {
      ::unlink(slot.Path);
    }
  }
  // SA_RESETHAND restored the default action; the signal is blocked until the
  // handler returns, and then ends the process as it would have.
  ::raise(sig);
  errno = saved;
}

void installCleanup() {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  struct sigaction action {};
  action.sa_handler = removeStagedFiles;
  sigemptyset(&action.sa_mask);
  for (const int sig : kCleanupSignals) {
    sigaddset(&action.sa_mask, sig);
  }
  action.sa_flags = SA_RESETHAND;
  for (const int sig : kCleanupSignals) {
    struct sigaction old {};
    // A signal the caller chose to ignore (nohup, a background job) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      ::sigaction(sig, &action, nullptr);
    }
  }
}

// Blocks the cleanup signals for its lifetime.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kCleanupSignals) {
      sigaddset(&set, sig);
    }
    ::sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t old_{};
};

// What the path leads to once its links are followed.
struct Target {
  std::string Path;
  bool Exists = false;
  bool Regular = false;
  mode_t Mode = 0;
};

// The directory part of `path` with its final slash, or "" for a bare name.
std::string directoryPrefix(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links as open would, up to its limit of 40; a dangling
// link leads to the name it holds.
gerber::Expected<Target> inspect(const std::string& path) {
  constexpr int kMaxLinks = 40;
  const auto fail = [&path](int errnum) { return gerber::SystemError("open", path, errnum); };
  Target t;
  t.Path = path;
  struct stat st {};
  for (int links = 0;; ++links) {
    if (::lstat(t.Path.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        return fail(errno);
      }
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      t.Exists = true;
      break;
    }
    if (links == kMaxLinks) {
      return fail(ELOOP);
    }
    std::array<char, PATH_MAX> link{};
    const ssize_t n = ::readlink(t.Path.c_str(), link.data(), link.size());
    if (n < 0) {
      return fail(errno);
    }
    if (static_cast<size_t>(n) == link.size()) {
      return fail(ENAMETOOLONG);
    }
    const std::string held(link.data(), static_cast<size_t>(n));
    t.Path = held.front() == '/' ? held : directoryPrefix(t.Path) + held;
  }
  if (t.Exists) {
    if (S_ISDIR(st.st_mode)) {
      return fail(EISDIR);
    }
    t.Regular = S_ISREG(st.st_mode);
    t.Mode = st.st_mode & 0777;
    if (::faccessat(AT_FDCWD, t.Path.c_str(), W_OK, AT_EACCESS) != 0) {
      return fail(errno);
    }
    if (!t.Regular) {
      return t;  // written in place: its directory does not matter
    }
  }
  std::string dir = directoryPrefix(t.Path);
  if (dir.empty()) {
    dir = ".";
  }
  struct stat ds {};
  if (::stat(dir.c_str(), &ds) != 0) {
    return fail(errno);
  }
  if (!S_ISDIR(ds.st_mode)) {
    return fail(ENOTDIR);
  }
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return fail(errno);
  }
  return t;
}

// Six characters for a temporary name, different for every call in a process
// and most likely between processes.
std::string uniqueSuffix() {
  static uint64_t counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint64_t x = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
               (static_cast<uint64_t>(now.tv_sec) << 20) ^ (++counter * 0x9E3779B97F4A7C15u);
  // splitmix64's finaliser spreads every input bit over the output.
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  x ^= x >> 31;
  constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out.push_back(kChars[x % kChars.size()]);
    x /= kChars.size();
  }
  return out;
}

// The part of a target's base name its staged files carry, shortened to keep
// their names within NAME_MAX (a dot, the name, a dot, the writer's process
// id of up to ten digits, a dot and six characters).
std::string stagedBase(const std::string& target) {
  std::string base = target.substr(directoryPrefix(target).size());
  constexpr size_t kMaxBase = NAME_MAX - 19;
  if (base.size() > kMaxBase) {
    base.resize(kMaxBase);
  }
  return base;
}

// ".<name>.<pid>.XXXXXX" beside the target: the writer's process id tells a
// later run whether the file's writer still exists.
std::string temporaryName(const std::string& target) {
  return directoryPrefix(target) + "." + stagedBase(target) + "." + std::to_string(::getpid()) +
         "." + uniqueSuffix();
}

// The writer's process id in the name of a staged file of `base`, or 0 for a
// name that is not one.
pid_t stagedWriter(std::string_view name, const std::string& base) {
  if (name.size() < base.size() + 2 || name[0] != '.' || name.substr(1, base.size()) != base ||
      name[base.size() + 1] != '.') {
    return 0;
  }
  name.remove_prefix(base.size() + 2);
  const size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 10 || name.size() - dot - 1 != 6) {
    return 0;
  }
  uint64_t pid = 0;
  for (const char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') {
      return 0;
    }
    pid = pid * 10 + static_cast<uint64_t>(c - '0');
  }
  for (const char c : name.substr(dot + 1)) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      return 0;
    }
  }
  return pid > 0 && pid <= static_cast<uint64_t>(INT32_MAX) ? static_cast<pid_t>(pid) : 0;
}

// Removes the staged files of `target` whose writers no longer exist (a run
// killed by SIGKILL or a power cut leaves its staged file behind). A writer
// that exists, or whose existence cannot be told, keeps its file.
void removeStaleStagedFiles(const std::string& target) {
  const std::string dir = directoryPrefix(target);
  const std::string base = stagedBase(target);
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(d)) {
    const pid_t writer = stagedWriter(entry->d_name, base);
    if (writer == 0 || writer == ::getpid() || ::kill(writer, 0) == 0 || errno != ESRCH) {
      continue;
    }
    const std::string path = dir + entry->d_name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(d);
}

int openRetrying(const char* path, int flags) {
  int fd;
  do {
    fd = ::open(path, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

std::optional<std::string> ReplacedFile(const std::string& path) {
  gerber::Expected<Target> t = inspect(path);
  if (!t || !t.value().Exists || !t.value().Regular) {
    return std::nullopt;
  }
  return std::move(t.value().Path);
}

void ReleaseCachedPages(const char* path) noexcept {
#if defined(POSIX_FADV_DONTNEED)
  // Not blocking, should it have become a FIFO since.
  const int fd = openRetrying(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  ::close(fd);
#else
  (void)path;
#endif
}

std::jthread ReleaseReplacedFiles(const std::vector<std::string>& paths, bool beside) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    if (std::optional<std::string> file = ReplacedFile(path)) {
      files.push_back(std::move(*file));
    }
  }
  auto release = [](const std::vector<std::string>& names) noexcept {
    for (const std::string& name : names) {
      ReleaseCachedPages(name.c_str());
    }
  };
  if (beside && !files.empty()) {
    try {
      const SignalsHeld held;  // the thread starts with them blocked
      // The new thread may start on the caller's processor and keep it
      // through the kernel's work (a millisecond or two); it yields first.
      return std::jthread([release, names = files] {
        std::this_thread::yield();
        release(names);
      });
    } catch (const std::system_error&) {  // no thread: released below
    }
  }
  release(files);
  return {};
}

std::optional<gerber::Error> CheckOutputPath(const std::string& path) {
  gerber::Expected<Target> t = inspect(path);
  if (!t) {
    return t.error();
  }
  return std::nullopt;
}

gerber::Expected<OutputFile> OutputFile::Create(const std::string& path) {
  gerber::Expected<Target> inspected = inspect(path);
  if (!inspected) {
    return inspected.error();
  }
  const Target& t = inspected.value();
  if (t.Exists && !t.Regular) {
    const int fd = openRetrying(t.Path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      return gerber::SystemError("open", path, errno);
    }
    return OutputFile(fd, path);
  }
  installCleanup();
  removeStaleStagedFiles(t.Path);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string temp = temporaryName(t.Path);
    if (temp.size() >= kSlotPathSize) {
      return gerber::SystemError("open", path, ENAMETOOLONG);
    }
    int fd = -1;
    int slot = -1;
    int errnum = 0;
    {
      const SignalsHeld held;
      for (size_t i = 0; i < gSlots.size(); ++i) {
        if (gSlots[i].Used == 0) {
          slot = static_cast<int>(i);
          break;
        }
      }
      if (slot < 0) {
        return gerber::SystemError("open", path, EMFILE);
      }
      fd = openRetrying(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
      errnum = errno;
      if (fd >= 0) {
        std::memcpy(gSlots[slot].Path, temp.c_str(), temp.size() + 1);
        gSlots[slot].Used = 1;
      }
    }
    if (fd < 0) {
      if (errnum == EEXIST) {
        continue;
      }
      return gerber::SystemError("open", path, errnum);
    }
    if (t.Exists) {
      ::fchmod(fd, t.Mode);  // the replaced file's permissions, as writing over it kept them
    }
    OutputFile file(fd, path);
    file.target_ = t.Path;
    file.temp_ = temp;
    file.slot_ = slot;
    return file;
  }
  return gerber::SystemError("open", path, EEXIST);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      slot_(std::exchange(other.slot_, -1)),
      written_(std::exchange(other.written_, 0)),
      flushed_(std::exchange(other.flushed_, 0)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    slot_ = std::exchange(other.slot_, -1);
    written_ = std::exchange(other.written_, 0);
    flushed_ = std::exchange(other.flushed_, 0);
  }
  return *this;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (slot_ >= 0) {
    const SignalsHeld held;
    ::unlink(temp_.c_str());
    gSlots[slot_].Used = 0;
    slot_ = -1;
  }
}

std::optional<gerber::Error> OutputFile::Write(const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return gerber::SystemError("write", path_, errno);
    }
    if (n == 0) {
      return gerber::SystemError("write", path_, EIO);
    }
    p += n;
    size -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  startWriteback();
  return std::nullopt;
}

void OutputFile::startWriteback() {
#if defined(__linux__)
  // A staged file is flushed before it is published. Handing the kernel each
  // few MiB as they are written lets the disk work while the rest is made,
  // so the flush at the end waits for little more than the last of them.
  // Only a hint: the flush itself reports any error.
  constexpr uint64_t kAhead = uint64_t{4} << 20;
  if (slot_ >= 0 && written_ - flushed_ >= kAhead) {
    ::sync_file_range(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                      SYNC_FILE_RANGE_WRITE);
    flushed_ = written_;
  }
#endif
}

std::optional<gerber::Error> OutputFile::Finish() {
  if (fd_ < 0) {
    return std::nullopt;
  }
  if (slot_ >= 0 && ::fsync(fd_) != 0) {
    return gerber::SystemError("fsync", path_, errno);
  }
  // Linux releases the descriptor even when close reports an error.
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0 && errno != EINTR) {
    return gerber::SystemError("close", path_, errno);
  }
  return std::nullopt;
}

std::optional<gerber::Error> OutputFile::Publish() {
  if (auto err = Finish()) {
    return err;
  }
  if (slot_ < 0) {
    return std::nullopt;
  }
  const SignalsHeld held;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    return gerber::SystemError("rename", path_, errno);
  }
  gSlots[slot_].Used = 0;
  slot_ = -1;
  return std::nullopt;
}

}  // namespace output
