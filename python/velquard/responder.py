"""Answers to scans that never stall: per terminal at most one request in flight, and a
newer answer replaces one still waiting (the way velqserve answers)."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Callable, Optional

from ._arguments import SOUND, Text, display_bytes, in_range
from .addresses import canonical_address
from .errors import BusyError, NotRunningError, VelquardError
from .events import KIND_DISPLAY_COMMAND, KIND_TEXTS, Error
from .service import Request, TerminalService


@dataclass
class _Terminal:
    in_flight: Optional[Request[Any]] = None
    waiting: Optional[tuple[bytes, int]] = None  # the newest answer not yet sent


class Responder:
    """Shows answers on terminals' displays without waiting for them.

    ``answer(address, text)`` returns at once.  When the terminal's channel is free the
    text goes out at once; while an earlier answer (or any other request) is in flight
    the text waits, and a newer answer to the same terminal replaces it: the terminal
    shows the answer to its latest scan.  A silent terminal delays no other.

    An answer that fails (the terminal did not answer: TimeoutError) goes to
    ``on_error`` when given, else into the service's event stream as an Error event.
    Everything runs on the service's thread, inside its loop: call ``answer`` from the
    code that reads the events (``events()`` or ``aevents()``).

    Display rules as for TerminalService.display: two lines of 20 characters, "\\n"
    between them, code page 852 for str, 40 characters shown and the rest dropped.
    """

    def __init__(self, service: TerminalService, on_error: Optional[Callable[[VelquardError], object]] = None) -> None:
        self._service = service
        self._on_error = on_error
        self._terminals: dict[str, _Terminal] = {}
        self.replaced = 0  # answers that a newer one replaced before they went out
        service._add_settled_listener(self._channel_free)

    def answer(self, address: str, text: Text, sound: int = 0, errors: str = "strict") -> None:
        """Shows text on the terminal (as display()) once its channel is free, replacing
        an answer of its that still waits.  Raises at once what display() would: a
        ValueError for the text or the sound, InvalidAddressError, NotRunningError."""
        data = display_bytes(text, errors)
        sound = in_range("sound", sound, SOUND)
        if not isinstance(address, str):
            raise TypeError(f"address must be a str such as '198.18.0.10', not {type(address).__name__}")
        if not self._service.running:
            raise NotRunningError("the terminal service is not running", address=address, kind=KIND_TEXTS)
        self._service._check_thread()
        channel = canonical_address(address)
        if channel is None:
            refused = self._service.display(address, data, sound)  # the library's error 7
            error = refused.exception()
            raise error if error is not None else AssertionError("the library took an address it refuses")
        terminal = self._terminals.setdefault(channel, _Terminal())
        if terminal.waiting is not None:
            self.replaced += 1
        terminal.waiting = (data, sound)
        if terminal.in_flight is None:
            self._send(channel, terminal)

    def waiting(self, address: str) -> bool:
        """Whether an answer to that terminal is in flight or waits for its channel."""
        channel = canonical_address(address) or address
        return channel in self._terminals

    def _send(self, channel: str, terminal: _Terminal) -> None:
        assert terminal.waiting is not None
        data, sound = terminal.waiting
        request = self._service.display(channel, data, sound)
        if isinstance(request.exception(), BusyError):
            return  # another request of the host holds the channel: sent once it ends
        terminal.waiting = None
        terminal.in_flight = request
        request.add_done_callback(lambda done: self._finished(channel, done))

    def _finished(self, channel: str, request: Request[Any]) -> None:
        terminal = self._terminals[channel]
        terminal.in_flight = None
        error = request.exception()
        if error is not None and not isinstance(error, NotRunningError):
            if self._on_error is not None:
                self._on_error(error)
            else:
                kind = error.kind if error.kind is not None else KIND_DISPLAY_COMMAND
                self._service._queue.append(Error(channel, kind, error.code or 0, error.text))
        if terminal.waiting is not None and self._service.running:
            self._send(channel, terminal)
        elif terminal.in_flight is None:
            del self._terminals[channel]

    def _channel_free(self, channel: str) -> None:
        terminal = self._terminals.get(channel)
        if terminal is not None and terminal.in_flight is None and terminal.waiting is not None:
            self._send(channel, terminal)
