#include "cli/execute.h"

#include <optional>

#include "base/output.h"
#include "cli/complete.h"
#include "cli/help.h"
#include "cli/options.h"
#include "cli/search.h"
#include "cli/usage.h"

namespace cli {

namespace {

// Keeps a built-in command among root's children for the time of a dispatch.
class Attached {
 public:
  Attached(Command& root, Command& cmd) : root_(root), cmd_(cmd) {
    RemoveChild(root_, cmd_);
    AddChild(root_, cmd_);
  }
  ~Attached() { Detach(); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;
  void Detach() { RemoveChild(root_, cmd_); }

 private:
  Command& root_;
  Command& cmd_;
};

}  // namespace

base::Status RunCommand(Command& cmd, const std::vector<std::string>& words) {
  DeclareHelpFlag(cmd);
  std::vector<std::string> args = words;
  if (!cmd.raw_words) {
    base::Result<std::vector<std::string>> parsed = ParseOptions(cmd, words);
    if (!parsed.ok()) return parsed.error();
    args = std::move(parsed).value();
  }
  // A command without an action of its own only groups others: it shows
  // its help.
  if (HelpRequested(cmd) || !cmd.run) {
    base::WriteStdout(HelpText(cmd));
    return {};
  }
  if (cmd.least_args && args.size() < *cmd.least_args) {
    return base::Status::Error("requires at least " + std::to_string(*cmd.least_args) +
                               " arg(s), only received " + std::to_string(args.size()));
  }
  cmd.run(cmd, args);
  return {};
}

int Execute(Command& root, const std::vector<std::string>& args) {
  // Nothing of an earlier dispatch counts in this one.
  ResetRunState(root);

  Command help = NewHelpCommand(root);
  Command complete = NewCompleteCommand(root);
  std::optional<Attached> help_child;
  if (!root.children.empty()) help_child.emplace(root, help);

  // The completion request command stays only for a run that asks for it,
  // so that no other run lists, suggests or finds it.
  Attached complete_child(root, complete);
  if (SearchResult probe = FindCommand(root, args); !probe.status.ok() || probe.cmd != &complete) {
    complete_child.Detach();
  }

  SearchResult found = FindCommand(root, args);
  if (!found.status.ok()) {
    base::WriteStderr("Error: " + std::string(found.status.text()) + "\nRun '" +
                      CommandPath(*found.cmd) + " --help' for usage.\n");
    base::WriteStdout(std::string(found.status.text()) + "\n");
    return 1;
  }
  base::Status status = RunCommand(*found.cmd, found.words);
  if (!status.ok()) {
    base::WriteStderr("Error: " + std::string(status.text()) + "\n" + UsageText(*found.cmd) + "\n");
    base::WriteStdout(std::string(status.text()) + "\n");
    return 1;
  }
  return 0;
}

}  // namespace cli
