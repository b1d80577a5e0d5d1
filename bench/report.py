#!/usr/bin/env python3
"""Run the benchmarks and print medians and ratios; measure peak memory.

    python3 bench/report.py [--build DIR] [--data DIR] [--repetitions N]
                            [--filter REGEX] [--json FILE] [--from-json FILE]
                            [--memory | --memory-only]

--build      build directory holding bench/tarvo_bench and tarvo (default: build)
--data       inputs written by bench/make_inputs.py (default: build/bench-data)
--repetitions  repetitions of every benchmark (default 5)
--statistic  median (default) or min: which statistic of the repetitions is
             reported; on a busy machine the fastest repetition is the least
             disturbed one
--filter     Google Benchmark filter (regular expression on the names)
--json       keep the raw Google Benchmark JSON in FILE
--from-json  print the tables of an earlier --json FILE instead of running
--memory     also measure the peak memory of a run (see below)
--memory-only  only measure the peak memory

Every ratio compares two benchmarks of the same run:
  scoring    composite_count / compute          (speed-up, target >= 3)
  crossover  four_step / tensor                 (speed-up, target >= 2 at 95%)
  generation T:1 / T:k                          (speed-up, target >= 6 at T = 8)
  loading    graph_read / minimal_reader        (slow-down, target <= 3 for the
                                                 10^6-edge .txt and .sif files)
  similarity compute_sparse_nodes / compute_plain  (slow-down, target <= 1.5);
             similarity_read of pair c's 2,000,000 pairs (target < 2 s)

The memory measurement runs the program on pair b (-m S3 -p 200 -n 3 -t 8),
reads its peak resident set size (GNU time's %M) and compares it with
the sum of the blocks the program holds by design: the 2N - E alignment maps,
T crossover and T scoring spaces, the two networks with their rows, the two pair tables (views) of the
scoring configuration. It also runs the program on a two-vertex pair to show
the fixed cost of a process (code, libraries, stack). Finally it runs the
program on pair c (-p 1 -n 0) with and without --similarity: the difference
of the two peaks is what reading the similarity file takes at its peak
(target < 50 MB).

Times are wall-clock ("real_time"); tables are Markdown.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
UNITS_US = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}
TIME = "/usr/bin/time"


# ---- Running and reading the benchmarks ------------------------------------

def run_benchmarks(binary, data, repetitions, pattern, json_path):
    cmd = [binary, "--data=" + data, "--benchmark_out=" + json_path,
           "--benchmark_out_format=json",
           "--benchmark_repetitions=%d" % repetitions,
           "--benchmark_report_aggregates_only=true",
           "--benchmark_enable_random_interleaving=true"]
    if pattern:
        cmd.append("--benchmark_filter=" + pattern)
    print("running:", " ".join(cmd), file=sys.stderr)
    subprocess.run(cmd, stdout=sys.stderr, check=True)


def base_name(name):
    """The registered name without the options Google Benchmark appends."""
    return re.sub(r"/(min_time:[0-9.]+|real_time|repeats:\d+|iterations:\d+)", "", name)


def medians(report, statistic="median"):
    """{name: wall-clock time in microseconds, the given statistic over the
    repetitions}, {name: error}."""
    times, errors, singles = {}, {}, {}
    for b in report["benchmarks"]:
        name = base_name(b.get("run_name", b["name"]))
        if b.get("error_occurred"):
            errors[name] = b.get("error_message", "error")
            continue
        t = b["real_time"] * UNITS_US[b["time_unit"]]
        if b.get("aggregate_name") == statistic:
            times[name] = t
        elif b.get("run_type", "iteration") == "iteration":
            singles.setdefault(name, t)
    for name, t in singles.items():   # one repetition: no aggregates
        times.setdefault(name, t)
    return times, errors


# ---- Tables -----------------------------------------------------------------

def fmt_time(us):
    if us is None:
        return "-"
    if us >= 1e4:
        return "%.1f ms" % (us / 1e3)
    if us >= 1e3:
        return "%.2f ms" % (us / 1e3)
    if us < 10:
        return "%.2f us" % us
    return "%.1f us" % us


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def fmt_ratio(r, target=None, higher_is_better=True):
    if r is None:
        return "-"
    text = "%.2fx" % r
    if target is not None:
        ok = r >= target if higher_is_better else r <= target
        text += " (target %s%gx: %s)" % (">=" if higher_is_better else "<=", target,
                                          "met" if ok else "missed")
    return text


def table(header, rows):
    if not rows:
        return ""
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def scoring_table(t):
    rows = []
    for pair in ("a", "b"):
        base = t.get("composite_count/" + pair)
        for measure in ("EC", "ICS", "S3"):
            name = "compute/%s/%s" % (pair, measure)
            if name in t or base is not None:
                rows.append([pair, measure, fmt_time(t.get(name)), fmt_time(base),
                             fmt_ratio(ratio(base, t.get(name)), 3)])
        if "composite_graph/" + pair in t:
            rows.append([pair, "composite graph alone",
                         fmt_time(t["composite_graph/" + pair]), fmt_time(base), "-"])
    return table(["pair", "measure", "alignment_compute", "composite-graph count",
                  "speed-up"], rows)


def crossover_table(t):
    rows = []
    for n in ("1000", "12000"):
        for agree in ("95", "50", "0"):
            new, old = t.get("tensor/%s/%s" % (n, agree)), t.get("four_step/%s/%s" % (n, agree))
            if new is None and old is None:
                continue
            rows.append([n, agree + "%", fmt_time(new), fmt_time(old),
                         fmt_ratio(ratio(old, new), 2 if agree == "95" else None)])
    return table(["n", "parents agree", "tensor", "four-step form", "speed-up"], rows)


def generation_table(t):
    found = sorted((int(m.group(1)), v) for k, v in t.items()
                   for m in [re.fullmatch(r"generation/b/T:(\d+)", k)] if m)
    one = dict(found).get(1)
    rows = []
    for threads, v in found:
        r = ratio(one, v)
        rows.append([threads, fmt_time(v),
                     fmt_ratio(r, 6 if threads == 8 else None),
                     "-" if r is None else "%.0f%%" % (100 * r / threads)])
    return table(["T", "one generation", "speed-up over T = 1", "efficiency"], rows)


def loading_table(t):
    rows = []
    for size in ("1e4", "1e5", "1e6"):
        for fmt in ("txt", "sif", "gw"):
            key = "%s.%s" % (size, fmt)
            full, least = t.get("graph_read/" + key), t.get("minimal_reader/" + key)
            if full is None and least is None:
                continue
            target = 3 if size == "1e6" and fmt != "gw" else None
            rows.append([key, fmt_time(full), fmt_time(least),
                         fmt_ratio(ratio(full, least), target, higher_is_better=False)])
    return table(["file", "graph_read", "minimal reader", "graph_read / minimal"], rows)


def similarity_table(t):
    rows = []
    read = t.get("similarity_read/c")
    if read is not None:
        rows.append(["read 2,000,000 pairs", fmt_time(read), "-",
                     "target < 2 s: %s" % ("met" if read < 2e6 else "missed")])
    for pool in ("random", "near_true"):
        plain = t.get("compute_plain/c/" + pool)
        nodes = t.get("compute_sparse_nodes/c/" + pool)
        if plain is None and nodes is None:
            continue
        rows.append(["alignment_compute, %s alignments" % pool.replace("_", " "),
                     fmt_time(nodes), fmt_time(plain),
                     fmt_ratio(ratio(nodes, plain), 1.5, higher_is_better=False)])
        if "nodescore_sparse/c/" + pool in t:
            rows.append(["node score alone, %s alignments" % pool.replace("_", " "),
                         fmt_time(t["nodescore_sparse/c/" + pool]), "-", "-"])
    return table(["pair c", "with node scores", "without", "ratio"], rows)


def print_report(report, statistic="median"):
    t, errors = medians(report, statistic)
    ctx = report.get("context", {})
    load = ctx.get("load_avg")
    print("Machine: %s CPUs at %s MHz; load average at the start: %s; %s" % (
        ctx.get("num_cpus", "?"), ctx.get("mhz_per_cpu", "?"),
        ", ".join("%.2f" % x for x in load) if load else "?", ctx.get("date", "")))
    print("Wall-clock time, %s of the repetitions.\n" % statistic)
    for title, make in (("Scoring", scoring_table), ("Crossover", crossover_table),
                        ("Generation (pair b, N = 200, E = 100, S3)", generation_table),
                        ("Loading", loading_table),
                        ("Sparse similarity (pair c: 20,000 x 20,000 vertices)",
                         similarity_table)):
        text = make(t)
        if text:
            print("### " + title + "\n")
            print(text + "\n")
    for name, message in sorted(errors.items()):
        print("error in %s: %s" % (name, message))


# ---- Memory -----------------------------------------------------------------

def peak_kib(cmd):
    """Peak resident set size of the command in KiB, and its exit status.
    Measured by GNU time: a child started straight from this script would
    inherit the interpreter's own resident size into its peak."""
    if not os.access(TIME, os.X_OK):
        sys.exit("the memory measurement needs GNU time (%s, Debian package time)" % TIME)
    with tempfile.NamedTemporaryFile("r", suffix=".txt") as out:
        status = subprocess.run([TIME, "-f", "%M", "-o", out.name] + cmd,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        text = out.read().split()
    return int(text[-1]) if text else 0, status


def network_stats(path):
    """Vertices, edges, name bytes and distinct vertex pairs of an edge list."""
    names, edges, pairs = {}, 0, set()
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) < 2 or fields[0].startswith("#") or fields[0] == fields[1]:
                continue
            u = names.setdefault(fields[0], len(names))
            v = names.setdefault(fields[1], len(names))
            edges += 1
            pairs.add((min(u, v), max(u, v)))
    # A vertex record (16 bytes) and its name with the NUL, rounded up to 8.
    vertex_bytes = sum((16 + len(s) + 1 + 7) // 8 * 8 for s in names)
    return {"n": len(names), "m": edges, "name_bytes": sum(len(s) + 1 for s in names),
            "vertex_bytes": vertex_bytes, "pairs": len(pairs)}


def chunk(size):
    """Bytes the C library's allocator takes for a block of `size` bytes:
    one 8-byte header, 16-byte alignment, 32 bytes at least."""
    return max(32, (size + 8 + 15) // 16 * 16)


def memory_model(g, h, size, elite, threads):
    """[(part, what, blocks, bytes per block, written)] of what a run holds
    once the population is ranked; `written` is False for blocks that are
    allocated but never written in this run (their pages are never
    resident). Record sizes are those of x86-64."""
    slots = 2 * size - elite
    n_h, m = h["n"], g["m"] + h["m"]
    items = [("population", "record", 1, 40, True),
             ("population", "member pointers", 1, 8 * slots, True),
             ("population", "space pointers", 2, 8 * threads, True),
             ("alignments (2N - E)", "records", slots, 56, True),
             ("alignments (2N - E)", "map records", slots, 16, True),
             ("alignments (2N - E)", "maps, n_H ints each", slots, 4 * n_h, True),
             ("crossover spaces (T)", "records", threads, 32, True),
             ("crossover spaces (T)", "quotient, cycles, half records", 3 * threads, 16, True),
             ("crossover spaces (T)", "quotient, cycles, half (n_H ints each)",
              3 * threads, 4 * n_h, True),
             ("crossover spaces (T)", "pending bit map (n_H bits)", threads,
              8 * ((n_h + 63) // 64), True),
             ("scoring spaces (T)", "records", threads, 104, True),
             ("scoring spaces (T)", "image marks and row marks (n_H ints each)",
              2 * threads, 4 * n_h, True),
             # The composite-graph arrays serve the conserved-subgraph output
             # only, and are made in the first space when it is written.
             ("scoring spaces (T)", "composite graph: 4 arrays of m_G + m_H ints, first space",
              4, 4 * m, True),
             ("scoring spaces (T)", "composite graph: n_H + 1 and 3 x n_H ints, first space",
              1, 4 * (4 * n_h + 1), True),
             ("scoring configuration", "record", 1, 40, True)]
    for label, net in (("source", g), ("target", h)):
        # The edge lists hold no loops: every distinct pair stands in two rows.
        items += [(label + " network", "graph record with its rows' vectors", 1, 168, True),
                  (label + " network", "two vertex pointer arrays", 2, 8 * net["n"], True),
                  (label + " network", "vertex records with their names, one block", 1,
                   net["vertex_bytes"], True),
                  (label + " network", "edge pointer array", 1, 8 * net["m"], True),
                  (label + " network", "edge records, one block", 1, 8 * net["pairs"], True),
                  (label + " network", "rows: starts and splits", 2, 4 * net["n"] + 2, True),
                  (label + " network", "rows: neighbours", 1, 8 * net["pairs"], True),
                  (label + " network", "rows: loop marks", 1, net["n"], True),
                  (label + " pair table", "record (a view of the rows)", 1, 48, True)]
    return items


def measure_memory(build, data, size=200, generations=3, threads=8):
    binary = os.path.join(build, "tarvo")
    source = os.path.join(data, "pair_b_source.txt")
    target = os.path.join(data, "pair_b_target.txt")
    elite = int(size * 0.5)
    with tempfile.TemporaryDirectory() as tmp:
        cmd = [binary, "-G", source, "-H", target, "-m", "S3", "-p", str(size),
               "-n", str(generations), "-t", str(threads), "-o", os.path.join(tmp, "mem")]
        peak, status = peak_kib(cmd)
        tiny = os.path.join(tmp, "tiny.txt")
        with open(tiny, "w") as f:
            f.write("a b\n")
        base, base_status = peak_kib([binary, "-G", tiny, "-H", tiny, "-m", "S3", "-p", "1",
                                      "-n", "0", "-o", os.path.join(tmp, "tiny")])
    if status != 0 or base_status != 0:
        sys.exit("the program failed (exit status %d, %d)" % (status, base_status))
    g, h = network_stats(source), network_stats(target)
    items = memory_model(g, h, size, elite, threads)
    raw = sum(k * b for _, _, k, b, _ in items)
    written = sum(k * b for _, _, k, b, w in items if w)
    blocks = sum(k * chunk(int(b)) for _, _, k, b, w in items if w)
    mib = lambda x: "%.1f MiB" % (x / 2**20)
    print("### Memory (pair b: %d/%d and %d/%d vertices/edges; -m S3 -p %d -n %d -t %d)\n" % (
        g["n"], g["m"], h["n"], h["m"], size, generations, threads))
    rows = [["peak resident set size of the run", mib(peak * 1024), ""],
            ["held by design (sum of the blocks' sizes)", mib(raw),
             "peak / design = %.2fx (target <= 1.2x)" % (peak * 1024 / raw)],
            ["held by design, less the blocks this run never writes", mib(written),
             "peak / this = %.2fx" % (peak * 1024 / written)],
            ["the same with the allocator's block headers and rounding", mib(blocks),
             "peak / this = %.2fx" % (peak * 1024 / blocks)],
            ["fixed cost of a process (a run on a two-vertex pair)", mib(base * 1024),
             "(peak - fixed) / written part = %.2fx" % ((peak - base) * 1024 / written)]]
    print(table(["what", "size", "ratio"], rows) + "\n")
    parts = {}
    for part, _, k, b, w in items:
        total = parts.setdefault(part, [0, 0])
        total[0] += k * b
        total[1] += 0 if w else k * b
    print(table(["part held by design", "MiB", "never written in this run"],
                [[part, "%.2f" % (v[0] / 2**20), "%.2f" % (v[1] / 2**20) if v[1] else ""]
                 for part, v in parts.items()]) + "\n")


def measure_similarity_memory(build, data):
    """Peak of a run on pair c with --similarity less that of the same run
    without it."""
    binary = os.path.join(build, "tarvo")
    similarity = os.path.join(data, "pair_c_similarity.txt")
    if not os.path.isfile(similarity):
        print("no %s: the similarity memory is not measured\n" % similarity)
        return
    peaks = []
    with tempfile.TemporaryDirectory() as tmp:
        for extra in ([], ["-a", "0.5", "--similarity", similarity]):
            cmd = [binary, "-G", os.path.join(data, "pair_c_source.txt"),
                   "-H", os.path.join(data, "pair_c_target.txt"), "-m", "S3", "-p", "1",
                   "-n", "0", "-o", os.path.join(tmp, "sim")] + extra
            peak, status = peak_kib(cmd)
            if status != 0:
                sys.exit("the program failed on pair c (exit status %d)" % status)
            peaks.append(peak * 1024)
    growth = peaks[1] - peaks[0]
    print("### Memory of --similarity (pair c, 2,000,000 pairs; -p 1 -n 0)\n")
    print(table(["what", "size"],
                [["peak of the run without --similarity", "%.1f MB" % (peaks[0] / 1e6)],
                 ["peak of the run with it", "%.1f MB" % (peaks[1] / 1e6)],
                 ["growth (target < 50 MB)", "%.1f MB: %s" % (
                     growth / 1e6, "met" if growth < 50e6 else "missed")]]) + "\n")


# ---- Command line -----------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", default=os.path.join(REPO, "build"))
    ap.add_argument("--data", default=os.path.join(REPO, "build", "bench-data"))
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--filter", default="")
    ap.add_argument("--json")
    ap.add_argument("--from-json")
    ap.add_argument("--statistic", choices=("median", "min"), default="median")
    ap.add_argument("--memory", action="store_true")
    ap.add_argument("--memory-only", action="store_true")
    args = ap.parse_args()
    if not os.path.isfile(os.path.join(args.data, "pair_b_source.txt")):
        sys.exit("no inputs in %s: run python3 bench/make_inputs.py %s" % (args.data, args.data))
    if not args.memory_only:
        if args.from_json:
            path = args.from_json
        else:
            path = args.json or tempfile.mkstemp(suffix=".json")[1]
            run_benchmarks(os.path.join(args.build, "bench", "tarvo_bench"), args.data,
                           args.repetitions, args.filter, path)
        with open(path) as f:
            print_report(json.load(f), args.statistic)
        if not args.json and not args.from_json:
            os.unlink(path)
    if args.memory or args.memory_only:
        measure_memory(args.build, args.data)
        measure_similarity_memory(args.build, args.data)


if __name__ == "__main__":
    main()
