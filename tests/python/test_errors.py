"""Bad inputs raise the exception of their kind with the program's message;
the interpreter goes on and the next call works."""

import os
import warnings

import pytest

import tarvo
from conftest import example

NET1, NET2 = example("network1.txt"), example("network2.txt")


def test_a_source_larger_than_the_target():
    with pytest.raises(ValueError, match="need to be less or equal"):
        tarvo.align(NET2, NET1, generations=1, seed=1)


@pytest.mark.parametrize("call,error,message", [
    (lambda d: tarvo.align(os.path.join(d, "missing.txt"), NET2), OSError,
     "^Couldn't open network file: .*missing.txt$"),
    (lambda d: tarvo.read_network(d), OSError, "Couldn't open network file|Error reading"),
    (lambda d: tarvo.align(NET1, NET2, measure="XY"), ValueError, "unknown measure: XY"),
    (lambda d: tarvo.align(NET1, NET2, weight=0.5), ValueError, "weight needs a similarity"),
    (lambda d: tarvo.align(NET1, NET2, threads=0), ValueError, "threads"),
    (lambda d: tarvo.align(NET1, NET2, time_limit=None), ValueError, "needs generations"),
    (lambda d: tarvo.align(NET1, NET2, generations=1, similarity={("nobody", "P0001"): 1.0}),
     ValueError, "similarity: unknown source vertex 'nobody'"),
    (lambda d: tarvo.align(NET1, NET2, generations=1, similarity={("P0001", "nobody"): 1.0}),
     ValueError, "similarity: unknown target vertex 'nobody'"),
    (lambda d: tarvo.score(NET1, NET2, {"P0001": "nobody"}), ValueError,
     "alignment: unknown target vertex 'nobody'"),
    (lambda d: tarvo.score(NET1, NET2, {"P0001": "P0001", "P0002": "P0001"}), ValueError,
     "Target vertex aligned twice: P0001"),
    (lambda d: tarvo.align([(1, 2), ("1", 3)], NET2), ValueError, "two vertices with the name '1'"),
    (lambda d: tarvo.align([(1, 2, 3)], NET2), ValueError, "an edge is a pair"),
    (lambda d: tarvo.align(42, NET2), ValueError, "a networkx or igraph Graph"),
])
def test_bad_input_raises_with_the_message(tmp_path, call, error, message):
    with pytest.raises(error, match=message):
        call(str(tmp_path))
    assert tarvo.align(NET1, NET2, generations=1, seed=1, threads=1).generations == 1


def test_a_bad_file_names_its_line(tmp_path):
    bad = tmp_path / "bad.txt"
    bad.write_text("a b\nc\n")
    with pytest.raises(ValueError, match="line 2"):
        tarvo.read_network(bad)
    mapping = tmp_path / "map.txt"
    mapping.write_text("P0001 P0001\nP0002\n")
    with pytest.raises(ValueError, match="alignment file .*line 2"):
        tarvo.score(NET1, NET2, str(mapping))


def test_self_loops_are_left_out_as_the_reader_leaves_them(tmp_path):
    import networkx
    path = tmp_path / "loops.txt"
    path.write_text("a b\nb b\nb c\nc c\n")
    g = networkx.Graph([("a", "b"), ("b", "b"), ("b", "c"), ("c", "c")])
    h = networkx.path_graph(["x", "y", "z", "w"])
    by_file = tarvo.score(str(path), h, {"a": "x", "b": "y", "c": "z"})
    by_graph = tarvo.score(g, h, {"a": "x", "b": "y", "c": "z"})
    assert by_file == by_graph
    assert by_graph["source_edges"] == 2 and by_graph["EC"] == 1.0


def test_warnings_go_through_python_warnings(tmp_path, capfd):
    lonely = tmp_path / "lonely.txt"
    lonely.write_text("a a\n")
    with pytest.warns(tarvo.TarvoWarning, match="^Warning: network .*lonely.txt has no edges"):
        tarvo.align(str(lonely), NET2, generations=1, seed=1, threads=1)
    with warnings.catch_warnings():
        warnings.simplefilter("error", tarvo.TarvoWarning)
        with pytest.raises(tarvo.TarvoWarning):
            tarvo.score(str(lonely), NET2, {})
    assert capfd.readouterr() == ("", "")
