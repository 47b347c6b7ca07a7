#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace deploy {

// One setting of the settings table: "section.key", lower-cased, and its value.
struct Setting {
  std::string name;
  std::string value;
};
// The settings of the file, in order of first occurrence.
using SettingsTable = std::vector<Setting>;

// Finds, reads and parses the settings file of the working directory.
// Package-private; every call reads the file anew.
base::Result<SettingsTable> readConf();

// The value of setting `key` (any letter case); when that is empty, the value
// of the same key with "general" in place of its first segment. Ends the
// program when the settings file can't be found, read or parsed.
std::string LoadConf(std::string_view key);

// The component names: the distinct first parts of the setting names other
// than "general". Ends the program like LoadConf.
std::vector<std::string> GetList();

}  // namespace deploy
