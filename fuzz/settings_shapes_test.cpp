// The settings reader takes time linear in its input: a 1 MB settings text
// of any shape is read (parsed, and its value references resolved, as every
// look-up of a setting does) in well under a second. Each shape below
// stresses one part of the reader with a text of about 1 MB.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/status.h"
#include "ini/ini.h"

namespace {

constexpr size_t kSize = size_t{1} << 20;

// The shipped program reads 1 MB in well under a second. Unoptimised code
// is a few times slower and code under the sanitizers more than ten times;
// their bounds still lie far below what a shape that takes quadratic time
// would need.
#if defined(__SANITIZE_ADDRESS__)
#define KORDO_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORDO_SANITIZED_BUILD 1
#endif
#endif
#if defined(KORDO_SANITIZED_BUILD)
constexpr double kLimitSeconds = 30.0;
#elif !defined(__OPTIMIZE__)
constexpr double kLimitSeconds = 10.0;
#else
constexpr double kLimitSeconds = 1.0;
#endif

// Repeats piece(i) for i = 0, 1, ... until the text holds kSize bytes.
std::string Fill(std::string text, const std::function<std::string(size_t)>& piece,
                 const std::string& tail = "") {
  for (size_t i = 0; text.size() < kSize; ++i) text += piece(i);
  return text + tail;
}

struct Shape {
  std::string name;
  std::string text;
  bool reads = true;  // false: the read fails, with an error
};

// A value of many references to one key that adds almost as much as the
// reading allows, and then goes through every further resolving step: each
// step works on the whole grown value.
std::string GrownValue() {
  const std::string reference = "%(b)s";
  const size_t count = kSize / reference.size();
  const size_t per_reference = ini::kMaxReferenceGrowth / count;
  // b = "%(c000)s" and padding: each reference to b grows the value by
  // per_reference - 1 bytes in the first step, and by nothing later.
  const size_t padding = per_reference > 4 ? per_reference - 4 : 0;
  std::string text = "[s]\nb = %(c000)s" + std::string(padding, 'x') + "\n";
  char name[8];
  for (int i = 0; i < 110; ++i) {
    std::snprintf(name, sizeof name, "c%03d", i);
    text += std::string(name) + " = %(c";
    std::snprintf(name, sizeof name, "%03d", i + 1);
    text += std::string(name) + ")s\n";
  }
  text += "v = ";
  for (size_t i = 0; i < count; ++i) text += reference;
  return text + "\n";
}

// One value that takes all 99 resolving steps, each over the whole value.
std::string DistinctReferences() {
  std::string text = "[s]\n";
  for (int i = 0; i < 99; ++i) text += "k" + std::to_string(i) + " = v\n";
  return Fill(
      text + "all = ", [](size_t i) { return "%(k" + std::to_string(i % 99) + ")s"; }, "\n");
}

std::vector<Shape> Shapes() {
  const auto same = [](const std::string& s) { return [s](size_t) { return s; }; };
  const auto number = [](size_t i) { return std::to_string(i); };
  return {
      {"long value", Fill("k = ", same("a"))},
      {"long value of white space", Fill("k = a", same("\xE3\x80\x80"), "b\n")},
      {"long comment after a value", Fill("k = a #", same("#;"))},
      {"long key name", Fill("", same("k"), " = v\n")},
      {"long section name", Fill("[", same("s"), "]\nk = v\n")},
      {"many keys under one long section name",
       Fill("[" + std::string(kSize / 2, 's') + "]\n",
            [&](size_t i) { return "k" + number(i) + " = v\n"; })},
      {"many sections", Fill("", [&](size_t i) { return "[s" + number(i) + "]\nk = v\n"; })},
      {"one section header repeated",
       Fill("", [&](size_t i) { return "[s]\nk" + number(i) + " = v\n"; })},
      {"many keys", Fill("[s]\n", [&](size_t i) { return "k" + number(i) + " = v\n"; })},
      {"many numbered keys", Fill("[s]\n", same("- = v\n"))},
      {"long continuation chain", Fill("k = a\\\n", same("b\\\n"), "\n")},
      {"continuation of bare backslashes", Fill("k = \\\n", same("\\\n"), "\n")},
      {"long quoted value over many lines", Fill("k = `\n", same("a\n"), "`\n")},
      {"unclosed quoted value", Fill("k = \"\"\"\n", same("line\n")), false},
      {"many references to one key", Fill("base = /opt\n[s]\nk = ", same("%(base)s"), "\n")},
      {"many keys, each the start of a chain of references",
       Fill("[s]\n",
            [&](size_t i) { return "k" + number(i) + " = %(k" + number(i + 1) + ")s\n"; })},
      {"99 distinct references, repeated over one long value", DistinctReferences()},
      {"references that are never found", Fill("[s]\nk = ", same("%(missing)s"), "\n")},
      {"openings without a close", Fill("[s]\nk = ", same("%("), "\n")},
      {"references that double the value",
       Fill("[s]\nk0 = x\n",
            [&](size_t i) {
              const std::string prev = "%(k" + number(i) + ")s";
              return "k" + number(i + 1) + " = " + prev + prev + "\n";
            }),
       false},
      {"references grown to the limit, then resolved again and again", GrownValue()},
      {"many dots in a section name", Fill("[", same("a."), "a]\nk = %(missing)s\n")},
      {"many dotted sections",
       Fill("", [&](size_t i) { return "[a" + std::string(i % 64, '.') + "]\nk = %(x)s\n"; })},
      {"sections nested a thousand deep, each looking through all above it",
       Fill("",
            [&](size_t i) {
              std::string name = "a";
              for (size_t d = 0; d < i; ++d) name += ".a";
              return "[" + name + "]\nk = %(x)s\n";
            })},
  };
}

// The processor time of this process, which other programs on a busy
// machine don't add to.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

TEST(SettingsShapesTest, OneMegabyteOfAnyShapeReadsInWellUnderASecond) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    ASSERT_GE(shape.text.size(), kSize);
    ASSERT_LT(shape.text.size(), kSize + kSize / 8);
    const double start = CpuSeconds();
    const base::Result<ini::Document> doc = ini::Read(shape.text);
    const double took = CpuSeconds() - start;
    EXPECT_EQ(doc.ok(), shape.reads) << (doc.ok() ? "" : doc.error().text().substr(0, 200));
    EXPECT_LT(took, kLimitSeconds);
    size_t keys = 0;
    if (doc.ok()) {
      for (const ini::Section& section : doc.value().sections) keys += section.keys.size();
    }
    std::printf("%-62s %6.3f s, %6zu keys\n", shape.name.c_str(), took, keys);
  }
}

}  // namespace
