// The settings file as `kordo install` sees it: found or not, well-formed or
// not, and each setting taken from the component's section or from general.
//
// Every run has a search path of stub programs only. The stub tar prints its
// arguments and fails, so an installation stops at unpacking, before any
// owner change or rendering: nothing reaches the host's /etc or /usr.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/path.h"
#include "support/testutil.h"

namespace {

class SettingsE2E : public testing::Test {
 protected:
  SettingsE2E() {
    testutil::MakeDirs(bundle_);
    testutil::MakeDirs(bin_);
    for (const char* name : {"tar", "unzip", "chown"}) {
      testutil::WriteStub(bin_, name, std::string("echo ") + name + " \"$@\"\nexit 1\n");
    }
  }

  // Runs kordo in the bundle directory, as a shell started there would.
  [[nodiscard]] testutil::ProgramResult Kordo(const std::vector<std::string>& args) const {
    return testutil::RunKordo(args, bundle_, testutil::EnvWith({{"PATH", bin_}, {"PWD", bundle_}}));
  }

  void WriteSettings(const std::string& text) const {
    testutil::WriteFile(bundle_ + "/kordo.ini", text);
  }

  testutil::TempDir tmp_;
  const std::string root_ = base::CleanPath(tmp_.path());
  const std::string bundle_ = root_ + "/bundle";
  const std::string bin_ = root_ + "/bin";
};

TEST_F(SettingsE2E, MissingFileEndsInstallAllBeforeTheList) {
  const testutil::ProgramResult r = Kordo({"install", "all"});
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(
      testutil::IsFatalLine(r.err, "Config File \"kordo\" Not Found in \"[" + bundle_ + "]\""))
      << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(SettingsE2E, MissingFileEndsInstallOfANameAfterTheList) {
  // After "--" an option-like word is a component name like any other.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"install", "kordo-core"}, "[kordo-core]\n"},
      {{"install", "--", "-h"}, "[-h]\n"},
  };
  for (const auto& [args, list_line] : cases) {
    const testutil::ProgramResult r = Kordo(args);
    EXPECT_EQ(r.out, list_line);
    EXPECT_TRUE(
        testutil::IsFatalLine(r.err, "Config File \"kordo\" Not Found in \"[" + bundle_ + "]\""))
        << r.err;
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST_F(SettingsE2E, ParseErrorQuotesTheOffendingLine) {
  WriteSettings("[general]\nuser = kordo\n  kordo-core\r\n[kordo-core]\n");
  const testutil::ProgramResult r = Kordo({"install", "all"});
  EXPECT_EQ(r.out, "");
  // The line keeps its own line end, which ends the log line.
  EXPECT_TRUE(testutil::IsFatalLine(
      r.err, "While parsing config: key-value delimiter not found: kordo-core\r\n"))
      << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(SettingsE2E, OnlyGeneralGivesAnEmptyList) {
  WriteSettings("[general]\nuser = kordo\nsrcname = a.tar.gz\n");
  const testutil::ProgramResult r = Kordo({"install", "all"});
  EXPECT_EQ(r.out, "[]\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);
}

TEST_F(SettingsE2E, KeysBeforeTheFirstHeaderListDefault) {
  WriteSettings("srcname = default.tar.gz\ninstallDir = " + root_ +
                "/inst\n[general]\nuser = kordo\n[empty]\n");
  const testutil::ProgramResult r = Kordo({"install", "all"});
  EXPECT_EQ(r.out, "[default]\n");
  EXPECT_TRUE(testutil::IsFatalLine(r.err, "tar --no-same-owner -xf " + bundle_ +
                                               "/default.tar.gz -C " + root_ +
                                               "/inst\nexit status 1"))
      << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

// The component's own section lacks srcname and leaves sysDir empty, so both
// come from general; its own installDir wins over general's.
TEST_F(SettingsE2E, MissingOrEmptySettingsFallBackToGeneral) {
  WriteSettings("base = " + root_ +
                "\n"
                "[general]\n"
                "user = kordo\n"
                "srcname = general.tar.gz\n"
                "installDir = %(base)s/general\n"
                "sysDir = pkgs\n"
                "[Kordo-Core]\n"
                "installDir = %(base)s/core\n"
                "sysDir =\n");
  const std::string tar_line = "tar --no-same-owner -xf " + bundle_ + "/pkgs/general.tar.gz -C " +
                               root_ + "/core\nexit status 1";
  for (const char* name : {"kordo-core", "KORDO-CORE"}) {
    const testutil::ProgramResult r = Kordo({"install", name});
    EXPECT_EQ(r.out, "[" + std::string(name) + "]\n");
    EXPECT_TRUE(testutil::IsFatalLine(r.err, tar_line)) << r.err;
    EXPECT_EQ(r.exit_code, 1);
  }
  // A name without a section of its own takes everything from general.
  const testutil::ProgramResult r = Kordo({"install", "kordo-agent"});
  EXPECT_TRUE(testutil::IsFatalLine(r.err, "tar --no-same-owner -xf " + bundle_ +
                                               "/pkgs/general.tar.gz -C " + root_ +
                                               "/general\nexit status 1"))
      << r.err;
}

}  // namespace
