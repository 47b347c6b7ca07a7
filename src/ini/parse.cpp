// The line-by-line parser of the dialect.

#include <algorithm>
#include <string>
#include <string_view>

#include "ini/ini.h"
#include "ini/space.h"

namespace ini {

namespace {

// Hands out the lines of a text one at a time, each with its line feed; the
// last line may lack one.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    size_t end = text_.find('\n', pos_);
    end = end == std::string_view::npos ? text_.size() : end + 1;
    *line = text_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// A byte-order mark at the very start is no part of the text: UTF-8's
// EF BB BF, and the two bytes FE FF or FF FE.
std::string_view SkipByteOrderMark(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return text.substr(3);
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) return text.substr(2);
  return text;
}

base::Status Error(std::string_view what, std::string_view line) {
  std::string text(what);
  text.append(line);
  return base::Status::Error(std::move(text));
}

struct KeyName {
  std::string_view name;  // white space at both ends removed
  size_t value_start;     // just after the delimiter
};

// The first of two characters in text at or after pos, or npos. A plain
// loop: find_first_of looks each character of text up in the set.
size_t FindEither(std::string_view text, char a, char b, size_t pos = 0) {
  for (size_t i = pos; i < text.size(); ++i) {
    if (text[i] == a || text[i] == b) return i;
  }
  return std::string_view::npos;
}

size_t FindDelimiter(std::string_view line, size_t pos = 0) {
  return FindEither(line, '=', ':', pos);
}

// The key name of a key line (which starts with no white space). A name may
// stand between double quotes, three double quotes or back quotes, and may
// then hold the delimiters.
base::Result<KeyName> ReadKeyName(std::string_view line) {
  std::string_view quote;
  if (line.size() > 6 && line.starts_with(R"(""")")) {
    quote = R"(""")";
  } else if (line[0] == '"') {
    quote = R"(")";
  } else if (line[0] == '`') {
    quote = "`";
  }
  if (quote.empty()) {
    const size_t delim = FindDelimiter(line);
    if (delim == std::string_view::npos) return Error("key-value delimiter not found: ", line);
    return KeyName{TrimSpace(line.substr(0, delim)), delim + 1};
  }
  const size_t close = line.find(quote, quote.size());
  if (close == std::string_view::npos) return Error("missing closing key quote: ", line);
  // Whatever stands between the closing quote and the delimiter is dropped.
  const size_t delim = FindDelimiter(line, close + quote.size());
  if (delim == std::string_view::npos) return Error("key-value delimiter not found: ", line);
  return KeyName{TrimSpace(line.substr(quote.size(), close - quote.size())), delim + 1};
}

// A value between three double quotes or back quotes: up to the last quote
// on its line, or, when the line holds none, across the following lines up
// to the first line that holds one. Taken exactly as written.
base::Result<std::string> ReadQuotedValue(std::string_view text, std::string_view quote,
                                          LineReader& lines) {
  const std::string_view first = text.substr(quote.size());
  const size_t close = first.rfind(quote);
  if (close != std::string_view::npos) return std::string(first.substr(0, close));
  std::string value(first);
  std::string_view last;
  std::string_view next;
  while (lines.Next(&next)) {
    last = next;
    const size_t end = next.rfind(quote);
    if (end != std::string_view::npos) {
      value.append(next.substr(0, end));
      return value;
    }
    value.append(next);
  }
  std::string message = "missing closing key quote from '";
  message.append(text).append("' to '").append(last).append("'");
  return base::Status::Error(std::move(message));
}

// A value that ends with a backslash goes on in the following lines, each
// trimmed and joined on without separator, for as long as the joined text
// ends with a backslash. An empty line or the end of the text ends it.
std::string ReadContinuedValue(std::string_view first, LineReader& lines) {
  std::string value(first.substr(0, first.size() - 1));
  std::string_view next;
  while (lines.Next(&next)) {
    next = TrimSpace(next);
    if (next.empty()) break;
    value.append(next);
    if (value.back() != '\\') break;
    value.pop_back();
  }
  return value;
}

// Surrounding double or single quotes go when the quote occurs nowhere else.
std::string_view StripQuotes(std::string_view text) {
  if (text.size() < 2) return text;
  const char q = text.front();
  if ((q != '"' && q != '\'') || text.back() != q) return text;
  if (text.find(q, 1) != text.size() - 1) return text;
  return text.substr(1, text.size() - 2);
}

// The value of a key line: `rest` is the line after the delimiter.
base::Result<std::string> ReadValue(std::string_view rest, LineReader& lines) {
  const std::string_view text = TrimLeftSpace(rest);
  if (text.empty()) return std::string();
  // The line end counts towards the length, so `"""` followed by a line end
  // opens a value that spans lines.
  if (text.size() > 3 && text.starts_with(R"(""")")) {
    return ReadQuotedValue(text, R"(""")", lines);
  }
  if (text[0] == '`') return ReadQuotedValue(text, "`", lines);

  std::string_view value = TrimRightSpace(text);
  if (value.back() == '\\') return ReadContinuedValue(value, lines);
  // A comment needs no blank before it, and quotes don't protect against it.
  const size_t comment = FindEither(value, '#', ';');
  if (comment != std::string_view::npos) value = TrimRightSpace(value.substr(0, comment));
  return std::string(StripQuotes(value));
}

// About as many sections as the text will give, so that the list of
// sections and its index are made at their size rather than grown step by
// step: the lines that begin with "[", but no more than one for every 32
// bytes. Only a hint: more sections grow both on.
size_t SectionGuess(std::string_view text) {
  size_t count = 1;
  for (size_t pos = text.find("\n["); pos != std::string_view::npos;
       pos = text.find("\n[", pos + 2)) {
    ++count;
  }
  return std::min(count, text.size() / 32 + 1);
}

class Parser {
 public:
  Parser() { SelectSection(kDefaultSection); }

  base::Status ParseText(std::string_view text) {
    const size_t sections = SectionGuess(text) + 1;
    doc_.sections.reserve(sections);
    doc_.section_index.reserve(sections);
    LineReader lines(SkipByteOrderMark(text));
    std::string_view raw;
    while (lines.Next(&raw)) {
      const std::string_view line = TrimLeftSpace(raw);
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      base::Status status = line[0] == '[' ? ParseHeader(line) : ParseKeyLine(line, lines);
      if (!status.ok()) return status;
    }
    return base::Status();
  }

  Document Take() { return std::move(doc_); }

 private:
  // The name lies between the "[" and the last "]"; what follows is ignored.
  base::Status ParseHeader(std::string_view line) {
    const size_t close = line.rfind(']');
    if (close == std::string_view::npos) return Error("unclosed section: ", line);
    const std::string_view name = line.substr(1, close - 1);
    if (name.empty()) {
      return base::Status::Error("error creating new section: empty section name");
    }
    SelectSection(name);
    next_number_ = 1;
    return base::Status();
  }

  base::Status ParseKeyLine(std::string_view line, LineReader& lines) {
    base::Result<KeyName> key = ReadKeyName(line);
    if (!key.ok()) return key.error();
    if (key.value().name.empty()) {
      return base::Status::Error("error creating new key: empty key name");
    }
    base::Result<std::string> value = ReadValue(line.substr(key.value().value_start), lines);
    if (!value.ok()) return value.error();
    // Keys named "-" are numbered "#1", "#2", ... anew in every section.
    std::string name(key.value().name);
    if (name == "-") name = "#" + std::to_string(next_number_++);
    SetKey(std::move(name), std::move(value).value());
    return base::Status();
  }

  void SelectSection(std::string_view name) {
    if (auto it = doc_.section_index.find(name); it != doc_.section_index.end()) {
      current_ = it->second;
      return;
    }
    current_ = doc_.sections.size();
    doc_.section_index.emplace(name, current_);
    doc_.sections.push_back(Section{std::string(name), {}, {}});
  }

  void SetKey(std::string name, std::string value) {
    Section& section = doc_.sections[current_];
    if (const Key* found = FindKey(section, name); found != nullptr) {
      section.keys[static_cast<size_t>(found - section.keys.data())].value = std::move(value);
      return;
    }
    if (section.keys.empty()) {
      // The sections of one file tend to be alike: room for as many keys as
      // the section filled before got, so that a section's list of keys is
      // made once rather than grown key by key.
      section.keys.reserve(std::min(doc_.sections[last_filled_].keys.size(), kKeyIndexFrom));
      last_filled_ = current_;
    }
    section.keys.push_back(Key{std::move(name), std::move(value)});
    if (section.keys.size() == kKeyIndexFrom + 1) {
      for (size_t i = 0; i < section.keys.size(); ++i) {
        section.key_index.emplace(section.keys[i].name, i);
      }
    } else if (section.keys.size() > kKeyIndexFrom + 1) {
      section.key_index.emplace(section.keys.back().name, section.keys.size() - 1);
    }
  }

  Document doc_;
  size_t current_ = 0;
  size_t last_filled_ = 0;  // the section that last got its first key
  size_t next_number_ = 1;
};

}  // namespace

base::Result<Document> Parse(std::string_view text) {
  Parser parser;
  base::Status status = parser.ParseText(text);
  if (!status.ok()) return status;
  return parser.Take();
}

}  // namespace ini
