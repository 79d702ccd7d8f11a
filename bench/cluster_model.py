#!/usr/bin/python3
"""A model of hsolve_mpi on a cluster, from the figures mpi_bench measures.

    mpirun -np 2 --bind-to none build/bench/mpi_bench > figures.csv
    bench/cluster_model.py figures.csv ... [--plot doc/cluster_model.svg] [--check N:P:SECONDS ...] [--best]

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

Then the blocked method on a 2D process grid (pr x pc, grid_shape; the
comment before grid_shape describes the model): for the same N and P, the
sweep with the chunks' sums added in ascending order and along the
pairwise tree, beside the 1D model's, with the parts of the look-ahead's
chain and the memory of a process; the efficiency of each grid shape for
the two targets (N = 20000 on 256, 50000 on 1024), and with the ordered
sums taken by running sums alone; the same for other networks (alpha 1 to
5 us, beta 2.5 to 25 GB/s); the prediction for two processes
(1 x 2 and 2 x 1) at N = 4000, with this machine's alpha and beta (from
bcast_us) and with the cluster's; and on standard error how each column's
reductions are taken.  With --plot and the blocked method's figures, a
third panel: the blocked method's efficiency against processes, 1D and
grid.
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


def read_figures(paths, best=False):
    """The median of each figure over the files (runs of mpi_bench), and
    the product's rate as a curve through all of its samples.  With best,
    the blocked method's figures are the best of the runs instead (the
    least time, the greatest rate): what a quiet machine comes nearer to,
    where other work slows most runs."""
    needed = ("product_gflops", "barrier_us", "bcast_us")
    seen = {q: {} for q in needed + ("panel_factor_us_row", "panel_update_gflops", "panel_reflect_us_row",
                                     "panel_t_us")}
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
        if best and q.startswith("panel_"):
            figures[q] = {k: max(v) if q.endswith("gflops") else min(v) for k, v in values.items()}
        else:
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


def panel_bcast_seconds(count, width, processes, net=(ALPHA, BETA)):
    """U (count x width), tau and T (width x width) along a tree of
    ceil(log2 P) hops of alpha + bytes / beta (net: alpha, beta)."""
    if processes == 1:
        return 0.0
    hops = math.ceil(math.log2(processes))
    return hops * (net[0] + 8.0 * (count * width + width + width * width) / net[1])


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


# --- The blocked method on a 2D process grid -------------------------------
#
# P = pr x pc processes (grid_shape).  The columns are dealt in panels of
# 128 round the pc process columns, the rows in chunks of 256 round the pr
# process rows (chunk c to process row c mod pr), so a process holds the
# chunks of its process row and the panels of its process column.  Panel t
# is factored by its process column, each process over its own rows of the
# panel, with the sums over rows reduced among the pr processes:
#
#   for each block of 32 columns, for each of its columns j:
#     the column's sum of squares (and whether it holds anything below the
#       diagonal, and is finite): 2 doubles a chunk          one reduction
#     then, for the block's later columns, w = u'P:
#       31 - j doubles a chunk (none for the block's last)  one reduction
#   then G of the block against the panel's reflectors so far and W = U'C
#     for the rest of the panel, 32 x 128 doubles a chunk    one reduction
#
# 63 + 1 reductions a block, 256 a panel of 128, one after another: each
# needs the one before (the norm needs the column as the reflector before
# left it, w needs tau).  Between them each process does its share of the
# one-process factoring over its rows (figures: panel_factor_us_row at its
# rows, and below 128 rows panel_t_us, which does not shrink, and the rest
# in proportion).  Then each process row sends its rows of U, tau and T
# along the process row (a tree of ceil(log2 pc) hops), and every process
# column applies the panel to its columns after it: W = U'C over its rows
# (2 r 128 c flops), W reduced along the process column a block of 384
# columns at a time (128 x 384 doubles a chunk), W' = T'W and C = C - U W'
# (the other 2 r 128 c flops), at the rate measured for c columns.
# Look-ahead as in the 1D model: the next panel's process column applies
# the current panel to the next panel's columns, factors it and sends it,
# then applies the current panel to the rest of its columns.  Each process
# column is followed on its own clock; within a process column the
# processes keep step (the reductions join them), each step as long as the
# process row with the most rows (and, for a reduction, the most chunks).
#
# How the chunks' sums are combined decides which reductions are possible:
#
#   ordered  the chunks' sums added in ascending chunk order.  A running sum
#            passed from each chunk's owner to the next chunk's: with the
#            chunks dealt round the process rows that is C - 1 hops for C
#            chunks (pr hops only if each process row held consecutive
#            chunks), then the total broadcast; or every chunk's partial
#            gathered by every process (recursive doubling, ceil(log2 pr)
#            hops, C k doubles received), each adding them in order; or,
#            for a large sum, the partials exchanged so that each process
#            row gets every chunk's partial of 1/pr of the entries, adds
#            them in order, and the sums gathered again.
#   tree     the chunks' sums added along the fixed pairwise tree over the
#            chunk indices.  The gather and the exchange, adding in the
#            tree's order, and, with pr a power of two, pairs: at level L < log2 pr the
#            tree adds chunks of process rows that differ in bit L - 1, so
#            partners exchange every node they hold (about C/pr of them,
#            C k / pr doubles) and both form the level's nodes; after
#            log2 pr hops every process holds the nodes left, all of its
#            own, and forms the rest of the tree itself.
#
# Every way gives the same bits on every process (each adds the same
# numbers in the same order).  The model takes, for each reduction, the
# cheapest way its order allows whose buffers stay within a panel's copy
# (128 doubles a row of the process's share): gathering every partial of
# W or of the block's products would need C k doubles, which does not.
# The rare reductions of the reflector's scaled case (the sum of squares
# out of range) and the agreement on a power of two for the columns'
# scale are left out.

CHUNK = 256        # rows of a chunk (householder/blocked/definition.h)
W_COLUMNS = 384    # columns of a block of W = U'C reduced at once
# Doubles a row of a process's share of the rows: the 1D model's panel
# buffers (PANEL_BUFFER_DOUBLES), and the partials of W for a block of
# W_COLUMNS columns, C_r chunks of 128 x 384 (192 a row), with as many
# received in their exchange.
GRID_BUFFER_DOUBLES = PANEL_BUFFER_DOUBLES + 2 * (PANEL * W_COLUMNS // CHUNK)
ORDERS = ("ordered", "tree")


def grid_shape(processes):
    """pr x pc as hsolve_mpi would choose it without --grid: pr the divisor
    of P nearest sqrt(P) (by the ratio, so that pr and pc differ least),
    taken among the powers of two that divide P when one of them leaves
    pr and pc within a factor of 4 of each other, and, of two as near,
    the smaller (the wider grid: a point or two ahead in this model
    wherever the update, not the panels' chain, bounds the sweep; and two
    processes keep the 1D layout, 1 x 2)."""
    def nearest(candidates):
        return max(candidates, key=lambda d: (-abs(math.log(d * d / processes)), -d))
    powers = [d for d in range(1, processes + 1) if processes % d == 0 and d & (d - 1) == 0
              and max(d * d, processes) <= 4 * min(d * d, processes)]
    pr = nearest(powers) if powers else nearest([d for d in range(1, processes + 1) if processes % d == 0])
    return pr, processes // pr


def chunk_shares(n, k0, pr):
    """The rows k0 .. n-1 in chunks of 256 dealt round pr process rows:
    (chunks, the most rows a process row holds, the most chunks)."""
    first, last = k0 // CHUNK, (n - 1) // CHUNK
    rows, chunks = [0] * pr, [0] * pr
    for c in range(first, last + 1):
        rows[c % pr] += min(n, (c + 1) * CHUNK) - max(k0, c * CHUNK)
        chunks[c % pr] += 1
    return last - first + 1, max(rows), max(chunks)


def reduction_ways(order, k, shares, pr, net):
    """Seconds of each way of reducing a sum of k doubles a chunk over a
    process column that `order` allows, as {way: seconds}."""
    chunks, rows, own = shares
    alpha, beta = net
    if pr == 1:
        return {"none": 0.0}
    hops = math.ceil(math.log2(pr))
    ways = {}
    if order == "ordered":
        ways["running sum"] = (chunks - 1 + hops) * (alpha + 8.0 * k / beta)
    if chunks * k <= PANEL * rows:
        ways["gather"] = hops * alpha + 8.0 * k * (chunks - own) / beta
    if k >= pr:
        exchange = min((pr - 1) * alpha + 8.0 * k * own * (pr - 1) / pr / beta,
                       hops * alpha + hops / 2 * 8.0 * k * own / beta)
        ways["exchange"] = exchange + hops * alpha + 8.0 * k * (pr - 1) / pr / beta
    if order == "tree" and pr & (pr - 1) == 0:
        ways["pairs"] = hops * (alpha + 8.0 * k * own / beta)
    return ways


def reduction_seconds(order, k, shares, pr, net):
    """The cheapest way.  Order "running" is "ordered" without the
    gather: the running sum where it is cheaper than the exchange (how far
    the ordered sum would get if its partials could not be gathered)."""
    ways = reduction_ways("ordered" if order == "running" else order, k, shares, pr, net)
    if order == "running":
        ways.pop("gather", None)
    return min(ways.values())


def grid_factor_local(figures, rows, width):
    """One process's share of factoring a panel of `width` columns, over
    `rows` rows of it: the one-process factoring at that many rows; below
    the least count measured, its T (panel_t_us, where measured) and the
    rest in proportion to the rows."""
    least = min(figures["panel_factor_us_row"])
    scale = (width / PANEL) ** 2
    if rows >= least:
        return rows * interpolate(figures["panel_factor_us_row"], rows) * 1e-6 * scale
    t = min(figures.get("panel_t_us", {}).get(PANEL, 0.0), least * figures["panel_factor_us_row"][least]) * 1e-6
    whole = least * figures["panel_factor_us_row"][least] * 1e-6
    return (t + (whole - t) * rows / least) * scale


def grid_factor_reductions(order, shares, pr, width, net):
    """The panel's reductions, one after another: (seconds, how many)."""
    total, count = 0.0, 0
    for b0 in range(0, width, BLOCK):
        bw = min(BLOCK, width - b0)
        for j in range(bw):
            total += reduction_seconds(order, 2, shares, pr, net)
            count += 1
            if j + 1 < bw:
                total += reduction_seconds(order, bw - 1 - j, shares, pr, net)
                count += 1
        total += reduction_seconds(order, bw * width, shares, pr, net)
        count += 1
    return total, count


def grid_update_seconds(figures, order, shares, pr, width, columns, net):
    """A panel applied to `columns` columns of a process column: the
    products over the busiest process's rows, and W reduced a block of 384
    columns at a time, as (products, reductions) seconds."""
    if columns <= 0:
        return 0.0, 0.0
    _, rows, _ = shares
    reduce = 0.0
    for c0 in range(0, columns, W_COLUMNS):
        reduce += reduction_seconds(order, width * min(W_COLUMNS, columns - c0), shares, pr, net)
    return panel_update_seconds(figures, rows, width, columns), reduce


def grid_run(figures, n, pr, pc, order, net):
    """The blocked sweep of order N on a pr x pc grid with look-ahead, each
    process column on its own clock.  Returns the time, the parts of the
    look-ahead's chain of panels (for each panel, the update of its
    columns by the panel before, its factoring's own work, its reductions
    and the sending of U: seconds summed over the panels) and the share of
    the panels whose chain outlasts the others' update (where look-ahead
    no longer hides it); and, under "W reductions", the most seconds a
    process column spent in reductions of W, its update's own.
    """
    panels = [(k0, min(PANEL, n - k0)) for k0 in range(0, n, PANEL)]
    shares = [chunk_shares(n, k0, pr) for k0, _ in panels]
    updates = {}
    w_reductions = [0.0] * pc  # each process column's reductions of W

    def update(t, columns, q):
        if (t, columns) not in updates:
            updates[t, columns] = grid_update_seconds(figures, order, shares[t], pr, panels[t][1], columns, net)
        products, reduce = updates[t, columns]
        w_reductions[q] += reduce
        return products + reduce

    def factor(t):
        width = panels[t][1]
        reduce, _ = grid_factor_reductions(order, shares[t], pr, width, net)
        return grid_factor_local(figures, shares[t][1], width), reduce

    def bcast(t):  # a process's rows of U, tau and T along its process row
        return panel_bcast_seconds(shares[t][1], panels[t][1], pc, net)

    owner = [t % pc for t in range(len(panels))]
    held = [0] * pc
    for t, (_, width) in enumerate(panels):
        held[owner[t]] += width
    chain = dict.fromkeys(("next panel", "factoring", "reductions", "sending U"), 0.0)
    free = [0.0] * pc
    held[owner[0]] -= panels[0][1]
    local, reduce = factor(0)
    free[owner[0]] = local + reduce
    ready = local + reduce + bcast(0)
    for part, s in (("factoring", local), ("reductions", reduce), ("sending U", bcast(0))):
        chain[part] += s
    exposed = 0
    for t in range(len(panels)):
        following = None
        if t + 1 < len(panels):
            following = owner[t + 1]
            held[following] -= panels[t + 1][1]
            start = max(free[following], ready)
            mine = update(t, panels[t + 1][1], following)
            local, reduce = factor(t + 1)
            next_ready = start + mine + local + reduce + bcast(t + 1)
            free[following] = start + mine + local + reduce + update(t, held[following], following)
            for part, s in (("next panel", mine), ("factoring", local), ("reductions", reduce),
                            ("sending U", bcast(t + 1))):
                chain[part] += s
        slowest_other = ready
        for q in range(pc):
            if q != following and held[q] > 0:
                free[q] = max(free[q], ready) + update(t, held[q], q)
                slowest_other = max(slowest_other, free[q])
        if following is not None:
            exposed += next_ready > slowest_other
            ready = next_ready
    chain["W reductions"] = max(w_reductions)
    return max(free), chain, exposed / max(1, len(panels) - 1)


def grid_bytes(n, pr, pc):
    """The process with the most rows and columns: its share of A, the
    buffers a row of its share of the rows (GRID_BUFFER_DOUBLES), the
    partials of the reductions of a panel's factoring and its G and T,
    and the other buffers."""
    chunks, rows, _ = chunk_shares(n, 0, pr)
    panels = -(-n // PANEL)
    columns = min(n, PANEL * -(-panels // pc))
    small = chunks * BLOCK + 2 * PANEL * PANEL + 2 * PANEL * W_COLUMNS
    return 8.0 * rows * columns + 8.0 * rows * GRID_BUFFER_DOUBLES + 8.0 * small + BUFFERS


def grid_predictions(figures, orders, processes_list, net):
    """For each N and P: the 1D model's sweep beside the grid's with each
    order of the chunks' sums."""
    rows = []
    for n in orders:
        one, _ = blocked_run(figures, n, 1)
        for processes in processes_list:
            pr, pc = grid_shape(processes)
            t1, _ = blocked_run(figures, n, processes)
            row = {"n": n, "processes": processes, "pr": pr, "pc": pc, "one": one,
                   "1d": (t1, one / (processes * t1), blocked_bytes(n, processes)),
                   "bytes": grid_bytes(n, pr, pc), "share of A": 8.0 * n * n / processes}
            for order in ORDERS:
                t, chain, exposed = grid_run(figures, n, pr, pc, order, net)
                row[order] = (t, one / (processes * t), chain, exposed)
            rows.append(row)
    return rows


def column_chain(order, n, k0, pr, net):
    """The reductions of one column of a panel at k0 (a block's first
    column: a norm and a w of 31 doubles): the panel's chunks, and for
    each reduction the way the model takes and its seconds."""
    shares = chunk_shares(n, k0, pr)
    out = []
    for k in (2, BLOCK - 1):
        ways = reduction_ways(order, k, shares, pr, net)
        way = min(ways, key=ways.get)
        out.append((way, ways[way]))
    return shares[0], out


def here_network(figures):
    """alpha and beta of this machine's processes, from the broadcast of a
    column's reflection (two broadcasts: 4 doubles, then 2 m): alpha half
    the time of the least m, beta from the greatest."""
    times = figures["bcast_us"]
    least, most = min(times), max(times)
    alpha = times[least] / 2 * 1e-6
    return alpha, 8.0 * (4 + 2 * most) / max(times[most] * 1e-6 - 2 * alpha, 1e-9)


def blocked_series(figures, orders, processes_list):
    """The blocked method's efficiency against processes for the plot:
    (N, P, 1D, grid with the ordered sums, grid with the tree)."""
    series = []
    for n in orders:
        one, _ = blocked_run(figures, n, 1)
        for processes in processes_list:
            pr, pc = grid_shape(processes)
            t1, _ = blocked_run(figures, n, processes)
            grid = [grid_run(figures, n, pr, pc, order, (ALPHA, BETA))[0] for order in ORDERS]
            series.append((n, processes) + tuple(one / (processes * t) for t in [t1] + grid))
    return series


def plot(rows, path, blocked=None):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    # Text as text, not as paths: the file stays small.
    matplotlib.rcParams["svg.fonttype"] = "none"
    matplotlib.rcParams["svg.hashsalt"] = "cluster_model"
    fig, axes = plt.subplots(1, 3 if blocked else 2, figsize=(16 if blocked else 11, 4.2))
    left, right = axes[0], axes[1]
    styles = {"process per core": "-", "process per node": "--"}
    colours = {10000: "tab:blue", 20000: "tab:red", 50000: "tab:green"}
    for n in (10000, 20000):
        for layout in styles:
            mine = [r for r in rows if r[0] == n and r[2] == layout]
            cores = [r[1] for r in mine]
            label = "N = %d, one %s" % (n, layout)
            left.plot(cores, [r[5] / 3600 for r in mine], styles[layout], color=colours.get(n), marker="o",
                      label=label)
            right.plot(cores, [r[6] for r in mine], styles[layout], color=colours.get(n), marker="o",
                       label=label)
    for ax in axes:
        ax.set_xscale("log", base=2)
        ax.set_xlabel("cores")
        ax.grid(True, which="both", alpha=0.3)
    left.set_yscale("log")
    left.set_ylabel("predicted sweep time (hours)")
    right.set_ylabel("predicted efficiency (one core's time / cores x time)")
    right.set_ylim(0, 1.05)
    right.legend(fontsize=8)
    right.set_title("the default method", fontsize=9)
    if blocked:
        ax = axes[2]
        for n in sorted({b[0] for b in blocked}):
            mine = [b for b in blocked if b[0] == n]
            for column, style, what in ((2, "--", "1D panels"), (3, "-", "grid, ordered sums"),
                                        (4, ":", "grid, tree")):
                ax.plot([b[1] for b in mine], [b[column] for b in mine], style, color=colours.get(n),
                        marker="o" if column < 4 else None, label="N = %d, %s" % (n, what))
        ax.set_xlabel("processes (one a core; grids as grid_shape deals them)")
        ax.set_ylim(0, 1.05)
        ax.legend(fontsize=8)
        ax.set_title("the blocked method", fontsize=9)
    fig.suptitle("hsolve_mpi on a cluster: the model of bench/cluster_model.py", fontsize=10)
    fig.tight_layout()
    fig.savefig(path, metadata={"Date": None})


def grid_report(figures, out):
    """The grid's tables: the sweep for N = 20000 and 50000 on 64, 256 and
    1024 processes with each order beside the 1D model's; the grid's
    shapes and other networks for the two targets; two processes at
    N = 4000; and, on standard error, a column's reductions."""
    net = (ALPHA, BETA)
    print()
    out.writerow(["grid N", "processes", "grid", "order", "sweep seconds", "efficiency", "chain-bound panels",
                  "MB per process", "MB of A", "chain: next panel", "chain: factoring", "chain: reductions",
                  "chain: sending U", "W reductions", "1D efficiency", "1D MB per process", "one core's seconds"])
    for r in grid_predictions(figures, (20000, 50000), (64, 256, 1024), net):
        for order in ORDERS:
            t, efficiency, chain, exposed = r[order]
            out.writerow([r["n"], r["processes"], "%dx%d" % (r["pr"], r["pc"]), order, "%.4g" % t,
                          "%.3f" % efficiency, "%.2f" % exposed, "%.0f" % (r["bytes"] / 1e6),
                          "%.0f" % (r["share of A"] / 1e6)]
                         + ["%.3g" % chain[part] for part in ("next panel", "factoring", "reductions", "sending U",
                                                                "W reductions")]
                         + ["%.3f" % r["1d"][1], "%.0f" % (r["1d"][2] / 1e6), "%.4g" % r["one"]])
    print()
    out.writerow(["grid shapes N", "processes", "grid", "ordered efficiency", "tree efficiency",
                  "running sums efficiency"])
    for n, processes in ((20000, 256), (50000, 1024)):
        one, _ = blocked_run(figures, n, 1)
        pr = 4
        while pr <= processes // 4:
            row = [n, processes, "%dx%d" % (pr, processes // pr)]
            for order in ORDERS + ("running",):
                t, _, _ = grid_run(figures, n, pr, processes // pr, order, net)
                row.append("%.3f" % (one / (processes * t)))
            out.writerow(row)
            pr *= 2
    print()
    out.writerow(["network N", "processes", "grid", "alpha us", "beta GB/s", "ordered efficiency",
                  "tree efficiency"])
    for n, processes in ((20000, 256), (50000, 1024)):
        one, _ = blocked_run(figures, n, 1)
        pr, pc = grid_shape(processes)
        for alpha in (1e-6, 2e-6, 5e-6):
            for beta in (2.5e9, 10e9, 25e9):
                row = [n, processes, "%dx%d" % (pr, pc), "%g" % (alpha * 1e6), "%g" % (beta / 1e9)]
                for order in ORDERS:
                    t, _, _ = grid_run(figures, n, pr, pc, order, (alpha, beta))
                    row.append("%.3f" % (one / (processes * t)))
                out.writerow(row)
    print()
    here = here_network(figures)
    out.writerow(["two processes N", "grid", "network", "sweep seconds", "speed-up over one core",
                  "one core's seconds"])
    one, _ = blocked_run(figures, 4000, 1)
    for name, network in (("here (alpha %.2g us, beta %.3g GB/s)" % (here[0] * 1e6, here[1] / 1e9), here),
                          ("cluster", net)):
        for pr, pc in ((1, 2), (2, 1)):
            t, _, _ = grid_run(figures, 4000, pr, pc, "ordered", network)
            out.writerow([4000, "%dx%d" % (pr, pc), name, "%.4g" % t, "%.2f" % (one / t), "%.4g" % one])
    for n, processes in ((20000, 256), (50000, 1024)):
        pr, pc = grid_shape(processes)
        for order in ORDERS:
            chunks, ways = column_chain(order, n, 0, pr, net)
            print("grid %dx%d, N = %d, %s: the first panel's %d chunks, %d to %d a process row; a column's "
                  "reductions: its norm by %s (%.1f us), its w of 31 doubles by %s (%.1f us); %d reductions "
                  "a panel, one after another"
                  % (pr, pc, n, order, chunks, chunks // pr, -(-chunks // pr), ways[0][0], ways[0][1] * 1e6,
                     ways[1][0], ways[1][1] * 1e6, grid_factor_reductions(order, chunk_shares(n, 0, pr), pr,
                                                                          PANEL, net)[1]),
                  file=sys.stderr)
        rows = chunk_shares(n, 0, pr)[1]
        if figures["panel_reflect_us_row"]:
            reflect = interpolate(figures["panel_reflect_us_row"], rows)
            whole = interpolate(figures["panel_factor_us_row"], rows)
            print("grid %dx%d, N = %d: a process's share of the first panel, %d rows, factored in %.2g ms, of "
                  "which the blocks' own reflections (the work between a column's reductions) %.0f%%, its "
                  "%d reductions %.2g ms (ordered)"
                  % (pr, pc, n, rows, rows * whole * 1e-3, 100 * reflect / whole,
                     grid_factor_reductions("ordered", chunk_shares(n, 0, pr), pr, PANEL, net)[1],
                     grid_factor_reductions("ordered", chunk_shares(n, 0, pr), pr, PANEL, net)[0] * 1e3),
                  file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description="A model of hsolve_mpi on a cluster.")
    parser.add_argument("figures", nargs="+", help="the CSV mpi_bench printed (several runs: the median)")
    parser.add_argument("--plot", help="draw the predictions into this PNG or SVG file")
    parser.add_argument("--check", nargs="*", default=[], metavar="N:P:SECONDS",
                        help="a measured sweep of order N on P processes here, to compare")
    parser.add_argument("--best", action="store_true",
                        help="the blocked method's figures the best of the runs, not their median")
    args = parser.parse_args()
    figures = read_figures(args.figures, args.best)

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
        blocked = None
        if figures["blocked"]:
            blocked = blocked_series(figures, (20000, 50000), (16, 32, 64, 128, 256, 512, 1024))
        plot(rows, args.plot, blocked)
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
    grid_report(figures, out)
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
