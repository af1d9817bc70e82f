#!/usr/bin/env bash
# The systemd unit of velqserve as cmake configures it for installation, rated by
# `systemd-analyze security --offline=true`: fails above 2.0 (exit 77 without the tool).
#   unit_security.sh UNIT_FILE
set -euo pipefail
unit=$1
bound=2.0
if ! command -v systemd-analyze >/dev/null; then
    echo "systemd-analyze is missing: skipped" >&2
    exit 77
fi
out=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1) || true
echo "$out" | grep -v '✓' || true
level=$(echo "$out" | sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
if [ -z "$level" ]; then
    echo "no exposure level in the output of systemd-analyze" >&2
    exit 1
fi
if awk -v l="$level" -v b="$bound" 'BEGIN { exit !(l > b) }'; then
    echo "exposure level $level is above $bound" >&2
    exit 1
fi
echo "exposure level $level (at most $bound)"
