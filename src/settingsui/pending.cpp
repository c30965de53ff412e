// Minimal forms of the settings UI's services that start-up needs.
#include "settingsui/settingsui.h"

#include "settingsui/settingsui_internal.h"
#include "frame/ui.h"

// Pages whose controls are not built yet: empty, with the common look.
#define TQ_EMPTY_PAGE(name) \
    INT_PTR CALLBACK name(HWND page, UINT message, WPARAM wParam, LPARAM lParam) { \
        return DialogCommonProc(page, message, wParam, lParam); \
    }
TQ_EMPTY_PAGE(InputPageProc)
TQ_EMPTY_PAGE(ControllerPageProc)
TQ_EMPTY_PAGE(SoundPageProc)
TQ_EMPTY_PAGE(ClickPageProc)
TQ_EMPTY_PAGE(SubactionPageProc)
TQ_EMPTY_PAGE(KeyboardPageProc)
TQ_EMPTY_PAGE(ShortcutsPageProc)

// No Controller page exists yet: nothing to refresh.
void RefreshControllerPage(int) {}
#include "frame/settings.h"
int ReadTitanOneOutput() {
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"T1_OUTPUT", 0, g_SettingsPath));
    return value >= 0 && value <= 5 ? value : 0;
}

// No colour dialog yet: it is never seen.
bool IsColorDialogWindow(HWND) { return false; }



// No Shortcuts page lists yet: nothing to fill.
void FillShortcutLists(HWND, bool, bool) {}

// No button-colours dialog yet: the colours stay as they are.
INT_PTR OpenButtonColorsDialog(HWND) { return IDCANCEL; }

// The removals the main window's buttons offer, until the Click, Subaction
// and Keyboard pages are built: the branch for a closed sheet.
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "actions/actions.h"
bool HideClickButtonNow(int list, int delayMs) {
    if (list < 1 || list > 3 || !g_MainWindow) return false;
    const int bits[4] = {0, UI_CLICK_LIST_2, UI_CLICK_LIST_3, UI_CLICK_LIST_4};
    g_ClickListCounts[list] = 0;
    g_ClickListCurrent[list] = -1;
    // The removed list was the selected one: the first list takes over.
    if (g_UiFlags & bits[list]) g_UiFlags &= ~bits[list];
    return SetTimer(g_MainWindow, TIMER_HIDE_CLICK_BUTTON_2 + static_cast<UINT_PTR>(2 * (list - 1)),
                    static_cast<UINT>(delayMs), nullptr) != 0;
}
bool RemoveClickButton(int list) { return HideClickButtonNow(list, 10); }
bool HideSubactionButton() {
    if (!g_MainWindow) return false;
    g_UiFlags &= ~UI_SUBACTION;
    g_SubType = -1;
    return SetTimer(g_MainWindow, TIMER_HIDE_SUBACTION_BUTTON, 10, nullptr) != 0;
}
bool HideMagnifierButton() {
    if (!g_MainWindow) return false;
    if (g_UiFlags & UI_MAGNIFIER) {
        g_UiFlags &= ~UI_MAGNIFIER;
        CloseMagnifier(true, true, 0);
    }
    g_MagnifierState = -1;
    return SetTimer(g_MainWindow, TIMER_HIDE_MAGNIFIER_BUTTON, 10, nullptr) != 0;
}
bool HideKeyboardButton() {
    if (!g_MainWindow) return false;
    g_KeyboardType = -1;
    return SetTimer(g_MainWindow, TIMER_HIDE_KEYBOARD_BUTTON, 10, nullptr) != 0;
}
// No Shortcuts page lists yet: nothing to refresh.
void RefreshShortcutsPage(HWND) {}
