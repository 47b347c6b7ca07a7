#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using base::DecodeRune;
using base::kRuneError;

struct DecodeCase {
  const char* name;
  std::string text;
  char32_t value;
  size_t size;
};

TEST(DecodeRuneTest, ValidAndInvalidSequences) {
  const std::vector<DecodeCase> cases = {
      {"ascii", "a", 'a', 1},
      {"nul", std::string(1, '\0'), 0, 1},
      {"two bytes", "\xC3\xA9", 0xE9, 2},
      {"smallest two bytes", "\xC2\x80", 0x80, 2},
      {"largest two bytes", "\xDF\xBF", 0x7FF, 2},
      {"cjk", "\xE4\xB8\xAD", 0x4E2D, 3},
      {"smallest three bytes", "\xE0\xA0\x80", 0x800, 3},
      {"below surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
      {"above surrogates", "\xEE\x80\x80", 0xE000, 3},
      {"replacement character itself", "\xEF\xBF\xBD", 0xFFFD, 3},
      {"smallest four bytes", "\xF0\x90\x80\x80", 0x10000, 4},
      {"deseret", "\xF0\x90\x90\x80", 0x10400, 4},
      {"largest rune", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"lone continuation", "\x80", kRuneError, 1},
      {"lone last continuation", "\xBF", kRuneError, 1},
      {"truncated two bytes", "\xC3", kRuneError, 1},
      {"truncated three bytes", "\xE4\xB8", kRuneError, 1},
      {"truncated four bytes", "\xF0\x90\x90", kRuneError, 1},
      {"lead then ascii", "\xC3(", kRuneError, 1},
      {"three-byte lead then ascii", "\xE4\xB8(", kRuneError, 1},
      {"overlong nul", std::string("\xC0\x80", 2), kRuneError, 1},
      {"overlong two bytes", "\xC1\xBF", kRuneError, 1},
      {"overlong slash in three bytes", "\xE0\x80\xAF", kRuneError, 1},
      {"overlong three bytes", "\xE0\x9F\xBF", kRuneError, 1},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", kRuneError, 1},
      {"first surrogate", "\xED\xA0\x80", kRuneError, 1},
      {"last surrogate", "\xED\xBF\xBF", kRuneError, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", kRuneError, 1},
      {"lead F5", "\xF5\x80\x80\x80", kRuneError, 1},
      {"byte FE", "\xFE", kRuneError, 1},
      {"byte FF", "\xFF", kRuneError, 1},
  };
  for (const auto& c : cases) {
    const base::Rune r = DecodeRune(c.text, 0);
    EXPECT_EQ(r.value, c.value) << c.name;
    EXPECT_EQ(r.size, c.size) << c.name;
  }
}

TEST(DecodeRuneTest, PositionInsideAndPastTheText) {
  const std::string text = "a\xE4\xB8\xAD\xFF";
  EXPECT_EQ(DecodeRune(text, 1).value, 0x4E2DU);
  EXPECT_EQ(DecodeRune(text, 1).size, 3U);
  // Starting on a continuation byte is invalid, however the text goes on.
  EXPECT_EQ(DecodeRune(text, 2).value, kRuneError);
  EXPECT_EQ(DecodeRune(text, 2).size, 1U);
  EXPECT_EQ(DecodeRune(text, 4).size, 1U);
  EXPECT_EQ(DecodeRune(text, 5).size, 0U);
  EXPECT_EQ(DecodeRune("", 0).size, 0U);
  // A sequence cut by the end of the view is truncated, even when the
  // underlying buffer goes on.
  const std::string_view cut = std::string_view(text).substr(0, 3);
  EXPECT_EQ(DecodeRune(cut, 1).value, kRuneError);
  EXPECT_EQ(DecodeRune(cut, 1).size, 1U);
}

TEST(AppendRuneTest, RoundTripsEveryScalarValue) {
  std::string buf;
  for (char32_t r = 0; r <= base::kMaxRune; ++r) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    buf.clear();
    base::AppendRune(buf, r);
    const size_t want = r < 0x80 ? 1 : r < 0x800 ? 2 : r < 0x10000 ? 3 : 4;
    const base::Rune back = DecodeRune(buf, 0);
    if (buf.size() != want || back.value != r || back.size != want) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(r);
      break;
    }
  }
}

TEST(AppendRuneTest, InvalidValuesBecomeReplacementCharacter) {
  for (char32_t r :
       {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out = "x";
    base::AppendRune(out, r);
    EXPECT_EQ(out, "x\xEF\xBF\xBD") << std::hex << static_cast<uint32_t>(r);
  }
}

TEST(ToLowerRuneTest, SimpleMapping) {
  const std::vector<std::pair<char32_t, char32_t>> cases = {
      // ASCII, and its neighbours that are no letters
      {'A', 'a'},
      {'Z', 'z'},
      {'a', 'a'},
      {'@', '@'},
      {'[', '['},
      {'0', '0'},
      // Latin-1 and Latin Extended-A (alternating upper and lower case)
      {0xC0, 0xE0},
      {0xD6, 0xF6},
      {0xD7, 0xD7},
      {0xD8, 0xF8},
      {0xDE, 0xFE},
      {0xDF, 0xDF},
      {0xFF, 0xFF},
      {0x178, 0xFF},
      {0x100, 0x101},
      {0x101, 0x101},
      {0x12E, 0x12F},
      // Turkish dotted capital I: simple mapping only, to a plain i
      {0x130, 'i'},
      {0x131, 0x131},
      {'I', 'i'},
      // titlecase letters and their upper-case forms
      {0x1C4, 0x1C6},
      {0x1C5, 0x1C6},
      {0x1C6, 0x1C6},
      {0x1C8, 0x1C9},
      {0x1CB, 0x1CC},
      {0x1F2, 0x1F3},
      {0x1F88, 0x1F80},
      {0x1FBC, 0x1FB3},
      // Greek: sigma maps to the medial form only
      {0x391, 0x3B1},
      {0x3A3, 0x3C3},
      {0x3C2, 0x3C2},
      {0x3A9, 0x3C9},
      {0x386, 0x3AC},
      // Cyrillic
      {0x410, 0x430},
      {0x42F, 0x44F},
      {0x400, 0x450},
      {0x460, 0x461},
      {0x44F, 0x44F},
      // letters whose lower case is longer or shorter in UTF-8
      {0x23A, 0x2C65},
      {0x212A, 'k'},
      {0x2126, 0x3C9},
      {0x212B, 0xE5},
      {0x1E9E, 0xDF},
      // not letters, but with a lower-case mapping
      {0x2160, 0x2170},
      {0x24B6, 0x24D0},
      // fullwidth Latin, Deseret and Adlam (astral)
      {0xFF21, 0xFF41},
      {0x10400, 0x10428},
      {0x10427, 0x1044F},
      {0x10428, 0x10428},
      {0x1E900, 0x1E922},
      {0x1E921, 0x1E943},
      {0x1E922, 0x1E922},
      // no case at all
      {0x4E2D, 0x4E2D},
      {0xFFFD, 0xFFFD},
      {0x10FFFF, 0x10FFFF},
      {0x110000, 0x110000},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(base::ToLowerRune(in), want) << "U+" << std::hex << static_cast<uint32_t>(in);
  }
}

// A lower-case character never maps further, and every mapping lands on a
// valid printable character: catches a run of the table that takes in the
// lower-case letters between its capitals.
TEST(ToLowerRuneTest, MappingIsIdempotentAndLandsOnLetters) {
  for (char32_t r = 0; r <= base::kMaxRune; ++r) {
    const char32_t lower = base::ToLowerRune(r);
    if (lower == r) continue;
    if (base::ToLowerRune(lower) != lower || !base::IsPrint(lower)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(r);
      break;
    }
  }
}

TEST(ToLowerTest, Texts) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"KORDO-Core.installDir", "kordo-core.installdir"},
      {"\xC3\x80\xC3\x89\xC3\x8E\xC3\x95\xC3\x9C", "\xC3\xA0\xC3\xA9\xC3\xAE\xC3\xB5\xC3\xBC"},
      // ΣΊΣΥΦΟΣ -> σίσυφοσ (no final-sigma rule)
      {"\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",
       "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x83"},
      // ПРИВЕТ -> привет
      {"\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2",
       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      // İstanbul -> istanbul: the text gets shorter
      {"\xC4\xB0stanbul", "istanbul"},
      // Ⱥ -> ⱥ: the text gets longer
      {"x\xC8\xBAy", "x\xE2\xB1\xA5y"},
      // Kelvin sign -> k
      {"\xE2\x84\xAA", "k"},
      // Deseret and Adlam capitals
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},
      {"\xF0\x9E\xA4\x80", "\xF0\x9E\xA4\xA2"},
      // DŽ and Dž -> dž
      {"\xC7\x84\xC7\x85", "\xC7\x86\xC7\x86"},
      // Chinese stays, the Latin letters after it are lowered
      {"\xE4\xB8\xAD\xE6\x96\x87"
       "ABC",
       "\xE4\xB8\xAD\xE6\x96\x87"
       "abc"},
      // bytes that are not valid UTF-8 pass through unchanged
      {"A\xFF"
       "B\xC3",
       "a\xFF"
       "b\xC3"},
      {std::string("\xC0\x80"
                   "A",
                   3),
       std::string("\xC0\x80"
                   "a",
                   3)},
      {"\xED\xA0\x80Z", "\xED\xA0\x80z"},
      {"\xF4\x90\x80\x80Q", "\xF4\x90\x80\x80q"},
      {"\xE4\xB8"
       "A",
       "\xE4\xB8"
       "a"},
      // the replacement character itself stays
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base::ToLower(in), want) << in;
}

TEST(IsPrintTest, Categories) {
  const std::vector<char32_t> printable = {
      ' ',     'a',     '~', '!', '0',
      0xA1,              // ¡ (Po)
      0xA9,              // © (So)
      0xB2,              // superscript two (No)
      0xE9,              // é
      0x301,             // combining acute accent (Mn)
      0x903,             // Devanagari visarga (Mc)
      0x20DD,            // combining enclosing circle (Me)
      0x20AC,            // euro sign (Sc)
      0x3007,            // ideographic number zero (Nl)
      0x4E2D,            // 中
      0xAC00,  0xD7A3,   // first and last Hangul syllable
      0xFFFD,            // the replacement character
      0x10400,           // Deseret
      0x1E900,           // Adlam
      0x1F600,           // emoji
      0x20000, 0x2A6DF,  // first and last of CJK extension B
      0xE0100,           // variation selector 17 (Mn)
  };
  const std::vector<char32_t> unprintable = {
      0,        0x1F,     0x7F, 0x80, 0x85, 0x9F,
      0xA0,              // no-break space (Zs)
      0xAD,              // soft hyphen (Cf)
      0x378,             // unassigned
      0x1680,            // ogham space mark (Zs)
      0x180E,            // Mongolian vowel separator (Cf)
      0x200B,            // zero width space (Cf)
      0x200D,            // zero width joiner (Cf)
      0x2028,            // line separator (Zl)
      0x2029,            // paragraph separator (Zp)
      0x3000,            // ideographic space (Zs)
      0xD800,   0xDFFF,  // surrogates
      0xE000,   0xF8FF,  // private use
      0xFEFF,            // byte-order mark (Cf)
      0xFFFE,   0xFFFF,  // noncharacters
      0x2A6E0,           // unassigned after CJK extension B
      0xE0001,           // language tag (Cf)
      0xF0000,           // private use plane
      0x10FFFF, 0x110000,
  };
  for (char32_t r : printable) {
    EXPECT_TRUE(base::IsPrint(r)) << "U+" << std::hex << static_cast<uint32_t>(r);
  }
  for (char32_t r : unprintable) {
    EXPECT_FALSE(base::IsPrint(r)) << "U+" << std::hex << static_cast<uint32_t>(r);
  }
}

TEST(IsSpaceTest, WhiteSpaceProperty) {
  std::vector<char32_t> spaces = {'\t', '\n',   '\v',   '\f',   '\r',   ' ',    0x85,
                                  0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t r = 0x2000; r <= 0x200A; ++r) spaces.push_back(r);
  const std::vector<char32_t> others = {0,      0x08,   0x0E,   0x1C,    0x1F,    'a',
                                        0x7F,   0x84,   0xA1,   0x180E,  0x200B,  0x2060,
                                        0xFEFF, 0xFFFD, 0x3001, 0xE0020, 0x110000};
  for (char32_t r : spaces) {
    EXPECT_TRUE(base::IsSpace(r)) << "U+" << std::hex << static_cast<uint32_t>(r);
  }
  for (char32_t r : others) {
    EXPECT_FALSE(base::IsSpace(r)) << "U+" << std::hex << static_cast<uint32_t>(r);
  }
}

}  // namespace
