#!/usr/bin/env python3
"""The include graph check on small trees: it finds what it must and only that."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "include_graph.py")


def run(files, extra=()):
    with tempfile.TemporaryDirectory() as src:
        for name, includes in files.items():
            path = os.path.join(src, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write("#pragma once\n")
                for target in includes:
                    f.write('#include "%s"\n' % target)
                f.write("#include <vector>\n")
        done = subprocess.run([sys.executable, SCRIPT, src, "--quiet", *extra], capture_output=True, text=True)
        return done.returncode, done.stdout


CASES = [
    # (what, files, exit status, lines the output must hold)
    ("a layered tree",
     {"core/A.h": [], "core/A.cpp": ["core/A.h"], "sql/B.h": ["core/A.h"],
      "sql/B.cpp": ["sql/B.h", "core/A.h"], "main.cpp": ["sql/B.h"]},
     0, []),
    ("two sources that include each other's header",
     {"sql/A.h": [], "sql/A.cpp": ["sql/A.h", "sql/B.h"], "sql/B.h": [],
      "sql/B.cpp": ["sql/B.h", "sql/A.h"]},
     1, ["circle between files: sql/A, sql/B",
         "sql/A -> sql/B  (src/sql/A.cpp:3)", "sql/B -> sql/A  (src/sql/B.cpp:3)"]),
    ("a circle of three files through headers",
     {"x/A.h": ["x/B.h"], "x/B.h": ["x/C.h"], "x/C.h": ["x/A.h"]},
     1, ["circle between files: x/A, x/B, x/C"]),
    ("folders in a circle, files not",
     {"core/A.h": [], "core/A.cpp": ["core/A.h", "app/V.h"], "app/V.h": ["core/B.h"],
      "core/B.h": []},
     1, ["circle between folders: app, core",
         "app -> core  (src/app/V.h:2 includes core/B)",
         "core -> app  (src/core/A.cpp:3 includes app/V)"]),
    ("a subfolder counts as its top folder",
     {"app/qt/W.cpp": ["sql/S.h"], "sql/S.h": [], "sql/S.cpp": ["sql/S.h", "app/V.h"],
      "app/V.h": []},
     1, ["circle between folders: app, sql"]),
    ("an include of something not in the tree is no edge",
     {"a/A.h": ["gtest/gtest.h", "b/B.h"], "b/B.h": ["a/Missing.h"]},
     0, []),
]

# (what, files, the layers, exit status, lines the output must hold)
LAYER_CASES = [
    ("folders of one layer may include each other",
     {"core/A.h": [], "core/A.cpp": ["core/A.h", "app/V.h"], "app/V.h": ["core/B.h"],
      "core/B.h": []},
     ["--layer", "base=app,core"], 0, []),
    ("a layer hides no circle between its files",
     {"app/V.h": ["core/B.h"], "core/B.h": ["app/V.h"]},
     ["--layer", "base=app,core"], 1, ["circle between files: app/V, core/B"]),
    ("a folder above a layer that it includes and that includes it is a circle",
     {"app/V.h": ["sql/S.h"], "sql/S.h": [], "sql/S.cpp": ["sql/S.h", "core/B.h"], "core/B.h": []},
     ["--layer", "base=app,core"], 1, ["circle between folders: base, sql"]),
]


def main():
    failed = 0
    cases = [(what, files, [], status, lines) for what, files, status, lines in CASES]
    for what, files, layers, status, lines in cases + LAYER_CASES:
        code, out = run(files, layers)
        problems = []
        if code != status:
            problems.append("exit %d, expected %d" % (code, status))
        problems += ["missing line: " + line for line in lines if line not in out]
        if problems:
            failed += 1
            print("FAIL %s:\n  %s\n--- output:\n%s" % (what, "\n  ".join(problems), out))
        else:
            print("ok   %s" % what)
    code, _ = run({})
    if code != 2:
        failed += 1
        print("FAIL an empty tree is no pass: exit %d" % code)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
