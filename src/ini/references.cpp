// Value references: "%(name)s" in a value stands for the value of the key
// `name`, looked up in the value's own section, then in the sections that
// enclose it by dotted name, then in the default section.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "ini/ini.h"

namespace ini {

namespace {

// A value goes through at most this many resolving steps.
constexpr int kMaxSteps = 99;

// The leftmost "%(" + one or more characters other than ")" + ")s" in
// text, or npos. The first ")" after a candidate only moves forwards, so the
// search stays linear however many "%(" the text holds.
struct Reference {
  size_t pos = std::string_view::npos;
  size_t size = 0;
};

Reference FindReference(std::string_view text) {
  size_t close = 0;
  for (size_t open = text.find("%("); open != std::string_view::npos;
       open = text.find("%(", open + 1)) {
    if (close < open + 2) close = text.find(')', open + 2);
    if (close == std::string_view::npos) break;
    if (close > open + 2 && close + 1 < text.size() && text[close + 1] == 's') {
      return {open, close + 2 - open};
    }
  }
  return {};
}

// text with every occurrence of `from` (left to right, not overlapping)
// replaced by `to`; nullopt when the result would exceed max_size bytes.
// Occurrences are found with Knuth-Morris-Pratt, so that a long reference
// text costs no more than a short one.
std::optional<std::string> ReplaceAll(std::string_view text, std::string_view from,
                                      std::string_view to, size_t max_size) {
  std::vector<size_t> border(from.size() + 1, 0);
  for (size_t i = 1, k = 0; i < from.size(); ++i) {
    while (k > 0 && from[i] != from[k]) k = border[k];
    if (from[i] == from[k]) ++k;
    border[i + 1] = k;
  }
  std::string out;
  size_t done = 0;  // text before this is in out
  for (size_t i = 0, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != from[k]) k = border[k];
    if (text[i] == from[k]) ++k;
    if (k < from.size()) continue;
    const size_t start = i + 1 - k;
    if (out.size() + (start - done) + to.size() > max_size) return std::nullopt;
    out.append(text.substr(done, start - done)).append(to);
    done = i + 1;
    k = 0;
  }
  if (out.size() + (text.size() - done) > max_size) return std::nullopt;
  out.append(text.substr(done));
  return out;
}

// For every section, the sections that enclose it by dotted name and exist
// ("a.b", then "a" for "a.b.c"), nearest first. The names are walked segment
// by segment through a tree of all section names, so a name with many dots
// costs no more than its length.
std::vector<std::vector<size_t>> EnclosingSections(const Document& doc) {
  constexpr size_t kNone = std::string_view::npos;
  struct Node {
    NameIndex children;      // segment -> node
    size_t section = kNone;  // the section that this path names
  };
  std::vector<Node> nodes(1);
  // The node of name; at_prefix sees the node of each enclosing name first.
  const auto walk = [&nodes](std::string_view name, const auto& at_prefix) {
    size_t node = 0;
    for (;;) {
      const size_t dot = name.find('.');
      const std::string_view segment = name.substr(0, dot);
      NameIndex& children = nodes[node].children;
      if (auto it = children.find(segment); it != children.end()) {
        node = it->second;
      } else {
        node = nodes.size();
        children.emplace(segment, node);
        nodes.emplace_back();  // after the last use of children
      }
      if (dot == std::string_view::npos) return node;
      at_prefix(node);
      name.remove_prefix(dot + 1);
    }
  };
  for (size_t s = 0; s < doc.sections.size(); ++s) {
    nodes[walk(doc.sections[s].name, [](size_t) {})].section = s;
  }
  std::vector<std::vector<size_t>> enclosing(doc.sections.size());
  for (size_t s = 0; s < doc.sections.size(); ++s) {
    std::vector<size_t>& outer = enclosing[s];
    walk(doc.sections[s].name, [&](size_t node) {
      if (nodes[node].section != kNone) outer.push_back(nodes[node].section);
    });
    std::reverse(outer.begin(), outer.end());
  }
  return enclosing;
}

class Resolver {
 public:
  Resolver(const Document& doc, size_t max_growth)
      : doc_(doc),
        enclosing_(EnclosingSections(doc)),
        max_growth_(max_growth),
        budget_(max_growth) {}

  // The value of `key` in section number `s` with its references resolved.
  base::Result<std::string> Resolve(size_t s, const Key& key) {
    const Section& section = doc_.sections[s];
    std::string value = key.value;
    if (value.find('%') == std::string::npos) return value;
    for (int step = 0; step < kMaxSteps; ++step) {
      const Reference ref = FindReference(value);
      if (ref.pos == std::string::npos) break;
      const std::string_view ref_text = std::string_view(value).substr(ref.pos, ref.size);
      const Key* target = Target(s, key, ref_text.substr(2, ref_text.size() - 4));
      // Not found: this reference and all later ones stay as written.
      if (target == nullptr) break;
      // A reference that stands for itself would be found again in every
      // step and change nothing.
      if (target->value == ref_text) break;
      std::optional<std::string> replaced =
          ReplaceAll(value, ref_text, target->value, value.size() + budget_);
      if (!replaced) return TooLarge(section, key, max_growth_);
      if (replaced->size() > value.size()) budget_ -= replaced->size() - value.size();
      value = std::move(*replaced);
    }
    return value;
  }

 private:
  // The key that a reference names, with its value as written.
  const Key* Target(size_t s, const Key& key, std::string_view name) const {
    const Key* found = FindKey(doc_.sections[s], name);
    for (size_t i = 0; found == nullptr && i < enclosing_[s].size(); ++i) {
      found = FindKey(doc_.sections[enclosing_[s][i]], name);
    }
    if (found == nullptr || found == &key) found = FindKey(doc_.sections.front(), name);
    return found;
  }

  static base::Status TooLarge(const Section& section, const Key& key, size_t max_growth) {
    return base::Status::Error("value references of key " + base::Quote(key.name) + " in section " +
                               base::Quote(section.name) + " add more than " +
                               std::to_string(max_growth) + " bytes");
  }

  const Document& doc_;
  const std::vector<std::vector<size_t>> enclosing_;  // by section number
  const size_t max_growth_;
  size_t budget_;  // what references may still add, over all values
};

}  // namespace

base::Status ResolveReferences(Document& doc, size_t max_growth) {
  const auto holds_percent = [](const Key& key) {
    return key.value.find('%') != std::string::npos;
  };
  // Most files hold no reference at all, and then nothing is built or copied.
  const bool any = std::any_of(doc.sections.begin(), doc.sections.end(), [&](const Section& s) {
    return std::any_of(s.keys.begin(), s.keys.end(), holds_percent);
  });
  if (!any) return base::Status();
  // References name values as written, so resolve everything from an
  // unchanged document before replacing any value.
  struct Resolved {
    size_t section;
    size_t key;
    std::string value;
  };
  std::vector<Resolved> changed;
  {
    Resolver resolver(doc, max_growth);
    for (size_t s = 0; s < doc.sections.size(); ++s) {
      const std::vector<Key>& keys = doc.sections[s].keys;
      for (size_t k = 0; k < keys.size(); ++k) {
        if (!holds_percent(keys[k])) continue;
        base::Result<std::string> value = resolver.Resolve(s, keys[k]);
        if (!value.ok()) return value.error();
        if (value.value() != keys[k].value) changed.push_back({s, k, std::move(value).value()});
      }
    }
  }
  for (Resolved& r : changed) doc.sections[r.section].keys[r.key].value = std::move(r.value);
  return base::Status();
}

}  // namespace ini
