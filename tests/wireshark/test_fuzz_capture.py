#!/usr/bin/env python3
"""Nothing the dissector meets raises a Lua error: the datagrams and frames of the fuzz
corpus (tests/fuzz/corpus, read as the fuzz target reads its steps), each corpus file
whole as one datagram, every prefix of the short datagrams, and seeded mutations of
them, sent both ways on port 1001 (some quoted in ICMP errors) with time gaps that cross the timeout, go through
tshark (one pass and two passes, full tree) without a Lua error or a dissector fault."""
import pathlib
import random
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from pcap_writer import PcapWriter, icmp_port_unreachable, udp_packet  # noqa: E402
from tshark_fields import fields, lua_errors, require_tshark, run_tshark  # noqa: E402

CORPUS = pathlib.Path(__file__).resolve().parents[1] / "fuzz" / "corpus"
PC = "192.0.2.1"
TERMINALS = ["198.18.0.1", "198.18.0.2", "198.18.0.3", "198.18.0.4"]

# The step encoding of tests/fuzz/steps.cpp: the kinds, and the limits of its reader.
DATAGRAM, FRAME, ANSWER, TICK, LOOP, COMMAND, INSIDE, START, STOP, MISC = range(10)
KIND_COUNT = 10
MAX_DATAGRAM = 5000
FIXED_ADDRESSES = 8
MAX_NESTING = 4


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def empty(self):
        return self.pos >= len(self.data)

    def byte(self):
        if self.pos < len(self.data):
            self.pos += 1
            return self.data[self.pos - 1]
        return 0

    def bytes(self, n):
        chunk = self.data[self.pos:self.pos + n]
        self.pos += len(chunk)
        return chunk

    def length(self, cap):
        n = self.byte()
        if n == 0xFF:
            n = self.byte() | (self.byte() << 8)
        return min(n, cap)


def source(r):
    s = r.byte()
    if s >= 0x80:
        r.bytes(r.length(300))
    return s % len(TERMINALS)


def command_text(r, address):
    s = r.byte()
    if address:
        if s < FIXED_ADDRESSES or s in (0xF0, 0xF1, 0xF2, 0xF3) or s < 0x80:
            return
        r.bytes(s - 0x80)
    elif s < 0xFD:
        r.bytes(s)


def parse(r, depth, out):
    """Reads one step; appends (terminal index, bytes) for datagram and frame steps."""
    op = r.byte()
    kind = (op & 0x7F) % KIND_COUNT
    if kind == DATAGRAM:
        src = source(r)
        out.append((src, r.bytes(r.length(MAX_DATAGRAM))))
    elif kind == FRAME:
        src = source(r)
        cmd, seq = r.byte(), r.byte()
        out.append((src, bytes([0x02, seq, cmd]) + r.bytes(r.length(MAX_DATAGRAM)) + b"\x03"))
    elif kind == ANSWER:
        source(r)
        r.byte()
    elif kind == COMMAND:
        r.byte()
        command_text(r, True)
        r.bytes(3)
        command_text(r, False)
    elif kind == INSIDE:
        r.byte()
        if depth < MAX_NESTING and not r.empty():
            parse(r, depth + 1, out)
    elif kind in (START, MISC):
        r.byte()


def corpus_datagrams():
    out = []
    for path in sorted(CORPUS.iterdir()):
        data = path.read_bytes()
        r = Reader(data)
        while not r.empty():
            parse(r, 0, out)
        out.append((0, data))  # the whole file, as arbitrary bytes
    return out


def mutate(rng, data):
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        choice = rng.randrange(5)
        at = rng.randint(0, len(data))
        if choice == 0 and data:
            data[min(at, len(data) - 1)] = rng.randrange(256)
        elif choice == 1:
            data[at:at] = bytes([rng.choice([0x02, 0x03, 0x06, 0x0D, 0x0A, 0x80, 0xFF])])
        elif choice == 2:
            del data[at:]
        elif choice == 3:
            data[at:at] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 8)))
        else:
            data = data[at:]
    return bytes(data)


def main():
    require_tshark()
    rng = random.Random(17)
    base = corpus_datagrams()
    datagrams = list(base)
    for src, data in base:
        if len(data) <= 64:
            datagrams += [(src, data[:n]) for n in range(1, len(data))]
    datagrams += [(rng.randrange(len(TERMINALS)), mutate(rng, rng.choice(base)[1])) for _ in range(3000)]
    with tempfile.TemporaryDirectory() as tmp:
        capture = pathlib.Path(tmp) / "fuzz.pcap"
        t = 1_700_000_000.0
        with PcapWriter(capture) as w:
            for src, data in datagrams:
                if not data:
                    continue
                term = TERMINALS[src]
                # mostly from the terminals, as the fuzz target sends them; a share the other
                # way and from other ports, so the request readers and guesses get them too
                r = rng.random()
                if r < 0.05 and len(data) < 1400:  # quoted in an ICMP error
                    w.ip(t, icmp_port_unreachable(term, PC, udp_packet(PC, term, data)))
                elif r < 0.3:
                    w.datagram(t, PC, term, data)
                else:
                    w.datagram(t, term, PC, data, sport=1001 if rng.random() < 0.9 else 40000)
                t += rng.choice([0.001, 0.01, 0.3, 1.0, 3.5])
        failures = []
        for two_pass in (False, True):
            out, err = run_tshark(capture, ["-V"], two_pass)
            found = lua_errors(out) + lua_errors(err)
            if found:
                failures.append(f"{'two passes' if two_pass else 'one pass'}: {found[:5]}")
        rows, err = fields(capture, ["frame.number", "velquard.kind", "velquard.fault"])
        faults = [r for r in rows if r["velquard.fault"]]
        if faults or lua_errors(err):
            failures.append(f"faults: {faults[:5]}")
        decoded = sum(1 for r in rows if r["velquard.kind"])
        print(f"{len(rows)} datagrams, {decoded} with a decoded frame")
        if decoded < len(rows) // 4:
            failures.append("too few frames decoded: is the dissector loaded?")
        for line in failures:
            print("FAIL", line)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
