#!/usr/bin/env python3
"""Generate network pairs of other models and sizes for the search-quality
benchmark, each with its true alignment known.

    python3 bench/make_pairs.py [DIRECTORY]     (default: build/pairs)

Writes DIRECTORY/<pair>_G.gw and <pair>_H.gw (LEDA, vertex order shuffled so
that vertex numbers carry no hint) and prints one line per pair with the
sizes and the S3 of the true alignment (vertices of equal names). The pairs:

  dd-sub-3k-8k    like two measured interaction networks of species far
                  apart: an ancestral duplication-divergence network of
                  8,000 vertices; the target keeps its vertices and 90 % of
                  its edges plus 10 % new ones; the source is 3,000 vertices
                  drawn from it (in proportion to degree, so hubs are kept
                  more often) with 75 % of the edges between them plus 10 %
                  new ones. Sparse, heavy-tailed, in pieces, and no subgraph
                  of the target: the truth is far from conserving every edge.
  dd-sparse-4k    a sparse duplication-divergence network (mean degree
                  about 3, many vertices of degree 1) and a noisy copy
                  (5 % extra vertices, 10 % extra edges).
  pa-dense-2k     preferential attachment, 2,000 vertices of mean degree 30,
                  and a noisy copy (5 % extra vertices, 10 % extra edges).
  er-2k           an Erdos-Renyi network of 2,000 vertices, mean degree 8 (no
                  hubs to start from), and a noisy copy (10 % extra edges).
  geo-2k          a random geometric network of 2,000 vertices in the unit
                  square, mean degree 10 (much local symmetry), and a noisy
                  copy (10 % extra edges).
  dd-sub-1k-10k   a very unequal pair: 1,000 vertices drawn from a
                  10,000-vertex duplication-divergence target, 90 % of the
                  edges between them kept, 5 % new ones.

Python 3 standard library only; seeded, so the files are the same on every
run. They are measuring inputs and are not committed.
"""

import math
import os
import random
import sys

SEED = 90210


def name_of(i):
    return "N%05d" % i


def add_edge(adj, u, v):
    if u != v:
        adj[u].add(v)
        adj[v].add(u)


def duplication_divergence(rng, n, retention, parent_link):
    adj = [set() for _ in range(n)]
    for u, v in ((0, 1), (1, 2), (2, 0)):
        add_edge(adj, u, v)
    for new in range(3, n):
        while True:
            parent = rng.randrange(new)
            kept = [w for w in sorted(adj[parent]) if rng.random() < retention]
            linked = rng.random() < parent_link
            if kept or linked:
                break
        for w in kept:
            add_edge(adj, new, w)
        if linked:
            add_edge(adj, new, parent)
    return adj


def preferential_attachment(rng, n, mean_degree):
    adj = [set() for _ in range(n)]
    ends = []
    per = max(1, mean_degree // 2)
    for new in range(1, n):
        want = min(per, new)
        chosen = set()
        while len(chosen) < want:
            w = ends[rng.randrange(len(ends))] if ends and rng.random() < 0.8 else rng.randrange(new)
            chosen.add(w)
        for w in chosen:
            add_edge(adj, new, w)
            ends += [w, new]
    return adj


def erdos_renyi(rng, n, mean_degree):
    adj = [set() for _ in range(n)]
    m = n * mean_degree // 2
    while sum(len(s) for s in adj) // 2 < m:
        add_edge(adj, rng.randrange(n), rng.randrange(n))
    return adj


def geometric(rng, n, mean_degree):
    points = [(rng.random(), rng.random()) for _ in range(n)]
    radius = math.sqrt(mean_degree / (math.pi * n))
    cells = {}
    for i, (x, y) in enumerate(points):
        cells.setdefault((int(x / radius), int(y / radius)), []).append(i)
    adj = [set() for _ in range(n)]
    for i, (x, y) in enumerate(points):
        cx, cy = int(x / radius), int(y / radius)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for j in cells.get((cx + dx, cy + dy), ()):
                    if j > i and (points[j][0] - x) ** 2 + (points[j][1] - y) ** 2 < radius ** 2:
                        add_edge(adj, i, j)
    return adj


def edge_count(adj):
    return sum(len(s) for s in adj) // 2


def edges_of(adj):
    return [(u, v) for u in range(len(adj)) for v in adj[u] if u < v]


def add_random_edges(rng, adj, count, among=None):
    vertices = among if among is not None else list(range(len(adj)))
    added = 0
    while added < count:
        u, v = rng.choice(vertices), rng.choice(vertices)
        if u != v and v not in adj[u]:
            add_edge(adj, u, v)
            added += 1


def noisy_copy(rng, adj, extra_vertex_share, extra_edge_share):
    copy = [set(s) for s in adj]
    extra_edges = round(extra_edge_share * edge_count(adj))
    added = 0
    for _ in range(round(extra_vertex_share * len(adj))):
        new = len(copy)
        copy.append(set())
        ends = [u for u in range(new) for _ in range(len(copy[u]))]
        for _ in range(rng.randint(1, 3)):
            w = rng.choice(ends)
            if w not in copy[new]:
                add_edge(copy, new, w)
                added += 1
    add_random_edges(rng, copy, max(0, extra_edges - added))
    return list(range(len(adj))), copy


def thinned(rng, adj, keep):
    out = [set() for _ in adj]
    for u, v in edges_of(adj):
        if rng.random() < keep:
            add_edge(out, u, v)
    return out


def drawn_subnetwork(rng, adj, count, keep, noise):
    """count vertices of adj drawn in proportion to degree + 1, with the
    share keep of the edges between them and noise * that many new ones;
    returns (the drawn vertices in order, the source adjacency)."""
    weights = [len(s) + 1 for s in adj]
    chosen, seen = [], set()
    while len(chosen) < count:
        v = rng.choices(range(len(adj)), weights)[0]
        if v not in seen:
            seen.add(v)
            chosen.append(v)
    index = {v: i for i, v in enumerate(chosen)}
    sub = [set() for _ in chosen]
    for v in chosen:
        for w in adj[v]:
            if w in index and v < w and rng.random() < keep:
                add_edge(sub, index[v], index[w])
    add_random_edges(rng, sub, round(noise * edge_count(sub)))
    return chosen, sub


def truth_s3(source, target, image):
    conserved = sum(1 for u, v in edges_of(source) if image[v] in target[image[u]])
    images = set(image)
    induced = sum(1 for x in images for y in target[x] if y in images) // 2
    union = edge_count(source) + induced - conserved
    return conserved / union if union else float("nan")


def write_leda(rng, adj, names, path):
    order = list(range(len(adj)))
    rng.shuffle(order)
    position = {v: i + 1 for i, v in enumerate(order)}
    edges = [(v, u) if rng.random() < 0.5 else (u, v) for u, v in edges_of(adj)]
    rng.shuffle(edges)
    lines = ["LEDA.GRAPH", "string", "short", "-2", str(len(order))]
    lines += ["|{%s}|" % names[v] for v in order]
    lines.append(str(len(edges)))
    lines += ["%d %d 0 |{}|" % (position[u], position[v]) for u, v in edges]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def make(rng, name):
    """(source adjacency, target adjacency, target vertex of each source vertex)."""
    if name == "dd-sub-3k-8k":
        ancestor = duplication_divergence(rng, 8000, 0.38, 0.3)
        target = thinned(rng, ancestor, 0.9)
        add_random_edges(rng, target, round(0.1 * edge_count(target)))
        chosen, source = drawn_subnetwork(rng, ancestor, 3000, 0.75, 0.1)
        return source, target, chosen
    if name == "dd-sub-1k-10k":
        ancestor = duplication_divergence(rng, 10000, 0.38, 0.3)
        chosen, source = drawn_subnetwork(rng, ancestor, 1000, 0.9, 0.05)
        return source, ancestor, chosen
    if name == "dd-sparse-4k":
        source = duplication_divergence(rng, 4000, 0.25, 0.5)
    elif name == "pa-dense-2k":
        source = preferential_attachment(rng, 2000, 30)
    elif name == "er-2k":
        source = erdos_renyi(rng, 2000, 8)
    elif name == "geo-2k":
        source = geometric(rng, 2000, 10)
    else:
        sys.exit("unknown pair " + name)
    extra_vertices = 0.05 if name in ("dd-sparse-4k", "pa-dense-2k") else 0.0
    image, target = noisy_copy(rng, source, extra_vertices, 0.10)
    return source, target, image


PAIRS = ("dd-sub-3k-8k", "dd-sparse-4k", "pa-dense-2k", "er-2k", "geo-2k", "dd-sub-1k-10k")


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "pairs")
    os.makedirs(directory, exist_ok=True)
    print("| pair | source v / e | target v / e | truth S3 |")
    print("|---|---|---|---|")
    for k, name in enumerate(PAIRS):
        rng = random.Random(SEED + k)
        source, target, image = make(rng, name)
        target_names = [name_of(v) for v in range(len(target))]
        source_names = [target_names[image[i]] for i in range(len(source))]
        write_leda(rng, source, source_names, os.path.join(directory, name + "_G.gw"))
        write_leda(rng, target, target_names, os.path.join(directory, name + "_H.gw"))
        print("| %s | %d / %d | %d / %d | %.4f |" % (
            name, len(source), edge_count(source), len(target), edge_count(target),
            truth_s3(source, target, image)), flush=True)


if __name__ == "__main__":
    main()
