// Factors the matrix of three.txt once, column by column as Fortran and
// Eigen keep it, then solves for right-hand sides as they come: the first
// is three.txt's, whose x prints as hsolve_flat --digits=17 writes it.
#include <cstdio>
#include <vector>

#include <hsolve.hpp>

int main()
{
    // 2x + y - z, -3x - y + 2z, -2x + y + 2z: column by column
    const std::vector<double> a = {2, -3, -2, 1, -1, 1, -1, 2, 2};
    try {
        const hsolve::factorization f(hsolve::column_major(a.data(), 3, 3));
        std::fprintf(stderr, "condition about %.2g\n", f.condition_estimate());
        for (const std::vector<double>& b : {std::vector<double>{8, -11, -3}, std::vector<double>{1, 0, 0}}) {
            for (double xi : f.solve(b))
                std::printf("%.17g\n", xi);
        }
        // A singular matrix: the factorisation says so, and solving through it throws.
        const std::vector<double> singular = {1, 2, 2, 4};
        const hsolve::factorization g(hsolve::row_major(singular.data(), 2, 2));
        g.solve(std::vector<double>{1, 1});
    } catch (const hsolve::error& e) {
        std::printf("%s\n", e.what());
        return e.status() == HSOLVE_DEGENERATE ? 0 : 1;
    }
    return 1;
}
