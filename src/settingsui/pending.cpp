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
TQ_EMPTY_PAGE(ClickPageProc)
TQ_EMPTY_PAGE(SubactionPageProc)
TQ_EMPTY_PAGE(ShortcutsPageProc)


// No colour dialog yet: it is never seen.
bool IsColorDialogWindow(HWND) { return false; }



// No Shortcuts page lists yet: nothing to fill.
void FillShortcutLists(HWND, bool, bool) {}

// No button-colours dialog yet: the colours stay as they are.
INT_PTR OpenButtonColorsDialog(HWND) { return IDCANCEL; }
