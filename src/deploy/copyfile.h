#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace deploy {

// Renders the text of a support file piece by piece as it is read: every
// "/opt" becomes the installation directory, byte for byte; "\r\n" becomes
// "\n" while a lone "\r" stays; and a last line without a line end gets one.
// Lines may be of any length, and bytes need not be valid UTF-8. The rendered
// text gathers in one buffer until the caller takes it away.
class Renderer {
 public:
  static constexpr size_t kReadSize = 256 << 10;

  explicit Renderer(std::string_view install_path, size_t read_size = kReadSize);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // Reads up to read_size bytes from fd and renders them. Returns how many
  // were read; 0 at the end of the file, once the rest has been rendered; -1
  // with errno set when reading fails or memory runs out.
  ssize_t ReadFrom(int fd);
  // Renders piece as if it had been read from a file; an empty piece is the
  // end of the text. False when memory runs out.
  bool Take(std::string_view piece);

  // The rendered text not yet taken away.
  [[nodiscard]] std::string_view text() const { return {out_, size_}; }
  void ClearText() { size_ = 0; }

 private:
  bool Render(size_t len, bool at_end);
  bool Reserve(size_t n);
  bool Append(const char* data, size_t n);

  std::string repl_;
  std::string repl_block_;  // repl_ padded to whole 16-byte blocks
  size_t block_reserve_;    // room that one 16-byte block may need
  size_t read_size_;
  char* in_;          // read_size_ bytes after a carry of up to 3
  size_t carry_ = 0;  // bytes kept from the last piece
  char* out_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
  char last_ = '\n';  // the last byte of the text so far; none counts as "\n"
};

}  // namespace deploy
