#!/bin/sh
# Writes help2man's include file for velq(1): a COMMANDS section with every command's
# own --help.   man_commands.sh VELQ OUTPUT
set -eu
velq=$1 out=$2
{
    echo "[COMMANDS]"
    for command in status read-display read-memory last-key last-barcode display write-memory fixed ad \
        ads-on ads-clear backlight scanner scanner-power sound listen discover apply; do
        echo ".SS $command"
        echo ".nf"
        "$velq" "$command" --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./'
        echo ".fi"
    done
} >"$out"
