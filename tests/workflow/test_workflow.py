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


def aligned_runs(log_text):
    """The (pair, seed) of every align job a Snakemake log shows."""
    runs = []
    for block in log_text.split("\nrule align:")[1:]:
        match = re.search(r"wildcards: pair=(\S+), seed=(\d+)", block)
        runs.append((match.group(1), match.group(2)))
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
            _wait_for(lambda: len(glob.glob(str(runs / "*" / "*.score.json"))) >= 2, 120,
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
    finished = {}
    for path in glob.glob(str(runs / "*" / "*.score.json")):
        pair, seed = path.split(os.sep)[-2], re.search(r"seed(\d+)", path).group(1)
        finished[(pair, seed)] = os.stat(path.replace(".score.json", ".alignment.tsv")).st_mtime_ns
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
    # sbatch: records its options, runs the job script in the background,
    # keeps its exit status as the job's state.
    "sbatch": """#!/bin/bash
set -e
id=$(( $(ls "$QUEUE" | wc -l) + 1000 ))
echo "$@" > "$QUEUE/$id.args"
script="${@: -1}"
( bash "$script" > "$QUEUE/$id.out" 2>&1; echo $? > "$QUEUE/$id.status" ) &
echo "$id"
""",
    "sacct": """#!/bin/bash
id=$2
if [ -f "$QUEUE/$id.status" ]; then
  [ "$(cat "$QUEUE/$id.status")" = 0 ] && echo COMPLETED || echo FAILED
else
  echo RUNNING
fi
""",
    "scancel": "#!/bin/bash\nexit 0\n",
}


def test_slurm_profile_submits_each_run_with_its_resources(tmp_path, tarvo):
    folder = make_study(tmp_path / "study", tarvo, 2)
    bin_folder, queue = tmp_path / "bin", tmp_path / "queue"
    bin_folder.mkdir()
    queue.mkdir()
    for name, text in STAND_INS.items():
        (bin_folder / name).write_text(text)
        (bin_folder / name).chmod(stat.S_IRWXU)
    env = dict(os.environ, PATH="%s:%s" % (bin_folder, os.environ["PATH"]), QUEUE=str(queue))
    run_snakemake(folder, "--latency-wait", "5", "--max-status-checks-per-second", "20",
                  profile="slurm", env=env)
    submitted = [open(p).read() for p in sorted(glob.glob(str(queue / "*.args")))]
    assert len(submitted) == 12
    for args in submitted:
        match = re.match(r"--parsable --job-name=tarvo-(align|score)-(\w+)-(\d) "
                         r"--cpus-per-task=1 --mem=(\d+)M --time=(\d+) "
                         r"--output=slurm-logs/%x-%j.out \S+$", args)
        assert match, args
        assert match.group(2) in PAIRS and int(match.group(4)) >= 200
        assert int(match.group(5)) >= 1
    assert len(read_tsv(folder / "results" / "summary.tsv")) == 6
    assert os.path.isdir(folder / "slurm-logs")
