#!/usr/bin/env bash
# usage: package_test.sh SOURCE_DIR CACHE_DIR
# Builds the Debian packages with scripts/package, installs them with apt into a clean
# Debian 12 root made by mmdebstrap from the mirror this machine's apt uses, and tries
# them there: velq, velqserve import and lookup of Polish names as the service's user, the
# Python package, a host built against the dev package, the dissector in tshark, the
# unit.  The root (with the packages' dependencies installed) is kept in CACHE_DIR as a
# tarball, keyed by its package list and the day.  Needs root; exit 77 otherwise.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
cache_dir=$2

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "needs root (chroot, mounts)"
for tool in dpkg-buildpackage dh lintian mmdebstrap unshare chroot; do
    command -v "$tool" >/dev/null || skip "$tool is missing (scripts/deps.sh: VELQUARD_PACKAGE_PACKAGES)"
done

mkdir -p "$cache_dir"
cache_dir=$(cd "$cache_dir" && pwd)
work=$(mktemp -d "$cache_dir/run.XXXXXX")
root=$work/root
cleanup() {
    # The mounts live in a private namespace; refuse to delete through one that stayed.
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        echo "error: mounts left under $root; not removing it" >&2
        return
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# 1. The packages.
started=$(date +%s)
VELQUARD_PACKAGE_NO_INSTALL=1 "$source_dir/scripts/package" --out "$work/debs"
build_seconds=$(($(date +%s) - started))

# 2. A clean root: the mirror and suites of this machine's apt sources.
apt_sources() { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources \
    2>/dev/null | grep -v '^[[:space:]]*#' || true; }
mirror=$(apt_sources | grep -oE 'https?://[^ ]+/debian/?( |$)' | head -n 1 | tr -d ' ' || true)
security=$(apt_sources | grep -oE 'https?://[^ ]+/debian-security/?( |$)' | head -n 1 | tr -d ' ' || true)
[ -n "$mirror" ] || { echo "error: no Debian mirror in /etc/apt/sources.list*" >&2; exit 1; }
sources=("deb $mirror bookworm main" "deb $mirror bookworm-updates main")
[ -z "$security" ] || sources+=("deb $security bookworm-security main")

# What the packages depend on (first of each alternative), and the tools the checks use.
own=" $(for deb in "$work"/debs/*.deb; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')"
wanted=$(for deb in "$work"/debs/*.deb; do dpkg-deb -f "$deb" Depends; done |
    tr ',' '\n' | sed -E 's/\|.*//; s/\(.*\)//; s/:any//; s/ //g' | grep -v '^$' |
    while read -r p; do [[ "$own" == *" $p "* ]] || echo "$p"; done)
tools="apt-utils bash-completion gcc libc6-dev man-db pkg-config python3 systemd tshark"
packages=$(printf '%s\n' $wanted $tools | sort -u | tr '\n' ',' | sed 's/,$//')
key=$(printf '%s\n' "$packages" "${sources[@]}" | sha256sum | cut -c1-16)
tarball=$cache_dir/bookworm-$(date -u +%Y%m%d)-$key.tar
started=$(date +%s)
if [ -f "$tarball" ]; then
    echo "clean root: cached $tarball"
else
    rm -f "$cache_dir"/bookworm-*.tar
    echo "clean root: mmdebstrap from $mirror with $packages"
    partial=$cache_dir/partial-$key.tar
    rm -f "$partial"
    mmdebstrap --quiet --variant=apt --format=tar --include="$packages" bookworm "$partial" "${sources[@]}"
    mv "$partial" "$tarball"
fi
mkdir "$root"
tar -xf "$tarball" -C "$root"
root_seconds=$(($(date +%s) - started))

# 3. Install with apt and check, inside a private mount and PID namespace.
mkdir -p "$root/tmp/debs"
cp "$work"/debs/*.deb "$root/tmp/debs/"
cp "$source_dir/tests/package/in_root.sh" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() {
    unshare --mount --pid --fork --propagation private sh -c '
        root=$1; shift
        mount -t proc proc "$root/proc" && mount --rbind /dev "$root/dev" &&
            mount -t sysfs -o ro sysfs "$root/sys" && exec chroot "$root" "$@"' sh "$root" "$@"
}
started=$(date +%s)
in_root env DEBIAN_FRONTEND=noninteractive sh -c \
    'apt-get update -q && apt-get install -y -q --no-install-recommends /tmp/debs/*.deb'
install_seconds=$(($(date +%s) - started))
started=$(date +%s)
in_root env LC_ALL=C.UTF-8 bash /tmp/in_root.sh
check_seconds=$(($(date +%s) - started))

echo "package.debian: build ${build_seconds} s (scripts/package, lintian included), clean root" \
    "${root_seconds} s, apt install ${install_seconds} s, checks ${check_seconds} s"
