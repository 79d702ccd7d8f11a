#!/usr/bin/env bash
# A new user's commands in one checkout: the README's build-and-solve
# command, an install of what it built, then the check's build, typed into
# one shell as the README gives them (so that none may leave the shell in
# another folder); and the check's build, then the README's command.  Every
# command must succeed.
#
# The first order runs in a fresh copy of the source tree, and compiles
# everything from nothing.  The second runs in the same copy with the
# build folder's cache removed, so that the check's build configures it
# afresh, choosing its generator and every setting itself, as in a fresh
# clone; what it compiles again is only what it would compile otherwise
# (the build tools reuse an object only where its command and inputs are
# unchanged), which saves a second build of the whole project.  The
# example's solution is removed first, so that the README's command must
# write it again.
#   setup_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The first build command of README.md: the one that solves the example.
readme_command=$(grep -m1 -E '^ *cmake -S \. -B build .*hsolve_rows' "$source_dir/README.md" | sed 's/^ *//')
[ -n "$readme_command" ] || { echo "README.md has no build-and-solve command"; exit 1; }
# Its second command, the check; its first stage is the build.
check_command=$(grep -m1 -E '^ *scripts/check *$' "$source_dir/README.md" | sed 's/^ *//')
[ -n "$check_command" ] || { echo "README.md has no check command"; exit 1; }

copy_source() {
  mkdir -p "$1"
  if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
       xargs -0 tar cf - 2>/dev/null) | tar xf - -C "$1"
  else
    (cd "$source_dir" && tar cf - --exclude='./build*' .) | tar xf - -C "$1"
  fi
}

# Checks what the README's command printed and left in the folder $1.
readme_solved() {
  grep -q '^Program was finished successfully!$' <<<"$2" ||
    { echo "README command: no success line:"; echo "$2"; exit 1; }
  [ "$(cat "$1/examples/output.txt")" = $'2\n1' ] || { echo "README command: wrong solution"; exit 1; }
}

readme_build() {
  local console
  console=$(cd "$1" && bash -c "$readme_command" 2>&1) ||
    { echo "README command failed in $1:"; echo "$console"; exit 1; }
  readme_solved "$1" "$console"
}

# The commands in one shell, one after the other, as a user types them:
# the install right after the README's command succeeds (so that command
# built everything the install takes, hsolve_mpi too where MPI was found)
# and installs every program.
readme_install_check_build() {
  local log prefix=$scratch/installed program
  log=$(cd "$1" && bash -c "set -e
$readme_command
cmake --install build --prefix '$prefix'
$check_command build" 2>&1) ||
    { echo "README command, install, then '$check_command build', in one shell failed:"; tail -n 30 <<<"$log"; exit 1; }
  readme_solved "$1" "$log"
  for program in hsolve_rows hsolve_flat hsolve_mpi; do
    if [ "$program" != hsolve_mpi ] || [ -e "$1/build/hsolve_mpi" ]; then
      [ -x "$prefix/bin/$program" ] || { echo "install after the README command: no $program"; exit 1; }
    fi
  done
  [ "$(tail -n 1 <<<"$log")" = "check: 1 stage passed, 0 failed, 0 skipped" ] ||
    { echo "scripts/check build ended with:"; tail -n 3 <<<"$log"; exit 1; }
}

check_build() {
  local log
  log=$(cd "$1" && bash scripts/check build 2>&1) ||
    { echo "scripts/check build failed in $1:"; tail -n 30 <<<"$log"; exit 1; }
  [ "$(tail -n 1 <<<"$log")" = "check: 1 stage passed, 0 failed, 0 skipped" ] ||
    { echo "scripts/check build ended with:"; tail -n 3 <<<"$log"; exit 1; }
}

copy_source "$scratch/tree"
readme_install_check_build "$scratch/tree"

rm -f "$scratch/tree/build/CMakeCache.txt" "$scratch/tree/examples/output.txt"
check_build "$scratch/tree"
readme_build "$scratch/tree"
echo "the README command, an install and the check's build work in either order in one folder"
