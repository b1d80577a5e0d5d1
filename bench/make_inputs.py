#!/usr/bin/env python3
"""Generate the benchmark inputs.

    python3 bench/make_inputs.py [DIRECTORY]     (default: build/bench-data)

Writes into DIRECTORY (created if needed):

  pair_a_source.txt  1,000 vertices,  8,300 edges
  pair_a_target.txt  1,050 vertices, 10,400 edges: a noisy copy of the source
  pair_b_source.txt 10,000 vertices, 50,000 edges
  pair_b_target.txt 12,000 vertices, 65,000 edges: a noisy copy of the source
  load_1e4.{gw,sif,txt}  1,000 vertices, 10^4 edges
  load_1e5.{gw,sif,txt} 10,000 vertices, 10^5 edges
  load_1e6.{gw,sif,txt} 100,000 vertices, 10^6 edges
  pair_c_source.txt 20,000 vertices, 100,000 edges
  pair_c_target.txt 20,000 vertices, 120,000 edges: a noisy copy of the source
  pair_c_similarity.txt  2,000,000 scored pairs of pair c (--similarity)
  pair_a_matrix.txt  the 1,000 x 1,050 dense node comparison matrix of pair a (-d)

The networks are grown by preferential attachment (each new vertex links to
earlier vertices chosen mostly in proportion to their degree), which gives
the heavy-tailed degree distribution of interaction networks. A noisy copy
keeps every vertex and edge of its source (same names, vertices and lines in
a different order), adds vertices attached by preferential attachment and
then random edges between vertices not yet linked. The three loading files of
one size hold the same network in the LEDA, SIF and edge-list formats.

The similarity file of pair c is laid out as sequence-similarity searches
write their hits: grouped by source vertex (groups in random order), each
group sorted by falling score, tab-separated name/name/score lines. Every
source vertex has 100 scored targets: its true partner (the target of the
same name, scored highest) and 99 others; 2% of the pairs come a second
time with a lower score (a second local hit), and 1% of the lines name a
vertex that is in neither network.

Python 3 standard library only. The generator is seeded, so the files are the
same byte for byte on every run. The files are large (the 10^6-edge ones are
about 20 MB each) and are never committed.
"""

import os
import random
import sys

SEED = 7177
UNIFORM_SHARE = 0.2   # share of attachment targets chosen uniformly, not by degree


def name_of(i):
    return "V%06d" % i


def grow(rng, n, m):
    """Edge set {(low, high)} of a preferential-attachment network with n
    vertices and m edges (m <= n(n-1)/2 - small). Vertex i gets as many edges
    as keep the running total at about i * m / n, at most i."""
    edges = set()
    ends = []          # every endpoint once per incident edge: degree-weighted draws
    for new in range(1, n):
        want = min(round((new + 1) * m / n) - len(edges), new)
        chosen = set()
        while len(chosen) < want:
            if not ends or rng.random() < UNIFORM_SHARE:
                w = rng.randrange(new)
            else:
                w = ends[rng.randrange(len(ends))]
            chosen.add(w)
        for w in sorted(chosen):
            edges.add((w, new))
            ends.append(w)
            ends.append(new)
    return edges


def noisy_copy(rng, n, edges, n_target, m_target):
    """The source's edges plus n_target - n vertices attached by preferential
    attachment (one to three links each) and random edges up to m_target."""
    copy = set(edges)
    ends = [x for e in sorted(edges) for x in e]
    for new in range(n, n_target):
        for _ in range(rng.randint(1, 3)):
            w = ends[rng.randrange(len(ends))]
            if (w, new) not in copy:
                copy.add((w, new))
                ends.append(w)
                ends.append(new)
    while len(copy) < m_target:
        u, v = rng.randrange(n_target), rng.randrange(n_target)
        if u != v and (min(u, v), max(u, v)) not in copy:
            copy.add((min(u, v), max(u, v)))
    return copy


def shuffled_edges(rng, edges):
    """The edges in random order, each in a random orientation."""
    out = [(v, u) if rng.random() < 0.5 else (u, v) for u, v in sorted(edges)]
    rng.shuffle(out)
    return out


def write_text(path, lines):
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines))
        f.write("\n")


def write_edge_list(rng, edges, path):
    write_text(path, ["%s %s" % (name_of(u), name_of(v)) for u, v in shuffled_edges(rng, edges)])


def write_sif(rng, edges, path):
    """One line per source vertex and a random share (1 to 5) of its links;
    every edge appears once."""
    targets = {}
    for u, v in shuffled_edges(rng, edges):
        targets.setdefault(u, []).append(v)
    lines = []
    for u, vs in targets.items():
        while vs:
            take = min(rng.randint(1, 5), len(vs))
            lines.append(" ".join([name_of(u), "pp"] + [name_of(v) for v in vs[:take]]))
            vs = vs[take:]
    rng.shuffle(lines)
    write_text(path, lines)


def write_leda(rng, n, edges, path):
    order = list(range(n))
    rng.shuffle(order)
    position = {v: i + 1 for i, v in enumerate(order)}   # 1-based vertex numbers
    out = shuffled_edges(rng, edges)
    lines = ["LEDA.GRAPH", "string", "short", "-2", str(n)]
    lines += ["|{%s}|" % name_of(v) for v in order]
    lines.append(str(len(out)))
    lines += ["%d %d 0 |{}|" % (position[u], position[v]) for u, v in out]
    write_text(path, lines)


def make_pair(rng, directory, label, n, m, n_target, m_target):
    source = grow(rng, n, m)
    target = noisy_copy(rng, n, source, n_target, m_target)
    write_edge_list(rng, source, os.path.join(directory, "pair_%s_source.txt" % label))
    write_edge_list(rng, target, os.path.join(directory, "pair_%s_target.txt" % label))
    print("pair %s: %d vertices / %d edges into %d / %d" %
          (label, n, len(source), n_target, len(target)))


def make_similarity(rng, directory, label, n, per_source):
    """Tab-separated name/name/score lines for the sources 0 .. n-1 and the
    targets 0 .. n-1, per_source scored targets each (see above)."""
    lines = []
    sources = list(range(n))
    rng.shuffle(sources)
    for u in sources:
        others = set()
        while len(others) < per_source - 1:
            w = rng.randrange(n)
            if w != u:
                others.add(w)
        hits = [(rng.uniform(400.0, 1000.0), u)]
        hits += [(rng.uniform(20.0, 400.0), w) for w in sorted(others)]
        hits += [(score * rng.uniform(0.2, 0.9), w) for score, w in hits if rng.random() < 0.02]
        hits += [(rng.uniform(20.0, 400.0), "absent") for _ in range(per_source // 100)]
        hits.sort(key=lambda hit: -hit[0])
        for score, w in hits:
            target = "X%06d" % u if w == "absent" else name_of(w)
            lines.append("%s\t%s\t%.1f" % (name_of(u), target, score))
    path = os.path.join(directory, "pair_%s_similarity.txt" % label)
    write_text(path, lines)
    print("similarity %s: %d scored pairs in %d lines" % (label, n * per_source, len(lines)))


def make_matrix(rng, directory, label, rows, columns):
    """A dense node comparison matrix (-d): the shape, then one line of
    values per source vertex, six significant digits each."""
    lines = ["%d %d" % (rows, columns)]
    for _ in range(rows):
        lines.append(" ".join("%.6g" % rng.random() for _ in range(columns)))
    write_text(os.path.join(directory, "pair_%s_matrix.txt" % label), lines)
    print("matrix %s: %d x %d values" % (label, rows, columns))


def make_loading(rng, directory, label, m):
    n = m // 10
    edges = grow(rng, n, m)
    base = os.path.join(directory, "load_%s" % label)
    write_edge_list(rng, edges, base + ".txt")
    write_sif(rng, edges, base + ".sif")
    write_leda(rng, n, edges, base + ".gw")
    print("load %s: %d vertices / %d edges (.gw, .sif, .txt)" % (label, n, len(edges)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(os.path.dirname(here), "build", "bench-data")
    directory = sys.argv[1] if len(sys.argv) > 1 else default
    os.makedirs(directory, exist_ok=True)
    rng = random.Random(SEED)
    make_pair(rng, directory, "a", 1000, 8300, 1050, 10400)
    make_pair(rng, directory, "b", 10000, 50000, 12000, 65000)
    for label, m in (("1e4", 10**4), ("1e5", 10**5), ("1e6", 10**6)):
        make_loading(rng, directory, label, m)
    # Pair c draws from a generator of its own, so that the files above stay
    # the same whether or not it is written.
    rng_c = random.Random(SEED + 1)
    make_pair(rng_c, directory, "c", 20000, 100000, 20000, 120000)
    make_similarity(rng_c, directory, "c", 20000, 100)
    make_matrix(random.Random(SEED + 2), directory, "a", 1000, 1050)
    print("written to", directory)


if __name__ == "__main__":
    main()
