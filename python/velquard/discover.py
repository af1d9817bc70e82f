"""Discovery: every address of a list or a block asked for its status, paced as velq's
discover paces it (the n-th request goes n/rate seconds after the first)."""

from __future__ import annotations

import asyncio
import functools
import ipaddress
import time
from dataclasses import dataclass
from typing import Any, Iterable, Optional, Union

from .addresses import canonical_address
from .errors import InvalidAddressError
from .events import Status
from .service import Request, TerminalService

Target = Union[str, ipaddress.IPv4Address, ipaddress.IPv4Network]

# As velq's discover: status requests per second.
DEFAULT_RATE = 200.0
_RATE_LIMITS = (1.0, 100000.0)


@dataclass(frozen=True)
class Found:
    """A terminal that answered: its status and the round trip of the request."""

    status: Status
    round_trip: float  # seconds, from the send to the reply

    @property
    def address(self) -> str:
        return self.status.address


def _addresses(targets: Iterable[Target]) -> list[str]:
    """Each target once, in the order given: an address (any spelling the library
    takes), an IPv4Address, or a block ("198.18.0.0/24" or an IPv4Network: every
    address of it, as velq takes a CIDR block)."""
    seen: dict[str, None] = {}
    for target in targets:
        if isinstance(target, ipaddress.IPv4Network):
            block: Iterable[Any] = target
        elif isinstance(target, ipaddress.IPv4Address):
            block = [target]
        elif isinstance(target, str) and "/" in target:
            try:
                block = ipaddress.IPv4Network(target, strict=True)
            except ValueError as e:
                raise InvalidAddressError(f"bad CIDR block: {e}", address=target) from None
        elif isinstance(target, str):
            channel = canonical_address(target)
            if channel is None:
                raise InvalidAddressError("not an IPv4 address of a terminal", address=target)
            block = [channel]
        else:
            raise TypeError(f"a target must be a str or an IPv4 address or network, not {type(target).__name__}")
        for address in block:
            text = str(address)
            if text != "255.255.255.255":
                seen.setdefault(text, None)
    return list(seen)


class _Discovery:
    def __init__(self, service: TerminalService, targets: Iterable[Target], rate: float) -> None:
        if not _RATE_LIMITS[0] <= rate <= _RATE_LIMITS[1]:
            raise ValueError(f"rate must be {_RATE_LIMITS[0]:g}..{_RATE_LIMITS[1]:g} requests per second, not {rate}")
        self.service = service
        self.addresses = _addresses(targets)
        self.rate = rate
        self.started = 0
        self.first: Optional[float] = None
        self.open = 0
        self.found: dict[int, Found] = {}

    def pump(self) -> Optional[float]:
        """Sends what is due; the seconds until the next send, None when all went."""
        now = time.monotonic()
        if self.first is None:
            self.first = now
        while self.started < len(self.addresses):
            due = self.first + self.started / self.rate
            if due > now:
                return due - now
            index = self.started
            self.started += 1
            request = self.service.read_status(self.addresses[index])
            self.open += 1
            sent = time.monotonic()
            request.add_done_callback(functools.partial(self.settled, index, sent))
        return None

    def settled(self, index: int, sent: float, request: Request[Status]) -> None:
        self.open -= 1
        if request.exception() is None:
            self.found[index] = Found(request.result(), time.monotonic() - sent)

    def done(self) -> bool:
        return self.started == len(self.addresses) and self.open == 0

    def result(self) -> list[Found]:
        return [self.found[index] for index in sorted(self.found)]


def discover(service: TerminalService, targets: Iterable[Target], rate: float = DEFAULT_RATE) -> list[Found]:
    """Asks every target for its status, ``rate`` requests per second (1..100000,
    default 200), and returns the terminals that answered, in the order of the
    targets.  Targets: addresses, IPv4Address, CIDR blocks ("198.18.0.0/24") or
    IPv4Network.  Runs the service's loop until every request ended (the last one
    at most three seconds after it went out); events that come meanwhile wait in the
    event stream.  A terminal busy with another request, or silent, is left out."""
    discovery = _Discovery(service, targets, rate)
    while True:
        wait = discovery.pump()
        if discovery.done():
            return discovery.result()
        if service.process(None if wait is None else max(wait, 0.001)) < 0:
            return discovery.result()


async def adiscover(service: TerminalService, targets: Iterable[Target],
                    rate: float = DEFAULT_RATE) -> list[Found]:
    """discover() for asyncio: the same pacing and result, awaited on the running
    loop, which goes on serving everything else meanwhile."""
    discovery = _Discovery(service, targets, rate)
    async with service._watching():
        while True:
            wait = discovery.pump()
            if discovery.done() or not service.running:
                return discovery.result()
            wakeup = asyncio.ensure_future(service._next_wakeup())
            finished, _ = await asyncio.wait([wakeup], timeout=wait)
            if finished:
                wakeup.result()  # raises what a callback raised
            else:
                wakeup.cancel()
