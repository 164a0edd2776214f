#!/usr/bin/env python3
"""Checks that the application's include lines point only downwards.

The layer table in docs/ARCHITECTURE.md (the table after the line "<!-- layer table -->") gives every
folder of app/ a level; a folder covers its sub-folders unless the table names them too, and a file the
table names has a level of its own. A file may
include a header of its own level or below; including one of a higher level is a violation. A file in a
folder the table does not cover is an error, so a new folder has to be placed in the table. The
"Never includes" column lists header prefixes a level may not include at all (for example a client).

    check-layers.py [REPOSITORY]

Prints every violation as "file:line: text" and exits 1 when there is one.
"""

import pathlib
import re
import sys

MARKER = "<!-- layer table -->"
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
SOURCE_SUFFIXES = {".cpp", ".h"}


class TableError(Exception):
    pass


def read_table(doc):
    """Returns {folder: (level, [forbidden prefixes])} from the table after the marker."""
    lines = doc.read_text(encoding="utf-8").splitlines()
    try:
        start = lines.index(MARKER) + 1
    except ValueError:
        raise TableError(f"{doc}: no line {MARKER!r} before the layer table")
    rows = []
    for line in lines[start:]:
        if not line.strip():
            if rows:
                break
            continue
        if not line.lstrip().startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    if len(rows) < 3:
        raise TableError(f"{doc}: the layer table has no rows")
    header = [cell.lower() for cell in rows[0]]
    try:
        level_col = header.index("level")
        folders_col = header.index("folders")
    except ValueError:
        raise TableError(f"{doc}: the layer table needs the columns Level and Folders")
    never_col = header.index("never includes") if "never includes" in header else None
    table = {}
    for row in rows[2:]:
        try:
            level = int(row[level_col])
        except (ValueError, IndexError):
            raise TableError(f"{doc}: a layer table row without a level: {' | '.join(row)}")
        never = re.findall(r"`([^`]+)`", row[never_col]) if never_col is not None else []
        for folder in re.findall(r"`([^`]+)`", row[folders_col]):
            table[folder.rstrip("/")] = (level, never)
    return table


def layer_of(path, table):
    """The table entry covering `path` (a file or header path relative to the repository): the file
    itself when the table names it, else the nearest folder; None when nothing covers it."""
    if path in table:
        return path
    folder = pathlib.PurePosixPath(path).parent
    while True:
        key = str(folder)
        if key in table:
            return key
        if key in (".", ""):
            return None
        folder = folder.parent


def check(repo):
    repo = pathlib.Path(repo)
    table = read_table(repo / "docs" / "ARCHITECTURE.md")
    roots = sorted({folder.split("/")[0] for folder in table})
    problems = []
    for root in roots:
        for file in sorted((repo / root).rglob("*")):
            if file.suffix not in SOURCE_SUFFIXES or not file.is_file():
                continue
            relative = file.relative_to(repo).as_posix()
            own = layer_of(relative, table)
            # A folder is covered by its own entry or an ancestor's, never by the bare root's alone
            # (the root's entry holds only the files directly in it).
            if own is None or (own == root and file.parent != repo / root):
                problems.append(f"{relative}:1: its folder is not in the layer table of docs/ARCHITECTURE.md")
                continue
            level, never = table[own]
            text = file.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                for prefix in never:
                    if header.startswith(prefix):
                        problems.append(f"{relative}:{number}: {line.strip()} ({own} never includes {prefix})")
                if not header.startswith(tuple(root + "/" for root in roots)):
                    continue
                target = layer_of(header, table)
                if target is None:
                    continue
                if table[target][0] > level:
                    problems.append(f"{relative}:{number}: {line.strip()} ({own}, level {level}, includes "
                                    f"{target}, level {table[target][0]})")
    return problems


def main(argv):
    repo = argv[1] if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    try:
        problems = check(repo)
    except TableError as error:
        print(f"check-layers: {error}", file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) break the layers of docs/ARCHITECTURE.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
