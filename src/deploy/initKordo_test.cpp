#include "deploy/initKordo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/path.h"
#include "deploy/hostpaths.h"
#include "support/testutil.h"

namespace deploy {
namespace {

using testutil::Exists;
using testutil::IsFatalLine;
using testutil::MakeDirs;
using testutil::ReadFile;
using testutil::WriteFile;

const char kDone[] = "系统初始化完成。。。\n";

// How a run in a child process ended, with what it wrote.
struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs fn in a forked child with the given umask and its standard output and
// standard error in files, so that a fatal log ends the child and not the
// test. The child ends with status 0 when fn returns.
Outcome RunInChild(const std::string& dir, const std::function<void()>& fn, mode_t mask = 022) {
  const std::string out = dir + "/child.out";
  const std::string err = dir + "/child.err";
  WriteFile(out, "");
  WriteFile(err, "");
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(out.c_str(), O_WRONLY | O_CLOEXEC);
    int e = open(err.c_str(), O_WRONLY | O_CLOEXEC);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(99);
    umask(mask);
    fn();
    _exit(0);
  }
  Outcome result;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One host file that init appends to: its path under the host root, what it
// holds before the run, and the text init appends.
struct HostFile {
  const char* path;
  const char* before;
  const char* text;

  // The file after one run: a line end closes an open last line first.
  [[nodiscard]] std::string AfterOneRun() const {
    std::string after = before;
    if (!after.empty() && after.back() != '\n') after.push_back('\n');
    return after + text;
  }
};

// The five appended files in the order of the steps. /etc/hosts ends in a
// line without a line end.
const std::vector<HostFile> kHostFiles = {
    {"/etc/hosts", "127.0.0.1 localhost\n::1 localhost", "127.0.0.1 myhost\n"},
    {"/etc/sudoers", "root    ALL=(ALL)       ALL\n", "kordo   ALL=(ALL)       NOPASSWD: ALL\n"},
    {"/etc/sysctl.conf", "", "net.ipv4.tcp_syncookies = 1\n"},
    {"/etc/security/limits.conf", "# limits\n", "* soft nofile 65535\n* hard nofile 65535\n"},
    {"/etc/rc.local", "#!/bin/sh\n", "ulimit -SHn 65535\n"},
};

// A host root, an installation bundle with kordo.ini as the working
// directory, and a PATH of recording stubs, all in a temporary directory.
// The working directory, PATH and the host root are restored afterwards.
class InitSysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = tmp_ / "host";
    bundle_ = tmp_ / "bundle";
    bin_ = tmp_ / "bin";
    log_ = tmp_ / "calls.log";
    install_dir_ = tmp_ / "kordo-home";
    for (const char* dir : {"/etc/security", "/etc/selinux", "/usr/share", "/usr/local"}) {
      MakeDirs(host_ + dir);
    }
    for (const HostFile& f : kHostFiles) WriteFile(host_ + f.path, f.before);
    WriteFile(host_ + "/etc/selinux/config", "SELINUX=enforcing\n");
    MakeDirs(bundle_);
    MakeDirs(bin_);
    WriteFile(log_, "");
    WriteConf("kordo", "myhost", install_dir_);
    for (const char* name :
         {"setenforce", "sed", "id", "useradd", "hostnamectl", "sysctl", "rm", "ln"}) {
      Stub(name);
    }
    // tar also notes the first line of the run's standard output (the file
    // that RunInChild collects it in) as it stands when tar is started.
    Stub("tar", 0,
         "read -r seen < '" + tmp_.path() + "/child.out'\nline=\"$line (stdout: $seen)\"");

    std::vector<char> cwd(4096);
    ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
    saved_cwd_ = cwd.data();
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    ASSERT_EQ(chdir(bundle_.c_str()), 0);
    setenv("PATH", bin_.c_str(), 1);
    SetHostRootForTesting(host_);
  }

  void TearDown() override {
    SetHostRootForTesting("");
    if (saved_path_) {
      setenv("PATH", saved_path_->c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
  }

  void WriteConf(const std::string& user, const std::string& hostname,
                 const std::string& install_dir) {
    WriteFile(bundle_ + "/kordo.ini", "[general]\nuser = " + user + "\nhostname = " + hostname +
                                          "\ninstallDir = " + install_dir + "\n");
  }

  // A stub program that appends one line to the call log: its name and each
  // argument between square brackets, so that an empty argument shows as [].
  // `extra` runs after the line is formed and before it is written.
  void Stub(const std::string& name, int status = 0, const std::string& extra = "") {
    testutil::WriteStub(bin_, name,
                        "line=" + name + "\nfor a in \"$@\"; do line=\"$line [$a]\"; done\n" +
                            extra + "\nprintf '%s\\n' \"$line\" >> '" + log_ + "'\nexit " +
                            std::to_string(status) + "\n");
  }

  Outcome RunInit(mode_t mask = 022) {
    return RunInChild(
        tmp_.path(), [] { InitSys(); }, mask);
  }

  std::string Log() const { return ReadFile(log_); }

  // The calls of a run in which id finds the account.
  std::vector<std::string> FullCalls() const {
    return {
        "setenforce [0]",
        "sed [-i] [s/SELINUX=enforcing/SELINUX=disabled/g] [" + host_ + "/etc/selinux/config]",
        "id [kordo]",
        "hostnamectl [set-hostname] [myhost]",
        "sysctl [-p]",
        "rm [-rf] [" + host_ + "/etc/localtime]",
        "ln [-s] [/usr/share/zoneinfo/Asia/Shanghai] [" + host_ + "/etc/localtime]",
        "tar [--no-same-owner] [-xf] [support-files/corretto-8.tar.gz] [-C] [" + host_ +
            "/usr/local] (stdout: 系统初始化完成。。。)",
    };
  }

  static std::string Lines(const std::vector<std::string>& lines, size_t count = SIZE_MAX) {
    std::string text;
    for (size_t i = 0; i < lines.size() && i < count; ++i) text += lines[i] + "\n";
    return text;
  }

  testutil::TempDir tmp_;
  std::string host_, bundle_, bin_, log_, install_dir_;
  std::string saved_cwd_;
  std::optional<std::string> saved_path_;
};

TEST_F(InitSysTest, RunsEveryStepInOrder) {
  // What the programs print is dropped, whether they succeed or fail.
  Stub("sysctl", 0, "echo 'net.ipv4.tcp_syncookies = 1'; echo warning >&2");
  Stub("rm", 1, "echo 'rm: cannot remove' >&2");
  Outcome run = RunInit();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, kDone);
  // The completion text was on standard output before tar started.
  EXPECT_EQ(Log(), Lines(FullCalls()));
  for (const HostFile& f : kHostFiles) {
    EXPECT_EQ(ReadFile(host_ + f.path), f.AfterOneRun()) << f.path;
  }
  EXPECT_TRUE(IsDir(install_dir_));
  EXPECT_TRUE(IsDir(host_ + "/usr/share/snmp"));
}

TEST_F(InitSysTest, UseraddRunsWhenIdFails) {
  struct Case {
    const char* name;
    int id_status;  // exit status of the id stub, or -1: no id on PATH
    std::string id_extra;
    bool id_logged;
    bool useradd;
  };
  const std::vector<Case> cases = {
      {"id finds the account", 0, "", true, false}, {"no such account", 1, "", true, true},
      {"other failure", 2, "", true, true},         {"killed", 0, "kill -9 $$", false, true},
      {"id not on PATH", -1, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(log_, "");
    // Any account: the sudo rule still names kordo.
    WriteConf("svc", "myhost", install_dir_);
    WriteFile(host_ + "/etc/sudoers", "");
    if (c.id_status < 0) {
      unlink((bin_ + "/id").c_str());
    } else {
      Stub("id", c.id_status, c.id_extra);
    }
    Outcome run = RunInit();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kDone);
    std::vector<std::string> calls = FullCalls();
    calls[2] = "id [svc]";
    if (c.useradd) calls.insert(calls.begin() + 3, "useradd [svc]");
    if (!c.id_logged) calls.erase(calls.begin() + 2);
    EXPECT_EQ(Log(), Lines(calls));
    EXPECT_EQ(ReadFile(host_ + "/etc/sudoers"), "kordo   ALL=(ALL)       NOPASSWD: ALL\n");
  }
}

TEST_F(InitSysTest, EmptySettingsAreUsedAsEmptyArguments) {
  WriteFile(bundle_ + "/kordo.ini", "[general]\nuser =\nhostname = \"\"\n");
  Stub("id", 1);
  Outcome run = RunInit();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::vector<std::string> calls = FullCalls();
  calls[2] = "id []";
  calls[3] = "hostnamectl [set-hostname] []";
  calls.insert(calls.begin() + 3, "useradd []");
  EXPECT_EQ(Log(), Lines(calls));
  EXPECT_EQ(ReadFile(host_ + "/etc/hosts"), "127.0.0.1 localhost\n::1 localhost\n127.0.0.1 \n");
}

TEST_F(InitSysTest, SettingsAreReadAnewForEachLookUp) {
  // id and hostnamectl change the settings file; the look-ups that follow
  // them see the change.
  Stub("id", 1, "printf '[general]\\nuser = second\\nhostname = later\\n' > kordo.ini");
  Stub("hostnamectl", 0, "printf '[general]\\nuser = third\\nhostname = newest\\n' > kordo.ini");
  Outcome run = RunInit();
  EXPECT_EQ(run.status, 0);
  std::string log = Log();
  EXPECT_NE(log.find("id [kordo]\nuseradd [second]\nhostnamectl [set-hostname] [later]\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(ReadFile(host_ + "/etc/hosts"),
            "127.0.0.1 localhost\n::1 localhost\n127.0.0.1 newest\n");
}

TEST_F(InitSysTest, MissingSettingsFileEndsTheRunAfterSelinux) {
  unlink((bundle_ + "/kordo.ini").c_str());
  base::Result<std::string> cwd = base::WorkingDir();
  ASSERT_TRUE(cwd.ok());
  Outcome run = RunInit();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(IsFatalLine(run.err, "Config File \"kordo\" Not Found in \"[" + cwd.value() + "]\""))
      << run.err;
  EXPECT_EQ(Log(), Lines(FullCalls(), 2));
  for (const HostFile& f : kHostFiles) EXPECT_EQ(ReadFile(host_ + f.path), f.before) << f.path;
}

TEST_F(InitSysTest, MissingHostFileEndsTheRunAtItsStep) {
  struct Case {
    size_t file;     // index into kHostFiles of the missing file
    size_t calls;    // calls made before the run ends
    bool dirs_made;  // steps 9 and 10 came before it
  };
  const std::vector<Case> cases = {
      {0, 4, false}, {1, 4, false}, {2, 4, true}, {3, 5, true}, {4, 5, true}};
  for (const Case& c : cases) {
    const std::string missing = host_ + kHostFiles[c.file].path;
    SCOPED_TRACE(missing);
    for (const HostFile& f : kHostFiles) WriteFile(host_ + f.path, f.before);
    unlink(missing.c_str());
    rmdir(install_dir_.c_str());
    rmdir((host_ + "/usr/share/snmp").c_str());
    WriteFile(log_, "");

    Outcome run = RunInit();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(IsFatalLine(run.err, "open " + missing + ": no such file or directory")) << run.err;
    EXPECT_EQ(Log(), Lines(FullCalls(), c.calls));
    EXPECT_FALSE(Exists(missing));
    for (size_t i = 0; i < kHostFiles.size(); ++i) {
      if (i == c.file) continue;
      const HostFile& f = kHostFiles[i];
      std::string expected = i < c.file ? f.AfterOneRun() : std::string(f.before);
      EXPECT_EQ(ReadFile(host_ + f.path), expected) << f.path;
    }
    EXPECT_EQ(IsDir(install_dir_), c.dirs_made);
    EXPECT_EQ(IsDir(host_ + "/usr/share/snmp"), c.dirs_made);
  }
}

TEST_F(InitSysTest, SecondRunAppendsAgainAndSkipsUseradd) {
  // The account exists once useradd has run.
  const std::string account = tmp_ / "account";
  Stub("id", 0,
       "[ -e '" + account + "' ] || { printf '%s\\n' \"$line\" >> '" + log_ + "'; exit 1; }");
  Stub("useradd", 0, ": > '" + account + "'");
  ASSERT_EQ(RunInit().status, 0);
  ASSERT_EQ(chmod(install_dir_.c_str(), 0700), 0);
  Outcome second = RunInit();
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, kDone);

  std::vector<std::string> first = FullCalls();
  first.insert(first.begin() + 3, "useradd [kordo]");
  EXPECT_EQ(Log(), Lines(first) + Lines(FullCalls()));
  for (const HostFile& f : kHostFiles) {
    EXPECT_EQ(ReadFile(host_ + f.path), f.AfterOneRun() + f.text) << f.path;
  }
  EXPECT_EQ(ModeOf(install_dir_), 0700u);
}

TEST_F(InitSysTest, DirectoriesGetModeLessUmask) {
  const struct { mode_t umask, mode; } cases[] = {{002, 0755}, {027, 0750}, {077, 0700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    rmdir(install_dir_.c_str());
    rmdir((host_ + "/usr/share/snmp").c_str());
    Outcome run = RunInit(c.umask);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ModeOf(install_dir_), c.mode);
    EXPECT_EQ(ModeOf(host_ + "/usr/share/snmp"), c.mode);
  }
}

TEST_F(InitSysTest, DirectoriesThatCantBeMadeArePassedOver) {
  struct Case {
    const char* name;
    std::string install_dir;
    std::string made;  // the directory that exists afterwards, or empty
  };
  const std::vector<Case> cases = {
      {"relative to the working directory", "kordo-rel", bundle_ + "/kordo-rel"},
      {"parent missing", tmp_ / "no/such/dir", ""},
      {"empty", "", ""},
      {"a plain file", bundle_ + "/kordo.ini", ""},
  };
  // Without /usr/share the snmp directory can't be made either.
  testutil::RemoveTree(host_ + "/usr/share");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteConf("kordo", "myhost", c.install_dir);
    WriteFile(log_, "");
    Outcome run = RunInit();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kDone);
    EXPECT_EQ(Log(), Lines(FullCalls()));
    if (!c.made.empty()) {
      EXPECT_TRUE(IsDir(c.made));
    }
    EXPECT_FALSE(Exists(tmp_ / "no"));
    EXPECT_FALSE(Exists(host_ + "/usr/share"));
  }
}

// With nothing on PATH but the real tar, every other program is missing and
// skipped, and tar's result is ignored.
TEST_F(InitSysTest, RealTarUnpacksTheRuntimeOrFailsQuietly) {
  const char* real_tar = "/usr/bin/tar";
  if (access(real_tar, X_OK) != 0) GTEST_SKIP() << "no tar on this host";
  testutil::RemoveTree(bin_);
  MakeDirs(bin_);
  ASSERT_EQ(symlink(real_tar, (bin_ + "/tar").c_str()), 0);
  // tar hands the decompression to gzip, found on the same PATH.
  if (access("/usr/bin/gzip", X_OK) == 0) {
    ASSERT_EQ(symlink("/usr/bin/gzip", (bin_ + "/gzip").c_str()), 0);
  }

  Outcome missing = RunInit();
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.err, "");
  EXPECT_EQ(missing.out, kDone);
  EXPECT_EQ(Log(), "");

  // The archive is looked for under the working directory.
  MakeDirs(tmp_ / "jdk/jre/bin");
  WriteFile(tmp_ / "jdk/jre/bin/java", "java\n", 0755);
  MakeDirs(bundle_ + "/support-files");
  testutil::ProgramRun pack;
  pack.path = real_tar;
  pack.args = {"-czf", bundle_ + "/support-files/corretto-8.tar.gz", "-C", tmp_.path(), "jdk"};
  testutil::ProgramResult packed = testutil::RunProgram(pack);
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  Outcome present = RunInit();
  EXPECT_EQ(present.status, 0);
  EXPECT_EQ(present.out, kDone);
  EXPECT_EQ(ReadFile(host_ + "/usr/local/jdk/jre/bin/java"), "java\n");
}

class AddMsgTest : public ::testing::Test {
 protected:
  testutil::TempDir tmp_;
};

TEST_F(AddMsgTest, AppendsAfterTheLastByteClosingAnOpenLine) {
  struct Case {
    std::string before, msg, after;
  };
  const std::vector<Case> cases = {
      {"", "net.ipv4.tcp_syncookies = 1\n", "net.ipv4.tcp_syncookies = 1\n"},
      {"a\n", "b\n", "a\nb\n"},
      {"::1 localhost", "127.0.0.1 myhost\n", "::1 localhost\n127.0.0.1 myhost\n"},
      {"a\n\n", "b\n", "a\n\nb\n"},
      {"a\r", "b\n", "a\r\nb\n"},
      {"x\n", "no line end", "x\nno line end"},
      {std::string(10000, 'z'), "b\n", std::string(10000, 'z') + "\nb\n"},
  };
  const std::string path = tmp_ / "file";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.before.substr(0, 20)));
    WriteFile(path, c.before, 0640);
    addMsg(path, c.msg);
    EXPECT_EQ(ReadFile(path), c.after);
    EXPECT_EQ(ModeOf(path), 0640u);
  }
}

TEST_F(AddMsgTest, AppendsAgainOnEveryCall) {
  const std::string path = tmp_ / "rc.local";
  WriteFile(path, "#!/bin/sh\n");
  addMsg(path, "ulimit -SHn 65535\n");
  addMsg(path, "ulimit -SHn 65535\n");
  EXPECT_EQ(ReadFile(path), "#!/bin/sh\nulimit -SHn 65535\nulimit -SHn 65535\n");
}

TEST_F(AddMsgTest, FileThatCantBeOpenedEndsTheProgram) {
  struct Case {
    std::string path;
    const char* reason;
  };
  MakeDirs(tmp_ / "etc/sudoers.d");
  const std::vector<Case> cases = {
      {tmp_ / "etc/rc.local", "no such file or directory"},
      {tmp_ / "missing/hosts", "no such file or directory"},
      {tmp_ / "etc/sudoers.d", "is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Outcome run = RunInChild(tmp_.path(), [&] {
      addMsg(c.path, "text\n");
      _exit(7);  // not reached
    });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(IsFatalLine(run.err, "open " + c.path + ": " + c.reason)) << run.err;
  }
  EXPECT_FALSE(Exists(tmp_ / "etc/rc.local"));
}

}  // namespace
}  // namespace deploy
