#!/usr/bin/env python3
"""One run of `tarvo align` for the workflow, resumed from its checkpoint
when an earlier attempt left one.

    align_run.py --tarvo T --prefix P --log L --history H --time-limit S
                 [--spent-floor S] -- SOURCE TARGET [tarvo align options]

The program's standard output and error are appended to L, so that the
progress lines of every attempt stay together; each attempt starts with a
line `workflow attempt ...` and ends with `workflow exit status: S after
T s`. When P.checkpoint exists, the run goes on from it (`--resume`) with
what is left of the time limit after the wall seconds of the attempts
before, and never less than --spent-floor seconds; a checkpoint the
program refuses is kept aside (P.checkpoint.refused) and the run starts
afresh. When the run completes, its progress lines become the table H
(attempt, generation, seconds since the run's first start, score, S3) and
the checkpoint, which is of no more use, is removed.

A stop signal makes tarvo write its checkpoint and stop (see run()); the
exit status is tarvo's.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

PROGRESS = re.compile(r"^progress generation (\d+)(?: of \S+)? score (\S+) S3 (\S+) elapsed (\S+)")
ENDED = re.compile(r"^workflow exit status: -?\d+ after (\S+) s")
ATTEMPT = "workflow attempt"


def read_history(log_path):
    """The progress lines of log_path as rows (attempt, generation, seconds,
    score, S3); seconds are counted from the first attempt's start: an
    attempt whose clock starts again below the seconds so far goes on from
    them. Cost: one pass over the log."""
    rows, attempt, offset, last, first_line = [], 0, 0.0, 0.0, True
    if not os.path.exists(log_path):
        return rows
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            if line.startswith(ATTEMPT):
                attempt, first_line = attempt + 1, True
                continue
            match = PROGRESS.match(line)
            if not match:
                continue
            elapsed = float(match.group(4))
            if first_line and elapsed < last:
                offset = last
            first_line = False
            last = elapsed + offset
            rows.append((max(attempt, 1), int(match.group(1)), last,
                         float(match.group(2)), float(match.group(3))))
    return rows


def spent_seconds(log_path):
    """The wall seconds the attempts of log_path took: as each attempt's
    last line says, or for one killed before it could say (its last line
    lost), as its last progress line says. Cost: one pass over the log."""
    spent, current = 0.0, None
    if not os.path.exists(log_path):
        return spent
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            if line.startswith(ATTEMPT):
                spent += current or 0.0
                current = 0.0
                continue
            progress, ended = PROGRESS.match(line), ENDED.match(line)
            if progress and current is not None:
                current = max(current, float(progress.group(4)))
            elif ended and current is not None:
                current = max(current, float(ended.group(1)))
    return spent + (current or 0.0)


def write_history(rows, path):
    temporary = path + ".part"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write("attempt\tgeneration\tseconds\tscore\tS3\n")
        for attempt, generation, seconds, score, s3 in rows:
            out.write("%d\t%d\t%.1f\t%.6f\t%.6f\n" % (attempt, generation, seconds, score, s3))
    os.replace(temporary, path)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tarvo", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--history", required=True)
    parser.add_argument("--time-limit", type=float, required=True)
    parser.add_argument("--spent-floor", type=float, default=10.0)
    parser.add_argument("align", nargs=argparse.REMAINDER)
    arguments = parser.parse_args(argv)
    if arguments.align[:1] == ["--"]:
        arguments.align = arguments.align[1:]
    return arguments


def command_line(arguments, log):
    """The tarvo align command of this attempt, resumed when a checkpoint is
    there."""
    checkpoint = arguments.prefix + ".checkpoint"
    command = [arguments.tarvo, "align"] + arguments.align + ["-o", arguments.prefix]
    limit = arguments.time_limit
    if os.path.exists(checkpoint):
        spent = spent_seconds(arguments.log)
        limit = max(arguments.time_limit - spent, min(arguments.spent_floor, arguments.time_limit))
        command += ["--resume", checkpoint]
        log.write("%s: resuming from %s after about %.0f s; time limit %.0f s\n"
                  % (ATTEMPT, checkpoint, spent, limit))
    else:
        log.write("%s: starting\n" % ATTEMPT)
    return command + ["--time-limit", "%g" % limit]


def run(command, log):
    """Runs command with its output appended to log; returns its exit status
    (128 + N for a death by signal N). The first SIGTERM or SIGHUP is passed
    on to it, which then writes its checkpoint and stops. SIGINT is not: a
    Ctrl-C reaches the whole process group, tarvo too, and a second SIGINT
    would end tarvo at once, before its checkpoint."""
    log.flush()
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    child = subprocess.Popen(command, stdout=log, stderr=log,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    passed = []

    def pass_on(number, _frame):
        if not passed:
            passed.append(number)
            child.send_signal(number)

    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, pass_on)
    status = child.wait()
    return 128 - status if status < 0 else status


def attempt(arguments):
    """One start of tarvo, resumed when a checkpoint is there; returns its
    exit status and whether it resumed."""
    with open(arguments.log, "a", encoding="utf-8") as log:
        command = command_line(arguments, log)
        log.write("workflow command: %s\n" % " ".join(command))
        start = time.monotonic()
        status = run(command, log)
        log.write("workflow exit status: %d after %.1f s\n" % (status, time.monotonic() - start))
    return status, "--resume" in command


def main(argv):
    arguments = parse_arguments(argv)
    checkpoint = arguments.prefix + ".checkpoint"
    status, resumed = attempt(arguments)
    if status == 1 and resumed:
        # A checkpoint the program refuses (damaged, or made with other
        # settings) would fail every attempt: it is kept aside and the run
        # starts afresh.
        os.replace(checkpoint, checkpoint + ".refused")
        with open(arguments.log, "a", encoding="utf-8") as log:
            log.write("workflow: the checkpoint was refused, kept as %s.refused; starting "
                      "afresh\n" % checkpoint)
        status, resumed = attempt(arguments)
    if status != 0:
        return status
    write_history(read_history(arguments.log), arguments.history)
    if os.path.exists(checkpoint):
        os.remove(checkpoint)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
