#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

constexpr char32_t kRuneError = 0xFFFD;
constexpr char32_t kMaxRune = 0x10FFFF;

// One decoded UTF-8 character: the code point and the number of bytes it
// took. An invalid or truncated sequence, an overlong form, a surrogate or a
// value above U+10FFFF decodes as {kRuneError, 1}; a position at or past the
// end of the text as {kRuneError, 0}.
struct Rune {
  char32_t value;
  size_t size;
};
Rune DecodeRune(std::string_view text, size_t pos);
// Appends the UTF-8 form of rune; a surrogate or a value above U+10FFFF is
// written as U+FFFD.
void AppendRune(std::string& out, char32_t rune);

// Unicode simple lower-case mapping of one character (one character to one
// character: the Turkish capital I with dot above becomes a plain "i").
char32_t ToLowerRune(char32_t rune);
// Lower-cases a UTF-8 text character by character; bytes that are not valid
// UTF-8 pass through unchanged.
std::string ToLower(std::string_view text);

// Printable: a letter, mark, number, punctuation or symbol, or ASCII space.
bool IsPrint(char32_t rune);
// White space: the Unicode White_Space property (blank, \t \n \v \f \r,
// U+0085, U+00A0 and the space, line and paragraph separators).
bool IsSpace(char32_t rune);

}  // namespace base
