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

The blocked method (--method=blocked) on P processes, modelled from the
figures mpi_bench measures for it (panel_factor_us_row, panel_update_gflops):
the columns are dealt in panels of 128, panel p to process p mod P.  For
each panel (count = the rows from its diagonal down), its owner factors it
(count x 128: the reflections inside blocks of 32 and the products that
apply each block to the rest of the panel, U packed, G and T: the measured
time a row, times count) and broadcasts U (count x 128 doubles), tau and T
(128 x 128) along a tree of ceil(log2 P) hops; every process then applies
the panel to its own columns after it, W = U'C, W' = T'W, C = C - U W',
4 count 128 flops a column, at the rate measured for as many columns
(the medians of panel_update_gflops, linear in log c between them: the rate
rises to about 128 columns and falls beyond, where the columns no longer
stay in the cache between the products' two passes, so no saturating curve
fits it).  With look-ahead: the owner of the
next panel applies the current one to that panel's columns first, factors
and broadcasts it, and then applies the current one to the rest of its
columns, while the others apply it to theirs; the next panel's factoring
is hidden when it and its broadcast take less than the others' update.
Each process is simulated with its own clock, as it waits for each panel's
broadcast.  Memory of a process: its columns of A (8 N c bytes, c its
columns), and the panel buffers of the single-process sweep sized for
count = N -- the panel's copy (N x 128), U packed both ways (2 N x 128), a
block's U packed (2 N x 32) and a member's buffer (about N x 152) -- with,
for look-ahead, the next panel's U packed (2 N x 128) too: about 856 N
doubles, which does not shrink as P grows.

Prints the predicted times and the memory of a process as CSV, and those
of the threads of one process (2, 8 and 64) for N = 1200 and 4000; with
--plot, draws time and efficiency against cores (16 to 1024) for N = 10000
and 20000, one process per core and one process per node with 16 threads.
With --check, compares the model with measured runs on this machine (its
broadcast as measured here).  Then, where the figures hold the blocked
method's, a second CSV: the blocked method for N = 20000 and 50000 on 64,
256 and 1024 processes (one process per core), with the share of the panels
whose factoring and broadcast outlast the others' update (where look-ahead
no longer hides them), and on standard error where the 1D panel
distribution stops scaling.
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
PANEL = 128       # the columns of a panel of the blocked method (householder/blocked/definition.h)
BLOCK = 32        # the columns of a block of a panel
# Doubles a row of the blocked method's panel buffers, for look-ahead: the
# panel's copy (128), U packed both ways (256), a block's U packed (64), a
# member's buffer (about 152), the next panel's U packed (256).
PANEL_BUFFER_DOUBLES = 128 + 256 + 64 + 152 + 256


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
    needed = ("product_gflops", "barrier_us", "bcast_us")
    seen = {q: {} for q in needed + ("panel_factor_us_row", "panel_update_gflops")}
    for path in paths:
        with open(path) as f:
            for row in csv.DictReader(f):
                q = row["quantity"]
                if q in seen:
                    seen[q].setdefault(int(row["parameter"]), []).append(float(row["value"]))
    figures = {}
    for q, values in seen.items():
        if not values and q in needed:
            sys.exit("cluster_model: no %s figures in %s" % (q, ", ".join(paths)))
        figures[q] = {k: sorted(v)[len(v) // 2] for k, v in values.items()}
    figures["rate"] = saturating_rate([(c, y) for c, ys in seen["product_gflops"].items() for y in ys])
    figures["blocked"] = bool(seen["panel_factor_us_row"]) and bool(seen["panel_update_gflops"])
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


def panel_factor_seconds(figures, count, width):
    """The owner's factoring of a panel of `width` columns over `count`
    rows: the measured time a row (linear in log count between the
    measured counts, held beyond them), its work growing as width^2."""
    per_row = interpolate(figures["panel_factor_us_row"], count) * 1e-6
    return count * per_row * (width / PANEL) ** 2


def panel_update_seconds(figures, count, width, columns):
    """A panel of `width` reflectors over `count` rows applied to `columns`
    columns: 4 count width flops a column at the rate measured for as many."""
    if columns <= 0:
        return 0.0
    return 4.0 * count * width * columns / (interpolate(figures["panel_update_gflops"], columns) * 1e9)


def panel_bcast_seconds(count, width, processes):
    """U (count x width), tau and T (width x width) along a tree of
    ceil(log2 P) hops."""
    if processes == 1:
        return 0.0
    hops = math.ceil(math.log2(processes))
    return hops * (ALPHA + 8.0 * (count * width + width + width * width) / BETA)


def blocked_run(figures, n, processes):
    """The blocked sweep of order N on P processes with look-ahead, each
    process with its own clock.  Returns the time and the share of the
    panels whose factoring and broadcast outlast the others' update."""
    panels = [(k0, min(PANEL, n - k0)) for k0 in range(0, n, PANEL)]
    owner = [k % processes for k in range(len(panels))]
    held = [0] * processes  # each process's columns after the current panel
    for k, (_, width) in enumerate(panels):
        held[owner[k]] += width
    free = [0.0] * processes
    held[owner[0]] -= panels[0][1]
    factored = panel_factor_seconds(figures, n, panels[0][1])
    free[owner[0]] = factored
    ready = factored + panel_bcast_seconds(n, panels[0][1], processes)
    exposed = 0
    for k, (k0, width) in enumerate(panels):
        count = n - k0
        following = None
        if k + 1 < len(panels):
            following = owner[k + 1]
            k1, width1 = panels[k + 1]
            held[following] -= width1
            start = max(free[following], ready)
            mine = panel_update_seconds(figures, count, width, width1)
            factor = panel_factor_seconds(figures, n - k1, width1)
            next_ready = start + mine + factor + panel_bcast_seconds(n - k1, width1, processes)
            free[following] = start + mine + factor + panel_update_seconds(figures, count, width,
                                                                           held[following])
        slowest_other = ready
        for q in range(processes):
            if q != following and held[q] > 0:
                free[q] = max(free[q], ready) + panel_update_seconds(figures, count, width, held[q])
                slowest_other = max(slowest_other, free[q])
        if following is not None:
            exposed += next_ready > slowest_other
            ready = next_ready
    return max(free), exposed / max(1, len(panels) - 1)


def blocked_bytes(n, processes):
    """The process with the most columns: its columns of A, the panel
    buffers for look-ahead sized for N rows, and the other buffers."""
    panels = -(-n // PANEL)
    columns = min(n, PANEL * -(-panels // processes))
    return 8.0 * n * columns + 8.0 * n * PANEL_BUFFER_DOUBLES + BUFFERS


def blocked_predictions(figures, orders, processes_list):
    rows = []
    for n in orders:
        one, _ = blocked_run(figures, n, 1)
        for processes in processes_list:
            t, exposed = blocked_run(figures, n, processes)
            rows.append((n, processes, -(-n // PANEL), t, one / (processes * t), exposed,
                         blocked_bytes(n, processes), one))
    return rows


def blocked_chain(figures, n, processes):
    """The look-ahead's critical path, which no count of processes
    shortens: for each panel, its owner applies the panel before to its
    columns, factors it and broadcasts it."""
    panels = [(k0, min(PANEL, n - k0)) for k0 in range(0, n, PANEL)]
    total = panel_factor_seconds(figures, n, panels[0][1]) + panel_bcast_seconds(n, panels[0][1], processes)
    for (k0, width), (k1, width1) in zip(panels, panels[1:]):
        total += (panel_update_seconds(figures, n - k0, width, width1) + panel_factor_seconds(figures, n - k1, width1)
                  + panel_bcast_seconds(n - k1, width1, processes))
    return total


def blocked_limits(figures, n):
    """Where the 1D panel distribution stops scaling for order N: the
    panels there are, and the processes from which the first panel's
    factoring and broadcast outlast the others' update of it."""
    panels = -(-n // PANEL)
    processes = 1
    while processes < 1 << 20:
        processes *= 2
        columns = PANEL * -(-(panels - 1) // processes)
        update = panel_update_seconds(figures, n, PANEL, min(columns, n - PANEL))
        critical = (panel_update_seconds(figures, n, PANEL, PANEL) + panel_factor_seconds(figures, n - PANEL, PANEL)
                    + panel_bcast_seconds(n - PANEL, PANEL, processes))
        if critical > update:
            return panels, processes
    return panels, None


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
    if not figures["blocked"]:
        print("cluster_model: no figures of the blocked method in %s (panel_factor_us_row, "
              "panel_update_gflops: mpi_bench measures them): its model is left out" % ", ".join(args.figures),
              file=sys.stderr)
        return
    print()
    out.writerow(["blocked N", "processes", "panels", "sweep seconds", "efficiency",
                  "factor-bound panels", "MB per process", "one core's seconds"])
    for r in blocked_predictions(figures, (20000, 50000), (64, 256, 1024)):
        out.writerow([r[0], r[1], r[2], "%.4g" % r[3], "%.3f" % r[4], "%.2f" % r[5], "%.0f" % (r[6] / 1e6),
                      "%.4g" % r[7]])
    for n in (20000, 50000):
        panels, exposed_from = blocked_limits(figures, n)
        one, _ = blocked_run(figures, n, 1)
        chain = blocked_chain(figures, n, 1024)
        print("blocked, N = %d: %d panels, so from %d processes on some hold none; the first panel's "
              "factoring and broadcast outlast the others' update of it from %s processes on; the panels' "
              "chain (update of the next panel's columns, its factoring, its broadcast on 1024 processes) "
              "takes %.3g s, which bounds the speed-up over one core (%.4g s) by %.0f"
              % (n, panels, panels + 1, exposed_from if exposed_from else "no count below 2^20 of",
                 chain, one, one / chain),
              file=sys.stderr)


if __name__ == "__main__":
    main()
