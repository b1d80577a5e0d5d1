#!/usr/bin/env python3
"""Generate the example networks in this directory.

network1 is a protein-interaction-like network grown by duplication and
divergence (a copied vertex keeps each of its parent's links with a fixed
probability and may link to its parent), which gives a giant component and a
heavy-tailed degree distribution, plus a few small separate complexes.
network2 is a noisy copy of it: the same vertices and edges, about 5% extra
vertices and about 10% extra edges. Vertex names are shared between the two
networks, so the vertex with the same name is the true partner and the node
correctness of an alignment tells how much of the true alignment it
recovers.

Each network is written in three formats (LEDA .gw, SIF .sif, edge list
.txt); the order of vertices, lines and edge orientations is shuffled
independently in every file, so that vertex numbers carry no hint of the
true alignment.

Two node comparison files imitate sequence similarity: similarity.txt, a
dense matrix in the vertex order of the two LEDA files, and
similarity_pairs.txt, a name/name/value list of only the pairs that score
(true partners and paralogs), which fits every format of the networks.

Python 3 standard library only; the generator is seeded, so running the
script again writes the same files byte for byte.
"""

import os
import random
import sys

SEED = 20240611
CORE_VERTICES = 970        # grown by duplication and divergence
SMALL_COMPLEXES = 10       # separate components of 2 to 4 vertices
RETENTION = 0.4            # probability that a copy keeps one of the parent's links
PARENT_LINK = 0.35         # probability that a copy links to its parent
EXTRA_VERTEX_SHARE = 0.05  # extra vertices of network2
EXTRA_EDGE_SHARE = 0.10    # extra edges of network2, counting those of the extra vertices
PARTNER_FOUND = 0.9        # share of true partners with a similarity above 0
SIMILAR_LOW = 0.05         # least similarity of an unrelated pair that has one
PARALOG_LOW = 0.1          # similarity range of a duplicate and its original
PARALOG_HIGH = 0.7
ABSENT_PROTEINS = 12       # lines of similarity_pairs.txt naming proteins of neither network


def name_of(i):
    return "P%04d" % (i + 1)


def add_edge(adj, u, v):
    adj[u].add(v)
    adj[v].add(u)


def duplication_divergence(rng, n):
    """Adjacency sets of a connected network of n vertices, and for each
    vertex the vertex it was copied from (None for the first three)."""
    adj = [set() for _ in range(n)]
    parents = [None] * n
    for u, v in ((0, 1), (1, 2), (2, 0)):
        add_edge(adj, u, v)
    for new in range(3, n):
        while True:
            parent = rng.randrange(new)
            kept = [w for w in sorted(adj[parent]) if rng.random() < RETENTION]
            linked = rng.random() < PARENT_LINK
            if kept or linked:   # a copy that lost every link is drawn again
                break
        parents[new] = parent
        for w in kept:
            add_edge(adj, new, w)
        if linked:
            add_edge(adj, new, parent)
    return adj, parents


def add_small_complexes(rng, adj, count):
    """Appends small trees of 2 to 4 vertices, each a component of its own."""
    for _ in range(count):
        size = rng.randint(2, 4)
        first = len(adj)
        adj.extend(set() for _ in range(size))
        for k in range(1, size):
            add_edge(adj, first + k, first + rng.randrange(k))


def noisy_copy(rng, adj):
    """network1 with extra vertices attached by preferential attachment and
    random extra edges between vertices not yet linked."""
    copy = [set(s) for s in adj]
    edges1 = sum(len(s) for s in adj) // 2
    extra_vertices = round(EXTRA_VERTEX_SHARE * len(adj))
    extra_edges = round(EXTRA_EDGE_SHARE * edges1)
    added = 0
    for _ in range(extra_vertices):
        new = len(copy)
        copy.append(set())
        ends = [u for u in range(new) for _ in range(len(copy[u]))]   # degree-weighted
        for _ in range(rng.randint(1, 3)):
            w = rng.choice(ends)
            if w not in copy[new]:
                add_edge(copy, new, w)
                added += 1
    n = len(copy)
    while added < extra_edges:
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v and v not in copy[u]:
            add_edge(copy, u, v)
            added += 1
    return copy


def edge_list(adj):
    return [(u, v) for u in range(len(adj)) for v in sorted(adj[u]) if u < v]


def components(adj):
    seen = [False] * len(adj)
    sizes = []
    for start in range(len(adj)):
        if seen[start]:
            continue
        seen[start] = True
        stack, size = [start], 0
        while stack:
            u = stack.pop()
            size += 1
            for w in adj[u]:
                if not seen[w]:
                    seen[w] = True
                    stack.append(w)
        sizes.append(size)
    return sorted(sizes, reverse=True)


def shuffled_edges(rng, adj):
    """The edges in random order, each in a random orientation."""
    edges = [(v, u) if rng.random() < 0.5 else (u, v) for u, v in edge_list(adj)]
    rng.shuffle(edges)
    return edges


def write_leda(rng, adj, path):
    order = list(range(len(adj)))
    rng.shuffle(order)
    position = {v: i + 1 for i, v in enumerate(order)}   # 1-based vertex numbers
    edges = shuffled_edges(rng, adj)
    lines = ["LEDA.GRAPH", "string", "short", "-2", str(len(order))]
    lines += ["|{%s}|" % name_of(v) for v in order]
    lines.append(str(len(edges)))
    lines += ["%d %d 0 |{}|" % (position[u], position[v]) for u, v in edges]
    write_lines(path, lines)
    return order


def write_similarity(rng, rows, columns, path):
    """A dense node comparison matrix, row i for the i-th vertex of the
    source's LEDA file and column j for the j-th vertex of the target's, in
    the manner of sequence similarity: most true partners score high, a few
    unrelated pairs score something, every other pair 0."""
    column_of = {v: j for j, v in enumerate(columns)}
    lines = ["%d %d" % (len(rows), len(columns))]
    for v in rows:
        values = ["0"] * len(columns)
        for _ in range(rng.randint(0, 6)):
            values[rng.randrange(len(columns))] = "%.2f" % rng.uniform(SIMILAR_LOW, 0.6)
        if v in column_of and rng.random() < PARTNER_FOUND:
            values[column_of[v]] = "%.2f" % rng.uniform(0.4, 1.0)
        lines.append(" ".join(values))
    write_lines(path, lines)


def write_similarity_pairs(rng, n1, n2, parents, path):
    """A name/name/value node comparison file in the manner of a sequence
    similarity search: only pairs that score are listed. 90% of the true
    partners score between 0.4 and 1.0; a vertex and the vertex it was copied
    from (paralogs) score between 0.1 and 0.7, in both directions; a few lines
    name proteins of neither network. Lines are grouped by source protein."""
    rows = {v: [] for v in range(n1)}
    for v in range(n1):
        if rng.random() < PARTNER_FOUND:
            rows[v].append((v, rng.uniform(0.4, 1.0)))
    for child, parent in enumerate(parents):
        if parent is not None:
            rows[child].append((parent, rng.uniform(PARALOG_LOW, PARALOG_HIGH)))
            rows[parent].append((child, rng.uniform(PARALOG_LOW, PARALOG_HIGH)))
    for k in range(ABSENT_PROTEINS):
        rows[rng.randrange(n1)].append((n2 + k, rng.uniform(PARALOG_LOW, PARALOG_HIGH)))
    lines = ["# similarity of network1 (source) and network2 (target) proteins: "
             "true partners and paralogs only", "source\ttarget\tscore"]
    order = list(rows)
    rng.shuffle(order)
    for v in order:
        for w, score in sorted(rows[v], key=lambda hit: -hit[1]):
            lines.append("%s\t%s\t%.2f" % (name_of(v), name_of(w), score))
    write_lines(path, lines)


def write_sif(rng, adj, path, title):
    """One line per source vertex and a random share of its links; every
    edge appears once."""
    targets = {}
    for u, v in shuffled_edges(rng, adj):
        targets.setdefault(u, []).append(v)
    lines = []
    for u, vs in targets.items():
        while vs:
            take = rng.randint(1, len(vs))
            lines.append("\t".join([name_of(u), "pp"] + [name_of(v) for v in vs[:take]]))
            vs = vs[take:]
    rng.shuffle(lines)
    write_lines(path, ["# " + title] + lines)


def write_edge_list(rng, adj, path, title):
    edges = shuffled_edges(rng, adj)
    separators = [" ", "\t"]
    lines = [name_of(u) + rng.choice(separators) + name_of(v) for u, v in edges]
    write_lines(path, ["# " + title] + lines)


def write_lines(path, lines):
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def read_back(base):
    """The vertex names and edges (as name pairs) of the three files."""
    with open(base + ".gw") as f:
        lines = f.read().split("\n")
    n = int(lines[4])
    names = [line.strip("|{}") for line in lines[5:5 + n]]
    m = int(lines[5 + n])
    gw = {frozenset((names[int(a) - 1], names[int(b) - 1]))
          for a, b, *_ in (line.split(" ") for line in lines[6 + n:6 + n + m])}
    assert len(gw) == m, "repeated edge in " + base + ".gw"
    sif, sif_names = set(), set()
    with open(base + ".sif") as f:
        for line in f:
            fields = line.split()
            if fields[0].startswith("#"):
                continue
            for target in fields[2:]:
                sif.add(frozenset((fields[0], target)))
                sif_names.update((fields[0], target))
    txt, txt_names = set(), set()
    with open(base + ".txt") as f:
        for line in f:
            fields = line.split()
            if fields[0].startswith("#"):
                continue
            txt.add(frozenset(fields[:2]))
            txt_names.update(fields[:2])
    assert set(names) == sif_names == txt_names, "vertex sets differ in " + base
    assert gw == sif == txt, "edge sets differ in " + base
    return set(names), gw


def describe(label, adj):
    degrees = sorted((len(s) for s in adj), reverse=True)
    n, m = len(adj), sum(degrees) // 2
    sizes = components(adj)
    mean = 2.0 * m / n
    print("%s: %d vertices, %d edges, mean degree %.2f, max degree %d, "
          "%d components, giant component %d vertices (%.1f%%), "
          "degree >= 10: %d vertices, degree 1: %d vertices"
          % (label, n, m, mean, degrees[0], len(sizes), sizes[0], 100.0 * sizes[0] / n,
             sum(1 for d in degrees if d >= 10), sum(1 for d in degrees if d == 1)))
    # A giant component and a heavy tail: the largest hub has many times the
    # mean degree, and most vertices have fewer links than the mean.
    assert sizes[0] >= 0.9 * n, "no giant component"
    assert degrees[0] >= 8 * mean, "degree distribution is not heavy-tailed"
    assert sum(1 for d in degrees if d < mean) >= 0.6 * n, "degree distribution is not skewed"
    assert degrees[-1] >= 1, "an isolated vertex cannot be written as an edge list"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(SEED)
    net1, parents = duplication_divergence(rng, CORE_VERTICES)
    add_small_complexes(rng, net1, SMALL_COMPLEXES)
    net2 = noisy_copy(rng, net1)
    describe("network1", net1)
    describe("network2", net2)
    titles = {
        "network1": "protein-interaction-like network grown by duplication and divergence",
        "network2": "noisy copy of network1 with extra vertices and edges",
    }
    orders = {}
    for label, adj in (("network1", net1), ("network2", net2)):
        base = os.path.join(here, label)
        orders[label] = write_leda(rng, adj, base + ".gw")
        write_sif(rng, adj, base + ".sif", titles[label])
        write_edge_list(rng, adj, base + ".txt", titles[label])
    write_similarity(rng, orders["network1"], orders["network2"],
                     os.path.join(here, "similarity.txt"))
    # A generator of its own, so that the files above stay as they were
    # before this one was added.
    write_similarity_pairs(random.Random(SEED + 1), len(net1), len(net2), parents,
                           os.path.join(here, "similarity_pairs.txt"))
    names1, edges1 = read_back(os.path.join(here, "network1"))
    names2, edges2 = read_back(os.path.join(here, "network2"))
    assert names1 <= names2 and edges1 <= edges2, "network1 is not contained in network2"
    print("written and read back: network1 and network2 in .gw, .sif and .txt")
    return 0


if __name__ == "__main__":
    sys.exit(main())
