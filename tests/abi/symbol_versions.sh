#!/usr/bin/env bash
# The library's symbol version node VELQUARD_2.
#   symbol_versions.sh OLD_HOST NEW_HOST UNVERSIONED_LIBRARY VERSIONED_LIBRARY HEADER
# OLD_HOST was linked against UNVERSIONED_LIBRARY (the library as it was before the
# node), NEW_HOST against VERSIONED_LIBRARY; both find the library through
# LD_LIBRARY_PATH alone.
set -uo pipefail
old_host=$1 new_host=$2 unversioned=$3 versioned=$4 header=$5
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# Every function the header declares, once.
mapfile -t declared < <(sed -n 's/^VELQUARD_API [^(]*VELQUARD_CALL \([A-Za-z]*\)(.*/\1/p' "$header" | sort -u)
[ "${#declared[@]}" -ge 41 ] || fail "only ${#declared[@]} functions read from the header"

# The dynamic symbols a library defines, as "NAME VERSION" ("NAME -" without one).
defined() {
    objdump -T "$1" | awk '$4 == ".text" { v = $(NF - 1); if (v !~ /^\(?VELQUARD/) v = "-"; print $NF, v }' |
        sed 's/[()]//g' | sort -u
}
mapfile -t with_version < <(defined "$versioned")
# Without a version script every global symbol is exported, C++ ones of the library's
# insides too (a Debug build's out-of-line templates): the old library's interface is its C names.
mapfile -t without_version < <(defined "$unversioned" | grep -v '^_Z')
expected_new=$(printf '%s VELQUARD_2\n' "${declared[@]}")
expected_old=$(printf '%s -\n' "${declared[@]}")
[ "$(printf '%s\n' "${with_version[@]}")" = "$expected_new" ] ||
    fail "the library does not export exactly the header's functions in VELQUARD_2: $(diff <(echo "$expected_new") <(printf '%s\n' "${with_version[@]}") | tr '\n' ' ')"
[ "$(printf '%s\n' "${without_version[@]}")" = "$expected_old" ] ||
    fail "the unversioned library is not the old one: $(diff <(echo "$expected_old") <(printf '%s\n' "${without_version[@]}") | tr '\n' ' ')"

# Version references: the old host needs none of the library, the new one VELQUARD_2.
needs() { objdump -p "$1" | awk '/required from libvelquard/ { on = 1; next } /required from/ { on = 0 } on { print $NF }'; }
[ -z "$(needs "$old_host")" ] || fail "the old host needs versions: $(needs "$old_host")"
[ "$(needs "$new_host")" = VELQUARD_2 ] || fail "the new host needs: $(needs "$new_host")"

run() { # library directory, host
    LD_LIBRARY_PATH=$1 "$2" 2>&1
}
old_dir=$(dirname "$unversioned") new_dir=$(dirname "$versioned")
# The old host runs against the old library (a control) and against the new one.
for dir in "$old_dir" "$new_dir"; do
    out=$(run "$dir" "$old_host") || fail "the old host against $dir: $out"
    grep -qx "loaded $dir/libvelquard.so.2" <<<"$out" || fail "the old host did not load $dir: $out"
    grep -qx PASS <<<"$out" || fail "the old host against $dir: $out"
done
out=$(run "$new_dir" "$new_host") || fail "the new host against the new library: $out"
grep -qx PASS <<<"$out" || fail "the new host: $out"
# The loader checks the new host's need of VELQUARD_2: a library without any version
# node is taken with a warning (a library whose nodes lack the one needed is refused).
out=$(run "$old_dir" "$new_host")
grep -q "libvelquard.so.2: no version information available" <<<"$out" ||
    fail "the new host against the unversioned library, no warning: $out"

[ "$failures" -eq 0 ] && echo PASS || echo "FAIL ($failures)"
exit "$((failures > 0))"
