#pragma once

// What the fuzz targets share: checks that end the run with a report, so
// that libFuzzer (or the corpus driver) records the input as a failure.

#include <string_view>

namespace fuzz {

// Writes what was expected and the offending text (quoted) to the report
// stream, then aborts.
[[noreturn]] void Fail(std::string_view expected, std::string_view text);

inline void Check(bool ok, std::string_view expected, std::string_view text = {}) {
  if (!ok) Fail(expected, text);
}

// Sends the reports of Fail and of the sanitizers to fd, for a target that
// points standard error elsewhere while it runs the code under test.
void SetReportFd(int fd);

bool IsValidUtf8(std::string_view text);

}  // namespace fuzz
