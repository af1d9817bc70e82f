#!/usr/bin/env python3
"""velq end to end in the test network: velqsim instances in the terminals' namespace
(three healthy terminals, one silent, one losing a quarter of what it receives), velq in
the PC's namespace.  Run by ctest through tests/siec/siec.sh:
    siec.sh run python3 e2e.py VELQ VELQSIM
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

VELQ = VELQSIM = None
NS_TERM = os.environ.get("VQ_NS_TERM", "")
HEALTHY = ["198.18.0.10", "198.18.0.11", "198.18.0.12"]
SILENT = "198.18.0.20"
LOSSY = "198.18.0.30"


def unquote(text):
    """A velqsim text ("..." with \\xHH, \\" and \\\\) as bytes."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if text[i + 1] == "x":
                out.append(int(text[i + 2:i + 4], 16))
                i += 4
                continue
            out.append(ord(text[i + 1]))
            i += 2
            continue
        out.append(ord(c))
        i += 1
    return bytes(out)


def fields(line):
    """key=value pairs of a velqsim line; quoted values as bytes."""
    result = {}
    for m in re.finditer(r'([\w.-]+)=("(?:[^"\\]|\\.)*"|\S+)', line):
        value = m.group(2)
        result[m.group(1)] = unquote(value[1:-1]) if value.startswith('"') else value
    return result


class Sim:
    """One velqsim process for one terminal address, driven by its headless commands."""

    def __init__(self, address, *extra):
        self.address = address
        self.lines = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", NS_TERM, VELQSIM, "--terminals", address, "--bind", address,
             "--firmware", "SIM " + address.split(".")[-1], *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda l: l.startswith("ready "), "ready")

    def _read(self):
        for raw in self.proc.stdout:
            with self.lock:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode("latin-1"))
        self.proc.stdin.flush()

    def wait(self, predicate, what, timeout=10, start=0):
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                for i in range(start, len(self.lines)):
                    if predicate(self.lines[i]):
                        return i, self.lines[i]
            time.sleep(0.01)
        raise AssertionError(f"velqsim {self.address}: no {what} line")

    def show(self):
        """The state, fixed, ad-text and bank lines of a fresh show."""
        mark = f"m{time.monotonic_ns()}"
        with self.lock:
            start = len(self.lines)
        self.command("show")
        self.command("mark " + mark)
        end, _ = self.wait(lambda l: l == "mark " + mark, "mark", start=start)
        with self.lock:
            return self.lines[start:end]

    def state(self):
        return fields(next(l for l in self.show() if l.startswith("state ")))

    def received(self):
        """Requests received so far (a show first: every line before it is in)."""
        self.show()
        with self.lock:
            return sum(1 for l in self.lines if l.startswith("rx "))

    def stop(self):
        self.command("quit")
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()


def velq(*args, timeout=60):
    return subprocess.run([VELQ, *args], capture_output=True, text=True, timeout=timeout)


def lines(result):
    return [l for l in result.stdout.splitlines() if l]


def columns(line):
    """ADDRESS, RESULT, DETAIL of a text line."""
    parts = re.split(r"\s{2,}", line, maxsplit=2)
    return parts + [""] * (3 - len(parts))


class Velq(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sims = {a: Sim(a) for a in HEALTHY}
        cls.sims[SILENT] = Sim(SILENT, "--silent")
        cls.sims[LOSSY] = Sim(LOSSY, "--drop-in", "25", "--seed", "7")

    @classmethod
    def tearDownClass(cls):
        for sim in cls.sims.values():
            sim.stop()

    def stored(self, sim):
        """The fixed texts {n: text} and advertisement texts {n: fields} a terminal holds."""
        shown = sim.show()
        fixed = {f["n"]: f["text"] for f in (fields(l) for l in shown if l.startswith("fixed "))}
        ads = {f["n"]: f for f in (fields(l) for l in shown if l.startswith("ad-text "))}
        return fixed, ads

    def assertLines(self, result, expected, status):
        """expected: {address: result}; the lines in target order."""
        got = [columns(l)[:2] for l in lines(result)]
        self.assertEqual(got, [[a, r] for a, r in expected], result.stdout + result.stderr)
        self.assertEqual(result.returncode, status, result.stderr)

    # Reads ----------------------------------------------------------------------------

    def test_status_text_and_json(self):
        r = velq("status", "198.18.0.10-12", SILENT, LOSSY)
        self.assertLines(r, [(a, "ok") for a in HEALTHY] + [(SILENT, "timeout"), (LOSSY, "ok")], 1)
        detail = columns(lines(r)[0])[2]
        self.assertRegex(detail, r'^status 0, advertisements (on|off), scanner (on|off), scanner power (on|off), '
                                 r'backlight (on|off), firmware "SIM 10"$')
        self.assertEqual(columns(lines(r)[3])[2], "no answer after three transmissions")

        r = velq("--json", "status", *HEALTHY)
        self.assertEqual(r.returncode, 0, r.stderr)
        objects = [json.loads(l) for l in lines(r)]
        self.assertEqual([o["address"] for o in objects], HEALTHY)
        self.assertEqual(objects[1]["firmware"], "SIM 11")
        self.assertEqual(objects[1]["status"], 0)
        self.assertEqual(set(objects[1]["flags"]), {"advertisements", "scanner", "scanner_power", "backlight",
                                                    "display_damaged", "battery_low"})
        # --json after the command works as well.
        self.assertEqual(json.loads(velq("status", SILENT, "--json").stdout)["result"], "timeout")

    def test_display_and_read_display(self):
        sim = self.sims["198.18.0.11"]
        r = velq("display", "Cena: 12,99 zł", "--line2", "Dziękujemy ñ", "198.18.0.11")
        self.assertLines(r, [("198.18.0.11", "ok")], 0)
        self.assertIn("'ñ' (U+00F1) is not in code page 852; sent as 'n'", r.stderr)
        state = sim.state()
        self.assertEqual(state["line1"], b"Cena: 12,99 z\x88".ljust(20))
        self.assertEqual(state["line2"], b"Dzi\xa9kujemy n".ljust(20))

        r = velq("--json", "read-display", "198.18.0.11")
        self.assertEqual(r.returncode, 0, r.stderr)
        o = json.loads(r.stdout)
        self.assertEqual(o["line1"].rstrip(), "Cena: 12,99 zł")
        self.assertEqual(o["line2"].rstrip(), "Dziękujemy n")
        self.assertEqual(o["cursor"], 0)
        self.assertEqual(columns(lines(velq("read-display", "198.18.0.11"))[0])[2],
                         '"Cena: 12,99 zł      " "Dziękujemy n        " cursor 0')

        r = velq("display", "X", "--at", "25", "--cursor", "26", "--sound", "2", "198.18.0.11")
        self.assertLines(r, [("198.18.0.11", "ok")], 0)
        state = sim.state()
        self.assertEqual(state["line2"][4:5], b"X")
        self.assertEqual(state["line1"], b"Cena: 12,99 z\x88".ljust(20), "written without clearing")
        self.assertEqual(state["cursor"], "26")
        self.assertEqual(state["sound"], "2")

    def test_memory_write_and_read(self):
        r = velq("write-memory", "42", "Zażółć", "198.18.0.12")
        self.assertLines(r, [("198.18.0.12", "ok")], 0)
        banks = [fields(l) for l in self.sims["198.18.0.12"].show() if l.startswith("bank ")]
        self.assertIn(("42", b"Za\xbf\xf3\xb3\xe6".ljust(128)), [(b["n"], b["text"]) for b in banks])
        r = velq("--json", "read-memory", "42", "198.18.0.12")
        o = json.loads(r.stdout)
        self.assertEqual((o["bank"], o["text"]), (42, "Zażółć".ljust(128)))
        r = velq("write-memory", "3", "m" * 130, "198.18.0.12")
        self.assertEqual(r.returncode, 0)
        self.assertIn("cut to 128", r.stderr)

    def test_last_key_and_last_barcode(self):
        sim = self.sims["198.18.0.10"]
        sim.command("scan 5901234123457")
        sim.command("key 7")
        sim.wait(lambda l: l.startswith("tx ") and "kind=key" in l, "key event")
        r = velq("last-key", "198.18.0.10")
        self.assertLines(r, [("198.18.0.10", "ok")], 0)
        self.assertEqual(columns(lines(r)[0])[2], 'key "7"')
        r = velq("--json", "last-barcode", "198.18.0.10")
        self.assertEqual(json.loads(r.stdout)["barcode"], "5901234123457")

    # Writes ---------------------------------------------------------------------------

    def test_settings_sound_and_texts(self):
        sim = self.sims["198.18.0.12"]
        for args, key, value in [(["backlight", "off"], "backlight", "0"), (["scanner", "off"], "scanner-handling", "0"),
                                 (["scanner-power", "off"], "scanner-power", "0"), (["sound", "5"], "sound", "5"),
                                 (["backlight", "on"], "backlight", "1"), (["scanner", "on"], "scanner-handling", "1"),
                                 (["scanner-power", "on"], "scanner-power", "1")]:
            r = velq(*args, "198.18.0.12")
            self.assertLines(r, [("198.18.0.12", "ok")], 0)
            self.assertEqual(sim.state()[key], value, args)

        self.assertLines(velq("fixed", "1", "AB", "198.18.0.12"), [("198.18.0.12", "ok")], 0)
        self.assertLines(velq("ad", "4", "Promocja", "--line2", "ł", "--seconds", "15", "--attr", "2", "198.18.0.12"),
                         [("198.18.0.12", "ok")], 0)
        fixed, ads = self.stored(sim)
        self.assertEqual(fixed["1"], b" " * 9 + b"AB" + b" " * 9)
        self.assertEqual(ads["3"]["text"], b"Promocja".ljust(20) + b"\x88".ljust(20))
        self.assertEqual((ads["3"]["time"], ads["3"]["attr"]), ("15", "2"))

        self.assertLines(velq("ads-on", "198.18.0.12"), [("198.18.0.12", "ok")], 0)
        self.assertEqual(sim.state()["ads"], "1")
        r = velq("ads-clear", "198.18.0.12", SILENT)
        self.assertLines(r, [("198.18.0.12", "ok"), (SILENT, "timeout")], 1)
        self.assertEqual(columns(lines(r)[1])[2], "no answer after three transmissions at request 1 of 10 (advertisement text 1)")
        self.assertEqual([l for l in sim.show() if l.startswith("ad-text ")], [])

    def test_apply_texts_files_to_three_terminals(self):
        d = os.environ.get("TMPDIR", "/tmp")
        sta = os.path.join(d, f"velq-e2e-{os.getpid()}.sta")
        rek = os.path.join(d, f"velq-e2e-{os.getpid()}.rek")
        with open(sta, "wb") as f:
            f.write(b"[teksty stale]\r\nIP=198.18.0.10\r\ntekst0=VELQUARD NET\r\ntekst1=\xb9\xc6\r\ntekst2=ABC\r\n"
                    b"tekst3=     Z SERWEREM\r\n")
        with open(rek, "wb") as f:
            f.write(b"[teksty reklamowe]\r\nIP=198.18.0.10\r\ntekst11=Promocja\r\ntekst12=\xb3ososia\r\n"
                    b"tekst31=   \r\nczas1=5\r\nczas2=0\r\nczas3=7\r\nczas4=150\r\n")
        try:
            r = velq("apply", sta, "198.18.0.10-12")
            self.assertLines(r, [(a, "ok") for a in HEALTHY], 0)
            self.assertEqual(columns(lines(r)[0])[2], "4 fixed texts written")
            r = velq("--json", "apply", rek, *HEALTHY)
            self.assertEqual([json.loads(l)["result"] for l in lines(r)], ["ok"] * 3, r.stderr)
            for address in HEALTHY:
                fixed, ads = self.stored(self.sims[address])
                self.assertEqual(fixed["0"], b"    VELQUARD NET    ")
                self.assertEqual(fixed["1"], b" " * 9 + b"\xa5\x8f" + b" " * 9)
                self.assertEqual(fixed["2"], b" " * 8 + b"ABC" + b" " * 9)
                self.assertEqual(fixed["3"], b" " * 5 + b"Z SERWEREM" + b" " * 5)
                # Blank texts go as deletions: only text 1 has words.
                self.assertEqual(sorted(ads), ["0"], (address, [l for l in self.sims[address].show()]))
                self.assertEqual(ads["0"]["text"], b"Promocja".ljust(20) + b"\x88ososia".ljust(20))
                self.assertEqual(ads["0"]["time"], "5")
                self.assertEqual(self.sims[address].state()["ads"], "1", "switched on as the Polish window does")
            # Without targets: the address in the file.
            r = velq("apply", sta)
            self.assertLines(r, [("198.18.0.10", "ok")], 0)
        finally:
            os.remove(sta)
            os.remove(rek)

    # Listening and discovery --------------------------------------------------------

    def test_listen_survives_junk_and_stops_on_signal(self):
        sim = self.sims["198.18.0.11"]
        listener = subprocess.Popen([VELQ, "listen", "--json"], stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        junk = ("import socket,os\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                "s.bind(('198.18.0.99',0))\n"
                "for p in [b'', b'\\x02', b'\\x03\\x02', b'\\x02\\x20\\x31' + b'9'*5000 + b'\\x03', os.urandom(1400),"
                " b'\\x02\\x21\\x32\\x03', b'\\x02\\x22\\x38\\x03']:\n"
                "    s.sendto(p, ('192.0.2.1', 1001))\n")
        # From an address of its own: junk from a terminal's address would (as the
        # protocol has it) stay in that terminal's frame buffer.
        subprocess.run(["ip", "netns", "exec", NS_TERM, "python3", "-c", junk], check=True)
        time.sleep(0.2)
        self.assertIsNone(listener.poll(), "listen still runs after the junk")
        sim.command("scan 123456")
        sim.command("key 4")
        sim.command("key X")
        sim.wait(lambda l: l.startswith("tx ") and "key=\"X\"" in l, "connection test")
        time.sleep(0.5)
        listener.send_signal(signal.SIGTERM)
        out, _ = listener.communicate(timeout=10)
        self.assertEqual(listener.returncode, 0)
        events = [json.loads(l) for l in out.splitlines() if l]
        mine = [(e["event"], e.get("barcode", e.get("key"))) for e in events if e["address"] == "198.18.0.11"]
        self.assertIn(("barcode", "123456"), mine)
        self.assertIn(("key", "4"), mine)
        self.assertIn(("connection-test", None), mine)
        self.assertTrue(all("time" in e for e in events))

        # SIGINT in text mode.
        listener = subprocess.Popen([VELQ, "listen"], stdout=subprocess.PIPE, text=True)
        time.sleep(0.5)
        sim.command("scan 777")
        sim.wait(lambda l: l.startswith("tx ") and 'code="777"' in l, "scan")
        time.sleep(0.3)
        listener.send_signal(signal.SIGINT)
        out, _ = listener.communicate(timeout=10)
        self.assertEqual(listener.returncode, 0)
        self.assertIn(["198.18.0.11", "barcode", '"777"'], [columns(l) for l in out.splitlines()])

    def test_discover_finds_exactly_the_answering_terminals(self):
        r = velq("discover", "198.18.0.0/24", "--rate", "1000")
        self.assertEqual(r.returncode, 0, r.stderr)
        found = [columns(l) for l in lines(r)]
        self.assertEqual([f[0] for f in found], HEALTHY + [LOSSY])
        self.assertTrue(all(f[1] == "ok" for f in found))
        self.assertRegex(found[0][2], r'firmware "SIM 10", round trip \d+\.\d ms$')
        self.assertIn("4 of 256 addresses answered", r.stderr)
        self.assertEqual(r.stderr.count("\r"), 0, "no progress bar when standard error is not a terminal")

        r = velq("--json", "discover", "198.18.0.8/29", "--rate", "500")
        objects = [json.loads(l) for l in lines(r)]
        self.assertEqual([o["address"] for o in objects], ["198.18.0.10", "198.18.0.11", "198.18.0.12"])
        self.assertGreaterEqual(objects[0]["round_trip_ms"], 0)
        self.assertEqual(velq("discover", SILENT).returncode, 1)

    # Failures -------------------------------------------------------------------------

    def test_bad_input_sends_nothing(self):
        before = {a: s.received() for a, s in self.sims.items()}
        for args, message in [
            (["status", "198.18.0.300"], "bad address '198.18.0.300'"),
            (["status", "198.18.0.10-5"], "ends before it starts"),
            (["status", "198.18.0.1/24"], "bits set after the prefix"),
            (["status", "@/nonexistent"], "cannot read the targets file '/nonexistent': No such file or directory"),
            (["read-memory", "100", "198.18.0.10"], "BANK"),
            (["sound", "x", "198.18.0.10"], "N"),
            (["backlight", "maybe", "198.18.0.10"], "SETTING"),
            (["--parallel", "0", "status", "198.18.0.10"], "--parallel"),
            (["ad", "11", "t", "--seconds", "1", "198.18.0.10"], "N"),
            (["ad", "1", "t", "198.18.0.10"], "--seconds"),
            (["display", "x", "--cursor", "3", "198.18.0.10"], "--at"),
            (["discover", "198.18.0.0/15"], "--yes"),
            (["apply", "/nonexistent.sta", "198.18.0.10"], "/nonexistent.sta: no such file"),
            (["apply", "/etc/hostname", "198.18.0.10"], "/etc/hostname: not a texts file"),
            (["frobnicate"], "velq: unknown command 'frobnicate'\n"),
            (["statu", "198.18.0.10"], "unknown command 'statu'; did you mean 'status'?"),
            (["dispaly", "x", "198.18.0.10"], "did you mean 'display'?"),
            (["read-memroy", "1", "198.18.0.10"], "did you mean 'read-memory'?"),
            (["discover", "198.18.0.0/24", "--rate", "0"], "0 is not in the range 1 to 100000"),
            (["discover", "198.18.0.0/24", "--rate", "fast"], "'fast' is not a number"),
            ([], "subcommand is required"),
        ]:
            r = velq(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(message, r.stderr, args)
            self.assertEqual(r.stdout, "", args)
        self.assertEqual({a: s.received() for a, s in self.sims.items()}, before)

    def test_invalid_address_and_port_taken(self):
        r = velq("status", "255.255.255.255", "198.18.0.10")
        self.assertLines(r, [("255.255.255.255", "invalid"), ("198.18.0.10", "ok")], 1)
        self.assertEqual(columns(lines(r)[0])[2], "improper or undefined IP address")

        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        holder.bind(("0.0.0.0", 1001))
        try:
            r = velq("status", "198.18.0.10")
            self.assertEqual(r.returncode, 3)
            self.assertIn("cannot open UDP port 1001", r.stderr)
            self.assertIn("velqserve", r.stderr)
            self.assertEqual(velq("listen").returncode, 3)
        finally:
            holder.close()

    def test_help_and_version(self):
        r = velq("--help")
        self.assertEqual(r.returncode, 0)
        for word in ["discover", "apply", "Exit status", "ads-clear"]:
            self.assertIn(word, r.stdout)
        r = velq("apply", "--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn("--no-ads-on", r.stdout)
        self.assertRegex(velq("--version").stdout, r"^velq \d")


if __name__ == "__main__":
    if os.geteuid() != 0 or not NS_TERM:
        print("SKIP: needs root and the test network (run through tests/siec/siec.sh)")
        sys.exit(77)
    VELQ, VELQSIM = sys.argv[1], sys.argv[2]
    del sys.argv[1:3]
    unittest.main(verbosity=2)
