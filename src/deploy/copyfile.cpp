#include "deploy/copyfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/atomic_file.h"
#include "base/errtext.h"
#include "base/fatal.h"
#include "base/output.h"
#include "deploy/checkSupportFiles.h"
#include "deploy/deploy.h"

namespace deploy {

namespace {

constexpr char kPattern[] = "/opt";
constexpr size_t kPatternSize = 4;
// Bytes at the end of a piece that may begin a "/opt" or a "\r\n" which the
// next piece completes.
constexpr size_t kCarry = kPatternSize - 1;
// The block scan looks at 16 bytes and the 3 that follow them, and copies in
// 16-byte moves that may reach past the bytes they keep.
constexpr size_t kBlock = 16;
constexpr size_t kSlack = 2 * kBlock;

// Sixteen bytes side by side; compilers turn the operations on them into the
// machine's vector instructions where it has them.
using Bytes16 __attribute__((vector_size(kBlock))) = unsigned char;

Bytes16 Load(const char* p) {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

Bytes16 Splat(char c) {
  Bytes16 v;
  std::memset(&v, c, sizeof v);
  return v;
}

// The places in p[0, 16) where a "/opt" or a "\r\n" begins: all ones in the
// byte of each such place, zero elsewhere. Reads p[0, 19).
void FindEvents(const char* p, uint64_t (&words)[2]) {
  const Bytes16 at0 = Load(p);
  const Bytes16 at1 = Load(p + 1);
  const Bytes16 at2 = Load(p + 2);
  const Bytes16 at3 = Load(p + 3);
  const auto opt =
      (at0 == Splat('/')) & (at1 == Splat('o')) & (at2 == Splat('p')) & (at3 == Splat('t'));
  const auto crlf = (at0 == Splat('\r')) & (at1 == Splat('\n'));
  const auto events = opt | crlf;
  static_assert(sizeof events == sizeof words);
  std::memcpy(&words, &events, sizeof words);
}

// Whether p[0, 16) may hold the start of a "/opt" or a "\r\n": a "/" with
// a "t" three bytes on, or a "\r". Cheaper than FindEvents, and most blocks
// of a text hold neither. Reads p[0, 19).
bool MayHoldEvents(const char* p) {
  const Bytes16 at0 = Load(p);
  const Bytes16 at3 = Load(p + 3);
  const auto maybe = ((at0 == Splat('/')) & (at3 == Splat('t'))) | (at0 == Splat('\r'));
  uint64_t words[2];
  static_assert(sizeof maybe == sizeof words);
  std::memcpy(&words, &maybe, sizeof words);
  return (words[0] | words[1]) != 0;
}

// Takes the lowest-addressed marked byte out of a word of marks and returns
// its index within the word.
size_t PopFirstByte(uint64_t& word) {
  if constexpr (std::endian::native == std::endian::little) {
    const int bit = std::countr_zero(word);
    word &= ~(uint64_t{0xFF} << bit);
    return static_cast<size_t>(bit) / 8;
  } else {
    const int bit = std::countl_zero(word);
    word &= ~(uint64_t{0xFF} << (56 - bit));
    return static_cast<size_t>(bit) / 8;
  }
}

}  // namespace

Renderer::Renderer(std::string_view install_path, size_t read_size)
    : repl_(install_path),
      repl_block_(install_path),
      block_reserve_(kBlock + 4 * std::max(repl_.size(), kBlock) + kSlack),
      read_size_(std::max<size_t>(read_size, 1)),
      in_(static_cast<char*>(std::calloc(read_size_ + kCarry + kSlack, 1))) {
  // Whole 16-byte blocks, so that the replacement is put in place with
  // fixed-size moves, which may reach past it like the block copies do.
  repl_block_.resize((repl_.size() + kBlock - 1) / kBlock * kBlock, '\0');
}

Renderer::~Renderer() {
  std::free(in_);
  std::free(out_);
}

bool Renderer::Reserve(size_t n) {
  if (cap_ - size_ >= n) return true;
  // Large blocks grow by remapping rather than copying, so growing in steps
  // costs little and the text never needs two copies of itself.
  const size_t cap = std::max({size_ + n, cap_ + cap_ / 2, size_t{64} << 10});
  void* grown = std::realloc(out_, cap);
  if (grown == nullptr) return false;
  out_ = static_cast<char*>(grown);
  cap_ = cap;
  return true;
}

bool Renderer::Append(const char* data, size_t n) {
  if (n == 0) return true;
  if (!Reserve(n)) return false;
  std::memcpy(out_ + size_, data, n);
  size_ += n;
  return true;
}

// Renders in_[0, len) and keeps the few bytes that the next piece may be
// needed to decide on. The text has no line structure to keep track of: a
// "/opt" never spans a line end, so replacing it wherever it stands is the
// same as replacing it line by line, and a "\r" goes exactly where a "\n"
// follows it.
bool Renderer::Render(size_t len, bool at_end) {
  const char* in = in_;
  const size_t limit = at_end ? len : (len > kCarry ? len - kCarry : 0);
  const size_t repl_size = repl_.size();
  size_t run = 0;  // the first byte neither copied nor dropped yet
  size_t i = 0;
  // Whole blocks, with their 3 following bytes, lie before limit + kCarry.
  for (; i + kBlock + kCarry <= len; i += kBlock) {
    if (cap_ - size_ < block_reserve_ && !Reserve(block_reserve_)) return false;
    if (run <= i && !MayHoldEvents(in + i)) {
      std::memcpy(out_ + size_, in + i, kBlock);
      size_ += kBlock;
      run = i + kBlock;
      continue;
    }
    uint64_t words[2];
    FindEvents(in + i, words);
    // A "/opt" at the end of the last block may have taken bytes of this one.
    size_t pos = std::max(run, i);
    for (size_t half = 0; half < 2; ++half) {
      while (words[half] != 0) {
        const size_t at = i + half * 8 + PopFirstByte(words[half]);
        std::memcpy(out_ + size_, in + pos, kBlock);
        size_ += at - pos;
        if (in[at] == '/') {
          for (size_t r = 0; r < repl_size; r += kBlock) {
            std::memcpy(out_ + size_ + r, repl_block_.data() + r, kBlock);
          }
          size_ += repl_size;
          pos = at + kPatternSize;
        } else {
          pos = at + 1;  // the "\r" of a "\r\n"
        }
      }
    }
    if (pos < i + kBlock) {
      std::memcpy(out_ + size_, in + pos, kBlock);
      size_ += i + kBlock - pos;
      pos = i + kBlock;
    }
    run = pos;
  }
  // The last few bytes, one at a time.
  for (size_t at = run; at < limit;) {
    if (in[at] == '/' && at + kPatternSize <= len &&
        std::memcmp(in + at, kPattern, kPatternSize) == 0) {
      if (!Append(in + run, at - run) || !Append(repl_.data(), repl_size)) return false;
      run = at = at + kPatternSize;
    } else if (in[at] == '\r' && at + 1 < len && in[at + 1] == '\n') {
      if (!Append(in + run, at - run)) return false;
      run = at = at + 1;
    } else {
      ++at;
    }
  }
  const size_t consumed = std::max(run, limit);
  if (!Append(in + run, consumed - run)) return false;
  if (len > 0) last_ = in[len - 1];
  if (at_end && last_ != '\n') {
    if (!Append("\n", 1)) return false;
    last_ = '\n';
  }
  carry_ = len - consumed;
  std::memmove(in_, in_ + consumed, carry_);
  return true;
}

ssize_t Renderer::ReadFrom(int fd) {
  if (in_ == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  ssize_t n = 0;
  do {
    n = ::read(fd, in_ + carry_, read_size_);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return -1;
  if (!Render(carry_ + static_cast<size_t>(n), n == 0)) {
    errno = ENOMEM;
    return -1;
  }
  return n;
}

bool Renderer::Take(std::string_view piece) {
  if (in_ == nullptr) return false;
  if (piece.empty()) return Render(carry_, true);
  while (!piece.empty()) {
    const size_t n = std::min(piece.size(), read_size_);
    std::memcpy(in_ + carry_, piece.data(), n);
    piece.remove_prefix(n);
    if (!Render(carry_ + n, false)) return false;
  }
  return true;
}

namespace {

constexpr char kDone[] = "文件copy 完成";

// A rendered text that grows past this size is passed on to the
// destination's temporary file while the source is still being read, so that
// a large support file never needs to be held in memory whole.
constexpr size_t kStreamAt = size_t{1} << 20;

// The destination of one rendering. Its failures wait until the source has
// been read to the end, and are then told in the order of a copy that reads
// everything before it writes: a source failure first, then the destination's
// open, then, after the completion line, its write.
class Destination {
 public:
  explicit Destination(std::string_view path) : path_(path) {}

  // Takes a large text away while the source is still being read. A file
  // written in place keeps its old content until the source has been read in
  // full, so then the text stays where it is.
  void Stream(Renderer& renderer) {
    if (!file_ && open_error_.ok()) Open();
    if (file_ && file_->in_place()) return;
    if (file_ && write_error_.ok()) write_error_ = file_->Write(renderer.text());
    renderer.ClearText();  // written, or not wanted any more
  }

  // True once a write to the destination has failed.
  [[nodiscard]] bool write_failed() const { return !write_error_.ok(); }

  // Gives up before anything was put in place; the old file stays.
  void Drop() {
    if (file_) file_->Discard();
  }

  // Writes the rest of the text and puts the file in place, with the
  // completion line once the file could be opened. Ends the program on any
  // failure.
  void Finish(std::string_view text) {
    if (!file_ && open_error_.ok()) Open();
    if (!open_error_.ok()) base::Fatal(open_error_.text());
    base::WriteLine(kDone);
    if (!write_error_.ok()) base::Fatal(write_error_.text());
    if (base::Status s = file_->Write(text); !s.ok()) base::Fatal(s.text());
    if (base::Status s = file_->Commit(); !s.ok()) base::Fatal(s.text());
  }

 private:
  void Open() {
    base::Result<base::AtomicFile> opened = base::AtomicFile::Open(path_);
    if (opened.ok()) {
      file_.emplace(std::move(opened).value());
    } else {
      open_error_ = opened.error();
    }
  }

  std::string_view path_;
  std::optional<base::AtomicFile> file_;
  base::Status open_error_;
  base::Status write_error_;
};

}  // namespace

void Component::CopyFile(std::string_view sf, std::string_view df) const {
  const std::string src = InstallPath + "/kordo/support-files/" + std::string(sf);
  base::Status refused;
  const int fd = OpenSupportFile(*this, src, &refused);
  if (!refused.ok()) base::Fatal(refused.text());
  if (fd < 0) base::Fatal(base::FileOpText("open", src, errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  Renderer renderer(InstallPath);
  Destination dest(df);
  for (;;) {
    const ssize_t n = renderer.ReadFrom(fd);
    if (n < 0) {
      const int err = errno;
      dest.Drop();
      base::Fatal(base::FileOpText("read", src, err));
    }
    if (n == 0) break;
    if (renderer.text().size() >= kStreamAt) dest.Stream(renderer);
    // Reading on could never put a failed destination right.
    if (dest.write_failed()) break;
  }
  ::close(fd);
  dest.Finish(renderer.text());
}

}  // namespace deploy
