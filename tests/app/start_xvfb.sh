#!/usr/bin/env bash
# Both editions on a bare X server: Xvfb with no window manager and no notification
# area, so nothing but the program itself activates its window.  The English edition
# shows its window at start, the Polish edition too when it finds no notification area;
# each must start the terminal service (UDP port 1001 bound) without any click or key,
# and its main window must hold the input focus.  Runs in a network namespace of its
# own (the port is then ours).
#   start_xvfb.sh SIEC_SH PROGRAM...
# Exit 77 (skipped) when Xvfb, xdotool or ss is missing or not root.
set -euo pipefail
siec=$1
shift

if [ "${VQ_START_WEWNATRZ:-}" != 1 ]; then
    for tool in Xvfb xdotool ss ip; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the test network namespace"; exit 77; }
    # siec.sh may run its command elsewhere: hand it absolute paths.
    programs=()
    for program in "$@"; do programs+=("$(realpath "$program")"); done
    VQ_START_WEWNATRZ=1 exec bash "$siec" run bash "$(realpath "$0")" "$siec" "${programs[@]}"
fi

pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
work=$(mktemp -d)
trap cleanup EXIT

# On failure: what the X server shows and where its focus is, and the program's output.
fail() {
    echo "FAIL: $*"
    if [ -n "${DISPLAY:-}" ]; then
        echo "focus: $(xdotool getwindowfocus getwindowname 2>&1 || true)"
        echo "shown: $(xdotool search --onlyvisible --name 'VELQUARD' getwindowname %@ 2>&1 | tr '\n' '|' || true)"
    fi
    [ -f "$work/program.log" ] && cat "$work/program.log"
    exit 1
}
# wait_for SECONDS COMMAND...: retries the command every 0.1 s
wait_for() {
    local limit=$(( $1 * 10 )); shift
    for ((i = 0; i < limit; i++)); do "$@" && return 0; sleep 0.1; done
    return 1
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"

for program in "$@"; do
    name=$(basename "$program")
    port_bound() { ss -Hulnp 'sport = :1001' | grep -q "\"$name\""; }
    port_bound && fail "port 1001 is taken before $name started"

    started=$(date +%s%N)
    "$program" >"$work/program.log" 2>&1 &
    app=$!
    pids+=($app)
    # A program starts in a fraction of a second; the margin is for a loaded machine.
    wait_for 30 port_bound || fail "$name did not start the terminal service without a click"
    ms=$(( ($(date +%s%N) - started) / 1000000 ))
    focus=$(xdotool getwindowfocus getwindowname 2>/dev/null || true)
    case "$focus" in
    "VELQUARD NET" | "TEST VELQUARD NET") ;;
    *) fail "$name: the input focus is on \"$focus\", not on the main window" ;;
    esac
    echo "$name: service started without a click after $ms ms, focus on \"$focus\""

    kill "$app"
    wait "$app" 2>/dev/null || true
    wait_for 10 sh -c "! ss -Hulnp 'sport = :1001' | grep -q '\"$name\"'" || fail "$name did not end"
done
echo "PASS: $*"
