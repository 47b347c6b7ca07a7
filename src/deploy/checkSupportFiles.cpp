#include "deploy/checkSupportFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "base/errtext.h"
#include "deploy/hostpaths.h"

namespace deploy {

namespace {

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t colon = line.find(':');
    fields.push_back(line.substr(0, colon));
    if (colon == std::string_view::npos) return fields;
    line.remove_prefix(colon + 1);
  }
}

template <class Id>
bool ParseId(std::string_view text, Id* id) {
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
  *id = static_cast<Id>(value);
  return static_cast<unsigned long>(*id) == value;
}

// Each line of an account or group file whose first field is `name`: the
// numeric field at `id_field`, and for the account file its group too.
void FindInFile(const std::string& path, std::string_view name, size_t id_field,
                std::vector<uid_t>* ids, std::vector<gid_t>* groups) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() <= id_field || fields[0] != name) continue;
    uid_t id = 0;
    if (ParseId(fields[id_field], &id)) ids->push_back(id);
    gid_t group = 0;
    if (groups != nullptr && fields.size() > 3 && ParseId(fields[3], &group)) {
      groups->push_back(group);
    }
  }
}

std::string Owners(std::string_view user) {
  return user.empty() ? std::string("root") : "root or " + std::string(user);
}

base::Status Untrusted(const std::string& path, const std::string& why) {
  return base::Status::Error("untrusted " + path + ": " + why);
}

// The entries of dir that are not directories; empty when it can't be read
// (rendering reports that in its own words and at its own time).
std::vector<std::string> PlainEntries(const std::string& dir) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return names;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    if (::lstat((dir + name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) names.push_back(name);
  }
  return names;
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : std::string();
}

bool Inside(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

base::Status CheckLinkTarget(const std::string& path, const std::string& target,
                             const std::string& real_install) {
  if (!real_install.empty() && Inside(target, real_install)) return {};
  return Untrusted(path, "a symbolic link to " + target + ", outside the installation directory " +
                             (real_install.empty() ? std::string("(unresolved)") : real_install));
}

// The path of the file open at fd, as the kernel resolved it.
std::string OpenedPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<size_t>(n) >= target.size()) return {};
  target.resize(static_cast<size_t>(n));
  return target;
}

// A directory of the support files' path; it may be missing.
base::Status CheckDirectory(const std::string& path, const TrustedIds& trusted,
                            std::string_view user) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return CheckOwnership(path, st, trusted, user);
}

// One support file that will be rendered; it may be missing.
base::Status CheckFile(const std::string& path, const std::string& real_install,
                       const TrustedIds& trusted, std::string_view user) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    const std::string target = RealPath(path);
    if (target.empty()) return {};  // a dangling link fails to open, as it always has
    if (base::Status s = CheckLinkTarget(path, target, real_install); !s.ok()) return s;
    if (::stat(path.c_str(), &st) != 0) return {};
  }
  if (S_ISDIR(st.st_mode)) return {};  // reading it fails, as it always has
  if (base::Status s = CheckKind(path, st); !s.ok()) return s;
  return CheckOwnership(path, st, trusted, user);
}

}  // namespace

bool IsUnitFile(std::string_view name) { return name.ends_with(".service"); }
bool IsInitScript(std::string_view name) { return name == "pgsql"; }

TrustedIds TrustedIdsOf(std::string_view user) {
  TrustedIds ids{{0}, {0}};
  if (user.empty()) return ids;
  FindInFile(HostPath("/etc/passwd"), user, 2, &ids.owners, &ids.groups);
  // chown user:user gives the tree the group named like the account.
  FindInFile(HostPath("/etc/group"), user, 2, &ids.groups, nullptr);
  uid_t number = 0;
  if (ids.owners.size() == 1 && ParseId(user, &number)) {
    ids.owners.push_back(number);
    ids.groups.push_back(static_cast<gid_t>(number));
  }
  return ids;
}

base::Status CheckOwnership(const std::string& path, const struct stat& st,
                            const TrustedIds& trusted, std::string_view user) {
  const auto has = [](const auto& list, auto id) {
    return std::find(list.begin(), list.end(), id) != list.end();
  };
  if (!has(trusted.owners, st.st_uid)) {
    return Untrusted(path,
                     "owned by uid " + std::to_string(st.st_uid) + ", not by " + Owners(user));
  }
  if ((st.st_mode & S_IWOTH) != 0) return Untrusted(path, "writable by others");
  if ((st.st_mode & S_IWGRP) != 0 && !has(trusted.groups, st.st_gid)) {
    return Untrusted(path, "writable by group " + std::to_string(st.st_gid) +
                               ", which is not the group of " + Owners(user));
  }
  return {};
}

base::Status CheckKind(const std::string& path, const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return Untrusted(path, "a FIFO, not a regular file");
  if (S_ISCHR(st.st_mode)) return Untrusted(path, "a character device, not a regular file");
  if (S_ISBLK(st.st_mode)) return Untrusted(path, "a block device, not a regular file");
  if (S_ISSOCK(st.st_mode)) return Untrusted(path, "a socket, not a regular file");
  return {};
}

int OpenSupportFile(const Component& component, const std::string& path, base::Status* refused) {
  // Without waiting for a writer: a FIFO is refused rather than blocking.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(path.c_str(), kFlags | O_NOFOLLOW);
  const bool link = fd < 0 && errno == ELOOP;
  if (link) fd = ::open(path.c_str(), kFlags);
  if (fd < 0) return -1;
  // The file that was opened is checked, not the one the check before the
  // rendering saw: a link swapped in since then gains nothing.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fd;  // reading reports it
  base::Status s;
  if (link) s = CheckLinkTarget(path, OpenedPath(fd), RealPath(component.InstallPath));
  if (s.ok() && !S_ISDIR(st.st_mode)) s = CheckKind(path, st);
  if (s.ok() && !S_ISDIR(st.st_mode)) {
    s = CheckOwnership(path, st, TrustedIdsOf(component.User), component.User);
  }
  if (!s.ok()) {
    ::close(fd);
    *refused = std::move(s);
    errno = EPERM;
    return -1;
  }
  return fd;
}

base::Status CheckSupportFiles(const Component& component) {
  const TrustedIds trusted = TrustedIdsOf(component.User);
  const std::string& install = component.InstallPath;
  for (const std::string& dir : {install, install + "/kordo", install + "/kordo/support-files"}) {
    if (base::Status s = CheckDirectory(dir, trusted, component.User); !s.ok()) return s;
  }
  const std::string dir = install + "/kordo/support-files/";
  const std::string real_install = RealPath(install);
  std::vector<std::string> names = {"kordo_env.sh"};
  std::vector<std::string> entries = PlainEntries(dir);
  std::sort(entries.begin(), entries.end());
  for (std::string& name : entries) {
    if (IsUnitFile(name) || IsInitScript(name)) names.push_back(std::move(name));
  }
  for (const std::string& name : names) {
    if (base::Status s = CheckFile(dir + name, real_install, trusted, component.User); !s.ok()) {
      return s;
    }
  }
  return {};
}

}  // namespace deploy
