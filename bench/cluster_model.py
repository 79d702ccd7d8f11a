#!/usr/bin/python3
"""A model of hsolve_mpi on a cluster, from the figures mpi_bench measures.

    mpirun -np 2 --bind-to none build/bench/mpi_bench > figures.csv
    bench/cluster_model.py figures.csv ... [--plot doc/cluster_model.svg] [--check N:P:SECONDS ...]

The sweep of order N takes N - 1 column steps; step k (m = N - k rows
left) costs every process, in turn:

  the product               2 m^2 c_t flops at the rate measured for c_t
                            columns (a curve fitted to product_gflops), c_t
                            the columns of the busiest thread; the rate
                            includes generating H from v and packing the
                            columns, which is all a process does for a
                            column besides receiving v: no process forms or
                            holds H
  the team's meeting        one barrier_us, when the column is shared among
                            the T threads of a process
  the broadcast of v        a tree of ceil(log2 P) hops of alpha + bytes/beta

where c is the columns of the busiest process: the m - 1 columns after k
come in tiles of 8, dealt out round the P processes, and c_t those of its
busiest thread, the process's columns shared among its T threads in whole
vectors of 8.  The steps follow one another: a process waits for the
reflection of the next column, which its holder finds once its own step is
done.  Reading the file and reading R back on process 0 are left out
(seconds, against hours of sweep at these orders).

Memory: each process holds its columns of A, N c_0 doubles (c_0 its share
of all N columns), and buffers of a few megabytes (a packed block of
columns for each thread, the batches of rows process 0 reads and sends).

Assumptions beyond what is measured here (a typical cluster of today):
nodes of 16 cores like the one measured, an interconnect of alpha = 2 us a
hop and beta = 10 GB/s (100 Gb/s InfiniBand), and as many processes per
node as the layout says, each with its share of the node's cores as threads.

Prints the predicted times and the memory of a process as CSV, and those
of the threads of one process (2, 8 and 64) for N = 1200 and 4000; with
--plot, draws time and efficiency against cores (16 to 1024) for N = 10000
and 20000, one process per core and one process per node with 16 threads.
With --check, compares the model with measured runs on this machine (its
broadcast as measured here).
"""

import argparse
import bisect
import csv
import math
import sys

TILE = 8          # the columns of a tile that mpi/layout.h deals out
VECTOR = 8        # the columns of the kernel's vector, in which threads share them
BUFFERS = 4e6     # bytes of buffers a process holds besides its columns
CORES_PER_NODE = 16
ALPHA = 2e-6   # seconds a hop
BETA = 10e9    # bytes a second
SHARED_WORK = 2.0e6  # multiply-adds from which a column is shared among threads


def saturating_rate(samples):
    """The product's rate against the columns a thread holds, as
    rate(c) = top * c / (c + half), fitted to every measured (c, rate) by
    least squares: the runs scatter by a fifth or more on a shared machine,
    and the curve keeps the model's steps from following that noise."""
    best = None
    for tenth in range(10, 2001):
        half = tenth / 10
        f = [c / (c + half) for c, _ in samples]
        top = sum(y * g for (_, y), g in zip(samples, f)) / sum(g * g for g in f)
        error = sum((y - top * g) ** 2 for (_, y), g in zip(samples, f))
        if best is None or error < best[0]:
            best = (error, top, half)
    _, top, half = best
    return lambda c: top * c / (c + half)


def read_figures(paths):
    """The median of each figure over the files (runs of mpi_bench), and
    the product's rate as a curve through all of its samples."""
    seen = {"product_gflops": {}, "barrier_us": {}, "bcast_us": {}}
    for path in paths:
        with open(path) as f:
            for row in csv.DictReader(f):
                q = row["quantity"]
                if q in seen:
                    seen[q].setdefault(int(row["parameter"]), []).append(float(row["value"]))
    figures = {}
    for q, values in seen.items():
        if not values:
            sys.exit("cluster_model: no %s figures in %s" % (q, ", ".join(paths)))
        figures[q] = {k: sorted(v)[len(v) // 2] for k, v in values.items()}
    figures["rate"] = saturating_rate([(c, y) for c, ys in seen["product_gflops"].items() for y in ys])
    return figures


def interpolate(table, x):
    """Linear in log x between the measured points, held at the ends."""
    keys = sorted(table)
    if x <= keys[0]:
        return table[keys[0]]
    if x >= keys[-1]:
        return table[keys[-1]]
    i = bisect.bisect_left(keys, x)
    x0, x1 = keys[i - 1], keys[i]
    w = (math.log(x) - math.log(x0)) / (math.log(x1) - math.log(x0))
    return table[x0] * (1 - w) + table[x1] * w


def busiest(columns, parts, tile):
    """Columns of the busiest of `parts` sharing `columns` in whole tiles."""
    tiles = -(-columns // tile)
    return min(tile * -(-tiles // parts), columns)


def bcast_cluster(m, processes):
    if processes == 1:
        return 0.0
    # A header of 4 doubles, then v's support and entries, each along the
    # tree's hops.
    hops = math.ceil(math.log2(processes))
    return hops * (2 * ALPHA + (32 + 16 * m) / BETA)


def bcast_here(figures, m, processes):
    return 0.0 if processes == 1 else interpolate(figures["bcast_us"], m) * 1e-6


def sweep_seconds(figures, n, processes, threads, bcast):
    barrier = list(figures["barrier_us"].values())[0] * 1e-6
    total = 0.0
    for k in range(n - 1):
        m = n - k
        c = busiest(m - 1, processes, TILE)
        c_t = busiest(c, threads, VECTOR)
        compute = 2.0 * m * m * c_t / (figures["rate"](c_t) * 1e9)
        meeting = barrier if threads > 1 and m * m * c >= SHARED_WORK else 0.0
        total += compute + meeting + bcast(figures, m, processes)
    return total


def process_bytes(n, processes):
    """What the process with the most columns holds: its columns of A and
    its buffers."""
    return 8.0 * n * busiest(n, processes, TILE) + BUFFERS


def predictions(figures, orders, cores_list):
    rows = []
    for n in orders:
        one = sweep_seconds(figures, n, 1, 1, lambda f, m, p: 0.0)
        for cores in cores_list:
            for layout, processes, threads in (
                ("process per core", cores, 1),
                ("process per node", max(1, cores // CORES_PER_NODE), min(cores, CORES_PER_NODE)),
            ):
                t = sweep_seconds(figures, n, processes, threads, lambda f, m, p: bcast_cluster(m, p))
                rows.append((n, cores, layout, processes, threads, t, one / (cores * t),
                             process_bytes(n, processes)))
    return rows


def plot(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, (left, right) = plt.subplots(1, 2, figsize=(11, 4.2))
    styles = {"process per core": "-", "process per node": "--"}
    colours = {10000: "tab:blue", 20000: "tab:red"}
    for n in (10000, 20000):
        for layout in styles:
            mine = [r for r in rows if r[0] == n and r[2] == layout]
            cores = [r[1] for r in mine]
            label = "N = %d, one %s" % (n, layout)
            left.plot(cores, [r[5] / 3600 for r in mine], styles[layout], color=colours.get(n), marker="o",
                      label=label)
            right.plot(cores, [r[6] for r in mine], styles[layout], color=colours.get(n), marker="o",
                       label=label)
    for ax in (left, right):
        ax.set_xscale("log", base=2)
        ax.set_xlabel("cores")
        ax.grid(True, which="both", alpha=0.3)
    left.set_yscale("log")
    left.set_ylabel("predicted sweep time (hours)")
    right.set_ylabel("predicted efficiency (one core's time / cores x time)")
    right.set_ylim(0, 1.05)
    right.legend(fontsize=8)
    fig.suptitle("hsolve_mpi on a cluster: the model of bench/cluster_model.py", fontsize=10)
    fig.tight_layout()
    fig.savefig(path)


def main():
    parser = argparse.ArgumentParser(description="A model of hsolve_mpi on a cluster.")
    parser.add_argument("figures", nargs="+", help="the CSV mpi_bench printed (several runs: the median)")
    parser.add_argument("--plot", help="draw the predictions into this PNG or SVG file")
    parser.add_argument("--check", nargs="*", default=[], metavar="N:P:SECONDS",
                        help="a measured sweep of order N on P processes here, to compare")
    args = parser.parse_args()
    figures = read_figures(args.figures)

    rows = predictions(figures, (4000, 10000, 20000), [16, 32, 64, 128, 256, 512, 1024])
    # One machine's threads alone: one process, no broadcast.
    for n in (1200, 4000):
        one = sweep_seconds(figures, n, 1, 1, lambda f, m, p: 0.0)
        for threads in (2, 8, 64):
            t = sweep_seconds(figures, n, 1, threads, lambda f, m, p: 0.0)
            rows.append((n, threads, "threads of one process", 1, threads, t, one / (threads * t),
                         process_bytes(n, 1)))
    out = csv.writer(sys.stdout)
    out.writerow(["N", "cores", "layout", "processes", "threads", "sweep seconds", "efficiency",
                  "MB per process"])
    for r in rows:
        out.writerow([r[0], r[1], r[2], r[3], r[4], "%.4g" % r[5], "%.3f" % r[6], "%.0f" % (r[7] / 1e6)])
    for item in args.check:
        n, p, measured = item.split(":")
        n, p, measured = int(n), int(p), float(measured)
        model = sweep_seconds(figures, n, p, 1, bcast_here)
        print("check: N = %d on %d processes here: model %.3g s, measured %.3g s (%.2f)"
              % (n, p, model, measured, measured / model))
    if args.plot:
        plot(rows, args.plot)


if __name__ == "__main__":
    main()
