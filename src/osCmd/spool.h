#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "base/status.h"

namespace osCmd {

// Room behind collected output for the run failure's text, which is
// appended last.
constexpr size_t kFailureRoom = 64;

// Reads fd and appends what it reads to out, leaving `spare` bytes of room
// behind it, until the end of input or until out holds at least `stop_at`
// bytes (then *ended, when given, is false). Returns 0, or the error number
// of a failed read; what was read before it is kept.
int ReadAppend(int fd, std::string& out, size_t spare,
               size_t stop_at = std::numeric_limits<size_t>::max(), bool* ended = nullptr);

// Collects everything a program prints, for an error text that must carry
// it whole. A little output stays in a string. Once the output passes
// `spill_at` bytes it moves into an anonymous in-memory file. The file's
// pages are recycled ones that its writes fill whole, where fresh memory
// for a string would have to be cleared page by page first, which costs
// several times more on virtual machines that hand memory back to their
// host. The error maps the file and carries the bytes where they lie.
// Where the system offers no such file, or the file stops taking bytes, the
// output goes on in the string; no byte is lost either way.
class Spool {
 public:
  // Most programs print less than one read of the pipe takes at first; that
  // much stays in the string, in memory already touched.
  static constexpr size_t kSpillAt = size_t{64} << 10;

  explicit Spool(size_t spill_at = kSpillAt) : spill_at_(spill_at) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Reads fd to its end. Returns 0, or the error number of a failed read;
  // what was read before it is kept.
  int ReadAll(int fd);

  // Adds text behind what was collected.
  void Append(std::string_view text);

  // Whether the bytes lie in the in-memory file (for tests).
  [[nodiscard]] bool spilled() const { return file_ >= 0; }

  // Everything collected, as an error's text; the spool is empty after.
  base::Status TakeError();

 private:
  bool Spill();
  bool CopyAll(int fd, int* read_error);
  size_t WriteToFile(std::string_view text);
  void TakeBack();

  size_t spill_at_;
  std::string text_;  // the bytes while they are not in the file
  int file_ = -1;
  size_t file_size_ = 0;
};

}  // namespace osCmd
