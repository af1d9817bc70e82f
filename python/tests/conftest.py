"""velqsim in the terminals' namespace of the test network, for the tests that need it."""

import os
import select
import subprocess
import time

import pytest

TERMINAL = "198.18.0.10"


class Simulator:
    def __init__(self, namespace, pc):
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", namespace, os.environ["VELQSIM"], "--headless", "--terminals", TERMINAL, "--pc",
             pc, "--seed", "1"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lines = []
        self.used = set()
        self.partial = ""
        assert self.wait_line("ready ", 5), "velqsim did not start"

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def wait_line(self, prefix, timeout, pump=None):
        """The first output line not seen before that starts with prefix, or None;
        pump() (the library's loop) runs in between."""
        end = time.monotonic() + timeout
        while True:
            for i, line in enumerate(self.lines):
                if i not in self.used and line.startswith(prefix):
                    self.used.add(i)
                    return line
            if time.monotonic() >= end:
                return None
            ready, _, _ = select.select([self.process.stdout], [], [], 0.02)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536).decode("latin-1")
                self.partial += chunk
                *complete, self.partial = self.partial.split("\n")
                self.lines.extend(complete)
            if pump:
                pump()

    def close(self):
        self.process.terminate()
        self.process.wait(5)


@pytest.fixture
def sim():
    namespace = os.environ.get("VQ_NS_TERM")
    if not namespace or "VELQSIM" not in os.environ:
        pytest.skip("not inside the test network (run through tests/siec/siec.sh with VELQSIM set)")
    simulator = Simulator(namespace, os.environ["VQ_PC_ADDR"])
    yield simulator
    simulator.close()
