// Minimal forms of the actions subsystem's services that start-up needs, until
// their full forms are built: no helper module, and a small built-in catalogue.
#include "actions/actions.h"
#include "frame/settings.h"
#include <cwchar>
#include <cwctype>

bool ZoomOutAfterClickZoom() { return false; }

void GetTabTipPath(wchar_t path[MAX_PATH]) {
    wchar_t common[MAX_PATH];
    if (!GetEnvironmentVariableW(L"CommonProgramFiles", common, MAX_PATH)) common[0] = 0;
    swprintf(path, MAX_PATH, L"%ls\\microsoft shared\\ink\\TabTip.exe", common);
}

bool GetGazeSelectionPath(wchar_t path[MAX_PATH]) {
    if (path) path[0] = 0;
    return false;
}

#include "mainwindow/mainwindow.h"

bool IsPauseButton(const MainButtonSlot* slot) {
    if (!slot || !slot->button || !slot->shortcut) return false;
    int type = slot->shortcut->type;
    return (slot->shortcut->flags & SHORTCUT_COMMAND) && (type == 308 || type == 464 || type == 562);
}
// The magnifier's zoom steps come with the magnifier control: until then the
// lens never zooms.
bool StepMagnifierZoom(bool, bool) { return false; }
HWND FindGazeSelectionKeyboard() { return nullptr; }

int FindPauseButton() {
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        if (i > 30 && i < SLOT_FIRST_SEPARATE) continue;
        if (IsPauseButton(&g_MainButtonSlots[i])) return i;
    }
    return -1;
}

// The Magnifier and the keyboards, until their routines are built: nothing
// is opened, so there is nothing to close.
bool OpenMagnifier(bool) { return false; }
bool CloseMagnifier(bool, bool, int) { return false; }
bool CloseOwnOnScreenKeyboard() { return false; }
bool CloseTouchKeyboard() { return false; }
HWND FindTouchKeyboardWindow() { return nullptr; }
bool ToggleOnScreenKeyboard() { return false; }
bool ShowGazeSelectionKeyboard(bool) { return false; }

bool StartGazeSelection() { return false; }
