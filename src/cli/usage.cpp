/*
 * Builds the usage and help texts from command records: HelpText puts a trimmed head over
 * UsageText, which joins sections in a fixed order from UsageLine, the sorted command list and
 * FlagLines. UsageText sorts the command's children in place, so it and HelpText take a non-const
 * Command.
 */
#include "cli/usage.h"

#include <algorithm>

namespace cli {

namespace {

// Sorting first puts the list in name order; cmd.name_width sets the name column, e.g. width 11
// pads "build" with 6 blanks before the separating blank, and a name at or past the width gets no
// padding.
void AppendCommandList(Command& cmd, std::string& out) {
  SortChildren(cmd);
  out.append("\n\nAvailable Commands:");
  for (const Command* child : cmd.children) {
    std::string_view name = Name(*child);
    // The help command is not listed as a command of its own, but shown.
    if (!IsListed(*child) && name != "help") continue;
    out.append("\n  ").append(name);
    out.append(cmd.name_width > name.size() ? cmd.name_width - name.size() : 0, ' ');
    out.append(" ").append(child->short_text);
  }
}

// Without a shorthand, six blanks stand in for "  -f, " so every "--" lines up.
std::string FlagLeftColumn(const Flag& flag) {
  if (flag.shorthand.empty()) return "      --" + flag.name;
  return "  -" + flag.shorthand + ", --" + flag.name;
}

}  // namespace

std::string ListText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(items[i]);
  }
  out.push_back(']');
  return out;
}

// The result views text's own characters, so text must outlive it; all-blank text gives an empty
// view.
std::string_view TrimRightSpace(std::string_view text) {
  size_t end = text.find_last_not_of(" \t\r\n\v\f");
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string UsageLine(const Command& cmd) {
  std::string line = cmd.parent == nullptr ? cmd.use : CommandPath(*cmd.parent) + " " + cmd.use;
  // Hidden flags count here too: a command with only hidden flags still gets " [flags]" though no
  // Flags section follows.
  if (!cmd.plain_use_line && !cmd.flags.empty() && line.find("[flags]") == std::string::npos) {
    line.append(" [flags]");
  }
  return line;
}

std::string FlagLines(const Command& cmd) {
  size_t width = 0;
  // Width comes from visible flags only; e.g. "  -f, --force" (13) and "      --dry-run" (15) give
  // 15, so force gets 5 blanks and dry-run 3.
  for (const Flag& flag : cmd.flags) {
    if (!flag.hidden) width = std::max(width, FlagLeftColumn(flag).size());
  }
  std::string out;
  for (const Flag& flag : cmd.flags) {
    if (flag.hidden) continue;
    std::string left = FlagLeftColumn(flag);
    out.append(left).append(width - left.size() + 3, ' ').append(flag.usage).append("\n");
  }
  return out;
}

std::string UsageText(Command& cmd) {
  const bool has_listed_child = HasListedChild(cmd);
  std::string out = "Usage:";
  if (cmd.run) out.append("\n  ").append(UsageLine(cmd));
  if (has_listed_child) out.append("\n  ").append(CommandPath(cmd)).append(" [command]");
  if (!cmd.aliases.empty()) {
    out.append("\n\nAliases:\n  ").append(Name(cmd));
    for (const std::string& alias : cmd.aliases) out.append(", ").append(alias);
  }
  if (!cmd.example.empty()) out.append("\n\nExamples:\n").append(cmd.example);
  if (has_listed_child) AppendCommandList(cmd, out);
  // The last flag line's line end is trimmed, since each section brings its own leading line ends.
  if (HasVisibleFlag(cmd)) out.append("\n\nFlags:\n").append(TrimRightSpace(FlagLines(cmd)));
  if (has_listed_child) {
    out.append("\n\nUse \"").append(CommandPath(cmd));
    out.append(" [command] --help\" for more information about a command.");
  }
  out.append("\n");
  return out;
}

std::string HelpText(Command& cmd) {
  std::string out;
  const std::string& head = cmd.long_text.empty() ? cmd.short_text : cmd.long_text;
  if (!head.empty()) out.append(TrimRightSpace(head)).append("\n\n");
  if (cmd.run || !cmd.children.empty()) out.append(UsageText(cmd));
  return out;
}

}  // namespace cli
