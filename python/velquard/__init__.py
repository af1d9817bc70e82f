"""The VELQUARD NET terminal library for Python (ctypes over libvelquard.so.2).

    with velquard.TerminalService(language="en") as service:
        for event in service.events(timeout=30):
            if isinstance(event, velquard.Barcode):
                service.display(event.address, "Cena: 12,99 zł").result()

Every command sends its request at once and returns a Request: ``await`` it (asyncio)
or call ``.result()`` for its outcome, or drop it and read the outcome from the event
stream.  See README.md of the project for an asyncio example.
"""

from ._library import library_path, version
from .errors import BusyError, VelquardError
from .events import Acknowledged, Barcode, Display, Error, Key, Memory, Status
from .service import Request, TerminalService

__all__ = [
    "Acknowledged",
    "Barcode",
    "BusyError",
    "Display",
    "Error",
    "Key",
    "Memory",
    "Request",
    "Status",
    "TerminalService",
    "VelquardError",
    "library_path",
    "version",
]
