#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace deploy {

// Prepares the host in eighteen fixed steps.
void InitSys();

// Appends msg to the end of the existing file `file`; ends the program when
// the file can't be opened for reading and writing. Package-private.
void addMsg(std::string_view file, std::string_view msg);

// The quiet runner: runs a program found on $PATH, drops its output, and
// returns the run failure alone. Package-private.
base::Status cmd(std::string_view c, const std::vector<std::string>& args);

}  // namespace deploy
