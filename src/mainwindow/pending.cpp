// Minimal forms of the main window's services that other folders already
// use, until their full forms are built.
#include "mainwindow/mainwindow.h"
#include "frame/settings.h"
#include "pointer/pointer.h"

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

// Click-type commands until the menu commands are built: the first click
// list takes the type and becomes the selected action button.
void SelectClickTypeCommand(HWND mainWindow, int commandId) {
    int type = commandId == IDM_NO_CLICK ? -1 : commandId - IDM_CLICK;
    HWND button = GetDlgItem(mainWindow, IDC_CLICK_BUTTON);
    if (!button || !IsWindowEnabled(button)) return;
    g_UiFlags &= ~(UI_SUBACTION | UI_CLICK_LIST_2 | UI_CLICK_LIST_3 | UI_CLICK_LIST_4);
    g_ClickListCurrent[0] = type;
    SetClickButtonLabel(mainWindow, IDC_CLICK_BUTTON, type);
    static const int kOthers[] = {IDC_CLICK_BUTTON, IDC_CLICK_BUTTON_2, IDC_CLICK_BUTTON_3, IDC_CLICK_BUTTON_4,
                                  IDC_SUBACTION_BUTTON};
    for (int id : kOthers)
        if (HWND other = GetDlgItem(mainWindow, id)) InvalidateRect(other, nullptr, FALSE);
}
