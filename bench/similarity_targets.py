#!/usr/bin/env python3
"""Measure how much a sparse similarity file steers the memetic search.

    python3 bench/similarity_targets.py [--align] [--data DIR] [--time S]
                                        [--threads T] [--weights A,B,...]
                                        [--scales X,Y] [--jobs J]
                                        [--seeds N,M,...] [PAIR ...]

For each network pair it writes two BLAST-like similarity files with
bench/make_similarity.py (seeded): "t90", whose true partner is listed for
90 % of the source vertices (95 % have hits), and "real", in which two
thirds have hits and half list their true partner; with --files also "weak"
(two thirds with hits, a fifth list their true partner) and "noise" (two
thirds with hits, none the true partner: paralogs and unrelated targets
only). It then runs the program
(build/tarvo, or $TARVO) in the memetic mode with a time limit:

    tarvo -G G -H H -o P -m S3 -p 2T -n 1000000 -t T --local-search
          --time-limit S --seed N [--similarity F -a A --similarity-scale X]

once without a similarity file and once for each file, weight and scale,
and prints one table row per run: S3, node correctness, and the share of
the source vertices with a listed partner that are mapped to one; then a
table of the means over the seeds beside those of the runs without a file.

With --align it runs the subcommand instead, as a user would:

    tarvo align G H -o P -t T --time-limit S --seed N
          [--similarity F [-a A] [--similarity-scale X]]

where the weight or scale "default" (the default of --weights and --scales
with --align) leaves the option out, so that align's own defaults apply.
Every run is repeated for each seed of --seeds.

Pairs: examples (the bundled networks), yeastlike-h25 (from the data
folder: --data or TARVO_DATA), and those of bench/make_pairs.py (made in
build/pairs when missing), e.g. dd-sub-3k-8k. Runs are timed: on a shared
machine, say so with the figures.
"""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAKE_PAIRS_NAMES = ("dd-sub-3k-8k", "dd-sparse-4k", "pa-dense-2k", "er-2k", "geo-2k",
                    "dd-sub-1k-10k")
FILES = {
    "t90": ["--hit-share", "0.95", "--true-share", "0.9"],
    "real": ["--hit-share", "0.6667", "--true-share", "0.5"],
    "weak": ["--hit-share", "0.6667", "--true-share", "0.2"],
    "noise": ["--hit-share", "0.6667", "--true-share", "0"],
}


def pair_files(name, data, work):
    if name == "examples":
        return (os.path.join(ROOT, "examples", "network1.gw"),
                os.path.join(ROOT, "examples", "network2.gw"))
    if name.startswith("yeastlike-"):
        if not data:
            sys.exit("yeastlike pairs need --data or TARVO_DATA")
        return (os.path.join(data, "yeastlike_G.gw"),
                os.path.join(data, "yeastlike_" + name.split("-")[1].upper() + ".gw"))
    if name in MAKE_PAIRS_NAMES:
        folder = os.path.join(ROOT, "build", "pairs")
        if not os.path.exists(os.path.join(folder, name + "_G.gw")):
            subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_pairs.py"), folder],
                           check=True, stdout=subprocess.DEVNULL)
        return os.path.join(folder, name + "_G.gw"), os.path.join(folder, name + "_H.gw")
    sys.exit("unknown pair " + name)


def similarity_file(pair, kind, g, h, work):
    path = os.path.join(work, "%s.%s.tsv" % (pair, kind))
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_similarity.py"), g, h,
                        path] + FILES[kind], check=True, stderr=subprocess.DEVNULL)
    return path


def listed_sources(path):
    with open(path) as f:
        next(f)
        return len({line.split("\t", 1)[0] for line in f})


def mapped_share(alignment_path, sim):
    """The share of the source vertices with a listed partner in the file
    sim that the alignment file of align maps to one."""
    listed = {}
    with open(sim) as f:
        next(f)
        for line in f:
            source, target, value = line.rstrip("\n").split("\t")
            if float(value) > 0:
                listed.setdefault(source, set()).add(target)
    with open(alignment_path) as f:
        mapped = sum(1 for line in f if line.rstrip("\n").split("\t")[1] in
                     listed.get(line.split("\t", 1)[0], ()))
    return mapped / len(listed)


def classic_command(tarvo, g, h, prefix, args, seed, sim, weight, scale):
    command = [tarvo, "-G", g, "-H", h, "-o", prefix, "-m", "S3", "-p", str(2 * args.threads),
               "-n", "1000000", "-t", str(args.threads), "--local-search", "--time-limit",
               str(args.time), "--seed", str(seed), "--quiet"]
    if sim:
        command += ["--similarity", sim, "-a", str(weight), "--similarity-scale", scale]
    return command


def align_command(tarvo, g, h, prefix, args, seed, sim, weight, scale):
    command = [tarvo, "align", g, h, "-o", prefix, "-t", str(args.threads), "--time-limit",
               str(args.time), "--seed", str(seed), "--quiet"]
    if sim:
        command += ["--similarity", sim]
        if weight != "default":
            command += ["-a", str(weight)]
        if scale != "default":
            command += ["--similarity-scale", scale]
    return command


def scores(done, prefix, align):
    """(S3, node correctness) of a finished run: from the summary file of
    align, from the statistics on standard output of the classic line."""
    if align:
        with open(prefix + ".summary.tsv") as f:
            row = dict(zip(next(f).rstrip("\n").split("\t"), next(f).rstrip("\n").split("\t")))
        return float(row["S3"]), float(row["node_correctness"])
    stats = dict(re.findall(r"^(\w+) ([0-9.]+)$", done.stdout, re.M))
    return float(stats["S3_score"]), float(stats["node_correctness"])


def run(tarvo, g, h, prefix, args, seed, sim, weight, scale):
    make = align_command if args.align else classic_command
    command = make(tarvo, g, h, prefix, args, seed, sim, weight, scale)
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(done.stderr)
    similar = re.search(r"Aligned pairs with a similarity: (\d+) of", done.stderr)
    s3, nc = scores(done, prefix, args.align)
    return s3, nc, int(similar.group(1)) if similar else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("pairs", nargs="*", default=["examples", "dd-sub-3k-8k"])
    parser.add_argument("--data", default=os.environ.get("TARVO_DATA"))
    parser.add_argument("--time", type=float, default=30)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--align", action="store_true")
    parser.add_argument("--weights")
    parser.add_argument("--scales")
    parser.add_argument("--files", default="t90,real")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seeds", default="1")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "similarity"))
    args = parser.parse_args()
    if args.weights is None:
        args.weights = "default" if args.align else "0.5,0.7,0.9"
    if args.scales is None:
        args.scales = "default" if args.align else "source"
    tarvo = os.environ.get("TARVO", os.path.join(ROOT, "build", "tarvo"))
    os.makedirs(args.work, exist_ok=True)
    jobs = []
    for pair in args.pairs:
        g, h = pair_files(pair, args.data, args.work)
        for seed in args.seeds.split(","):
            jobs.append((pair, "-", "-", "-", seed, g, h, None))
            for kind in args.files.split(","):
                sim = similarity_file(pair, kind, g, h, args.work)
                for scale in args.scales.split(","):
                    for weight in args.weights.split(","):
                        jobs.append((pair, kind, scale, weight, seed, g, h, sim))
    print("| pair | file | scale | -a | seed | S3 | node correctness | listed partners mapped |")
    print("|---|---|---|---|---|---|---|---|")
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = []
        for k, (pair, kind, scale, weight, seed, g, h, sim) in enumerate(jobs):
            prefix = os.path.join(args.work, "run%d" % k)
            futures.append(pool.submit(run, tarvo, g, h, prefix, args, seed, sim, weight, scale))
        results, alone = {}, {}
        for k, (job, future) in enumerate(zip(jobs, futures)):
            pair, kind, scale, weight, seed, g, h, sim = job
            s3, nc, similar = future.result()
            if not sim and args.align:
                # What the run without a file maps to listed partners anyway.
                for other in args.files.split(","):
                    share = mapped_share(os.path.join(args.work, "run%d.alignment.tsv" % k),
                                         similarity_file(pair, other, g, h, args.work))
                    alone.setdefault((pair, other), []).append(share)
            listed = listed_sources(sim) if sim else 0
            mapped = "%d of %d (%.2f)" % (similar, listed, similar / listed) if sim else "-"
            print("| %s | %s | %s | %s | %s | %.4f | %.3f | %s |" % (
                pair, kind, scale, weight, seed, s3, nc, mapped), flush=True)
            results.setdefault((pair, kind, scale, weight), []).append(
                (s3, nc, similar / listed if sim else 0.0))
    print_targets(results, alone)


def mean(values):
    return sum(values) / len(values)


def print_targets(results, alone_mapped):
    """The means over the seeds, beside those of the runs without a file
    (in brackets): with the "t90" file the target is a node correctness of
    at least 0.9; with the "real" file at least a third of the source
    vertices with a listed partner mapped to one, and an S3 of at least
    95 % of the topology-only run's."""
    print()
    print("| pair | file | scale | -a | S3 (topology alone) | node correctness (topology alone) "
          "| listed partners mapped (topology alone) | S3 / topology alone |")
    print("|---|---|---|---|---|---|---|---|")
    for (pair, kind, scale, weight), rows in results.items():
        if kind == "-":
            continue
        alone = results[(pair, "-", "-", "-")]
        s3, s3_alone = mean([r[0] for r in rows]), mean([r[0] for r in alone])
        shares = alone_mapped.get((pair, kind))
        print("| %s | %s | %s | %s | %.4f (%.4f) | %.3f (%.3f) | %.2f (%s) | %.3f |" % (
            pair, kind, scale, weight, s3, s3_alone, mean([r[1] for r in rows]),
            mean([r[1] for r in alone]), mean([r[2] for r in rows]),
            "%.2f" % mean(shares) if shares else "-", s3 / s3_alone))


if __name__ == "__main__":
    main()
