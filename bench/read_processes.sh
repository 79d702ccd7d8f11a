#!/usr/bin/env bash
# Whole processes on system files whose last number is a word, so that a
# program reads everything and then fails: hsolve_rows and hsolve_flat
# against a process running the plain fscanf loop (read_bench
# --fscanf-loop), run alternately; medians of wall time.
#
#   bench/read_processes.sh BUILD_DIR [N=2000] [RUNS=7] [KINDS="integers decimals zeros"]
set -euo pipefail

usage() {
  cat <<'EOF'
usage: bench/read_processes.sh BUILD_DIR [N] [RUNS] [KINDS]

Times whole processes on system files whose last number is a word, so that a
program reads everything and then fails: hsolve_rows and hsolve_flat against a
process running the plain fscanf loop (read_bench --fscanf-loop), run in turn;
prints the medians of their wall times and the speed-ups.

  BUILD_DIR  the build folder that holds hsolve_rows, hsolve_flat and
             bench/read_bench (build, say)
  N          the order of the files, 1 to 20000 (default 2000)
  RUNS       runs of each process on each file, 1 to 1000 (default 7)
  KINDS      the kinds of file, in one argument (default "integers decimals
             zeros"): integers (-9 to 9), decimals (17 digits), zeros (three
             diagonals of decimals in zeros)
  --help     print this text

Exit status: 0; 2 for an argument refused.
EOF
}
refuse() {
  echo "read_processes.sh: $1" >&2
  usage >&2
  exit 2
}

[ "${1-}" != --help ] || { usage; exit 0; }
for arg in "$@"; do
  case $arg in -*) refuse "unknown argument '$arg'" ;; esac
done
[ $# -ge 1 ] || refuse "BUILD_DIR is needed"
[ $# -le 4 ] || refuse "at most BUILD_DIR N RUNS KINDS: '$5'"
build=$1
n=${2:-2000}
runs=${3:-7}
kinds=${4:-integers decimals zeros}
for program in hsolve_rows hsolve_flat bench/read_bench; do
  [ -x "$build/$program" ] || refuse "'$build' holds no $program: build it first"
done
[[ $n =~ ^[0-9]{1,5}$ ]] && ((10#$n >= 1 && 10#$n <= 20000)) || refuse "N is 1 to 20000: '$n'"
[[ $runs =~ ^[0-9]{1,4}$ ]] && ((10#$runs >= 1 && 10#$runs <= 1000)) ||
  refuse "RUNS is 1 to 1000: '$runs'"
[ -n "${kinds// /}" ] || refuse "KINDS names no kind"
for kind in $kinds; do
  case $kind in integers | decimals | zeros) ;; *) refuse "unknown kind '$kind'" ;; esac
done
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
