#include "base/process_setup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "support/testutil.h"

namespace base {
namespace {

// Runs fn in a child process, which sets itself up as kordo does first; the
// child's wait status. fn's result is the child's exit status.
int InChild(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

bool IsDevNull(int fd) {
  struct stat st {};
  struct stat null {};
  return fstat(fd, &st) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

TEST(PrepareProcess, ClosedStandardDescriptorsGetDevNull) {
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{0}, {1}, {2}, {0, 1, 2}}) {
    SCOPED_TRACE(closed.size() == 3 ? "all three" : std::to_string(closed.front()));
    testutil::TempDir tmp;
    const std::string file = tmp / "file";
    const int status = InChild([&] {
      for (int fd : closed) close(fd);
      PrepareProcess();
      // The first file opened afterwards must not become standard output.
      const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd <= STDERR_FILENO) return 10;
      for (int std_fd : closed) {
        if (!IsDevNull(std_fd)) return 20 + std_fd;
      }
      return 0;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(PrepareProcess, OpenStandardDescriptorsStayAsTheyAre) {
  testutil::TempDir tmp;
  const std::string out = tmp / "out";
  const int status = InChild([&] {
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) return 10;
    PrepareProcess();
    return write(STDOUT_FILENO, "kept\n", 5) == 5 ? 0 : 11;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testutil::ReadFile(out), "kept\n");
}

// A fatal signal in the middle of writing a file removes the temporary file;
// the old file stays whole, and the process dies of that same signal.
TEST(PrepareProcess, FatalSignalsRemoveTemporaryFilesAndStillKill) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    testutil::TempDir tmp;
    const std::string target = tmp / "unit.service";
    testutil::WriteFile(target, "old\n");
    const int status = InChild([&] {
      PrepareProcess();
      Result<AtomicFile> file = AtomicFile::Open(target);
      if (!file.ok() || file.value().in_place()) return 10;
      AtomicFile f = std::move(file).value();
      if (!f.Write("new, but not all of it").ok()) return 11;
      if (Entries(tmp.path()).size() != 2) return 12;  // the temporary file is there
      raise(sig);
      return 13;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(Entries(tmp.path()), std::vector<std::string>{"unit.service"});
    EXPECT_EQ(testutil::ReadFile(target), "old\n");
  }
}

TEST(PrepareProcess, ASignalTheCallerIgnoresStaysIgnored) {
  const int status = InChild([] {
    signal(SIGHUP, SIG_IGN);
    PrepareProcess();
    raise(SIGHUP);
    return 0;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A reader that went away makes writes fail instead of ending the process.
TEST(PrepareProcess, BrokenPipeIsAFailedWriteNotTheEnd) {
  const int status = InChild([] {
    PrepareProcess();
    int fds[2];
    if (pipe(fds) != 0) return 10;
    close(fds[0]);
    return write(fds[1], "x", 1) < 0 && errno == EPIPE ? 0 : 11;
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace base
