/*
 * Checks the fatal log line: FatalLine and FormatTimestamp as plain functions, and Fatal in dying
 * children whose standard error must match a timestamp pattern followed by the exact message. The
 * large-message test forks by hand and reads through a pipe, so every byte of an 8 MiB message can
 * be compared.
 */
#include "base/fatal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <regex>
#include <string>

#include "base/output.h"

namespace {

TEST(FatalLineTest, AddsALineEndOnlyWhenMissing) {
  const std::string ts = "2024/01/02 03:04:05";
  EXPECT_EQ(base::FatalLine(ts, "boom"), "2024/01/02 03:04:05 boom\n");
  EXPECT_EQ(base::FatalLine(ts, "boom\n"), "2024/01/02 03:04:05 boom\n");
  // Only a missing line end is added: "a\n\n" keeps both of its own, and a trailing "\r" doesn't
  // count as one.
  EXPECT_EQ(base::FatalLine(ts, "a\n\n"), "2024/01/02 03:04:05 a\n\n");
  EXPECT_EQ(base::FatalLine(ts, "cr\r"), "2024/01/02 03:04:05 cr\r\n");
  // An empty message still gets the blank after the timestamp and a line end.
  EXPECT_EQ(base::FatalLine(ts, ""), "2024/01/02 03:04:05 \n");
  EXPECT_EQ(base::FatalLine(ts, "这里有错误open /x: permission denied"),
            "2024/01/02 03:04:05 这里有错误open /x: permission denied\n");
}

TEST(FormatTimestampTest, ZeroPadsEveryField) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  EXPECT_EQ(base::FormatTimestamp(t), "2024/01/02 03:04:05");
  // Year 987 shows that the year is padded to four digits.
  t.tm_year = 987 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 0;
  EXPECT_EQ(base::FormatTimestamp(t), "0987/12/31 23:59:00");
}

TEST(FormatTimestampTest, LogTimestampHasTheFixedForm) {
  EXPECT_TRUE(
      std::regex_match(base::LogTimestamp(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")))
      << base::LogTimestamp();
}

// The timestamp and its blank make 20 characters, the offset WritesALargeMessageWhole compares
// from.
constexpr const char* kStamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";

// Fatal writes exactly one line and ends at once: exit handlers registered
// before it never run.
void FatalAfterExitHandler(const char* message) {
  // Fatal ends with _exit, so this handler never writes; the trailing $ in the pattern would fail
  // if it did.
  std::atexit([] { base::WriteStderr("exit handler ran\n"); });
  base::Fatal(message);
}

TEST(FatalDeathTest, OneLineOnStandardErrorAndStatusOne) {
  EXPECT_EXIT(FatalAfterExitHandler("boom"), ::testing::ExitedWithCode(1),
              std::string("^") + kStamp + "boom\n$");
  EXPECT_EXIT(base::Fatal("ends with a line end\n"), ::testing::ExitedWithCode(1),
              std::string("^") + kStamp + "ends with a line end\n$");
  // A prefix is written before the message; the line end goes by the whole.
  EXPECT_EXIT(base::Fatal("这里有错误", "exit status 1"), ::testing::ExitedWithCode(1),
              std::string("^") + kStamp + "这里有错误exit status 1\n$");
  // With an empty message the line end goes by the prefix, which already ends with one, so none is
  // added.
  EXPECT_EXIT(base::Fatal("prefix\n", ""), ::testing::ExitedWithCode(1),
              std::string("^") + kStamp + "prefix\n$");
}

// A message of many megabytes, such as a program's whole output, comes out
// whole behind the time stamp, with the line end added.
TEST(FatalDeathTest, WritesALargeMessageWhole) {
  // 8 MiB, more than a pipe holds, so Fatal's writes go on while the parent reads; every
  // thousandth byte is varied so a lost or repeated chunk shows.
  std::string message(size_t{8} << 20, 'x');
  for (size_t i = 0; i < message.size(); i += 1000) message[i] = static_cast<char>('a' + i % 26);
  std::array<int, 2> fds{};
  ASSERT_EQ(::pipe(fds.data()), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    base::Fatal(message);
  }
  ::close(fds[1]);
  // The parent's write end is closed just above, so read sees end of file once the child exits.
  std::string got;
  std::array<char, 65536> buf{};
  for (ssize_t n; (n = ::read(fds[0], buf.data(), buf.size())) > 0;) {
    got.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  ASSERT_GT(got.size(), size_t{20});
  EXPECT_TRUE(std::regex_match(got.substr(0, 20), std::regex(kStamp))) << got.substr(0, 20);
  // Compares from byte 20, right after the timestamp's blank, against the message plus its added
  // line end.
  EXPECT_TRUE(got.compare(20, std::string::npos, message + "\n") == 0) << got.size() << " bytes";
}

}  // namespace
