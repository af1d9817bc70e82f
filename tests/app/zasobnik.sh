#!/usr/bin/env bash
# The Polish edition in a real notification area: a virtual X server (Xvfb) with a
# stand-alone tray (trayer).  The icon appears and the window stays hidden; a left press
# shows the window and starts the terminal service (UDP port 1001 bound); a second left
# press hides it; "Zakończ" from the right-press menu ends the program and the icon
# leaves the tray.  Runs in a network namespace of its own (the port is then ours).
#   zasobnik.sh PROGRAM SIEC_SH
# Exit 77 (skipped) when Xvfb, trayer, xdotool or xwininfo is missing or not root.
set -euo pipefail
program=$1 siec=$2

if [ "${VQ_ZASOBNIK_WEWNATRZ:-}" != 1 ]; then
    for tool in Xvfb trayer xdotool xwininfo ss ip; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the test network namespace"; exit 77; }
    VQ_ZASOBNIK_WEWNATRZ=1 exec bash "$siec" run bash "$0" "$@"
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

fail() { echo "FAIL: $*"; exit 1; }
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

trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >"$work/trayer.log" 2>&1 &
pids+=($!)
wait_for 10 sh -c 'xwininfo -root -tree | grep -q "(\"panel\" \"trayer\")"' || fail "trayer did not start"

"$program" >"$work/program.log" 2>&1 &
app=$!
pids+=($app)
name=$(basename "$program")

# The icon: the program's window embedded into the tray's panel.
icon_line() { xwininfo -root -tree | grep -F "(\"$name\" \"$name\")" | grep -E ' 2[0-9]x2[0-9]\+' | head -n1; }
wait_for 10 sh -c "xwininfo -root -tree | grep -F '(\"$name\" \"$name\")' | grep -qE ' 2[0-9]x2[0-9]\\+'" \
    || fail "no icon in the notification area"
icon=$(icon_line | awk '{print $1}')
echo "icon window $icon: $(icon_line)"

main_visible() { xdotool search --onlyvisible --name '^VELQUARD NET$' >/dev/null 2>&1; }
port_bound() { ss -Hulnp 'sport = :1001' | grep -q "$name"; }

sleep 0.5
main_visible && fail "the main window is shown at start"
port_bound && fail "the terminal service runs before the window was opened"

# Left press: the window opens and its first activation starts the service.
xdotool mousemove --window "$icon" 8 8 click 1
wait_for 10 main_visible || fail "a left press did not show the main window"
wait_for 10 port_bound || fail "opening the window did not start the terminal service"
echo "window shown, service started"

# Left press again (after the double-click interval: a quick second press is a double
# click, which the icon ignores): hidden; the service keeps running.
sleep 1
xdotool mousemove --window "$icon" 8 8 click 1
wait_for 10 sh -c "! xdotool search --onlyvisible --name '^VELQUARD NET\$' >/dev/null 2>&1" \
    || fail "a second left press did not hide the main window"
port_bound || fail "hiding the window stopped the service"
echo "window hidden"

# Right press: the menu at the desktop's bottom-right corner; "Zakończ" ends the program.
sleep 1
xdotool mousemove --window "$icon" 8 8 click 3
menu_open() { xwininfo -root -tree | grep -F "(\"$name\" \"$name\")" | grep -qvE ' (1x1|3x3|2[0-9]x2[0-9])\+'; }
wait_for 10 menu_open || fail "a right press did not open the menu"
menu=$(xwininfo -root -tree | grep -F "(\"$name\" \"$name\")" | grep -vE ' (1x1|3x3|2[0-9]x2[0-9])\+' | head -n1)
echo "menu: $menu"
geometry=$(echo "$menu" | grep -oE '[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+' | head -n1)
read -r w h x y < <(echo "$geometry" | sed -E 's/([0-9]+)x([0-9]+)\+(-?[0-9]+)\+(-?[0-9]+)/\1 \2 \3 \4/')
[ $((x + w)) -ge 1020 ] && [ $((y + h)) -ge 764 ] || fail "the menu is not at the bottom-right corner ($geometry)"
xdotool key z
for ((i = 0; i < 100; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "\"Zakończ\" did not end the program"
wait "$app" && status=0 || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
xwininfo -root -tree | grep -qF "(\"$name\" \"$name\")" && fail "the icon is still in the tray"
port_bound && fail "the service still runs"
echo "PASS: icon, left press, service start, hide, menu, Zakończ"
