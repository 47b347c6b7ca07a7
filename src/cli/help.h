#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace cli {

// The built-in help command of root's tree, "help [command]": prints the
// help text of the command that its words name, on standard output; for
// words that name no command, the unknown-topic line and root's usage text
// on standard error. Not linked; the dispatch adds it.
Command NewHelpCommand(Command& root);

// "[`a` `b`]": the words in square brackets, each between back quotes (or
// in double quotes with escapes where back quotes can't hold it).
std::string TopicList(const std::vector<std::string>& words);

}  // namespace cli
