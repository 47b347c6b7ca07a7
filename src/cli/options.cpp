/*
 * Parses option words against the options declared on a command, setting their yes/no values and
 * keeping argument texts in order. ParseOptions sorts each word: "--" ends option parsing, a word
 * of more than two bytes starting with "--" goes to ParseLong, other dash words of two or more
 * bytes go to ParseShorts letter by letter, and everything else is an argument. Both parsers look
 * options up with FindFlag or FindShorthand and set values through SetFlag and ParseBool, so a
 * later word overwrites an earlier value of the same option.
 */
#include "cli/options.h"

#include <array>

#include "base/quote.h"
#include "base/unicode.h"

namespace cli {

namespace {

using base::Status;

// Used only for a value after "="; the error names the option by its display name, e.g. invalid
// argument "yes" for "-h, --help" flag.
Status SetFlag(Flag& flag, std::string_view value) {
  base::Result<bool> parsed = ParseBool(value);
  if (!parsed.ok()) {
    return Status::Error("invalid argument " + base::Quote(value) + " for " +
                         base::Quote(FlagDisplayName(flag)) +
                         " flag: " + std::string(parsed.error().text()));
  }
  flag.value = parsed.value();
  return {};
}

// "--name" or "--name=value".
Status ParseLong(Command& cmd, const std::string& word) {
  std::string_view rest = std::string_view(word).substr(2);
  // rest is never empty because ParseOptions passes only words longer than two bytes; "---x" and
  // "--=x" are rejected here.
  if (rest.front() == '-' || rest.front() == '=') {
    return Status::Error("bad flag syntax: " + word);
  }
  size_t eq = rest.find('=');
  std::string_view name = rest.substr(0, eq);
  Flag* flag = FindFlag(cmd, name);
  if (flag == nullptr) return Status::Error("unknown flag: --" + std::string(name));
  // A name without "=" sets the option to true.
  if (eq == std::string_view::npos) {
    flag->value = true;
    return {};
  }
  return SetFlag(*flag, rest.substr(eq + 1));
}

// "-abc": short options, letter by letter; "-h=value" gives the rest of the
// word as the value. Letters from "test." on belong to test programs and are
// passed over.
Status ParseShorts(Command& cmd, const std::string& word) {
  std::string_view rest = std::string_view(word).substr(1);
  while (!rest.empty()) {
    // The rest of the word is dropped, so "-htest.v" still sets h first and then stops.
    if (rest.starts_with("test.")) return {};
    std::string_view letter = FirstLetter(rest);
    Flag* flag = FindShorthand(cmd, letter);
    if (flag == nullptr) {
      return Status::Error(
          "unknown shorthand flag: " + base::QuoteRune(base::DecodeRune(rest, 0).value) + " in -" +
          std::string(rest));
    }
    rest.remove_prefix(letter.size());
    // Everything after "=" is the value and ends the word, so "-h=0" sets h to false.
    if (rest.starts_with("=")) return SetFlag(*flag, rest.substr(1));
    flag->value = true;
  }
  return {};
}

}  // namespace

std::string_view FirstLetter(std::string_view text) {
  if (text.empty()) return text;
  return text.substr(0, base::DecodeRune(text, 0).size);
}

base::Result<bool> ParseBool(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kYes = {"1", "t", "T", "TRUE", "true", "True"};
  static constexpr std::array<std::string_view, 6> kNo = {"0", "f", "F", "FALSE", "false", "False"};
  for (std::string_view yes : kYes) {
    if (text == yes) return true;
  }
  for (std::string_view no : kNo) {
    if (text == no) return false;
  }
  return Status::Error("parsing " + base::Quote(text) + ": invalid syntax");
}

std::string FlagDisplayName(const Flag& flag) {
  if (flag.shorthand.empty()) return "--" + flag.name;
  return "-" + flag.shorthand + ", --" + flag.name;
}

base::Result<std::vector<std::string>> ParseOptions(Command& cmd,
                                                    const std::vector<std::string>& words) {
  std::vector<std::string> args;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") {
      // Words after "--" are copied as they stand, even another "--".
      args.insert(args.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    }
    Status status;
    if (word.size() > 2 && word.starts_with("--")) {
      status = ParseLong(cmd, word);
    } else if (word.size() > 1 && word[0] == '-') {
      status = ParseShorts(cmd, word);
    } else {
      args.push_back(word);
    }
    // Options set by earlier words keep their values when a later word fails.
    if (!status.ok()) return status;
  }
  return args;
}

}  // namespace cli
