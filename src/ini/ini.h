#pragma once

// The settings-file dialect: an INI reader. It knows the dialect and nothing
// of what the settings mean. Text goes in; sections, keys and values come
// out, or the first error.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"

namespace ini {

// The section of the keys that stand before the first section header; a
// header [DEFAULT] continues it.
inline constexpr std::string_view kDefaultSection = "DEFAULT";

// Name -> position, looked up with any string_view without a copy.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameIndex = std::unordered_map<std::string, size_t, NameHash, std::equal_to<>>;

struct Key {
  std::string name;
  std::string value;
};

// A section's keys in the order in which each name first occurs; a repeated
// name replaces the value and keeps its place.
struct Section {
  std::string name;
  std::vector<Key> keys;
  // name -> position in keys, made only once the section holds more than
  // kKeyIndexFrom keys: a few keys are found faster by looking at each, and
  // a file of many small sections then needs no index per section.
  NameIndex key_index;
};
inline constexpr size_t kKeyIndexFrom = 16;

// Sections in the order in which each name first occurs; sections[0] is
// always the default section, with or without keys. Names are exact: [a]
// and [A] are two sections, [ a ] a third.
struct Document {
  std::vector<Section> sections;
  NameIndex section_index;  // name -> position in sections
};

// Exact-name look-ups; nullptr when there is none.
const Section* FindSection(const Document& doc, std::string_view name);
const Key* FindKey(const Section& section, std::string_view name);

// Parses text into sections and keys, with the values as written: value
// references are left unresolved. Fails with the first parse error, such as
// "unclosed section: [a\n" (the offending line from its first non-blank
// character to its end, line end included).
base::Result<Document> Parse(std::string_view text);

// The most bytes that value references may add to all values of one
// document together. Each of the 99 resolving steps of a value can double it,
// so a few lines could otherwise ask for more memory than any host has. Every
// later step works on the whole grown value, so the limit also bounds the
// time: at 1 MB, a 1 MB file grown to the limit still reads in a fraction of
// a second.
inline constexpr size_t kMaxReferenceGrowth = size_t{1} << 20;

// Resolves the value references "%(name)s" in every value of doc, in place.
// Fails only when the references would grow the values beyond
// max_growth bytes in all.
base::Status ResolveReferences(Document& doc, size_t max_growth = kMaxReferenceGrowth);

// Parse, then ResolveReferences: the settings as a reader of the file sees
// them.
base::Result<Document> Read(std::string_view text);

}  // namespace ini
