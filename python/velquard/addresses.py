"""Terminal addresses as the library reads them.

The library names each terminal's channel by the plain dotted form of its address and
reports every outcome under that form, whatever spelling the command was given.  It
reads a spelling as the C library's inet_addr does: one to four parts, each decimal,
octal (a leading 0) or hexadecimal (a leading 0x), the last part filling the bytes
that are left; nothing before, and after the address only a blank (whatever follows
it is not read).  255.255.255.255 (in any spelling) is no
terminal's address.
"""

from __future__ import annotations

# The largest value of the last part by the number of parts before it.
_LAST_PART_MAX = (0xFFFFFFFF, 0xFFFFFF, 0xFFFF, 0xFF)
_BLANKS = " \t\n\v\f\r"  # isspace in the C locale
_DIGITS = {8: "01234567", 10: "0123456789", 16: "0123456789abcdefABCDEF"}
# The library copies an address of at most this many bytes before reading it.
_LONGEST = 255


def _number(text: str, i: int) -> tuple[int, int] | None:
    """One part from text[i]: (value, index after it), or None.  As strtoul with base
    0 after a decimal digit: "0x" with no hex digit reads as 0 followed by "x"."""
    if i >= len(text) or text[i] not in _DIGITS[10]:
        return None
    base = 10
    if text[i] == "0":
        base = 8
        after = text[i + 2:i + 3]
        if text[i + 1:i + 2] in ("x", "X") and after and after in _DIGITS[16]:
            base, i = 16, i + 2
    start = i
    while i < len(text) and text[i] in _DIGITS[base]:
        i += 1
    return int(text[start:i], base), i


def canonical_address(address: str) -> str | None:
    """The dotted form under which the library reports the terminal that address names
    ("198.18.00.11", "0xC6.18.0.11" and "3323068427" all give "198.18.0.11"), or None
    when the library refuses the address (it reports error 7)."""
    if not 0 < len(address) <= _LONGEST or "\0" in address:
        return None
    parts: list[int] = []
    i = 0
    while True:
        read = _number(address, i)
        if read is None:
            return None
        value, i = read
        if i < len(address) and address[i] == ".":
            if len(parts) == 3 or value > 0xFF:
                return None
            parts.append(value)
            i += 1
            continue
        break
    # After a blank the C library reads no further: "198.18.0.11 x" is 198.18.0.11.
    if (i != len(address) and address[i] not in _BLANKS) or value > _LAST_PART_MAX[len(parts)]:
        return None
    word = value
    for position, part in enumerate(parts):
        word |= part << (24 - 8 * position)
    if word == 0xFFFFFFFF:
        return None
    return ".".join(str((word >> shift) & 0xFF) for shift in (24, 16, 8, 0))
