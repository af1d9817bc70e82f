"""A minimal pcap writer: each datagram wrapped in Ethernet, IPv4 and UDP headers, with
the time stamps given, so that captures for the dissector's tests are exact and
repeatable without a network."""
import struct

LINKTYPE_ETHERNET = 1


def _checksum(header: bytes) -> int:
    total = sum(struct.unpack(f"!{len(header) // 2}H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def _ipv4(text: str) -> bytes:
    return bytes(int(part) for part in text.split("."))


def packet(src: str, dst: str, payload: bytes, sport: int = 1001, dport: int = 1001, ident: int = 0) -> bytes:
    """One Ethernet frame holding a UDP datagram (UDP checksum 0: none, as IPv4 allows)."""
    udp = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), ident & 0xFFFF, 0, 64, 17, 0, _ipv4(src), _ipv4(dst))
    header = header[:10] + struct.pack("!H", _checksum(header)) + header[12:]
    ethernet = bytes.fromhex("020000000002" "020000000001") + struct.pack("!H", 0x0800)
    return ethernet + header + udp


class PcapWriter:
    """Writes datagrams to a pcap file; `time` is in seconds (float) since the epoch."""

    def __init__(self, path):
        self._file = open(path, "wb")
        self._file.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, LINKTYPE_ETHERNET))
        self._count = 0

    def datagram(self, time: float, src: str, dst: str, payload: bytes, sport: int = 1001, dport: int = 1001):
        data = packet(src, dst, payload, sport, dport, self._count)
        seconds = int(time)
        micros = int(round((time - seconds) * 1_000_000))
        if micros >= 1_000_000:
            seconds, micros = seconds + 1, micros - 1_000_000
        self._file.write(struct.pack("<IIII", seconds, micros, len(data), len(data)) + data)
        self._count += 1
        return self._count  # the frame number tshark gives it

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
