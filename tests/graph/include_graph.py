#!/usr/bin/env python3
"""The include graph of src/: no circle between files, none between folders.

Reads every #include "..." in the sources under SRC (default: the src folder
beside this tests folder). A header and the source file of the same name are
one file here (sql/LogStatus.h and sql/LogStatus.cpp are sql/LogStatus): a
source that includes another's header depends on all of it. A folder is a
top-level folder of src (src/app/qt counts as app); the entry points at the
top of src belong to no folder. Folders named in a --layer count as one
folder between folders (their files are still checked one by one).

Prints every circle found, each as a path through the includes that make it
(file, the line, the file it includes), and exits 1 when there is one, 0 when
there is none. With --quiet only the circles are printed.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inc")


def unit_of(relative):
    """sql/LogStatus.cpp -> sql/LogStatus"""
    stem, _ = os.path.splitext(relative)
    return stem.replace(os.sep, "/")


def folder_of(unit):
    return unit.split("/", 1)[0] if "/" in unit else None


def read_graph(src):
    """Edges between units, each with the include line that makes it."""
    units = set()
    edges = defaultdict(dict)  # unit -> {included unit: "file:line"}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            unit = unit_of(relative)
            units.add(unit)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    # Includes are written from src/; one relative to the
                    # including file is taken as that.
                    if not os.path.exists(os.path.join(src, target)):
                        beside = os.path.join(os.path.dirname(relative), target)
                        if os.path.exists(os.path.join(src, beside)):
                            target = beside
                        else:
                            continue  # not one of ours (a generated or a system header)
                    included = unit_of(os.path.normpath(target))
                    if included != unit:
                        edges[unit].setdefault(included, "src/%s:%d" % (relative.replace(os.sep, "/"), number))
    return units, edges


def strongly_connected(nodes, edges):
    """Tarjan's components, iteratively; only those with a circle."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return sorted(found)


def shortest_circle(component, edges):
    """A shortest circle through the component's first member, within it."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for child in sorted(edges.get(node, {})):
            if child not in members:
                continue
            if child == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if child not in previous:
                previous[child] = node
                queue.append(child)
    return component + [start]


def report(kind, components, edges):
    """Each circle, then every other include within its members: cutting the
    circle shown may leave another through them."""
    for component in components:
        print("circle between %s: %s" % (kind, ", ".join(component)))
        circle = shortest_circle(component, edges)
        shown = set(zip(circle, circle[1:]))
        for a, b in zip(circle, circle[1:]):
            print("  %s -> %s  (%s)" % (a, b, edges[a][b]))
        others = [(a, b) for a in component for b in sorted(edges.get(a, {}))
                  if b in component and (a, b) not in shown]
        if others:
            print("  and within them:")
            for a, b in others:
                print("    %s -> %s  (%s)" % (a, b, edges[a][b]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("src", nargs="?", default=os.path.join(here, "..", "..", "src"))
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--layer", action="append", default=[], metavar="NAME=F1,F2,...",
                        help="folders that form one layer: between folders they count as one")
    args = parser.parse_args()
    layer_of = {}
    for spec in args.layer:
        name, _, members = spec.partition("=")
        if not name or not members:
            print("a layer is NAME=FOLDER,FOLDER,...: %s" % spec, file=sys.stderr)
            return 2
        for member in members.split(","):
            layer_of[member] = name
    src = os.path.normpath(args.src)
    if not os.path.isdir(src):
        print("no such folder: %s" % src, file=sys.stderr)
        return 2

    units, edges = read_graph(src)
    if not units:
        print("no sources under %s" % src, file=sys.stderr)
        return 2
    folders = set()
    folder_edges = defaultdict(dict)
    for unit, included in edges.items():
        for other, where in included.items():
            a, b = folder_of(unit), folder_of(other)
            a, b = layer_of.get(a, a), layer_of.get(b, b)
            if a is None or b is None or a == b:
                continue
            folders.update((a, b))
            folder_edges[a].setdefault(b, "%s includes %s" % (where, other))

    file_circles = strongly_connected(units, edges)
    folder_circles = strongly_connected(folders, folder_edges)
    report("files", file_circles, edges)
    report("folders", folder_circles, folder_edges)
    if not args.quiet:
        print("%d files, %d folders; circles: %d between files, %d between folders"
              % (len(units), len(folders), len(file_circles), len(folder_circles)))
    return 1 if file_circles or folder_circles else 0


if __name__ == "__main__":
    sys.exit(main())
