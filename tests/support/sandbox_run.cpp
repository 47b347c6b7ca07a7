/*
 * Locates the source tree, sandbox script and example bundle, runs the script under a fixed
 * environment, and turns its output into data for assertions: changed paths from a report,
 * per-step output split at marker lines, and the kind, mode, owner and content of a path.
 * ShellQuote and ReplaceAll build quoted shell text.
 */
#include "support/sandbox_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

namespace sandboxrun {

namespace fs = std::filesystem;

// KORDO_SOURCE_DIR wins when set and nonempty; otherwise the root is cut from this file's absolute
// path, e.g. /src/kordo/tests/support/sandbox_run.cpp gives /src/kordo, and a relative path gives
// "".
std::string SourceDir() {
  const char* dir = std::getenv("KORDO_SOURCE_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  const std::string self = __FILE__;
  const std::string tail = "/tests/support/sandbox_run.cpp";
  if (self.size() > tail.size() && self.ends_with(tail) && self.front() == '/') {
    return self.substr(0, self.size() - tail.size());
  }
  return "";
}

std::string SandboxScript() { return SourceDir() + "/tools/sandbox"; }
std::string BundleSources() { return SourceDir() + "/examples/bundle-src"; }

std::string BuiltBundle() {
  return fs::path(testutil::KordoBin()).parent_path().string() + "/example-bundle";
}

std::vector<std::string> SandboxEnv() {
  return testutil::EnvWith({{"LC_ALL", "C"}, {"LANG", std::nullopt}, {"PATH", kSearchPath}});
}

testutil::ProgramResult RunSandboxScript(const std::vector<std::string>& args,
                                         const std::string& cwd) {
  testutil::ProgramRun run;
  run.path = "/bin/bash";
  run.args = {SandboxScript()};
  run.args.insert(run.args.end(), args.begin(), args.end());
  run.cwd = cwd;
  run.env = SandboxEnv();
  return testutil::RunProgram(run);
}

const std::optional<std::string>& SandboxUnavailable() {
  // Computed once per process; only a refusal saying it cannot run here counts as unavailable, so
  // other probe failures surface in the tests themselves.
  static const std::optional<std::string> reason = []() -> std::optional<std::string> {
    if (geteuid() != 0) return "namespaces and overlay mounts need root";
    testutil::ProgramResult probe = RunSandboxScript({"--no-report", "--", "true"});
    if (probe.exit_code == kSandboxRefused &&
        probe.err.find("cannot run here") != std::string::npos) {
      return probe.err;
    }
    return std::nullopt;
  }();
  return reason;
}

Changes ParseReport(const std::string& report) {
  // Non-matching lines are ignored, the path stops at the first colon, and a repeated path keeps
  // its last change: "changed /etc/x: mode" maps /etc/x to {"changed", "mode"}.
  static const std::regex line(R"(^(created|changed|removed|replaced) (/[^:]*): (.*)$)");
  Changes changes;
  std::istringstream in(report);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line)) changes[m[2]] = {m[1], m[3]};
  }
  return changes;
}

std::set<std::string> Paths(const Changes& changes) {
  std::set<std::string> paths;
  for (const auto& [path, change] : changes) paths.insert(path);
  return paths;
}

namespace {

constexpr char kStepMark[] = "@@ step ";
constexpr char kExitMark[] = "@@ exit ";

// The text of each step, by the marker lines that begin them: the step's
// name and what follows its marker line up to the next one.
std::vector<std::pair<std::string, std::string>> Chunks(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> chunks;
  const std::string mark = std::string("\n") + kStepMark;
  size_t at = 0;
  if (!text.starts_with(kStepMark)) {
    at = text.find(mark);
    if (at != std::string::npos) ++at;
  }
  while (at != std::string::npos) {
    const size_t name_at = at + sizeof kStepMark - 1;
    const size_t line_end = text.find('\n', name_at);
    const size_t body_at = line_end == std::string::npos ? text.size() : line_end + 1;
    // Searching from the name line's own newline lets a marker right after it match: "x\n@@ step
    // a\nhi\n@@ step b\n" gives ("a", "hi\n") and ("b", "").
    size_t next = text.find(mark, body_at - 1);
    if (next != std::string::npos) ++next;
    chunks.emplace_back(
        text.substr(name_at, body_at - 1 - name_at),
        text.substr(body_at, (next == std::string::npos ? text.size() : next) - body_at));
    at = next;
  }
  return chunks;
}

}  // namespace

std::vector<Step> SplitSteps(const std::string& out, const std::string& err) {
  std::vector<Step> steps;
  const auto errs = Chunks(err);
  for (auto& [name, chunk] : Chunks(out)) {
    Step step;
    step.name = name;
    // Only the last exit marker counts, so output after a step's last k is dropped; without one,
    // out is the whole chunk and status keeps Step's default.
    const size_t exit_at = chunk.rfind(kExitMark);
    step.out = chunk.substr(0, exit_at);
    if (exit_at != std::string::npos) {
      step.status = std::atoi(chunk.c_str() + exit_at + sizeof kExitMark - 1);
    }
    const size_t i = steps.size();
    // Pairing by position works because step marks both streams; a step without a stderr chunk
    // keeps an empty err.
    if (i < errs.size()) step.err = errs[i].second;
    steps.push_back(std::move(step));
  }
  return steps;
}

Facts FactsOf(const std::string& path) {
  Facts facts;
  struct stat st {};
  // lstat describes a symlink itself rather than its target; a missing path leaves exists false.
  if (lstat(path.c_str(), &st) != 0) return facts;
  facts.exists = true;
  char mode[8] = {};
  std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777U);
  facts.mode = mode;
  facts.uid = st.st_uid;
  facts.gid = st.st_gid;
  if (S_ISREG(st.st_mode)) {
    facts.kind = 'f';
    facts.content = testutil::ReadFile(path);
  } else if (S_ISDIR(st.st_mode)) {
    facts.kind = 'd';
  } else if (S_ISLNK(st.st_mode)) {
    facts.kind = 'l';
    facts.content = fs::read_symlink(path).string();
  }
  return facts;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  // Built anew rather than replaced in place, so that a text of megabytes
  // with many matches takes one pass.
  std::string out;
  size_t done = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
  }
  // With no match done stays zero and the text is returned as given.
  if (done == 0) return text;
  return out.append(text, done, std::string::npos);
}

std::string ShellQuote(const std::string& text) {
  // Each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
  return "'" + ReplaceAll(text, "'", "'\\''") + "'";
}

}  // namespace sandboxrun
