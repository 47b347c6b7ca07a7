// The settings reader on any bytes: the text becomes a settings table or
// fails with one of the reader's error texts, and never crashes or hangs.
//
// Every value read then goes through the checks of the values that kordo
// writes into host files: what they accept can't add a line, an alias or an
// option to a host file, or name the root directory, and what they refuse
// is told with the key and the quoted value.
//
// It reads as ini::Read does (parse, then resolve the value references),
// with a smaller limit on what the references may add: a few doubling
// references reach any limit, and every input that does so would otherwise
// spend its time copying a megabyte 99 times under coverage tracing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/path.h"
#include "base/quote.h"
#include "base/unicode.h"
#include "deploy/checkValues.h"
#include "deploy/loadConf.h"
#include "fuzz/support/check.h"
#include "ini/ini.h"

namespace {

using fuzz::Check;

constexpr size_t kMaxGrowth = size_t{64} << 10;

constexpr size_t npos = std::string_view::npos;

// A line of the input as read: up to and including its line end, or the
// end of the input.
bool IsWholeLine(std::string_view line, std::string_view input) {
  if (line.empty()) return false;
  const size_t lf = line.find('\n');
  if (lf != npos && lf + 1 != line.size()) return false;
  return lf != npos ? input.find(line) != npos : input.ends_with(line);
}

// A parse error quotes the offending line from its first character after
// leading white space.
bool IsInputLine(std::string_view line, std::string_view input) {
  return IsWholeLine(line, input) && !base::IsSpace(base::DecodeRune(line, 0).value);
}

// "missing closing key quote from '%s' to '%s'": the text from the opening
// quote to the end of its line, and the last line read, whole (empty when
// the opening line was the last).
bool IsUnclosedValue(std::string_view parts, std::string_view input) {
  if (!parts.ends_with("'")) return false;
  parts.remove_suffix(1);
  for (size_t split = parts.find("' to '"); split != npos;
       split = parts.find("' to '", split + 1)) {
    const std::string_view first = parts.substr(0, split);
    const std::string_view last = parts.substr(split + 6);
    const bool quoted = first.starts_with(R"(""")") || first.starts_with("`");
    if (quoted && input.find(first) != npos && (last.empty() || IsWholeLine(last, input))) {
      return true;
    }
  }
  return false;
}

void CheckError(std::string_view text, std::string_view input) {
  constexpr std::string_view kUnclosedSection = "unclosed section: ";
  constexpr std::string_view kNoDelimiter = "key-value delimiter not found: ";
  constexpr std::string_view kUnclosedValue = "missing closing key quote from '";
  constexpr std::string_view kUnclosedKey = "missing closing key quote: ";
  constexpr std::string_view kTooLarge = "value references of key \"";
  const std::string_view t = text;
  if (t == "error creating new section: empty section name" ||
      t == "error creating new key: empty key name") {
    return;
  }
  if (t.starts_with(kUnclosedSection)) {
    const std::string_view line = t.substr(kUnclosedSection.size());
    Check(IsInputLine(line, input) && line[0] == '[' && line.find(']') == npos,
          "an unclosed section header line", text);
  } else if (t.starts_with(kNoDelimiter)) {
    Check(IsInputLine(t.substr(kNoDelimiter.size()), input), "a line without delimiter", text);
  } else if (t.starts_with(kUnclosedValue)) {
    Check(IsUnclosedValue(t.substr(kUnclosedValue.size()), input), "an unclosed quoted value",
          text);
  } else if (t.starts_with(kUnclosedKey)) {
    const std::string_view line = t.substr(kUnclosedKey.size());
    Check(IsInputLine(line, input) && (line[0] == '"' || line[0] == '`'),
          "a line with an unclosed key quote", text);
  } else {
    Check(t.starts_with(kTooLarge) &&
              t.ends_with(" add more than " + std::to_string(kMaxGrowth) + " bytes"),
          "one of the settings reader's error texts", text);
  }
}

// Reading resolves value references and changes nothing else.
void CheckResolved(const ini::Document& parsed, const ini::Document& read) {
  Check(parsed.sections.size() == read.sections.size() && !read.sections.empty() &&
            read.sections.front().name == ini::kDefaultSection,
        "the parsed sections, the default section first");
  for (size_t s = 0; s < read.sections.size(); ++s) {
    const ini::Section& before = parsed.sections[s];
    const ini::Section& after = read.sections[s];
    Check(
        before.name == after.name && before.keys.size() == after.keys.size() && !after.name.empty(),
        "the same named section", after.name);
    for (size_t k = 0; k < after.keys.size(); ++k) {
      const ini::Key& key = after.keys[k];
      Check(key.name == before.keys[k].name && !key.name.empty(), "the same named key", key.name);
      if (before.keys[k].value.find('%') == npos) {
        Check(key.value == before.keys[k].value, "a value without references unchanged", key.value);
      }
    }
  }
}

// Names are "section.key", lower-cased, each once.
void CheckTable(const deploy::SettingsTable& table) {
  Check(table.names.size() == table.values.size(), "one value per setting name");
  for (const std::string& name : table.names) {
    Check(name.find('.') != npos && base::ToLower(name) == name && table.values.count(name) == 1,
          "a lower-case dotted setting name", name);
  }
  std::unordered_set<std::string> seen;
  for (const std::string& top : deploy::TopLevelNames(table)) {
    Check(top.find('.') == npos && seen.insert(top).second, "distinct top-level names", top);
  }
}

void CheckRefusal(const base::Status& s, std::string_view key, std::string_view value) {
  const std::string head = "invalid " + std::string(key) + " " + base::Quote(value) + ": ";
  Check(s.text().starts_with(head), "a refusal that names the key and quotes the value", s.text());
}

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

void CheckValueChecks(const deploy::SettingsTable& table) {
  for (const std::string& name : table.names) {
    const std::string& value = table.values.at(name);
    const base::Status host = deploy::CheckHostname(name, value);
    if (host.ok()) {
      Check(value.size() <= 253 &&
                value.find_first_not_of("abcdefghijklmnopqrstuvwxyz"
                                        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") == npos &&
                !value.starts_with("-") && !value.starts_with(".") && !value.ends_with("."),
            "an accepted host name of letters, digits, dots and inner hyphens", value);
    } else {
      CheckRefusal(host, name, value);
    }
    for (const bool install : {false, true}) {
      const base::Status dir = deploy::CheckInstallDir(name, value, install);
      if (dir.ok()) {
        Check(!HasControl(value) && (!install || (!value.empty() && base::CleanPath(value) != "/")),
              "an accepted installation directory", value);
      } else {
        CheckRefusal(dir, name, value);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const base::Result<ini::Document> parsed = ini::Parse(input);
  if (!parsed.ok()) {
    CheckError(parsed.error().text(), input);
    return 0;
  }
  ini::Document read = parsed.value();
  const base::Status resolved = ini::ResolveReferences(read, kMaxGrowth);
  if (!resolved.ok()) {
    CheckError(resolved.text(), input);
    return 0;
  }
  CheckResolved(parsed.value(), read);
  const deploy::SettingsTable table = deploy::BuildSettingsTable(read);
  CheckTable(table);
  CheckValueChecks(table);
  return 0;
}
