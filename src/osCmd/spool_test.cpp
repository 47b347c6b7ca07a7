#include "osCmd/spool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Bytes of every value, in an order that shows a lost, doubled or moved
// piece.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) % 256);
  return bytes;
}

// Collects `bytes`, written into a pipe by another thread, followed by the
// failure text, and returns the error the spool makes of it. *read_error is
// what ReadAll returned.
base::Status Collect(osCmd::Spool& spool, const std::string& bytes, bool* spilled = nullptr,
                     int* read_error = nullptr) {
  std::array<int, 2> fds{};
  if (::pipe(fds.data()) != 0) return base::Status::Error("pipe failed");
  std::thread writer([&bytes, fd = fds[1]] {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  const int err = spool.ReadAll(fds[0]);
  ::close(fds[0]);  // a writer left with bytes to write fails now
  writer.join();
  if (read_error != nullptr) *read_error = err;
  if (spilled != nullptr) *spilled = spool.spilled();
  spool.Append("exit status 5");
  return spool.TakeError();
}

TEST(SpoolTest, KeepsEveryByteBelowAtAndBeyondTheSpill) {
  constexpr size_t kSpillAt = 4096;
  const std::string all = Pattern((size_t{3} << 20) + 17);  // several reads
  for (const size_t size :
       {size_t{0}, size_t{1}, kSpillAt - 1, kSpillAt, kSpillAt + 1, size_t{1} << 20, all.size()}) {
    SCOPED_TRACE(size);
    const std::string bytes = all.substr(0, size);
    std::optional<base::Status> kept;
    bool spilled = false;
    {
      osCmd::Spool spool(kSpillAt);
      kept = Collect(spool, bytes, &spilled);
    }
    EXPECT_EQ(spilled, size >= kSpillAt);
    // A copy outlives both the spool and the original status.
    const base::Status copy = *kept;
    kept.reset();
    EXPECT_FALSE(copy.ok());
    EXPECT_TRUE(copy.text() == bytes + "exit status 5") << copy.text().size() << " bytes";
  }
}

TEST(SpoolTest, NothingCollectedIsAnEmptyError) {
  osCmd::Spool spool;
  const base::Status s = spool.TakeError();
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.text(), "");
}

// When the in-memory file stops taking bytes (here: the file size limit),
// the bytes it holds come back into memory and the rest follows them. Runs
// in a child process, which alone gets the limit.
void CollectUnderFileSizeLimit(size_t size, size_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit rl{limit, limit};
  if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) std::_Exit(2);
  const std::string bytes = Pattern(size);
  osCmd::Spool spool(4096);
  int read_error = 0;
  const base::Status s = Collect(spool, bytes, nullptr, &read_error);
  const bool whole = read_error == 0 && s.text() == bytes + "exit status 5";
  if (!whole) std::fprintf(stderr, "got %zu bytes of %zu\n", s.text().size(), size + 13);
  std::_Exit(whole ? 0 : 1);
}

TEST(SpoolDeathTest, FileThatStopsTakingBytesLosesNone) {
  struct Case {
    size_t size;
    size_t limit;
  };
  // Full while the pipe is read; full just when the failure text comes; the
  // failure text written in part; too small for the first bytes spilled.
  for (const Case c : {Case{size_t{3} << 20, 200000}, Case{200000, 200000}, Case{199995, 200000},
                       Case{100000, 3000}}) {
    SCOPED_TRACE(c.size);
    EXPECT_EXIT(CollectUnderFileSizeLimit(c.size, c.limit), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
