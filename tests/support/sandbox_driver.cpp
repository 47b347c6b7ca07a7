/*
 * Builds one shell script per test from fixed driver functions, a generated `watched` function and
 * the test's steps, runs it in a single sandbox start, and indexes its marked output by step name.
 * Snap, Fact and ExpectKept then read the snapshots the script wrote under kSnapDir back from
 * keep_, so they only see what a prior Run left.
 */
#include "support/sandbox_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

namespace sandboxrun {

namespace {

// Where a driver keeps what it saw: under /var, so that the kept upper
// layers bring it back.
constexpr char kSnapDir[] = "/var/tmp/kordo-driver";

// set -f stops watched paths from globbing, and $1 is the kordo binary because Run passes "sh" as
// $0. step marks both streams so SplitSteps can pair stdout and stderr chunks by position; snap
// mirrors each path at its full path under dir, dangling symlinks included, with cp -a keeping
// mode and owner.
constexpr char kDriverFunctions[] = R"(set -f
umask 022
KORDO=$1
STEP=
step() {
  STEP=$1
  mkdir -p "$SNAP/$STEP"
  printf '@@ step %s\n' "$STEP"
  printf '@@ step %s\n' "$STEP" >&2
}
snap() {
  dir=$1
  shift
  for p in "$@"; do
    if [ -e "$p" ] || [ -L "$p" ]; then mkdir -p "$dir${p%/*}" && cp -a "$p" "$dir$p"; fi
  done
}
k() {
  watched "$SNAP/$STEP/before"
  "$@"
  rc=$?
  watched "$SNAP/$STEP/after"
  printf '@@ exit %d\n' "$rc"
}
fact() { cat > "$SNAP/$STEP/$1"; }
)";

}  // namespace

// Only texts over 200 bytes are cut, keeping the full size: a 500-byte text ends in "... (500
// bytes)".
std::string Head(const std::string& text) {
  return text.size() <= 200
             ? text
             : text.substr(0, 200) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string Describe(const Facts& f) {
  if (!f.exists) return "(none)";
  return std::string(1, f.kind) + " " + f.mode + " " + std::to_string(f.uid) + ":" +
         std::to_string(f.gid) + " " + Head(f.content);
}

bool SameFile(const Facts& a, const Facts& b) {
  return a.exists == b.exists && a.kind == b.kind && a.mode == b.mode && a.uid == b.uid &&
         a.gid == b.gid && a.content == b.content;
}

// Takes the first executable match in kSearchPath order; with none, callers still get a path,
// under /nonexistent, to put in a script.
std::string HostProgram(const std::string& name) {
  std::istringstream dirs(kSearchPath);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    dir.append("/").append(name);
    if (access(dir.c_str(), X_OK) == 0) return dir;
  }
  return "/nonexistent/" + name;
}

void SandboxDriverTest::SetUp() {
  ASSERT_FALSE(SourceDir().empty()) << "KORDO_SOURCE_DIR is not set";
  SKIP_WITHOUT_SANDBOX();
  ASSERT_TRUE(testutil::Exists(BuiltBundle() + "/kordo.ini"))
      << "no example bundle at " << BuiltBundle() << " (build the example_bundle target)";
  // Some steps run kordo as other accounts: they must reach the bundle.
  ASSERT_EQ(chmod(scratch_.path().c_str(), 0755), 0);
  std::filesystem::copy(BuiltBundle(), bundle_, std::filesystem::copy_options::recursive);
}

void SandboxDriverTest::Run(const std::vector<std::string>& watched, const std::string& prelude,
                            const std::string& steps) {
  // SNAP and the fixed functions come before `watched`, which k calls, and the prelude before the
  // steps, so its functions exist when they run.
  std::string script = std::string("SNAP=") + kSnapDir + "\n" + kDriverFunctions;
  script += "watched() {\n  snap \"$1\"";
  for (const std::string& path : watched) script += " " + ShellQuote(path);
  script += "\n}\n" + prelude + steps;
  result_ = RunSandboxScript(
      {"--no-report", "--keep", keep_, "--", "/bin/sh", "-c", script, "sh", testutil::KordoBin()},
      bundle_);
  ASSERT_NE(result_.exit_code, kSandboxRefused) << result_.err;
  // Steps are keyed by name, so a repeated name keeps only its last run.
  for (Step& s : SplitSteps(result_.out, result_.err)) steps_[s.name] = std::move(s);
}

Step SandboxDriverTest::StepNamed(const std::string& name) const {
  auto it = steps_.find(name);
  if (it == steps_.end()) {
    ADD_FAILURE() << "step " << name << " did not run (sandbox status " << result_.exit_code
                  << ")\nstdout:\n"
                  << Head(result_.out) << "\nstderr:\n"
                  << Head(result_.err);
    return Step{};
  }
  return it->second;
}

Facts SandboxDriverTest::Snap(const std::string& step, const char* when,
                              const std::string& path) const {
  // The watched path is absolute and appends with no separator: step "s", "before", "/etc/x" gives
  // keep_/var/tmp/kordo-driver/s/before/etc/x.
  return FactsOf(keep_ + kSnapDir + "/" + step + "/" + when + path);
}

std::string SandboxDriverTest::Fact(const std::string& step, const std::string& name) const {
  const std::string path = keep_ + kSnapDir + "/" + step + "/" + name;
  return testutil::Exists(path) ? testutil::ReadFile(path) : "(none)";
}

void SandboxDriverTest::ExpectKept(const std::string& step, const std::string& path) const {
  const Facts before = Snap(step, "before", path);
  const Facts after = Snap(step, "after", path);
  EXPECT_TRUE(SameFile(before, after))
      << step << ": " << path << "\nbefore: " << Describe(before) << "\nafter: " << Describe(after);
}

}  // namespace sandboxrun
