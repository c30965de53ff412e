#!/usr/bin/env python3
"""The program's UI texts in other languages than English.

English is the source: src/resources/strings_en.rc. Every other language is a
gettext file src/resources/po/<tag>.po whose entries carry the string id as
msgctxt, the English text as msgid and the translation as msgstr.

    translations.py pot                 writes src/resources/po/en.pot from the English table
    translations.py update <tag>...     brings <tag>.po up to the English table: new ids
                                        get an empty msgstr, ids English no longer has go
    translations.py rc <out-dir> <po>...
                                        writes <out-dir>/strings_<tag>.rc for each .po (its
                                        STRINGTABLE with its LANGUAGE statement) and
                                        <out-dir>/strings_translated.rc, which includes them
    translations.py check [<po>...]     checks the .po files (all of them when none is named)
                                        against English; exit code 1 and one line per fault
    translations.py kept                prints the names that stay as they are in every
                                        language, separated by commas (the layout test
                                        reads them)

docs/translating.md describes the format and the check.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGLISH_RC = os.path.join(ROOT, "src", "resources", "strings_en.rc")
PO_DIR = os.path.join(ROOT, "src", "resources", "po")
# The table of the languages the program chooses from (tag and Windows
# language id): a .po file must be one of them.
LANGUAGE_TABLE = os.path.join(ROOT, "src", "frame", "look", "ui_language.cpp")

# Names that stay as they are in every language: a text made only of these,
# punctuation, digits and format specifiers is no untranslated English.
KEPT_NAMES = [
    "Tavimo", "Tobii EyeX", "Tobii Dynavox", "Tobii", "vJoy", "Windows", "Microsoft", "Xbox", "Vosk", "Titan One",
    "libvosk.dll", "ProgramData", "SYSTEM", "SELECT", "START", "HOME", "SHARE", "OPTIONS", "PS",
]

# The controls that show at once on one dialog, page or menu, by string id:
# two of them must not share a mnemonic. The settings sheet's Close button
# (225) is on every page. Texts that take turns in one control (the Vosk and
# Speech Platform check box) never stand in one group.
# The command menu's items after calibration (2010-2033), and Pause (464),
# which the simple mode shows in place of Stop.
COMMAND_MENU_ITEMS = list(range(2010, 2034)) + [464]
MNEMONIC_GROUPS = {
    "settings sheet, Speed page": [218, 219, 225],
    "settings sheet, Scroll page": [391, 392, 225],
    "settings sheet, Pause page": [465, 466, 467, 225],
    "settings sheet, Input page": [339, 340, 390, 444, 401, 452, 474, 225],
    "settings sheet, Keyboard page": [360, 311, 312, 536, 332, 619, 352, 463, 225],
    "settings sheet, Shortcuts page": [256, 257, 351, 352, 492, 463, 462, 353, 354, 355, 356, 225],
    "settings sheet, Window page": [503, 229, 437, 303, 606, 281, 282, 283, 686, 225],
    "settings sheet, Subaction page": [362, 368, 374, 484, 610, 225],
    "settings sheet, Sound page": [341, 342, 343, 424, 432, 451, 225],
    "settings sheet, Startup page": [316, 317, 383, 496, 498, 622, 477, 478, 687, 225],
    "settings sheet, Profile page": [486, 490, 491, 492, 493, 463, 225],
    "settings sheet, Click page": [667, 352, 463, 355, 356, 225],
    "settings sheet, Controller page": [390, 538, 584, 225],
    "settings sheet, Speech page": [521, 636, 637, 225],
    "eye selection": [452, 454, 455],
    "dwell click dialog": [339, 665, 672, 443],
    "eye close dialog": [454, 455, 665, 672, 443],
    "head tracking dialog": [607, 611, 612, 515, 516, 343, 547, 626, 627],
    "custom shortcut editor, program row": [330, 458, 459, 460, 461, 443],
    "custom shortcut editor, view page": [439, 440, 441, 445, 343, 481, 681, 443],
    "shortcut key dialog": [331, 332, 443],
    "Bluetooth switch row": [432, 621, 682],
    "button colors dialog": [441, 443],
    "group commands menu": [676, 677, 678, 679],
    "main menu": [212, 398],
    # The command menu shows calibration as an item (2002) or, for trackers
    # calibrated more ways, as a submenu (2003) in its place.
    "command menu": [2001, 2002] + COMMAND_MENU_ITEMS,
    "command menu with the calibration submenu": [2001, 2003] + COMMAND_MENU_ITEMS,
    "calibration submenu": [2004, 2005, 2006, 2007, 2008, 2009],
}

SPECIFIER = re.compile(r"%(?:%|[-+ #0]*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|I64|I32|w)?[diouxXeEfFgGaAcCsSpn])")
RC_ENTRY = re.compile(r'^\s*(\d+)\s*,\s*"((?:[^"\\]|\\.|"")*)"\s*$')
LANGUAGE_ENTRY = re.compile(r'\{\s*(0x[0-9A-Fa-f]{4})\s*,\s*L"([A-Za-z-]+)"\s*\}')


class Fault(Exception):
    pass


# --- English ----------------------------------------------------------------

def rc_decode(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "\\": "\\", '"': '"', "r": "\r", "a": "\a"}.get(n, "\\" + n))
            i += 2
        elif c == '"' and text[i + 1:i + 2] == '"':
            out.append('"')
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def rc_encode(text):
    return text.replace("\\", "\\\\").replace('"', '""').replace("\n", "\\n").replace("\t", "\\t")


def read_english(path=ENGLISH_RC):
    """The English table: id -> text, in the file's order."""
    strings = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = RC_ENTRY.match(line)
            if m:
                strings[int(m.group(1))] = rc_decode(m.group(2))
    if not strings:
        raise Fault(f"{path}: no strings found")
    return strings


def read_language_table(path=LANGUAGE_TABLE):
    """tag -> Windows language id of the languages the program chooses from."""
    with open(path, encoding="utf-8") as f:
        return {tag: int(lid, 16) for lid, tag in LANGUAGE_ENTRY.findall(f.read())}


# --- gettext files ------------------------------------------------------------

def po_decode(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"n": "\n", "t": "\t", "\\": "\\", '"': '"'}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def po_encode(text):
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t")


class Entry:
    def __init__(self):
        self.comments = []      # "# ..." lines of the translator, without the "# "
        self.context = None
        self.msgid = None
        self.msgstr = None
        self.line = 0


class PoFile:
    def __init__(self, path):
        self.path = path
        self.name = os.path.basename(path)
        self.tag = self.name[:-3] if self.name.endswith(".po") else self.name
        self.top_comments = []  # the glossary and notes above the header
        self.headers = {}
        self.entries = []       # in the file's order, the header entry left out
        self._parse()

    def _parse(self):
        with open(self.path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        entry, field, number = Entry(), None, 0
        entries = []

        def finish():
            nonlocal entry
            if entry.msgid is not None:
                entries.append(entry)
            elif entry.comments and not entries:
                self.top_comments.extend(entry.comments)
            entry = Entry()

        for number, raw in enumerate(lines, 1):
            line = raw.strip()
            if not line:
                finish()
                field = None
                continue
            if line.startswith("#"):
                if entry.msgid is not None:
                    finish()
                if line.startswith("# ") or line == "#":
                    entry.comments.append(line[2:])
                continue
            m = re.match(r'^(msgctxt|msgid|msgstr)\s+"(.*)"$', line)
            if m:
                if m.group(1) == "msgctxt" and entry.msgid is not None:
                    finish()
                field = m.group(1)
                if not entry.line:
                    entry.line = number
                value = po_decode(m.group(2))
                if field == "msgctxt":
                    entry.context = value
                elif field == "msgid":
                    entry.msgid = value
                else:
                    entry.msgstr = value
                continue
            m = re.match(r'^"(.*)"$', line)
            if m and field:
                value = po_decode(m.group(1))
                attr = {"msgctxt": "context", "msgid": "msgid", "msgstr": "msgstr"}[field]
                setattr(entry, attr, (getattr(entry, attr) or "") + value)
                continue
            raise Fault(f"{self.name}:{number}: cannot read this line: {raw}")
        finish()
        if entries and entries[0].msgid == "" and entries[0].context is None:
            header = entries.pop(0)
            self.top_comments.extend(header.comments)
            for item in (header.msgstr or "").split("\n"):
                if ":" in item:
                    key, value = item.split(":", 1)
                    self.headers[key.strip()] = value.strip()
        self.entries = entries

    def by_id(self):
        table = {}
        for e in self.entries:
            table.setdefault(e.context, []).append(e)
        return table


def write_po(path, top_comments, headers, entries):
    """entries: (id, English, translation, comments)."""
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for c in top_comments:
            f.write(("# " + c).rstrip() + "\n")
        f.write('msgid ""\nmsgstr ""\n')
        for key, value in headers.items():
            f.write(f'"{po_encode(key + ": " + value)}\\n"\n')
        for sid, english, translation, comments in entries:
            f.write("\n")
            for c in comments:
                f.write(("# " + c).rstrip() + "\n")
            f.write(f'msgctxt "{sid}"\nmsgid "{po_encode(english)}"\nmsgstr "{po_encode(translation)}"\n')


# --- modes ---------------------------------------------------------------------

def make_pot(english):
    headers = {
        "Project-Id-Version": "Tavimo",
        "Language": "",
        "X-Windows-Language": "",
        "MIME-Version": "1.0",
        "Content-Type": "text/plain; charset=UTF-8",
        "Content-Transfer-Encoding": "8bit",
    }
    top = [
        "The UI texts of Tavimo, made from src/resources/strings_en.rc by scripts/translations.py pot.",
        "A new language: copy this file to <tag>.po, fill in Language and X-Windows-Language,",
        "write the glossary below these lines and translate every msgstr (docs/translating.md).",
        "",
        "Glossary:",
    ]
    path = os.path.join(PO_DIR, "en.pot")
    write_po(path, top, headers, [(sid, text, "", []) for sid, text in english.items()])
    return path


def update_po(english, tag):
    path = os.path.join(PO_DIR, tag + ".po")
    po = PoFile(path)
    table = po.by_id()
    entries = []
    for sid, text in english.items():
        old = table.get(str(sid), [None])[0]
        if old and old.msgid == text:
            entries.append((sid, text, old.msgstr or "", old.comments))
        elif old:
            # The English text changed: the old translation is kept for the
            # translator to compare, marked, and the check fails until it is read.
            entries.append((sid, text, old.msgstr or "", old.comments + [f"was: {old.msgid}"]))
        else:
            entries.append((sid, text, "", []))
    write_po(path, po.top_comments, po.headers, entries)
    return path


def write_rc(out_dir, po_paths, english, languages):
    os.makedirs(out_dir, exist_ok=True)
    names = []
    for path in sorted(po_paths):
        po = PoFile(path)
        language = parse_language_id(po)
        if language is None:
            raise Fault(f"{po.name}: no X-Windows-Language header with a language id such as 0x0407")
        name = f"strings_{po.tag}.rc"
        lines = [
            f"// Made from src/resources/po/{po.name} by scripts/translations.py: edit that file, not this one.",
            "STRINGTABLE",
            f"LANGUAGE 0x{language & 0x3FF:02X}, 0x{language >> 10:02X}",
            "BEGIN",
        ]
        for e in po.entries:
            if e.context is None or not e.context.isdigit() or int(e.context) not in english or not e.msgstr:
                # Left out: the program shows the English text of a string
                # its language does not have.
                continue
            lines.append(f'    {e.context}, "{rc_encode(e.msgstr)}"')
        lines.append("END")
        write_if_changed(os.path.join(out_dir, name), "\n".join(lines) + "\n")
        names.append(name)
    index = ["// The string tables of the languages besides English (scripts/translations.py)."]
    index += [f'#include "{n}"' for n in names]
    write_if_changed(os.path.join(out_dir, "strings_translated.rc"), "\n".join(index) + "\n")


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def parse_language_id(po):
    value = po.headers.get("X-Windows-Language", "")
    try:
        return int(value, 16) if re.fullmatch(r"0x[0-9A-Fa-f]{4}", value) else None
    except ValueError:
        return None


# --- the check -------------------------------------------------------------------

def mnemonics(text):
    """The characters after each single "&" ("&&" is a drawn ampersand)."""
    found, i = [], 0
    while i < len(text):
        if text[i] == "&":
            if text[i + 1:i + 2] == "&":
                i += 2
                continue
            found.append(text[i + 1:i + 2])
        i += 1
    return found


def untranslated(english, translation, comments):
    if translation != english or any(c.startswith("same:") for c in comments):
        return False
    rest = english
    for name in KEPT_NAMES:
        rest = rest.replace(name, " ")
    rest = SPECIFIER.sub(" ", rest)
    return any(c.isalpha() for c in rest)


def check_po(po, english, languages):
    faults = []

    def fault(sid, message):
        where = f"{po.name}: id {sid}" if sid is not None else po.name
        faults.append(f"{where}: {message}")

    language = parse_language_id(po)
    if language is None:
        fault(None, "no X-Windows-Language header with a language id such as 0x0407")
    elif po.tag not in languages:
        fault(None, f'"{po.tag}" is none of the languages the program chooses from ({LANGUAGE_TABLE})')
    elif languages[po.tag] != language:
        fault(None, f"X-Windows-Language is 0x{language:04X}, the program knows {po.tag} as 0x{languages[po.tag]:04X}")

    table = po.by_id()
    texts = {}
    for sid, entries in table.items():
        if sid is None or not sid.isdigit() or int(sid) not in english:
            fault(sid, "English has no string with this id (remove the entry)")
            continue
        if len(entries) > 1:
            fault(sid, f"appears {len(entries)} times")
        entry = entries[0]
        source = english[int(sid)]
        if entry.msgid != source:
            fault(sid, f'msgid "{entry.msgid}" is not the English text "{source}" (the English changed: '
                       "read the translation again and copy the new msgid)")
        translation = entry.msgstr or ""
        if not translation:
            fault(sid, f'not translated: "{source}"')
            continue
        texts[int(sid)] = translation
        wanted = SPECIFIER.findall(source)
        got = SPECIFIER.findall(translation)
        if wanted != got:
            fault(sid, f"format specifiers {got} differ from English {wanted} (kind, count and order must match)")
        marks = mnemonics(translation)
        if len(marks) > 1:
            fault(sid, f'more than one "&" in "{translation}" (write "&&" for an ampersand)')
        elif mnemonics(source) and not marks:
            fault(sid, f'no mnemonic: English has one ("{source}")')
        elif marks and (not marks[0] or marks[0].isspace()):
            fault(sid, f'the "&" in "{translation}" stands before no character')
        if untranslated(source, translation, entry.comments):
            fault(sid, f'"{translation}" is the English text (translate it, or say why it stays with a '
                       '"# same: ..." comment)')
    for sid in english:
        if str(sid) not in table:
            fault(sid, f'missing (English: "{english[sid]}")')
    faults += check_mnemonic_groups(po.name, texts)
    return faults


def check_mnemonic_groups(name, texts):
    faults = []
    for group, ids in MNEMONIC_GROUPS.items():
        seen = {}
        for sid in dict.fromkeys(ids):
            marks = mnemonics(texts.get(sid, ""))
            if not marks or not marks[0]:
                continue
            key = marks[0].casefold()
            if key in seen:
                faults.append(f'{name}: id {sid}: its mnemonic "{marks[0]}" is that of id {seen[key]} too; '
                              f"both are on the {group}")
            else:
                seen[key] = sid
    return faults


def check(paths, english, languages):
    faults = check_mnemonic_groups("strings_en.rc", english)
    for path in paths:
        try:
            faults += check_po(PoFile(path), english, languages)
        except Fault as e:
            faults.append(str(e))
    return faults


def all_po_files():
    if not os.path.isdir(PO_DIR):
        return []
    return sorted(os.path.join(PO_DIR, n) for n in os.listdir(PO_DIR) if n.endswith(".po"))


def main(argv):
    if len(argv) < 2 or argv[1] not in ("pot", "update", "rc", "check", "kept"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    english = read_english(os.environ.get("TQ_ENGLISH_RC", ENGLISH_RC))
    languages = read_language_table()
    mode = argv[1]
    try:
        if mode == "pot":
            print(make_pot(english))
        elif mode == "kept":
            print(",".join(KEPT_NAMES))
        elif mode == "update":
            for tag in argv[2:]:
                print(update_po(english, tag))
        elif mode == "rc":
            if len(argv) < 3:
                print("rc needs the output folder", file=sys.stderr)
                return 2
            write_rc(argv[2], argv[3:], english, languages)
        else:
            paths = argv[2:] or all_po_files()
            faults = check(paths, english, languages)
            for f in faults:
                print(f)
            if faults:
                print(f"{len(faults)} fault(s) in the translations", file=sys.stderr)
                return 1
            print(f"{len(paths)} language file(s) agree with the {len(english)} English strings")
    except Fault as e:
        print(e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
