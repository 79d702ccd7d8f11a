#!/usr/bin/env bash
# Whole processes on system files whose last number is a word, so that a
# program reads everything and then fails: hsolve_rows and hsolve_flat
# against a process running the plain fscanf loop (read_bench
# --fscanf-loop), run alternately; medians of wall time.
#
#   bench/read_processes.sh BUILD_DIR [N=2000] [RUNS=7] [KINDS="integers decimals zeros"]
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR [N] [RUNS] [KINDS]}
n=${2:-2000}
runs=${3:-7}
kinds=${4:-integers decimals zeros}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

seconds() {  # wall time of one run of "$@", output discarded
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

printf '%-9s %5s | %9s %9s %9s | %12s %12s\n' kind N "fscanf s" "rows s" "flat s" "fscanf/rows" "fscanf/flat"
for kind in $kinds; do
  file="$dir/$kind.txt"
  "$build/bench/read_bench" --write "$kind-word" "$n" "$file"
  : >"$dir/f" ; : >"$dir/r" ; : >"$dir/l"
  for ((i = 0; i < runs; ++i)); do
    seconds "$build/bench/read_bench" --fscanf-loop "$file" >>"$dir/f"
    seconds "$build/hsolve_rows" "$file" "$dir/out.txt" >>"$dir/r"
    seconds "$build/hsolve_flat" "$file" "$dir/out.txt" >>"$dir/l"
  done
  f=$(median <"$dir/f"); r=$(median <"$dir/r"); l=$(median <"$dir/l")
  printf '%-9s %5s | %9.3f %9.3f %9.3f | %11.2fx %11.2fx\n' "$kind" "$n" "$f" "$r" "$l" \
    "$(awk -v a="$f" -v b="$r" 'BEGIN { print a / b }')" "$(awk -v a="$f" -v b="$l" 'BEGIN { print a / b }')"
done
