# Sourced by scripts/run, scripts/test and scripts/bench: installs the Debian packages
# that are missing (apt-get update once, then apt-get install -y).
velquard_install() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    echo "installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
}

# python3, python3-pytest and python3-mypy: the Python package velquard and its tests (python3-build,
# -setuptools, -wheel, -pip and -venv: its wheel and sdist, installed offline into a venv); CLI11,
# nlohmann-json and help2man: velq and velqserve; SQLite: velqserve; dpkg-dev: Debian's
# build flags (dpkg-buildflags) for the Release build of scripts/test.
VELQUARD_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config dpkg-dev libgtest-dev libgmock-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev iproute2 nftables fonts-liberation
    libcli11-dev nlohmann-json3-dev help2man python3 python3-pytest python3-mypy libsqlite3-dev
    python3-build python3-setuptools python3-wheel python3-pip python3-venv
    libpq-dev libcivetweb-dev prometheus-cpp-dev    # velqserve for chains: central list, HTTP, metrics
    postgresql-15 chromium                          # its tests: a PostgreSQL server, the page in a browser
    faketime                                        # and the real server at a chosen time (a price at its hour)
    pgbouncer                                       # and a pooler in transaction mode before a standby
    prometheus                                      # promtool: the alert rules checked and unit-tested
    systemd util-linux libcap2-bin)                 # systemd-analyze (the unit's rating, its start condition),
                                                    # setpriv (the service user), setcap (port 1001 by the file capability)
VELQUARD_GUI_TEST_PACKAGES=(xvfb xauth trayer x11-utils xdotool)
# scripts/run --prices: socat forwards the web page out of the PC's namespace to the desktop.
VELQUARD_RUN_PACKAGES=(socat)
# clang with its sanitizer and libFuzzer runtimes, for the fuzz target.
VELQUARD_FUZZ_PACKAGES=(clang libclang-rt-14-dev libfuzzer-14-dev)
# MinGW-w64 and Wine, for VELQUARD.DLL and its tests; CLI11 and nlohmann-json (header-only)
# for velq.exe; llvm-14 for llvm-dlltool (the MSVC import libraries of the Windows kit), clang-14
# and lld-14 to link a program against them as Visual C++ does; groff-base for the kit's
# reference (velquard(3) as text); xvfb for the Wine test of velqtest.exe (its windows
# need an X server).
VELQUARD_WINDOWS_PACKAGES=(mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine64 wine python3
    libcli11-dev nlohmann-json3-dev llvm-14 clang-14 lld-14 groff-base xvfb)
# tshark (and dumpcap, from wireshark-common) for the dissector's tests.  wireshark-common
# asks whether non-superusers may capture; non-interactive installs keep its default (no):
# the tests that capture run as root.
VELQUARD_WIRESHARK_PACKAGES=(tshark)
# clang-format and clang-tidy 14 for scripts/style (and the style test, skipped without
# clang-format); clang-tidy brings clang-apply-replacements-14 along.
VELQUARD_STYLE_PACKAGES=(clang-format clang-tidy)
# ImageMagick, only for tools/wireshark/screenshot.sh (docs/protocol.md's picture of tshark).
VELQUARD_DOCS_PACKAGES=(imagemagick)
# scripts/package and its test (label package): debhelper, lintian, and mmdebstrap for
# the clean Debian root that the packages are installed into.
VELQUARD_PACKAGE_PACKAGES=(debhelper dh-python dpkg-dev fakeroot lintian mmdebstrap)
