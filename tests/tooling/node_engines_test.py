#!/usr/bin/env python3
"""The lock file's Node check: semver ranges read as npm reads them, the floor taken from the pages' package.json,
and a locked package that needs a newer node rejected."""
import contextlib
import io
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no cache folder left in the source tree
import node_engines  # noqa: E402

FRONTEND_PACKAGE = os.path.join(HERE, os.pardir, os.pardir, "frontend", "package.json")

# (range, whether it admits 18.19.0), in the forms the registry's packages use.
RANGES = [
    (">=18", True), (">= 14", True), (">=v12.22.7", True), ("*", True), ("", True), ("18.x", True),
    ("^18.0.0 || ^20.0.0 || >=22.0.0", True), ("^14.18.0 || >=16.0.0", True), ("~18.19", True),
    ("18.0.0 - 18.19", True), ("<=18.19", True), (">18.18", True), ("=18.19.0", True), ("^18.19.0-0", True),
    (">=20.19", False), ("^20.19.0 || >=22.12.0", False), ("20 || >=22", False), (">=18.20", False),
    ("<18.19", False), (">18.19", False), ("^18.19.1", False), ("~18.18", False), ("^0.0.3", False),
    ("18.20 - 19", False), (">=18 <18.19", False), ("<*", False),
]


class NodeEngines(unittest.TestCase):
    def test_ranges_read_as_semver_reads_them(self):
        for text, admits in RANGES:
            with self.subTest(range=text):
                self.assertEqual(node_engines.satisfies("18.19.0", text), admits)

    def test_a_range_it_cannot_read_is_an_error(self):
        for text in ("node 18", ">=18.a", "^^18"):
            with self.subTest(range=text), self.assertRaises(node_engines.RangeError):
                node_engines.satisfies("18.19.0", text)

    def test_floor_is_the_lowest_version_the_pages_declare(self):
        self.assertEqual(node_engines.floor({"engines": {"node": ">=18.19"}}), "18.19.0")
        with self.assertRaises(node_engines.RangeError):
            node_engines.floor({"engines": {"node": "^18.19.0 || >=20"}})

    def test_rejects_a_locked_package_that_needs_node_20(self):
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors), contextlib.redirect_stdout(io.StringIO()):
            status = node_engines.main(os.path.join(HERE, "fixtures", "lock-needs-node20.json"), FRONTEND_PACKAGE)
        self.assertEqual(status, 1)
        self.assertEqual(errors.getvalue().splitlines(),
                         ["node_engines: node_modules/needs-node20 needs node >=20.19, which leaves out 18.19.0"])


if __name__ == "__main__":
    unittest.main()
