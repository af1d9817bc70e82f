"""Address spellings: the package names a terminal exactly as the library does (the
C library's inet_addr, which the library reads every spelling with)."""

from __future__ import annotations

import ctypes
import random
import socket
import struct

import pytest

from velquard import canonical_address

_libc = ctypes.CDLL(None)
_libc.inet_addr.restype = ctypes.c_uint32
_libc.inet_addr.argtypes = (ctypes.c_char_p,)
INADDR_NONE = 0xFFFFFFFF


def library_reading(text: str) -> str | None:
    """What the library makes of text: inet_addr's address in dotted form, or None."""
    raw = text.encode("ascii", errors="replace")
    if not raw or len(raw) > 255 or b"\0" in raw:
        return None
    value = _libc.inet_addr(raw)
    return None if value == INADDR_NONE else socket.inet_ntoa(struct.pack("=I", value))


SPELLINGS = [
    ("198.18.0.11", "198.18.0.11"),
    ("198.18.00.11", "198.18.0.11"),  # the spelling the issue was found with
    ("198.018.0.11", None),  # a leading 0 is octal: 018 is 01 and a stray 8
    ("0306.022.0.013", "198.18.0.11"),
    ("0xC6.0x12.0x0.0xb", "198.18.0.11"),
    ("0XC6.18.0.11", "198.18.0.11"),
    ("198.18.11", "198.18.0.11"),  # three parts: the last fills 16 bits
    ("198.1179659", "198.18.0.11"),  # two parts: the last fills 24 bits
    ("3323068427", "198.18.0.11"),
    ("0xc612000b", "198.18.0.11"),
    ("030604400013", "198.18.0.11"),
    ("0.0.0.0", "0.0.0.0"),
    ("0", "0.0.0.0"),
    ("255.255.255.254", "255.255.255.254"),
    ("255.255.255.255", None),  # inet_addr's error value: no terminal
    ("0xffffffff", None),
    ("4294967295", None),
    ("4294967296", None),
    ("256.0.0.1", None),
    ("1.2.3.256", None),
    ("1.2.65536", None),
    ("1.16777216", None),
    ("1.2.3.4.5", None),
    ("1..2.3", None),
    ("1.2.3.", None),
    (".1.2.3", None),
    ("198.18.0.08", None),
    ("0x", None),
    ("0x.1.2.3", None),
    (" 198.18.0.11", None),
    ("198.18.0.11 ", "198.18.0.11"),  # the C library stops at a blank...
    ("198.18.0.11\tterminal 3", "198.18.0.11"),  # ...and reads nothing after it
    ("198.18.0.11\xa0", None),  # no blank in the C locale
    ("+1.2.3.4", None),
    ("-1", None),
    ("198.18.0.11\0junk", None),
    ("١٩٨.18.0.11", None),  # digits, but not ASCII ones
    ("terminal.local", None),  # no name lookup
    ("", None),
    ("1" * 300, None),
]


@pytest.mark.parametrize("spelling, dotted", SPELLINGS)
def test_every_spelling_names_the_terminal_the_library_names(spelling: str, dotted: str | None) -> None:
    assert canonical_address(spelling) == dotted
    assert library_reading(spelling) == dotted, "the table itself agrees with the C library"


def test_generated_spellings_agree_with_the_c_library() -> None:
    rng = random.Random(25)
    pieces = ["0", "00", "07", "08", "010", "0x", "0x1F", "0Xff", "255", "256", "65535", "65536", "16777215",
              "16777216", "4294967295", "4294967296", "99999999999999999999", "1", "12", "x", " ", ".", "-", "a"]
    for _ in range(20000):
        text = ".".join("".join(rng.choice(pieces) for _ in range(rng.randint(1, 2)))
                        for _ in range(rng.randint(1, 5)))
        assert canonical_address(text) == library_reading(text), text
