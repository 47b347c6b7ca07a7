/*
 * Cleans paths lexically and finds the working directory's absolute path: WorkingDir takes $PWD
 * when it is absolute and stats to the same directory as ".", otherwise asks getcwd, and cleans
 * either answer with CleanPath.
 */
#include "base/path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/errtext.h"

namespace base {

std::string CleanPath(std::string_view path) {
  const bool rooted = !path.empty() && path[0] == '/';
  std::vector<std::string_view> parts;
  size_t pos = 0;
  // Going up to size() inclusive takes the last element; a trailing "/" only leaves an empty
  // element, which is skipped.
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels a real element; with nothing to cancel, it is dropped at the root and kept
      // in a relative path, so "../a/.." gives "..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  if (out.empty()) out = ".";
  return out;
}

namespace {

bool SameDirectory(const char* a, const struct stat& dot) {
  struct stat st {};
  return ::stat(a, &st) == 0 && st.st_dev == dot.st_dev && st.st_ino == dot.st_ino;
}

}  // namespace

Result<std::string> WorkingDir() {
  struct stat dot {};
  if (::stat(".", &dot) != 0) return Status::Error(FileOpText("stat", ".", errno));
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && pwd[0] == '/' && SameDirectory(pwd, dot)) return CleanPath(pwd);
  std::vector<char> buf(4096);
  // ERANGE means the buffer is too short, so it doubles from 4096 until the path fits.
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Status::Error("getwd: " + ErrnoText(errno));
    buf.resize(buf.size() * 2);
  }
  return CleanPath(buf.data());
}

}  // namespace base
