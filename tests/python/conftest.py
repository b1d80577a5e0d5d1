"""Shared settings of the Python module's tests: the module is imported from
TARVO_PYTHONPATH when set (a CMake build's python/ folder), else from where
Python finds it (an installed package); the tarvo binary for comparisons is
TARVO (default build/tarvo)."""

import os
import sys

import pytest

REPOSITORY = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXAMPLES = os.path.join(REPOSITORY, "examples")
if os.environ.get("TARVO_PYTHONPATH"):
    sys.path.insert(0, os.path.abspath(os.environ["TARVO_PYTHONPATH"]))


@pytest.fixture(scope="session")
def tarvo_binary():
    path = os.path.abspath(os.environ.get("TARVO", os.path.join(REPOSITORY, "build", "tarvo")))
    if not os.access(path, os.X_OK):
        pytest.fail("no tarvo binary at %s: build it, or name it with TARVO=PATH" % path)
    return path


def example(name):
    return os.path.join(EXAMPLES, name)


def edge_list(path):
    """The (u, v) lines of an edge-list file, in the file's order."""
    with open(path) as f:
        return [tuple(line.split()) for line in f if line.strip() and not line.startswith("#")]
