#pragma once

#include <string_view>

#include "base/status.h"

namespace deploy {

// Checks of the settings values that kordo writes into host files, made
// before a value is used. A value that can't be meant (a line end put into
// /etc/hosts, a root directory handed to the service account) is refused
// with an error that names the key and quotes the value.

// A host name: empty (nothing is checked then), or labels of letters, digits
// and "-" separated by dots, no label empty or starting or ending with "-",
// at most 63 bytes a label and 253 in all.
base::Status CheckHostname(std::string_view key, std::string_view value);

// An installation directory: no control character (U+0000 to U+001F,
// U+007F) for init and install alike. For install, where the directory
// receives a tree that is handed to the service account, also not empty and
// not the root directory, however it is written ("//", "/.."). A relative
// directory stays allowed.
base::Status CheckInstallDir(std::string_view key, std::string_view value, bool for_install);

}  // namespace deploy
