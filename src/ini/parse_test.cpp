/*
 * Table-driven tests for Parse. Each case's input is parsed, and the outcome is turned into one
 * comparable line: either the rendered document or "error: " followed by the error text. Cases are
 * grouped by line kinds, section headers, key lines, values and continuation lines. Separate tests
 * cover the white-space trimming helpers, including an exhaustive check of TrimRightSpace against
 * a forward decoding. Further tests cover lookups by exact name through FindSection and FindKey,
 * and inputs large enough that a reader with quadratic cost would not finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode.h"
#include "ini/ini.h"
#include "ini/space.h"

namespace ini {
namespace {

// A document as one line: `[section] key="value" ...`, with the default
// section always first and values escaped so that line ends show.
std::string Escape(std::string_view text) {
  // Only these five characters are rewritten and every other byte, invalid UTF-8 included, is
  // copied unchanged, so "a<tab>b" comes out as a\tb.
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      // A real backslash is doubled, so a value holding the two characters \n still differs from
      // one holding a line end, as the NoEscapes case needs.
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Sections are rendered in document order and keys in section order. For example, a default
// section with a=1 followed by an empty section s renders as `[DEFAULT] a="1" [s]`.
std::string Render(const Document& doc) {
  std::string out;
  for (const Section& section : doc.sections) {
    // The blank goes only between sections, so the line never starts with one.
    if (!out.empty()) out += " ";
    out += "[" + section.name + "]";
    // Only values are escaped: key names are written as stored, which is why a quoted name such as
    // a=b:c shows up bare.
    for (const Key& key : section.keys) out += " " + key.name + "=\"" + Escape(key.value) + "\"";
  }
  return out;
}

// What a parse gives: the rendered document, or "error: " and the text.
std::string Outcome(const base::Result<Document>& result) {
  return result.ok() ? Render(result.value()) : "error: " + std::string(result.error().text());
}

// The name becomes the test name through CaseName, so gtest only accepts letters, digits and
// underscores in it.
struct Case {
  const char* name;
  std::string input;
  std::string want;
};

// Failure messages then name the case instead of printing raw input bytes, which may hold line
// ends or invalid UTF-8.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<Case>& info) { return info.param.name; }

class ParseTest : public testing::TestWithParam<Case> {};

TEST_P(ParseTest, GivesSectionsKeysAndValuesOrTheError) {
  const Case& c = GetParam();
  // The input is escaped so that line ends, tabs and quotes show in the failure message.
  EXPECT_EQ(Outcome(Parse(c.input)), c.want) << "input: " << Escape(c.input);
}

// Line kinds, byte-order marks, line ends and white space.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTest,
    testing::Values(
        Case{"Empty", "", "[DEFAULT]"},
        Case{"CommentsAndBlankLines", "# a\n; b\n\n   \n\t# c = d\n  ; [x]\n", "[DEFAULT]"},
        Case{"LastLineWithoutLineEnd", "a=1\nb=2", R"([DEFAULT] a="1" b="2")"},
        Case{"OneWordLineFails", "[general]\nkordo-core\n",
             "error: key-value delimiter not found: kordo-core\n"},
        Case{"ErrorLineStartsAfterLeadingSpace", "  \t x y \r\n",
             "error: key-value delimiter not found: x y \r\n"},
        Case{"ErrorLineWithoutLineEnd", "a=1\n  word",
             "error: key-value delimiter not found: word"},
        Case{"FirstErrorWins", "one\n[two\n", "error: key-value delimiter not found: one\n"},
        Case{"Utf8ByteOrderMark", "\xEF\xBB\xBF[s]\nk=v", R"([DEFAULT] [s] k="v")"},
        Case{"ByteOrderMarkFEFF", "\xFE\xFFk=v", R"([DEFAULT] k="v")"},
        Case{"ByteOrderMarkFFFE", "\xFF\xFEk=v", R"([DEFAULT] k="v")"},
        Case{"OnlyOneByteOrderMarkSkipped", "\xEF\xBB\xBF\xEF\xBB\xBFk=v",
             "[DEFAULT] \xEF\xBB\xBFk=\"v\""},
        Case{"ByteOrderMarkLaterIsText", "k=v\n\xEF\xBB\xBF[s]\n",
             "error: key-value delimiter not found: \xEF\xBB\xBF[s]\n"},
        Case{"CrLfLineEnds", "[s]\r\nuser = kordo\r\ndir=/opt\r\n\r\n",
             R"([DEFAULT] [s] user="kordo" dir="/opt")"},
        // U+3000 ideographic space, U+00A0 no-break space, U+2003 em space,
        // U+0085 next line, U+2028 line separator.
        Case{"UnicodeWhiteSpace",
             "\xE3\x80\x80user\xC2\xA0=\xE2\x80\x83kordo\xC2\x85\n\xE2\x80\xA8[s]\n",
             R"([DEFAULT] user="kordo" [s])"},
        Case{"InvalidUtf8IsNoWhiteSpace", "k = \xFFv\xFF\n", "[DEFAULT] k=\"\xFFv\xFF\""}),
    CaseName);

// A header name is kept exactly, with its blanks and letter case, and it ends at the last "]" on
// the line. A repeated header, DEFAULT included, adds to the earlier section instead of making a
// new one. "[]" is an error while "[ ]" names a section.
INSTANTIATE_TEST_SUITE_P(
    SectionHeaders, ParseTest,
    testing::Values(
        Case{"NamesAreExact", "[ kordo-core ]\nk=v\n[kordo-core]\nk=w\n[Kordo-Core]\nk=x",
             R"([DEFAULT] [ kordo-core ] k="v" [kordo-core] k="w" [Kordo-Core] k="x")"},
        Case{"NameEndsAtLastBracket", "[a] ; b]\nk=v", R"([DEFAULT] [a] ; b] k="v")"},
        Case{"TextAfterBracketIgnored", "[s] # note\nk=v", R"([DEFAULT] [s] k="v")"},
        Case{"IndentedHeader", "  [s]\r\nk=v", R"([DEFAULT] [s] k="v")"},
        Case{"DottedName", "[kordo.web]\nuser=u", R"([DEFAULT] [kordo.web] user="u")"},
        Case{"SectionWithoutKeys", "[s]\n[t]\n", "[DEFAULT] [s] [t]"},
        Case{"Unclosed", "[s]\nk=v\n  [kordo-core\n", "error: unclosed section: [kordo-core\n"},
        Case{"UnclosedAtEnd", "[", "error: unclosed section: ["},
        Case{"Empty", "[]\n", "error: error creating new section: empty section name"},
        Case{"BlankNameIsNotEmpty", "[ ]\nk=v", R"([DEFAULT] [ ] k="v")"},
        Case{"RepeatedHeaderContinuesSection", "[a]\nx=1\n[b]\ny=2\n[a]\nz=3\nx=4",
             R"([DEFAULT] [a] x="4" z="3" [b] y="2")"},
        Case{"DefaultHeaderContinuesDefault", "k=1\n[s]\nx=2\n[DEFAULT]\nj=3",
             R"([DEFAULT] k="1" j="3" [s] x="2")"},
        Case{"LowerCaseDefaultIsAnotherSection", "k=1\n[default]\nj=2",
             R"([DEFAULT] k="1" [default] j="2")"}),
    CaseName);

// The earlier of "=" or ":" splits the line. A name may be quoted with ", ` or a triple ", and
// text between its closing quote and the delimiter is dropped. A lone "-" is numbered per header:
// in the numbered case, the second [s] header restarts at #1, so f replaces c.
INSTANTIATE_TEST_SUITE_P(
    KeyLines, ParseTest,
    testing::Values(
        Case{"ColonDelimiter", "user: kordo", R"([DEFAULT] user="kordo")"},
        Case{"ColonInValue", "url = jdbc:x", R"([DEFAULT] url="jdbc:x")"},
        Case{"EqualsInValue", "a = b = c", R"([DEFAULT] a="b = c")"},
        Case{"FirstDelimiterWins", "a:b = c", R"([DEFAULT] a="b = c")"},
        Case{"NameWithDotsHashesAndBlanks", "a.b #;c  d = v", R"([DEFAULT] a.b #;c  d="v")"},
        Case{"QuotedName", "\"a=b:c\" = v", R"([DEFAULT] a=b:c="v")"},
        Case{"BackQuotedName", "`a:b` : v", R"([DEFAULT] a:b="v")"},
        Case{"QuotedNameTrimmedAndTailIgnored", "\" a b \" junk = v", R"([DEFAULT] a b="v")"},
        Case{"TripleQuotedName", "\"\"\"a\"b\"\"\" = v", R"([DEFAULT] a"b="v")"},
        Case{"ShortTripleQuoteIsSingleQuote", "\"\"\"a=v",
             "error: error creating new key: empty key name"},
        Case{"QuotedNameUnclosed", "[s]\n\"a = v\n", "error: missing closing key quote: \"a = v\n"},
        Case{"TripleQuotedNameUnclosed", "\"\"\"ab\"\"=v\n",
             "error: missing closing key quote: \"\"\"ab\"\"=v\n"},
        Case{"QuotedNameWithoutDelimiter", "`a=b` v\n",
             "error: key-value delimiter not found: `a=b` v\n"},
        Case{"EmptyName", "= v", "error: error creating new key: empty key name"},
        Case{"EmptyNameColon", "  : v\n", "error: error creating new key: empty key name"},
        Case{"EmptyQuotedName", "\" \" = v", "error: error creating new key: empty key name"},
        Case{"RepeatedKeyKeepsPlace", "[s]\nuser=a\nother=b\nuser=c",
             R"([DEFAULT] [s] user="c" other="b")"},
        Case{"NumberedKeysRestartAtEveryHeader", "-=a\n - = b\n[s]\n-=c\n[t]\n-=d\n-=e\n[s]\n-=f",
             R"([DEFAULT] #1="a" #2="b" [s] #1="f" [t] #1="d" #2="e")"},
        Case{"OnlyASingleMinusIsNumbered", "--=a\n-x=b", R"([DEFAULT] --="a" -x="b")"}),
    CaseName);

// "#" and ";" start a comment anywhere in a value, even inside quotes or with no blank before
// them. One matching pair of outer quotes is stripped. A triple-quoted or backquoted value may
// span lines and ends at the last closing quote of its closing line. An unclosed one fails, naming
// the first and last lines read.
INSTANTIATE_TEST_SUITE_P(
    Values, ParseTest,
    testing::Values(
        Case{"Empty", "a =\nb =   \r\nc=", R"([DEFAULT] a="" b="" c="")"},
        Case{"Trimmed", "a =  \t kordo \t\r\n", R"([DEFAULT] a="kordo")"},
        Case{"Comment", "user = kordo # account", R"([DEFAULT] user="kordo")"},
        Case{"CommentWithoutBlank", "a = /opt/a;b\nb = /opt/a#b",
             R"([DEFAULT] a="/opt/a" b="/opt/a")"},
        Case{"CommentOnly", "a = # nothing", R"([DEFAULT] a="")"},
        Case{"QuotesDoNotProtectComments", "a = \"a;b\"", R"([DEFAULT] a="\"a")"},
        Case{"DoubleQuotesStripped", "a = \"/opt/kordo\"", R"([DEFAULT] a="/opt/kordo")"},
        Case{"SingleQuotesStripped", "a = '/opt/kordo'  ", R"([DEFAULT] a="/opt/kordo")"},
        Case{"EmptyQuotes", "a = \"\"\nb = ''", R"([DEFAULT] a="" b="")"},
        Case{"InnerQuoteKeepsAll", "a = \"a\"b\"", R"([DEFAULT] a="\"a\"b\"")"},
        Case{"MismatchedQuotesKept", "a = \"x'\nb = \"", R"([DEFAULT] a="\"x'" b="\"")"},
        Case{"QuotesAfterCommentRemoved", "a = 'x' # c", R"([DEFAULT] a="x")"},
        Case{"NoEscapes", R"(a = C:\n\t\"x)", R"([DEFAULT] a="C:\\n\\t\\\"x")"},
        Case{"TripleQuoted", "a = \"\"\"/opt/a;b\"\"\" tail\nb=1",
             R"([DEFAULT] a="/opt/a;b" b="1")"},
        Case{"TripleQuotedExact", "a = \"\"\" x \"\" y \"\"\"\n", R"([DEFAULT] a=" x \"\" y ")"},
        Case{"ThreeQuotesAloneAtEnd", "a = \"\"\"", R"([DEFAULT] a="\"\"\"")"},
        Case{"BackQuotedToLastQuote", "a = `x`y` # z\n", R"([DEFAULT] a="x`y")"},
        Case{"BackQuotedSpansLines", "a = `x\n  [s]\n# no comment;\nend` tail\nb=1",
             R"([DEFAULT] a="x\n  [s]\n# no comment;\nend" b="1")"},
        Case{"BackQuotedLastQuoteOfClosingLine", "a = `x\ny`z` tail", R"([DEFAULT] a="x\ny`z")"},
        Case{"BackQuotedSpansCrLfLines", "a = `x\r\ny`\r\n", R"([DEFAULT] a="x\r\ny")"},
        Case{"TripleQuotedSpansLines", "a = \"\"\"\nabc\n\"\"\"\n", R"([DEFAULT] a="\nabc\n")"},
        Case{"QuotedUnclosed", "a = `open\nmore\nlast",
             "error: missing closing key quote from '`open\n' to 'last'"},
        Case{"QuotedUnclosedKeepsLinesAsRead", "a = `open\r\n  more\r\n",
             "error: missing closing key quote from '`open\r\n' to '  more\r\n'"},
        Case{"QuotedUnclosedOnLastLine", "a = \"\"\"\n",
             "error: missing closing key quote from '\"\"\"\n' to ''"}),
    CaseName);

// A trailing backslash appends the next line with white space trimmed from both ends, but a blank
// before the backslash itself stays. The Chain case traces to 1, then 2, then "3 ", then 4, giving
// "123 4". Joined text gets no comment or quote handling, and a blank line ends the chain and is
// consumed.
INSTANTIATE_TEST_SUITE_P(
    Continuation, ParseTest,
    testing::Values(
        Case{"JoinsTrimmedLine", "dir = /opt/\\\n  kordo  \n", R"([DEFAULT] dir="/opt/kordo")"},
        Case{"SpaceBeforeBackslashRemains", "dir = /opt/ \\\nkordo",
             R"([DEFAULT] dir="/opt/ kordo")"},
        Case{"BlankLineEndsAndIsConsumed", "a = x\\\n \t\nb = y", R"([DEFAULT] a="x" b="y")"},
        Case{"EmptyLineEnds", "a = x\\\n\nb = y", R"([DEFAULT] a="x" b="y")"},
        Case{"Chain", "a = 1\\\n2\\\n 3 \\\n4\nb = 5", R"([DEFAULT] a="123 4" b="5")"},
        Case{"EndOfText", "a = x\\", R"([DEFAULT] a="x")"},
        Case{"EndOfTextAfterJoin", "a = x\\\ny\\\n", R"([DEFAULT] a="xy")"},
        Case{"JoinedLinesAreText", "a = x\\\n# kept ; too\\\n[s]\\\n\"q\"",
             R"([DEFAULT] a="x# kept ; too[s]\"q\"")"},
        Case{"NoCommentOrQuoteTreatment", "a = \"q#\\\n\"", R"([DEFAULT] a="\"q#\"")"},
        Case{"BackslashAlone", "a = \\\nb", R"([DEFAULT] a="b")"},
        Case{"CrLf", "a = x\\\r\n y\r\nb=1\r\n", R"([DEFAULT] a="xy" b="1")"},
        Case{"UnicodeSpaceTrimmed", "a = x\\\n\xE3\x80\x80y\xE3\x80\x80\n", R"([DEFAULT] a="xy")"}),
    CaseName);

// Both ASCII white space and multi-byte Unicode white space are trimmed from either end, while
// inner blanks stay.
TEST(TrimSpace, RemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(TrimSpace(" \t\r\n\v\f\xC2\x85\xC2\xA0x y\xE2\x80\x8A\xE3\x80\x80"), "x y");
  // U+200B zero width space is no white space.
  EXPECT_EQ(TrimSpace("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  // A lead byte with nothing after it is not white space, so it stays.
  EXPECT_EQ(TrimSpace("\xC2"), "\xC2");
  // Text made only of white space trims to empty.
  EXPECT_EQ(TrimSpace(" \xC2\xA0 "), "");
  EXPECT_EQ(TrimLeftSpace(" x "), "x ");
  EXPECT_EQ(TrimRightSpace(" x "), " x");
}

// TrimRightSpace reads from the end; it must cut where a reading from the
// start would: after the last character that isn't white space, however the
// bytes before form or fail to form characters.
TEST(TrimSpace, RightEndAgreesWithAReadingFromTheStart) {
  // Decodes runes from the start and moves the cut to just after each rune that is not white
  // space, so an undecodable byte counts as text.
  const auto forward = [](std::string_view text) {
    size_t end = 0;
    for (size_t pos = 0; pos < text.size();) {
      const base::Rune r = base::DecodeRune(text, pos);
      pos += r.size;
      if (!base::IsSpace(r.value)) end = pos;
    }
    return text.substr(0, end);
  };
  // Blanks, other ASCII, lead and continuation bytes of the white space
  // characters U+0085, U+00A0, U+2028 and U+3000, and bytes that start nothing.
  const std::string bytes = " x\x80\x85\xA0\xA8\xC2\xE2\xE3\xF0\xFF";
  std::string text;
  std::vector<size_t> digits;
  // Every string of 1 to 5 bytes over the 11-byte alphabet is tried: 11 + 121 + 1331 + 14641 +
  // 161051 = 177155 strings.
  for (size_t length = 1; length <= 5; ++length) {
    digits.assign(length, 0);
    for (;;) {
      text.clear();
      for (const size_t d : digits) text.push_back(bytes[d]);
      // ASSERT stops at the first mismatch, so a failure reports one string instead of thousands.
      ASSERT_EQ(TrimRightSpace(text), forward(text)) << testing::PrintToString(text);
      // digits works as a base-11 odometer, with digits[0] least significant. A digit that wraps
      // to 0 carries into the next, and once every digit has wrapped, i reaches length and this
      // length is done.
      size_t i = 0;
      while (i < length && ++digits[i] == bytes.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
  // Two different multi-byte white-space characters in a row are both trimmed.
  EXPECT_EQ(TrimRightSpace("x\xE2\x80\xA8\xE3\x80\x80"), "x");
  // A stray continuation byte is not joined to the line separator after it, so it counts as text
  // and is kept.
  EXPECT_EQ(TrimRightSpace("x\x80\xE2\x80\xA8"), "x\x80");
}

// Lookups match names exactly: "S" and "s" are distinct sections, and "User" does not find "user".
TEST(Parse, IndexesFindSectionsAndKeysByExactName) {
  base::Result<Document> doc = Parse("k=1\n[S]\nUser=u\n[s]\nuser=v\n");
  ASSERT_TRUE(doc.ok());
  const Section* upper = FindSection(doc.value(), "S");
  ASSERT_NE(upper, nullptr);
  ASSERT_NE(FindKey(*upper, "User"), nullptr);
  EXPECT_EQ(FindKey(*upper, "User")->value, "u");
  EXPECT_EQ(FindKey(*upper, "user"), nullptr);
  // Pointer equality shows that FindSection returns the stored section itself, and that the
  // default section comes first.
  EXPECT_EQ(FindSection(doc.value(), "DEFAULT"), &doc.value().sections[0]);
  EXPECT_EQ(FindSection(doc.value(), "x"), nullptr);

  // Short sections are searched, long ones indexed: a key repeated on
  // either side of that keeps its first place and takes the later value.
  std::string many = "[m]\n";
  // There are 40 distinct keys, k0 to k39, and then k3 and k30 are repeated, while K3 differs from
  // k3 in letter case only.
  for (int i = 0; i < 40; ++i) many += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  many += "k3=again\nk30=again\nK3=other\n";
  doc = Parse(many);
  ASSERT_TRUE(doc.ok());
  const Section& m = doc.value().sections[1];
  // 40 keys plus K3 make 41, because the repeats of k3 and k30 replace values in place.
  ASSERT_EQ(m.keys.size(), 41U);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "k" + std::to_string(i);
    ASSERT_NE(FindKey(m, name), nullptr) << name;
    // Each key stays at the index where it was first written.
    EXPECT_EQ(FindKey(m, name), &m.keys[static_cast<size_t>(i)]) << name;
  }
  EXPECT_EQ(FindKey(m, "k3")->value, "again");
  EXPECT_EQ(FindKey(m, "k30")->value, "again");
  // K3 is a new key, so it is appended after k39 at index 40.
  EXPECT_EQ(FindKey(m, "K3"), &m.keys[40]);
  EXPECT_EQ(FindKey(m, "k40"), nullptr);
}

// Inputs of a size that a reader which copied the whole value per
// continuation line, or searched its sections one by one, couldn't finish.
TEST(Parse, LargeInputs) {
  // A continuation chain of 200002 lines.
  std::string chain = "a = x\\\n";
  for (int i = 0; i < 200000; ++i) chain += "yy\\\n";
  chain += "end\n";
  base::Result<Document> doc = Parse(chain);
  ASSERT_TRUE(doc.ok());
  // "x", 200000 times "yy", then "end": 1 + 400000 + 3 bytes.
  EXPECT_EQ(doc.value().sections[0].keys[0].value.size(), 1 + 400000 + 3);

  std::string sections;
  // 100000 headers use 50000 names, each twice, and the default section adds one, giving 50001
  // sections.
  for (int i = 0; i < 100000; ++i) sections += "[s" + std::to_string(i % 50000) + "]\nk=v\n";
  doc = Parse(sections);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.value().sections.size(), 50001U);

  // A backquoted value of 200000 lines of "line\n", closed right after the last line end, so the
  // value is 200000 × 5 bytes.
  std::string quoted = "a = `";
  for (int i = 0; i < 200000; ++i) quoted += "line\n";
  quoted += "`";
  doc = Parse(quoted);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.value().sections[0].keys[0].value.size(), 200000U * 5);
}

}  // namespace
}  // namespace ini
