#!/usr/bin/env bash
# debian/libvelquard2.symbols against the library of this build, as the package build
# checks it: dpkg-gensymbols at the package's version, failing on any difference (-c4)
# and printing no warning.
#   symbols_file.sh LIBRARY SYMBOLS_FILE CHANGELOG
set -uo pipefail
library=$(realpath "$1") symbols=$(realpath "$2") changelog=$3
command -v dpkg-gensymbols >/dev/null || { echo "dpkg-gensymbols (dpkg-dev) missing: skipped"; exit 77; }
version=$(dpkg-parsechangelog -l "$changelog" -S Version) || { echo "FAIL cannot read $changelog"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
(cd "$work" && dpkg-gensymbols -plibvelquard2 -v"$version" -e"$library" -I"$symbols" -O"$work/generated" -c4) \
    >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -eq 0 ] || { echo "FAIL dpkg-gensymbols ended with $status: $symbols does not match the library"; exit 1; }
if grep -q 'warning' "$work/out"; then
    echo "FAIL dpkg-gensymbols warned"
    exit 1
fi
# Every versioned export is listed (a check of the check: an empty list would match nothing).
exported=$(objdump -T "$library" | grep -c ' VELQUARD_2 ')
listed=$(grep -c '@VELQUARD_2 ' "$symbols")
[ "$exported" -ge 42 ] && [ "$listed" -eq "$exported" ] ||
    { echo "FAIL $exported versioned exports, $listed listed"; exit 1; }
echo "PASS ($listed symbols at $version)"
