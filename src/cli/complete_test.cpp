/*
 * Tests shell completion over a fixture tree with a runnable root, four listed children, a hidden
 * one, the help command and the completion command itself. Tables of argument lists go to
 * Complete, and the candidates and error text are compared exactly, each case labeled with its
 * printed arguments. DebugLogTest works in a temporary directory, points BASH_COMP_DEBUG_FILE at
 * files there, and unsets it after each test.
 */
#include "cli/complete.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "cli/help.h"
#include "support/testutil.h"

namespace cli {
namespace {

using Words = std::vector<std::string>;

void Nop(Command&, const std::vector<std::string>&) {}

// The tree as a completion request sees it: the built-in commands attached,
// and only the completion command's help option declared.
class CompleteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Added out of name order, so the sorted candidates show that ChildCandidates sorts.
    for (Command* c : {&version_, &install_, &init_, &start_, &secret_, &help_, &complete_}) {
      AddChild(root_, *c);
    }
    // Only the completion command gets a help option: "-" on the root yields nothing, and
    // "--help=" on the root is an unknown flag.
    DeclareHelpFlag(complete_);
  }
  Command root_{.use = "kordo", .run = Nop};
  Command init_{.use = "init", .short_text = "Init it", .run = Nop};
  Command install_{.use = "install", .short_text = "Install it", .run = Nop};
  Command start_{.use = "start", .short_text = "Start it", .run = Nop};
  // An empty short text gives a bare candidate with no tab.
  Command version_{.use = "version", .short_text = "", .run = Nop};
  Command secret_{.use = "secret", .short_text = "Hidden", .run = Nop, .hidden = true};
  // Members are initialized in declaration order, so root_ is built before these two take it by
  // reference.
  Command help_ = NewHelpCommand(root_);
  Command complete_ = NewCompleteCommand(root_);
};

TEST_F(CompleteTest, ListedChildrenInNameOrder) {
  struct Case {
    Words args;
    Words want;
  };
  // An empty word matches every listed name; "in" matches init and install only.
  const Case cases[] = {
      {{""}, {"init\tInit it", "install\tInstall it", "start\tStart it", "version"}},
      {{"in"}, {"init\tInit it", "install\tInstall it"}},
      {{"inst"}, {"install\tInstall it"}},
      {{"he"}, {}},   // the help command is not offered
      {{"se"}, {}},   // nor a hidden one
      {{"__c"}, {}},  // nor the completion command
      {{"x"}, {}},
      {{"install", ""}, {}},  // no children below
      {{"-"}, {}},            // no options declared on the root
      {{"--"}, {}},
  };
  for (const Case& c : cases) {
    CompletionReply r = Complete(root_, c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.candidates, c.want) << label;
    EXPECT_EQ(r.error, "") << label;
  }
}

TEST_F(CompleteTest, OptionsOfTheFoundCommand) {
  // The word after __complete is completed against the completion command's own options, the long
  // form before the short one.
  EXPECT_EQ(Complete(root_, {"__complete", "-"}).candidates,
            (Words{"--help\thelp for __complete", "-h\thelp for __complete"}));
  EXPECT_EQ(Complete(root_, {"__complete", "--h"}).candidates,
            (Words{"--help\thelp for __complete"}));
  EXPECT_EQ(Complete(root_, {"__complete", "-h"}).candidates, (Words{"-h\thelp for __complete"}));
}

TEST_F(CompleteTest, Failures) {
  struct Case {
    Words args;
    std::string want_error;
    Words want = {};
  };
  // Three kinds of error: a command line the search can't resolve; an option the found command
  // lacks, named by the word or by the word before it; and an option-parsing error among the
  // words, the only kind that still returns candidates.
  const Case cases[] = {
      {{"foo", ""}, "Unable to find a command for arguments: [foo]"},
      {{"--x", "y", "foo", "bar", "i"}, "Unable to find a command for arguments: [--x y foo bar]"},
      {{"--help="}, "Subcommand 'kordo' does not support flag 'help'"},
      {{"install", "--dir=/x"}, "Subcommand 'install' does not support flag 'dir'"},
      {{"--x", ""}, "Subcommand 'kordo' does not support flag 'x'"},
      {{"install", "-y", "i"}, "Subcommand 'install' does not support flag 'y'"},
      {{"install", "a-b", ""}, "Subcommand 'install' does not support flag 'a-b'"},
      {{"install", "x-y"}, "Unexpected completion request for flag"},
      // An option error among the words still leaves the child names.
      {{"-h", "a", "i"},
       "Error while parsing flags from args [-h a]: unknown shorthand flag: 'h' in -h",
       {"init\tInit it", "install\tInstall it"}},
      {{"install", "--x", "a", ""},
       "Error while parsing flags from args [--x a]: unknown flag: --x"},
  };
  for (const Case& c : cases) {
    CompletionReply r = Complete(root_, c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.error, c.want_error) << label;
    EXPECT_EQ(r.candidates, c.want) << label;
  }
}

TEST_F(CompleteTest, DeclaredOptionsAreKnown) {
  // The completion command itself has its help option: no complaint.
  CompletionReply r = Complete(root_, {"__complete", "--help", ""});
  EXPECT_EQ(r.error, "");
  r = Complete(root_, {"__complete", "-h=1"});
  EXPECT_EQ(r.error, "");
}

TEST_F(CompleteTest, CommandIsHiddenRawAndNeedsAWord) {
  EXPECT_TRUE(complete_.hidden);
  EXPECT_TRUE(complete_.raw_words);
  EXPECT_TRUE(complete_.plain_use_line);
  EXPECT_EQ(complete_.least_args, 1u);
  EXPECT_EQ(complete_.use, "__complete [command-line]");
  EXPECT_EQ(complete_.aliases, (Words{"__completeNoDesc"}));
}

class DebugLogTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("BASH_COMP_DEBUG_FILE"); }
  testutil::TempDir dir_;
};

TEST_F(DebugLogTest, AppendsAndCreatesReadableFile) {
  std::string path = dir_ / "debug.log";
  setenv("BASH_COMP_DEBUG_FILE", path.c_str(), 1);
  // umask 022 keeps a stricter process umask from narrowing the expected 0644; the second call
  // appends to the file the first one made.
  mode_t old = umask(022);
  AppendCompletionDebugLog("one\n");
  umask(old);
  AppendCompletionDebugLog("two\n");
  EXPECT_EQ(testutil::ReadFile(path), "one\ntwo\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the permission bits are compared.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(DebugLogTest, KeepsWhatIsThere) {
  std::string path = dir_ / "debug.log";
  // Made beforehand with mode 0600; appending keeps what it holds.
  testutil::WriteFile(path, "earlier\n", 0600);
  setenv("BASH_COMP_DEBUG_FILE", path.c_str(), 1);
  AppendCompletionDebugLog("later\n");
  EXPECT_EQ(testutil::ReadFile(path), "earlier\nlater\n");
}

TEST_F(DebugLogTest, PassesOverWhatCantBeOpenedOrIsUnset) {
  // O_CREAT makes no directories, so the open fails and nothing appears under dir_.
  setenv("BASH_COMP_DEBUG_FILE", (dir_ / "missing/dir/log").c_str(), 1);
  AppendCompletionDebugLog("x\n");
  EXPECT_FALSE(testutil::Exists(dir_ / "missing"));
  setenv("BASH_COMP_DEBUG_FILE", "", 1);
  AppendCompletionDebugLog("x\n");  // nothing to do, nothing to fail
  unsetenv("BASH_COMP_DEBUG_FILE");
  AppendCompletionDebugLog("x\n");
}

}  // namespace
}  // namespace cli
