#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

// Texts made from the command records. None is wrapped, coloured or fitted
// to a terminal.

// "[a b c]": the texts as they are, separated by blanks.
std::string ListText(const std::vector<std::string>& items);

// text without its trailing blanks, tabs and line ends.
std::string_view TrimRightSpace(std::string_view text);

// The use line after the parent's command path, with " [flags]" when the
// command has options to give and its use line doesn't say so already.
std::string UsageLine(const Command& cmd);

// The lines of the options declared on cmd and not hidden, each line
// "  -h, --help" padded to a common column, three blanks and the description.
std::string FlagLines(const Command& cmd);

// The usage text: "Usage:" and whatever of usage lines, aliases, examples,
// command list, options and closing line applies; ends with a line end.
// Sorts cmd's children for the command list.
std::string UsageText(Command& cmd);

// The help text: the long (or short) text, a blank line and the usage text.
std::string HelpText(Command& cmd);

}  // namespace cli
