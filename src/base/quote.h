#pragma once

#include <string>
#include <string_view>

namespace base {

// A text between double quotes ("%q"): a backslash
// before '"' and '\\'; \a \b \f \n \r \t \v; \xHH for every other ASCII
// control character (below the blank, and DEL) and for each byte that is not
// valid UTF-8; \uHHHH or \UHHHHHHHH for any other character that can't be
// printed. Printable means a Unicode letter, mark, number, punctuation or
// symbol, or the ASCII space; those stand as they are. Hex digits are lower
// case.
std::string Quote(std::string_view text);

// One character between single quotes, escaped like Quote (a backslash
// before '\'' instead of '"'). A surrogate or a value above U+10FFFF is
// shown as U+FFFD.
std::string QuoteRune(char32_t rune);

// "%#q": the text between back quotes when it holds no back quote, no
// control character other than tab, no byte-order mark (U+FEFF, invisible)
// and only valid UTF-8; otherwise Quote.
std::string BackQuote(std::string_view text);

}  // namespace base
