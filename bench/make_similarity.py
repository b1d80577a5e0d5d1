#!/usr/bin/env python3
"""Write a sparse similarity file like a sequence similarity search gives for
a network pair whose true alignment is known.

    python3 bench/make_similarity.py SOURCE TARGET OUTPUT [options]

SOURCE and TARGET are network files (LEDA .gw, or edge lists of name pairs;
SIF is not read). The true partner of a source vertex is the target vertex
of the same name, or the one given by --truth FILE (lines "source target").
OUTPUT gets a header line "source<TAB>target<TAB>score" and one line per
scored pair, grouped by source vertex; a summary goes to standard error.

The file imitates bit scores of a protein similarity search, scaled down to
small values:
  - a share of the source vertices (--hit-share, default 2/3) has any hit;
  - of all source vertices, --true-share (default 0.5) have their true
    partner among their hits, in most cases as their best hit
    (--best-share of them, default 0.8);
  - every vertex with hits gets a few more (about --extra-hits on average,
    default 3, with a heavy tail): paralogs of its true partner (target
    vertices that share neighbours with it, as duplicates do) and unrelated
    targets drawn at random;
  - the values are heavy-tailed (a log-normal strength per source vertex),
    scaled so that their mean is --mean (default 0.02).
Seeded (--seed, default 1): the same arguments give the same file.
Python 3 standard library only.
"""

import argparse
import gzip
import math
import random
import sys


def open_text(path):
    return gzip.open(path, "rt") if path.endswith(".gz") else open(path)


def read_network(path):
    """(names in file order, adjacency as a list of sets)."""
    with open_text(path) as f:
        lines = [line.rstrip("\n") for line in f]
    if path.endswith(".gw") or path.endswith(".gw.gz"):
        k = 0
        while not lines[k].strip().lstrip("-").isdigit() or k < 4:
            k += 1
        n = int(lines[k])
        names = [lines[k + 1 + i].strip()[2:-2] for i in range(n)]
        m = int(lines[k + 1 + n])
        adj = [set() for _ in range(n)]
        for line in lines[k + 2 + n:k + 2 + n + m]:
            u, v = (int(x) - 1 for x in line.split()[:2])
            if u != v:
                adj[u].add(v)
                adj[v].add(u)
        return names, adj
    index, names, adj = {}, [], []

    def number(name):
        if name not in index:
            index[name] = len(names)
            names.append(name)
            adj.append(set())
        return index[name]

    for line in lines:
        fields = line.split()
        if len(fields) < 2 or line.lstrip().startswith("#"):
            continue
        u, v = number(fields[0]), number(fields[1])
        if u != v:
            adj[u].add(v)
            adj[v].add(u)
    return names, adj


def read_truth(path, source_names, target_names):
    target_index = {name: j for j, name in enumerate(target_names)}
    truth = {}
    if path:
        with open_text(path) as f:
            for line in f:
                fields = line.split()
                if len(fields) >= 2 and fields[1] in target_index:
                    truth[fields[0]] = target_index[fields[1]]
    else:
        truth = {name: target_index[name] for name in source_names if name in target_index}
    return [truth.get(name) for name in source_names]


def paralogs(rng, adj, t, count):
    """Up to count target vertices that share neighbours with t, drawn in
    proportion to the neighbours they share."""
    shared = {}
    for w in adj[t]:
        for x in adj[w]:
            if x != t:
                shared[x] = shared.get(x, 0) + 1
    chosen = []
    candidates = list(shared.items())
    while candidates and len(chosen) < count:
        total = sum(c for _, c in candidates)
        pick = rng.random() * total
        for k, (x, c) in enumerate(candidates):
            pick -= c
            if pick <= 0:
                chosen.append(x)
                candidates.pop(k)
                break
    return chosen


def extra_hit_count(rng, mean):
    """A heavy-tailed count of further hits with about the given mean: a
    geometric count, times a Pareto factor now and then."""
    if mean <= 0:
        return 0
    p = 1.0 / (1.0 + mean * 0.7)
    k = 0
    while rng.random() > p:
        k += 1
    if rng.random() < 0.1:
        k = int(k * rng.paretovariate(1.5))
    return min(k, 200)


def hits_of(rng, args, adj, n_target, truth_target, with_true, best):
    """(target, value) pairs of one source vertex before scaling."""
    strength = rng.lognormvariate(0.0, 1.2)
    others = set()
    extra = extra_hit_count(rng, args.extra_hits)
    if not with_true:
        extra = max(extra, 1)
    if truth_target is not None:
        for x in paralogs(rng, adj, truth_target, round(extra * 0.6)):
            others.add(x)
    while len(others) < extra:
        x = rng.randrange(n_target)
        if x != truth_target:
            others.add(x)
    others.discard(truth_target)
    values = {x: strength * rng.uniform(0.02, 0.6) for x in others}
    if with_true:
        top = max(values.values(), default=0.0)
        if best or not values:
            true_value = max(top * rng.uniform(1.05, 2.0), strength * rng.uniform(0.3, 1.0))
        else:
            true_value = top * rng.uniform(0.4, 0.95)
        values[truth_target] = true_value
    return list(values.items())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source")
    parser.add_argument("target")
    parser.add_argument("output")
    parser.add_argument("--truth")
    parser.add_argument("--hit-share", type=float, default=2.0 / 3.0)
    parser.add_argument("--true-share", type=float, default=0.5)
    parser.add_argument("--best-share", type=float, default=0.8)
    parser.add_argument("--extra-hits", type=float, default=3.0)
    parser.add_argument("--mean", type=float, default=0.02)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if not 0 <= args.true_share <= args.hit_share <= 1:
        sys.exit("need 0 <= --true-share <= --hit-share <= 1")
    rng = random.Random(args.seed)
    source_names, _ = read_network(args.source)
    target_names, target_adj = read_network(args.target)
    truth = read_truth(args.truth, source_names, target_names)
    n = len(source_names)
    order = list(range(n))
    rng.shuffle(order)
    # The first true-share of a shuffled order list their true partner (when
    # they have one), the next ones up to hit-share only other hits.
    with_true_count = round(args.true_share * n)
    hit_count = round(args.hit_share * n)
    rows = []
    for rank, i in enumerate(order[:hit_count]):
        with_true = rank < with_true_count and truth[i] is not None
        best = rng.random() < args.best_share
        rows.append((i, hits_of(rng, args, target_adj, len(target_names), truth[i], with_true,
                                best)))
    total = sum(v for _, hits in rows for _, v in hits)
    count = sum(len(hits) for _, hits in rows)
    factor = args.mean * count / total if total > 0 else 1.0
    rows.sort()
    with open(args.output, "w", newline="\n") as f:
        f.write("source\ttarget\tscore\n")
        for i, hits in rows:
            for x, v in sorted(hits, key=lambda h: -h[1]):
                f.write("%s\t%s\t%.6g\n" % (source_names[i], target_names[x], v * factor))
    listed_true = sum(1 for i, hits in rows if any(x == truth[i] for x, _ in hits))
    best_true = sum(1 for i, hits in rows if hits and max(hits, key=lambda h: h[1])[0] == truth[i])
    best_total = sum(max(v for _, v in hits) for _, hits in rows) * factor
    print("%s: %d pairs, %d of %d source vertices with hits, true partner listed for %d "
          "(best hit for %d), mean value %.4f, best total %.4f per source vertex" % (
              args.output, count, len(rows), n, listed_true, best_true, args.mean,
              best_total / n if n else 0.0), file=sys.stderr)


if __name__ == "__main__":
    main()
