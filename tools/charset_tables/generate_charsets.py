#!/usr/bin/env python3
"""Writes the character sets of src/charsets: one table source a set, and the registry.

The pairs come from Python's own codecs (an independent source: the unit tests check the
tables against glibc's iconv). ISO sets keep only the positions 0xA0-0xFF, so the C1
controls are never mapped; Windows-1252 keeps 0x80-0xFF. Positions the codec leaves
undefined are absent. Python's iso8859_7 codec is the 2003 edition (euro, drachma and
ypogegrammeni at 0xA4, 0xA5 and 0xAA).

Besides the tables it writes registry.h (the constructors and the list of sets with their
names), keys.h (the registry keys) and tables.cmake (the table sources to build).

Usage, from the repository root; the committed sources were produced by exactly this:
    python3 tools/charset_tables/generate_charsets.py src/charsets
"""

import codecs
import os
import re
import sys
from typing import NamedTuple


class Aliases(NamedTuple):
    """A set's other names, by where each comes from."""

    iana: tuple = ()     # the IANA character-sets registry (names and aliases)
    windows: tuple = ()  # Windows code page identifiers
    python: tuple = ()   # Python's codec aliases (checked against codecs.lookup below)


class Charset(NamedTuple):
    file: str           # the table's source, src/charsets/<file>.cpp
    key: str            # the registry key; the constructor is new<key>Converter
    name: str           # the canonical name: the IANA preferred name
    codec: str          # the Python codec that gives the pairs
    converter_id: str   # the converter's display name, quoted by error texts
    first_byte: int     # positions below it are never mapped
    pair_count: int     # what the codec must give, to catch a changed codec
    aliases: Aliases


# The registry, in key order: keys are consecutive, and there is no ISO-8859-12, so
# ISO-8859-13 has key 11. A new set is one more line here; then run the generator.
# Names are compared without regard to case, hyphens and underscores, so an alias that
# differs from another name only in those (ISO_8859-15, iso8859_15) is not listed.
SETS = [
    Charset("part1", "ISO_8859_1", "ISO-8859-1", "iso8859_1", "Latin-1/ISO-8859-1", 0xA0, 96, Aliases(
        iana=("ISO_8859-1:1987", "iso-ir-100", "latin1", "l1", "IBM819", "CP819", "csISOLatin1"),
        windows=("cp28591",))),
    Charset("part2", "ISO_8859_2", "ISO-8859-2", "iso8859_2", "Latin-2/ISO-8859-2", 0xA0, 96, Aliases(
        iana=("ISO_8859-2:1987", "iso-ir-101", "latin2", "l2", "csISOLatin2"), windows=("cp28592",))),
    Charset("part3", "ISO_8859_3", "ISO-8859-3", "iso8859_3", "Latin-3/ISO-8859-3", 0xA0, 89, Aliases(
        iana=("ISO_8859-3:1988", "iso-ir-109", "latin3", "l3", "csISOLatin3"), windows=("cp28593",))),
    Charset("part4", "ISO_8859_4", "ISO-8859-4", "iso8859_4", "Latin-4/ISO-8859-4", 0xA0, 96, Aliases(
        iana=("ISO_8859-4:1988", "iso-ir-110", "latin4", "l4", "csISOLatin4"), windows=("cp28594",))),
    Charset("part5", "ISO_8859_5", "ISO-8859-5", "iso8859_5", "Cyrillic/ISO-8859-5", 0xA0, 96, Aliases(
        iana=("ISO_8859-5:1988", "iso-ir-144", "cyrillic", "csISOLatinCyrillic"), windows=("cp28595",))),
    Charset("part6", "ISO_8859_6", "ISO-8859-6", "iso8859_6", "Arabic/ISO-8859-6", 0xA0, 51, Aliases(
        iana=("ISO_8859-6:1987", "iso-ir-127", "ECMA-114", "ASMO-708", "arabic", "csISOLatinArabic"),
        windows=("cp28596",))),
    Charset("part7", "ISO_8859_7", "ISO-8859-7", "iso8859_7", "Greek/ISO-8859-7", 0xA0, 93, Aliases(
        iana=("ISO_8859-7:1987", "iso-ir-126", "ELOT_928", "ECMA-118", "greek", "greek8", "csISOLatinGreek"),
        windows=("cp28597",))),
    Charset("part8", "ISO_8859_8", "ISO-8859-8", "iso8859_8", "Hebrew/ISO-8859-8", 0xA0, 60, Aliases(
        iana=("ISO_8859-8:1988", "iso-ir-138", "hebrew", "csISOLatinHebrew"), windows=("cp28598",))),
    Charset("part9", "ISO_8859_9", "ISO-8859-9", "iso8859_9", "Latin-5/ISO-8859-9", 0xA0, 96, Aliases(
        iana=("ISO_8859-9:1989", "iso-ir-148", "latin5", "l5", "csISOLatin5"), windows=("cp28599",))),
    Charset("part10", "ISO_8859_10", "ISO-8859-10", "iso8859_10", "Latin-6/ISO-8859-10", 0xA0, 96, Aliases(
        iana=("ISO_8859-10:1992", "iso-ir-157", "latin6", "l6", "csISOLatin6"))),
    Charset("part11", "ISO_8859_11", "ISO-8859-11", "iso8859_11", "Thai/ISO-8859-11", 0xA0, 88, Aliases(
        python=("iso_8859_11_2001", "thai"))),
    Charset("part13", "ISO_8859_13", "ISO-8859-13", "iso8859_13", "Latin-7/ISO-8859-13", 0xA0, 96, Aliases(
        iana=("csISO885913",), windows=("cp28603",), python=("latin7", "l7"))),
    Charset("part14", "ISO_8859_14", "ISO-8859-14", "iso8859_14", "Latin-8/ISO-8859-14", 0xA0, 96, Aliases(
        iana=("ISO_8859-14:1998", "iso-ir-199", "latin8", "l8", "iso-celtic", "csISO885914"))),
    Charset("part15", "ISO_8859_15", "ISO-8859-15", "iso8859_15", "Latin-9/ISO-8859-15", 0xA0, 96, Aliases(
        iana=("Latin-9", "csISO885915"), windows=("cp28605",), python=("l9",))),
    Charset("part16", "ISO_8859_16", "ISO-8859-16", "iso8859_16", "Latin-10/ISO-8859-16", 0xA0, 96, Aliases(
        iana=("ISO_8859-16:2001", "iso-ir-226", "latin10", "l10", "csISO885916"))),
    Charset("windows1252", "Windows1252", "windows-1252", "cp1252", "Windows-1252/CP-11252", 0x80, 123, Aliases(
        iana=("cswindows1252",), windows=("cp1252",))),
]

SOURCE_NOTES = {
    "iana": "IANA",
    "windows": "Windows code page",
    "python": "Python's codecs",
}

GENERATED = "generated by tools/charset_tables/generate_charsets.py; edit the generator, not this file."


def name_key(name):
    """How the registry compares names: lower case, without hyphens and underscores."""
    return re.sub(r"[-_]", "", name.lower())


def check_names():
    """Every name leads to one set and is listed once; Python's aliases lead to the codec."""
    owner = {}
    for charset in SETS:
        for source, names in charset.aliases._asdict().items():
            for name in names:
                try:
                    known_as = codecs.lookup(name).name
                except LookupError:
                    if source == "python":
                        sys.exit(f"{name}: listed as Python's, but Python's codecs do not know it")
                    continue
                if known_as != codecs.lookup(charset.codec).name:
                    sys.exit(f"{name}: listed for {charset.name}, but Python's codecs take it for {known_as}")
        for name in (charset.name, *sum(charset.aliases, ())):
            key = name_key(name)
            if key in owner:
                sys.exit(f"{name} ({charset.name}) and {owner[key]} are the same name")
            owner[key] = f"{name} ({charset.name})"


def pairs_of(codec, first_byte):
    """(byte, code point) for every position from first_byte that the codec defines."""
    pairs = []
    for byte in range(first_byte, 0x100):
        try:
            text = bytes([byte]).decode(codec)
        except UnicodeDecodeError:
            continue
        pairs.append((byte, ord(text)))
    return pairs


def rows_of(pairs):
    """Groups the pairs by rows of eight byte positions, each with the range it covers."""
    rows = {}
    for byte, code_point in pairs:
        rows.setdefault(byte & ~7, []).append((byte, code_point))
    for start in sorted(rows):
        cells = ", ".join(f"{{0x{b:02X}, 0x{c:04X}}}" for b, c in rows[start])
        yield f"    {cells},  // 0x{start:02X}-0x{start + 7:02X}"


def table_source(charset):
    pairs = pairs_of(codecs.lookup(charset.codec).name, charset.first_byte)
    if len(pairs) != charset.pair_count:
        sys.exit(f"{charset.file}: {len(pairs)} pairs from {charset.codec}, expected {charset.pair_count}")
    return [
        f"// {charset.name}: the pairs of Python's {charset.codec} codec; {GENERATED}",
        '#include "charsets/registry.h"',
        "",
        "namespace charsets {",
        "",
        "namespace {",
        "",
        f"// Byte and code point of every position from 0x{charset.first_byte:02X} that the set assigns.",
        "constexpr Pair kPairs[] = {",
        *rows_of(pairs),
        "};",
        "",
        "}  // namespace",
        "",
        f'Converter new{charset.key}Converter() {{ return Converter("{charset.converter_id}", kPairs); }}',
        "",
        "}  // namespace charsets",
    ]


def keys_header():
    return [
        f"// charsets: the registry's keys, one a character set; {GENERATED}",
        "#pragma once",
        "",
        "namespace charsets {",
        "",
        "// Consecutive, in the order of the generator's list: there is no ISO-8859-12, so",
        "// ISO-8859-13 has key 11.",
        *(f"inline constexpr int {charset.key} = {key};" for key, charset in enumerate(SETS)),
        "",
        "// How many sets the registry holds: every key is below it.",
        f"inline constexpr int kConverterCount = {len(SETS)};",
        "",
        "}  // namespace charsets",
    ]


def alias_lines(aliases):
    """The aliases as initialiser lines, one a source, each saying where its names come from."""
    groups = [(", ".join(f'"{name}"' for name in names) + ",", SOURCE_NOTES[source])
              for source, names in aliases._asdict().items() if names]
    width = max(len(text) for text, _ in groups)
    return [f"         {text:<{width}}  // {note}" for text, note in groups]


def registry_header():
    most_aliases = max(len(sum(charset.aliases, ())) for charset in SETS)
    entries = []
    for charset in SETS:
        entries.append(f'    {{{charset.key}, new{charset.key}Converter, "{charset.name}",  // {charset.file}.cpp')
        if any(charset.aliases):
            entries += ["     {", *alias_lines(charset.aliases), "     }},"]
        else:
            entries.append("     {}},")
    return [
        f"// charsets: the registry's list of character sets, with their names; {GENERATED}",
        "// A set goes by its canonical name (ISO-8859-15), the source of its table (part15.cpp),",
        "// that source's constructor (newISO_8859_15Converter) and its key (ISO_8859_15).",
        "#pragma once",
        "",
        "#include <array>",
        "#include <string_view>",
        "",
        '#include "charsets/charsets.h"',
        "",
        "namespace charsets {",
        "",
        *(f"Converter new{charset.key}Converter();" for charset in SETS),
        "",
        "// One set of the registry. Its aliases (as many as the slots hold, up to the first empty",
        "// one) differ from its name and from each other in more than case, hyphens and",
        "// underscores, and from every name of every other set.",
        "struct Charset {",
        "  int key;",
        "  Converter (*make)();",
        "  std::string_view name;",
        f"  std::array<std::string_view, {most_aliases}> aliases;",
        "};",
        "",
        "inline constexpr Charset kCharsets[] = {",
        *entries,
        "};",
        "",
        "}  // namespace charsets",
    ]


def tables_cmake():
    return [
        f"# The table sources of the character sets; {GENERATED}",
        "set(charsets_table_sources",
        *(f"  {charset.file}.cpp" for charset in SETS),
        ")",
    ]


def write(folder, name, lines):
    with open(os.path.join(folder, name), "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) != 2:
        sys.exit(f"usage: {argv[0]} FOLDER  (src/charsets)")
    folder = argv[1]
    check_names()
    for charset in SETS:
        write(folder, f"{charset.file}.cpp", table_source(charset))
    write(folder, "keys.h", keys_header())
    write(folder, "registry.h", registry_header())
    write(folder, "tables.cmake", tables_cmake())


if __name__ == "__main__":
    main(sys.argv)
