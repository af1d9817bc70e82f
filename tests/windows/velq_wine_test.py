#!/usr/bin/env python3
"""velq.exe of the Windows kit under Wine, in the PC's namespace of the test network:
    tests/siec/siec.sh run python3 velq_wine_test.py KIT_X64_FOLDER VELQSIM MSVC_PROBE_EXE
The kit's x64 folder as it ships (velq.exe beside VELQUARD.DLL) in a fresh Wine prefix,
removed at the end; velqsim plays ten terminals, 198.18.0.10 to 198.18.0.19, in the
terminals' namespace.  Wine gets the command line in UTF-8 (LC_ALL=C.UTF-8), as a
Windows console hands velq its wide command line.
"""
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "velq"))
from e2e import columns, fields  # noqa: E402  (velqsim's lines, velq's text lines)

KIT = VELQSIM = PROBE = None
NS_TERM = os.environ.get("VQ_NS_TERM", "")
TERMINALS = [f"198.18.0.{n}" for n in range(10, 20)]
WINE = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else shutil.which("wine64")
WINESERVER = ("/usr/lib/wine/wineserver" if os.access("/usr/lib/wine/wineserver", os.X_OK)
              else shutil.which("wineserver"))


class Sim:
    """velqsim for the ten terminals, bound to 0.0.0.0, driven by its headless commands."""

    def __init__(self):
        self.lines = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", NS_TERM, VELQSIM, "--headless", "--terminals", TERMINALS[0], "--count",
             str(len(TERMINALS))], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda l: l.startswith("ready "), "ready")

    def _read(self):
        for raw in self.proc.stdout:
            with self.lock:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))

    def command(self, line):
        self.proc.stdin.write((line + "\n").encode("latin-1"))
        self.proc.stdin.flush()

    def wait(self, predicate, what, start=0, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                for i in range(start, len(self.lines)):
                    if predicate(self.lines[i]):
                        return i
            time.sleep(0.01)
        raise AssertionError(f"velqsim: no {what} line")

    def show(self, address):
        """The lines of a fresh show of one terminal."""
        mark = f"m{time.monotonic_ns()}"
        with self.lock:
            start = len(self.lines)
        self.command("terminal " + address)
        self.command("show")
        self.command("mark " + mark)
        end = self.wait(lambda l: l == "mark " + mark, "mark", start)
        with self.lock:
            return self.lines[start:end]

    def state(self, address):
        return fields(next(l for l in self.show(address) if l.startswith("state ")))

    def bank(self, address, number):
        banks = [fields(l) for l in self.show(address) if l.startswith("bank ")]
        return next((b["text"] for b in banks if b["n"] == str(number)), None)

    def stop(self):
        self.command("quit")
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class VelqOnWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velquard-velq-wine.")
        cls.bin = os.path.join(cls.work, "bin")
        shutil.copytree(KIT, cls.bin)
        shutil.copy(PROBE, os.path.join(cls.bin, "msvc_probe.exe"))
        cls.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # warn+heap: Wine's heap checks, so that a use of freed memory crashes.
        cls.env.update(WINEPREFIX=os.path.join(cls.work, "prefix"), WINEDEBUG="-all,warn+heap",
                       WINEDLLOVERRIDES="mscoree,mshtml=", LC_ALL="C.UTF-8")
        started = time.monotonic()
        subprocess.run([WINE, "wineboot", "--init"], env=cls.env, check=True, capture_output=True, timeout=300)
        print(f"wine prefix ready in {time.monotonic() - started:.0f} s", file=sys.stderr)
        cls.sim = Sim()

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        subprocess.run([WINESERVER, "-k"], env=cls.env, capture_output=True)
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_exe(self, exe, *args):
        return subprocess.run([WINE, exe, *args], cwd=self.bin, env=self.env, capture_output=True, timeout=120)

    def velq(self, *args):
        r = self.run_exe("velq.exe", *args)
        r.stdout = r.stdout.decode("utf-8").replace("\r\n", "\n")
        r.stderr = r.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        return r

    def test_msvc_linked_program_loads_the_dll(self):
        r = self.run_exe("msvc_probe.exe")
        self.assertEqual(r.returncode, 0, "failed checks (bits): see tests/windows/msvc_probe.c")

    def test_version(self):
        r = self.velq("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"^velq \d+\.\d+\.\d+\n$")

    def test_status(self):
        r = self.velq("status", TERMINALS[0])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout.splitlines()), 1, r.stdout)
        address, result, detail = columns(r.stdout.splitlines()[0])
        self.assertEqual((address, result), (TERMINALS[0], "ok"))
        self.assertRegex(detail, r'^status 0, advertisements off, scanner on, scanner power on, backlight on, '
                                 r'firmware "VELQSIM 2.00"$')
        o = json.loads(self.velq("--json", "status", TERMINALS[-1]).stdout)
        self.assertEqual((o["address"], o["result"], o["status"]), (TERMINALS[-1], "ok", 0))

    def test_display_with_polish_letters(self):
        # Every Polish letter, capital and small: code page 852 holds them all, so no warning.
        line1, line2 = "ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "zażółć gęślą jaźń"
        r = self.velq("display", line1, "--line2", line2, TERMINALS[1])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(columns(r.stdout.splitlines()[0])[:2], [TERMINALS[1], "ok"])
        self.assertNotIn("warning", r.stderr)
        state = self.sim.state(TERMINALS[1])
        self.assertEqual(state["line1"], line1.encode("cp852").ljust(20))
        self.assertEqual(state["line2"], line2.encode("cp852").ljust(20))

        r = self.velq("--json", "read-display", TERMINALS[1])
        self.assertEqual(r.returncode, 0, r.stderr)
        o = json.loads(r.stdout)
        self.assertEqual((o["line1"].rstrip(), o["line2"].rstrip()), (line1, line2))
        r = self.velq("read-display", TERMINALS[1])
        self.assertEqual(columns(r.stdout.splitlines()[0])[2], f'"{line1.ljust(20)}" "{line2.ljust(20)}" cursor 0')

        # A letter that code page 852 lacks is named in the warning as it was typed.
        r = self.velq("display", "Señor", TERMINALS[1])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("'ñ' (U+00F1) is not in code page 852; sent as 'n'", r.stderr)
        self.assertEqual(self.sim.state(TERMINALS[1])["line1"], b"Senor".ljust(20))

    def test_memory_text_in_code_page_1250(self):
        # UTF-8 of two and three bytes in, code page 1250 on the terminal; a letter that
        # code page 1250 lacks becomes '?'.
        r = self.velq("write-memory", "42", "Zażółć ñ €", TERMINALS[2])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.sim.bank(TERMINALS[2], 42), b"Za\xbf\xf3\xb3\xe6 ? \x80".ljust(128))
        r = self.velq("--json", "read-memory", "42", TERMINALS[2])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json.loads(r.stdout)["text"], "Zażółć ? €".ljust(128))

    def test_ctrl_c(self):
        # Wine turns SIGINT into the console's Ctrl+C event, which velq's handler takes.  A
        # Ctrl+C before velq has set its handler ends the process (under Wine with status
        # 0 and no output): each signal waits for a line that velq prints from its loop.
        listener = self.start_velq("listen")
        try:
            # Scans until one is printed: the first may come before velq holds the port.
            self.sim.command("terminal " + TERMINALS[3])
            line = b""
            for _ in range(30):
                self.sim.command("scan 5901234123457")
                line = self.read_line(listener, 1)
                if line:
                    break
            listener.send_signal(signal.SIGINT)
            rest, err = listener.communicate(timeout=30)
        finally:
            self.end(listener)
        self.assertEqual(listener.returncode, 0, err.decode("utf-8", "replace"))
        self.assertEqual(columns(line.decode())[:3], [TERMINALS[3], "barcode", '"5901234123457"'])

        # A run stops between two events and tells what it did not finish; --json
        # flushes each line, so the first shows that the loop runs.
        run = self.start_velq("--json", "status", TERMINALS[4], "198.18.0.30")
        try:
            line = self.read_line(run, 30)
            run.send_signal(signal.SIGINT)
            out, err = run.communicate(timeout=30)
        finally:
            self.end(run)
        self.assertEqual(json.loads(line)["result"], "ok")
        self.assertEqual(run.returncode, 1, (out, err))
        self.assertIn("velq: interrupted; 1 of 2 terminals not finished", err.decode("utf-8", "replace"))

    def start_velq(self, *args):
        return subprocess.Popen([WINE, "velq.exe", *args], cwd=self.bin, env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)

    @staticmethod
    def read_line(process, timeout):
        """One line of the process's output within `timeout` seconds, or b""."""
        if not select.select([process.stdout], [], [], timeout)[0]:
            return b""
        return process.stdout.readline().rstrip(b"\r\n")

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.kill()
            process.wait()

    def test_discover_finds_the_ten_terminals(self):
        started = time.monotonic()
        r = self.velq("discover", "198.18.0.0/24", "--rate", "1000")
        elapsed = time.monotonic() - started
        self.assertEqual(r.returncode, 0, r.stderr)
        found = [columns(l) for l in r.stdout.splitlines() if l]
        self.assertEqual([f[0] for f in found], TERMINALS)
        for f in found:
            self.assertEqual(f[1], "ok", f)
            self.assertRegex(f[2], r'firmware "VELQSIM 2.00", round trip \d+\.\d ms$')
        self.assertIn("10 of 256 addresses answered", r.stderr)
        print(f"discover of 256 addresses under Wine: {elapsed:.1f} s", file=sys.stderr)


if __name__ == "__main__":
    if os.geteuid() != 0 or not NS_TERM:
        print("SKIP: needs root and the test network (run through tests/siec/siec.sh)")
        sys.exit(77)
    KIT, VELQSIM, PROBE = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main(verbosity=2)
