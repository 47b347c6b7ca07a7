#include "deploy/loadConf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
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
  base::WriteLine("ERROR " + base::LogTimestamp() + " " + dir.error().text());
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

base::Result<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Status::Error(base::FileOpText("open", path, errno));
  std::string text;
  std::array<char, 65536> buf{};
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return base::Status::Error(base::FileOpText("read", path, err));
    }
    text.append(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

SettingsTable ReadConfOrDie() {
  base::Result<SettingsTable> table = readConf();
  if (!table.ok()) base::Fatal(table.error().text());
  return std::move(table).value();
}

}  // namespace

SettingsTable BuildSettingsTable(const ini::Document& doc) {
  SettingsTable table;
  for (const ini::Section& section : doc.sections) {
    for (const ini::Key& key : section.keys) {
      std::string name = base::ToLower(section.name + "." + key.name);
      auto [it, added] = table.values.insert_or_assign(name, key.value);
      if (added) table.names.push_back(std::move(name));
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
  base::Result<std::string> path = FindConfigFile(SearchDirectory());
  if (!path.ok()) return path.error();
  base::Result<std::string> text = ReadWholeFile(path.value());
  if (!text.ok()) return text.error();
  base::Result<ini::Document> doc = ini::Read(text.value());
  if (!doc.ok()) return base::Status::Error("While parsing config: " + doc.error().text());
  return BuildSettingsTable(doc.value());
}

std::string LoadConf(std::string_view key) {
  const SettingsTable table = ReadConfOrDie();
  std::string value = LookupSetting(table, key);
  if (!value.empty()) return value;
  // The same file serves the fallback: it isn't read a second time.
  return LookupSetting(table, FallbackKey(key));
}

std::vector<std::string> GetList() {
  std::vector<std::string> list;
  for (std::string& name : TopLevelNames(ReadConfOrDie())) {
    if (name != "general") list.push_back(std::move(name));
  }
  return list;
}

}  // namespace deploy
