#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/status.h"
#include "ini/ini.h"

namespace deploy {

// The settings of the file: "section.key", lower-cased as a whole, and its
// value. When two entries meet under one name, the later one wins and the
// name keeps its first place.
struct SettingsTable {
  std::vector<std::string> names;                       // in order of first occurrence
  std::unordered_map<std::string, std::string> values;  // by name
};

// The table of a read settings document: every key of every section, the
// default section first, named section name + "." + key name.
SettingsTable BuildSettingsTable(const ini::Document& doc);

// The value of setting `name` in any letter case, matched as a whole; empty
// text when there is none.
std::string LookupSetting(const SettingsTable& table, std::string_view name);

// The part of every setting name before its first ".", each once, in order
// of first occurrence.
std::vector<std::string> TopLevelNames(const SettingsTable& table);

// `key` with "general" in place of its part before the first ".".
std::string FallbackKey(std::string_view key);

// The settings file is the first of these, in the working directory, that
// exists and isn't a directory. Whatever its name, it is read as INI.
inline constexpr std::string_view kConfigBaseName = "kordo";
inline constexpr std::string_view kConfigCandidates[] = {
    "kordo.json", "kordo.toml", "kordo.yaml",   "kordo.yml", "kordo.properties", "kordo.props",
    "kordo.prop", "kordo.hcl",  "kordo.dotenv", "kordo.env", "kordo.ini",        "kordo",
};

// Finds, reads and parses the settings file of the working directory.
// Every call reads the file anew. Package-private.
base::Result<SettingsTable> readConf();

// The value of setting `key` (any letter case); when that is empty, the value
// of the same key with "general" in place of its first segment. Ends the
// program when the settings file can't be found, read or parsed.
std::string LoadConf(std::string_view key);

// The component names: the distinct first parts of the setting names other
// than "general", in order of first occurrence. Ends the program like
// LoadConf.
std::vector<std::string> GetList();

}  // namespace deploy
