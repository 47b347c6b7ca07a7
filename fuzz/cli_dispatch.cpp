// The command-line front end on any argument list, in process, over the
// program's own command tree: a dispatch ends with status 0 or 1 and writes
// only texts of the documented forms. The run actions of init and install
// are replaced by stand-ins that only note the call, so nothing of the host
// is read or written; both streams go to memory files while a dispatch runs.
//
// The input is the argument list with a NUL byte after each argument but
// the last; the empty input is the bare command.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "cli/command.h"
#include "cli/execute.h"
#include "cmd/commands.h"
#include "fuzz/support/check.h"

namespace {

using fuzz::Check;
using Words = std::vector<std::string>;

constexpr size_t npos = std::string_view::npos;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  bool stand_in_ran = false;
};

bool stand_in_ran = false;

std::string Drain(int fd) {
  std::string text;
  ::lseek(fd, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// The program's tree, with stand-ins for the actions that touch the host.
cli::Command& Tree() {
  static cli::Command& root = []() -> cli::Command& {
    const cli::RunAction stand_in = [](cli::Command&, const Words&) { stand_in_ran = true; };
    cmd::initCmd().run = stand_in;
    cmd::installCmd().run = stand_in;
    // The completion request appends its error lines to the file this names.
    ::unsetenv("BASH_COMP_DEBUG_FILE");
    // Reports of a failed check or a sanitizer go to the real standard error.
    fuzz::SetReportFd(::dup(STDERR_FILENO));
    return cmd::BuildTree();
  }();
  return root;
}

Outcome Dispatch(const Words& args) {
  cli::Command& root = Tree();
  const int out_fd = ::memfd_create("stdout", MFD_CLOEXEC);
  const int err_fd = ::memfd_create("stderr", MFD_CLOEXEC);
  Check(out_fd >= 0 && err_fd >= 0, "memory files for the streams");
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_err = ::dup(STDERR_FILENO);
  ::dup2(out_fd, STDOUT_FILENO);
  ::dup2(err_fd, STDERR_FILENO);
  Outcome o;
  stand_in_ran = false;
  o.status = cli::Execute(root, args);
  o.stand_in_ran = stand_in_ran;
  ::dup2(saved_out, STDOUT_FILENO);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_out);
  ::close(saved_err);
  o.out = Drain(out_fd);
  o.err = Drain(err_fd);
  return o;
}

// The texts of the root's, start's and version's run actions.
const std::set<std::string> kActionTexts = {
    "kordo 命令\n",
    "kordo v3.0\n",
    "请依次执行\nservice start pgsql\nsystemctl start docker\ndocker start kordo-frontend\n"
    "systemctl start kordo-core\nsystemctl start kordo-agent\nsystemctl start kordo-jdbc\n"
    "systemctl start kordo-java\nsystemctl start kordo-app\nsystemctl start nginx\n",
};

// The generated texts of the tree, taken from dispatches whose output the
// whole-program tests compare with the documented texts.
struct Known {
  std::set<std::string> help_texts;   // every command's help
  std::set<std::string> usage_texts;  // printed after an option error
  std::string root_usage_bare;        // after an unknown help topic
  std::set<std::string> command_names;
  std::set<std::string> candidates;  // completion candidate lines
};

const Known& KnownTexts() {
  static const Known known = [] {
    Known k;
    for (const char* name : {"init", "install", "start", "version", "help"}) {
      k.command_names.insert(name);
      const std::string help = Dispatch({name, "-h"}).out;
      k.help_texts.insert(help);
      k.usage_texts.insert(help.substr(help.find("Usage:")));
    }
    const std::string root_help = Dispatch({"-h"}).out;
    k.help_texts.insert(root_help);
    k.usage_texts.insert(root_help.substr(root_help.find("Usage:")));
    k.command_names.insert({"kordo", "__complete"});
    // The completion request command's usage follows its least-count error.
    const Outcome complete = Dispatch({"__complete"});
    const size_t usage = complete.err.find("Usage:");
    k.usage_texts.insert(complete.err.substr(usage, complete.err.size() - usage - 1));
    const std::string topic = Dispatch({"help", "x"}).err;
    k.root_usage_bare = topic.substr(topic.find('\n') + 1);
    std::string lines = Dispatch({"__complete", ""}).out;
    for (size_t at = 0, lf; (lf = lines.find('\n', at)) != npos; at = lf + 1) {
      const std::string line = lines.substr(at, lf - at);
      k.candidates.insert(line);
      k.candidates.insert(line.substr(0, line.find('\t')));
    }
    for (const std::string& name : k.command_names) {
      for (const char* option : {"--help", "-h"}) {
        k.candidates.insert(option);
        k.candidates.insert(std::string(option) + "\thelp for " + name);
      }
    }
    k.candidates.erase(":0");
    Check(k.help_texts.size() == 6 && k.candidates.size() > 8 && !k.root_usage_bare.empty(),
          "the fixed texts of the tree");
    return k;
  }();
  return known;
}

bool AnyArg(const Words& args, auto pred) {
  for (const std::string& arg : args) {
    if (pred(arg)) return true;
  }
  return false;
}

// "\n\nDid you mean this?\n" and a line "\t" + name + "\n" per suggestion.
bool IsSuggestionText(std::string_view text) {
  if (text.empty()) return true;
  constexpr std::string_view kHead = "\n\nDid you mean this?\n";
  if (!text.starts_with(kHead)) return false;
  text.remove_prefix(kHead.size());
  std::set<std::string_view> seen;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    if (!text.starts_with("\t") || lf == npos) return false;
    const std::string_view name = text.substr(1, lf - 1);
    const bool listed = name == "init" || name == "install" || name == "start" || name == "version";
    if (!listed || !seen.insert(name).second) return false;
    text.remove_prefix(lf + 1);
  }
  return !seen.empty();
}

bool IsUnknownCommand(std::string_view text, const Words& args) {
  constexpr std::string_view kHead = "unknown command ";
  if (!text.starts_with(kHead)) return false;
  text.remove_prefix(kHead.size());
  return AnyArg(args, [&](const std::string& arg) {
    const std::string named = base::Quote(arg) + " for \"kordo\"";
    return text.starts_with(named) && IsSuggestionText(text.substr(named.size()));
  });
}

// An option error: its text names the offending word or the part of it that
// the parser had not yet taken.
bool IsOptionError(std::string_view text, const Words& args) {
  auto after = [&](std::string_view head, std::string_view* rest) {
    if (!text.starts_with(head)) return false;
    *rest = text.substr(head.size());
    return true;
  };
  std::string_view rest;
  if (after("unknown flag: --", &rest)) {
    return !rest.empty() && AnyArg(args, [&](const std::string& arg) {
      return arg == "--" + std::string(rest) || arg.starts_with("--" + std::string(rest) + "=");
    });
  }
  if (after("bad flag syntax: ", &rest)) {
    return (rest.starts_with("---") || rest.starts_with("--=")) &&
           AnyArg(args, [&](const std::string& arg) { return arg == rest; });
  }
  if (after("unknown shorthand flag: '", &rest)) {
    const size_t in = rest.find("' in -");
    if (in == npos) return false;
    const std::string_view letters = rest.substr(in + 6);
    return !letters.empty() && AnyArg(args, [&](const std::string& arg) {
      return arg.starts_with("-") && arg.ends_with(letters);
    });
  }
  if (after("invalid argument \"", &rest)) {
    return AnyArg(args, [&](const std::string& arg) {
      const size_t eq = arg.find('=');
      if (eq == npos) return false;
      const std::string value = base::Quote(std::string_view(arg).substr(eq + 1));
      return text == "invalid argument " + value + " for \"-h, --help\" flag: parsing " + value +
                         ": invalid syntax";
    });
  }
  return text == "requires at least 1 arg(s), only received 0";
}

// Status 1: the error's text on standard output; standard error holds the
// "Error:" line and either the pointer to the help option (unknown command)
// or a usage text and a blank line (option error).
void CheckError(const Outcome& o, const Words& args) {
  Check(o.out.ends_with("\n") && !o.stand_in_ran, "an error line on standard output", o.out);
  const std::string text = o.out.substr(0, o.out.size() - 1);
  const std::string head = "Error: " + text + "\n";
  Check(o.err.starts_with(head), "the \"Error:\" line on standard error", o.err);
  const std::string tail = o.err.substr(head.size());
  if (IsUnknownCommand(text, args)) {
    Check(tail == "Run 'kordo --help' for usage.\n", "the pointer to the help option", tail);
    return;
  }
  Check(IsOptionError(text, args), "an option error of a documented form", text);
  Check(tail.ends_with("\n") && KnownTexts().usage_texts.count(tail.substr(0, tail.size() - 1)),
        "a usage text and a blank line", tail);
}

// One of the completion request's error lines.
bool IsCompletionError(std::string_view line, const Words& args) {
  constexpr std::string_view kParse = "Error while parsing flags from args [";
  if (line == "Unexpected completion request for flag") return true;
  if (line.starts_with("Unable to find a command for arguments: [") && line.ends_with("]")) {
    return true;
  }
  if (line.starts_with("Subcommand '") && line.find("' does not support flag '") != npos &&
      line.ends_with("'")) {
    return true;
  }
  if (!line.starts_with(kParse)) return false;
  // The option error follows the list of words; a word may hold "]: ".
  for (size_t at = line.find("]: "); at != npos; at = line.find("]: ", at + 1)) {
    if (IsOptionError(line.substr(at + 3), args)) return true;
  }
  return false;
}

// Candidate lines, ":0", and the directive line on standard error, after an
// error line when the request failed.
bool IsCompletion(const Outcome& o, const Words& args) {
  constexpr std::string_view kEnd = "Completion ended with directive: ShellCompDirectiveDefault\n";
  if (!o.out.ends_with(":0\n") || !o.err.ends_with(kEnd)) return false;
  std::string_view lines = std::string_view(o.out).substr(0, o.out.size() - 3);
  for (size_t lf; (lf = lines.find('\n')) != npos; lines.remove_prefix(lf + 1)) {
    if (KnownTexts().candidates.count(std::string(lines.substr(0, lf))) == 0) return false;
  }
  if (!lines.empty()) return false;
  std::string_view error = std::string_view(o.err).substr(0, o.err.size() - kEnd.size());
  if (error.empty()) return true;
  constexpr std::string_view kDebug = "[Debug] [Error] ";
  if (!error.starts_with(kDebug) || !error.ends_with("\n")) return false;
  error = error.substr(kDebug.size(), error.size() - kDebug.size() - 1);
  return IsCompletionError(error, args);
}

void CheckSuccess(const Outcome& o, const Words& args) {
  const Known& known = KnownTexts();
  if (o.stand_in_ran) {
    Check(o.out.empty() && o.err.empty(), "nothing written around a stand-in action",
          o.out + o.err);
    return;
  }
  if (o.err.empty()) {
    Check(kActionTexts.count(o.out) || known.help_texts.count(o.out),
          "a run action's text or a help text", o.out);
    return;
  }
  if (o.out.empty() && o.err.starts_with("Unknown help topic [")) {
    const size_t lf = o.err.find('\n');
    Check(lf != npos && o.err[lf - 1] == ']' && o.err.substr(lf + 1) == known.root_usage_bare,
          "the unknown-topic line and the root's usage text", o.err);
    return;
  }
  Check(IsCompletion(o, args), "a completion reply", o.out + o.err);
}

Words SplitArgs(std::string_view input) {
  Words args;
  if (input.empty()) return args;
  for (size_t nul; (nul = input.find('\0')) != npos; input.remove_prefix(nul + 1)) {
    args.emplace_back(input.substr(0, nul));
  }
  args.emplace_back(input);
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Words args = SplitArgs(std::string_view(reinterpret_cast<const char*>(data), size));
  KnownTexts();
  const Outcome o = Dispatch(args);
  Check(o.status == 0 || o.status == 1, "exit status 0 or 1", std::to_string(o.status));
  if (o.status == 1) {
    CheckError(o, args);
  } else {
    CheckSuccess(o, args);
  }
  // The dispatch leaves the tree as it found it.
  const cli::Command& root = Tree();
  std::set<std::string_view> children;
  for (const cli::Command* child : root.children) children.insert(cli::Name(*child));
  Check(children == std::set<std::string_view>{"init", "install", "start", "version"},
        "the four commands under the root after a dispatch");
  return 0;
}
