"""What terminals report, one dataclass per callback of the library.

Addresses are the dotted form the library names each terminal's channel by
("198.18.0.11"), except in an Error with code 7, which carries the text as given.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Union

# Kind numbers of the request slots, as errors 8 and 10 and acknowledgements carry them.
KIND_STATUS = 1
KIND_TEXTS = 2  # display texts and advertisement texts
KIND_FIXED_TEXT = 3
KIND_MEMORY = 5
KIND_SETTINGS = 7  # scanner, backlight, advertisements on, sound
KIND_LAST_BARCODE = 9
KIND_LAST_KEY = 10
KIND_DISPLAY = 11
# With error 7 the two display commands carry their own number.
KIND_DISPLAY_COMMAND = 6


@dataclass(frozen=True)
class Barcode:
    address: str
    code: str
    source: int  # 0 scanned at the terminal, 1 reply to read_last_barcode


@dataclass(frozen=True)
class Key:
    address: str
    key: str  # one character
    source: int  # 0 keypad, 1 connection test (key X), 2 reply to read_last_key


@dataclass(frozen=True)
class Status:
    address: str
    digit: int
    flags: int
    firmware: str

    @property
    def advertisements(self) -> bool:
        return bool(self.flags & 0x01)

    @property
    def scanner_handling(self) -> bool:
        return bool(self.flags & 0x02)

    @property
    def scanner_power(self) -> bool:
        return bool(self.flags & 0x04)

    @property
    def backlight(self) -> bool:
        return bool(self.flags & 0x08)

    @property
    def display_damaged(self) -> bool:
        return bool(self.flags & 0x10)

    @property
    def low_battery(self) -> bool:
        return bool(self.flags & 0x20)


@dataclass(frozen=True)
class Display:
    address: str
    text: str  # the display's bytes read as code page 852
    cursor: int
    raw: bytes


@dataclass(frozen=True)
class Memory:
    address: str
    text: str  # read as code page 1250, as velq and the test application keep memory texts
    raw: bytes


@dataclass(frozen=True)
class Acknowledged:
    address: str
    kind: int  # the request slot the terminal acknowledged (2, 3, 5 or 7)


@dataclass(frozen=True)
class Error:
    address: str
    kind: int
    code: int  # 7 bad address, 8 timeout, 10 busy
    text: str  # the library's text, in the service's language


# Everything the event stream yields.
Event = Union[Barcode, Key, Status, Display, Memory, Acknowledged, Error]
