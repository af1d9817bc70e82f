#!/usr/bin/env python3
"""The Windows kit as its zip holds it (scripts/windows runs this on the zip it made):

- README.txt's "What is where" names every file of the kit, and every file it names is
  in the kit (the headers, the reference, the examples among them);
- README.txt, the reference and every other .txt file have Windows' line ends (CRLF
  only: no bare LF, no bare CR);
- the reference is velquard(3) as text: its sections, and every function of the header;
- the example hosts compile and link with MinGW-w64 against the kit alone (its include
  folder and its import library, for x86 and x64) and import VELQUARD.DLL.

  check_kit.py --header library/include/velquard.h build-windows/velquard-windows-V.zip

Prints one line per fault and PASS or FAIL; the exit status is 1 on any fault.
"""
from __future__ import annotations

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

# What this kit must hold whatever else README.txt lists.
REQUIRED = [
    "README.txt",
    "LICENSE.txt",
    "include/velquard.h",
    "include/velquard_version.h",
    "doc/velquard.txt",
    "examples/barcodes.c",
    "examples/windows_host.c",
]
PER_ARCHITECTURE = ["VELQUARD.DLL", "VELQUARD.def", "VELQUARD.lib", "libVELQUARD.dll.a"]
ARCHITECTURES = {"x86": "i686-w64-mingw32", "x64": "x86_64-w64-mingw32"}
EXAMPLES = ["barcodes", "windows_host"]

PATH_TOKEN = re.compile(r"^[A-Za-z0-9_.\-]+(\\[A-Za-z0-9_.\-]*)*$")


def is_path(token: str) -> bool:
    return bool(PATH_TOKEN.match(token)) and ("." in token or token.endswith("\\"))


def listed_files(readme: str) -> set[str]:
    """The files that README.txt's "What is where" names, as kit paths with '/'.

    A line indented by two spaces names files or folders ("x86\\  x64\\"); the lines
    indented by four under a folder line name the files in each of those folders;
    deeper lines continue a description."""
    lines = readme.replace("\r\n", "\n").split("\n")
    try:
        start = lines.index("What is where") + 2
    except ValueError:
        return set()
    names: set[str] = set()
    folders: list[str] = []
    for line in lines[start:]:
        if line.startswith("----") or (line and not line.startswith(" ")):
            break  # the next section's heading
        indent = len(line) - len(line.lstrip(" "))
        tokens = line.split()
        paths = []
        for token in tokens:
            if not is_path(token):
                break
            paths.append(token)
        if indent == 2 and paths:
            folders = [p.rstrip("\\") for p in paths if p.endswith("\\")]
            names.update(p.replace("\\", "/") for p in paths if not p.endswith("\\"))
        elif indent == 4 and paths and folders:
            for folder in folders:
                names.update(f"{folder}/{p.replace(chr(92), '/')}" for p in paths)
    return names


def header_functions(header: pathlib.Path) -> list[str]:
    text = header.read_text(encoding="utf-8")
    return sorted(set(re.findall(r"^VELQUARD_API [^(]*VELQUARD_CALL (\w+)\(", text, re.M)))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--header", required=True, type=pathlib.Path)
    parser.add_argument("zip", type=pathlib.Path)
    args = parser.parse_args()
    faults: list[str] = []

    with zipfile.ZipFile(args.zip) as archive:
        entries = [i for i in archive.infolist() if not i.is_dir()]
        top = {e.filename.split("/", 1)[0] for e in entries}
        if top != {args.zip.stem}:
            faults.append(f"the zip's files are not all in the folder {args.zip.stem}: {sorted(top)}")
        files = {e.filename.split("/", 1)[1]: archive.read(e) for e in entries if "/" in e.filename}

    # The file list.
    readme = files.get("README.txt", b"").decode("utf-8", errors="replace")
    listed = listed_files(readme)
    if not listed:
        faults.append('README.txt has no "What is where" list')
    for name in sorted(set(files) - listed):
        faults.append(f"{name} is in the kit but README.txt does not name it")
    for name in sorted(listed - set(files)):
        faults.append(f"README.txt names {name}, which the kit lacks")
    required = REQUIRED + [f"{a}/{f}" for a in ARCHITECTURES for f in PER_ARCHITECTURE]
    for name in required:
        if name not in files:
            faults.append(f"{name} is missing")

    # Windows' line ends.
    for name, data in sorted(files.items()):
        if not name.endswith(".txt"):
            continue
        bare_lf = data.count(b"\n") - data.count(b"\r\n")
        bare_cr = data.count(b"\r") - data.count(b"\r\n")
        if not data.endswith(b"\r\n") or bare_lf or bare_cr:
            faults.append(f"{name}: not CRLF throughout ({bare_lf} bare LF, {bare_cr} bare CR)")

    # The reference.
    reference = files.get("doc/velquard.txt", b"").decode("ascii", errors="replace")
    for section in ["NAME", "SYNOPSIS", "DESCRIPTION", "START AND STOP", "EVENT LOOP"]:
        if not re.search(rf"^{section}\r?$", reference, re.M):
            faults.append(f"doc/velquard.txt has no section {section}")
    if "\b" in reference or "\x1b" in reference:
        faults.append("doc/velquard.txt holds overstrikes or escape sequences")
    functions = header_functions(args.header)
    if len(functions) < 41:
        faults.append(f"only {len(functions)} functions read from {args.header}")
    for function in functions:
        if not re.search(rf"\b{function}\b", reference):
            faults.append(f"doc/velquard.txt does not name {function}")

    # The examples against the kit alone.
    with tempfile.TemporaryDirectory() as work_name:
        work = pathlib.Path(work_name)
        for name, data in files.items():
            target = work / name
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_bytes(data)
        for folder, triplet in ARCHITECTURES.items():
            compiler = shutil.which(f"{triplet}-gcc-posix") or shutil.which(f"{triplet}-gcc")
            if not compiler:
                faults.append(f"no MinGW-w64 compiler for {folder} ({triplet}-gcc)")
                continue
            for example in EXAMPLES:
                source = work / "examples" / f"{example}.c"
                if not source.exists():
                    continue
                exe = work / f"{example}-{folder}.exe"
                built = subprocess.run(
                    [compiler, "-std=c11", "-O2", "-Wall", "-Wextra", "-Werror", "-I", str(work / "include"),
                     str(source), "-L", str(work / folder), "-lVELQUARD", "-o", str(exe)],
                    capture_output=True, text=True)
                if built.returncode != 0:
                    faults.append(f"examples/{example}.c ({folder}) does not build against the kit: "
                                  f"{(built.stdout + built.stderr).strip()[:600]}")
                    continue
                dump = subprocess.run([f"{triplet}-objdump", "-p", str(exe)], capture_output=True, text=True)
                if "DLL Name: VELQUARD.DLL" not in dump.stdout:
                    faults.append(f"examples/{example}.c ({folder}) does not import VELQUARD.DLL")

    for fault in faults:
        print(f"FAIL {fault}")
    print(f"{'FAIL' if faults else 'PASS'} Windows kit {args.zip.name}: {len(files)} files"
          f"{f', {len(faults)} faults' if faults else ''}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
