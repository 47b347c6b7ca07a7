/*
 * Exact-name look-ups into a parsed Document, and Read, which runs Parse and then
 * ResolveReferences and passes on the first failure.
 */
#include "ini/ini.h"

namespace ini {

namespace {

// Gives the position stored for name, or nullptr when the index has none.
const size_t* Find(const NameIndex& index, std::string_view name) {
  auto it = index.find(name);
  return it == index.end() ? nullptr : &it->second;
}

}  // namespace

const Section* FindSection(const Document& doc, std::string_view name) {
  const size_t* at = Find(doc.section_index, name);
  return at == nullptr ? nullptr : &doc.sections[*at];
}

const Key* FindKey(const Section& section, std::string_view name) {
  // Sections of at most kKeyIndexFrom keys have no index, so their keys are compared one by one.
  if (section.key_index.empty()) {
    for (const Key& key : section.keys) {
      if (key.name == name) return &key;
    }
    return nullptr;
  }
  const size_t* at = Find(section.key_index, name);
  return at == nullptr ? nullptr : &section.keys[*at];
}

base::Result<Document> Read(std::string_view text) {
  base::Result<Document> doc = Parse(text);
  if (!doc.ok()) return doc;
  // The parsed document is moved out so that its references can be resolved in place.
  Document resolved = std::move(doc).value();
  base::Status status = ResolveReferences(resolved);
  if (!status.ok()) return status;
  return resolved;
}

}  // namespace ini
