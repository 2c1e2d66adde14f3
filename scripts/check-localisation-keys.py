#!/usr/bin/env python3
"""Every literal key the program looks up must have an entry in the English table.

Walks the C++ sources under the given folders, finds each lookup whose first argument is a string
literal (QvStringGetLocalizeNSString, QvStringCopyLocalizeString, QvLocalizedPrompt, the sidebar's
QvSidebarLocalised), and reports every key that resources/localisation/en.tsv does not hold, with its
file and line. Keys handed over in variables (data tables of menus, alerts and row texts) are
checked by the tests that walk those tables.

Exit status: 0 when every key is there, 1 when one is missing, 2 when the table cannot be read.
"""

import argparse
import pathlib
import re
import sys

LOOKUPS = ("QvStringGetLocalizeNSString", "QvStringCopyLocalizeString", "QvLocalizedPrompt", "QvSidebarLocalised")
CALL = re.compile(r"\b(" + "|".join(LOOKUPS) + r")\s*\(\s*\"((?:[^\"\\]|\\.)*)\"")


def read_table(path):
    keys = set()
    with open(path, encoding="utf-8") as table:
        for line in table:
            line = line.rstrip("\n")
            if not line or line.startswith("#") or "\t" not in line:
                continue
            keys.add(line.split("\t", 1)[0])
    return keys


def literal_keys(root):
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in CALL.finditer(text):
            line = text.count("\n", 0, match.start()) + 1
            yield path, line, match.group(2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", required=True, help="the English table (en.tsv)")
    parser.add_argument("folders", nargs="+", help="source folders to walk")
    arguments = parser.parse_args()
    try:
        known = read_table(arguments.table)
    except OSError as error:
        print(f"cannot read the table {arguments.table}: {error}", file=sys.stderr)
        return 2
    missing = 0
    checked = 0
    for folder in arguments.folders:
        for path, line, key in literal_keys(pathlib.Path(folder)):
            checked += 1
            if key not in known:
                missing += 1
                print(f"{path}:{line}: unknown key '{key}'")
    print(f"{checked} keys checked, {missing} unknown")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
