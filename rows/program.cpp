// hsolve_rows: the console driver bound to the solver over row storage.
#include "driver/run.h"
#include "driver/solve_system.h"
#include "rows/solve_rows.h"

extern const char program_name[] = "hsolve_rows";
extern const char program_storage[] =
    "hsolve_rows keeps each matrix as separately allocated rows; hsolve_flat, as one\n"
    "contiguous block.  Both write the same solution file for every system file.\n";

int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    return rows::solve_system(in, out, notes);
}

int main(int argc, char** argv)
{
    return run_driver(argc, argv);
}
