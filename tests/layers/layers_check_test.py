#!/usr/bin/env python3
"""The layer check (scripts/layers.py check) on a copy of src/: the tree as it
is passes; an include added that runs up through the layers fails, naming the
file and the line; one that runs down passes; an include the list names, once
mended, fails until it is taken off the list."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "layers.py")

CASES = [
    # (name, file under src/, include added, whether the check passes)
    ("the store includes the main window", "frame/store/ini_section.cpp", "mainwindow/mainwindow.h", False),
    ("the look includes the settings sheet", "frame/look/error_box.cpp", "settingsui/settingsui.h", False),
    ("shared/ includes the store", "shared/shared.h", "frame/store/settings.h", False),
    ("the service includes the store", "service/main.cpp", "frame/store/settings.h", False),
    ("the main window includes the pointer", "mainwindow/mainwindow.h", "pointer/pointer.h", True),
    ("the lifetime includes voice", "frame/app/startup_link.cpp", "voice/voice.h", True),
    ("the service includes shared/", "service/main.cpp", "shared/shared.h", True),
]


class LayerCheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.copies = 0

    def tearDown(self):
        self.folder.cleanup()

    def copy_src(self):
        """A fresh copy of the sources of src/ (the check reads no other file)."""
        self.copies += 1
        src = os.path.join(self.folder.name, str(self.copies), "src")

        def not_source(folder, names):
            return [name for name in names
                    if not name.endswith((".c", ".cpp", ".h")) and not os.path.isdir(os.path.join(folder, name))]

        shutil.copytree(os.path.join(ROOT, "src"), src, ignore=not_source)
        return src

    def run_check(self, src):
        done = subprocess.run([sys.executable, SCRIPT, "check", "--src", src], capture_output=True, text=True)
        return done.returncode, done.stdout

    def add_include(self, src, path, header):
        """Appends the include to the file; its line number."""
        full = os.path.join(src, path)
        with open(full, encoding="utf-8") as f:
            lines = f.read().splitlines()
        with open(full, "w", encoding="utf-8") as f:
            f.write("\n".join(lines + [f'#include "{header}"']) + "\n")
        return len(lines) + 1

    def test_the_tree_as_it_is_passes(self):
        code, out = self.run_check(self.copy_src())
        self.assertEqual(code, 0, out)

    def test_an_include_added_fails_only_when_it_runs_up(self):
        for name, path, header, passes in CASES:
            with self.subTest(name):
                src = self.copy_src()
                line = self.add_include(src, path, header)
                code, out = self.run_check(src)
                if passes:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(f"src/{path}:{line}: includes {header}", out)
                    self.assertEqual(len(out.splitlines()), 2, out)

    def test_a_mended_include_still_listed_fails(self):
        src = self.copy_src()
        path = os.path.join(src, "settingsui", "startup_page.cpp")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace('#include "frame/app/startup_link.h"\n', ""))
        code, out = self.run_check(src)
        self.assertEqual(code, 1, out)
        self.assertIn("settingsui/* -> frame/app/startup_link.h is gone", out)


if __name__ == "__main__":
    unittest.main()
