#!/usr/bin/env python3
"""The dissector over a capture of real traffic: dumpcap records the PC's side while
the real library (the traffic program) talks to velqsim, then tshark's fields must name
every request and terminal frame with the values that were sent, link the answers,
the retransmissions and the timeout, and mark the junk and the split frames.

Run in the test network:  siec.sh run test_live_capture.py TRAFFIC VELQSIM [KEEP.pcap]"""
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from tshark_fields import fields, lua_errors, require_tshark  # noqa: E402

PC = "192.0.2.1"
TERMINAL = "198.18.0.10"
PROBE_TO = "192.0.2.2"  # the terminals' side of the test network; no terminal there
PCAP_HEADER = 24
FIELDS = [
    "frame.number", "ip.src", "velquard.kind", "velquard.seq", "velquard.text", "velquard.text_number",
    "velquard.display_time", "velquard.attribute", "velquard.sound_or", "velquard.sound_add", "velquard.start",
    "velquard.cursor", "velquard.bank", "velquard.setting", "velquard.barcode", "velquard.key",
    "velquard.connection_test", "velquard.status_digit", "velquard.flags.words", "velquard.firmware",
    "velquard.display_text", "velquard.memory_text", "velquard.response_in", "velquard.request_in",
    "velquard.rtt", "velquard.rtt_last", "velquard.retransmission_of", "velquard.retransmitted_in",
    "velquard.unanswered", "velquard.acknowledges", "velquard.ack_in", "velquard.junk", "velquard.partial",
    "velquard.continues_in", "velquard.continuation_of", "velquard.fault",
]


def record(traffic, velqsim, capture):
    """Runs the traffic program while dumpcap records; the program's exit status."""
    dumpcap = subprocess.Popen(["dumpcap", "-q", "-P", "-i", "any", "-f", "udp port 1001", "-w", str(capture)],
                               stderr=subprocess.PIPE, text=True)
    try:
        line = ""
        deadline = time.monotonic() + 10
        while "Capturing on" not in line and time.monotonic() < deadline and dumpcap.poll() is None:
            line = dumpcap.stderr.readline()
        if "Capturing on" not in line:
            raise AssertionError(f"dumpcap did not start: {line}")
        # dumpcap says so before its socket takes packets: probe until one is in the file
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        while not capture.exists() or capture.stat().st_size <= PCAP_HEADER:
            if time.monotonic() > deadline:
                raise AssertionError("dumpcap records nothing")
            probe.sendto(b"capture probe", (PROBE_TO, 1001))
            time.sleep(0.1)
        probe.close()
        status = subprocess.run([traffic, velqsim], timeout=120).returncode
        time.sleep(0.3)  # the last datagrams into the file
    finally:
        dumpcap.send_signal(signal.SIGINT)
        try:
            dumpcap.wait(10)
        except subprocess.TimeoutExpired:
            dumpcap.kill()
            dumpcap.wait()
    return status


class Checks:
    def __init__(self, rows):
        self.rows, self.failures = rows, []

    def where(self, **conditions):
        """Rows whose fields equal the conditions (keys with __ for dots)."""
        return [r for r in self.rows
                if all(r.get("velquard." + k.replace("__", "."), r.get(k)) == v for k, v in conditions.items())]

    def one(self, what, rows):
        if len(rows) != 1:
            self.failures.append(f"{what}: {len(rows)} frames, expected one")
            return {}
        return rows[0]

    def check(self, what, ok, detail=""):
        if not ok:
            self.failures.append(f"{what} {detail}")


def answered(c, what, row, by_number):
    """The request was settled by a frame from the terminal that points back to it."""
    answer = by_number.get(row.get("velquard.response_in", ""), {})
    c.check(what, answer.get("velquard.request_in") == row["frame.number"] and answer["ip.src"] == TERMINAL,
            f"not settled: {row}")
    return answer


def main():
    require_tshark()
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    traffic, velqsim = sys.argv[1], sys.argv[2]
    if shutil.which("dumpcap") is None:
        print("dumpcap is missing (package wireshark-common)", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        capture = pathlib.Path(tmp) / "live.pcap"
        status = record(traffic, velqsim, capture)
        if status == 77:
            return 77
        if len(sys.argv) > 3:
            shutil.copy(capture, sys.argv[3])
        rows, err = fields(capture, FIELDS)
    by_number = {r["frame.number"]: r for r in rows}
    c = Checks(rows)
    c.check("traffic program", status == 0, f"exit status {status}")
    c.check("Lua errors", not lua_errors(err) and not any(r["velquard.fault"] for r in rows), err)

    # Every request, with what the library put in it; each one settled by the terminal.
    requests = {
        "display text": dict(text="Zażółć\\n\\n", sound_or="3"),
        "display text without clearing": dict(start="21", cursor="25", text="WORLD", sound_or="0"),
        "fixed text": dict(text_number="2", text="FIXED\\n"),
        "advertisement text": dict(text_number="0", display_time="5", attribute="1", text="ADVERT\\n"),
        "memory write": dict(bank="7", text="pamięć"),
        "memory read": dict(bank="7"),
        "scanner handling": dict(setting="1"),
        "scanner power": dict(setting="1"),
        "backlight": dict(setting="0"),
        "sound": dict(sound_add="5"),
        "advertisement texts on": dict(setting="1"),
    }
    for kind, values in requests.items():
        row = c.one(kind, c.where(kind=kind, retransmission_of="", **values))
        if row:
            answer = answered(c, kind, row, by_number)
            c.check(kind, answer.get("velquard.kind") in ("acknowledgement of a request", "memory reply"),
                    f"settled by {answer.get('velquard.kind')}")
    for kind in ("status request", "display read", "last key read", "last barcode read"):
        rows_of_kind = c.where(kind=kind, retransmission_of="")
        c.check(kind, len(rows_of_kind) >= 1, "missing")
        for row in rows_of_kind:
            answered(c, kind, row, by_number)

    # Every frame a terminal sends, as the library's callbacks saw it.
    display = "Zażółć" + " " * 14 + "WORLD" + " " * 15
    c.one("display reply", c.where(kind="display reply", display_text=display, cursor="25", continuation_of=""))
    c.one("memory reply", c.where(kind="memory reply", memory_text="pamięć"))
    status = c.where(kind="status reply", status_digit="0", firmware="WS FW 1.0",
                     flags__words="advertisement texts off, scanner handling on, scanner power on, backlight off")
    c.check("status reply", len(status) == 2, f"{len(status)} frames")
    c.one("key event", c.where(kind="key event", key="5"))
    c.one("last key reply", c.where(kind="last key reply", key="5"))
    c.one("connection test", c.where(kind="key event", key="X", connection_test="1"))
    c.one("barcode event", c.where(kind="barcode event", barcode="5901234123457"))
    c.one("last barcode reply", c.where(kind="last barcode reply", barcode="5901234123457"))
    for row in c.where(ip__src=TERMINAL):
        kind = row["velquard.kind"]
        if kind and kind != "acknowledgement of a request":
            acked = by_number.get(row["velquard.ack_in"], {})
            c.check(kind, acked.get("velquard.acknowledges") == row["frame.number"] and acked["ip.src"] == PC,
                    f"frame {row['frame.number']} not acknowledged by the library")

    # The retransmission that was answered, and the request that timed out.
    original = c.one("retransmitted sound", c.where(kind="sound", sound_add="9", retransmission_of=""))
    if original:
        again = c.where(kind="sound", sound_add="9", retransmission_of=original["frame.number"])
        c.check("retransmission", len(again) >= 1, "none")
        ack = answered(c, "retransmitted sound", original, by_number)
        if ack:
            c.check("round trip", float(ack["velquard.rtt"]) > float(ack["velquard.rtt_last"]) > 0,
                    f"{ack['velquard.rtt']} and {ack['velquard.rtt_last']} since the last transmission")
    timed_out = c.one("timed out", c.where(kind="backlight", setting="1", retransmission_of=""))
    if timed_out:
        c.check("timed out", timed_out["velquard.unanswered"] == "1" and
                len(timed_out["velquard.retransmitted_in"].split(",")) == 2, str(timed_out))

    # Junk in front of a barcode event and a status reply; split frames put together.
    junk = c.where(kind="barcode event", barcode="111")
    c.check("junk", len(junk) == 1 and junk[0]["velquard.junk"] != "", str(junk))
    c.check("junk status", any(r["velquard.junk"] for r in c.where(kind="status reply")), "no junk")
    for kind, values in (("barcode event", dict(barcode="222")), ("display reply", dict())):
        ends = [r for r in c.where(kind=kind, **values) if r["velquard.continuation_of"]]
        c.check(f"split {kind}", len(ends) >= 1, "no frame put together")
        for end in ends:
            first = by_number.get(end["velquard.continuation_of"], {})
            c.check(f"split {kind}", first.get("velquard.continues_in") == end["frame.number"], str(first))

    for line in c.failures:
        print("FAIL", line)
    print(f"{len(rows)} datagrams recorded, {len(c.failures)} failures")
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
