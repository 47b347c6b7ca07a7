#include "base/errtext.h"

#include <cstring>

namespace base {

std::string ErrnoText(int err) {
  // Programs run in the C locale, so strerror gives the standard English
  // wording; only its first letter is capitalised.
  std::string text = std::strerror(err);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

std::string FileOpText(std::string_view op, std::string_view path, int err) {
  std::string text;
  text.append(op).append(" ").append(path).append(": ").append(ErrnoText(err));
  return text;
}

}  // namespace base
