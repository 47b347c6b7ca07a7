#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

// The one place where kordo starts programs of the host and reads
// directories. Every call blocks until its work is done; nothing is kept
// between calls.
namespace osCmd {

// Finds program `name` on $PATH, runs it with `args` and waits for it.
//
// The search is kordo's own: $PATH is split at ":", an empty piece stands
// for ".", each candidate is the cleaned join of piece and name, and the
// first one that exists (symbolic links followed), is not a directory and
// has an execute bit is the program. An unset or empty $PATH finds nothing.
//
// The program sees the bare name as argument 0, /dev/null as standard input
// and one shared pipe as standard output and standard error; it inherits
// the environment and the working directory. The pipe is read to its end
// while waiting, with no time limit. Everything the program printed is
// appended to *output, or dropped without being stored when output is null.
//
// Returns the run failure, or success for exit status 0:
//   exec: "NAME": executable file not found in $PATH   (nothing started)
//   fork/exec PATH: TEXT                                (found, not started)
//   exit status N
//   signal: NAME[ (core dumped)]
base::Status Run(std::string_view name, const std::vector<std::string>& args, std::string* output);

// Runs a program like Run. On success its output is dropped; on failure the
// error's text is the captured output followed at once by the run failure's
// text.
base::Status Cmd(std::string_view c, const std::vector<std::string>& args);

// Unpacks an archive into dstPath: the archive's path is absPath(srcFile,
// srcDir); one ending in ".tar.gz" goes to `tar --no-same-owner -xf PATH -C DST`, else one
// ending in ".zip" to `unzip -o PATH -d DST` (exact letter case, ".tar.gz"
// tested first). Any other path gives the archive-form error and runs
// nothing. dstPath is passed on unchanged.
base::Status Extract(std::string_view srcFile, std::string_view dstPath, std::string_view srcDir);

// Gives the tree sf to user as owner and group: `chown USER:USER SF -R`.
base::Status ChownDir(std::string_view sf, std::string_view user);

// The names of the entries of dir that are not directories (plain files,
// symbolic links, also links to directories, and every other kind), sorted
// byte by byte. Entries are examined without following links; an entry that
// vanishes meanwhile is skipped. Ends the program through the fatal log when
// dir can't be opened ("open DIR: ..."), listed ("readdirent DIR: ...") or
// an entry can't be examined ("lstat DIR/NAME: ...").
std::vector<std::string> FindFile(std::string_view dir);

// The archive's path: srcFile unchanged when it begins with "/", else the
// cleaned join of the working directory, srcDir (also when it begins with
// "/") and srcFile. "地址错误" when the working directory can't be found.
// Package-private.
std::string absPath(std::string_view srcFile, std::string_view srcDir);

// The run failure that a wait status stands for ("exit status N",
// "signal: NAME", " (core dumped)" after it), or success for exit status 0.
// Package-private.
base::Status exitStatus(int waitStatus);

}  // namespace osCmd
