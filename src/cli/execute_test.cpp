/*
 * Drives whole dispatches through Execute over small command trees and checks the exit status,
 * which actions were called and the bytes written to standard output and standard error. Dispatch
 * swaps both output descriptors for temporary files around one Execute call, so each check sees
 * only that call's output. The ExecuteTest fixture links get and put under a root whose actions
 * append a printed record of their arguments to calls_. Several tests dispatch more than once on
 * the same tree to check that the help and completion commands and the help option do not outlast
 * a dispatch.
 */
#include "cli/execute.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "support/testutil.h"

namespace cli {
namespace {

using Words = std::vector<std::string>;

struct Outcome {
  // Starts at -1, which is neither of the 0 or 1 that Execute returns, so an unset status never
  // reads as success or failure.
  int status = -1;
  std::string out;
  std::string err;
};

// Runs one dispatch with standard output and standard error sent to files.
Outcome Dispatch(Command& root, const Words& args) {
  testutil::TempDir dir;
  const std::string out_path = dir / "out";
  const std::string err_path = dir / "err";
  int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Flushing before the swap keeps output already buffered by stdio out of the capture files.
  std::fflush(stdout);
  std::fflush(stderr);
  // The saved copies let the real standard output and error be put back after the dispatch; all
  // four descriptors are closed once restored.
  int saved_out = dup(STDOUT_FILENO);
  int saved_err = dup(STDERR_FILENO);
  dup2(out_fd, STDOUT_FILENO);
  dup2(err_fd, STDERR_FILENO);
  Outcome o;
  o.status = Execute(root, args);
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  for (int fd : {saved_out, saved_err, out_fd, err_fd}) close(fd);
  // The files are read only after the descriptors are restored and closed, so they hold what the
  // dispatch wrote and nothing later.
  o.out = testutil::ReadFile(out_path);
  o.err = testutil::ReadFile(err_path);
  return o;
}

// A small tree whose actions record what they were given.
class ExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // root_ has children, so each dispatch also attaches the help command under it.
    for (Command* c : {&get_, &put_}) AddChild(root_, *c);
  }
  RunAction Record(const std::string& name) {
    // Records the name followed by gtest's printing of the argument texts, e.g. get given {"a"}
    // records get{ "a" }, and no arguments print as {}.
    return [this, name](Command&, const Words& args) {
      calls_.push_back(name + ::testing::PrintToString(args));
    };
  }
  std::vector<std::string> calls_;
  Command root_{.use = "tool", .short_text = "A tool.", .run = Record("tool")};
  Command get_{.use = "get", .short_text = "Get one", .run = Record("get")};
  // With a least count of two, put fails before its action when given fewer argument texts.
  Command put_{.use = "put", .short_text = "Put one", .run = Record("put"), .least_args = 2};
};

TEST_F(ExecuteTest, RunsTheChosenAction) {
  struct Case {
    Words args;
    std::string want_call;
  };
  // An empty word is never a command word, so it goes to tool; after "--" nothing is a command
  // word and ParseOptions drops the "--" itself; "--help=false" declares help off, so get still
  // runs.
  const Case cases[] = {
      {{}, "tool{}"},
      {{""}, "tool{ \"\" }"},  // an argument text, not a command word
      {{"--", "get"}, "tool{ \"get\" }"},
      {{"get", "a", "--", "-h"}, "get{ \"a\", \"-h\" }"},
      {{"get", "--help=false", "x"}, "get{ \"x\" }"},
      {{"put", "a", "b"}, "put{ \"a\", \"b\" }"},
  };
  for (const Case& c : cases) {
    // The fixture lives for the whole loop, so the record is cleared per case.
    calls_.clear();
    Outcome o = Dispatch(root_, c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(o.status, 0) << label;
    EXPECT_EQ(calls_, (Words{c.want_call})) << label;
    EXPECT_EQ(o.out, "") << label;
    EXPECT_EQ(o.err, "") << label;
  }
}

TEST_F(ExecuteTest, HelpOptionShowsHelpInsteadOfRunning) {
  // Options may stand anywhere, so -h after an argument text still turns the run into help output,
  // with nothing on standard error.
  Outcome o = Dispatch(root_, {"get", "x", "-h"});
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(o.out,
            "Get one\n\nUsage:\n  tool get [flags]\n\nFlags:\n  -h, --help   help for get\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(ExecuteTest, UnknownCommandPointsToHelp) {
  // The status text already ends in the suggestion block and its newline, so standard error gets a
  // blank line before the Run hint, while standard output gets the bare text.
  Outcome o = Dispatch(root_, {"gte"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(o.err,
            "Error: unknown command \"gte\" for \"tool\"\n\nDid you mean this?\n\tget\n\n"
            "Run 'tool --help' for usage.\n");
  EXPECT_EQ(o.out, "unknown command \"gte\" for \"tool\"\n\nDid you mean this?\n\tget\n\n");
}

TEST_F(ExecuteTest, RunErrorsShowUsage) {
  // One argument text against put's least count of two: RunCommand fails before calling put, and
  // Execute appends put's usage text after the error line.
  Outcome o = Dispatch(root_, {"put", "a"});
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(o.err,
            "Error: requires at least 2 arg(s), only received 1\n"
            "Usage:\n  tool put [flags]\n\nFlags:\n  -h, --help   help for put\n\n");
  EXPECT_EQ(o.out, "requires at least 2 arg(s), only received 1\n");

  // An undeclared option fails inside ParseOptions, again before the action, with the same
  // error-plus-usage reply.
  o = Dispatch(root_, {"get", "--nope"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "Error: unknown flag: --nope\n"
            "Usage:\n  tool get [flags]\n\nFlags:\n  -h, --help   help for get\n\n");
  EXPECT_EQ(o.out, "unknown flag: --nope\n");
}

TEST_F(ExecuteTest, HelpCommand) {
  // The help action finds get from its own words and declares get's help option before printing,
  // which is why the Flags block appears.
  Outcome o = Dispatch(root_, {"help", "get"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "Get one\n\nUsage:\n  tool get [flags]\n\nFlags:\n  -h, --help   help for get\n");
  EXPECT_EQ(o.err, "");

  // An unknown topic still exits 0 because the help action writes its reply to standard error and
  // returns; x`y holds a back quote, so TopicList double-quotes it, and root's command list shows
  // help but not the completion command.
  o = Dispatch(root_, {"help", "nope", "x`y"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "Unknown help topic [`nope` \"x`y\"]\n"
            "Usage:\n  tool\n  tool [command]\n\n"
            "Available Commands:\n"
            "  get         Get one\n"
            "  help        Help about any command\n"
            "  put         Put one\n\n"
            "Use \"tool [command] --help\" for more information about a command.\n");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ExecuteTest, CompletionRequest) {
  // Execute's probe found __complete, so the completion command stayed attached for this run; the
  // line after the candidates carries the directive number.
  Outcome o = Dispatch(root_, {"__complete", "p"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "put\tPut one\n:0\n");
  EXPECT_EQ(o.err, "Completion ended with directive: ShellCompDirectiveDefault\n");

  // The __completeNoDesc alias lists names without descriptions; an empty last word matches every
  // listed child.
  o = Dispatch(root_, {"__completeNoDesc", ""});
  EXPECT_EQ(o.out, "get\nput\n:0\n");

  // Words that name no command give no candidates, a debug line on standard error and still status
  // 0.
  o = Dispatch(root_, {"__complete", "zz", ""});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, ":0\n");
  EXPECT_EQ(o.err,
            "[Debug] [Error] Unable to find a command for arguments: [zz]\n"
            "Completion ended with directive: ShellCompDirectiveDefault\n");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(ExecuteTest, BuiltInCommandsLastOnlyForTheDispatch) {
  // Anywhere but in a completion request, "__complete" is an unknown command.
  Outcome o = Dispatch(root_, {"help", "__complete"});
  EXPECT_EQ(o.err.rfind("Unknown help topic [`__complete`]\n", 0), 0u) << o.err;
  // Now the probe finds __complete itself, so it stays attached and runs; the failure's usage
  // text, with its aliases, shows it was reachable.
  o = Dispatch(root_, {"__complete"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Aliases:\n  __complete, __completeNoDesc\n"), std::string::npos);

  // After both dispatches the children are back to get and put in their order, and no option is
  // left on the root.
  ASSERT_EQ(root_.children.size(), 2u);
  EXPECT_EQ(root_.children[0], &get_);
  EXPECT_EQ(root_.children[1], &put_);
  EXPECT_TRUE(root_.flags.empty());
}

TEST_F(ExecuteTest, RepeatedDispatchesDontLeakState) {
  // The first run declares and sets help options; the second must not see them.
  Outcome first = Dispatch(root_, {"-h"});
  EXPECT_EQ(first.status, 0);
  // Root's usage would show [flags] if the help option were still declared on it.
  Outcome second = Dispatch(root_, {"help", "nope"});
  EXPECT_EQ(second.err.find("[flags]"), std::string::npos) << second.err;
  // With -h left declared on the root, "-h get" would reach get.
  Outcome third = Dispatch(root_, {"-h", "get", "x"});
  // With -h undeclared again, CommandWords takes -h to carry get as its value, so x is the
  // leftover word at the root and an unknown command.
  EXPECT_EQ(third.status, 1);
  EXPECT_EQ(third.out, "unknown command \"x\" for \"tool\"\n");
  Outcome again = Dispatch(root_, {"-h"});
  // Declaring the help option anew gives the same help text as the first time.
  EXPECT_EQ(again.out, first.out);
}

TEST(ExecuteGroupTest, CommandWithoutActionShowsHelp) {
  Command root{.use = "tool"};
  Command group{.use = "group", .short_text = "Things"};
  Command leaf{.use = "leaf", .short_text = "A leaf", .run = [](Command&, const Words&) {}};
  AddChild(root, group);
  AddChild(group, leaf);
  // group has no run action, so RunCommand prints its help instead and Execute returns 0.
  Outcome o = Dispatch(root, {"group"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "Things\n\nUsage:\n  tool group [command]\n\n"
            "Available Commands:\n  leaf        A leaf\n\n"
            "Flags:\n  -h, --help   help for group\n\n"
            "Use \"tool group [command] --help\" for more information about a command.\n");
}

TEST(ExecuteGroupTest, RootWithoutChildrenTakesAnyWords) {
  Words got;
  Command root{.use = "solo", .run = [&got](Command&, const Words& args) { got = args; }};
  // With no children the root gets no help command and FindCommand skips the unknown-command
  // check, so every word, help included, is an argument text.
  Outcome o = Dispatch(root, {"a", "help", "b"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(got, (Words{"a", "help", "b"}));
  EXPECT_TRUE(root.children.empty());
}

}  // namespace
}  // namespace cli
