#pragma once

#include <string>
#include <string_view>

namespace base {

// A text between double quotes, as Go-style "%q" writes it: a backslash
// before '"' and '\\'; \a \b \f \n \r \t \v; \xHH for each byte that is not
// valid UTF-8; \uHHHH or \UHHHHHHHH for a character that can't be printed.
// Printable means a Unicode letter, mark, number, punctuation or symbol, or
// the ASCII space.
std::string Quote(std::string_view text);

// One character between single quotes, escaped like Quote (a backslash
// before '\'' instead of '"').
std::string QuoteRune(char32_t rune);

// "%#q": the text between back quotes when it holds no back quote, no
// control character other than tab and only valid UTF-8; otherwise Quote.
std::string BackQuote(std::string_view text);

}  // namespace base
