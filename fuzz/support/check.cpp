#include "fuzz/support/check.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/output.h"
#include "base/quote.h"
#include "base/unicode.h"

// A sanitizer build reports through the sanitizers' own output, which
// SetReportFd moves as well.
#if defined(__SANITIZE_ADDRESS__)
#define KORDO_FUZZ_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORDO_FUZZ_SANITIZED 1
#endif
#endif
#ifdef KORDO_FUZZ_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace fuzz {

namespace {

int report_fd = STDERR_FILENO;

}  // namespace

void Fail(std::string_view expected, std::string_view text) {
  std::string report = "fuzz check failed: expected ";
  report.append(expected).append("\n  got: ").append(base::Quote(text)).append("\n");
  base::WriteAll(report_fd, report);
  std::abort();
}

void SetReportFd(int fd) {
  report_fd = fd;
#ifdef KORDO_FUZZ_SANITIZED
  // The sanitizers take the descriptor's number in a pointer's place.
  __sanitizer_set_report_fd(
      reinterpret_cast<void*>(static_cast<uintptr_t>(fd)));  // NOLINT(performance-no-int-to-ptr)
#endif
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const base::Rune rune = base::DecodeRune(text, i);
    if (rune.size == 1 && static_cast<unsigned char>(text[i]) >= 0x80) return false;
    i += rune.size;
  }
  return true;
}

}  // namespace fuzz
