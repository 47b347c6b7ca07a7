#!/usr/bin/env python3
"""Writes src/base/unicode_tables.inc from the Unicode Character Database.

Reads UnicodeData.txt and PropList.txt (Debian's unicode-data package puts
them in /usr/share/unicode) and writes three sorted range tables that
src/base/unicode.cpp searches by bisection:

  printable   general categories L*, M*, N*, P* and S* (the ASCII space is
              handled in code); split into a 16-bit table for the Basic
              Multilingual Plane and a 32-bit table above it.
  lower case  the simple lower-case mapping (UnicodeData field 13), as runs
              of characters that share one offset and are spaced 1 or 2
              apart (A..Z, or the alternating upper/lower pairs of Latin
              Extended-A).
  white space the White_Space property of PropList.txt.

The generated file is checked in; the build never runs this script.

Usage: tools/gen_unicode_tables.py [--ucd DIR] [--out FILE]
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_UCD = "/usr/share/unicode"
DEFAULT_OUT = os.path.join(HERE, "..", "src", "base", "unicode_tables.inc")

PRINTABLE_MAJOR = ("L", "M", "N", "P", "S")
MAX_RUNE = 0x10FFFF
LINE_WIDTH = 100


def read_unicode_data(path):
    """Yields (code point, general category, simple lower-case mapping or None).

    Expands the <..., First> / <..., Last> pairs that stand for whole blocks
    (CJK ideographs, Hangul syllables, private use and the like).
    """
    first = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                raise ValueError(f"{path}: unexpected line: {line!r}")
            cp = int(fields[0], 16)
            name, category, lower = fields[1], fields[2], fields[13]
            lower_cp = int(lower, 16) if lower else None
            if name.endswith(", First>"):
                first = (cp, category)
                continue
            if name.endswith(", Last>"):
                if first is None or first[1] != category:
                    raise ValueError(f"{path}: block end without start: {line!r}")
                for c in range(first[0], cp + 1):
                    yield c, category, None
                first = None
                continue
            yield cp, category, lower_cp


def read_white_space(path):
    """The code points with the White_Space property, and the file's version."""
    version = None
    points = []
    pattern = re.compile(r"^([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*White_Space\s*(?:#|$)")
    with open(path, encoding="utf-8") as f:
        for line in f:
            if version is None:
                m = re.match(r"#\s*PropList-(\d+\.\d+\.\d+)\.txt", line)
                if m:
                    version = m.group(1)
            m = pattern.match(line)
            if m:
                lo = int(m.group(1), 16)
                hi = int(m.group(2), 16) if m.group(2) else lo
                points.extend(range(lo, hi + 1))
    if version is None:
        raise ValueError(f"{path}: no version line")
    return sorted(points), version


def to_ranges(points):
    """Sorted code points as a list of inclusive (lo, hi) ranges."""
    ranges = []
    for cp in points:
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1][1] = cp
        else:
            ranges.append([cp, cp])
    return [tuple(r) for r in ranges]


def lower_runs(mappings):
    """Groups (code point, lower) pairs into (lo, hi, stride, delta) runs.

    Every code point lo, lo + stride, ..., hi maps to itself plus delta; the
    code points between them are left alone. A run grows greedily while the
    offset stays the same and the spacing is 1 or 2.
    """
    runs = []
    for cp, lower in mappings:
        delta = lower - cp
        if runs:
            lo, hi, stride, d = runs[-1]
            gap = cp - hi
            if d == delta and (stride == gap or (lo == hi and gap in (1, 2))):
                runs[-1] = (lo, cp, gap, d)
                continue
        runs.append((cp, cp, 1, delta))
    return runs


def check_lower_runs(runs, mappings):
    """Expands the runs again and compares them with the source mapping."""
    expanded = {}
    for lo, hi, stride, delta in runs:
        for cp in range(lo, hi + 1, stride):
            expanded[cp] = cp + delta
    if expanded != dict(mappings):
        raise AssertionError("lower-case runs do not reproduce the mapping")


def pack_rows(items, indent="    "):
    """Joins items into lines of at most LINE_WIDTH columns."""
    lines = []
    line = indent
    for item in items:
        piece = item + ","
        if line != indent and len(line) + 1 + len(piece) > LINE_WIDTH:
            lines.append(line)
            line = indent
        line = line + (" " if line != indent else "") + piece
    if line != indent:
        lines.append(line)
    return "\n".join(lines)


def render(version, print16, print32, lower, space):
    out = []
    out.append("// Generated by tools/gen_unicode_tables.py from UnicodeData.txt and PropList.txt")
    out.append(f"// of the Unicode Character Database, version {version}. Do not edit by hand;")
    out.append("// to regenerate: python3 tools/gen_unicode_tables.py")
    out.append("//")
    out.append("// Included by src/base/unicode.cpp alone; every table is sorted and its")
    out.append("// ranges are inclusive and do not overlap.")
    out.append("")
    out.append("// clang-format off")
    out.append("")
    out.append("// Printable in the Basic Multilingual Plane: general categories L, M, N, P, S.")
    out.append(f"constexpr Range16 kPrint16[] = {{  // {len(print16)} ranges")
    out.append(pack_rows(f"{{0x{lo:04X}, 0x{hi:04X}}}" for lo, hi in print16))
    out.append("};")
    out.append("")
    out.append("// Printable above the Basic Multilingual Plane.")
    out.append(f"constexpr Range32 kPrint32[] = {{  // {len(print32)} ranges")
    out.append(pack_rows(f"{{0x{lo:05X}, 0x{hi:05X}}}" for lo, hi in print32))
    out.append("};")
    out.append("")
    out.append("// Simple lower-case mapping: lo, lo + stride, ..., hi map to themselves plus")
    out.append("// delta; the characters between them map to themselves.")
    out.append(f"constexpr LowerRun kLower[] = {{  // {len(lower)} runs")
    out.append(pack_rows(f"{{0x{lo:04X}, 0x{hi:04X}, {stride}, {delta}}}"
                         for lo, hi, stride, delta in lower))
    out.append("};")
    out.append("")
    out.append("// White_Space.")
    out.append(f"constexpr Range16 kWhiteSpace[] = {{  // {len(space)} ranges")
    out.append(pack_rows(f"{{0x{lo:04X}, 0x{hi:04X}}}" for lo, hi in space))
    out.append("};")
    out.append("")
    out.append("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", default=DEFAULT_UCD,
                        help="folder holding UnicodeData.txt and PropList.txt")
    parser.add_argument("--out", default=DEFAULT_OUT, help="file to write")
    args = parser.parse_args()

    printable = []
    mappings = []
    for cp, category, lower in read_unicode_data(os.path.join(args.ucd, "UnicodeData.txt")):
        if category[0] in PRINTABLE_MAJOR:
            printable.append(cp)
        if lower is not None and lower != cp:
            mappings.append((cp, lower))
    space, version = read_white_space(os.path.join(args.ucd, "PropList.txt"))

    ranges = to_ranges(printable)
    print16 = [r for r in ranges if r[1] <= 0xFFFF]
    print32 = [r for r in ranges if r[0] > 0xFFFF]
    if len(print16) + len(print32) != len(ranges):
        raise AssertionError("a printable range crosses U+FFFF")
    if any(hi > 0xFFFF for _, hi in to_ranges(space)):
        raise AssertionError("white space above U+FFFF does not fit the 16-bit table")

    runs = lower_runs(mappings)
    check_lower_runs(runs, mappings)

    text = render(version, print16, print32, runs, to_ranges(space))
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    print(f"wrote {os.path.normpath(args.out)}: Unicode {version}, "
          f"{len(print16)}+{len(print32)} printable ranges, {len(runs)} lower-case runs "
          f"for {len(mappings)} characters, {len(to_ranges(space))} white-space ranges",
          file=sys.stderr)


if __name__ == "__main__":
    main()
