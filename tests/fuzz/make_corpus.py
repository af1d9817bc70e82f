#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz target (steps.h): real frames of every kind, every
command with its answer and its timeout, busy and invalid addresses, and stops, starts,
commands and nested loops from inside callbacks.  Run it again after changing the step
encoding; the files are committed."""
import pathlib
import sys

DATAGRAM, FRAME, ANSWER, TICK, LOOP, COMMAND, INSIDE, START, STOP, MISC = range(10)
QUEUE_ONLY = 0x80
T1, T2, PC3, OTHER = 0, 1, 2, 3  # source selectors: 198.18.0.1, 198.18.0.2, 192.0.2.77, 10.0.0.1
ACK, BARCODE, KEY, DISPLAY, STATUS, MEMORY, LASTKEY, LASTCODE = range(8)  # frame kind selectors


def length(n):
    return bytes([n]) if n < 0xFF else bytes([0xFF, n & 0xFF, n >> 8])


def datagram(data, src=T1, queue=False, raw_source=None):
    sel = bytes([src]) if raw_source is None else bytes([0x80]) + length(len(raw_source)) + raw_source
    return bytes([DATAGRAM | (QUEUE_ONLY if queue else 0)]) + sel + length(len(data)) + data


def frame(kind, seq, payload=b"", src=T1, queue=False):
    return bytes([FRAME | (QUEUE_ONLY if queue else 0), src, kind, seq]) + length(len(payload)) + payload


def answer(src=T1, variant=0):
    return bytes([ANSWER, src, variant])


def tick(n=1):
    return bytes([TICK]) * n


def loop():
    return bytes([LOOP])


def text(t):
    if t is None:
        return bytes([0xFF])
    return bytes([len(t)]) + t


def command(export, addr=T1, b=0, c=0, d=0, t=b"", raw_address=None):
    """export 0..14 Polish, 15..29 English; addr a selector, or raw_address bytes."""
    if raw_address is not None:
        sel = bytes([0x80 + len(raw_address)]) + raw_address
    else:
        sel = bytes([addr])
    return bytes([COMMAND, export]) + sel + bytes([b, c, d]) + text(t)


def inside(filter_, step, chained=False):
    return bytes([INSIDE, filter_ | (0x80 if chained else 0)]) + step


def start(english=False, missing=0, fail_open=False, null_out=False):
    return bytes([START, (1 if english else 0) | (missing << 1) | (0x10 if fail_open else 0) | (0x20 if null_out else 0)])


def stop(english=False):
    return bytes([STOP | (0x80 if english else 0)])


def misc(a):
    return bytes([MISC, a])


ANY, ON_BARCODE, ON_STATUS, ON_MEMORY, ON_DISPLAY, ON_KEY, ON_ERROR = range(7)

seeds = {}

# Every kind of frame a terminal sends, as the terminals send them.
seeds["frames_of_every_kind"] = start() + b"".join([
    frame(BARCODE, 0x11, b"5901234123457\r"),
    frame(BARCODE, 0x11, b"5901234123457\r"),  # repeated: ignored
    frame(BARCODE, 0x12, b"5901234123457\r"),  # new scan of the same code
    frame(KEY, 0x13, b"A"),
    frame(KEY, 0x14, b"X"),
    frame(STATUS, 0x15, b"0\x0fV2.00\r"),
    frame(MEMORY, 0x16, b"M" * 128 + b"\r"),
    frame(DISPLAY, 0x17, b"D" * 40 + b"12"),
    frame(DISPLAY, 0x18, b"AB"),
    frame(LASTKEY, 0x19, b"7"),
    frame(LASTKEY, 0x19, b"7"),  # repeated last key reply: ignored
    frame(LASTCODE, 0x1A, b"12345\r"),
    frame(ACK, 0x81),
    frame(0x55, 0x1B, b"?"),  # a kind the terminals do not send
    frame(BARCODE, 0x1C, b"", src=T2),
    frame(STATUS, 0x1D, b"", src=T2),
    frame(DISPLAY, 0x1E, b"", src=T2),
    tick(3),
])

# Every command in both namings, answered by the terminal.
for e in range(30):
    arg_text = [b"", b"FIXED", b"ADVERT", b"HELLO", b"AB", b"M" * 128][min(e % 15, 5)]
    seeds[f"command_{e:02d}_answered"] = start(english=e >= 15) + command(e, T1, 2, 12, 3, arg_text) + answer(T1, 1) + tick(1)

# Every request slot left unanswered: three transmissions, then error 8.
for e in [0, 1, 2, 5, 6, 11, 12, 13, 14]:
    seeds[f"command_{e:02d}_timeout"] = start() + command(e, T2, 1, 1, 1, b"T") + tick(4)

# Busy: a second command while the first waits, then the acknowledgement, then the next.
seeds["busy_then_free"] = start() + command(3, T1, 0, 0, 0, b"D") + command(2, T1, 0, 5, 1, b"R") + answer(T1) + \
    command(2, T1, 0, 5, 1, b"R") + answer(T1, 0x81) + tick(3)

# Invalid and odd addresses and texts.
seeds["invalid_addresses"] = start() + b"".join([
    command(12, 0xF0),  # null
    command(12, 0xF3),  # empty
    command(12, 0xF1),  # 300 bytes
    command(12, 0xF2),  # 255 bytes
    command(12, 7),  # 255.255.255.255
    command(12, raw_address=b"terminal"),
    command(0, 6),  # 0x7f.1: a short form inet_addr reads
    command(0, 5),  # trailing blank
    command(1, T1, 2, 0, 0, None),  # null text
    command(20, T2, 0, 0, 0, None),  # null text, English
])
seeds["long_texts"] = start() + command(3, T1, 1, 0, 0, b"\xfe") + answer() + \
    bytes([COMMAND, 5, T1, 3, 0, 0, 0xFD]) + answer() + bytes([COMMAND, 1, T2, 3, 0, 0, 0xFE]) + tick(3)

# Frames cut across datagrams, two frames in one datagram, junk, long and empty datagrams.
seeds["framing"] = start() + b"".join([
    datagram(b"\x02\x21\x31123"),
    datagram(b"45\r\x03"),
    datagram(b"junk\x02\x22\x32K\x03"),
    datagram(b"\x02\x23\x31A\x03\x02\x24\x31B\x03\x02"),
    datagram(b"\x02\x25\x32Z\x03"),
    datagram(b""),
    datagram(b"\x02\x26\x31" + b"9" * 4990 + b"\x03"),
    datagram(b"\x02\x27\x38" + b"1\x05" + b"F" * 300 + b"\x03"),
    datagram(b"\x02\x28\x37" + b"\x0d" + b"x" * 3),
    datagram(b"\x02\x29\x31" + b"C" * 300 + b"\x03", src=OTHER),
    datagram(b"\x02\x2a\x31C\x03", raw_source=b"1.2.3.4\x00x"),  # odd source text
    datagram(b"\x02\x2b\x31C\x03", raw_source=b"S" * 300),
    tick(1),
])

# Stop from inside every kind of callback; nothing more may reach the host.
for cb, setup in [
    (ON_BARCODE, frame(BARCODE, 0x31, b"1", queue=True) + frame(BARCODE, 0x32, b"2", queue=True) + loop()),
    (ON_STATUS, command(0) + answer()),
    (ON_MEMORY, command(11) + answer()),
    (ON_DISPLAY, command(12) + answer()),
    (ON_KEY, frame(KEY, 0x33, b"K", queue=True) + tick(1) + frame(KEY, 0x34, b"L", queue=True) + loop()),
    (ON_ERROR, command(6) + tick(3) + command(9, T2) + tick(3)),
]:
    seeds[f"stop_inside_{cb}"] = start() + inside(cb, stop()) + setup + tick(1)
    seeds[f"restart_inside_{cb}"] = start() + inside(cb, stop(True)) + inside(0, start(english=True), chained=True) + \
        setup + frame(BARCODE, 0x40, b"after") + tick(1)

# Commands from inside callbacks: to the same terminal (busy or free) and to others.
seeds["command_inside_timeout"] = start() + inside(ON_ERROR, command(0, T1)) + command(12, T1) + tick(3) + answer(T1) + tick(4)
seeds["command_inside_barcode"] = start() + command(3, T1, 0, 0, 0, b"X") + \
    inside(ON_BARCODE, command(3, T1, 0, 0, 0, b"Y")) + inside(ON_ERROR, command(0, T2)) + \
    frame(BARCODE, 0x41, b"55") + answer(T1) + answer(T2) + tick(4)
seeds["command_inside_reply"] = start() + command(0, T1) + inside(ON_STATUS, command(12, T1)) + answer(T1) + \
    inside(ON_DISPLAY, command(13, T1)) + answer(T1) + answer(T1) + tick(1)

# Nested event loops inside callbacks, datagrams and ticks handled there.
seeds["nested_loops"] = start() + frame(BARCODE, 0x51, b"1", queue=True) + frame(BARCODE, 0x52, b"2", queue=True) + \
    frame(KEY, 0x53, b"3", queue=True) + inside(ON_BARCODE, loop()) + inside(ON_KEY, bytes([TICK | 0x80])) + \
    command(12, T2) + tick(2) + inside(ON_ERROR, loop()) + bytes([TICK | 0x80]) + \
    frame(BARCODE, 0x54, b"4", queue=True) + tick(1) + loop()
seeds["start_inside_command_error"] = start() + inside(ON_ERROR, start()) + command(0, 7) + \
    inside(ON_ERROR, stop()) + command(0, 7) + command(0, T1) + start() + command(0, T1)

# Starts and stops: missing callbacks, English, already running, port failure, nulls.
seeds["start_stop"] = b"".join([
    command(0, T1), loop(), misc(0), misc(1), misc(2),
    start(missing=1), start(english=True, missing=5), start(fail_open=True), start(null_out=True),
    start(), start(english=True), command(12, 7), stop(), stop(),
    start(), command(12, 7), stop(True), stop(True), start(missing=6), start(), misc(1), misc(2), misc(3), stop(),
])

out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent / "corpus")
out.mkdir(exist_ok=True)
for name, data in seeds.items():
    (out / name).write_bytes(data)
print(f"{len(seeds)} seeds in {out}")
