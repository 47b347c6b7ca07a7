#include "base/fatal.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "base/output.h"

namespace base {

std::string FormatTimestamp(const std::tm& t) {
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900,
                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return buf.data();
}

std::string LogTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatTimestamp(local);
}

std::string FatalLine(std::string_view timestamp, std::string_view message) {
  std::string line;
  line.reserve(timestamp.size() + message.size() + 2);
  line.append(timestamp).append(" ").append(message);
  if (message.empty() || message.back() != '\n') line.push_back('\n');
  return line;
}

void Fatal(std::string_view message) {
  WriteStderr(FatalLine(LogTimestamp(), message));
  _exit(1);
}

}  // namespace base
