#!/bin/sh
# Makes velqserve(1) with help2man: the program's --help without its footer, every
# command's own --help (preformatted), the exit status of the footer, and the sections no
# --help holds (CSV files, configuration, signals, files: man/velqserve.h2m).
#   man_page.sh VELQSERVE STATIC_INCLUDE WORK_DIR OUTPUT
set -eu
velqserve=$1 static=$2 work=$3 out=$4
export LC_ALL=C.UTF-8
roff() { sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\&'/"; }
no_footer() { sed '/^Exit status:/,$d'; }
mkdir -p "$work"
# help2man asks this stand-in, which gives the help without the footer.
cat >"$work/velqserve" <<WRAPPER
#!/bin/sh
if [ "\${1:-}" = --help ]; then
    "$velqserve" --help | sed '/^Exit status:/,\$d'
else
    exec "$velqserve" "\$@"
fi
WRAPPER
chmod +x "$work/velqserve"
{
    echo "[COMMANDS]"
    for command in run import lookup export push sync report report:not-found report:top; do
        words=$(echo "$command" | tr : ' ')
        echo ".SS $words"
        echo ".nf"
        # shellcheck disable=SC2086 # a command of two words
        "$velqserve" $words --help | no_footer | roff
        echo ".fi"
    done
    # The footer's exit status lines up to the blank line after them.
    echo "[EXIT STATUS]"
    echo ".nf"
    "$velqserve" --help | sed -n '/^Exit status:/,/^$/{/^Exit status:/d;/^$/d;s/^  //;p}' | roff
    echo ".fi"
} >"$work/commands.h2m"
help2man --locale=C.UTF-8 --no-info --section=1 "--name=price-lookup server for VELQUARD NET price checkers" \
    --include="$work/commands.h2m" --include="$static" --output="$out" "$work/velqserve"
