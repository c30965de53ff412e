#!/usr/bin/env python3
"""Checks that the #include lines of src/ run only downwards through the
program's layers (docs/architecture.md): a file may include headers of its own
layer and of the layers below it, never of one above. An include that runs
upwards and is not listed in KNOWN_UPWARD fails the check, named by file and
line; an entry of KNOWN_UPWARD that no longer matches anything fails it too,
so the list shrinks as the code is mended.

    layers.py check [--src DIR]    (DIR defaults to the src/ beside scripts/)
    layers.py list  [--src DIR]    every upward include, listed or not
"""
import argparse
import fnmatch
import os
import re
import sys

# The layers of the main program from the bottom up: (path prefix under src/,
# rank, name). The longest prefix that matches a file decides its layer.
LAYERS = [
    ("shared/", 0, "shared"),
    ("frame/store/", 1, "the store"),
    ("frame/look/", 1, "the look"),
    ("actions/", 2, "actions"),
    ("pointer/", 3, "pointer"),
    ("trackers/", 4, "trackers"),
    ("mainwindow/", 5, "mainwindow"),
    ("settingsui/", 6, "settingsui"),
    ("voice/", 7, "voice"),
    ("frame/app/", 8, "the lifetime"),
]

# Programs of their own: each stands on shared/ alone, and nothing of the main
# program includes them.
APART = ["service/", "ble/", "jab/", "titanone/", "setup/"]

# Data, not code: the resource scripts include the dialogs' id headers.
UNCHECKED = ["resources/"]

# Upward includes that remain: (including files, a glob under src/; included
# header, a glob under src/; why it is still there).
KNOWN_UPWARD = [
    # Functions of the lifetime still called from below (the process-wide
    # values themselves are the store's, frame/store/process_values.h).
    ("frame/store/profiles.cpp", "frame/app/process.h",
     "a profile switch takes the instance mutex, restarts the program and rebuilds the jump list"),
    ("mainwindow/commands.cpp", "frame/app/process.h", "a profile hot key switches the profile"),
    ("mainwindow/main_window.cpp", "frame/app/process.h",
     "the main window hands profile switches, restarts and finished downloads to the lifetime and marks its start-up step"),
    ("pointer/element.cpp", "frame/app/process.h",
     "the UI Automation thread marks its start-up step and waits for the start-up windows"),
    ("settingsui/profile_page.cpp", "frame/app/process.h", "the profile page rebuilds the jump list"),
    ("settingsui/startup_page.cpp", "frame/app/process.h",
     "the start-up page restarts the program, registers the AT mode and runs the update check"),
    ("trackers/connect_loop.cpp", "frame/app/process.h",
     "the connect loop restarts the program, starts the trackerless pointer and asks for a secure-desktop instance"),
    ("trackers/head_calibration.cpp", "frame/app/process.h",
     "a calibration launched with no main window takes the instance mutex and sets up the process itself"),
    ("trackers/quicklink.cpp", "frame/app/process.h", "asks whether a secure-desktop instance runs"),
    ("voice/*", "frame/app/process.h",
     "speech downloads ask for the connection and the download slot, and mark a download that could not start"),
    # The settings store.
    ("frame/store/settings.h", "actions/actions.h",
     "settings values of the types of actions (KeyCombo, VirtualPadOutput, CommandHotkey)"),
    ("frame/store/settings_load.cpp", "pointer/pointer.h", "loads the eye-close and expression records and the click sound"),
    ("frame/store/settings_load.cpp", "settingsui/settingsui.h", "loads the key-to-pad map"),
    ("frame/store/settings_load.cpp", "trackers/trackers.h", "loads the expression records"),
    ("frame/store/settings_load.cpp", "voice/voice.h", "loads the voice commands and asks for the Edge speech page"),
    ("frame/store/settings_save.cpp", "pointer/pointer.h", "saves the eye-close records"),
    ("frame/store/settings_save.cpp", "settingsui/settingsui.h", "saves the key-to-pad map"),
    ("frame/store/settings_save.cpp", "trackers/trackers.h", "saves the expression records, asks for Windows eye control"),
    ("frame/store/settings_save.cpp", "voice/voice.h", "saves the voice commands"),
    ("frame/store/profiles.cpp", "actions/actions.h", "a profile switch releases the virtual controllers and names the slots"),
    ("frame/store/profiles.cpp", "mainwindow/mainwindow.h", "a profile switch rebuilds the main window's buttons"),
    ("frame/store/profiles.cpp", "pointer/pointer.h", "a profile switch releases the pointer's primary button"),
    ("frame/store/profiles.cpp", "settingsui/settingsui.h", "a profile switch refreshes the profile page"),
    # The look.
    ("frame/look/glyphs_tooltips.cpp", "actions/actions.h",
     "a shortcut's glyph icon reads the shortcut; a mnemonic's tip names its key as shortcut names do"),
    ("frame/look/themed_combo.cpp", "actions/actions.h", "a key-name combo picks the key pressed, named as shortcut names are"),
    ("frame/look/tool_window.cpp", "actions/actions.h", "the frame menu names the window's shortcut"),
    ("frame/look/tool_window.cpp", "mainwindow/mainwindow.h",
     "the tool-window frame moves the separate shortcut windows and opens the settings for them"),
    ("frame/look/tool_window.cpp", "pointer/pointer.h", "a move by the frame holds the dwell and presses the primary button"),
    # Subsystems that reach up to a later one.
    ("actions/*", "pointer/pointer.h", "program commands switch eye-close and expression clicks and the cursors"),
    ("actions/*", "trackers/trackers.h", "program commands start and stop Windows eye control and the Tobii engine"),
    ("actions/*", "mainwindow/mainwindow.h", "program commands act on the main window's buttons and menu ids"),
    ("actions/*", "settingsui/settingsui.h", "program commands open settings pages; the key-to-pad map"),
    ("actions/*", "voice/voice.h", "voice commands run and release as actions, and text is spoken"),
    ("pointer/*", "trackers/trackers.h", "the pointer reads which tracker runs and the eyes it found"),
    ("pointer/*", "mainwindow/mainwindow.h", "clicks skip the main window's own buttons and menus"),
    ("pointer/*", "settingsui/settingsui.h", "clicks tell the settings sheet apart"),
    ("pointer/*", "voice/voice.h", "voice clicks and spoken click types"),
    ("trackers/*", "mainwindow/mainwindow.h", "trackers tell the main window of pause, eye control and calibration"),
    ("trackers/*", "settingsui/settingsui.h", "calibration windows name the product as the sheet does"),
    ("trackers/*", "frame/app/downloads_internal.h", "the tracker runtime download holds its temporary folder"),
    ("mainwindow/*", "settingsui/settingsui.h", "the main window's menu opens settings pages"),
    ("mainwindow/*", "voice/voice.h", "the main window switches speech recognition"),
    ("settingsui/*", "voice/voice.h", "the voice pages list voices and edit voice commands"),
    ("settingsui/*", "frame/app/startup_link.h", "the start-up page edits the start-up link"),
    ("voice/*", "frame/app/downloads_internal.h", "speech runtimes and models come through the downloads"),
    ("voice/*", "frame/app/download_sources.h", "speech downloads read their sources"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".c", ".cpp", ".h")


def layer_of(path):
    """(rank, name) of a path under src/; ("apart", folder) for a program of
    its own; None for a file outside the layers."""
    for folder in UNCHECKED:
        if path.startswith(folder):
            return None
    for folder in APART:
        if path.startswith(folder):
            return ("apart", folder)
    best = None
    for prefix, rank, name in LAYERS:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, rank, name)
    return None if best is None else (best[1], best[2])


def resolve(src, including, name):
    """The included file's path under src/, or None for a header of no folder
    of src/ (a system, library or generated header)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(src, beside)):
        return beside
    if os.path.isfile(os.path.join(src, name)):
        return os.path.normpath(name).replace(os.sep, "/")
    return None


def upward_includes(src):
    """Every include that runs upwards: (file, line, included, why), sorted."""
    found = []
    for folder, _, files in os.walk(src):
        for file_name in files:
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            full = os.path.join(folder, file_name)
            path = os.path.relpath(full, src).replace(os.sep, "/")
            own = layer_of(path)
            if own is None:
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                for number, text in enumerate(f, 1):
                    match = INCLUDE.match(text)
                    if not match:
                        continue
                    target = resolve(src, path, match.group(1))
                    if target is None:
                        continue
                    theirs = layer_of(target)
                    if theirs is None or theirs == own:
                        continue
                    if own[0] == "apart":
                        if target.startswith("shared/"):
                            continue
                        why = f"the program of {own[1]} includes {theirs[1]}"
                    elif theirs[0] == "apart":
                        why = f"{own[1]} includes the program of {theirs[1]}"
                    elif theirs[0] > own[0]:
                        why = f"{own[1]} reaches up to {theirs[1]}"
                    else:
                        continue
                    found.append((path, number, target, why))
    return sorted(found)


def known(path, target):
    for index, (files, header, _) in enumerate(KNOWN_UPWARD):
        if fnmatch.fnmatchcase(path, files) and fnmatch.fnmatchcase(target, header):
            return index
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["check", "list"])
    parser.add_argument("--src", default=os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                                     "src"))
    arguments = parser.parse_args()
    found = upward_includes(arguments.src)
    if arguments.command == "list":
        for path, number, target, why in found:
            print(f"src/{path}:{number}: includes {target}: {why}")
        print(f"{len(found)} upward includes")
        return 0
    used = set()
    failures = 0
    for path, number, target, why in found:
        index = known(path, target)
        if index is None:
            print(f"src/{path}:{number}: includes {target}: {why}")
            failures += 1
        else:
            used.add(index)
    for index, (files, header, _) in enumerate(KNOWN_UPWARD):
        if index not in used:
            print(f"scripts/layers.py: the listed upward include {files} -> {header} is gone: take it off the list")
            failures += 1
    if failures:
        print(f"{failures} faults in the layers (see docs/architecture.md)")
        return 1
    print(f"the layers hold ({len(found)} listed upward includes remain)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
