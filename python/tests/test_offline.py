"""The package without sockets: loading, texts for the display, argument checks, event
decoding, and exceptions kept out of the library."""

import os
import subprocess
import sys

import pytest

import velquard
from velquard._arguments import display_bytes as _display_bytes


def test_version_and_library_of_the_build_tree():
    assert velquard.version().startswith("VELQUARD.DLL VER.2.00, ")
    assert os.path.basename(velquard.library_path()) == "libvelquard.so.2"


def test_velquard_library_names_the_file():
    env = dict(os.environ, VELQUARD_LIBRARY="/nonexistent/libvelquard.so.2")
    run = subprocess.run([sys.executable, "-c", "import velquard; velquard.version()"], env=env,
                         capture_output=True, text=True)
    assert run.returncode != 0
    assert "cannot load the VELQUARD library" in run.stderr and "/nonexistent/libvelquard.so.2" in run.stderr


@pytest.mark.parametrize("text, errors, expected", [
    ("Cena: 12,99 zł", "strict", b"Cena: 12,99 z\x88"),
    ("ŻÓŁW ąę", "strict", b"\xbd\xe0\x9dW \xa5\xa9"),
    (b"\x88raw\x01", "strict", b"\x88raw\x01"),
    ("price €", "replace", b"price ?"),
    ("price €", "ignore", b"price "),
])
def test_texts_for_the_display(text, errors, expected):
    assert _display_bytes(text, errors) == expected


@pytest.mark.parametrize("text, kind, words", [
    ("price 5 €", ValueError, "'€' at position 8"),
    ("a\0b", ValueError, "NUL"),
    (12, TypeError, "str or bytes"),
])
def test_texts_the_display_cannot_take(text, kind, words):
    with pytest.raises(kind, match=words):
        _display_bytes(text, "strict")


def test_status_flags_decoded():
    status = velquard.Status("198.18.0.10", 0, 0b101101, "FW")
    assert (status.advertisements, status.scanner_handling, status.scanner_power, status.backlight,
            status.display_damaged, status.low_battery) == (True, False, True, True, False, True)


def test_commands_need_a_running_service_and_bytes_in_range():
    service = velquard.TerminalService(language="en")
    with pytest.raises(velquard.VelquardError, match="not running"):
        service.read_status("198.18.0.10")
    with pytest.raises(ValueError, match="sound must be 0..255, not 300"):
        service.display("198.18.0.10", "x", sound=300)
    with pytest.raises(TypeError, match="address must be a str"):
        service.read_status(b"198.18.0.10")
    with pytest.raises(ValueError, match="language"):
        velquard.TerminalService(language="de")


def test_an_exception_inside_a_callback_is_kept_and_raised_from_the_iterator():
    class Failing(velquard.TerminalService):
        def _on_barcode(self, address, code, source):
            raise RuntimeError("broken handler")

    service = Failing(language="en")
    # The library would call this; here the test calls it through ctypes all the same.
    service._callbacks[0](b"198.18.0.10", b"123", 0)
    with pytest.raises(RuntimeError, match="broken handler"):
        next(service.events(timeout=0))
    assert list(service.events(timeout=0)) == [], "raised once, then the stream goes on"
