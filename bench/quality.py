#!/usr/bin/env python3
"""Search quality: run tarvo on network pairs with a time budget and report
the scores of the final alignment as a Markdown table.

    python3 bench/quality.py [options] PAIR ...
    python3 bench/quality.py --plot OUT.png LABEL=TRACE.csv ...

A PAIR is one of the named pairs of the measuring data (see --data):

    yeastlike-h5, yeastlike-h10, yeastlike-h25   yeastlike_G -> yeastlike_H5/10/25
    yeastlike-self                               yeastlike_G -> yeastlike_G
    yeastlike-sim                                yeastlike_G -> yeastlike_H10 with the
                                                 similarity matrix, -a 0.5
    medium-h10                                   medium_G -> medium_H10

a pair written by bench/make_pairs.py into build/pairs (dd-sub-3k-8k,
dd-sparse-4k, pa-dense-2k, er-2k, geo-2k, dd-sub-1k-10k, clustered-5 ..
clustered-25, core-dd-2k-3k-4k, core-er-2k-3k-4k, scale-1e5, scale-1e6), or SOURCE:TARGET
for any two network files (node correctness is then meaningful only when the
true partners share their names).

Every run's wall time is measured by this script and its peak memory (the
largest resident set of the program's process) is taken from the resource
usage that the operating system reports when the process ends. The table
gives, per pair, the median of --runs runs of each column: S3, EC, ICS, node correctness, wall seconds, peak memory, and with
--reach X the seconds until the best S3 first reached X (from the
snapshots, read by this script while the run goes on; "-" when never).

Options:
    --binary PATH       the program (default build/tarvo)
    --anneal PATH       the annealing tool (default build/bench/tarvo_anneal)
    --pairs DIR         the folder of the pairs written by bench/make_pairs.py
                        (default build/pairs)
    --data DIR          the folder of the measuring data (default: $TARVO_DATA;
                        a relative path is taken from the current directory);
                        needed only for the named pairs
    --mode MODE         memetic (--local-search), genetic (the genetic search
                        alone) or anneal (one annealing chain of the same
                        moves for --time seconds, by build/bench/tarvo_anneal,
                        the single-chain yardstick, its start and end
                        temperatures measured on the pair unless --extra
                        gives "--start T --end T"); default memetic
    --time SECONDS      --time-limit of each run (default 10; 0: none, the run
                        does its --generations)
    --threads T         -t (default 8)
    --population N      -p (default 16 memetic, 400 genetic)
    --generations N     -n, the upper bound of generations (default 10^7)
    --seed N            --seed N + k for run k (default: unseeded runs)
    --runs K            runs per pair (default 3)
    --reach X           also report the time to S3 >= X; "truth": the S3 of the
                        pair's true alignment (named pairs of the measuring data,
                        and pairs with a <pair>.true.aln beside their networks)
    --trace DIR         write DIR/<pair>-<run>.csv: seconds, best S3 of each snapshot
    --extra "ARGS"      further options for the program, e.g. "--init greedy"
    --label TEXT        the settings column of the table (default: the options)
    --core PREFIX       also report "core found": the share of the source
                        vertices named PREFIX... whose image has their name
                        (default "c" for the pairs named core-..., else none)

The convergence picture: --plot OUT.png with LABEL=CSV arguments draws the
best S3 over wall time of each trace (needs python3-matplotlib, Debian's
/usr/bin/python3); "2:LABEL=CSV" puts a trace in a second panel, --titles
"A|B" names the panels and --truth X draws the true alignment's S3.
"""

import argparse
import gzip
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

NAMED = {
    "yeastlike-h5": ("yeastlike_G.gw", "yeastlike_H5.gw", []),
    "yeastlike-h10": ("yeastlike_G.gw", "yeastlike_H10.gw", []),
    "yeastlike-h25": ("yeastlike_G.gw", "yeastlike_H25.gw", []),
    "yeastlike-self": ("yeastlike_G.gw", "yeastlike_G.gw", []),
    "yeastlike-sim": ("yeastlike_G.gw", "yeastlike_H10.gw", ["-d", "@sim", "-a", "0.5"]),
    "medium-h10": ("medium_G.gw", "medium_H10.gw", []),
}

# S3 of the true alignments of the measuring data (its README), rounded down
# in the last digit so that reaching it means reaching the truth's score.
TRUTH = {
    "yeastlike-h5": 0.9523, "yeastlike-h10": 0.9090, "yeastlike-h25": 0.7999,
    "yeastlike-self": 0.9999, "yeastlike-sim": 0.9090, "medium-h10": 0.9346,
}

FIELDS = ("score", "node_score", "EC_score", "ICS_score", "S3_score", "node_correctness")


def data_folder(data, name):
    """The measuring data folder for the named pair NAME, or exit with a
    message when neither --data nor TARVO_DATA names an existing folder."""
    if not data:
        sys.exit("quality.py: pair %s needs the measuring data: give --data DIR "
                 "or set TARVO_DATA to its folder" % name)
    if not os.path.isdir(data):
        sys.exit("quality.py: the measuring data folder %s (--data or TARVO_DATA) "
                 "does not exist" % data)
    return os.path.abspath(data)


def similarity_file(data, work):
    """The dense matrix of the yeastlike pair, unpacked once into work."""
    path = os.path.join(work, "yeastlike_sim_gw.txt")
    if not os.path.exists(path):
        with gzip.open(os.path.join(data, "yeastlike_sim_gw.txt.gz"), "rb") as src, \
                open(path + ".part", "wb") as dst:
            shutil.copyfileobj(src, dst)
        os.replace(path + ".part", path)
    return path


def pair_files(name, data, work, pairs):
    if name in NAMED:
        data = data_folder(data, name)
        g, h, extra = NAMED[name]
        extra = [similarity_file(data, work) if a == "@sim" else a for a in extra]
        return os.path.join(data, g), os.path.join(data, h), extra
    generated = os.path.join(pairs, name)
    if os.path.exists(generated + "_G.gw"):
        return generated + "_G.gw", generated + "_H.gw", []
    if ":" not in name:
        sys.exit("unknown pair: %s" % name)
    g, h = name.split(":", 1)
    return g, h, []


def parse_blocks(text):
    """The complete statistics blocks of a stats file, as dictionaries."""
    blocks = []
    for chunk in text.split("\n\n"):
        lines = chunk.strip().splitlines()
        if not lines or not lines[0].startswith("generation "):
            continue
        block = {"generation": lines[0].split(" ", 1)[1]}
        for line in lines[1:]:
            key, _, value = line.partition(" ")
            try:
                block[key] = float(value)
            except ValueError:
                pass
        if all(f in block for f in FIELDS):
            blocks.append(block)
    return blocks


def core_found(path, core):
    """Share of the aligned source vertices named core... that are mapped to
    the target vertex of their own name (None when there are none)."""
    total = right = 0
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 2 and fields[0].startswith(core):
                total += 1
                right += fields[0] == fields[1]
    return right / total if total else None


def core_prefix(args, name):
    if args.core is not None:
        return args.core
    return "c" if name.startswith("core-") else ""


def run_anneal(args, g, h, k, core):
    """One run of the single-chain annealing; the same results as run_once
    (its final line's figures, no trace)."""
    seed = args.seed + k if args.seed is not None else int.from_bytes(os.urandom(4), "little")
    command = [args.anneal, "--seed", str(seed)] + (["--core", core] if core else [])
    command += shlex.split(args.extra) + [g, h, str(args.time)]
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as errors:
        start = time.monotonic()
        proc = subprocess.Popen(command, stdout=out, stderr=errors)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.monotonic() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        errors.seek(0)
        out, err = out.read(), errors.read()
    if proc.returncode != 0:
        sys.exit("run failed (%d): %s\n%s" % (proc.returncode, " ".join(command), err))
    words = out.strip().splitlines()[-1].split()
    values = dict(zip(words[0::2], (float(w) for w in words[1::2])))
    final = {"S3_score": values["S3"], "EC_score": values["EC"], "ICS_score": values["ICS"],
             "node_correctness": values["node_correctness"]}
    if core:
        final["core_found"] = values.get("core_found")
    return final, wall, usage.ru_maxrss / 1024.0, []


def run_once(args, g, h, extra, work, k, core=""):
    """One timed run; returns the final statistics, wall time, peak memory
    and the trace [(seconds, best S3)] read from the snapshots."""
    if args.mode == "anneal":
        return run_anneal(args, g, h, k, core)
    # The snapshots of every generation go to memory when the system has a
    # memory file system: on a disk their synced writes would slow the
    # generations they time.
    out = tempfile.mkdtemp(prefix="tarvo-quality-",
                           dir="/dev/shm" if os.path.isdir("/dev/shm") else work)
    prefix = os.path.join(out, "r")
    population = args.population or (16 if args.mode == "memetic" else 400)
    command = [args.binary, "-G", g, "-H", h, "-o", prefix, "-m", "S3",
               "-p", str(population), "-n", str(args.generations),
               "-f", str(args.generations), "-t", str(args.threads)]
    if args.time > 0:
        command += ["--time-limit", str(args.time)]
    if args.mode == "memetic":
        command.append("--local-search")
    if args.seed is not None:
        command += ["--seed", str(args.seed + k)]
    command += extra + shlex.split(args.extra)
    errors = open(os.path.join(out, "stderr.txt"), "w+")
    start = time.monotonic()
    proc = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=errors)
    stats = prefix + "_stats.txt"
    trace, seen, best = [], 0, -1.0
    status, usage = None, None
    while True:
        # wait4 reaps the process itself and gives its resource usage, of
        # which ru_maxrss is the peak resident set in kilobytes
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        done = pid == proc.pid
        now = time.monotonic() - start
        try:
            with open(stats) as f:
                blocks = parse_blocks(f.read())
        except OSError:
            blocks = []
        for block in blocks[seen:]:
            best = max(best, block["S3_score"])
            trace.append((now, best))
        seen = len(blocks)
        # snapshot alignments are only needed for their statistics
        for name in os.listdir(out):
            if name.startswith("r_S3_"):
                os.unlink(os.path.join(out, name))
        if done:
            break
        time.sleep(0.02)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    errors.seek(0)
    err = errors.read()
    errors.close()
    if proc.returncode != 0:
        sys.exit("run failed (%d): %s\n%s" % (proc.returncode, " ".join(command), err))
    with open(prefix + "_final_stats.txt") as f:
        final = parse_blocks(f.read())[-1]
    if core:
        final["core_found"] = core_found(prefix + "_final_alignment.txt", core)
    shutil.rmtree(out)
    return final, wall, usage.ru_maxrss / 1024.0, trace


def truth_score(args, name, g, h, extra):
    """S3 of the pair's true alignment: the measuring data's (TRUTH), else,
    for a pair with a true alignment file beside its networks
    (<pair>.true.aln, as bench/make_pairs.py writes), the program's own
    score of that file (a run of no generations started from it); None
    when there is none. One short run of the program."""
    if name in TRUTH:
        return TRUTH[name]
    aln = g[:-len("_G.gw")] + ".true.aln" if g.endswith("_G.gw") else ""
    if not os.path.exists(aln):
        return None
    out = tempfile.mkdtemp(prefix="tarvo-truth-")
    try:
        # the names in an -i list are read relative to the list's folder
        shutil.copy(aln, os.path.join(out, "truth.aln"))
        with open(os.path.join(out, "list.txt"), "w") as f:
            f.write("truth.aln\n")
        command = [args.binary, "-G", g, "-H", h, "-o", os.path.join(out, "t"), "-m", "S3",
                   "-p", "1", "-n", "0", "-i", os.path.join(out, "list.txt")] + extra
        proc = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              universal_newlines=True)
        if proc.returncode != 0:
            sys.exit("scoring the truth failed: %s\n%s" % (" ".join(command), proc.stderr))
        with open(os.path.join(out, "t_final_stats.txt")) as f:
            return parse_blocks(f.read())[-1]["S3_score"]
    finally:
        shutil.rmtree(out)


def reach_time(trace, threshold):
    for seconds, s3 in trace:
        if s3 >= threshold:
            return seconds
    return None


def fmt(value, digits=3):
    return "-" if value is None else "%.*f" % (digits, value)


def measure(args):
    for name in args.pairs:
        if name in NAMED:
            data_folder(args.data, name)
    work = os.path.join(ROOT, "build", "quality")
    os.makedirs(work, exist_ok=True)
    if args.trace:
        os.makedirs(args.trace, exist_ok=True)
    budget = "%g s" % args.time if args.time > 0 else "-n %d" % args.generations
    label = args.label or ("%s -p %s -t %d, %s %s" % (
        args.mode, args.population or (16 if args.mode == "memetic" else 400),
        args.threads, budget, args.extra)).strip()
    if args.mode == "anneal" and not args.label:
        label = ("one chain, %s %s" % (budget, args.extra)).strip()
    header = "| pair | settings | S3 | EC | ICS | node correctness | wall s | peak MB |"
    rule = "|---|---|---|---|---|---|---|---|"
    if args.reach is not None:
        header += " s to S3 %s |" % args.reach
        rule += "---|"
    with_core = any(core_prefix(args, name) for name in args.pairs)
    if with_core:
        header += " core found |"
        rule += "---|"
    print(header)
    print(rule)
    for name in args.pairs:
        g, h, extra = pair_files(name, args.data, work, args.pair_dir)
        rows = []
        truth = truth_score(args, name, g, h, extra) if args.reach == "truth" else None
        for k in range(args.runs):
            final, wall, peak, trace = run_once(args, g, h, extra, work, k,
                                                core_prefix(args, name))
            threshold = None
            if args.reach == "truth":
                threshold = truth
            elif args.reach is not None:
                threshold = float(args.reach)
            reached = reach_time(trace, threshold) if threshold is not None else None
            rows.append((final, wall, peak, reached))
            if args.trace:
                safe = re.sub(r"[^A-Za-z0-9_.-]", "_", name)
                with open(os.path.join(args.trace, "%s-%d.csv" % (safe, k)), "w") as f:
                    f.write("seconds,best_s3\n")
                    for seconds, s3 in trace:
                        f.write("%.3f,%.6f\n" % (seconds, s3))
            print("  run %d of %s: S3 %.4f NC %.4f%s %.1f s" % (
                k + 1, name, final["S3_score"], final["node_correctness"],
                " core %s" % fmt(final.get("core_found"), 4) if "core_found" in final else "",
                wall), file=sys.stderr)

        def med(values):
            values = [v for v in values if v is not None]
            return statistics.median(values) if values and len(values) * 2 > len(rows) else None
        line = "| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            name, label,
            fmt(med([r[0]["S3_score"] for r in rows]), 4),
            fmt(med([r[0]["EC_score"] for r in rows]), 4),
            fmt(med([r[0]["ICS_score"] for r in rows]), 4),
            fmt(med([r[0]["node_correctness"] for r in rows]), 4),
            fmt(med([r[1] for r in rows]), 1),
            fmt(med([r[2] for r in rows]), 0))
        if args.reach is not None:
            line += " %s |" % fmt(med([r[3] for r in rows]), 1)
        if with_core:
            line += " %s |" % fmt(med([r[0].get("core_found") for r in rows]), 4)
        print(line, flush=True)


def plot(out, traces, truth=None, titles=None):
    """Best S3 over wall time, one step line per trace. A trace named
    "K:LABEL=CSV" goes into panel K (1 or 2; "LABEL=CSV": panel 1)."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    panels = {}
    for item in traces:
        label, _, path = item.partition("=")
        panel = 1
        if len(label) > 2 and label[1] == ":" and label[0] in "12":
            panel, label = int(label[0]), label[2:]
        panels.setdefault(panel, []).append((label, path))
    count = len(panels)
    fig, axes = plt.subplots(1, count, figsize=(7 * count, 4.2), squeeze=False)
    titles = (titles or "").split("|")
    for k, panel in enumerate(sorted(panels)):
        ax = axes[0][k]
        for label, path in panels[panel]:
            xs, ys = [], []
            with open(path) as f:
                next(f)
                for line in f:
                    x, y = line.strip().split(",")
                    xs.append(float(x))
                    ys.append(float(y))
            ax.step(xs, ys, where="post", label=label)
        if truth is not None:
            ax.axhline(truth, color="grey", linestyle="--", linewidth=1,
                       label="true alignment (S3 %.3f)" % truth)
        ax.set_xlabel("wall time (s)")
        ax.set_ylabel("best S3")
        ax.set_ylim(0, 1)
        ax.grid(True, alpha=0.3)
        ax.legend(loc="center right")
        if k < len(titles) and titles[k]:
            ax.set_title(titles[k], fontsize=10)
    fig.tight_layout()
    fig.savefig(out, dpi=110)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("pairs", nargs="*")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "tarvo"))
    parser.add_argument("--data", default=os.environ.get("TARVO_DATA"))
    parser.add_argument("--pairs", dest="pair_dir", default=os.path.join(ROOT, "build", "pairs"))
    parser.add_argument("--mode", choices=("memetic", "genetic", "anneal"), default="memetic")
    parser.add_argument("--anneal", default=os.path.join(ROOT, "build", "bench", "tarvo_anneal"))
    parser.add_argument("--time", type=float, default=10.0)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--population", type=int, default=0)
    parser.add_argument("--generations", type=int, default=10 ** 7)
    parser.add_argument("--seed", type=int)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--reach")
    parser.add_argument("--trace")
    parser.add_argument("--extra", default="")
    parser.add_argument("--label")
    parser.add_argument("--core")
    parser.add_argument("--plot")
    parser.add_argument("--truth", type=float)
    parser.add_argument("--titles")
    args = parser.parse_args()
    if args.plot:
        plot(args.plot, args.pairs, args.truth, args.titles)
    elif args.pairs:
        measure(args)
    else:
        parser.error("no pairs given")


if __name__ == "__main__":
    main()
