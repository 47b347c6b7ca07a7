/*
 * Tests the typo suggestions: EditDistance against hand-worked byte distances in both argument
 * orders, then SuggestionsFor and SuggestionText over a fixture root whose children include a help
 * command, a hidden one and a non-ASCII name. gtest builds a fresh fixture for each test, so a
 * limit changed in one test doesn't carry into another.
 */
#include "cli/suggest.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

// A run action that does nothing, so each child has a run action like a real command.
void Nop(Command&, const std::vector<std::string>&) {}

TEST(EditDistanceTest, CountsSingleByteEdits) {
  struct Case {
    std::string a, b;
    size_t want;
  };
  const Case cases[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"install", "install", 0},
      {"instal", "install", 1},    // insertion
      {"installl", "install", 1},  // deletion
      {"inztall", "install", 1},   // substitution
      {"verison", "version", 2},   // a swap costs two
      {"ins", "init", 2},
      {"kitten", "sitting", 3},
      {"é", "e", 2},                // two bytes against one
      {"\xc3\xa9", "\xc3\xa8", 1},  // one differing byte of a character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.want) << c.a << " / " << c.b;
    // Distance is symmetric, so each case is also checked with its two strings swapped.
    EXPECT_EQ(EditDistance(c.b, c.a), c.want) << c.b << " / " << c.a;
  }
}

class SuggestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Suggestions come back in the children's order, so init precedes install wherever both are
    // expected.
    for (Command* c : {&init_, &install_, &start_, &version_, &help_, &secret_, &delta_}) {
      AddChild(root_, *c);
    }
  }
  Command root_{.use = "app"};
  Command init_{.use = "init", .run = Nop};
  Command install_{.use = "install", .run = Nop};
  Command start_{.use = "start", .run = Nop};
  Command version_{.use = "version", .run = Nop};
  Command help_{.use = "help", .run = Nop, .is_help_command = true};
  Command secret_{.use = "secret", .run = Nop, .hidden = true};
  Command delta_{.use = "δelta", .run = Nop};
};

TEST_F(SuggestTest, ByDistanceOrPrefixInLowerCase) {
  struct Case {
    std::string word;
    std::vector<std::string> want;
  };
  // With the default limit of 2, "ins" reaches init by distance 2 (one substitution, one
  // insertion), while install is 4 insertions away and comes only by prefix.
  const Case cases[] = {
      {"instal", {"install"}},
      {"Install", {"install"}},
      {"INIT", {"init"}},
      {"ins", {"init", "install"}},  // init by distance, install by prefix
      {"in", {"init", "install"}},
      {"verison", {"version"}},
      {"i", {"init", "install"}},  // prefix only
      {"hel", {}},                 // the help command is never suggested
      {"help", {}},
      {"secret", {}},  // nor a hidden one
      {"foo", {}},
      {"x", {}},
      {"ΔELTA", {"δelta"}},  // Unicode lower case
      {"ΔEL", {"δelta"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SuggestionsFor(root_, c.word), c.want) << c.word;
  }
}

TEST_F(SuggestTest, OwnLimitWidensTheDistance) {
  // "stxxx" is 3 from "start" (three substitutions after "st"), one past the default limit.
  EXPECT_TRUE(SuggestionsFor(root_, "stxxx").empty());
  root_.suggestion_distance = 3;
  EXPECT_EQ(SuggestionsFor(root_, "stxxx"), (std::vector<std::string>{"start"}));
  root_.suggestion_distance = -1;  // 0 or less means the default of 2
  EXPECT_TRUE(SuggestionsFor(root_, "stxxx").empty());
}

TEST_F(SuggestTest, Text) {
  EXPECT_EQ(SuggestionText(root_, "foo"), "");
  EXPECT_EQ(SuggestionText(root_, "ins"), "\n\nDid you mean this?\n\tinit\n\tinstall\n");
}

}  // namespace
}  // namespace cli
