// Helpers shared by the tests of support-file rendering and component
// installation. Test code only.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace deploy::testing {

constexpr char kDoneLine[] = "文件copy 完成\n";
constexpr uid_t kNobody = 65534;

// How a run in a child process ended, with what it wrote.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs fn in a forked child with its standard output and standard error in
// files, so that a fatal log ends the child and not the test. The child ends
// with status 0 when fn returns.
inline Outcome RunInChild(const std::function<void()>& fn) {
  const char* tmp = std::getenv("TMPDIR");
  std::string out_path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kordo-out-XXXXXX";
  std::string err_path = out_path;
  const int out_fd = mkostemp(out_path.data(), O_CLOEXEC);
  const int err_fd = mkostemp(err_path.data(), O_CLOEXEC);
  pid_t pid = fork();
  if (pid == 0) {
    if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) _exit(99);
    fn();
    _exit(0);
  }
  Outcome result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = testutil::ReadFile(out_path);
  result.err = testutil::ReadFile(err_path);
  close(out_fd);
  close(err_fd);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return result;
}

// Gives up root for the nobody account, for the rest of a child's life.
inline void BecomeNobody() {
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    _exit(98);
  }
}

// The names in dir, sorted; empty when dir is missing.
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline struct stat StatOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) st.st_mode = 0;
  return st;
}

inline mode_t ModeOf(const std::string& path) { return StatOf(path).st_mode & 07777; }

}  // namespace deploy::testing
