#!/usr/bin/env python3
"""Writes the release files from the x64 and x86 builds:
  Tavimo-<version>.zip          one folder "Tavimo" holding the files the
                                program and its helpers load at run time,
                                each where the code looks for it
  Tavimo_<version>.exe          the installer (installer/tavimo.nsi, made
                                with makensis)
  Tavimo-<version>-update.zip   the package the program's update check
                                downloads: the folder "Tavimo" holding the
                                installer
With TQ_SIGN_COMMAND (a command that signs the file %1 in place with the
publisher's code-signing certificate) the installer and its uninstaller are
signed before the update package is made. Given the release signing key, it
also writes the update manifest for that package
(update/manifest_en and update/manifest, one for the English and one for the
Japanese interface, the same text).

Usage: package.py BUILD_DIR OUT_DIR [--tq FILE] [--key FILE]
                  [--manifest-address URL] [--mark TEXT] [--end-wait MS]
                  [--trust-own-user]
  --tq FILE                 ship this build of tq.exe (default BUILD_DIR/x64/bin/tq.exe)
  --key FILE                the ECDSA P-256 private key (PEM) that signs the
                            update package; default: the file named by
                            TQ_RELEASE_KEY; without one no manifest is written
  --manifest-address URL    the address tq.exe reads its manifest from
                            (without "_en"); default: TQ_UPDATE_MANIFEST of
                            BUILD_DIR/x64/CMakeCache.txt. The package is
                            published beside it.
  --mark TEXT               (test releases) appends TEXT to each program
                            but tq.exe, so that two releases of one build
                            differ in every file; the marked programs are
                            kept in OUT_DIR/programs
  --end-wait MS             (test releases) how long the installer waits
                            for the program to end (default 30000)
  --trust-own-user          (test releases, for Wine, which shows every
                            file as owned by the user who runs it) the
                            folders above the programs' folder may be owned
                            by the installing user

The installer carries its own plug-in, BUILD_DIR/x64/bin/tqsetup.dll, which
it extracts only while it runs.

Beside tq.exe: tqble.dll (loaded from the program's folder), tqjab.exe and
tqt1.exe (started from the program's folder), tqsvc.exe (registered with the
Service Control Manager). Installed under Program Files, the program starts
tqt1.exe, and tqjab.exe its x86 build, from the same folder under Program
Files (x86): the folder "x86" holds what goes there.

The same builds give the same bytes: zip entries in a fixed order, each with
the time of the commit (SOURCE_DATE_EPOCH when set) and the same attributes;
the installer holds no file times and bears the same time. A signature is
new each time (ECDSA takes a random number), so the manifest differs."""
import argparse
import base64
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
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


def commit_time(root):
    stamp = os.environ.get("SOURCE_DATE_EPOCH")
    if not stamp:
        try:
            stamp = subprocess.run(["git", "-C", root, "log", "-1", "--format=%ct"], capture_output=True,
                                   text=True, check=True).stdout.strip()
        except (OSError, subprocess.CalledProcessError):
            stamp = ""
    # A zip entry's time cannot lie before 1980.
    return max(int(stamp) if stamp.isdigit() else 0, 315532800)


def entry(name, when, directory):
    info = zipfile.ZipInfo(name, when)
    info.create_system = 0   # attributes as Windows keeps them
    info.external_attr = DOS_ATTRIBUTE_DIRECTORY if directory else DOS_ATTRIBUTE_ARCHIVE
    info.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
    return info


def write_zip(path, entries, when, stored=False):
    """entries: name -> bytes (None for a folder), written in name order;
    stored: without compression."""
    partial = path + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in sorted(entries):
            data = entries[name]
            info = entry(name, when, data is None)
            if stored:
                info.compress_type = zipfile.ZIP_STORED
            archive.writestr(info, b"" if data is None else data, compresslevel=9)
    os.replace(partial, path)


def cache_value(build, name):
    try:
        with open(os.path.join(build, "x64", "CMakeCache.txt"), encoding="utf-8") as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                if key.split(":")[0] == name:
                    return value
    except OSError:
        pass
    return None


def nsis_string(text):
    return text.replace("$", "$$").replace('"', '$\\"')


def make_installer(root, out, version, sources, plugin, when, end_wait=None, trust_own_user=False):
    """sources: name in the zip's folder -> file; plugin: the bytes of
    tqsetup.dll. Returns the installer's path."""
    installer = os.path.join(out, "%s_%s.exe" % (TOP, version))
    with tempfile.TemporaryDirectory(prefix="tavimo-nsis-") as stage:
        # A folder of its own: makensis takes every DLL of the folder it is
        # given for a plug-in.
        plugins = os.path.join(stage, "plugins")
        os.makedirs(plugins)
        with open(os.path.join(plugins, "tqsetup.dll"), "wb") as f:
            f.write(plugin)
        # The programs and where each goes: the x86 builds of the folder "x86"
        # into the program's x86 folder, the rest beside tq.exe.
        lines = ["!macro TQ_PAYLOAD OP"]
        for name, _, _ in FILES:
            folder, _, file_name = name.rpartition("/")
            target = "$X86Dir" if folder == "x86" else "$INSTDIR"
            lines.append('    !insertmacro ${OP} "%s" "%s" "%s"' % (target, file_name, nsis_string(sources[name])))
        lines.append("!macroend")
        with open(os.path.join(stage, "files.nsh"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        partial = installer + ".part"
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(when), LC_ALL="C.UTF-8")
        command = ["makensis", "-NOCD", "-V2", "-INPUTCHARSET", "UTF8",
                   "-DVERSION=" + version, "-DSTAGE=" + stage,
                   "-DICON=" + os.path.join(root, "src", "resources", "tq.ico"),
                   "-DOUTFILE=" + partial, "-DPLUGINS=" + plugins]
        if end_wait:
            command.append("-DEND_WAIT_MS=%d" % end_wait)
        if trust_own_user:
            command.append("-DTRUST_OWN_USER=1")
        sign = os.environ.get("TQ_SIGN_COMMAND")
        if sign:
            if "%1" not in sign:
                fail("TQ_SIGN_COMMAND must name the file to sign as %1")
            command.append("-DSIGN=" + sign)
        command.append(os.path.join(root, "installer", "tavimo.nsi"))
        try:
            result = subprocess.run(command, capture_output=True, text=True, env=env)
        except OSError as error:
            fail("makensis could not run (%s): install the package nsis" % error.strerror)
        if result.returncode != 0:
            fail("makensis failed:\n" + result.stdout + result.stderr)
    os.replace(partial, installer)
    return installer


def der_integers(der):
    """The two INTEGERs of a DER SEQUENCE (an ECDSA signature)."""
    def length_at(at):
        first = der[at]
        if first < 0x80:
            return first, at + 1
        count = first & 0x7F
        return int.from_bytes(der[at + 1:at + 1 + count], "big"), at + 1 + count
    if der[0] != 0x30:
        return None
    _, at = length_at(1)
    values = []
    for _ in range(2):
        if der[at] != 0x02:
            return None
        size, at = length_at(at + 1)
        values.append(int.from_bytes(der[at:at + size], "big"))
        at += size
    return values


def public_key_of(key):
    """X||Y of the key's public half (64 bytes)."""
    result = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], capture_output=True)
    if result.returncode != 0 or len(result.stdout) < 65 or result.stdout[-65] != 4:
        fail("%s is no ECDSA P-256 key: %s" % (key, result.stderr.decode(errors="replace").strip()))
    return result.stdout[-64:]


def sign(key, path):
    """Base64 of r||s, the ECDSA P-256 signature of the file's SHA-256."""
    result = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, path], capture_output=True)
    values = der_integers(result.stdout) if result.returncode == 0 and result.stdout else None
    if not values:
        fail("openssl could not sign %s: %s" % (path, result.stderr.decode(errors="replace").strip()))
    return base64.b64encode(b"".join(v.to_bytes(32, "big") for v in values)).decode("ascii")


def main():
    parser = argparse.ArgumentParser(add_help=True)
    parser.add_argument("build")
    parser.add_argument("out")
    parser.add_argument("--tq")
    parser.add_argument("--key", default=os.environ.get("TQ_RELEASE_KEY") or None)
    parser.add_argument("--manifest-address")
    parser.add_argument("--mark")
    parser.add_argument("--end-wait", type=int)
    parser.add_argument("--trust-own-user", action="store_true")
    args = parser.parse_args()
    build, out = args.build, args.out
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    contents = {}
    sources = {}
    for name, arch, source in FILES:
        path = os.path.join(build, arch, "bin", source)
        if name == "tq.exe" and args.tq:
            path = args.tq
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as error:
            fail("%s is missing (%s): build both architectures first" % (path, error.strerror))
        if pe_machine(data) != MACHINES[arch]:
            fail("%s is not an %s program" % (path, arch))
        contents[name] = data
        sources[name] = os.path.abspath(path)
    plugin_path = os.path.join(build, "x64", "bin", "tqsetup.dll")
    try:
        with open(plugin_path, "rb") as f:
            plugin = f.read()
    except OSError as error:
        fail("%s is missing (%s): build the x64 target tqsetup first" % (plugin_path, error.strerror))
    if pe_machine(plugin) != MACHINES["x64"]:
        fail("%s is not an x64 DLL" % plugin_path)
    version = file_version(contents["tq.exe"])
    if not version:
        fail("tq.exe has no version resource")
    if args.mark:
        # Bytes after the last section: the loader never reads them.
        for name, _, _ in FILES:
            if name == "tq.exe":
                continue
            contents[name] += args.mark.encode("ascii")
            path = os.path.join(out, "programs", *name.split("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(contents[name])
            sources[name] = os.path.abspath(path)

    when = commit_time(root)
    stamp = time.gmtime(when)[:6]
    os.makedirs(out, exist_ok=True)
    zip_path = os.path.join(out, "%s-%s.zip" % (TOP, version))
    entries = {TOP + "/" + n: contents[n] for n, _, _ in FILES}
    entries[TOP + "/"] = None
    for n, _, _ in FILES:
        if "/" in n:
            entries[TOP + "/" + os.path.dirname(n) + "/"] = None
    write_zip(zip_path, entries, stamp)

    installer = make_installer(root, out, version, sources, plugin, when, args.end_wait, args.trust_own_user)
    with open(installer, "rb") as f:
        installer_bytes = f.read()
    update_path = os.path.join(out, "%s-%s-update.zip" % (TOP, version))
    # The installer is compressed already: stored as it is.
    write_zip(update_path, {TOP + "/": None, TOP + "/" + os.path.basename(installer): installer_bytes}, stamp,
              stored=True)

    written = [zip_path, installer, update_path]
    if args.key:
        # A package signed with another key than the one built into tq.exe
        # would be refused by every copy of the program, for good.
        if public_key_of(args.key) not in contents["tq.exe"]:
            fail("the key %s is not the one built into tq.exe (the build option TQ_UPDATE_KEY)" % args.key)
        address = args.manifest_address or cache_value(build, "TQ_UPDATE_MANIFEST")
        if not address or "/" not in address:
            fail("the manifest address is unknown: configure the x64 build or give --manifest-address")
        package_address = address.rsplit("/", 1)[0] + "/" + os.path.basename(update_path)
        manifest = "%s\r\n%s\r\n%s\r\n" % (version, sign(args.key, update_path), package_address)
        folder = os.path.join(out, "update")
        os.makedirs(folder, exist_ok=True)
        name = address.rsplit("/", 1)[1]
        for suffix in ("_en", ""):
            path = os.path.join(folder, name + suffix)
            with open(path, "w", encoding="ascii", newline="") as f:
                f.write(manifest)
            written.append(path)

    for path in written:
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        print("%s  %d bytes  sha256 %s" % (path, os.path.getsize(path), digest))
    for name in sorted(entries):
        if entries[name] is not None:
            data = entries[name]
            arch = "x64" if pe_machine(data) == MACHINES["x64"] else "x86"
            print("  %-22s %9d  %s" % (name, len(data), arch))


if __name__ == "__main__":
    main()
