#!/usr/bin/env python3
"""The link check on a small tree of its own: the links it must accept and the faults it must
report, so that a check of the real pages that finds nothing means something."""

from __future__ import annotations

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_links  # noqa: E402

TARGET = """# The target page

## Port 1001 on Linux
## Credentials: the page's token and a chain's password
## Texts files (`velq apply`)
## The library on Windows: VELQUARD.DLL
## Zażółć gęślą jaźń
## Configuration
## Configuration
<a id="by-hand"></a>
```
## not a heading: inside a code block
```
"""


class AnchorTest(unittest.TestCase):
    def test_github_anchors(self) -> None:
        cases = [
            ("Port 1001 on Linux", "port-1001-on-linux"),
            ("Credentials: the page's token and a chain's password", "credentials-the-pages-token-and-a-chains-password"),
            ("Texts files (`velq apply`)", "texts-files-velq-apply"),
            ("The library on Windows: VELQUARD.DLL", "the-library-on-windows-velquarddll"),
            ("Zażółć gęślą jaźń", "zażółć-gęślą-jaźń"),
            ("A [linked](x.md) word_with_underscores", "a-linked-word_with_underscores"),
        ]
        for heading, anchor in cases:
            with self.subTest(heading=heading):
                self.assertEqual(check_links.github_anchor(heading), anchor)


class CheckTest(unittest.TestCase):
    def setUp(self) -> None:
        self.tmp = tempfile.TemporaryDirectory()
        self.root = Path(self.tmp.name)
        (self.root / "docs").mkdir()
        (self.root / "scripts").mkdir()
        (self.root / "debian").mkdir()
        (self.root / "docs" / "target.md").write_text(TARGET, encoding="utf-8")
        (self.root / "docs" / "picture.png").write_bytes(b"")
        (self.root / "LICENSE").write_text("MIT\n")
        run = self.root / "scripts" / "run"
        run.write_text("#!/bin/sh\n")
        run.chmod(0o755)
        (self.root / "scripts" / "notrun").write_text("#!/bin/sh\n")
        (self.root / "scripts" / "deps.sh").write_text("")

    def tearDown(self) -> None:
        self.tmp.cleanup()

    def faults(self, body: str) -> list[str]:
        page = self.root / "docs" / "page.md"
        page.write_text("# Page\n\n" + body + "\n", encoding="utf-8")
        faults, _ = check_links.check(self.root, [page])
        return faults

    def test_links_that_resolve(self) -> None:
        good = [
            "[t](target.md)",
            "[t](target.md#port-1001-on-linux)",
            "[t](target.md#credentials-the-pages-token-and-a-chains-password)",
            "[t](target.md#texts-files-velq-apply)",
            "[t](target.md#zażółć-gęślą-jaźń)",
            "[t](target.md#configuration-1)",
            "[t](target.md#by-hand)",
            "[t](#page)",
            "![p](picture.png)",
            "[`code`](../LICENSE)",
            "[t](../docs/)",
            '[t](target.md "a title")',
            "[t](https://example.org/nowhere.md)",
            "[ref]: target.md#configuration",
            "`[not a link](missing.md)`",
            "```\n[not a link](missing.md)\n```",
            "scripts/run, scripts/deps.sh and `scripts/run --prices`.",
        ]
        for body in good:
            with self.subTest(body=body):
                self.assertEqual(self.faults(body), [])

    def test_faults_reported(self) -> None:
        bad = [
            ("[t](missing.md)", "broken link missing.md: no such file"),
            ("[t](target.md#port-1001)", "no heading with the anchor #port-1001"),
            ("[t](target.md#not-a-heading-inside-a-code-block)", "no heading with the anchor"),
            ("[t](target.md#configuration-2)", "no heading with the anchor #configuration-2"),
            ("[t](#nowhere)", "no heading with the anchor #nowhere"),
            ("[t](../LICENSE#x)", "not a Markdown page"),
            ("[t](../../outside.md)", "out of the tree"),
            ("[t](/docs/target.md)", "an absolute path"),
            ("[t]()", "an empty link"),
            ("[ref]: gone.md", "broken link gone.md"),
            ("![p](pictures.png)", "broken link pictures.png"),
            ("```\nscripts/nothere --help\n```", "scripts/nothere: no such script"),
            ("Run scripts/notrun.", "scripts/notrun: not executable"),
        ]
        for body, expected in bad:
            with self.subTest(body=body):
                faults = self.faults(body)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(expected, faults[0])
                self.assertTrue(faults[0].startswith("docs/page.md:"), faults[0])

    def test_fault_names_its_line(self) -> None:
        self.assertEqual(self.faults("fine\n\n[t](missing.md)"), ["docs/page.md:5: broken link missing.md: no such file"])

    def test_debian_lists(self) -> None:
        (self.root / "debian" / "pkg.docs").write_text("LICENSE\ndocs/target.md\n\ndocs/gone.md\n")
        (self.root / "debian" / "pkg.examples").write_text("docs/*.png\n")
        faults, _ = check_links.check(self.root, [])
        self.assertEqual(faults, ["debian/pkg.docs:4: docs/gone.md: no such file"])


if __name__ == "__main__":
    unittest.main()
