#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/status.h"

namespace base {

// Replaces the content of a file all at once: readers see the old file or the
// new one, never a part of either, and a failure leaves the old file as it
// was. The new content goes into a temporary file in the target's directory,
// which Commit flushes to disk and renames over the target.
//
// The temporary file takes over what the old file carried: its permission
// bits, owner, group and SELinux label. A new file gets `new_mode` less the
// file-creation mask and the directory's default label. A symbolic link at
// the path is followed first, so the link stays and names the new file.
//
// Where no such temporary file can be made (a directory that can't be
// written, an owner that can't be handed on) but the file itself can be opened
// for writing, the file is written in place, as a plain open, truncate and
// write would. The file is then truncated only when the first byte is written
// (or at Commit), and a failed write leaves it partly written.
// A file system too full for the temporary file (no space, no inodes, quota
// used up) fails Open instead: writing in place there would most likely stop
// halfway, with the old content already gone.
//
// A fatal signal (SIGINT, SIGTERM, SIGHUP) removes the temporary file before
// the process dies: every destination holds its old or its new content.
//
// Errors name the path as it was passed: "open PATH: TEXT" from Open,
// "write PATH: TEXT" from Write and Commit. A failed Write or Commit removes
// the temporary file before it returns, so the caller may end the program
// right away.
class AtomicFile {
 public:
  static Result<AtomicFile> Open(std::string_view path, mode_t new_mode = 0644);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Discards what was not committed.
  ~AtomicFile();

  // Appends data to the new content.
  Status Write(std::string_view data);
  // Puts the new content in place of the old; the file is closed afterwards.
  Status Commit();
  // Drops the new content: the temporary file goes, the old file stays. In
  // place, what was written stays written.
  void Discard();

  // True when the file is written in place rather than replaced.
  [[nodiscard]] bool in_place() const { return in_place_; }

 private:
  AtomicFile() = default;
  bool CreateTemp(const struct stat* old, mode_t new_mode);
  bool TakeOverAttributes(const struct stat& old);
  bool TruncateInPlace();
  Status Failed(int err);
  void CloseAndRemoveTemp();

  std::string path_;       // as the caller named it, for error texts
  std::string target_;     // the file that gets replaced, links followed
  std::string temp_;       // the temporary file until it is renamed or removed
  int registration_ = -1;  // temp_'s handle for removal on a fatal signal
  int fd_ = -1;
  mode_t mode_ = 0;  // the old file's bits, given again at Commit
  bool in_place_ = false;
  bool regular_ = false;    // a regular file, which can be truncated and flushed
  bool truncated_ = false;  // in place: the old content is gone
  size_t written_ = 0;
};

}  // namespace base
