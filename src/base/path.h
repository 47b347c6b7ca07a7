#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace base {

// Lexical path cleaning, with no look at the file system: runs of "/" become
// one, "." elements go, ".." goes with the element before it (but not past
// the root, and not with another ".."), a trailing "/" goes, and an empty
// result becomes ".".
std::string CleanPath(std::string_view path);

// The working directory's absolute path: $PWD when it is absolute and names
// the same directory as ".", otherwise what the kernel reports. The result
// is cleaned. Fails with the operating system's reason.
Result<std::string> WorkingDir();

}  // namespace base
