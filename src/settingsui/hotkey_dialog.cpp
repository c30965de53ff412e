// The "Shortcut key" dialog of one entry of the hot-key table: the chosen
// combination is registered on the main window as soon as it is confirmed.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <cwchar>

namespace {

// Lets the user rebind one global hot key. OpenCommandShortcutDialog passes the table index as the
// dialog's init parameter; WM_INITDIALOG stores it in g_EditedHotkey, where the later handlers
// find it. A new choice in either combo box decides whether OK is enabled. OK changes the
// registration with Windows first and writes g_Hotkeys afterwards, so a refused combination never
// reaches the table.
int g_EditedHotkey = -1;   // one such dialog is open at a time

bool IsTableId(int id) { return id >= 0 && id < kHotkeyCount; }

int ActionStringId(int id) {
    if (id == HOTKEY_PAUSE) return 464;
    // Ids 14 to 24 become arguments -1 to 9: id 14 passes -1, id 15 passes 0.
    if (id >= 14 && id <= 24) return ClickTypeLabelId(id - 15);
    if ((id >= 5 && id <= 13) || (id >= 25 && id <= 29)) {
        // The slot's type doubles as its string id; 0 means no label, and InitDialog then leaves
        // the action text empty.
        const ShortcutSlot* slot = FindCommandSlotByHotkey(id);
        return slot ? slot->type : 0;
    }
    return 0;
}

bool FeatureOn(int id) { return id == 25 ? g_MovePointer != 0 : id == 28 ? g_LockSeparate != 0 : false; }

void InitDialog(HWND dialog, int id) {
    g_EditedHotkey = id;
    SetDialogIconAndCaption(dialog, 310, true);
    SetDlgLabelText(dialog, 1144, 423, true, true);
    wchar_t action[kCaptionLength] = {};
    int stringId = IsTableId(id) ? ActionStringId(id) : 0;
    if (stringId > 0) LoadUiString(static_cast<UINT>(stringId), action, kCaptionLength);
    SetDlgItemTextW(dialog, 1130, action);
    if (IsTableId(id)) FillModifierCombo(dialog, g_Hotkeys[id].modifiers, g_Hotkeys[id].vk, false, false);
    else FillModifierCombo(dialog, -1, -1, false, false);
    // The checkbox is optional: in a template without control 1108 this block is skipped, and
    // Confirm makes the same test.
    if (HWND check = GetDlgItem(dialog, 1108)) {
        wchar_t text[128];
        LoadText(514, text, 128);
        if (g_DialogFont) SendMessageW(check, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
        SetWindowTextW(check, text);
        CheckDlgButton(dialog, 1108, FeatureOn(id) ? BST_CHECKED : BST_UNCHECKED);
        FitControlToText(dialog, check, text);
    }
    wchar_t ok[64], cancel[64];
    LoadText(333, ok, 64);
    LoadText(334, cancel, 64);
    SetDlgItemTextW(dialog, IDOK, ok);
    SetDlgItemTextW(dialog, IDCANCEL, cancel);
}

void UpdateOk(HWND dialog) {
    // The key code sits in the upper 32 bits and the modifiers in the lower 32: Ctrl+F5 is 0x74
    // and 2, packed as 0x0000007400000002.
    uint64_t value = ReadHotkeyFromCombos(dialog);
    int id = g_EditedHotkey;
    bool same = IsTableId(id) && static_cast<int>(value >> 32) == g_Hotkeys[id].vk &&
                static_cast<int>(static_cast<uint32_t>(value)) == g_Hotkeys[id].modifiers;
    // The entry's current combination passes without an availability check, and so does 0, which
    // lets the user clear the hot key.
    bool enable = same || value == 0 || IsHotkeyAvailable(value);
    EnableWindow(GetDlgItem(dialog, IDOK), enable);
}

void Confirm(HWND dialog) {
    int id = g_EditedHotkey;
    if (!IsTableId(id)) return;
    if (GetDlgItem(dialog, 1108)) {
        bool checked = IsDlgButtonChecked(dialog, 1108) == BST_CHECKED;
        // The command runs only when the box differs from the live flag, and before the key is
        // handled, so it takes effect even if registration fails below.
        if (checked != FeatureOn(id))
            if (const ShortcutSlot* slot = FindCommandSlotByHotkey(id)) ExecuteShortcut(slot, true, true);
    }
    uint64_t value = ReadHotkeyFromCombos(dialog);
    int vk = static_cast<int>(value >> 32);
    int mods = static_cast<int>(static_cast<uint32_t>(value));
    CommandHotkey old = g_Hotkeys[id];
    if (mods == old.modifiers && vk == old.vk) {
        EndDialog(dialog, IDOK);
        return;
    }
    // Windows keeps an earlier hot key alongside a new one with the same window and id, so the old
    // one must go first.
    UnregisterHotKey(g_MainWindow, id);
    if (!vk) {
        g_Hotkeys[id] = {mods, 0};
        EndDialog(dialog, IDOK);
        return;
    }
    if (RegisterHotKey(g_MainWindow, id, static_cast<UINT>(mods), static_cast<UINT>(vk))) {
        g_Hotkeys[id] = {mods, vk};
        EndDialog(dialog, IDOK);
        return;
    }
    // Read the error before the rollback, whose own RegisterHotKey call could overwrite it.
    DWORD error = GetLastError();
    // The table keeps the old combination: it must keep working too.
    if (old.vk) RegisterHotKey(g_MainWindow, id, static_cast<UINT>(old.modifiers), static_cast<UINT>(old.vk));
    // No EndDialog on this path: the dialog stays open for another choice.
    ShowErrorMessage(nullptr, nullptr, error);
}

}  // namespace

INT_PTR CALLBACK CommandShortcutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ToolDialogFrameProc(dialog, message, wParam, lParam)) return TRUE;
    if (DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        // Only the low 16 bits are kept, so -1 would arrive as 65535.
        InitDialog(dialog, static_cast<int>(static_cast<uint16_t>(lParam)));
        break;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1134:
        case 1135:
            if (HIWORD(wParam) == CBN_SELCHANGE) UpdateOk(dialog);
            break;
        case IDOK:
            Confirm(dialog);
            return TRUE;
        case IDCANCEL:
            // IDCANCEL travels as wParam, which WM_CLOSE hands to EndDialog as the result.
            SendMessageW(dialog, WM_CLOSE, IDCANCEL, 0);
            return TRUE;
        default:
            break;
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    default:
        break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}

INT_PTR OpenCommandShortcutDialog(HWND owner, int hotkey) {
    int templ = (hotkey == 25 || hotkey == 28) ? IDD_SHORTCUT_KEY_TOGGLE : IDD_SHORTCUT_KEY;
    // Each right-to-left template must have the id directly after its left-to-right twin.
    if (g_RtlLayout) ++templ;
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templ), owner, CommandShortcutDlgProc,
                           static_cast<LPARAM>(hotkey));
}
