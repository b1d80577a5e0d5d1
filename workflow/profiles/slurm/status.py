#!/usr/bin/env python3
"""The state of a SLURM job for Snakemake: prints running, success or failed.

    status.py JOBID

Snakemake calls it with the id sbatch --parsable printed ("ID" or
"ID;CLUSTER"). Without it Snakemake would wait for ever for a job that
SLURM ended (out of time, out of memory, a lost node), as such a job
leaves none of the files Snakemake waits for. Asks sacct, and scontrol when
sacct knows nothing of the job yet or has no accounting.
"""

import subprocess
import sys

RUNNING = {"PENDING", "CONFIGURING", "COMPLETING", "RUNNING", "SUSPENDED", "REQUEUED",
           "RESIZING", "SIGNALING", "STAGE_OUT", "STOPPED", "REQUEUE_HOLD", "REQUEUE_FED",
           "RESV_DEL_HOLD", "PREEMPTED"}


def ask(command):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return done.stdout if done.returncode == 0 else ""


def slurm_state(job):
    """The job's state word, or "" when neither command knows it."""
    lines = ask(["sacct", "-j", job, "-X", "-n", "-P", "-o", "State"]).split()
    if lines:
        return lines[0].split()[0].rstrip("+")
    for field in ask(["scontrol", "-o", "show", "job", job]).split():
        if field.startswith("JobState="):
            return field[len("JobState="):]
    return ""


def verdict(state):
    if state == "COMPLETED":
        return "success"
    if state in RUNNING or state == "":
        return "running"
    return "failed"


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: status.py JOBID")
    print(verdict(slurm_state(sys.argv[1].split(";")[0])))
