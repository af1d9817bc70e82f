#!/bin/sh
# Writes help2man's include file for velq(1): a COMMANDS section with every command's
# own --help, and the examples of velq --help kept one a line (help2man would run them
# into one paragraph).   man_commands.sh VELQ OUTPUT
set -eu
velq=$1 out=$2
export LC_ALL=C.UTF-8
roff() { sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\&'/"; }
{
    echo "[COMMANDS]"
    for command in status read-display read-memory last-key last-barcode display write-memory fixed ad \
        ads-on ads-clear backlight scanner scanner-power sound listen discover apply; do
        echo ".SS $command"
        echo ".nf"
        "$velq" "$command" --help | roff
        echo ".fi"
    done
    # The lines after "Examples:" up to a blank line, without their indentation.
    echo "[=EXAMPLES]"
    echo ".nf"
    "$velq" --help | sed -n '/^Examples:/,/^$/{/^Examples:/d;/^$/d;s/^  //;p}' | roff
    echo ".fi"
} >"$out"
