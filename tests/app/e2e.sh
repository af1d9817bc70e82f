#!/usr/bin/env bash
# Runs an end-to-end test program of the application in a fresh test network (the
# program in the PC's namespace, velqsim started by it in the terminals' namespace).
#   e2e.sh SIEC_SH VELQSIM PROGRAM
# Exit 77 (skipped) when not root: the test network needs network namespaces.
set -euo pipefail
siec=$1 velqsim=$2 program=$3
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the test network"; exit 77; }
command -v ip >/dev/null || { echo "SKIP: ip (iproute2) is missing"; exit 77; }
export QT_QPA_PLATFORM=offscreen VELQSIM="$velqsim"
exec bash "$siec" run "$program"
