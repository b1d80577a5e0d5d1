"""The consensus of the seeds of a pair: for each source vertex the target
vertex that most seeds map it to, and the share of seeds that do. A pair
of vertices on which every seed agrees is one the search finds whatever its
random start; the share is a confidence per aligned pair.

When the true partners are known (a truth file of the pair, or networks
that share their vertex names, where the vertex of the same name is the
partner), each consensus pair is marked correct or not, and the summary
tells how often the pairs agreed on by all seeds are correct against the
rest.
"""

from collections import Counter

CONSENSUS_COLUMNS = ["source", "target", "seeds", "share"]
AGREEMENT_COLUMNS = ["pair", "seeds_agreeing", "source_vertices", "correct"]
CONSENSUS_SUMMARY_COLUMNS = ["pair", "seeds", "source_vertices", "all_agree", "all_agree_share",
                             "correct_all_agree", "correct_rest"]


def read_pairs(path):
    """The two-column lines of an alignment or truth file (tab separated when
    the line holds a tab, else blank separated; `#` comments skipped)."""
    pairs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            fields = line.split("\t") if "\t" in line else line.split()
            fields = [x.strip() for x in fields if x.strip()]
            if not fields or fields[0].startswith("#"):
                continue
            if len(fields) < 2:
                raise ValueError("%s: a line with one name: %r" % (path, line))
            pairs.append((fields[0], fields[1]))
    return pairs


def true_partners(truth_path, source_names, target_names):
    """The true partner of each source vertex, or None when unknown: from the
    truth file, else the vertex of the same name when the networks share any
    name (a source vertex whose name the target lacks has no partner)."""
    if truth_path:
        return dict(read_pairs(truth_path))
    if source_names & target_names:
        return {name: name for name in source_names & target_names}
    return None


def consensus(alignments):
    """For each source vertex, in order of the first alignment: the target
    most alignments map it to (the first such in order of the alignments on
    a tie) and the number that do. Cost: O(seeds x source vertices)."""
    votes, first_seen = {}, {}
    for alignment in alignments:
        for order, (source, target) in enumerate(alignment):
            votes.setdefault(source, Counter())[target] += 1
            first_seen.setdefault((source, target), (len(first_seen), order))
    chosen = []
    for source, counter in votes.items():
        best = max(counter.items(), key=lambda item: (item[1], -first_seen[(source, item[0])][0]))
        chosen.append((source, best[0], best[1]))
    return chosen


def consensus_rows(chosen, seed_count, partners):
    """The rows of the consensus file, the most agreed first."""
    rows = []
    for source, target, agreeing in chosen:
        row = {"source": source, "target": target, "seeds": agreeing,
               "share": "%.6f" % (agreeing / seed_count)}
        if partners is not None:
            row["correct"] = int(partners.get(source) == target)
        rows.append(row)
    rows.sort(key=lambda r: (-r["seeds"], r["source"]))
    return rows


def _share_text(numerator, denominator):
    return "%.6f" % (numerator / denominator) if denominator else "NA"


def consensus_summary(pair_name, rows, seed_count, with_truth):
    """One line of the consensus summary: how many source vertices all seeds
    agree on and, with known partners, the share of correct pairs among
    them and among the rest."""
    agreed = [r for r in rows if r["seeds"] == seed_count]
    rest = [r for r in rows if r["seeds"] < seed_count]
    line = {"pair": pair_name, "seeds": seed_count, "source_vertices": len(rows),
            "all_agree": len(agreed), "all_agree_share": _share_text(len(agreed), len(rows)),
            "correct_all_agree": "NA", "correct_rest": "NA"}
    if with_truth:
        line["correct_all_agree"] = _share_text(sum(r["correct"] for r in agreed), len(agreed))
        line["correct_rest"] = _share_text(sum(r["correct"] for r in rest), len(rest))
    return line


def agreement_lines(pair_name, rows, seed_count, with_truth):
    """Per number of agreeing seeds, 1 to seed_count: how many source
    vertices have that many, and with known partners the share of them whose
    consensus pair is correct."""
    lines = []
    for agreeing in range(1, seed_count + 1):
        chosen = [r for r in rows if r["seeds"] == agreeing]
        correct = (_share_text(sum(r["correct"] for r in chosen), len(chosen))
                   if with_truth else "NA")
        lines.append({"pair": pair_name, "seeds_agreeing": agreeing,
                      "source_vertices": len(chosen), "correct": correct})
    return lines
