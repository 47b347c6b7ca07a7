/*
 * Runs a child program with posix_spawn, feeding it standard input and collecting its standard
 * output and error apart through one poll loop, then reaps it and records how it ended. RunKordo
 * fills a ProgramRun for the binary named by $KORDO_BIN and hands it to RunProgram. The file
 * helpers throw through Check with the errno text when a system call fails. TempDir makes its
 * directory with mkdtemp and removes it on destruction through RemoveTree, which first makes every
 * directory writable so read-only trees can go too.
 */
#include "support/testutil.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace testutil {

namespace {

// The pointers point into v's strings, so v must outlive the result and must not change size; this
// is why RunProgram keeps argv and envs as locals until the spawn returns.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Must run right after the failing call, while errno still holds that call's error.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
  int out_pipe[2];
  int err_pipe[2];
  int in_pipe[2];
  // O_CLOEXEC keeps every pipe end out of the child except the copies dup2 puts on 0, 1 and 2; a
  // child holding the stdin write end would never see end of input.
  Check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  Check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
  Check(pipe2(in_pipe, O_CLOEXEC) == 0, "pipe");

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, run.cwd.c_str());

  std::vector<std::string> argv{run.argv0.empty() ? run.path : run.argv0};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<char*> cargv = CStrings(argv);
  std::vector<std::string> envs;
  std::vector<char*> cenv;
  // The child inherits this process's environment unless run.env gives a full list.
  char** envp = environ;
  if (run.env) {
    envs = *run.env;
    cenv = CStrings(envs);
    envp = cenv.data();
  }
  pid_t pid = 0;
  int rc = posix_spawn(&pid, run.path.c_str(), &fa, nullptr, cargv.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  // The parent drops its copies of the child's ends; while it held the write ends, reads would
  // never reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(in_pipe[1]);
    // posix_spawn returns its error number instead of setting errno, so it is copied in for Check.
    errno = rc;
    Check(false, "posix_spawn");
  }

  ProgramResult result;
  std::string_view input = run.stdin_data;
  // With no input, stdin is closed at once so the child reads end of file right away.
  if (input.empty()) {
    close(in_pipe[1]);
    in_pipe[1] = -1;
  } else {
    // Non-blocking, so a large input is written in pieces between reads and the child can't stall
    // on a full output pipe while the parent waits to write.
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
  }
  // The loop ends only when both output streams reached end of file and the input is fully written
  // or dropped; closed ends are set to -1, which poll ignores.
  int open_fds = 2;
  std::vector<char> buf(1 << 16);
  while (open_fds > 0 || in_pipe[1] >= 0) {
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_pipe[1], POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      Check(false, "poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf.data(), buf.size());
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf.data(), static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
        --open_fds;
      }
    }
    if (in_pipe[1] >= 0 && fds[2].revents != 0) {
      ssize_t n = write(in_pipe[1], input.data(), input.size());
      if (n > 0) input.remove_prefix(static_cast<size_t>(n));
      // A write error other than EAGAIN or EINTR drops the rest of the input, and the pipe is
      // closed below.
      if (n < 0 && errno != EAGAIN && errno != EINTR) input = {};
      if (input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // After a signal exit_code stays -1; after a normal exit signal stays 0.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string KordoBin() {
  const char* bin = std::getenv("KORDO_BIN");
  // An empty value counts as unset.
  if (bin == nullptr || *bin == '\0') throw std::runtime_error("KORDO_BIN is not set");
  return bin;
}

ProgramResult RunKordo(const std::vector<std::string>& args, const std::string& cwd,
                       std::optional<std::vector<std::string>> env) {
  ProgramRun run;
  run.path = KordoBin();
  run.argv0 = "kordo";
  run.args = args;
  run.cwd = cwd;
  run.env = std::move(env);
  return RunProgram(run);
}

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kordo-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so templ ends up as the new directory's path.
  Check(mkdtemp(templ.data()) != nullptr, "mkdtemp");
  path_ = templ;
}

TempDir::~TempDir() { RemoveTree(path_); }

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  // The open mode is filtered by the umask and only applies when the file is new, so the chmod at
  // the end sets the exact mode in every case.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  Check(fd >= 0, ("open " + path).c_str());
  std::string_view rest = content;
  while (!rest.empty()) {
    ssize_t n = write(fd, rest.data(), rest.size());
    Check(n >= 0, "write");
    rest.remove_prefix(static_cast<size_t>(n));
  }
  close(fd);
  Check(chmod(path.c_str(), mode) == 0, "chmod");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) { std::filesystem::create_directories(path); }

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Make everything writable first so that read-only test trees go too.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory follows links, so links are skipped to leave targets outside the tree
    // untouched.
    if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
  }
  chmod(path.c_str(), 0700);
  std::filesystem::remove_all(path, ec);
}

std::string WriteStub(const std::string& dir, const std::string& name, const std::string& body) {
  std::string path = dir + "/" + name;
  // A newline is added unless the body is empty or ends with one: body "exit 3" gives
  // "#!/bin/sh\nexit 3\n".
  WriteFile(path, "#!/bin/sh\n" + body + (body.empty() || body.back() == '\n' ? "" : "\n"), 0755);
  return path;
}

bool IsFatalLine(const std::string& text, const std::string& message) {
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  // The stamp is 20 characters with its trailing space; for message "boom" the rest of text must
  // be exactly "boom\n".
  if (text.size() < 20 || !std::regex_search(text.substr(0, 20), stamp)) return false;
  std::string expected = message;
  if (expected.empty() || expected.back() != '\n') expected.push_back('\n');
  return text.substr(20) == expected;
}

std::vector<std::string> EnvWith(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    // Every key named in changes is dropped here and re-added after the inherited entries, in key
    // order, unless its value is nullopt.
    if (changes.count(key) == 0) out.push_back(entry);
  }
  for (const auto& [key, value] : changes) {
    if (value) out.push_back(key + "=" + *value);
  }
  return out;
}

std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

std::string Repeat(const std::string& text, size_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace testutil
