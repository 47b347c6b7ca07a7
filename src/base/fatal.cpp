#include "base/fatal.h"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "base/interrupt.h"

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

namespace {

std::string_view LineEndFor(std::string_view message) {
  return message.empty() || message.back() != '\n' ? "\n" : "";
}

// Writes the parts one after the other, going on after partial writes and
// interruptions, in a single write call whenever the kernel takes them all.
void WriteParts(int fd, std::array<std::string_view, 4> parts) {
  std::array<iovec, 4> iov{};
  for (size_t i = 0; i < parts.size(); ++i) {
    iov[i].iov_base = const_cast<char*>(parts[i].data());
    iov[i].iov_len = parts[i].size();
  }
  size_t first = 0;
  while (first < iov.size()) {
    const ssize_t n = ::writev(fd, &iov[first], static_cast<int>(iov.size() - first));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nothing more can be written
    auto left = static_cast<size_t>(n);
    while (first < iov.size() && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (first < iov.size()) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
}

}  // namespace

std::string FatalLine(std::string_view timestamp, std::string_view message) {
  std::string line;
  line.reserve(timestamp.size() + message.size() + 2);
  line.append(timestamp).append(" ").append(message).append(LineEndFor(message));
  return line;
}

void Fatal(std::string_view message) { Fatal("", message); }

void Fatal(std::string_view prefix, std::string_view message) {
  // The message may be a program's whole output, hundreds of megabytes: it
  // is written from where it stands rather than copied into one line.
  const std::string stamp = LogTimestamp() + " ";
  const std::string_view end = LineEndFor(message.empty() ? prefix : message);
  WriteParts(STDERR_FILENO, {stamp, prefix, message, end});
  // Callers give up their temporary files before they fail; this is the
  // last line of defence, as for a fatal signal.
  RemoveTempFiles();
  _exit(1);
}

}  // namespace base
