"""TerminalService: the library's one terminal service, its events and its commands."""

from __future__ import annotations

import asyncio
import builtins
import collections
import ctypes
import threading
import time
import weakref
from types import TracebackType
from typing import (TYPE_CHECKING, Any, AsyncIterator, Callable, Generator, Generic, Iterator, Optional, TypeVar,
                    Union)

from . import _library
from ._arguments import (ADVERTISEMENT, BANK, BYTE, FIXED_TEXT, POSITION, SECONDS, SOUND, Text, display_bytes,
                         in_range, memory_bytes)
from .addresses import canonical_address
from .errors import BAD_ADDRESS, BUSY, TIMEOUT, NotRunningError, VelquardError, error_for
from .events import (KIND_DISPLAY, KIND_FIXED_TEXT, KIND_LAST_BARCODE, KIND_LAST_KEY, KIND_MEMORY, KIND_SETTINGS,
                     KIND_STATUS, KIND_TEXTS, Acknowledged, Barcode, Display, Error, Event, Key, Memory, Status)

if TYPE_CHECKING:
    from .responder import Responder

T = TypeVar("T")

_THREAD_RULE = ("the terminal service runs on the thread that started it ({owner}), not on {caller}: hand the "
                "call to that thread, with loop.call_soon_threadsafe(...) when it runs an asyncio loop, or through "
                "a queue.Queue that the service's thread reads")


def _text(raw: bytes, encoding: str) -> str:
    return raw.decode(encoding, errors="replace")


def _setting(name: str, value: Union[bool, int]) -> int:
    # False/0 off, True/1 on; any other byte goes to the terminal as it is.
    return in_range(name, value, BYTE)


class Request(Generic[T]):
    """One command sent to a terminal.

    Its outcome: ``await request`` (asyncio), ``request.result(timeout)`` (a plain
    script) or ``request.add_done_callback(fn)``.  The value is the reply (Status,
    Memory, Display, Key or Barcode), or None for an acknowledged write.  A failed
    command raises its VelquardError: InvalidAddressError (7) and BusyError (10) at
    once, before anything was sent, TimeoutError (8) after three unanswered sends.

    ``address`` is the dotted form the library reports the terminal by (the text as
    given when the library refuses it).

    Cancelling an ``await`` (a task's cancel, ``asyncio.wait_for``) ends the wait, not
    the request: it is sent already, the terminal may still act on it, and the
    terminal's channel stays busy (BusyError for any other command to it) until its
    outcome is in, within three seconds.  That outcome still goes to this Request, or
    to the event stream once nobody holds it.
    """

    def __init__(self, service: TerminalService, address: str, kind: int) -> None:
        self._service = service
        self.address = address
        self.kind = kind
        self._done = False
        self._value: Optional[T] = None
        self._error: Optional[VelquardError] = None
        self._callbacks: list[Callable[[Request[T]], object]] = []

    def done(self) -> bool:
        """Whether the outcome is in."""
        return self._done

    def exception(self) -> Optional[VelquardError]:
        """The error the request ended with, None when it succeeded or is not done."""
        return self._error

    def add_done_callback(self, callback: Callable[[Request[T]], object]) -> None:
        """Calls callback(request) once the outcome is in: at once when it is in
        already, else from the pass of the library's loop that brings it (on the
        service's thread).  An exception it raises comes out of that pass (process(),
        the event iterator or the awaiting call)."""
        if self._done:
            callback(self)
        else:
            self._callbacks.append(callback)
            self._service._hold(self)  # the outcome comes here even when the caller drops the Request

    def _resolve(self, value: Optional[T] = None, error: Optional[VelquardError] = None) -> None:
        if self._done:
            return
        self._done, self._value, self._error = True, value, error
        callbacks, self._callbacks = self._callbacks, []
        for callback in callbacks:
            callback(self)

    def _outcome(self) -> T:
        if self._error is not None:
            raise self._error
        return self._value  # type: ignore[return-value]  # None for acknowledged writes

    def result(self, timeout: Optional[float] = None) -> T:
        """Runs the library's event loop until the outcome is in, at most ``timeout``
        seconds (None: as long as it takes; the library ends every request within
        three seconds).  When that wait ends first, the built-in TimeoutError (not a
        VelquardError) is raised and the request goes on."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self._done:
            self._service._raise_kept()
            wait = -1 if deadline is None else max(0, int((deadline - time.monotonic()) * 1000))
            if self._service._process(wait) < 0:
                raise NotRunningError("the terminal service stopped before the request ended", address=self.address,
                                      kind=self.kind)
            if not self._done and deadline is not None and time.monotonic() >= deadline:
                raise builtins.TimeoutError(f"no outcome of the request to {self.address} within {timeout} s")
        self._service._raise_kept()
        return self._outcome()

    def __await__(self) -> Generator[Any, None, T]:
        return self._wait().__await__()

    async def _wait(self) -> T:
        async with self._service._watching():
            while not self._done:
                await self._service._next_wakeup()
        return self._outcome()

    def __repr__(self) -> str:
        state = "done" if self._done else "waiting"
        return f"<Request to {self.address} kind {self.kind} {state}>"


class TerminalService:
    """The terminal service of the library (one per process, UDP port 1001).

    A context manager: ``with TerminalService(language="en") as service:`` starts it
    (raising PortError, or VelquardError with the library's code and text, when it
    cannot) and stops it on exit.  language "pl" or "en" selects the start and stop
    functions by their Polish or English names, and so the language of the library's
    texts: an English start makes them English (also when it fails) until an English
    stop makes them Polish again; a Polish start and stop keep the language the
    library has, so after a failed English start a "pl" service speaks English.

    Events (Barcode, Key, Status, Display, Memory, Acknowledged, Error) come from
    ``events(timeout)`` or ``async for event in aevents()``.  An outcome goes to the
    Request of its command while someone holds that Request; the outcome of a command
    whose Request was dropped comes through the events instead.

    One thread: the service, its commands and its loop belong to the thread that
    started it; a call from any other thread raises RuntimeError.  Per terminal one
    request at a time: a command to a terminal whose channel serves another request
    ends in BusyError (use ``answer``/Responder for scans).

    Display rules (display, display_without_clearing, fixed and advertisement texts):
    two lines of 20 characters, "\\n" between them; str goes out in code page 852,
    bytes as they are; the terminal shows 40 characters and drops the rest without a
    warning.
    """

    # The running service: its ctypes callbacks must outlive every call of the library,
    # also when the host drops its last reference without a stop.
    _running_service: Optional[TerminalService] = None

    def __init__(self, language: str = "pl") -> None:
        if language not in ("pl", "en"):
            raise ValueError(f"language must be 'pl' or 'en', not {language!r}")
        self.language = language
        self._lib = _library.library()
        self._running = False
        self._owner: Optional[int] = None  # the thread that started the service
        self._queue: collections.deque[Event] = collections.deque()
        self._pending: dict[str, weakref.ReferenceType[Request[Any]]] = {}  # address -> the Request in flight
        self._held: dict[str, Request[Any]] = {}  # in flight with done callbacks: kept alive here
        self._sending: Optional[Request[Any]] = None  # the Request whose command call runs (errors 7 and 10)
        self._kept: Optional[BaseException] = None  # raised in a callback, raised to the caller
        self._waiters: list[asyncio.Future[None]] = []  # woken after each pass of the library
        self._watchers = 0
        self._loop: Optional[asyncio.AbstractEventLoop] = None
        self._descriptor_watched = -1
        self._settled_listeners: list[Callable[[str], None]] = []  # told when a channel's request ended
        self._responder: Optional[Responder] = None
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

    def start(self) -> TerminalService:
        """Starts the service on UDP port 1001, on the calling thread."""
        code = ctypes.c_int32(-1)
        text = ctypes.create_string_buffer(_library.ERROR_TEXT_SIZE)
        start = self._lib.TerminalServiceStarted if self.language == "en" else self._lib.UruchomionoObslugeTerminali
        if not start(ctypes.byref(code), text, *self._callbacks):
            raise error_for(code.value, text.value.decode("cp1250", errors="replace"))
        self._running = True
        self._owner = threading.get_ident()
        TerminalService._running_service = self
        self._lib.SetOnAcknowledge(self._on_acknowledge_callback)
        return self

    def stop(self) -> None:
        """Stops the service; a stopped service may be started again."""
        if not self._running:
            return
        self._check_thread()
        self._running = False
        self._detach_reader()
        (self._lib.TerminalServiceStop if self.language == "en" else self._lib.ZatrzymanieObslugiTerminali)()
        if TerminalService._running_service is self:
            TerminalService._running_service = None
        self._abandon_pending()
        self._wake()

    def _abandon_pending(self) -> None:
        """Requests in flight when the service stops never get an outcome from the
        library: they end here, so that nothing awaits them for ever."""
        pending, held, self._pending, self._held = self._pending, self._held, {}, {}
        for reference in pending.values():
            request = reference()
            if request is not None:
                request._resolve(error=NotRunningError("the terminal service stopped before the request ended",
                                                       address=request.address, kind=request.kind))
        del held  # kept alive until their callbacks ran

    def __enter__(self) -> TerminalService:
        return self.start()

    def __exit__(self, kind: Optional[type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.stop()

    @property
    def running(self) -> bool:
        return self._running

    def fileno(self) -> int:
        """The library's event descriptor: readable when process(0) has work."""
        return int(self._lib.EventDescriptor())

    def process(self, timeout: Optional[float] = 0) -> int:
        """Handles what is due, waiting at most ``timeout`` seconds (None: until
        something comes); returns how many datagrams and ticks it handled, -1 when the
        service does not run."""
        count = self._process(-1 if timeout is None else int(timeout * 1000))
        self._raise_kept()
        return count

    def _check_thread(self) -> None:
        if self._owner is not None and threading.get_ident() != self._owner:
            raise RuntimeError(_THREAD_RULE.format(owner=_thread_name(self._owner),
                                                   caller=_thread_name(threading.get_ident())))

    # ---- events ----------------------------------------------------------------------

    def events(self, timeout: Optional[float] = None) -> Iterator[Event]:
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

    async def aevents(self) -> AsyncIterator[Event]:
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
    #
    # Each sends its request at once and returns its Request.  Arguments out of the
    # terminal's ranges raise ValueError naming the argument, before anything is sent.

    def read_status(self, address: str) -> Request[Status]:
        """Reads the terminal's status -> Status (digit, flags, firmware)."""
        return self._command(address, KIND_STATUS, self._lib.ReadStatus)

    def set_fixed_text(self, address: str, number: int, text: Text, errors: str = "strict") -> Request[None]:
        """Stores fixed text ``number`` 0..3 (two lines of 20 characters, "\\n"
        between them, code page 852) -> None once acknowledged."""
        return self._command(address, KIND_FIXED_TEXT, self._lib.SetFixedText, in_range("number", number, FIXED_TEXT),
                             display_bytes(text, errors))

    def set_advertisement_text(self, address: str, number: int, text: Text, seconds: int, attribute: int = 0,
                               errors: str = "strict") -> Request[None]:
        """Stores advertisement text ``number`` 0..9, shown for ``seconds`` 0..99 (0:
        not shown), with the terminal's ``attribute`` byte 0..255; the display rules
        apply -> None once acknowledged.  Shares the channel slot of the display
        texts."""
        return self._command(address, KIND_TEXTS, self._lib.SetAdvertisementText,
                             in_range("number", number, ADVERTISEMENT), display_bytes(text, errors),
                             in_range("seconds", seconds, SECONDS), in_range("attribute", attribute, BYTE))

    def display(self, address: str, text: Text, sound: int = 0, errors: str = "strict") -> Request[None]:
        """Clears the display and shows ``text``, then plays ``sound`` 0..127 (0: none)
        -> None once acknowledged.

        Two lines of 20 characters: "\\n" starts the second line, a first line of 20
        characters goes on into the second by itself.  str goes out in code page 852
        (errors: as str.encode; a character 852 lacks raises ValueError by default),
        bytes as they are.  The terminal shows 40 characters and drops the rest without
        a warning."""
        return self._command(address, KIND_TEXTS, self._lib.DisplayText, display_bytes(text, errors),
                             in_range("sound", sound, SOUND))

    def display_without_clearing(self, address: str, text: Text, start: int, cursor: int = 0, sound: int = 0,
                                 errors: str = "strict") -> Request[None]:
        """Writes ``text`` into the display from position ``start`` 0..40 without
        clearing it, puts the cursor at ``cursor`` 0..40 (0: none) and plays ``sound``
        0..127 -> None once acknowledged.  Positions count the 40 characters of both
        lines; what goes beyond the 40th is dropped without a warning; code page 852
        as for display()."""
        return self._command(address, KIND_TEXTS, self._lib.DisplayTextWithoutClearing, display_bytes(text, errors),
                             in_range("start", start, POSITION), in_range("cursor", cursor, POSITION),
                             in_range("sound", sound, SOUND))

    def write_memory(self, address: str, bank: int, text: Text, errors: str = "strict") -> Request[None]:
        """Writes memory bank ``bank`` 0..99; the terminal keeps 128 characters.  str
        goes out in code page 1250 (as velq and the test application keep memory
        texts), bytes as they are -> None once acknowledged."""
        return self._command(address, KIND_MEMORY, self._lib.WriteToMemory, in_range("bank", bank, BANK),
                             memory_bytes(text, errors))

    def read_memory(self, address: str, bank: int) -> Request[Memory]:
        """Reads memory bank ``bank`` 0..99 -> Memory (text read as code page 1250,
        raw bytes).  Shares the channel slot of write_memory."""
        return self._command(address, KIND_MEMORY, self._lib.ReadTextFromMemory, in_range("bank", bank, BANK))

    def handle_scanner(self, address: str, on: Union[bool, int]) -> Request[None]:
        """Switches the terminal's handling of its scanner off (False, 0) or on (True,
        1) -> None once acknowledged."""
        return self._command(address, KIND_SETTINGS, self._lib.HandleScanner, _setting("on", on))

    def scanner_power(self, address: str, on: Union[bool, int]) -> Request[None]:
        """Switches the scanner's power supply off (False, 0) or on (True, 1) -> None
        once acknowledged."""
        return self._command(address, KIND_SETTINGS, self._lib.ScannerPowerSupply, _setting("on", on))

    def advertisements_on(self, address: str) -> Request[None]:
        """Switches the advertisement texts on -> None once acknowledged."""
        return self._command(address, KIND_SETTINGS, self._lib.AdvertisementsOn)

    def backlight(self, address: str, on: Union[bool, int]) -> Request[None]:
        """Switches the display's backlight off (False, 0) or on (True, 1) -> None once
        acknowledged."""
        return self._command(address, KIND_SETTINGS, self._lib.BackLight, _setting("on", on))

    def sound(self, address: str, code: int) -> Request[None]:
        """Plays sound ``code`` 0..127 -> None once acknowledged."""
        return self._command(address, KIND_SETTINGS, self._lib.Sound, in_range("code", code, SOUND))

    def read_display(self, address: str) -> Request[Display]:
        """Reads what the display shows -> Display (text read as code page 852, the
        cursor, raw bytes)."""
        return self._command(address, KIND_DISPLAY, self._lib.ReadDisplay)

    def read_last_key(self, address: str) -> Request[Key]:
        """Reads the last key pressed -> Key with source 2."""
        return self._command(address, KIND_LAST_KEY, self._lib.ReadLastChar)

    def read_last_barcode(self, address: str) -> Request[Barcode]:
        """Reads the last barcode scanned -> Barcode with source 1."""
        return self._command(address, KIND_LAST_BARCODE, self._lib.ReadLastBarcode)

    def answer(self, address: str, text: Text, sound: int = 0, errors: str = "strict") -> None:
        """Shows ``text`` on the terminal as its answer to a scan, without waiting: at
        once when the terminal's channel is free, else as soon as it is; a newer answer
        replaces one still waiting.  The service's own Responder does it (see
        Responder); display() rules apply."""
        if self._responder is None:
            from .responder import Responder
            self._responder = Responder(self)
        self._responder.answer(address, text, sound=sound, errors=errors)

    def _command(self, address: str, kind: int, function: Callable[..., None], *arguments: Any) -> Request[Any]:
        if not isinstance(address, str):
            raise TypeError(f"address must be a str such as '198.18.0.10', not {type(address).__name__}")
        if not self._running:
            raise NotRunningError("the terminal service is not running", address=address, kind=kind)
        self._check_thread()
        channel = canonical_address(address)
        request: Request[Any] = Request(self, channel or address, kind)
        # A text the library refuses goes to it all the same, for its error 7 and text;
        # one that C would read only up to a NUL goes as an empty text.
        encoded = (channel or ("" if "\0" in address else address)).encode("ascii", errors="replace")
        outer, self._sending = self._sending, request
        try:
            function(encoded, *arguments)
        finally:
            self._sending = outer
        if not request.done():
            self._pending[request.address] = weakref.ref(request)
        self._wake()
        self._raise_kept()
        return request

    def _add_settled_listener(self, listener: Callable[[str], None]) -> None:
        self._settled_listeners.append(listener)

    # ---- the callbacks ---------------------------------------------------------------

    def _guarded(self, handler: Callable[..., None]) -> Callable[..., None]:
        """Nothing raised in Python crosses into the library: it is kept and raised from
        the iterator, the awaiting call or process()."""

        def call(*arguments: Any) -> None:
            try:
                handler(*arguments)
            except BaseException as e:  # noqa: B036 - KeyboardInterrupt included: never into C
                if self._kept is None:
                    self._kept = e

        return call

    def _raise_kept(self) -> None:
        if self._kept is not None:
            kept, self._kept = self._kept, None
            raise kept

    def _hold(self, request: Request[Any]) -> None:
        reference = self._pending.get(request.address)
        if reference is not None and reference() is request:
            self._held[request.address] = request

    def _waiting(self, address: str, kind: int) -> Optional[Request[Any]]:
        """The held Request of that kind in flight to address, taken off the table."""
        reference = self._pending.get(address)
        request = reference() if reference else None
        if request is None or request.kind != kind or request.done():
            return None
        del self._pending[address]
        self._held.pop(address, None)
        return request

    def _settled(self, address: str) -> None:
        for listener in self._settled_listeners:
            listener(address)

    def _deliver(self, event: Event, kind: Optional[int] = None) -> None:
        """To the Request that waits for it, or else to the event stream; an answer
        frees its terminal's channel."""
        request = self._waiting(event.address, kind) if kind is not None else None
        if request is not None:
            request._resolve(value=None if isinstance(event, Acknowledged) else event)
        else:
            self._queue.append(event)
        if kind is not None:
            self._settled(event.address)

    def _on_barcode(self, address: bytes, code: bytes, source: int) -> None:
        event = Barcode(address.decode("ascii"), _text(code, "latin-1"), source)
        self._deliver(event, KIND_LAST_BARCODE if source == 1 else None)

    def _on_status(self, address: bytes, digit: int, flags: int, firmware: bytes) -> None:
        self._deliver(Status(address.decode("ascii"), digit, flags, _text(firmware, "latin-1")), KIND_STATUS)

    def _on_memory(self, address: bytes, text: bytes) -> None:
        self._deliver(Memory(address.decode("ascii"), _text(text, "cp1250"), bytes(text)), KIND_MEMORY)

    def _on_display(self, address: bytes, text: bytes, cursor: int) -> None:
        self._deliver(Display(address.decode("ascii"), _text(text, "cp852"), cursor, bytes(text)), KIND_DISPLAY)

    def _on_key(self, address: bytes, key: int, source: int) -> None:
        self._deliver(Key(address.decode("ascii"), chr(key), source), KIND_LAST_KEY if source == 2 else None)

    def _on_acknowledge(self, address: bytes, kind: int) -> None:
        self._deliver(Acknowledged(address.decode("ascii"), kind), kind)

    def _on_error(self, address: bytes, kind: int, code: int, text: bytes) -> None:
        event = Error(address.decode("latin-1"), kind, code, _text(text, "cp1250"))
        sending = self._sending
        if code in (BAD_ADDRESS, BUSY) and sending is not None and not sending.done():
            # At once, inside the command call: nothing was sent.
            sending._resolve(error=error_for(code, event.text, sending.address, kind))
            return
        if code == TIMEOUT:
            request = self._waiting(event.address, kind)
            if request is not None:
                request._resolve(error=error_for(code, event.text, event.address, kind))
            else:
                self._queue.append(event)
            self._settled(event.address)
            return
        self._queue.append(event)

    # ---- the event loops -------------------------------------------------------------

    def _process(self, timeout_ms: int) -> int:
        if not self._running:
            return -1
        self._check_thread()
        count = int(self._lib.ProcessEvents(timeout_ms))
        if count < 0:  # stopped from inside a callback
            self._running = False
            self._detach_reader()
            if TerminalService._running_service is self:
                TerminalService._running_service = None
            self._abandon_pending()
        self._wake()
        return count

    def _wake(self) -> None:
        waiters, self._waiters = self._waiters, []
        for future in waiters:
            if not future.done():
                future.set_result(None)

    async def _next_wakeup(self) -> None:
        self._raise_kept()
        future = asyncio.get_running_loop().create_future()
        self._waiters.append(future)
        await future
        self._raise_kept()

    def _watching(self) -> _Watching:
        return _Watching(self)

    def _attach_reader(self, loop: asyncio.AbstractEventLoop) -> None:
        self._check_thread()
        if self._loop is not None and self._loop is not loop:
            raise RuntimeError("the service is watched by another event loop")
        self._watchers += 1
        if self._loop is None and self._running:
            self._loop = loop
            self._descriptor_watched = self.fileno()
            loop.add_reader(self._descriptor_watched, self._on_readable)

    def _detach_reader(self) -> None:
        if self._loop is not None:
            try:
                self._loop.remove_reader(self._descriptor_watched)
            except Exception:  # the loop is closed already
                pass
            self._loop = None

    def _on_readable(self) -> None:
        try:
            self._process(0)
        except BaseException as e:  # kept for the awaiting code, never into the loop's handler
            if self._kept is None:
                self._kept = e
            self._wake()


class _Watching:
    """While entered, the running asyncio loop watches the service's descriptor."""

    def __init__(self, service: TerminalService) -> None:
        self._service = service

    async def __aenter__(self) -> None:
        self._service._attach_reader(asyncio.get_running_loop())

    async def __aexit__(self, *exc: object) -> None:
        service = self._service
        service._watchers -= 1
        if service._watchers == 0:
            service._detach_reader()


def _thread_name(ident: int) -> str:
    for thread in threading.enumerate():
        if thread.ident == ident:
            return f"thread {thread.name!r}"
    return f"thread {ident}"
