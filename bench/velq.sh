#!/usr/bin/env bash
# velq's figures in the test network: discover of a /16 that holds 1,000 simulated
# terminals (at each given rate), and one display text to those 1,000 terminals.
#   tests/siec/siec.sh run bench/velq.sh BUILD_DIR [RATE...]      (default rate 200)
set -euo pipefail
build=$1
shift
rates=("$@")
[ ${#rates[@]} -gt 0 ] || rates=(200)
velq=$build/tools/velq/velq
velqsim=$build/tools/velqsim/velqsim
# 1,000 terminals in four blocks spread over 198.18.0.0/16.
terminals=198.18.0.1-198.18.0.250,198.18.64.1-198.18.64.250,198.18.128.1-198.18.128.250,198.18.255.1-198.18.255.250
ip netns exec "$VQ_NS_TERM" "$velqsim" --terminals "$terminals" --quiet </dev/null >/dev/null &
sim=$!
trap 'kill $sim 2>/dev/null || true' EXIT
sleep 1

now() { date +%s.%N; }
echo "discover of 198.18.0.0/16 (65,536 addresses, 1,000 terminals)"
for rate in "${rates[@]}"; do
    out=$(mktemp)
    start=$(now)
    "$velq" discover 198.18.0.0/16 --rate "$rate" >"$out" 2>/dev/null || true
    end=$(now)
    found=$(grep -c ' ok ' "$out" || true)
    printf '  rate %6s/s: %4d terminals found in %6.1f s (sending alone takes %.1f s)\n' \
        "$rate" "$found" "$(awk "BEGIN{print $end - $start}")" "$(awk "BEGIN{print 65536 / $rate}")"
    rm -f "$out"
done

echo "display to the 1,000 terminals (wall time of the whole velq run, 5 runs)"
for parallel in 64 1000; do
    times=()
    for run in 1 2 3 4 5; do
        out=$(mktemp)
        start=$(now)
        "$velq" --parallel "$parallel" display "Cena: 12,99 zł" --line2 "Dziękujemy" \
            198.18.0.1-250 198.18.64.1-250 198.18.128.1-250 198.18.255.1-250 >"$out"
        end=$(now)
        ok=$(grep -c ' ok ' "$out" || true)
        [ "$ok" -eq 1000 ] || echo "  run $run: only $ok of 1000 ok" >&2
        times+=("$(awk "BEGIN{printf \"%.3f\", $end - $start}")")
        rm -f "$out"
    done
    printf '  --parallel %4d: %s s\n' "$parallel" "${times[*]}"
done
