#pragma once

// Running whole programs through tools/sandbox: the real kordo and the real
// programs it calls work on a throwaway copy-on-write view of this host, and
// what they changed is read from the sandbox's report and the upper layers
// it keeps. Tests that need the sandbox skip themselves where it can't run.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/testutil.h"

namespace sandboxrun {

// The sandbox's exit status when it did not run the command.
constexpr int kSandboxRefused = 125;
// The search path that commands in the sandbox get.
constexpr char kSearchPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The source tree: $KORDO_SOURCE_DIR, else the tree this file was compiled from.
std::string SourceDir();
std::string SandboxScript();
// examples/bundle-src, what the example bundle is made from.
std::string BundleSources();
// The example bundle that the build puts beside the kordo binary.
std::string BuiltBundle();

// This process's environment in the C locale with kSearchPath as PATH.
std::vector<std::string> SandboxEnv();

// Runs tools/sandbox with args in cwd (empty: inherit).
testutil::ProgramResult RunSandboxScript(const std::vector<std::string>& args,
                                         const std::string& cwd = "");

// Why the sandbox can't run on this machine, or nothing when it can. A
// sandbox that fails for any other reason is not skipped: its tests fail.
const std::optional<std::string>& SandboxUnavailable();

#define SKIP_WITHOUT_SANDBOX()                                  \
  do {                                                          \
    if (const auto& why = ::sandboxrun::SandboxUnavailable()) { \
      GTEST_SKIP() << "no sandbox here: " << *why;              \
    }                                                           \
  } while (0)

// One entry of the sandbox's report: "created PATH: details".
struct Change {
  std::string verb;
  std::string details;
};
using Changes = std::map<std::string, Change>;

Changes ParseReport(const std::string& report);
std::set<std::string> Paths(const Changes& changes);

// What one step of a driver script printed, and how it ended. A driver
// marks the start of a step with the line "@@ step NAME" on both streams and
// its end with "@@ exit STATUS" on standard output.
struct Step {
  std::string name;
  std::string out;  // up to the exit line
  std::string err;
  int status = -1;  // -1 when the step printed no exit line
};

std::vector<Step> SplitSteps(const std::string& out, const std::string& err);

// A file as the host or a kept upper layer has it.
struct Facts {
  bool exists = false;
  char kind = '?';   // f, d, l or ?
  std::string mode;  // permission bits in octal, "0644"
  uid_t uid = 0;
  gid_t gid = 0;
  std::string content;  // a file's bytes or a link's target
};

Facts FactsOf(const std::string& path);

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// A text between single quotes for a shell script.
std::string ShellQuote(const std::string& text);

}  // namespace sandboxrun
