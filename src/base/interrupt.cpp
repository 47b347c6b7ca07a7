#include "base/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace base {

namespace {

// kordo writes one file at a time; a few slots leave room to spare.
constexpr size_t kSlots = 8;

// Each slot holds a path allocated outside any handler. The handler only
// reads the pointers, so a lock-free atomic pointer is all it needs.
std::array<std::atomic<char*>, kSlots>& Slots() {
  static std::array<std::atomic<char*>, kSlots> slots{};
  return slots;
}

static_assert(std::atomic<char*>::is_always_lock_free);

// The signals whose arrival removes the temporary files.
sigset_t FatalSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

sigset_t saved_mask;
int guard_depth = 0;

}  // namespace

InterruptionGuard::InterruptionGuard() {
  if (guard_depth++ > 0) return;
  const sigset_t block = FatalSignals();
  sigprocmask(SIG_BLOCK, &block, &saved_mask);
}

InterruptionGuard::~InterruptionGuard() {
  if (--guard_depth > 0) return;
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

int RegisterTempFile(std::string_view path) {
  char* copy = static_cast<char*>(std::malloc(path.size() + 1));
  if (copy == nullptr) return -1;
  std::memcpy(copy, path.data(), path.size());
  copy[path.size()] = '\0';
  for (size_t i = 0; i < kSlots; ++i) {
    char* expected = nullptr;
    if (Slots()[i].compare_exchange_strong(expected, copy)) return static_cast<int>(i);
  }
  std::free(copy);
  return -1;
}

void UnregisterTempFile(int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= kSlots) return;
  std::free(Slots()[static_cast<size_t>(handle)].exchange(nullptr));
}

void RemoveTempFiles() {
  for (std::atomic<char*>& slot : Slots()) {
    if (const char* path = slot.load()) ::unlink(path);
  }
}

}  // namespace base
