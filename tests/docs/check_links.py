#!/usr/bin/env python3
"""Checks the project's Markdown pages: every relative link leads to a file of the tree (and a
`#heading` to a heading of that file, anchored as GitHub anchors them), every `scripts/...`
command they name exists, and every file that debian/*.docs or *.examples lists is there.

usage: check_links.py [--root DIR] [PAGE...]
Without pages: README.md, docs/*.md, CHANGELOG.md and the READMEs of server/velqserve, tests,
bench and python in DIR (default: the tree this file is in).  Prints one line per fault and exits 1 on any."""

from __future__ import annotations

import argparse
import re
import sys
import unicodedata
from pathlib import Path

DEFAULT_PAGES = [
    "README.md",
    "docs/*.md",
    "CHANGELOG.md",
    "server/velqserve/README.md",
    "tests/README.md",
    "bench/README.md",
    "python/README.md",
]

FENCE = re.compile(r"^\s*(```|~~~)")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
INLINE_LINK = re.compile(r"!?\[((?:[^\[\]]|\[[^\]]*\])*)\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HTML_ANCHOR = re.compile(r"<a\s[^>]*(?:name|id)=\"([^\"]+)\"", re.IGNORECASE)
SCRIPT = re.compile(r"(?<![\w./-])scripts/([A-Za-z0-9_][A-Za-z0-9_.-]*)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text: str) -> list[tuple[int, str]]:
    """The lines outside fenced code blocks, numbered from 1."""
    lines, fenced = [], False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            lines.append((number, line))
    return lines


def github_anchor(heading: str) -> str:
    """The anchor GitHub gives a heading: its text without markup, lower case, punctuation
    dropped (hyphens and underscores stay), each blank a hyphen."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link: its text
    text = text.replace("`", "")
    text = re.sub(r"<[^>]+>", "", text)
    text = text.lower()
    kept = []
    for ch in text:
        if ch in "-_ " or unicodedata.category(ch)[0] in "LNM":
            kept.append(ch)
    return "".join(kept).replace(" ", "-")


def anchors_of(page: Path) -> set[str]:
    anchors: set[str] = set()
    seen: dict[str, int] = {}
    text = page.read_text(encoding="utf-8")
    for _, line in prose_lines(text):
        match = HEADING.match(line)
        if match:
            base = github_anchor(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            anchors.add(base if count == 0 else f"{base}-{count}")
        anchors.update(HTML_ANCHOR.findall(line))
    return anchors


def links_of(text: str) -> list[tuple[int, str]]:
    found = []
    for number, line in prose_lines(text):
        # Code spans are not links, but a link's text may be one: keep the span's length.
        plain = CODE_SPAN.sub(lambda m: "C" * len(m.group(0)), line)
        for match in INLINE_LINK.finditer(plain):
            found.append((number, line[match.start(2) : match.end(2)]))
        definition = REFERENCE_DEFINITION.match(plain)
        if definition:
            found.append((number, line[definition.start(1) : definition.end(1)]))
    return found


def check_link(root: Path, page: Path, target: str, anchor_cache: dict[Path, set[str]]) -> str | None:
    """Why the link is broken, or None."""
    if not target:
        return "an empty link"
    if SCHEME.match(target) or target.startswith("//"):
        return None  # outside the tree: not checked (no network)
    path_part, _, anchor = target.partition("#")
    if path_part.startswith("/"):
        return "an absolute path (GitHub reads it from the site's root, not the tree's)"
    destination = (page.parent / path_part).resolve() if path_part else page.resolve()
    try:
        destination.relative_to(root.resolve())
    except ValueError:
        return "it leads out of the tree"
    if not destination.exists():
        return "no such file"
    if anchor:
        if destination.suffix != ".md" or not destination.is_file():
            return "an anchor into a file that is not a Markdown page"
        if destination not in anchor_cache:
            anchor_cache[destination] = anchors_of(destination)
        if anchor not in anchor_cache[destination]:
            return f"no heading with the anchor #{anchor} in {destination.relative_to(root.resolve())}"
    return None


def check_scripts(root: Path, text: str) -> list[tuple[int, str]]:
    faults = []
    for number, line in enumerate(text.splitlines(), 1):
        for match in SCRIPT.finditer(line):
            name = match.group(1).rstrip(".")
            script = root / "scripts" / name
            if not script.is_file():
                faults.append((number, f"scripts/{name}: no such script"))
            elif not name.endswith(".sh") and not script.stat().st_mode & 0o111:
                faults.append((number, f"scripts/{name}: not executable"))
    return faults


def check_debian_lists(root: Path) -> list[str]:
    faults = []
    for listing in sorted((root / "debian").glob("*.docs")) + sorted((root / "debian").glob("*.examples")):
        for number, line in enumerate(listing.read_text(encoding="utf-8").splitlines(), 1):
            entry = line.strip()
            if not entry or entry.startswith("#"):
                continue
            if not any(root.glob(entry)):
                faults.append(f"{listing.relative_to(root)}:{number}: {entry}: no such file")
    return faults


def check(root: Path, pages: list[Path]) -> tuple[list[str], int]:
    """The faults found, and how many links were checked."""
    faults, checked = [], 0
    anchor_cache: dict[Path, set[str]] = {}
    for page in pages:
        name = page.relative_to(root)
        text = page.read_text(encoding="utf-8")
        for number, target in links_of(text):
            checked += 1
            why = check_link(root, page, target, anchor_cache)
            if why:
                faults.append(f"{name}:{number}: broken link {target}: {why}")
        faults.extend(f"{name}:{number}: {why}" for number, why in check_scripts(root, text))
    faults.extend(check_debian_lists(root))
    return faults, checked


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parents[2])
    parser.add_argument("pages", nargs="*", type=Path)
    args = parser.parse_args()
    root = args.root.resolve()
    if args.pages:
        pages = [p.resolve() for p in args.pages]
    else:
        pages = sorted({p.resolve() for pattern in DEFAULT_PAGES for p in root.glob(pattern)})
    if not pages:
        print("check_links: no pages to check", file=sys.stderr)
        return 1
    faults, checked = check(root, pages)
    for fault in faults:
        print(fault)
    print(f"check_links: {len(pages)} pages, {checked} links, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
