"""The package against velqsim over UDP in the test network: every way a command ends,
events in a plain script and in asyncio, and the start's refusals."""

from __future__ import annotations

import asyncio
import builtins
import json
import shutil
import socket
import subprocess
import sys
from typing import Any, Callable

import pytest

import velquard
from conftest import TERMINAL, Simulator, velq

SILENT = "198.18.0.11"  # in the terminals' range, but velqsim does not play it


def test_replies_and_acknowledgements_resolve_their_requests(sim: Simulator) -> None:
    with velquard.TerminalService(language="en") as service:
        status = service.read_status(TERMINAL).result(5)
        assert status == velquard.Status(TERMINAL, 0, 0x0E, "VELQSIM 2.00")
        assert status.scanner_power and status.backlight and not status.display_damaged

        assert service.display(TERMINAL, "Cena: 12,99 zł", sound=1).result(5) is None
        shown = sim.wait_line("display ", 2)  # the terminal got code page 852
        assert shown is not None
        assert shown.startswith(f'display {TERMINAL} line1="Cena: 12,99 z\\x88      " line2="{" " * 20}"'), shown

        assert service.write_memory(TERMINAL, 7, "A" * 128).result(5) is None
        memory = service.read_memory(TERMINAL, 7).result(5)
        assert memory.text == "A" * 128 and memory.raw == b"A" * 128

        display = service.read_display(TERMINAL).result(5)
        assert display.text.startswith("Cena: 12,99 zł") and display.cursor == 0
        assert service.backlight(TERMINAL, False).result(5) is None
        assert not service.read_status(TERMINAL).result(5).backlight


# Spellings of TERMINAL (198.18.0.10) that the library takes.
SPELLINGS = ["198.18.0.10", "198.18.00.10", "198.18.0.012", "0306.022.0.012", "0xC6.0x12.0.0xa", "198.18.10",
             "198.1179658", "3323068426", "0xc612000a", "198.18.0.10 front till"]


def test_a_request_by_every_accepted_spelling_resolves(sim: Simulator) -> None:
    spellings = SPELLINGS
    with velquard.TerminalService(language="en") as service:
        for spelling in spellings:
            request = service.read_status(spelling)
            assert request.address == TERMINAL, spelling
            assert request.result(2).address == TERMINAL, spelling
            assert service.display(spelling, spelling[:20]).result(2) is None, spelling

        async def awaited() -> list[str]:
            return [(await service.read_status(spelling)).address for spelling in spellings]

        assert asyncio.run(asyncio.wait_for(awaited(), 10)) == [TERMINAL] * len(spellings)
        assert list(service.events(timeout=0.2)) == [], "no outcome strayed into the event stream"

        # A silent terminal's timeout, too, reaches the request by any spelling.
        with pytest.raises(velquard.TimeoutError) as silent:
            service.read_status("198.18.00.11").result(5)
        assert silent.value.address == SILENT and str(silent.value) == f"{SILENT}: transmission timeout"


@pytest.mark.parametrize("spelling", ["255.255.255.255", "0xffffffff", "198.18.0.08", "198.18.0.10.1", "",
                                      "terminal-3", "198.18.0.10\0"])
def test_a_spelling_the_library_refuses_ends_in_error_7_at_once(sim: Simulator, spelling: str) -> None:
    with velquard.TerminalService(language="en") as service:
        request = service.read_status(spelling)
        assert request.done() and request.address == spelling
        with pytest.raises(velquard.InvalidAddressError) as refused:
            request.result()
        assert isinstance(refused.value, ValueError)
        error = refused.value
        assert (error.code, error.kind, error.text) == (7, 1, "improper or undefined IP address")


def test_every_error_raises_its_exception(sim: Simulator) -> None:
    with velquard.TerminalService(language="en") as service:
        first = service.display(TERMINAL, "first")
        second = service.display(TERMINAL, "second")
        assert second.done(), "error 10 comes at once"
        with pytest.raises(velquard.BusyError, match="sequence is just served") as busy:
            second.result()
        assert (busy.value.code, busy.value.address, busy.value.kind) == (10, TERMINAL, 2)
        assert isinstance(busy.value, velquard.VelquardError) and not isinstance(busy.value, builtins.TimeoutError)
        assert first.result(5) is None

        bad = service.read_status("255.255.255.255")
        with pytest.raises(ValueError, match="improper or undefined IP address"):
            bad.result()

        with pytest.raises(builtins.TimeoutError, match="transmission timeout") as timeout:
            service.read_status(SILENT).result(6)
        assert isinstance(timeout.value, velquard.TimeoutError) and isinstance(timeout.value, velquard.VelquardError)
        assert (timeout.value.code, timeout.value.address, timeout.value.kind) == (8, SILENT, 1)

        waited = service.read_status(SILENT)
        with pytest.raises(builtins.TimeoutError) as short:
            waited.result(0.2)  # the wait's own limit, not the terminal's timeout
        assert not isinstance(short.value, velquard.VelquardError) and not waited.done()
        with pytest.raises(velquard.TimeoutError):
            waited.result(5)


def test_memory_banks_with_polish_letters_between_velq_and_python(sim: Simulator) -> None:
    written_by_velq = "Łosoś, gęś i żółć"
    run = velq("write-memory", "3", written_by_velq, TERMINAL)
    assert run.returncode == 0, run.stderr
    with velquard.TerminalService(language="en") as service:
        memory = service.read_memory(TERMINAL, 3).result(5)
        assert memory.text == written_by_velq.ljust(128), "velq pads to 128"
        assert memory.raw == written_by_velq.encode("cp1250").ljust(128)
        written_by_python = "Źdźbło, ćma i śnieg"
        assert service.write_memory(TERMINAL, 4, written_by_python).result(5) is None
    run = velq("--json", "read-memory", "4", TERMINAL)
    assert run.returncode == 0, run.stderr
    line = json.loads(run.stdout.splitlines()[0])
    assert line["text"] == written_by_python, line


# The boundaries of every range, sent to the terminal: each is taken.
Call = Callable[[velquard.TerminalService], "velquard.Request[Any]"]
IN_RANGE: list[tuple[str, Call]] = [
    ("write_memory bank 99", lambda s: s.write_memory(TERMINAL, 99, "last bank")),
    ("read_memory bank 99", lambda s: s.read_memory(TERMINAL, 99)),
    ("read_memory bank 0", lambda s: s.read_memory(TERMINAL, 0)),
    ("display sound 127", lambda s: s.display(TERMINAL, "x", sound=127)),
    ("display_without_clearing start 40 cursor 40", lambda s: s.display_without_clearing(TERMINAL, "", 40, 40)),
    ("display_without_clearing start 0 cursor 0", lambda s: s.display_without_clearing(TERMINAL, "x", 0, 0)),
    ("set_fixed_text 3", lambda s: s.set_fixed_text(TERMINAL, 3, "fixed")),
    ("set_advertisement_text 9 99 s", lambda s: s.set_advertisement_text(TERMINAL, 9, "ad", 99, attribute=255)),
    ("sound 127", lambda s: s.sound(TERMINAL, 127)),
]
OUT_OF_RANGE: list[tuple[str, Call]] = [
    ("bank", lambda s: s.write_memory(TERMINAL, 150, "x")),
    ("sound", lambda s: s.display(TERMINAL, "x", sound=128)),
    ("start", lambda s: s.display_without_clearing(TERMINAL, "x", 41)),
    ("number", lambda s: s.set_fixed_text(TERMINAL, 4, "x")),
    ("seconds", lambda s: s.set_advertisement_text(TERMINAL, 0, "x", 100)),
]


def test_ranges_at_the_terminal(sim: Simulator) -> None:
    with velquard.TerminalService(language="en") as service:
        for name, call in IN_RANGE:
            request = call(service)
            assert isinstance(request, velquard.Request)
            request.result(5)  # acknowledged or answered, no error
        sim.drain()
        for name, call in OUT_OF_RANGE:
            with pytest.raises(ValueError, match=f"^{name} must be "):
                call(service)
        # Nothing went: the channel is free and the terminal saw no write.
        assert service.read_status(TERMINAL).result(5).address == TERMINAL
        assert sim.wait_line("display ", 0.3) is None


def test_plain_script_reads_events_and_outcomes_of_dropped_requests(sim: Simulator) -> None:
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


def test_asyncio_await_errors_and_several_terminals(sim: Simulator) -> None:
    async def main(service: velquard.TerminalService) -> velquard.Status:
        status = await service.read_status(TERMINAL)
        with pytest.raises(velquard.TimeoutError):
            await service.read_status(SILENT)
        with pytest.raises(velquard.BusyError):
            await asyncio.gather(service.display(TERMINAL, "a"), service.display(TERMINAL, "b"))
        return status

    with velquard.TerminalService(language="en") as service:
        status = asyncio.run(asyncio.wait_for(main(service), 15))
    assert status.firmware == "VELQSIM 2.00"


def test_a_command_from_a_second_thread_is_refused(sim: Simulator) -> None:
    import threading

    refusals: list[BaseException] = []

    def other_thread(service: velquard.TerminalService) -> None:
        calls: list[Callable[[], object]] = [lambda: service.read_status(TERMINAL), lambda: service.process(0),
                                             service.stop, lambda: service.answer(TERMINAL, "x")]
        for call in calls:
            try:
                call()
            except RuntimeError as e:
                refusals.append(e)

    with velquard.TerminalService(language="en") as service:
        thread = threading.Thread(target=other_thread, args=(service,), name="worker")
        thread.start()
        thread.join()
        assert len(refusals) == 4
        for refusal in refusals:
            assert "loop.call_soon_threadsafe" in str(refusal) and "queue" in str(refusal)
            assert "'worker'" in str(refusal) and "'MainThread'" in str(refusal)
        assert service.running and service.read_status(TERMINAL).result(5).address == TERMINAL

        # The way the message names: a thread hands the command to the loop's thread.
        async def until_done() -> object:
            loop = asyncio.get_running_loop()
            done: asyncio.Future[object] = loop.create_future()

            def send() -> None:
                service.display(TERMINAL, "from a worker").add_done_callback(lambda r: done.set_result(r.exception()))

            async def read_events() -> None:
                async for _ in service.aevents():
                    pass

            reader = asyncio.create_task(read_events())
            threading.Thread(target=lambda: loop.call_soon_threadsafe(send)).start()
            try:
                return await done
            finally:
                reader.cancel()

        assert asyncio.run(asyncio.wait_for(until_done(), 5)) is None
    assert sim.wait_line(f'display {TERMINAL} line1="from a worker', 2) is not None


def test_a_cancelled_await_leaves_the_request_in_flight(sim: Simulator) -> None:
    async def main(service: velquard.TerminalService) -> None:
        request = service.read_status(SILENT)
        with pytest.raises(builtins.TimeoutError) as cancelled:
            await asyncio.wait_for(request, 0.3)  # cancels the await
        assert not isinstance(cancelled.value, velquard.VelquardError)
        assert not request.done(), "sent, and the terminal may still answer"
        with pytest.raises(velquard.BusyError):
            await service.read_status(SILENT)  # the channel is busy until the outcome
        with pytest.raises(velquard.TimeoutError):
            await request  # the outcome still reaches the request
        again = service.read_status(SILENT)
        assert not again.done(), "after the outcome the channel takes a request again"
        assert await service.read_status(TERMINAL) is not None, "other terminals were never held up"
        service.stop()
        with pytest.raises(velquard.NotRunningError, match="stopped before the request ended"):
            await asyncio.wait_for(again, 1)  # a stop ends what was in flight: no await hangs

    with velquard.TerminalService(language="en") as service:
        asyncio.run(asyncio.wait_for(main(service), 10))


def test_an_exception_in_a_callback_surfaces_from_the_iterator_and_the_service_goes_on(sim: Simulator) -> None:
    class Failing(velquard.TerminalService):
        def _on_barcode(self, address: bytes, code: bytes, source: int) -> None:
            raise KeyError(code)

    with Failing(language="en") as service:
        sim.command("scan 123")
        with pytest.raises(KeyError, match="123"):
            list(service.events(timeout=2))
        assert service.read_status(TERMINAL).result(5).firmware == "VELQSIM 2.00"


def test_start_refusals(sim: Simulator) -> None:
    with velquard.TerminalService(language="en"):
        with pytest.raises(velquard.VelquardError, match="terminal event handler still running") as again:
            velquard.TerminalService(language="en").start()
        assert again.value.code == 9

    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    holder.bind(("0.0.0.0", 1001))
    try:
        with pytest.raises(velquard.PortError) as taken:
            velquard.TerminalService(language="pl").start()
        assert taken.value.code == 11 and isinstance(taken.value, velquard.VelquardError)
        assert taken.value.text == "nie można otworzyć portu UDP 1001: zajęty"
        assert "another program holds UDP port 1001" in str(taken.value)
    finally:
        holder.close()
    with velquard.TerminalService(language="en") as service:
        assert service.fileno() >= 0


def test_a_refused_port_names_the_fixes(sim: Simulator) -> None:
    # An unprivileged user in this namespace, where ports below 1024 need a privilege.
    with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as f:
        if int(f.read()) <= 1001:
            pytest.skip("ports below 1024 are open to every user here")
    nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c"]
    if not shutil.which("setpriv"):
        pytest.skip("no setpriv")
    if subprocess.run([*nobody, "import velquard; velquard.version()"], capture_output=True, timeout=30).returncode:
        pytest.skip("the unprivileged user cannot load the package and library of this build tree")
    script = ("import velquard\n"
              "try:\n"
              "    velquard.TerminalService(language='en').start()\n"
              "except velquard.PortError as e:\n"
              "    print(e)\n")
    run = subprocess.run([*nobody, script], capture_output=True, text=True, timeout=30)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("cannot open UDP port 1001: permission denied (code 11): "), run.stdout
    for fix in ("net.ipv4.ip_unprivileged_port_start", "AmbientCapabilities=CAP_NET_BIND_SERVICE", "root"):
        assert fix in run.stdout
