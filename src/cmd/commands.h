#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace cmd {

// The command records, one per source file, each made on first use.
cli::Command& rootCmd();
cli::Command& initCmd();
cli::Command& installCmd();
cli::Command& startCmd();
cli::Command& versionCmd();

// Links init, install, start and version under the root, in that order, the
// first time it is called, and gives the root.
cli::Command& BuildTree();

// The install command's examples.
extern const std::string_view example;

// True when name can stand for one directory entry: not empty, not "." or
// "..", and without "/". A component name becomes the tree under the
// installation directory that is handed to the component's account.
bool isComponentName(std::string_view name);

// The install command's run action: installs the components that args name,
// or every component of the settings file for the one argument "all".
void installComponents(const std::vector<std::string>& args);

}  // namespace cmd
