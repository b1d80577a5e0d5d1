"""tarvo.align: every input form gives the same search, a seeded search is
the binary's, names come back as they went in, the result's helpers."""

import csv
import os
import subprocess

import pytest

import tarvo
from conftest import edge_list, example

NET1, NET2 = example("network1.txt"), example("network2.txt")


def run_binary(binary, folder, *args):
    out = subprocess.run([binary, "align", "-o", str(folder / "b")] + list(args),
                         capture_output=True, text=True, check=True)
    with open(folder / "b.alignment.tsv") as f:
        mapping = dict(line.rstrip("\n").split("\t") for line in f)
    with open(folder / "b.summary.tsv") as f:
        summary = next(csv.DictReader(f, delimiter="\t"))
    return mapping, summary, out


def forms(path):
    """The network of an edge-list file in each form align takes."""
    import igraph
    import networkx
    import pandas
    edges = edge_list(path)
    g = networkx.Graph()
    g.add_edges_from(edges)
    return {
        "path": path,
        "networkx": g,
        "igraph": igraph.Graph.TupleList(edges),
        "DataFrame": pandas.DataFrame(edges, columns=["a", "b"]),
        "pairs": iter(edges),
    }


def test_every_input_form_gives_the_same_result():
    sources, targets = forms(NET1), forms(NET2)
    results = {k: tarvo.align(sources[k], targets[k], generations=4, seed=21, threads=2)
               for k in sources}
    want = results["path"]
    assert len(want.mapping) == 1000
    for k, r in results.items():
        assert r.mapping == want.mapping, k
        assert r.scores == want.scores, k
        assert r.generations == 4


@pytest.mark.parametrize("settings,args", [
    (dict(generations=6, seed=3, threads=1), ["--generations", "6", "--seed", "3", "-t", "1"]),
    (dict(generations=4, seed=11, threads=3, measure="EC", init="random"),
     ["--generations", "4", "--seed", "11", "-t", "3", "-m", "EC", "--init", "random"]),
    (dict(generations=3, seed=5, threads=2, similarity=example("similarity_pairs.txt")),
     ["--generations", "3", "--seed", "5", "-t", "2", "--similarity",
      example("similarity_pairs.txt")]),
    (dict(generations=3, seed=8, threads=2, similarity=example("similarity_pairs.txt"),
          weight=0.8),
     ["--generations", "3", "--seed", "8", "-t", "2", "--similarity",
      example("similarity_pairs.txt"), "-a", "0.8"]),
])
def test_a_seeded_search_is_the_binarys(tarvo_binary, tmp_path, settings, args):
    mapping, summary, _ = run_binary(tarvo_binary, tmp_path, NET1, NET2, *args)
    r = tarvo.align(NET1, NET2, **settings)
    assert r.mapping == mapping
    assert r.seed == int(summary["seed"])
    assert r.generations == int(summary["generations"])
    for key in ("S3", "EC", "ICS", "node_score", "node_correctness"):
        shown = "%.6f" % r.scores[key] if key in r.scores else "NA"
        assert shown == summary[key], key
    assert r.scores["LCCS_vertices"] == int(summary["LCCS_vertices"])
    assert r.population_size == max(16, 2 * settings["threads"])


def test_a_similarity_as_a_dict_or_a_DataFrame_is_the_file():
    import pandas
    path = example("similarity_pairs.txt")
    table = pandas.read_csv(path, sep="\t", comment="#")
    # The program skips the lines of names that are not vertices; given in
    # Python such names are an error.
    known1 = {u for e in tarvo.read_network(NET1) for u in e}
    known2 = {u for e in tarvo.read_network(NET2) for u in e}
    table = table[table.source.isin(known1) & table.target.isin(known2)]
    pairs = {(u, v): w for u, v, w in table.itertuples(index=False, name=None)}
    by_file = tarvo.align(NET1, NET2, generations=2, seed=4, threads=2, similarity=path)
    by_dict = tarvo.align(NET1, NET2, generations=2, seed=4, threads=2, similarity=pairs)
    by_frame = tarvo.align(NET1, NET2, generations=2, seed=4, threads=2, similarity=table)
    assert by_dict.mapping == by_file.mapping == by_frame.mapping
    assert by_dict.scores == by_file.scores
    assert "node_score" in by_file.scores


def test_names_come_back_as_they_went_in():
    import networkx
    g = networkx.relabel_nodes(networkx.karate_club_graph(), lambda v: v * 10)
    h = networkx.relabel_nodes(g, lambda v: ("k", v))
    r = tarvo.align(g, h, generations=30, seed=2, threads=1)
    assert set(r.mapping) == set(g.nodes)
    assert set(r.mapping.values()) <= set(h.nodes)
    assert len(set(r.mapping.values())) == len(r.mapping)
    # Edges conserved by the map, counted here.
    conserved = sum(1 for u, v in g.edges if h.has_edge(r.mapping[u], r.mapping[v]))
    assert r.scores["conserved_edges"] == conserved
    assert r.scores["EC"] == pytest.approx(conserved / g.number_of_edges())
    # No shared name: no node correctness.
    assert "node_correctness" not in r.scores


def test_the_result_helpers():
    r = tarvo.align(NET1, NET2, generations=5, seed=9, threads=2)
    frame = r.to_pandas()
    assert list(frame.columns) == ["source", "target"]
    assert dict(zip(frame.source, frame.target)) == r.mapping
    c = r.conserved_graph()
    assert c.number_of_edges() == r.scores["conserved_edges"]
    assert all(c.nodes[u]["target"] == r.mapping[u] for u in c.nodes)
    assert [p.generation for p in r.history] == list(range(6))
    assert all(a.S3 <= b.S3 and a.seconds <= b.seconds for a, b in zip(r.history, r.history[1:]))
    assert r.history[-1].S3 == pytest.approx(r.scores["S3"])
    assert "S3=" in repr(r)


def test_a_clock_ends_a_search_without_generations():
    r = tarvo.align(NET1, NET2, time_limit=0.5, seed=1, threads=2)
    assert r.generations >= 1
    assert r.history[-1].seconds < 5


def test_nothing_is_printed_unless_asked(capfd):
    tarvo.align(NET1, NET2, generations=2, seed=1, threads=1)
    tarvo.score(NET1, NET2, {})
    tarvo.read_network(NET1)
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")
    tarvo.align(NET1, NET2, generations=2, seed=1, threads=1, progress=True)
    out, err = capfd.readouterr()
    assert out == ""
    assert "S3" in err


def test_the_help_is_readable():
    text = tarvo.align.__doc__
    for word in ("source, target", "measure", "time_limit", "threads", "seed", "generations",
                 "similarity", "weight", "init", "progress", "KeyboardInterrupt"):
        assert word in text
    assert tarvo.score.__doc__ and tarvo.read_network.__doc__ and tarvo.AlignResult.__doc__
    stub = os.path.join(os.path.dirname(tarvo.__file__), "__init__.pyi")
    assert "def align(" in open(stub).read()
