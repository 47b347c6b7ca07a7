#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include "base/errtext.h"
#include "base/interrupt.h"
#include "base/output.h"

namespace base {

namespace {

constexpr char kLabelAttr[] = "security.selinux";
// Like the kernel, give up on a chain of links after 40 of them.
constexpr int kMaxLinks = 40;
// Keeps the temporary file's name within the 255 bytes a name may have.
constexpr size_t kMaxBaseInTempName = 200;

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The target of the link at path, or false with errno set.
bool ReadLink(const std::string& path, size_t size_hint, std::string* target) {
  std::vector<char> buf(size_hint + 2);
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      target->assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);  // the link changed under us and grew
  }
}

// Follows symbolic links at path until it names something else or nothing.
// Returns 0 and the final path with its lstat result (exists false when
// nothing is there), or an error number.
int ResolveLinks(std::string_view path, std::string* target, struct stat* st, bool* exists) {
  std::string cur(path);
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    if (::lstat(cur.c_str(), st) != 0) {
      if (errno != ENOENT) return errno;
      *target = cur;
      *exists = false;
      return 0;
    }
    if (!S_ISLNK(st->st_mode)) {
      *target = cur;
      *exists = true;
      return 0;
    }
    std::string link;
    if (!ReadLink(cur, static_cast<size_t>(st->st_size), &link)) return errno;
    if (link.empty()) return ENOENT;
    if (link[0] == '/') {
      cur = std::move(link);
    } else {
      cur = DirOf(cur).append(link);
    }
  }
  return ELOOP;
}

std::string RandomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<unsigned char, 8> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) !=
      static_cast<ssize_t>(bytes.size())) {
    // No randomness to be had: the clock, the process and a counter still
    // make a name that O_EXCL tells apart from any that exists.
    static unsigned counter = 0;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    auto mix = static_cast<unsigned long long>(now.tv_nsec) ^
               (static_cast<unsigned long long>(::getpid()) << 32) ^ (++counter * 0x9E3779B9ULL);
    for (auto& b : bytes) {
      b = static_cast<unsigned char>(mix);
      mix = (mix >> 8) | (mix << 56);
    }
  }
  std::string out;
  for (unsigned char b : bytes) out.push_back(kChars[b % (sizeof(kChars) - 1)]);
  return out;
}

// Reads the SELinux label of path. False with errno set on failure; an empty
// label when the file has none or the file system keeps none.
bool ReadLabel(const std::string& path, std::vector<char>* label) {
  label->resize(256);
  for (;;) {
    ssize_t n = ::lgetxattr(path.c_str(), kLabelAttr, label->data(), label->size());
    if (n >= 0) {
      label->resize(static_cast<size_t>(n));
      return true;
    }
    if (errno == ENODATA || errno == ENOTSUP) {
      label->clear();
      return true;
    }
    if (errno != ERANGE) return false;
    ssize_t need = ::lgetxattr(path.c_str(), kLabelAttr, nullptr, 0);
    if (need < 0) return false;
    label->resize(static_cast<size_t>(need) + 1);
  }
}

bool HasLabel(int fd, const std::vector<char>& label) {
  std::vector<char> have(label.size() + 1);
  ssize_t n = ::fgetxattr(fd, kLabelAttr, have.data(), have.size());
  return n >= 0 && static_cast<size_t>(n) == label.size() &&
         std::equal(label.begin(), label.end(), have.begin());
}

bool IsRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Makes a finished rename survive a crash; nothing to report when it can't.
void SyncDirectory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Result<AtomicFile> AtomicFile::Open(std::string_view path, mode_t new_mode) {
  AtomicFile file;
  file.path_ = path;
  struct stat old {};
  bool exists = false;
  if (ResolveLinks(path, &file.target_, &old, &exists) == 0) {
    // Devices, pipes and directories are not replaced: writing to them in
    // place is what writing them means (and a directory refuses).
    const bool replaceable = !exists || S_ISREG(old.st_mode);
    // Replacing a file needs only the directory's consent; writing it is
    // what we do, so a file we may not write (no permission, immutable, a
    // read-only mount) fails as opening it would, and nothing is made.
    if (exists && replaceable &&
        ::faccessat(AT_FDCWD, file.target_.c_str(), W_OK, AT_EACCESS) != 0) {
      return Status::Error(FileOpText("open", path, errno));
    }
    errno = 0;
    if (replaceable && file.CreateTemp(exists ? &old : nullptr, new_mode)) return file;
    // A file system too full to take the temporary file would most likely
    // fail a write in place too, halfway and after the old content is gone:
    // the file stays as it is.
    if (replaceable && (errno == ENOSPC || errno == EDQUOT)) {
      return Status::Error(FileOpText("open", path, errno));
    }
  }
  file.in_place_ = true;
  file.fd_ = ::open(file.path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, new_mode);
  if (file.fd_ < 0) return Status::Error(FileOpText("open", path, errno));
  file.regular_ = IsRegularFile(file.fd_);
  return file;
}

bool AtomicFile::CreateTemp(const struct stat* old, mode_t new_mode) {
  const std::string dir = DirOf(target_);
  std::string base = target_.substr(dir.size());
  if (base.empty()) return false;
  if (base.size() > kMaxBaseInTempName) base.resize(kMaxBaseInTempName);
  // A hidden name with its own ending, so that nothing that reads the
  // directory by name pattern (*.sh, *.service) picks the file up early.
  // An existing file's content may be private: its temporary file stays
  // unreadable to others until it carries the old file's bits.
  const mode_t create_mode = old != nullptr ? 0600 : new_mode;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string name = dir;
    name.append(".").append(base).append(".tmp").append(RandomSuffix());
    // No interruption between making the file and registering it for
    // removal: a signal at any point leaves no temporary file behind.
    const InterruptionGuard guard;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, create_mode);
    if (fd >= 0) {
      fd_ = fd;
      registration_ = RegisterTempFile(name);
      temp_ = std::move(name);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  if (fd_ < 0) return false;
  if (old != nullptr && !TakeOverAttributes(*old)) {
    CloseAndRemoveTemp();
    return false;
  }
  regular_ = true;
  return true;
}

bool AtomicFile::TakeOverAttributes(const struct stat& old) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  // Owner first: handing a file on clears its set-user-ID and set-group-ID
  // bits, which the mode then sets again.
  if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
      ::fchown(fd_, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  mode_ = old.st_mode & 07777;
  if (::fchmod(fd_, mode_) != 0) return false;
  std::vector<char> label;
  if (!ReadLabel(target_, &label)) return false;
  if (label.empty() || HasLabel(fd_, label)) return true;
  return ::fsetxattr(fd_, kLabelAttr, label.data(), label.size(), 0) == 0;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temp_(std::exchange(other.temp_, std::string())),
      registration_(std::exchange(other.registration_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      in_place_(other.in_place_),
      regular_(other.regular_),
      truncated_(other.truncated_),
      written_(other.written_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    temp_ = std::exchange(other.temp_, std::string());
    registration_ = std::exchange(other.registration_, -1);
    fd_ = std::exchange(other.fd_, -1);
    mode_ = other.mode_;
    in_place_ = other.in_place_;
    regular_ = other.regular_;
    truncated_ = other.truncated_;
    written_ = other.written_;
  }
  return *this;
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::CloseAndRemoveTemp() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  const InterruptionGuard guard;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  UnregisterTempFile(std::exchange(registration_, -1));
}

void AtomicFile::Discard() { CloseAndRemoveTemp(); }

Status AtomicFile::Failed(int err) {
  CloseAndRemoveTemp();
  return Status::Error(FileOpText("write", path_, err));
}

bool AtomicFile::TruncateInPlace() {
  truncated_ = true;
  return !regular_ || ::ftruncate(fd_, 0) == 0;
}

Status AtomicFile::Write(std::string_view data) {
  if (fd_ < 0) return Failed(EBADF);
  if (in_place_ && !truncated_ && !TruncateInPlace()) return Failed(errno);
  if (!WriteAll(fd_, data)) return Failed(errno);
#ifdef SYNC_FILE_RANGE_WRITE
  // Start putting large content on disk while more is being made, so that
  // the flush at Commit has less left to wait for.
  if (!in_place_ && data.size() >= (1U << 20)) {
    ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(data.size()),
                      SYNC_FILE_RANGE_WRITE);
  }
#endif
  written_ += data.size();
  return {};
}

Status AtomicFile::Commit() {
  if (fd_ < 0) return Failed(EBADF);
  if (in_place_) {
    if (!truncated_ && !TruncateInPlace()) return Failed(errno);
  } else if ((mode_ & (S_ISUID | S_ISGID)) != 0 && ::fchmod(fd_, mode_) != 0) {
    // Writing may have cleared the set-ID bits again.
    return Failed(errno);
  }
  if (regular_ && ::fsync(fd_) != 0) return Failed(errno);
  int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) return Failed(errno);
  if (in_place_) return {};
  {
    const InterruptionGuard guard;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return Failed(errno);
    temp_.clear();
    UnregisterTempFile(std::exchange(registration_, -1));
  }
  SyncDirectory(DirOf(target_));
  return {};
}

}  // namespace base
