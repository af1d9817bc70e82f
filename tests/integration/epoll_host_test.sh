#!/usr/bin/env bash
# The epoll example against velqsim: a barcode through the library's descriptor, the
# status asked on the host's own timer more than once, and a clean stop on SIGTERM.
#   epoll_host_test.sh VELQSIM EPOLL_EXAMPLE
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
export VELQSIM=$1
example=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$here/../../scripts/sandbox" --firmware "EPOLL TEST" -- sh -c '
    "$0" 198.18.0.10 1 >"$1" & host=$!
    sleep 1
    echo "scan 5901234123457" >"$VELQSIM_COMMANDS"
    for i in $(seq 50); do
        [ "$(grep -c "firmware EPOLL TEST" "$1")" -ge 3 ] && grep -q 5901234123457 "$1" && break
        sleep 0.1
    done
    kill -TERM $host
    wait $host' "$example" "$out" || status=$?
cat "$out"
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
grep -q "^198.18.0.10: barcode 5901234123457$" "$out" || fail "no barcode"
[ "$(grep -c "^198.18.0.10: status [0-9], flags 0x[0-9A-F][0-9A-F], firmware EPOLL TEST$" "$out")" -ge 3 ] ||
    fail "fewer than three status replies on the host's timer"
grep -q "^signal 15: stopping$" "$out" || fail "no clean stop"
[ "$status" -eq 0 ] || fail "exit status $status"
[ "$failures" -eq 0 ] && echo PASS || exit 1
