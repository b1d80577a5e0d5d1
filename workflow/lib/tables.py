"""The study's table of runs: one row per pair and seed, the scores as
`tarvo score` recomputes them from the alignment file, the run's facts
(seconds, peak memory, version, ...) as `tarvo align` recorded them.
"""

import csv
import json
import math

SUMMARY_COLUMNS = ["pair", "source", "target", "seed", "measure", "S3", "EC", "ICS",
                   "LCCS_vertices", "LCCS_edges", "node_score", "node_correctness",
                   "seconds", "peak_memory_kib", "threads", "generations", "version"]
SCORE_KEYS = ["S3", "EC", "ICS", "LCCS_vertices", "LCCS_edges", "node_score", "node_correctness"]
RUN_KEYS = ["measure", "seconds", "peak_memory_kib", "threads", "generations", "version"]
# Scores both programs print with 6 decimals agree to rounding.
AGREEMENT = 2e-6


class TableError(ValueError):
    """A result file that does not hold what the workflow expects."""


def read_align_summary(path):
    """The one line of values of a PREFIX.summary.tsv as a dict."""
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.DictReader(f, delimiter="\t"))
    if len(rows) != 1:
        raise TableError("%s: expected a header and one line of values, found %d lines of "
                         "values" % (path, len(rows)))
    return rows[0]


def read_score(path):
    with open(path, encoding="utf-8") as f:
        score = json.load(f)
    missing = [k for k in SCORE_KEYS if k != "node_correctness" and k not in score]
    if missing:
        raise TableError("%s: no %s" % (path, ", ".join(missing)))
    return score


def _text(value):
    """A score as the table writes it: 6 decimals, NA when undefined."""
    if value is None or value == "NA" or (isinstance(value, float) and math.isnan(value)):
        return "NA"
    if isinstance(value, int):
        return str(value)
    return "%.6f" % float(value)


def _check_agreement(run, score, where):
    """Refuses a run whose recorded edge scores differ from those recomputed
    from its alignment file: the file would not be the run's result."""
    for key in ("EC", "ICS", "S3"):
        recorded, recomputed = float(run[key]), float(score[key])
        if not (abs(recorded - recomputed) <= AGREEMENT or
                (math.isnan(recorded) and math.isnan(recomputed))):
            raise TableError("%s: %s of the run is %s, the alignment file scores %s"
                             % (where, key, run[key], score[key]))


def summary_row(pair, seed, run_path, score_path):
    run, score = read_align_summary(run_path), read_score(score_path)
    _check_agreement(run, score, run_path)
    row = {"pair": pair.name, "source": pair.source, "target": pair.target, "seed": str(seed)}
    for key in SCORE_KEYS:
        row[key] = _text(score.get(key))
    for key in RUN_KEYS:
        row[key] = run.get(key, "NA")
    return row


def write_table(rows, columns, path):
    with open(path, "w", encoding="utf-8", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=columns, delimiter="\t", lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)


def read_table(path):
    with open(path, encoding="utf-8", newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))
