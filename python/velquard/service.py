"""TerminalService: the library's one terminal service, its events and its commands."""

import asyncio
import collections
import ctypes
import time
import weakref

from . import _library
from .errors import BusyError, VelquardError
from .events import (KIND_DISPLAY, KIND_LAST_BARCODE, KIND_LAST_KEY, KIND_MEMORY, KIND_STATUS, Acknowledged, Barcode,
                     Display, Error, Key, Memory, Status)

# Error codes the library reports through its error callback.
BAD_ADDRESS = 7
TIMEOUT = 8
BUSY = 10

# The reply callbacks and the request slot each answers (unsolicited events answer none).
_REPLY_KIND = {Status: KIND_STATUS, Memory: KIND_MEMORY, Display: KIND_DISPLAY}


def _text(raw, encoding):
    return raw.decode(encoding, errors="replace")


def _byte(name, value):
    value = int(value)
    if not 0 <= value <= 255:
        raise ValueError(f"{name} must be 0..255, not {value}")
    return value


def _address(address):
    if not isinstance(address, str):
        raise TypeError(f"address must be a str such as '198.18.0.10', not {type(address).__name__}")
    try:
        return address.encode("ascii")
    except UnicodeEncodeError:
        raise ValueError(f"address {address!r} is not an IPv4 address text") from None


def _display_bytes(text, errors):
    """A text for the terminal: str in code page 852 (the display's), bytes unchanged."""
    if isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    elif isinstance(text, str):
        try:
            data = text.encode("cp852", errors=errors)
        except UnicodeEncodeError as e:
            raise ValueError(f"{text[e.start:e.end]!r} at position {e.start} of {text!r} is not in code page 852, "
                             "the terminal's display (pass errors='replace' or bytes)") from None
    else:
        raise TypeError(f"text must be str or bytes, not {type(text).__name__}")
    if b"\0" in data:
        raise ValueError("text holds a NUL byte, which would end it")
    return data


class Request:
    """One command sent to a terminal.  Its outcome: ``await request`` in asyncio, or
    ``request.result(timeout)`` in a plain script.  The value is the reply (Status,
    Memory, Display, Key or Barcode), or None for an acknowledged write.  Error 7 raises
    ValueError, 8 TimeoutError, 10 BusyError."""

    def __init__(self, service, address, kind):
        self._service = service
        self.address = address
        self.kind = kind
        self._done = False
        self._value = None
        self._error = None

    def done(self):
        return self._done

    def _resolve(self, value=None, error=None):
        if not self._done:
            self._done, self._value, self._error = True, value, error

    def _outcome(self):
        if self._error is not None:
            raise self._error
        return self._value

    def result(self, timeout=None):
        """Runs the library's event loop until the outcome is in, at most ``timeout``
        seconds (None: as long as it takes; the library times a request out within three
        seconds)."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self._done:
            self._service._raise_kept()
            wait = -1 if deadline is None else max(0, int((deadline - time.monotonic()) * 1000))
            if self._service._process(wait) < 0:
                raise VelquardError(0, "the terminal service stopped before the request ended")
            if not self._done and deadline is not None and time.monotonic() >= deadline:
                raise TimeoutError(f"no outcome of the request to {self.address} within {timeout} s")
        self._service._raise_kept()
        return self._outcome()

    def __await__(self):
        return self._wait().__await__()

    async def _wait(self):
        async with self._service._watching():
            while not self._done:
                await self._service._next_wakeup()
        return self._outcome()

    def __repr__(self):
        state = "done" if self._done else "waiting"
        return f"<Request to {self.address} kind {self.kind} {state}>"


class TerminalService:
    """The terminal service of the library (one per process, UDP port 1001).

    A context manager: ``with TerminalService(language="en") as service:`` starts it
    (raising VelquardError with the library's code and text when it cannot) and stops it
    on exit.  language "pl" or "en" selects the language of the library's texts.

    Events (Barcode, Key, Status, Display, Memory, Acknowledged, Error) come from
    ``events(timeout)`` or ``async for event in aevents()``.  An outcome goes to the
    Request of its command while someone holds that Request; the outcome of a command
    whose Request was dropped comes through the events instead."""

    # The running service: its ctypes callbacks must outlive every call of the library,
    # also when the host drops its last reference without a stop.
    _running_service = None

    def __init__(self, language="pl"):
        if language not in ("pl", "en"):
            raise ValueError(f"language must be 'pl' or 'en', not {language!r}")
        self.language = language
        self._lib = _library.library()
        self._running = False
        self._queue = collections.deque()
        self._pending = {}  # address -> weak reference to the Request in flight
        self._sending = None  # the Request whose command call is running (errors 7 and 10)
        self._kept = None  # an exception caught inside a callback, raised to the caller
        self._waiters = []  # asyncio futures woken after each pass of the library
        self._watchers = 0
        self._loop = None
        self._descriptor_watched = -1
        # The ctypes callbacks live as long as the service: the library keeps their addresses.
        self._callbacks = (
            _library.ON_BARCODE(self._guarded(self._on_barcode)),
            _library.ON_STATUS(self._guarded(self._on_status)),
            _library.ON_MEMORY(self._guarded(self._on_memory)),
            _library.ON_DISPLAY(self._guarded(self._on_display)),
            _library.ON_KEY(self._guarded(self._on_key)),
            _library.ON_ERROR(self._guarded(self._on_error)),
        )
        self._on_acknowledge_callback = _library.ON_ACKNOWLEDGE(self._guarded(self._on_acknowledge))

    # ---- start and stop ------------------------------------------------------------

    def start(self):
        code = ctypes.c_int32(-1)
        text = ctypes.create_string_buffer(_library.ERROR_TEXT_SIZE)
        start = self._lib.TerminalServiceStarted if self.language == "en" else self._lib.UruchomionoObslugeTerminali
        if not start(ctypes.byref(code), text, *self._callbacks):
            raise VelquardError(code.value, text.value.decode("cp1250", errors="replace"))
        self._running = True
        TerminalService._running_service = self
        self._lib.SetOnAcknowledge(self._on_acknowledge_callback)
        return self

    def stop(self):
        if not self._running:
            return
        self._running = False
        self._detach_reader()
        (self._lib.TerminalServiceStop if self.language == "en" else self._lib.ZatrzymanieObslugiTerminali)()
        if TerminalService._running_service is self:
            TerminalService._running_service = None
        self._wake()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    @property
    def running(self):
        return self._running

    def fileno(self):
        """The library's event descriptor: readable when process(0) has work."""
        return self._lib.EventDescriptor()

    def process(self, timeout=0):
        """Handles what is due, waiting at most ``timeout`` seconds (None: until
        something comes); returns how many datagrams and ticks it handled."""
        count = self._process(-1 if timeout is None else int(timeout * 1000))
        self._raise_kept()
        return count

    # ---- events ----------------------------------------------------------------------

    def events(self, timeout=None):
        """Yields events as they come; ends once ``timeout`` seconds pass without one
        (None: never), or when the service stops."""
        idle_since = time.monotonic()
        while True:
            self._raise_kept()
            if self._queue:
                yield self._queue.popleft()
                idle_since = time.monotonic()
                continue
            if not self._running:
                return
            wait = -1
            if timeout is not None:
                left = idle_since + timeout - time.monotonic()
                if left <= 0:
                    return
                wait = max(1, int(left * 1000))
            if self._process(wait) < 0:
                self._running = False

    async def aevents(self):
        """``async for event in service.aevents()``: the events, with the library's
        event descriptor watched by the running loop (loop.add_reader)."""
        async with self._watching():
            while True:
                self._raise_kept()
                if self._queue:
                    yield self._queue.popleft()
                    continue
                if not self._running:
                    return
                await self._next_wakeup()

    # ---- commands --------------------------------------------------------------------

    def read_status(self, address):
        return self._command(address, KIND_STATUS, self._lib.ReadStatus)

    def set_fixed_text(self, address, number, text, errors="strict"):
        return self._command(address, 3, self._lib.SetFixedText, _byte("number", number), _display_bytes(text, errors))

    def set_advertisement_text(self, address, number, text, seconds, attribute=0, errors="strict"):
        return self._command(address, 2, self._lib.SetAdvertisementText, _byte("number", number),
                             _display_bytes(text, errors), _byte("seconds", seconds), _byte("attribute", attribute))

    def display(self, address, text, sound=0, errors="strict"):
        return self._command(address, 2, self._lib.DisplayText, _display_bytes(text, errors), _byte("sound", sound))

    def display_without_clearing(self, address, text, start, cursor=0, sound=0, errors="strict"):
        return self._command(address, 2, self._lib.DisplayTextWithoutClearing, _display_bytes(text, errors),
                             _byte("start", start), _byte("cursor", cursor), _byte("sound", sound))

    def write_memory(self, address, bank, text, errors="strict"):
        return self._command(address, 5, self._lib.WriteToMemory, _byte("bank", bank), _display_bytes(text, errors))

    def read_memory(self, address, bank):
        return self._command(address, KIND_MEMORY, self._lib.ReadTextFromMemory, _byte("bank", bank))

    def handle_scanner(self, address, on):
        return self._command(address, 7, self._lib.HandleScanner, _byte("setting", on))

    def scanner_power(self, address, on):
        return self._command(address, 7, self._lib.ScannerPowerSupply, _byte("setting", on))

    def advertisements_on(self, address):
        return self._command(address, 7, self._lib.AdvertisementsOn)

    def backlight(self, address, on):
        return self._command(address, 7, self._lib.BackLight, _byte("setting", on))

    def sound(self, address, code):
        return self._command(address, 7, self._lib.Sound, _byte("code", code))

    def read_display(self, address):
        return self._command(address, KIND_DISPLAY, self._lib.ReadDisplay)

    def read_last_key(self, address):
        return self._command(address, KIND_LAST_KEY, self._lib.ReadLastChar)

    def read_last_barcode(self, address):
        return self._command(address, KIND_LAST_BARCODE, self._lib.ReadLastBarcode)

    def _command(self, address, kind, function, *arguments):
        encoded = _address(address)
        if not self._running:
            raise VelquardError(0, "the terminal service is not running")
        request = Request(self, address, kind)
        outer, self._sending = self._sending, request
        try:
            function(encoded, *arguments)
        finally:
            self._sending = outer
        if not request.done():
            self._pending[address] = weakref.ref(request)
        self._wake()
        self._raise_kept()
        return request

    # ---- the callbacks ---------------------------------------------------------------

    def _guarded(self, handler):
        """Nothing raised in Python crosses into the library: it is kept and raised from
        the iterator, the awaiting call or process()."""

        def call(*arguments):
            try:
                handler(*arguments)
            except BaseException as e:  # noqa: B036 - KeyboardInterrupt included: never into C
                if self._kept is None:
                    self._kept = e

        return call

    def _raise_kept(self):
        if self._kept is not None:
            kept, self._kept = self._kept, None
            raise kept

    def _deliver(self, event, kind=None):
        """To the Request that waits for it, or else to the event stream."""
        if kind is not None:
            reference = self._pending.get(event.address)
            request = reference() if reference else None
            if request is not None and request.kind == kind and not request.done():
                del self._pending[event.address]
                request._resolve(value=None if isinstance(event, Acknowledged) else event)
                return
        self._queue.append(event)

    def _on_barcode(self, address, code, source):
        event = Barcode(address.decode("ascii"), _text(code, "latin-1"), source)
        self._deliver(event, KIND_LAST_BARCODE if source == 1 else None)

    def _on_status(self, address, digit, flags, firmware):
        self._deliver(Status(address.decode("ascii"), digit, flags, _text(firmware, "latin-1")), KIND_STATUS)

    def _on_memory(self, address, text):
        self._deliver(Memory(address.decode("ascii"), _text(text, "cp852"), bytes(text)), KIND_MEMORY)

    def _on_display(self, address, text, cursor):
        self._deliver(Display(address.decode("ascii"), _text(text, "cp852"), cursor, bytes(text)), KIND_DISPLAY)

    def _on_key(self, address, key, source):
        self._deliver(Key(address.decode("ascii"), chr(key), source), KIND_LAST_KEY if source == 2 else None)

    def _on_acknowledge(self, address, kind):
        event = Acknowledged(address.decode("ascii"), kind)
        self._deliver(event, kind)

    def _on_error(self, address, kind, code, text):
        event = Error(address.decode("latin-1"), kind, code, _text(text, "cp1250"))
        exception = {BAD_ADDRESS: ValueError, TIMEOUT: TimeoutError}.get(code)
        exception = exception(f"{event.address}: {event.text}") if exception else BusyError(code, event.text)
        if code in (BAD_ADDRESS, BUSY) and self._sending is not None and not self._sending.done():
            self._sending._resolve(error=exception)  # at once, inside the command call
            return
        if code == TIMEOUT:
            reference = self._pending.get(event.address)
            request = reference() if reference else None
            if request is not None and request.kind == kind and not request.done():
                del self._pending[event.address]
                request._resolve(error=exception)
                return
        self._queue.append(event)

    # ---- the event loops -------------------------------------------------------------

    def _process(self, timeout_ms):
        if not self._running:
            return -1
        count = self._lib.ProcessEvents(timeout_ms)
        if count < 0:  # stopped from inside a callback
            self._running = False
            self._detach_reader()
            if TerminalService._running_service is self:
                TerminalService._running_service = None
        self._wake()
        return count

    def _wake(self):
        waiters, self._waiters = self._waiters, []
        for future in waiters:
            if not future.done():
                future.set_result(None)

    async def _next_wakeup(self):
        self._raise_kept()
        future = asyncio.get_running_loop().create_future()
        self._waiters.append(future)
        await future
        self._raise_kept()

    def _watching(self):
        service = self

        class Watching:
            async def __aenter__(self):
                service._attach_reader(asyncio.get_running_loop())

            async def __aexit__(self, *exc):
                service._watchers -= 1
                if service._watchers == 0:
                    service._detach_reader()

        return Watching()

    def _attach_reader(self, loop):
        if self._loop is not None and self._loop is not loop:
            raise RuntimeError("the service is watched by another event loop")
        self._watchers += 1
        if self._loop is None and self._running:
            self._loop = loop
            self._descriptor_watched = self.fileno()
            loop.add_reader(self._descriptor_watched, self._on_readable)

    def _detach_reader(self):
        if self._loop is not None:
            try:
                self._loop.remove_reader(self._descriptor_watched)
            except Exception:  # the loop is closed already
                pass
            self._loop = None

    def _on_readable(self):
        try:
            self._process(0)
        except BaseException as e:  # kept for the awaiting code, never into the loop's handler
            if self._kept is None:
                self._kept = e
            self._wake()
