// Display texts of shortcuts and keys: what buttons, tooltips, menus and lists
// show for a slot or a bare key combination, in the user's UI language.
#include "actions/actions_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "voice/voice.h"
#include <shlwapi.h>
#include <cwchar>
#include <cwctype>

namespace {

// Chooses what a slot is known by and writes it into the caller's buffer, cut to fit.
// FormatShortcutName branches on the slot's flags: a command is replaced by its hotkey, a text,
// program, controller output or switch shows its own content, a profile slot its hotkey or name,
// and the rest goes to FormatKeyComboName. That one asks the system for each key's name first and
// falls back on a fixed table. AppendShortcutKeyText adds the result to a label in brackets. A
// false return from it means nothing was added and the label is unchanged.
void Append(wchar_t* out, unsigned count, const wchar_t* text) {
    size_t used = wcslen(out);
    // A full buffer is left as it is: with a count of 260, 259 characters leave room only for the
    // closing null.
    if (used + 1 >= count) return;
    wcsncat_s(out, count, text, _TRUNCATE);
}

void AppendString(wchar_t* out, unsigned count, UINT id) {
    wchar_t text[260];
    LoadUiString(id, text, 260);
    Append(out, count, text);
}

// A "+" or "-" key behind a modifier "+" would read as "++": the trailing
// "+" becomes a blank first.
void AppendSignKey(wchar_t* out, unsigned count, const wchar_t* sign) {
    size_t used = wcslen(out);
    // "Ctrl+" followed by the plus key thus becomes "Ctrl +". At the start of the text the sign
    // stands alone.
    if (used && out[used - 1] == L'+') out[used - 1] = L' ';
    Append(out, count, sign);
}

// Works in place: the write position never passes the read position. U+00AD is only a hint where a
// word may be broken.
void RemoveSoftHyphens(wchar_t* text) {
    wchar_t* to = text;
    for (const wchar_t* from = text; *from; ++from)
        if (*from != 0x00AD) *to++ = *from;
    *to = 0;
}

// Shift, Ctrl and Alt in their general form (16 to 18), the Windows keys (91, 92) and the left and
// right forms (160 to 165).
bool IsModifierKey(int vk) { return (vk >= 16 && vk <= 18) || vk == 91 || vk == 92 || (vk >= 160 && vk <= 165); }

// Keys that are named from the table whatever the layout. Arrows are among them because
// SystemKeyName passes no extended-key flag, and without it their scan codes stand for keys of the
// number pad.
bool IsNeverSystemNamed(int vk) {
    return vk == 12 || (vk >= 16 && vk <= 18) || (vk >= 33 && vk <= 40) || (vk >= 44 && vk <= 46) || vk == 91 ||
           vk == 92 || vk == 106 || vk == 107 || vk == 109 || vk == 110 || vk == 144 || (vk >= 160 && vk <= 165) ||
           (vk >= 172 && vk <= 179) || vk == 183;
}

// Asks Windows for the key's name. False sends the caller to AppendTableName, which has some text
// for every code but 0.
bool SystemKeyName(int vk, LANGID ui, LANGID layout, wchar_t* name, int count) {
    name[0] = 0;
    if (vk <= 0 || vk > 255 || IsNeverSystemNamed(vk)) return false;
    UINT scanVk = static_cast<UINT>(vk);
    if (vk == 21 || vk == 25) {
        // These two codes get a system name only when both the UI and the layout are Japanese.
        // Their scan codes are then looked up through 0xF2 and 0xF3.
        if (PRIMARYLANGID(ui) != LANG_JAPANESE) return false;
        if (layout != MAKELANGID(LANG_JAPANESE, SUBLANGID(ui))) return false;
        scanVk = vk == 21 ? 0xF2 : 0xF3;
    } else if (!((vk >= 186 && vk <= 192) || (vk >= 219 && vk <= 222)) && layout != ui) {
        // System names come in the language of the keyboard layout, so they are used only when
        // that is the UI language. The punctuation keys 186 to 192 and 219 to 222 are exempt,
        // since what they type depends on the layout.
        return false;
    }
    // MapVirtualKeyW works with the calling thread's layout, so the layout argument should be that
    // thread's language, as FormatShortcutName passes it. Zero means that the key has no scan code
    // there.
    UINT scan = MapVirtualKeyW(scanVk, MAPVK_VK_TO_VSC);
    if (!scan) return false;
    // GetKeyNameTextW expects the scan code in bits 16 to 23, as in a key message.
    if (GetKeyNameTextW(static_cast<LONG>(scan << 16), name, count) <= 0) return false;
    ReshapeSystemKeyName(name, ui);
    return name[0] != 0;
}

// afterModifier: a modifier's name stands before the key in the text.
void AppendTableName(int vk, LANGID ui, bool afterModifier, wchar_t* out, unsigned count) {
    wchar_t text[260] = {};
    const WORD primary = PRIMARYLANGID(ui);
    // Cases that set this leave the switch by "break" to reach the clean-up at the end; the others
    // return at once.
    bool stripSoftHyphens = false;
    switch (vk) {
        // No key adds no text, so a combination of modifiers alone keeps its closing "+".
        case 0: return;
        case 1: AppendString(out, count, 669); return;
        case 2: AppendString(out, count, 670); return;
        case 4: AppendString(out, count, 671); return;
        // String 289 is the name that the Ctrl modifier gets too, so this reads as Ctrl+Break.
        case 3: AppendString(out, count, 289); Append(out, count, L"+Break"); return;
        case 5: case 6: {
            wchar_t format[260];
            LoadUiString(555, format, 260);
            // With no translated format, an English one gives "X1 button" or "X2 button".
            if (!format[0]) wcscpy_s(format, L"%s button");
            // The format holds one %s: pass the X name through it.
            wchar_t* at = wcsstr(format, L"%s");
            if (at) {
                *at = 0;
                swprintf(text, 260, L"%ls%ls%ls", format, vk == 5 ? L"X1" : L"X2", at + 2);
            }
            Append(out, count, text);
            return;
        }
        case 8: Append(out, count, L"Backspace"); return;
        case 9: Append(out, count, L"Tab"); return;
        case 12: case 254: Append(out, count, L"Clear"); return;
        case 13: case 108: Append(out, count, L"Enter"); return;
        case 16: case 160: case 161: AppendString(out, count, 291); return;
        case 17: case 162: case 163: AppendString(out, count, 289); return;
        case 18: case 164: AppendString(out, count, 290); return;
        case 165: AppendString(out, count, 345); return;
        case 19: AppendString(out, count, 408); return;
        case 20: Append(out, count, L"Caps Lock"); return;
        case 21:
            // Japanese and Korean keyboards share this code for different keys. A UI in neither
            // language shows both names.
            Append(out, count, primary == LANG_JAPANESE ? L"Kana" : primary == LANG_KOREAN ? L"Hangul" : L"Kana/Hangul");
            return;
        case 23: Append(out, count, L"Junja"); return;
        case 24: Append(out, count, L"Final"); return;
        case 25:
            Append(out, count, primary == LANG_JAPANESE ? L"Kanji" : primary == LANG_KOREAN ? L"Hanja" : L"Kanji/Hanja");
            return;
        case 27: Append(out, count, L"Esc"); return;
        case 28: Append(out, count, L"Convert"); return;
        case 29: Append(out, count, L"Nonconvert"); return;
        case 30: Append(out, count, L"Accept"); return;
        case 31: Append(out, count, L"Mode Change"); return;
        case 32: Append(out, count, L"Space"); return;
        case 33: AppendString(out, count, 409); return;
        case 34: AppendString(out, count, 410); return;
        case 35: AppendString(out, count, 411); return;
        case 36: AppendString(out, count, 412); return;
        case 37: case 38: case 39: case 40: {
            // Ordered by key code: left, up, right, down. Code 37 takes the first entry.
            static const UINT kIds[] = {286, 284, 287, 285};
            LoadUiString(kIds[vk - 37], text, 260);
            // In Finnish the arrow names are written small when they follow a modifier.
            if (primary == LANG_FINNISH && afterModifier)
                for (wchar_t* c = text; *c; ++c) *c = static_cast<wchar_t>(towlower(*c));
            Append(out, count, text);
            return;
        }
        case 41: Append(out, count, L"Select"); return;
        case 42: Append(out, count, L"Print"); return;
        case 43: Append(out, count, L"Execute"); return;
        case 44: AppendString(out, count, 413); return;
        case 45: AppendString(out, count, 414); return;
        case 46: AppendString(out, count, 415); return;
        case 47: Append(out, count, L"Help"); return;
        case 91: case 92: AppendString(out, count, 288); return;
        case 93: AppendString(out, count, 322); stripSoftHyphens = true; break;
        case 95: AppendString(out, count, 366); stripSoftHyphens = true; break;
        case 106: Append(out, count, L"*"); return;
        case 107: AppendSignKey(out, count, L"+"); return;
        case 109: AppendSignKey(out, count, L"-"); return;
        case 110: case 190: Append(out, count, L"."); return;
        case 111: case 191: Append(out, count, L"/"); return;
        case 144: AppendString(out, count, 416); return;
        case 145: Append(out, count, L"Scroll Lock"); return;
        case 166: Append(out, count, L"Browser Back"); return;
        case 167: Append(out, count, L"Browser Forward"); return;
        case 168: Append(out, count, L"Browser Refresh"); return;
        case 169: Append(out, count, L"Browser Stop"); return;
        case 170: Append(out, count, L"Browser Search"); return;
        case 171: Append(out, count, L"Browser Favorites"); return;
        case 172:
            LoadUiString(320, text, 260);
            for (wchar_t* c = text; *c; ++c)
                if (*c == 0x2010) *c = L'-';
            Append(out, count, text);
            stripSoftHyphens = true;
            break;
        case 173: AppendString(out, count, 258); return;
        case 174: AppendString(out, count, 260); stripSoftHyphens = true; break;
        case 175: AppendString(out, count, 259); stripSoftHyphens = true; break;
        case 176: AppendString(out, count, 267); return;
        case 177: AppendString(out, count, 268); return;
        case 178: AppendString(out, count, 266); return;
        case 179: AppendString(out, count, 265); return;
        case 180: AppendString(out, count, 321); return;
        case 181: Append(out, count, L"Select Media"); return;
        case 182: Append(out, count, L"Start Application 1"); return;
        case 183: Append(out, count, L"Start Application 2"); return;
        case 186: Append(out, count, L";"); return;
        case 187: Append(out, count, L"+"); return;
        case 188: Append(out, count, L","); return;
        case 189: Append(out, count, L"-"); return;
        case 192: Append(out, count, L"~"); return;
        case 219: Append(out, count, L"["); return;
        case 220: Append(out, count, L"\\"); return;
        case 221: Append(out, count, L"]"); return;
        case 222: Append(out, count, L"'"); return;
        case 229: Append(out, count, L"Process"); return;
        case 246: Append(out, count, L"Attn"); return;
        case 247: Append(out, count, L"CrSel"); return;
        case 248: Append(out, count, L"ExSel"); return;
        case 249: Append(out, count, L"Erase EOF"); return;
        case 250: Append(out, count, L"Play"); return;
        case 251: Append(out, count, L"Zoom"); return;
        case 253: Append(out, count, L"PA1"); return;
        case 256: AppendString(out, count, 346); stripSoftHyphens = true; break;
        case 257: AppendString(out, count, 347); stripSoftHyphens = true; break;
        case 258: AppendString(out, count, 365); return;
        case 259: AppendString(out, count, 480); stripSoftHyphens = true; break;
        case kProfileSlotKey: {
            wchar_t raw[260];
            LoadUiString(490, raw, 260);
            // Drop a trailing "(&X)" mnemonic, then every "&".
            size_t n = wcslen(raw);
            // In "Name (&P)" the last four characters are the mnemonic, so the text is cut at the
            // bracket. The blank left behind goes with TrimBlanks.
            if (n >= 4 && raw[n - 1] == L')' && raw[n - 3] == L'&' && raw[n - 4] == L'(') raw[n - 4] = 0;
            RemoveAmpersands(raw, text, 260);
            TrimBlanks(text);
            Append(out, count, text);
            return;
        }
        default:
            // The codes of digits and letters equal their ASCII characters. Further down, 96 gives
            // "Num 0", 112 gives "F1" and 135 gives "F24"; a code without a name shows its number.
            if ((vk >= 48 && vk <= 57) || (vk >= 65 && vk <= 90)) swprintf(text, 260, L"%c", vk);
            else if (vk >= 96 && vk <= 105) swprintf(text, 260, L"Num %u", vk - 96);
            else if (vk >= 112 && vk <= 135) swprintf(text, 260, L"F%u", vk - 111);
            else swprintf(text, 260, L"Key %u", vk);
            Append(out, count, text);
            return;
    }
    // Cleans the whole text built so far, not just the name added last.
    if (stripSoftHyphens) RemoveSoftHyphens(out);
}

bool IsProfileSlotPointer(const ShortcutSlot* slot) {
    // The test is on the address, so a copy of a profile slot outside the table does not count as
    // one.
    return slot >= g_ShortcutSlots + kFirstProfileSlot && slot < g_ShortcutSlots + kShortcutSlotCount;
}

}  // namespace

// Turns the capitals of system key names into title case in place: "NUM LOCK" becomes "Num Lock".
// The first character is kept, and Italian names and those shorter than two characters stay
// untouched.
void ReshapeSystemKeyName(wchar_t* name, LANGID ui) {
    if (wcslen(name) < 2 || PRIMARYLANGID(ui) == LANG_ITALIAN) return;
    const bool french = PRIMARYLANGID(ui) == LANG_FRENCH;
    for (wchar_t* c = name + 1; *c; ++c) *c = static_cast<wchar_t>(towlower(*c));
    for (wchar_t* c = name + 1; *c; ++c) {
        wchar_t before = c[-1];
        // A new word starts after a bracket, a blank or a hyphen, but in French the part after a
        // hyphen stays small.
        if (before == L'(' || before == L' ' || (before == L'-' && !french)) *c = static_cast<wchar_t>(towupper(*c));
    }
}

// Writes modifiers, then up to four keys, into a local text first. The caller's buffer is written
// only on success, and a longer name is cut to its size.
bool FormatKeyComboName(const ShortcutSlot* slot, LANGID ui, LANGID layout, wchar_t* out, unsigned count) {
    if (!slot || !out || !count) return false;
    wchar_t text[520] = {};
    struct Modifier {
        uint32_t bit;
        UINT id;
    };
    // The table order is the display order, whatever order the flags have: Win, Ctrl, Alt, AltGr,
    // Shift.
    static const Modifier kModifiers[] = {{SHORTCUT_WIN, 288}, {SHORTCUT_CTRL, 289}, {SHORTCUT_ALT, 290},
                                          {SHORTCUT_ALTGR, 345}, {SHORTCUT_SHIFT, 291}};
    bool any = false;
    for (const Modifier& m : kModifiers) {
        if (!(slot->flags & m.bit)) continue;
        if (any) Append(text, 520, L"+");
        AppendString(text, 520, m.id);
        any = true;
    }
    if (any) Append(text, 520, L"+");
    const int keys[] = {slot->vk, slot->key2, slot->key3, slot->key4};
    bool afterModifier = any;
    for (int i = 0; i < 4; ++i) {
        int vk = keys[i];
        if (i > 0) {
            if (!vk) continue;
            size_t used = wcslen(text);
            // After a "+", be it a modifier's joiner or the plus key itself, a blank joins the
            // next key, so that "++" does not arise.
            Append(text, 520, used && text[used - 1] == L'+' ? L" " : L"+");
        }
        wchar_t name[260];
        if (SystemKeyName(vk, ui, layout, name, 260)) Append(text, 520, name);
        else AppendTableName(vk, ui, afterModifier, text, 520);
        // Once a modifier has been named, by flag or as a key of its own, this stays true for all
        // later keys.
        afterModifier = afterModifier || IsModifierKey(vk);
    }
    if (!text[0]) return false;
    wcsncpy_s(out, count, text, _TRUNCATE);
    return true;
}

// The order of the tests matters: the flags of special slots are checked first, because their key
// fields may hold other data, such as a Bluetooth address or a profile number.
bool FormatShortcutName(const ShortcutSlot* slot, wchar_t* out, unsigned count) {
    if (!slot || !out || !count) return false;
    if (slot->flags & SHORTCUT_COMMAND) {
        const CommandHotkey* hotkey = GetShortcutHotkey(slot);
        if (!hotkey || !hotkey->vk) return false;
        // The hotkey is put into a temporary slot and formatted by the same function. Without a
        // hotkey, the command has no text.
        ShortcutSlot keys = {};
        keys.flags = static_cast<uint32_t>(hotkey->modifiers);
        keys.vk = hotkey->vk;
        return FormatShortcutName(&keys, out, count);
    }
    if (slot->flags & (SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD | SHORTCUT_RUN | SHORTCUT_PAD | SHORTCUT_SWITCH)) {
        const CustomShortcut* record = GetCustomShortcutOfSlot(slot);
        if (slot->flags & SHORTCUT_SWITCH) {
            // key2 holds the upper 32 bits and key3 the lower. Going through uint32_t keeps a
            // negative key3 from filling the upper half with its sign. No custom record is needed
            // for this, so it comes before the null check.
            uint64_t address = (static_cast<uint64_t>(static_cast<uint32_t>(slot->key2)) << 32) |
                               static_cast<uint32_t>(slot->key3);
            return FormatBluetoothAddress(address, out, count) > 0;
        }
        if (!record) return false;
        // An empty text, program or profile has nothing to show: callers
        // then leave their label alone instead of adding "()".
        if (slot->flags & (SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD)) {
            wcsncpy_s(out, count, record->text, _TRUNCATE);
            return out[0] != 0;
        }
        if (slot->flags & SHORTCUT_RUN) {
            // A web address is shown by its host name alone, a program by its file name:
            // "C:\Tools\app.exe" gives "app.exe".
            if (PathIsURLW(record->appPath)) {
                wchar_t host[260];
                DWORD size = 260;
                if (FAILED(UrlGetPartW(record->appPath, host, &size, URL_PART_HOSTNAME, 0))) return false;
                wcsncpy_s(out, count, host, _TRUNCATE);
            } else {
                wcsncpy_s(out, count, PathFindFileNameW(record->appPath), _TRUNCATE);
            }
            return out[0] != 0;
        }
        return DescribeVirtualPadOutput(&record->pad, out, static_cast<int>(count), true);
    }
    if (IsProfileSlotPointer(slot)) {
        wchar_t text[260];
        // The profile's hotkey is preferred, its display name comes second. If both fail, the
        // empty text leads to false.
        if (!GetProfileHotkeyText(slot->key2, text) && !GetProfileDisplayName(slot->key2, text)) text[0] = 0;
        wcsncpy_s(out, count, text, _TRUNCATE);
        return out[0] != 0;
    }
    // A slot that is not custom gets no key text when it has two or more times or a sec value.
    // Custom slots are shown regardless.
    if (!(slot->flags & SHORTCUT_CUSTOM) && (slot->times >= 2 || slot->sec != 0)) return false;
    // Zero asks for the calling thread's layout; the low word of the handle is its language.
    HKL layout = GetKeyboardLayout(0);
    return FormatKeyComboName(slot, GetThreadUILanguage(), LOWORD(reinterpret_cast<ULONG_PTR>(layout)), out, count);
}

// Expects a label buffer of MAX_PATH characters, since the appends below count on that size. An
// empty text returns false and leaves the label alone.
bool AppendParenthesizedText(wchar_t* label, const wchar_t* text, bool shorten) {
    if (!label || !text || !text[0]) return false;
    const LANGID ui = GetThreadUILanguage();
    if (g_RtlLayout) Append(label, MAX_PATH, L"\x061C");
    // The range covers sublanguage 2, Simplified Chinese: 0x0804 shifted right by 10 bits gives 2.
    // It and Korean put no blank before the bracket.
    const bool simplifiedChinese = PRIMARYLANGID(ui) == LANG_CHINESE && ui >= 0x0800 && ui <= 0x0BFF;
    if (PRIMARYLANGID(ui) != LANG_KOREAN && !simplifiedChinese) Append(label, MAX_PATH, L" ");
    Append(label, MAX_PATH, L"(");
    // Texts of up to 20 characters stay whole. A longer one keeps 17 and gets three dots, which
    // makes 20 again.
    if (shorten && wcslen(text) > 20) {
        wchar_t cut[21];
        wcsncpy_s(cut, text, 17);
        Append(label, MAX_PATH, cut);
        Append(label, MAX_PATH, L"...");
    } else {
        Append(label, MAX_PATH, text);
    }
    Append(label, MAX_PATH, L")");
    return true;
}

bool AppendShortcutKeyText(wchar_t* label, int slot, bool singleLine, bool shorten) {
    if (!label || slot < 0 || slot >= kShortcutSlotCount) return false;
    wchar_t text[MAX_PATH] = {};
    if (slot >= kFirstProfileSlot) {
        // A profile on the bar takes the first free pool entry, whatever its
        // number: the entry names its profile in key2, as for the caption.
        if (!GetProfileHotkeyText(g_ShortcutSlots[slot].key2, text)) return false;
    } else {
        const ShortcutSlot* s = &g_ShortcutSlots[slot];
        if (!FormatShortcutName(s, text, MAX_PATH)) return false;
        if (s->flags & SHORTCUT_READ_ALOUD) {
            const wchar_t* start = text;
            while (*start == L' ' || *start == L'\t') ++start;
            // A text to be read aloud that opens with "<" and a visible character is taken as
            // markup and reduced to its plain text. If GetXmlText fails, the raw text stays.
            if (start[0] == L'<' && start[1] > 32) {
                wchar_t plain[MAX_PATH];
                if (SUCCEEDED(GetXmlText(text, plain))) wcscpy_s(text, plain);
            }
        }
    }
    if (singleLine) {
        wchar_t flat[MAX_PATH];
        size_t n = 0;
        for (const wchar_t* c = text; *c && n + 1 < MAX_PATH; ++c) {
            // Line ends become one blank, and none at the start; other control characters, tabs
            // included, are dropped. "one", a carriage return, two line feeds and "two" give "one
            // two".
            if (*c == L'\n') {
                if (n && flat[n - 1] != L' ') flat[n++] = L' ';
            } else if (*c >= 32) {
                flat[n++] = *c;
            }
        }
        flat[n] = 0;
        wcscpy_s(text, flat);
    }
    // A text equal to the label would only repeat it as "Name (Name)".
    if (!text[0] || wcscmp(text, label) == 0) return false;
    return AppendParenthesizedText(label, text, shorten);
}

// The modifier field must be exactly the command flag; with any other bit set the result is 0. The
// decoded slot is read only after the conversion succeeded, as it is not initialised here.
int GetCommandLetterType(const KeyCombo* keys) {
    if (!keys || keys->mods != static_cast<int32_t>(SHORTCUT_COMMAND)) return 0;
    ShortcutSlot decoded;
    return BuiltinCommandToStringId(keys, &decoded) ? decoded.type : 0;
}
