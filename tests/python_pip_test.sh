#!/usr/bin/env bash
# The Python package as a user installs it: a fresh virtual environment
# that sees the system's packages (numpy, setuptools, pytest), `pip install
# --no-build-isolation --no-index .` in a copy of the source tree (offline;
# the core compiled by setup.py), which leaves that tree as it was (no
# build folder, no metadata), pip's record of it (dist-info), the pytest
# suite against the installed package, and pip uninstall.
#   python_pip_test.sh SOURCE_DIR PYTHON LIBRARY
# LIBRARY is libhsolve.so, which the suite calls through ctypes for the
# bits to compare with.
set -euo pipefail
source=$1 python=$2 library=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }
skip() { echo "$*"; exit 77; }

"$python" -m venv --system-site-packages "$work/venv" >/dev/null 2>&1 ||
  skip "$python cannot make a virtual environment: the package was not installed with pip (Debian: apt-get install python3-venv)"
venv_python=$work/venv/bin/python
# wheel: setuptools builds the wheel pip installs with it.
"$venv_python" -c "import setuptools, wheel, numpy, pytest" 2>/dev/null ||
  skip "setuptools, wheel, numpy or pytest missing for $python (Debian: apt-get install python3-setuptools python3-wheel python3-numpy python3-pytest)"

# What pip needs of the tree, copied, so that a fault leaves no folder in
# the source tree itself.
mkdir "$work/src" "$work/src/doc"
cp -r "$source/pyproject.toml" "$source/setup.py" "$source/library" "$source/plan" "$source/householder" \
      "$source/python" "$work/src/"
cp "$source/doc/library.md" "$work/src/doc/"
listing() { (cd "$work/src" && find . -print | LC_ALL=C sort); }
before=$(listing)
unset PYTHONPATH
(cd "$work/src" && "$venv_python" -m pip install --no-build-isolation --no-index --quiet .) >"$work/pip.log" 2>&1 ||
  fail "pip install failed: $(tail -20 "$work/pip.log")"
added=$(diff <(echo "$before") <(listing) | sed -n 's/^> //p' | head -5) || true
[ -z "$added" ] || fail "pip install . left in the source tree: $added"

shown=$("$venv_python" -m pip show hsolve) || fail "pip does not list hsolve"
version=$(sed -n 's/^Version: //p' <<<"$shown")
header=$(sed -n 's/^#define HSOLVE_VERSION_\(MAJOR\|MINOR\|PATCH\) //p' "$source/library/hsolve.h" | paste -sd.)
[ "$version" = "$header" ] || fail "pip lists hsolve $version, the header says $header"
where=$(cd "$work" && "$venv_python" -c "import hsolve; print(hsolve.__file__)")
[[ $where == "$work/venv/"* ]] || fail "hsolve imported from $where, not from the environment"

(cd "$work" && HSOLVE_LIBRARY=$library "$venv_python" -m pytest -q -p no:cacheprovider "$source/tests/python") ||
  fail "the suite failed against the package pip installed"

"$venv_python" -m pip uninstall --yes --quiet hsolve >/dev/null
if (cd "$work" && "$venv_python" -c "import hsolve" 2>/dev/null); then fail "hsolve still imports after pip uninstall"; fi
echo "pip installed hsolve $version into a fresh environment, the suite passed against it, pip uninstalled it"
