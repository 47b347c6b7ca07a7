/*
 * Runs the support-file check against a real installation tree under a temporary directory, as
 * root so that files can be given other owners, with the host's account files redirected there. A
 * fixture builds the tree as unpacking leaves it. Each table case changes one thing, rebuilds the
 * tree and compares the whole error text. Further tests show that opening a file for rendering
 * repeats the check on what was opened, that a missing tree passes, and how TrustedIdsOf reads the
 * account files.
 */
#include "deploy/checkSupportFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/path.h"
#include "deploy/hostpaths.h"
#include "support/testutil.h"

namespace deploy {
namespace {

using testutil::MakeDirs;
using testutil::WriteFile;

// The account's uid and primary group as the passwd file written in SetUp gives them; kNamedGroup
// is the gid of the group file's entry named kordo, and kStranger appears in neither file.
constexpr uid_t kAccount = 1001;
constexpr gid_t kAccountGroup = 1001;
constexpr gid_t kNamedGroup = 1002;  // the group named like the account
constexpr uid_t kStranger = 1234;

// An installation directory as unpacking leaves it, owned by root, with
// the host's account files under a temporary root.
class CheckSupportFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only a privileged process may give a file to another owner, so without root the fixture's
    // tests are skipped rather than failed.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
    SetHostRootForTesting(root_ + "/host");
    MakeDirs(root_ + "/host/etc");
    WriteFile(root_ + "/host/etc/passwd",
              "root:x:0:0::/root:/bin/sh\nkordo:x:1001:1001::/home/kordo:/bin/sh\n");
    // Group 1001 is named users, not kordo, so the two trusted account groups come from different
    // sources: 1001 as the account's primary group in passwd, 1002 as the group named like the
    // account.
    WriteFile(root_ + "/host/etc/group", "root:x:0:\nusers:x:1001:\nkordo:x:1002:\n");
    component_.InstallPath = root_ + "/inst";
    component_.User = "kordo";
    MakeDirs(support_);
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    // The first three are names that are rendered, so the check looks at them; README is not, so
    // its owner never matters.
    for (const char* name : {"kordo_env.sh", "a.service", "pgsql", "README"}) {
      WriteFile(support_ + name, "x\n");
    }
  }
  // Clears the redirection made in SetUp so that later tests read the host's own files.
  void TearDown() override { SetHostRootForTesting(""); }

  // Reduces a Status to one string so each case compares a single value: "ok", or the full error
  // text.
  [[nodiscard]] std::string Check() const {
    const base::Status s = CheckSupportFiles(component_);
    return s.ok() ? "ok" : std::string(s.text());
  }

  // tmp_ is declared before the paths so it is constructed first; root_ reads its path during
  // member initialization, and moving it below them would read a directory not made yet.
  testutil::TempDir tmp_;
  const std::string root_ = base::CleanPath(tmp_.path());
  const std::string inst_ = root_ + "/inst";
  const std::string support_ = inst_ + "/kordo/support-files/";
  Component component_;
};

TEST_F(CheckSupportFilesTest, TrustsRootAndTheAccountAlone) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string want;  // "ok", or the error with @S@ for the support directory
  };
  // lchown changes a link itself rather than what it points to, so links can be given owners;
  // chmod in mode follows links.
  auto own = [](const std::string& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
  };
  auto mode = [](const std::string& path, mode_t m) { ASSERT_EQ(chmod(path.c_str(), m), 0); };
  const std::string s = support_;
  const Case cases[] = {
      {"as unpacked", [] {}, "ok"},
      {"the account's files and directories",
       [&] {
         // The installation directory owned by the account and its primary group, and a unit file
         // group-writable by the group named kordo: both groups are trusted, so this passes.
         own(inst_, kAccount, kAccountGroup);
         own(s + "a.service", kAccount, kNamedGroup);
         mode(s + "a.service", 0664);
       },
       "ok"},
      {"group-writable for root's group", [&] { mode(s + "pgsql", 0775); }, "ok"},
      {"a file the service never renders", [&] { own(s + "README", kStranger, kStranger); }, "ok"},
      {"a file owned by a stranger", [&] { own(s + "a.service", kStranger, 0); },
       "untrusted " + s + "a.service: owned by uid 1234, not by root or kordo"},
      {"the environment script writable by others", [&] { mode(s + "kordo_env.sh", 0646); },
       "untrusted " + s + "kordo_env.sh: writable by others"},
      {"the installation directory owned by a stranger", [&] { own(inst_, kStranger, kStranger); },
       "untrusted " + inst_ + ": owned by uid 1234, not by root or kordo"},
      {"the support directory writable by a stranger's group",
       [&] {
         // Owner root but group stranger: the group write bit makes the directory untrusted even
         // though its owner is trusted.
         own(s, 0, kStranger);
         mode(s, 0775);
       },
       "untrusted " + inst_ +
           "/kordo/support-files: writable by group 1234, which is not the "
           "group of root or kordo"},
      {"the kordo directory writable by all, sticky or not", [&] { mode(inst_ + "/kordo", 01777); },
       "untrusted " + inst_ + "/kordo: writable by others"},
      {"a link to a sibling",
       [&] {
         // pgsql becomes a relative link to a.service beside it; it resolves inside the
         // installation directory, so it passes.
         ASSERT_EQ(unlink((s + "pgsql").c_str()), 0);
         ASSERT_EQ(symlink("a.service", (s + "pgsql").c_str()), 0);
       },
       "ok"},
      {"a link to a file elsewhere in the installation directory",
       [&] {
         WriteFile(inst_ + "/unit", "x\n");
         // From inst/kordo/support-files, ../../unit resolves to inst/unit, which is still inside
         // the installation directory.
         ASSERT_EQ(symlink("../../unit", (s + "b.service").c_str()), 0);
       },
       "ok"},
      {"a link out of the installation directory",
       [&] { ASSERT_EQ(symlink("/etc/shadow", (s + "leak.service").c_str()), 0); },
       "untrusted " + s +
           "leak.service: a symbolic link to /etc/shadow, outside the "
           "installation directory " +
           inst_},
      {"a link to a device",
       [&] { ASSERT_EQ(symlink("/dev/zero", (s + "zero.service").c_str()), 0); },
       "untrusted " + s +
           "zero.service: a symbolic link to /dev/zero, outside the "
           "installation directory " +
           inst_},
      {"a FIFO",
       [&] {
         // A FIFO replaces pgsql and is refused for its kind, even though its owner, root, is
         // trusted.
         ASSERT_EQ(unlink((s + "pgsql").c_str()), 0);
         ASSERT_EQ(mkfifo((s + "pgsql").c_str(), 0644), 0);
       },
       "untrusted " + s + "pgsql: a FIFO, not a regular file"},
      {"missing files and directories are left to rendering",
       [&] {
         // The environment script removed, a dangling link c.service and a directory named like a
         // unit file: none fails the check, since rendering reports them.
         ASSERT_EQ(unlink((s + "kordo_env.sh").c_str()), 0);
         ASSERT_EQ(symlink("gone", (s + "c.service").c_str()), 0);
         MakeDirs(s + "d.service");
       },
       "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp rebuilds the tree and rewrites the account files; removing inst_ at the end of each
    // case keeps one case's change out of the next.
    SetUp();  // a fresh installation directory for each case
    c.change();
    EXPECT_EQ(Check(), c.want);
    std::filesystem::remove_all(inst_);
  }
}

// What the check saw may change before the file is rendered: the file that
// rendering opens is checked again.
TEST_F(CheckSupportFilesTest, RenderingChecksTheFileItOpens) {
  // The tree passes the check first, so each refusal below comes from OpenSupportFile itself.
  ASSERT_EQ(Check(), "ok");
  // Maps the two ways of failing: a set refused status yields its text, and a negative descriptor
  // with refused still ok yields "open failed".
  const auto open = [&](const std::string& name) {
    base::Status refused;
    const int fd = OpenSupportFile(component_, support_ + name, &refused);
    if (fd >= 0) close(fd);
    return refused.ok() ? (fd >= 0 ? "ok" : "open failed") : std::string(refused.text());
  };
  EXPECT_EQ(open("a.service"), "ok");
  // An absent file fails to open without being refused.
  EXPECT_EQ(open("missing.service"), "open failed");

  // The file the earlier check passed is swapped, between check and opening, for a link leading
  // out of the installation directory.
  ASSERT_EQ(unlink((support_ + "a.service").c_str()), 0);
  ASSERT_EQ(symlink("/etc/hostname", (support_ + "a.service").c_str()), 0);
  EXPECT_EQ(open("a.service"), "untrusted " + support_ +
                                   "a.service: a symbolic link to /etc/hostname, outside the "
                                   "installation directory " +
                                   inst_);
  ASSERT_EQ(lchown((support_ + "pgsql").c_str(), kStranger, kStranger), 0);
  EXPECT_EQ(open("pgsql"),
            "untrusted " + support_ + "pgsql: owned by uid 1234, not by root or kordo");
  ASSERT_EQ(mkfifo((support_ + "f.service").c_str(), 0644), 0);
  EXPECT_EQ(open("f.service"), "untrusted " + support_ + "f.service: a FIFO, not a regular file");
  // With an empty account only root is trusted, and the message names root alone.
  component_.User = "";
  EXPECT_EQ(open("pgsql"), "untrusted " + support_ + "pgsql: owned by uid 1234, not by root");
}

TEST_F(CheckSupportFilesTest, NoSupportDirectoryIsNoConcernOfTheCheck) {
  // Without the kordo directory, and then without the installation directory, the check passes and
  // leaves the absence to rendering.
  std::filesystem::remove_all(inst_ + "/kordo");
  EXPECT_EQ(Check(), "ok");
  std::filesystem::remove_all(inst_);
  EXPECT_EQ(Check(), "ok");
}

// Needs no root: it only reads the account files it writes under the temporary root.
TEST(TrustedIdsOf, RootTheAccountItsGroupAndTheGroupOfItsName) {
  testutil::TempDir tmp;
  const std::string root = base::CleanPath(tmp.path());
  SetHostRootForTesting(root);
  MakeDirs(root + "/etc");
  // A line without fields and an unrelated account sit beside the kordo line; neither adds an id
  // to the result.
  WriteFile(root + "/etc/passwd", "kordo:x:1001:1001::/h:/s\nbroken\nother:x:7:7::/h:/s\n");
  WriteFile(root + "/etc/group", "kordo:x:1002:\n");
  const TrustedIds ids = TrustedIdsOf("kordo");
  // Owners are root and the account's uid; groups add the primary gid 1001 from passwd and the gid
  // 1002 of the group named kordo.
  EXPECT_EQ(ids.owners, (std::vector<uid_t>{0, 1001}));
  EXPECT_EQ(ids.groups, (std::vector<gid_t>{0, 1001, 1002}));
  // An account the files don't know: a number stands for itself, as chown
  // takes it; a name for nothing.
  EXPECT_EQ(TrustedIdsOf("4321").owners, (std::vector<uid_t>{0, 4321}));
  EXPECT_EQ(TrustedIdsOf("ghost").owners, (std::vector<uid_t>{0}));
  EXPECT_EQ(TrustedIdsOf("").owners, (std::vector<uid_t>{0}));
  // Reset by hand, as this test has no fixture TearDown.
  SetHostRootForTesting("");
}

}  // namespace
}  // namespace deploy
