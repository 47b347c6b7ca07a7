/*
 * Tests how command words are picked from a line and how FindCommand walks a tree, hands on the
 * remaining words and reports unknown commands at the root. The FindCommandTest fixture links five
 * children, one with an alias and one marked as the help command, under a root with an action; the
 * deep test nests a command under a group without actions.
 */
#include "cli/search.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using Words = std::vector<std::string>;

void Nop(Command&, const std::vector<std::string>&) {}

TEST(CommandWordsTest, PassesOverOptionsAndTheirValues) {
  struct Case {
    Words words;
    Words want;
  };
  const Case cases[] = {
      {{}, {}},
      {{"install", "all"}, {"install", "all"}},
      {{"", "install"}, {"install"}},
      {{"-", "install"}, {"install"}},
      {{"--", "install"}, {}},
      {{"a", "--", "b"}, {"a"}},
      // An undeclared option is taken to carry a value in the next word...
      {{"--bogus", "x", "install"}, {"install"}},
      {{"-h", "x", "install"}, {"install"}},
      // ...unless at most one word follows it: then the walk ends.
      {{"-h", "install"}, {}},
      {{"--help", "install"}, {}},
      {{"a", "-x", "b"}, {"a"}},
      {{"-é", "x", "y"}, {"y"}},  // two characters, three bytes
      // Words with "=", and longer single-dash words, carry nothing.
      {{"--help=false", "install"}, {"install"}},
      {{"-h=1", "install"}, {"install"}},
      {{"-test.v", "version"}, {"version"}},
      {{"-hx", "version"}, {"version"}},
  };
  // No options are declared on cmd, so every dash word without "=" except a multi-letter short
  // group takes the next word as its value.
  Command cmd{.use = "app"};
  for (const Case& c : cases) {
    EXPECT_EQ(CommandWords(cmd, c.words), c.want) << ::testing::PrintToString(c.words);
  }
}

TEST(CommandWordsTest, DeclaredValuelessOptionsCarryNothing) {
  Command cmd{.use = "app"};
  DeclareHelpFlag(cmd);
  // Declared and value-less, -h and --help carry nothing and install stays a command word; -x is
  // still undeclared and takes a.
  EXPECT_EQ(CommandWords(cmd, {"-h", "install"}), (Words{"install"}));
  EXPECT_EQ(CommandWords(cmd, {"--help", "install"}), (Words{"install"}));
  EXPECT_EQ(CommandWords(cmd, {"-x", "a", "b"}), (Words{"b"}));
}

class FindCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (Command* c : {&init_, &install_, &start_, &version_, &help_}) AddChild(root_, *c);
  }
  Command root_{.use = "kordo", .run = Nop};
  Command init_{.use = "init", .run = Nop};
  Command install_{.use = "install", .run = Nop, .aliases = {"add"}};
  Command start_{.use = "start", .run = Nop};
  Command version_{.use = "version", .run = Nop};
  Command help_{.use = "help [command]", .run = Nop, .is_help_command = true};
};

TEST_F(FindCommandTest, FindsCommandAndHandsOnTheRest) {
  struct Case {
    Words words;
    std::string want_cmd;
    Words want_words;
  };
  // Option words and the values passed over stay in the handed-on words; only the matched command
  // word leaves. Since -h carries install, {"-h", "install"} finds nothing and leaves the list
  // whole.
  const Case cases[] = {
      {{}, "kordo", {}},
      {{""}, "kordo", {""}},
      {{"--", "install"}, "kordo", {"--", "install"}},
      {{"-h", "install"}, "kordo", {"-h", "install"}},
      {{"install", "all"}, "install", {"all"}},
      {{"add", "x"}, "install", {"x"}},
      {{"install", "-h", "all"}, "install", {"-h", "all"}},
      {{"install", "--", "-h"}, "install", {"--", "-h"}},
      {{"--bogus", "x", "install"}, "install", {"--bogus", "x"}},
      {{"-test.v", "version"}, "version", {"-test.v"}},
      // Later words are the subcommand's, whatever they say.
      {{"version", "init", "foo"}, "version", {"init", "foo"}},
      {{"help", "install", "-h"}, "help", {"install", "-h"}},
      // The first equal word goes, even when it was passed over as a value.
      {{"-x", "install", "install"}, "install", {"-x", "install"}},
  };
  for (const Case& c : cases) {
    SearchResult r = FindCommand(root_, c.words);
    std::string label = ::testing::PrintToString(c.words);
    ASSERT_TRUE(r.status.ok()) << label << ": " << r.status.text();
    EXPECT_EQ(Name(*r.cmd), c.want_cmd) << label;
    EXPECT_EQ(r.words, c.want_words) << label;
  }
}

TEST_F(FindCommandTest, RecordsTheNameUsed) {
  // called_as keeps the word as typed, alias or name.
  EXPECT_EQ(FindCommand(root_, {"add"}).cmd->called_as, "add");
  EXPECT_EQ(FindCommand(root_, {"install"}).cmd->called_as, "install");
}

TEST_F(FindCommandTest, UnknownCommandAtTheRoot) {
  struct Case {
    Words words;
    std::string want_error;
  };
  // A suggestion block follows only for close names; with -h taking install as its value, all is
  // the leftover word at the root; a double quote inside a word is escaped in the message.
  const Case cases[] = {
      {{"foo"}, "unknown command \"foo\" for \"kordo\""},
      {{"Install"}, "unknown command \"Install\" for \"kordo\"\n\nDid you mean this?\n\tinstall\n"},
      {{"ins"}, "unknown command \"ins\" for \"kordo\"\n\nDid you mean this?\n\tinit\n\tinstall\n"},
      {{"-h", "install", "all"}, "unknown command \"all\" for \"kordo\""},
      {{"hel"}, "unknown command \"hel\" for \"kordo\""},
      {{"--x", "y", "a\"b"}, "unknown command \"a\\\"b\" for \"kordo\""},
  };
  for (const Case& c : cases) {
    SearchResult r = FindCommand(root_, c.words);
    std::string label = ::testing::PrintToString(c.words);
    EXPECT_EQ(r.status.text(), c.want_error) << label;
    // After an error the result still points at the root.
    EXPECT_EQ(r.cmd, &root_) << label;
  }
}

TEST_F(FindCommandTest, NoUnknownCheckForARootWithLeastCountOrNoChildren) {
  // With a least count the root takes leftover words as argument texts.
  root_.least_args = 1;
  EXPECT_TRUE(FindCommand(root_, {"foo"}).status.ok());
  Command lone{.use = "lone", .run = Nop};
  // A root without children hands every word on unchanged.
  SearchResult r = FindCommand(lone, {"foo", "bar"});
  EXPECT_TRUE(r.status.ok());
  EXPECT_EQ(r.words, (Words{"foo", "bar"}));
}

TEST(FindCommandDeepTest, WalksNestedCommands) {
  // Neither root nor remote needs an action for the walk.
  Command root{.use = "app"};
  Command remote{.use = "remote"};
  Command add{.use = "add", .run = Nop};
  AddChild(root, remote);
  AddChild(remote, add);
  // The walk recomputes command words at remote, so add is matched there and removed, leaving
  // origin.
  SearchResult r = FindCommand(root, {"remote", "add", "origin"});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.cmd, &add);
  EXPECT_EQ(r.words, (Words{"origin"}));
  // Below the root an unmatched word is an argument text.
  r = FindCommand(root, {"remote", "bogus"});
  ASSERT_TRUE(r.status.ok());
  EXPECT_EQ(r.cmd, &remote);
  EXPECT_EQ(r.words, (Words{"bogus"}));
}

}  // namespace
}  // namespace cli
