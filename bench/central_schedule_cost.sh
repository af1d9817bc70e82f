#!/usr/bin/env bash
# What the central list's schedule costs the central server and a store's whole copy:
# the change log before it (tests/velqserve/central_changes_before_schedules.sql)
# against central_changes.sql, alternately, in a PostgreSQL server of its own.
#
#   bench/central_schedule_cost.sh [ROUNDS] [VELQSERVE]
#
# Per round and file: one UPDATE of every price of 100,000 products (a tenth of them
# with a zone price), twice (the triggers' work, packed at the commit), and a
# `velqserve sync --full` of 500,000 products into a new copy, twice.  Prints one line
# per measurement: "FILE what seconds".
set -euo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
    echo "usage: bench/central_schedule_cost.sh [ROUNDS] [VELQSERVE]"
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-2}
velqserve=$(realpath "${2:-$root/build/dev/server/velqserve/velqserve}")

if [ -z "${VELQ_PG_URL:-}" ]; then
    exec "$root/tests/pg/with_postgres.sh" "$0" "$rounds" "$velqserve"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '[central]\nurl = %s\ncopy = %s/copy.db\n' "$VELQ_PG_URL" "$work" >"$work/store.conf"

list() { # FILE PRODUCTS
    psql -q -c "DROP SCHEMA public CASCADE; CREATE SCHEMA public;" >/dev/null 2>&1
    sed '/\\ir/d' "$root/server/velqserve/central_schema.sql" | psql -q -v ON_ERROR_STOP=1 >/dev/null
    psql -q -v ON_ERROR_STOP=1 -f "$1" >/dev/null
    psql -q -c "INSERT INTO products (barcode, name, price, unit) SELECT 'B' || i, 'Produkt ' || i, 100 + i, 'szt'
                FROM generate_series(1, $2) i" >/dev/null
    psql -q -c "INSERT INTO zone_prices (zone, barcode, price) SELECT 'S', 'B' || i, 50
                FROM generate_series(1, $2, 10) i" >/dev/null
    psql -q -c "ANALYZE products; ANALYZE zone_prices" >/dev/null
}
seconds() { # COMMAND...
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

for ((r = 1; r <= rounds; ++r)); do
    for file in "$root/tests/velqserve/central_changes_before_schedules.sql" "$root/server/velqserve/central_changes.sql"; do
        name=$(basename "$file" .sql)
        list "$file" 100000
        for i in 1 2; do
            echo "$name update-100000 $(seconds psql -q -c 'UPDATE products SET price = price + 1')"
        done
        list "$file" 500000
        for i in 1 2; do
            rm -f "$work"/copy.db*
            echo "$name sync-full-500000 $(seconds "$velqserve" sync --config "$work/store.conf" --full)"
        done
    done
done
