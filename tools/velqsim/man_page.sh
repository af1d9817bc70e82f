#!/bin/sh
# Makes velqsim(1) with help2man from velqsim --help: the options as help2man lays them
# out, and the long sections after them (what a terminal does, headless commands, output
# lines, exit status) as preformatted sections, since help2man would run their tables
# and frame layouts into paragraphs.   man_page.sh VELQSIM WORK_DIR OUTPUT
set -eu
velqsim=$1 work=$2 out=$3
export LC_ALL=C.UTF-8
first_long='What a terminal does'
mkdir -p "$work"
# help2man asks this stand-in, which gives the help up to the long sections.
cat >"$work/velqsim" <<WRAPPER
#!/bin/sh
if [ "\${1:-}" = --help ]; then
    "$velqsim" --help | sed '/^$first_long/,\$d'
else
    exec "$velqsim" "\$@"
fi
WRAPPER
chmod +x "$work/velqsim"
# Each heading at the start of a line after a blank one opens a section named by its
# words before "(" or ":"; its text follows as it is, two blanks of indentation less.
"$velqsim" --help | sed -n "/^$first_long/,\$p" | awk '
    function roff(line) {
        gsub(/\\/, "\\e", line)
        if (line ~ /^[.'"'"']/) line = "\\&" line
        return line
    }
    /^[^ ]/ && blank {
        name = $0
        sub(/ *[(:].*/, "", name)
        if (open) print ".fi"
        print "[" toupper(name) "]"
        print ".nf"
        open = 1
        rest = $0
        sub(/^[^(:]*: */, "", rest)
        if ($0 ~ /^[^(:]*\(/) print roff($0)
        else if (rest != $0 && rest != "") print roff(rest)
        blank = 0
        next
    }
    { blank = ($0 == ""); sub(/^  /, ""); print roff($0) }
    BEGIN { blank = 1 }
    END { if (open) print ".fi" }' >"$work/velqsim.h2m"
help2man --locale=C.UTF-8 --no-info --section=1 \
    "--name=VELQUARD NET price-checker terminals in software, for people and for tests" \
    --include="$work/velqsim.h2m" --output="$out" "$work/velqsim"
