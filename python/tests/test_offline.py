"""The package without sockets: loading, texts for the display, argument checks, event
decoding, and exceptions kept out of the library."""

from __future__ import annotations

import asyncio
import builtins
import os
import pickle
import subprocess
import sys
from typing import Callable, Union

import pytest

import velquard
from velquard._arguments import display_bytes as _display_bytes
from velquard._arguments import memory_bytes


def test_version_and_library_of_the_build_tree() -> None:
    assert velquard.version().startswith("VELQUARD.DLL VER.2.00, ")
    assert os.path.basename(velquard.library_path()) == "libvelquard.so.2"


def test_velquard_library_names_the_file() -> None:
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
def test_texts_for_the_display(text: Union[str, bytes], errors: str, expected: bytes) -> None:
    assert _display_bytes(text, errors) == expected


@pytest.mark.parametrize("text, kind, words", [
    ("price 5 €", ValueError, "'€' at position 8"),
    ("a\0b", ValueError, "NUL"),
    (12, TypeError, "str or bytes"),
])
def test_texts_the_display_cannot_take(text: object, kind: type[Exception], words: str) -> None:
    with pytest.raises(kind, match=words):
        _display_bytes(text, "strict")  # type: ignore[arg-type]


def test_status_flags_decoded() -> None:
    status = velquard.Status("198.18.0.10", 0, 0b101101, "FW")
    assert (status.advertisements, status.scanner_handling, status.scanner_power, status.backlight,
            status.display_damaged, status.low_battery) == (True, False, True, True, False, True)


def test_commands_need_a_running_service() -> None:
    service = velquard.TerminalService(language="en")
    with pytest.raises(velquard.NotRunningError, match="not running") as stopped:
        service.read_status("198.18.0.10")
    assert stopped.value.code is None, "no library code: 0 would mean success"
    assert stopped.value.address == "198.18.0.10"
    with pytest.raises(TypeError, match="address must be a str"):
        service.read_status(b"198.18.0.10")  # type: ignore[arg-type]
    with pytest.raises(ValueError, match="language"):
        velquard.TerminalService(language="de")


def test_memory_texts_go_out_in_code_page_1250() -> None:
    assert memory_bytes("łosoś Żółć") == "łosoś Żółć".encode("cp1250") == b"\xb3oso\x9c \xaf\xf3\xb3\xe6"
    with pytest.raises(ValueError, match="not in code page 1250"):
        memory_bytes("price €5 ₿")
    assert memory_bytes("₿", errors="replace") == b"?"


A = "198.18.0.10"
# Each command with one argument out of the terminal's range (the library would send
# it as it is, and a two-digit field of 100 becomes three digits).
OUT_OF_RANGE: list[tuple[str, Callable[[velquard.TerminalService], object]]] = [
    ("bank must be 0..99, not 100", lambda s: s.write_memory(A, 100, "x")),
    ("bank must be 0..99, not 150", lambda s: s.read_memory(A, 150)),
    ("bank must be 0..99, not -1", lambda s: s.read_memory(A, -1)),
    ("sound must be 0..127, not 128", lambda s: s.display(A, "x", sound=128)),
    ("code must be 0..127, not 300", lambda s: s.sound(A, 300)),
    ("start must be 0..40, not 41", lambda s: s.display_without_clearing(A, "x", 41)),
    ("cursor must be 0..40, not 41", lambda s: s.display_without_clearing(A, "x", 0, cursor=41)),
    ("sound must be 0..127, not 200", lambda s: s.display_without_clearing(A, "x", 0, sound=200)),
    ("number must be 0..3, not 4", lambda s: s.set_fixed_text(A, 4, "x")),
    ("number must be 0..9, not 10", lambda s: s.set_advertisement_text(A, 10, "x", 5)),
    ("seconds must be 0..99, not 100", lambda s: s.set_advertisement_text(A, 0, "x", 100)),
    ("attribute must be 0..255, not 256", lambda s: s.set_advertisement_text(A, 0, "x", 5, attribute=256)),
    ("on must be 0..255, not 256", lambda s: s.backlight(A, 256)),
    ("sound must be 0..127, not 128", lambda s: s.answer(A, "x", sound=128)),
]


@pytest.mark.parametrize("message, call", OUT_OF_RANGE, ids=[m for m, _ in OUT_OF_RANGE])
def test_arguments_out_of_range_are_refused_before_anything_is_sent(
        message: str, call: Callable[[velquard.TerminalService], object]) -> None:
    # Checked before the service is asked at all: a stopped one would raise NotRunningError.
    with pytest.raises(ValueError, match=f"^{message}$"):
        call(velquard.TerminalService(language="en"))


def test_a_number_of_another_type_is_refused() -> None:
    with pytest.raises(TypeError, match="bank must be an int, not float"):
        velquard.TerminalService().read_memory(A, 1.5)  # type: ignore[arg-type]


ERROR_CLASSES: list[tuple[velquard.VelquardError, tuple[type, ...], tuple[type, ...]]] = [
    (velquard.TimeoutError("transmission timeout", code=8, address=A, kind=1),
     (velquard.VelquardError, builtins.TimeoutError, OSError), (ValueError, velquard.BusyError)),
    (velquard.InvalidAddressError("improper or undefined IP address", code=7, address="x", kind=1),
     (velquard.VelquardError, ValueError), (builtins.TimeoutError, velquard.BusyError)),
    (velquard.BusyError("sequence is just served; wait until it finishes", code=10, address=A, kind=2),
     (velquard.VelquardError,), (builtins.TimeoutError, ValueError, velquard.NotRunningError)),
    (velquard.NotRunningError("the terminal service is not running"),
     (velquard.VelquardError,), (builtins.TimeoutError, velquard.BusyError, velquard.PortError)),
    (velquard.PortError("cannot open UDP port 1001: permission denied", code=11),
     (velquard.VelquardError,), (OSError, velquard.NotRunningError)),
]


@pytest.mark.parametrize("error, kinds, not_kinds", ERROR_CLASSES, ids=[type(e).__name__ for e, _, _ in ERROR_CLASSES])
def test_error_classes_both_ways(error: velquard.VelquardError, kinds: tuple[type, ...],
                                 not_kinds: tuple[type, ...]) -> None:
    for kind in kinds:
        assert isinstance(error, kind), kind
    for kind in not_kinds:
        assert not isinstance(error, kind), kind
    copy = pickle.loads(pickle.dumps(error))  # as multiprocessing hands it over
    assert type(copy) is type(error) and str(copy) == str(error)
    assert (copy.code, copy.address, copy.kind, copy.text) == (error.code, error.address, error.kind, error.text)
    # ...and what is not the package's is none of its errors
    assert not isinstance(builtins.TimeoutError("wait_for"), velquard.VelquardError)
    assert not isinstance(ValueError("x"), velquard.InvalidAddressError)


def test_an_asyncio_timeout_is_no_velquard_timeout() -> None:
    async def never() -> None:
        await asyncio.sleep(10)

    with pytest.raises(builtins.TimeoutError) as waited:
        asyncio.run(asyncio.wait_for(never(), 0.001))
    assert not isinstance(waited.value, velquard.VelquardError)


def test_error_messages_name_the_address_once() -> None:
    error = velquard.TimeoutError("transmission timeout", code=8, address="198.18.0.11", kind=1)
    assert str(error) == "198.18.0.11: transmission timeout"
    assert (error.code, error.address, error.kind, error.text) == (8, "198.18.0.11", 1, "transmission timeout")
    assert str(velquard.VelquardError("terminal event handler still running", code=9)) == \
        "terminal event handler still running (code 9)"


@pytest.mark.parametrize("text, says", [
    ("cannot open UDP port 1001: permission denied",
     ["net.ipv4.ip_unprivileged_port_start", "AmbientCapabilities=CAP_NET_BIND_SERVICE", "root", "setcap"]),
    ("nie można otworzyć portu UDP 1001: brak uprawnień", ["net.ipv4.ip_unprivileged_port_start"]),
    ("cannot open UDP port 1001: in use", ["another program holds UDP port 1001"]),
    ("cannot open UDP port 1001", ["another program", "net.ipv4.ip_unprivileged_port_start", "root"]),
])
def test_port_error_names_the_fixes(text: str, says: list[str]) -> None:
    error = velquard.PortError(text)
    assert error.code == 11 and error.text == text and str(error).startswith(text + " (code 11): ")
    for words in says:
        assert words in str(error)
    if "in use" in text:
        assert "sysctl" not in str(error)


def test_an_exception_inside_a_callback_is_kept_and_raised_from_the_iterator() -> None:
    class Failing(velquard.TerminalService):
        def _on_barcode(self, address: bytes, code: bytes, source: int) -> None:
            raise RuntimeError("broken handler")

    service = Failing(language="en")
    # The library would call this; here the test calls it through ctypes all the same.
    service._callbacks[0](b"198.18.0.10", b"123", 0)
    with pytest.raises(RuntimeError, match="broken handler"):
        next(service.events(timeout=0))
    assert list(service.events(timeout=0)) == [], "raised once, then the stream goes on"


def test_discover_refuses_bad_targets_and_rates() -> None:
    service = velquard.TerminalService()
    with pytest.raises(velquard.InvalidAddressError) as bad:
        velquard.discover(service, ["198.18.0.10", "198.18.0.300"])
    assert bad.value.address == "198.18.0.300"
    with pytest.raises(velquard.InvalidAddressError, match="bad CIDR block"):
        velquard.discover(service, ["198.18.0.1/24"])
    with pytest.raises(ValueError, match="rate must be 1..100000"):
        velquard.discover(service, ["198.18.0.10"], rate=0)
