// What --help and --version print.
#pragma once

// The usage: the ways to run, the files, the console lines and exit
// status, and how the program keeps its matrices.  To standard output.
void print_usage();

// The program's name and version.  To standard output.
void print_version();
