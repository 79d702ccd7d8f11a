// hsolve_flat: the console driver bound to the solver over contiguous
// storage.
#include "driver/run.h"
#include "driver/solve_system.h"
#include "flat/solve_flat.h"

// The name that the usage and version text print for this program.
extern const char program_name[] = "hsolve_flat";
extern const char program_storage[] =
    "hsolve_flat keeps each matrix as one contiguous block; hsolve_rows, as\n"
    "separately allocated rows.  Both write the same solution file for every\n"
    "system file.\n";

// Binds the driver's solve_system to the contiguous-storage solver, passing the files, notes and
// status through unchanged.
int solve_system(std::FILE* in, std::FILE* out, solve_notes* notes)
{
    return flat::solve_system(in, out, notes);
}

int main(int argc, char** argv)
{
    return run_driver(argc, argv);
}
