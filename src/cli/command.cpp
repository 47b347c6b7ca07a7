/*
 * Tree functions over Command records: names and paths, linking, sorting, listing rules, option
 * look-ups and the reset between dispatches. AddChild and RemoveChild set parent and children and
 * recompute name_width, and only AddChild clears children_sorted, because erasing keeps the order
 * of the rest. DeclareHelpFlag adds an on-demand option that ResetRunState erases again across a
 * whole subtree, along with option values and called_as.
 */
#include "cli/command.h"

#include <algorithm>

namespace cli {

std::string_view Name(const Command& cmd) {
  std::string_view use = cmd.use;
  // With no blank, find gives npos and the whole use text is the name: "serve [port]" gives
  // "serve", and "once" stays "once".
  return use.substr(0, use.find(' '));
}

std::string CommandPath(const Command& cmd) {
  if (cmd.parent == nullptr) return std::string(Name(cmd));
  return CommandPath(*cmd.parent) + " " + std::string(Name(cmd));
}

Command& Root(Command& cmd) {
  Command* c = &cmd;
  while (c->parent != nullptr) c = c->parent;
  return *c;
}

bool HasAlias(const Command& cmd, std::string_view name) {
  return std::find(cmd.aliases.begin(), cmd.aliases.end(), name) != cmd.aliases.end();
}

bool NameMatches(const Command& cmd, std::string_view name) {
  return Name(cmd) == name || HasAlias(cmd, name);
}

namespace {

// The name column is as wide as the longest child name, and never narrower
// than the minimum.
void UpdateNameWidth(Command& cmd) {
  // Recomputed over all children, so removing the widest one shrinks the column again: names of 2
  // and 15 bytes give 15, then 11 once the long one is gone.
  size_t width = kMinNameWidth;
  for (const Command* child : cmd.children) width = std::max(width, Name(*child).size());
  cmd.name_width = width;
}

}  // namespace

void AddChild(Command& parent, Command& child) {
  child.parent = &parent;
  parent.children.push_back(&child);
  parent.children_sorted = false;
  UpdateNameWidth(parent);
}

void RemoveChild(Command& parent, Command& child) {
  auto it = std::find(parent.children.begin(), parent.children.end(), &child);
  if (it == parent.children.end()) return;
  parent.children.erase(it);
  child.parent = nullptr;
  UpdateNameWidth(parent);
}

void SortChildren(Command& cmd) {
  if (cmd.children_sorted) return;
  // Byte order puts "Zap" before "a-b" before "apply", and stable_sort keeps the order of addition
  // among equal names.
  std::stable_sort(cmd.children.begin(), cmd.children.end(),
                   [](const Command* a, const Command* b) { return Name(*a) < Name(*b); });
  cmd.children_sorted = true;
}

bool HasListedChild(const Command& cmd) {
  return std::any_of(cmd.children.begin(), cmd.children.end(),
                     [](const Command* child) { return IsListed(*child); });
}

bool IsListed(const Command& cmd) {
  if (cmd.hidden || cmd.is_help_command) return false;
  // A runnable command counts; a command without an action counts only when some descendant does,
  // through HasListedChild.
  return static_cast<bool>(cmd.run) || HasListedChild(cmd);
}

Flag* FindFlag(Command& cmd, std::string_view name) {
  for (Flag& f : cmd.flags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

Flag* FindShorthand(Command& cmd, std::string_view letter) {
  // Flags without a short form hold an empty shorthand, so an empty letter would match them.
  if (letter.empty()) return nullptr;
  for (Flag& f : cmd.flags) {
    if (f.shorthand == letter) return &f;
  }
  return nullptr;
}

bool HasVisibleFlag(const Command& cmd) {
  return std::any_of(cmd.flags.begin(), cmd.flags.end(), [](const Flag& f) { return !f.hidden; });
}

void DeclareHelpFlag(Command& cmd) {
  if (FindFlag(cmd, "help") != nullptr) return;
  Flag help;
  help.name = "help";
  // -h goes to help only when no other option holds it; otherwise help has no short form.
  help.shorthand = FindShorthand(cmd, "h") == nullptr ? "h" : "";
  help.usage = "help for " + std::string(Name(cmd));
  help.on_demand = true;
  cmd.flags.push_back(std::move(help));
}

bool HelpRequested(const Command& cmd) {
  return std::any_of(cmd.flags.begin(), cmd.flags.end(),
                     [](const Flag& f) { return f.name == "help" && f.value; });
}

void ResetRunState(Command& cmd) {
  std::erase_if(cmd.flags, [](const Flag& f) { return f.on_demand; });
  for (Flag& f : cmd.flags) f.value = false;
  cmd.called_as.clear();
  for (Command* child : cmd.children) ResetRunState(*child);
}

}  // namespace cli
