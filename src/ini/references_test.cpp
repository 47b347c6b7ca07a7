/*
 * Tests value references as resolved by ResolveReferences. Resolved parses a text, resolves its
 * references and returns one key's value or a distinct error string. Parameterized cases cover
 * where a name is looked up and how resolving proceeds step by step. Separate tests check the step
 * limit, the document-wide growth bound, resolving through Read, and inputs large enough to expose
 * work that is not linear.
 */
#include <gtest/gtest.h>

#include <string>

#include "ini/ini.h"

namespace ini {
namespace {

// The resolved value of key `key` in section `section` of text, or
// "error: " and the text of the failure.
std::string Resolved(const std::string& text, std::string_view section, std::string_view key,
                     size_t max_growth = kMaxReferenceGrowth) {
  // "parse error: " keeps parser failures apart from the resolving failures that use "error: ".
  base::Result<Document> parsed = Parse(text);
  if (!parsed.ok()) return "parse error: " + std::string(parsed.error().text());
  Document doc = std::move(parsed).value();
  base::Status status = ResolveReferences(doc, max_growth);
  if (!status.ok()) return "error: " + std::string(status.text());
  const Section* s = FindSection(doc, section);
  // The distinct "no section" and "no key" strings keep a failed lookup from looking like an empty
  // value.
  if (s == nullptr) return "no section";
  const Key* k = FindKey(*s, key);
  return k == nullptr ? "no key" : k->value;
}

struct Case {
  const char* name;
  std::string text;
  std::string section;
  std::string key;
  std::string want;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class ReferenceTest : public testing::TestWithParam<Case> {};

TEST_P(ReferenceTest, Resolves) {
  const Case& c = GetParam();
  EXPECT_EQ(Resolved(c.text, c.section, c.key), c.want);
}

// A name is looked up first in the value's own section, then in the existing enclosing sections by
// dotted name (nearest first), then in the default section. When the key in the own section names
// itself, the enclosing sections are skipped and only the default section is asked. If nothing is
// found, the reference stays as written.
INSTANTIATE_TEST_SUITE_P(
    LookUp, ReferenceTest,
    testing::Values(
        Case{"FromDefaultSection", "base = /opt\n[s]\ndir = %(base)s/kordo", "s", "dir",
             "/opt/kordo"},
        Case{"OwnSectionFirst", "x = D\n[s]\nx = S\nd = %(x)s", "s", "d", "S"},
        Case{"EnclosingSections", "[a]\nx=A\ny=AY\n[a.b]\ny=ABY\n[a.b.c]\nd=%(x)s %(y)s", "a.b.c",
             "d", "A ABY"},
        Case{"MissingEnclosingSectionPassedOver", "[a]\nx=A\n[a.b.c]\nd=%(x)s", "a.b.c", "d", "A"},
        Case{"EnclosingBeforeDefault", "x=D\n[a]\nx=A\n[a.b]\nd=%(x)s", "a.b", "d", "A"},
        Case{"EmptySegments", "[a.]\nx=1\n[a..b]\nd=%(x)s", "a..b", "d", "1"},
        Case{"DefaultEncloses", "x=1\n[DEFAULT.s]\nd=%(x)s", "DEFAULT.s", "d", "1"},
        Case{"SelfReferenceFallsToDefault", "x = D\n[s]\nx = %(x)s!", "s", "x", "D!"},
        // The own section names the key itself: the enclosing section is not
        // asked, the default section is.
        Case{"SelfReferenceSkipsEnclosing", "x = D\n[a]\nx = A\n[a.b]\nx = %(x)s", "a.b", "x", "D"},
        Case{"SelfReferenceWithoutDefaultStays", "[s]\nx = <%(x)s>", "s", "x", "<%(x)s>"},
        Case{"SelfReferenceInDefaultStays", "x = %(x)s", "DEFAULT", "x", "%(x)s"},
        Case{"SelfReferenceInDefaultGrowsPerStep", "x = a%(x)s", "DEFAULT", "x",
             std::string(100, 'a') + "%(x)s"},
        Case{"ExactLetterCase", "[s]\nUser = u\nd = %(user)s", "s", "d", "%(user)s"},
        Case{"SectionsByExactName", "[A]\nx=1\n[a.b]\nd=%(x)s", "a.b", "d", "%(x)s"},
        Case{"NumberedKey", "[s]\n- = one\nd = `%(#1)s`", "s", "d", "one"},
        Case{"NameWithBlanksAndDots", "[s]\na b.c = v\nd = %(a b.c)s", "s", "d", "v"}),
    CaseName);

// Each step finds the leftmost reference and replaces every occurrence of it. A missing name ends
// resolving, so references after it stay even if they could be found. Values brought in are as
// written: in ValueAsWrittenBroughtIn, d becomes %(a)s, then x%(c)s, and c is then found in s,
// giving xS.
INSTANTIATE_TEST_SUITE_P(
    Steps, ReferenceTest,
    testing::Values(
        Case{"MissingStays", "[s]\nd = %(missing)s/x", "s", "d", "%(missing)s/x"},
        Case{"StopsAtFirstMissing", "base=/opt\n[s]\nd = %(missing)s %(base)s", "s", "d",
             "%(missing)s %(base)s"},
        Case{"LeftmostFirst", "a=1\nb=2\n[s]\nd = %(b)s %(a)s %(missing)s", "s", "d",
             "2 1 %(missing)s"},
        Case{"EveryOccurrenceReplaced", "x = 1\n[s]\nd = %(x)s-%(x)s-%(x)s", "s", "d", "1-1-1"},
        Case{"Chained", "a = %(b)s\nb = %(c)s.\nc = end", "DEFAULT", "a", "end."},
        // A value brought in is resolved from the section of the value that
        // holds it now.
        Case{"BroughtInResolvedInOwnSection", "b = %(c)s\nc = 1\n[s]\nc = 2\nd = %(b)s", "s", "d",
             "2"},
        Case{"ValueAsWrittenBroughtIn", "a = %(b)s\nb = x%(c)s\nc = C\n[s]\nc = S\nd = %(a)s", "s",
             "d", "xS"},
        Case{"NotReferences", "a=1\n[s]\nd = %()s %(a) %(a)x %a)s (a)s", "s", "d",
             "%()s %(a) %(a)x %a)s (a)s"},
        Case{"MalformedThenReference", "a=1\n[s]\nd = %(a)x %(a)s", "s", "d", "%(a)x 1"},
        Case{"EmptyNameIsNoReference", "a=1\n[s]\nd = %()s %(a)s", "s", "d", "%()s 1"},
        Case{"NameUpToFirstParen", "[s]\n%(a=1\nd = %(%(a)s", "s", "d", "1"},
        Case{"EmptyValueReplaces", "e =\n[s]\nd = [%(e)s]", "s", "d", "[]"}),
    CaseName);

// Each step resolves the leftmost reference; the 99th is the last.
TEST(ReferenceTest, StopsAfter99Steps) {
  // k0 refers to k1, k1 to k2, and so on up to k100, which is end. k1 reaches end in exactly 99
  // steps, while k0 needs 100 and is left holding %(k100)s.
  std::string text;
  for (int i = 0; i < 100; ++i) {
    text += "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s\n";
  }
  text += "k100 = end\n";
  EXPECT_EQ(Resolved(text, "DEFAULT", "k1"), "end");
  EXPECT_EQ(Resolved(text, "DEFAULT", "k0"), "%(k100)s");
}

// References that double a value in every step would ask for 2^99 copies;
// the growth they may cause over the whole document is bounded.
TEST(ReferenceTest, GrowthIsBounded) {
  // x doubles in every step. The budget is shared by the whole document, so resolving fails on x
  // in the default section and no value of s is returned.
  const std::string bomb = "x = %(x)s%(x)s\n[s]\ny = ok\n";
  EXPECT_EQ(Resolved(bomb, "s", "y"),
            "error: value references of key \"x\" in section \"DEFAULT\" add more than " +
                std::to_string(kMaxReferenceGrowth) + " bytes");

  // "%(x)s" (5 bytes) becomes 9 bytes: 4 bytes of growth per value.
  const std::string two = "x = 123456789\n[s]\na = %(x)s\nb = %(x)s\n";
  // a and b each add 4 bytes, 8 in all, which exactly fits the limit of 8. With a limit of 7, a
  // leaves 3 bytes, so b fails and the error names b.
  EXPECT_EQ(Resolved(two, "s", "b", 8), "123456789");
  EXPECT_EQ(Resolved(two, "s", "a", 7),
            "error: value references of key \"b\" in section \"s\" add more than 7 bytes");
  // Shrinking replacements cost nothing.
  EXPECT_EQ(Resolved("x = 1\n[s]\na = %(x)s%(x)s\n", "s", "a", 0), "11");
}

TEST(ReferenceTest, ReadResolves) {
  // Read parses and then resolves, so the stored value is already resolved.
  base::Result<Document> doc = Read("base = /opt\n[s]\ndir = %(base)s/kordo\n");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.value().sections[1].keys[0].value, "/opt/kordo");
  // A parse error from Read carries the parser's text with no prefix added.
  EXPECT_EQ(Read("[s\n").error().text(), "unclosed section: [s\n");
}

// Resolving costs time in proportion to the values, also with many
// references, long reference names or many "%(" without a closing ")s".
TEST(ReferenceTest, LargeValues) {
  // 100000 identical references are all replaced in a single step.
  std::string many = "x = 1\n[s]\nd = ";
  for (int i = 0; i < 100000; ++i) many += "%(x)s";
  EXPECT_EQ(Resolved(many, "s", "d"), std::string(100000, '1'));

  // None of the 100000 "%(" has a closing ")s", so the value stays whole: 200000 + 3 bytes.
  std::string opens = "[s]\nd = ";
  for (int i = 0; i < 100000; ++i) opens += "%(";
  opens += "a)x";
  EXPECT_EQ(Resolved(opens, "s", "d").size(), 200003U);

  // The section name has 50000 dotted segments, with a header for its prefix every 1000 segments.
  // The nearest enclosing one holding k is the prefix at 49000, and x falls through to the default
  // section.
  std::string dotted = "x = D\n";
  std::string section;
  for (int i = 0; i < 50000; ++i) {
    section += i == 0 ? "s" : ".s";
    if (i % 1000 == 0) dotted += "[" + section + "]\nk = k" + std::to_string(i) + "\n";
  }
  dotted += "[" + section + "]\nd = %(k)s %(x)s\n";
  EXPECT_EQ(Resolved(dotted, section, "d"), "k49000 D");

  // The reference name is 100000 bytes long and is used 10 times.
  std::string name(100000, 'n');
  std::string text = "[s]\n" + name + " = v\nd = ";
  for (int i = 0; i < 10; ++i) text += "%(" + name + ")s";
  EXPECT_EQ(Resolved(text, "s", "d"), "vvvvvvvvvv");
}

}  // namespace
}  // namespace ini
