"""The package's exceptions: VelquardError and one class for each way a command or a
start can fail.

Every one carries ``code`` (the library's error code, None where the library has
none), ``address`` (the terminal, None where no terminal is concerned) and ``kind``
(the number the library's error callback carries for the command, None outside a
command).  Its message names the address once: ``print(error)`` says everything.
"""

from __future__ import annotations

import builtins
from typing import Any

# The library's error codes.
BAD_ADDRESS = 7
TIMEOUT = 8
ALREADY_RUNNING = 9
BUSY = 10
PORT_UNAVAILABLE = 11


class VelquardError(Exception):
    """The base of every error of the package.  ``text`` is the library's own text (in
    the service's language) or the package's."""

    code: int | None
    address: str | None
    kind: int | None
    text: str

    def __init__(self, text: str, *, code: int | None = None, address: str | None = None,
                 kind: int | None = None) -> None:
        message = f"{address}: {text}" if address is not None else text
        if code is not None and address is None:
            message += f" (code {code})"
        super().__init__(message)
        self.text = text
        self.code = code
        self.address = address
        self.kind = kind

    def __reduce__(self) -> tuple[Any, ...]:
        # Pickled (multiprocessing, concurrent.futures) with its fields, not its message.
        return (_rebuild, (type(self), self.text, self.code, self.address, self.kind))


def _rebuild(kind_of_error: type[VelquardError], text: str, code: int | None, address: str | None,
             kind: int | None) -> VelquardError:
    return kind_of_error(text, code=code, address=address, kind=kind)


class TimeoutError(VelquardError, builtins.TimeoutError):
    """Error 8: the terminal did not answer three sends (two to three seconds).  Also a
    built-in TimeoutError; ``except velquard.TimeoutError`` tells it from the timeout of
    ``asyncio.wait_for`` or of ``Request.result(timeout)``."""


class InvalidAddressError(VelquardError, ValueError):
    """Error 7: the library reads no terminal address in the text; nothing was sent.
    Also a ValueError."""


class BusyError(VelquardError):
    """Error 10: the terminal's channel still serves an earlier request (of any kind);
    nothing was sent.  Send again once that request's outcome is in, or use a
    Responder, which does."""


class NotRunningError(VelquardError):
    """The terminal service is not running (never started, stopped, or stopped from a
    callback); ``code`` is None."""


_PORT_IN_USE = ("cannot open UDP port 1001: in use", "nie można otworzyć portu UDP 1001: zajęty")
_PORT_DENIED = ("cannot open UDP port 1001: permission denied", "nie można otworzyć portu UDP 1001: brak uprawnień")
_IN_USE_HINT = "another program holds UDP port 1001 (ss -ulpn 'sport = :1001' names it)"
_DENIED_HINT = ("ports below 1024 need a privilege: lower the sysctl net.ipv4.ip_unprivileged_port_start to 1001 "
                "or less, or run under systemd with AmbientCapabilities=CAP_NET_BIND_SERVICE, or run as root "
                "(setcap on a Python script does nothing: the capability would belong to the interpreter)")


class PortError(VelquardError):
    """Error 11: the service cannot open UDP port 1001.  The message adds what to do:
    for a port in use, which program holds it; for a refused port, the three fixes (the
    sysctl ``net.ipv4.ip_unprivileged_port_start``, systemd's
    ``AmbientCapabilities=CAP_NET_BIND_SERVICE``, root)."""

    def __init__(self, text: str, *, code: int | None = PORT_UNAVAILABLE, address: str | None = None,
                 kind: int | None = None) -> None:
        super().__init__(text, code=code, address=address, kind=kind)
        if text in _PORT_IN_USE:
            hint = _IN_USE_HINT
        elif text in _PORT_DENIED:
            hint = _DENIED_HINT
        else:
            hint = f"{_IN_USE_HINT}; or {_DENIED_HINT}"
        self.hint = hint
        self.args = (f"{self.args[0]}: {hint}",)


def error_for(code: int, text: str, address: str | None = None, kind: int | None = None) -> VelquardError:
    """The exception for one of the library's error codes."""
    kinds: dict[int, type[VelquardError]] = {
        BAD_ADDRESS: InvalidAddressError,
        TIMEOUT: TimeoutError,
        BUSY: BusyError,
        PORT_UNAVAILABLE: PortError,
    }
    return kinds.get(code, VelquardError)(text, code=code, address=address, kind=kind)
