#!/usr/bin/env python3
"""Checks that every source file under src/ includes only headers of its own
library or of the libraries below it, so the one-way layering of the build
cannot be broken by an include that happens to compile.

    check_layers.py <src folder>

Prints each offending include and exits 1 if there is any."""
import pathlib
import re
import sys

# Library folder -> the library folders it may include (besides its own).
BELOW = {
    "base": [],
    "json": ["base"],
    "text": ["base"],
    "core": ["base", "json", "text"],
    "cypher/parser": ["base", "json"],
    "cypher/validate": ["base", "json", "cypher/parser"],
    "cypher/entry": ["base", "json", "cypher/parser", "cypher/validate"],
    "cypher/value": ["base", "json", "text"],
    "cypher/temporal": ["base", "json", "text", "cypher/value"],
    "cypher/eval": ["base", "json", "text", "core", "cypher/parser",
                    "cypher/value", "cypher/temporal"],
    "cypher/plan": ["base", "json", "text", "core", "cypher/parser",
                    "cypher/validate", "cypher/value"],
    "cypher/procedures": ["base", "json", "text", "core", "cypher/parser",
                          "cypher/value", "cypher/temporal", "cypher/eval"],
    "io/parquet": ["base", "json"],
    "io": ["base", "json", "text", "core", "io/parquet"],
}
# exec and the module may use everything below them.
BELOW["cypher/exec"] = sorted({x for v in BELOW.values() for x in v} | set(BELOW))
BELOW["python"] = sorted(set(BELOW["cypher/exec"]) | {"cypher/exec"})

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def library_of(path: str):
    """The longest library folder that holds `path` (relative to src/)."""
    best = None
    for lib in BELOW:
        if path == lib or path.startswith(lib + "/"):
            if best is None or len(lib) > len(best):
                best = lib
    return best


def main() -> int:
    src = pathlib.Path(sys.argv[1])
    bad = []
    for f in sorted(src.rglob("*")):
        if f.suffix not in (".h", ".cpp", ".inc"):
            continue
        rel = f.relative_to(src).as_posix()
        lib = library_of(rel)
        if lib is None:
            bad.append(f"{rel}: not in any library folder")
            continue
        allowed = set(BELOW[lib]) | {lib}
        for inc in INCLUDE.findall(f.read_text(errors="replace")):
            target = library_of(inc)
            if target is None:
                continue  # a header beside the file, or generated
            if target not in allowed:
                bad.append(f"{rel}: includes {inc} ({lib} may not use {target})")
    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
