"""The vertex names and the counts of a network file, read by the workflow to
choose the source of a pair, to estimate a run's memory and to tell whether
an alignment can be checked by its vertex names.

Reads the formats tarvo reads, by the file name without a `.gz` ending:
LEDA (`.gw`), SIF (`.sif`) and edge lists (any other name; a line holding a
comma is split at commas, one holding a tab at tabs, any other at blanks).
Lines starting with `#` are comments. This is no validating reader: tarvo
checks the files when it runs.
"""

import gzip
import os
from dataclasses import dataclass, field


@dataclass
class NetworkSize:
    vertices: int
    edges: int
    names: frozenset = field(repr=False, default=frozenset())


def _open_text(path):
    if path.endswith(".gz"):
        return gzip.open(path, "rt", encoding="utf-8", errors="replace")
    return open(path, encoding="utf-8", errors="replace")


def _fields(line):
    """The fields of an edge-list or SIF line, split as tarvo splits them."""
    line = line.rstrip("\r\n")
    if "," in line:
        return [f.strip() for f in line.split(",") if f.strip()]
    if "\t" in line:
        return [f.strip() for f in line.split("\t") if f.strip()]
    return line.split()


def _leda_size(lines):
    """Counts of a LEDA file: four header lines, the vertex count, one
    `|{name}|` line per vertex, the edge count. The edge lines are not read."""
    rows = (r for r in (line.strip() for line in lines) if r and not r.startswith("#"))
    for _ in range(4):
        next(rows)
    vertex_count = int(next(rows))
    names = set()
    for _ in range(vertex_count):
        row = next(rows)
        names.add(row[row.find("|{") + 2:row.rfind("}|")])
    edge_count = int(next(rows))
    return NetworkSize(vertex_count, edge_count, frozenset(names))


def _named_size(lines, sif):
    """Counts of a SIF file (source, interaction type, targets) or of an edge
    list (source, target): distinct names and distinct unordered edges."""
    names, edges = set(), set()
    for line in lines:
        fields = _fields(line)
        if not fields or fields[0].startswith("#"):
            continue
        source = fields[0]
        names.add(source)
        targets = fields[2:] if sif else fields[1:2]
        for target in targets:
            names.add(target)
            if target != source:
                edges.add((source, target) if source < target else (target, source))
    return NetworkSize(len(names), len(edges), frozenset(names))


def network_size(path):
    """The vertex names and counts of the network file at path. Cost: one pass
    over the file, a set of its names (and of its edges unless LEDA)."""
    inner = path[:-3] if path.endswith(".gz") else path
    extension = os.path.splitext(inner)[1].lower()
    with _open_text(path) as lines:
        if extension == ".gw":
            return _leda_size(lines)
        return _named_size(lines, extension == ".sif")
