#!/usr/bin/env python3
"""velqtest.exe and velqtest-en.exe of the Windows kit under Wine and Xvfb, in the PC's
namespace of the test network, against velqsim as the terminal 198.18.0.10:
    tests/siec/siec.sh run python3 velqtest_wine_test.py KIT_FOLDER DRIVER_EXE VELQSIM IDS_H [SHOTS]
KIT_FOLDER holds the programs beside VELQUARD.DLL as the kit ships them.  The Win32 test
driver (velqtest_driver.c) runs in the same Wine prefix and drives the windows through
their classes, the controls' IDs of IDS_H and window messages.  A fresh prefix and X
server, removed at the end.  With SHOTS, pictures of both editions are saved there.
Exit 77 when Wine, Xvfb or the test network is missing.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "velq"))
from e2e import fields  # noqa: E402  (velqsim's key=value lines)

KIT = DRIVER = VELQSIM = IDS = SHOTS = None
NS_TERM = os.environ.get("VQ_NS_TERM", "")
PC = os.environ.get("VQ_PC_ADDR", "")
TERMINAL = "198.18.0.10"
WINE = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else shutil.which("wine64")
WINESERVER = ("/usr/lib/wine/wineserver" if os.access("/usr/lib/wine/wineserver", os.X_OK)
              else shutil.which("wineserver"))
WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_CLOSE = 0x201, 0x204, 0x10
DESKTOP = (1024, 700)  # Wine's virtual desktop
TRAY_MESSAGE = 1147
ID = {}  # the controls' IDs by their forms' names


def read_ids(path):
    with open(path, encoding="utf-8") as f:
        for m in re.finditer(r"^#define ID_(\w+) (\d+)", f.read(), re.M):
            ID[m.group(1)] = int(m.group(2))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def cp1250(text):
    """What a control shows of code page 1250 bytes."""
    return text.encode("cp1250")


class Sim:
    """velqsim for one terminal, driven by its headless commands."""

    def __init__(self):
        self.lines = []
        self.lock = threading.Lock()
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", NS_TERM, VELQSIM, "--headless", "--terminals", TERMINAL, "--pc", PC],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda l: l.startswith("ready "), "ready")

    def _read(self):
        for raw in self.proc.stdout:
            with self.lock:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))

    def mark(self):
        with self.lock:
            return len(self.lines)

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
        with self.lock:
            seen = "\n".join(self.lines[start:])
        raise AssertionError(f"velqsim: no {what} line; since the mark:\n{seen}")

    def received(self, kind, start, timeout=10):
        """The fields of the first request of `kind` received from `start` on."""
        i = self.wait(lambda l: l.startswith(f"rx {TERMINAL} ") and f" kind={kind}" in l, f"rx {kind}", start,
                      timeout)
        return fields(self.lines[i])

    def requests(self, start):
        """The fields of every request but acknowledgements received from `start` on."""
        with self.lock:
            return [fields(l) for l in self.lines[start:] if l.startswith(f"rx {TERMINAL} ") and " kind=ack" not in l]

    def display(self, line1, line2, start, timeout=10):
        """Waits until the display shows both lines (trailing blanks aside)."""
        line1, line2 = (t.encode("latin-1") if isinstance(t, str) else t for t in (line1, line2))

        def shows(line):
            if not line.startswith(f"display {TERMINAL} "):
                return False
            f = fields(line)
            return f["line1"].rstrip() == line1.rstrip() and f["line2"].rstrip() == line2.rstrip()
        return self.wait(shows, f"display {line1!r} / {line2!r}", start, timeout)

    def stop(self):
        self.command("quit")
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()


class Driver:
    """The Win32 test driver in the prefix: one command, one answer."""

    def __init__(self, env, cwd):
        self.proc = subprocess.Popen([WINE, "velqtest_driver.exe"], cwd=cwd, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def __call__(self, *words):
        self.proc.stdin.write((" ".join(str(w) for w in words) + "\n").encode())
        self.proc.stdin.flush()
        reply = self.proc.stdout.readline().decode().strip()
        if not reply.startswith("ok"):
            raise AssertionError(f"driver: {' '.join(map(str, words))}: {reply or 'no answer'}")
        return reply[3:]

    def text(self, window, control):
        return bytes.fromhex(self(f"get {window}", ID[control])).decode("utf-8")

    def set(self, window, control, text):
        self(f"set {window}", ID[control], text.encode("utf-8").hex() or "-")

    def memo(self):
        """The memo's lines, as a memo keeps them (every line ended by CRLF)."""
        lines = self.text("TOknoGlowne", "EkranMemo").split("\r\n")
        return lines[:-1] if lines and lines[-1] == "" else lines

    def visible(self, window):
        return self(f"visible {window}") == "1"

    def box(self):
        caption, _, text = self("box").partition(" ")
        return bytes.fromhex(caption).decode("utf-8"), bytes.fromhex(text).decode("utf-8")

    def stop(self):
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.flush()
            self.proc.wait(timeout=10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()


def until(predicate, what, timeout=10):
    end = time.time() + timeout
    last = None
    while time.time() < end:
        try:
            last = predicate()
        except AssertionError as e:  # the window is still being built
            last = e
        else:
            if last:
                return last
        time.sleep(0.05)
    raise AssertionError(f"no {what} within {timeout} s (last: {last!r})")


class VelqtestOnWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="velquard-velqtest-wine.")
        cls.bin = os.path.join(cls.work, "bin")
        shutil.copytree(KIT, cls.bin)
        shutil.copy(DRIVER, os.path.join(cls.bin, "velqtest_driver.exe"))
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x720x24", "-nolisten", "tcp"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        display = cls.xvfb.stdout.readline().decode().strip()
        cls.env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
        cls.env.update(DISPLAY=":" + display, WINEPREFIX=os.path.join(cls.work, "prefix"), WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree,mshtml=")
        started = time.monotonic()
        # No pipes to Wine's programs: the wineserver and explorer they start keep them
        # open, and reading to their end would wait for those.
        quiet = dict(env=cls.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINE, "wineboot", "--init"], check=True, timeout=300, **quiet)
        # One virtual desktop with its taskbar and notification area, as on a Windows PC.
        for key, name, value in (("Explorer", "Desktop", "Default"), ("Explorer\\Desktops", "Default", "%dx%d" % DESKTOP)):
            subprocess.run([WINE, "reg", "add", f"HKCU\\Software\\Wine\\{key}", "/v", name, "/d", value, "/f"],
                           check=True, timeout=60, **quiet)
        subprocess.run([WINESERVER, "-k"], **quiet)
        subprocess.run([WINESERVER, "-w"], **quiet)
        print(f"wine prefix ready in {time.monotonic() - started:.0f} s", file=sys.stderr)
        cls.sim = Sim()
        cls.driver = Driver(cls.env, cls.bin)
        cls.driver("nobox")  # the driver runs (its own start is not measured below)

    @classmethod
    def tearDownClass(cls):
        cls.driver.stop()
        cls.sim.stop()
        subprocess.run([WINESERVER, "-k"], env=cls.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.xvfb.terminate()
        cls.xvfb.wait()
        cls.xvfb.stdout.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def start(self, exe, first_line):
        """Starts an edition; the seconds until its main window shows the start's line."""
        started = time.monotonic()
        proc = subprocess.Popen([WINE, exe], cwd=self.bin, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.driver("wait TOknoGlowne")
        if first_line is not None:
            until(lambda: self.driver.memo()[:1] == [first_line], f"{exe}: memo {first_line!r}")
        seconds = time.monotonic() - started
        print(f"{exe}: {'running' if first_line is not None else 'main window'} after {seconds:.2f} s under Wine",
              file=sys.stderr)
        return proc, seconds

    def end(self, proc):
        self.assertEqual(proc.wait(timeout=15), 0)
        self.assertEqual(self.driver("nobox"), "0")

    def screenshot(self, name):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            subprocess.run(["import", "-window", "root", "-crop", "1024x700+0+0", "+repage",
                            os.path.join(SHOTS, name)], env=self.env, check=True, timeout=30)

    def key(self, key, line1, line2):
        start = self.sim.mark()
        self.sim.command("key " + key)
        self.sim.display(line1, line2, start)

    def test_english_edition(self):
        d = self.driver
        proc, seconds = self.start("velqtest-en.exe", "")
        self.assertLess(seconds, 10)
        self.assertTrue(d.visible("TOknoGlowne"))
        self.assertEqual(d.text("TOknoGlowne", "Label1"), "Active  terminal's IP")
        self.assertEqual(d.memo(), ["", "To start test press any key ", "on terminal's keypad...."])
        # The panel's controls exist but are not shown; the about box opens from "&About".
        self.assertEqual(d("visible TOknoGlowne"), "1")
        d("command TOknoGlowne", ID["Oprogramie1"])
        self.assertTrue(d.visible("TAboutBox"))
        self.assertEqual(bytes.fromhex(d("wait TAboutBox").split()[1]).decode(), "About")
        d("click TAboutBox", ID["OKButton"])
        self.assertFalse(d.visible("TAboutBox"))

        menu = "        MENU        "
        self.key("1", menu, "1 KEY TEST")
        until(lambda: d.memo() == ["Key: 1"], "memo Key: 1")
        self.assertEqual(d.text("TOknoGlowne", "LiniaAdresuSprawdzarki"), TERMINAL)
        self.key("a", menu, "3 TERMINAL STATUS")
        self.key("d", menu, "1 KEY TEST")
        self.key("f", "   KEY   TEST", "")
        self.key("5", "   KEY   TEST", "KEY:  5")
        self.key("=", "   KEY   TEST", "SPECIAL KEY")
        self.key("c", menu, "1 KEY TEST")
        self.key("d", menu, "2 BARCODE TEST")
        self.key("f", "    BARCODE TEST", "")
        start = self.sim.mark()
        self.sim.command("scan 4006381333931")
        self.sim.display("    BARCODE TEST", "4006381333931", start)
        until(lambda: d.memo() == ["Kod kreskowy: 4006381333931       "], "memo of the barcode")
        self.screenshot("velqtest-win-en.png")
        self.key("c", menu, "2 BARCODE TEST")
        # The status screens: the address over the firmware, the settings two by two
        # (velqsim starts with advertisements off, the rest on), the menu again.
        self.key("d", menu, "3 TERMINAL STATUS")
        start = self.sim.mark()
        self.sim.command("key f")
        for line1, line2 in (("IP: " + TERMINAL, "VELQSIM 2.00"), ("TEKSTY REKLAMOWE:OFF", "VELQSIM 2.00"),
                             ("TEKSTY REKLAMOWE:OFF", "OBS\x9dUGA CZYTNIKA: ON"),
                             ("ZASIL. CZYTNIKA:  ON", "OBS\x9dUGA CZYTNIKA: ON"),
                             ("ZASIL. CZYTNIKA:  ON", "POD\x97WIETLENIE:    ON"), (menu, "3 TERMINAL STATUS")):
            start = self.sim.display(line1, line2, start) + 1
        d(f"send TOknoGlowne {WM_CLOSE} 0 0")
        self.end(proc)

    def test_english_edition_with_the_port_taken(self):
        # Another program holds UDP port 1001: the start's two Polish lines with the
        # library's English text, then the invitation all the same; no message box.
        d = self.driver
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(holder.close)
        holder.bind(("0.0.0.0", 1001))
        proc, _ = self.start("velqtest-en.exe", "Uruchamianie obsługi terminali:")
        until(lambda: len(d.memo()) == 4, "the four lines")
        self.assertEqual(d.memo(), ["Uruchamianie obsługi terminali:", "Błąd nr : 11 (cannot open UDP port 1001: in use)",
                                    "To start test press any key ", "on terminal's keypad...."])
        self.assertEqual(d("nobox"), "0")
        d(f"send TOknoGlowne {WM_CLOSE} 0 0")
        self.end(proc)

    def test_without_the_library(self):
        # No VELQUARD.DLL beside the program, or one without the edition's names: a
        # message box says what is missing, no window opens, the program ends with 1.
        d = self.driver
        for case, other_dll in (("no-dll", False), ("other-dll", True)):
            folder = os.path.join(self.work, case)
            os.makedirs(folder)
            shutil.copy(os.path.join(self.bin, "velqtest.exe"), folder)
            if other_dll:  # Wine's version.dll under the library's name
                shutil.copy(os.path.join(self.env["WINEPREFIX"], "drive_c", "windows", "system32", "version.dll"),
                            os.path.join(folder, "VELQUARD.DLL"))
            proc = subprocess.Popen([WINE, "velqtest.exe"], cwd=folder, env=self.env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            self.addCleanup(lambda p=proc: p.poll() is None and (p.kill(), p.wait()))
            caption, text = d.box()
            self.assertEqual(caption, "velqtest")
            self.assertIn("VELQUARD.DLL", text)
            if other_dll:
                self.assertIn("UruchomionoObslugeTerminali", text)
            d("press 1")
            self.assertEqual(proc.wait(timeout=15), 1)
            with self.assertRaises(AssertionError):
                d("visible TOknoGlowne")

    def test_polish_edition(self):
        d = self.driver
        proc, seconds = self.start("velqtest.exe", None)
        self.assertLess(seconds, 10)
        # Only the icon: the window hidden, the service not started, a scan shows nothing.
        self.assertFalse(d.visible("TOknoGlowne"))
        # The terminal sends it four times, a second apart, and gives up: nobody listens.
        start = self.sim.mark()
        self.sim.command("scan 5901234123456")
        self.sim.wait(lambda l: l.startswith(f"gave-up {TERMINAL} ") and "kind=barcode" in l, "the scan given up",
                      start)
        self.assertEqual(d.memo(), [])

        # The icon's left press opens the window, whose first activation starts the service.
        started = time.monotonic()
        d(f"send TOknoGlowne {TRAY_MESSAGE} 0 {WM_LBUTTONDOWN}")
        until(lambda: d.memo() == ["Czekam na kod kreskowy..."], "the start's line")
        print(f"velqtest.exe: running {time.monotonic() - started:.2f} s after the icon's press", file=sys.stderr)
        self.assertTrue(d.visible("TOknoGlowne"))
        # Hiding and showing again starts nothing a second time.
        d(f"send TOknoGlowne {TRAY_MESSAGE} 0 {WM_LBUTTONDOWN}")
        self.assertFalse(d.visible("TOknoGlowne"))
        d("command TOknoGlowne", ID["mOtworz"])
        self.assertTrue(d.visible("TOknoGlowne"))
        self.assertEqual(d.memo(), ["Czekam na kod kreskowy..."])

        # The right press: the icon's menu at the desktop's bottom-right corner.
        d(f"post TOknoGlowne {TRAY_MESSAGE} 0 {WM_RBUTTONDOWN}")
        self.assertEqual(d("popup").split()[2:], [str(DESKTOP[0]), str(DESKTOP[1])])

        self.panel_commands()
        self.settings_dialog()
        self.advertisement_texts()
        self.fixed_texts_file()
        self.failed_text_send()
        self.screenshot("velqtest-win-pl.png")
        # "&Zakończ": the program ends, the service stopped and the icon taken out.
        d("command TOknoGlowne", ID["mZakoncz"])
        self.end(proc)

    def panel_commands(self):
        d = self.driver
        # A barcode scanned at the terminal: four lines and the terminal's address.
        self.sim.command("scan 5901234123457")
        until(lambda: d.memo() == ["Kod kreskowy: 5901234123457", "(z terminala)", "", "Czekam na kod kreskowy..."],
              "the barcode's lines")
        self.assertEqual(d.text("TOknoGlowne", "LiniaAdresuSprawdzarki"), TERMINAL)

        # Each button: its request as the terminal reads it.
        d.set("TOknoGlowne", "TWysw", "Zażółć gęślą jaźń")
        d.set("TOknoGlowne", "seDzwiek", "3")
        start = self.sim.mark()
        d("click TOknoGlowne", ID["Button4"])
        f = self.sim.received("display-text", start)
        # The text as typed, in code page 852; the library ends each display line with LF.
        self.assertEqual((f["cmd"], f["text"], f["sound"]), ("34", "Zażółć gęślą jaźń".encode("cp852") + b"\n\n", "3"))
        self.sim.display("Zażółć gęślą jaźń".encode("cp852"), b"", start)
        self.acknowledged(start)

        d.set("TOknoGlowne", "seStart", "21")  # one character typed; 21 from the arrows
        d.set("TOknoGlowne", "seKursor", "5")
        start = self.sim.mark()
        d("click TOknoGlowne", ID["TWyswZapis"])
        f = self.sim.received("display-write", start)
        self.assertEqual((f["start"], f["cursor"], f["sound"], f["text"]),
                         ("21", "5", "3", "Zażółć gęślą jaźń".encode("cp852")))
        self.acknowledged(start)

        start = self.sim.mark()
        d("click TOknoGlowne", ID["bDzwiek"])
        self.assertEqual(self.sim.received("sound", start)["code"], "3")
        self.acknowledged(start)

        # The memory: 128 characters in code page 1250, read back byte for byte.
        d.set("TOknoGlowne", "seBank", "7")
        d.set("TOknoGlowne", "mZapisDoPamieci", "Pamięć źródłowa")
        start = self.sim.mark()
        d("click TOknoGlowne", ID["bPamiec"])
        f = self.sim.received("memory-write", start)
        self.assertEqual((f["bank"], f["text"]), ("7", cp1250("Pamięć źródłowa").ljust(128)))
        self.acknowledged(start)
        start = self.sim.mark()
        d("click TOknoGlowne", ID["bOdczytajPamiec"])
        self.assertEqual(self.sim.received("memory-read", start)["bank"], "7")
        until(lambda: d.memo()[1:2] == ["Dane z pamieci        : " + "Pamięć źródłowa".ljust(128)], "the memory's line")
        self.assertEqual(d.memo()[0], "Terminal nr         : " + TERMINAL)

        start = self.sim.mark()
        d("click TOknoGlowne", ID["KlawiszStatus"])
        self.sim.received("status-read", start)
        until(lambda: d.memo() == [
            "Terminal nr         : " + TERMINAL, "Wersja firmware        : VELQSIM 2.00", "Teksty reklamowe:   OFF",
            "Obsługa czytnika:       ON", "Zasilanie czytnika:     ON", "Podświetlenie:           ON", "",
            "Czekam na kod kreskowy..."], "the status lines")

        start = self.sim.mark()
        d("click TOknoGlowne", ID["Button1"])
        self.sim.received("display-read", start)
        until(lambda: d.memo()[:1] == ["Adres IP     : " + TERMINAL], "the display's lines")
        # Line 1 from the display text, line 2 from the write at 21, back in code page 1250.
        self.assertEqual(d.memo()[1], "Wyświetlacz  : " + "Zażółć gęślą jaźń".ljust(20) * 2)

        # An empty address: the library refuses it (code 7), the waiting line first.
        d.set("TOknoGlowne", "LiniaAdresuSprawdzarki", "")
        d("click TOknoGlowne", ID["KlawiszStatus"])
        until(lambda: any(l.startswith("Błąd nr : 7 (") for l in d.memo()), "the error's line")
        self.assertEqual(d.memo()[0], "Terminal nr : ")
        self.assertEqual(d("nobox"), "0")  # no text operation: no message box
        d.set("TOknoGlowne", "LiniaAdresuSprawdzarki", TERMINAL)

    def settings_dialog(self):
        d = self.driver
        window = "TUstawienia"
        d("command TOknoGlowne", ID["Inneustawienia1"])
        self.assertTrue(d.visible(window))
        d.set(window, "eIPUstawien", TERMINAL)
        # Each button sends its own group's item: "ON" (1) as the groups start, "OFF" (0)
        # once chosen; choosing alone sends nothing.
        start = self.sim.mark()
        d(f"click {window}", ID["bObslugaCzytnika"])
        self.assertEqual(self.sim.received("scanner-handling", start)["value"], "1")
        self.acknowledged(start)
        d(f"click {window}", ID["ZasilanieCzytnika"] + 1)  # "OFF"
        start = self.sim.mark()
        d(f"click {window}", ID["bZasilanieCzytnika"])
        self.assertEqual(self.sim.received("scanner-power", start)["value"], "0")
        self.acknowledged(start)
        self.assertEqual([f["kind"] for f in self.sim.requests(start)], ["scanner-power"])
        self.assertTrue(d.visible(window))  # the dialog stays open

    def advertisement_texts(self):
        d = self.driver
        window = "TOknoTextowReklamowych"
        d("command TOknoGlowne", ID["Tekstyreklamowe1"])
        self.assertTrue(d.visible(window))
        d.set(window, "eIPReklam", TERMINAL)
        # Deleting asks first; No sends nothing and leaves the window open.
        d(f"postclick {window}", ID["ButtonReklam1"])
        start = self.sim.mark()
        self.assertEqual(d.box(), ("Uwaga", "Czy skasowa wszystkie teksty reklamowe w terminalu " + TERMINAL + "?"))
        d("press 7")
        d(f"idle {window}")
        time.sleep(0.3)
        self.assertEqual(self.sim.requests(start), [])
        self.assertTrue(d.visible(window))
        # As the window starts: ten texts, text 1 "1" over "2", the others empty (LF LF),
        # each for 1 s without attribute, then advertisements switched on; the window hides.
        # (The library ends a 40-character text with its LF.)
        d(f"click {window}", ID["KlawiszZapisz"])
        self.sim.received("ads-on", start)
        sent = [(f["kind"], f.get("n"), f.get("time"), f.get("attr"), f.get("text")) for f in self.sim.requests(start)]
        self.assertEqual(sent, [("ad-text", "0", "1", "0", b"1" + b" " * 19 + b"2" + b" " * 19 + b"\n")] +
                         [("ad-text", str(n), "1", "0", b"\n\n") for n in range(1, 10)] +
                         [("ads-on", None, None, None, None)])
        until(lambda: not d.visible(window), "the window hidden after writing")
        self.assertEqual(d.memo()[-1], "Zapisuję teksty reklamowe do terminala nr " + TERMINAL + "...")
        self.acknowledged(start)

    def acknowledged(self, start):
        """The terminal acknowledged; the program takes it before the next command (or the
        library refuses that one as busy)."""
        self.sim.wait(lambda l: l.startswith(f"tx {TERMINAL} ") and "kind=ack" in l, "the acknowledgement", start)
        time.sleep(0.5)

    def fixed_texts_file(self):
        d = self.driver
        window = "TOknoTextowStalych"
        d("command TOknoGlowne", ID["Tekstystae1"])
        self.assertTrue(d.visible(window))
        texts = ["  Zażółć ", "WERSJA 2.00", "", "ĄĆĘŁŃÓŚŹŻ ąćęłńóśźż"]
        for i, text in enumerate(texts):
            d(f"set {window}", ID["TextStaly1"] + i, text.encode().hex() or "-")
        d.set(window, "eIPStalych", TERMINAL)
        path = os.path.join(self.bin, "sklep.sta")
        name = ("Z:" + path.replace("/", "\\")).encode().hex()  # Wine's drive of the whole file system
        d(f"postclick {window}", ID["ButtonStale2"])
        d("file", name)
        until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, "the saved file")
        d(f"idle {window}")
        self.assertEqual(read_bytes(path), b"[teksty stale]\r\nIP=198.18.0.10\r\n" + b"".join(
            b"tekst%d=%s\r\n" % (i, cp1250(t)) for i, t in enumerate(texts)))
        # A fixed file loaded: the blanks at the ends of a value are not part of it.
        with open(path, "wb") as f:
            f.write(b"; sklep 12\r\n[teksty stale]\r\nIP=198.18.0.99\r\ntekst0=  PROMOCJA  \r\n"
                    b"tekst1=" + cp1250("Żółty ser") + b"\r\ntekst3=     Z SERWEREM\r\n")
        d(f"postclick {window}", ID["ButtonStale3"])
        d("file", name)
        until(lambda: d.text(window, "eIPStalych") == "198.18.0.99", "the loaded address")
        self.assertEqual([bytes.fromhex(d(f"get {window}", ID["TextStaly1"] + i)).decode() for i in range(4)],
                         ["PROMOCJA", "Żółty ser", "", "Z SERWEREM"])
        # Saved again over the file: Windows asks first; its other lines stay.
        d(f"postclick {window}", ID["ButtonStale2"])
        d("file", name)
        caption, question = d.box()
        self.assertIn("replace", question)
        d("press 6")
        expected = (b"; sklep 12\r\n[teksty stale]\r\nIP=198.18.0.99\r\ntekst0=PROMOCJA\r\ntekst1=" +
                    cp1250("Żółty ser") + b"\r\ntekst3=Z SERWEREM\r\ntekst2=\r\n")
        until(lambda: read_bytes(path) == expected, "the file saved over")

    def failed_text_send(self):
        d = self.driver
        window = "TOknoTextowStalych"
        d.set(window, "eIPStalych", "nie.adres")
        d(f"postclick {window}", ID["ButtonStale1"])
        caption, text = d.box()
        self.assertEqual((caption, text), ("velqtest", "Błąd zapisu tekstów stałych: "))
        d("press 1")
        until(lambda: not d.visible(window), "the window hidden after sending")
        lines = d.memo()
        self.assertIn("Terminal nr : nie.adres", lines)
        self.assertTrue(any(l.startswith("Błąd nr : 7 (") for l in lines), lines)
        # Further errors of the same sending add lines, not boxes.
        self.assertEqual(d("nobox"), "0")


def main():
    global KIT, DRIVER, VELQSIM, SHOTS
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    KIT, DRIVER, VELQSIM, ids = (os.path.abspath(a) for a in sys.argv[1:5])
    SHOTS = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
    read_ids(ids)
    missing = [tool for tool in (WINE, WINESERVER, shutil.which("Xvfb")) if not tool]
    if missing or not NS_TERM or not PC:
        print("SKIP: needs Wine, Xvfb and the test network (tests/siec/siec.sh run, as root)")
        return 77
    if SHOTS and not shutil.which("import"):
        SHOTS = None
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
