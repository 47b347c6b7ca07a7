/*
 * Tests CleanPath against a table of inputs, and WorkingDir in a temporary tree that holds a
 * directory "real" and a symbolic link "link" to it. The fixture changes the process's working
 * directory and $PWD, so TearDown restores both after every test. Each expected path is either the
 * link's name, when $PWD is taken, or the real path with all links resolved, which is what getcwd
 * reports.
 */
#include "base/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

TEST(CleanPathTest, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//a//b/", "/a/b"},
      {"a/../..", ".."},
      {"/../a", "/a"},
      {"/..", "/"},
      {"a/./b/", "a/b"},
      {"./a", "a"},
      {"../../x", "../../x"},
      {"a/b/../../..", ".."},
      {"a/..", "."},
      {"../a/..", ".."},
      {"/a/b/../c/./d", "/a/c/d"},
      {"/root/pkg//data/../dist/a.zip", "/root/pkg/dist/a.zip"},
      {"abc", "abc"},
      {"...", "..."},
      {"a/..b/c", "a/..b/c"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base::CleanPath(in), want) << '"' << in << '"';
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

// Keeps the working directory and PWD of the test program, and puts both
// back afterwards.
class WorkingDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is kept open so that TearDown goes back to it by descriptor rather than by
    // name.
    saved_dir_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(saved_dir_, 0);
    if (const char* pwd = std::getenv("PWD")) saved_pwd_ = pwd;
    real_ = tmp_ / "real";
    link_ = tmp_ / "link";
    testutil::MakeDirs(real_);
    ASSERT_EQ(::symlink(real_.c_str(), link_.c_str()), 0);
    // tmp_ itself may lie under symbolic links, so the kernel's answer is compared with this fully
    // resolved path.
    real_resolved_ = RealPath(real_);
    ASSERT_FALSE(real_resolved_.empty());
  }
  void TearDown() override {
    EXPECT_EQ(::fchdir(saved_dir_), 0);
    ::close(saved_dir_);
    if (saved_pwd_) {
      ::setenv("PWD", saved_pwd_->c_str(), 1);
    } else {
      ::unsetenv("PWD");
    }
  }

  static void Enter(const std::string& dir, const char* pwd) {
    ASSERT_EQ(::chdir(dir.c_str()), 0) << dir;
    if (pwd != nullptr) {
      ::setenv("PWD", pwd, 1);
    } else {
      ::unsetenv("PWD");
    }
  }

  testutil::TempDir tmp_;
  std::string real_;
  std::string link_;
  std::string real_resolved_;

 private:
  int saved_dir_ = -1;
  std::optional<std::string> saved_pwd_;
};

TEST_F(WorkingDirTest, PwdNamingTheDirectoryIsTakenWithItsSymbolicLink) {
  Enter(real_, link_.c_str());
  auto wd = base::WorkingDir();
  ASSERT_TRUE(wd.ok()) << wd.error().text();
  EXPECT_EQ(wd.value(), link_);
}

TEST_F(WorkingDirTest, PwdIsCleaned) {
  // Cleaning is lexical, so "real/./../link" becomes "link"; the stat of the messy path also lands
  // on real, because real is a true directory.
  const std::string messy = tmp_.path() + "//real/./../link/";
  Enter(real_, messy.c_str());
  auto wd = base::WorkingDir();
  ASSERT_TRUE(wd.ok()) << wd.error().text();
  EXPECT_EQ(wd.value(), link_);
}

TEST_F(WorkingDirTest, StaleMissingRelativeOrUnsetPwdGivesTheKernelsPath) {
  const std::string missing = tmp_ / "gone";
  // Entered through the link, the kernel still reports the real path.
  for (const char* pwd :
       {tmp_.path().c_str(), missing.c_str(), ".", "real", "", (const char*)nullptr}) {
    Enter(link_, pwd);
    auto wd = base::WorkingDir();
    ASSERT_TRUE(wd.ok()) << wd.error().text();
    EXPECT_EQ(wd.value(), real_resolved_) << (pwd != nullptr ? pwd : "(unset)");
  }
}

TEST_F(WorkingDirTest, RemovedDirectoryFails) {
  const std::string gone = tmp_ / "gone";
  testutil::MakeDirs(gone);
  // With PWD naming the removed directory, its stat fails too, so no path can succeed.
  Enter(gone, gone.c_str());
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  auto wd = base::WorkingDir();
  ASSERT_FALSE(wd.ok());
  EXPECT_NE(wd.error().text().find("no such file or directory"), std::string::npos)
      << wd.error().text();
}

}  // namespace
