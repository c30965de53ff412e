// The pause command's kind follows the mode and the pause setting: "Pause" in
// simple mode, else "Stop mouse control" or "Stop Tavimo" by what a pause
// stops, so its button never promises something else than it does.
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "settingsui/settingsui.h"

namespace {
bool IsPauseCommandType(int type) { return type == 308 || type == 464 || type == 562; }
}  // namespace

int WantedPauseCommandType(bool simpleMode, uint32_t pauseWhen) {
    if (simpleMode) return 464;
    return (pauseWhen & 0x8000) ? 562 : 308;
}

void UpdatePauseButtonType() {
    int wanted = WantedPauseCommandType(g_SimpleMode != 0, g_PauseWhen);
    int shown = FindPauseButton();
    if (shown < 0) {
        for (int i = 0; i < kFirstCustomSlot; ++i) {
            ShortcutSlot& slot = g_ShortcutSlots[i];
            if ((slot.flags & SHORTCUT_COMMAND) && IsPauseCommandType(slot.type)) slot.type = wanted;
        }
    } else {
        MainButtonSlot& button = g_MainButtonSlots[shown];
        if (button.shortcut->type != wanted) {
            button.shortcut->type = wanted;
            if (button.button) {
                wchar_t text[MAX_PATH] = {};
                LoadUiString(static_cast<UINT>(wanted), text, MAX_PATH);
                SetWindowTextW(button.button, text);
                RedrawWindow(button.button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                int id = GetDlgCtrlID(button.button);
                HWND root = GetAncestor(button.button, GA_ROOT);
                if (id >= kFirstSeparateId && id < kFirstSeparateId + kSeparateCount && root != g_MainWindow &&
                    root != g_SettingsSheet)
                    RedrawWindow(root, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            }
        }
    }
    if (!g_SettingsSheet || g_SimpleMode) return;
    // Recognition and the game controller change the pause kind on their own
    // threads. From there the editor's modal sheet cannot be ended (another
    // thread can neither destroy it nor end its loop), and the lists would be
    // refilled under it: the UI thread does both.
    if (g_MainWindow && GetWindowThreadProcessId(g_MainWindow, nullptr) != GetCurrentThreadId()) {
        PostMessageW(g_MainWindow, WM_PAUSE_TYPE_CHANGED, 0, 0);
        return;
    }
    RefreshShortcutsPageForPauseType();
}

void RefreshShortcutsPageForPauseType() {
    if (!g_SettingsSheet || g_SimpleMode) return;
    HWND page = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SHORTCUTS);
    if (!page) return;
    // A dialog open over the Shortcuts page would edit a row that is about to change.
    CloseDialogOverSettingsPage(page);
    FillShortcutLists(page, true, true);
}

// The bar's or a separate window's pause button, which the user must still
// reach by gaze while the program is stopped.
bool IsPauseButton(const MainButtonSlot* slot) {
    if (!slot || !slot->button || !slot->shortcut) return false;
    return (slot->shortcut->flags & SHORTCUT_COMMAND) && IsPauseCommandType(slot->shortcut->type);
}

// The first pause button: main-bar slots 11 to 30, then the separate windows' 34 to 133.
int FindPauseButton() {
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        if (i > 30 && i < SLOT_FIRST_SEPARATE) continue;
        if (IsPauseButton(&g_MainButtonSlots[i])) return i;
    }
    return -1;
}
