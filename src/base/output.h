#pragma once

#include <string_view>

namespace base {

// Standard output and standard error are written unbuffered, each text in
// as few write calls as the kernel allows, so that every line stands whole
// and in order against the other stream, on a terminal, a pipe or one file.
void WriteStdout(std::string_view text);
void WriteStderr(std::string_view text);

// Writes text and a line end on standard output, at once.
void WriteLine(std::string_view text);

// Writes every byte of data to fd, going on after partial writes and
// interruptions. Returns false with errno set on failure.
bool WriteAll(int fd, std::string_view data);

}  // namespace base
