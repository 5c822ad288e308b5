/*
 * Starts programs with fork and execv, collects their output through pipes, and offers file
 * helpers and a mountable scratch file system for tests. StartProcess returns the pid and the two
 * reading ends; WaitForStdout and FinishProcess then both pull output through readSome, which adds
 * to the shared StartedProcess and sets a descriptor to -1 once its stream ends. FinishProcess
 * reaps the child, so it comes last and once per process.
 */
#include "support/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {

// Reads what is ready on the open streams, waiting for at least one; closes
// each at its end. Returns false once both are closed.
bool readSome(StartedProcess& p) {
  pollfd fds[2] = {{p.StdoutFd, POLLIN, 0}, {p.StderrFd, POLLIN, 0}};
  if (p.StdoutFd < 0 && p.StderrFd < 0) return false;
  // Polling both streams keeps the child from blocking on one full pipe while the other is read.
  // The wait has no timeout, so a time limit has to come from the child's alarm. An interrupted
  // poll returns true, and the caller simply tries again.
  if (poll(fds, 2, -1) < 0) return errno == EINTR;
  char buf[65536];
  int* ends[2] = {&p.StdoutFd, &p.StderrFd};
  for (int i = 0; i < 2; ++i) {
    // A stream whose writer has gone may report POLLHUP without POLLIN; the read below then
    // returns 0 and closes it.
    if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t n = read(fds[i].fd, buf, sizeof buf);
    if (n <= 0) {
      close(fds[i].fd);
      *ends[i] = -1;
      continue;
    }
    (i == 0 ? p.Result.Stdout : p.Result.Stderr).append(buf, static_cast<size_t>(n));
    p.Result.Combined.append(buf, static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

StartedProcess StartProcess(const std::vector<std::string>& argv, const std::string& workDir,
                            const RunLimits& limits) {
  int outPipe[2];
  int errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 1);
  // The pointers refer to argv's own strings, and execv does not modify them.
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (limits.StdoutUnread) {
      // This pipe is made after the fork, so the child holds its only reading end; once that is
      // closed, writes to standard output fail with EPIPE or raise SIGPIPE.
      int unread[2];
      if (pipe(unread) != 0) _exit(127);
      close(unread[0]);
      dup2(unread[1], STDOUT_FILENO);
      close(unread[1]);
    } else {
      dup2(outPipe[1], STDOUT_FILENO);
    }
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // The test's own handling of signals is not the tool's.
    signal(SIGPIPE, SIG_DFL);
    // Ignored signals stay ignored across execv, so both are reset. A write past FileSizeBytes
    // then ends the tool with SIGXFSZ.
    signal(SIGXFSZ, SIG_DFL);
    // Changing directory before privileges are dropped lets the child enter one that only root may
    // open. A relative argv[0] is resolved from here.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves a huge address range for its shadow memory and could not start
    // under such a limit.
    if (limits.AddressSpaceBytes > 0) {
      const rlimit lim{limits.AddressSpaceBytes, limits.AddressSpaceBytes};
      setrlimit(RLIMIT_AS, &lim);
    }
#endif
    if (limits.FileSizeBytes > 0) {
      const rlimit lim{limits.FileSizeBytes, limits.FileSizeBytes};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    if (limits.Unprivileged && geteuid() == 0) {
      constexpr uid_t kNobody = 65534;
      // The order matters: after setuid the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(127);
    }
    // A pending alarm survives execv but is not inherited through fork, so it is set here in the
    // child.
    if (limits.TimeoutSeconds > 0) alarm(limits.TimeoutSeconds);
    if (cargv.size() > 1 || !argv.empty()) execv(cargv[0], cargv.data());
    // Reached only when execv fails or argv is empty. Unlike exit, _exit does not flush stdio
    // buffers copied from the parent.
    _exit(127);
  }
  // While the parent held these writing ends open, its reads would never see the end of the
  // streams.
  close(outPipe[1]);
  close(errPipe[1]);
  StartedProcess started;
  started.Pid = pid;
  started.StdoutFd = outPipe[0];
  started.StderrFd = errPipe[0];
  return started;
}

bool WaitForStdout(StartedProcess& process, const std::string& text) {
  // Searching all output so far finds text split across two reads, or already read by an earlier
  // call.
  while (process.Result.Stdout.find(text) == std::string::npos) {
    if (!readSome(process)) return false;
  }
  return true;
}

ProcessResult FinishProcess(StartedProcess& process) {
  // Draining comes before waitpid, since a child blocked on a full pipe would never exit.
  while (readSome(process)) {
  }
  int status = 0;
  while (waitpid(process.Pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    process.Result.ExitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    process.Result.Signal = WTERMSIG(status);
  }
  return process.Result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& workDir,
                         const RunLimits& limits) {
  StartedProcess process = StartProcess(argv, workDir, limits);
  return FinishProcess(process);
}

ProcessResult RunTool(const std::string& workDir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, workDir);
}

std::string ToolPath() {
  return FERRO_EXE;
}

std::string SourcePath(const std::string& relative) {
  return std::string(FERRO_SOURCE_DIR) + "/" + relative;
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base != nullptr ? base : "/tmp") + "/ferro-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, which is why templ is a modifiable string.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return templ;
}

std::set<std::string> DirectoryEntries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") {
        names.insert(name);
      }
    }
    ::closedir(d);
  }
  return names;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

ScratchFileSystem::ScratchFileSystem(const std::string& options) : dir_(MakeTempDir()) {
  // A refused mount does not throw; mounted_ stays false, and the destructor then skips umount.
  mounted_ =
      RunProcess({"/bin/mount", "-t", "tmpfs", "-o", options, "tmpfs", dir_}).ExitStatus == 0;
}

ScratchFileSystem::~ScratchFileSystem() {
  if (mounted_) {
    RunProcess({"/bin/umount", dir_});
  }
}

bool ScratchFileSystem::Remount(const std::string& options) {
  return RunProcess({"/bin/mount", "-o", "remount," + options, dir_}).ExitStatus == 0;
}

}  // namespace testing_support
