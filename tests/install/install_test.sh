#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a Debian library user
# finds there; then builds and runs a host from outside the project against it twice,
# through pkg-config and through find_package.
#   install_test.sh BUILD_DIR LIBDIR PYTHON_DIR PROGRAM...
# CFLAGS from the environment go to both outside builds (the sanitizers of the build).
set -euo pipefail
build=$1 libdir=$2 pydir=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/velquard-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

# The library with its soname links, the header, the package files, the programs.
lib=$prefix/$libdir
[ -f "$lib/libvelquard.so.2.0.0" ] || fail "no $libdir/libvelquard.so.2.0.0"
[ "$(readlink "$lib/libvelquard.so.2")" = libvelquard.so.2.0.0 ] || fail "libvelquard.so.2 is no link to the library"
[ "$(readlink "$lib/libvelquard.so")" = libvelquard.so.2 ] || fail "libvelquard.so is no link to the soname"
[ -f "$prefix/include/velquard.h" ] || fail "no include/velquard.h"
[ -f "$prefix/include/velquard_version.h" ] || fail "no include/velquard_version.h"
grep -q "^#define VELQUARD_VERSION_STRING \"$(pkg-config --modversion "$lib/pkgconfig/velquard.pc" 2>/dev/null)\"" \
    "$prefix/include/velquard_version.h" || fail "velquard_version.h does not hold the package's version"
[ -f "$prefix/share/man/man3/velquard.3" ] || fail "no share/man/man3/velquard.3"
if [ -x "$prefix/bin/velq" ]; then
    for sample in przyklad.sta promocja.rek; do
        [ -f "$prefix/share/velq/examples/$sample" ] || fail "no share/velq/examples/$sample"
    done
fi
[ -f "$lib/pkgconfig/velquard.pc" ] || fail "no velquard.pc"
[ -f "$lib/cmake/velquard/velquardConfig.cmake" ] || fail "no velquardConfig.cmake"
# Whether the program loads the installed library (its path as the loader resolves it).
uses_installed() {
    local found
    found=$(ldd "$1" | awk '$1 == "libvelquard.so.2" { print $3 }')
    [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$lib/libvelquard.so.2")" ]
}
for program in "$@"; do
    [ -x "$prefix/bin/$program" ] || { fail "no bin/$program"; continue; }
    # A program that uses the library finds the installed one.
    if ldd "$prefix/bin/$program" | grep -q libvelquard; then
        uses_installed "$prefix/bin/$program" || fail "$program does not find the installed library"
    fi
done

run_host() { # how, executable
    local out
    if ! out=$("$2"); then
        fail "the $1 host failed: $out"
    elif [[ "$out" != "VELQUARD.DLL VER.2.00"* ]]; then
        fail "the $1 host printed: $out"
    elif ! uses_installed "$2"; then
        fail "the $1 host does not use the installed library: $(ldd "$2" | grep velquard)"
    else
        echo "$1: $out"
    fi
}

# pkg-config, as a Makefile would use it.
export PKG_CONFIG_PATH=$lib/pkgconfig
[ "$(pkg-config --modversion velquard)" = 2.0.0 ] || fail "pkg-config --modversion velquard"
# shellcheck disable=SC2046,SC2086
cc ${CFLAGS:-} -o "$work/pc_host" "$here/outside/host.c" $(pkg-config --cflags --libs velquard) \
    -Wl,-rpath,"$(pkg-config --variable=libdir velquard)" && run_host pkg-config "$work/pc_host" ||
    fail "the pkg-config host did not build"

# find_package, as another CMake project would use it.
if cmake -S "$here/outside" -B "$work/cmake_host" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_FLAGS="${CFLAGS:-}" >"$work/cmake.log" 2>&1 &&
    cmake --build "$work/cmake_host" >>"$work/cmake.log" 2>&1; then
    run_host find_package "$work/cmake_host/outside_host"
else
    cat "$work/cmake.log"
    fail "the find_package host did not build"
fi

# The Python package, installed into the prefix's Python directory, loads the
# installed library without help.
if [ -n "$pydir" ] && [ -z "${VELQUARD_NO_PYTHON:-}" ]; then
    out=$(env -u VELQUARD_LIBRARY PYTHONPATH="$prefix/$pydir" /usr/bin/python3 -c \
        'import velquard; print(velquard.library_path()); print(velquard.version())' 2>&1) ||
        fail "python: $out"
    [[ "$out" == "$lib/libvelquard.so.2"$'\n'"VELQUARD.DLL VER.2.00"* ]] || fail "python loaded: $out"
fi

[ "$failures" -eq 0 ] && echo PASS || echo "FAIL ($failures)"
exit "$((failures > 0))"
