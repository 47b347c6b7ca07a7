/*
 * Tests the twelve yes/no spellings, first-letter decoding and the option parser on a command that
 * declares only the help option. ParseCase tables feed ExpectParse, which parses on a fresh
 * command per case and checks either the argument texts or the error text, and in both cases
 * whether help ended up set.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using Words = std::vector<std::string>;

TEST(ParseBoolTest, AcceptsOnlyTheTwelveSpellings) {
  for (const char* yes : {"1", "t", "T", "TRUE", "true", "True"}) {
    base::Result<bool> r = ParseBool(yes);
    ASSERT_TRUE(r.ok()) << yes;
    EXPECT_TRUE(r.value()) << yes;
  }
  for (const char* no : {"0", "f", "F", "FALSE", "false", "False"}) {
    base::Result<bool> r = ParseBool(no);
    ASSERT_TRUE(r.ok()) << no;
    EXPECT_FALSE(r.value()) << no;
  }
  // Case matters and nothing is trimmed: tRUE, " true" and words such as yes or on are rejected.
  for (const char* bad : {"", "yes", "no", "tRUE", "2", " true", "on"}) {
    base::Result<bool> r = ParseBool(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().text().ends_with("invalid syntax")) << r.error().text();
  }
  EXPECT_EQ(ParseBool("yes").error().text(), "parsing \"yes\": invalid syntax");
}

TEST(FirstLetterTest, TakesOneUtf8Character) {
  EXPECT_EQ(FirstLetter(""), "");
  EXPECT_EQ(FirstLetter("hx"), "h");
  EXPECT_EQ(FirstLetter("éx"), "é");
  // A byte that starts no valid UTF-8 character is taken on its own.
  EXPECT_EQ(FirstLetter("\xff"
                        "x"),
            "\xff");
}

struct ParseCase {
  Words words;
  Words want_args;  // when want_error is empty
  std::string want_error;
  // Checked even when an error is expected, since options before the failing word stay set.
  bool want_help = false;
};

void ExpectParse(const ParseCase& c) {
  // A new command for each case keeps option values from carrying over between cases.
  Command cmd{.use = "install"};
  DeclareHelpFlag(cmd);
  base::Result<Words> r = ParseOptions(cmd, c.words);
  std::string label = ::testing::PrintToString(c.words);
  if (c.want_error.empty()) {
    ASSERT_TRUE(r.ok()) << label << ": " << r.error().text();
    EXPECT_EQ(r.value(), c.want_args) << label;
  } else {
    ASSERT_FALSE(r.ok()) << label;
    EXPECT_EQ(r.error().text(), c.want_error) << label;
  }
  EXPECT_EQ(HelpRequested(cmd), c.want_help) << label;
}

TEST(ParseOptionsTest, ArgumentsAndHelp) {
  // "-hh" sets help twice; "-h=0" and "--help=false" leave it off; when both forms appear the last
  // value counts; test-program words are passed over, even after a letter as in "-htest.v".
  const ParseCase cases[] = {
      {{}, {}, ""},
      {{"all"}, {"all"}, ""},
      {{"a", "", "-", "b"}, {"a", "", "-", "b"}, ""},
      {{"all", "-h"}, {"all"}, "", true},
      {{"--help", "x"}, {"x"}, "", true},
      {{"-hh"}, {}, "", true},
      {{"--", "-h", "--bogus"}, {"-h", "--bogus"}, ""},
      {{"a", "--", "--"}, {"a", "--"}, ""},
      {{"--help=false"}, {}, ""},
      {{"--help=True"}, {}, "", true},
      {{"-h=0"}, {}, ""},
      {{"-h", "--help=f"}, {}, ""},  // the last value counts
      {{"--help=F", "-h"}, {}, "", true},
      {{"-test.v", "x"}, {"x"}, ""},
      {{"-test.run=Foo"}, {}, ""},
      {{"-htest.v"}, {}, "", true},
  };
  for (const ParseCase& c : cases) ExpectParse(c);
}

TEST(ParseOptionsTest, Errors) {
  // An unknown-flag error names only the part before "="; a short-group error quotes the text from
  // the failing letter on, so "-hxy" reports "-xy" after h was already set.
  const ParseCase cases[] = {
      {{"--bogus"}, {}, "unknown flag: --bogus"},
      {{"--HELP"}, {}, "unknown flag: --HELP"},
      {{"--bogus=1"}, {}, "unknown flag: --bogus"},
      {{"---x"}, {}, "bad flag syntax: ---x"},
      {{"--=x"}, {}, "bad flag syntax: --=x"},
      {{"-x"}, {}, "unknown shorthand flag: 'x' in -x"},
      {{"-hx"}, {}, "unknown shorthand flag: 'x' in -x", true},  // -h already taken
      {{"-hxy"}, {}, "unknown shorthand flag: 'x' in -xy", true},
      {{"-é"}, {}, "unknown shorthand flag: 'é' in -é"},
      {{"-=1"}, {}, "unknown shorthand flag: '=' in -=1"},
      {{"--help=yes"},
       {},
       "invalid argument \"yes\" for \"-h, --help\" flag: parsing \"yes\": invalid syntax"},
      {{"--help="},
       {},
       "invalid argument \"\" for \"-h, --help\" flag: parsing \"\": invalid syntax"},
      {{"-h=on"},
       {},
       "invalid argument \"on\" for \"-h, --help\" flag: parsing \"on\": invalid syntax"},
      {{"--bogus", "--help"}, {}, "unknown flag: --bogus"},  // stops at the first error
  };
  for (const ParseCase& c : cases) ExpectParse(c);
}

TEST(ParseOptionsTest, UndeclaredHelpIsUnknown) {
  Command cmd{.use = "app"};
  // Without DeclareHelpFlag the command knows no options, so both help spellings are unknown.
  base::Result<Words> r = ParseOptions(cmd, {"-h"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "unknown shorthand flag: 'h' in -h");
  EXPECT_EQ(ParseOptions(cmd, {"--help"}).error().text(), "unknown flag: --help");
}

TEST(FlagDisplayNameTest, WithAndWithoutShortForm) {
  // With a shorthand the display name gives both forms, short first.
  EXPECT_EQ(FlagDisplayName(Flag{.name = "help", .shorthand = "h"}), "-h, --help");
  EXPECT_EQ(FlagDisplayName(Flag{.name = "dry-run"}), "--dry-run");
}

}  // namespace
}  // namespace cli
