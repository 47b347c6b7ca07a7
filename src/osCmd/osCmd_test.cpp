/*
 * Tests the program runner, the archive helpers and the directory lister, mostly against shell
 * stubs on a private $PATH. OsCmdTest gives each test a temporary directory whose bin subdirectory
 * alone is $PATH, so stubs written there are the only programs Run and Cmd can find. ScopedEnv and
 * ScopedCwd put the environment and working directory back at scope exit, in reverse order of
 * construction. The probe block runs during static initialization, so this binary, started again
 * under the name "probe", reports and exits before any test. RealExtractTest alone uses the host's
 * tar, zip and unzip, and skips when they are absent.
 */
#include "osCmd/osCmd.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace {

// ---------------------------------------------------------------------------
// The probe: this test program, started through a link named "probe" with
// KORDO_OSCMD_PROBE set, reports how it was started and ends before any test
// runs. A shell stub can't show its own argument 0 or descriptors.

std::string ReadLink(const std::string& path) {
  // One byte is held back from readlink, which writes no terminator; the returned length n bounds
  // the text, and "?" marks a failed read.
  std::array<char, PATH_MAX> buf{};
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
  return n < 0 ? std::string("?") : std::string(buf.data(), static_cast<size_t>(n));
}

// /proc/self/cmdline holds the arguments separated by NUL bytes, so the text before the first NUL
// is argument 0, the name this process was started under.
std::string Argv0() {
  std::string cmdline = testutil::ReadFile("/proc/self/cmdline");
  return cmdline.substr(0, cmdline.find('\0'));
}

// Gives the open descriptors as sorted decimal numbers joined by spaces, for example "0 1 2"; "."
// and ".." are skipped by their leading dot.
std::string OpenDescriptors() {
  std::string list;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return "?";
  std::vector<int> fds;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    // The directory stream's own descriptor exists only while listing, so it is left out of the
    // report.
    if (fd != ::dirfd(d)) fds.push_back(fd);
  }
  ::closedir(d);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) list += (list.empty() ? "" : " ") + std::to_string(fd);
  return list;
}

// Runs before main and so before any test. In a normal run the variable is unset and this is
// false; in the probe it writes four report lines and leaves with _exit, skipping the test
// framework and static destructors.
const bool kIsProbe = [] {
  if (std::getenv("KORDO_OSCMD_PROBE") == nullptr) return false;
  const std::string out = ReadLink("/proc/self/fd/1");
  const std::string err = ReadLink("/proc/self/fd/2");
  std::string report = "argv0=" + Argv0() + "\n";
  report += "stdin=" + ReadLink("/proc/self/fd/0") + "\n";
  // "shared pipe" only when descriptors 1 and 2 resolve to the same pipe; otherwise both targets
  // are printed, so any mismatch shows in the test's expected text.
  report += "output=" +
            std::string(out == err && out.starts_with("pipe:") ? "shared pipe" : out + " " + err) +
            "\n";
  report += "fds=" + OpenDescriptors() + "\n";
  (void)!::write(STDOUT_FILENO, report.data(), report.size());
  ::_exit(0);
}();

// ---------------------------------------------------------------------------

// Sets or removes an environment variable for one scope.
class ScopedEnv {
 public:
  // The earlier value, or its absence, is read before setting, so the destructor restores exactly
  // what was there, unset included.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // nullopt removes the variable; any value, even empty, sets it and overwrites the old one.
  void Set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the working directory (and $PWD with it) for one scope.
class ScopedCwd {
 public:
  // Members are built in declaration order: old_ is read before pwd_ sets $PWD, and chdir runs
  // last. On destruction the body changes back first, then pwd_ restores $PWD.
  explicit ScopedCwd(const std::string& dir) : old_(Current()), pwd_("PWD", dir) {
    if (::chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
  }
  ~ScopedCwd() {
    if (::chdir(old_.c_str()) != 0) ADD_FAILURE() << "chdir " << old_;
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  static std::string Current() {
    std::array<char, PATH_MAX> buf{};
    // Falls back to "/" when getcwd fails, as when the current directory has been removed.
    return ::getcwd(buf.data(), buf.size()) != nullptr ? buf.data() : "/";
  }
  std::string old_;
  ScopedEnv pwd_;
};

// Resolves links and "." or ".." so expectations match what the kernel reports; the path comes
// back unchanged when it can't be resolved.
std::string RealPath(const std::string& path) {
  std::array<char, PATH_MAX> buf{};
  return ::realpath(path.c_str(), buf.data()) != nullptr ? buf.data() : path;
}

// Each test gets a temporary directory and a private $PATH.
class OsCmdTest : public testing::Test {
 protected:
  // tmp_ is declared before path_, so the temporary directory exists when bin() becomes $PATH;
  // teardown restores $PATH before the directory goes.
  OsCmdTest() : path_("PATH", bin()) { testutil::MakeDirs(bin()); }

  [[nodiscard]] std::string bin() const { return tmp_ / "bin"; }
  void SetPath(const std::optional<std::string>& value) { path_.Set(value); }

  // A stub on $PATH that writes "NAME [ARG]..." as one line to the log.
  std::string RecordingStub(const std::string& name) {
    // The stub appends its name and each argument in brackets as one line, so empty arguments and
    // spaces stay visible: chown called with kordo:kordo, x and -R logs "chown [kordo:kordo] [x]
    // [-R]".
    return testutil::WriteStub(
        bin(), name,
        "{ printf '%s' " + name + "; for a; do printf ' [%s]' \"$a\"; done; echo; } >>" + log());
  }
  [[nodiscard]] std::string log() const { return tmp_ / "calls.log"; }
  // The log is created only on the first stub call, so no call at all gives "".
  [[nodiscard]] std::string Calls() const {
    return testutil::Exists(log()) ? testutil::ReadFile(log()) : "";
  }

  testutil::TempDir tmp_;
  ScopedEnv path_;
};

// ---------------------------------------------------------------------------
// Running a program

using RunTest = OsCmdTest;

// Each body is run three ways: Run appends to text already in the string, Cmd joins output and
// failure with no separator, and Run with null output gives the failure alone, which must be the
// tail of Cmd's text.
TEST_F(RunTest, OutputAndFailureTexts) {
  struct Case {
    const char* body;
    std::string captured;  // what Run appends to the output
    std::string error;     // Cmd's error text, empty for success
  };
  // Standard error lands between the standard output lines in order because both share one pipe.
  // The last output holds a NUL, so lengths are explicit: 4 bytes plus the 13 of "exit status 4"
  // make 17.
  const std::vector<Case> cases = {
      {"echo out; echo err >&2; echo out2", "out\nerr\nout2\n", ""},
      {"echo oops; exit 2", "oops\n", "oops\nexit status 2"},
      {"printf 'no line end'; exit 3", "no line end", "no line endexit status 3"},
      {"exit 1", "", "exit status 1"},
      {"exit 255", "", "exit status 255"},
      {"kill -9 $$", "", "signal: killed"},
      {"echo partial; kill -TERM $$", "partial\n", "partial\nsignal: terminated"},
      {"printf '\\377\\000\\n\\r'; exit 4", std::string("\xff\0\n\r", 4),
       std::string("\xff\0\n\rexit status 4", 17)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    testutil::WriteStub(bin(), "prog", c.body);
    // The prefix shows that Run appends to the string rather than replacing it.
    std::string captured = "kept:";
    const base::Status run = osCmd::Run("prog", {}, &captured);
    EXPECT_EQ(captured, "kept:" + c.captured);
    const base::Status cmd = osCmd::Cmd("prog", {});
    EXPECT_EQ(cmd.ok(), c.error.empty());
    EXPECT_EQ(cmd.text(), c.error);
    // The quiet form reports the failure alone.
    const base::Status quiet = osCmd::Run("prog", {}, nullptr);
    EXPECT_EQ(quiet.ok(), run.ok());
    // On success all three texts are empty, and every string ends with the empty one.
    EXPECT_EQ(c.error.ends_with(quiet.text()), true) << quiet.text();
  }
}

// kordo ignores SIGPIPE for itself; a program it starts has the default,
// and a shell can't undo a disposition that it was started with ignored.
TEST_F(RunTest, ProgramsStartWithTheDefaultBrokenPipeSignal) {
  // The shell sends SIGPIPE to itself; only with the default disposition does it die of it, which
  // Cmd reports as "signal: broken pipe".
  testutil::WriteStub(bin(), "prog", "kill -PIPE $$; exit 0");
  // SIGPIPE is ignored only in a forked child, so the test process keeps its own disposition; the
  // child's exit code carries the verdict.
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    _exit(osCmd::Cmd("prog", {}).text() == "signal: broken pipe" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(RunTest, ArgumentsReachTheProgramUnchanged) {
  // Each argument is printed in brackets on its own line; no shell stands between Run and exec, so
  // none of the special texts or the empty argument may be split, expanded or dropped.
  testutil::WriteStub(bin(), "prog", "for a; do printf '[%s]\\n' \"$a\"; done");
  std::string out;
  ASSERT_TRUE(osCmd::Run("prog", {"a b", "", "*", "$HOME", "'q'", "x;y", "-R"}, &out).ok());
  EXPECT_EQ(out, "[a b]\n[]\n[*]\n[$HOME]\n['q']\n[x;y]\n[-R]\n");
}

TEST_F(RunTest, InheritsEnvironmentAndWorkingDirectoryReadsNullInput) {
  testutil::MakeDirs(tmp_ / "work");
  // The stub sets its own PATH because the test's $PATH holds only the stub directory; cat reads
  // /dev/null, so "in=" stays empty, and pwd -P prints the physical directory compared with
  // RealPath.
  testutil::WriteStub(
      bin(), "prog",
      "PATH=/usr/bin:/bin; echo \"in=$(cat)\"; echo \"var=$KORDO_TEST_VAR\"; pwd -P");
  ScopedEnv var("KORDO_TEST_VAR", "v a l");
  ScopedCwd cwd(tmp_ / "work");
  std::string out;
  ASSERT_TRUE(osCmd::Run("prog", {}, &out).ok()) << out;
  EXPECT_EQ(out, "in=\nvar=v a l\n" + RealPath(tmp_ / "work") + "\n");
}

TEST_F(RunTest, StartsWithBareNameNullInputOneSharedPipeAndNoLeakedDescriptors) {
  // The probe is this test binary reached through a link in bin, so the search finds it as "probe"
  // and it reports "argv0=probe".
  ASSERT_EQ(::symlink(ReadLink("/proc/self/exe").c_str(), (bin() + "/probe").c_str()), 0);
  // Descriptors this test process got from its own parent without
  // close-on-exec would reach the probe too; they are not kordo's.
  std::string expected = "0 1 2";
  // Descriptors 3 to 1023 without close-on-exec reach any child of this process, so they join the
  // expected list; only descriptors that Run itself leaked would change the result.
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) expected += " " + std::to_string(fd);
  }
  ScopedEnv probe("KORDO_OSCMD_PROBE", "1");
  std::string out;
  const base::Status s = osCmd::Run("probe", {"arg"}, &out);
  ASSERT_TRUE(s.ok()) << s.text();
  // The pipe ends Run made are close-on-exec, so only 0, 1, 2 and the inherited ones may appear.
  EXPECT_EQ(out, "argv0=probe\nstdin=/dev/null\noutput=shared pipe\nfds=" + expected + "\n");
}

TEST_F(RunTest, CapturesHugeOutputWithoutStalling) {
  // About 71 MB of numbered lines: a lost, doubled or reordered chunk shows.
  constexpr int kLines = 9000000;
  // The output is far larger than a pipe holds, so it must be read while the program runs or the
  // program would block on a full pipe.
  testutil::WriteStub(bin(), "prog",
                      "PATH=/usr/bin:/bin; seq 1 " + std::to_string(kLines) + "; exit 3");
  std::string expected;
  expected.reserve(size_t{70} << 20);
  for (int i = 1; i <= kLines; ++i) expected.append(std::to_string(i)).push_back('\n');
  // Checks the generated text really is above 64 MiB, so the sizes the test claims hold.
  ASSERT_GT(expected.size(), size_t{64} << 20);

  std::string out;
  // The exit status still arrives once all output has been read.
  EXPECT_EQ(osCmd::Run("prog", {}, &out).text(), "exit status 3");
  EXPECT_TRUE(out == expected) << "captured " << out.size() << " bytes, expected "
                               << expected.size();

  // The null-output form drains the same volume and still reports the exit.
  EXPECT_EQ(osCmd::Run("prog", {}, nullptr).text(), "exit status 3");

  const base::Status cmd = osCmd::Cmd("prog", {});
  // Cmd's error is the whole output followed at once by the failure text.
  expected += "exit status 3";
  EXPECT_TRUE(cmd.text() == expected) << "error of " << cmd.text().size() << " bytes";
}

TEST_F(RunTest, KeepsEveryByteAtTheEdgesOfItsBuffers) {
  // Output is read through a buffer of 64 KiB, then one of 1 MiB, into a
  // string that grows as it fills: sizes just around those edges, after text
  // already in the string.
  std::string bytes((size_t{3} << 20) + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A pattern that changes along the file, so a shifted or repeated chunk can't match; byte 0 is
    // NUL.
    bytes[i] = static_cast<char>((i * 7919 + i / 251) % 256);
  }
  testutil::WriteFile(tmp_ / "bytes", bytes);
  // Zero and one byte, one below, at and above 64 KiB, 1 MiB, 1 MiB plus 65537, and the whole 3
  // MiB plus 17.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537},
                            size_t{1} << 20, (size_t{1} << 20) + 65537, bytes.size()}) {
    SCOPED_TRACE(size);
    testutil::WriteStub(bin(), "prog",
                        "PATH=/usr/bin:/bin; head -c " + std::to_string(size) + " " +
                            (tmp_ / "bytes") + "; exit 5");
    // The prefix shows each run appends after text already in the string.
    std::string out = "kept:";
    EXPECT_EQ(osCmd::Run("prog", {}, &out).text(), "exit status 5");
    EXPECT_TRUE(out == "kept:" + bytes.substr(0, size)) << out.size() << " bytes";
  }
}

TEST_F(RunTest, ArgumentWithNulIsRefusedNotCut) {
  testutil::WriteStub(bin(), "prog", "touch " + (tmp_ / "ran"));
  // "user\0x" is six bytes with a NUL inside; exec would see only "user", so Run refuses before
  // starting anything and the stub's marker file must stay absent.
  const base::Status s = osCmd::Cmd("prog", {std::string("user\0x", 6)});
  EXPECT_EQ(s.text(), "fork/exec " + bin() + "/prog: invalid argument");
  EXPECT_FALSE(testutil::Exists(tmp_ / "ran"));
}

// ---------------------------------------------------------------------------
// The program search

TEST_F(RunTest, SearchTakesFirstExecutableNonDirectoryCandidate) {
  const std::string d1 = tmp_ / "d1";
  const std::string d2 = tmp_ / "d2";
  const std::string empty = tmp_ / "empty";
  testutil::MakeDirs(d1);
  testutil::MakeDirs(d2);
  testutil::MakeDirs(empty);
  testutil::WriteStub(d2, "prog", "echo d2");
  testutil::WriteStub(d1, "here", "echo cwd");
  testutil::WriteFile(d1 + "/plain", "echo never\n", 0644);
  testutil::MakeDirs(d1 + "/dir/x");  // a directory (with execute bits) named like the program
  // In d1 the link is relative, so it resolves against d1 and reaches d2/prog.
  ASSERT_EQ(::symlink("../d2/prog", (d1 + "/linked").c_str()), 0);
  ASSERT_EQ(::symlink(d2.c_str(), (d1 + "/linkdir").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (d1 + "/dangling").c_str()), 0);
  for (const char* name : {"plain", "dir", "linkdir", "dangling"}) {
    // empty holds links to d2/prog named like each trap in d1, so a candidate passed over in d1
    // falls through to a working one.
    ASSERT_EQ(::symlink((d2 + "/prog").c_str(), (empty + "/" + name).c_str()), 0);
  }
  // d1 is what empty pieces of $PATH and "." stand for; only "here" lives there.
  ScopedCwd cwd(d1);

  struct Case {
    std::string path;
    const char* name;
    std::string out;
  };
  // The last case's piece cleans with the name to d2/prog, the ".." and the trailing slash removed
  // lexically.
  const std::vector<Case> cases = {
      {d1 + ":" + d2, "prog", "d2\n"},
      {d1 + ":" + empty, "plain", "d2\n"},          // not executable: passed over
      {d1 + ":" + empty, "dir", "d2\n"},            // a directory: passed over
      {d1 + ":" + empty, "linkdir", "d2\n"},        // link to a directory: passed over
      {d1 + ":" + empty, "dangling", "d2\n"},       // dangling link: passed over
      {d1, "linked", "d2\n"},                       // link to a program: followed
      {"/nonexistent::" + empty, "here", "cwd\n"},  // empty piece in the middle is "."
      {":" + empty, "here", "cwd\n"},               // at the start
      {empty + ":", "here", "cwd\n"},               // at the end
      {"/nonexistent:.", "here", "cwd\n"},
      {empty + "/../d2/", "prog", "d2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.name);
    SetPath(c.path);
    std::string out;
    const base::Status s = osCmd::Run(c.name, {}, &out);
    EXPECT_TRUE(s.ok()) << s.text();
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(RunTest, NotFoundStartsNothing) {
  // The stub sits in the working directory itself, so only a search that falls back to "." would
  // find it; the marker file shows whether it ever ran.
  testutil::WriteStub(tmp_.path(), "prog", "touch " + (tmp_ / "ran"));
  ScopedCwd cwd(tmp_.path());
  const std::string notFound = R"(exec: "prog": executable file not found in $PATH)";
  struct Case {
    std::optional<std::string> path;
    const char* name;
    std::string text;
  };
  // sh lives in the host's system directories, yet an unset or empty $PATH still finds nothing. An
  // empty name joins to bin plus "/", which cleans to the bin directory itself and is passed over.
  const std::vector<Case> cases = {
      {std::nullopt, "prog", notFound},  // unset: no "." and no built-in default
      {"", "prog", notFound},
      {std::nullopt, "sh", R"(exec: "sh": executable file not found in $PATH)"},
      {"", "sh", R"(exec: "sh": executable file not found in $PATH)"},
      {"/nonexistent:" + bin(), "prog", notFound},
      {bin(), "we\"ird\n", R"(exec: "we\"ird\n": executable file not found in $PATH)"},
      {bin(), "", R"(exec: "": executable file not found in $PATH)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.value_or("(unset)") + " " + c.name);
    SetPath(c.path);
    std::string out;
    EXPECT_EQ(osCmd::Run(c.name, {}, &out).text(), c.text);
    EXPECT_EQ(out, "");
    EXPECT_EQ(osCmd::Cmd(c.name, {}).text(), c.text);
  }
  EXPECT_FALSE(testutil::Exists(tmp_ / "ran"));
}

TEST_F(RunTest, ProgramThatCannotStartGivesForkExecText) {
  testutil::WriteFile(bin() + "/noformat", "just text, no interpreter line\n", 0755);
  // Both files are executable, so the search accepts them and the failure comes from exec through
  // the spawn. A missing interpreter makes exec report "no such file" though the script exists.
  testutil::WriteFile(bin() + "/nointerp", "#!/nonexistent/interpreter\n", 0755);
  EXPECT_EQ(osCmd::Cmd("noformat", {}).text(),
            "fork/exec " + bin() + "/noformat: exec format error");
  EXPECT_EQ(osCmd::Cmd("nointerp", {}).text(),
            "fork/exec " + bin() + "/nointerp: no such file or directory");
  // The path in the text is the cleaned candidate.
  SetPath(bin() + "/./");
  EXPECT_EQ(osCmd::Run("noformat", {}, nullptr).text(),
            "fork/exec " + bin() + "/noformat: exec format error");
}

// Statuses built by hand in the Linux wait layout: exit code in the second byte, so 2 << 8 is exit
// status 2; signal number in the low seven bits; 0x80 the core-dump flag.
TEST(ExitStatusTest, Texts) {
  struct Case {
    int status;  // as waitpid reports it
    const char* text;
  };
  // Signals 1 to 31 index the name table at sig minus 1, so 16 takes its 16th entry, "stack
  // fault"; 34 and 64 lie past it and print as "signal N".
  const std::vector<Case> cases = {
      {0, ""},
      {1 << 8, "exit status 1"},
      {2 << 8, "exit status 2"},
      {255 << 8, "exit status 255"},
      {1, "signal: hangup"},
      {9, "signal: killed"},
      {11 | 0x80, "signal: segmentation fault (core dumped)"},
      {6 | 0x80, "signal: aborted (core dumped)"},
      {15, "signal: terminated"},
      {16, "signal: stack fault"},
      {19, "signal: stopped (signal)"},
      {23, "signal: urgent I/O condition"},
      {31, "signal: bad system call"},
      {34, "signal: signal 34"},
      {64 | 0x80, "signal: signal 64 (core dumped)"},
  };
  for (const Case& c : cases) {
    const base::Status s = osCmd::exitStatus(c.status);
    EXPECT_EQ(s.ok(), c.status == 0) << c.status;
    EXPECT_EQ(s.text(), c.text) << c.status;
  }
}

// ---------------------------------------------------------------------------
// Archive paths

class AbsPathTest : public OsCmdTest {
 protected:
  // link is a relative symbolic link to real, giving one directory a name through a link and one
  // without.
  AbsPathTest() {
    testutil::MakeDirs(tmp_ / "real/sub");
    testutil::MakeDirs(tmp_ / "other");
    if (::symlink("real", (tmp_ / "link").c_str()) != 0) ADD_FAILURE() << "symlink";
  }
};

TEST_F(AbsPathTest, JoinsWorkingDirectorySrcDirAndSrcFile) {
  const std::string real = RealPath(tmp_ / "real");
  const std::string base = RealPath(tmp_.path());
  struct Case {
    std::optional<std::string> pwd;
    const char* srcFile;
    const char* srcDir;
    std::string want;
  };
  // "/data" still lands under the working directory; ten ".." levels from real stop at the root
  // and give "/a.zip". An absolute srcFile comes back uncleaned.
  const std::vector<Case> cases = {
      {tmp_ / "link", "a.tar.gz", "",
       tmp_ / "link/a.tar.gz"},  // $PWD names ".": its links are kept
      {tmp_ / "link/", "a.zip", "pkgs", tmp_ / "link/pkgs/a.zip"},
      {tmp_ / "other", "a.zip", "", real + "/a.zip"},  // stale $PWD: the kernel's answer
      {".", "a.zip", "", real + "/a.zip"},             // relative $PWD is not used
      {std::nullopt, "a.zip", "", real + "/a.zip"},
      {tmp_ / "real/sub/..", "a.zip", "", real + "/a.zip"},
      {real, "a.zip", "/data", real + "/data/a.zip"},  // srcDir always under the working directory
      {real, "a.tar.gz", "pkgs/../dist/", real + "/dist/a.tar.gz"},
      {real, "a.tar.gz", "../up", base + "/up/a.tar.gz"},
      {real, "x/../a.zip", ".//pkgs//", real + "/pkgs/a.zip"},
      {real, "a.zip", "../../../../../../../../../..", "/a.zip"},
      {real, "", "pkgs", real + "/pkgs"},
      {real, "/srv/a.zip", "pkgs", "/srv/a.zip"},  // absolute: unchanged, not cleaned
      {real, "/srv//x/../a.zip", "", "/srv//x/../a.zip"},
  };
  // The process really sits in real throughout; only $PWD changes per case, so an answer through
  // link can come only from $PWD.
  ScopedCwd cwd(tmp_ / "real");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pwd.value_or("(unset)") + " | " + c.srcDir + " | " + c.srcFile);
    ScopedEnv pwd("PWD", c.pwd);
    EXPECT_EQ(osCmd::absPath(c.srcFile, c.srcDir), c.want);
  }
}

TEST_F(AbsPathTest, RemovedWorkingDirectoryGivesAddressError) {
  const std::string gone = tmp_ / "gone";
  testutil::MakeDirs(gone);
  // Any tar call would be logged; the empty log shows Extract ran nothing.
  RecordingStub("tar");
  ScopedCwd cwd(gone);
  // With the current directory removed the working directory can't be found, so a relative archive
  // yields the error text, which has neither archive suffix; an absolute one never asks for it.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_EQ(osCmd::absPath("a.tar.gz", "pkgs"), "地址错误");
  EXPECT_EQ(osCmd::absPath("/srv/a.tar.gz", "pkgs"), "/srv/a.tar.gz");
  // Which is no archive name, so Extract refuses it and runs nothing.
  EXPECT_EQ(osCmd::Extract("a.tar.gz", "/dst", "pkgs").text(),
            "检查压缩文件是否是 \" .tar.gz\" 或 \".zip\" 形式。");
  EXPECT_EQ(Calls(), "");
}

// ---------------------------------------------------------------------------
// Extract and ChownDir

using ExtractTest = OsCmdTest;

// The suffix is tested on the resolved path: a.zip.tar.gz goes to tar, a.tar.gz.zip to unzip.
// Letter case must match, and .tgz, .tar or .gz are refused. The destination reaches the program
// unchanged, "rel//dst/" included.
TEST_F(ExtractTest, ChoosesProgramBySuffixOfResolvedPath) {
  RecordingStub("tar");
  RecordingStub("unzip");
  const std::string wd = RealPath(tmp_.path());
  ScopedCwd cwd(wd);
  const std::string formError = "检查压缩文件是否是 \" .tar.gz\" 或 \".zip\" 形式。";
  struct Case {
    const char* srcFile;
    const char* dst;
    std::string call;  // empty: archive-form error, nothing run
  };
  const std::vector<Case> cases = {
      {"a.tar.gz", "/inst",
       "tar [--no-same-owner] [-xf] [" + wd + "/pkgs/a.tar.gz] [-C] [/inst]\n"},
      {"a.zip", "/inst", "unzip [-o] [" + wd + "/pkgs/a.zip] [-d] [/inst]\n"},
      {"a.zip.tar.gz", "/inst",
       "tar [--no-same-owner] [-xf] [" + wd + "/pkgs/a.zip.tar.gz] [-C] [/inst]\n"},
      {"a.tar.gz.zip", "/inst", "unzip [-o] [" + wd + "/pkgs/a.tar.gz.zip] [-d] [/inst]\n"},
      {"/srv/a.zip", "/inst", "unzip [-o] [/srv/a.zip] [-d] [/inst]\n"},
      {"a.tar.gz", "rel//dst/",
       "tar [--no-same-owner] [-xf] [" + wd + "/pkgs/a.tar.gz] [-C] [rel//dst/]\n"},
      {"a.tgz", "/inst", ""},
      {"a.TAR.GZ", "/inst", ""},
      {"a.tar", "/inst", ""},
      {"a.ZIP", "/inst", ""},
      {"a.gz", "/inst", ""},
      {"", "/inst", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.srcFile);
    ::unlink(log().c_str());
    const base::Status s = osCmd::Extract(c.srcFile, c.dst, "pkgs");
    if (c.call.empty()) {
      EXPECT_EQ(s.text(), formError);
    } else {
      EXPECT_TRUE(s.ok()) << s.text();
    }
    EXPECT_EQ(Calls(), c.call);
  }
}

TEST_F(ExtractTest, ReturnsProgramOutputAndFailure) {
  // $3 is the archive path after --no-same-owner and -xf, so the stub's message names it. There is
  // no unzip stub, so the zip call fails the search.
  testutil::WriteStub(bin(), "tar", "echo \"tar: $3: Cannot open\" >&2; exit 2");
  EXPECT_EQ(osCmd::Extract("/srv/a.tar.gz", "/inst", "").text(),
            "tar: /srv/a.tar.gz: Cannot open\nexit status 2");
  EXPECT_EQ(osCmd::Extract("/srv/a.zip", "/inst", "").text(),
            R"(exec: "unzip": executable file not found in $PATH)");
}

// Unpacks real archives with the host's tar and unzip, into temporary
// directories only.
class RealExtractTest : public testing::Test {
 protected:
  // The tree has an executable script and a file whose name holds a space and whose content holds
  // a NUL, so unpacking must keep names, modes and bytes intact.
  RealExtractTest() {
    testutil::MakeDirs(tmp_ / "tree/kordo-agent/bin");
    testutil::MakeDirs(tmp_ / "bundle/pkgs");
    testutil::MakeDirs(tmp_ / "inst");
    testutil::WriteFile(tmp_ / "tree/kordo-agent/bin/run.sh", "#!/bin/sh\necho run\n", 0755);
    testutil::WriteFile(tmp_ / "tree/kordo-agent/data 1.txt", std::string("bytes\0\xff\n", 8));
  }
  // Runs the command in tmp/tree, so archives hold the relative agent directory. A failed
  // ASSERT_EQ returns from Pack only, and the calling test goes on.
  void Pack(const std::string& command) {
    testutil::ProgramRun run;
    run.path = "/bin/sh";
    run.args = {"-c", command};
    run.cwd = tmp_ / "tree";
    const testutil::ProgramResult r = testutil::RunProgram(run);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  void ExpectUnpacked(const std::string& dst) {
    EXPECT_EQ(testutil::ReadFile(dst + "/kordo-agent/bin/run.sh"), "#!/bin/sh\necho run\n");
    EXPECT_EQ(testutil::ReadFile(dst + "/kordo-agent/data 1.txt"), std::string("bytes\0\xff\n", 8));
  }
  // command -v succeeds only when the shell can find the program.
  static bool Have(const std::string& program) {
    testutil::ProgramRun run;
    run.path = "/bin/sh";
    run.args = {"-c", "command -v " + program};
    return testutil::RunProgram(run).exit_code == 0;
  }
  testutil::TempDir tmp_;
};

TEST_F(RealExtractTest, TarGz) {
  if (!Have("tar")) GTEST_SKIP() << "no tar";
  // The owners an archive records are not restored, not even for root:
  // whoever unpacks owns the files.
  Pack("tar --owner=1234 --group=1234 -czf ../bundle/pkgs/agent.tar.gz kordo-agent");
  ScopedCwd cwd(tmp_ / "bundle");
  // "/pkgs" begins with a slash yet is still joined under the working directory, bundle, where the
  // archive was written.
  const base::Status s = osCmd::Extract("agent.tar.gz", tmp_ / "inst", "/pkgs");
  ASSERT_TRUE(s.ok()) << s.text();
  ExpectUnpacked(tmp_ / "inst");
  for (const char* path : {"/kordo-agent", "/kordo-agent/bin/run.sh", "/kordo-agent/data 1.txt"}) {
    struct stat st {};
    ASSERT_EQ(lstat((tmp_ / "inst" + path).c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_uid, geteuid()) << path;
    EXPECT_EQ(st.st_gid, getegid()) << path;
  }
}

TEST_F(RealExtractTest, ZipIntoRelativeDestination) {
  if (!Have("zip") || !Have("unzip")) GTEST_SKIP() << "no zip or unzip";
  Pack("zip -qr ../bundle/pkgs/agent.zip kordo-agent");
  testutil::MakeDirs(tmp_ / "bundle/out");
  ScopedCwd cwd(tmp_ / "bundle");
  // The relative destination "out" is passed to unzip unchanged and resolves against the working
  // directory, bundle.
  const base::Status s = osCmd::Extract("agent.zip", "out", "pkgs");
  ASSERT_TRUE(s.ok()) << s.text();
  ExpectUnpacked(tmp_ / "bundle/out");
  // unzip -o overwrites without asking (standard input is /dev/null anyway).
  testutil::WriteFile(tmp_ / "bundle/out/kordo-agent/bin/run.sh", "changed\n");
  // The second run overwrites the changed script, and ExpectUnpacked sees the original again.
  ASSERT_TRUE(osCmd::Extract("agent.zip", "out", "pkgs").ok());
  ExpectUnpacked(tmp_ / "bundle/out");
}

TEST_F(RealExtractTest, AbsoluteArchivePathAndMissingArchive) {
  if (!Have("tar")) GTEST_SKIP() << "no tar";
  Pack("tar -czf ../agent.tar.gz kordo-agent");
  ScopedCwd cwd(tmp_ / "bundle");
  ASSERT_TRUE(osCmd::Extract(tmp_ / "agent.tar.gz", tmp_ / "inst", "pkgs").ok());
  ExpectUnpacked(tmp_ / "inst");

  // tar starts but can't open the archive; its message names the resolved path, and the text ends
  // with the exit status.
  const base::Status s = osCmd::Extract("missing.tar.gz", tmp_ / "inst", "pkgs");
  EXPECT_TRUE(s.text().starts_with("tar: ")) << s.text();
  EXPECT_NE(s.text().find(RealPath(tmp_ / "bundle") + "/pkgs/missing.tar.gz"), std::string::npos)
      << s.text();
  EXPECT_TRUE(s.text().ends_with("\nexit status 2")) << s.text();
}

using ChownDirTest = OsCmdTest;

TEST_F(ChownDirTest, RunsChownWithUserAsOwnerAndGroup) {
  RecordingStub("chown");
  ASSERT_TRUE(osCmd::ChownDir("/inst//kordo-agent", "kordo").ok());
  // An empty user still gets the colon, so the owner argument is ":".
  ASSERT_TRUE(osCmd::ChownDir("rel", "").ok());
  EXPECT_EQ(Calls(), "chown [kordo:kordo] [/inst//kordo-agent] [-R]\nchown [:] [rel] [-R]\n");
}

TEST_F(ChownDirTest, FailureCarriesChownOutput) {
  testutil::WriteStub(bin(), "chown",
                      "echo \"chown: cannot access '$2': No such file or directory\" >&2; exit 1");
  EXPECT_EQ(osCmd::ChownDir("/inst/x", "kordo").text(),
            "chown: cannot access '/inst/x': No such file or directory\nexit status 1");
  // With $PATH unset chown isn't found, and the not-found text replaces any program output.
  SetPath(std::nullopt);
  EXPECT_EQ(osCmd::ChownDir("/inst/x", "kordo").text(),
            R"(exec: "chown": executable file not found in $PATH)");
}

// ---------------------------------------------------------------------------
// FindFile

TEST(FindFileTest, ListsNonDirectoriesSortedByByte) {
  testutil::TempDir tmp;
  const std::string dir = tmp / "sf";
  testutil::MakeDirs(dir + "/x.service");
  testutil::MakeDirs(dir + "/.hidden-dir");
  // Subdirectories, a hidden one included, are left out; files, a hidden file, links and a FIFO
  // are listed.
  for (const char* name :
       {"b.service", "a.service", "pgsql", "B", "Z", "_", "\xc3\xa9", ".env", "a"}) {
    testutil::WriteFile(dir + "/" + name, "");
  }
  ASSERT_EQ(::symlink("x.service", (dir + "/l").c_str()), 0);  // link to a directory: listed
  ASSERT_EQ(::symlink("missing", (dir + "/dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  // Byte order: "." sorts before capitals, "_" between capitals and lowercase, and the name whose
  // first byte is above 0x7f comes last.
  const std::vector<std::string> want = {".env",      "B",        "Z",    "_", "a",     "a.service",
                                         "b.service", "dangling", "fifo", "l", "pgsql", "\xc3\xa9"};
  EXPECT_EQ(osCmd::FindFile(dir), want);
  // A trailing slash on the directory changes nothing.
  EXPECT_EQ(osCmd::FindFile(dir + "/"), want);
}

TEST(FindFileTest, EmptyListWithoutNonDirectories) {
  testutil::TempDir tmp;
  // An empty directory and one holding only a subdirectory both give an empty list.
  EXPECT_TRUE(osCmd::FindFile(tmp.path()).empty());
  testutil::MakeDirs(tmp / "only/dirs");
  EXPECT_TRUE(osCmd::FindFile(tmp / "only").empty());
}

// The fatal log line: time stamp, message, line end, and nothing else.
std::string FatalLineRegex(const std::string& message) {
  // Every regex metacharacter gets a backslash so the message matches literally; the pattern
  // demands a date and time prefix and nothing after the line end.
  std::string escaped;
  for (char ch : message) {
    if (std::string_view(".[]()*+?{}|^$\\").find(ch) != std::string_view::npos) escaped += '\\';
    escaped += ch;
  }
  return "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + escaped + "\n$";
}

TEST(FindFileDeathTest, FailuresEndTheProgram) {
  testutil::TempDir tmp;
  const std::string missing = tmp / "missing";
  const std::string file = tmp / "file";
  const std::string fifo = tmp / "fifo";
  testutil::WriteFile(file, "x");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A missing path fails at open; a regular file opens, but listing it fails; the FIFO opens at
  // once because of O_NONBLOCK and then fails the same way.
  EXPECT_EXIT(osCmd::FindFile(missing), testing::ExitedWithCode(1),
              FatalLineRegex("open " + missing + ": no such file or directory"));
  EXPECT_EXIT(osCmd::FindFile(file), testing::ExitedWithCode(1),
              FatalLineRegex("readdirent " + file + ": not a directory"));
  // A FIFO fails the same way instead of waiting for a writer.
  EXPECT_EXIT(osCmd::FindFile(fifo), testing::ExitedWithCode(1),
              FatalLineRegex("readdirent " + fifo + ": not a directory"));
}

TEST(FindFileDeathTest, EntryThatCannotBeExaminedEndsTheProgram) {
  testutil::TempDir tmp;
  const std::string dir = tmp / "noexec";
  testutil::MakeDirs(dir);
  testutil::WriteFile(dir + "/a.service", "");
  // Readable but not searchable: the names can be listed, not examined.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0444), 0);
  // Root ignores these bits, so the death-test child switches to ids 65534, group before user
  // while it still may; 99 marks a failed switch and fails the expected exit code 1.
  EXPECT_EXIT(
      {
        // Root searches any directory; drop to an ordinary account first.
        if (::geteuid() == 0 &&
            (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)) {
          ::_exit(99);
        }
        osCmd::FindFile(dir);
      },
      testing::ExitedWithCode(1), FatalLineRegex("lstat " + dir + "/a.service: permission denied"));
}

}  // namespace
