"""The workflow's own code on small fixtures: reading the study's settings,
the network counts, the memory estimate, the history of an attempt's log,
the consensus of the seeds, the table of runs and the SLURM job states."""

import gzip
import json
import os
import re
import subprocess
import sys

import pytest

from conftest import PROFILES, REPOSITORY

import align_run
import consensus
import networks
import plan
import tables

EXAMPLES = os.path.join(REPOSITORY, "examples")


@pytest.mark.parametrize("name", ["network1.gw", "network1.sif", "network1.txt"])
def test_network_counts_agree_in_every_format(name):
    size = networks.network_size(os.path.join(EXAMPLES, name))
    assert (size.vertices, size.edges) == (1000, 2825)
    assert "P0001" in size.names and len(size.names) == 1000


def test_network_counts_of_csv_gz(tmp_path):
    path = tmp_path / "n.csv.gz"
    with gzip.open(path, "wt") as f:
        f.write("# a comment\na,b\nb,a\nb , c\nc,c\n\n")
    size = networks.network_size(str(path))
    assert (size.vertices, size.edges, size.names) == (3, 2, {"a", "b", "c"})


def write(folder, name, text):
    path = folder / name
    path.write_text(text)
    return name


@pytest.fixture
def three(tmp_path):
    """Networks of 2, 3 and 4 vertices in folder tmp_path."""
    write(tmp_path, "a.txt", "x y\n")
    write(tmp_path, "b.txt", "x y\ny z\n")
    write(tmp_path, "c.txt", "x y\ny z\nz w\n")
    write(tmp_path, "bad.gw", "LEDA.GRAPH\nstring\nshort\n-2\nmany\n")
    return tmp_path, {"c": "c.txt", "a": "a.txt", "b": "b.txt"}


def test_all_pairs_take_the_smaller_network_as_source(three):
    folder, nets = three
    _, sizes, pairs = plan.read_plan({"networks": nets}, str(folder))
    assert [p.name for p in pairs] == ["a_to_b", "a_to_c", "b_to_c"]
    assert sizes["c"].vertices == 4


def test_listed_pairs_keep_their_direction_and_files(three):
    folder, nets = three
    write(folder, "sim.txt", "x x 1\n")
    config = {"networks": nets, "pairs": [["c", "a"]],
              "pair_files": {"c_to_a": {"similarity": "sim.txt"}}}
    _, _, pairs = plan.read_plan(config, str(folder))
    assert pairs == [plan.Pair("c", "a", similarity="sim.txt")]


@pytest.mark.parametrize("change, message", [
    ({"networks": {"a": "a.txt"}}, "at least two"),
    ({"networks": {"a_1": "a.txt", "b": "b.txt"}}, "network name 'a_1'"),
    ({"networks": {"a": "a.txt", "b": "missing.txt"}}, "network b: no file missing.txt"),
    ({"networks": {"a": "a.txt", "b": "bad.gw"}}, "network b: bad.gw cannot be read"),
    ({"pairs": [["a", "a"]]}, "a network with itself"),
    ({"pairs": [["a", "d"]]}, "no network named d"),
    ({"pairs": [["a", "b"], ["a", "b"]]}, "a pair twice"),
    ({"pairs": "some"}, "'pairs' must be 'all' or a list"),
    ({"pair_files": {"b_to_a": {"similarity": "a.txt"}}},
     "names b_to_a, which is no pair of this study (the workflow aligns a_to_b"),
    ({"pair_files": {"a_to_b": {"similarity": "none.txt"}}}, "no similarity file none.txt"),
    ({"pair_files": {"a_to_b": {"weights": "a.txt"}}}, "give 'similarity' and/or 'truth'"),
])
def test_faults_of_the_settings_are_named(three, change, message):
    folder, nets = three
    config = dict({"networks": nets}, **change)
    with pytest.raises(plan.PlanError) as caught:
        plan.read_plan(config, str(folder))
    assert message in str(caught.value)


@pytest.mark.parametrize("setting, message", [
    ({"threads": 0}, "'threads' must be an integer >= 1, not 0"),
    ({"threads": 1.5}, "'threads' must be an integer"),
    ({"threads": "4"}, "'threads' must be an integer"),
    ({"time_limit": 0}, "'time_limit' must be above 0"),
    ({"checkpoint_every": -1}, "'checkpoint_every' must be an integer >= 0"),
    ({"measure": "EC2"}, "'measure' must be EC, ICS or S3"),
    ({"align_options": ["--quiet"]}, "'align_options' must be one string"),
    ({"runtime_margin": True}, "'runtime_margin' must be a number"),
])
def test_bad_run_settings_are_named(setting, message):
    with pytest.raises(plan.PlanError, match=re.escape(message)):
        plan.read_run_settings(setting)


def test_run_settings_and_their_defaults():
    settings = plan.read_run_settings({"threads": 8, "align_options": "--init greedy -a 0.5"})
    assert settings == plan.RunSettings(8, 60.0, "S3", 300, ("--init", "greedy", "-a", "0.5"),
                                        200, 0.1, 120.0)


@pytest.mark.parametrize("seeds", [None, [], [1, 1], [-1], ["x"]])
def test_bad_seeds_are_refused(seeds):
    with pytest.raises(plan.PlanError):
        plan.read_seeds({"seeds": seeds})


def test_memory_estimate():
    small = networks.NetworkSize(100, 300)
    assert plan.estimate_memory_mb(small, small, 1, 200) == 201
    # 10,000 / 50,000 -> 12,000 / 65,000 at 8 threads: rows 1.32 MB, 8 threads
    # 2.72 MB, neighbourhoods 0.70 MB, 16 members 1.54 MB; doubled 12.56 MB.
    source, target = networks.NetworkSize(10000, 50000), networks.NetworkSize(12000, 65000)
    assert plan.estimate_memory_mb(source, target, 8, 200) == 212
    big = networks.NetworkSize(10**6, 10**7)
    assert plan.estimate_memory_mb(big, big, 32, 200) > plan.estimate_memory_mb(big, big, 1, 200)


@pytest.mark.parametrize("limit, minutes", [(3, 3), (60, 3), (3600, 66), (86400, 1584)])
def test_runtime_holds_the_limit_and_a_margin(limit, minutes):
    assert plan.runtime_minutes(limit, 0.1, 120) == minutes


LOG = """workflow attempt: starting
Graph a read.
progress generation 10 of 99 score 0.100000 S3 0.100000 elapsed 5.0 left 1.0
progress generation 20 of 99 score 0.200000 S3 0.150000 elapsed 10.0 left 1.0
Run stopped by signal SIGTERM at generation 21.
workflow exit status: 143 after 12.5 s
workflow attempt: resuming from p.checkpoint after about 12 s; time limit 48 s
progress generation 30 score 0.300000 S3 0.250000 elapsed 5.0 left 1.0
workflow attempt: resuming from p.checkpoint after about 17 s; time limit 43 s
progress generation 40 of 99 score 0.400000 S3 0.350000 elapsed 5.0 left 1.0
progress generation 41 of 99 score 0.410000 S3 0.360000 elapsed 6.0 left 0.0
workflow exit status: 0 after 7.0 s
"""


def test_history_and_spent_seconds_add_up_the_attempts(tmp_path):
    """Three attempts: one stopped by SIGTERM, one killed without its last
    line (its progress counts), one complete."""
    log = tmp_path / "run.log"
    log.write_text(LOG)
    rows = align_run.read_history(str(log))
    assert [(r[0], r[1], r[2]) for r in rows] == [
        (1, 10, 5.0), (1, 20, 10.0), (2, 30, 15.0), (3, 40, 20.0), (3, 41, 21.0)]
    assert rows[-1][4] == 0.36
    assert align_run.spent_seconds(str(log)) == pytest.approx(12.5 + 5.0 + 7.0)
    assert align_run.spent_seconds(str(tmp_path / "none.log")) == 0.0


def test_resumed_attempt_asks_for_the_rest_of_the_limit(tmp_path):
    prefix = str(tmp_path / "p")
    (tmp_path / "p.log").write_text(LOG)
    arguments = align_run.parse_arguments(
        ["--tarvo", "tarvo", "--prefix", prefix, "--log", prefix + ".log", "--history", "h",
         "--time-limit", "60", "--", "a.txt", "b.txt", "--seed", "3"])
    with open(tmp_path / "out.log", "w") as out:
        fresh = align_run.command_line(arguments, out)
        (tmp_path / "p.checkpoint").write_text("x")
        resumed = align_run.command_line(arguments, out)
        arguments.time_limit = 20
        late = align_run.command_line(arguments, out)
    assert fresh == ["tarvo", "align", "a.txt", "b.txt", "--seed", "3", "-o", prefix,
                     "--time-limit", "60"]
    assert resumed == fresh[:-2] + ["--resume", prefix + ".checkpoint", "--time-limit", "35.5"]
    assert late[-1] == "10"   # never less than the floor


def test_consensus_takes_the_most_agreed_target_and_its_share():
    alignments = [[("a", "x"), ("b", "y"), ("c", "z")],
                  [("a", "x"), ("b", "z"), ("c", "y")],
                  [("a", "x"), ("b", "y"), ("c", "w")]]
    chosen = consensus.consensus(alignments)
    assert chosen == [("a", "x", 3), ("b", "y", 2), ("c", "z", 1)]   # c: a tie, first seen
    rows = consensus.consensus_rows(chosen, 3, {"a": "x", "b": "z", "c": "z"})
    assert [(r["source"], r["share"], r["correct"]) for r in rows] == [
        ("a", "1.000000", 1), ("b", "0.666667", 0), ("c", "0.333333", 1)]
    line = consensus.consensus_summary("p", rows, 3, True)
    assert (line["all_agree"], line["correct_all_agree"], line["correct_rest"]) == (
        1, "1.000000", "0.500000")
    assert consensus.consensus_summary("p", rows, 3, False)["correct_rest"] == "NA"
    assert [(a["seeds_agreeing"], a["source_vertices"], a["correct"])
            for a in consensus.agreement_lines("p", rows, 3, True)] == [
        (1, 1, "1.000000"), (2, 1, "0.000000"), (3, 1, "1.000000")]


def test_true_partners_from_a_file_or_shared_names(tmp_path):
    truth = tmp_path / "truth.tsv"
    truth.write_text("# source target\na\tx\nb y\n")
    assert consensus.true_partners(str(truth), {"a"}, {"x"}) == {"a": "x", "b": "y"}
    assert consensus.true_partners("", {"a", "b"}, {"b", "c"}) == {"b": "b"}
    assert consensus.true_partners("", {"a"}, {"c"}) is None


SUMMARY = ("source\ttarget\tmeasure\tS3\tEC\tICS\tLCCS_vertices\tLCCS_edges\tnode_score\t"
           "node_correctness\tseed\tthreads\tgenerations\tseconds\tpeak_memory_kib\tversion\n"
           "a.txt\tb.txt\tS3\t0.500000\t0.600000\t0.700000\t5\t4\tNA\tNA\t7\t2\t99\t3.5\t"
           "4096\t0.10.0\n")


def test_summary_row_joins_the_run_and_its_score(tmp_path):
    (tmp_path / "s.tsv").write_text(SUMMARY)
    score = {"mapped": 3, "source_vertices": 3, "EC": 0.6, "ICS": 0.7, "S3": 0.5,
             "LCCS_vertices": 5, "LCCS_edges": 4, "node_score": None, "node_correctness": None}
    (tmp_path / "s.json").write_text(json.dumps(score))
    row = tables.summary_row(plan.Pair("a", "b"), 7, str(tmp_path / "s.tsv"),
                             str(tmp_path / "s.json"))
    assert [row[c] for c in tables.SUMMARY_COLUMNS] == [
        "a_to_b", "a", "b", "7", "S3", "0.500000", "0.600000", "0.700000", "5", "4", "NA", "NA",
        "3.5", "4096", "2", "99", "0.10.0"]
    score["S3"] = 0.51   # an alignment file that is not the run's result
    (tmp_path / "s.json").write_text(json.dumps(score))
    with pytest.raises(tables.TableError, match="S3 of the run is 0.500000"):
        tables.summary_row(plan.Pair("a", "b"), 7, str(tmp_path / "s.tsv"),
                           str(tmp_path / "s.json"))


@pytest.mark.parametrize("printed, verdict", [
    ("COMPLETED", "success"), ("RUNNING", "running"), ("PENDING", "running"),
    ("TIMEOUT", "failed"), ("OUT_OF_MEMORY", "failed"), ("CANCELLED+", "failed"),
    ("NODE_FAIL", "failed"), ("", "running")])
def test_slurm_status_of_each_job_state(tmp_path, printed, verdict):
    sacct = tmp_path / "sacct"
    sacct.write_text("#!/bin/sh\necho '%s'\n" % printed)
    sacct.chmod(0o700)
    env = dict(os.environ, PATH="%s:%s" % (tmp_path, os.environ["PATH"]))
    done = subprocess.run([sys.executable, os.path.join(PROFILES, "slurm", "status.py"),
                           "123;cluster"], capture_output=True, text=True, env=env)
    assert done.stdout.strip() == verdict


def test_the_shipped_settings_make_a_study():
    import yaml

    with open(os.path.join(REPOSITORY, "workflow", "config.yaml")) as f:
        config = yaml.safe_load(f)
    _, sizes, pairs = plan.read_plan(config, REPOSITORY)
    assert [p.name for p in pairs] == ["net1_to_net2"]
    assert plan.read_seeds(config) == [1, 2, 3]
    assert sizes["net2"].vertices == 1050
