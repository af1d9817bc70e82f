"""Runs tshark with the VELQUARD dissector over a capture and returns the fields asked
for, one dict per packet.  Multiple occurrences of a field come back comma-separated,
as tshark prints them."""
import os
import pathlib
import shutil
import subprocess
import sys

DISSECTOR = pathlib.Path(__file__).resolve().parents[2] / "tools" / "wireshark" / "velquard.lua"
SKIP = 77


def require_tshark():
    if shutil.which("tshark") is None:
        print("tshark is not installed (scripts/deps.sh installs it): skipped", file=sys.stderr)
        sys.exit(SKIP)


def run_tshark(capture, args, two_pass=True):
    """tshark's standard output and error; fails on a non-zero exit."""
    cmd = ["tshark", "-n", "-r", str(capture), "-X", f"lua_script:{DISSECTOR}"]
    if two_pass:
        cmd.append("-2")
    # the user's own plugins (an installed copy of the dissector would be loaded twice) and
    # preferences must not change what is tested: HOME points next to the capture
    home = pathlib.Path(capture).parent / "home"
    home.mkdir(exist_ok=True)
    env = dict(os.environ, HOME=str(home), WIRESHARK_CONFIG_DIR=str(home / "wireshark-config"))
    result = subprocess.run(cmd + list(args), capture_output=True, env=env)
    out = result.stdout.decode("utf-8", "replace")
    err = result.stderr.decode("utf-8", "replace")
    if result.returncode != 0:
        raise AssertionError(f"tshark failed ({result.returncode}): {err}")
    return out, err


def fields(capture, names, two_pass=True, display_filter=None):
    args = ["-T", "fields", "-E", "separator=\t", "-E", "occurrence=a", "-E", "aggregator=,"]
    for n in names:
        args += ["-e", n]
    if display_filter:
        args += ["-Y", display_filter]
    out, err = run_tshark(capture, args, two_pass)
    rows = []
    for line in out.splitlines():
        values = line.split("\t")
        values += [""] * (len(names) - len(values))
        rows.append(dict(zip(names, values)))
    return rows, err


def lua_errors(text):
    """Lines that tell of a Lua error or a dissector fault."""
    return [line for line in text.splitlines() if "Lua Error" in line or "dissector fault" in line.lower()]
