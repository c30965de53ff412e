// Minimal forms of the actions subsystem's services that start-up needs, until
// their full forms are built: no helper module, and a small built-in catalogue.
#include "actions/actions.h"
#include "frame/settings.h"
#include <cwchar>
#include <cwctype>

HMODULE g_BleModule = nullptr;
volatile long g_BleCallsInFlight = 0;

// Until the action records (custom shortcuts, gesture actions, voice commands,
// controller inputs, key mappings) exist, no action uses a controller output.
bool AnyActionUsesPadKind(int, int) { return false; }

bool ZoomOutAfterClickZoom() { return false; }

bool BuildBuiltinShortcuts(bool assignMainBar) {
    ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
    struct Row {
        int32_t type;
        uint32_t flags;
        int32_t vk;
        uint8_t sec;
        uint16_t glyph;
        int32_t id;
    };
    static const Row kRows[] = {
        {235, 0, VK_LWIN, 0, 0xE71D, 1010}, {292, SHORTCUT_WIN, 'D', 0, 0xE90E, 0},
        {294, SHORTCUT_WIN, 'E', 0, 0xEC50, 0}, {236, SHORTCUT_WIN, VK_TAB, 0, 0xE7C4, 1011},
        {427, 0, VK_CONTROL, 255, 0xE92E, 0},   {308, SHORTCUT_COMMAND, 'P', 0, 0xE769, 1012},
    };
    int slot = 0;
    if (g_SimpleMode) {
        g_ShortcutSlots[0] = {assignMainBar ? 2001 : 0, 464, SHORTCUT_COMMAND, 'P', 0, 0, 0, 0, 0, 0xE769};
    } else {
        for (const Row& row : kRows) {
            ShortcutSlot& s = g_ShortcutSlots[slot++];
            s.type = row.type;
            s.flags = row.flags;
            s.vk = row.vk;
            s.sec = row.sec;
            s.glyph = row.glyph;
            s.id = assignMainBar ? row.id : 0;
        }
    }
    for (int i = kFirstProfileSlot; i < kShortcutSlotCount; ++i) ResetProfileShortcut(&g_ShortcutSlots[i], -1);
    return true;
}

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
bool PressGazeShortcutButton(int) { return false; }
HWND FindGazeSelectionKeyboard() { return nullptr; }
