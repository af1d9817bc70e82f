"""The package against velqsim over UDP in the test network: every way a command ends,
events in a plain script and in asyncio, and the start's refusals."""

import asyncio
import socket

import pytest

import velquard
from conftest import TERMINAL

SILENT = "198.18.0.11"  # in the terminals' range, but velqsim does not play it


def test_replies_and_acknowledgements_resolve_their_requests(sim):
    with velquard.TerminalService(language="en") as service:
        status = service.read_status(TERMINAL).result(5)
        assert status == velquard.Status(TERMINAL, 0, 0x0E, "VELQSIM 2.00")
        assert status.scanner_power and status.backlight and not status.display_damaged

        assert service.display(TERMINAL, "Cena: 12,99 zł", sound=1).result(5) is None
        shown = sim.wait_line("display ", 2)  # the terminal got code page 852
        assert shown.startswith(f'display {TERMINAL} line1="Cena: 12,99 z\\x88      " line2="{" " * 20}"'), shown

        assert service.write_memory(TERMINAL, 7, "A" * 128).result(5) is None
        memory = service.read_memory(TERMINAL, 7).result(5)
        assert memory.text == "A" * 128 and memory.raw == b"A" * 128

        display = service.read_display(TERMINAL).result(5)
        assert display.text.startswith("Cena: 12,99 zł") and display.cursor == 0
        assert service.backlight(TERMINAL, 0).result(5) is None
        assert not service.read_status(TERMINAL).result(5).backlight


def test_every_error_raises_its_exception(sim):
    with velquard.TerminalService(language="en") as service:
        first = service.display(TERMINAL, "first")
        second = service.display(TERMINAL, "second")
        assert second.done(), "error 10 comes at once"
        with pytest.raises(velquard.BusyError, match="sequence is just served") as busy:
            second.result()
        assert busy.value.code == 10
        assert first.result(5) is None

        bad = service.read_status("255.255.255.255")
        with pytest.raises(ValueError, match="improper or undefined IP address"):
            bad.result()

        with pytest.raises(TimeoutError, match="transmission timeout"):
            service.read_status(SILENT).result(6)


def test_plain_script_reads_events_and_outcomes_of_dropped_requests(sim):
    with velquard.TerminalService(language="pl") as service:
        sim.command("scan 5901234123457")
        events = list(service.events(timeout=1.5))
        assert velquard.Barcode(TERMINAL, "5901234123457", 0) in events

        service.sound(TERMINAL, 3)  # the Request is dropped: its outcome is an event
        assert list(service.events(timeout=1.5)) == [velquard.Acknowledged(TERMINAL, 7)]
        service.read_status(SILENT)
        error = next(service.events(timeout=5))
        assert error == velquard.Error(SILENT, 1, 8, "przekroczony czas transmisji")

        sim.command("key 5")
        assert velquard.Key(TERMINAL, "5", 0) in list(service.events(timeout=1.5))
        key = service.read_last_key(TERMINAL).result(5)
        assert key == velquard.Key(TERMINAL, "5", 2)
        assert service.read_last_barcode(TERMINAL).result(5) == velquard.Barcode(TERMINAL, "5901234123457", 1)


def test_asyncio_price_for_a_barcode(sim):
    """The README's example: a barcode comes in, a price goes out to that terminal."""
    prices = {"5901234123457": "Cena: 12,99 zł"}

    async def serve(service):
        async for event in service.aevents():
            if isinstance(event, velquard.Barcode):
                await service.display(event.address, prices.get(event.code, "Brak ceny"), sound=1)
                return await service.read_display(event.address)

    with velquard.TerminalService() as service:
        sim.command("scan 5901234123457")
        display = asyncio.run(asyncio.wait_for(serve(service), 10))
    assert display.text.startswith("Cena: 12,99 zł")


def test_asyncio_await_errors_and_several_terminals(sim):
    async def main(service):
        status = await service.read_status(TERMINAL)
        with pytest.raises(TimeoutError):
            await service.read_status(SILENT)
        with pytest.raises(velquard.BusyError):
            await asyncio.gather(service.display(TERMINAL, "a"), service.display(TERMINAL, "b"))
        return status

    with velquard.TerminalService(language="en") as service:
        status = asyncio.run(asyncio.wait_for(main(service), 15))
    assert status.firmware == "VELQSIM 2.00"


def test_an_exception_in_a_callback_surfaces_from_the_iterator_and_the_service_goes_on(sim):
    class Failing(velquard.TerminalService):
        def _on_barcode(self, address, code, source):
            raise KeyError(code)

    with Failing(language="en") as service:
        sim.command("scan 123")
        with pytest.raises(KeyError, match="123"):
            list(service.events(timeout=2))
        assert service.read_status(TERMINAL).result(5).firmware == "VELQSIM 2.00"


def test_start_refusals(sim):
    with velquard.TerminalService(language="en"):
        with pytest.raises(velquard.VelquardError, match="terminal event handler still running") as again:
            velquard.TerminalService(language="en").start()
        assert again.value.code == 9

    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    holder.bind(("0.0.0.0", 1001))
    try:
        with pytest.raises(velquard.VelquardError) as taken:
            velquard.TerminalService(language="pl").start()
        assert taken.value.code == 11
        assert taken.value.text == "nie można otworzyć portu UDP 1001: zajęty"
    finally:
        holder.close()
    with velquard.TerminalService(language="en") as service:
        assert service.fileno() >= 0
