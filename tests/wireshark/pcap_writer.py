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


def ip_packet(src: str, dst: str, protocol: int, body: bytes, ident: int = 0) -> bytes:
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(body), ident & 0xFFFF, 0, 64, protocol, 0, _ipv4(src),
                         _ipv4(dst))
    return header[:10] + struct.pack("!H", _checksum(header)) + header[12:] + body


def udp_packet(src: str, dst: str, payload: bytes, sport: int = 1001, dport: int = 1001, ident: int = 0) -> bytes:
    """An IPv4 packet holding a UDP datagram (UDP checksum 0: none, as IPv4 allows)."""
    return ip_packet(src, dst, 17, struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload, ident)


def icmp_port_unreachable(src: str, dst: str, quoted: bytes) -> bytes:
    """The ICMP error that `src` sends back to `dst` for the IPv4 packet `quoted`."""
    body = struct.pack("!BBHI", 3, 3, 0, 0) + quoted
    body = body[:2] + struct.pack("!H", _checksum(body + b"\0" * (len(body) % 2))) + body[4:]
    return ip_packet(src, dst, 1, body)


def packet(ip: bytes) -> bytes:
    """One Ethernet frame around an IPv4 packet."""
    return bytes.fromhex("020000000002" "020000000001") + struct.pack("!H", 0x0800) + ip


class PcapWriter:
    """Writes datagrams to a pcap file; `time` is in seconds (float) since the epoch."""

    def __init__(self, path):
        self._file = open(path, "wb")
        self._file.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, LINKTYPE_ETHERNET))
        self._count = 0

    def datagram(self, time: float, src: str, dst: str, payload: bytes, sport: int = 1001, dport: int = 1001):
        return self.ip(time, udp_packet(src, dst, payload, sport, dport, self._count))

    def ip(self, time: float, ip: bytes):
        data = packet(ip)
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
