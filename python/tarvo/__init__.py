"""tarvo: global alignment of two undirected networks, in-process.

    >>> import networkx as nx, tarvo
    >>> G = nx.karate_club_graph()
    >>> H = nx.relabel_nodes(G, {v: "k%d" % v for v in G})
    >>> r = tarvo.align(G, H, generations=20, seed=1, threads=1)
    >>> r.scores["S3"]  # doctest: +SKIP
    1.0

`align` searches for a map of every source vertex to a distinct target
vertex that conserves as many edges as it can (the program's `tarvo align`
with its defaults), `score` gives the figures of `tarvo score` for any map,
and `read_network` loads a network file. Networks may be networkx or igraph
graphs, pandas DataFrames whose first two columns are the edges, iterables
of (u, v) pairs, or paths of any format the program reads (gzip too).
Vertex names may be any hashable with a string form; they come back as
they went in. Nothing is printed unless asked (progress=True); the
library's warnings come as `TarvoWarning` through Python's `warnings`.
Errors raise ValueError (bad input), OSError (files) or MemoryError, with
the program's message. Ctrl-C stops a search within about a second and
raises KeyboardInterrupt; the GIL is released while it runs.
"""

import os
import secrets
import sys
import tempfile
from array import array
from collections import namedtuple

from . import _core

__all__ = ["align", "score", "read_network", "AlignResult", "HistoryPoint", "TarvoWarning"]

MEASURES = {"EC": 0, "ICS": 1, "S3": 2}
# The default clock of align, told apart from a time_limit given by the
# caller (a clock that holds with generations too).
_CLOCK = float(_core.align_seconds)
INITS = {"greedy": 1, "random": 0}


class TarvoWarning(UserWarning):
    """A warning of the library (e.g. a network without edges)."""


HistoryPoint = namedtuple("HistoryPoint", "generation seconds S3 score")
HistoryPoint.__doc__ = """The best member after a generation: generations done,
seconds since the search began, its S3 and its fitness (the measure,
blended with the node score when a similarity is given)."""


class _Net:
    """A network for the library and the Python objects of its vertices."""

    def __init__(self, core, objects):
        self.core = core
        self.objects = objects          # vertex number -> the caller's object
        self._number = None

    def number(self):
        """The caller's object -> vertex number (and its string form too)."""
        if self._number is None:
            number = {}
            for i, v in enumerate(self.objects):
                number[v] = i
            self._number = number
        return self._number


def _is_path(x):
    return isinstance(x, (str, bytes, os.PathLike))


def _name(v):
    text = v if isinstance(v, str) else str(v)
    if "\0" in text:
        raise ValueError("vertex name with a NUL byte: %r" % (v,))
    return text


def _from_pairs(pairs, vertices=()):
    """A network from vertices (kept in their order first) and (u, v) pairs,
    the vertices numbered in the order they first appear, loops left out as
    the edge-list reader leaves them out (their vertices stay)."""
    number = {}
    objects = []
    names = []
    seen = {}

    def add(v):
        i = number.get(v)
        if i is None:
            name = _name(v)
            other = seen.get(name)
            if other is not None:
                raise ValueError("two vertices with the name %r: %r and %r" % (name, other, v))
            seen[name] = v
            i = number[v] = len(objects)
            objects.append(v)
            names.append(name)
        return i

    for v in vertices:
        add(v)
    ends = array("i")
    for pair in pairs:
        try:
            u, v = pair
        except (TypeError, ValueError):
            raise ValueError("an edge is a pair (u, v), not %r" % (pair,)) from None
        a, b = add(u), add(v)
        if a != b:
            ends.append(a)
            ends.append(b)
    net = _Net(_core.make_network(names, ends), objects)
    net._number = number
    return net


def _network(x, what):
    """Any accepted network form as a _Net."""
    if _is_path(x):
        core = _core.read_network(os.fsdecode(x))
        return _Net(core, core.names())
    kind = type(x).__module__.split(".")[0]
    if kind == "networkx":
        return _from_pairs(x.edges(), x.nodes())
    if kind == "igraph":
        names = x.vs["name"] if "name" in x.vs.attributes() else list(range(x.vcount()))
        return _from_pairs(((names[a], names[b]) for a, b in x.get_edgelist()), names)
    if kind == "pandas" and hasattr(x, "columns"):
        if x.shape[1] < 2:
            raise ValueError("%s: a DataFrame with two columns of edges expected" % what)
        return _from_pairs(zip(x.iloc[:, 0].tolist(), x.iloc[:, 1].tolist()))
    try:
        pairs = iter(x)
    except TypeError:
        raise ValueError("%s: a networkx or igraph Graph, a DataFrame, (u, v) pairs or a path "
                         "expected, not %s" % (what, type(x).__name__)) from None
    return _from_pairs(pairs)


def _lookup(net, v, side, what):
    n = net.number()
    i = n.get(v)
    if i is None and not isinstance(v, str):
        i = n.get(str(v))
    if i is None:
        raise ValueError("%s: unknown %s vertex %r" % (what, side, v))
    return i


def _pairs_of(x, what):
    if isinstance(x, dict):
        return x.items()
    if type(x).__module__.split(".")[0] == "pandas" and hasattr(x, "columns"):
        return zip(x.iloc[:, 0].tolist(), x.iloc[:, 1].tolist())
    return x


def _image(source, target, mapping, what):
    """A map (a dict, a DataFrame of two columns, pairs or a path) as the
    target number of each source vertex (-1: none)."""
    if _is_path(mapping):
        return array("i", _core.read_pairs(os.fsdecode(mapping), what + " file", source.core,
                                           target.core))
    image = array("i", [-1]) * len(source.objects)
    for s, t in _pairs_of(mapping, what):
        i = _lookup(source, s, "source", what)
        if image[i] != -1:
            raise ValueError("%s: source vertex %r mapped twice" % (what, s))
        image[i] = _lookup(target, t, "target", what)
    return image


class _SimilarityFile:
    """A similarity as a file the library reads: a path as it is, a dict
    {(u, v): value} or a DataFrame of three columns written to a temporary
    tab-separated file (removed on close)."""

    def __init__(self, similarity, source, target):
        self.path = None
        self._made = None
        if similarity is None:
            return
        if _is_path(similarity):
            self.path = os.fsdecode(similarity)
            return
        if isinstance(similarity, dict):
            rows = ((u, v, w) for (u, v), w in similarity.items())
        elif type(similarity).__module__.split(".")[0] == "pandas":
            if similarity.shape[1] < 3:
                raise ValueError("similarity: a DataFrame of three columns expected")
            rows = similarity.iloc[:, :3].itertuples(index=False, name=None)
        else:
            rows = similarity
        fd, self._made = tempfile.mkstemp(prefix="tarvo-similarity-", suffix=".tsv")
        self.path = self._made
        try:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                for u, v, w in rows:
                    _lookup(source, u, "source", "similarity")
                    _lookup(target, v, "target", "similarity")
                    a, b = _name(u), _name(v)
                    if "\t" in a + b or "\n" in a + b:
                        raise ValueError("similarity: a name with a tab or a line feed: %r" % ((u, v),))
                    f.write("%s\t%s\t%r\n" % (a, b, float(w)))
        except BaseException:
            self.close()
            raise

    def close(self):
        if self._made:
            os.unlink(self._made)
            self._made = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class _Progress:
    """progress=True: a tqdm bar when tqdm is installed, a plain line on
    standard error otherwise."""

    def __init__(self, generations, seconds):
        self.by_time = generations is None
        self.total = seconds if self.by_time else generations
        try:
            from tqdm import tqdm
            self.bar = tqdm(total=self.total, unit="s" if self.by_time else "gen",
                            desc="tarvo", leave=True)
        except ImportError:
            self.bar = None
        self.at = 0

    def __call__(self, report):
        generation, _, score, s3, seconds = report
        now = min(seconds, self.total) if self.by_time else generation
        if self.bar is not None:
            self.bar.update(now - self.at)
            self.bar.set_postfix(S3="%.4f" % s3, generation=generation, refresh=False)
        else:
            sys.stderr.write("\rtarvo: generation %d S3 %.6f %.1f s" % (generation, s3, seconds))
            sys.stderr.flush()
        self.at = now

    def close(self):
        if self.bar is not None:
            self.bar.close()
        else:
            sys.stderr.write("\n")


class AlignResult:
    """The outcome of align.

    mapping      dict: each source vertex -> its target vertex (the objects given)
    scores       dict: mapped, source_vertices, EC, ICS, S3, LCCS_vertices,
                 LCCS_edges, node_score (with a similarity), node_correctness
                 (when the networks share vertex names), conserved_edges,
                 induced_edges, source_edges: the figures of `tarvo score`
    seed         the seed that repeats the search (with the same settings)
    generations  generations done
    history      list of HistoryPoint(generation, seconds, S3, score)
    threads, population_size   what the search ran with
    """

    def __init__(self, mapping, scores, seed, generations, history, threads, population_size,
                 source_edges):
        self.mapping = mapping
        self.scores = scores
        self.seed = seed
        self.generations = generations
        self.history = history
        self.threads = threads
        self.population_size = population_size
        self._source_edges = source_edges

    def __repr__(self):
        return "AlignResult(S3=%.6f, EC=%.6f, ICS=%.6f, generations=%d, seed=%d)" % (
            self.scores["S3"], self.scores["EC"], self.scores["ICS"], self.generations, self.seed)

    def to_pandas(self):
        """The mapping as a DataFrame with the columns source and target."""
        import pandas
        return pandas.DataFrame({"source": list(self.mapping.keys()),
                                 "target": list(self.mapping.values())})

    def conserved_graph(self):
        """The conserved subgraph as a networkx Graph: the source edges whose
        images are joined in the target, on the source vertices, each with
        the attribute "target" (its image)."""
        import networkx
        g = networkx.Graph()
        for u, v in self._source_edges(conserved=True):
            g.add_node(u, target=self.mapping[u])
            g.add_node(v, target=self.mapping[v])
            g.add_edge(u, v)
        return g


def align(source, target, *, measure="S3", time_limit=_CLOCK, threads=None, seed=None,
          generations=None, similarity=None, weight=None, init=None, progress=False):
    """Aligns source to target, as `tarvo align` does, and returns an AlignResult.

    source, target  networkx or igraph Graphs, DataFrames of edges (first two
                    columns), iterables of (u, v) pairs, or paths; the target
                    needs at least as many vertices as the source
    measure         "S3" (default), "EC" or "ICS": what the search maximises
    time_limit      seconds of search (60); with generations, a clock only
                    when given (None: no clock)
    threads         worker threads (default: the processors this process may use)
    seed            an int from 0 to 2**64-1 that repeats the search (default:
                    drawn; see result.seed)
    generations     a number of generations, without a clock
    similarity      node similarities: a dict {(u, v): value}, a DataFrame of
                    three columns or a path (name/name/value lines); scaled by
                    the best value of each source vertex and weighed evenly
                    with the edge score, as `tarvo align --similarity`
    weight          the weight of the edge score (0..1) against the similarity
    init            "greedy" (default: the constructed start) or "random"
    progress        True: a tqdm bar (or a plain line on standard error)

    The search is the memetic mode (local search on every member) with a
    population of twice the threads, at least 16. With generations and a
    seed the result is that of `tarvo align --seed S --generations N -t T`
    on the same networks. Raises ValueError, OSError or MemoryError with the
    program's message, KeyboardInterrupt on Ctrl-C (within about a second).
    """
    if measure not in MEASURES:
        raise ValueError("unknown measure: %s (EC, ICS or S3)" % (measure,))
    if init is not None and init not in INITS:
        raise ValueError("unknown init: %s (greedy or random)" % (init,))
    if threads is not None and (not isinstance(threads, int) or threads < 1):
        raise ValueError("threads: a positive integer expected, not %r" % (threads,))
    if generations is not None and (not isinstance(generations, int) or generations < 0):
        raise ValueError("generations: a nonnegative integer expected, not %r" % (generations,))
    if weight is not None:
        if similarity is None:
            raise ValueError("weight needs a similarity")
        if not 0.0 <= float(weight) <= 1.0:
            raise ValueError("weight: a number from 0 to 1 expected, not %r" % (weight,))
    seconds = -1.0
    if time_limit is not None and not (generations is not None and time_limit is _CLOCK):
        seconds = float(time_limit)
        if not seconds > 0:
            raise ValueError("time_limit: a positive number of seconds expected, not %r"
                             % (time_limit,))
    if seconds < 0 and generations is None:
        raise ValueError("time_limit=None needs generations")
    if seed is None:
        seed = secrets.randbits(64)
    if not isinstance(seed, int) or not 0 <= seed < 2 ** 64:
        raise ValueError("seed: an integer from 0 to 18446744073709551615 expected")
    s = _network(source, "source")
    t = _network(target, "target")
    bar = _Progress(generations, seconds) if progress else None
    try:
        with _SimilarityFile(similarity, s, t) as sim:
            settings = {
                "threads": threads or 0, "generations": -1 if generations is None else generations,
                "measure": MEASURES[measure], "time_limit": seconds, "seed": seed,
                "init": INITS[init or "greedy"], "similarity": sim.path,
                "weight": None if weight is None else float(weight), "progress": bar,
            }
            out = _core.align(s.core, t.core, settings)
    finally:
        if bar is not None:
            bar.close()
    mapping = {s.objects[i]: t.objects[x] for i, x in enumerate(out["mapping"])}
    history = [HistoryPoint(g, sec, s3, sc) for g, _, sc, s3, sec in out["history"]]

    def source_edges(conserved=False):
        edges = s.core.edges()
        if not conserved:
            return [(s.objects[a], s.objects[b]) for a, b in edges]
        joined = set()
        for a, b in t.core.edges():
            joined.add((a, b))
            joined.add((b, a))
        image = out["mapping"]
        return [(s.objects[a], s.objects[b]) for a, b in edges if (image[a], image[b]) in joined]

    return AlignResult(mapping, out["figures"], seed, out["generations"], history,
                       out["threads"], out["population"], source_edges)


def score(source, target, mapping, *, similarity=None, truth=None):
    """The figures of `tarvo score` for any map, as a dict.

    mapping     a dict {source vertex: target vertex}, a DataFrame (first two
                columns), (s, t) pairs, or a path of a two-column alignment
                file; source vertices may be left out
    similarity  as for align (values as given, not scaled): adds node_score
    truth       the true pairs, in any form of mapping: adds node_correctness
                (default: the vertices whose names both networks hold)

    Keys: mapped, source_vertices, EC, ICS, S3, LCCS_vertices, LCCS_edges,
    node_score (with a similarity), node_correctness (when there is a true
    pair), conserved_edges, induced_edges, source_edges. A source edge is
    conserved when both ends are mapped and their images joined; EC =
    conserved / source edges, ICS = conserved / induced target edges, S3 =
    conserved / (source edges + induced - conserved).
    """
    s = _network(source, "source")
    t = _network(target, "target")
    image = _image(s, t, mapping, "alignment")
    true = None if truth is None else _image(s, t, truth, "truth")
    with _SimilarityFile(similarity, s, t) as sim:
        return _core.score(s.core, t.core, image, true, sim.path, 3)


class EdgeList(list):
    """The edges of a network file as (u, v) name pairs, each once; .vertices
    holds every vertex name in the order of the file (isolated ones too)."""

    vertices = ()

    def to_networkx(self):
        """The network as a networkx Graph (vertices in the file's order)."""
        import networkx
        g = networkx.Graph()
        g.add_nodes_from(self.vertices)
        g.add_edges_from(self)
        return g


def read_network(path, *, as_networkx=False):
    """Loads a network file as the program does (LEDA .gw, SIF .sif, an edge
    list otherwise; .gz too; repeated edges merged, loops left out by the
    edge-list and SIF readers). Returns an EdgeList of (u, v) name pairs with
    .vertices, or with as_networkx=True a networkx Graph."""
    core = _core.read_network(os.fsdecode(path))
    names = core.names()
    edges = EdgeList((names[a], names[b]) for a, b in core.edges())
    edges.vertices = names
    return edges.to_networkx() if as_networkx else edges
