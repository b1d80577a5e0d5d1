"""Shared settings of the workflow tests: where the repository, the workflow
and the tarvo binary are (TARVO, default build/tarvo), and how a study is
made and run."""

import os
import subprocess
import sys

import pytest

REPOSITORY = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORKFLOW = os.path.join(REPOSITORY, "workflow")
SNAKEFILE = os.path.join(WORKFLOW, "Snakefile")
PROFILES = os.path.join(WORKFLOW, "profiles")
sys.path.insert(0, os.path.join(WORKFLOW, "lib"))
sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture(scope="session")
def tarvo():
    path = os.path.abspath(os.environ.get("TARVO", os.path.join(REPOSITORY, "build", "tarvo")))
    if not os.access(path, os.X_OK):
        pytest.fail("no tarvo binary at %s: build it, or name it with TARVO=PATH" % path)
    return path


def make_study(folder, tarvo, seconds):
    """Three nested networks and a study of their three pairs, two seeds."""
    import make_study as maker

    maker.main([str(folder), tarvo, str(seconds)])
    return folder


def snakemake_command(profile="local", *extra):
    return ["snakemake", "-s", SNAKEFILE, "--configfile", "study.yaml",
            "--profile", os.path.join(PROFILES, profile), "--cores", "2"] + list(extra)


def run_snakemake(folder, *extra, profile="local", env=None, log_name="snakemake.log"):
    """Runs the workflow in folder to its end; returns its log's text."""
    log_path = os.path.join(str(folder), log_name)
    with open(log_path, "w") as log:
        done = subprocess.run(snakemake_command(profile, *extra), cwd=str(folder), stdout=log,
                              stderr=subprocess.STDOUT, env=env, timeout=600)
    with open(log_path) as log:
        text = log.read()
    assert done.returncode == 0, text[-4000:]
    return text
