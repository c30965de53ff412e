// Minimal forms of the settings UI's services that start-up needs.
#include "settingsui/settingsui.h"

#include "settingsui/settingsui_internal.h"
#include "frame/ui.h"

// Pages whose controls are not built yet: empty, with the common look.
#define TQ_EMPTY_PAGE(name) \
    INT_PTR CALLBACK name(HWND page, UINT message, WPARAM wParam, LPARAM lParam) { \
        return DialogCommonProc(page, message, wParam, lParam); \
    }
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

