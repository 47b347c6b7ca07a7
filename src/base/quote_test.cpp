/*
 * Checks Quote, QuoteRune and BackQuote against tables of expected output, then shows that Quote
 * can be reversed. Unquote parses only what Quote is allowed to write: it rejects upper-case hex,
 * unknown escapes, raw double quotes, unprintable characters and invalid UTF-8. The round-trip
 * test feeds it every scalar value and every byte.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/unicode.h"

namespace {

using base::BackQuote;
using base::Quote;
using base::QuoteRune;

struct QuoteCase {
  std::string in;
  std::string want;
};

TEST(QuoteTest, Escapes) {
  const std::vector<QuoteCase> cases = {
      {"", R"("")"},
      {"kordo", R"("kordo")"},
      {"[/root/setup]", R"("[/root/setup]")"},
      {R"(a"b\c)", R"("a\"b\\c")"},
      {"it's", R"("it's")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      // printable characters stand as they are: Chinese, accents, combining
      // marks, the replacement character, emoji and astral letters
      {"\xE4\xB8\xAD\xE6\x96\x87 kordo", "\"\xE4\xB8\xAD\xE6\x96\x87 kordo\""},
      {"e\xCC\x81 \xC3\xA9", "\"e\xCC\x81 \xC3\xA9\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},
      {"\xF0\x9F\x98\x80\xF0\x90\x90\x80", "\"\xF0\x9F\x98\x80\xF0\x90\x90\x80\""},
      // zero-width, format, C1 control and space characters are escaped
      {"a\xE2\x80\x8B"
       "b",
       R"("a\u200bb")"},
      {"\xE2\x80\x8D", R"("\u200d")"},
      {"\xEF\xBB\xBF", R"("\ufeff")"},
      {"\xC2\xAD", R"("\u00ad")"},
      {"\xC2\x85", R"("\u0085")"},
      {"\xC2\xA0", R"("\u00a0")"},
      {"\xE3\x80\x80", R"("\u3000")"},
      {"\xEE\x80\x80", R"("\ue000")"},
      {"\xF3\xA0\x80\x81", R"("\U000e0001")"},
      {"\xF3\xB0\x80\x80", R"("\U000f0000")"},
      {"\xF4\x8F\xBF\xBF", R"("\U0010ffff")"},
      // each byte of invalid UTF-8 on its own
      {"\xFF", R"("\xff")"},
      {"\x80", R"("\x80")"},
      {"a\xC3", R"("a\xc3")"},
      {"\xE4\xB8", R"("\xe4\xb8")"},
      {"\xC0\xAF", R"("\xc0\xaf")"},
      {"\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"\xE4\xB8\xAD\xFF\xE6\x96\x87", "\"\xE4\xB8\xAD\\xff\xE6\x96\x87\""},
      {"\xC3(", R"("\xc3(")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

// 5000 plain bytes check that the run copy handles a long text in one piece.
TEST(QuoteTest, LongTextsWithEscapesAtEveryPlace) {
  const std::string plain(5000, 'x');
  EXPECT_EQ(Quote(plain), "\"" + plain + "\"");
  // The newline lands first, second, in the middle and last, so the plain run is cut at each place
  // the copy loop can cut it.
  for (size_t at : {size_t{0}, size_t{1}, size_t{2499}, size_t{4999}}) {
    std::string text = plain;
    text[at] = '\n';
    std::string want = "\"" + plain + "\"";
    // at + 1 skips the opening quote in want.
    want.replace(at + 1, 1, "\\n");
    EXPECT_EQ(Quote(text), want) << at;
  }
}

TEST(QuoteRuneTest, Escapes) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {'x', "'x'"},
      {'\'', R"('\'')"},
      {'"', R"('"')"},
      {'\\', R"('\\')"},
      {' ', "' '"},
      {'\n', R"('\n')"},
      {'\t', R"('\t')"},
      {0, R"('\x00')"},
      {0x1B, R"('\x1b')"},
      {0x7F, R"('\x7f')"},
      {0x85, R"('\u0085')"},
      {0xC3, "'\xC3\x83'"},
      {0x4E2D, "'\xE4\xB8\xAD'"},
      {0x200B, R"('\u200b')"},
      {0xFEFF, R"('\ufeff')"},
      {0x1F600, "'\xF0\x9F\x98\x80'"},
      {0xE0001, R"('\U000e0001')"},
      // the replacement character is printable, also where it stands for
      // a value that is no character
      {0xFFFD, "'\xEF\xBF\xBD'"},
      {0xD800, "'\xEF\xBF\xBD'"},
      {0x110000, "'\xEF\xBF\xBD'"},
  };
  for (const auto& [rune, want] : cases) {
    EXPECT_EQ(QuoteRune(rune), want) << std::hex << static_cast<uint32_t>(rune);
  }
}

// The tab is the only control character allowed between back quotes; every other case here falls
// back to Quote.
TEST(BackQuoteTest, BackQuotesOnlyWhatCanStandBetweenThem) {
  const std::vector<QuoteCase> cases = {
      {"foo", "`foo`"},
      {"", "``"},
      {"a\tb", "`a\tb`"},
      {R"(a"b\c)", R"(`a"b\c`)"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "`\xE4\xB8\xAD\xE6\x96\x87`"},
      {"\xEF\xBF\xBD", "`\xEF\xBF\xBD`"},
      {"a\xE2\x80\x8B"
       "b",
       "`a\xE2\x80\x8B"
       "b`"},
      // otherwise the text is quoted
      {"a`b", R"("a`b")"},
      {"a\nb", R"("a\nb")"},
      {"x\r", R"("x\r")"},
      {std::string("\0", 1), R"("\x00")"},
      {"\x7f", R"("\x7f")"},
      {"\xC2\x85", R"("\u0085")"},
      {"\xEF\xBB\xBF"
       "x",
       R"("\ufeffx")"},
      {"\xFF", R"("\xff")"},
      {"ok\xE4\xB8", R"("ok\xe4\xb8")"},
  };
  for (const auto& c : cases) EXPECT_EQ(BackQuote(c.in), c.want) << c.in;
}

// Reads a text written by Quote back, or nothing when it holds something
// that Quote never writes.
std::optional<std::string> Unquote(const std::string& q) {
  // The text must be wrapped in double quotes, which needs at least two bytes.
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  std::string out;
  const std::string body = q.substr(1, q.size() - 2);
  // Reads n lower-case hex digits starting at body[at], and fails when they run past the end of
  // the body.
  const auto hex = [&](size_t at, size_t n) -> std::optional<uint32_t> {
    if (at + n > body.size()) return std::nullopt;
    uint32_t v = 0;
    for (size_t i = at; i < at + n; ++i) {
      const char c = body[i];
      if (c >= '0' && c <= '9') {
        v = v * 16 + static_cast<uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v = v * 16 + static_cast<uint32_t>(c - 'a' + 10);
      } else {
        return std::nullopt;  // upper-case digits are never written
      }
    }
    return v;
  };
  size_t i = 0;
  while (i < body.size()) {
    const base::Rune r = base::DecodeRune(body, i);
    // Size 1 with U+FFFD marks an invalid byte; a real U+FFFD decodes with size 3 and is allowed.
    if (r.size == 1 && r.value == base::kRuneError) return std::nullopt;
    // Quote's output holds no raw double quote and no unprintable character, so either one means
    // the text did not come from Quote.
    if (r.value == '"' || (r.value != ' ' && !base::IsPrint(r.value))) return std::nullopt;
    if (r.value != '\\') {
      out.append(body, i, r.size);
      i += r.size;
      continue;
    }
    // A backslash as the last byte of the body escapes nothing.
    if (i + 1 >= body.size()) return std::nullopt;
    const char e = body[i + 1];
    // simple and meaning run in parallel: the escape letter's index in one picks the character
    // from the other, so "\n" gives a newline.
    const std::string simple = "abfnrtv\\\"";
    const std::string meaning = "\a\b\f\n\r\t\v\\\"";
    if (const size_t k = simple.find(e); k != std::string::npos) {
      out.push_back(meaning[k]);
      i += 2;
      continue;
    }
    const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : e == 'U' ? 8 : 0;
    if (digits == 0) return std::nullopt;
    const auto v = hex(i + 2, digits);
    if (!v) return std::nullopt;
    if (e == 'x') {
      // \xHH stands for one byte, which is how invalid bytes come back unchanged.
      out.push_back(static_cast<char>(*v));
    } else {
      base::AppendRune(out, *v);
    }
    // Steps past the backslash, the letter and its digits: 4, 6 or 10 bytes.
    i += 2 + digits;
  }
  return out;
}

// Every character and every single byte survives a round trip, and what
// Quote writes is valid UTF-8 made of printable characters only.
TEST(QuoteTest, RoundTripsEveryCharacterAndByte) {
  std::string text;
  // Makes 1112064 texts of one character each; surrogates are skipped because AppendRune would
  // write them as U+FFFD.
  for (char32_t r = 0; r <= base::kMaxRune; ++r) {
    if (r >= 0xD800 && r <= 0xDFFF) continue;
    text.clear();
    base::AppendRune(text, r);
    const std::string q = Quote(text);
    if (Unquote(q) != text) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(r) << " gives " << q;
      // The loop stops at the first failure instead of reporting each later one.
      break;
    }
  }
  for (int b = 0; b < 256; ++b) {
    text = "a";
    // Each byte sits between 'a' and 'z', so a lead byte is also tested with a following byte that
    // can't continue it.
    text.push_back(static_cast<char>(b));
    text.push_back('z');
    EXPECT_EQ(Unquote(Quote(text)), text) << b;
  }
}

}  // namespace
