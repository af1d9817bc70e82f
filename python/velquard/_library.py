"""Loading libvelquard and the prototypes of its exports (English names)."""

from __future__ import annotations

import ctypes
import importlib
import os
from typing import Any, Optional

_c = ctypes.c_char_p
_u8 = ctypes.c_uint8

ON_BARCODE = ctypes.CFUNCTYPE(None, _c, _c, _u8)
ON_STATUS = ctypes.CFUNCTYPE(None, _c, _u8, _u8, _c)
ON_MEMORY = ctypes.CFUNCTYPE(None, _c, _c)
ON_DISPLAY = ctypes.CFUNCTYPE(None, _c, _c, _u8)
ON_KEY = ctypes.CFUNCTYPE(None, _c, _u8, _u8)
ON_ERROR = ctypes.CFUNCTYPE(None, _c, _u8, _u8, _c)
ON_ACKNOWLEDGE = ctypes.CFUNCTYPE(None, _c, _u8)

_START = (ctypes.POINTER(ctypes.c_int32), ctypes.c_char_p, ON_BARCODE, ON_STATUS, ON_MEMORY, ON_DISPLAY, ON_KEY,
          ON_ERROR)
_PROTOTYPES = {
    "UruchomionoObslugeTerminali": (_u8, _START),
    "TerminalServiceStarted": (_u8, _START),
    "ZatrzymanieObslugiTerminali": (None, ()),
    "TerminalServiceStop": (None, ()),
    "DllVersion": (ctypes.c_char_p, ()),
    "ReadStatus": (None, (_c,)),
    "SetFixedText": (None, (_c, _u8, _c)),
    "SetAdvertisementText": (None, (_c, _u8, _c, _u8, _u8)),
    "DisplayText": (None, (_c, _c, _u8)),
    "DisplayTextWithoutClearing": (None, (_c, _c, _u8, _u8, _u8)),
    "WriteToMemory": (None, (_c, _u8, _c)),
    "HandleScanner": (None, (_c, _u8)),
    "ScannerPowerSupply": (None, (_c, _u8)),
    "AdvertisementsOn": (None, (_c,)),
    "BackLight": (None, (_c, _u8)),
    "Sound": (None, (_c, _u8)),
    "ReadTextFromMemory": (None, (_c, _u8)),
    "ReadDisplay": (None, (_c,)),
    "ReadLastChar": (None, (_c,)),
    "ReadLastBarcode": (None, (_c,)),
    "SetOnAcknowledge": (None, (ON_ACKNOWLEDGE,)),
    "ProcessEvents": (ctypes.c_int32, (ctypes.c_int32,)),
    "EventDescriptor": (ctypes.c_int32, ()),
}

# The soname: the library of this interface, whatever minor version is installed.
SONAME = "libvelquard.so.2"
# The start function writes at most this many bytes into its text buffer.
ERROR_TEXT_SIZE = 69

_lib: Optional[Any] = None  # the CDLL: its functions are looked up by name
_path: Optional[str] = None


def _candidates() -> list[str]:
    named = os.environ.get("VELQUARD_LIBRARY")
    if named:
        return [named]
    found = []
    try:  # written by the build (the build tree's library) or by cmake --install
        found.append(str(importlib.import_module("._location", __package__).LIBRARY))
    except ImportError:
        pass
    found.append(SONAME)  # the dynamic linker's search: ld.so.cache, LD_LIBRARY_PATH
    return found


def library() -> Any:
    """The loaded library, loaded on first use."""
    global _lib, _path
    if _lib is None:
        errors = []
        for candidate in _candidates():
            try:
                lib = ctypes.CDLL(candidate)
            except OSError as e:
                errors.append(f"{candidate}: {e}")
                continue
            for name, (result, arguments) in _PROTOTYPES.items():
                function = getattr(lib, name)
                function.restype = result
                function.argtypes = arguments
            _lib, _path = lib, candidate
            break
        else:
            raise OSError("cannot load the VELQUARD library (set VELQUARD_LIBRARY to its file): " + "; ".join(errors))
    return _lib


def library_path() -> str:
    """The file the library was loaded from (as it was named)."""
    library()
    assert _path is not None
    return _path


def version() -> str:
    """The library's version text, "VELQUARD.DLL VER.2.00, ..."."""
    text: bytes = library().DllVersion()
    return text.decode("latin-1")
