#!/usr/bin/env bash
# Runs a command next to a PostgreSQL server of its own: initdb into a temporary folder
# as an unprivileged user, the server listening only on a Unix socket in that folder
# (no TCP port), a database "velquard" owned by the user "velquard" (trust auth on the
# socket alone), and everything removed again when the command ends, also on failure.
#
#   with_postgres.sh COMMAND...     COMMAND sees PGHOST (the socket folder), PGPORT,
#                                   PGUSER, PGDATABASE and VELQ_PG_URL (a postgresql://
#                                   URL for libpq), and VELQ_PG_CTL: "VELQ_PG_CTL stop" /
#                                   "VELQ_PG_CTL start" stop and start the server mid-run
#
# Exits 77 (ctest's skip code here) when PostgreSQL 15 is not installed.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "PostgreSQL is not installed (package postgresql-15): skipped" >&2
    exit 77
fi

# The server refuses to run as root: it runs as this user, or as nobody when we are root.
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
    as_user=()
fi

dir=$(mktemp -d /tmp/velq-pg.XXXXXX)
chmod 755 "$dir"
[ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir"
port=5432
ctl="$dir/ctl"

cleanup() {
    "${as_user[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"${as_user[@]}" "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --no-sync -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }

# The control script the command may call to stop and start the server mid-run.
cat >"$ctl" <<CTL
#!/usr/bin/env bash
exec ${as_user[*]} "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-k $dir -c listen_addresses='' -p $port -c fsync=off" "\$1"
CTL
chmod 755 "$ctl"
"$ctl" start >/dev/null
"${as_user[@]}" "$bin/psql" -h "$dir" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
    -c "CREATE ROLE velquard LOGIN" -c "CREATE DATABASE velquard OWNER velquard" >/dev/null

export PGHOST=$dir PGPORT=$port PGUSER=velquard PGDATABASE=velquard VELQ_PG_CTL=$ctl
export VELQ_PG_URL="postgresql://velquard@/velquard?host=$dir&port=$port"
status=0
"$@" || status=$?
exit "$status"
