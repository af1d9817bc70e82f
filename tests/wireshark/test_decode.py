#!/usr/bin/env python3
"""The dissector over a capture written frame by frame: every request with its fields,
every terminal frame, code page 852 texts, junk, split frames, two frames in one
datagram, and the links between requests, retransmissions, acknowledgements and
replies with their exact round trips (the time stamps are ours)."""
import pathlib
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from pcap_writer import PcapWriter, icmp_port_unreachable, udp_packet  # noqa: E402
from tshark_fields import fields, lua_errors, require_tshark  # noqa: E402

PC = "192.0.2.1"
T0 = 1_700_000_000.0


def cp852(text):
    return text.encode("cp852")


def f(seq, cmd, payload=b""):
    return bytes([0x02, seq, cmd]) + payload + b"\x03"


# Groups of datagrams, each group with a terminal address of its own so that the links
# of one group cannot reach into another.  A step: (seconds after the group's start,
# "pc" or "t" for the sender, bytes, expected fields).  An expected "" means absent.
GROUPS = {
    "every request, acknowledged": [
        (0.0, "pc", f(0x81, 0x38), {"velquard.kind": "status request", "velquard.slot": "1",
                                     "velquard.direction": "PC to terminal"}),
        (0.1, "t", f(0x81, 0x38, b"0\x8fVELQSIM 2.00\r"), {"velquard.kind": "status reply",
                                                            "velquard.request_in": "1"}),
        (0.11, "pc", f(0x81, 0x06), {"velquard.kind": "acknowledgement", "velquard.acknowledges": "2"}),
        (0.2, "pc", f(0x81, 0x41, b"2ABC\n"), {"velquard.kind": "fixed text", "velquard.text_number": "2",
                                               "velquard.text": "ABC\\n", "velquard.slot": "3"}),
        (0.3, "t", f(0x81, 0x06), {"velquard.kind": "acknowledgement of a request", "velquard.request_in": "4",
                                   "velquard.slot": "3"}),
        (0.4, "pc", f(0x81, 0x39, b"005\x81T\n"), {"velquard.kind": "advertisement text", "velquard.text_number": "0",
                                                  "velquard.display_time": "5", "velquard.attribute": "1",
                                                  "velquard.text": "T\\n", "velquard.slot": "2"}),
        (0.5, "t", f(0x81, 0x06), {"velquard.request_in": "6"}),
        (0.6, "pc", f(0x82, 0x39, b"9123\x85" + cp852("Śledź") + b"\n"),
         {"velquard.text_number": "9", "velquard.display_time": "123", "velquard.attribute": "5",
          "velquard.text": "Śledź\\n"}),
        (0.7, "t", f(0x82, 0x06), {"velquard.request_in": "8"}),
        (0.8, "pc", f(0x83, 0x34, b"HELLO\n\n\x83"), {"velquard.kind": "display text", "velquard.text": "HELLO\\n\\n",
                                                     "velquard.sound_or": "3", "velquard.sound_add": ""}),
        (0.9, "t", f(0x83, 0x06), {"velquard.request_in": "10"}),
        # the OR form keeps seven bits: code 200 goes out as 0xC8 and reads as 72
        (1.0, "pc", f(0x84, 0x34, cp852("Zażółć gęślą jaźń") + b"\n\n\xc8"),
         {"velquard.text": "Zażółć gęślą jaźń\\n\\n", "velquard.sound_or": "72"}),
        (1.1, "t", f(0x84, 0x06), {"velquard.request_in": "12"}),
        (1.2, "pc", f(0x85, 0x35, b"0112AB\x80"), {"velquard.kind": "display text without clearing",
                                                 "velquard.start": "1", "velquard.cursor": "12",
                                                 "velquard.text": "AB", "velquard.sound_or": "0"}),
        (1.3, "t", f(0x85, 0x06), {"velquard.request_in": "14"}),
        (1.4, "pc", f(0x81, 0x46, b"03" + cp852("ŁÓDŹ") + b"M" * 124), {"velquard.kind": "memory write",
                                                                      "velquard.bank": "3", "velquard.slot": "5",
                                                                      "velquard.text": "ŁÓDŹ" + "M" * 124}),
        (1.5, "t", f(0x81, 0x06), {"velquard.request_in": "16", "velquard.slot": "5"}),
        (1.6, "pc", f(0x82, 0x47, b"42"), {"velquard.kind": "memory read", "velquard.bank": "42"}),
        (1.7, "t", f(0x82, 0x47, cp852("żółw") + b"\r"), {"velquard.kind": "memory reply",
                                                         "velquard.memory_text": "żółw", "velquard.request_in": "18"}),
        (1.71, "pc", f(0x82, 0x06), {"velquard.acknowledges": "19"}),
        (1.8, "pc", f(0x83, 0x47, b"123"), {"velquard.bank": "123"}),
        (1.9, "t", f(0x83, 0x47, b"\r"), {"velquard.memory_text": "", "velquard.request_in": "21"}),
        (1.91, "pc", f(0x83, 0x06), {"velquard.acknowledges": "22"}),
        (2.0, "pc", f(0x81, 0x43, b"0"), {"velquard.kind": "scanner handling", "velquard.setting": "0",
                                          "velquard.slot": "7"}),
        (2.1, "t", f(0x81, 0x06), {"velquard.request_in": "24"}),
        (2.2, "pc", f(0x82, 0x44, b"1"), {"velquard.kind": "scanner power", "velquard.setting": "1"}),
        (2.3, "t", f(0x82, 0x06), {"velquard.request_in": "26"}),
        (2.4, "pc", f(0x83, 0x42, b"1"), {"velquard.kind": "advertisement texts on", "velquard.setting": "1"}),
        (2.5, "t", f(0x83, 0x06), {"velquard.request_in": "28"}),
        (2.6, "pc", f(0x84, 0x45, b"1"), {"velquard.kind": "backlight", "velquard.setting": "1"}),
        (2.7, "t", f(0x84, 0x06), {"velquard.request_in": "30"}),
        # the ADD form: 127 is 0xFF, 128 is 0x00
        (2.8, "pc", f(0x85, 0x36, b"\xff"), {"velquard.kind": "sound", "velquard.sound_add": "127",
                                             "velquard.sound_or": ""}),
        (2.9, "t", f(0x85, 0x06), {"velquard.request_in": "32"}),
        (3.0, "pc", f(0x86, 0x36, b"\x00"), {"velquard.sound_add": "128"}),
        (3.1, "t", f(0x86, 0x06), {"velquard.request_in": "34"}),
        (3.2, "pc", f(0x81, 0x37), {"velquard.kind": "display read", "velquard.slot": "11"}),
        (3.3, "t", f(0x81, 0x37, cp852("Cena: 12,99 zł") + b" " * 26 + b"12"),
         {"velquard.kind": "display reply", "velquard.display_text": "Cena: 12,99 zł" + " " * 26,
          "velquard.cursor": "12", "velquard.request_in": "36"}),
        (3.31, "pc", f(0x81, 0x06), {"velquard.acknowledges": "37"}),
        (3.4, "pc", f(0x81, 0x48), {"velquard.kind": "last key read", "velquard.slot": "10"}),
        (3.5, "t", f(0x81, 0x48, b"7"), {"velquard.kind": "last key reply", "velquard.key": "7",
                                         "velquard.request_in": "39"}),
        (3.51, "pc", f(0x81, 0x06), {"velquard.acknowledges": "40"}),
        (3.6, "pc", f(0x81, 0x49), {"velquard.kind": "last barcode read", "velquard.slot": "9"}),
        (3.7, "t", f(0x81, 0x49, b"5901234123457\r"), {"velquard.kind": "last barcode reply",
                                                       "velquard.barcode": "5901234123457",
                                                       "velquard.request_in": "42"}),
        (3.71, "pc", f(0x81, 0x06), {"velquard.acknowledges": "43"}),
    ],
    "terminal frames": [
        (0.0, "t", f(0x20, 0x31, b"5901234123457\r"), {"velquard.kind": "barcode event",
                                                       "velquard.barcode": "5901234123457",
                                                       "velquard.direction": "terminal to PC",
                                                       "velquard.ack_in": "2", "velquard.ack_time": "0.005000000"}),
        (0.005, "pc", f(0x20, 0x06), {"velquard.acknowledges": "1"}),
        # the same event again byte for byte: the library ignores it
        (1.0, "t", f(0x20, 0x31, b"5901234123457\r"), {"velquard.repeat_of": "1", "velquard.repeat_ignored": "1",
                                                       "velquard.ack_in": ""}),
        (1.1, "t", f(0x21, 0x31), {"velquard.barcode": "", "velquard.ack_in": "5"}),
        (1.2, "pc", f(0x21, 0x06), {"velquard.acknowledges": "4"}),
        (1.3, "t", f(0x22, 0x32, b"A"), {"velquard.kind": "key event", "velquard.key": "A",
                                         "velquard.connection_test": ""}),
        (1.4, "t", f(0x23, 0x32, b"X"), {"velquard.key": "X", "velquard.connection_test": "1"}),
        (1.5, "t", f(0x24, 0x38, b"3\xbfFW \x01\r"),
         {"velquard.kind": "status reply", "velquard.status_digit": "3", "velquard.flags": "0xbf",
          "velquard.flags.words": "advertisement texts on, scanner handling on, scanner power on, backlight on, "
                                  "display damaged, low battery",
          "velquard.flags.display_damaged": "1", "velquard.flags.low_battery": "1",
          "velquard.firmware": "FW \\x01", "velquard.request_in": ""}),
        (1.6, "t", f(0x25, 0x38, b"0\x00"), {"velquard.flags.words": "advertisement texts off, scanner handling off, "
                                                                    "scanner power off, backlight off",
                                             "velquard.flags.backlight": "0", "velquard.firmware": ""}),
        (1.7, "t", f(0x26, 0x37, b"x" * 40 + b" 5"), {"velquard.cursor": "5"}),
        (1.8, "t", f(0x27, 0x37, b"y" * 40 + b"AB"), {"velquard.cursor": "0", "velquard.display_text": "y" * 40}),
        (1.9, "t", f(0x28, 0x37, b"ab\rcd-1"), {"velquard.display_text": "ab", "velquard.cursor": "255"}),
        (2.0, "t", f(0x29, 0x55, b"?"), {"velquard.kind": "unknown frame kind", "velquard.payload": "3f"}),
        (2.1, "t", f(0x2A, 0x06, b"zz"), {"velquard.kind": "acknowledgement of a request", "velquard.unmatched": "1",
                                          "velquard.ignored": "7a7a"}),
    ],
    "retransmissions and the acknowledgement": [
        (0.0, "pc", f(0x81, 0x45, b"1"), {"velquard.retransmitted_in": "2,3", "velquard.response_in": "4",
                                          "velquard.rtt": "2.300000000"}),
        (1.0, "pc", f(0x81, 0x45, b"1"), {"velquard.retransmission_of": "1", "velquard.retransmission_no": "1",
                                          "velquard.since_first": "1.000000000"}),
        (2.0, "pc", f(0x81, 0x45, b"1"), {"velquard.retransmission_of": "1", "velquard.retransmission_no": "2"}),
        (2.3, "t", f(0x81, 0x06), {"velquard.request_in": "1", "velquard.rtt": "2.300000000",
                                   "velquard.rtt_last": "0.300000000"}),
        # the terminal answers the retransmission too: a repeated acknowledgement
        (2.31, "t", f(0x81, 0x06), {"velquard.duplicate_of": "4", "velquard.request_in": ""}),
    ],
    "timeout": [
        (0.0, "pc", f(0x81, 0x37), {"velquard.unanswered": "1", "velquard.retransmitted_in": "2,3"}),
        (1.0, "pc", f(0x81, 0x37), {"velquard.retransmission_no": "1"}),
        (2.0, "pc", f(0x81, 0x37), {"velquard.retransmission_no": "2"}),
        # after the third tick the library has given up: the reply comes too late
        (3.5, "t", f(0x81, 0x37, b"z" * 40 + b"00"), {"velquard.late": "1", "velquard.request_in": ""}),
    ],
    "acknowledgement order 3, 2, 7, 5": [
        (0.0, "pc", f(0x81, 0x34, b"A\n\n\x80"), {"velquard.slot": "2", "velquard.response_in": "5"}),
        # an acknowledgement of nothing waiting frees the channel for the next request
        (0.1, "t", f(0x99, 0x06), {"velquard.unmatched": "1"}),
        (0.2, "pc", f(0x81, 0x41, b"0B\n"), {"velquard.slot": "3", "velquard.response_in": "4"}),
        (0.3, "t", f(0x81, 0x06), {"velquard.request_in": "3", "velquard.slot": "3"}),
        (0.4, "t", f(0x81, 0x06), {"velquard.request_in": "1", "velquard.slot": "2"}),
    ],
    "replies settle their slot whatever their sequence byte": [
        (0.0, "pc", f(0x85, 0x38), {"velquard.response_in": "2"}),
        (0.25, "t", f(0x90, 0x38, b"0\x06X\r"), {"velquard.request_in": "1", "velquard.rtt": "0.250000000"}),
        # acknowledged with the slot's counter, that is the request's sequence byte
        (0.26, "pc", f(0x85, 0x06), {"velquard.acknowledges": "2"}),
        (0.3, "pc", f(0x81, 0x48), {"velquard.response_in": "5"}),
        (0.4, "t", f(0x81, 0x48, b"5"), {"velquard.request_in": "4"}),
        (0.5, "pc", f(0x82, 0x48), {"velquard.response_in": ""}),
        # the same last key reply again: ignored, so it settles nothing
        (0.6, "t", f(0x81, 0x48, b"5"), {"velquard.repeat_ignored": "1", "velquard.request_in": ""}),
    ],
    "framing": [
        (0.0, "t", b"\xff\x00junk" + f(0x30, 0x32, b"1"), {"velquard.junk": "ff006a756e6b", "velquard.key": "1"}),
        # a frame in three datagrams
        (0.1, "t", b"\x02\x31\x31123", {"velquard.partial": "023131313233", "velquard.continues_in": "3"}),
        (0.12, "t", b"456", {"velquard.continuation": "343536", "velquard.continuation_of": "2",
                             "velquard.kind": ""}),
        (0.14, "t", b"7\r\x03", {"velquard.continuation_of": "2", "velquard.barcode": "1234567",
                                 "velquard.kind": "barcode event"}),
        # two frames and a partial one in one datagram
        (0.2, "t", f(0x32, 0x32, b"K") + f(0x33, 0x32, b"L") + b"\x02\x34",
         {"velquard.key": "K,L", "velquard.frame_index": "1,2", "velquard.second_frame": "1,1",
          "velquard.continues_in": "6"}),
        (0.22, "t", b"\x32M\x03trail", {"velquard.key": "M", "velquard.junk": "747261696c"}),
        (0.3, "t", b"\x02\x03", {"velquard.kind": "", "velquard.etx": "0x03"}),
        (0.4, "t", b"nothing at all", {"velquard.junk": "6e6f7468696e6720617420616c6c"}),
    ],
    "a request quoted in an ICMP error": [
        (0.0, "pc", f(0x81, 0x45, b"1"), {"velquard.retransmitted_in": "3", "velquard.unanswered": "1"}),
        (0.1, "icmp", f(0x81, 0x45, b"1"), {"velquard.quoted": "1", "velquard.retransmission_of": "",
                                            "velquard.kind": "backlight"}),
        (1.0, "pc", f(0x81, 0x45, b"1"), {"velquard.retransmission_of": "1"}),
    ],
    "terminal from another source port": [
        (0.0, "t", f(0x81, 0x06), {"velquard.direction": "terminal to PC"}),
    ],
}
OTHER_PORT_GROUP = "terminal from another source port"


def main():
    require_tshark()
    with tempfile.TemporaryDirectory() as tmp:
        capture = pathlib.Path(tmp) / "decode.pcap"
        expectations = []  # (group, step index, frame number, expected)
        with PcapWriter(capture) as w:
            start = T0
            for g, (name, steps) in enumerate(GROUPS.items()):
                term = f"198.18.1.{g + 1}"
                first = None
                for i, (dt, who, data, expect) in enumerate(steps):
                    src, dst = (PC, term) if who == "pc" else (term, PC)
                    sport = 40000 if name == OTHER_PORT_GROUP else 1001
                    if who == "icmp":  # the terminal's host refuses the PC's datagram
                        num = w.ip(start + dt, icmp_port_unreachable(term, PC, udp_packet(PC, term, data)))
                    else:
                        num = w.datagram(start + dt, src, dst, data, sport=sport)
                    first = first or num
                    expectations.append((name, i, num, first, expect))
                start += 100.0
        names = sorted({k for *_, e in expectations for k in e} | {"frame.number", "velquard.fault"})
        rows, err = fields(capture, names)
        failures = []
        errors = lua_errors(err) + [r["velquard.fault"] for r in rows if r["velquard.fault"]]
        if errors:
            failures.append(f"Lua errors: {errors}")
        by_number = {int(r["frame.number"]): r for r in rows}
        for name, i, num, first, expect in expectations:
            row = by_number.get(num, {})
            for field, want in expect.items():
                got = row.get(field, "")
                if field in ("velquard.request_in", "velquard.response_in", "velquard.retransmission_of",
                             "velquard.acknowledges", "velquard.ack_in", "velquard.repeat_of", "velquard.late",
                             "velquard.duplicate_of", "velquard.continues_in", "velquard.continuation_of",
                             "velquard.retransmitted_in") and want:
                    # frame numbers are written relative to the group's first frame
                    want = ",".join(str(int(n) + first - 1) for n in want.split(","))
                if got != want:
                    failures.append(f"{name}, step {i + 1} (frame {num}): {field} is {got!r}, expected {want!r}")
        # one pass (tshark's default) decodes the same frames without error
        rows1, err1 = fields(capture, ["frame.number", "velquard.kind", "velquard.fault"], two_pass=False)
        if lua_errors(err1) or any(r["velquard.fault"] for r in rows1):
            failures.append("Lua errors in one pass")
        for r in rows1:
            if r["velquard.kind"] != by_number[int(r["frame.number"])]["velquard.kind"]:
                failures.append(f"frame {r['frame.number']}: one pass reads another kind")
        for line in failures:
            print("FAIL", line)
        print(f"{len(expectations)} frames, {sum(len(e) for *_, e in expectations)} checks, {len(failures)} failures")
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
