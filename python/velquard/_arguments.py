"""Checks and conversions of command arguments, done before anything is sent."""

from __future__ import annotations

from typing import Union

Text = Union[str, bytes, bytearray]

# The terminal's ranges (the library sends whatever it is given: a two-digit field of
# 100 or more becomes three digits and shifts what follows).
BANK = (0, 99)
SOUND = (0, 127)
POSITION = (0, 40)
FIXED_TEXT = (0, 3)
ADVERTISEMENT = (0, 9)
SECONDS = (0, 99)
BYTE = (0, 255)  # what the library passes on unchanged (attribute, settings)


def in_range(name: str, value: int, limits: tuple[int, int]) -> int:
    """value as an int when it is within limits; a ValueError naming the argument
    otherwise (bool counts as 0 and 1)."""
    if not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    low, high = limits
    if not low <= value <= high:
        raise ValueError(f"{name} must be {low}..{high}, not {value}")
    return int(value)


def _encoded(text: Text, encoding: str, errors: str, what: str) -> bytes:
    if isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    elif isinstance(text, str):
        try:
            data = text.encode(encoding, errors=errors)
        except UnicodeEncodeError as e:
            raise ValueError(f"{text[e.start:e.end]!r} at position {e.start} of {text!r} is not in code page "
                             f"{encoding[2:]}, {what} (pass errors='replace' or bytes)") from None
    else:
        raise TypeError(f"text must be str or bytes, not {type(text).__name__}")
    if b"\0" in data:
        raise ValueError("text holds a NUL byte, which would end it")
    return data


def display_bytes(text: Text, errors: str = "strict") -> bytes:
    """A text for the display (and the fixed and advertisement texts): str in code
    page 852, bytes unchanged."""
    return _encoded(text, "cp852", errors, "the terminal's display")


def memory_bytes(text: Text, errors: str = "strict") -> bytes:
    """A text for a memory bank: str in code page 1250 (as velq and the test
    application keep memory texts), bytes unchanged."""
    return _encoded(text, "cp1250", errors, "the memory texts' code page")
