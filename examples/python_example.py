"""Using the Python module: align two networks, print the scores, save a
convergence plot.

    python3 examples/python_example.py [PLOT.png]

The networks are the example's own (examples/network1.txt and
network2.txt, made by examples/make_examples.py): the source as a networkx
Graph, the target as a pandas DataFrame of edges. The module comes from an
installed package (pip install .) or from a CMake build (PYTHONPATH=
build/python).
"""
import os
import sys

import matplotlib

matplotlib.use("Agg")   # no display needed
import matplotlib.pyplot as plt
import networkx as nx
import pandas as pd

import tarvo

HERE = os.path.dirname(os.path.abspath(__file__))


def edges(name):
    path = os.path.join(HERE, name)
    return pd.read_csv(path, sep=r"\s+", comment="#", header=None, names=["u", "v"])


def main(argv):
    plot = argv[1] if len(argv) > 1 else "convergence.png"
    source = nx.from_pandas_edgelist(edges("network1.txt"), "u", "v")
    target = edges("network2.txt")
    # A seed and a number of generations repeat the search exactly (the
    # binary's `tarvo align --seed 1 --generations 30 -t 2` gives the same).
    result = tarvo.align(source, target, generations=30, seed=1, threads=2)
    print(result)
    for key in ("S3", "EC", "ICS", "LCCS_vertices", "LCCS_edges", "node_correctness"):
        print("%-16s %s" % (key, result.scores[key]))
    pairs = result.to_pandas()
    print(pairs.head(3).to_string(index=False))
    conserved = result.conserved_graph()
    print("conserved subgraph: %d vertices, %d edges"
          % (conserved.number_of_nodes(), conserved.number_of_edges()))

    figure, axis = plt.subplots(figsize=(5, 3.2))
    axis.plot([p.seconds for p in result.history], [p.S3 for p in result.history], marker=".")
    axis.set_xlabel("seconds")
    axis.set_ylabel("best S3")
    axis.set_title("tarvo.align, %d generations" % result.generations)
    figure.tight_layout()
    figure.savefig(plot, dpi=100)
    print("plot saved to %s" % plot)


if __name__ == "__main__":
    main(sys.argv)
