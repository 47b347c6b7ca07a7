// Path cleaning on any text: the result is clean (cleaning it again changes
// nothing) and has no empty, "." or inner ".." element and no trailing "/".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/path.h"
#include "fuzz/support/check.h"

namespace {

using fuzz::Check;

// Elements are separated by single slashes; an absolute path holds no ".."
// at all (nothing lies above the root), a relative one only as a run at its
// start. So "/../" occurs only inside such a leading run, as in "../../a".
void CheckClean(std::string_view path, bool rooted) {
  Check(!path.empty(), "a non-empty result");
  if (path == "." || path == "/") return;
  Check(path.find("//") == std::string_view::npos && !path.ends_with("/"),
        "no \"//\" and no trailing \"/\"", path);
  std::string_view rest = path;
  if (rooted) rest.remove_prefix(1);
  bool leading = !rooted;
  while (!rest.empty()) {
    const size_t slash = rest.find('/');
    const std::string_view element = rest.substr(0, slash);
    Check(!element.empty() && element != ".", "no empty or \".\" element", path);
    if (element == "..") {
      Check(leading, "\"..\" only at the start of a relative path", path);
    } else {
      leading = false;
    }
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = base::CleanPath(input);
  const bool rooted = input.starts_with("/");
  Check(cleaned.starts_with("/") == rooted, "an absolute result for an absolute path", cleaned);
  CheckClean(cleaned, rooted);
  if (rooted) {
    Check(!cleaned.starts_with("/../") && cleaned != "/..", "nothing above the root", cleaned);
  }
  Check(base::CleanPath(cleaned) == cleaned, "cleaning twice gives the same", cleaned);
  // A trailing slash names the same directory.
  if (!input.empty()) {
    Check(base::CleanPath(std::string(input) + "/") == cleaned, "the same with a trailing \"/\"",
          cleaned);
  }
  return 0;
}
