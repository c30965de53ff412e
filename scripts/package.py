#!/usr/bin/env python3
"""Writes the release zip from the x64 and x86 builds: one folder "Tavimo"
holding the files the program and its helpers load at run time, each where
the code looks for it. Usage: package.py BUILD_DIR OUT_DIR

Beside tq.exe: tqble.dll (loaded from the program's folder), tqjab.exe and
tqt1.exe (started from the program's folder), tqsvc.exe (registered with the
Service Control Manager). Installed under Program Files, the program starts
tqt1.exe, and tqjab.exe its x86 build, from the same folder under Program
Files (x86): the folder "x86" holds what goes there.

The same builds give the same bytes: entries in a fixed order, each with the
time of the commit (SOURCE_DATE_EPOCH when set) and the same attributes."""
import hashlib
import os
import struct
import subprocess
import sys
import time
import zipfile

# (name in the zip, build, file in that build's bin folder)
FILES = [
    ("tq.exe", "x64", "tq.exe"),
    ("tqble.dll", "x64", "tqble.dll"),
    ("tqjab.exe", "x64", "tqjab.exe"),
    ("tqsvc.exe", "x64", "tqsvc.exe"),
    ("tqt1.exe", "x86", "tqt1.exe"),
    ("x86/tqjab.exe", "x86", "tqjab.exe"),
    ("x86/tqt1.exe", "x86", "tqt1.exe"),
]
MACHINES = {"x64": 0x8664, "x86": 0x14C}
TOP = "Tavimo"
DOS_ATTRIBUTE_DIRECTORY = 0x10
DOS_ATTRIBUTE_ARCHIVE = 0x20


def fail(message):
    print("package: " + message, file=sys.stderr)
    sys.exit(1)


def pe_machine(data):
    if data[:2] != b"MZ" or len(data) < 0x40:
        return None
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 4)[0]


def file_version(data):
    """The FILEVERSION of the version resource, as a.b.c.d."""
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    most, least = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (most >> 16, most & 0xFFFF, least >> 16, least & 0xFFFF)


def entry_time(root):
    stamp = os.environ.get("SOURCE_DATE_EPOCH")
    if not stamp:
        try:
            stamp = subprocess.run(["git", "-C", root, "log", "-1", "--format=%ct"], capture_output=True,
                                   text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            stamp = ""
    # A zip entry's time cannot lie before 1980.
    seconds = max(int(stamp) if stamp.isdigit() else 0, 315532800)
    return time.gmtime(seconds)[:6]


def entry(name, when, directory):
    info = zipfile.ZipInfo(name, when)
    info.create_system = 0   # attributes as Windows keeps them
    info.external_attr = DOS_ATTRIBUTE_DIRECTORY if directory else DOS_ATTRIBUTE_ARCHIVE
    info.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
    return info


def main():
    if len(sys.argv) != 3:
        fail("usage: package.py BUILD_DIR OUT_DIR")
    build, out = sys.argv[1], sys.argv[2]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    contents = {}
    for name, arch, source in FILES:
        path = os.path.join(build, arch, "bin", source)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as error:
            fail("%s is missing (%s): build both architectures first" % (path, error.strerror))
        if pe_machine(data) != MACHINES[arch]:
            fail("%s is not an %s program" % (path, arch))
        contents[name] = data
    version = file_version(contents["tq.exe"])
    if not version:
        fail("tq.exe has no version resource")

    when = entry_time(root)
    names = sorted(set([TOP + "/"] + [TOP + "/" + os.path.dirname(n) + "/" for n, _, _ in FILES if "/" in n] +
                       [TOP + "/" + n for n, _, _ in FILES]))
    os.makedirs(out, exist_ok=True)
    zip_path = os.path.join(out, "%s-%s.zip" % (TOP, version))
    partial = zip_path + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in names:
            directory = name.endswith("/")
            data = b"" if directory else contents[name[len(TOP) + 1:]]
            archive.writestr(entry(name, when, directory), data, compresslevel=9)
    os.replace(partial, zip_path)

    with open(zip_path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    print("%s  %d bytes  sha256 %s" % (zip_path, os.path.getsize(zip_path), digest))
    for name in names:
        if not name.endswith("/"):
            data = contents[name[len(TOP) + 1:]]
            arch = "x64" if pe_machine(data) == MACHINES["x64"] else "x86"
            print("  %-22s %9d  %s" % (name, len(data), arch))


if __name__ == "__main__":
    main()
