// The Bluetooth switch group of the custom-shortcut editor's General page:
// the device list the switch client fills, the password row of a protected
// Bot, Test, and what OK stores in the slot and in section SWITCHBOT.
#include "settingsui/settingsui_internal.h"
#include "actions/actions.h"
#include "frame/look/ui.h"
#include <commctrl.h>
#include <cwchar>

namespace {

// Runs the controls for choosing, testing and storing a Bluetooth switch. InitSwitchGroup sets the
// controls up once from the slot, ShowSwitchGroup shows or hides them and starts or stops the
// polling timer, HandleSwitchGroupCommand routes their notifications, and ApplySwitchGroup writes
// the choice back. The state of a device is a 32-bit word kept as item data of the combo box: the
// top byte tells whether a password is needed, and the upper half is what a slot keeps in key4.
// Selecting a device, editing the password and testing all refresh the sheet's OK button or read
// it to decide whether Test is enabled.
const int kSwitchGroup[] = {1233, 1234, 1238, 1239, 1113};
// Compared with the top byte of the device word. It is 0x48 with bit 0x80 set, which is why OnTest
// can turn a plain Bot into a protected one by setting a single bit.
constexpr uint32_t kProtectedBot = 0xC8;
constexpr uint32_t kPlainBot = 0x48;

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
bool Enabled(HWND page, int id) {
    HWND control = Item(page, id);
    return control && IsWindowEnabled(control);
}
// The page's parent is the sheet that owns the OK button; without either, the answer is false.
bool SheetOkEnabled(HWND page) {
    HWND sheet = GetParent(page);
    HWND ok = sheet ? GetDlgItem(sheet, IDOK) : nullptr;
    return ok && IsWindowEnabled(ok);
}

// The selected device: its list index (-1 none), address text and state word.
int SelectedDevice(HWND page, wchar_t* text, size_t count, uint32_t* word) {
    HWND combo = Item(page, 1234);
    const LRESULT index = combo ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
    if (index < 0) return -1;
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // The text needs room for its terminator, so one of exactly count characters is refused too.
    // The caller then sees it as no selection.
    if (length < 0 || static_cast<size_t>(length) >= count) return -1;
    SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    *word = static_cast<uint32_t>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
    return static_cast<int>(index);
}

bool PasswordRowShown(HWND page) {
    HWND edit = Item(page, 1239);
    // Reads the control's own style bit. IsWindowVisible would also require visible parents and so
    // say no while the page is still being set up.
    return edit && (GetWindowLongW(edit, GWL_STYLE) & WS_VISIBLE);
}

RECT PageRect(HWND page, int id) {
    RECT rect{};
    if (HWND control = Item(page, id)) {
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
    }
    return rect;
}

// Test sits where the password row is when that row is hidden, one row lower
// when it is shown.
void PlaceTestButton(HWND page) {
    const RECT edit = PageRect(page, 1239), combo = PageRect(page, 1234);
    // A mirrored page maps the edit's rectangle with its sides swapped.
    const int left = edit.left < edit.right ? edit.left : edit.right;
    // The distance between combo and edit is one row, and the shown case adds it once more: with
    // the combo at 40 and the edit at 65, Test goes to 90.
    const int top = PasswordRowShown(page) ? 2 * edit.top - combo.top : edit.top;
    SetWindowPos(Item(page, 1113), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Depends on the sheet's OK button, so UpdateGeneralPageOkButton has to run first, as it does in
// OnDeviceSelected.
void UpdateTestButton(HWND page) { EnableDlgControl(page, 1113, Enabled(page, 1234) && SheetOkEnabled(page)); }

void SetTestIcon(HWND page) {
    NONCLIENTMETRICSW metrics{sizeof metrics};
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
    // The font height is usually negative, hence abs. A height of -12 gives an icon of 15 pixels.
    const int size = abs(static_cast<int>(metrics.lfMessageFont.lfHeight)) * 5 / 4;
    const COLORREF color = g_DarkMode ? RGB(255, 255, 255) : GetSysColor(COLOR_BTNTEXT);
    HICON icon = CreateGlyphIcon(size, size, 0x23FB, 0, L"Segoe UI Symbol", color, 0);
    if (!icon) return;
    // The button hands back its previous icon and doesn't own it, so the old one is destroyed
    // here; otherwise each refresh would leak an icon.
    if (HICON old = reinterpret_cast<HICON>(SendDlgItemMessageW(page, 1113, BM_SETIMAGE, IMAGE_ICON,
                                                                reinterpret_cast<LPARAM>(icon))))
        DestroyIcon(old);
}

void OnDeviceSelected(HWND page) {
    wchar_t text[32];
    uint32_t word = 0;
    const bool selected = SelectedDevice(page, text, 32, &word) >= 0;
    const bool protectedBot = selected && (word >> 24) == kProtectedBot;
    const bool usable = Enabled(page, 1234);
    HWND edit = Item(page, 1239);
    // The focus moves to the combo box before the edit is hidden, because a hidden control that
    // keeps the focus would swallow the keyboard.
    if (!protectedBot && GetFocus() == edit) SetFocus(Item(page, 1234));
    for (int id : {1238, 1239}) {
        ShowDlgControl(page, id, protectedBot);
        EnableDlgControl(page, id, protectedBot && usable);
    }
    if (protectedBot) {
        // Four stars stand for a stored password that is never shown. They also have the length
        // that IsSwitchGroupReady demands, so a known Bot needs no typing.
        SetWindowTextW(edit, HasStoredSwitchBotPassword(text) ? L"****" : L"");
        SendMessageW(edit, EM_SETSEL, 0, 0);
    }
    UpdateGeneralPageOkButton(page);
    UpdatePageChangedState(page);
    UpdateTestButton(page);
    ShowDlgControl(page, 1113, true);
    // Comes last because the position depends on whether the password row is shown by now.
    PlaceTestButton(page);
}

void OnPasswordChanged(HWND page) {
    UpdateGeneralPageOkButton(page);
    UpdatePageChangedState(page);
    HWND edit = Item(page, 1239);
    wchar_t text[16] = L"", filtered[16] = L"";
    GetWindowTextW(edit, text, 16);
    // The stars are a marker and not typed input, so they are not filtered.
    if (wcscmp(text, L"****") != 0) {
        DWORD start = 0;
        // The caret is read before the text is replaced, since SetWindowTextW resets it; the
        // filter returns where it belongs in the shortened text.
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
        int caret = 0;
        if (FilterSwitchBotPassword(text, filtered, 16, static_cast<int>(start), &caret)) {
            // Setting the text comes back here with a clean text.
            SetWindowTextW(edit, filtered);
            SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(caret), caret);
        }
    }
    EnableDlgControl(page, 1113, SheetOkEnabled(page));
}

void OnTest(HWND page) {
    // Polling stops during the test and is scheduled again at the end, so the device list isn't
    // refreshed while index and word are in use.
    CancelActionTimer(TIMER_KIND_SWITCH_POLL, -1);
    EnableDlgControl(page, 1113, false);
    PumpingWait(1);
    wchar_t text[32], key[32];
    uint32_t word = 0;
    const int index = SelectedDevice(page, text, 32, &word);
    if (index >= 0 && MakeSwitchBotKey(text, key, 32)) {
        const uint64_t address = ParseBluetoothAddress(key);
        uint32_t check = 0;
        wchar_t password[16] = L"";
        GetDlgItemTextW(page, 1239, password, 16);
        // A check is computed only for a protected Bot with a newly typed password. In all other
        // cases, the stars included, check stays 0.
        if ((word >> 24) == kProtectedBot && ResolveRtlComputeCrc32() && wcscmp(password, L"****") != 0)
            check = ComputeSwitchBotPasswordCheck(password);
        const int result = SendSwitchBotPressRelease(address, static_cast<int>(word >> 16),
                                                     SwitchBotTestKind(static_cast<int>(word)), check);
        bool protect = false;
        const DWORD error = SwitchBotTestError(result, static_cast<int>(word), &protect);
        HWND combo = Item(page, 1234);
        if (protect) {
            // The Bot asks for a password: it is a protected Bot from now on,
            // in the list and in every shortcut that uses it, and the test
            // runs again with the password row shown.
            const uint32_t now = word | 0x80000000u;
            // The word goes through int32_t and is sign-extended in a 64-bit LPARAM;
            // SelectedDevice cuts it back to 32 bits, so nothing is lost.
            SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(static_cast<int32_t>(now)));
            OnDeviceSelected(page);
            const int last = kShortcutSlotCount < 220 ? kShortcutSlotCount : 220;
            for (int i = kFirstCustomSlot; i < last; ++i) {
                ShortcutSlot& slot = g_ShortcutSlots[i];
                // A slot keeps the address in two halves, the upper in key2 and the lower in key3,
                // and both must match. Bit 0x8000 of key4 is the word's top bit, since key4 holds
                // the upper 16 bits. It is set atomically so that a change made by another thread
                // at the same time isn't overwritten.
                if ((slot.flags & SHORTCUT_SWITCH) && static_cast<uint32_t>(slot.key2) == static_cast<uint32_t>(address >> 32) &&
                    static_cast<uint32_t>(slot.key3) == static_cast<uint32_t>(address))
                    InterlockedOr(reinterpret_cast<volatile LONG*>(&slot.key4), 0x8000);
            }
            // Posted and not sent, so this run finishes, enables Test and schedules the poll
            // before the next one begins.
            PostMessageW(page, WM_COMMAND, MAKEWPARAM(1113, BN_CLICKED), reinterpret_cast<LPARAM>(Item(page, 1113)));
        } else if (error == ERROR_SUCCESS) {
            // Only the lower half takes the result: 0x48010002 with a result of 5 becomes
            // 0x48010005. The type and the password bit stay.
            const uint32_t now = (word & 0xFFFF0000u) | (static_cast<uint32_t>(result) & 0xFFFF);
            SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(static_cast<int32_t>(now)));
        } else {
            ShowErrorMessage(GetParent(page), nullptr, error);
        }
    }
    EnableDlgControl(page, 1113, SheetOkEnabled(page));
    ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, -1, 5000);
}

}  // namespace

bool IsSwitchTypeOffered() { return IsBleSupportedOs(); }

void AddSwitchTypeItem(HWND types, bool latin) {
    wchar_t text[160], word[40];
    LoadText(605, word, 40);
    const bool plug = IsPlugMiniRegion();
    const WORD language = PRIMARYLANGID(GetThreadUILanguage());
    if (latin) {
        // 0x27 is the primary language id of Lithuanian, where the product names are put in low
        // and high quotation marks.
        const bool quoted = language == 0x27;
        swprintf(text, 160, quoted ? L"\u201ESwitchBot Bot\u201C" : L"SwitchBot Bot");
        if (plug) {
            wcscat_s(text, L" ");
            wcscat_s(text, word);
            wcscat_s(text, quoted ? L" \u201ESwitchBot Plug Mini\u201C" : L" SwitchBot Plug Mini");
        }
    } else if (language == 0x11) {
        swprintf(text, 160, L"SwitchBot \u30DC\u30C3\u30C8");
        if (plug) {
            // In Japanese (0x11) the joining word follows the name without a space, unlike in the
            // other branches.
            wcscat_s(text, word);
            wcscat_s(text, L" SwitchBot \u30D7\u30E9\u30B0\u30DF\u30CB");
        }
    } else {
        swprintf(text, 160, L"SwitchBot Bot");
        if (plug) {
            wcscat_s(text, L" ");
            wcscat_s(text, word);
            wcscat_s(text, L" SwitchBot Plug Mini");
        }
    }
    // CB_INSERTSTRING with -1 appends without sorting, even in a sorted list, whereas CB_ADDSTRING
    // follows the list's sort order.
    const LRESULT index = SendMessageW(types, latin ? CB_ADDSTRING : CB_INSERTSTRING, latin ? 0 : static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(text));
    if (index >= 0) SendMessageW(types, CB_SETITEMDATA, static_cast<WPARAM>(index), EDITOR_TYPE_SWITCH);
}

void InitSwitchGroup(HWND page, int slotIndex) {
    wchar_t text[128];
    SetDlgLabelText(page, 1233, 621, true, false);
    SetDlgLabelText(page, 1238, 682, true, false);
    if (HWND label = Item(page, 1238)) {
        const LONG style = GetWindowLongW(label, GWL_STYLE);
        // A static control reports clicks only with SS_NOTIFY; without it, clicking the label
        // would not move the focus to the password.
        if (!(style & SS_NOTIFY)) SetWindowLongW(label, GWL_STYLE, style | SS_NOTIFY);
    }
    HWND combo = Item(page, 1234);
    PrepareCombo(combo);
    SetWindowSubclass(combo, ThemedComboSubclassProc, 1234, 0);
    wchar_t none[64], cue[80];
    LoadText(336, none, 64);
    swprintf(cue, 80, L"(%ls)", none);
    SendMessageW(combo, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(cue));
    const ShortcutSlot* slot = slotIndex >= 0 && slotIndex < kShortcutSlotCount ? &g_ShortcutSlots[slotIndex] : nullptr;
    if (slot && (slot->flags & SHORTCUT_SWITCH)) {
        // A Bluetooth address has 48 bits: key2 gives the upper 16 and key3 the lower 32. With
        // 0xA1B2 and 0xC3D4E5F6 the address is 0xA1B2C3D4E5F6.
        const uint64_t address = (static_cast<uint64_t>(static_cast<uint32_t>(slot->key2) & 0xFFFF) << 32) |
                                 static_cast<uint32_t>(slot->key3);
        wchar_t device[32];
        if (FormatBluetoothAddress(address, device, 32) >= 0) {
            const LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(device));
            if (index >= 0) {
                // key4 becomes the upper half of the word, so 0xC800 gives 0xC8000000, a protected
                // Bot. The lower half starts at 0, because the slot's key4 doesn't supply it.
                SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index),
                             static_cast<LPARAM>(static_cast<int32_t>(static_cast<uint32_t>(slot->key4) << 16)));
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            }
        }
    }
    // Matches the length IsSwitchGroupReady asks for. The limit applies to typing, not to text set
    // by the program.
    SendDlgItemMessageW(page, 1239, EM_LIMITTEXT, 4, 0);
    SendDlgItemMessageW(page, 1239, EM_SETSEL, 0, 0);
    LoadText(432, text, 120);
    WithoutMnemonic(text, 120);
    SetDlgItemTextW(page, 1113, text);
    if (HWND test = Item(page, 1113)) SetWindowLongW(test, GWL_STYLE, GetWindowLongW(test, GWL_STYLE) | BS_NOTIFY);
    SetTestIcon(page);
}

void ShowSwitchGroup(HWND page, bool show) {
    if (!show) {
        for (int id : kSwitchGroup) {
            EnableDlgControl(page, id, false);
            ShowDlgControl(page, id, false);
        }
        CancelActionTimer(TIMER_KIND_SWITCH_POLL, -1);
        return;
    }
    // Without Bluetooth LE the device row is still shown, only disabled. This must precede
    // OnDeviceSelected, which reads the combo's enabled state for the password row and Test.
    const bool ble = IsBluetoothLeAvailable();
    for (int id : {1233, 1234}) {
        EnableDlgControl(page, id, ble);
        ShowDlgControl(page, id, true);
    }
    OnDeviceSelected(page);
    // A visible page with Bluetooth gets its first poll after 10 ms; otherwise it waits five
    // seconds.
    ScheduleActionTimer(TIMER_KIND_SWITCH_POLL, -1, ble && IsWindowVisible(page) ? 10 : 5000);
}

// OK needs a selected device and, while the password edit is enabled, exactly four characters in
// it. The edit is disabled for devices that need no password.
bool IsSwitchGroupReady(HWND page) {
    wchar_t text[32];
    uint32_t word = 0;
    if (SelectedDevice(page, text, 32, &word) < 0) return false;
    if (!Enabled(page, 1239)) return true;
    return GetWindowTextLengthW(Item(page, 1239)) == 4;
}

// Returns true for the group's own controls even when the notification code leads to no action, so
// the caller can stop looking.
bool HandleSwitchGroupCommand(HWND page, int id, int code) {
    switch (id) {
    case 1234:
        if (code == CBN_SELCHANGE) OnDeviceSelected(page);
        return true;
    case 1238:
        if (code == STN_CLICKED) SetFocus(Item(page, 1239));
        return true;
    case 1239:
        if (code == EN_CHANGE) OnPasswordChanged(page);
        return true;
    case 1113:
        if (code == BN_CLICKED) OnTest(page);
        return true;
    default:
        return false;
    }
}

void RefreshSwitchTestIcon(HWND page) { SetTestIcon(page); }

// The button keeps the handle after this, so call it only when the page is going away.
void DestroySwitchTestIcon(HWND page) {
    if (HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageW(page, 1113, BM_GETIMAGE, IMAGE_ICON, 0)))
        DestroyIcon(icon);
}

// Writes the chosen device into slot; old supplies the switch fields if no device can be read from
// the list.
void ApplySwitchGroup(HWND page, ShortcutSlot* slot, const ShortcutSlot* old) {
    wchar_t text[32], key[32];
    uint32_t word = 0;
    if (SelectedDevice(page, text, 32, &word) < 0 || !MakeSwitchBotKey(text, key, 32)) {
        // Without a device the slot keeps what it had (OK is off then anyway).
        slot->flags = (slot->flags & ~0xF80000u) | (old->flags & 0xF80000u);
        slot->vk = 0;
        slot->key2 = old->key2;
        slot->key3 = old->key3;
        slot->key4 = old->key4;
        return;
    }
    // The custom flag and the type bits are removed, so only the remaining flags are handed to
    // StoreSwitchShortcut.
    const uint32_t modifiers = slot->flags & ~(SHORTCUT_CUSTOM | 0xF80000u);
    StoreSwitchShortcut(slot, ParseBluetoothAddress(key), static_cast<int>(word), modifiers);
    wchar_t password[16] = L"";
    GetDlgItemTextW(page, 1239, password, 16);
    // Stored under the key made from the device text, with the top byte of the word telling the
    // kind of device. The text is passed as it stands in the edit, which may be the four stars.
    SaveSwitchBotPassword(key, static_cast<uint8_t>(word >> 24), password);
}
