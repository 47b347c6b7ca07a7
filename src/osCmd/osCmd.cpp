#include "osCmd/osCmd.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>

#include "base/errtext.h"
#include "base/fatal.h"
#include "base/path.h"
#include "base/quote.h"
#include "osCmd/spool.h"

namespace osCmd {

namespace {

// A descriptor that is closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

bool HasNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

// The program's path on $PATH. There is deliberately no built-in default
// path: execvp and posix_spawnp would search one when $PATH is unset.
std::optional<std::string> LookPath(std::string_view name) {
  const char* env = std::getenv("PATH");
  if (env == nullptr || *env == '\0' || HasNul(name)) return std::nullopt;
  std::string_view path = env;
  for (;;) {
    const size_t colon = path.find(':');
    std::string_view piece = path.substr(0, colon);
    if (piece.empty()) piece = ".";
    std::string candidate = base::CleanPath(std::string(piece) + "/" + std::string(name));
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

std::string NotFoundText(std::string_view name) {
  return "exec: " + base::Quote(name) + ": executable file not found in $PATH";
}

constexpr std::array<const char*, 31> kSignalNames = {
    "hangup",
    "interrupt",
    "quit",
    "illegal instruction",
    "trace/breakpoint trap",
    "aborted",
    "bus error",
    "floating point exception",
    "killed",
    "user defined signal 1",
    "segmentation fault",
    "user defined signal 2",
    "broken pipe",
    "alarm clock",
    "terminated",
    "stack fault",
    "child exited",
    "continued",
    "stopped (signal)",
    "stopped",
    "stopped (tty input)",
    "stopped (tty output)",
    "urgent I/O condition",
    "CPU time limit exceeded",
    "file size limit exceeded",
    "virtual timer expired",
    "profiling timer expired",
    "window changed",
    "I/O possible",
    "power failure",
    "bad system call",
};

std::string SignalName(int sig) {
  if (sig >= 1 && sig <= static_cast<int>(kSignalNames.size())) return kSignalNames[sig - 1];
  return "signal " + std::to_string(sig);
}

// The pipe that carries the program's standard output and standard error.
// Both ends are close-on-exec; the spawn's dup2 gives the child its own
// copies at 1 and 2 without that flag.
struct OutputPipe {
  Fd read;
  Fd write;
};

// Moves a descriptor that landed on 0, 1 or 2 (a parent started with those
// closed) out of the way, so that the child's dup2 onto 1 and 2 can't meet
// an end of the pipe itself. False with errno set on failure.
bool MoveAboveStdio(Fd& fd) {
  if (fd.get() > STDERR_FILENO) return true;
  const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return false;
  fd.reset(moved);
  return true;
}

base::Status MakePipe(OutputPipe& p) {
  std::array<int, 2> fds{};
  if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
    return base::Status::Error("pipe2: " + base::ErrnoText(errno));
  }
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  if (!MoveAboveStdio(p.read) || !MoveAboveStdio(p.write)) {
    return base::Status::Error("pipe2: " + base::ErrnoText(errno));
  }
  // A larger pipe means fewer wake-ups for programs with much output; when
  // the system refuses, the default size serves as well.
  (void)::fcntl(p.read.get(), F_SETPIPE_SZ, 1 << 20);
  return {};
}

// Starts the program; returns the error number of a failed start, or 0.
int Spawn(const std::string& path, std::string_view name, const std::vector<std::string>& args,
          int outFd, pid_t* pid) {
  std::vector<std::string> argvText;
  argvText.reserve(args.size() + 1);
  argvText.emplace_back(name);
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvText.size() + 1);
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  int err = posix_spawn_file_actions_init(&actions);
  if (err != 0) return err;
  err = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (err == 0) err = posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  if (err == 0) err = posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
  // posix_spawn (not posix_spawnp): the path is already found. It runs the
  // child with a shared address space until exec, so it costs little even
  // when the parent holds much memory, and it reports a failed exec here.
  // kordo ignores SIGPIPE for itself; the programs it starts get the
  // default back, as from any shell.
  posix_spawnattr_t attr;
  if (err == 0) err = posix_spawnattr_init(&attr);
  if (err == 0) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    err = posix_spawnattr_setsigdefault(&attr, &defaults);
    if (err == 0) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    if (err == 0) err = posix_spawn(pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_destroy(&actions);
  return err;
}

// Reads fd to its end and throws the bytes away.
int Drain(int fd) {
  std::array<char, size_t{64} << 10> buf;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
  }
}

// Waits for the program to end; returns the wait status, or the failure of
// waiting (when the child was reaped elsewhere, as with SIGCHLD ignored).
base::Status Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return base::Status::Error("wait: " + base::ErrnoText(errno));
  }
  return exitStatus(status);
}

}  // namespace

base::Status exitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) {
    const int code = WEXITSTATUS(waitStatus);
    if (code == 0) return {};
    return base::Status::Error("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(waitStatus)) {
    std::string text = "signal: " + SignalName(WTERMSIG(waitStatus));
    if (WCOREDUMP(waitStatus)) text += " (core dumped)";
    return base::Status::Error(std::move(text));
  }
  return base::Status::Error("unknown wait status " + std::to_string(waitStatus));
}

namespace {

// Runs the program like Run, with `read` taking its output from the pipe's
// read end to the end; read returns 0 or the error number of a failed read.
template <class ReadOutput>
base::Status RunReading(std::string_view name, const std::vector<std::string>& args,
                        ReadOutput read) {
  const std::optional<std::string> path = LookPath(name);
  if (!path) return base::Status::Error(NotFoundText(name));
  // An argument can't carry a NUL byte through exec; cutting it short
  // would run the program on a different argument.
  if (std::any_of(args.begin(), args.end(), [](const std::string& a) { return HasNul(a); })) {
    return base::Status::Error(base::FileOpText("fork/exec", *path, EINVAL));
  }

  OutputPipe pipe;
  if (base::Status s = MakePipe(pipe); !s.ok()) return s;
  pid_t pid = 0;
  if (const int err = Spawn(*path, name, args, pipe.write.get(), &pid); err != 0) {
    return base::Status::Error(base::FileOpText("fork/exec", *path, err));
  }
  // Only the child may hold the write end now, so the read ends when the
  // program (and anything it left running on the pipe) is done.
  pipe.write.reset();
  const int readErr = read(pipe.read.get());
  pipe.read.reset();
  base::Status result = Wait(pid);
  if (result.ok() && readErr != 0) {
    return base::Status::Error("read output of " + *path + ": " + base::ErrnoText(readErr));
  }
  return result;
}

}  // namespace

base::Status Run(std::string_view name, const std::vector<std::string>& args, std::string* output) {
  return RunReading(name, args, [output](int fd) {
    return output == nullptr ? Drain(fd) : ReadAppend(fd, *output, kFailureRoom);
  });
}

base::Status Cmd(std::string_view c, const std::vector<std::string>& args) {
  // Output that may be very large is kept where it was collected: the error
  // carries it without another copy.
  Spool output;
  base::Status run = RunReading(c, args, [&output](int fd) { return output.ReadAll(fd); });
  if (run.ok()) return run;
  output.Append(run.text());
  return output.TakeError();
}

std::string absPath(std::string_view srcFile, std::string_view srcDir) {
  if (!srcFile.empty() && srcFile.front() == '/') return std::string(srcFile);
  base::Result<std::string> wd = base::WorkingDir();
  if (!wd.ok()) return "地址错误";
  std::string joined = std::move(wd).value();
  joined.append("/").append(srcDir).append("/").append(srcFile);
  return base::CleanPath(joined);
}

base::Status Extract(std::string_view srcFile, std::string_view dstPath, std::string_view srcDir) {
  const std::string archive = absPath(srcFile, srcDir);
  // Run as root, tar would give the files the owners the archive records;
  // root keeps them, and ChownDir hands the component's tree on.
  if (archive.ends_with(".tar.gz")) {
    return Cmd("tar", {"--no-same-owner", "-xf", archive, "-C", std::string(dstPath)});
  }
  if (archive.ends_with(".zip")) return Cmd("unzip", {"-o", archive, "-d", std::string(dstPath)});
  return base::Status::Error("检查压缩文件是否是 \" .tar.gz\" 或 \".zip\" 形式。");
}

base::Status ChownDir(std::string_view sf, std::string_view user) {
  std::string owner(user);
  owner.append(":").append(user);
  return Cmd("chown", {owner, std::string(sf), "-R"});
}

std::vector<std::string> FindFile(std::string_view dir) {
  const std::string dirPath(dir);
  // O_NONBLOCK: a FIFO named as the directory must fail below, not hang.
  const int fd = ::open(dirPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) base::Fatal(base::FileOpText("open", dirPath, errno));
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    const int err = errno;
    ::close(fd);
    base::Fatal(base::FileOpText("readdirent", dirPath, err));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) base::Fatal(base::FileOpText("readdirent", dirPath, errno));
      break;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // removed since it was listed
      base::Fatal(base::FileOpText("lstat", dirPath + "/" + std::string(name), errno));
    }
    if (!S_ISDIR(st.st_mode)) names.emplace_back(name);
  }
  ::closedir(d);
  // std::string compares its bytes as unsigned values: byte order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace osCmd
