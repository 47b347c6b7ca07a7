#include "cli/suggest.h"

#include <algorithm>
#include <numeric>

#include "base/unicode.h"

namespace cli {

size_t EditDistance(std::string_view a, std::string_view b) {
  // One row of the classic table at a time: row[j] is the distance between
  // the first i bytes of a and the first j bytes of b.
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      size_t substitute = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, substitute});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::vector<std::string> SuggestionsFor(const Command& cmd, std::string_view word) {
  const size_t limit =
      cmd.suggestion_distance > 0 ? static_cast<size_t>(cmd.suggestion_distance) : 2;
  const std::string typed = base::ToLower(word);
  std::vector<std::string> out;
  for (const Command* child : cmd.children) {
    if (!IsListed(*child)) continue;
    const std::string name = base::ToLower(Name(*child));
    if (EditDistance(typed, name) <= limit || name.starts_with(typed)) {
      out.emplace_back(Name(*child));
    }
  }
  return out;
}

std::string SuggestionText(const Command& cmd, std::string_view word) {
  std::vector<std::string> names = SuggestionsFor(cmd, word);
  if (names.empty()) return "";
  std::string text = "\n\nDid you mean this?\n";
  for (const std::string& name : names) text.append("\t").append(name).append("\n");
  return text;
}

}  // namespace cli
