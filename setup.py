"""The compiled core of the Python package hsolve (hsolve._core), built by
setuptools from the library's own sources with the flags of the CMake
build: C++20, no fused multiply-add (-ffp-contract=off), so that x has the
bits of the programs; the per-instruction-set kernels carry their target
attributes in their sources.  pyproject.toml holds the rest; `pip install
.` runs this."""

import atexit
import glob
import os
import re
import shutil
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))


def header_version():
    text = open(os.path.join(here, "library", "hsolve.h")).read()
    parts = [re.search(rf"#define HSOLVE_VERSION_{p} (\d+)", text).group(1) for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


def sources():
    found = []
    for folder in ("library", "plan", "householder"):
        found += glob.glob(os.path.join(folder, "**", "*.cpp"), recursive=True)
    return sorted(found) + ["python/core.cpp"]


def include_dirs():
    dirs = [here, os.path.join(here, "library")]
    try:
        import pybind11  # Debian's pybind11-dev alone puts the headers in /usr/include

        dirs.append(pybind11.get_include())
    except ImportError:
        pass
    return dirs


class parallel_build_ext(build_ext):
    """The sources compiled side by side, one a core."""

    def finalize_options(self):
        super().finalize_options()
        if not self.parallel:
            self.parallel = os.cpu_count() or 1


# What setuptools builds (the objects, the package, its metadata) goes to
# a folder of its own outside the source tree, given back when the build
# ends, so that `pip install .` leaves the tree as it found it (and build/
# stays the CMake build's).
scratch = tempfile.mkdtemp(prefix="hsolve-setup-")
atexit.register(shutil.rmtree, scratch, ignore_errors=True)

version = header_version()
core = Extension(
    "hsolve._core",
    sources=sources(),
    include_dirs=include_dirs(),
    define_macros=[
        ("HSOLVE_LIBRARY_VERSION", f'"{version}"'),
    ],
    extra_compile_args=["-std=c++20", "-O2", "-ffp-contract=off", "-fvisibility=hidden"],
    extra_link_args=["-pthread"],
    language="c++",
)

setup(
    version=version,
    ext_modules=[core],
    cmdclass={"build_ext": parallel_build_ext},
    options={"build": {"build_base": os.path.join(scratch, "build")}, "egg_info": {"egg_base": scratch}},
)
