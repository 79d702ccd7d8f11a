// Running the programs as a user would, in a folder of their own.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct run_result {
    int status = -1;       // exit status, or 128 + signal, or -1 (timed out)
    std::string console;   // everything written to standard output
    std::string errors;    // everything written to standard error, when taken
    double seconds = 0;    // wall time of the run
    long peak_kb = 0;      // the largest resident size of it, or of a process it waited for, in kB
};

// Where the program's standard error goes: the test's own, a pipe, or a
// terminal (a pseudo-terminal in raw mode); from the last two it is taken
// into run_result::errors.
enum class stderr_to { inherit, pipe, terminal };

// What a run may have besides: the width of the terminal that is its
// standard error, a signal sent to it once its standard error has shown
// some text, a limit on the size of the files it writes, and standard
// descriptors closed before it starts.
struct run_extras {
    unsigned short columns = 0;       // 0: the terminal tells no width
    int signal = 0;                   // 0: none
    std::string signal_after = {};    // sent once standard error holds this
    unsigned long long file_size = 0; // bytes (RLIMIT_FSIZE); 0: no limit
    std::vector<int> closed = {};     // of 0, 1 and 2
};

// Runs `program` with `args` in `dir`, feeding `input` to its standard
// input.  HSOLVE_TEST_WRAPPER, when set, is a command (split at blanks)
// placed in front of the program, such as a memory checker.  A non-zero
// address_space limits the program's address space to that many bytes.
run_result run(const std::string& program, const std::vector<std::string>& args,
               const std::string& input, const std::string& dir,
               double timeout_seconds = 60, unsigned long long address_space = 0,
               stderr_to errors = stderr_to::inherit, const run_extras& extras = {});

// Whether HSOLVE_TEST_WRAPPER is set.
bool wrapped();

// A fresh empty folder under the system's temporary folder, removed with
// everything in it when the object goes.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Writes `bytes` to `path`, creating the folders on the way.
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// Every file below `dir` (recursively, links followed for their contents),
// by its path relative to `dir`.
std::map<std::string, std::string> all_files(const std::string& dir);

}  // namespace testing_support
