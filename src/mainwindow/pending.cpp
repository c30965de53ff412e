// Minimal forms of the main window's services that other folders already
// use, until their full forms are built.
#include "mainwindow/mainwindow.h"
#include "frame/settings.h"

MainButtonSlot* FindShortcutWindowSlot(HWND) { return nullptr; }
void TrackShortcutWindowHover(MainButtonSlot*, const POINT*) {}
void ClearShortcutWindowHover() {}
// Separate shortcut windows come with their own work: none overlaps another.
MainButtonSlot* NextOverlappingShortcutButton(MainButtonSlot*, const POINT*) { return nullptr; }

bool IsShortcutWindowButton(HWND root, HWND child) {
    if (!child || root == g_MainWindow || root == g_SettingsSheet) return false;
    int id = GetDlgCtrlID(child);
    return id >= 2001 && id <= 2100;
}

// Separate shortcut windows, until they are built: none is made.
bool CreateShortcutWindow(HWND, bool, int, bool) { return false; }
bool RebuildShortcutWindows(HWND, bool) { return true; }

