#!/usr/bin/env python3
"""velqserve sync against a central server that asks for a password the user does not
have: exit 7, the copy unchanged, and a message that says why (no password file, one it
cannot read, one without the line) and names the fix (systemd-run with the unit's
credentials, or [central] passfile).  Another connection error gets no such hint.  The
"server" is a few lines on a Unix socket in a temporary folder that answers every
start-up packet with a request for a clear-text password (no network, no PostgreSQL).

    sync_password_hint.py VELQSERVE
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading


def asks_for_password(listener: socket.socket) -> None:
    while True:
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        with conn:
            length = struct.unpack("!I", conn.recv(4))[0]
            conn.recv(length - 4)  # the start-up packet: user, database, options
            conn.sendall(b"R" + struct.pack("!II", 8, 3))  # AuthenticationCleartextPassword
            conn.recv(1)  # libpq closes without answering


def main() -> int:
    velqserve = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory(prefix="velqserve-pw.") as tmp:
        sockets = os.path.join(tmp, "pg")
        os.mkdir(sockets)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(os.path.join(sockets, ".s.PGSQL.5432"))
        listener.listen(8)
        threading.Thread(target=asks_for_password, args=(listener,), daemon=True).start()
        no_line = os.path.join(tmp, "pgpass")
        with open(no_line, "w", encoding="utf-8") as f:
            f.write("otherhost:5432:prices:reader:secret\n")
        os.chmod(no_line, 0o600)
        missing = os.path.join(tmp, "missing-pgpass")
        # name, [central] lines, socket folder, what the message must hold, hint expected
        cases = [
            ("no password file", "", sockets, "has no password file", True),
            ("a passfile it cannot read", f"passfile = {missing}\n", sockets,
             f"the password file {missing} cannot be read by", True),
            ("a passfile without the line", f"passfile = {no_line}\n", sockets,
             f"the password file {no_line} gives none", True),
            ("no server at all", "", os.path.join(tmp, "nothing"), "cannot connect", False),
        ]
        for name, extra, host, expected, hint in cases:
            conf = os.path.join(tmp, "store.conf")
            with open(conf, "w", encoding="utf-8") as f:
                f.write(f"[central]\nurl = postgresql://reader@/prices?host={host}\n"
                        f"copy = copy.db\nconnect_timeout_seconds = 2\n{extra}")
            env = {k: v for k, v in os.environ.items() if not k.startswith("PG")}
            env["HOME"] = tmp  # no ~/.pgpass of whoever runs the test
            env.pop("CREDENTIALS_DIRECTORY", None)
            run = subprocess.run([velqserve, "sync", "--config", conf], env=env, cwd=tmp,
                                 capture_output=True, text=True, timeout=30)
            err = run.stderr
            print(f"== {name}: exit {run.returncode}\n{err}", end="")
            problems = []
            if run.returncode != 7:
                problems.append(f"exit {run.returncode}, not 7")
            if expected not in err:
                problems.append(f"no '{expected}'")
            if "is unchanged" not in err:
                problems.append("the copy is not said to be unchanged")
            fix = f"LoadCredential=velqserve:{tmp}/credentials"
            if hint and (fix not in err or "systemd-run" not in err or f"sync --config {conf}" not in err
                         or "[central] passfile" not in err):
                problems.append(f"the fix is not named ({fix}, sync --config {conf}, [central] passfile)")
            if not hint and "systemd-run" in err:
                problems.append("a password hint for another error")
            if os.path.exists(os.path.join(tmp, "copy.db")):
                problems.append("a copy was written")
            failures += [f"{name}: {p}" for p in problems]
        listener.close()
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
