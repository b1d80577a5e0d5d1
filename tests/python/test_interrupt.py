"""A good extension: Ctrl-C or a signal stops a search within about a second
and leaves no thread behind; other Python threads run during a search."""

import _thread
import os
import signal
import threading
import time

import pytest

import tarvo
from conftest import example

NET1, NET2 = example("network1.txt"), example("network2.txt")


def threads_of_the_process():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.parametrize("interrupt", [
    _thread.interrupt_main,
    lambda: os.kill(os.getpid(), signal.SIGINT),
], ids=["interrupt_main", "SIGINT"])
def test_an_interrupt_from_a_timer_stops_a_long_search(interrupt):
    before = threads_of_the_process()
    timer = threading.Timer(0.5, interrupt)
    start = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        tarvo.align(NET1, NET2, time_limit=60, threads=2, seed=1)
    took = time.monotonic() - start
    timer.join()
    assert took < 3.0, took
    assert threads_of_the_process() == before
    # the next call works, and is not stopped by the one before
    r = tarvo.align(NET1, NET2, generations=2, threads=2, seed=1)
    assert r.generations == 2


def test_other_python_threads_run_during_a_search():
    counted = [0]
    running = threading.Event()
    running.set()

    def count():
        while running.is_set():
            counted[0] += 1

    t = threading.Thread(target=count)
    t.start()
    try:
        time.sleep(0.05)
        at_start = counted[0]
        tarvo.align(NET1, NET2, time_limit=1.0, threads=1, seed=1)
        during = counted[0] - at_start
    finally:
        running.clear()
        t.join()
    # A thread that held the GIL for a second would leave the counter at a
    # few hundred steps (the polls); released, it counts millions.
    assert during > 100000, during


def test_an_exception_of_the_progress_callback_stops_the_search(monkeypatch):
    class Boom(Exception):
        pass

    def progress(report):
        raise Boom()

    calls = {}
    real = tarvo._core.align

    def align(s, t, settings):
        settings["progress"] = progress
        calls["n"] = True
        return real(s, t, settings)

    monkeypatch.setattr(tarvo._core, "align", align)
    start = time.monotonic()
    with pytest.raises(Boom):
        tarvo.align(NET1, NET2, time_limit=30, threads=2, seed=1)
    assert time.monotonic() - start < 3.0
