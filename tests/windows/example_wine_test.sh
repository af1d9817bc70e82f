#!/usr/bin/env bash
# The kit's examples/windows_host.c, built with MinGW-w64 against the kit alone, under
# Wine beside the kit's 64-bit VELQUARD.DLL, run through scripts/sandbox (from a folder
# of its own, as an integrator runs it) against velqsim: it reads the status of the
# terminal named on its command line, prints a scanned barcode and shows it on the
# terminal's display, and Ctrl+C (Wine turns SIGINT into the console's Ctrl+C event)
# ends its message loop with status 0.
#   example_wine_test.sh KIT_FOLDER VELQSIM
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "needs root (the test network): skipped"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
kit=$(realpath "$1")
export VELQSIM=$(realpath "$2")
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine" ] || wine=$(command -v wine64)
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

work=$(mktemp -d /tmp/velquard-example.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINE=$wine
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
unset DISPLAY WAYLAND_DISPLAY

mkdir -p "$work/bin"
cp "$kit/x64/VELQUARD.DLL" "$work/bin/"
x86_64-w64-mingw32-gcc-posix -std=c11 -O2 -Wall -Wextra -Werror -I "$kit/include" "$kit/examples/windows_host.c" \
    -L "$kit/x64" -lVELQUARD -o "$work/bin/windows_host.exe"
"$wine" wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; exit 1; }
# The wine server holds the program's sockets: the one of wineboot, out here, must be gone
# before the host starts in the PC's namespace (else it binds port 1001 out here).
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w

cat >"$work/run.sh" <<'RUN'
#!/bin/sh
# In the PC's namespace, in the caller's folder.
cd bin
"$WINE" windows_host.exe 198.18.0.10 >../host.out 2>&1 & host=$!
for i in $(seq 100); do grep -q 'firmware VELQSIM' ../host.out && break; sleep 0.1; done
echo "scan 5901234123457" >"$VELQSIM_COMMANDS"
for i in $(seq 50); do grep -q 'line2="5901234123457' "$VELQSIM_LOG" && break; sleep 0.1; done
kill -INT $host
for i in $(seq 50); do kill -0 $host 2>/dev/null || break; sleep 0.1; done
if kill -0 $host 2>/dev/null; then
    kill $host
    echo "still running 5 s after Ctrl+C" >../ended
else
    wait $host
    echo "exit $?" >../ended
fi
cp "$VELQSIM_LOG" ../velqsim.log
RUN
chmod +x "$work/run.sh"
(cd "$work" && "$here/../../scripts/sandbox" -- ./run.sh) || { echo "FAIL scripts/sandbox ended with $?"; exit 1; }

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
grep -q '^198.18.0.10: status 0, flags 0x0E, firmware VELQSIM 2.00' "$work/host.out" || fail "no status line"
grep -q '^198.18.0.10: 5901234123457' "$work/host.out" || fail "the barcode was not printed"
grep -q 'display 198.18.0.10 line1="SCANNED: *" line2="5901234123457 *"' "$work/velqsim.log" ||
    fail "the barcode was not shown on the terminal's display"
[ "$(cat "$work/ended" 2>/dev/null)" = "exit 0" ] || fail "after Ctrl+C: $(cat "$work/ended" 2>/dev/null)"
if [ "$failures" -gt 0 ]; then
    echo "--- windows_host.exe"
    cat "$work/host.out"
    echo "--- velqsim"
    tail -20 "$work/velqsim.log"
    exit 1
fi
echo PASS
