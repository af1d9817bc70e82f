"""What terminals report, one dataclass per callback of the library."""

from dataclasses import dataclass

# Kind numbers of the request slots, as errors 8 and 10 and acknowledgements carry them.
KIND_STATUS = 1
KIND_TEXTS = 2  # display texts and advertisement texts
KIND_FIXED_TEXT = 3
KIND_MEMORY = 5
KIND_SETTINGS = 7  # scanner, backlight, advertisements on, sound
KIND_LAST_BARCODE = 9
KIND_LAST_KEY = 10
KIND_DISPLAY = 11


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
    def advertisements(self):
        return bool(self.flags & 0x01)

    @property
    def scanner_handling(self):
        return bool(self.flags & 0x02)

    @property
    def scanner_power(self):
        return bool(self.flags & 0x04)

    @property
    def backlight(self):
        return bool(self.flags & 0x08)

    @property
    def display_damaged(self):
        return bool(self.flags & 0x10)

    @property
    def low_battery(self):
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
    text: str  # read as code page 852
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
    text: str
