#!/usr/bin/env python3
"""Least squares timed beside numpy.linalg.lstsq, in one run: hsolve.lstsq
on one thread and on every core, and numpy's (whose LAPACK decides its own
threads), the variants alternated round by round, medians of the rounds.

    PYTHONPATH=build/python python3 bench/lstsq_bench.py [--rounds R] [M x N ...]

Shapes default to 4000x1000 and 20000x200.  Each line: the shape, each
variant's median seconds, and hsolve's speed-up on every core over one.
"""

import argparse
import os
import statistics
import time

import numpy as np

import hsolve


def shape(text):
    m, n = text.lower().split("x")
    return int(m), int(n)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("shapes", nargs="*", type=shape, default=[(4000, 1000), (20000, 200)])
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    variants = {
        "hsolve 1 thread": lambda a, b: hsolve.lstsq(a, b, threads=1),
        f"hsolve {cores} threads": lambda a, b: hsolve.lstsq(a, b, threads=0),
        "numpy.linalg.lstsq": lambda a, b: np.linalg.lstsq(a, b, rcond=None),
    }
    print("shape        " + "  ".join(f"{name:>22}" for name in variants) + "  speed-up")
    for m, n in args.shapes:
        rng = np.random.default_rng(m + n)
        a, b = rng.standard_normal((m, n)), rng.standard_normal(m)
        times = {name: [] for name in variants}
        for _ in range(args.rounds):
            for name, run in variants.items():
                start = time.perf_counter()
                run(a, b)
                times[name].append(time.perf_counter() - start)
        medians = {name: statistics.median(t) for name, t in times.items()}
        names = list(variants)
        print(f"{m:>6}x{n:<6}" + "  ".join(f"{medians[name]:>21.3f}s" for name in names) +
              f"  {medians[names[0]] / medians[names[1]]:.2f}x")


if __name__ == "__main__":
    main()
