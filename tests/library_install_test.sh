#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses libhsolve from there,
# as a program outside the source tree would:
#   - the installed example (share/doc/hsolve/examples/library) built with
#     CMake against the installed package, hsolve::hsolve;
#   - the C example of README.md's "From a program" built with pkg-config,
#     against the shared library and against the static one alone;
#   - the Python example there, with the installed module (when PYTHON is
#     given: the module is built);
# each prints what README.md shows, and the CMake example the lines that the
# installed hsolve_flat writes with --digits=17.  Also the shared library's
# SONAME and that it exports the hsolve_* calls alone.
#   library_install_test.sh BUILD_DIR SOURCE_DIR [PYTHON PYTHON_DIR [CFLAGS]]
# PYTHON_DIR is where the module is installed, below the prefix; CFLAGS are
# given to the C compiler and linker (a sanitized build's flags).
set -euo pipefail
build=$1 source=$2 python=${3:-} python_dir=${4:-} cflags=${5:-}
cc=${CC:-cc}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$prefix/lib
for f in include/hsolve.h lib/libhsolve.a lib/libhsolve.so lib/libhsolve.so.1 lib/pkgconfig/hsolve.pc \
         lib/cmake/hsolve/hsolveConfig.cmake lib/cmake/hsolve/hsolveConfigVersion.cmake \
         share/doc/hsolve/examples/library/CMakeLists.txt share/doc/hsolve/examples/library/solve_three.c; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
soname=$(objdump -p "$lib/libhsolve.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libhsolve.so.1 ] || fail "SONAME: '$soname'"
exported=$(nm -D --defined-only "$lib/libhsolve.so" | awk '$2 == "T" || $2 == "D" || $2 == "B" || $2 == "V" || $2 == "W" { print $3 }')
unexpected=$(grep -v '^hsolve_' <<<"$exported" || true)
[ -z "$unexpected" ] || fail "libhsolve.so exports more than hsolve_*: $unexpected"

work=$prefix/work
mkdir "$work"

# The example of examples/library, as a user builds it: from a copy of its
# folder, against the package in the prefix.
cp -r "$prefix/share/doc/hsolve/examples/library" "$work/example"
cp "$prefix/share/doc/hsolve/examples/three.txt" "$work/"
(cd "$work" && "$prefix/bin/hsolve_flat" --digits=17 three.txt three_17.txt >/dev/null)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$work/example" -B "$work/example/build" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" >/dev/null
cmake --build "$work/example/build" >/dev/null
got=$("$work/example/build/solve_three" 2>"$work/example.err")
[ "$got" = "$(cat "$work/three_17.txt")" ] || fail "solve_three printed '$got', hsolve_flat --digits=17 wrote '$(cat "$work/three_17.txt")'"
grep -q "^libhsolve 1\.[0-9.]*: relative residual" "$work/example.err" || fail "solve_three: $(cat "$work/example.err")"

# The examples of README.md's "From a program": each code block, and the
# plain block after it, which shows what it prints.
awk -v dir="$work" '
  /^## From a program/ { inside = 1; next }
  inside && /^## / { exit }
  inside && /^```/ {
    if (!fenced) { fenced = 1; lang = substr($0, 4); name = lang == "" ? last ".out" : lang; last = lang; next }
    fenced = 0; next
  }
  fenced && name != "" { print > (dir "/readme." name) }
' "$source/README.md"
for f in readme.c readme.c.out readme.python readme.python.out; do
  [ -s "$work/$f" ] || fail "README.md's \"From a program\" lacks its ${f#readme.} block"
done

skipped=""
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH=$lib/pkgconfig
  [ "$(pkg-config --modversion hsolve)" = "$(sed -n 's/^Version: //p' "$lib/pkgconfig/hsolve.pc")" ] ||
    fail "pkg-config does not read hsolve.pc"
  # shellcheck disable=SC2046,SC2086 # the flags are words
  "$cc" $cflags -std=c99 -Wall -Wextra -pedantic -Werror -x c "$work/readme.c" -x none \
        $(pkg-config --cflags --libs hsolve) -o "$work/readme_shared"
  got=$(LD_LIBRARY_PATH=$lib "$work/readme_shared")
  [ "$got" = "$(cat "$work/readme.c.out")" ] || fail "README's C example printed '$got'"
  # The static library alone, with what its Libs.private name.
  static_libs=$(pkg-config --static --libs hsolve)
  # shellcheck disable=SC2046,SC2086
  "$cc" $cflags -x c "$work/readme.c" -x none $(pkg-config --cflags hsolve) ${static_libs/-lhsolve/$lib/libhsolve.a} \
        -o "$work/readme_static"
  if ldd "$work/readme_static" | grep -q libhsolve; then fail "the static build loads libhsolve.so"; fi
  got=$("$work/readme_static")
  [ "$got" = "$(cat "$work/readme.c.out")" ] || fail "README's C example, static, printed '$got'"
else
  skipped="pkg-config is not installed: README's C example was not built"
fi

if [ -n "$python" ]; then
  got=$(cd "$work" && PYTHONPATH="$prefix/$python_dir" "$python" readme.python)
  [ "$got" = "$(cat "$work/readme.python.out")" ] || fail "README's Python example printed '$got'"
fi

if [ -n "$skipped" ]; then
  echo "$skipped"
  exit 77
fi
echo "installed; examples/library, README.md's C and Python examples built and run from the prefix"
