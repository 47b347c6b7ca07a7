#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// The one place where kordo starts programs of the host and reads
// directories.
namespace osCmd {

// Finds program `name` on $PATH, runs it with `args` (argument 0 is the bare
// name; standard input /dev/null; standard output and standard error one
// shared pipe; environment and working directory inherited) and waits for
// it, reading the pipe to its end. Everything the program printed is
// appended to *output, or dropped when output is null. Returns the run
// failure: not found, "fork/exec PATH: TEXT", "exit status N" or
// "signal: NAME".
base::Status Run(std::string_view name, const std::vector<std::string>& args, std::string* output);

// Runs a program; on failure the error's text is the captured output
// followed at once by the run failure's text.
base::Status Cmd(std::string_view c, const std::vector<std::string>& args);

// Unpacks an archive (".tar.gz" with tar, ".zip" with unzip) into dstPath.
base::Status Extract(std::string_view srcFile, std::string_view dstPath, std::string_view srcDir);

// Gives the tree sf to user as owner and group (chown -R).
base::Status ChownDir(std::string_view sf, std::string_view user);

// The names of the entries of dir that are not directories, sorted byte by
// byte. Ends the program through the fatal log when dir can't be read.
std::vector<std::string> FindFile(std::string_view dir);

// The archive's path: srcFile unchanged when absolute, else the cleaned join
// of the working directory, srcDir and srcFile. Package-private.
std::string absPath(std::string_view srcFile, std::string_view srcDir);

}  // namespace osCmd
