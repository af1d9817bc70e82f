#!/usr/bin/env bash
# The central server's CPU per check with nothing new: one client (pgbench) repeating a
# store's check for 10 s against 20,000 products and 50 batches, the backend's CPU read
# from /proc over 8 s of it.  Before: the check of commit f257f08 as a named prepared
# statement with its generic plan (as velqserve ran it then), and as an unnamed statement
# (what a pooler in transaction mode allows); now: one call of velq_changes_after(), as an
# unnamed statement (as velqserve runs it) and prepared.  Run by scripts/bench-chain check-cpu
# (inside tests/pg/with_postgres.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git -C "$root" show f257f08:server/velqserve/central_changes.sql >"$work/old_changes.sql"
sed 's/\\ir central_changes.sql/\\ir old_changes.sql/' "$root/server/velqserve/central_schema.sql" >"$work/old_schema.sql"
cp "$root/server/velqserve/central_schema.sql" "$root/server/velqserve/central_changes.sql" "$work/"
cat >"$work/old_check.sql" <<'SQL'
SELECT 0, greatest(coalesce((SELECT max(batch) FROM price_batches), 0), h.batch_upto), pg_snapshot_xmin(pg_current_snapshot())::text, pg_snapshot_xmax(pg_current_snapshot())::text, h.batch_upto, h.batch_upto_xid, NULL::text FROM price_change_horizon h UNION ALL (SELECT 1, batch, NULL, NULL, NULL, NULL, rows FROM price_batches WHERE batch > :top AND batch <= 9223372036854775807 AND zone IN ('', :z) ORDER BY batch LIMIT 20001) UNION ALL SELECT 1, batch, NULL, NULL, NULL, NULL, rows FROM price_batches WHERE xid >= :xmax::xid8 AND xid < :xmax::xid8 AND batch <= :top AND zone IN ('', :z);
SQL
cat >"$work/new_check.sql" <<'SQL'
SELECT kind, batch, xid, rows FROM velq_changes_after(:z, :top, 20000, 200000);
SQL
ticks() { local f; read -ra f <<<"$(sed 's/^.*) //' "/proc/$1/stat")"; echo $((f[11] + f[12])); }
measure() { # label schema check protocol options
    psql -q -c "DROP SCHEMA public CASCADE" -c "CREATE SCHEMA public" 2>/dev/null
    psql -q -v ON_ERROR_STOP=1 -f "$work/$2" >/dev/null
    psql -q -v ON_ERROR_STOP=1 -c "INSERT INTO products (barcode, name, price) SELECT 'B' || i, 'P', 100 FROM generate_series(1, 20000) i" \
        -c "ANALYZE products" >/dev/null
    for i in $(seq 50); do psql -q -c "UPDATE products SET price = price + 1 WHERE barcode = 'B$i'"; done
    local top xmax pid a b t0 t1 n
    top=$(psql -Atc "SELECT max(batch) FROM price_batches")
    xmax=$(psql -Atc "SELECT pg_snapshot_xmax(pg_current_snapshot())")
    PGOPTIONS="$5" pgbench -n -c 1 -T 10 -M "$4" -D top="$top" -D xmax="$xmax" -D z=north -f "$work/$3" >"$work/out" 2>&1 &
    sleep 1
    pid=$(psql -Atc "SELECT pid FROM pg_stat_activity WHERE application_name = 'pgbench'")
    a=$(ticks "$pid"); t0=$(date +%s.%N)
    sleep 8
    b=$(ticks "$pid"); t1=$(date +%s.%N)
    wait
    n=$(awk '/actually processed/ {print $NF}' "$work/out")
    awk -v label="$1" -v n="$n" -v ms="$(( (b - a) * 1000 / $(getconf CLK_TCK) ))" -v s="$(echo "$t1 - $t0" | bc)" \
        'BEGIN { printf "%-58s %7d checks/10 s, backend %.4f ms CPU per check\n", label, n, ms / (n * s / 10) }'
}
measure "before: named prepared statement, generic plan" old_schema.sql old_check.sql prepared "-c plan_cache_mode=force_generic_plan"
measure "before: unnamed statement" old_schema.sql old_check.sql extended ""
measure "now: velq_changes_after(), unnamed statement (velqserve)" central_schema.sql new_check.sql extended ""
measure "now: velq_changes_after(), named prepared statement" central_schema.sql new_check.sql prepared ""
