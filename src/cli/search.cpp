/*
 * Finds which command of a tree a command line names and which words it is handed. CommandWords
 * picks out the words that can name commands as seen from one command; FindCommand walks down,
 * each step matching the first such word against a child's name or alias, removing it from the
 * list and recording it in called_as. Only at a root that has children and no least count is a
 * leftover command word an error, with suggestions appended.
 */
#include "cli/search.h"

#include <algorithm>

#include "base/quote.h"
#include "cli/options.h"
#include "cli/suggest.h"

namespace cli {

namespace {

// An option word that is not declared as value-less on cmd, so that its
// value is expected in the next word: "--name" or "-x", without "=".
bool CarriesValue(Command& cmd, std::string_view word) {
  // A word with "=" holds its own value.
  if (word.find('=') != std::string_view::npos) return false;
  if (word.starts_with("--")) return FindFlag(cmd, word.substr(2)) == nullptr;
  if (word.size() < 2 || word[0] != '-') return false;
  std::string_view letter = word.substr(1);
  // More than one letter after a single dash, e.g. "-hx", is a group of short options and carries
  // nothing; "-é" is one letter of two bytes and can carry a value.
  if (FirstLetter(letter).size() != letter.size()) return false;
  return FindShorthand(cmd, letter) == nullptr;
}

Command* FindChild(Command& cmd, std::string_view name) {
  for (Command* child : cmd.children) {
    if (NameMatches(*child, name)) return child;
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> CommandWords(Command& cmd, const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") break;
    if (CarriesValue(cmd, word)) {
      // With no more than its value left, nothing can follow.
      if (words.size() - i - 1 <= 1) break;
      ++i;
      continue;
    }
    // Empty words and a lone "-" are passed over as well.
    if (word.empty() || word[0] == '-') continue;
    out.push_back(word);
  }
  return out;
}

SearchResult FindCommand(Command& root, std::vector<std::string> words) {
  Command* cmd = &root;
  for (;;) {
    // Command words are recomputed from each command found, since its declared options decide
    // which words carry values.
    std::vector<std::string> names = CommandWords(*cmd, words);
    if (names.empty()) break;
    Command* child = FindChild(*cmd, names.front());
    if (child == nullptr) break;
    child->called_as = names.front();
    // The first word in the list equal to the name is removed.
    words.erase(std::find(words.begin(), words.end(), names.front()));
    cmd = child;
  }

  SearchResult result{cmd, std::move(words), {}};
  // Below the root, or at a root with a least count or no children, leftover words are argument
  // texts.
  if (cmd->least_args || cmd->parent != nullptr || cmd->children.empty()) return result;
  std::vector<std::string> left = CommandWords(*cmd, result.words);
  if (!left.empty()) {
    result.status =
        base::Status::Error("unknown command " + base::Quote(left.front()) + " for " +
                            base::Quote(CommandPath(*cmd)) + SuggestionText(*cmd, left.front()));
  }
  return result;
}

}  // namespace cli
