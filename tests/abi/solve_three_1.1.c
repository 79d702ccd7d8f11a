/* Solves the system of three.txt with libhsolve and prints x with every
 * digit: the lines hsolve_flat --digits=17 writes for three.txt. */
#include <stdio.h>

#include <hsolve.h>

int main(void)
{
    /* 2x + y - z = 8, -3x - y + 2z = -11, -2x + y + 2z = -3, row by row */
    const double a[3][3] = {{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}};
    const double b[3] = {8, -11, -3};
    double x[3];
    hsolve_options options = {0};
    hsolve_report report;
    hsolve_status status;
    int i;

    options.threads = 2; /* the same bits as one thread */
    status = hsolve_solve(3, 1, &a[0][0], 3, b, 1, x, 1, &options, &report);
    if (status != HSOLVE_SOLVED) {
        fprintf(stderr, "solve_three: %s\n", hsolve_status_text(status));
        return 1;
    }
    for (i = 0; i < 3; ++i)
        printf("%.17g\n", x[i]);
    fprintf(stderr, "libhsolve %s: relative residual %.2g, condition number >= %.3g\n",
            hsolve_version(), report.relative_residual, report.condition_bound);
    return 0;
}
