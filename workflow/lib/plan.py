"""The plan of a study, read from the workflow's configuration: the networks,
the pairs to align (source first), the files given per pair, the seeds, and
what each run asks of a machine (threads, memory, time).

Every fault of the configuration ends the workflow before any job starts,
with a message naming the setting.
"""

import math
import os
import re
from dataclasses import dataclass

from networks import network_size

NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9.-]*$")
PAIR_SEPARATOR = "_to_"

# Memory of one memetic run, in bytes, from the sizes of its networks (see
# estimate_memory_mb).
BYTES_PER_SOURCE_EDGE = 16
BYTES_PER_TARGET_EDGE = 8
BYTES_PER_TARGET_VERTEX_PER_THREAD = 15
BYTES_PER_SOURCE_VERTEX_PER_THREAD = 16
BYTES_PER_VERTEX_NEIGHBOURHOOD = 32
BYTES_PER_MEMBER_TARGET_VERTEX = 4
POPULATION_PER_THREAD = 2
LEAST_POPULATION = 16


class PlanError(ValueError):
    """A fault of the configuration."""


@dataclass(frozen=True)
class Pair:
    source: str
    target: str
    similarity: str = ""
    truth: str = ""

    @property
    def name(self):
        return self.source + PAIR_SEPARATOR + self.target


def _require(condition, message):
    if not condition:
        raise PlanError("workflow configuration: " + message)


def _networks(config, base):
    networks = config.get("networks")
    _require(isinstance(networks, dict) and len(networks) >= 2,
             "'networks' must map at least two names to network files")
    paths = {}
    for name, path in networks.items():
        name = str(name)
        _require(NAME.match(name) is not None,
                 "network name %r: use letters, digits, '.' and '-' only" % name)
        path = str(path)
        _require(os.path.isfile(os.path.join(base, path)), "network %s: no file %s" % (name, path))
        paths[name] = path
    return paths


def smaller_first(a, b, sizes):
    """The two networks as (source, target): the one with fewer vertices (then
    fewer edges, then the name first in order) is the source."""
    key_a = (sizes[a].vertices, sizes[a].edges, a)
    key_b = (sizes[b].vertices, sizes[b].edges, b)
    return (a, b) if key_a <= key_b else (b, a)


def _listed_pairs(listed, paths):
    pairs = []
    for entry in listed:
        _require(isinstance(entry, (list, tuple)) and len(entry) == 2,
                 "each entry of 'pairs' must be [source, target], not %r" % (entry,))
        source, target = str(entry[0]), str(entry[1])
        for name in (source, target):
            _require(name in paths, "pair %s: no network named %s" % (entry, name))
        _require(source != target, "pair %s: a network with itself" % (entry,))
        pairs.append((source, target))
    _require(len(set(pairs)) == len(pairs), "'pairs' lists a pair twice")
    return pairs


def _pair_files(config, names, base):
    """The files given per pair in 'pair_files', checked against the pairs."""
    given = config.get("pair_files") or {}
    _require(isinstance(given, dict), "'pair_files' must map SOURCE_to_TARGET to files")
    files = {}
    for key, entry in given.items():
        key = str(key)
        if key not in names:
            a, _, b = key.partition(PAIR_SEPARATOR)
            turned = b + PAIR_SEPARATOR + a
            hint = (" (the workflow aligns %s: the smaller network is the source)" % turned
                    if turned in names else "")
            raise PlanError("workflow configuration: 'pair_files' names %s, which is no pair "
                            "of this study%s" % (key, hint))
        _require(isinstance(entry, dict) and set(entry) <= {"similarity", "truth"},
                 "'pair_files' %s: give 'similarity' and/or 'truth'" % key)
        resolved = {}
        for kind, path in entry.items():
            path = str(path)
            _require(os.path.isfile(os.path.join(base, path)),
                     "'pair_files' %s: no %s file %s" % (key, kind, path))
            resolved[kind] = path
        files[key] = resolved
    return files


def _size(name, path, base):
    try:
        return network_size(os.path.join(base, path))
    except (OSError, ValueError, EOFError, StopIteration) as error:
        raise PlanError("workflow configuration: network %s: %s cannot be read (%s)"
                        % (name, path, error or "it ends too early"))


def read_plan(config, base):
    """The networks (name -> path), their sizes and the pairs of a
    configuration; relative paths are taken from folder base. Cost: one read
    of each network file."""
    paths = _networks(config, base)
    sizes = {name: _size(name, path, base) for name, path in paths.items()}
    listed = config.get("pairs", "all")
    if listed == "all":
        names = sorted(paths)
        couples = [smaller_first(a, b, sizes)
                   for i, a in enumerate(names) for b in names[i + 1:]]
    else:
        _require(isinstance(listed, list) and listed, "'pairs' must be 'all' or a list")
        couples = _listed_pairs(listed, paths)
    names = {s + PAIR_SEPARATOR + t for s, t in couples}
    files = _pair_files(config, names, base)
    pairs = [Pair(s, t, **files.get(s + PAIR_SEPARATOR + t, {})) for s, t in couples]
    return paths, sizes, pairs


def read_seeds(config):
    seeds = config.get("seeds")
    _require(isinstance(seeds, list) and seeds and
             all(isinstance(s, int) and s >= 0 for s in seeds) and len(set(seeds)) == len(seeds),
             "'seeds' must be a list of distinct integers >= 0")
    return seeds


@dataclass(frozen=True)
class RunSettings:
    threads: int
    time_limit: float
    measure: str
    checkpoint_every: int
    align_options: tuple
    memory_base_mb: int
    runtime_margin: float
    least_runtime_margin: float


def _number(config, key, default, kind, least):
    value = config.get(key, default)
    _require(isinstance(value, (int, float)) and not isinstance(value, bool) and
             (kind is float or float(value).is_integer()) and value >= least,
             "'%s' must be %s >= %s, not %r"
             % (key, "a number" if kind is float else "an integer", least, value))
    return kind(value)


def read_run_settings(config):
    """What every run of the study is given, checked."""
    measure = str(config.get("measure", "S3"))
    _require(measure in ("EC", "ICS", "S3"), "'measure' must be EC, ICS or S3, not %r" % measure)
    options = config.get("align_options", "") or ""
    _require(isinstance(options, str), "'align_options' must be one string of options")
    time_limit = _number(config, "time_limit", 60, float, 0)
    _require(time_limit > 0, "'time_limit' must be above 0 seconds")
    return RunSettings(
        threads=_number(config, "threads", 1, int, 1), time_limit=time_limit, measure=measure,
        checkpoint_every=_number(config, "checkpoint_every", 300, int, 0),
        align_options=tuple(options.split()),
        memory_base_mb=_number(config, "memory_base_mb", 200, int, 0),
        runtime_margin=_number(config, "runtime_margin", 0.1, float, 0),
        least_runtime_margin=_number(config, "least_runtime_margin", 120, float, 0))


def estimate_memory_mb(source, target, threads, base_mb):
    """Memory in MB to ask for a memetic run of threads threads: the two
    networks as adjacency rows (16 bytes per source edge, 8 per target edge),
    per thread a move state and the constructive start's scratch (15 bytes
    per target vertex, 16 per source vertex), the neighbourhoods of the
    constructive start (32 bytes per vertex of either network), and the
    population (tarvo align's: two members per thread, at least 16, each with
    two slots of 4 bytes per target vertex), plus base_mb for the program, the
    readers' buffers and the allocator's slack; all but the base is doubled,
    as the figures are lower bounds. Cost: O(1)."""
    rows = BYTES_PER_SOURCE_EDGE * source.edges + BYTES_PER_TARGET_EDGE * target.edges
    per_thread = (BYTES_PER_TARGET_VERTEX_PER_THREAD * target.vertices +
                  BYTES_PER_SOURCE_VERTEX_PER_THREAD * source.vertices)
    neighbourhoods = BYTES_PER_VERTEX_NEIGHBOURHOOD * (source.vertices + target.vertices)
    members = max(LEAST_POPULATION, POPULATION_PER_THREAD * threads)
    population = 2 * members * BYTES_PER_MEMBER_TARGET_VERTEX * target.vertices
    need = rows + threads * per_thread + neighbourhoods + population
    return int(base_mb + math.ceil(2 * need / 2**20))


def runtime_minutes(time_limit, margin_share, least_margin):
    """Wall minutes to ask for a run of time_limit seconds: the limit plus a
    margin for reading the networks and writing the results."""
    margin = max(least_margin, margin_share * time_limit)
    return int(math.ceil((time_limit + margin) / 60.0))
