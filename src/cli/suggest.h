#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

// Levenshtein distance over bytes: the least number of single-byte
// insertions, deletions and substitutions that turn a into b.
size_t EditDistance(std::string_view a, std::string_view b);

// The names of cmd's listed children that the mistyped word may have meant:
// those within the edit-distance limit of it, or beginning with it, both
// compared in lower case. In the children's current order.
std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view word);

// "\n\nDid you mean this?\n" and a tab-indented line per suggestion; empty
// when nothing is suggested.
std::string SuggestionText(const Command& cmd, std::string_view word);

}  // namespace cli
