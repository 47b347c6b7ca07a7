#include "deploy/loadConf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unordered_set>

#include "base/errtext.h"
#include "base/fatal.h"
#include "base/output.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/unicode.h"

namespace deploy {

namespace {

// The directory searched for the settings file: the working directory's
// absolute path. When that can't be found, the two ERROR lines go to
// standard output and the names are tried relative to the working directory.
std::string SearchDirectory() {
  base::Result<std::string> dir = base::WorkingDir();
  if (dir.ok()) return dir.value();
  base::WriteLine("ERROR " + base::LogTimestamp() + " Couldn't discover absolute path");
  base::WriteLine("ERROR " + base::LogTimestamp() + " " + std::string(dir.error().text()));
  return "";
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// An entry that can't be examined counts as absent; links are followed.
bool IsFileEntry(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

base::Result<std::string> FindConfigFile(std::string_view dir) {
  for (const std::string_view name : kConfigCandidates) {
    std::string path = JoinPath(dir, name);
    if (IsFileEntry(path)) return path;
  }
  std::string dirs = "[";
  dirs.append(dir).append("]");
  return base::Status::Error("Config File " + base::Quote(kConfigBaseName) + " Not Found in " +
                             base::Quote(dirs));
}

// No settings file written by hand comes near this size; a larger one is a
// mistake, and reading it whole could exhaust memory.
constexpr size_t kMaxSettingsSize = size_t{64} << 20;

base::Status TooLarge(const std::string& path) {
  return base::Status::Error("read " + path +
                             ": larger than 64 MiB, too large for a settings file");
}

// The whole file in one read of the size it has; a file that grows
// meanwhile is read on to its end. Only a regular file is read: opened
// without waiting, a FIFO or a device is refused instead of blocking or
// reading for ever.
base::Result<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return base::Status::Error(base::FileOpText("open", path, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return base::Status::Error(base::FileOpText("read", path, err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Status::Error("read " + path + ": not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > kMaxSettingsSize) {
    ::close(fd);
    return TooLarge(path);
  }
  std::string text;
  // One byte more than the file has, so that the read that finds the end
  // needs no more room.
  if (st.st_size > 0) text.resize(static_cast<size_t>(st.st_size) + 1);
  size_t len = 0;
  for (;;) {
    if (len > kMaxSettingsSize) {
      ::close(fd);
      return TooLarge(path);
    }
    if (len == text.size()) text.resize(std::max(2 * len, len + 65536));
    const ssize_t n = ::read(fd, text.data() + len, text.size() - len);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return base::Status::Error(base::FileOpText("read", path, err));
    }
    len += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(len);
  return text;
}

// Finds, reads and parses the settings file: the document whose sections
// and keys the settings table is made of.
base::Result<ini::Document> ReadDocument() {
  base::Result<std::string> path = FindConfigFile(SearchDirectory());
  if (!path.ok()) return path.error();
  base::Result<std::string> text = ReadWholeFile(path.value());
  if (!text.ok()) return text.error();
  base::Result<ini::Document> doc = ini::Read(text.value());
  if (!doc.ok())
    return base::Status::Error("While parsing config: " + std::string(doc.error().text()));
  return doc;
}

ini::Document ReadDocumentOrDie() {
  base::Result<ini::Document> doc = ReadDocument();
  if (!doc.ok()) base::Fatal(doc.error().text());
  return std::move(doc).value();
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether text, lower-cased as setting names are, is lower. Names in ASCII,
// which files hold almost always, are compared letter by letter without a
// copy.
bool LowersTo(std::string_view text, std::string_view lower) {
  if (!IsAscii(text)) return base::ToLower(text) == lower;
  return text.size() == lower.size() &&
         std::equal(text.begin(), text.end(), lower.begin(),
                    [](char a, char b) { return AsciiLower(a) == b; });
}

// Where the key part of the lower-cased setting name `lower` begins, when
// the section's name lower-cased and a "." make its front; npos otherwise.
size_t KeyPartAfter(std::string_view section, std::string_view lower) {
  std::string lowered;  // only for a name beyond ASCII
  size_t size = section.size();
  if (!IsAscii(section)) {
    lowered = base::ToLower(section);
    size = lowered.size();
  }
  if (lower.size() <= size || lower[size] != '.') return std::string_view::npos;
  const bool same =
      lowered.empty() ? LowersTo(section, lower.substr(0, size)) : lower.substr(0, size) == lowered;
  return same ? size + 1 : std::string_view::npos;
}

// The value that the settings table of doc holds under the lower-cased
// name `lower`, found in the document itself: of the keys whose setting
// name is `lower`, the last one, as later entries replace earlier ones in
// the table. nullptr when there is none.
const std::string* FindSetting(const ini::Document& doc, std::string_view lower) {
  const std::string* found = nullptr;
  for (const ini::Section& section : doc.sections) {
    if (section.keys.empty()) continue;
    const size_t at = KeyPartAfter(section.name, lower);
    if (at == std::string_view::npos) continue;
    for (const ini::Key& key : section.keys) {
      if (LowersTo(key.name, lower.substr(at))) found = &key.value;
    }
  }
  return found;
}

std::string SettingOf(const ini::Document& doc, std::string_view name) {
  const std::string* value = FindSetting(doc, base::ToLower(name));
  return value == nullptr ? std::string() : *value;
}

}  // namespace

SettingsTable BuildSettingsTable(const ini::Document& doc) {
  SettingsTable table;
  size_t keys = 0;
  for (const ini::Section& section : doc.sections) keys += section.keys.size();
  table.names.reserve(keys);
  table.values.reserve(keys);
  std::string name;
  for (const ini::Section& section : doc.sections) {
    if (section.keys.empty()) continue;
    // Lower-casing goes character by character and "." stays, so the
    // section's part is lower-cased once for all its keys.
    const std::string prefix = base::ToLower(section.name) + ".";
    for (const ini::Key& key : section.keys) {
      name.assign(prefix).append(base::ToLower(key.name));
      auto [it, added] = table.values.insert_or_assign(name, key.value);
      if (added) table.names.push_back(name);
    }
  }
  return table;
}

std::string LookupSetting(const SettingsTable& table, std::string_view name) {
  auto it = table.values.find(base::ToLower(name));
  return it == table.values.end() ? std::string() : it->second;
}

std::vector<std::string> TopLevelNames(const SettingsTable& table) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : table.names) {
    const std::string_view top = std::string_view(name).substr(0, name.find('.'));
    if (seen.insert(top).second) out.emplace_back(top);
  }
  return out;
}

std::string FallbackKey(std::string_view key) {
  const size_t dot = key.find('.');
  std::string fallback = "general";
  if (dot != std::string_view::npos) fallback.append(key.substr(dot));
  return fallback;
}

base::Result<SettingsTable> readConf() {
  base::Result<ini::Document> doc = ReadDocument();
  if (!doc.ok()) return doc.error();
  return BuildSettingsTable(doc.value());
}

// LoadConf and GetList read the file as readConf does and answer from the
// document itself, just as its settings table would: a file of many
// sections is read for every look-up, and a table of all its settings
// would be built only to be asked one name.
std::string LoadConf(std::string_view key) {
  const ini::Document doc = ReadDocumentOrDie();
  std::string value = SettingOf(doc, key);
  if (!value.empty()) return value;
  // The same file serves the fallback: it isn't read a second time.
  return SettingOf(doc, FallbackKey(key));
}

std::vector<std::string> GetList() {
  const ini::Document doc = ReadDocumentOrDie();
  // The top-level name of a setting is the lower-cased part of its name
  // before the first ".": the section's name up to its first ".", or the
  // whole name; a section without keys gives no setting.
  std::vector<std::string> list;
  list.reserve(doc.sections.size());  // no move: `seen` looks into the names
  std::unordered_set<std::string_view> seen;
  for (const ini::Section& section : doc.sections) {
    if (section.keys.empty()) continue;
    std::string top =
        base::ToLower(std::string_view(section.name).substr(0, section.name.find('.')));
    if (top == "general" || seen.contains(top)) continue;
    list.push_back(std::move(top));
    seen.insert(list.back());
  }
  return list;
}

}  // namespace deploy
