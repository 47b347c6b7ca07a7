// kordo against its surroundings: standard streams left closed, a reader
// that goes away, a fatal signal in the middle of a rendering, archives whose
// members name foreign owners, settings values that would reach host files
// or programs, support files that root must not trust, and a settings file
// that is not a regular file.
//
// Whatever could reach a host path runs inside tools/sandbox, many steps to
// one sandbox start. A step's kordo run is framed by snapshots of the host
// files it watches, taken inside the sandbox and read back from the kept
// upper layers; what a step finds out besides is kept as a named fact. The
// settings file cases end before anything could be written and run kordo
// directly, with stub programs that fail.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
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
using sandboxrun::BundleSources;
using sandboxrun::Describe;
using sandboxrun::Facts;
using sandboxrun::Head;
using sandboxrun::HostProgram;
using sandboxrun::ReplaceAll;
using sandboxrun::ShellQuote;
using sandboxrun::Step;
using testutil::Cat;
using testutil::Repeat;
using Words = std::vector<std::string>;

constexpr char kCopyDone[] = "文件copy 完成\n";
constexpr char kInstallDir[] = "/opt/kordo";
constexpr char kSupportDir[] = "/opt/kordo/kordo/support-files";
constexpr char kEnv[] = "/etc/profile.d/kordo_env.sh";
constexpr char kUnits[] = "/usr/lib/systemd/system/";
constexpr char kInitScript[] = "/etc/init.d/pgsql";
constexpr char kCoreArchive[] = "kordo-core-3.0.0.tar.gz";

std::string Unit(const std::string& name) { return kUnits + name; }

// What a support file becomes with the installation directory for "/opt".
std::string Rendered(const std::string& source) { return ReplaceAll(source, "/opt", kInstallDir); }

// A support file of the example bundle as kordo renders it: kordo_env.sh,
// which every archive brings, or a file of one component's archive.
std::string RenderedExample(const std::string& component, const std::string& name) {
  const std::string dir = component.empty()
                              ? BundleSources()
                              : BundleSources() + "/" + component + "/kordo/support-files";
  return Rendered(testutil::ReadFile(dir + "/" + name));
}

// Shell functions of these drivers besides the common ones: `old PATH...`
// gives files a content that no rendering makes; `temps` lists the
// temporary files of renderings left beside their destinations.
constexpr char kHardeningFunctions[] = R"(nl='
'
old() { for p in "$@"; do printf '# old\n' > "$p" || exit 93; done; }
temps() { find /etc/profile.d/ /etc/init.d/ /usr/lib/systemd/system/ -name '.*.tmp*'; }
)";

// Makes the account and the installation directory, as init would.
constexpr char kAccountAndDir[] =
    "id kordo >/dev/null 2>&1 || useradd kordo || exit 90\nmkdir -p /opt/kordo || exit 91\n";

// One file of a component's archive, by its path inside the archive.
struct ArchivedFile {
  std::string path;
  std::string content;
  mode_t mode = 0644;
};

class SandboxHardening : public sandboxrun::SandboxDriverTest {
 protected:
  // Every driver here has the functions above as well.
  void Run(const Words& watched, const std::string& prelude, const std::string& steps) {
    SandboxDriverTest::Run(watched, kHardeningFunctions + prelude, steps);
  }

  // Adds the component `name` to the bundle's settings, with an archive
  // NAME.tar.gz of the files, made with the host's tar, whose members all
  // record the number `owner` as owner and group.
  void AddComponent(const std::string& name, const std::vector<ArchivedFile>& files,
                    const std::string& owner) {
    const std::string tree = scratch_ / ("tree-" + name);
    const std::string archive = bundle_ + "/packages/" + name + ".tar.gz";
    std::set<std::string> tops;
    for (const ArchivedFile& f : files) {
      const fs::path path = fs::path(tree) / f.path;
      for (fs::path dir = path.parent_path(); dir != fs::path(tree); dir = dir.parent_path()) {
        fs::create_directories(dir);
        fs::permissions(dir, static_cast<fs::perms>(0755));
      }
      testutil::WriteFile(path.string(), f.content, f.mode);
      ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
      tops.insert(f.path.substr(0, f.path.find('/')));
    }
    testutil::ProgramRun tar;
    tar.path = HostProgram("tar");
    tar.args = {
        "--numeric-owner", "--owner=" + owner, "--group=" + owner, "-czf", archive, "-C", tree};
    tar.args.insert(tar.args.end(), tops.begin(), tops.end());
    const testutil::ProgramResult made = testutil::RunProgram(tar);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Every member records that owner, as a number only.
    tar.args = {"--numeric-owner", "-tvzf", archive};
    const testutil::ProgramResult listed = testutil::RunProgram(tar);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    std::istringstream members(listed.out);
    const std::string recorded = " " + owner + "/" + owner + " ";
    for (std::string member; std::getline(members, member);) {
      ASSERT_NE(member.find(recorded), std::string::npos) << member;
    }
    testutil::WriteFile(bundle_ + "/kordo.ini", testutil::ReadFile(bundle_ + "/kordo.ini") + "\n[" +
                                                    name + "]\nsrcname = " + name + ".tar.gz\n");
  }

  // A bundle directory of its own: a settings file, and the main bundle's
  // archives under "packages".
  [[nodiscard]] std::string SettingsDir(const std::string& name,
                                        const std::string& settings) const {
    std::string dir = scratch_ / ("settings-" + name);
    testutil::MakeDirs(dir);
    testutil::WriteFile(dir + "/kordo.ini", settings);
    fs::create_directory_symlink(bundle_ + "/packages", dir + "/packages");
    return dir;
  }

  // Checks how a step ended: standard output, the fatal log line (or an
  // empty standard error when fatal is nothing) and the exit status.
  void ExpectEnd(const std::string& step, const std::string& out,
                 const std::optional<std::string>& fatal, int status) const {
    SCOPED_TRACE(step);
    const Step s = StepNamed(step);
    EXPECT_EQ(s.out, out);
    if (fatal) {
      EXPECT_TRUE(testutil::IsFatalLine(s.err, *fatal)) << Head(s.err);
    } else {
      EXPECT_EQ(s.err, "");
    }
    EXPECT_EQ(s.status, status);
  }

  // Checks that the step's kordo run left the file with exactly that
  // rendering, as a regular file with its old mode (or the rendered
  // default).
  void ExpectRendered(const std::string& step, const std::string& path,
                      const std::string& content) const {
    const Facts before = Snap(step, "before", path);
    const Facts after = Snap(step, "after", path);
    EXPECT_EQ(after.kind, 'f') << step << ": " << path;
    EXPECT_TRUE(after.content == content)
        << step << ": " << path << " holds " << Describe(after) << "\nexpected: " << Head(content);
    EXPECT_EQ(after.mode, path == kInitScript ? "0655"
                          : before.exists     ? before.mode
                                              : "0644")
        << step << ": " << path;
  }
};

// A standard stream left closed takes no file's place, and a reader that
// has gone away stops nothing: the install completes, and every rendered
// file holds exactly its rendering (with a closed standard output, the
// completion lines once landed in the rendered files).
TEST_F(SandboxHardening, ClosedStandardStreamsAndAVanishedReader) {
  const std::map<std::string, std::string> core = {
      {kEnv, RenderedExample("", "kordo_env.sh")},
      {Unit("kordo-core.service"), RenderedExample("kordo-core", "kordo-core.service")},
      {kInitScript, RenderedExample("kordo-core", "pgsql")}};
  std::map<std::string, std::string> all = core;
  all[Unit("kordo-agent.service")] = RenderedExample("kordo-agent", "kordo-agent.service");
  all[Unit("kordo-web.service")] = RenderedExample("kordo-web", "kordo-web.service");
  Words watched;
  std::string old_core = "old";
  std::string old_all = "old";
  for (const auto& [path, content] : all) {
    watched.push_back(path);
    old_all += " " + ShellQuote(path);
    if (core.count(path) != 0) old_core += " " + ShellQuote(path);
  }

  const std::string core_out =
      "[kordo-core]\n" + Repeat(kCopyDone, 3) + std::string(kCoreArchive) + "\n";
  struct Closing {
    const char* step;
    const char* redirections;
    std::string out;
  };
  const Closing closings[] = {
      {"stdout-closed", ">&-", ""},
      {"stdin-closed", "<&-", core_out},
      {"stderr-closed", "2>&-", core_out},
      {"all-closed", "<&- >&- 2>&-", ""},
  };
  std::string script;
  for (const Closing& c : closings) {
    script += Cat({"step ", c.step, "\n", old_core, "\nk sh -c 'exec \"$@\" ", c.redirections,
                   "' sh \"$KORDO\" install kordo-core\n"});
  }
  // The reader is gone before kordo starts: the left side writes into the
  // pipe until a write fails, then runs kordo with SIGPIPE at its default,
  // as a shell would start it, and `yes` the same way to show that the pipe
  // does end a program that keeps the default.
  script += "step reader-gone\n" + old_all + R"sh(
watched "$SNAP/$STEP/before"
{
  trap '' PIPE
  while printf x 2>/dev/null; do :; done
  env --default-signal=PIPE "$KORDO" install all 2>"$SNAP/$STEP/err"
  echo "$?" >"$SNAP/$STEP/status"
  env --default-signal=PIPE yes 2>/dev/null
  echo "$?" >"$SNAP/$STEP/yes"
} | true
watched "$SNAP/$STEP/after"
ls -A /opt/kordo | fact unpacked
printf '@@ exit %s\n' "$(cat "$SNAP/$STEP/status")"
step leftovers
temps | fact found
)sh";
  Run(watched, kAccountAndDir, script);

  for (const Closing& c : closings) {
    ExpectEnd(c.step, c.out, std::nullopt, 0);
    for (const auto& [path, content] : all) {
      if (core.count(path) != 0) {
        ExpectRendered(c.step, path, content);
      } else {
        ExpectKept(c.step, path);
      }
    }
  }

  ExpectEnd("reader-gone", "", std::nullopt, 0);
  EXPECT_EQ(Fact("reader-gone", "err"), "");
  EXPECT_EQ(Fact("reader-gone", "yes"), std::to_string(128 + SIGPIPE) + "\n");
  EXPECT_EQ(Fact("reader-gone", "unpacked"), "kordo\nkordo-agent\nkordo-core\nkordo-web\n");
  for (const auto& [path, content] : all) ExpectRendered("reader-gone", path, content);
  EXPECT_EQ(Fact("leftovers", "found"), "");
}

// SIGTERM, SIGINT or SIGHUP in the middle of a rendering removes its
// temporary file and ends kordo by that signal; the destination keeps its
// old content or has the new one whole. A signal that kordo's caller made
// it ignore stays ignored.
TEST_F(SandboxHardening, FatalSignalDuringRenderingLeavesNoTemporaryFile) {
  // kordo is stopped as soon as the large unit's temporary file is seen,
  // gets the signal while stopped, and then goes on: the signal arrives in
  // the middle of the rendering however fast the rendering is.
  const std::string prelude =
      Cat({kAccountAndDir, R"("$KORDO" install kordo-core >/dev/null || exit 92
BIG=/opt/kordo/kordo/support-files/big.service
UNIT=/usr/lib/systemd/system/big.service
yes 'ExecStart=/usr/bin/true' | head -n 8000000 >"$BIG" || exit 93
printf '# old unit\n' >/run/kordo-old-unit || exit 94
big_temp() {
  set +f
  set -- /usr/lib/systemd/system/.big.service.tmp*
  set -f
  [ -e "$1" ]
}
unit_state() {
  if cmp -s "$UNIT" /run/kordo-old-unit; then
    echo old
  elif cmp -s "$UNIT" "$BIG"; then
    echo new
  else
    echo partial
  fi
}
# interrupt 'LAUNCHER' SIGNAL
interrupt() {
  cp /run/kordo-old-unit "$UNIT"
  set +f
  rm -f /usr/lib/systemd/system/.big.service.tmp*
  set -f
  $1 "$KORDO" install kordo-core >/dev/null 2>"$SNAP/$STEP/err" &
  pid=$!
  caught=no
  tries=0
  while [ "$tries" -lt 1000000 ]; do
    if big_temp; then
      kill -STOP "$pid"
      if big_temp; then caught=yes; fi
      kill -"$2" "$pid"
      kill -CONT "$pid"
      break
    fi
    tries=$((tries + 1))
  done
  [ "$caught" = yes ] || kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rc=$?
  echo "$caught" | fact caught
  temps | fact left
  unit_state | fact unit
  printf '@@ exit %d\n' "$rc"
}
)"});
  struct Interruption {
    const char* step;
    const char* launcher;
    const char* signal;
    int status;
    std::set<std::string> unit;  // what the destination may hold afterwards
  };
  const std::set<std::string> old_or_new = {"old\n", "new\n"};
  const Interruption interruptions[] = {
      {"term", "env --default-signal=TERM", "TERM", 128 + SIGTERM, old_or_new},
      {"int", "env --default-signal=INT", "INT", 128 + SIGINT, old_or_new},
      {"hup", "env --default-signal=HUP", "HUP", 128 + SIGHUP, old_or_new},
      {"ignored-int", "env --ignore-signal=INT", "INT", 0, {"new\n"}},
  };
  std::string script;
  for (const Interruption& i : interruptions) {
    script += Cat({"step ", i.step, "\ninterrupt ", ShellQuote(i.launcher), " ", i.signal, "\n"});
  }
  // The same install left alone renders the large unit whole.
  script += R"(step uninterrupted
cp /run/kordo-old-unit "$UNIT"
"$KORDO" install kordo-core >/dev/null 2>"$SNAP/$STEP/err"
rc=$?
temps | fact left
unit_state | fact unit
printf '@@ exit %d\n' "$rc"
rm -f "$BIG" "$UNIT"
)";
  Run({}, prelude, script);

  for (const Interruption& i : interruptions) {
    SCOPED_TRACE(i.step);
    ExpectEnd(i.step, "", std::nullopt, i.status);
    EXPECT_EQ(Fact(i.step, "caught"), "yes\n");
    EXPECT_EQ(Fact(i.step, "err"), "");
    EXPECT_EQ(Fact(i.step, "left"), "");
    EXPECT_EQ(i.unit.count(Fact(i.step, "unit")), 1U) << Fact(i.step, "unit");
  }
  ExpectEnd("uninterrupted", "", std::nullopt, 0);
  EXPECT_EQ(Fact("uninterrupted", "err"), "");
  EXPECT_EQ(Fact("uninterrupted", "left"), "");
  EXPECT_EQ(Fact("uninterrupted", "unit"), "new\n");
}

// Members owned by another account unpack as root's: the component's tree
// is then handed to the account, and the support files stay root's, so
// they are trusted and rendered.
TEST_F(SandboxHardening, ArchiveMembersOfAForeignOwnerUnpackAsRoots) {
  const std::vector<ArchivedFile> files = {
      {"kordo-foreign/bin/run", "#!/bin/sh\n", 0755},
      {"kordo-foreign/conf/app.conf", "home=/opt/kordo-foreign\n"},
      {"kordo/support-files/kordo_env.sh", "export FOREIGN_HOME=/opt/kordo-foreign\n"},
      {"kordo/support-files/kordo-foreign.service",
       "[Service]\nExecStart=/opt/kordo-foreign/bin/run\n"},
  };
  ASSERT_NO_FATAL_FAILURE(AddComponent("kordo-foreign", files, "1234"));
  const std::string unit = Unit("kordo-foreign.service");
  Run({kEnv, unit}, kAccountAndDir,
      R"sh(step install
old /etc/profile.d/kordo_env.sh
k "$KORDO" install kordo-foreign
find /opt/kordo -printf '%U:%G %p\n' | sort | fact owners
echo "$(id -u kordo):$(id -g kordo)" | fact account
)sh");

  ExpectEnd("install", "[kordo-foreign]\n" + Repeat(kCopyDone, 2) + "kordo-foreign.tar.gz\n",
            std::nullopt, 0);
  ExpectRendered("install", kEnv, "export FOREIGN_HOME=/opt/kordo/kordo-foreign\n");
  ExpectRendered("install", unit, "[Service]\nExecStart=/opt/kordo/kordo-foreign/bin/run\n");

  std::string account = Fact("install", "account");
  ASSERT_TRUE(account.ends_with("\n")) << account;
  account.pop_back();
  std::set<std::string> expected;
  for (const char* dir : {"", "/kordo", "/kordo/support-files"}) {
    expected.insert(Cat({"0:0 ", kInstallDir, dir}));
  }
  for (const char* dir : {"", "/bin", "/conf"}) {
    expected.insert(Cat({account, " ", kInstallDir, "/kordo-foreign", dir}));
  }
  for (const ArchivedFile& f : files) {
    const std::string owner = f.path.starts_with("kordo/") ? "0:0" : account;
    expected.insert(Cat({owner, " ", kInstallDir, "/", f.path}));
  }
  std::set<std::string> owners;
  std::istringstream lines(Fact("install", "owners"));
  for (std::string line; std::getline(lines, line);) owners.insert(line);
  EXPECT_EQ(owners, expected);
}

// A host name or an installation directory that would carry more than a
// name into /etc/hosts, hostnamectl, a directory name or an unpacking is
// refused: init has then run only setenforce and sed, install has printed
// the component's name; neither has changed a file.
TEST_F(SandboxHardening, RefusedSettingsValuesChangeNothing) {
  const std::string general = "[general]\nuser = kordo\nsysDir = packages\n";
  const std::string core = "[kordo-core]\nsrcname = " + std::string(kCoreArchive) + "\n";
  const std::string host_chars = R"(: a host name holds only letters, digits, "-" and ".")";
  const std::string root_dir = ": the installation directory is the root directory";
  const std::string control = ": the installation directory holds a control character";
  struct Refusal {
    std::string step;
    const char* command;
    std::string settings;
    std::string out;
    std::string fatal;
  };
  const std::vector<Refusal> refusals = {
      {"host-line-end", "init",
       general + "hostname = \"\"\"kordo-node1\n10.6.6.6 www.bank.example\"\"\"\n" +
           "installDir = /opt/refused\n",
       "", R"(invalid general.hostname "kordo-node1\n10.6.6.6 www.bank.example")" + host_chars},
      {"host-blank", "init", general + "hostname = kordo node1\ninstallDir = /opt/refused\n", "",
       R"(invalid general.hostname "kordo node1")" + host_chars},
      {"host-leading-dash", "init", general + "hostname = -kordo\ninstallDir = /opt/refused\n", "",
       R"(invalid general.hostname "-kordo": a label of a host name neither starts nor ends )"
       R"(with "-")"},
      {"init-dir-line-end", "init",
       general + "hostname = kordo-node1\ninstallDir = \"\"\"/opt/refused\n\"\"\"\n", "",
       R"(invalid general.installDir "/opt/refused\n")" + control},
      // No installDir anywhere: the component's is misspelt, general has none.
      {"dir-misspelt", "install kordo-core", general + core + "instalDir = /opt/kordo\n",
       "[kordo-core]\n",
       R"(invalid kordo-core.installDir "": the installation directory is empty)"},
      {"dir-root", "install kordo-core", general + core + "installDir = /\n", "[kordo-core]\n",
       R"(invalid kordo-core.installDir "/")" + root_dir},
      {"dir-double-slash", "install kordo-core", general + core + "installDir = //\n",
       "[kordo-core]\n", R"(invalid kordo-core.installDir "//")" + root_dir},
      {"dir-up", "install kordo-core", general + core + "installDir = /opt/..\n", "[kordo-core]\n",
       R"(invalid kordo-core.installDir "/opt/..")" + root_dir},
      {"dir-line-end", "install kordo-core",
       general + core + "installDir = \"\"\"/opt/kordo\n\"\"\"\n", "[kordo-core]\n",
       R"(invalid kordo-core.installDir "/opt/kordo\n")" + control},
  };
  const Words watched = {"/etc/hosts",
                         "/etc/sudoers",
                         "/etc/passwd",
                         "/etc/group",
                         "/etc/sysctl.conf",
                         "/etc/security/limits.conf",
                         "/etc/rc.local",
                         "/etc/localtime",
                         kEnv,
                         Unit("kordo-core.service"),
                         kInitScript};
  // Where a run that got further would unpack, hand over or render: a
  // directory named with the line end is there to be unpacked into.
  const std::string prelude = "mkdir -p /opt/kordo \"/opt/kordo$nl\" || exit 91\nold " +
                              ShellQuote(kEnv) + " " + ShellQuote(Unit("kordo-core.service")) +
                              " " + ShellQuote(kInitScript) + "\n";
  std::string script =
      "opt() { ls -A /opt; find /opt/kordo \"/opt/kordo$nl\" -printf '%U:%G %m %p\\n' 2>&1; }\n";
  for (const Refusal& r : refusals) {
    script += Cat({"step ", r.step, "\nopt | fact opt-before\n(cd ",
                   ShellQuote(SettingsDir(r.step, r.settings)), " && k timeout 60 \"$KORDO\" ",
                   r.command, ")\nopt | fact opt-after\n"});
  }
  Run(watched, prelude, script);

  for (const Refusal& r : refusals) {
    ExpectEnd(r.step, r.out, r.fatal, 1);
    for (const std::string& path : watched) ExpectKept(r.step, path);
    EXPECT_EQ(Fact(r.step, "opt-after"), Fact(r.step, "opt-before")) << r.step;
  }
}

// Support files that root can't trust end the install before the first
// rendering: a foreign owner or a foreign group that may write, anywhere
// from the installation directory down to the file; a link out of the
// installation directory; a FIFO or a device; a link to a file that fails
// any of these. The component installed brings no support files, so what a
// step set up stays as it is while kordo runs.
TEST_F(SandboxHardening, UntrustedSupportFilesAreNotRendered) {
  ASSERT_NO_FATAL_FAILURE(
      AddComponent("kordo-bare", {{"kordo-bare/bin/run", "#!/bin/sh\n", 0755}}, "0"));
  const std::string sf = kSupportDir;
  const std::string core_unit = RenderedExample("kordo-core", "kordo-core.service");
  struct Case {
    std::string step;
    std::string setup;  // shell commands
    std::string undo;
    std::optional<std::string> fatal;
    std::map<std::string, std::string> rendered = {};  // besides the environment script
  };
  const std::string untrusted = "untrusted " + sf + "/";
  const std::string outside = ", outside the installation directory /opt/kordo";
  const std::vector<Case> cases = {
      {"foreign-file-owner", "chown 65534 \"$SF/kordo-core.service\"",
       "chown 0 \"$SF/kordo-core.service\"",
       untrusted + "kordo-core.service: owned by uid 65534, not by root or kordo"},
      {"foreign-dir-owner", "chown 65534 /opt/kordo/kordo", "chown 0 /opt/kordo/kordo",
       "untrusted /opt/kordo/kordo: owned by uid 65534, not by root or kordo"},
      {"install-dir-writable-by-others", "chmod o+w /opt/kordo", "chmod o-w /opt/kordo",
       "untrusted /opt/kordo: writable by others"},
      {"foreign-group-may-write", "chgrp 65534 \"$SF\" && chmod g+w \"$SF\"",
       "chgrp 0 \"$SF\" && chmod g-w \"$SF\"",
       "untrusted " + sf + ": writable by group 65534, which is not the group of root or kordo"},
      {"link-to-shadow", "ln -s /etc/shadow \"$SF/leak.service\"", "rm \"$SF/leak.service\"",
       untrusted + "leak.service: a symbolic link to /etc/shadow" + outside},
      {"link-to-zero", "ln -s /dev/zero \"$SF/x.service\"", "rm \"$SF/x.service\"",
       untrusted + "x.service: a symbolic link to /dev/zero" + outside},
      {"env-link-to-shadow",
       "mv \"$SF/kordo_env.sh\" /run/kordo-env && ln -s /etc/shadow \"$SF/kordo_env.sh\"",
       "rm \"$SF/kordo_env.sh\" && mv /run/kordo-env \"$SF/kordo_env.sh\"",
       untrusted + "kordo_env.sh: a symbolic link to /etc/shadow" + outside},
      // A link is judged by the file it leads to.
      {"link-to-foreign-file",
       "printf '[Unit]\\n' >/opt/kordo/kordo-core/conf/unit && chown 65534 "
       "/opt/kordo/kordo-core/conf/unit && ln -s /opt/kordo/kordo-core/conf/unit "
       "\"$SF/inner.service\"",
       "rm /opt/kordo/kordo-core/conf/unit \"$SF/inner.service\"",
       untrusted + "inner.service: owned by uid 65534, not by root or kordo"},
      {"fifo", "mv \"$SF/pgsql\" /run/kordo-pgsql && mkfifo \"$SF/pgsql\"",
       "rm \"$SF/pgsql\" && mv /run/kordo-pgsql \"$SF/pgsql\"",
       untrusted + "pgsql: a FIFO, not a regular file"},
      {"device", "mknod \"$SF/null.service\" c 1 3", "rm \"$SF/null.service\"",
       untrusted + "null.service: a character device, not a regular file"},
      // Trusted: the account's group may write, and a link may lead to a
      // sibling.
      {"account-group-may-write",
       "chgrp \"$(id -g kordo)\" \"$SF/kordo-core.service\" && chmod g+w "
       "\"$SF/kordo-core.service\"",
       "chgrp 0 \"$SF/kordo-core.service\" && chmod g-w \"$SF/kordo-core.service\"",
       std::nullopt,
       {{Unit("kordo-core.service"), core_unit}}},
      {"link-to-sibling",
       "ln -s kordo-core.service \"$SF/alias.service\"",
       "rm \"$SF/alias.service\" \"$UNITS/alias.service\"",
       std::nullopt,
       {{Unit("alias.service"), core_unit}, {Unit("kordo-core.service"), core_unit}}},
  };
  const std::string env = RenderedExample("", "kordo_env.sh");
  const Words watched = {kEnv,
                         Unit("kordo-core.service"),
                         kInitScript,
                         Unit("leak.service"),
                         Unit("x.service"),
                         Unit("null.service"),
                         Unit("inner.service"),
                         Unit("alias.service")};
  const std::string old = "old " + ShellQuote(kEnv) + " " + ShellQuote(Unit("kordo-core.service")) +
                          " " + ShellQuote(kInitScript) + "\n";
  const std::string prelude = Cat({kAccountAndDir, "SF=", ShellQuote(sf),
                                   "\nUNITS=/usr/lib/systemd/system\n"
                                   "\"$KORDO\" install kordo-core >/dev/null || exit 92\n"});
  std::string script;
  for (const Case& c : cases) {
    script += Cat({"step ", c.step, "\n", old, "if ", c.setup,
                   "; then\n  k timeout 60 \"$KORDO\" install kordo-bare\nfi\n", c.undo, "\n"});
  }
  Run(watched, prelude, script);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    if (c.fatal) {
      ExpectEnd(c.step, "[kordo-bare]\n", c.fatal, 1);
      for (const std::string& path : watched) ExpectKept(c.step, path);
      continue;
    }
    // kordo_env.sh, the units and the init script.
    ExpectEnd(c.step,
              "[kordo-bare]\n" + Repeat(kCopyDone, c.rendered.size() + 2) + "kordo-bare.tar.gz\n",
              std::nullopt, 0);
    ExpectRendered(c.step, kEnv, env);
    ExpectRendered(c.step, kInitScript, RenderedExample("kordo-core", "pgsql"));
    for (const auto& [path, content] : c.rendered) ExpectRendered(c.step, path, content);
  }
}

// A settings file that is a FIFO, or a link to a device, is refused rather
// than waited on or read for ever. kordo runs under `timeout`, so that a
// run that blocks fails here (status 124) instead of holding up the tests.
TEST(Hardening, SettingsFileThatIsNoRegularFileIsRefused) {
  testutil::TempDir tmp;
  const std::string root = base::CleanPath(tmp.path());
  const std::string bin = root + "/bin";
  testutil::MakeDirs(bin);
  for (const char* name : {"tar", "unzip", "chown"}) testutil::WriteStub(bin, name, "exit 1\n");
  struct Case {
    const char* dir;
    const char* name;
    bool fifo;  // else a link to /dev/zero
    Words args;
    std::string out;
  };
  const Case cases[] = {
      {"fifo-json", "kordo.json", true, {"install", "x"}, "[x]\n"},
      {"fifo-json-all", "kordo.json", true, {"install", "all"}, ""},
      {"zero-ini", "kordo.ini", false, {"install", "x"}, "[x]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const std::string dir = root + "/" + c.dir;
    const std::string path = dir + "/" + c.name;
    testutil::MakeDirs(dir);
    if (c.fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else {
      fs::create_symlink("/dev/zero", path);
    }
    testutil::ProgramRun run;
    run.path = HostProgram("timeout");
    run.args = {"60", testutil::KordoBin()};
    run.args.insert(run.args.end(), c.args.begin(), c.args.end());
    run.cwd = dir;
    run.env = testutil::EnvWith({{"PATH", bin}, {"PWD", dir}});
    const testutil::ProgramResult r = testutil::RunProgram(run);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(testutil::IsFatalLine(r.err, "read " + path + ": not a regular file")) << r.err;
    EXPECT_EQ(r.exit_code, 1);
  }
}

}  // namespace
