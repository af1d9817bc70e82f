#!/usr/bin/env bash
# Every program in scripts/ prints its usage for --help at once and ends with status 0:
# run from a copy of scripts/ alone (no build folder, nothing built, no sources), with
# the tools that build, install or set up anything replaced by stubs that record each
# call and fail.  A script that builds or installs before it reads its arguments fails.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree" "$work/stubs"
cp -a "$source_dir/scripts" "$work/tree/"
for tool in cmake ninja make apt-get apt dpkg-query dpkg-buildpackage sudo gcc g++ cc clang clang-14 python3 \
    git ip wine wine64 psql pg_ctl mmdebstrap lintian x86_64-w64-mingw32-gcc-posix; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 99\n' "$tool" "$work" >"$work/stubs/$tool"
    chmod +x "$work/stubs/$tool"
done

failures=0 checked=0
for script in "$work"/tree/scripts/*; do
    [ -f "$script" ] && [ -x "$script" ] || continue # deps.sh is sourced, not run
    name=scripts/${script##*/}
    checked=$((checked + 1))
    rm -f "$work/called"
    status=0
    (cd "$work" && PATH="$work/stubs:$PATH" timeout 20 "$script" --help) >"$work/out" 2>"$work/err" </dev/null ||
        status=$?
    problems=()
    [ "$status" -eq 0 ] || problems+=("status $status")
    head -n 1 "$work/out" | grep -q '^usage: ' || problems+=("no 'usage: ' line first on stdout")
    [ ! -s "$work/err" ] || problems+=("stderr: $(head -c 300 "$work/err" | tr '\n' ' ')")
    [ ! -f "$work/called" ] || problems+=("ran $(tr '\n' ';' <"$work/called")")
    if [ ${#problems[@]} -gt 0 ]; then
        echo "FAIL $name --help: ${problems[*]}"
        failures=$((failures + 1))
    else
        echo "ok   $name --help ($(wc -l <"$work/out") lines)"
    fi
done
[ "$checked" -ge 10 ] || { echo "FAIL only $checked scripts found in $source_dir/scripts"; exit 1; }
[ "$failures" -eq 0 ] && echo PASS || echo "FAIL ($failures of $checked)"
exit "$((failures > 0))"
