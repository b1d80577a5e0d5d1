#!/usr/bin/env python3
"""Three small networks for trying the workflow, and a study settings file.

    python3 tests/workflow/make_study.py FOLDER TARVO [SECONDS]

Writes FOLDER/small.txt, FOLDER/medium.txt and FOLDER/large.txt: nested
vertex sets (120, 160 and 200 vertices) of one network grown by duplication
and divergence, each with its own edge noise (edge lists, lines shuffled).
The names are shared, so the vertex of the same name is the true partner.
Writes FOLDER/study.yaml: the three pairs, two seeds, SECONDS (default 3) a
run, one thread. Python standard library only; seeded.
"""

import os
import random
import sys

SEED = 4242
SIZES = {"small": 120, "medium": 160, "large": 200}
KEEP = 0.92     # share of the grown network's edges each network keeps
EXTRA = 0.05    # new edges, as a share of the kept ones


def grown_network(rng, n):
    edges = {(0, 1), (1, 2), (0, 2)}
    neighbours = {0: {1, 2}, 1: {0, 2}, 2: {0, 1}}
    for new in range(3, n):
        parent = rng.randrange(new)
        linked = {w for w in neighbours[parent] if rng.random() < 0.45}
        if not linked or rng.random() < 0.4:
            linked.add(parent)
        neighbours[new] = set()
        for w in linked:
            edges.add((w, new))
            neighbours[w].add(new)
            neighbours[new].add(w)
    return edges


def noisy_copy(rng, edges, vertices):
    kept = [e for e in sorted(edges) if e[0] < vertices and e[1] < vertices
            and rng.random() < KEEP]
    chosen = set(kept)
    while len(chosen) < len(kept) * (1 + EXTRA):
        u, v = rng.randrange(vertices), rng.randrange(vertices)
        if u != v:
            chosen.add((min(u, v), max(u, v)))
    touched = {u for e in chosen for u in e}
    for u in range(vertices):
        if u not in touched:   # an edge list names only vertices with an edge
            v = rng.choice([w for w in range(vertices) if w != u])
            chosen.add((min(u, v), max(u, v)))
    return sorted(chosen)


def write_edges(path, edges, rng):
    lines = ["V%04d\tV%04d\n" % e for e in edges]
    rng.shuffle(lines)
    with open(path, "w", encoding="utf-8") as out:
        out.writelines(lines)


def write_study(folder, tarvo, seconds):
    with open(os.path.join(folder, "study.yaml"), "w", encoding="utf-8") as out:
        out.write("tarvo: %s\nresults: results\nnetworks:\n" % tarvo)
        for name in SIZES:
            out.write("  %s: %s.txt\n" % (name, name))
        out.write("pairs: all\nseeds: [1, 2]\ntime_limit: %g\nthreads: 1\n"
                  "checkpoint_every: 1\n" % seconds)


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    folder, tarvo = argv[0], argv[1]
    seconds = float(argv[2]) if len(argv) == 3 else 3.0
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(SEED)
    edges = grown_network(rng, max(SIZES.values()))
    for name, vertices in SIZES.items():
        write_edges(os.path.join(folder, name + ".txt"), noisy_copy(rng, edges, vertices), rng)
    write_study(folder, tarvo, seconds)


if __name__ == "__main__":
    main(sys.argv[1:])
