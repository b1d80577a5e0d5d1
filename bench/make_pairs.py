#!/usr/bin/env python3
"""Generate network pairs of other models and sizes for the search-quality
benchmark, each with its true alignment known.

    python3 bench/make_pairs.py [DIRECTORY] [PAIR ...]   (default: build/pairs)

Writes DIRECTORY/<pair>_G.gw and <pair>_H.gw (LEDA, vertex order shuffled so
that vertex numbers carry no hint), the true alignment <pair>.true.aln
("source target" name lines; true partners share their names) and prints
one line per pair with the sizes and the S3 of the true alignment. Without
PAIR names it writes every pair below but the two scale pairs, which are
written only when named. The pairs:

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
  clustered-5, clustered-15, clustered-20, clustered-25
                  highly clustered networks like measured interaction
                  networks made of complexes: 1,004 vertices in overlapping
                  dense modules (sizes 3-30, heavy-tailed; each vertex in
                  1-3 modules; edge probability 0.6-0.9 inside a module)
                  joined by 3 % random edges, about 8,300 edges; the target
                  is the same network plus 5, 15, 20 or 25 % edges that
                  close triangles (inside a module, or between two
                  neighbours of one vertex). Prints the average clustering
                  of both networks.
  core-dd-2k-3k-4k, core-er-2k-3k-4k
                  a shared core with differing peripheries: a core of 2,000
                  vertices (duplication-divergence, heavy-tailed; or
                  Erdos-Renyi of mean degree 6, without hubs) grown on
                  independently by preferential attachment to 3,000
                  (source) and 4,000 (target) vertices. Only the core
                  vertices (names "c...") have true partners; the truth
                  printed is the core's map with the periphery mapped at
                  random.
  scale-1e5, scale-1e6
                  preferential attachment, 10^5 vertices / 10^6 edges
                  (10^6 / 10^7), and a noisy copy with 10 % more vertices
                  and 1.2 times the edges (an edge list in packed arrays:
                  the 10^6 pair takes about 45 s and 0.3 GB).

Python 3 standard library only; seeded, so the files are the same on every
run. They are measuring inputs and are not committed.
"""

import array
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


def write_truth(source_names, target_names, image, path):
    """The true alignment as "source target" name lines, one per source
    vertex in source order (the alignment-file format of the program)."""
    with open(path, "w", newline="\n") as f:
        f.write("".join("%s %s\n" % (source_names[i], target_names[image[i]])
                        for i in range(len(image))))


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



# ---- Pairs of two hard classes, and pairs for scale ----------------------
#
# clustered-5 .. clustered-25: a network of overlapping dense modules, like
# the complexes of a measured interaction network, and the same network
# plus 5, 15, 20 or 25 % edges that close triangles, as lower-confidence
# interactions do (they fall inside complexes or between proteins with a
# common partner). The truth's S3 is 1 / (1 + share).
# core-dd-2k-3k-4k, core-er-2k-3k-4k: a core of 2,000 vertices grown once
# (duplication-divergence: heavy-tailed; Erdos-Renyi of mean degree 6: no
# hubs), then grown on independently, by preferential attachment, to
# 3,000 (source) and 4,000 (target) vertices. Only the core has true
# partners (its vertices are named "c..." in both networks, the
# peripheries "g..." and "h...").
# scale-1e5, scale-1e6: preferential attachment, 10^5 vertices / 10^6 edges
# (10^6 / 10^7) and a noisy copy of 1.1 x 10^5 / 1.2 x 10^6 (ten times
# that); written only when named.

CLUSTERED_VERTICES = 1004
CLUSTERED_MEMBERSHIPS = ((1, 2, 3), (0.75, 0.18, 0.07))  # modules per vertex, weights
MODULE_SIZES = (3, 30)
MODULE_SIZE_EXPONENT = 0.8      # module size s drawn with weight s^-exponent
MODULE_DENSITY = (0.6, 0.9)     # edge probability inside a module, per module
JOINING_SHARE = 0.03            # random edges between modules, share of module edges
CLUSTERED_SHARES = {"clustered-5": 5, "clustered-15": 15, "clustered-20": 20, "clustered-25": 25}
CORE_SIZES = (2000, 3000, 4000)
CORE_MODELS = {"core-dd-2k-3k-4k": "duplication-divergence", "core-er-2k-3k-4k": "Erdos-Renyi"}
CLASS_PAIRS = tuple(CLUSTERED_SHARES) + tuple(CORE_MODELS)
SCALE_KEY = 1 << 21                # packed edge: low * SCALE_KEY + high
SCALE_PAIRS = {"scale-1e5": (10 ** 5, 10 ** 6), "scale-1e6": (10 ** 6, 10 ** 7)}


def class_seed(name):
    """Each new pair draws from a generator of its own, so that the pairs
    above stay the same whichever are written."""
    names = CLASS_PAIRS + tuple(SCALE_PAIRS)
    return SEED + 100 + names.index(name)


def average_clustering(adj):
    """Mean over all vertices of the share of a vertex's neighbour pairs that
    are linked (0 for degree below 2). O(sum of degree^2)."""
    total = 0.0
    for v, row in enumerate(adj):
        d = len(row)
        if d >= 2:
            total += sum(len(row & adj[u]) for u in row) / (d * (d - 1))
    return total / len(adj) if adj else 0.0


def overlapping_modules(rng, n):
    """Vertex sets of overlapping modules: every vertex takes 1-3 places,
    the places in random order are cut into modules of heavy-tailed size."""
    counts, weights = CLUSTERED_MEMBERSHIPS
    places = [v for v in range(n) for _ in range(rng.choices(counts, weights)[0])]
    rng.shuffle(places)
    sizes = list(range(MODULE_SIZES[0], MODULE_SIZES[1] + 1))
    size_weights = [s ** -MODULE_SIZE_EXPONENT for s in sizes]
    modules, at = [], 0
    while at < len(places):
        size = rng.choices(sizes, size_weights)[0]
        modules.append(sorted(set(places[at:at + size])))
        at += size
    return [m for m in modules if len(m) >= 2]


def modular_network(rng, n):
    """(adjacency, modules): dense modules joined by a few random edges;
    a vertex left without an edge is linked to one of its module's."""
    modules = overlapping_modules(rng, n)
    adj = [set() for _ in range(n)]
    for members in modules:
        p = rng.uniform(*MODULE_DENSITY)
        for a, u in enumerate(members):
            for v in members[a + 1:]:
                if rng.random() < p:
                    add_edge(adj, u, v)
    add_random_edges(rng, adj, round(JOINING_SHARE * edge_count(adj)))
    for members in modules:
        for u in members:
            if not adj[u]:
                add_edge(adj, u, rng.choice([v for v in members if v != u]))
    return adj, modules


def closing_pair(rng, adj, modules):
    """Two unlinked vertices with a common neighbour: half the time two
    members of a module (drawn by size), else two neighbours of one vertex."""
    while True:
        if rng.random() < 0.5:
            members = rng.choices(modules, [len(m) for m in modules])[0]
            u, v = rng.sample(members, 2)
        else:
            w = rng.randrange(len(adj))
            if len(adj[w]) < 2:
                continue
            u, v = rng.sample(sorted(adj[w]), 2)
        if v not in adj[u] and adj[u] & adj[v]:
            return u, v


def clustered_pair(name):
    """(source, target, image, properties) of a clustered pair."""
    source, modules = modular_network(random.Random(class_seed("clustered-5")), CLUSTERED_VERTICES)
    rng = random.Random(class_seed(name))
    target = [set(s) for s in source]
    for _ in range(round(CLUSTERED_SHARES[name] / 100.0 * edge_count(source))):
        u, v = closing_pair(rng, target, modules)
        add_edge(target, u, v)
    properties = "clustering %.3f -> %.3f, %d modules" % (
        average_clustering(source), average_clustering(target), len(modules))
    return source, target, list(range(len(source))), properties


def grown_on(rng, core, n):
    """core grown on to n vertices: each new vertex links to 1-5 distinct
    earlier vertices (3 on average), four in five drawn by degree, the rest
    uniformly; the core's own edges stay as they are."""
    adj = [set(s) for s in core] + [set() for _ in range(n - len(core))]
    ends = [u for u in range(len(core)) for _ in adj[u]]
    for new in range(len(core), n):
        chosen = set()
        for _ in range(rng.randint(1, 5)):
            chosen.add(ends[rng.randrange(len(ends))] if rng.random() < 0.8 else rng.randrange(new))
        for w in sorted(chosen):
            add_edge(adj, new, w)
            ends += [w, new]
    return adj


def core_pair(name):
    """(source, target, image, properties, names): image maps the core onto
    itself and the source's periphery at random into the target's."""
    core_n, source_n, target_n = CORE_SIZES
    rng = random.Random(class_seed(name))
    if CORE_MODELS[name] == "duplication-divergence":
        core = duplication_divergence(rng, core_n, 0.38, 0.3)
    else:
        core = erdos_renyi(rng, core_n, 6)
    source = grown_on(random.Random(class_seed(name) * 2 + 1), core, source_n)
    target = grown_on(random.Random(class_seed(name) * 2 + 2), core, target_n)
    rest = list(range(core_n, target_n))
    rng.shuffle(rest)
    image = list(range(core_n)) + rest[:source_n - core_n]
    names = (["c%05d" % v for v in range(core_n)] + ["g%05d" % v for v in range(core_n, source_n)],
             ["c%05d" % v for v in range(core_n)] + ["h%05d" % v for v in range(core_n, target_n)])
    properties = "%s core %d v / %d e, clustering %.3f / %.3f; truth: core map + random rest" % (
        CORE_MODELS[name], core_n, edge_count(core), average_clustering(source),
        average_clustering(target))
    return source, target, image, properties, names


def write_class_pair(directory, name):
    """Writes one clustered or core pair and prints its table line."""
    if name in CLUSTERED_SHARES:
        source, target, image, properties = clustered_pair(name)
        target_names = [name_of(v) for v in range(len(target))]
        source_names = [target_names[image[i]] for i in range(len(source))]
    else:
        source, target, image, properties, (source_names, target_names) = core_pair(name)
    rng = random.Random(class_seed(name) + 1)
    write_leda(rng, source, source_names, os.path.join(directory, name + "_G.gw"))
    write_leda(rng, target, target_names, os.path.join(directory, name + "_H.gw"))
    write_truth(source_names, target_names, image, os.path.join(directory, name + ".true.aln"))
    print("| %s | %d / %d | %d / %d | %.4f | %s |" % (
        name, len(source), edge_count(source), len(target), edge_count(target),
        truth_s3(source, target, image), properties), flush=True)


def grow_packed(rng, edges, starts, ends, first, last, per_vertex):
    """Preferential attachment in packed form: vertices first .. last - 1
    each link to about per_vertex distinct earlier vertices (a fifth drawn
    uniformly, the rest by degree from ends); appends low * SCALE_KEY + high
    to edges (so the edges of each new vertex are contiguous, from
    starts[new]), both ends to ends. O(edges added) time."""
    draw, below = rng.random, rng.randrange
    for new in range(first, last):
        want = min(per_vertex, new)
        chosen = set()
        while len(chosen) < want:
            chosen.add(below(new) if not ends or draw() < 0.2 else ends[below(len(ends))])
        for w in chosen:
            edges.append(w * SCALE_KEY + new)
            ends.append(w)
            ends.append(new)
        starts.append(len(edges))


def shuffle_packed(rng, values):
    """Fisher-Yates in place on an array. O(len) time, no extra space."""
    draw = rng.random
    for i in range(len(values) - 1, 0, -1):
        j = int(draw() * (i + 1))
        values[i], values[j] = values[j], values[i]


def write_packed_leda(rng, n, edges, path):
    """LEDA file of vertices 0 .. n - 1 (named "S" + number, in random order)
    and the packed edges in random order and orientation (edges is shuffled
    in place), written in blocks so that no list of all lines is held."""
    order = list(range(n))
    rng.shuffle(order)
    position = array.array("i", bytes(4 * n))
    for k, v in enumerate(order):
        position[v] = k + 1
    shuffled = edges
    shuffle_packed(rng, shuffled)
    bits = rng.getrandbits
    with open(path, "w", newline="\n") as f:
        f.write("LEDA.GRAPH\nstring\nshort\n-2\n%d\n" % n)
        for at in range(0, n, 100000):
            f.write("".join("|{S%07d}|\n" % v for v in order[at:at + 100000]))
        f.write("%d\n" % len(shuffled))
        for at in range(0, len(shuffled), 100000):
            lines = []
            for code in shuffled[at:at + 100000]:
                u, v = position[code // SCALE_KEY], position[code % SCALE_KEY]
                lines.append("%d %d 0 |{}|\n" % ((u, v) if bits(1) else (v, u)))
            f.write("".join(lines))


def write_scale_pair(directory, name):
    """Source: n vertices, m edges by preferential attachment. Target: the
    source, 10 % more vertices attached the same way, then random new edges
    up to 1.2 m. The truth (same names) conserves every source edge."""
    n, m = SCALE_PAIRS[name]
    n_target, m_target = n + n // 10, m + m // 5
    rng = random.Random(class_seed(name))
    edges, ends, starts = array.array("q"), array.array("i"), array.array("q", [0, 0])
    grow_packed(rng, edges, starts, ends, 1, n, m // n)
    source_m = len(edges)
    write_packed_leda(rng, n, edges[:source_m], os.path.join(directory, name + "_G.gw"))
    grow_packed(rng, edges, starts, ends, n, n_target, m // n)
    del ends
    grown, added, among_source = len(edges), set(), 0
    while grown + len(added) < m_target:
        u, v = sorted((rng.randrange(n_target), rng.randrange(n_target)))
        code = u * SCALE_KEY + v
        if u != v and code not in added and code not in edges[starts[v]:starts[v + 1]]:
            added.add(code)
            among_source += v < n
    edges.extend(sorted(added))
    del added
    write_packed_leda(rng, n_target, edges, os.path.join(directory, name + "_H.gw"))
    with open(os.path.join(directory, name + ".true.aln"), "w", newline="\n") as f:
        for at in range(0, n, 100000):
            f.write("".join("S%07d S%07d\n" % (v, v) for v in range(at, min(n, at + 100000))))
    print("| %s | %d / %d | %d / %d | %.4f | preferential attachment |" % (
        name, n, source_m, n_target, len(edges), source_m / (source_m + among_source)),
        flush=True)


def write_more_pairs(directory, chosen):
    """The class pairs (all when none are chosen) and the chosen scale pairs."""
    if not chosen or set(chosen) - set(PAIRS):
        print("\n| pair | source v / e | target v / e | truth S3 | properties |")
        print("|---|---|---|---|---|")
    for name in CLASS_PAIRS:
        if not chosen or name in chosen:
            write_class_pair(directory, name)
    for name in SCALE_PAIRS:
        if name in chosen:
            write_scale_pair(directory, name)

PAIRS = ("dd-sub-3k-8k", "dd-sparse-4k", "pa-dense-2k", "er-2k", "geo-2k", "dd-sub-1k-10k")


def main():
    arguments = sys.argv[1:]
    chosen = [a for a in arguments if a in PAIRS + CLASS_PAIRS + tuple(SCALE_PAIRS)]
    places = [a for a in arguments if a not in chosen]
    if len(places) > 1:
        sys.exit("usage: make_pairs.py [DIRECTORY] [PAIR ...]")
    directory = places[0] if places else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "pairs")
    os.makedirs(directory, exist_ok=True)
    if not chosen or set(chosen) & set(PAIRS):
        print("| pair | source v / e | target v / e | truth S3 |")
        print("|---|---|---|---|")
    for k, name in enumerate(PAIRS):
        if chosen and name not in chosen:
            continue
        rng = random.Random(SEED + k)
        source, target, image = make(rng, name)
        target_names = [name_of(v) for v in range(len(target))]
        source_names = [target_names[image[i]] for i in range(len(source))]
        write_leda(rng, source, source_names, os.path.join(directory, name + "_G.gw"))
        write_leda(rng, target, target_names, os.path.join(directory, name + "_H.gw"))
        write_truth(source_names, target_names, image, os.path.join(directory, name + ".true.aln"))
        print("| %s | %d / %d | %d / %d | %.4f |" % (
            name, len(source), edge_count(source), len(target), edge_count(target),
            truth_s3(source, target, image)), flush=True)
    write_more_pairs(directory, chosen)

if __name__ == "__main__":
    main()
