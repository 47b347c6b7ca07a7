#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

constexpr char32_t kRuneError = 0xFFFD;

// One decoded UTF-8 character: the code point and the number of bytes it
// took. An invalid or truncated sequence decodes as {kRuneError, 1}.
struct Rune {
  char32_t value;
  size_t size;
};
Rune DecodeRune(std::string_view text, size_t pos);
void AppendRune(std::string& out, char32_t rune);

// Unicode simple lower-case mapping of one character.
char32_t ToLowerRune(char32_t rune);
// Lower-cases a UTF-8 text character by character; bytes that are not valid
// UTF-8 pass through unchanged.
std::string ToLower(std::string_view text);

// Printable: a letter, mark, number, punctuation or symbol, or ASCII space.
bool IsPrint(char32_t rune);
// White space: the Unicode White_Space property (blank, \t \n \v \f \r,
// U+0085, U+00A0 and the space separators).
bool IsSpace(char32_t rune);

}  // namespace base
