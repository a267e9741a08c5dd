#!/usr/bin/env python3
"""Holds vqxmark's includes to its wing order.

tools/vqxmark/CMakeLists.txt names the wings, lowest first (VQXMARK_WINGS).
A file of a wing includes the tool's headers by wing ("input/wavreader.h"),
and only those of its own wing and of the wings below it; within a wing no
file's includes lead back to it (a header and its source count as one file).
Prints each include that breaks this and exits 1; exits 0 when there is none.
Checks the tree it lies in, or the one given as its argument.
"""
import os
import re
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
TOOL = os.path.join(ROOT, "tools", "vqxmark")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def wing_order():
    with open(os.path.join(TOOL, "CMakeLists.txt"), encoding="utf-8") as cmake:
        found = re.search(r"set\(VQXMARK_WINGS ([^)]*)\)", cmake.read())
    if not found:
        sys.exit("tools/vqxmark/CMakeLists.txt: no set(VQXMARK_WINGS ...)")
    return found.group(1).split()


def tool_files(wings):
    """(path relative to the tool, its wing's rank; main.cpp above every wing)."""
    for name in sorted(os.listdir(TOOL)):
        path = os.path.join(TOOL, name)
        if os.path.isdir(path):
            if name not in wings:
                yield name, None
                continue
            for file in sorted(os.listdir(path)):
                if file.endswith((".h", ".cpp")):
                    yield f"{name}/{file}", wings.index(name)
        elif name.endswith((".h", ".cpp")):
            yield name, len(wings)


def unit(file):
    return os.path.splitext(file)[0]


def cycles(uses):
    """Each include that closes a loop of units, found by a depth-first walk."""
    state = {}

    def walk(node, path):
        state[node] = "open"
        for used in sorted(uses.get(node, ())):
            if state.get(used) == "open":
                loop = path[path.index(used):] + [used]
                yield f"tools/vqxmark/{node}: includes {used}.h, which leads back to it: " + " -> ".join(loop)
            elif used not in state:
                yield from walk(used, path + [used])
        state[node] = "done"

    for node in sorted(uses):
        if node not in state:
            yield from walk(node, [node])


def problems():
    wings = wing_order()
    files = list(tool_files(wings))
    headers = {os.path.basename(f): f for f, _ in files if f.endswith(".h")}
    uses = {}
    for file, rank in files:
        if rank is None:
            yield f"tools/vqxmark/{file}: a folder that is no wing in VQXMARK_WINGS"
            continue
        with open(os.path.join(TOOL, file), encoding="utf-8") as source:
            text = source.read()
        for included in INCLUDE.findall(text):
            parts = included.split("/")
            if len(parts) == 1:
                if included in headers:
                    yield f"tools/vqxmark/{file}: includes \"{included}\" without its wing ({headers[included]})"
                continue
            if parts[0] not in wings:
                continue
            if wings.index(parts[0]) > rank:
                yield f"tools/vqxmark/{file}: includes \"{included}\" from a higher wing"
            if unit(included) != unit(file):
                uses.setdefault(unit(file), set()).add(unit(included))
    yield from cycles(uses)


def main():
    found = list(problems())
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
