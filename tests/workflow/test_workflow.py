"""The workflow as a user runs it, with the real tarvo: a whole study of three
small networks (three pairs, two seeds), a workflow stopped mid-way and
started again, and the SLURM profile (a dry run, and a run through stand-ins
of sbatch, sacct and scancel that start each job on this machine)."""

import csv
import glob
import json
import os
import re
import signal
import stat
import subprocess
import time

import pytest

from conftest import make_study, run_snakemake, snakemake_command

PAIRS = {"small_to_medium": (120, 160), "small_to_large": (120, 200),
         "medium_to_large": (160, 200)}
SEEDS = ["1", "2"]
FIGURES = ["best_s3", "seeds", "convergence"]


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def aligned_runs(log_text, finished_only=False):
    """The (pair, seed) of every align job a Snakemake log shows started (or
    shows finished)."""
    runs = []
    finished = set(re.findall(r"^Finished job (\d+)\.", log_text, re.M))
    for block in log_text.split("\nrule align:")[1:]:
        match = re.search(r"jobid: (\d+)\n.*?wildcards: pair=(\S+), seed=(\d+)", block, re.S)
        if not finished_only or match.group(1) in finished:
            runs.append((match.group(2), match.group(3)))
    return runs


@pytest.fixture(scope="module")
def study(tmp_path_factory, tarvo):
    folder = make_study(tmp_path_factory.mktemp("study"), tarvo, 3)
    log = run_snakemake(folder)
    return folder, log


def test_every_run_is_in_the_summary(study):
    folder, log = study
    rows = read_tsv(folder / "results" / "summary.tsv")
    assert sorted((r["pair"], r["seed"]) for r in rows) == sorted(
        (p, s) for p in PAIRS for s in SEEDS)
    assert sorted(aligned_runs(log)) == sorted((p, s) for p in PAIRS for s in SEEDS)
    for row in rows:
        source, target = row["pair"].split("_to_")
        assert (row["source"], row["target"]) == (source, target)
        assert row["measure"] == "S3"
        for key in ("S3", "EC", "ICS", "node_correctness"):
            assert 0.0 < float(row[key]) <= 1.0, (key, row)
        assert int(row["LCCS_vertices"]) >= 2 and int(row["LCCS_edges"]) >= 1
        assert float(row["seconds"]) > 0 and int(row["peak_memory_kib"]) > 0
        assert row["threads"] == "1" and row["version"]
        run = read_tsv(folder / "results" / "runs" / row["pair"] / ("seed%s.summary.tsv"
                                                                     % row["seed"]))[0]
        assert run["seed"] == row["seed"] and float(run["S3"]) == float(row["S3"])
        score = json.load(open(folder / "results" / "runs" / row["pair"] /
                               ("seed%s.score.json" % row["seed"])))
        assert score["mapped"] == score["source_vertices"] == PAIRS[row["pair"]][0]


def test_completed_runs_leave_no_checkpoint_and_a_history(study):
    folder, _ = study
    runs = folder / "results" / "runs"
    assert glob.glob(str(runs / "*" / "*.checkpoint")) == []
    for pair in PAIRS:
        for seed in SEEDS:
            history = read_tsv(runs / pair / ("seed%s.history.tsv" % seed))
            assert history, "no progress line in the history of %s seed %s" % (pair, seed)
            seconds = [float(h["seconds"]) for h in history]
            assert seconds == sorted(seconds)


def test_report_figures_are_png_images(study):
    import matplotlib.image

    folder, _ = study
    for figure in FIGURES:
        path = folder / "results" / "report" / (figure + ".png")
        with open(path, "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
        height, width = matplotlib.image.imread(str(path)).shape[:2]
        assert height >= 300 and width >= 300, (figure, height, width)


def test_consensus_gives_every_source_vertex_a_share(study):
    folder, _ = study
    summary = {r["pair"]: r for r in read_tsv(folder / "results" / "consensus" / "summary.tsv")}
    assert sorted(summary) == sorted(PAIRS)
    for pair, (source_vertices, _) in PAIRS.items():
        rows = read_tsv(folder / "results" / "consensus" / (pair + ".tsv"))
        assert len(rows) == source_vertices == len({r["source"] for r in rows})
        alignments = [dict(line.split("\t") for line in
                           open(folder / "results" / "runs" / pair / ("seed%s.alignment.tsv" % s))
                           .read().splitlines()) for s in SEEDS]
        for row in rows:
            agreeing = sum(a[row["source"]] == row["target"] for a in alignments)
            assert int(row["seeds"]) == agreeing >= 1
            assert float(row["share"]) == pytest.approx(agreeing / len(SEEDS))
            assert row["correct"] == str(int(row["source"] == row["target"]))
        agreed = [r for r in rows if r["seeds"] == "2"]
        line = summary[pair]
        assert int(line["all_agree"]) == len(agreed)
        if agreed:
            assert float(line["correct_all_agree"]) == pytest.approx(
                sum(r["correct"] == "1" for r in agreed) / len(agreed), abs=1e-6)
    by_agreement = read_tsv(folder / "results" / "consensus" / "agreement.tsv")
    assert sorted((r["pair"], r["seeds_agreeing"]) for r in by_agreement) == sorted(
        (p, s) for p in PAIRS for s in SEEDS)
    for pair, (source_vertices, _) in PAIRS.items():
        assert sum(int(r["source_vertices"]) for r in by_agreement
                   if r["pair"] == pair) == source_vertices


def test_a_pair_with_a_similarity_file_and_a_truth_file(tmp_path, tarvo):
    """The example networks with their similarity list, and a truth file
    that makes P0001 and P0002 each other's partners: the similarity reaches
    both programs, the truth file (not the shared names) marks the
    consensus."""
    examples = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
    names = sorted({line.split()[0] for line in open(os.path.join(examples, "network1.txt"))
                    if not line.startswith("#")} |
                   {line.split()[1] for line in open(os.path.join(examples, "network1.txt"))
                    if not line.startswith("#")})
    truth = {n: n for n in names}
    truth["P0001"], truth["P0002"] = "P0002", "P0001"
    (tmp_path / "truth.tsv").write_text("".join("%s\t%s\n" % kv for kv in truth.items()))
    (tmp_path / "study.yaml").write_text(
        "tarvo: %s\nnetworks: {n1: %s/network1.txt, n2: %s/network2.txt}\n"
        "pair_files: {n1_to_n2: {similarity: %s/similarity_pairs.txt, truth: truth.tsv}}\n"
        "seeds: [1, 2]\ntime_limit: 2\nthreads: 1\n" % (tarvo, examples, examples, examples))
    run_snakemake(tmp_path)
    rows = read_tsv(tmp_path / "results" / "summary.tsv")
    assert [(r["pair"], r["seed"]) for r in rows] == [("n1_to_n2", "1"), ("n1_to_n2", "2")]
    for row in rows:
        run = read_tsv(tmp_path / "results" / "runs" / "n1_to_n2" /
                       ("seed%s.summary.tsv" % row["seed"]))[0]
        assert float(row["node_score"]) > 0.3 and row["node_score"] == run["node_score"]
        assert 0.5 < float(row["node_correctness"]) < 1.0
    consensus = read_tsv(tmp_path / "results" / "consensus" / "n1_to_n2.tsv")
    assert len(consensus) == len(names) == 1000
    for row in consensus:
        assert row["correct"] == str(int(truth[row["source"]] == row["target"]))


def _wait_for(condition, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return
        time.sleep(0.1)
    pytest.fail("waited %d s for %s" % (seconds, what))


def test_a_stopped_workflow_finishes_only_the_missing_runs(tmp_path, tarvo):
    """Ctrl-C (SIGINT to the workflow's process group) after two runs: the
    second start runs the four others only, those stopped mid-way from their
    checkpoints, and leaves the two finished runs untouched."""
    folder = make_study(tmp_path, tarvo, 6)
    runs = folder / "results" / "runs"
    with open(folder / "first.log", "w") as log:
        first = subprocess.Popen(snakemake_command(), cwd=str(folder), stdout=log,
                                 stderr=subprocess.STDOUT, start_new_session=True)
        try:
            _wait_for(lambda: len(glob.glob(str(runs / "*" / "*.history.tsv"))) >= 2, 120,
                      "two finished runs")
            _wait_for(lambda: glob.glob(str(runs / "*" / "*.checkpoint")), 60,
                      "a checkpoint of a run in progress")
            os.killpg(first.pid, signal.SIGINT)
            first.wait(timeout=120)
        finally:
            if first.poll() is None:
                os.killpg(first.pid, signal.SIGKILL)
                first.wait()
    assert first.returncode != 0
    finished = {(pair, seed): os.stat(runs / pair / ("seed%s.alignment.tsv" % seed)).st_mtime_ns
                for pair, seed in aligned_runs(open(folder / "first.log").read(), True)}
    stopped = [p for p in glob.glob(str(runs / "*" / "*.checkpoint"))]
    assert len(finished) >= 2 and stopped

    log = run_snakemake(folder, log_name="second.log")
    everything = {(p, s) for p in PAIRS for s in SEEDS}
    assert sorted(aligned_runs(log)) == sorted(everything - set(finished))
    for (pair, seed), mtime in finished.items():
        assert os.stat(runs / pair / ("seed%s.alignment.tsv" % seed)).st_mtime_ns == mtime
    for checkpoint in stopped:
        text = open(checkpoint.replace(".checkpoint", ".log")).read()
        assert "workflow attempt: resuming from" in text
        assert re.search(r"Checkpoint \S+ read: generation \d+", text), text[-2000:]
        assert not os.path.exists(checkpoint)
    assert len(read_tsv(folder / "results" / "summary.tsv")) == len(everything)


def test_slurm_profile_dry_run_lists_every_job(tmp_path, tarvo):
    folder = make_study(tmp_path, tarvo, 3)
    log = run_snakemake(folder, "--dry-run", profile="slurm")
    jobs = dict(re.findall(r"^(\w+)\s+(\d+)\s+\d+\s+\d+$", log, re.M))
    assert jobs == {"align": "6", "score": "6", "all": "1", "consensus": "3",
                    "consensus_summary": "1", "report": "1", "summary": "1", "total": "19"}
    assert not os.path.exists(folder / "results")


STAND_INS = {
    # sbatch: records its options and runs the job script in the background,
    # in a process group of its own; the first attempt of each align job is
    # sent SIGTERM after CUT seconds, as SLURM does at a job's time limit,
    # and its state becomes TIMEOUT.
    "sbatch": """#!/bin/bash
set -e
id=$(( $(ls "$QUEUE" | wc -l) + 1000 ))
echo "$@" > "$QUEUE/$id.args"
script="${@: -1}"
name=$(echo "$@" | sed 's/.*--job-name=\\([^ ]*\\).*/\\1/')
cut=""
case "$name" in tarvo-align-*)
  [ -e "$QUEUE/cut-$name" ] || { cut=yes; touch "$QUEUE/cut-$name"; } ;;
esac
(
  setsid bash "$script" > "$QUEUE/$id.out" 2>&1 &
  job=$!
  [ -n "$cut" ] && ( sleep "$CUT"; kill -TERM -- -"$job" 2>/dev/null ) &
  status=0
  wait "$job" || status=$?
  if [ -n "$cut" ]; then echo TIMEOUT; elif [ "$status" = 0 ]; then echo COMPLETED;
  else echo FAILED; fi > "$QUEUE/$id.state"
) > /dev/null 2>&1 &
echo "$id"
""",
    "sacct": """#!/bin/bash
state="$QUEUE/$2.state"
if [ -f "$state" ]; then cat "$state"; else echo RUNNING; fi
""",
    "scancel": "#!/bin/bash\nexit 0\n",
}


def submissions(queue):
    """(kind, pair, seed, mem_mb, minutes) of every sbatch call, in order."""
    found = []
    for path in sorted(glob.glob(str(queue / "*.args"))):
        args = open(path).read()
        match = re.match(r"--parsable --job-name=tarvo-(align|score)-(\w+)-(\d) "
                         r"--cpus-per-task=1 --mem=(\d+)M --time=(\d+) "
                         r"--output=slurm-logs/%x-%j.out \S+$", args)
        assert match, args
        found.append((match.group(1), match.group(2), match.group(3), int(match.group(4)),
                      int(match.group(5))))
    return found


def test_slurm_profile_submits_each_run_and_resumes_it_after_its_time_limit(tmp_path, tarvo):
    """Through stand-ins of sbatch, sacct and scancel: every run is submitted
    with its threads, memory and time; the first attempt of each is stopped
    as by the cluster's time limit, and the retry (with twice the memory and
    time) resumes it from its checkpoint."""
    folder = make_study(tmp_path / "study", tarvo, 6)
    bin_folder, queue = tmp_path / "bin", tmp_path / "queue"
    bin_folder.mkdir()
    queue.mkdir()
    for name, text in STAND_INS.items():
        (bin_folder / name).write_text(text)
        (bin_folder / name).chmod(stat.S_IRWXU)
    env = dict(os.environ, PATH="%s:%s" % (bin_folder, os.environ["PATH"]), QUEUE=str(queue),
               CUT="4")
    run_snakemake(folder, "--latency-wait", "5", "--max-status-checks-per-second", "20",
                  profile="slurm", env=env)
    found = submissions(queue)
    everything = sorted((p, s) for p in PAIRS for s in SEEDS)
    for kind, attempts in (("align", 2), ("score", 1)):
        runs = [(f[1], f[2]) for f in found if f[0] == kind]
        assert sorted(runs) == sorted(everything * attempts), kind
    for pair, seed in everything:
        first, retry = [f[3:] for f in found if f[:3] == ("align", pair, seed)]
        assert first[0] >= 200 and first[1] >= 1
        assert retry == (2 * first[0], 2 * first[1])
        log = open(folder / "results" / "runs" / pair / ("seed%s.log" % seed)).read()
        assert "Run stopped by signal SIGTERM" in log, log[-2000:]
        assert re.search(r"Checkpoint \S+ read: generation \d+", log), log[-2000:]
    assert len(read_tsv(folder / "results" / "summary.tsv")) == 6
    assert glob.glob(str(folder / "results" / "runs" / "*" / "*.checkpoint")) == []
    assert os.path.isdir(folder / "slurm-logs")
