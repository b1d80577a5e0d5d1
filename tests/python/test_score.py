"""tarvo.score and tarvo.read_network: against a count made here, against
networkx, against the binary."""

import gzip
import random
import shutil
import subprocess

import pytest

import tarvo
from conftest import edge_list, example

NET1, NET2 = example("network1.txt"), example("network2.txt")


def direct_count(g_edges, h_edges, mapping):
    """conserved, induced and the measures, from the edge lists alone."""
    h = {frozenset(e) for e in h_edges if e[0] != e[1]}
    g = {frozenset(e) for e in g_edges if e[0] != e[1]}
    conserved = sum(1 for e in g if all(v in mapping for v in e)
                    and frozenset(mapping[v] for v in e) in h)
    images = set(mapping.values())
    induced = sum(1 for e in h if e <= images)
    return conserved, induced, len(g)


def test_score_is_a_direct_count_and_networkx():
    import networkx
    g_edges, h_edges = edge_list(NET1), edge_list(NET2)
    g, h = networkx.Graph(g_edges), networkx.Graph(h_edges)
    rng = random.Random(5)
    targets = list(h.nodes)
    for kept in (1000, 600):   # a full map, and one that leaves source vertices out
        sources = rng.sample(list(g.nodes), kept)
        mapping = dict(zip(sources, rng.sample(targets, kept)))
        # a map that keeps names where it can, so that some edges are conserved
        for v in sources[: kept // 2]:
            if v in h and v not in mapping.values():
                mapping[v] = v
        mapping = {s: t for s, t in mapping.items()}
        seen = set()
        mapping = {s: t for s, t in mapping.items() if not (t in seen or seen.add(t))}
        f = tarvo.score(g, h, mapping)
        conserved, induced, m = direct_count(g_edges, h_edges, mapping)
        assert (f["conserved_edges"], f["induced_edges"], f["source_edges"]) == (conserved, induced, m)
        assert f["mapped"] == len(mapping)
        assert f["EC"] == pytest.approx(conserved / m, rel=1e-6)
        assert f["ICS"] == pytest.approx(conserved / induced, rel=1e-6)
        assert f["S3"] == pytest.approx(conserved / (m + induced - conserved), rel=1e-6)
        # networkx: the induced subgraph and the largest conserved component
        assert h.subgraph(mapping.values()).number_of_edges() == induced
        kept_edges = [(u, v) for u, v in g.edges if u in mapping and v in mapping
                      and h.has_edge(mapping[u], mapping[v])]
        c = networkx.Graph(kept_edges)
        best = max(networkx.connected_components(c), key=lambda k: (len(k), c.subgraph(k).number_of_edges()))
        assert f["LCCS_vertices"] == len(best)
        assert f["LCCS_edges"] == c.subgraph(best).number_of_edges()
        # the networks share names: node correctness over the shared ones
        shared = [v for v in g.nodes if v in h]
        assert f["node_correctness"] == pytest.approx(
            sum(mapping.get(v) == v for v in shared) / len(shared), rel=1e-6)


def test_score_is_the_binarys(tarvo_binary, tmp_path):
    r = tarvo.align(NET1, NET2, generations=2, seed=6, threads=2)
    path = tmp_path / "map.tsv"
    r.to_pandas().to_csv(path, sep="\t", header=False, index=False)
    out = subprocess.run([tarvo_binary, "score", NET1, NET2, str(path), "--similarity",
                          example("similarity_pairs.txt")], capture_output=True, text=True,
                         check=True).stdout
    shown = dict(line.split("\t") for line in out.splitlines())
    for mapping in (r.mapping, str(path), r.to_pandas()):
        f = tarvo.score(NET1, NET2, mapping, similarity=example("similarity_pairs.txt"))
        for key, text in shown.items():
            value = f[key]
            assert (str(value) if isinstance(value, int) else "%.6f" % value) == text, key


def test_a_truth_gives_the_node_correctness():
    mapping = {"P0001": "P0002", "P0002": "P0001"}
    f = tarvo.score(NET1, NET2, mapping, truth={"P0001": "P0002", "P0003": "P0003"})
    assert f["node_correctness"] == pytest.approx(0.5)
    assert "node_correctness" not in tarvo.score(NET1, NET2, mapping, truth={})


def test_read_network_reads_every_format(tmp_path):
    import networkx
    edges = tarvo.read_network(NET1)
    g = networkx.Graph(edge_list(NET1))
    assert {frozenset(e) for e in edges} == {frozenset(e) for e in g.edges}
    assert list(edges.vertices) == list(g.nodes)
    packed = tmp_path / "n.txt.gz"
    with open(NET1, "rb") as f, gzip.open(packed, "wb") as out:
        shutil.copyfileobj(f, out)
    assert tarvo.read_network(packed) == edges
    leda = tarvo.read_network(example("network1.gw"), as_networkx=True)
    assert isinstance(leda, networkx.Graph)
    assert (leda.number_of_nodes(), leda.number_of_edges()) == (1000, 2825)
