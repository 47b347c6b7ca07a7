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

namespace {

constexpr bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The size of the character that ends text when it is white space, else 0.
// A character is decoded from its first byte on, as a forward reading would
// meet it: any byte that is no continuation byte starts a character there.
size_t TrailingSpaceSize(std::string_view text) {
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80) return base::IsSpace(last) ? 1 : 0;
  size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 &&
         IsContinuation(static_cast<unsigned char>(text[start]))) {
    --start;
  }
  const base::Rune r = base::DecodeRune(text, start);
  return start + r.size == text.size() && base::IsSpace(r.value) ? r.size : 0;
}

}  // namespace

std::string_view TrimRightSpace(std::string_view text) {
  // Read backwards: a value is trimmed at its end, and only its last few
  // characters need decoding.
  while (!text.empty()) {
    const size_t space = TrailingSpaceSize(text);
    if (space == 0) break;
    text.remove_suffix(space);
  }
  return text;
}

std::string_view TrimSpace(std::string_view text) { return TrimRightSpace(TrimLeftSpace(text)); }

}  // namespace ini
