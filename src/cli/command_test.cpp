/*
 * Tests the Command tree functions on small trees of local commands linked with AddChild. Each
 * test checks one rule: names and paths, alias matching, sort state and order, the name column
 * width, which commands are listed, and how the help option lives from DeclareHelpFlag to
 * ResetRunState. Commands are written with designated initializers, and Nop serves as the run
 * action wherever a command must count as runnable.
 */
#include "cli/command.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// An empty action: IsListed only checks that run is set, so this makes a command runnable without
// doing anything.
void Nop(Command&, const std::vector<std::string>&) {}

// Child names in their present order, to compare with an expected list.
std::vector<std::string> ChildNames(const Command& cmd) {
  std::vector<std::string> names;
  for (const Command* child : cmd.children) names.emplace_back(Name(*child));
  return names;
}

TEST(CommandTest, NameIsFirstWordOfUseAndPathJoinsAncestors) {
  Command root{.use = "app"};
  // The extra words of the use text stay out of the name and out of every path.
  Command serve{.use = "serve [port] [flags]"};
  Command once{.use = "once"};
  AddChild(root, serve);
  AddChild(serve, once);
  EXPECT_EQ(Name(serve), "serve");
  EXPECT_EQ(CommandPath(root), "app");
  EXPECT_EQ(CommandPath(once), "app serve once");
  EXPECT_EQ(&Root(once), &root);
}

TEST(CommandTest, AliasesMatchExactly) {
  // Matching is exact and case-sensitive, with no prefix matching.
  Command c{.use = "remove", .aliases = {"rm", "del"}};
  EXPECT_TRUE(NameMatches(c, "remove"));
  EXPECT_TRUE(NameMatches(c, "rm"));
  EXPECT_FALSE(NameMatches(c, "Remove"));
  EXPECT_FALSE(NameMatches(c, "rem"));
}

TEST(CommandTest, AddingUnsortsAndRemovingKeepsOrder) {
  Command root{.use = "app"};
  Command b{.use = "b", .run = Nop};
  Command a{.use = "a", .run = Nop};
  Command c{.use = "c", .run = Nop};
  AddChild(root, b);
  AddChild(root, a);
  // Sorting turns b, a into a, b and sets the sorted mark.
  SortChildren(root);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(root.children_sorted);

  // Adding after a sort clears the mark; removing a then leaves b, c in order and unlinks a.
  AddChild(root, c);
  EXPECT_FALSE(root.children_sorted);
  RemoveChild(root, a);
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(a.parent, nullptr);
  RemoveChild(root, a);  // absent: nothing happens
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"b", "c"}));
}

TEST(CommandTest, SortIsByBytes) {
  Command root{.use = "app"};
  Command lower{.use = "apply"};
  Command upper{.use = "Zap"};
  Command dash{.use = "a-b"};
  AddChild(root, lower);
  AddChild(root, upper);
  AddChild(root, dash);
  SortChildren(root);
  // 'Z' (0x5A) sorts before 'a' (0x61), and '-' (0x2D) sorts before 'p', so "a-b" comes before
  // "apply".
  EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"Zap", "a-b", "apply"}));
}

TEST(CommandTest, NameWidthFollowsLongestChildButStaysAtLeastEleven) {
  Command root{.use = "app"};
  Command short_name{.use = "go"};
  Command long_name{.use = "reconfigure-all"};  // 15 bytes
  EXPECT_EQ(root.name_width, 11u);
  AddChild(root, short_name);
  EXPECT_EQ(root.name_width, 11u);
  AddChild(root, long_name);
  EXPECT_EQ(root.name_width, 15u);
  RemoveChild(root, long_name);
  EXPECT_EQ(root.name_width, 11u);
}

TEST(CommandTest, ListedCommands) {
  Command root{.use = "app"};
  Command runs{.use = "runs", .run = Nop};
  Command hidden{.use = "hidden", .run = Nop, .hidden = true};
  Command group{.use = "group"};
  Command empty_group{.use = "empty"};
  // Runnable, yet excluded from lists as the help command.
  Command help{.use = "help", .run = Nop, .is_help_command = true};
  Command leaf{.use = "leaf", .run = Nop};
  AddChild(root, runs);
  AddChild(root, hidden);
  AddChild(root, group);
  AddChild(group, leaf);
  AddChild(root, empty_group);
  AddChild(root, help);
  EXPECT_TRUE(IsListed(runs));
  EXPECT_FALSE(IsListed(hidden));
  EXPECT_TRUE(IsListed(group));  // no action, but a listed child
  // No action and no children, so nothing makes it listed.
  EXPECT_FALSE(IsListed(empty_group));
  EXPECT_FALSE(IsListed(help));
  EXPECT_TRUE(HasListedChild(root));
  EXPECT_FALSE(HasListedChild(leaf));
}

TEST(CommandTest, HelpFlagIsDeclaredOnceAndForgottenByReset) {
  Command root{.use = "app"};
  Command child{.use = "child"};
  Flag verbose{.name = "verbose", .shorthand = "v", .usage = "talk more"};
  child.flags.push_back(verbose);
  AddChild(root, child);

  // The second call finds --help already declared and adds nothing, so verbose and help make two
  // options.
  DeclareHelpFlag(child);
  DeclareHelpFlag(child);
  ASSERT_EQ(child.flags.size(), 2u);
  const Flag* help = FindFlag(child, "help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->shorthand, "h");
  EXPECT_EQ(help->usage, "help for child");
  EXPECT_EQ(FindShorthand(child, "h"), help);
  EXPECT_EQ(FindFlag(root, "help"), nullptr);  // not seen by other commands

  FindFlag(child, "help")->value = true;
  FindFlag(child, "verbose")->value = true;
  child.called_as = "child";
  EXPECT_TRUE(HelpRequested(child));
  // A reset on the root reaches the child: the on-demand help option is gone, verbose stays
  // declared but is cleared, and called_as is emptied.
  ResetRunState(root);
  EXPECT_EQ(FindFlag(child, "help"), nullptr);
  ASSERT_NE(FindFlag(child, "verbose"), nullptr);
  EXPECT_FALSE(FindFlag(child, "verbose")->value);
  EXPECT_TRUE(child.called_as.empty());
}

TEST(CommandTest, HelpFlagLeavesTakenShorthandAlone) {
  Command c{.use = "c"};
  // -h already belongs to --host, so help gets no short form.
  c.flags.push_back(Flag{.name = "host", .shorthand = "h"});
  DeclareHelpFlag(c);
  ASSERT_NE(FindFlag(c, "help"), nullptr);
  EXPECT_EQ(FindFlag(c, "help")->shorthand, "");
  EXPECT_EQ(FindShorthand(c, "h")->name, "host");
}

}  // namespace
}  // namespace cli
