#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// What a finished program left: its two streams apart, and how it ended.
struct ProgramResult {
  std::string out;
  std::string err;
  int exit_code = -1;  // exit status, or -1 when ended by a signal
  int signal = 0;      // the ending signal, or 0
};

struct ProgramRun {
  std::string path;                             // program to run (no PATH search)
  std::vector<std::string> args;                // argv[1..]
  std::string argv0;                            // defaults to path
  std::optional<std::vector<std::string>> env;  // "K=V" list; unset: inherit
  std::string cwd;                              // empty: inherit
  std::string stdin_data;                       // fed on standard input
};

ProgramResult RunProgram(const ProgramRun& run);

// The kordo binary under test (from $KORDO_BIN, set by the build).
std::string KordoBin();

// Runs kordo with args in cwd (empty: inherit) and env (unset: inherit).
ProgramResult RunKordo(const std::vector<std::string>& args, const std::string& cwd = "",
                       std::optional<std::vector<std::string>> env = std::nullopt);

// A fresh directory under $TMPDIR (or /tmp), removed with its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }
  // path() + "/" + rel
  [[nodiscard]] std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
void MakeDirs(const std::string& path);
void RemoveTree(const std::string& path);

// Writes an executable shell script "#!/bin/sh\n" + body to dir/name.
std::string WriteStub(const std::string& dir, const std::string& name, const std::string& body);

// True when text is exactly one fatal log line: "YYYY/MM/DD HH:MM:SS ",
// message, and a line end unless message ends with one.
bool IsFatalLine(const std::string& text, const std::string& message);

// The environment of this process as a "K=V" list, with the given entries
// replaced or added (a value of nullopt removes the variable).
std::vector<std::string> EnvWith(const std::map<std::string, std::optional<std::string>>& changes);

// The parts joined; text repeated.
std::string Cat(std::initializer_list<std::string_view> parts);
std::string Repeat(const std::string& text, size_t times);

}  // namespace testutil
