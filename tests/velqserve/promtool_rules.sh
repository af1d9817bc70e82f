#!/usr/bin/env bash
# The alert rules of packaging/prometheus: valid (promtool check rules) and alerting as
# their unit tests expect (promtool test rules).  Exits 77 (skipped) without promtool
# (Debian package prometheus).
#   promtool_rules.sh PACKAGING_PROMETHEUS_FOLDER
set -euo pipefail
if ! command -v promtool >/dev/null; then
    echo "promtool is not installed (package prometheus): skipped" >&2
    exit 77
fi
cd "$1"
promtool check rules velqserve-rules.yml
promtool test rules velqserve-rules.test.yml
