#!/usr/bin/env bash
# The two-host test network: a namespace for the PC and one for the terminals, joined
# by a veth pair.  The PC is 192.0.2.1; the whole range 198.18.0.0/15 is local in the
# terminals' namespace, so one process bound to 0.0.0.0:1001 there answers for every
# terminal address.  Neither range is ever routed anywhere else.
#
#   siec.sh up ID      create the network vq-ID-pc / vq-ID-term
#   siec.sh down ID    remove it (no error when it is gone already)
#   siec.sh run CMD... create a network with a fresh ID, run CMD in the PC's namespace
#                      with VQ_NS_PC, VQ_NS_TERM, VQ_PC_ADDR and VQ_TERM_GW set, remove
#                      the network when CMD ends (also on failure or a signal); exits 77
#                      (ctest's skip code here) when not run as root
#
# Needs root (CI runs as root).
set -euo pipefail

PC_ADDR=192.0.2.1
TERM_GW=192.0.2.2
TERM_RANGE=198.18.0.0/15

up() {
    local id=$1 pc="vq-$1-pc" term="vq-$1-term"
    ip netns add "$pc"
    ip netns add "$term"
    ip link add "vq${id}p" netns "$pc" type veth peer name "vq${id}t" netns "$term"
    ip -n "$pc" link set lo up
    ip -n "$term" link set lo up
    ip -n "$pc" addr add "$PC_ADDR/24" dev "vq${id}p"
    ip -n "$term" addr add "$TERM_GW/24" dev "vq${id}t"
    ip -n "$pc" link set "vq${id}p" up
    ip -n "$term" link set "vq${id}t" up
    ip -n "$pc" route add "$TERM_RANGE" via "$TERM_GW"
    ip -n "$term" route add local "$TERM_RANGE" dev lo
}

down() {
    local id=$1
    ip netns del "vq-$id-pc" 2>/dev/null || true
    ip netns del "vq-$id-term" 2>/dev/null || true
}

case "${1:-}" in
up) up "$2" ;;
down) down "$2" ;;
run)
    shift
    if [ "$(id -u)" -ne 0 ]; then
        echo "the test network needs root: skipped" >&2
        exit 77
    fi
    id=$(printf '%x%04x' $$ $((RANDOM)) | tail -c 9)
    trap 'down "$id"' EXIT
    trap 'exit 130' INT TERM
    up "$id"
    VQ_NS_PC="vq-$id-pc" VQ_NS_TERM="vq-$id-term" VQ_PC_ADDR=$PC_ADDR VQ_TERM_GW=$TERM_GW \
        ip netns exec "vq-$id-pc" "$@"
    ;;
*)
    echo "usage: $0 up ID | down ID | run COMMAND..." >&2
    exit 2
    ;;
esac
