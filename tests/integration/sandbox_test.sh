#!/usr/bin/env bash
# scripts/sandbox end to end, called from a folder of the caller's own: COMMAND is a
# relative ./host.sh there, which runs the C example as the host; a barcode scanned
# through the commands pipe arrives at it; COMMAND's exit status comes back; nothing
# is left over.
#   sandbox_test.sh VELQSIM BARCODES_EXAMPLE
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root: skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
export VELQSIM=$1
example=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/host.sh" <<'HOST'
#!/bin/sh
# In the caller's folder: relative paths are its own.
pwd >where
"$1" >heard & host=$!
sleep 1
echo "scan 5901234123457" >"$VELQSIM_COMMANDS"
for i in $(seq 50); do grep -q 5901234123457 heard && break; sleep 0.1; done
kill $host
grep -q "rx 198.18.0.10 seq=20 cmd=06 kind=ack" "$VELQSIM_LOG" || exit 4
exit 5
HOST
chmod +x "$work/host.sh"
status=0
(cd "$work" && "$here/../../scripts/sandbox" --firmware "SANDBOX TEST" -- ./host.sh "$example") || status=$?
[ -f "$work/where" ] || { echo "FAIL ./host.sh did not run in the caller's folder $work (status $status)"; exit 1; }
[ "$(cat "$work/where")" = "$work" ] || { echo "FAIL COMMAND ran in $(cat "$work/where"), not in $work"; exit 1; }
cat "$work/heard"
grep -q "^198.18.0.10: 5901234123457$" "$work/heard" || { echo "FAIL the host heard no barcode"; exit 1; }
[ "$status" -eq 5 ] || { echo "FAIL exit status $status, expected COMMAND's 5"; exit 1; }
echo PASS
