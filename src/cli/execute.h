#pragma once

#include <string>
#include <vector>

#include "base/status.h"
#include "cli/command.h"

namespace cli {

// Runs cmd with the words the command search handed it: declares its help
// option, parses its options (unless it takes raw words), and prints its
// help or calls its run action. Fails on an option error and on too few
// argument texts.
base::Status RunCommand(Command& cmd, const std::vector<std::string>& words);

// One dispatch of a command line (the words after the program's name) over
// the tree of root: adds the help and completion request commands for the
// time of the run, finds the command, runs it, and reports a front-end
// error on standard error, followed by its bare text on standard output.
// Returns the exit status, 0 or 1; the run actions may end the program
// themselves. Leaves the tree as it found it, so that it can be called
// again.
int Execute(Command& root, const std::vector<std::string>& args);

}  // namespace cli
