#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Command;

// What a command does, given the command itself and its argument texts. It
// returns nothing: an action that fails reports it and ends the program.
using RunAction = std::function<void(Command& cmd, const std::vector<std::string>& args)>;

// A yes/no option, set by its bare form or given "=VALUE".
struct Flag {
  std::string name{};       // long form: --name
  std::string shorthand{};  // short form: -x, one character; empty for none
  std::string usage{};      // description in the Flags section
  bool value = false;
  bool hidden = false;     // not shown in help texts nor offered for completion
  bool on_demand = false;  // declared by the dispatch; forgotten by the next one
};

// Names in the command list are padded to at least this many bytes.
inline constexpr size_t kMinNameWidth = 11;

// One command of a tree. A command is data: help, usage, suggestions and
// completion are all made from these fields. Link commands with AddChild
// and RemoveChild only, and don't copy a command once it is linked. Every
// field has an initializer, so that a record can be written with designated
// initializers naming only what it sets.
struct Command {
  std::string use{};            // first word is the name; the whole stands in the usage line
  std::string short_text{};     // one line for command lists
  std::string long_text{};      // head of the help text; the short text stands in when empty
  std::string example{};        // printed as is under "Examples:"; empty for none
  RunAction run{};              // empty for a command that only groups others
  bool plain_use_line = false;  // the usage line never gets " [flags]"
  bool hidden = false;          // never listed, suggested or offered
  std::vector<std::string> aliases{};
  std::optional<size_t> least_args{};  // a run with fewer argument texts fails
  bool raw_words = false;              // words reach the run action unparsed
  int suggestion_distance = 0;         // edit-distance limit of suggestions; 0 or less means 2

  // Maintained by the tree functions below.
  Command* parent = nullptr;
  std::vector<Command*> children{};  // in order of addition until sorted
  bool children_sorted = false;
  size_t name_width = kMinNameWidth;  // name column of the command list

  // The options declared on this command (not seen by its children).
  std::vector<Flag> flags{};

  // Set on the built-in help command, which is shown but never listed.
  bool is_help_command = false;
  // The name or alias under which the last command search reached this command.
  std::string called_as{};
};

// The first word of the use line.
std::string_view Name(const Command& cmd);
// The root's name; for any other command, its parent's path, a blank and its name.
std::string CommandPath(const Command& cmd);
Command& Root(Command& cmd);
bool HasAlias(const Command& cmd, std::string_view name);
// True when name is the command's name or one of its aliases.
bool NameMatches(const Command& cmd, std::string_view name);

// Appends child, sets its parent and marks the children unsorted.
void AddChild(Command& parent, Command& child);
// Takes child out, keeping the order of the rest; no effect when absent.
void RemoveChild(Command& parent, Command& child);
// Sorts the children by name (byte order), in place, unless they are sorted.
void SortChildren(Command& cmd);

// A command that shows in command lists, suggestions and completion: not
// hidden, not the help command, and runnable or the parent of one that is.
bool IsListed(const Command& cmd);
bool HasListedChild(const Command& cmd);

// Look-ups among the options declared on cmd; null when there is none.
Flag* FindFlag(Command& cmd, std::string_view name);
Flag* FindShorthand(Command& cmd, std::string_view letter);
bool HasVisibleFlag(const Command& cmd);

// Declares the help option, -h/--help, on cmd unless it has one already.
void DeclareHelpFlag(Command& cmd);
bool HelpRequested(const Command& cmd);
// Forgets what a dispatch left on cmd and all below it: options declared on
// demand, option values and the name used to reach it.
void ResetRunState(Command& cmd);

}  // namespace cli
