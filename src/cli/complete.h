#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cli {

// The hidden command that shell completion scripts call: "__complete WORDS
// WORD" lists what may stand in place of WORD after WORDS, each candidate
// with a tab and its description; "__completeNoDesc" lists them bare.
inline constexpr std::string_view kCompleteName = "__complete";
inline constexpr std::string_view kCompleteNoDescName = "__completeNoDesc";

struct CompletionReply {
  std::vector<std::string> candidates;  // "name\tdescription" each
  std::string error;                    // why the request failed; empty when it didn't
};

// The answer to a completion request over args: the last text is the word
// to complete, the texts before it a command line from root. args holds at
// least one text.
CompletionReply Complete(Command& root, const std::vector<std::string>& args);

// Appends line to the file that $BASH_COMP_DEBUG_FILE names, when it names
// one, creating it rw-r--r-- when missing. A file that can't be opened or
// written is passed over: the debug log is a courtesy.
void AppendCompletionDebugLog(std::string_view line);

// The completion request command of root's tree. Not linked; the dispatch
// adds it.
Command NewCompleteCommand(Command& root);

}  // namespace cli
