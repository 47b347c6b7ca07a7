#pragma once

// White space of the dialect: the Unicode White_Space characters, found by
// decoding UTF-8; bytes that are not valid UTF-8 are never white space.

#include <string_view>

namespace ini {

std::string_view TrimLeftSpace(std::string_view text);
std::string_view TrimRightSpace(std::string_view text);
std::string_view TrimSpace(std::string_view text);

}  // namespace ini
