"""Patterns that don't stall, against velqsim: answers through a Responder with a silent
terminal beside a live one, the asyncio example of docs/python.md, and paced discovery."""

from __future__ import annotations

import asyncio
import time

import pytest

import velquard
from conftest import TERMINAL, Simulator

SILENT = "198.18.0.11"  # in the terminals' range, but velqsim does not play it
PRICES = {"5901234123457": "Masło extra\nCena: 7,49 zł"}


def test_a_silent_terminal_delays_no_answer_to_a_live_one(sim: Simulator) -> None:
    with velquard.TerminalService(language="en") as service:
        failures: list[velquard.VelquardError] = []
        responder = velquard.Responder(service, on_error=failures.append)
        responder.answer(SILENT, "Cena: 1,00 zł")  # in flight for two to three seconds
        sim.command("scan 5901234123457")
        scanned = None
        for event in service.events(timeout=5):
            if isinstance(event, velquard.Barcode):
                scanned = time.monotonic()
                responder.answer(event.address, PRICES[event.code])
                break
        assert scanned is not None
        shown = sim.wait_line(f"display {TERMINAL} ", 2, pump=lambda: service.process(0))
        answered = time.monotonic() - scanned
        assert shown is not None and 'line1="Mas\\x88o extra' in shown and 'line2="Cena: 7,49 z\\x88' in shown, shown
        assert answered < 1.5, f"the live terminal waited {answered:.2f} s (a stall would be two to three)"
        assert responder.waiting(SILENT) and not failures, "the silent one is still in flight"

        for _ in service.events(timeout=4):
            pass
        assert [(type(e), e.address, e.code) for e in failures] == [(velquard.TimeoutError, SILENT, 8)]
        assert not responder.waiting(SILENT)


def test_a_newer_answer_replaces_one_still_waiting(sim: Simulator) -> None:
    with velquard.TerminalService(language="en") as service:
        responder = velquard.Responder(service)
        for text in ("first scan", "second scan", "third scan"):
            responder.answer(TERMINAL, text)  # the first goes, the others wait in turn
        assert responder.replaced == 1
        shown = [sim.wait_line(f"display {TERMINAL} ", 2, pump=lambda: service.process(0)) for _ in range(2)]
        assert [line and line.split('"')[1].rstrip() for line in shown] == ["first scan", "third scan"]
        assert sim.wait_line(f"display {TERMINAL} ", 0.5, pump=lambda: service.process(0)) is None
        assert not responder.waiting(TERMINAL)
        assert list(service.events(timeout=0.2)) == [], "no failure, nothing strayed"


def test_an_answer_waits_for_the_hosts_own_request(sim: Simulator) -> None:
    with velquard.TerminalService(language="en") as service:
        status = service.read_status(TERMINAL)
        service.answer(TERMINAL, "after the status")  # the channel is busy: it waits, no BusyError
        assert status.result(5).address == TERMINAL
        shown = sim.wait_line(f"display {TERMINAL} ", 2, pump=lambda: service.process(0))
        assert shown is not None and 'line1="after the status' in shown


# The asyncio example of docs/python.md, as it is there, with its output collected.
async def answer_scans(service: velquard.TerminalService, prices: dict[str, str], printed: list[str]) -> None:
    async for event in service.aevents():
        if isinstance(event, velquard.Barcode):
            service.answer(event.address, prices.get(event.code, "Brak ceny"), sound=1)
        elif isinstance(event, velquard.Error):
            printed.append(f"{event.address}: {event.text}")


def test_the_readme_example_answers_every_scan(sim: Simulator) -> None:
    printed: list[str] = []

    async def main(service: velquard.TerminalService) -> float:
        serving = asyncio.create_task(answer_scans(service, PRICES, printed))
        service.answer(SILENT, "Brak ceny")  # a terminal that went silent after its scan
        sim.command("scan 5901234123457")
        sim.command("scan 4006381333931")
        started = time.monotonic()
        while sim.wait_line(f'display {TERMINAL} line1="Brak ceny', 0) is None:
            await asyncio.sleep(0.02)
        answered = time.monotonic() - started
        await asyncio.sleep(3.5)  # the silent terminal's timeout comes in
        serving.cancel()
        return answered

    with velquard.TerminalService(language="en") as service:
        answered = asyncio.run(main(service))
    assert answered < 1.5, f"the second scan was answered after {answered:.2f} s"
    assert any('line1="Mas\\x88o extra' in line for line in sim.lines), "the first scan was answered too"
    assert printed == [f"{SILENT}: transmission timeout"], "the address once"


@pytest.mark.parametrize("asynchronous", [False, True])
def test_discover_paced_as_velq(sim: Simulator, asynchronous: bool) -> None:
    targets = ["198.18.0.8/30", "198.18.00.10", "198.18.0.12"]  # 8..11, 10 again, 12
    with velquard.TerminalService(language="en") as service:
        started = time.monotonic()
        if asynchronous:
            found = asyncio.run(velquard.adiscover(service, targets, rate=10))
        else:
            found = velquard.discover(service, targets, rate=10)
        took = time.monotonic() - started
    assert [f.address for f in found] == [TERMINAL]
    assert found[0].status.firmware == "VELQSIM 2.00" and 0 < found[0].round_trip < 1
    assert took >= 0.4, "five addresses at ten a second: the last one goes 0.4 s after the first"
    assert took < 5, "silent addresses end in their timeouts, all of them under way at once"

