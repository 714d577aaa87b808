#!/usr/bin/env python3
"""Writes ui/kit/ui_messages.cpp, the three message tables, from their lists.

Usage: scripts/gen_ui_messages.py LISTS OUTPUT

LISTS is a text file with one section per table. A section starts with the line
    The entries of `g_UiMessages`:
(likewise `g_HelpLines`, `g_SaveMessages`) and holds one line per entry or run of entries:
    - 12 "text"          the text of entry 12
    - 84..85: empty      empty texts
    - 261: no text ...   a null entry
A line starting with "**" ends the section. Inside the quotes, \\n is a line break, \\e the
escape byte 0x1B, and a backslash before any other character is a plain backslash. Entries 499
and 500 of g_UiMessages (the FAQ page address, plain and in full-width characters) are ours and
come from FAQ_ADDRESS below.

The output is UTF-8; the compiler turns it into code page 932. Every text must be encodable in
code page 932. The script also prints each table's digest (FNV-1a 64 over each entry's code
page 932 bytes and a terminating zero, a null entry as the single byte 0xFF), which the
table test compares with what the compiler made.
"""
import re
import sys

TABLES = [("g_UiMessages", 557), ("g_HelpLines", 96), ("g_SaveMessages", 37)]
FAQ_ADDRESS = "http://www.orvantide3.example/faq/"
EMPTY, NULL = "", None


def full_width(text):
    return "".join(chr(ord(c) + 0xFEE0) if "!" <= c <= "~" else c for c in text)


OURS = {("g_UiMessages", 499): FAQ_ADDRESS, ("g_UiMessages", 500): full_width(FAQ_ADDRESS)}


def decode_notation(quoted):
    out, i = [], 0
    while i < len(quoted):
        c = quoted[i]
        if c == "\\" and i + 1 < len(quoted) and quoted[i + 1] in "ne":
            out.append("\n" if quoted[i + 1] == "n" else "\x1b")
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out)


ENTRY = re.compile(r'^- (\d+)(?:\.\.(\d+))?(.*)$')


def parse(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    tables, current = {}, None
    for line in lines:
        start = re.match(r"^The entries of `(\w+)`:", line)
        if start:
            current = tables.setdefault(start.group(1), {})
            name = start.group(1)
            continue
        if current is None:
            continue
        if line.startswith("**"):
            current = None
            continue
        m = ENTRY.match(line)
        if not m:
            continue
        first = int(m.group(1))
        last = int(m.group(2)) if m.group(2) else first
        rest = m.group(3)
        if rest.startswith(' "') and rest.endswith('"'):
            value = decode_notation(rest[2:-1])
        elif rest == ": empty":
            value = EMPTY
        elif rest.startswith(": no text"):
            value = NULL
        elif (name, first) in OURS and first == last:
            value = OURS[(name, first)]
        else:
            sys.exit(f"{name} {first}: cannot read {rest!r}")
        for i in range(first, last + 1):
            if i in current:
                sys.exit(f"{name} {i}: listed twice")
            current[i] = value
    return tables


def literal(text):
    if text is None:
        return "nullptr"
    out = []
    for c in text:
        if c == "\n":
            out.append("\\n")
        elif c == "\x1b":
            # Octal: a hexadecimal escape would take the C of "\eC1" as one of its digits.
            out.append("\\033")
        elif c in '"\\':
            out.append("\\" + c)
        else:
            out.append(c)
    return '"' + "".join(out) + '"'


def digest(entries):
    h = 0xCBF29CE484222325
    for text in entries:
        data = b"\xff" if text is None else text.encode("cp932") + b"\0"
        for byte in data:
            h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tables = parse(sys.argv[1])
    out = [
        "// The fixed texts of the menus, dialogs, settings pages, online screens and the help bar,",
        "// by number. Generated once by scripts/gen_ui_messages.py; the texts are UTF-8 here and",
        "// code page 932 in the program.",
        "// clang-format off",
        '#include "ui/kit/ui_messages.h"',
        "",
    ]
    for name, count in TABLES:
        entries = tables.get(name, {})
        missing = [i for i in range(count) if i not in entries]
        extra = [i for i in entries if i >= count]
        if missing or extra:
            sys.exit(f"{name}: missing {missing[:5]} beyond {extra[:5]}")
        ordered = [entries[i] for i in range(count)]
        for i, text in enumerate(ordered):
            if text is not None:
                try:
                    text.encode("cp932")
                except UnicodeEncodeError as e:
                    sys.exit(f"{name} {i}: not in code page 932: {e}")
        size = count + 1 if name == "g_SaveMessages" else count
        out.append(f"const char* const {name}[{size}] = {{")
        for i, text in enumerate(ordered):
            out.append(f"    /* {i} */ {literal(text)},")
        if name == "g_SaveMessages":
            out.append("    nullptr,")
        out.append("};")
        out.append("")
        print(f"{name}: digest 0x{digest(ordered):016X}")
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
