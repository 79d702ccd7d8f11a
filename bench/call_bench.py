#!/usr/bin/env python3
"""One thread's hsolve.solve by the blocked method against its own sweep,
A a float64 row-major array as given, in one run: the whole call (the
conversions and checks in Python, the copy, the sweep, the estimate, the
residual) over the sweep's seconds in its report, rounds alternated with
report=False, medians of the rounds.

    PYTHONPATH=build/python python3 bench/call_bench.py [--rounds R] [--seed S] [ORDER ...]

Orders default to 1000, 2000 and 4000; the systems are make_system's dense
random ones in kind (entries in [-1, 1), the order added to the
diagonal), from numpy's generator.  Each line: the order, the median
seconds of the call with report=True and with report=False, the sweep's,
and the call over the sweep.
"""

import argparse
import statistics
import time

import numpy as np

import hsolve


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("orders", nargs="*", type=int, default=[1000, 2000, 4000])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    print(f"{'order':>6} {'report=True s':>14} {'report=False s':>15} {'sweep s':>9} {'call / sweep':>13}")
    for n in args.orders:
        rng = np.random.default_rng(args.seed)
        a = rng.uniform(-1, 1, (n, n)) + n * np.eye(n)
        b = rng.uniform(-1, 1, n)
        calls, quiet, sweeps, ratios = [], [], [], []
        for _ in range(args.rounds):
            start = time.perf_counter()
            _, report = hsolve.solve(a, b, method="blocked", threads=1, report=True)
            calls.append(time.perf_counter() - start)
            sweeps.append(report["sweep_seconds"])
            ratios.append(calls[-1] / sweeps[-1])
            start = time.perf_counter()
            hsolve.solve(a, b, method="blocked", threads=1)
            quiet.append(time.perf_counter() - start)
        print(f"{n:>6} {statistics.median(calls):>14.4f} {statistics.median(quiet):>15.4f} "
              f"{statistics.median(sweeps):>9.4f} {statistics.median(ratios):>8.3f} "
              f"({min(ratios):.3f} to {max(ratios):.3f})")


if __name__ == "__main__":
    main()
