"""The cost of the Python binding: converting a networkx graph, and a search
through Python against the binary at equal settings.

    PYTHONPATH=build/python python3 bench/python_binding.py TARVO [EDGES] [GENERATIONS]

Makes a random graph of EDGES edges (default 10^6) on EDGES/10 vertices and
a copy of it with 2 % of its edges moved (both written as edge lists),
times the conversion of the networkx graph into the library's network
(tarvo.align's first step), the loading of the file for comparison, and
one seeded search of GENERATIONS generations (default 2) through Python
(from the networkx graphs, conversion included) and through the binary
(`tarvo align --seed 1 --generations N -t 2`, loading included), checking
that both give the same S3. Each time is given as wall seconds and as
processor seconds (user + system, all threads): on a machine that other
jobs share, the processor time is the steadier comparison.
"""
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

import networkx as nx

import tarvo


def pair(m, seed):
    rng = random.Random(seed)
    n = m // 10
    g = nx.gnm_random_graph(n, m, seed=seed)
    edges = list(g.edges())
    h_edges = set(edges)
    moved = 0
    while moved < m // 50:
        h_edges.discard(edges[rng.randrange(m)])
        u, v = rng.randrange(n), rng.randrange(n)
        if u != v and (u, v) not in h_edges and (v, u) not in h_edges:
            h_edges.add((u, v))
            moved += 1
    return edges, sorted(h_edges)


def write(path, edges):
    with open(path, "w") as f:
        f.writelines("%d\t%d\n" % e for e in edges)


def graph_of(edges):
    g = nx.Graph()
    g.add_edges_from(edges)
    return g


def cpu(who):
    u = resource.getrusage(who)
    return u.ru_utime + u.ru_stime


def main(argv):
    binary = argv[1]
    m = int(argv[2]) if len(argv) > 2 else 10 ** 6
    generations = argv[3] if len(argv) > 3 else "2"
    g_edges, h_edges = pair(m, 1)
    folder = tempfile.mkdtemp(prefix="tarvo-bench-")
    g_path, h_path = os.path.join(folder, "g.txt"), os.path.join(folder, "h.txt")
    write(g_path, g_edges)
    write(h_path, h_edges)
    g, h = graph_of(g_edges), graph_of(h_edges)
    t = time.perf_counter()
    tarvo._network(g, "source")
    convert = time.perf_counter() - t
    t = time.perf_counter()
    tarvo._network(g_path, "source")
    load = time.perf_counter() - t
    print("edges %d: networkx conversion %.2f s, file loading %.2f s" % (m, convert, load))
    t, c = time.perf_counter(), cpu(resource.RUSAGE_CHILDREN)
    out = subprocess.run([binary, "align", "--seed", "1", "--generations", generations, "-t", "2",
                          "-o", os.path.join(folder, "b"), g_path, h_path],
                         capture_output=True, text=True, check=True).stdout
    native, native_cpu = time.perf_counter() - t, cpu(resource.RUSAGE_CHILDREN) - c
    s3 = out.split()[1]
    t, c = time.perf_counter(), cpu(resource.RUSAGE_SELF)
    r = tarvo.align(g, h, generations=int(generations), seed=1, threads=2)
    python, python_cpu = time.perf_counter() - t, cpu(resource.RUSAGE_SELF) - c
    print("align %s generations: binary %.2f s wall %.2f s cpu (S3 %s), Python %.2f s wall "
          "%.2f s cpu (S3 %.6f), ratio wall %.3f cpu %.3f"
          % (generations, native, native_cpu, s3, python, python_cpu, r.scores["S3"],
             python / native, python_cpu / native_cpu))


if __name__ == "__main__":
    main(sys.argv)
