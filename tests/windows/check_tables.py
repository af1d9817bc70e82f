#!/usr/bin/env python3
"""Checks the tables of a VELQUARD.DLL built with MinGW-w64, without running it.

  check_tables.py --arch i686|x86_64 --header velquard.h DLL [--import-library LIB]
                  [--msvc-import-library LIB]

- Export table: exactly the functions the header declares, each under its plain name
  (no leading underscore, no @N).
- Import table: system DLLs only (the C and C++ runtimes are linked in).
- i686 only: every export returns with `ret N`, N being 4 times its number of
  parameters (stdcall: the callee pops its arguments), directly or through jumps to
  code that does (an indirect jump is accepted only where there is nothing to pop); and the import library binds the header's decorated names
  (_imp__Name@N) to the plain exports.
- The MSVC import library (llvm-dlltool's, read with llvm-nm): an import symbol for
  every function of the header, as Visual C++ names it (__imp__Name@N on i686,
  __imp_Name on x86_64).  That these bind the plain exports shows a program linked
  against it (tests/windows/msvc_probe.c).

The expected names and parameter counts come from the header, not from the DLL or the
module-definition file.  The `ret N` check needs a symbol table to find where each
function ends: that of the DLL, or (for a stripped DLL) that of its unstripped copy given
with --symbols, whose code must then be byte for byte the DLL's.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "ws2_32.dll", "wsock32.dll", "msvcrt.dll", "advapi32.dll",
    "ntdll.dll", "gdi32.dll", "shell32.dll",
}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL " + message)


def header_functions(path):
    """Name -> number of parameters of every exported function the header declares."""
    text = open(path, encoding="utf-8").read()
    functions = {}
    for name, params in re.findall(r"VELQUARD_API\s[^;{]*?VELQUARD_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text, re.S):
        params = params.strip()
        functions[name] = 0 if params in ("", "void") else len(params.split(","))
    return functions


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def objdump(tool, *args):
    return run(tool, *args)


def private_headers(tool, dll):
    """Image base, {export name: RVA} and the imported DLL names, from objdump -p."""
    text = objdump(tool, "-p", dll)
    image_base = int(re.search(r"^ImageBase\s+([0-9a-fA-F]+)", text, re.M).group(1), 16)
    rvas = {}
    part = text.split("Export Address Table -- Ordinal Base", 1)
    if len(part) == 2:
        for index, rva in re.findall(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\]\s+([0-9a-fA-F]+) Export RVA", part[1], re.M):
            rvas[int(index)] = int(rva, 16)
    exports = {}
    part = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(part) == 2:
        for line in part[1].splitlines()[1:]:
            match = re.match(r"^\s*\[\s*(\d+)\] (\S+)$", line)
            if not match:
                break
            exports[match.group(2)] = rvas.get(int(match.group(1)))
    imports = re.findall(r"^\s*DLL Name: (\S+)", text, re.M)
    return image_base, exports, imports


def disassembly(tool, dll):
    """{start address: [(address, instruction text)]}, one block per symbol of .text."""
    blocks, current = {}, None
    for line in objdump(tool, "-d", "-j", ".text", "--no-show-raw-insn", dll).splitlines():
        label = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
        if label:
            current = blocks.setdefault(int(label.group(1), 16), [])
            continue
        insn = re.match(r"^\s*([0-9a-f]+):\s+(.*)$", line)
        if insn and current is not None:
            current.append((int(insn.group(1), 16), insn.group(2).strip()))
    return blocks


def returns_of(blocks, address, seen):
    """The ret instructions reachable from `address` to the end of its block and through
    jumps out of it; None marks control flow that cannot be followed."""
    start = max((s for s in blocks if s <= address), default=None)
    code = [(a, i) for a, i in blocks.get(start, []) if a >= address]
    if not code or code[0][0] != address:
        return [None]
    end = code[-1][0]
    found = []
    for _, insn in code:
        mnemonic = insn.split()[0]
        if mnemonic in ("ret", "retl"):
            found.append(insn)
        elif mnemonic.startswith("j"):
            target = re.match(r"^j\w*\s+([0-9a-f]+)\b", insn)
            if not target:
                if mnemonic == "jmp":
                    found.append(None)  # an indirect jump
                continue
            goes_to = int(target.group(1), 16)
            if address <= goes_to <= end or goes_to in seen:
                continue  # within this code, or followed already
            seen.add(goes_to)
            found.extend(returns_of(blocks, goes_to, seen))
    return found


def same_code(arch, dll, symbols):
    """Whether the .text of the two files holds the same bytes."""
    texts = []
    with tempfile.TemporaryDirectory() as work:
        for n, path in enumerate((dll, symbols)):
            out = os.path.join(work, f"text{n}")
            done = subprocess.run([f"{arch}-w64-mingw32-objcopy", "-O", "binary", "--only-section=.text", path, out],
                                  capture_output=True)
            if done.returncode != 0 or not os.path.exists(out):
                return False
            with open(out, "rb") as f:
                texts.append(f.read())
    return texts[0] == texts[1] and len(texts[0]) > 0


def check_callee_pops(tool, dll, image_base, exports, functions):
    blocks = disassembly(tool, dll)
    for name, params in sorted(functions.items()):
        rva = exports.get(name)
        if rva is None:
            continue  # reported with the names
        address = image_base + rva
        if address not in blocks:
            fail(f"{name}: no symbol at its export address {address:#x} (a stripped DLL?)")
            continue
        returns = returns_of(blocks, address, {address})
        expected = 4 * params
        wanted = f"ret    $0x{expected:x}" if expected else "ret"
        if params == 0 and None in returns:
            # An indirect tail call (a virtual function of the platform): with no
            # arguments on the stack there is nothing the target could pop for us.
            returns = [r for r in returns if r is not None]
            if not returns:
                continue
        if not returns or None in returns:
            fail(f"{name}: returns cannot be followed: {returns}")
        elif any(r != wanted for r in returns):
            fail(f"{name}: {params} parameters want `{wanted}`, found {sorted(set(returns))}")
    print(f"callee pops: {len(functions)} exports checked")


def check_import_library(arch, library, functions):
    symbols = set(re.findall(r"\sI\s+(\S+)$", run(f"{arch}-w64-mingw32-nm", library), re.M))
    for name, params in sorted(functions.items()):
        if f"__imp__{name}@{4 * params}" not in symbols:
            fail(f"import library: no __imp__{name}@{4 * params}")
    print(f"import library: {len(functions)} decorated import symbols checked")


def check_msvc_import_library(arch, library, functions):
    nm = "llvm-nm-14" if shutil.which("llvm-nm-14") else "llvm-nm"
    symbols = set(re.findall(r"^\S*\s+\w\s+(\S+)$", run(nm, library), re.M))
    for name, params in sorted(functions.items()):
        wanted = f"__imp__{name}@{4 * params}" if arch == "i686" else f"__imp_{name}"
        if wanted not in symbols:
            fail(f"MSVC import library: no {wanted}")
    print(f"MSVC import library: {len(functions)} import symbols checked")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--arch", choices=("i686", "x86_64"), required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--import-library")
    parser.add_argument("--msvc-import-library")
    parser.add_argument("--symbols", help="the unstripped copy of a stripped DLL")
    parser.add_argument("dll")
    args = parser.parse_args()
    tool = f"{args.arch}-w64-mingw32-objdump"

    functions = header_functions(args.header)
    if len(functions) != 41:
        fail(f"the header declares {len(functions)} exported functions, expected 41")
    image_base, exports, imports = private_headers(tool, args.dll)

    for name in sorted(set(functions) - set(exports)):
        fail(f"export missing: {name}")
    for name in sorted(set(exports) - set(functions)):
        fail(f"export not in the header: {name}")
    print(f"exports: {len(exports)} names")

    foreign = [dll for dll in imports if dll.lower() not in SYSTEM_DLLS]
    if foreign:
        fail(f"imports DLLs that are not Windows' own: {', '.join(foreign)}")
    if not imports:
        fail("no import table found")
    print(f"imports: {', '.join(imports)}")

    if args.arch == "i686":
        code = args.dll
        if args.symbols:
            if same_code(args.arch, args.dll, args.symbols):
                code = args.symbols
            else:
                fail(f"{args.symbols} does not hold the code of {args.dll}")
        check_callee_pops(tool, code, image_base, exports, functions)
        if args.import_library:
            check_import_library(args.arch, args.import_library, functions)

    if args.msvc_import_library:
        check_msvc_import_library(args.arch, args.msvc_import_library, functions)

    print(f"{args.dll}: {'FAIL' if failures else 'PASS'} ({len(failures)} failed checks)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
