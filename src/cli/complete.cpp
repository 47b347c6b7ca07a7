/*
 * Answers shell completion requests. Complete splits the arguments into a command line and the
 * word being completed, then resolves the line with FindCommand. It rejects an option the found
 * command lacks, named by the word or by the word before it, and parses the remaining words as
 * options unless the command takes raw words. It then offers option forms when the word begins
 * with "-" and has no "=", and listed child names that start with the word otherwise. RunComplete
 * prints the candidates one per line and ends with ":0", sending any error to stderr and the debug
 * log. NewCompleteCommand ties RunComplete to root by reference, so root must outlive the command.
 */
#include "cli/complete.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "base/output.h"
#include "cli/options.h"
#include "cli/search.h"
#include "cli/usage.h"

namespace cli {

namespace {

// A word that looks like an option to a completion script: at least three
// characters with "-" second ("--x", and also "a-b"), or at least two that
// begin with "-" and don't have "-" second ("-x").
bool IsOptionWord(std::string_view word) {
  std::string_view first = FirstLetter(word);
  std::string_view rest = word.substr(first.size());
  std::string_view second = FirstLetter(rest);
  if (second.empty()) return false;
  // Examples: "--x" and "a-b" have "-" second and a third character; "--" lacks the third; "-x"
  // begins with "-"; "-" has no second at all.
  const bool has_third = rest.size() > second.size();
  if (second == "-") return has_third;
  return first == "-";
}

// A declared option by the name a word gives it: a long name, or a single
// letter for the short form.
Flag* FindOption(Command& cmd, std::string_view name) {
  if (Flag* flag = FindFlag(cmd, name)) return flag;
  // A name as long as its first letter is tried as a shorthand once no long name matches: "-h=1"
  // reaches help through "h".
  if (FirstLetter(name).size() == name.size()) return FindShorthand(cmd, name);
  return nullptr;
}

std::string_view TrimLeadingDashes(std::string_view word) {
  size_t start = word.find_first_not_of('-');
  return start == std::string_view::npos ? std::string_view() : word.substr(start);
}

std::string Candidate(std::string_view name, std::string_view description) {
  std::string out(name);
  if (!description.empty()) out.append("\t").append(description);
  return out;
}

std::vector<std::string> ChildCandidates(Command& cmd, std::string_view prefix) {
  // Sorts in place first, so candidates come in byte order of name; hidden commands, the help
  // command and empty groups are never offered.
  SortChildren(cmd);
  std::vector<std::string> out;
  for (const Command* child : cmd.children) {
    if (IsListed(*child) && Name(*child).starts_with(prefix)) {
      out.push_back(Candidate(Name(*child), child->short_text));
    }
  }
  return out;
}

std::vector<std::string> OptionCandidates(const Command& cmd, std::string_view prefix) {
  std::vector<std::string> out;
  for (const Flag& flag : cmd.flags) {
    if (flag.hidden) continue;
    if (std::string long_form = "--" + flag.name; long_form.starts_with(prefix)) {
      out.push_back(Candidate(long_form, flag.usage));
    }
    if (std::string short_form = "-" + flag.shorthand;
        !flag.shorthand.empty() && short_form.starts_with(prefix)) {
      out.push_back(Candidate(short_form, flag.usage));
    }
  }
  return out;
}

// The option whose value is being completed, if any: named by the word to
// complete ("--name=...") or by the word before it ("--name" "...").
// Fails when the command has no such option.
std::string CheckOptionValue(Command& cmd, const std::vector<std::string>& words,
                             std::string_view word) {
  std::string_view name;
  if (IsOptionWord(word)) {
    // "x-y" passes IsOptionWord through its second "-" but has no "=" and doesn't begin with "-",
    // so it is refused.
    size_t eq = word.find('=');
    if (eq == std::string_view::npos) {
      // Completing an option name, which must begin with "-".
      return word.starts_with("-") ? "" : "Unexpected completion request for flag";
    }
    // With "=", the name is the part before it without dashes: "--dir=/x" gives "dir".
    name = TrimLeadingDashes(word.substr(0, eq));
  } else if (!words.empty() && IsOptionWord(words.back()) &&
             words.back().find('=') == std::string::npos) {
    name = TrimLeadingDashes(words.back());
  } else {
    return "";
  }
  if (FindOption(cmd, name) != nullptr) return "";
  return "Subcommand '" + std::string(Name(cmd)) + "' does not support flag '" + std::string(name) +
         "'";
}

void RunComplete(Command& root, Command& self, const std::vector<std::string>& args) {
  const bool with_descriptions = self.called_as != kCompleteNoDescName;
  CompletionReply reply = Complete(root, args);
  if (!reply.error.empty()) {
    std::string line = "[Debug] [Error] " + reply.error + "\n";
    base::WriteStderr(line);
    AppendCompletionDebugLog(line);
  }
  std::string out;
  for (const std::string& candidate : reply.candidates) {
    // Without descriptions each candidate is cut at its first tab; one without a tab stays whole,
    // because find gives npos.
    out.append(with_descriptions ? candidate : candidate.substr(0, candidate.find('\t')));
    out.push_back('\n');
  }
  // The ":0" line closes every reply, even one with no candidates.
  out.append(":0\n");
  base::WriteStdout(out);
  base::WriteStderr("Completion ended with directive: ShellCompDirectiveDefault\n");
}

}  // namespace

CompletionReply Complete(Command& root, const std::vector<std::string>& args) {
  if (args.empty()) return {};
  const std::string& word = args.back();
  // The last word may be empty, as when the cursor follows a blank.
  const std::vector<std::string> before(args.begin(), args.end() - 1);

  SearchResult found = FindCommand(root, before);
  if (!found.status.ok()) {
    return {{}, "Unable to find a command for arguments: " + ListText(before)};
  }
  Command& cmd = *found.cmd;
  if (std::string error = CheckOptionValue(cmd, found.words, word); !error.empty()) {
    return {{}, error};
  }
  if (!cmd.raw_words) {
    base::Result<std::vector<std::string>> parsed = ParseOptions(cmd, found.words);
    if (!parsed.ok()) {
      // A parsing failure still offers the child names that match the word: "-h a i" on the root
      // gives init and install, with the error alongside.
      return {ChildCandidates(cmd, word), "Error while parsing flags from args " +
                                              ListText(found.words) + ": " +
                                              std::string(parsed.error().text())};
    }
  }
  if (word.starts_with("-") && word.find('=') == std::string::npos) {
    return {OptionCandidates(cmd, word), ""};
  }
  return {ChildCandidates(cmd, word), ""};
}

void AppendCompletionDebugLog(std::string_view line) {
  const char* path = std::getenv("BASH_COMP_DEBUG_FILE");
  if (path == nullptr || *path == '\0') return;
  // O_APPEND keeps earlier lines and O_CREAT makes a missing file 0644 before the umask; an open
  // that fails, as under a missing directory, ends the call quietly.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  base::WriteAll(fd, line);
  ::close(fd);
}

Command NewCompleteCommand(Command& root) {
  Command complete;
  complete.use = std::string(kCompleteName) + " [command-line]";
  complete.short_text = "Answer a shell's completion request for a command line";
  complete.run = [&root](Command& self, const std::vector<std::string>& args) {
    RunComplete(root, self, args);
  };
  complete.plain_use_line = true;
  complete.hidden = true;
  complete.aliases = {std::string(kCompleteNoDescName)};
  // At least one word, the one being completed, is required; raw_words passes the shell's words
  // through unparsed, so options meant for other commands reach Complete intact.
  complete.least_args = 1;
  complete.raw_words = true;
  return complete;
}

}  // namespace cli
