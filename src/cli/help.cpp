/*
 * Builds the built-in help command, whose action searches root's tree with its own argument words
 * and prints the found command's help, and the bracketed topic list used in its unknown-topic
 * reply.
 */
#include "cli/help.h"

#include "base/output.h"
#include "base/quote.h"
#include "cli/search.h"
#include "cli/usage.h"

namespace cli {

namespace {

// A search error goes to standard error and the action just returns, so the dispatch still ends
// with status 0.
void RunHelp(Command& root, const std::vector<std::string>& args) {
  SearchResult found = FindCommand(root, args);
  if (!found.status.ok()) {
    base::WriteStderr("Unknown help topic " + TopicList(args) + "\n" + UsageText(root));
    return;
  }
  // Declaring the help option first puts a Flags block in the printed text.
  DeclareHelpFlag(*found.cmd);
  base::WriteStdout(HelpText(*found.cmd));
}

}  // namespace

std::string TopicList(const std::vector<std::string>& words) {
  std::string out = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(base::BackQuote(words[i]));
  }
  out.push_back(']');
  return out;
}

Command NewHelpCommand(Command& root) {
  Command help;
  help.use = "help [command]";
  help.short_text = "Help about any command";
  help.long_text = "Help provides help for any command in the application.\nSimply type " +
                   std::string(Name(root)) + " help [path to command] for full details.";
  // The action holds root by reference, so root must outlive the returned command.
  help.run = [&root](Command&, const std::vector<std::string>& args) { RunHelp(root, args); };
  help.is_help_command = true;
  return help;
}

}  // namespace cli
