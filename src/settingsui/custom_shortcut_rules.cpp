// The custom-shortcut editor's rules that need no window: the type of a slot,
// what OK stores, when OK is offered, the stored lengths of names and texts
// and the colour dialog's custom colours.
#include "settingsui/settingsui_internal.h"
#include "actions/actions.h"
#include "frame/look/ui.h"
#include <cwchar>

// Turns a slot's stored flags into an editor type and, when the editor closes, turns that type
// back into flags. EditorOkAllowed decides from the same type whether the input is complete, and
// cleans a program target with TrimUnquote first. The length functions count what a name or text
// takes once stored, and FitStoredName cuts a name by that same count. The colour functions fill
// the sixteen custom places of the colour dialog with colours it does not already offer. The
// functions here keep no state between calls; they work on what the caller passes in.
int EditorTypeOfSlot(const ShortcutSlot* slot, const CustomShortcut* record) {
    if (!slot) return EDITOR_TYPE_NONE;
    uint32_t flags = slot->flags;
    // The order of the tests decides when several flags are set: text or reading aloud wins over
    // run, run over pad, and pad over switch.
    if (flags & (SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD)) return EDITOR_TYPE_TEXT;
    if (flags & SHORTCUT_RUN) return EDITOR_TYPE_PROGRAM;
    if (flags & SHORTCUT_PAD) {
        // A pad slot without a record counts as vJoy, as does a kind below 17. Kinds 17 to 20 give
        // X360, and 21 and above Titan One.
        if (!record || record->pad.kind < 17) return EDITOR_TYPE_VJOY;
        return record->pad.kind >= 21 ? EDITOR_TYPE_TITAN_ONE : EDITOR_TYPE_X360;
    }
    if (flags & SHORTCUT_SWITCH) return EDITOR_TYPE_SWITCH;
    return EDITOR_TYPE_KEYS;
}

// Drops the modifier that the main key itself stands for, so that Left Shift with Shift and Ctrl
// keeps only Ctrl. Right Alt drops AltGr and leaves Alt alone.
uint32_t ModifiersWithoutKey(uint32_t modifiers, int vk) {
    switch (vk) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return modifiers & ~SHORTCUT_SHIFT;
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return modifiers & ~SHORTCUT_CTRL;
    case VK_MENU: case VK_LMENU: return modifiers & ~SHORTCUT_ALT;
    case VK_LWIN: case VK_RWIN: return modifiers & ~SHORTCUT_WIN;
    case VK_RMENU: return modifiers & ~SHORTCUT_ALTGR;
    default: return modifiers;
    }
}

// Packs the usable extra keys to the front of out and leaves zeros behind them. With vk 65 and
// selected 66, 65, 66 the result is 66, 0, 0. The two arrays must be separate, because out is
// cleared before selected is read.
void PickExtraKeys(int vk, const int selected[3], int out[3]) {
    int count = 0;
    out[0] = out[1] = out[2] = 0;
    for (int i = 0; i < 3; ++i) {
        int key = selected[i];
        if (key <= 0 || key == vk) continue;
        bool taken = false;
        for (int j = 0; j < count; ++j) taken = taken || out[j] == key;
        if (!taken) out[count++] = key;
    }
}

// Builds the flags afresh from the modifiers; old matters only for the switch type, whose bits
// under 0xF80000 are carried over unchanged.
uint32_t EditorSlotFlags(int type, uint32_t modifiers, bool typeText, bool readAloud, uint32_t old) {
    uint32_t flags = modifiers | SHORTCUT_CUSTOM;
    switch (type) {
    case EDITOR_TYPE_TEXT:
        flags &= ~0xE00000u;
        flags = typeText ? flags | SHORTCUT_TYPE_TEXT : flags & ~SHORTCUT_TYPE_TEXT;
        flags = readAloud ? flags | SHORTCUT_READ_ALOUD : flags & ~SHORTCUT_READ_ALOUD;
        return flags;
    // This mask is 0xF80000 without 0x200000, and the pad mask below is 0xF80000 without 0x400000.
    // Each removes the bits of the other types before its own flag is set.
    case EDITOR_TYPE_PROGRAM: return (flags & ~0xD80000u) | SHORTCUT_RUN;
    case EDITOR_TYPE_VJOY:
    case EDITOR_TYPE_X360:
    case EDITOR_TYPE_TITAN_ONE: return (flags & ~0xB80000u) | SHORTCUT_PAD;
    case EDITOR_TYPE_SWITCH: return (flags & ~0xF80000u) | (old & 0xF80000u);
    default: return flags & ~0xF80000u;
    }
}

// Gives 2 when sec is set, even if times is set too, then 1 for times and 0 for neither or for no
// slot.
int ActionModeOfSlot(const ShortcutSlot* slot) {
    if (!slot) return 0;
    if (slot->sec) return 2;
    return slot->times ? 1 : 0;
}

// Writes values that ActionModeOfSlot reads back as the same mode. A times of 3 reads as mode 1
// and returns from here as 255, so the exact number does not survive the round trip.
void SlotTimesOfMode(int mode, uint8_t* times, uint8_t* sec) {
    *times = mode == 1 ? 255 : 0;
    *sec = mode == 2 ? 255 : 0;
}

void TrimUnquote(const wchar_t* text, wchar_t* out, size_t count) {
    if (!out || !count) return;
    out[0] = 0;
    if (!text) return;
    // Text that does not fit is cut to count - 1 characters instead of raising a runtime error.
    wcsncpy_s(out, count, text, _TRUNCATE);
    TrimBlanks(out);
    size_t length = wcslen(out);
    // The length test keeps a lone quote from being taken as both the opening and the closing one.
    if (length >= 2 && out[0] == L'"' && out[length - 1] == L'"') {
        out[length - 1] = 0;
        // Moving length - 1 characters takes the new terminator along: a quoted "a b" has length
        // 5, and the four characters moved are a, blank, b and the zero.
        wmemmove(out, out + 1, length - 1);
        TrimBlanks(out);
    }
}

bool EditorOkAllowed(const EditorOkState& state) {
    if (!state.name || IsBlankText(state.name)) return false;
    switch (state.type) {
    case EDITOR_TYPE_KEYS: return state.keySelected;
    // Blanks alone are enough for a text, whereas a program target must still hold something after
    // trimming; a bare pair of quotes is refused.
    case EDITOR_TYPE_TEXT: return state.text && state.text[0];
    case EDITOR_TYPE_PROGRAM: {
        wchar_t target[260];
        TrimUnquote(state.target, target, 260);
        return target[0] != 0;
    }
    case EDITOR_TYPE_VJOY:
    case EDITOR_TYPE_X360:
    case EDITOR_TYPE_TITAN_ONE: return state.padSelected;
    case EDITOR_TYPE_SWITCH: return state.switchReady;
    default: return false;
    }
}

// An ampersand counts as two, so A&B has a stored length of 4. Null gives 0.
int StoredNameLength(const wchar_t* name) {
    int length = 0;
    for (const wchar_t* p = name; p && *p; ++p) length += *p == L'&' ? 2 : 1;
    return length;
}

// Backslashes and the control characters 7 to 13 count as two, the length of a two-character
// escape: C:\a counts as 5.
int StoredTextLength(const wchar_t* text) {
    int length = 0;
    for (const wchar_t* p = text; p && *p; ++p) length += (*p >= 7 && *p <= 13) || *p == L'\\' ? 2 : 1;
    return length;
}

// Cuts the name in place at the last whole character that fits within kStoredNameLimit. An
// ampersand that would need one place too many is dropped along with everything after it.
void FitStoredName(wchar_t* name) {
    if (!name) return;
    int length = 0;
    for (wchar_t* p = name; *p; ++p) {
        int step = *p == L'&' ? 2 : 1;
        // A surrogate pair is one character: keep or cut both halves.
        if (IS_HIGH_SURROGATE(*p) && IS_LOW_SURROGATE(p[1])) step = 2;
        if (length + step > kStoredNameLimit) {
            *p = 0;
            return;
        }
        length += step;
        // The loop itself steps over one unit, so the low half of a pair is skipped here.
        if (step == 2 && *p != L'&') ++p;
    }
}

namespace {
const COLORREF kBasicColors[48] = {
    0x8080FF, 0x80FFFF, 0x80FF80, 0x80FF00, 0xFFFF80, 0xFF8000, 0xC080FF, 0xFF80FF,
    0x0000FF, 0x00FFFF, 0x00FF80, 0x40FF00, 0xFFFF00, 0xC08000, 0xC08080, 0xFF00FF,
    0x404080, 0x4080FF, 0x00FF00, 0x808000, 0x804000, 0xFF8080, 0x400080, 0x8000FF,
    0x000080, 0x0080FF, 0x008000, 0x408000, 0xFF0000, 0xA00000, 0x800080, 0xFF0080,
    0x000040, 0x004080, 0x004000, 0x404000, 0x800000, 0x400000, 0x400040, 0x800040,
    0x000000, 0x008080, 0x408080, 0x808080, 0x808040, 0xC0C0C0, 0x400040, 0xFFFFFF,
};
}  // namespace

// The top byte is masked off first because stored shortcut colours carry a marker there, while the
// table entries have none.
bool IsBasicDialogColor(COLORREF color) {
    color &= 0xFFFFFF;
    for (COLORREF basic : kBasicColors)
        if (basic == color) return true;
    return false;
}

// White marks a free place in custom. It can serve as that mark because white is a basic colour
// and so is never added itself.
void AddCustomColor(COLORREF color, COLORREF custom[16], bool force) {
    color &= 0xFFFFFF;
    if (!custom || IsBasicDialogColor(color)) return;
    // The whole array is searched for a duplicate before a free place is taken.
    for (int i = 0; i < 16; ++i)
        if ((custom[i] & 0xFFFFFF) == color) return;
    for (int i = 0; i < 16; ++i)
        if ((custom[i] & 0xFFFFFF) == 0xFFFFFF) {
            custom[i] = color;
            return;
        }
    // With all sixteen places used, a forced colour replaces the last one and an unforced colour
    // is dropped.
    if (force) custom[15] = color;
}
