/*
 * Checks the topic-list quoting and the help command's own help text once it is linked under a
 * root.
 */
#include "cli/help.h"

#include <gtest/gtest.h>

#include "cli/usage.h"

namespace cli {
namespace {

TEST(TopicListTest, BackQuotesEachWord) {
  EXPECT_EQ(TopicList({"foo"}), "[`foo`]");
  EXPECT_EQ(TopicList({"foo", "bar"}), "[`foo` `bar`]");
  EXPECT_EQ(TopicList({"", "a\tb"}), "[`` `a\tb`]");
  // Where back quotes can't hold a word, it is written in double quotes.
  EXPECT_EQ(TopicList({"a`b", "x\ny"}), "[\"a`b\" \"x\\ny\"]");
}

TEST(HelpCommandTest, TextsNameTheRoot) {
  Command root{.use = "app"};
  Command help = NewHelpCommand(root);
  // Linking under root gives the usage path "app help", and declaring the help option adds the
  // Flags block; the long text takes the description's place.
  AddChild(root, help);
  DeclareHelpFlag(help);
  EXPECT_EQ(HelpText(help),
            "Help provides help for any command in the application.\n"
            "Simply type app help [path to command] for full details.\n"
            "\n"
            "Usage:\n"
            "  app help [command] [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for help\n");
  // The help command is not listed among its parent's commands.
  EXPECT_FALSE(IsListed(help));
}

}  // namespace
}  // namespace cli
