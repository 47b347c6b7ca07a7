/*
 * Checks ErrnoText's lower-case wording for common error numbers and FileOpText's "OP PATH: TEXT"
 * form.
 */
#include "base/errtext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

TEST(ErrnoTextTest, LowerCaseStandardWording) {
  const std::vector<std::pair<int, std::string>> cases = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {EEXIST, "file exists"},
      {ENOEXEC, "exec format error"},
      {ENOSPC, "no space left on device"},
      {EROFS, "read-only file system"},
  };
  // Each expectation is the C-locale strerror text with only its first letter lowered.
  for (const auto& [err, want] : cases) EXPECT_EQ(base::ErrnoText(err), want) << err;
}

TEST(FileOpTextTest, OperationPathAndReason) {
  EXPECT_EQ(base::FileOpText("open", "/etc/hosts", EACCES), "open /etc/hosts: permission denied");
  // The path stands as it was passed: relative, uncleaned, even empty.
  EXPECT_EQ(base::FileOpText("fork/exec", "./bin//tar", ENOENT),
            "fork/exec ./bin//tar: no such file or directory");
  // An empty path still leaves the blank between operation and colon.
  EXPECT_EQ(base::FileOpText("write", "", ENOSPC), "write : no space left on device");
}

}  // namespace
