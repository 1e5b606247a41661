#!/usr/bin/env python3
"""Checks the layer rules of the sources, which the compiler cannot see since
every library shares one include root:

  - a file includes only its own folder and the folders its library links
    (src/<folder>/CMakeLists.txt, followed through), and those links point
    down the layers only;
  - the front ends (cli/, ui/) reach the book through the service only: no
    include of data/ or migration/, no call of db() or repo();
  - SQL is written in data/ only (no SQL in a string literal elsewhere).

Usage: check_layers.py <src folder>. Prints one line per fault, exit 1 when
there is any.
"""
import os
import re
import sys

# Bottom to top. A library may link only libraries of a lower rank.
RANKS = {
    "domain": 0,
    "seed": 1,
    "data": 2,
    "importers": 3,
    "migration": 4,
    "reports": 5,
    "documents": 6,
    "service": 7,
    "cli": 8,
    "ui": 8,
}
FRONT_ENDS = {"cli", "ui"}
# What a front end never includes even though its service links it.
FRONT_END_BANNED = {"data", "migration"}
SQL_FOLDER = "data"
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".cc", ".hh")

LIBRARY = re.compile(r"ledrino_library\(\s*ledrino_(\w+)((?:\s+[^\s()]+)*)\s*\)", re.S)
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)
BOOK_ACCESS = re.compile(r"(?:\.|->)\s*(db|repo)\s*\(\s*\)")
SQL_PATTERNS = [
    re.compile(r"\bSELECT\b"),
    re.compile(r"\bselect\b.*\bfrom\b", re.S),
    re.compile(r"\bINSERT\s+(?:OR\s+\w+\s+)?INTO\b", re.I),
    re.compile(r"\bUPDATE\s+\w+\s+SET\b", re.I),
    re.compile(r"\bDELETE\s+FROM\b", re.I),
    re.compile(r"\b(?:CREATE|DROP|ALTER)\s+(?:TEMP\s+|TEMPORARY\s+|UNIQUE\s+)?"
               r"(?:TABLE|INDEX|TRIGGER|VIEW)\b", re.I),
    re.compile(r"\bPRAGMA\b", re.I),
    re.compile(r"\bBEGIN\s+(?:IMMEDIATE|EXCLUSIVE|DEFERRED|TRANSACTION)\b", re.I),
    re.compile(r"\b(?:SAVEPOINT|RELEASE\s+SAVEPOINT|ROLLBACK\s+TO)\b"),
]
RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}


def read_graph(src):
    """{folder: set of folders it links directly}, from the CMake files."""
    graph = {}
    for folder in sorted(os.listdir(src)):
        cmake = os.path.join(src, folder, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        with open(cmake, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        # The folder's library, whatever its name (ledrino_cli_code for cli/).
        for _, deps in LIBRARY.findall(text):
            graph.setdefault(folder, set()).update(
                d[len("ledrino_"):] for d in deps.split()
                if d.startswith("ledrino_") and d[len("ledrino_"):] in RANKS)
    return graph


def allowed_folders(graph):
    """{folder: folders its files may include}: its own and every linked one."""
    allowed = {}
    for folder in graph:
        seen, todo = {folder}, [folder]
        while todo:
            for dep in graph.get(todo.pop(), ()):
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        if folder in FRONT_ENDS:
            seen -= FRONT_END_BANNED
        allowed[folder] = seen
    return allowed


def scan(text):
    """The code with comments and literals blanked (lines kept), and the
    string literals as (line, text), adjacent literals joined into one."""
    code = []
    literals = []
    i, n, line = 0, len(text), 1
    pending = None  # [line, text] of a literal that the next one may continue

    def flush():
        nonlocal pending
        if pending is not None:
            literals.append(tuple(pending))
            pending = None

    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            code.append(c)
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blanked = text[i:j]
            line += blanked.count("\n")
            code.append("\n" * blanked.count("\n") or " ")
            i = j
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            # A number, with its digit separators (1'000) and exponent signs.
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] in "._'" or
                             (text[j] in "+-" and text[j - 1] in "eEpP")):
                j += 1
            code.append(text[i:j])
            i = j
        elif c.isalpha() or c == "_":
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            word = text[i:j]
            if j < n and text[j] == '"' and word in RAW_PREFIXES:
                open_paren = text.find("(", j + 1)
                delimiter = text[j + 1:open_paren]
                end = text.find(")" + delimiter + '"', open_paren + 1)
                end = n if end < 0 else end
                body = text[open_paren + 1:end]
                if pending is None:
                    pending = [line, ""]
                pending[1] += body
                line += body.count("\n")
                code.append("\n" * body.count("\n") + '""')
                i = end + len(delimiter) + 2
            else:
                # A literal's prefix (u8, L) stays with the literal that follows.
                if j < n and text[j] in "\"'" and word in ("u8", "u", "U", "L"):
                    i = j
                    continue
                flush()
                code.append(word)
                i = j
        elif c == '"' or c == "'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            body = text[i + 1:j]
            if c == '"':
                if pending is None:
                    pending = [line, ""]
                pending[1] += body
            code.append(c + c)
            i = j + 1
        else:
            if not c.isspace():
                flush()
            code.append(c)
            i += 1
    flush()
    return "".join(code), literals


def line_of(text, index):
    return text.count("\n", 0, index) + 1


def check_file(src, path, folder, allowed):
    faults = []
    rel = os.path.relpath(path, src)
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()

    for match in INCLUDE.finditer(text):
        target = match.group(1)
        local = os.path.normpath(os.path.join(os.path.dirname(path), target))
        if not os.path.exists(local) and not target.startswith("."):
            local = os.path.normpath(os.path.join(src, target))
        resolved = local
        inside = os.path.relpath(resolved, src)
        if inside.startswith(".."):
            continue
        included = inside.split(os.sep)[0]
        if included not in RANKS or folder is None:
            continue
        if included not in allowed.get(folder, {folder}):
            why = ("a front end reaches the book through service/ only"
                   if folder in FRONT_ENDS and included in FRONT_END_BANNED
                   else f"{folder}/ does not link {included}/")
            faults.append(f"{rel}:{line_of(text, match.start())}: includes "
                          f"\"{target}\" ({why})")

    code, literals = scan(text)
    if folder != SQL_FOLDER:
        for line, literal in literals:
            if any(p.search(literal) for p in SQL_PATTERNS):
                shown = " ".join(literal.split())[:60]
                faults.append(f"{rel}:{line}: SQL outside data/: \"{shown}\"")
    if folder in FRONT_ENDS:
        for match in BOOK_ACCESS.finditer(code):
            faults.append(f"{rel}:{line_of(code, match.start())}: calls {match.group(1)}() "
                          f"(a front end reaches the book through service/ only)")
    return faults


def check(src):
    graph = read_graph(src)
    faults = []
    for folder, deps in sorted(graph.items()):
        for dep in sorted(deps):
            if RANKS[dep] >= RANKS[folder]:
                faults.append(f"{folder}/CMakeLists.txt: ledrino_{folder} links ledrino_{dep}, "
                              f"which is not below it")
    allowed = allowed_folders(graph)
    for root, dirs, files in os.walk(src):
        dirs.sort()
        rel = os.path.relpath(root, src)
        top = None if rel == "." else rel.split(os.sep)[0]
        if top is not None and top not in RANKS:
            faults.append(f"{rel}: a folder that belongs to no layer")
            dirs[:] = []
            continue
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                # The program's entry (src/main.cpp) is a front end of its own.
                folder = top if top is not None else "cli"
                faults.extend(check_file(src, os.path.join(root, name), folder, allowed))
    return faults


def main(argv):
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: check_layers.py <src folder>", file=sys.stderr)
        return 2
    faults = check(argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the layer rules", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
