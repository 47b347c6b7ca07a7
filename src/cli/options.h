#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "cli/command.h"

namespace cli {

// The bytes of the first UTF-8 character of text (one byte for a byte that
// starts no valid character); empty for an empty text.
std::string_view FirstLetter(std::string_view text);

// A yes/no value given with "=": 1 t T TRUE true True, or 0 f F FALSE false False.
base::Result<bool> ParseBool(std::string_view text);

// How an option is named in messages: "-h, --help", or "--name" without a short form.
std::string FlagDisplayName(const Flag& flag);

// Sets the options declared on cmd from words and gives the argument texts
// that remain, in order; everything after "--" is an argument text. Options
// may stand anywhere. Stops at the first error.
base::Result<std::vector<std::string>> ParseOptions(Command& cmd,
                                                    const std::vector<std::string>& words);

}  // namespace cli
