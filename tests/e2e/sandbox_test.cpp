// Whole-program runs of `kordo init` and `kordo install` through tools/sandbox:
// the real kordo and the real programs it calls (tar, unzip, chown, id,
// useradd, sed, rm, ln, ...) work on a throwaway copy-on-write view of this
// host. What they changed is read from the sandbox's report and from the
// upper layers it keeps; the host itself is never written.
//
// Where namespaces or overlays can't be made (not root, unshare refused) the
// tests say so and are skipped.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/sandbox_run.h"
#include "support/testutil.h"

namespace {

namespace fs = std::filesystem;

using sandboxrun::BuiltBundle;
using sandboxrun::BundleSources;
using sandboxrun::Changes;
using sandboxrun::Facts;
using sandboxrun::FactsOf;
using sandboxrun::kSandboxRefused;
using sandboxrun::ParseReport;
using sandboxrun::Paths;
using sandboxrun::ReplaceAll;
using sandboxrun::RunSandboxScript;
using sandboxrun::SandboxEnv;
using sandboxrun::SandboxScript;
using sandboxrun::ShellQuote;
using sandboxrun::SourceDir;
using sandboxrun::SplitSteps;
using sandboxrun::Step;

constexpr char kInstallDir[] = "/opt/kordo";
constexpr char kJavaDir[] = "/usr/local/amazon-corretto-8.442.06.1-linux-x64";
constexpr char kInitDone[] = "系统初始化完成。。。\n";
constexpr char kCopyDone[] = "文件copy 完成\n";

// Runs each step ("init", "install all", ...) as one kordo command, one after
// the other, marking where each begins and how it ended on both streams.
const char kDriver[] = R"(set -f
umask 022
kordo=$1
shift
for step in "$@"; do
  printf '@@ step %s\n' "$step"
  printf '@@ step %s\n' "$step" >&2
  set -- $step
  "$kordo" "$@"
  printf '@@ exit %d\n' "$?"
done
)";

// init closes a last line that has no line end before it appends.
std::string Appended(const std::string& base, const std::string& text) {
  return base + (!base.empty() && base.back() != '\n' ? "\n" : "") + text;
}

// What a support file becomes with the installation directory for "/opt".
std::string Rendered(const std::string& source) { return ReplaceAll(source, "/opt", kInstallDir); }

// The host files that init appends to, and what it appends.
struct HostFile {
  std::string path;
  std::string appended;
  std::string seed;  // its content in the sandbox when the host has no such file
};

const std::vector<HostFile>& AppendedFiles() {
  static const std::vector<HostFile> files = {
      {"/etc/hosts", "127.0.0.1 kordo-node1\n", "127.0.0.1 localhost\n"},
      {"/etc/sudoers", "kordo   ALL=(ALL)       NOPASSWD: ALL\n", "root\tALL=(ALL:ALL) ALL\n"},
      {"/etc/sysctl.conf", "net.ipv4.tcp_syncookies = 1\n", "# kernel settings\n"},
      {"/etc/security/limits.conf", "* soft nofile 65535\n* hard nofile 65535\n",
       "# open-file limits\n"},
      {"/etc/rc.local", "ulimit -SHn 65535\n", "#!/bin/sh\n# runs at the end of boot\n"},
  };
  return files;
}

constexpr char kSelinuxConfig[] = "/etc/selinux/config";
constexpr char kSelinuxSeed[] = "SELINUX=enforcing\nSELINUXTYPE=targeted\n";

// Account files that useradd may write besides passwd, group and shadow,
// and a home directory; which of them it touches depends on the host's
// login settings.
const std::set<std::string>& AccountSideFiles() {
  static const std::set<std::string> files = {
      "/etc/passwd-",    "/etc/group-",          "/etc/shadow-",     "/etc/gshadow",
      "/etc/gshadow-",   "/etc/subuid",          "/etc/subuid-",     "/etc/subgid",
      "/etc/subgid-",    "/etc/.pwd.lock",       "/var/log/lastlog", "/var/log/faillog",
      "/var/mail/kordo", "/var/spool/mail/kordo"};
  return files;
}

bool IsAccountSideFile(const std::string& path) {
  return AccountSideFiles().count(path) != 0 || path == "/home/kordo" ||
         path.starts_with("/home/kordo/");
}

// The three components of the example bundle, as the settings file names them.
struct ComponentInfo {
  std::string name;
  std::string archive;
};
const std::vector<ComponentInfo>& Components() {
  static const std::vector<ComponentInfo> components = {{"kordo-core", "kordo-core-3.0.0.tar.gz"},
                                                        {"kordo-agent", "kordo-agent-3.0.0.tar.gz"},
                                                        {"kordo-web", "kordo-web-3.0.0.zip"}};
  return components;
}

// Support files that each component's archive brings, besides kordo_env.sh.
std::vector<std::string> RenderedSupportFiles(const std::string& component) {
  std::vector<std::string> names;
  for (const auto& entry :
       fs::directory_iterator(BundleSources() + "/" + component + "/kordo/support-files")) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".service") || name == "pgsql") names.push_back(name);
  }
  return names;
}

// One sandboxed run of the driver in a fresh copy of the example bundle.
class SandboxedKordo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SourceDir().empty()) << "KORDO_SOURCE_DIR is not set";
    SKIP_WITHOUT_SANDBOX();
    ASSERT_TRUE(fs::exists(BuiltBundle() + "/kordo.ini"))
        << "no example bundle at " << BuiltBundle() << " (build the example_bundle target)";
    fs::copy(BuiltBundle(), bundle_, fs::copy_options::recursive);
  }

  // Runs the steps, after seeding the view with whatever host files init
  // expects but this host lacks.
  std::vector<Step> Run(const std::vector<std::string>& steps) {
    std::string seed;
    auto seed_file = [&](const std::string& path, const std::string& content) {
      if (testutil::Exists(path)) return;
      seeded_.insert(path);
      seed += "mkdir -p " + ShellQuote(fs::path(path).parent_path().string()) + " && printf %s " +
              ShellQuote(content) + " > " + ShellQuote(path) + " || exit 99\n";
    };
    for (const HostFile& file : AppendedFiles()) seed_file(file.path, file.seed);
    seed_file(kSelinuxConfig, kSelinuxSeed);
    for (const char* dir :
         {"/etc/profile.d", "/usr/lib/systemd/system", "/etc/init.d", "/usr/local", "/usr/share"}) {
      EXPECT_TRUE(fs::is_directory(dir)) << dir << " is missing on this host";
    }

    std::vector<std::string> args = {
        "--report", report_path_,        "--keep", keep_,
        "--",       "/bin/sh",           "-c",     "umask 022\n" + seed + kDriver,
        "sh",       testutil::KordoBin()};
    args.insert(args.end(), steps.begin(), steps.end());
    result_ = RunSandboxScript(args, bundle_);
    EXPECT_NE(result_.exit_code, kSandboxRefused) << result_.err;
    report_ = testutil::Exists(report_path_) ? testutil::ReadFile(report_path_) : "";
    changes_ = ParseReport(report_);
    std::vector<Step> done = SplitSteps(result_.out, result_.err);
    EXPECT_EQ(done.size(), steps.size()) << "stdout:\n"
                                         << result_.out << "stderr:\n"
                                         << result_.err;
    done.resize(steps.size());
    return done;
  }

  // A path of the sandbox view as the kept upper layers hold it.
  [[nodiscard]] std::string Kept(const std::string& path) const { return keep_ + path; }
  [[nodiscard]] Facts KeptFacts(const std::string& path) const { return FactsOf(Kept(path)); }

  // Uid and gid of an account in the view's /etc/passwd.
  [[nodiscard]] std::optional<std::pair<uid_t, gid_t>> AccountIds(const std::string& user) const {
    const std::string kept = Kept("/etc/passwd");
    std::string passwd = testutil::ReadFile(testutil::Exists(kept) ? kept : "/etc/passwd");
    std::smatch m;
    if (!std::regex_search(passwd, m, std::regex("(^|\n)" + user + ":[^:]*:(\\d+):(\\d+):"))) {
      return std::nullopt;
    }
    return std::make_pair(static_cast<uid_t>(std::stoul(m[2])),
                          static_cast<gid_t>(std::stoul(m[3])));
  }

  // What init changes in the view, path by path, with the verb the report
  // uses, for the host as it stands.
  [[nodiscard]] std::map<std::string, std::string> InitChanges() const {
    std::map<std::string, std::string> expected;
    auto verb = [&](const std::string& path) {
      return testutil::Exists(path) ? "changed" : "created";
    };
    for (const HostFile& file : AppendedFiles()) expected[file.path] = verb(file.path);
    Facts selinux = FactsOf(kSelinuxConfig);
    if (!selinux.exists ||
        ReplaceAll(selinux.content, "SELINUX=enforcing", "SELINUX=disabled") != selinux.content) {
      expected[kSelinuxConfig] = verb(kSelinuxConfig);
    }
    for (const std::string& path : seeded_) {
      for (fs::path dir = fs::path(path).parent_path(); !fs::exists(dir); dir = dir.parent_path()) {
        expected[dir.string()] = "created";
      }
    }
    Facts localtime = FactsOf("/etc/localtime");
    if (!localtime.exists) {
      expected["/etc/localtime"] = "created";
    } else if (localtime.kind != 'l' || localtime.content != "/usr/share/zoneinfo/Asia/Shanghai") {
      expected["/etc/localtime"] = localtime.kind == 'l' ? "changed" : "replaced";
    }
    if (!fs::exists(kInstallDir)) expected[kInstallDir] = "created";
    if (!fs::exists("/usr/share/snmp")) expected["/usr/share/snmp"] = "created";
    for (const char* rel : {"", "/bin", "/bin/java", "/release"}) {
      expected[std::string(kJavaDir) + rel] = "created";
    }
    if (!HostHasAccount("kordo")) {
      for (const char* path : {"/etc/passwd", "/etc/group", "/etc/shadow"}) {
        expected[path] = "changed";
      }
    }
    return expected;
  }

  // Checks every host file init appends to: `times` copies of its text after
  // the host's content, mode and owner kept.
  void ExpectAppended(int times) const {
    for (const HostFile& file : AppendedFiles()) {
      SCOPED_TRACE(file.path);
      Facts host = FactsOf(file.path);
      std::string expected = host.exists ? host.content : file.seed;
      for (int i = 0; i < times; ++i) expected = Appended(expected, file.appended);
      Facts kept = KeptFacts(file.path);
      ASSERT_EQ(kept.kind, 'f');
      EXPECT_EQ(kept.content, expected);
      if (host.exists) {
        EXPECT_EQ(kept.mode, host.mode);
        EXPECT_EQ(kept.uid, host.uid);
      }
    }
  }

  // Checks the account line that useradd added, once.
  void ExpectAccountAdded() const {
    if (HostHasAccount("kordo")) return;  // then init creates none
    std::string host = testutil::ReadFile("/etc/passwd");
    std::string kept = testutil::ReadFile(Kept("/etc/passwd"));
    ASSERT_TRUE(kept.starts_with(host)) << kept;
    EXPECT_TRUE(std::regex_match(kept.substr(host.size()),
                                 std::regex(R"(kordo:x:\d+:\d+::/home/kordo:[^:\n]*\n)")))
        << kept.substr(host.size());
    std::string host_group = testutil::ReadFile("/etc/group");
    std::string kept_group = testutil::ReadFile(Kept("/etc/group"));
    ASSERT_TRUE(kept_group.starts_with(host_group));
    EXPECT_TRUE(
        std::regex_match(kept_group.substr(host_group.size()), std::regex(R"(kordo:x:\d+:\n)")));
  }

  static bool HostHasAccount(const std::string& user) {
    return std::regex_search(testutil::ReadFile("/etc/passwd"), std::regex("(^|\n)" + user + ":"));
  }

  // Checks that the report lists exactly `expected` (path and verb), plus
  // at most the account files that useradd may write on this host.
  void ExpectChanges(const std::map<std::string, std::string>& expected) const {
    for (const auto& [path, verb] : expected) {
      auto it = changes_.find(path);
      if (it == changes_.end()) {
        ADD_FAILURE() << "not in the report: " << verb << " " << path << "\n" << report_;
      } else {
        EXPECT_EQ(it->second.verb, verb) << path << ": " << it->second.details;
      }
    }
    for (const auto& [path, change] : changes_) {
      if (expected.count(path) == 0 && !IsAccountSideFile(path)) {
        ADD_FAILURE() << "unexpected change: " << change.verb << " " << path << ": "
                      << change.details;
      }
    }
  }

  testutil::TempDir scratch_;
  std::string bundle_ = scratch_ / "bundle";
  std::string keep_ = scratch_ / "keep";
  std::string report_path_ = scratch_ / "report";
  std::set<std::string> seeded_;
  testutil::ProgramResult result_;
  std::string report_;
  Changes changes_;
};

TEST_F(SandboxedKordo, InitThenInstallAll) {
  std::vector<Step> steps = Run({"init", "install all"});
  ASSERT_EQ(steps.size(), 2U);

  // init: one line, the runtime unpacked after it, nothing on standard error.
  EXPECT_EQ(steps[0].out, kInitDone);
  EXPECT_EQ(steps[0].err, "");
  EXPECT_EQ(steps[0].status, 0);

  // install all: the list in the order GetList gave, then per component one
  // completion line per support file present in the shared support-files
  // directory at that moment, then its archive name.
  static const std::regex list_line(R"(^\[(\S+) (\S+) (\S+)\]\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(steps[1].out, m, list_line)) << steps[1].out;
  std::vector<std::string> order = {m[1], m[2], m[3]};
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted, (std::vector<std::string>{"kordo-agent", "kordo-core", "kordo-web"}));
  std::string expected_out = m[0];
  size_t rendered_so_far = 0;
  for (const std::string& name : order) {
    rendered_so_far += RenderedSupportFiles(name).size();
    for (size_t i = 0; i < 1 + rendered_so_far; ++i) expected_out += kCopyDone;
    for (const ComponentInfo& c : Components()) {
      if (c.name == name) expected_out += c.archive + "\n";
    }
  }
  EXPECT_EQ(steps[1].out, expected_out);
  EXPECT_EQ(steps[1].err, "");
  EXPECT_EQ(steps[1].status, 0);
  EXPECT_EQ(result_.exit_code, 0);

  // The exact set of changes.
  std::map<std::string, std::string> expected = InitChanges();
  expected["/etc/profile.d/kordo_env.sh"] = "created";
  expected["/etc/init.d/pgsql"] = "created";
  for (const ComponentInfo& c : Components()) {
    for (const std::string& name : RenderedSupportFiles(c.name)) {
      if (name != "pgsql") expected["/usr/lib/systemd/system/" + name] = "created";
    }
    const fs::path root = BundleSources() + "/" + c.name;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      expected[std::string(kInstallDir) + "/" + entry.path().lexically_relative(root).string()] =
          "created";
    }
  }
  expected[std::string(kInstallDir) + "/kordo/support-files/kordo_env.sh"] = "created";
  ExpectChanges(expected);

  ExpectAppended(1);
  ExpectAccountAdded();
  auto ids = AccountIds("kordo");
  ASSERT_TRUE(ids.has_value());

  Facts selinux = KeptFacts(kSelinuxConfig);
  if (expected.count(kSelinuxConfig) != 0) {
    Facts host = FactsOf(kSelinuxConfig);
    EXPECT_EQ(selinux.content, ReplaceAll(host.exists ? host.content : kSelinuxSeed,
                                          "SELINUX=enforcing", "SELINUX=disabled"));
  }
  Facts localtime = KeptFacts("/etc/localtime");
  EXPECT_EQ(localtime.kind, 'l');
  EXPECT_EQ(localtime.content, "/usr/share/zoneinfo/Asia/Shanghai");
  Facts snmp = KeptFacts("/usr/share/snmp");
  if (expected.count("/usr/share/snmp") != 0) {
    EXPECT_EQ(snmp.mode, "0755");
  }
  Facts install_dir = KeptFacts(kInstallDir);
  EXPECT_EQ(install_dir.kind, 'd');
  EXPECT_EQ(install_dir.mode, "0755");
  EXPECT_EQ(install_dir.uid, 0U);

  // The Java runtime, unpacked as the archive has it.
  Facts java = KeptFacts(std::string(kJavaDir) + "/bin/java");
  EXPECT_EQ(java.mode, "0755");
  EXPECT_EQ(java.uid, 0U);
  EXPECT_EQ(java.content, testutil::ReadFile(BundleSources() + "/corretto-8" +
                                             std::string(kJavaDir).substr(10) + "/bin/java"));

  // The profile script, rendered; spelled out once here so that the test does
  // not rest on the rendering rule alone.
  Facts env = KeptFacts("/etc/profile.d/kordo_env.sh");
  EXPECT_EQ(env.mode, "0644");
  EXPECT_EQ(env.uid, 0U);
  EXPECT_EQ(env.content,
            "# Kordo environment for login shells, installed by \"kordo install\" as\n"
            "# /etc/profile.d/kordo_env.sh.\n"
            "export KORDO_HOME=/opt/kordo\n"
            "export JAVA_HOME=/usr/local/amazon-corretto-8.442.06.1-linux-x64\n"
            "export PGHOME=/opt/kordo/kordo-core/pgsql\n"
            "export PGDATA=/opt/kordo/kordo-core/pgsql/data\n"
            "export PATH=$JAVA_HOME/bin:$PGHOME/bin:/opt/kordo/kordo-core/bin:"
            "/opt/kordo/kordo-agent/bin:/opt/kordo/kordo-web/bin:$PATH\n");

  // Units and the init script, rendered from the archives' support files.
  for (const ComponentInfo& c : Components()) {
    for (const std::string& name : RenderedSupportFiles(c.name)) {
      SCOPED_TRACE(name);
      const std::string dest =
          name == "pgsql" ? "/etc/init.d/pgsql" : "/usr/lib/systemd/system/" + name;
      Facts rendered = KeptFacts(dest);
      EXPECT_EQ(rendered.content, Rendered(testutil::ReadFile(BundleSources() + "/" + c.name +
                                                              "/kordo/support-files/" + name)));
      EXPECT_EQ(rendered.mode, name == "pgsql" ? "0655" : "0644");
      EXPECT_EQ(rendered.uid, 0U);
      EXPECT_EQ(rendered.content.find("/opt/kordo-"), std::string::npos) << rendered.content;
    }
  }
  EXPECT_NE(KeptFacts("/usr/lib/systemd/system/kordo-core.service")
                .content.find("ExecStart=/opt/kordo/kordo-core/bin/kordo-core run\n"),
            std::string::npos);

  // Every component's tree, unpacked whole and handed to the account; the
  // shared support-files directory stays root's.
  for (const ComponentInfo& c : Components()) {
    const fs::path root = BundleSources() + "/" + c.name;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string rel = entry.path().lexically_relative(root).string();
      SCOPED_TRACE(rel);
      Facts kept = KeptFacts(std::string(kInstallDir) + "/" + rel);
      const bool in_tree = rel.starts_with(c.name);
      EXPECT_EQ(kept.uid, in_tree ? ids->first : 0U);
      EXPECT_EQ(kept.gid, in_tree ? ids->second : 0U);
      if (entry.is_directory()) {
        EXPECT_EQ(kept.kind, 'd');
        EXPECT_EQ(kept.mode, "0755");
      } else {
        EXPECT_EQ(kept.kind, 'f');
        EXPECT_EQ(kept.content, testutil::ReadFile(entry.path()));
        const bool executable =
            (fs::status(entry.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
        EXPECT_EQ(kept.mode, executable ? "0755" : "0644");
      }
    }
  }
}

TEST_F(SandboxedKordo, InitTwiceAppendsTwice) {
  std::vector<Step> steps = Run({"init", "init"});
  ASSERT_EQ(steps.size(), 2U);
  for (const Step& step : steps) {
    EXPECT_EQ(step.out, kInitDone);
    EXPECT_EQ(step.err, "");
    EXPECT_EQ(step.status, 0);
  }
  ExpectChanges(InitChanges());
  ExpectAppended(2);
  // The second run finds the account and adds none.
  ExpectAccountAdded();
  EXPECT_EQ(KeptFacts("/etc/localtime").content, "/usr/share/zoneinfo/Asia/Shanghai");
}

// Names that would put the owner change, or the unpacking, outside the
// installation directory are refused before anything is installed, even
// when the general section names an archive that any name would get.
TEST_F(SandboxedKordo, RefusedNamesChangeNothing) {
  std::string ini = testutil::ReadFile(bundle_ + "/kordo.ini");
  ini = ReplaceAll(ini, "[general]\n", "[general]\nsrcname = kordo-core-3.0.0.tar.gz\n");
  testutil::WriteFile(bundle_ + "/kordo.ini", ini);

  std::vector<Step> init_only = Run({"init"});
  ASSERT_EQ(init_only.size(), 1U);
  ASSERT_EQ(init_only[0].status, 0);
  const Changes after_init = changes_;
  ASSERT_FALSE(after_init.empty());

  testutil::RemoveTree(keep_);
  const std::vector<std::string> names = {"..", ".", "../opt", "kordo-core/..", "/etc"};
  std::vector<std::string> steps_run = {"init"};
  for (const std::string& name : names) steps_run.push_back("install " + name);
  std::vector<Step> steps = Run(steps_run);
  ASSERT_EQ(steps.size(), names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    const Step& step = steps[i + 1];
    EXPECT_EQ(step.out, "[" + names[i] + "]\n");
    EXPECT_TRUE(testutil::IsFatalLine(
        step.err,
        "invalid component name \"" + names[i] + "\": a component name must be one path element"))
        << step.err;
    EXPECT_EQ(step.status, 1);
  }
  EXPECT_EQ(Paths(changes_), Paths(after_init));
  Facts opt = KeptFacts("/opt");
  EXPECT_EQ(opt.uid, 0U);
  EXPECT_FALSE(testutil::Exists(Kept("/etc/profile.d/kordo_env.sh")));
}

// A component whose archive lacks its tree: unpacked, then chown finds no
// tree, and the run ends there with chown's own words.
TEST_F(SandboxedKordo, MissingTreeFailsAtChown) {
  std::string ini = testutil::ReadFile(bundle_ + "/kordo.ini");
  testutil::WriteFile(bundle_ + "/kordo.ini",
                      ini + "\n[kordo-extra]\nsrcname = kordo-agent-3.0.0.tar.gz\n");
  std::vector<Step> steps = Run({"init", "install kordo-extra"});
  ASSERT_EQ(steps.size(), 2U);
  ASSERT_EQ(steps[0].status, 0);
  EXPECT_EQ(steps[1].out, "[kordo-extra]\n");
  EXPECT_TRUE(testutil::IsFatalLine(steps[1].err,
                                    "这里有错误chown: cannot access '/opt/kordo/kordo-extra': No "
                                    "such file or directory\nexit status 1"))
      << steps[1].err;
  EXPECT_EQ(steps[1].status, 1);
  // What was unpacked stays, still root's; nothing was rendered.
  Facts agent = KeptFacts("/opt/kordo/kordo-agent/bin/kordo-agent");
  EXPECT_EQ(agent.kind, 'f');
  EXPECT_EQ(agent.uid, 0U);
  EXPECT_EQ(changes_.count("/etc/profile.d/kordo_env.sh"), 0U);
  EXPECT_EQ(changes_.count("/usr/lib/systemd/system/kordo-agent.service"), 0U);
}

// ---------------------------------------------------------------------------
// The sandbox itself.

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// The host state that a run must leave alone.
std::string HostSnapshot() {
  std::string snapshot;
  for (const char* path : {"/etc/hosts", "/etc/passwd", "/etc/group", "/etc/shadow",
                           "/proc/sys/net/ipv4/tcp_syncookies", "/proc/sys/vm/swappiness"}) {
    snapshot += std::string(path) + "\n" +
                (testutil::Exists(path) ? testutil::ReadFile(path) : "(none)") + "\n";
  }
  return snapshot + "hostname " + HostName() + "\n";
}

// Overlays or staging tmpfs mounts that this process can see.
std::string SandboxMountsVisibleHere() {
  std::string found;
  std::istringstream in(testutil::ReadFile("/proc/self/mountinfo"));
  for (std::string line; std::getline(in, line);) {
    if (line.find(" - overlay sandbox-overlay") != std::string::npos ||
        line.find("sandbox-staging") != std::string::npos ||
        line.find(" /etc ") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found;
}

TEST(Sandbox, LeavesTheHostUntouched) {
  SKIP_WITHOUT_SANDBOX();
  testutil::TempDir scratch;
  const std::string missing = scratch / "made/inside";
  const std::string before = HostSnapshot();
  testutil::ProgramResult r = RunSandboxScript(
      {"--dir", missing, "--", "/bin/sh", "-c",
       "echo x >> /etc/hosts; useradd sandbox-probe; hostname sandbox-probe; hostname;"
       " hostnamectl set-hostname sandbox-evil >/dev/null 2>&1;"
       " sysctl -w net.ipv4.tcp_syncookies=0 >/dev/null 2>&1;"
       " echo 7 > /proc/sys/vm/swappiness 2>/dev/null && echo SWAPPINESS-WRITTEN;"
       " touch /sandbox-escape 2>/dev/null && echo ROOT-WRITTEN;"
       " echo made > " +
           missing + "/file; exit 3"},
      scratch.path());
  EXPECT_EQ(r.exit_code, 3) << r.err;

  // The command's own output first, then the report on standard output.
  const std::string head = "sandbox-probe\n==== sandbox report: changes under ";
  ASSERT_TRUE(r.out.starts_with(head)) << r.out;
  Changes changes = ParseReport(r.out);
  EXPECT_EQ(changes["/etc/hosts"].verb, "changed");
  EXPECT_EQ(changes["/etc/passwd"].verb, "changed");
  EXPECT_EQ(changes[missing + "/file"].verb, "created");
  EXPECT_NE(r.out.find("+x\n"), std::string::npos);
  EXPECT_NE(r.out.find("note: " + missing + " does not exist on this host"), std::string::npos);
  EXPECT_NE(r.out.find("==== end of sandbox report:"), std::string::npos);
  EXPECT_EQ(r.out.find("-WRITTEN"), std::string::npos) << r.out;

  EXPECT_EQ(HostSnapshot(), before);
  EXPECT_FALSE(testutil::Exists("/sandbox-escape"));
  EXPECT_FALSE(testutil::Exists(scratch / "made"));
  EXPECT_EQ(SandboxMountsVisibleHere(), "");
}

// The kept upper layers hold removals as whiteouts and keep owners and modes.
TEST(Sandbox, KeepsUpperLayers) {
  SKIP_WITHOUT_SANDBOX();
  testutil::TempDir scratch;
  const std::string keep = scratch / "keep";
  const std::string report = scratch / "report";
  const std::string command =
      "rm /etc/hosts && mkdir -m 700 /opt/sandbox-probe && chown nobody /opt/sandbox-probe && "
      "echo out";
  testutil::ProgramResult r =
      RunSandboxScript({"--keep", keep, "--report", report, "--", "/bin/sh", "-c", command});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "out\n");
  struct stat st {};
  ASSERT_EQ(lstat((keep + "/etc/hosts").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == 0) << "no whiteout";
  Facts probe = FactsOf(keep + "/opt/sandbox-probe");
  EXPECT_EQ(probe.kind, 'd');
  EXPECT_EQ(probe.mode, "0700");
  EXPECT_NE(probe.uid, 0U);
  Changes changes = ParseReport(testutil::ReadFile(report));
  EXPECT_EQ(changes["/etc/hosts"].verb, "removed");
  EXPECT_EQ(changes["/opt/sandbox-probe"].details, "directory, mode 0700, owner nobody:root");
  EXPECT_TRUE(testutil::Exists("/etc/hosts"));
  EXPECT_FALSE(testutil::Exists("/opt/sandbox-probe"));
}

// Run in a throwaway mount namespace made here, the inner stages must see
// that they were not given a namespace of their own and mount nothing.
TEST(Sandbox, InnerStagesRefuseTheNamespaceTheyStartedIn) {
  SKIP_WITHOUT_SANDBOX();
  struct Case {
    const char* what;
    const char* env;
  };
  const std::vector<Case> cases = {
      {"stage A, told the truth", "KORDO_SANDBOX_STAGE=a KORDO_SANDBOX_HOST_MNTNS=\"$here\""},
      {"stage A, told nothing", "KORDO_SANDBOX_STAGE=a KORDO_SANDBOX_HOST_MNTNS="},
      {"stage A, told a lie", "KORDO_SANDBOX_STAGE=a KORDO_SANDBOX_HOST_MNTNS='mnt:[1]'"},
      {"stage B, told the truth",
       "KORDO_SANDBOX_STAGE=b KORDO_SANDBOX_HOST_MNTNS=\"$here\" KORDO_SANDBOX_A_MNTNS=\"$here\""},
      {"stage B, no stage A", "KORDO_SANDBOX_STAGE=b KORDO_SANDBOX_HOST_MNTNS='mnt:[1]'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string script =
        "here=$(readlink /proc/self/ns/mnt); mounts() { awk '{print $5, $9}' "
        "/proc/self/mountinfo; }; before=$(mounts); " +
        std::string(c.env) + " KORDO_SANDBOX_TREES=/etc KORDO_SANDBOX_REPORT=none" +
        " KORDO_SANDBOX_KEEP=0 bash " + ShellQuote(SandboxScript()) +
        " true; rc=$?; [ \"$(mounts)\" = \"$before\" ] && echo unchanged; exit $rc";
    testutil::ProgramRun run;
    run.path = "/usr/bin/unshare";
    run.args = {"--mount", "--propagation", "private", "--", "/bin/sh", "-c", script};
    run.env = SandboxEnv();
    testutil::ProgramResult r = testutil::RunProgram(run);
    EXPECT_EQ(r.exit_code, kSandboxRefused);
    EXPECT_EQ(r.out, "unchanged\n");
    EXPECT_TRUE(r.err.starts_with("sandbox: refusing: ")) << r.err;
  }
  EXPECT_EQ(SandboxMountsVisibleHere(), "");
}

TEST(Sandbox, RefusesWhatItCannotDoSafely) {
  SKIP_WITHOUT_SANDBOX();
  testutil::TempDir scratch;
  testutil::WriteFile(scratch / "full", "x");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--dir", "/proc/sys", "true"}, "sandbox: refusing: /proc/sys lies in a file system"},
      {{"--dir", "/", "true"}, "sandbox: refusing: / itself can't be overlaid"},
      {{"--dir", "/sandbox-missing/x", "true"},
       "sandbox: refusing: /sandbox-missing/x doesn't exist"},
      {{"--keep", scratch.path(), "true"}, "sandbox: the keep directory"},
      {{"--frobnicate", "true"}, "sandbox: unknown option --frobnicate"},
      {{}, "sandbox: no command given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(nothing)" : c.args.front());
    testutil::ProgramResult r = RunSandboxScript(c.args);
    EXPECT_EQ(r.exit_code, kSandboxRefused);
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(testutil::Exists("/sandbox-missing"));

  // Not root: refused before anything else.
  testutil::ProgramRun run;
  run.path = "/usr/bin/setpriv";
  run.args = {"--reuid=65534", "--regid=65534", "--clear-groups",
              "/bin/bash",     SandboxScript(), "--",
              "true"};
  run.env = SandboxEnv();
  run.cwd = "/";
  testutil::ProgramResult r = testutil::RunProgram(run);
  EXPECT_EQ(r.exit_code, kSandboxRefused);
  EXPECT_EQ(r.err,
            "sandbox: cannot run here: must run as root (namespaces and overlay mounts need it)\n");
}

}  // namespace
