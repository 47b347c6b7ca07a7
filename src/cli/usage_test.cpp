/*
 * Checks the usage and help texts character by character over a fixture root with four children: a
 * plain one, one with aliases, example and padded long text, a hidden one and a help command.
 * DeclareHelpFlag gives a command its help option; only tests that call it show options.
 */
#include "cli/usage.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

void Nop(Command&, const std::vector<std::string>&) {}

class UsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Added out of name order: listings sort them.
    for (Command* c : {&zap_, &build_, &secret_, &help_}) AddChild(root_, *c);
  }
  Command root_{.use = "app", .short_text = "An app.", .run = Nop};
  Command zap_{.use = "zap", .short_text = "Zap things", .run = Nop};
  Command build_{.use = "build [target]",
                 .short_text = "Build",
                 .long_text = "Builds targets.\n\n  \t",
                 .example = "app build all\n",
                 .run = Nop,
                 .aliases = {"b", "make"}};
  Command secret_{.use = "secret", .short_text = "Hidden", .run = Nop, .hidden = true};
  // Marked as the help command, yet still shown in listings because AppendCommandList admits the
  // name "help".
  Command help_{.use = "help [command]", .short_text = "Help", .run = Nop, .is_help_command = true};
};

TEST_F(UsageTest, UsageLineGetsFlagsMarkOnlyWithDeclaredOptions) {
  EXPECT_EQ(UsageLine(root_), "app");
  EXPECT_EQ(UsageLine(build_), "app build [target]");
  DeclareHelpFlag(root_);
  DeclareHelpFlag(build_);
  EXPECT_EQ(UsageLine(root_), "app [flags]");
  EXPECT_EQ(UsageLine(build_), "app build [target] [flags]");
  build_.plain_use_line = true;
  EXPECT_EQ(UsageLine(build_), "app build [target]");
  // Its use already names "[flags]", so nothing is appended.
  Command explicit_mark{.use = "x [flags] [args]"};
  AddChild(root_, explicit_mark);
  DeclareHelpFlag(explicit_mark);
  EXPECT_EQ(UsageLine(explicit_mark), "app x [flags] [args]");
}

// No options declared, so no " [flags]" and no Flags section; the hidden child is left out and
// help appears in name order.
TEST_F(UsageTest, RootUsageWithoutOptions) {
  EXPECT_EQ(UsageText(root_),
            "Usage:\n"
            "  app\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  build       Build\n"
            "  help        Help\n"
            "  zap         Zap things\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
  // UsageText sorts the children in place and marks the record.
  EXPECT_TRUE(root_.children_sorted);
}

TEST_F(UsageTest, RootHelpWithOptions) {
  DeclareHelpFlag(root_);
  EXPECT_EQ(HelpText(root_),
            "An app.\n"
            "\n"
            "Usage:\n"
            "  app [flags]\n"
            "  app [command]\n"
            "\n"
            "Available Commands:\n"
            "  build       Build\n"
            "  help        Help\n"
            "  zap         Zap things\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for app\n"
            "\n"
            "Use \"app [command] --help\" for more information about a command.\n");
}

// A 15-byte name pushes the column out, so "build" gets 10 pad blanks plus the separator.
TEST_F(UsageTest, NameColumnWidensForLongNames) {
  Command long_name{.use = "reconfigure-all", .short_text = "Again", .run = Nop};
  AddChild(root_, long_name);
  std::string text = UsageText(root_);
  EXPECT_NE(text.find("\n  build           Build\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n  reconfigure-all Again\n"), std::string::npos) << text;
}

// build has no children, so there is no " [command]" line or closing hint; the long text's
// trailing blank line and tab are trimmed.
TEST_F(UsageTest, SubcommandHelpWithAliasesExampleAndTrimmedLongText) {
  DeclareHelpFlag(build_);
  EXPECT_EQ(HelpText(build_),
            "Builds targets.\n"
            "\n"
            "Usage:\n"
            "  app build [target] [flags]\n"
            "\n"
            "Aliases:\n"
            "  build, b, make\n"
            "\n"
            "Examples:\n"
            "app build all\n"  // the example's own line end, then the section's
            "\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for build\n");
}

// zap has no long text, so its short text heads the help; bare has neither, so the text starts at
// "Usage:".
TEST_F(UsageTest, HelpHeadFallsBackToShortTextAndMayBeAbsent) {
  EXPECT_EQ(HelpText(zap_), "Zap things\n\nUsage:\n  app zap\n");
  Command bare{.use = "bare", .run = Nop};
  AddChild(root_, bare);
  EXPECT_EQ(HelpText(bare), "Usage:\n  app bare\n");
}

TEST_F(UsageTest, HiddenOptionsAndAlignment) {
  zap_.flags.push_back(Flag{.name = "force", .shorthand = "f", .usage = "no questions"});
  zap_.flags.push_back(Flag{.name = "dry-run", .usage = "only say what"});
  zap_.flags.push_back(Flag{.name = "trace", .usage = "internal", .hidden = true});
  // Left columns are 13 and 15 bytes wide; each description starts three blanks past the wider
  // one, and the hidden trace option takes no part.
  EXPECT_EQ(FlagLines(zap_),
            "  -f, --force     no questions\n"
            "      --dry-run   only say what\n");
  Command quiet{.use = "quiet", .run = Nop};
  quiet.flags.push_back(Flag{.name = "trace", .hidden = true});
  AddChild(root_, quiet);
  // A hidden-only option still earns " [flags]" in the use line, while HasVisibleFlag keeps the
  // Flags section out.
  EXPECT_EQ(UsageText(quiet), "Usage:\n  app quiet [flags]\n");
}

TEST(UsageHelpersTest, ListAndTrim) {
  EXPECT_EQ(ListText({}), "[]");
  EXPECT_EQ(ListText({"a"}), "[a]");
  // An empty item still gets its separating blank, hence two blanks between a and b c.
  EXPECT_EQ(ListText({"a", "", "b c"}), "[a  b c]");
  EXPECT_EQ(TrimRightSpace("a b \t\n\r "), "a b");
  EXPECT_EQ(TrimRightSpace(" \n"), "");
}

}  // namespace
}  // namespace cli
