"""The study's figures, drawn with matplotlib from the table of runs and the
runs' progress histories: the best S3 of each pair as a heat map over the
networks, the spread of the seeds per pair, and the best S3 over wall time
of every run.
"""

import math
from collections import defaultdict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def _s3(row):
    value = row["S3"]
    return float("nan") if value == "NA" else float(value)


def _best_by_pair(rows):
    best = {}
    for row in rows:
        key = (row["source"], row["target"])
        if key not in best or _s3(row) > best[key]:
            best[key] = _s3(row)
    return best


def heat_map(rows, networks, path):
    """Best S3 of each pair over its seeds, in the cell of its two networks
    (both cells: the matrix is symmetric); pairs not aligned stay blank."""
    best = _best_by_pair(rows)
    index = {name: i for i, name in enumerate(networks)}
    size = len(networks)
    matrix = [[math.nan] * size for _ in range(size)]
    for (source, target), value in best.items():
        matrix[index[source]][index[target]] = value
        matrix[index[target]][index[source]] = value
    figure, axes = plt.subplots(figsize=(1.2 * size + 2.5, 1.0 * size + 1.5))
    image = axes.imshow(matrix, cmap="viridis", vmin=0.0, vmax=1.0)
    axes.set_xticks(range(size), networks, rotation=45, ha="right")
    axes.set_yticks(range(size), networks)
    for (source, target), value in best.items():
        for i, j in ((index[source], index[target]), (index[target], index[source])):
            axes.text(j, i, "%.3f" % value, ha="center", va="center",
                      color="white" if value < 0.6 else "black", fontsize=8)
    figure.colorbar(image, ax=axes, label="best S3 over the seeds")
    axes.set_title("Best S3 per pair")
    figure.tight_layout()
    figure.savefig(path, dpi=120)
    plt.close(figure)


def seed_spread(rows, path):
    """S3 of every seed of each pair as points, with the range of the seeds
    and their median as a line."""
    by_pair = defaultdict(list)
    for row in rows:
        by_pair[row["pair"]].append(_s3(row))
    pairs = sorted(by_pair)
    figure, axes = plt.subplots(figsize=(max(4.0, 0.8 * len(pairs) + 2.0), 4.0))
    for x, pair in enumerate(pairs):
        values = sorted(by_pair[pair])
        axes.vlines(x, values[0], values[-1], color="0.6")
        axes.hlines(values[len(values) // 2], x - 0.2, x + 0.2, color="0.3")
        axes.plot([x] * len(values), values, "o", color="tab:blue", alpha=0.7)
    axes.set_xticks(range(len(pairs)), pairs, rotation=45, ha="right")
    axes.set_ylabel("S3 of each seed")
    axes.set_title("Spread of the seeds per pair")
    figure.tight_layout()
    figure.savefig(path, dpi=120)
    plt.close(figure)


def convergence(rows, histories, path):
    """Best S3 over wall seconds of each run, one panel per pair, one line per
    seed from its progress history; a run without one shows as its final
    point (seconds, S3)."""
    pairs = sorted({row["pair"] for row in rows})
    columns = min(3, len(pairs))
    lines = int(math.ceil(len(pairs) / columns))
    figure, panels = plt.subplots(lines, columns, figsize=(4.2 * columns, 3.2 * lines),
                                  squeeze=False)
    for k, pair in enumerate(pairs):
        axes = panels[k // columns][k % columns]
        for row in sorted((r for r in rows if r["pair"] == pair), key=lambda r: int(r["seed"])):
            history = histories.get((pair, row["seed"]), [])
            if len(history) >= 2:
                axes.plot([h[0] for h in history], [h[1] for h in history],
                          label="seed %s" % row["seed"])
            else:
                axes.plot([float(row["seconds"])], [_s3(row)], "o", label="seed %s" % row["seed"])
        axes.set_title(pair, fontsize=9)
        axes.set_xlabel("wall seconds")
        axes.set_ylabel("best S3")
        axes.legend(fontsize=7)
    for k in range(len(pairs), lines * columns):
        panels[k // columns][k % columns].axis("off")
    figure.tight_layout()
    figure.savefig(path, dpi=120)
    plt.close(figure)
