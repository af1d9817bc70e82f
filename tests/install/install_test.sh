#!/usr/bin/env bash
# Installs the build into a temporary prefix outside the system's library folders and
# checks what a Debian library user finds there: the files, the run paths, the programs
# running without LD_LIBRARY_PATH, the unit's paths, the manuals, each install component
# alone; then builds and runs a host from outside the project against it twice, through
# pkg-config and through find_package.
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
# The prefix is outside the system's library folders: every program carries the run
# path to the installed library, relative to itself, and the library none.
expected_runpath="\$ORIGIN/$(realpath -m --relative-to="$prefix/bin" "$lib")"
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
[ -z "$(runpath "$lib/libvelquard.so.2.0.0")" ] || fail "the library has a run path: $(runpath "$lib/libvelquard.so.2.0.0")"
for program in "$@"; do
    [ -x "$prefix/bin/$program" ] || { fail "no bin/$program"; continue; }
    [ "$(runpath "$prefix/bin/$program")" = "$expected_runpath" ] ||
        fail "$program has the run path '$(runpath "$prefix/bin/$program")', not '$expected_runpath'"
    # A program that uses the library finds the installed one.
    if ldd "$prefix/bin/$program" | grep -q libvelquard; then
        uses_installed "$prefix/bin/$program" || fail "$program does not find the installed library"
    fi
done

# The command-line programs run from the prefix without LD_LIBRARY_PATH.
unset LD_LIBRARY_PATH
run_program() { # program, what its output starts with, arguments
    local out
    if ! out=$("$prefix/bin/$1" "${@:3}" 2>&1); then
        fail "$1 ${*:3}: $out"
    elif [[ "$out" != "$2"* ]]; then
        fail "$1 ${*:3} printed: $out"
    else
        echo "$1 ${*:3}: ${out%%$'\n'*}"
    fi
}
for program in "$@"; do
    case $program in
    velq) run_program velq "velq 2.0.0" --version ;;
    velqsim) run_program velqsim velqsim --version ;;
    velqserve)
        run_program velqserve "velqserve 2.0.0" --version
        printf 'barcode,name,price,unit\n5901234123457,Masło ekstra,"7,99",szt\n' >"$work/prices.csv"
        run_program velqserve "" import "$work/prices.csv" --db "$work/prices.db"
        run_program velqserve "Masło ekstra" lookup 5901234123457 --db "$work/prices.db"
        # The unit names the programs and the configuration of this prefix.
        unit=$prefix/lib/systemd/system/velqserve.service
        grep -qx "ExecStart=$prefix/bin/velqserve run --config $prefix/etc/velqserve/velqserve.conf" "$unit" ||
            fail "the unit's ExecStart: $(grep ExecStart= "$unit")"
        [ -f "$prefix/etc/velqserve/velqserve.conf" ] || fail "no etc/velqserve/velqserve.conf"
        ;;
    esac
done

# Manuals (with help2man) and documents.
if command -v help2man >/dev/null; then
    for program in "$@"; do
        case $program in velq | velqsim | velqserve) [ -f "$prefix/share/man/man1/$program.1" ] || fail "no $program(1)" ;; esac
        [ "$program" != velqserve ] || [ -f "$prefix/share/man/man5/velqserve.conf.5" ] || fail "no velqserve.conf(5)"
    done
    if [ -f "$prefix/share/man/man1/velq.1" ]; then
        grep -q 'zł' "$prefix/share/man/man1/velq.1" || fail "velq(1) has no zł"
        sed -n '/^\.SH EXAMPLES/,/^\.SH/p' "$prefix/share/man/man1/velq.1" | grep -q '^\.nf' ||
            fail "velq(1): the examples are not preformatted"
    fi
fi
for doc in README.md LICENSE docs/store.md docs/c-library.md docs/velqserve-web.png; do
    [ -f "$prefix/share/doc/velquard/$doc" ] || fail "no share/doc/velquard/$doc"
done

# Each component alone: its own files and none of another's; nothing is left outside one.
component_has() { # component, then files that must be there (!FILE: must not)
    local component=$1 dir=$work/component-$1 file
    shift
    cmake --install "$build" --prefix "$dir" --component "$component" >"$work/install-$component.log" ||
        { fail "install of the component $component"; return; }
    for file in "$@"; do
        if [[ $file == '!'* ]]; then
            if [ -e "$dir/${file#!}" ] || [ -L "$dir/${file#!}" ]; then fail "the component $component holds ${file#!}"; fi
        else
            [ -e "$dir/$file" ] || [ -L "$dir/$file" ] || fail "the component $component lacks $file"
        fi
    done
}
component_has Runtime "$libdir/libvelquard.so.2.0.0" "$libdir/libvelquard.so.2" "!$libdir/libvelquard.so" \
    "!include/velquard.h" "!bin"
component_has Development include/velquard.h "$libdir/libvelquard.so" "$libdir/pkgconfig/velquard.pc" \
    "$libdir/cmake/velquard/velquardConfig.cmake" "!$libdir/libvelquard.so.2.0.0" "!bin"
for program in "$@"; do
    case $program in
    velq | velqsim) component_has Tools "bin/$program" "!$libdir/libvelquard.so.2" ;;
    velqserve) component_has Server bin/velqserve lib/systemd/system/velqserve.service \
        etc/velqserve/velqserve.conf share/velqserve/central_schema.sql share/velqserve/velqserve-rules.yml \
        share/velqserve/velqserve.json "!$libdir/libvelquard.so.2" ;;
    velqtest*) component_has App "bin/$program" "!$libdir/libvelquard.so.2" ;;
    esac
done
[ -z "$pydir" ] || component_has Python "$pydir/velquard/__init__.py" "$pydir/velquard/_location.py" "!$libdir/libvelquard.so.2"
cmake --install "$build" --prefix "$work/unspecified" --component Unspecified >/dev/null
[ -z "$(find "$work/unspecified" -type f 2>/dev/null)" ] ||
    fail "files without a component: $(find "$work/unspecified" -type f)"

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
