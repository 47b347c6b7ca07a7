#pragma once

namespace cmd {

// Dispatches the process arguments over the command tree and ends the
// program with the dispatch's exit status.
[[noreturn]] void Execute(int argc, char** argv);

}  // namespace cmd
