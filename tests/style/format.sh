#!/bin/sh
# scripts/style's layout check; skipped (77) where clang-format is not installed.
if ! command -v clang-format-14 >/dev/null && ! command -v clang-format >/dev/null; then
    echo "clang-format not installed: skipped" >&2
    exit 77
fi
exec "$(dirname "$0")/../../scripts/style" --format-only
