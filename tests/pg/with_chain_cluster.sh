#!/usr/bin/env bash
# Runs a command next to a chain's central database as a chain runs it: a PostgreSQL
# primary, a hot standby made from it by pg_basebackup -R (streaming, hot_standby_feedback
# on) and PgBouncer in transaction mode in front of the standby, all started as an
# unprivileged user in a temporary folder, listening only on Unix sockets there, and
# removed again when the command ends, also on failure.
#
#   with_chain_cluster.sh COMMAND...   COMMAND sees VELQ_PG_URL (the primary),
#       VELQ_STANDBY_URL (the standby itself), VELQ_POOLER_URL (the standby through
#       PgBouncer), VELQ_PG_ADMIN_URL (the primary as the superuser), and
#       VELQ_CLUSTER_CTL: "VELQ_CLUSTER_CTL pooler-restart" restarts PgBouncer; and
#       VELQ_PRIMARY_PID, VELQ_STANDBY_PID, VELQ_POOLER_PID (the benchmark's CPU figures).
#   VELQ_CLUSTER_MAX_CONNECTIONS (60), VELQ_POOLER_MAX_CLIENTS (200), VELQ_POOLER_POOL_SIZE
#   (4): sizes for the benchmark's thousand stores.
#
# Exits 77 (ctest's skip code here) when PostgreSQL or PgBouncer is not installed.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "PostgreSQL is not installed (package postgresql-15): skipped" >&2
    exit 77
fi
pgbouncer=$(command -v pgbouncer || ls /usr/sbin/pgbouncer 2>/dev/null || true)
if [ -z "$pgbouncer" ]; then
    echo "PgBouncer is not installed (package pgbouncer): skipped" >&2
    exit 77
fi

# The servers refuse to run as root: they run as this user, or as nobody when we are root.
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
else
    as_user=()
fi

dir=$(mktemp -d /tmp/velq-chain.XXXXXX)
chmod 755 "$dir"
[ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir"
primary_port=5432 standby_port=5433 pooler_port=6432

cleanup() {
    [ -f "$dir/pgbouncer.pid" ] && kill "$(cat "$dir/pgbouncer.pid")" 2>/dev/null || true
    for d in standby primary; do
        "${as_user[@]}" "$bin/pg_ctl" -D "$dir/$d" -m immediate stop >/dev/null 2>&1 || true
    done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

run() { "${as_user[@]}" "$@"; }
fail() { echo "$1" >&2; cat "$2" >&2 || true; exit 1; }

run "$bin/initdb" -D "$dir/primary" -U postgres --auth=trust --no-sync -E UTF8 --locale=C.UTF-8 \
    >"$dir/initdb.log" 2>&1 || fail "initdb failed" "$dir/initdb.log"
cat >>"$dir/primary/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$dir'
port = $primary_port
fsync = off
wal_level = replica
max_wal_senders = 4
deadlock_timeout = '100ms'
max_connections = ${VELQ_CLUSTER_MAX_CONNECTIONS:-60}
shared_buffers = '${VELQ_CLUSTER_SHARED_BUFFERS:-128MB}'
CONF
echo "local replication all trust" >>"$dir/primary/pg_hba.conf"
run "$bin/pg_ctl" -D "$dir/primary" -l "$dir/primary.log" -w -t 30 start >/dev/null ||
    fail "the primary did not start" "$dir/primary.log"
run "$bin/psql" -h "$dir" -p "$primary_port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q \
    -c "CREATE ROLE velquard LOGIN" -c "CREATE DATABASE velquard OWNER velquard" >/dev/null

run "$bin/pg_basebackup" -h "$dir" -p "$primary_port" -U postgres -D "$dir/standby" -R -X stream -c fast -N \
    >"$dir/basebackup.log" 2>&1 || fail "pg_basebackup failed" "$dir/basebackup.log"
cat >>"$dir/standby/postgresql.conf" <<CONF
port = $standby_port
hot_standby = on
hot_standby_feedback = on
CONF
run "$bin/pg_ctl" -D "$dir/standby" -l "$dir/standby.log" -w -t 30 start >/dev/null ||
    fail "the standby did not start" "$dir/standby.log"

# PgBouncer as Debian 12 ships it (1.18: no prepared statements across transactions),
# in transaction mode, on a Unix socket only (listen_addr empty: no TCP).
echo '"velquard" ""' >"$dir/userlist.txt"
cat >"$dir/pgbouncer.ini" <<CONF
[databases]
velquard = host=$dir port=$standby_port dbname=velquard
[pgbouncer]
listen_addr =
listen_port = $pooler_port
unix_socket_dir = $dir
auth_type = trust
auth_file = $dir/userlist.txt
pool_mode = transaction
default_pool_size = ${VELQ_POOLER_POOL_SIZE:-4}
max_client_conn = ${VELQ_POOLER_MAX_CLIENTS:-200}
server_reset_query =
ignore_startup_parameters = extra_float_digits
logfile = $dir/pgbouncer.log
pidfile = $dir/pgbouncer.pid
CONF
[ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir"/pgbouncer.ini "$dir"/userlist.txt
# A descriptor per client: room for the benchmark's stores.
ulimit -n "$(( ${VELQ_POOLER_MAX_CLIENTS:-200} * 2 + 100 > 1024 ? ${VELQ_POOLER_MAX_CLIENTS:-200} * 2 + 100 : 1024 ))" 2>/dev/null || true
run "$pgbouncer" -d -q "$dir/pgbouncer.ini" || fail "PgBouncer did not start" "$dir/pgbouncer.log"
for _ in $(seq 100); do [ -S "$dir/.s.PGSQL.$pooler_port" ] && break; sleep 0.05; done
[ -S "$dir/.s.PGSQL.$pooler_port" ] || fail "PgBouncer did not listen" "$dir/pgbouncer.log"

# The control script the command may call.
cat >"$dir/ctl" <<CTL
#!/usr/bin/env bash
set -e
case "\$1" in
pooler-restart)
    pid=\$(cat "$dir/pgbouncer.pid")
    kill "\$pid"
    for _ in \$(seq 100); do kill -0 "\$pid" 2>/dev/null || break; sleep 0.05; done
    ${as_user[*]} "$pgbouncer" -d -q "$dir/pgbouncer.ini"
    for _ in \$(seq 100); do [ -S "$dir/.s.PGSQL.$pooler_port" ] && exit 0; sleep 0.05; done
    exit 1 ;;
*) echo "usage: \$0 pooler-restart" >&2; exit 2 ;;
esac
CTL
chmod 755 "$dir/ctl"

export VELQ_PG_URL="postgresql://velquard@/velquard?host=$dir&port=$primary_port"
export VELQ_PG_ADMIN_URL="postgresql://postgres@/postgres?host=$dir&port=$primary_port"
export VELQ_STANDBY_URL="postgresql://velquard@/velquard?host=$dir&port=$standby_port"
export VELQ_POOLER_URL="postgresql://velquard@/velquard?host=$dir&port=$pooler_port"
export VELQ_CLUSTER_CTL="$dir/ctl"
VELQ_PRIMARY_PID=$(head -n 1 "$dir/primary/postmaster.pid")
VELQ_STANDBY_PID=$(head -n 1 "$dir/standby/postmaster.pid")
VELQ_POOLER_PID=$(cat "$dir/pgbouncer.pid")
export VELQ_PRIMARY_PID VELQ_STANDBY_PID VELQ_POOLER_PID
status=0
"$@" || status=$?
exit "$status"
