// Quoting: a quoted text, read back as a quoted literal, gives the input
// again; the quoted form is valid UTF-8 with no control character in it.
// The same holds for back-quoting and for quoting one character.

#include "base/quote.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/unicode.h"
#include "fuzz/support/check.h"

namespace {

using fuzz::Check;

std::optional<char32_t> Hex(std::string_view digits) {
  char32_t value = 0;
  for (const char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<char32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<char32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<char32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
  }
  return value;
}

// Reads back a literal between double quotes, single quotes or back quotes,
// as a reader of quoted literals does: \a \b \f \n \r \t \v \\ and the
// escaped quote; \xHH for one byte; \uHHHH and \UHHHHHHHH for a character.
// A back-quoted literal is taken as it stands. Nothing when it is not a
// well-formed literal.
std::optional<std::string> Unquote(std::string_view text) {
  if (text.size() < 2 || text.front() != text.back()) return std::nullopt;
  const char quote = text.front();
  const std::string_view body = text.substr(1, text.size() - 2);
  if (quote == '`') {
    if (body.find('`') != std::string_view::npos) return std::nullopt;
    return std::string(body);
  }
  if (quote != '"' && quote != '\'') return std::nullopt;
  std::string out;
  for (size_t i = 0; i < body.size();) {
    const char c = body[i];
    if (c == quote || c == '\n') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= body.size()) return std::nullopt;
    const char e = body[i + 1];
    i += 2;
    constexpr std::string_view kNamed = "abtnvfr";
    if (const size_t named = kNamed.find(e); named != std::string_view::npos) {
      out.push_back(static_cast<char>('\a' + named));
    } else if (e == '\\' || e == quote) {
      out.push_back(e);
    } else if (e == 'x' || e == 'u' || e == 'U') {
      const size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
      if (i + digits > body.size()) return std::nullopt;
      const std::optional<char32_t> value = Hex(body.substr(i, digits));
      i += digits;
      if (!value) return std::nullopt;
      if (e == 'x') {
        out.push_back(static_cast<char>(*value));
      } else {
        if (*value > base::kMaxRune || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
        base::AppendRune(out, *value);
      }
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Printable only: valid UTF-8 without ASCII control characters.
void CheckPrintable(const std::string& quoted) {
  Check(fuzz::IsValidUtf8(quoted), "a quoted form in valid UTF-8", quoted);
  for (const char c : quoted) {
    Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control character", quoted);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Every byte that is not valid UTF-8 becomes \xHH, so the round trip
  // holds for any input, valid UTF-8 or not.
  const std::string quoted = base::Quote(input);
  CheckPrintable(quoted);
  const std::optional<std::string> back = Unquote(quoted);
  Check(back.has_value() && *back == input, "the input back from its quoted form", quoted);

  const std::string back_quoted = base::BackQuote(input);
  if (back_quoted.starts_with("`")) {
    Check(fuzz::IsValidUtf8(input) && Unquote(back_quoted) == std::string(input),
          "valid UTF-8 between back quotes as it stands", back_quoted);
  } else {
    Check(back_quoted == quoted, "the double-quoted form where back quotes can't hold the text",
          back_quoted);
  }

  // The first character alone, when the input begins with a valid one.
  const base::Rune rune = base::DecodeRune(input, 0);
  if (rune.size > 0 && !(rune.value == base::kRuneError && rune.size == 1)) {
    const std::string quoted_rune = base::QuoteRune(rune.value);
    CheckPrintable(quoted_rune);
    Check(Unquote(quoted_rune) == std::string(input.substr(0, rune.size)),
          "the character back from its quoted form", quoted_rune);
  }
  return 0;
}
