"""velqsim in the terminals' namespace of the test network, for the tests that need it,
and velq beside it."""

from __future__ import annotations

import os
import select
import subprocess
import time
from typing import Callable, Iterator, Optional

import pytest

TERMINAL = "198.18.0.10"


class Simulator:
    def __init__(self, namespace: str, pc: str) -> None:
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace, os.environ["VELQSIM"], "--headless", "--terminals", TERMINAL, "--pc",
             pc, "--seed", "1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        assert self.process.stdin is not None and self.process.stdout is not None
        self.stdin, self.stdout = self.process.stdin, self.process.stdout
        self.lines: list[str] = []
        self.used: set[int] = set()
        self.partial = ""
        assert self.wait_line("ready ", 5), "velqsim did not start"

    def command(self, line: str) -> None:
        self.stdin.write(line + "\n")
        self.stdin.flush()

    def wait_line(self, prefix: str, timeout: float, pump: Optional[Callable[[], object]] = None) -> Optional[str]:
        """The first output line not seen before that starts with prefix, or None;
        pump() (the library's loop) runs in between."""
        end = time.monotonic() + timeout
        looked = False
        while True:
            for i, line in enumerate(self.lines):
                if i not in self.used and line.startswith(prefix):
                    self.used.add(i)
                    return line
            left = end - time.monotonic()
            if looked and left <= 0:
                return None
            looked = True
            ready, _, _ = select.select([self.stdout], [], [], min(0.02, max(left, 0)))
            if ready:
                chunk = os.read(self.stdout.fileno(), 65536).decode("latin-1")
                self.partial += chunk
                *complete, self.partial = self.partial.split("\n")
                self.lines.extend(complete)
            if pump:
                pump()

    def drain(self, seconds: float = 0.3) -> None:
        """Reads for a moment and counts every line so far as seen."""
        self.wait_line("\0", seconds)
        self.used.update(range(len(self.lines)))

    def close(self) -> None:
        self.process.terminate()
        self.process.wait(5)


@pytest.fixture
def sim() -> Iterator[Simulator]:
    namespace = os.environ.get("VQ_NS_TERM")
    if not namespace or "VELQSIM" not in os.environ:
        pytest.skip("not inside the test network (run through tests/siec/siec.sh with VELQSIM set)")
    simulator = Simulator(namespace, os.environ["VQ_PC_ADDR"])
    yield simulator
    simulator.close()


def velq(*arguments: str) -> subprocess.CompletedProcess[str]:
    """Runs velq (the VELQ environment variable names it) in this namespace, in UTF-8."""
    if "VELQ" not in os.environ:
        pytest.skip("VELQ is not set (the velq program)")
    return subprocess.run([os.environ["VELQ"], *arguments], capture_output=True, encoding="utf-8", timeout=30,
                          env=dict(os.environ, LC_ALL="C.UTF-8"))
