// A system of order n in one storage with everything the sweep needs, for
// the tests and benchmarks that run the sweep without reading a file.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "householder/blocked/sweep.h"
#include "householder/product.h"
#include "householder/sweep.h"
#include "householder/system.h"
#include "householder/team.h"
#include "householder/triangular.h"
#include "sysfile/sysfile.h"
#include "systems.h"

// The same bits; for a NaN, a NaN.  Which NaN operand a multiply or an add
// passes on is left open by IEEE 754 (it does not interpret the sign of a
// NaN), and a compiler may commute the operands, so only NaN-ness is part of
// the result.
inline bool same_result(double want, double got)
{
    if (std::isnan(want))
        return std::isnan(got);
    return std::memcmp(&want, &got, sizeof want) == 0;
}

struct sweep_system {
    std::size_t n;
    std::vector<std::unique_ptr<double[]>> owned;
    std::vector<double*> tables[3];
    std::vector<double> b, v, w, pack;
    std::vector<householder::row_extent> extent;
    std::vector<std::size_t> candidates, support;
    householder::team crew;
    householder::blocked::workspace blocked;
    householder::system_storage s;

    // Row storage or contiguous storage; the sweep leaves out terms that are
    // exact zeros as the programs do, or as `share` says (0: never).  With
    // several threads, every column whose product has at least shared_work
    // multiply-adds is shared among them (0: every column).  The method is
    // the default's, or blocked.
    sweep_system(std::size_t order, bool row_storage, householder::kernel_path path,
                 double share = householder::default_structured_share, unsigned threads = 1,
                 double shared_work = householder::default_shared_work,
                 householder::solve_method method = householder::solve_method::explicit_matrix)
        : n(order), b(order), v(order), w(order),
          pack(stride(path, order) * threads), extent(order), candidates(order), support(order)
    {
        if (!householder::start_team(crew, threads))
            throw std::runtime_error("threads cannot be started");
        if (method == householder::solve_method::blocked &&
            !householder::blocked::allocate_workspace(blocked, order, path, threads))
            throw std::runtime_error("the blocked method's buffers cannot be had");
        householder::matrix_ref refs[3];
        for (int m = 0; m < 3; ++m) {
            if (row_storage) {
                for (std::size_t i = 0; i < n; ++i) {
                    owned.emplace_back(new double[n]());
                    tables[m].push_back(owned.back().get());
                }
                refs[m] = {tables[m].data(), nullptr};
            } else {
                owned.emplace_back(new double[n * n]());
                refs[m] = {nullptr, owned.back().get()};
            }
        }
        s = {.n = n, .width = n, .columns = nullptr, .a = refs[0], .h = refs[1], .t = refs[2], .b = b.data(), .v = v.data(),
             .w = w.data(), .pack = pack.data(), .pack_stride = stride(path, order),
             .extent = extent.data(), .candidates = candidates.data(),
             .support = support.data(), .path = path, .structured_share = share,
             .progress = {}, .crew = &crew, .shared_work = shared_work, .exchange = {},
             .method = method, .blocked_work = &blocked};
    }
    static std::size_t stride(householder::kernel_path path, std::size_t order)
    {
        return (householder::pack_doubles(path, order) + 7) / 8 * 8;
    }
    sweep_system(const sweep_system&) = delete;
    sweep_system& operator=(const sweep_system&) = delete;

    // A from a0 (row-major, n x n) and b from b0.
    void load(const std::vector<double>& a0, const std::vector<double>& b0)
    {
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(householder::row_of(s.a, i, n), &a0[i * n], n * sizeof(double));
        b = b0;
        s.b = b.data();
    }

    // A and b from the augmented matrix [A | b].
    void load(const systems::matrix& ab)
    {
        for (std::size_t i = 0; i < n; ++i) {
            std::copy_n(ab[i].begin(), n, householder::row_of(s.a, i, n));
            b[i] = ab[i][n];
        }
    }

    void sweep() { householder::triangularise(s); }

    // After the sweep: the degeneracy line or the solution, as the
    // programs write them.
    void write_outcome(std::FILE* out) const
    {
        if (householder::degenerate(s)) {
            sysfile::write_degenerate(out);
            return;
        }
        std::vector<double> x(n);
        householder::back_substitute(s, x.data());
        sysfile::write_solution(out, x.data(), n);
    }

    // A row by row, then b.
    std::vector<double> result() const
    {
        std::vector<double> out;
        for (std::size_t i = 0; i < n; ++i) {
            const double* ai = householder::row_of(s.a, i, n);
            out.insert(out.end(), ai, ai + n);
        }
        out.insert(out.end(), b.begin(), b.end());
        return out;
    }
};

// The sweep of [A | b] (order n, contiguous storage, the best path, on
// `threads` threads) with and without a progress hook: whether they leave
// the same bits, and the shares the hook was told.
struct progress_run {
    bool same_bits;
    std::vector<double> shares;
};

inline progress_run sweep_with_progress(const systems::matrix& ab, unsigned threads)
{
    const std::size_t n = ab.size();
    sweep_system quiet(n, false, householder::best_kernel_path(), householder::default_structured_share, threads);
    sweep_system told(n, false, householder::best_kernel_path(), householder::default_structured_share, threads);
    progress_run run{false, {}};
    told.s.progress = {[](void* c, double share) { static_cast<std::vector<double>*>(c)->push_back(share); },
                       &run.shares};
    quiet.load(ab);
    told.load(ab);
    quiet.sweep();
    told.sweep();
    const std::vector<double> q = quiet.result(), t = told.result();
    run.same_bits = std::memcmp(q.data(), t.data(), q.size() * sizeof(double)) == 0;
    return run;
}
