#include "base/quote.h"

#include "base/unicode.h"

namespace base {

namespace {

constexpr std::string_view kHex = "0123456789abcdef";
constexpr std::string_view kNamedEscapes = "abtnvfr";

// Printable ASCII that needs no backslash between the given quotes.
constexpr bool IsPlain(unsigned char c, char quote) {
  return c >= 0x20 && c < 0x7F && c != static_cast<unsigned char>(quote) && c != '\\';
}

void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(kHex[value >> shift & 0xF]);
}

// Appends one valid character as it stands between the given quotes,
// escaped where needed; raw is its UTF-8 form.
void AppendEscaped(std::string& out, char32_t rune, std::string_view raw, char quote) {
  if (rune == static_cast<unsigned char>(quote) || rune == '\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(rune));
    return;
  }
  if (IsPrint(rune)) {
    out.append(raw);
    return;
  }
  // \a \b \t \n \v \f \r are the characters 7 to 13.
  if (rune >= '\a' && rune <= '\r') {
    out.push_back('\\');
    out.push_back(kNamedEscapes[rune - '\a']);
    return;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out.append("\\x");
    AppendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out.append("\\u");
    AppendHex(out, rune, 4);
  } else {
    out.append("\\U");
    AppendHex(out, rune, 8);
  }
}

// True when every character of text may stand between back quotes.
bool CanBackQuote(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c < 0x20 && c != '\t') || c == '`' || c == 0x7F) return false;
      ++i;
      continue;
    }
    const Rune rune = DecodeRune(text, i);
    if (rune.size == 1) return false;  // not valid UTF-8
    // The C1 control characters, and the invisible byte-order mark.
    if (rune.value <= 0x9F || rune.value == 0xFEFF) return false;
    i += rune.size;
  }
  return true;
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // Runs of plain ASCII are copied in one piece.
    const size_t start = i;
    while (i < text.size() && IsPlain(static_cast<unsigned char>(text[i]), '"')) ++i;
    out.append(text.data() + start, i - start);
    if (i == text.size()) break;

    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      AppendEscaped(out, c, text.substr(i, 1), '"');
      ++i;
      continue;
    }
    const Rune rune = DecodeRune(text, i);
    if (rune.size == 1) {  // a byte that is not valid UTF-8
      out.append("\\x");
      AppendHex(out, c, 2);
      ++i;
      continue;
    }
    AppendEscaped(out, rune.value, text.substr(i, rune.size), '"');
    i += rune.size;
  }
  out.push_back('"');
  return out;
}

std::string QuoteRune(char32_t rune) {
  if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > kMaxRune) rune = kRuneError;
  std::string raw;
  AppendRune(raw, rune);
  std::string out;
  out.reserve(raw.size() + 2);
  out.push_back('\'');
  AppendEscaped(out, rune, raw, '\'');
  out.push_back('\'');
  return out;
}

std::string BackQuote(std::string_view text) {
  if (!CanBackQuote(text)) return Quote(text);
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('`');
  out.append(text);
  out.push_back('`');
  return out;
}

}  // namespace base
