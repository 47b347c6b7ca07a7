#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace base {

// Local date and time as "YYYY/MM/DD HH:MM:SS".
std::string LogTimestamp();
std::string FormatTimestamp(const std::tm& t);

// The fatal log line: timestamp, a blank, the message, and a line end unless
// the message already ends with one.
std::string FatalLine(std::string_view timestamp, std::string_view message);

// Writes the fatal log line to standard error in one write and ends the
// program with exit status 1. The only place where kordo ends on a failure.
[[noreturn]] void Fatal(std::string_view message);

// The same for the message prefix + message, written without joining them.
[[noreturn]] void Fatal(std::string_view prefix, std::string_view message);

}  // namespace base
