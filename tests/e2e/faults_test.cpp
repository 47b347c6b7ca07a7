// Faults and hostile input: kordo on a broken host (a full disk, a read-only
// /etc, host files missing or read-only, an unprivileged account, programs
// missing, crashing or printing 256 MB, a removed working directory, no
// PATH) and on hostile bytes (invalid UTF-8, NUL bytes, 10 MB lines, a
// 100,000-line continuation). A failure ends with its exact fatal log line
// and exit status 1, and leaves no host file half-written: a destination that
// could not be replaced keeps its old content.
//
// Whatever could reach a host path runs inside tools/sandbox, many steps to
// one sandbox start (each start costs seconds). Every kordo run of a step
// is framed by snapshots of the host files the run watches, taken inside the
// sandbox and read back from its kept upper layers. Cases that end before
// anything could be written run kordo directly, with stub programs that fail.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/path.h"
#include "support/sandbox_driver.h"
#include "support/sandbox_run.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using sandboxrun::Describe;
using sandboxrun::Facts;
using sandboxrun::Head;
using sandboxrun::HostProgram;
using sandboxrun::ReplaceAll;
using sandboxrun::SameFile;
using sandboxrun::ShellQuote;
using sandboxrun::Step;
using testutil::Cat;
using testutil::Repeat;
using Words = std::vector<std::string>;

constexpr char kInitDone[] = "系统初始化完成。。。\n";
constexpr char kCopyDone[] = "文件copy 完成\n";
constexpr char kArchiveForm[] = "检查压缩文件是否是 \" .tar.gz\" 或 \".zip\" 形式。";
constexpr char kNotFoundNowhere[] = "Config File \"kordo\" Not Found in \"[]\"";
constexpr size_t kTenMegabytes = size_t{10} << 20;
// Stands for the standard output of a run whose working directory is gone.
constexpr char kLost[] = "(the two ERROR lines)";

// What standard output holds when the working directory is gone: the two
// ERROR lines, then the search runs relative to the lost directory.
const std::regex kLostWorkingDirectory(
    R"(ERROR \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Couldn't discover absolute path\n)"
    R"(ERROR \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} [^\n]*: no such file or directory\n)");

// ---------------------------------------------------------------------------
// Bad input that ends the run before anything is written: run directly.

// Every run has a search path of stubs that print how they were called and
// fail, so no run gets past unpacking and nothing reaches the host.
class BadInput : public testing::Test {
 protected:
  BadInput() {
    testutil::MakeDirs(bundle_);
    testutil::MakeDirs(bin_);
    for (const char* name : {"tar", "unzip", "chown"}) {
      testutil::WriteStub(
          bin_, name,
          std::string("printf %s ") + name + "\nprintf ' %s' \"$@\"\nprintf '\\n'\nexit 1\n");
    }
  }

  // Runs kordo in dir, as a shell started there would.
  [[nodiscard]] testutil::ProgramResult Kordo(const Words& args, const std::string& dir) const {
    return testutil::RunKordo(args, dir, testutil::EnvWith({{"PATH", bin_}, {"PWD", dir}}));
  }

  // A settings case: the file's text, the command line, and what follows.
  struct Case {
    const char* what;
    std::string settings;
    Words args;
    std::string out;
    std::string fatal;
  };

  void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    testutil::WriteFile(bundle_ + "/kordo.ini", c.settings);
    const testutil::ProgramResult r = Kordo(c.args, bundle_);
    EXPECT_TRUE(r.out == c.out) << Head(r.out);
    EXPECT_TRUE(testutil::IsFatalLine(r.err, c.fatal)) << Head(r.err);
    EXPECT_EQ(r.exit_code, 1);
  }

  testutil::TempDir tmp_;
  const std::string root_ = base::CleanPath(tmp_.path());
  const std::string bundle_ = root_ + "/bundle";
  const std::string bin_ = root_ + "/bin";
  // The settings every case starts from: nothing could be installed there.
  const std::string general_ = "[general]\ninstallDir = /nonexistent\nsysDir = packages\n";
  const std::string archives_ = bundle_ + "/packages/";
};

// Bytes that are not UTF-8, and NUL bytes, go through as they are: into
// the component list, into program arguments (which can't hold a NUL, so
// the program is not started), and into the quoted offending line.
TEST_F(BadInput, InvalidUtf8AndNulBytesInSettings) {
  const std::string unpack_a =
      "tar --no-same-owner -xf " + archives_ + "a\xfe.tar.gz -C /nonexistent\nexit status 1";
  const Case cases[] = {
      {"invalid UTF-8 in a section name and a value",
       general_ + "[K\xff-A]\nsrcname = a\xfe.tar.gz\n",
       {"install", "all"},
       "[k\xff-a]\n",
       unpack_a},
      {"the same name typed with its capitals",
       general_ + "[K\xff-A]\nsrcname = a\xfe.tar.gz\n",
       {"install", "K\xff-A"},
       "[K\xff-A]\n",
       unpack_a},
      {"an invalid UTF-8 name without a section",
       general_,
       {"install", "\xff"},
       "[\xff]\n",
       kArchiveForm},
      {"NUL in an archive name",
       general_ + "srcname = k\0.tar.gz\n"s,
       {"install", "x"},
       "[x]\n",
       "fork/exec " + bin_ + "/tar: invalid argument"},
      {"NUL in a section name",
       general_ + "[x\0y]\nsrcname = s.zip\n"s,
       {"install", "all"},
       "[x\0y]\n"s,
       "unzip -o " + archives_ + "s.zip -d /nonexistent\nexit status 1"},
      {"NUL in a line without delimiter",
       "[general]\na\0b\n"s,
       {"install", "all"},
       "",
       "While parsing config: key-value delimiter not found: a\0b\n"s},
      {"NUL and invalid UTF-8 in an unclosed header",
       "[a\0\xff\n"s,
       {"install", "k"},
       "[k]\n",
       "While parsing config: unclosed section: [a\0\xff\n"s},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(BadInput, HugeLinesAndLongContinuations) {
  const std::string line(kTenMegabytes, 'x');
  const std::string joined = Repeat("x", 100000);
  const Case cases[] = {
      {"a 10 MB line without delimiter",
       "[general]\n" + line + "\n",
       {"install", "all"},
       "",
       "While parsing config: key-value delimiter not found: " + line + "\n"},
      {"a 10 MB unclosed section header",
       "[" + line + "\n",
       {"install", "all"},
       "",
       "While parsing config: unclosed section: [" + line + "\n"},
      // An argument longer than the system takes: the program can't start.
      {"a 10 MB archive name",
       general_ + "srcname = " + line + ".tar.gz\n",
       {"install", "x"},
       "[x]\n",
       "fork/exec " + bin_ + "/tar: argument list too long"},
      {"a 10 MB component name from the settings",
       general_ + "[" + line + "]\nsrcname = a.zip\n",
       {"install", "all"},
       "[" + line + "]\n",
       "unzip -o " + archives_ + "a.zip -d /nonexistent\nexit status 1"},
      {"a value continued over 100,000 lines",
       general_ + "srcname = k\\\n" + Repeat("x\\\n", 100000) + ".tar.gz\n",
       {"install", "x"},
       "[x]\n",
       "tar --no-same-owner -xf " + archives_ + "k" + joined +
           ".tar.gz -C /nonexistent\nexit status 1"},
      {"100,000 continued lines running into the end of the file",
       general_ + "srcname = a.zip\nuser = k\\\n" + Repeat(" x \\\n", 100000),
       {"install", "x"},
       "[x]\n",
       "unzip -o " + archives_ + "a.zip -d /nonexistent\nexit status 1"},
  };
  for (const Case& c : cases) Check(c);
}

// A working directory whose name is not UTF-8 is quoted with escapes in the
// not-found text.
TEST_F(BadInput, InvalidUtf8WorkingDirectoryIsEscapedWhenQuoted) {
  const std::string dir = root_ + "/b\xff\x01";
  testutil::MakeDirs(dir);
  const testutil::ProgramResult r = Kordo({"install", "all"}, dir);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(testutil::IsFatalLine(
      r.err, "Config File \"kordo\" Not Found in \"[" + root_ + "/b\\xff\\x01]\""))
      << r.err;
  EXPECT_EQ(r.exit_code, 1);
}

// Command words that are not UTF-8: escaped where the front end quotes
// them, raw where it writes them as they are.
TEST(BadArguments, InvalidUtf8CommandWords) {
  testutil::TempDir empty;
  auto run = [&](const Words& args) {
    return testutil::RunKordo(args, empty.path(),
                              testutil::EnvWith({{"BASH_COMP_DEBUG_FILE", std::nullopt}}));
  };
  // The same reports for ordinary words, to compare with.
  const testutil::ProgramResult topic = run({"help", "foo"});
  const testutil::ProgramResult flag = run({"--bogus"});
  ASSERT_TRUE(topic.err.starts_with("Unknown help topic [`foo`]\n")) << topic.err;
  ASSERT_TRUE(flag.err.starts_with("Error: unknown flag: --bogus\n")) << flag.err;

  struct Case {
    Words args;
    std::string out;
    std::string err;
    int status;
  };
  const Case cases[] = {
      {{"\xff"},
       "unknown command \"\\xff\" for \"kordo\"\n",
       "Error: unknown command \"\\xff\" for \"kordo\"\nRun 'kordo --help' for usage.\n",
       1},
      // Two bytes from "init": the invalid byte counts as one.
      {{"in\xff"},
       "unknown command \"in\\xff\" for \"kordo\"\n\nDid you mean this?\n\tinit\n\n",
       "Error: unknown command \"in\\xff\" for \"kordo\"\n\nDid you mean this?\n\tinit\n\n"
       "Run 'kordo --help' for usage.\n",
       1},
      {{"help", "\xff"}, "", ReplaceAll(topic.err, "[`foo`]", "[\"\\xff\"]"), 0},
      {{"--\xff"}, "unknown flag: --\xff\n", ReplaceAll(flag.err, "--bogus", "--\xff"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const testutil::ProgramResult r = run(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.status);
  }
}

// ---------------------------------------------------------------------------
// Faults on the host: in the sandbox.

class SandboxFaults : public sandboxrun::SandboxDriverTest {
 protected:
  // A directory of links to the named programs of the host, to serve as a
  // search path that lacks all others.
  [[nodiscard]] std::string Programs(const std::string& name, const Words& programs) const {
    std::string dir = scratch_ / ("bin-" + name);
    testutil::MakeDirs(dir);
    for (const std::string& program : programs) {
      fs::create_symlink(HostProgram(program), fs::path(dir) / program);
    }
    return dir;
  }

  // A directory holding one stub program.
  [[nodiscard]] std::string Stub(const std::string& name, const std::string& program,
                                 const std::string& body) const {
    std::string dir = scratch_ / ("bin-" + name);
    testutil::MakeDirs(dir);
    testutil::WriteStub(dir, program, body);
    return dir;
  }

  // Checks how a step ended: standard output, the fatal log line (or an
  // empty standard error when fatal is nothing) and the exit status.
  // out == kLost stands for the two ERROR lines of a lost working directory.
  void ExpectEnd(const Step& s, const std::string& out, const std::optional<std::string>& fatal,
                 int status) const {
    if (out == kLost) {
      EXPECT_TRUE(std::regex_match(s.out, kLostWorkingDirectory)) << s.out;
    } else {
      EXPECT_EQ(s.out, out);
    }
    if (fatal) {
      EXPECT_TRUE(testutil::IsFatalLine(s.err, *fatal)) << Head(s.err);
    } else {
      EXPECT_EQ(s.err, "");
    }
    EXPECT_EQ(s.status, status);
  }
};

// The host files that init appends to, in the order of its steps.
struct AppendedFile {
  std::string path;
  std::string text;
};

std::vector<AppendedFile> AppendedFiles(const std::string& host_name) {
  return {{"/etc/hosts", "127.0.0.1 " + host_name + "\n"},
          {"/etc/sudoers", "kordo   ALL=(ALL)       NOPASSWD: ALL\n"},
          {"/etc/sysctl.conf", "net.ipv4.tcp_syncookies = 1\n"},
          {"/etc/security/limits.conf", "* soft nofile 65535\n* hard nofile 65535\n"},
          {"/etc/rc.local", "ulimit -SHn 65535\n"}};
}

constexpr char kJavaRelease[] = "/usr/local/amazon-corretto-8.442.06.1-linux-x64/release";

// init with its programs missing, PATH unset, each host file it appends to
// missing or read-only, /etc read-only, as an unprivileged account, with NUL
// bytes in its settings, and with its working directory removed.
TEST_F(SandboxFaults, InitOnABrokenHost) {
  const std::string no_programs = Programs("none", {});
  const std::string nul_bundle = scratch_ / "nul-bundle";
  testutil::MakeDirs(nul_bundle);
  testutil::WriteFile(nul_bundle + "/kordo.ini",
                      "[general]\nuser = ko\0rdo\nhostname = node\ninstallDir = /opt/kordo\n"s);
  // A host name with a NUL (or any byte but letters, digits, "-" and ".") is
  // refused before anything is run or changed.
  const std::string nul_host_bundle = scratch_ / "nul-host-bundle";
  testutil::MakeDirs(nul_host_bundle);
  testutil::WriteFile(nul_host_bundle + "/kordo.ini",
                      "[general]\nuser = kordo\nhostname = node\0x\ninstallDir = /opt/kordo\n"s);

  Words watched = {"/etc/passwd", "/etc/localtime", kJavaRelease};
  for (const AppendedFile& f : AppendedFiles("")) watched.push_back(f.path);

  // One step: its script, its expected end, how many host files (in init's
  // order) it appends to, and the files it must leave alone besides.
  struct InitStep {
    std::string name;
    std::string script;
    std::string out;
    std::optional<std::string> fatal;
    int status;
    size_t appended;
    std::string host_name = "kordo-node1";
    Words kept = {"/etc/passwd", "/etc/localtime", kJavaRelease};
  };
  std::vector<InitStep> steps = {
      // init passes over programs it can't find, and still appends.
      {"no-programs", "k env PATH=" + ShellQuote(no_programs) + " \"$KORDO\" init", kInitDone,
       std::nullopt, 0, 5},
      {"path-unset", "k env -u PATH \"$KORDO\" init", kInitDone, std::nullopt, 0, 5},
      {"init", "k \"$KORDO\" init", kInitDone, std::nullopt, 0, 5, "kordo-node1", {}},
  };
  const std::vector<AppendedFile> files = AppendedFiles("kordo-node1");
  // Each host file in turn: moved away, or made read-only, for one run.
  const std::string missing =
      "mv @F@ /run/kordo-faults-saved && k \"$KORDO\" init\nmv /run/kordo-faults-saved @F@";
  const std::string readonly =
      "if mount --bind @F@ @F@; then\n  mount -o remount,bind,ro @F@ && k \"$KORDO\" init\n"
      "  umount @F@\nfi";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i].path;
    const std::string base = fs::path(path).filename().string();
    steps.push_back({Cat({"missing-", base}), ReplaceAll(missing, "@F@", ShellQuote(path)), "",
                     Cat({"open ", path, ": no such file or directory"}), 1, i});
    steps.push_back({Cat({"readonly-", base}), ReplaceAll(readonly, "@F@", ShellQuote(path)), "",
                     Cat({"open ", path, ": read-only file system"}), 1, i});
  }
  steps.push_back({"readonly-etc",
                   "if mount --bind /etc /etc; then\n  mount -o remount,bind,ro /etc && k "
                   "\"$KORDO\" init\n  umount /etc\nfi",
                   "", "open /etc/hosts: read-only file system", 1, 0});
  steps.push_back({"unprivileged",
                   "k setpriv --reuid=65534 --regid=65534 --clear-groups \"$KORDO\" init", "",
                   "open /etc/hosts: permission denied", 1, 0});
  // A NUL ends no text early: no account "ko" is made.
  steps.push_back({"nul-settings",
                   "(cd " + ShellQuote(nul_bundle) + " && k \"$KORDO\" init)",
                   kInitDone,
                   std::nullopt,
                   0,
                   5,
                   "node",
                   {"/etc/passwd"}});
  steps.push_back(
      {"nul-hostname",
       "(cd " + ShellQuote(nul_host_bundle) + " && k \"$KORDO\" init)",
       "",
       R"(invalid general.hostname "node\x00x": a host name holds only letters, digits, "-" and ".")",
       1,
       0,
       "node",
       {"/etc/passwd", "/etc/localtime"}});
  steps.push_back({"cwd-removed",
                   "(mkdir /root/kordo-gone && cd /root/kordo-gone && rmdir /root/kordo-gone && k "
                   "\"$KORDO\" init)",
                   kLost, kNotFoundNowhere, 1, 0});

  // Files init needs that a host may lack are made first, as on a server.
  std::string prelude;
  for (const AppendedFile& f : files) {
    prelude += "[ -e " + ShellQuote(f.path) + " ] || printf '# seeded\\n' > " + ShellQuote(f.path) +
               " || exit 90\n";
  }
  std::string script;
  for (const InitStep& s : steps) script += "step " + s.name + "\n" + s.script + "\n";
  Run(watched, prelude, script);

  for (const InitStep& s : steps) {
    SCOPED_TRACE(s.name);
    const Step done = StepNamed(s.name);
    ExpectEnd(done, s.out, s.fatal, s.status);
    const std::vector<AppendedFile> texts = AppendedFiles(s.host_name);
    for (size_t i = 0; i < texts.size(); ++i) {
      const Facts before = Snap(s.name, "before", texts[i].path);
      const Facts after = Snap(s.name, "after", texts[i].path);
      if (i < s.appended) {
        // Appended at the end; nothing else changes.
        Facts expected = before;
        expected.content += texts[i].text;
        EXPECT_TRUE(before.exists) << texts[i].path;
        EXPECT_TRUE(SameFile(after, expected)) << texts[i].path << "\nafter: " << Describe(after)
                                               << "\nexpected: " << Describe(expected);
      } else {
        // The file that stopped init is not created, and nothing after it
        // is touched.
        ExpectKept(s.name, texts[i].path);
      }
    }
    for (const std::string& path : s.kept) ExpectKept(s.name, path);
  }
  // Only the init that found its programs unpacked the runtime.
  EXPECT_FALSE(Snap("path-unset", "after", kJavaRelease).exists);
  EXPECT_TRUE(Snap("init", "after", kJavaRelease).exists);
}

// A component whose names are not UTF-8 and whose unit holds a 10 MB line:
// its archive, its installation directory and one support file.
constexpr char kFaultsDir[] = "/opt/faults\xff";
constexpr char kFaultsArchive[] = "k\xff-faults.tar.gz";
constexpr char kOddUnit[] = "\xff\xfe.service";

struct SupportFile {
  std::string name;
  std::string content;
};

std::vector<SupportFile> FaultsSupportFiles() {
  return {{"kordo_env.sh", "export FAULTS_HOME=/opt\n"},
          {"big.service", "[Service]\nExecStart=" + Repeat("/opt/bin/x ", kTenMegabytes / 11 + 1) +
                              "\nWorkingDirectory=/opt\n"},
          {kOddUnit, "[Service]\r\nWorkingDirectory=/opt/\xfe\r\n"}};
}

std::string RenderedFor(const std::string& source, const std::string& install_dir) {
  return ReplaceAll(ReplaceAll(source, "\r\n", "\n"), "/opt", install_dir);
}

// install with /etc read-only, as an unprivileged account, onto a full
// disk (out of space, and out of inodes), with tar, unzip or chown missing,
// PATH unset, tar killed by a signal or printing 256 MB before it fails,
// with the working directory removed, and with names that are not UTF-8.
TEST_F(SandboxFaults, InstallOnABrokenHost) {
  // The component's archive, made here with the host's tar.
  const std::string tree = scratch_ / "faults-tree";
  testutil::MakeDirs(tree + "/kordo/support-files");
  testutil::MakeDirs(tree + "/kordo-faults/bin");
  testutil::WriteFile(tree + "/kordo-faults/bin/run", "#!/bin/sh\n", 0755);
  std::map<std::string, std::string> faults_rendered;
  for (const SupportFile& f : FaultsSupportFiles()) {
    testutil::WriteFile(tree + "/kordo/support-files/" + f.name, f.content);
    faults_rendered[f.name] = RenderedFor(f.content, kFaultsDir);
  }
  testutil::ProgramRun tar;
  tar.path = HostProgram("tar");
  tar.args = {"-czf", bundle_ + "/packages/" + kFaultsArchive, "-C", tree, "kordo", "kordo-faults"};
  ASSERT_EQ(testutil::RunProgram(tar).exit_code, 0);
  testutil::WriteFile(bundle_ + "/kordo.ini", testutil::ReadFile(bundle_ + "/kordo.ini") +
                                                  "\n[kordo-faults]\nsrcname = " + kFaultsArchive +
                                                  "\ninstallDir = " + kFaultsDir + "\n");

  const std::string env = "/etc/profile.d/kordo_env.sh";
  const std::string units = "/usr/lib/systemd/system/";
  const Words watched = {env,
                         units + "kordo-core.service",
                         units + "kordo-agent.service",
                         units + "kordo-web.service",
                         units + "big.service",
                         units + kOddUnit,
                         "/etc/init.d/pgsql"};
  const std::string core_env =
      RenderedFor(testutil::ReadFile(sandboxrun::BundleSources() + "/kordo_env.sh"), "/opt/kordo");

  // Search paths that lack one program, and stubs of tar: shell variables
  // of the driver.
  constexpr size_t kChatter = size_t{256} << 20;
  const std::map<std::string, std::string> dirs = {
      {"NO_TAR", Programs("no-tar", {"gzip", "unzip", "chown"})},
      {"NO_UNZIP", Programs("no-unzip", {"tar", "gzip", "chown"})},
      {"NO_CHOWN", Programs("no-chown", {"tar", "gzip", "unzip"})},
      {"KILLED", Stub("killed", "tar", "printf 'tar: unpacking\\n'\nkill -KILL $$\n")},
      {"CRASHED", Stub("crashed", "tar",
                       "cd /dev/shm || exit 99\nulimit -c unlimited 2>/dev/null\nkill -SEGV $$\n")},
      {"CHATTY", Stub("chatty", "tar", "head -c \"$CHATTER\" /dev/zero | tr '\\0' x\nexit 3\n")},
  };
  std::string prelude;
  for (const auto& [name, dir] : dirs) prelude += Cat({name, "=", ShellQuote(dir), "\n"});
  // How much the chatty tar prints, in its environment.
  prelude += Cat({"export CHATTER=", std::to_string(kChatter), "\n"});
  // full UNIT [OPTIONS] [inodes]: mounts a tiny tmpfs over the unit
  // directory, puts an old unit in it and fills it up, its inodes too when
  // asked.
  prelude += R"(full() {
  mount -t tmpfs -o "size=16k,mode=0755$2" kordo-faults-full /usr/lib/systemd/system || return 1
  printf '# old unit\n' > "/usr/lib/systemd/system/$1"
  dd if=/dev/zero of=/usr/lib/systemd/system/filler bs=4096 2>/dev/null
  if [ "$3" = inodes ]; then
    i=0
    while touch "/usr/lib/systemd/system/inode$i" 2>/dev/null; do i=$((i + 1)); done
  fi
}
id kordo >/dev/null 2>&1 || useradd kordo || exit 90
printf '# old profile\n' > /etc/profile.d/kordo_env.sh || exit 91
UNIT=/usr/lib/systemd/system/kordo-core.service
printf '# old unit\n' > "$UNIT" || exit 91
)";
  prelude += Cat({"mkdir -p /opt/kordo ", ShellQuote(kFaultsDir), " || exit 92\n"});

  // One step: its script, how it ends, and the watched files it renders
  // (with their content afterwards); it leaves all others as they were.
  struct InstallStep {
    std::string name;
    std::string script;
    std::string out;
    std::optional<std::string> fatal;
    int status;
    std::map<std::string, std::string> rendered = {};
  };
  const std::string core = "[kordo-core]\n";
  const std::string not_found = "executable file not found in $PATH";
  std::vector<InstallStep> steps = {
      {"readonly-etc",
       "if mount --bind /etc /etc; then\n"
       "  mount -o remount,bind,ro /etc && k \"$KORDO\" install kordo-core\n"
       "  umount /etc\n"
       "fi",
       core, "open " + env + ": read-only file system", 1},
      {"unprivileged",
       "chown -R kordo:kordo /opt/kordo\n"
       "k setpriv --reuid=\"$(id -u kordo)\" --regid=\"$(id -g kordo)\" --clear-groups "
       "\"$KORDO\" install kordo-core",
       core, "open " + env + ": permission denied", 1},
      {"missing-profile-d",
       "mv /etc/profile.d /run/kordo-faults-saved && k \"$KORDO\" install kordo-core\n"
       "mv /run/kordo-faults-saved /etc/profile.d",
       core, "open " + env + ": no such file or directory", 1},
      {"readonly-unit",
       "if mount --bind \"$UNIT\" \"$UNIT\"; then\n"
       "  mount -o remount,bind,ro \"$UNIT\" && k \"$KORDO\" install kordo-core\n"
       "  umount \"$UNIT\"\n"
       "fi",
       core + kCopyDone,
       "open " + units + "kordo-core.service: read-only file system",
       1,
       {{env, core_env}}},
      // The write fails after the completion line; the old unit stays whole.
      {"disk-full",
       "if full kordo-core.service; then\n"
       "  k \"$KORDO\" install kordo-core\n"
       "  ls -A /usr/lib/systemd/system | fact listing\n"
       "  umount /usr/lib/systemd/system\n"
       "fi",
       core + kCopyDone + kCopyDone,
       "write " + units + "kordo-core.service: no space left on device",
       1,
       {{env, core_env}}},
      // No new file can be made: the old unit is not written over in place.
      {"inodes-full",
       "if full big.service ,nr_inodes=16 inodes; then\n"
       "  k \"$KORDO\" install kordo-faults\n"
       "  ls -A /usr/lib/systemd/system | fact listing\n"
       "  umount /usr/lib/systemd/system\n"
       "fi",
       "[kordo-faults]\n"s + kCopyDone,
       "open " + units + "big.service: no space left on device",
       1,
       {{env, faults_rendered["kordo_env.sh"]}}},
      {"missing-tar", "k env PATH=\"$NO_TAR\" \"$KORDO\" install kordo-core", core,
       "exec: \"tar\": " + not_found, 1},
      {"missing-unzip", "k env PATH=\"$NO_UNZIP\" \"$KORDO\" install kordo-web", "[kordo-web]\n",
       "exec: \"unzip\": " + not_found, 1},
      {"missing-chown", "k env PATH=\"$NO_CHOWN\" \"$KORDO\" install kordo-agent",
       "[kordo-agent]\n", "这里有错误exec: \"chown\": " + not_found, 1},
      {"path-unset", "k env -u PATH \"$KORDO\" install kordo-core", core,
       "exec: \"tar\": " + not_found, 1},
      {"tar-killed", "k env PATH=\"$KILLED:$PATH\" \"$KORDO\" install kordo-core", core,
       "tar: unpacking\nsignal: killed", 1},
      // What the shell says of the same crash tells whether this host dumps
      // core.
      {"tar-crashed",
       "k env PATH=\"$CRASHED:$PATH\" \"$KORDO\" install kordo-core\n"
       "bash -c '\"$1\"; :' sh \"$CRASHED/tar\" 2>&1 | fact shell-says",
       core, "signal: segmentation fault (core dumped)", 1},
      // The fatal log line goes to a file, and only its measures come back.
      {"tar-chatty",
       "k env PATH=\"$CHATTY:$PATH\" \"$KORDO\" install kordo-core 2>/run/kordo-faults.err\n"
       "wc -c < /run/kordo-faults.err | fact size\n"
       "head -c 20 /run/kordo-faults.err | fact head\n"
       "tail -c 14 /run/kordo-faults.err | fact tail\n"
       "head -c $((20 + CHATTER)) /run/kordo-faults.err | tail -c \"$CHATTER\" | tr -d x | wc -c "
       "|\n"
       "  fact stray\n"
       "rm -f /run/kordo-faults.err",
       core, std::nullopt, 1},
      {"cwd-removed",
       "(mkdir /root/kordo-gone && cd /root/kordo-gone && rmdir /root/kordo-gone &&\n"
       "  k \"$KORDO\" install all)",
       kLost, kNotFoundNowhere, 1},
      {"odd-names",
       "k \"$KORDO\" install kordo-faults",
       "[kordo-faults]\n"s + kCopyDone + kCopyDone + kCopyDone + kFaultsArchive + "\n",
       std::nullopt,
       0,
       {{env, faults_rendered["kordo_env.sh"]},
        {units + "big.service", faults_rendered["big.service"]},
        {units + kOddUnit, faults_rendered[kOddUnit]}}},
  };
  std::string script;
  for (const InstallStep& s : steps) script += Cat({"step ", s.name, "\n", s.script, "\n"});
  script +=
      "step leftovers\n"
      "find /etc/profile.d /etc/init.d /usr/lib/systemd/system -name '.*.tmp*' | fact found\n";
  Run(watched, prelude, script);

  for (InstallStep& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.name == "tar-crashed" &&
        Fact(s.name, "shell-says").find("(core dumped)") == std::string::npos) {
      s.fatal = "signal: segmentation fault";  // no core is dumped on this host
    }
    const Step done = StepNamed(s.name);
    ExpectEnd(done, s.out, s.fatal, s.status);
    for (const std::string& path : watched) {
      auto it = s.rendered.find(path);
      if (it == s.rendered.end()) {
        ExpectKept(s.name, path);
        continue;
      }
      const Facts before = Snap(s.name, "before", path);
      const Facts after = Snap(s.name, "after", path);
      EXPECT_EQ(after.kind, 'f') << path;
      EXPECT_TRUE(after.content == it->second) << path << ": " << Describe(after);
      EXPECT_EQ(after.mode, before.exists ? before.mode : "0644") << path;
    }
  }

  // The full unit directories hold the old unit, the filler and the inodes
  // used up: no temporary file stayed behind, there or anywhere.
  EXPECT_EQ(Fact("disk-full", "listing"), "filler\nkordo-core.service\n");
  std::istringstream listing(Fact("inodes-full", "listing"));
  for (std::string entry; std::getline(listing, entry);) {
    EXPECT_TRUE(entry == "big.service" || entry == "filler" || entry.starts_with("inode")) << entry;
  }
  EXPECT_EQ(Fact("leftovers", "found"), "");

  // The fatal log carried all 256 MB, in one line after the time stamp.
  EXPECT_EQ(Fact("tar-chatty", "size"), std::to_string(20 + kChatter + 14) + "\n");
  EXPECT_TRUE(std::regex_match(Fact("tar-chatty", "head"),
                               std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )")))
      << Fact("tar-chatty", "head");
  EXPECT_EQ(Fact("tar-chatty", "tail"), "exit status 3\n");
  EXPECT_EQ(Fact("tar-chatty", "stray"), "0\n");
}

}  // namespace
