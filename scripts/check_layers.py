#!/usr/bin/env python3
"""Checks that the sources form layers that depend one way.

    python3 scripts/check_layers.py [SRC]     check SRC (default: src/)
    python3 scripts/check_layers.py --self-test

Every source file lies in one layer folder of SRC; LAYERS lists them from
the bottom up. The public header tarvo.h lies in SRC itself, below every
layer: it includes no header of SRC, and every layer may include it. Its
source tarvo_lib.cpp, the library's entry points, lies in SRC too, one
layer above PUBLIC_ABOVE. A quoted include names the folder of the header
("net/graph.h"; "tarvo.h" for the public header), the header exists, and
its layer is the includer's own or one below it. A unit (a header with the source file of the same
name) may include another unit of its folder, but the units of a folder
include each other without a circle. Fails with one line per fault.
"""
import os
import re
import sys
import tempfile

LAYERS = ["base", "perm", "net", "align", "score", "search", "run", "cli"]
PUBLIC_HEADER = "tarvo.h"
ENTRY_SOURCE = "tarvo_lib.cpp"
PUBLIC_ABOVE = "run"
SOURCE_SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def source_files(src):
    """Every .h and .cpp below src, as paths relative to it."""
    found = []
    for folder, _, names in os.walk(src):
        for name in names:
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(folder, name), src))
    return sorted(found)


def unit_of(path):
    return os.path.splitext(path)[0]


def find_circle(edges):
    """A list of units that include each other in a circle, or None."""
    state = {}
    stack = []

    def visit(unit):
        state[unit] = "open"
        stack.append(unit)
        for other in sorted(edges.get(unit, ())):
            if state.get(other) == "open":
                return stack[stack.index(other):] + [other]
            if other not in state:
                circle = visit(other)
                if circle:
                    return circle
        stack.pop()
        state[unit] = "done"
        return None

    for unit in sorted(edges):
        if unit not in state:
            circle = visit(unit)
            if circle:
                return circle
    return None


def layer_of(path):
    """(name, rank) of the layer a path (relative to SRC) lies in, or None."""
    parts = path.replace(os.sep, "/").split("/")
    if parts == [PUBLIC_HEADER]:
        return "public", -1
    if parts == [ENTRY_SOURCE]:
        return "entry", LAYERS.index(PUBLIC_ABOVE) + 0.5
    if len(parts) == 2 and parts[0] in LAYERS:
        return parts[0], LAYERS.index(parts[0])
    return None


def check(src):
    """The faults of the tree at src, one message each."""
    faults = []
    files = source_files(src)
    edges = {}
    count = 0
    for path in files:
        if not layer_of(path):
            faults.append("%s: not in a layer folder (%s)" % (path, ", ".join(LAYERS)))
            continue
        layer, rank = layer_of(path)
        with open(os.path.join(src, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            count += 1
            name = m.group(1)
            where = "%s:%d" % (path, number)
            if not layer_of(name):
                faults.append('%s: include "%s" does not name a layer folder' % (where, name))
                continue
            if not os.path.isfile(os.path.join(src, name)):
                faults.append('%s: include "%s" names no header of %s' % (where, name, src))
                continue
            target, target_rank = layer_of(name)
            if target_rank > rank:
                faults.append('%s: include "%s" goes up from %s to %s' % (where, name, layer,
                                                                         target))
                continue
            if target == layer and unit_of(name) != unit_of(path):
                edges.setdefault(unit_of(path), set()).add(unit_of(name))
    circle = find_circle(edges)
    if circle:
        faults.append("units include each other in a circle: %s" % " -> ".join(circle))
    return faults, len(files), count


def self_test():
    """The checker on small trees: one sound, one with each kind of fault."""
    trees = {
        "sound": ({"base/a.h": "", "net/b.h": '#include "base/a.h"\n',
                   "net/b.cpp": '#include "net/b.h"\n#include "net/c.h"\n', "net/c.h": ""}, None),
        "upward": ({"base/a.h": '#include "net/b.h"\n', "net/b.h": ""},
                   'base/a.h:1: include "net/b.h" goes up from base to net'),
        "circle": ({"net/a.h": '#include "net/b.h"\n', "net/b.h": "",
                    "net/b.cpp": '#include "net/a.h"\n'},
                   "units include each other in a circle: net/a -> net/b -> net/a"),
        "no folder": ({"base/a.h": '#include "b.h"\n', "base/b.h": ""},
                      'base/a.h:1: include "b.h" does not name a layer folder'),
        "outside": ({"a.cpp": ""}, "a.cpp: not in a layer folder"),
        "public": ({"tarvo.h": "", "base/a.h": '#include "tarvo.h"\n',
                    "tarvo_lib.cpp": '#include "tarvo.h"\n#include "run/r.h"\n', "run/r.h": "",
                    "cli/main.cpp": '#include "tarvo.h"\n'}, None),
        "public header includes a layer": ({"tarvo.h": '#include "base/a.h"\n', "base/a.h": ""},
                                           'tarvo.h:1: include "base/a.h" goes up from public '
                                           'to base'),
        "entry below a layer": ({"tarvo_lib.cpp": '#include "cli/m.h"\n', "cli/m.h": ""},
                                'tarvo_lib.cpp:1: include "cli/m.h" goes up from entry to cli'),
    }
    failed = 0
    for name, (files, expected) in trees.items():
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(text)
            faults, _, _ = check(root)
        ok = not faults if expected is None else any(f.startswith(expected) for f in faults)
        if not ok:
            failed += 1
            print("self-test %s: expected %s, got %s" % (name, expected or "no fault", faults))
    print("check_layers self-test: %s" % ("failed" if failed else "every case as expected"))
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    faults, files, includes = check(src)
    for fault in faults:
        print(fault)
    if faults:
        print("check_layers: %d faults" % len(faults))
        return 1
    order = [PUBLIC_HEADER] + LAYERS
    order.insert(LAYERS.index(PUBLIC_ABOVE) + 2, ENTRY_SOURCE)
    print("check_layers: %d files, %d includes, layers %s, no upward include, no circle" %
          (files, includes, " < ".join(order)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
