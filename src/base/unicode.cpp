/*
 * Decodes and encodes UTF-8 and answers lower-case, printable and white-space questions from
 * sorted range tables. ToLower steps through a text by the size DecodeRune returns. Table lookups
 * go through Floor, a binary search for the last entry whose lo is not above the rune. ASCII is
 * answered before any table is touched.
 */
#include "base/unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace base {

namespace {

struct Range16 {
  uint16_t lo;
  uint16_t hi;
};

struct Range32 {
  char32_t lo;
  char32_t hi;
};

// Each rune in [lo, hi] whose distance from lo is a multiple of stride maps to rune + delta; with
// lo 0x100, stride 2 and delta 1, 0x102 gives 0x103 while 0x103 stays as it is.
struct LowerRun {
  char32_t lo;
  char32_t hi;
  uint8_t stride;
  int32_t delta;
};

#include "base/unicode_tables.inc"

// The entry of a table sorted by lo whose lo is the greatest not above r, or
// nullptr when r lies before the first entry.
template <class Entry, size_t N>
const Entry* Floor(const Entry (&table)[N], char32_t r) {
  // upper_bound finds the first entry whose lo is above r, and the entry before it is the floor;
  // for los 10, 20 and 30 and r 25, that is the entry at 20.
  const Entry* it = std::upper_bound(std::begin(table), std::end(table), r,
                                     [](char32_t value, const Entry& e) { return value < e.lo; });
  return it == std::begin(table) ? nullptr : it - 1;
}

template <class Range, size_t N>
bool InRanges(const Range (&table)[N], char32_t r) {
  const Range* range = Floor(table, r);
  // The floor's lo is not above r, so only hi decides.
  return range != nullptr && r <= range->hi;
}

constexpr bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

constexpr Rune kInvalid{kRuneError, 1};

}  // namespace

Rune DecodeRune(std::string_view text, size_t pos) {
  if (pos >= text.size()) return {kRuneError, 0};
  const size_t avail = text.size() - pos;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  // C0 and C1 could only start overlong two-byte forms; F5..FF start nothing.
  if (b0 < 0xC2 || b0 > 0xF4) return kInvalid;
  if (b0 < 0xE0) {
    if (avail < 2 || !IsContinuation(byte(1))) return kInvalid;
    // Five bits come from the lead byte and six from the next: C3 A9 gives 0x3 << 6 | 0x29 = 0xE9.
    return {static_cast<char32_t>((b0 & 0x1FU) << 6 | (byte(1) & 0x3FU)), 2};
  }
  // The second byte's range rules out overlong forms (after E0 and F0),
  // surrogates (after ED) and values above U+10FFFF (after F4).
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  // The second byte is checked here against the narrowed range; every later byte is checked only
  // as a continuation.
  if (avail < 2 || byte(1) < lo || byte(1) > hi) return kInvalid;
  if (b0 < 0xF0) {
    if (avail < 3 || !IsContinuation(byte(2))) return kInvalid;
    return {static_cast<char32_t>((b0 & 0x0FU) << 12 | (byte(1) & 0x3FU) << 6 | (byte(2) & 0x3FU)),
            3};
  }
  if (avail < 4 || !IsContinuation(byte(2)) || !IsContinuation(byte(3))) return kInvalid;
  return {static_cast<char32_t>((b0 & 0x07U) << 18 | (byte(1) & 0x3FU) << 12 |
                                (byte(2) & 0x3FU) << 6 | (byte(3) & 0x3FU)),
          4};
}

void AppendRune(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out.push_back(static_cast<char>(rune));
    return;
  }
  if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > kMaxRune) rune = kRuneError;
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (rune < 0x800) {
    // Two bytes hold 11 bits: 0xE9 gives 0xC0 | 0x3 and 0x80 | 0x29, which is C3 A9.
    put(0xC0 | rune >> 6);
    put(0x80 | (rune & 0x3F));
  } else if (rune < 0x10000) {
    put(0xE0 | rune >> 12);
    put(0x80 | (rune >> 6 & 0x3F));
    put(0x80 | (rune & 0x3F));
  } else {
    put(0xF0 | rune >> 18);
    put(0x80 | (rune >> 12 & 0x3F));
    put(0x80 | (rune >> 6 & 0x3F));
    put(0x80 | (rune & 0x3F));
  }
}

char32_t ToLowerRune(char32_t rune) {
  if (rune < 0x80) return (rune >= 'A' && rune <= 'Z') ? rune + ('a' - 'A') : rune;
  const LowerRun* run = Floor(kLower, rune);
  // A rune that lies before every run, past its run's hi, or off its stride has no lower case here
  // and is returned as it is.
  if (run == nullptr || rune > run->hi || (rune - run->lo) % run->stride != 0) return rune;
  return static_cast<char32_t>(static_cast<int32_t>(rune) + run->delta);
}

std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
      ++i;
      continue;
    }
    const Rune rune = DecodeRune(text, i);
    // A non-ASCII rune of one byte is an invalid byte: it stays as it is.
    const char32_t lower = rune.size == 1 ? rune.value : ToLowerRune(rune.value);
    // Runes that don't change are copied as their own bytes, so invalid bytes are not turned into
    // U+FFFD.
    if (lower == rune.value) {
      out.append(text.substr(i, rune.size));
    } else {
      AppendRune(out, lower);
    }
    i += rune.size;
  }
  return out;
}

bool IsPrint(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  if (rune <= 0xFFFF) return InRanges(kPrint16, rune);
  return InRanges(kPrint32, rune);
}

bool IsSpace(char32_t rune) {
  if (rune < 0x100) {
    return rune == ' ' || (rune >= '\t' && rune <= '\r') || rune == 0x85 || rune == 0xA0;
  }
  return rune <= 0xFFFF && InRanges(kWhiteSpace, rune);
}

}  // namespace base
