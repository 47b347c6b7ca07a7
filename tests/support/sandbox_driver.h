#pragma once

// A driver script run in one sandbox start, for tests with many steps: each
// step's kordo run is framed by snapshots of the host files it watches,
// taken inside the sandbox and read back from the upper layers it keeps.
//
// The driver's shell functions: `step NAME` begins a step; `k CMD...` runs
// one command with the watched files kept before and after it, under
// $SNAP/STEP/before and .../after; `fact NAME` keeps its standard input.
// $KORDO is the kordo binary under test.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/sandbox_run.h"
#include "support/testutil.h"

namespace sandboxrun {

// The head of a long text, for failure messages.
std::string Head(const std::string& text);
// A file's kind, mode, owner and head of content, for failure messages.
std::string Describe(const Facts& f);
bool SameFile(const Facts& a, const Facts& b);
// The first of the host's programs of that name on the sandbox's search path.
std::string HostProgram(const std::string& name);

class SandboxDriverTest : public testing::Test {
 protected:
  // Skips without a sandbox; copies the example bundle into a scratch
  // directory that other accounts can reach.
  void SetUp() override;

  // Runs the driver with its steps in one sandbox, in the bundle directory.
  // The prelude runs first and may define more shell functions.
  void Run(const std::vector<std::string>& watched, const std::string& prelude,
           const std::string& steps);

  // The step of that name; one that never ran is empty, with status -1.
  [[nodiscard]] Step StepNamed(const std::string& name) const;
  // A watched file as it stood before or after the step's kordo run.
  [[nodiscard]] Facts Snap(const std::string& step, const char* when,
                           const std::string& path) const;
  // What the step kept with `fact NAME`, or "(none)".
  [[nodiscard]] std::string Fact(const std::string& step, const std::string& name) const;
  // Checks that the step's kordo run left the file as it found it.
  void ExpectKept(const std::string& step, const std::string& path) const;

  testutil::TempDir scratch_;
  std::string bundle_ = scratch_ / "bundle";
  std::string keep_ = scratch_ / "keep";
  testutil::ProgramResult result_;
  std::map<std::string, Step> steps_;
};

}  // namespace sandboxrun
