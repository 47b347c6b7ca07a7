#pragma once

#include <string_view>

namespace base {

// Temporary files that an interruption must not leave behind. A file is
// registered from the moment it is created until it is renamed into place or
// removed; a fatal signal (see PrepareProcess) removes every file still
// registered before the process dies of it.
//
// Create and register, or rename and unregister, inside one
// InterruptionGuard, so that no signal falls between the two.
class InterruptionGuard {
 public:
  InterruptionGuard();
  ~InterruptionGuard();
  InterruptionGuard(const InterruptionGuard&) = delete;
  InterruptionGuard& operator=(const InterruptionGuard&) = delete;
};

// Returns a handle for UnregisterTempFile; -1 when every slot is taken (the
// file is then simply not cleaned up).
int RegisterTempFile(std::string_view path);
void UnregisterTempFile(int handle);

// Removes every registered file. Safe to call from a signal handler.
void RemoveTempFiles();

}  // namespace base
