// Minimal forms of the settings UI's services that start-up needs.
#include "settingsui/settingsui.h"

#include "settingsui/settingsui_internal.h"
#include "frame/ui.h"

// Pages whose controls are not built yet: empty, with the common look.
#define TQ_EMPTY_PAGE(name) \
    INT_PTR CALLBACK name(HWND page, UINT message, WPARAM wParam, LPARAM lParam) { \
        return DialogCommonProc(page, message, wParam, lParam); \
    }


// No Bluetooth switch group in the custom-shortcut editor yet: new shortcuts
// are not offered the type, and OK on an existing switch shortcut keeps its
// kind bits, address and device word.
bool IsSwitchTypeOffered() { return false; }
void InitSwitchGroup(HWND, int) {}
void ShowSwitchGroup(HWND page, bool show) {
    for (int id : {1233, 1234, 1238, 1239, 1113})
        if (HWND control = GetDlgItem(page, id)) {
            EnableWindow(control, FALSE);
            ShowWindow(control, show ? SW_SHOW : SW_HIDE);
        }
}
bool IsSwitchGroupReady(HWND) { return true; }
void ApplySwitchGroup(HWND, ShortcutSlot* slot, const ShortcutSlot* old) {
    slot->flags = (slot->flags & ~0xF80000u) | (old->flags & 0xF80000u);
    slot->vk = 0;
    slot->key2 = old->key2;
    slot->key3 = old->key3;
    slot->key4 = old->key4;
}
