#!/usr/bin/env bash
# The Windows host test under Wine, run in the PC's namespace of the test network:
#   tests/siec/siec.sh run tests/windows/wine_test.sh HOST_EXE DLL VELQSIM
# velqsim plays the terminal 198.18.0.10 in the terminals' namespace, bound to that
# address alone, so that 198.18.0.11 and .12 answer every datagram with ICMP "port
# unreachable".  Wine gets a fresh prefix that is removed at the end, and no display.
# The host's exit status is the number of failed checks.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
host_exe=$(realpath "$1")
dll=$(realpath "$2")
velqsim=$(realpath "$3")
: "${VQ_NS_TERM:?run me through tests/siec/siec.sh run}"

terminal=198.18.0.10
refusing="198.18.0.11 198.18.0.12"
# Debian's wine64 package puts its programs here; elsewhere they are on the PATH.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

work=$(mktemp -d /tmp/velquard-wine.XXXXXX)
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The host loads VELQUARD.DLL by name from its own folder.
mkdir -p "$work/bin"
cp "$host_exe" "$work/bin/velquard_host.exe"
cp "$dll" "$work/bin/VELQUARD.DLL"

unset DISPLAY WAYLAND_DISPLAY
# warn+heap: Wine's heap checks, which also spoil freed memory, so that a use after free
# in the library shows as a crash rather than passing by luck.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all,warn+heap WINEDLLOVERRIDES="mscoree,mshtml="
started=$(date +%s)
"$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
echo "wine prefix ready in $(($(date +%s) - started)) s"

ip netns exec "$VQ_NS_TERM" "$velqsim" --headless --terminals "$terminal" --bind "$terminal" \
    --script "$here/terminal.vqs" >"$work/velqsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^ready ' "$work/velqsim.log" && break
    sleep 0.1
done
grep -q '^ready ' "$work/velqsim.log" || { echo "velqsim did not start"; cat "$work/velqsim.log"; exit 1; }

# ICMP "destination unreachable" messages that reached this namespace so far.
unreachables() { awk '/^Icmp:/ { if (!n++) split($0, name); else for (i in name) if (name[i] == "InDestUnreachs") print $i }' /proc/net/snmp; }
icmp_before=$(unreachables)

status=0
(cd "$work/bin" && timeout 120 "$wine" velquard_host.exe "$terminal" $refusing) || status=$?

# The refusals did come: the barcodes after them show that they left the reading alone.
icmp=$(($(unreachables) - icmp_before))
echo "ICMP port unreachable messages received: $icmp"
if [ "$icmp" -lt 1 ]; then
    echo "FAIL no ICMP refusal reached the PC: the check of reading after one tested nothing"
    status=1
fi
if [ "$status" -ne 0 ]; then
    echo "velquard_host.exe ended with status $status"
    echo "--- velqsim output"
    cat "$work/velqsim.log"
fi
exit "$status"
