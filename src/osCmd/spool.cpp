#include "osCmd/spool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "base/errtext.h"
#include "base/fatal.h"

namespace osCmd {

namespace {

// Asks for large pages behind a large stretch of memory that is yet to be
// written: hundreds of megabytes of output then cost a few hundred page
// faults rather than tens of thousands. Only advice; where the system has
// no large pages, nothing changes.
void AdviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr size_t kWorthIt = size_t{4} << 20;
  if (size < kWorthIt) return;
  // madvise wants whole pages: the pages that lie wholly inside.
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  char* const start = static_cast<char*>(data);
  const size_t head = (page - reinterpret_cast<uintptr_t>(start) % page) % page;
  if (size <= head) return;
  const size_t length = (size - head) / page * page;
  if (length > 0) ::madvise(start + head, length, MADV_HUGEPAGE);
#endif
}

// Makes room in out for `more` bytes and `spare` bytes behind them. Fresh
// memory costs more than copying it (the system clears every page on first
// use), so the room grows eightfold while it is below 256 MiB: the output
// moves a few times while small and is touched little more than once in
// all. Beyond that it doubles, so that a reservation never runs far ahead
// of the output; the memory in use stays within twice the output.
void MakeRoom(std::string& out, size_t more, size_t spare) {
  const size_t need = out.size() + more + spare;
  if (need <= out.capacity()) return;
  constexpr size_t kEightfoldBelow = size_t{256} << 20;
  const size_t grown = out.capacity() < kEightfoldBelow ? 8 * out.capacity() : 2 * out.capacity();
  std::string bigger;
  bigger.reserve(std::max(need, grown));
  AdviseLargePages(bigger.data(), bigger.capacity());
  bigger.append(out);
  out.swap(bigger);
}

}  // namespace

// A buffer on the stack takes the output first, as most programs print
// little or nothing; a larger one serves once it fills up.
int ReadAppend(int fd, std::string& out, size_t spare, size_t stop_at, bool* ended) {
  bool unused = false;
  if (ended == nullptr) ended = &unused;
  *ended = false;
  std::array<char, size_t{64} << 10> small;  // no need to clear what read() fills
  std::unique_ptr<char[]> large;
  constexpr size_t kLargeSize = size_t{1} << 20;  // the pipe's size
  char* buf = small.data();
  size_t buf_size = small.size();
  for (;;) {
    const ssize_t r = ::read(fd, buf, buf_size);
    if (r == 0) {
      *ended = true;
      return 0;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    const auto n = static_cast<size_t>(r);
    MakeRoom(out, n, spare);
    out.append(buf, n);
    if (out.size() >= stop_at) return 0;
    if (n == buf_size && large == nullptr) {
      large = std::make_unique_for_overwrite<char[]>(kLargeSize);
      buf = large.get();
      buf_size = kLargeSize;
    }
  }
}

namespace {

// What one read from the pipe may take: a quarter of the pipe, in a buffer
// small enough to stay in the processor's cache between the read and the
// write.
constexpr size_t kChunk = size_t{256} << 10;

}  // namespace

Spool::~Spool() {
  if (file_ >= 0) ::close(file_);
}

int Spool::ReadAll(int fd) {
  if (!spilled()) {
    bool ended = false;
    const int err = ReadAppend(fd, text_, kFailureRoom, spill_at_, &ended);
    if (err != 0 || ended) return err;
    if (!Spill()) return ReadAppend(fd, text_, kFailureRoom);
  }
  int err = 0;
  if (CopyAll(fd, &err)) return err;
  // The file took no more: the rest goes into the string, behind the bytes
  // taken back from the file.
  return ReadAppend(fd, text_, kFailureRoom);
}

void Spool::Append(std::string_view text) {
  if (spilled()) {
    const size_t written = WriteToFile(text);
    if (written == text.size()) return;
    TakeBack();
    text.remove_prefix(written);
  }
  text_.append(text);
}

base::Status Spool::TakeError() {
  if (!spilled()) return base::Status::Error(std::move(text_));
  // The text is there to be printed: its pages are mapped all at once,
  // which costs far less than a fault for every few of them.
  void* mapped = file_size_ == 0
                     ? MAP_FAILED
                     : ::mmap(nullptr, file_size_, PROT_READ, MAP_SHARED | MAP_POPULATE, file_, 0);
  if (mapped == MAP_FAILED) {
    TakeBack();
    return base::Status::Error(std::move(text_));
  }
  // The mapping keeps the file's pages; its descriptor is no longer needed.
  ::close(file_);
  file_ = -1;
  const size_t size = std::exchange(file_size_, 0);
  std::shared_ptr<const void> holder(
      mapped, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
  return base::Status::Error(std::string_view(static_cast<const char*>(mapped), size),
                             std::move(holder));
}

bool Spool::Spill() {
  file_ = ::memfd_create("kordo-output", MFD_CLOEXEC);
  if (file_ < 0) return false;
  if (WriteToFile(text_) != text_.size()) {
    // Nothing is lost: the string still holds every byte.
    ::close(file_);
    file_ = -1;
    file_size_ = 0;
    return false;
  }
  std::string().swap(text_);
  return true;
}

// Copies the pipe's bytes into the file until the pipe ends (true, with the
// read's failure in *read_error), or until the file takes no more (false;
// every byte read is then in the string, the rest still in the pipe).
bool Spool::CopyAll(int fd, int* read_error) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kChunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *read_error = errno;
      return true;
    }
    const std::string_view piece(buffer.get(), static_cast<size_t>(n));
    const size_t written = WriteToFile(piece);
    if (written < piece.size()) {
      TakeBack();
      text_.append(piece.substr(written));
      return false;
    }
  }
}

// Writes text at the end of the file; returns how much of it was written.
size_t Spool::WriteToFile(std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  file_size_ += done;
  return done;
}

// Moves the file's bytes back into the string and lets the file go.
void Spool::TakeBack() {
  std::string text;
  text.resize(file_size_ + text_.size() + kFailureRoom);
  size_t done = 0;
  while (done < file_size_) {
    const ssize_t n =
        ::pread(file_, text.data() + done, file_size_ - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Reading memory back fails only when the system is broken; the output
    // can't be told whole then.
    if (n <= 0) base::Fatal(base::FileOpText("read", "program output", n < 0 ? errno : EIO));
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  text.append(text_);
  text_.swap(text);
  ::close(file_);
  file_ = -1;
  file_size_ = 0;
}

}  // namespace osCmd
