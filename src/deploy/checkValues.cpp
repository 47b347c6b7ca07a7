/*
 * Validates settings values by character, length and shape, returning an error status built by one
 * helper, or an empty status when the value passes. Each check returns at its first failing rule,
 * so the order of the rules decides which reason a value gets.
 */
#include "deploy/checkValues.h"

#include <algorithm>
#include <string>

#include "base/path.h"
#include "base/quote.h"

namespace deploy {

namespace {

constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxHostname = 253;

// Builds "invalid KEY "VALUE": WHY" with the value quoted by base::Quote, so a line end in it is
// shown escaped.
base::Status Invalid(std::string_view key, std::string_view value, std::string_view why) {
  return base::Status::Error("invalid " + std::string(key) + " " + base::Quote(value) + ": " +
                             std::string(why));
}

// ASCII only: each byte of a multibyte UTF-8 letter fails, so "nöde" is refused.
bool IsLabelChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsControl(char c) {
  // The cast keeps bytes 0x80 and above, as in UTF-8 text, from being negative and counted as
  // control characters.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

base::Status CheckHostname(std::string_view key, std::string_view value) {
  if (value.empty()) return {};
  // The character rule comes first, so a value with a line end gets this reason even when it is
  // also too long.
  if (!std::all_of(value.begin(), value.end(), [](char c) { return IsLabelChar(c) || c == '.'; })) {
    return Invalid(key, value, "a host name holds only letters, digits, \"-\" and \".\"");
  }
  if (value.size() > kMaxHostname) {
    return Invalid(key, value, "a host name is at most 253 bytes long");
  }
  size_t start = 0;
  for (;;) {
    const size_t dot = value.find('.', start);
    // When no dot is left, dot is npos and substr takes the rest. For "a..b": label "a", then
    // start 2 finds a dot at 2, giving an empty label.
    const std::string_view label = value.substr(start, dot - start);
    if (label.empty()) {
      return Invalid(key, value,
                     "a host name has no empty label (no leading, trailing or double \".\")");
    }
    if (label.front() == '-' || label.back() == '-') {
      return Invalid(key, value, "a label of a host name neither starts nor ends with \"-\"");
    }
    if (label.size() > kMaxLabel) {
      return Invalid(key, value, "a label of a host name is at most 63 bytes long");
    }
    if (dot == std::string_view::npos) return {};
    start = dot + 1;
  }
}

base::Status CheckInstallDir(std::string_view key, std::string_view value, bool for_install) {
  if (std::any_of(value.begin(), value.end(), IsControl)) {
    return Invalid(key, value, "the installation directory holds a control character");
  }
  if (!for_install) return {};
  if (value.empty()) {
    return Invalid(key, value, "the installation directory is empty");
  }
  // CleanPath folds "//" and "/./..//" to "/", so every spelling of the root is caught.
  if (base::CleanPath(value) == "/") {
    return Invalid(key, value, "the installation directory is the root directory");
  }
  return {};
}

}  // namespace deploy
