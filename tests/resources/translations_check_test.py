#!/usr/bin/env python3
"""The translation check (scripts/translations.py check) against a small
English table and a German file made from it: the file as written passes, and
each fault a translator can make fails with the file and the id named."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "translations.py")

# Ids of the real table: 218, 219 and 225 stand on one settings page.
ENGLISH = {
    201: "Tavimo",
    218: "Pointer &speed",
    219: "Click &interval",
    225: "&Close",
    296: "Date && time",
    617: "%d seconds",
}
GERMAN = {
    201: "Tavimo",
    218: "&Zeigergeschwindigkeit",
    219: "Klick&intervall",
    225: "S&chließen",
    296: "Datum && Uhrzeit",
    617: "%d Sekunden",
}

CASES = [
    # (name, change to the German texts (None removes the entry), expected line)
    ("an id removed", {219: None}, 'de.po: id 219: missing (English: "Click &interval")'),
    ("an id English lacks", {999: "Zusatz"}, "de.po: id 999: English has no string with this id"),
    ('"%d" changed to "%s"', {617: "%s Sekunden"}, "de.po: id 617: format specifiers ['%s'] differ from English ['%d']"),
    ("a specifier dropped", {617: "Sekunden"}, "de.po: id 617: format specifiers [] differ from English ['%d']"),
    ("two mnemonics made equal", {219: "Klick&zeit"},
     'de.po: id 219: its mnemonic "z" is that of id 218 too; both are on the settings sheet, Speed page'),
    ('two "&" in one text', {225: "S&chlie&ßen"}, 'de.po: id 225: more than one "&" in "S&chlie&ßen"'),
    ("a mnemonic lost", {225: "Schließen"}, 'de.po: id 225: no mnemonic: English has one ("&Close")'),
    ("the English text left", {218: "Pointer &speed"}, 'de.po: id 218: "Pointer &speed" is the English text'),
    ("an empty translation", {218: ""}, 'de.po: id 218: not translated: "Pointer &speed"'),
]


def po_text(texts, language_id="0x0407"):
    lines = ["# German test file.", 'msgid ""', 'msgstr ""', f'"Language: de\\n"',
             f'"X-Windows-Language: {language_id}\\n"']
    for sid, text in texts.items():
        lines += ["", f'msgctxt "{sid}"', f'msgid "{ENGLISH.get(sid, "Extra")}"', f'msgstr "{text}"']
    return "\n".join(lines) + "\n"


class TranslationCheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.english = os.path.join(self.folder.name, "strings_en.rc")
        with open(self.english, "w", encoding="utf-8") as f:
            f.write("STRINGTABLE\nBEGIN\n")
            for sid, text in ENGLISH.items():
                if sid == 617:
                    # A comment block inside the table, as the real one has.
                    f.write("    // 600-699: counts. The lines below\n    // take a number.\n")
                f.write(f'    {sid}, "{text}"\n')
            f.write("END\n")
        self.po = os.path.join(self.folder.name, "de.po")

    def tearDown(self):
        self.folder.cleanup()

    def run_check(self, texts, language_id="0x0407"):
        with open(self.po, "w", encoding="utf-8") as f:
            f.write(po_text(texts, language_id))
        env = dict(os.environ, TQ_ENGLISH_RC=self.english)
        done = subprocess.run([sys.executable, SCRIPT, "check", self.po], env=env, capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_the_file_as_written_passes(self):
        code, out = self.run_check(GERMAN)
        self.assertEqual(code, 0, out)

    def test_each_fault_fails_naming_file_and_id(self):
        for name, change, expected in CASES:
            with self.subTest(name):
                texts = dict(GERMAN)
                for sid, text in change.items():
                    if text is None:
                        texts.pop(sid)
                    else:
                        texts[sid] = text
                code, out = self.run_check(texts)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)
                self.assertEqual(len(out.splitlines()), 1, out)

    def test_a_language_id_other_than_the_programs_fails(self):
        code, out = self.run_check(GERMAN, "0x0C07")
        self.assertEqual(code, 1, out)
        self.assertIn("de.po: X-Windows-Language is 0x0C07, the program knows de as 0x0407", out)


if __name__ == "__main__":
    unittest.main()
