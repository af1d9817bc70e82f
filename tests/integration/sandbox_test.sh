#!/usr/bin/env bash
# scripts/sandbox end to end: the C example as the host, a barcode scanned through the
# commands pipe arrives at it, COMMAND's exit status comes back, nothing is left over.
#   sandbox_test.sh VELQSIM BARCODES_EXAMPLE
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
export VELQSIM=$1
example=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$here/../../scripts/sandbox" --firmware "SANDBOX TEST" -- sh -c '
    "$0" >"$1" & host=$!
    sleep 1
    echo "scan 5901234123457" >"$VELQSIM_COMMANDS"
    for i in $(seq 50); do grep -q 5901234123457 "$1" && break; sleep 0.1; done
    kill $host
    grep -q "rx 198.18.0.10 seq=20 cmd=06 kind=ack" "$VELQSIM_LOG" || exit 4
    exit 5' "$example" "$out" || status=$?
cat "$out"
grep -q "^198.18.0.10: 5901234123457$" "$out" || { echo "FAIL the host heard no barcode"; exit 1; }
[ "$status" -eq 5 ] || { echo "FAIL exit status $status, expected COMMAND's 5"; exit 1; }
echo PASS
