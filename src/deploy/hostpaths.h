#pragma once

#include <string>
#include <string_view>

namespace deploy {

// The host files and directories that init and install write are fixed in
// the shipped program. Tests move them all under a temporary root through
// this seam; nothing else (no option, variable or setting) changes them.
std::string HostPath(std::string_view path);
void SetHostRootForTesting(std::string root);

}  // namespace deploy
