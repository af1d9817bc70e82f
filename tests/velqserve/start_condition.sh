#!/usr/bin/env bash
# The Debian drop-in's start condition against the two layouts of a store PC, each made
# by the documented first command and the unit's own configuration (the example one):
#   - a store's own list: velqserve import ... --config CONF      -> velqserve.db
#   - a chain's store ([central] url): velqserve sync --config CONF -> velqserve-copy.db
# Each time the condition (systemd-analyze condition --unit, offline, on the unit with
# the drop-in and /var/lib/velqserve moved into a temporary root) must hold, and the
# server's configuration must read the list that the command wrote (lookup finds it).
# Before either command it must not hold.  systemd-analyze verify checks the pair.
#   with_postgres.sh start_condition.sh VELQSERVE UNIT DROP_IN EXAMPLE_CONF CENTRAL_SCHEMA
set -euo pipefail
velqserve=$1 unit=$2 drop_in=$3 example=$4 schema=$5
skip() { echo "skipped: $*" >&2; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v systemd-analyze >/dev/null || skip "systemd-analyze is missing (package systemd)"
psql=$(command -v psql || ls /usr/lib/postgresql/*/bin/psql 2>/dev/null | sort -V | tail -n 1 || true)
[ -x "$psql" ] || skip "psql is missing"

tmp=$(mktemp -d /tmp/velqserve-condition.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
state=/var/lib/velqserve
config=$(sed -n 's/^ExecStart=.* --config \([^ ]*\).*/\1/p' "$unit")
[ -n "$config" ] || fail "no --config in the unit's ExecStart"

# A root of the store PC: the unit (its program the one under test; its manual page is
# not installed here, the package's test verifies that), the drop-in and the example
# configuration with the state directory moved into the root.
layout() {
    local root=$tmp/$1
    mkdir -p "$root/units/velqserve.service.d" "$root$state" "$root$(dirname "$config")"
    sed "s|^ExecStart=[^ ]*|ExecStart=$velqserve|; s|$state|$root$state|g; /^Documentation=/d" "$unit" \
        >"$root/units/velqserve.service"
    sed "s|$state|$root$state|g" "$drop_in" >"$root/units/velqserve.service.d/debian.conf"
    sed "s|$state|$root$state|g" "$example" >"$root$config"
    echo "$root"
}
condition() { SYSTEMD_UNIT_PATH="$1/units:" systemd-analyze condition --unit=velqserve.service 2>&1; }
expect_start() {
    local root=$1 out
    out=$(condition "$root") || fail "$2: the unit would not start: $out"
    echo "$out"
}
expect_no_start() {
    local out
    if out=$(condition "$1"); then fail "$2: the unit would start without a list: $out"; fi
    echo "$out"
}
found() {
    local out
    out=$("$velqserve" lookup "$2" --config "$1$config" --json) || fail "$3: the server's configuration does not find $2: $out"
    [[ $out == *'"outcome":"found"'* ]] || fail "$3: lookup gave $out"
}

echo "== the unit with the drop-in"
root=$(layout verify)
SYSTEMD_UNIT_PATH="$root/units:" systemd-analyze verify velqserve.service

echo "== a store's own list"
root=$(layout store)
expect_no_start "$root" "before the import"
printf 'barcode,name,price,unit\n5901234123457,Chleb żytni,4.50,szt\n' >"$tmp/prices.csv"
"$velqserve" import "$tmp/prices.csv" --config "$root$config"
expect_start "$root" "after the import"
found "$root" 5901234123457 "a store's own list"

echo "== a chain's store"
root=$(layout chain)
printf '\n[central]\nurl = %s\n' "$VELQ_PG_URL" >>"$root$config"
"$psql" -q -v ON_ERROR_STOP=1 -f "$schema" >/dev/null
"$psql" -q -v ON_ERROR_STOP=1 -c "INSERT INTO products (barcode, name, price, unit) VALUES ('5901234123457', 'Chleb', 450, 'szt')"
expect_no_start "$root" "before the first sync"
"$velqserve" sync --config "$root$config"
expect_start "$root" "after the first sync"
found "$root" 5901234123457 "a chain's copy"
[ ! -e "$root$state/velqserve.db" ] || fail "the sync wrote $state/velqserve.db, which the server does not read"
echo "all checks passed"
