#!/usr/bin/env bash
# Renders what tshark shows of a capture, with the dissector, as a PNG (the picture
# in docs/protocol.md): the packet list of frames FIRST..LAST and the tree of frame DETAIL.
#   screenshot.sh CAPTURE OUT.png FIRST LAST DETAIL
# A capture of real traffic comes from the live test, kept with a fourth argument:
#   tests/siec/siec.sh run python3 tests/wireshark/test_live_capture.py \
#       build/dev/tests/wireshark/wireshark_traffic build/dev/tools/velqsim/velqsim live.pcap
# Needs tshark and ImageMagick (scripts/deps.sh: VELQUARD_DOCS_PACKAGES).
set -euo pipefail
if [ $# -ne 5 ]; then
    echo "usage: $0 CAPTURE OUT.png FIRST LAST DETAIL" >&2
    exit 2
fi
capture=$1 out=$2 first=$3 last=$4 detail=$5
lua="$(cd "$(dirname "$0")" && pwd)/velquard.lua"
text=$(mktemp)
trap 'rm -f "$text"' EXIT

# The commands as a reader would type them next to the capture, and what they print.
list_filter="frame.number >= $first && frame.number <= $last"
tree_filter="frame.number == $detail"
{
    echo "\$ tshark -r $(basename "$capture") -X lua_script:velquard.lua -2 -Y '$list_filter'"
    tshark -r "$capture" -X lua_script:"$lua" -2 -Y "$list_filter" 2>/dev/null
    echo
    echo "\$ tshark -r $(basename "$capture") -X lua_script:velquard.lua -2 -O velquard -Y '$tree_filter'"
    tshark -r "$capture" -X lua_script:"$lua" -2 -O velquard -Y "$tree_filter" 2>/dev/null | grep -v '^\s*$'
} > "$text"

# One -annotate per line (ImageMagick's label: mangles long texts); annotate drops
# leading blanks, so they become no-break spaces, and reads backslash and percent
# escapes, so those are doubled.  DejaVu Sans Mono at 15 points
# is 9 pixels a character and 19 a line.
args=()
y=28
widest=0
while IFS= read -r line; do
    body=${line#"${line%%[! ]*}"}
    indent=$(( ${#line} - ${#body} ))
    escaped=$(printf '%*s' "$indent" '' | sed 's/ /\xc2\xa0/g')$body
    escaped=${escaped//\\/\\\\}
    escaped=${escaped//%/%%}
    args+=(-annotate "+18+$y" "$escaped")
    y=$((y + 19))
    [ ${#line} -gt "$widest" ] && widest=${#line}
done < "$text"
/usr/bin/convert -size "$((widest * 9 + 40))x$((y + 6))" xc:'#101418' -font DejaVu-Sans-Mono -pointsize 15 \
    -fill '#d8dee9' "${args[@]}" -depth 8 "$out"
echo "$out"
