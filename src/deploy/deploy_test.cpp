/*
 * Tests Component::Install from unpacking through rendering, each run in a forked child so that a
 * fatal end shows up as exit status and stderr instead of ending the test. The fixture points
 * HostPath at a temporary host root and puts stub tar, unzip and chown scripts first on PATH; the
 * stubs only append their command lines to a calls file. Tests then check the order of steps, the
 * rendered files, their mode bits, and that no other entries appear in the host directories. SetUp
 * must run before WriteSupportFiles, because it sets support_ and creates that directory.
 */
#include "deploy/deploy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/path.h"
#include "deploy/copyfile_testing.h"
#include "deploy/hostpaths.h"
#include "support/testutil.h"

namespace deploy {
namespace {

using testing::Entries;
using testing::kDoneLine;
using testing::ModeOf;
using testing::Outcome;
using testing::RunInChild;
using testutil::IsFatalLine;
using testutil::MakeDirs;
using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;
using testutil::WriteStub;

// Builds the expected stdout of several renders, one completion line each; a count of zero or less
// gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// A host under a temporary root, an installation directory with its
// support files, and stub tar, unzip and chown programs that only note how
// they were called.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // From here on HostPath("/etc/init.d/x") names tmp_/host/etc/init.d/x, so nothing reaches the
    // real host; TearDown clears it again.
    SetHostRootForTesting(tmp_ / "host");
    MakeDirs(tmp_ / "host/etc/profile.d");
    MakeDirs(tmp_ / "host/usr/lib/systemd/system");
    MakeDirs(tmp_ / "host/etc/init.d");
    MakeDirs(tmp_ / "bin");
    for (const char* program : {"tar", "unzip", "chown"}) {
      // Each stub appends with ">>", so successive calls pile up in one file in the order they
      // ran.
      WriteStub(tmp_ / "bin", program,
                std::string("echo \"") + program + " $*\" >> '" + (tmp_ / "calls") + "'");
    }
    component_.Name = "kordo-core";
    component_.SrcName = "kordo-core.tar.gz";
    component_.InstallPath = tmp_ / "inst";
    component_.SrcDir = "pkgs";
    component_.User = "kordo";
    support_ = component_.InstallPath + "/kordo/support-files/";
    MakeDirs(support_);
  }
  void TearDown() override { SetHostRootForTesting(""); }

  // The support files of the common case; each names its own file so that
  // a mix-up shows.
  void WriteSupportFiles() {
    // Each file carries its own name in its text, has a CRLF first line and one "/opt". README and
    // pgsql.conf are neither unit files nor init scripts, and x.service is a directory; none of
    // them is expected at the host.
    for (const char* name :
         {"kordo_env.sh", "b.service", "a.service", "pgsql", "pgsql.conf", "README"}) {
      WriteFile(support_ + name, std::string("# ") + name + "\r\nHOME=/opt/" + name + "\n");
    }
    MakeDirs(support_ + "x.service");
    // The db.service link resolves from inst/kordo/support-files to inst/db-unit. That text has no
    // final newline, so its rendering gains one.
    WriteFile(component_.InstallPath + "/db-unit", "ExecStart=/opt/db/bin/db");
    ASSERT_EQ(symlink("../../db-unit", (support_ + "db.service").c_str()), 0);
  }

  // With InstallPath /t/inst, Rendered("a.service") is "# a.service\nHOME=/t/inst/a.service\n":
  // the CR is dropped and "/opt" is replaced.
  std::string Rendered(const std::string& name) const {
    return "# " + name + "\nHOME=" + component_.InstallPath + "/" + name + "\n";
  }

  Outcome Install(mode_t mask = 022) {
    return RunInChild([&] {
      // The umask and PATH are set only in the child, so the test process keeps its own.
      umask(mask);
      setenv("PATH", (tmp_ / "bin").c_str(), 1);
      component_.Install();
    });
  }

  std::string Calls() const {
    // The calls file exists only once some stub has run, so no calls reads as an empty string.
    return testutil::Exists(tmp_ / "calls") ? ReadFile(tmp_ / "calls") : "";
  }

  TempDir tmp_;
  Component component_;
  std::string support_;
};

TEST_F(InstallTest, UnpacksHandsOverAndRendersSupportFiles) {
  WriteSupportFiles();
  const std::string script = HostPath("/etc/init.d/pgsql");
  WriteFile(script, "old\n", 0700);

  Outcome r = Install(077);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // kordo_env.sh, a.service, b.service, db.service, pgsql.
  EXPECT_EQ(r.out, Repeat(kDoneLine, 5));
  const std::string cwd = base::WorkingDir().value();
  // The tar stub is given the archive as the working directory plus SrcDir plus SrcName, and the
  // chown stub is given the component's tree recursively.
  EXPECT_EQ(Calls(), "tar --no-same-owner -xf " + cwd + "/pkgs/kordo-core.tar.gz -C " +
                         component_.InstallPath + "\nchown kordo:kordo " + component_.InstallPath +
                         "/kordo-core -R\n");
  EXPECT_EQ(ReadFile(HostPath("/etc/profile.d/kordo_env.sh")), Rendered("kordo_env.sh"));
  EXPECT_EQ(ReadFile(HostPath("/usr/lib/systemd/system/a.service")), Rendered("a.service"));
  EXPECT_EQ(ReadFile(HostPath("/usr/lib/systemd/system/b.service")), Rendered("b.service"));
  EXPECT_EQ(ReadFile(HostPath("/usr/lib/systemd/system/db.service")),
            "ExecStart=" + component_.InstallPath + "/db/bin/db\n");
  EXPECT_EQ(ReadFile(script), Rendered("pgsql"));
  EXPECT_EQ(ModeOf(script), 0655U);
  EXPECT_EQ(ModeOf(HostPath("/usr/lib/systemd/system/a.service")), 0600U);  // 0644 less umask 077
  // Nothing else arrived anywhere, and nothing was left behind.
  EXPECT_EQ(Entries(tmp_ / "host/etc/profile.d"), std::vector<std::string>{"kordo_env.sh"});
  EXPECT_EQ(Entries(tmp_ / "host/usr/lib/systemd/system"),
            (std::vector<std::string>{"a.service", "b.service", "db.service"}));
  EXPECT_EQ(Entries(tmp_ / "host/etc/init.d"), std::vector<std::string>{"pgsql"});

  // Installing again gives the same files; the init script's bits are set
  // again whatever they had become and whatever the umask is.
  ASSERT_EQ(chmod(script.c_str(), 04777), 0);
  // The umask is 0 and the script now has 04777, yet it comes back as 0655, because Install sets
  // the bits explicitly after rendering.
  r = Install(0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Repeat(kDoneLine, 5));
  EXPECT_EQ(ReadFile(script), Rendered("pgsql"));
  EXPECT_EQ(ModeOf(script), 0655U);
  EXPECT_EQ(ReadFile(HostPath("/usr/lib/systemd/system/b.service")), Rendered("b.service"));
}

// The environment script comes first, then the listing in byte order: a
// failure at b.service leaves what came before it rendered and what comes
// after it untouched.
TEST_F(InstallTest, RendersInOrderAndStopsAtFailure) {
  WriteSupportFiles();
  const std::string blocked = HostPath("/usr/lib/systemd/system/b.service");
  // A directory at the destination makes its open fail. In byte order kordo_env.sh and a.service
  // come before b.service, hence two completion lines; db.service and pgsql come after it and
  // never arrive.
  MakeDirs(blocked);

  Outcome r = Install();

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Repeat(kDoneLine, 2));
  EXPECT_TRUE(IsFatalLine(r.err, "open " + blocked + ": is a directory")) << r.err;
  EXPECT_EQ(ReadFile(HostPath("/etc/profile.d/kordo_env.sh")), Rendered("kordo_env.sh"));
  EXPECT_EQ(ReadFile(HostPath("/usr/lib/systemd/system/a.service")), Rendered("a.service"));
  EXPECT_EQ(Entries(tmp_ / "host/usr/lib/systemd/system"),
            (std::vector<std::string>{"a.service", "b.service"}));
  EXPECT_TRUE(Entries(tmp_ / "host/etc/init.d").empty());
}

// Only names ending in ".service" exactly, and "pgsql" exactly, are placed;
// pgsql.service is a unit file and keeps its bits.
TEST_F(InstallTest, ServiceSuffixComesBeforeInitScript) {
  // Only kordo_env.sh and pgsql.service are placed, giving two completion lines. Case differences
  // and other suffixes keep a name out.
  for (const char* name : {"kordo_env.sh", "pgsql.service", "A.SERVICE", "pgsql.sh", "Pgsql"}) {
    WriteFile(support_ + name, std::string("# ") + name + "\r\nHOME=/opt/" + name + "\n");
  }
  const std::string unit = HostPath("/usr/lib/systemd/system/pgsql.service");
  WriteFile(unit, "old\n", 0600);

  Outcome r = Install();

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Repeat(kDoneLine, 2));
  EXPECT_EQ(ReadFile(unit), Rendered("pgsql.service"));
  // A unit file that already exists keeps its 0600, because only init scripts get a chmod.
  EXPECT_EQ(ModeOf(unit), 0600U);
  EXPECT_EQ(Entries(tmp_ / "host/usr/lib/systemd/system"),
            std::vector<std::string>{"pgsql.service"});
  EXPECT_TRUE(Entries(tmp_ / "host/etc/init.d").empty());
}

TEST_F(InstallTest, ChownFailureEndsBeforeRendering) {
  WriteSupportFiles();
  // This chown fails, so the fatal line is the fixed prefix given to Fatal, followed by the stub's
  // output and its exit status.
  WriteStub(tmp_ / "bin", "chown",
            "echo \"chown: cannot access '$2': No such file or directory\"\nexit 1");

  Outcome r = Install();

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(IsFatalLine(r.err, "这里有错误chown: cannot access '" + component_.InstallPath +
                                     "/kordo-core': No such file or directory\nexit status 1"))
      << r.err;
  EXPECT_TRUE(Entries(tmp_ / "host/etc/profile.d").empty());
}

TEST_F(InstallTest, UnpackFailureEndsBeforeOwnerChange) {
  WriteSupportFiles();
  WriteStub(tmp_ / "bin", "tar", "echo 'tar: kordo-core.tar.gz: Cannot open'\nexit 2");
  Outcome r = Install();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(IsFatalLine(r.err, "tar: kordo-core.tar.gz: Cannot open\nexit status 2")) << r.err;
  // The failing tar stub does not log, and chown was never reached, so the calls file stays
  // absent.
  EXPECT_EQ(Calls(), "");  // chown never ran

  // This suffix is rejected before any program runs, with the message naming the accepted archive
  // forms.
  component_.SrcName = "kordo-core.tgz";
  r = Install();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(IsFatalLine(r.err, "检查压缩文件是否是 \" .tar.gz\" 或 \".zip\" 形式。")) << r.err;
  EXPECT_EQ(Calls(), "");
  EXPECT_TRUE(Entries(tmp_ / "host/etc/profile.d").empty());
}

TEST_F(InstallTest, MissingEnvironmentScriptStopsAfterOwnerChange) {
  // No support files exist here, so rendering stops when kordo_env.sh can't be opened, after chown
  // has already run.
  Outcome r = Install();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(IsFatalLine(r.err, "open " + support_ + "kordo_env.sh: no such file or directory"))
      << r.err;
  EXPECT_NE(Calls().find("chown "), std::string::npos);
}

// Run by an account that may write the init script but not change its bits:
// the script is rendered, then setting its bits ends the program.
TEST_F(InstallTest, ChmodFailureNamesInitScript) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up files for another account";
  WriteSupportFiles();
  // The temporary tree becomes traversable by nobody, and profile.d becomes writable so
  // kordo_env.sh can be created there. The other destinations and the calls file are made 0666
  // beforehand so that nobody can write them in place.
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((tmp_ / "host/etc/profile.d").c_str(), 0777), 0);
  const std::string script = HostPath("/etc/init.d/pgsql");
  WriteFile(script, "old\n", 0666);
  WriteFile(HostPath("/usr/lib/systemd/system/a.service"), "", 0666);
  WriteFile(HostPath("/usr/lib/systemd/system/b.service"), "", 0666);
  WriteFile(HostPath("/usr/lib/systemd/system/db.service"), "", 0666);
  WriteFile(tmp_ / "calls", "", 0666);

  Outcome r = RunInChild([&] {
    testing::BecomeNobody();
    setenv("PATH", (tmp_ / "bin").c_str(), 1);
    component_.Install();
  });

  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, Repeat(kDoneLine, 5));
  EXPECT_TRUE(IsFatalLine(r.err, "chmod " + script + ": operation not permitted")) << r.err;
  EXPECT_EQ(ReadFile(script), Rendered("pgsql"));
  // chmod fails because nobody does not own the script, so the rendered text is in place while its
  // bits stay 0666.
  EXPECT_EQ(ModeOf(script), 0666U);
}

TEST(ComponentTest, UninstallAndReinstallDoNothing) {
  TempDir tmp;
  // The fields are filled in declaration order: Name, SrcName, InstallPath, SrcDir, User.
  Component c{"kordo-core", "kordo-core.tar.gz", tmp.path(), "pkgs", "kordo"};
  Outcome r = RunInChild([&] {
    // With an empty PATH no outside program could run, so the empty output and the empty directory
    // show that neither call does anything.
    setenv("PATH", "", 1);
    c.Uninstall();
    c.Reinstall();
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

}  // namespace
}  // namespace deploy
