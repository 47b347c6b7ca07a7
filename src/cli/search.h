#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "cli/command.h"

namespace cli {

// The words of a command line that name commands, as seen from cmd: option
// words and the values they are taken to carry are passed over, and "--"
// ends the command words. Only options declared on cmd are known; any other
// option word without "=" is taken to carry its value in the next word.
std::vector<std::string> CommandWords(Command& cmd, const std::vector<std::string>& words);

struct SearchResult {
  Command* cmd = nullptr;          // the command found; the root after an error
  std::vector<std::string> words;  // the words handed on to it
  base::Status status;             // the unknown-command error
};

// Walks down from root along the command words, matching names and aliases
// exactly. Each command found takes its word out of the list. A command word
// left over at the root (when the root has children and takes any number of
// arguments) is an unknown command.
SearchResult FindCommand(Command& root, std::vector<std::string> words);

}  // namespace cli
