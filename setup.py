"""Builds the Python module tarvo from the checkout, offline:

    python3 -m venv --system-site-packages V
    V/bin/pip install --no-build-isolation .

The extension tarvo._core is the library's sources with the binding
python/tarvo_core.cpp (pybind11); it links zlib and POSIX threads.
"""
import os
import re

import pybind11
from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))


def version():
    with open(os.path.join(HERE, "CMakeLists.txt")) as f:
        return re.search(r"project\(tarvo VERSION ([0-9.]+)", f.read()).group(1)


def library_sources():
    """The library's sources as CMakeLists.txt lists them (everything of src/
    but the command line)."""
    with open(os.path.join(HERE, "CMakeLists.txt")) as f:
        block = re.search(r"set\(TARVO_LIBRARY_SOURCES(.*?)\)", f.read(), re.S).group(1)
    return block.split()


core = Extension(
    "tarvo._core",
    sources=["python/tarvo_core.cpp"] + library_sources(),
    include_dirs=["src", pybind11.get_include()],
    define_macros=[("TARVO_VERSION", '"%s"' % version())],
    # Python's own flags make -Wformat-security an error; the readers hand a
    # refusal's reason on as a format of their own (checked where it is
    # written), which that warning cannot see through.
    extra_compile_args=["-std=c++17", "-O2", "-fvisibility=hidden", "-Wno-format-security"],
    libraries=["z"],
    extra_link_args=["-pthread"],
    language="c++",
)

setup(
    name="tarvo",
    version=version(),
    description="Global alignment of two undirected networks (in-process binding of tarvo)",
    packages=["tarvo"],
    package_dir={"": "python"},
    package_data={"tarvo": ["__init__.pyi", "py.typed"]},
    ext_modules=[core],
    python_requires=">=3.9",
    zip_safe=False,
)
