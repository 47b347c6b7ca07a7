// The settings reader takes time linear in its input, whatever the shape of
// the text: each shape below stresses one part of the reader (parsing, and
// the resolving of value references that every look-up of a setting does).
// Each shape is read at two sizes, and the processor time it takes may grow
// about as much as the text does, far less than the square of that growth
// that a quadratic reader would need. Processor time, and the best of a few
// reads, so that other programs on a busy machine count for little.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/status.h"
#include "ini/ini.h"

namespace {

// The large text is kGrowth times the small one. A linear reader takes about
// kGrowth times as long on it, a quadratic one kGrowth * kGrowth times; the
// bound lies between, at half the quadratic growth: caches and allocation
// make a large read dearer per byte (up to twice as dear here).
constexpr size_t kSmall = size_t{128} << 10;
constexpr size_t kGrowth = 8;
constexpr size_t kLarge = kSmall * kGrowth;
constexpr double kMaxTimeGrowth = kGrowth * kGrowth / 2.0;
// Each measurement is the best of kRounds rounds of reads, each round
// repeating the read for at least kRoundSeconds of processor time.
constexpr int kRounds = 3;
constexpr double kRoundSeconds = 0.02;

// Repeats piece(i) for i = 0, 1, ... until the text holds size bytes.
std::string Fill(size_t size, std::string text, const std::function<std::string(size_t)>& piece,
                 const std::string& tail = "") {
  for (size_t i = 0; text.size() < size; ++i) text += piece(i);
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
std::string GrownValue(size_t size) {
  const std::string reference = "%(b)s";
  const size_t count = size / reference.size();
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
std::string DistinctReferences(size_t size) {
  std::string text = "[s]\n";
  for (int i = 0; i < 99; ++i) text += "k" + std::to_string(i) + " = v\n";
  return Fill(
      size, text + "all = ", [](size_t i) { return "%(k" + std::to_string(i % 99) + ")s"; }, "\n");
}

std::vector<Shape> Shapes(size_t size) {
  const auto same = [](const std::string& s) { return [s](size_t) { return s; }; };
  const auto number = [](size_t i) { return std::to_string(i); };
  return {
      {"long value", Fill(size, "k = ", same("a"))},
      {"long value of white space", Fill(size, "k = a", same("\xE3\x80\x80"), "b\n")},
      {"long comment after a value", Fill(size, "k = a #", same("#;"))},
      {"long key name", Fill(size, "", same("k"), " = v\n")},
      {"long section name", Fill(size, "[", same("s"), "]\nk = v\n")},
      {"many keys under one long section name",
       Fill(size, "[" + std::string(size / 2, 's') + "]\n",
            [&](size_t i) { return "k" + number(i) + " = v\n"; })},
      {"many sections", Fill(size, "", [&](size_t i) { return "[s" + number(i) + "]\nk = v\n"; })},
      {"one section header repeated",
       Fill(size, "", [&](size_t i) { return "[s]\nk" + number(i) + " = v\n"; })},
      {"many keys", Fill(size, "[s]\n", [&](size_t i) { return "k" + number(i) + " = v\n"; })},
      {"many numbered keys", Fill(size, "[s]\n", same("- = v\n"))},
      {"long continuation chain", Fill(size, "k = a\\\n", same("b\\\n"), "\n")},
      {"continuation of bare backslashes", Fill(size, "k = \\\n", same("\\\n"), "\n")},
      {"long quoted value over many lines", Fill(size, "k = `\n", same("a\n"), "`\n")},
      {"unclosed quoted value", Fill(size, "k = \"\"\"\n", same("line\n")), false},
      {"many references to one key", Fill(size, "base = /opt\n[s]\nk = ", same("%(base)s"), "\n")},
      {"many keys, each the start of a chain of references",
       Fill(size, "[s]\n",
            [&](size_t i) { return "k" + number(i) + " = %(k" + number(i + 1) + ")s\n"; })},
      {"99 distinct references, repeated over one long value", DistinctReferences(size)},
      {"references that are never found", Fill(size, "[s]\nk = ", same("%(missing)s"), "\n")},
      {"openings without a close", Fill(size, "[s]\nk = ", same("%("), "\n")},
      {"references that double the value",
       Fill(size, "[s]\nk0 = x\n",
            [&](size_t i) {
              const std::string prev = "%(k" + number(i) + ")s";
              return "k" + number(i + 1) + " = " + prev + prev + "\n";
            }),
       false},
      {"references grown to the limit, then resolved again and again", GrownValue(size)},
      {"many dots in a section name", Fill(size, "[", same("a."), "a]\nk = %(missing)s\n")},
      {"many dotted sections",
       Fill(size, "",
            [&](size_t i) { return "[a" + std::string(i % 64, '.') + "]\nk = %(x)s\n"; })},
      {"sections nested a thousand deep, each looking through all above it",
       Fill(size, "",
            [&](size_t i) {
              std::string name = "a";
              for (size_t d = 0; d < i; ++d) name += ".a";
              return "[" + name + "]\nk = %(x)s\n";
            })},
  };
}

// The processor time of this process, which other programs on a busy
// machine don't add to.
double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The processor time one read of the shape's text takes: reads repeated
// until their time can be told from the clock's and the machine's jitter,
// and the best of a few such rounds.
double TimePerRead(const Shape& shape) {
  double best = 0;
  for (int round = 0; round < kRounds; ++round) {
    const double start = CpuSeconds();
    double took = 0;
    int reads = 0;
    do {
      const base::Result<ini::Document> doc = ini::Read(shape.text);
      ++reads;
      took = CpuSeconds() - start;
    } while (took < kRoundSeconds);
    const double per_read = took / reads;
    best = round == 0 ? per_read : std::min(best, per_read);
  }
  return best;
}

TEST(SettingsShapesTest, ReadingTimeGrowsLinearlyWithTheText) {
  const std::vector<Shape> small = Shapes(kSmall);
  const std::vector<Shape> large = Shapes(kLarge);
  ASSERT_EQ(small.size(), large.size());
  for (size_t i = 0; i < small.size(); ++i) {
    SCOPED_TRACE(large[i].name);
    ASSERT_GE(large[i].text.size(), kLarge);
    ASSERT_LT(large[i].text.size(), kLarge + kLarge / 8);
    for (const Shape* shape : {&small[i], &large[i]}) {
      const base::Result<ini::Document> doc = ini::Read(shape->text);
      EXPECT_EQ(doc.ok(), shape->reads) << (doc.ok() ? "" : doc.error().text().substr(0, 200));
    }
    const double small_time = TimePerRead(small[i]);
    const double large_time = TimePerRead(large[i]);
    std::printf("%-62s %9.3f ms -> %9.3f ms\n", large[i].name.c_str(), small_time * 1e3,
                large_time * 1e3);
    EXPECT_LT(large_time, small_time * kMaxTimeGrowth)
        << "the text grew " << kGrowth << " times, the time it takes " << large_time / small_time
        << " times";
  }
}

}  // namespace
