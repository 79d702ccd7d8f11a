#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses what was installed:
# solves an installed example (copied to a writable folder first, as the
# installed README says), checks that the installed READMEs point at nothing
# an installation lacks and render cleanly, and reads the manual page under
# both names with man -l from an unrelated folder, without a single warning,
# titled with the name of its file and with its sections.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/hsolve_rows bin/hsolve_flat share/man/man1/hsolve_rows.1 share/man/man1/hsolve_flat.1 \
         share/doc/hsolve/README.md share/doc/hsolve/examples/README.md \
         share/doc/hsolve/examples/input.txt share/doc/hsolve/doc/running.md share/doc/hsolve/doc/library.md; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done

work="$prefix/run"
mkdir "$work"
cp "$prefix/share/doc/hsolve/examples/three.txt" "$work/"
console=$(cd "$work" && "$prefix/bin/hsolve_flat" three.txt solution.txt)
[ "$console" = "Program was finished successfully!" ] || { echo "console: $console"; exit 1; }
[ "$(cat "$work/solution.txt")" = $'2\n3\n-1' ] || { echo "solution:"; cat "$work/solution.txt"; exit 1; }

# Paths of the source tree, or of a build in it.
for doc in README.md examples/README.md; do
  if grep -nE '(^|[^[:alnum:]_.-])(\.\./|build[-/]|scripts/|tests/|bench/|\.ci/)' \
       "$prefix/share/doc/hsolve/$doc"; then
    echo "installed $doc points into the source tree (lines above)"
    exit 1
  fi
  if grep -n 'source tree -->' "$prefix/share/doc/hsolve/$doc"; then
    echo "installed $doc keeps a source-tree marker"
    exit 1
  fi
done

# Rendered, the installed READMEs' code blocks close and their links lead to
# what was installed (without cmark, the check above has to do).
if command -v cmark >/dev/null; then
  rendered=$("$(dirname "$0")/doc_test.sh" "$prefix/share/doc/hsolve/README.md" \
               "$prefix/share/doc/hsolve/examples/README.md" "$prefix/share/doc/hsolve/doc/running.md" \
               "$prefix/share/doc/hsolve/doc/library.md") ||
    { echo "installed READMEs:"; echo "$rendered"; exit 1; }
fi

if ! command -v groff >/dev/null || ! command -v man >/dev/null; then
  echo "groff or man is not installed: the manual page was not rendered"
  exit 77
fi
elsewhere=$(mktemp -d -p "$prefix")
for name in hsolve_rows hsolve_flat; do
  page="$prefix/share/man/man1/$name.1"
  text=$(cd "$elsewhere" && MANWIDTH=80 man --warnings -l -P cat "$page" 2>"$prefix/warnings")
  [ ! -s "$prefix/warnings" ] || { echo "$name.1:"; cat "$prefix/warnings"; exit 1; }
  [[ $(head -n 1 <<<"$text") == 'HSOLVE_ROWS(1) '* ]] ||
    { echo "$name.1 is not titled HSOLVE_ROWS(1):"; head -n 1 <<<"$text"; exit 1; }
  for section in 'EXIT STATUS' 'SEE ALSO'; do
    grep -q "^$section" <<<"$text" || { echo "$name.1 rendered without $section"; exit 1; }
  done
  grep -q 'hsolve_flat' <<<"$text" || { echo "$name.1 does not name hsolve_flat"; exit 1; }
done
echo "installed, solved three.txt, READMEs and manual page read cleanly"
