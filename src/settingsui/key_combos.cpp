// The Modifiers and Key combo boxes of the key-combination dialogs, reading a
// combination back, and whether it can serve as a global hot key.
#include "settingsui/settingsui_internal.h"
#include "actions/actions.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <shlwapi.h>
#include <cwchar>

namespace {

// The modifier combinations in list order.
const uint32_t kModifierOrder[kModifierEntryCount] = {
    0,       0x8,     0xA,     0xB,     0xF,     0x4000A, 0x4000E, 0xE,     0x9,     0xD,     0x40008, 0x4000C,
    0xC,     0x2,     0x3,     0x7,     0x40002, 0x40006, 0x6,     0x1,     0x5,     0x40000, 0x40004, 0x4,
};

// The 48-character buffer for the text plus two parentheses fits the 64 characters of out.
void NoneText(wchar_t out[64]) {
    wchar_t none[48];
    swprintf(out, 64, L"(%ls)", LoadText(336, none, 48));
}

// The display text of a modifier entry: its bits without the last modifier,
// with that modifier's key (Win, Ctrl, Alt, AltGr, Shift order).
bool ModifierEntryText(uint32_t bits, wchar_t* out, unsigned count, void*) {
    // Without bits there is no modifier left to stand in as the key below, so this entry gets the
    // parenthesised text instead.
    if (!bits) {
        wchar_t none[64];
        NoneText(none);
        wcsncpy_s(out, count, none, _TRUNCATE);
        return true;
    }
    // Searched from the end of the display order: the first hit is the modifier that is written
    // last. With Ctrl and Shift set, Shift is hit first, so flags keeps Ctrl and vk becomes
    // VK_SHIFT.
    static const struct { uint32_t bit; int vk; } kLast[] = {
        {SHORTCUT_SHIFT, VK_SHIFT}, {SHORTCUT_ALTGR, VK_RMENU}, {SHORTCUT_ALT, VK_MENU},
        {SHORTCUT_CTRL, VK_CONTROL}, {SHORTCUT_WIN, VK_LWIN}};
    ShortcutSlot slot = {};
    for (const auto& last : kLast) {
        if (!(bits & last.bit)) continue;
        slot.flags = bits & ~last.bit;
        slot.vk = last.vk;
        break;
    }
    return FormatShortcutName(&slot, out, count);
}

// Formats one key without modifiers. FillKeyCombo leaves out a key for which this returns false or
// an empty text.
bool KeyEntryText(int vk, wchar_t* out, unsigned count) {
    if (!vk) {
        wchar_t none[64];
        NoneText(none);
        wcsncpy_s(out, count, none, _TRUNCATE);
        return true;
    }
    ShortcutSlot slot = {};
    slot.vk = vk;
    return FormatShortcutName(&slot, out, count);
}

}  // namespace

// Compares ordinally and without regard to case, so the result does not depend on the user's
// locale. With a count of 0 no pointer is read.
bool TextAmong(const wchar_t* const* texts, int count, const wchar_t* text) {
    for (int i = 0; i < count; ++i)
        if (CompareStringOrdinal(texts[i], -1, text, -1, TRUE) == CSTR_EQUAL) return true;
    return false;
}

// The drop-down list of a combo box is a window of its own, so the redraw flag goes to that list
// and not to the combo. A call with false needs a later one with true, or the list stays
// unpainted.
void SetComboListRedraw(HWND combo, bool redraw) {
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    if (combo && GetComboBoxInfo(combo, &info) && info.hwndList)
        SendMessageW(info.hwndList, WM_SETREDRAW, redraw ? TRUE : FALSE, 0);
}

// Applies to owner-drawn combos. The row count is the screen height divided by the item height,
// held between 1 and 30: 1080 / 20 gives 54 and becomes 30, while 1080 / 40 gives 27.
void SetDropDownLength(HWND combo) {
    if (!(GetWindowLongW(combo, GWL_STYLE) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))) return;
    int item = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    // CB_ERR is negative and a zero height would divide by zero below.
    if (item <= 0) return;
    int visible = GetSystemMetrics(SM_CYSCREEN) / item;
    if (visible < 1) visible = 1;
    if (visible > 30) visible = 30;
    SendMessageW(combo, CB_SETMINVISIBLE, static_cast<WPARAM>(visible), 0);
}

// Runs again at each refill of a combo, so whatever is added here must bear being repeated on the
// same control.
void PrepareCombo(HWND combo) {
    if (g_DialogFont) SendMessageW(combo, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    // A second install of the same procedure and id only sets its data again.
    SetWindowSubclass(combo, ThemedComboSubclassProc, static_cast<UINT_PTR>(GetDlgCtrlID(combo)), 0);
}

bool FormatKeyCombination(const KeyCombo& keys, wchar_t* out, unsigned count) {
    ShortcutSlot slot = {};
    slot.flags = static_cast<uint32_t>(keys.mods);
    slot.vk = keys.vk;
    slot.key2 = keys.key2;
    slot.key3 = keys.key3;
    slot.key4 = keys.key4;
    return FormatShortcutName(&slot, out, count);
}

// Walks kModifierOrder and fills out and texts in step, so one index serves both. An entry whose
// text function fails is left out. When two combinations read the same, ignoring case, the earlier
// one in kModifierOrder stays, so reordering that table also changes which bits a shared text
// stands for.
int BuildModifierList(ModifierTextFn text, void* context, uint32_t out[kModifierEntryCount],
                      wchar_t texts[kModifierEntryCount][64]) {
    int count = 0;
    for (uint32_t bits : kModifierOrder) {
        wchar_t entry[64] = {};
        if (!text(bits, entry, 64, context)) continue;
        bool repeated = false;
        for (int i = 0; i < count && !repeated; ++i) repeated = _wcsicmp(texts[i], entry) == 0;
        if (repeated) continue;
        wcscpy_s(texts[count], 64, entry);
        out[count++] = bits;
    }
    return count;
}

// Collects virtual key codes in ascending order. With a cue banner the loop starts at 1, which
// leaves out the "none" entry 0: an empty selection then shows the banner. The array must hold the
// longest list, which is 105 codes: 96 from the general set, 5 modifier keys and 4 input method
// keys for Japanese.
int BuildKeyList(LANGID language, bool cueBanner, bool allowModifierKeys, int out[kKeyListCapacity]) {
    WORD primary = PRIMARYLANGID(language);
    int count = 0;
    for (int vk = cueBanner ? 1 : 0; vk <= 222; ++vk) {
        bool allowed = vk == 0 || vk == 8 || vk == 9 || vk == 13 || vk == 19 || vk == 20 || vk == 27 ||
                       (vk >= 32 && vk <= 40) || (vk >= 44 && vk <= 46) || (vk >= 48 && vk <= 57) ||
                       (vk >= 65 && vk <= 90) || vk == 93 || (vk >= 96 && vk <= 107) || (vk >= 109 && vk <= 123) ||
                       vk == 144 || vk == 145 || (vk >= 186 && vk <= 192) || (vk >= 219 && vk <= 222);
        // Shift, Ctrl and Alt come in by their side-neutral codes; 91 is the left Windows key and
        // 165 the right Alt key.
        if (!allowed && allowModifierKeys) allowed = vk == 16 || vk == 17 || vk == 18 || vk == 91 || vk == 165;
        // Input method keys, offered where the interface language has a use for them: 21 and 25 in
        // Japanese and Korean, 28 and 29 in Japanese alone.
        if (!allowed && (vk == 21 || vk == 25)) allowed = primary == LANG_JAPANESE || primary == LANG_KOREAN;
        if (!allowed && (vk == 28 || vk == 29)) allowed = primary == LANG_JAPANESE;
        if (allowed) out[count++] = vk;
    }
    return count;
}

// Returns the index at which a key is to be inserted; count means at the end. For Estonian, a
// letter moves ahead of the listed letters that compare as greater, and the walk stops at the
// first entry that is no letter. If compare puts Z before T, Z arrives after Y, passes Y, X, W, V,
// U and T, and lands behind S.
int KeyEntryPosition(LANGID language, const int* codes, const wchar_t* const* texts, int count, int vk,
                     const wchar_t* text, KeyTextCompare compare) {
    if (PRIMARYLANGID(language) != LANG_ESTONIAN || vk < 'B' || vk > 'Z' || !compare) return count;
    int at = count;
    while (at > 0 && codes[at - 1] >= 'A' && codes[at - 1] <= 'Z' && compare(texts[at - 1], text) > 0) --at;
    return at;
}

// Packs the key into the upper 32 bits and the modifiers into the lower 32; HotkeyRuleVerdict and
// ReadKeyComboRows unpack the same layout. A modifier that is itself the key loses its bit: key 17
// with Ctrl and Shift keeps just Shift, so the combination does not count Ctrl twice.
uint64_t CombineHotkey(int vk, uint32_t mods) {
    switch (vk) {
    case 16: case 160: case 161: mods &= ~static_cast<uint32_t>(SHORTCUT_SHIFT); break;
    case 17: case 162: case 163: mods &= ~static_cast<uint32_t>(SHORTCUT_CTRL); break;
    case 18: case 164: mods &= ~static_cast<uint32_t>(SHORTCUT_ALT); break;
    case 91: case 92: mods &= ~static_cast<uint32_t>(SHORTCUT_WIN); break;
    case 165: mods &= ~static_cast<uint32_t>(SHORTCUT_ALTGR); break;
    default: break;
    }
    return (static_cast<uint64_t>(static_cast<uint32_t>(vk)) << 32) | mods;
}

// Applies the fixed refusals without touching the system: 0 refuses, 1 passes the value on to the
// trial in IsHotkeyAvailable.
int HotkeyRuleVerdict(uint64_t value) {
    int vk = static_cast<int>(value >> 32);
    uint32_t mods = static_cast<uint32_t>(value);
    // No key at all, a bare modifier key or code 21 is refused whatever the modifiers are.
    if (vk == 0 || vk == 16 || vk == 17 || vk == 18 || vk == 21 || vk == 91 || vk == 165) return 0;
    // The tests below look at Alt, Ctrl and Shift, so Win or AltGr does not change their outcome.
    // Key 20 passes with exactly Shift, key 25 with exactly Alt, and key 29 fails as soon as Ctrl
    // and Alt are both set, with or without Shift.
    uint32_t acs = mods & (SHORTCUT_ALT | SHORTCUT_CTRL | SHORTCUT_SHIFT);
    if (vk == 20 && acs != SHORTCUT_SHIFT) return 0;
    if (vk == 25 && acs != SHORTCUT_ALT) return 0;
    if (vk == 29 && (acs & (SHORTCUT_CTRL | SHORTCUT_ALT)) == (SHORTCUT_CTRL | SHORTCUT_ALT)) return 0;
    return 1;   // the trial registration decides
}

// Finds out by registering the combination and releasing it at once. A combination already
// registered, by this program or another, counts as unavailable. RegisterHotKey refuses a window
// of another thread, so the call belongs on the thread that owns g_MainWindow.
bool IsHotkeyAvailable(uint64_t value) {
    if (!HotkeyRuleVerdict(value)) return false;
    constexpr int kTrialId = 0xBFFF;
    if (!RegisterHotKey(g_MainWindow, kTrialId, static_cast<UINT>(static_cast<uint32_t>(value)),
                        static_cast<UINT>(value >> 32)))
        return false;
    UnregisterHotKey(g_MainWindow, kTrialId);
    return true;
}

// Refills the combo and selects vk. Callers pass -1 to select nothing, because 0 would match the
// "none" entry where that is listed.
void FillKeyCombo(HWND dialog, int comboId, int vk, bool cueBanner, bool allowModifierKeys) {
    HWND combo = GetDlgItem(dialog, comboId);
    if (!combo) return;
    PrepareCombo(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (cueBanner) {
        wchar_t cue[128];
        SendMessageW(combo, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(LoadText(350, cue, 128)));
    }
    LANGID language = GetThreadUILanguage();
    int codes[kKeyListCapacity];
    int count = BuildKeyList(language, cueBanner, allowModifierKeys, codes);
    // The entries as listed so far (the Estonian letters are not in code order).
    static wchar_t texts[kKeyListCapacity][128];
    // These two arrays follow the order in the combo, while texts follows the order in which
    // entries were accepted; an insertion therefore moves pointers and no strings.
    const wchar_t* listed[kKeyListCapacity];
    int listedCodes[kKeyListCapacity];
    int entries = 0;
    SetComboListRedraw(combo, false);
    for (int i = 0; i < count; ++i) {
        // entries does not advance for a rejected key, so the next candidate overwrites the same
        // buffer.
        wchar_t* text = texts[entries];
        text[0] = 0;
        if (!KeyEntryText(codes[i], text, 128) || !text[0] || TextAmong(listed, entries, text)) continue;
        int at = KeyEntryPosition(language, listedCodes, listed, entries, codes[i], text, StrCmpLogicalW);
        // CB_INSERTSTRING does not sort, so the string lands at the given position and the arrays
        // stay in step with the combo.
        LRESULT index = SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
        if (index < 0) continue;
        // Runs from the end downwards so that no entry is overwritten before it has been copied.
        for (int k = entries; k > at; --k) {
            listed[k] = listed[k - 1];
            listedCodes[k] = listedCodes[k - 1];
        }
        listed[at] = text;
        listedCodes[at] = codes[i];
        ++entries;
        // The item data carries the key code that ReadHotkeyFromCombos gets back; the text is for
        // display alone.
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), codes[i]);
    }
    SetComboListRedraw(combo, true);
    // Selected once all are in: an insertion before the selection would move it.
    for (int i = 0; i < entries; ++i)
        if (listedCodes[i] == vk) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    SetDropDownLength(combo);
}

void FillModifierCombo(HWND dialog, int mods, int vk, bool cueBanner, bool allowModifierKeys) {
    // The labels keep the font their dialog gave them, as the labels beside
    // them do: another font here made these two stand out (smaller, in Japanese).
    SetDlgLabelText(dialog, 1131, 331, true, false);
    SetDlgLabelText(dialog, 1132, 332, true, false);
    if (PRIMARYLANGID(GetThreadUILanguage()) == 0x39)
        if (HWND label = GetDlgItem(dialog, 1131)) {
            // A difference of screen coordinates gives the width, so no conversion is needed. Each
            // call takes 10 pixels off the width it finds.
            RECT r;
            GetWindowRect(label, &r);
            SetWindowPos(label, nullptr, 0, 0, r.right - r.left - 10, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    HWND combo = GetDlgItem(dialog, 1134);
    if (combo) {
        PrepareCombo(combo);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        uint32_t bits[kModifierEntryCount];
        wchar_t texts[kModifierEntryCount][64];
        int count = BuildModifierList(ModifierEntryText, nullptr, bits, texts);
        for (int i = 0; i < count; ++i) {
            LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(texts[i]));
            if (index < 0) continue;
            SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(bits[i]));
            // The entry without modifiers comes first in kModifierOrder and is selected as the
            // fallback; a later match replaces it. Modifiers that are not in the list thus leave
            // that entry selected.
            if (bits[i] == 0 || bits[i] == static_cast<uint32_t>(mods))
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        }
        SetDropDownLength(combo);
    }
    FillKeyCombo(dialog, 1135, vk, cueBanner, allowModifierKeys);
}

// Reads the item data of both combos and lets CombineHotkey drop a modifier that repeats the key.
// A missing combo or an empty selection counts as 0, so an upper half of 0 means that no key is
// chosen.
uint64_t ReadHotkeyFromCombos(HWND dialog) {
    auto selected = [&](int id) -> uint32_t {
        HWND combo = GetDlgItem(dialog, id);
        LRESULT index = combo ? SendMessageW(combo, CB_GETCURSEL, 0, 0) : CB_ERR;
        if (index < 0) return 0;
        LRESULT data = SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
        return data == CB_ERR ? 0 : static_cast<uint32_t>(data);
    };
    return CombineHotkey(static_cast<int>(selected(1135)), selected(1134));
}

// Multiplies before dividing, because position / 100 would be 0 for positions below 100. Position
// 1 gives 16384 + 1638 = 18022 and position 10 gives 32768; position 0 gets the extra 1 and gives
// 16385.
int AxisValueOfStrength(int position) {
    return 16384 + position * 163840 / 100 + (position < 1 ? 1 : 0);
}
