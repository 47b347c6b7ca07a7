#include "ini/space.h"

#include "base/unicode.h"

namespace ini {

std::string_view TrimLeftSpace(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const base::Rune r = base::DecodeRune(text, pos);
    if (!base::IsSpace(r.value)) break;
    pos += r.size;
  }
  return text.substr(pos);
}

std::string_view TrimRightSpace(std::string_view text) {
  // Decoding runs forwards only, so remember where the last character that
  // is not white space ends.
  size_t end = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const base::Rune r = base::DecodeRune(text, pos);
    pos += r.size;
    if (!base::IsSpace(r.value)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view TrimSpace(std::string_view text) { return TrimRightSpace(TrimLeftSpace(text)); }

}  // namespace ini
