#pragma once

#include <string>
#include <string_view>

namespace base {

// The system's lower-case standard wording for an error number, such as
// "no such file or directory" or "permission denied".
std::string ErrnoText(int err);

// The text of a failed file operation: "OP PATH: TEXT", for instance
// "open /etc/hosts: permission denied".
std::string FileOpText(std::string_view op, std::string_view path, int err);

}  // namespace base
