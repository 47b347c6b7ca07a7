// Placeholder until the Unicode tables land: ASCII-only quoting.
#include "base/quote.h"

namespace base {

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}
std::string QuoteRune(char32_t rune) { return std::string("'") + static_cast<char>(rune) + "'"; }
std::string BackQuote(std::string_view text) { return "`" + std::string(text) + "`"; }

}  // namespace base
