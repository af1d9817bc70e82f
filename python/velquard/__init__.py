"""The VELQUARD NET terminal library for Python (ctypes over libvelquard.so.2).

    with velquard.TerminalService(language="en") as service:
        for event in service.events(timeout=30):
            if isinstance(event, velquard.Barcode):
                service.answer(event.address, "Cena: 12,99 zł")

Every command sends its request at once and returns a Request: ``await`` it (asyncio),
call ``.result()``, or ``.add_done_callback(fn)`` for its outcome, or drop it and read
the outcome from the event stream.  ``answer`` (a Responder) answers scans without
waiting.  Everything runs on the thread that started the service.  See docs/python.md
of the project for the reference and an asyncio example.
"""

from ._library import library_path, version
from .addresses import canonical_address
from .discover import Found, adiscover, discover
from .errors import (BusyError, InvalidAddressError, NotRunningError, PortError, TimeoutError, VelquardError)
from .events import Acknowledged, Barcode, Display, Error, Event, Key, Memory, Status
from .responder import Responder
from .service import Request, TerminalService

__all__ = [
    "Acknowledged",
    "Barcode",
    "BusyError",
    "Display",
    "Error",
    "Event",
    "Found",
    "InvalidAddressError",
    "Key",
    "Memory",
    "NotRunningError",
    "PortError",
    "Request",
    "Responder",
    "Status",
    "TerminalService",
    "TimeoutError",
    "VelquardError",
    "adiscover",
    "canonical_address",
    "discover",
    "library_path",
    "version",
]
