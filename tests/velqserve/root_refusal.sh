#!/usr/bin/env bash
# Root and the service's state folder.  As root, run, import and sync refuse in a folder
# that belongs to another user (the service's): exit 8, the runuser line to use printed,
# nothing written there; that line, run as printed, works.  In a folder of root's own
# they go ahead.  A permission error names the user and gives the system's reason.
#   root_refusal.sh VELQSERVE DEMO_CSV        (as root; exits 77, skipped, otherwise)
set -euo pipefail
serve=$(realpath "$1") # as the printed line names it
demo=$2
if [ "$(id -u)" != 0 ] || ! command -v runuser >/dev/null || ! id nobody >/dev/null 2>&1; then
    echo "needs root, runuser and the user nobody: skipped" >&2
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
install -m 644 "$demo" "$work/prices.csv"
state=$work/state
mkdir "$state"
"$serve" import "$work/prices.csv" --db "$state/velqserve.db" 2>/dev/null || fail "import as root into root's folder"
chown -R nobody: "$state"
printf '[server]\ndatabase = %s/velqserve.db\nidle_seconds = 0\n' "$state" >"$work/velqserve.conf"
before=$(ls -lnA --time-style=full-iso "$state")

# Each refused with the line that runs it as the folder's owner, word for word.
refused() { # what, then the arguments
    local what=$1 rc=0
    shift
    "$serve" "$@" >"$work/out" 2>"$work/err" || rc=$?
    [ "$rc" = 8 ] || fail "$what: exit $rc, not 8: $(cat "$work/err")"
    local line="  runuser -u nobody -- $serve $*"
    grep -qxF -- "$line" "$work/err" || fail "$what: no line '$line' in: $(cat "$work/err")"
    grep -qE "$state(/velqserve(-copy)?\.db)? belongs to nobody" "$work/err" || fail "$what: the owner is not named: $(cat "$work/err")"
}
refused run run --config "$work/velqserve.conf"
refused import import "$work/prices.csv" --db "$state/velqserve.db"
refused sync sync --config "$work/velqserve.conf" --db postgresql://velq@127.0.0.1:9/none
[ "$(ls -lnA --time-style=full-iso "$state")" = "$before" ] || fail "a refused command changed the folder"

# The printed line works (and the files stay the service user's).
"$serve" import "$work/prices.csv" --db "$state/velqserve.db" 2>"$work/err" || true
line=$(sed -n 's/^  runuser/runuser/p' "$work/err")
sh -c "$line" 2>"$work/err" || fail "the printed line failed: $line: $(cat "$work/err")"
grep -q "imported" "$work/err" || fail "the printed line imported nothing: $(cat "$work/err")"
# Commands that only read still run as root (SQLite gives the files it makes beside the
# database, its -wal and -shm, the database's owner).
"$serve" lookup 5901234100007 --db "$state/velqserve.db" >/dev/null || fail "lookup as root"
"$serve" report not-found --db "$state/velqserve.db" >/dev/null || fail "report as root"
if find "$state" ! -user nobody | grep -q .; then
    fail "files of another user in the folder: $(find "$state" ! -user nobody)"
fi

# Permission problems as the service user: the file, the user and the reason.
install -m 600 "$demo" "$work/secret.csv"
as_nobody() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups "$serve" "$@"; }
rc=0
as_nobody import "$work/secret.csv" --db "$state/velqserve.db" 2>"$work/err" || rc=$?
[ "$rc" = 2 ] || fail "an unreadable file: exit $rc"
grep -qF "cannot read $work/secret.csv: Permission denied (velqserve runs as nobody)" "$work/err" ||
    fail "an unreadable file: $(cat "$work/err")"
mkdir "$work/roots"
rc=0
as_nobody import "$work/prices.csv" --db "$work/roots/velqserve.db" 2>"$work/err" || rc=$?
[ "$rc" = 1 ] || fail "a folder it cannot write: exit $rc"
grep -qF "$work/roots/velqserve.db: cannot open the database file: Permission denied (velqserve runs as nobody)" \
    "$work/err" || fail "a folder it cannot write: $(cat "$work/err")"
# A list left read-only by a run as root: the server says so, and whose the file is.
mkdir -m 1777 "$work/shared"
"$serve" import "$work/prices.csv" --db "$work/shared/velqserve.db" 2>/dev/null
as_nobody run --db "$work/shared/velqserve.db" 2>"$work/err" &
server=$!
for _ in $(seq 50); do grep -q "started\|error" "$work/err" && break; sleep 0.1; done
kill "$server" 2>/dev/null || true
wait "$server" || true
grep -qF "$work/shared/velqserve.db is read-only for nobody ($work/shared/velqserve.db belongs to root)" "$work/err" ||
    fail "a read-only list: $(cat "$work/err")"
echo "root refusal: ok"
