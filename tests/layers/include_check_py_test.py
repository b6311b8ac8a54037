#!/usr/bin/env python3
"""The include check against small trees made here: headers that two rooms include pass (also
through another shared header), a header one room or none includes fails, and two headers of
one name fail; a room's part folders count as that room."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tools", "include_check.py")


class IncludeCheck(unittest.TestCase):
    def run_check(self, tree):
        with tempfile.TemporaryDirectory() as tmp:
            for path, text in tree.items():
                os.makedirs(os.path.dirname(os.path.join(tmp, path)), exist_ok=True)
                with open(os.path.join(tmp, path), "w") as f:
                    f.write(text)
            p = subprocess.run([sys.executable, CHECK, "--root", tmp], capture_output=True, text=True)
            return p.returncode, p.stdout + p.stderr

    SHARED = {
        "runtime/include/low/room/shared.h": '#include "inner.h"\n',
        "runtime/include/low/room/inner.h": "",
        "runtime/low/room/a.cpp": '#include "shared.h"\n#include "private.h"\n',
        "runtime/low/room/private.h": "",
        "runtime/high/b.cpp": '#include "shared.h"\n',
        "tests/low/a_test.cpp": '#include "private.h"\n',
    }

    def test_headers_two_rooms_include_pass_and_are_listed(self):
        rc, out = self.run_check(self.SHARED)
        self.assertEqual(rc, 0, out)
        self.assertIn("low/room/shared.h", out)
        self.assertIn("2 rooms: high low/room", out)
        self.assertIn("low/room/inner.h", out)   # reached through shared.h
        self.assertIn("include check: passed", out)

    def test_planted_faults_fail(self):
        cases = {
            "one room": ({"runtime/include/low/room/lonely.h": "",
                          "runtime/low/room/c.cpp": '#include "lonely.h"\n'},
                         "lonely.h is included by one room (low/room)"),
            "a test only": ({"runtime/include/low/room/tested.h": "",
                             "tests/low/t.cpp": '#include "tested.h"\n'},
                            "tested.h is included by no room"),
            "two of a name": ({"runtime/high/private.h": ""}, "two headers named private.h"),
            "a room and its part folder": ({"runtime/include/launcher/ui/pages.h": "",
                                            "runtime/launcher/ui/router.cpp": '#include "pages.h"\n',
                                            "runtime/launcher/ui/mods/page.cpp": '#include "pages.h"\n'},
                                           "pages.h is included by one room (launcher/ui)"),
        }
        for name, (extra, message) in cases.items():
            with self.subTest(name):
                rc, out = self.run_check({**self.SHARED, **extra})
                self.assertEqual(rc, 1, out)
                self.assertIn(message, out)


if __name__ == "__main__":
    unittest.main()
