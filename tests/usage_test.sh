#!/usr/bin/env bash
# The benchmark tools and scripts/check as a user first meets them: --help
# prints the usage on standard output and exits 0; an argument a tool does
# not know, or a value it cannot take, is refused at once with the reason
# and the usage on standard error and exit status 2.
#   usage_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$1
source_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# run STATUS COMMAND...: COMMAND ends with STATUS within 20 s; with 0 the
# usage is on standard output and nothing on standard error, otherwise the
# other way round.
run() {
  local want=$1 status
  shift
  timeout 20 "$@" >"$scratch/out" 2>"$scratch/err"
  status=$?
  local shown=out quiet=err
  [ "$want" = 0 ] || { shown=err; quiet=out; }
  if [ "$status" != "$want" ] || ! grep -q '^usage: ' "$scratch/$shown" || [ -s "$scratch/$quiet" ]; then
    echo "FAILED: $* (status $status, $want wanted)"
    echo "--- standard output:"; head -n 5 "$scratch/out"
    echo "--- standard error:"; head -n 5 "$scratch/err"
    failures=$((failures + 1))
  fi
}

tools=("$build/bench/sweep_bench" "$build/bench/structure_bench" "$build/bench/read_bench"
       "$build/bench/make_system" "$build/bench/run_bench" "$build/bench/solve_bench"
       "$build/bench/later_bench" "$build/bench/least_squares_bench" "$build/bench/call_bench"
       "$source_dir/bench/read_processes.sh"
       "$source_dir/scripts/check")
for tool in "${tools[@]}"; do
  run 0 "$tool" --help
  run 2 "$tool" --no-such-option
done

# Values that cannot be taken.
run 2 "$build/bench/sweep_bench" --paths avx999
run 2 "$build/bench/sweep_bench" --sizes 100,abc
run 2 "$build/bench/sweep_bench" --reps
run 2 "$build/bench/structure_bench" --sizes 0
run 2 "$build/bench/read_bench" --kinds integers,bogus
run 2 "$build/bench/read_bench" --write integers 2x "$scratch/sys.txt"
run 2 "$build/bench/make_system" dense
run 2 "$build/bench/make_system" circle 10
run 2 "$build/bench/make_system" band 10 2 7 more
run 2 "$build/bench/make_system" sparse 10 101
run 2 "$build/bench/run_bench" --reps 0 -- true
run 2 "$build/bench/run_bench" --order 100
run 2 "$build/bench/run_bench" -- true --vs
run 2 "$build/bench/solve_bench" 1000 1
run 2 "$build/bench/solve_bench" --reps 0 1000
run 2 "$build/bench/solve_bench" --explicit-up-to 8x 1000
run 2 "$build/bench/solve_bench" --program "$scratch/no-such-program" 1000
run 2 "$build/bench/solve_bench" --directory "$scratch/no-such-folder" 1000
run 2 "$build/bench/solve_bench" 1000 --seed
run 2 "$build/bench/later_bench" 1
run 2 "$build/bench/later_bench" --reps 0
run 2 "$build/bench/least_squares_bench" 100x200
run 2 "$build/bench/least_squares_bench" 100x
run 2 "$build/bench/call_bench" 1
run 2 "$build/bench/call_bench" --reps 0 1000
run 2 "$build/bench/call_bench" --library "$scratch/no-such-library.so" 1000
run 2 "$source_dir/bench/read_processes.sh" "$build" 0
run 2 "$source_dir/bench/read_processes.sh" "$scratch"
run 2 "$source_dir/scripts/check" build no-such-stage

[ "$failures" = 0 ] || exit 1
echo "every tool answers --help and refuses what it cannot take"
