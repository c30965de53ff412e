// Minimal forms of the main window's services that other folders already
// use, until their full forms are built.
#include "mainwindow/mainwindow.h"

bool IsFullScreenAppInFront() { return false; }
// Minimal forms of the main window's services that the pointer engine needs,
// until the buttons and shortcut windows are built: no button exists yet.
#include "mainwindow/mainwindow.h"

MainButtonSlot g_MainButtonSlots[kMainButtonSlotCount] = {};
bool g_InMenuLoop = false;
bool g_ClientAreaAnimation = false;

void CancelMenuMode() {
    if (g_MainWindow) SendMessageW(g_MainWindow, WM_CANCELMODE, 0, 0);
}
MainButtonSlot* FindShortcutWindowSlot(HWND) { return nullptr; }
void TrackShortcutWindowHover(MainButtonSlot*, const POINT*) {}
void ClearShortcutWindowHover() {}

HWND g_MovingWindow = nullptr;
int g_FrameInset = 0;

bool IsShortcutWindowButton(HWND root, HWND child) {
    if (!child || root == g_MainWindow || root == g_SettingsSheet) return false;
    int id = GetDlgCtrlID(child);
    return id >= 2001 && id <= 2100;
}
bool IsFullScreenShellWindow(HWND, const wchar_t*) { return false; }
