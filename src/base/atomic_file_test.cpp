/*
 * Tests AtomicFile against real files in a temporary directory: most tests go through Replace
 * (Open, Write, Commit), then check content, mode, owner, label and inode, and list the directory
 * to show that no temporary file is left. Tests that hand files to other owners or drop privileges
 * need root and skip without it. RunAsNobody forks so that the lost privileges stay in the child.
 * The fixture sets the file-creation mask to 022 and restores the caller's mask afterwards, so the
 * modes checked don't depend on the environment.
 */
#include "base/atomic_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace base {
namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// The uid and gid that RunAsNobody drops to, also given as owner to a file that account must own.
constexpr uid_t kNobody = 65534;

// Sorted, so a listing compares equal to a fixed vector whatever order the directory yields; a
// temporary file left behind shows up as an extra name.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// lstat rather than stat, so a symbolic link is seen as the link itself; a failure is recorded
// against the test and a zeroed stat comes back.
struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Writes content to path through an AtomicFile. The error text of the
// first failing step, or "" on success.
std::string Replace(const std::string& path, const std::string& content, bool* in_place = nullptr) {
  // Errors come back as text so that tests can compare the exact "open PATH: TEXT" or "write PATH:
  // TEXT" wording.
  Result<AtomicFile> opened = AtomicFile::Open(path);
  if (!opened.ok()) return std::string(opened.error().text());
  AtomicFile file = std::move(opened).value();
  // Read right after Open, which is where replacing or writing in place is chosen.
  if (in_place != nullptr) *in_place = file.in_place();
  if (Status s = file.Write(content); !s.ok()) return std::string(s.text());
  if (Status s = file.Commit(); !s.ok()) return std::string(s.text());
  return "";
}

// Runs fn in a forked child that has given up root for the nobody account;
// the child's exit status tells fn's result (0 for true).
int RunAsNobody(const std::function<bool()>& fn) {
  // The child works on its own copy of the parent's memory, so nothing fn changes reaches the test
  // process.
  pid_t pid = fork();
  if (pid == 0) {
    // Supplementary groups and gid go before the uid: once the uid is no longer 0, setgroups and
    // setresgid would be refused. Exit 98 marks a failed setup, told apart from fn's 0 or 1.
    if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
        setresuid(kNobody, kNobody, kNobody) != 0) {
      _exit(98);
    }
    _exit(fn() ? 0 : 1);
  }
  int status = 0;
  // Retries only on EINTR; a child killed by a signal reports 128 plus the signal number, which
  // can never be mistaken for 0.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { old_mask_ = umask(022); }
  void TearDown() override { umask(old_mask_); }

  TempDir tmp_;
  mode_t old_mask_ = 0;
};

TEST_F(AtomicFileTest, NewFileGetsModeLessUmask) {
  // Each mask is taken off 0644: 022 gives 0644, 027 gives 0640 and 0 gives 0644, so the mask is
  // seen to be applied rather than a fixed mode.
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    umask(mask);
    const std::string path = tmp_ / "new.conf";
    // Removes the previous round's file, so each round creates a new file instead of taking over
    // the old one's mode.
    unlink(path.c_str());
    EXPECT_EQ(Replace(path, "new\n"), "");
    EXPECT_EQ(ReadFile(path), "new\n");
    EXPECT_EQ(StatOf(path).st_mode & 07777, 0644 & ~mask);
    EXPECT_EQ(Entries(tmp_.path()), std::vector<std::string>{"new.conf"});
  }
}

TEST_F(AtomicFileTest, ReplacesWholeFileAndKeepsItsAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another owner";
  const std::string path = tmp_ / "unit.service";
  // Setuid and setgid bits are included to show that they survive the replacement; the test's own
  // chown comes before chmod because chown may clear those bits.
  for (mode_t mode : {mode_t{0600}, mode_t{0751}, mode_t{02750}, mode_t{04755}}) {
    SCOPED_TRACE(mode);
    // Longer than the new content, so a reader of a shortened or rewritten old file would see a
    // difference.
    const std::string old_content = "an old content that is longer than the new one\n";
    WriteFile(path, old_content);
    ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
    // A reader that has the old file open keeps seeing all of the old file.
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    EXPECT_EQ(Replace(path, "new\n"), "");

    EXPECT_EQ(ReadFile(path), "new\n");
    const struct stat st = StatOf(path);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_uid, 1234U);
    EXPECT_EQ(st.st_gid, 5678U);
    // Reads up to 8 bytes beyond the old length from the descriptor opened before Replace; a
    // failed pread gives an empty string. An exact match shows the old file was neither truncated
    // nor rewritten.
    std::string seen(old_content.size() + 8, '\0');
    seen.resize(
        static_cast<size_t>(std::max<ssize_t>(0, pread(reader, seen.data(), seen.size(), 0))));
    EXPECT_EQ(seen, old_content);
    close(reader);
    // Only the target is left: the temporary file did not stay beside it.
    EXPECT_EQ(Entries(tmp_.path()), std::vector<std::string>{"unit.service"});
  }
}

TEST_F(AtomicFileTest, KeepsSelinuxLabel) {
  const std::string path = tmp_ / "kordo_env.sh";
  WriteFile(path, "old\n");
  const std::string label = "system_u:object_r:bin_t:s0";
  char have[256] = {};
  ssize_t n = getxattr(path.c_str(), "security.selinux", have, sizeof have);
  // An existing label becomes the expectation; without one a fixed label is set here, and if the
  // file system refuses it the test is skipped.
  std::string want = n > 0 ? std::string(have, static_cast<size_t>(n)) : label;
  if (n <= 0 && setxattr(path.c_str(), "security.selinux", label.data(), label.size(), 0) != 0) {
    GTEST_SKIP() << "no SELinux labels on this file system";
  }
  EXPECT_EQ(Replace(path, "new\n"), "");
  n = getxattr(path.c_str(), "security.selinux", have, sizeof have);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(have, static_cast<size_t>(n)), want);
}

TEST_F(AtomicFileTest, FollowsSymbolicLinks) {
  // link -> chain -> real/unit (relative at each step); the links stay.
  testutil::MakeDirs(tmp_ / "real");
  // 0640 shows that the target's mode is kept, not the link's.
  WriteFile(tmp_ / "real/unit", "old\n", 0640);
  ASSERT_EQ(symlink("real/unit", (tmp_ / "chain").c_str()), 0);
  ASSERT_EQ(symlink("chain", (tmp_ / "link").c_str()), 0);

  EXPECT_EQ(Replace(tmp_ / "link", "new\n"), "");

  EXPECT_TRUE(S_ISLNK(StatOf(tmp_ / "link").st_mode));
  EXPECT_TRUE(S_ISLNK(StatOf(tmp_ / "chain").st_mode));
  EXPECT_EQ(ReadFile(tmp_ / "real/unit"), "new\n");
  EXPECT_EQ(StatOf(tmp_ / "real/unit").st_mode & 07777, 0640U);
  // No temporary file in either directory, though real/unit, the resolved target, lives in a
  // subdirectory.
  EXPECT_EQ(Entries(tmp_.path()), (std::vector<std::string>{"chain", "link", "real"}));
  EXPECT_EQ(Entries(tmp_ / "real"), std::vector<std::string>{"unit"});

  // A link to nothing yet gets its file made, as opening it would.
  ASSERT_EQ(symlink("real/later", (tmp_ / "dangling").c_str()), 0);
  // The link resolves to real/later, which doesn't exist yet; the file is created there and the
  // link is still a link afterwards.
  EXPECT_EQ(Replace(tmp_ / "dangling", "later\n"), "");
  EXPECT_EQ(ReadFile(tmp_ / "dangling"), "later\n");
  EXPECT_TRUE(S_ISLNK(StatOf(tmp_ / "dangling").st_mode));
}

TEST_F(AtomicFileTest, LinkLoopFailsToOpen) {
  ASSERT_EQ(symlink("b", (tmp_ / "a").c_str()), 0);
  ASSERT_EQ(symlink("a", (tmp_ / "b").c_str()), 0);
  // The two links name each other, so resolving fails with ELOOP in Open, and the listing shows
  // that nothing was created.
  EXPECT_EQ(Replace(tmp_ / "a", "x"),
            "open " + (tmp_ / "a") + ": too many levels of symbolic links");
  EXPECT_EQ(Entries(tmp_.path()), (std::vector<std::string>{"a", "b"}));
}

TEST_F(AtomicFileTest, OpenFailuresCreateNothing) {
  // Each of these fails in Open before any file is made; the path with a trailing slash is
  // reported exactly as it was passed.
  EXPECT_EQ(Replace(tmp_ / "missing/unit", "x"),
            "open " + (tmp_ / "missing/unit") + ": no such file or directory");
  testutil::MakeDirs(tmp_ / "dir");
  EXPECT_EQ(Replace(tmp_ / "dir", "x"), "open " + (tmp_ / "dir") + ": is a directory");
  EXPECT_EQ(Replace(tmp_ / "dir/", "x"), "open " + (tmp_ / "dir/") + ": is a directory");
  EXPECT_EQ(Entries(tmp_.path()), std::vector<std::string>{"dir"});
  EXPECT_TRUE(Entries(tmp_ / "dir").empty());
}

TEST_F(AtomicFileTest, DiscardKeepsOldFile) {
  const std::string path = tmp_ / "unit";
  WriteFile(path, "old\n");
  {
    Result<AtomicFile> opened = AtomicFile::Open(path);
    ASSERT_TRUE(opened.ok());
    AtomicFile file = std::move(opened).value();
    ASSERT_TRUE(file.Write("half of the n").ok());
    EXPECT_EQ(Entries(tmp_.path()).size(), 2U);  // the file and its stand-in
    // Going out of scope without Commit drops the new content.
  }
  EXPECT_EQ(ReadFile(path), "old\n");
  EXPECT_EQ(Entries(tmp_.path()), std::vector<std::string>{"unit"});

  Result<AtomicFile> opened = AtomicFile::Open(path);
  ASSERT_TRUE(opened.ok());
  AtomicFile file = std::move(opened).value();
  // After Discard the descriptor is closed, so a later Write fails in the "write PATH: TEXT" form
  // with EBADF.
  file.Discard();
  EXPECT_EQ(Entries(tmp_.path()), std::vector<std::string>{"unit"});
  EXPECT_EQ(file.Write("x").text(), "write " + path + ": bad file descriptor");
}

TEST_F(AtomicFileTest, EmptyContentEmptiesFile) {
  const std::string path = tmp_ / "unit";
  WriteFile(path, "old\n");
  Result<AtomicFile> opened = AtomicFile::Open(path);
  ASSERT_TRUE(opened.ok());
  // Commit without any Write still leaves an empty file in place of the old content.
  EXPECT_TRUE(std::move(opened).value().Commit().ok());
  EXPECT_EQ(ReadFile(path), "");
}

TEST_F(AtomicFileTest, WritesDevicesInPlace) {
  bool in_place = false;
  // A character device is written in place; afterwards /dev/null is still a character device, not
  // a regular file put over it.
  EXPECT_EQ(Replace("/dev/null", "discarded\n", &in_place), "");
  EXPECT_TRUE(in_place);
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

// Without root: where the directory can't take a new file, or the file's
// owner can't be handed on, the file is written in place and keeps what it
// had; where the file can't be written either, nothing changes.
TEST_F(AtomicFileTest, FallsBackToWritingInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up files for another account";
  // Lets the nobody account search the test directory to reach locked and open.
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  const std::string locked = tmp_ / "locked";  // only root may add files here
  const std::string open = tmp_ / "open";      // anyone may add files here
  testutil::MakeDirs(locked);
  testutil::MakeDirs(open);
  ASSERT_EQ(chmod(locked.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  // Writable by anyone in a directory only root may add to: an in-place case.
  WriteFile(locked + "/writable", "an old and long content\n", 0666);
  WriteFile(locked + "/readonly", "old\n", 0644);
  WriteFile(open + "/foreign", "an old and long content\n", 0666);
  // A directory anyone may add to, but the owner 1234:5678 can't be handed on by the nobody
  // account, so this file too is written in place.
  ASSERT_EQ(chown((open + "/foreign").c_str(), 1234, 5678), 0);
  // The account's own file that it may not write: replacing it would be
  // allowed by the directory, but writing it isn't.
  WriteFile(open + "/mine", "old\n", 0444);
  ASSERT_EQ(chown((open + "/mine").c_str(), kNobody, kNobody), 0);
  // Inode numbers taken beforehand show afterwards that the files were written in place and not
  // replaced.
  const ino_t writable_ino = StatOf(locked + "/writable").st_ino;
  const ino_t foreign_ino = StatOf(open + "/foreign").st_ino;

  EXPECT_EQ(
      RunAsNobody([&] {
        bool in_place = false;
        // Chained with && so the child exits 0 only if every check holds; a failing step stops the
        // ones after it. in_place is checked after each of the first two.
        return Replace(locked + "/writable", "new\n", &in_place).empty() && in_place &&
               Replace(open + "/foreign", "new\n", &in_place).empty() && in_place &&
               Replace(locked + "/readonly", "new\n") ==
                   "open " + locked + "/readonly: permission denied" &&
               Replace(locked + "/new", "new\n") == "open " + locked + "/new: permission denied" &&
               Replace(open + "/mine", "new\n") == "open " + open + "/mine: permission denied";
      }),
      0);

  EXPECT_EQ(ReadFile(locked + "/writable"), "new\n");
  EXPECT_EQ(StatOf(locked + "/writable").st_ino, writable_ino);
  EXPECT_EQ(ReadFile(open + "/foreign"), "new\n");
  const struct stat foreign = StatOf(open + "/foreign");
  EXPECT_EQ(foreign.st_ino, foreign_ino);
  EXPECT_EQ(foreign.st_uid, 1234U);
  EXPECT_EQ(foreign.st_gid, 5678U);
  EXPECT_EQ(ReadFile(locked + "/readonly"), "old\n");
  // Neither directory keeps a temporary file, from the in-place or from the failed cases.
  EXPECT_EQ(Entries(locked), (std::vector<std::string>{"readonly", "writable"}));
  EXPECT_EQ(ReadFile(open + "/mine"), "old\n");
  EXPECT_EQ(Entries(open), (std::vector<std::string>{"foreign", "mine"}));
}

}  // namespace
}  // namespace base
