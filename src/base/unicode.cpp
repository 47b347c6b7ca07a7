// Placeholder until the Unicode tables land: ASCII only.
#include "base/unicode.h"

namespace base {

Rune DecodeRune(std::string_view text, size_t pos) {
  return {static_cast<unsigned char>(text[pos]), 1};
}
void AppendRune(std::string& out, char32_t rune) { out.push_back(static_cast<char>(rune)); }
char32_t ToLowerRune(char32_t r) { return (r >= 'A' && r <= 'Z') ? r + 32 : r; }
std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(ToLowerRune(static_cast<unsigned char>(c)));
  return out;
}
bool IsPrint(char32_t r) { return r >= 0x20 && r < 0x7f; }
bool IsSpace(char32_t r) { return r == ' ' || (r >= '\t' && r <= '\r'); }

}  // namespace base
