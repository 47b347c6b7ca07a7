/*
 * Unbuffered writes to standard output and error, all through WriteAll, which loops until every
 * byte is taken.
 */
#include "base/output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace base {

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A partial write drops the bytes taken and tries again with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Failures are ignored here.
void WriteStdout(std::string_view text) { WriteAll(STDOUT_FILENO, text); }

void WriteStderr(std::string_view text) { WriteAll(STDERR_FILENO, text); }

void WriteLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  // Joined first so that one WriteAll carries the text and its line end.
  line.append(text).push_back('\n');
  WriteAll(STDOUT_FILENO, line);
}

}  // namespace base
