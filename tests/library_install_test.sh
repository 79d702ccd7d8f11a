#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses libhsolve from there,
# as a program outside the source tree would:
#   - the installed examples built with CMake against the installed
#     package: examples/library (C, hsolve::hsolve) and examples/cpp (C++20
#     through hsolve.hpp, with -Wall -Wextra -Werror);
#   - a project in C alone that links hsolve::hsolve_static;
#   - the example program of 1.1, built against 1.1's header
#     (tests/abi/), run against this library;
#   - every C, C++ and Python example of README.md's "From a program" and
#     of doc/library.md, each compared with the plain block after it (what
#     it prints): C and C++ with pkg-config and -Wall -Wextra -Werror, the
#     README's C example also against the static library alone (with
#     hsolve-static.pc), Python with the installed package (when PYTHON is
#     given: the package is built);
# and the CMake examples print the lines that the installed hsolve_flat
# writes with --digits=17.  Also the shared library's SONAME and that it
# exports the hsolve_* calls alone.
#   library_install_test.sh BUILD_DIR SOURCE_DIR [PYTHON [CFLAGS]]
# CFLAGS are given to the compilers and linker (a sanitized build's flags).
set -euo pipefail
build=$1 source=$2 python=${3:-} cflags=${4:-}
cc=${CC:-cc} cxx=${CXX:-c++}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
lib=$prefix/lib
for f in include/hsolve.h include/hsolve.hpp lib/libhsolve.a lib/libhsolve.so lib/libhsolve.so.1 \
         lib/pkgconfig/hsolve.pc lib/pkgconfig/hsolve-static.pc \
         lib/cmake/hsolve/hsolveConfig.cmake lib/cmake/hsolve/hsolveConfigVersion.cmake \
         share/doc/hsolve/examples/library/CMakeLists.txt share/doc/hsolve/examples/library/solve_three.c \
         share/doc/hsolve/examples/cpp/CMakeLists.txt share/doc/hsolve/examples/cpp/solve_later.cpp; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
soname=$(objdump -p "$lib/libhsolve.so" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = libhsolve.so.1 ] || fail "SONAME: '$soname'"
exported=$(nm -D --defined-only "$lib/libhsolve.so" | awk '$2 == "T" || $2 == "D" || $2 == "B" || $2 == "V" || $2 == "W" { print $3 }')
unexpected=$(grep -v '^hsolve_' <<<"$exported" || true)
[ -z "$unexpected" ] || fail "libhsolve.so exports more than hsolve_*: $unexpected"

work=$prefix/work
mkdir "$work"
cp "$prefix/share/doc/hsolve/examples/three.txt" "$work/"
(cd "$work" && "$prefix/bin/hsolve_flat" --digits=17 three.txt three_17.txt >/dev/null)
want_three=$(cat "$work/three_17.txt")

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# A project of the prefix built as a user builds it, from a copy of its folder.
build_project() {
  local from=$1 to=$2 flags=$3
  cp -r "$from" "$to"
  cmake -S "$to" -B "$to/build" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cflags $flags" -DCMAKE_EXE_LINKER_FLAGS="$cflags" \
        >"$to.log" 2>&1 || fail "$(cat "$to.log")"
  cmake --build "$to/build" >>"$to.log" 2>&1 || fail "$(cat "$to.log")"
}

build_project "$prefix/share/doc/hsolve/examples/library" "$work/example" ""
got=$("$work/example/build/solve_three" 2>"$work/example.err")
[ "$got" = "$want_three" ] || fail "solve_three printed '$got', hsolve_flat --digits=17 wrote '$want_three'"
grep -q "^libhsolve 1\.[0-9.]*: relative residual" "$work/example.err" || fail "solve_three: $(cat "$work/example.err")"

build_project "$prefix/share/doc/hsolve/examples/cpp" "$work/cpp" "-Wall -Wextra -Werror"
got=$("$work/cpp/build/solve_later" 2>/dev/null | head -3)
[ "$got" = "$want_three" ] || fail "solve_later printed '$got', hsolve_flat --digits=17 wrote '$want_three'"
"$work/cpp/build/solve_later" 2>/dev/null | tail -1 | grep -qx 'hsolve: the system is degenerate: R(2,2) = 0' ||
  fail "solve_later: $("$work/cpp/build/solve_later" 2>&1)"

# A project in C alone, linking the static library: the same solution.
mkdir "$work/c_static"
cp "$prefix/share/doc/hsolve/examples/library/solve_three.c" "$work/c_static/"
cat >"$work/c_static/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(c_static LANGUAGES C)
find_package(hsolve 1.2 REQUIRED)
add_executable(solve_three solve_three.c)
target_link_libraries(solve_three PRIVATE hsolve::hsolve_static)
CMAKE
build_project "$work/c_static" "$work/c_static_copy" ""
if ldd "$work/c_static_copy/build/solve_three" | grep -q libhsolve; then fail "the C project's static link loads libhsolve.so"; fi
got=$("$work/c_static_copy/build/solve_three" 2>/dev/null)
[ "$got" = "$want_three" ] || fail "solve_three, static, printed '$got'"

# The program of 1.1, built against 1.1's header, run with this library.
mkdir -p "$work/abi/include"
cp "$source/tests/abi/hsolve_1.1.h" "$work/abi/include/hsolve.h"
# shellcheck disable=SC2086 # the flags are words
"$cc" $cflags -std=c99 -I"$work/abi/include" "$source/tests/abi/solve_three_1.1.c" -L"$lib" -lhsolve \
      -o "$work/abi/solve_three_1.1"
got=$(LD_LIBRARY_PATH=$lib "$work/abi/solve_three_1.1" 2>"$work/abi.err")
[ "$got" = "$want_three" ] || fail "1.1's solve_three printed '$got' with this library"
grep -q "^libhsolve $(sed -n 's/^Version: //p' "$lib/pkgconfig/hsolve.pc"): relative residual" "$work/abi.err" ||
  fail "1.1's solve_three: $(cat "$work/abi.err")"

# The examples of README.md's "From a program" and of doc/library.md: each
# code block in C, C++ or Python, and the plain block after it, which shows
# what it prints.
extract() {
  awk -v dir="$work" -v tag="$2" -v section="$3" '
    section != "" && $0 == section { inside = 1; next }
    section != "" && inside && /^## / { inside = 0 }
    section != "" && !inside { next }
    /^```/ {
      if (!fenced) {
        fenced = 1; lang = substr($0, 4)
        if (lang == "c" || lang == "cpp" || lang == "python") { count++; name = tag "." count "." lang; last = name }
        else if (lang == "" && last != "") { name = last ".out"; last = "" }
        else { name = ""; last = "" }
        next
      }
      fenced = 0; next
    }
    fenced && name != "" { print > (dir "/" name) }
  ' "$1"
}
extract "$source/README.md" readme "## From a program"
extract "$source/doc/library.md" library ""
for lang in c cpp python; do
  compgen -G "$work/readme.*.$lang" >/dev/null || fail "README.md's \"From a program\" lacks its $lang example"
done

skipped=""
if command -v pkg-config >/dev/null; then
  export PKG_CONFIG_PATH=$lib/pkgconfig
  [ "$(pkg-config --modversion hsolve)" = "$(sed -n 's/^Version: //p' "$lib/pkgconfig/hsolve.pc")" ] ||
    fail "pkg-config does not read hsolve.pc"
  for example in "$work"/readme.*.c "$work"/readme.*.cpp "$work"/library.*.c "$work"/library.*.cpp; do
    [ -e "$example" ] || continue
    [ -s "$example.out" ] || fail "$(basename "$example"): no block after it shows what it prints"
    if [[ $example == *.cpp ]]; then
      # shellcheck disable=SC2046,SC2086
      "$cxx" $cflags -std=c++20 -Wall -Wextra -Werror -x c++ "$example" -x none \
             $(pkg-config --cflags --libs hsolve) -o "$example.bin"
    else
      # shellcheck disable=SC2046,SC2086
      "$cc" $cflags -std=c99 -Wall -Wextra -pedantic -Werror -x c "$example" -x none \
            $(pkg-config --cflags --libs hsolve) -o "$example.bin"
    fi
    got=$(cd "$work" && LD_LIBRARY_PATH=$lib "$example.bin")
    [ "$got" = "$(cat "$example.out")" ] || fail "$(basename "$example") printed '$got'"
  done
  # The README's first C example against the static library alone, as
  # hsolve-static.pc names it.
  # shellcheck disable=SC2046,SC2086
  "$cc" $cflags -x c "$work/readme.1.c" -x none $(pkg-config --cflags --libs hsolve-static) -o "$work/readme_static"
  if ldd "$work/readme_static" | grep -q libhsolve; then fail "the static build loads libhsolve.so"; fi
  got=$("$work/readme_static")
  [ "$got" = "$(cat "$work/readme.1.c.out")" ] || fail "README's C example, static, printed '$got'"
else
  skipped="pkg-config is not installed: the C and C++ examples of the documents were not built"
fi

if [ -n "$python" ]; then
  python_dir=$("$python" "$source/python/install_dir.py" "$prefix")
  [ -f "$python_dir/hsolve/__init__.py" ] || fail "the Python package is not in $python_dir"
  for example in "$work"/readme.*.python "$work"/library.*.python; do
    [ -e "$example" ] || continue
    [ -s "$example.out" ] || fail "$(basename "$example"): no block after it shows what it prints"
    got=$(cd "$work" && PYTHONPATH="$python_dir" "$python" "$example")
    [ "$got" = "$(cat "$example.out")" ] || fail "$(basename "$example") printed '$got'"
  done
fi

if [ -n "$skipped" ]; then
  echo "$skipped"
  exit 77
fi
echo "installed; the CMake examples, 1.1's program, a C project linking the static library, and the examples of README.md and doc/library.md built and run from the prefix"
