#!/usr/bin/env bash
# velqserve push to a server that binds port 1001 by the file capability, both run as an
# unprivileged user (nobody), push from a copy without the capability: the kernel hides
# such a server's /proc/PID/exe from that user, and push still finds and signals it by
# its pid file's lock.  A pid file that names another process gets that process nothing.
#   push_capability.sh VELQSERVE      (in the test network's PC namespace: siec.sh run)
set -euo pipefail
velqserve=$1
skip() { echo "skipped: $*" >&2; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "needs root (setcap, another user)"
command -v setcap >/dev/null || skip "setcap is missing (libcap2-bin)"

dir=$(mktemp -d /tmp/velqserve-cap.XXXXXX)
server=
sleeper=
cleanup() {
    [ -z "$server" ] || kill -9 "$server" 2>/dev/null || true
    [ -z "$sleeper" ] || kill -9 "$sleeper" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT
chmod 755 "$dir"
install -m 755 "$velqserve" "$dir/velqserve"
setcap cap_net_bind_service=+ep "$dir/velqserve" 2>/dev/null || skip "setcap does not work on $dir's file system"
install -d -o nobody -g nogroup "$dir/state"
db=$dir/state/velqserve.db
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)

"${as_nobody[@]}" "$dir/velqserve" run --db "$db" >"$dir/log" 2>&1 &
server=$!
for _ in $(seq 100); do
    grep -q 'info: started' "$dir/log" && break
    kill -0 "$server" 2>/dev/null || { cat "$dir/log" >&2; fail "the server with the capability did not start"; }
    sleep 0.1
done
grep -q 'info: started' "$dir/log" || { cat "$dir/log" >&2; fail "the server did not start within 10 s"; }
[ "$(cat "$db.pid")" = "$server" ] || fail "the pid file names $(cat "$db.pid"), not $server"
if "${as_nobody[@]}" readlink "/proc/$server/exe" >/dev/null 2>&1; then
    echo "note: this kernel shows /proc/$server/exe to its user; push is tried all the same"
fi

push() { "${as_nobody[@]}" "$velqserve" push --db "$db" 2>&1; }

echo "== push as the server's user, from a program without the capability"
out=$(push) || fail "push failed: $out"
echo "$out"
for _ in $(seq 50); do
    grep -q 'SIGHUP: sending the texts again' "$dir/log" && break
    sleep 0.1
done
grep -q 'SIGHUP: sending the texts again' "$dir/log" || { cat "$dir/log" >&2; fail "the server got no SIGHUP"; }

echo "== a pid file that names another process of the user: not signalled"
"${as_nobody[@]}" sleep 60 &
sleeper=$!
echo "$sleeper" >"$db.pid"
status=0
out=$(push) || status=$?
echo "$out"
[ "$status" -eq 6 ] || fail "push with a wrong process id: exit $status, not 6"
[[ $out == *"held by process $server"* ]] || fail "push did not name the lock's holder"
kill -0 "$sleeper" 2>/dev/null || fail "the process the pid file named was signalled"
echo "$server" >"$db.pid"

echo "== a stale pid file after a crash, naming a live process: no server"
kill -9 "$server"
wait "$server" 2>/dev/null || true
server=
echo "$sleeper" >"$db.pid"
status=0
out=$(push) || status=$?
echo "$out"
[ "$status" -eq 6 ] || fail "push after the crash: exit $status, not 6"
kill -0 "$sleeper" 2>/dev/null || fail "the process the stale pid file named was signalled"
echo "all checks passed"
