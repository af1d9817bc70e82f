#!/usr/bin/env bash
# Builds the package the Python way (python3 -m build --no-isolation: a wheel and an
# sdist), installs it into a fresh venv from the source folder (pip --no-build-isolation)
# and from the wheel, and imports it there against the built library.  Offline: Debian's
# python3-build, python3-setuptools, python3-wheel, python3-pip and python3-venv.
#   wheel_test.sh PYTHON_SOURCE_DIR LIBRARY_FILE VERSION
set -euo pipefail
source=$1 library=$2 version=$3
python=/usr/bin/python3
for module in build setuptools wheel pip venv; do
    "$python" -c "import $module" 2>/dev/null || { echo "SKIP: $python has no module $module"; exit 77; }
done
work=$(mktemp -d /tmp/velquard-wheel.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A copy, so that the build leaves nothing in the source tree (the licence link resolved).
cp -rL "$source" "$work/src"
rm -rf "$work/src/build" "$work/src/dist" "$work/src"/*.egg-info
"$python" -m build --no-isolation --outdir "$work/dist" "$work/src" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "python3 -m build"; }
wheel=$work/dist/velquard-$version-py3-none-any.whl
sdist=$work/dist/velquard-$version.tar.gz
[ -f "$wheel" ] || fail "no wheel $(basename "$wheel"): $(ls "$work/dist" 2>&1)"
[ -f "$sdist" ] || fail "no sdist $(basename "$sdist")"
wheel_files=$("$python" -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' \
    "$wheel" 2>&1) || true
sdist_files=$(tar tzf "$sdist" 2>&1) || true
# Every module of the package (and py.typed, when the package has it) in both.
for file in "$source"/velquard/*.py "$source"/velquard/py.typed; do
    [ -e "$file" ] || continue
    name=velquard/$(basename "$file")
    grep -qx "$name" <<<"$wheel_files" || fail "the wheel lacks $name"
    grep -qx "velquard-$version/$name" <<<"$sdist_files" || fail "the sdist lacks $name"
done
grep -qx "velquard-$version.dist-info/LICENSE" <<<"$wheel_files" || fail "the wheel lacks the licence"
grep -qx "velquard-$version/LICENSE" <<<"$sdist_files" || fail "the sdist lacks the licence"

# Debian's pip, setuptools and wheel from the system, offline; nothing of velquard is there.
"$python" -m venv --system-site-packages --without-pip "$work/venv" >"$work/venv.log" 2>&1 ||
    { cat "$work/venv.log"; fail "python3 -m venv"; }
pip() { env -u PIP_FIND_LINKS "$work/venv/bin/python" -m pip --disable-pip-version-check --no-input --no-cache-dir "$@"; }
# Run outside the source tree: the venv's copy is the one imported.
check() { # how, then the environment of the run
    local how=$1 out
    shift
    if ! out=$(cd "$work" && env -u VELQUARD_LIBRARY -u PYTHONPATH "$@" "$work/venv/bin/python" -c '
import importlib.metadata, velquard
print(velquard.__file__)
print(importlib.metadata.version("velquard"))
print(velquard.library_path())
print(velquard.version())' 2>&1); then
        fail "$how: $out"
        return
    fi
    mapfile -t lines <<<"$out"
    [[ "${lines[0]}" == "$work/venv/"* ]] || fail "$how: velquard imported from ${lines[0]}"
    [ "${lines[1]}" = "$version" ] || fail "$how: version ${lines[1]}, not $version"
    [[ "${lines[3]}" == "VELQUARD.DLL VER.2.00"* ]] || fail "$how: the library says ${lines[3]}"
    echo "$how: ${lines[2]}: ${lines[3]}"
}

# pip install ./python, offline, with the venv's own setuptools.
if pip install --no-index --no-build-isolation "$work/src" >"$work/pip.log" 2>&1; then
    check "from the source folder, VELQUARD_LIBRARY" VELQUARD_LIBRARY="$library"
    pip uninstall -y velquard >>"$work/pip.log" 2>&1 || fail "pip uninstall"
else
    cat "$work/pip.log"
    fail "pip install --no-build-isolation of the source folder"
fi
# The wheel: the library named, and found by the dynamic linker's search.
if pip install --no-index "$wheel" >>"$work/pip.log" 2>&1; then
    check "wheel, VELQUARD_LIBRARY" VELQUARD_LIBRARY="$library"
    check "wheel, LD_LIBRARY_PATH" LD_LIBRARY_PATH="$(dirname "$library")"
else
    cat "$work/pip.log"
    fail "pip install of the wheel"
fi

[ "$failures" -eq 0 ] && echo PASS || echo "FAIL ($failures)"
exit "$((failures > 0))"
