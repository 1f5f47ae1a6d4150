#!/usr/bin/env python3
"""Checks that the code keeps its structure: which headers each part of src/ may include, and
that no function of the run's layers grows past 80 lines. Run by CTest (test "structure").

Usage: check_structure.py SRC_FOLDER
       check_structure.py --self-test
Prints every breach and exits 1 when there is one. --self-test checks that breaches made on
purpose in a folder of its own are found, and that the same folder without them passes.
"""
import re
import sys
import tempfile
from pathlib import Path

# The headers of the run that only its owners use: a driver has its host, a window or the
# command line has the session.
RUN_INSIDE = [
    "collection/RunController.h",
    "collection/RunTasks.h",
    "collection/RunReport.h",
    "collection/RecordIntake.h",
    "collection/VerificationGuard.h",
    "collection/TaskPlanner.h",
]
# The store's classes; its plain values (store/TaskReport.h, store/StoreProblem.h) may be used
# by whoever shows them.
STORE_CLASSES = [
    "store/TaskStore.h",
    "store/RecordWriter.h",
    "store/RunHistory.h",
    "store/StoreSnapshot.h",
    "store/SqliteDb.h",
    "store/StoreFile.h",
]

# For each part: the include prefixes it may use (besides its own folder), and the headers it
# must not use although their folder is allowed.
RULES = {
    "common": ([], []),
    "store": (["common/"], []),
    "regions": (["common/"], []),
    "merge": (["store/", "common/"], []),
    "queue": (["store/", "common/"], []),
    "collection": (["merge/", "store/", "regions/", "common/"], []),
    "sources": (["sources/", "collection/", "regions/", "common/"],
                RUN_INSIDE + ["collection/Lane.cpp"]),
    "export": (["merge/", "store/", "common/"], []),
    "update": (["common/"], []),
    "session": (["sources/", "collection/", "merge/", "queue/", "store/", "regions/", "export/", "common/"], []),
    "ui": (["ui/", "session/", "collection/", "merge/", "queue/", "store/", "sources/SourceTable.h", "regions/",
            "export/", "update/", "common/"],
           RUN_INSIDE + STORE_CLASSES + ["collection/Lane.h", "session/SessionTestSeam.h"]),
    "app": (["app/", "ui/", "session/", "collection/", "merge/", "queue/", "store/", "sources/SourceTable.h",
             "regions/", "export/", "update/", "common/"],
            RUN_INSIDE + STORE_CLASSES + ["collection/Lane.h", "session/SessionTestSeam.h"]),
}

# The parts whose functions stay short.
SHORT_FUNCTIONS = ["merge", "collection", "sources", "session", "app"]
MAX_FUNCTION_LINES = 80

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def part_of(path: Path, src: Path) -> str:
    return path.relative_to(src).parts[0]


def check_includes(path: Path, src: Path, breaches: list) -> None:
    part = part_of(path, src)
    if part not in RULES:
        return
    allowed, forbidden = RULES[part]
    own = part + "/"
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        header = match.group(1)
        # The generated version header lies in the build folder.
        if "/" not in header:
            continue
        if header in forbidden:
            breaches.append(f"{path}:{number}: {part}/ must not include {header}")
        elif not header.startswith(own) and not any(header.startswith(a) for a in allowed):
            breaches.append(f"{path}:{number}: {part}/ must not include {header}")


def check_function_lengths(path: Path, breaches: list) -> None:
    """Functions are clang-formatted: a definition's body opens with a '{' alone on a line at
    column 0 and closes with the next '}' at column 0."""
    lines = path.read_text(encoding="utf-8").splitlines()
    start = None
    for number, line in enumerate(lines, 1):
        if line == "{":
            start = number
        elif line.startswith("}") and start is not None:
            # A namespace or class closes with "}" followed by a comment or ";".
            if line == "}":
                length = number - start - 1
                if length > MAX_FUNCTION_LINES:
                    name = lines[start - 2].strip() if start >= 2 else "?"
                    breaches.append(f"{path}:{start - 1}: {name} has {length} lines "
                                    f"(at most {MAX_FUNCTION_LINES})")
            start = None


def breaches_in(src: Path) -> list:
    breaches: list = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        check_includes(path, src, breaches)
        if part_of(path, src) in SHORT_FUNCTIONS and path.suffix == ".cpp":
            check_function_lengths(path, breaches)
    return breaches


def self_test() -> int:
    """A driver that reaches the controller, a window that opens the store, a session that
    includes a window and an 81-line function are found; fine code is not."""
    long_body = "\n".join("    ++x;" for _ in range(81))
    files = {
        "sources/web/Bad.cpp": '#include "collection/RunController.h"\n',
        "ui/Bad.cpp": '#include "store/TaskStore.h"\n#include "store/TaskReport.h"\n',
        "session/Bad.cpp": '#include "ui/MainWindow.h"\n',
        "collection/Long.cpp": "void f()\n{\n" + long_body + "\n}\n",
        "collection/Fine.cpp": '#include "store/TaskStore.h"\nvoid g()\n{\n    ++x;\n}\n',
        "app/Fine.cpp": '#include "session/CollectionSession.h"\n#include "ProgramVersion.h"\n',
    }
    expected = ["sources/web/Bad.cpp:1", "ui/Bad.cpp:1", "session/Bad.cpp:1",
                "collection/Long.cpp:1"]
    with tempfile.TemporaryDirectory() as folder:
        src = Path(folder).resolve()
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text, encoding="utf-8")
        found = breaches_in(src)
    missed = [e for e in expected if not any(e in b for b in found)]
    extra = [b for b in found if not any(e in b for e in expected)]
    for line in missed:
        print("not found:", line)
    for line in extra:
        print("found wrongly:", line)
    return 1 if missed or extra else 0


def main() -> int:
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    breaches = breaches_in(Path(sys.argv[1]).resolve())
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())
