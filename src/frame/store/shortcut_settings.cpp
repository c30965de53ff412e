// The SHORTCUTS section (SHORTCUTS_SIMPLE in simple mode): which slots are
// shown as buttons, the global hot keys and the custom shortcuts. A stored
// button does not name its slot, so loading finds the slot again by comparing
// the stored key data with the freshly built catalogue.
#include "frame/store/settings.h"
#include "frame/store/settings_internal.h"
#include "frame/store/frame_internal.h"
#include <cstdlib>
#include <cwchar>

namespace {
const wchar_t* ShortcutSection() { return g_SimpleMode ? L"SHORTCUTS_SIMPLE" : L"SHORTCUTS"; }
}  // namespace

// ---- Text forms of a custom shortcut.

void NameFromFileForm(const wchar_t* stored, wchar_t out[65]) {
    // Every "&" doubled; a cut never splits a doubled pair, so the name reads
    // back the same after any number of save and load cycles.
    size_t length = 0;
    for (const wchar_t* p = stored; *p; ++p) {
        size_t need = *p == L'&' ? 2 : 1;
        if (length + need > 64) break;
        out[length++] = *p;
        if (*p == L'&') out[length++] = L'&';
    }
    out[length] = 0;
}

void NameToFileForm(const wchar_t* name, wchar_t out[520]) {
    size_t length = 0;
    out[length++] = L'"';
    for (const wchar_t* p = name; *p && length < 518; ++p) {
        if (*p == L'&') {
            if (p[1] != L'&') continue;   // a single "&" is a mnemonic mark: left out
            ++p;                          // a doubled one is written single
        }
        out[length++] = *p;
    }
    out[length++] = L'"';
    out[length] = 0;
}

void EscapeCustomText(const wchar_t* text, wchar_t out[520]) {
    static const wchar_t kLetters[] = L"abtnvfr";   // for the characters 7 to 13
    size_t length = 0;
    out[length++] = L'"';
    for (const wchar_t* p = text; *p; ++p) {
        wchar_t pair = 0;
        if (*p >= 7 && *p <= 13) pair = kLetters[*p - 7];
        if (*p == L'\\') pair = L'\\';
        size_t need = pair ? 2 : 1;
        // Room for this character (or its whole escape) and the closing quote;
        // an escape is never split, so the stored text never ends in a lone
        // backslash.
        if (length + need + 1 > 519) break;
        if (pair) {
            out[length++] = L'\\';
            out[length++] = pair;
        } else {
            out[length++] = *p;
        }
    }
    out[length++] = L'"';
    out[length] = 0;
}

void UnescapeCustomText(const wchar_t* stored, wchar_t out[260]) {
    static const wchar_t kLetters[] = L"\\abfnrtv";
    static const wchar_t kChars[] = {L'\\', 7, 8, 12, 10, 13, 9, 11};
    size_t length = 0;
    for (const wchar_t* p = stored; *p && length < 259; ++p) {
        if (*p == L'\\' && p[1]) {
            const wchar_t* hit = wcschr(kLetters, p[1]);
            if (hit) {
                out[length++] = kChars[hit - kLetters];
                ++p;
                continue;
            }
        }
        out[length++] = *p;
    }
    out[length] = 0;
}

// ---- Loading.

namespace {
void LoadCustomShortcut(const IniSection& ini, int n) {
    wchar_t key[48];
    wchar_t text[520];
    auto name = [&key, n](const wchar_t* suffix) {
        swprintf(key, 48, L"CUSTOM%d.%ls", n, suffix);
        return key;
    };
    ini.String(name(L"NAME"), L"", text, 520);
    if (!text[0]) return;
    int slotIndex = 99 + n;
    CustomShortcut* record = GetCustomShortcut(slotIndex, true);
    if (!record) return;
    NameFromFileForm(text, record->name);

    ini.String(name(L"KEY"), L"", text, 520);
    KeyCombo keys = {};
    if (!ParseKeyCombo(text, &keys)) {
        record->name[0] = 0;
        return;
    }
    ini.String(name(L"VJOY"), L"", text, 520);
    ParsePadElements(text, &record->pad);
    uint8_t times = ReadByteCount(ini.Int(name(L"TIMES"), 0), 2);
    uint8_t sec = ReadByteCount(ini.Int(name(L"SEC"), 0), 1);
    record->pressWhenGaze = ini.Int(name(L"PRESS_WHEN_GAZE"), 0) == 1;
    record->releaseWhenLookAway = ini.Int(name(L"RELEASE_WHEN_LOOK_AWAY"), 1) == 1;
    ini.String(name(L"TEXT"), L"", text, 520);
    UnescapeCustomText(text, record->text);
    struct PathKey {
        const wchar_t* suffix;
        wchar_t* target;
        bool trim;
    };
    const PathKey paths[] = {{L"APP_PATH", record->appPath, true},
                             {L"APP_ARGS", record->appArgs, false},
                             {L"APP_DIR", record->appDir, true},
                             {L"ICON_PATH", record->iconPath, true}};
    for (const PathKey& path : paths) {
        ini.String(name(path.suffix), L"", text, 520);
        if (path.trim) TrimPathValue(text);
        wcsncpy(path.target, text, 259);
        path.target[259] = 0;
    }
    ini.String(name(L"COLOR"), L"", text, 520);
    ParseColor(text, &record->color);
    record->iconOnly = ini.Int(name(L"ICON_ONLY"), 0) == 1;
    record->transparent = ini.Int(name(L"TRANSPARENT"), 0) == 1;
    int speed = ini.Int(name(L"INPUT_SPEED"), -32768);
    record->inputSpeed = speed >= -5 && speed <= 5 ? speed + 256 : 0;

    ShortcutSlot& slot = g_ShortcutSlots[slotIndex];
    slot.type = -1;
    uint32_t flags = static_cast<uint32_t>(keys.mods) | SHORTCUT_CUSTOM;
    // Kinds without data are dropped.
    if (!record->text[0]) flags &= ~(SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD);
    if (!record->appPath[0] || (flags & (SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD))) flags &= ~SHORTCUT_RUN;
    if (IsPadOutputEmpty(&record->pad) || (flags & (SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD | SHORTCUT_RUN)))
        flags &= ~SHORTCUT_PAD;
    slot.flags = flags;
    slot.vk = keys.vk;
    slot.key2 = keys.key2;
    slot.key3 = keys.key3;
    slot.key4 = keys.key4;
    slot.times = times;
    slot.sec = sec;
}

// Places the stored buttons of one pass (KEYn or SEPARATEn); returns how many
// found a slot.
int LoadButtonPass(const IniSection& ini, bool separate) {
    // The slots of each virtual key, in slot order: a stored button is
    // compared only with the slots of its own key, and still takes the first
    // that fits.
    constexpr int kKeyLists = 256;
    int first[kKeyLists];
    int next[kShortcutSlotCount];
    for (int& at : first) at = -1;
    for (int j = kShortcutSlotCount - 1; j >= 0; --j) {
        int list = g_ShortcutSlots[j].vk & (kKeyLists - 1);
        next[j] = first[list];
        first[list] = j;
    }
    int placed = 0;
    int last = separate ? kSeparateCount : kMainBarButtonCount;
    for (int n = 1; n <= last; ++n) {
        wchar_t base[32];
        wchar_t key[48];
        swprintf(base, 32, separate ? L"SEPARATE%d" : L"KEY%d", n);
        swprintf(key, 48, separate ? L"%ls.KEY" : L"%ls", base);
        wchar_t text[520];
        ini.String(key, L"", text, 520);
        KeyCombo keys = {};
        // "0,0" names no shortcut (it only marks a section written without
        // entries): it must never take an empty slot as a blank button.
        if (!ParseKeyCombo(text, &keys) || (keys.mods == 0 && keys.vk == 0)) continue;
        swprintf(key, 48, L"%ls.TIMES", base);
        uint8_t times = ReadByteCount(ini.Int(key, 0), 2);
        swprintf(key, 48, L"%ls.SEC", base);
        uint8_t sec = ReadByteCount(ini.Int(key, 0), 1);
        swprintf(key, 48, L"%ls.CUSTOM", base);
        int custom = ini.Int(key, 0);

        int found = -1;
        for (int j = first[keys.vk & (kKeyLists - 1)]; j >= 0 && found < 0; j = next[j]) {
            const ShortcutSlot& slot = g_ShortcutSlots[j];
            bool freeProfile = j >= kFirstProfileSlot && slot.key2 == -1;
            if (slot.flags != static_cast<uint32_t>(keys.mods) || slot.vk != keys.vk) continue;
            if (!freeProfile && (slot.key2 != keys.key2 || slot.key3 != keys.key3 || slot.key4 != keys.key4)) continue;
            if (times > 1 && times != slot.times) continue;
            if (sec != 0 && sec != slot.sec) continue;
            if (slot.id) continue;
            if (slot.flags & SHORTCUT_CUSTOM) {
                if (custom < 1 || custom > kCustomShortcutCount || j != 99 + custom) continue;
                const CustomShortcut* record = GetCustomShortcut(j, false);
                if (!record || !record->name[0]) continue;
            }
            found = j;
        }
        if (found < 0) continue;
        ShortcutSlot& slot = g_ShortcutSlots[found];
        if (separate) {
            if (placed >= kSeparateCount) continue;
            int x = ini.Int((swprintf(key, 48, L"%ls.X", base), key), 0);
            int y = ini.Int((swprintf(key, 48, L"%ls.Y", base), key), 0);
            int width = ini.Int((swprintf(key, 48, L"%ls.WIDTH", base), key), 0);
            int height = ini.Int((swprintf(key, 48, L"%ls.HEIGHT", base), key), 0);
            g_SeparateRects[placed] = {x, y, x + width, y + height};
            slot.id = kFirstSeparateId + placed;
        } else {
            slot.id = kFirstMainBarId + placed;
        }
        ++placed;
        if (found >= kFirstProfileSlot) {
            ResetProfileShortcut(&slot, keys.key2);
            slot.type = -1;
        }
    }
    return placed;
}
}  // namespace

namespace {
// A SHORTCUTS section that holds hot keys and nothing else was never written
// by a normal-mode save: a simple-mode save stores the pause hot key there,
// and setting a profile's switch key stores HOTKEY31 into its file. Such a
// profile never had normal-mode buttons, so it gets the default ones. A
// normal-mode save always writes a main-bar entry, even for an emptied bar.
bool HoldsOnlyHotkeys(const IniSection& ini) {
    bool hotkey = false;
    for (const IniSection::Entry& entry : ini.ordered) {
        const size_t length = wcslen(entry.key);
        if (length > 10 && _wcsnicmp(entry.key, L"HOTKEY", 6) == 0 && _wcsicmp(entry.key + length - 4, L".KEY") == 0)
            hotkey = true;
        else if (_wcsicmp(entry.key, kSectionPlaceholderKey) != 0)
            return false;
    }
    return hotkey;
}
}  // namespace

int LoadShortcutSettings(const wchar_t* file) {
    const wchar_t* section = ShortcutSection();
    bool present = IniFileHasSection(file, section);
    IniSection ini;
    if (present) ini.Load(file, section);
    const bool defaultButtons = !present || (!g_SimpleMode && HoldsOnlyHotkeys(ini));
    if (!BuildBuiltinShortcuts(defaultButtons)) return 0;
    // Records of the previous run (another profile after an in-process
    // restart) must not survive into this one: the slots were just rebuilt.
    for (CustomShortcut* record : g_CustomShortcuts)
        if (record) ZeroMemory(record, sizeof(CustomShortcut));
    if (!present) return 1;

    if (!g_SimpleMode) {
        for (int n = 1; n <= kHotkeyCount; ++n) {
            if (n >= 2 && n <= 5) continue;
            wchar_t key[32];
            wchar_t text[520];
            swprintf(key, 32, L"HOTKEY%d.KEY", n);
            ini.String(key, L"", text, 520);
            if (!wcschr(text, L',')) continue;
            int32_t items[2] = {};
            ParseIntList(text, items, 2);
            // Entry n-1 is HOTKEYn: HOTKEY31 is the last entry, the profile's own key.
            g_Hotkeys[n - 1] = {items[0], items[1]};
        }
        for (int n = 1; n <= kCustomShortcutCount; ++n) LoadCustomShortcut(ini, n);
        if (LoadButtonPass(ini, false) == 0 && !defaultButtons) g_Collapse = 0;
    }
    LoadButtonPass(ini, true);
    return 1;
}

// ---- Saving.

namespace {
// Texts of the section's entries, kept until the rewrite is done. The section
// has at most 20 + 100 buttons with 8 keys each, 31 hot keys and 100 custom
// shortcuts with 16 keys each. Keys (under 40 characters) and values (at most
// 519) are packed one after the other: a save touches only the memory its
// texts take, not room for the longest text of every entry.
constexpr size_t kMaxShortcutEntries = 120 * 8 + 31 + 100 * 16;
struct ShortcutEntryTexts {
    wchar_t texts[kMaxShortcutEntries * (40 + 520)];
    size_t used;
    IniEntry entries[kMaxShortcutEntries];
    size_t count;
};

// Copies at most capacity - 1 characters of the text into the pool.
const wchar_t* Pack(ShortcutEntryTexts& t, const wchar_t* text, size_t capacity) {
    wchar_t* out = t.texts + t.used;
    size_t length = wcsnlen(text, capacity - 1);
    wmemcpy(out, text, length);
    out[length] = 0;
    t.used += length + 1;
    return out;
}

void Add(ShortcutEntryTexts& t, const wchar_t* keyFormat, const wchar_t* base, const wchar_t* value) {
    if (t.count >= kMaxShortcutEntries) return;
    wchar_t key[40];
    swprintf(key, 40, keyFormat, base);
    const wchar_t* packedKey = Pack(t, key, 40);
    t.entries[t.count] = {packedKey, Pack(t, value, 520)};
    ++t.count;
}

void FormatByteCount(uint8_t value, wchar_t out[520]) {
    if (value == 255)
        wcscpy(out, L"-1");
    else
        swprintf(out, 520, L"%u", static_cast<unsigned>(value));
}

// Repeat count and hold time are written the same way for buttons and custom
// shortcuts, and only when they differ from a single press.
void AddRepeatAndHold(ShortcutEntryTexts& t, const wchar_t* base, const ShortcutSlot& slot, wchar_t value[520]) {
    if (slot.times > 1) {
        FormatByteCount(slot.times, value);
        Add(t, L"%ls.TIMES", base, value);
    }
    if (slot.sec) {
        FormatByteCount(slot.sec, value);
        Add(t, L"%ls.SEC", base, value);
    }
}
}  // namespace

DWORD SaveShortcutSettings(const wchar_t* file) {
    static ShortcutEntryTexts t;
    t.count = 0;
    t.used = 0;
    wchar_t value[520];

    // Custom records are written with consecutive numbers; a button names its
    // custom shortcut by that number, so a gap between records can neither
    // rebind a button to another shortcut nor drop it.
    int customNumber[kCustomShortcutCount] = {};
    int written = 0;
    for (int k = 0; k < kCustomShortcutCount; ++k)
        if (g_CustomShortcuts[k] && g_CustomShortcuts[k]->name[0]) customNumber[k] = ++written;

    bool mainBarWritten = false;
    for (int j = 0; j < kShortcutSlotCount; ++j) {
        const ShortcutSlot& slot = g_ShortcutSlots[j];
        wchar_t base[32];
        bool separate = false;
        if (slot.id >= kFirstMainBarId && slot.id < kFirstMainBarId + kMainBarButtonCount && !g_SimpleMode) {
            swprintf(base, 32, L"KEY%d", slot.id - 1009);
        } else if (slot.id >= kFirstSeparateId && slot.id < kFirstSeparateId + kSeparateCount) {
            swprintf(base, 32, L"SEPARATE%d", slot.id - 2000);
            separate = true;
        } else {
            continue;
        }
        bool custom = (slot.flags & SHORTCUT_CUSTOM) != 0;
        // A button of a custom slot without a named record shows nothing that
        // could be loaded again.
        if (custom && (GetShortcutCategory(j) != 1 || !customNumber[j - kFirstCustomSlot])) continue;
        KeyCombo keys = {static_cast<int32_t>(slot.flags), slot.vk, slot.key2, slot.key3, slot.key4};
        FormatKeyCombo(value, 520, keys);
        Add(t, separate ? L"%ls.KEY" : L"%ls", base, value);
        if (!separate) mainBarWritten = true;
        AddRepeatAndHold(t, base, slot, value);
        if (custom) {
            swprintf(value, 520, L"%d", customNumber[j - kFirstCustomSlot]);
            Add(t, L"%ls.CUSTOM", base, value);
        }
        if (separate) {
            const RECT& r = g_SeparateRects[slot.id - kFirstSeparateId];
            swprintf(value, 520, L"%d", static_cast<int>(r.left));
            Add(t, L"%ls.X", base, value);
            swprintf(value, 520, L"%d", static_cast<int>(r.top));
            Add(t, L"%ls.Y", base, value);
            swprintf(value, 520, L"%d", static_cast<int>(r.right - r.left));
            Add(t, L"%ls.WIDTH", base, value);
            swprintf(value, 520, L"%d", static_cast<int>(r.bottom - r.top));
            Add(t, L"%ls.HEIGHT", base, value);
        }
    }

    if (!g_SimpleMode) {
        // An emptied bar is stored as one entry that names no shortcut: the
        // section must not look like one that only a simple-mode save made.
        if (!mainBarWritten) Add(t, L"%ls", L"KEY1", L"0,0");
        for (int n = 1; n <= kHotkeyCount; ++n) {
            if (n >= 2 && n <= 5) continue;
            const CommandHotkey& hotkey = g_Hotkeys[n - 1];
            // A cleared pause hot key is stored as 0,0: absent would bring the
            // default back at the next start.
            if (n != 1 && !hotkey.modifiers && !hotkey.vk) continue;
            wchar_t base[32];
            swprintf(base, 32, L"HOTKEY%d", n);
            swprintf(value, 520, L"%u,%u", static_cast<unsigned>(hotkey.modifiers), static_cast<unsigned>(hotkey.vk));
            Add(t, L"%ls.KEY", base, value);
        }

        for (int k = 0; k < kCustomShortcutCount; ++k) {
            const CustomShortcut* record = g_CustomShortcuts[k];
            if (!customNumber[k]) continue;
            const ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot + k];
            wchar_t base[32];
            swprintf(base, 32, L"CUSTOM%d", customNumber[k]);
            NameToFileForm(record->name, value);
            Add(t, L"%ls.NAME", base, value);
            KeyCombo keys = {static_cast<int32_t>(slot.flags & ~SHORTCUT_CUSTOM), slot.vk, slot.key2, slot.key3,
                             slot.key4};
            FormatKeyCombo(value, 520, keys);
            Add(t, L"%ls.KEY", base, value);
            if (!IsPadOutputEmpty(&record->pad) && FormatPadElements(&record->pad, value, 520) == 0 && value[0])
                Add(t, L"%ls.VJOY", base, value);
            AddRepeatAndHold(t, base, slot, value);
            if (record->pressWhenGaze) {
                Add(t, L"%ls.PRESS_WHEN_GAZE", base, L"1");
                if (slot.times > 1 || slot.sec)
                    Add(t, L"%ls.RELEASE_WHEN_LOOK_AWAY", base, record->releaseWhenLookAway ? L"1" : L"0");
            }
            if (record->text[0]) {
                EscapeCustomText(record->text, value);
                Add(t, L"%ls.TEXT", base, value);
            }
            const struct {
                const wchar_t* key;
                const wchar_t* text;
            } paths[] = {{L"%ls.APP_PATH", record->appPath},
                         {L"%ls.APP_ARGS", record->appArgs},
                         {L"%ls.APP_DIR", record->appDir},
                         {L"%ls.ICON_PATH", record->iconPath}};
            for (const auto& path : paths) {
                if (!path.text[0]) continue;
                swprintf(value, 520, L"\"%ls\"", path.text);
                Add(t, path.key, base, value);
            }
            if (record->color >> 24) {
                swprintf(value, 520, L"%u,%u,%u", record->color & 0xFF, (record->color >> 8) & 0xFF,
                         (record->color >> 16) & 0xFF);
                Add(t, L"%ls.COLOR", base, value);
            }
            if (record->iconOnly && (record->appPath[0] || record->iconPath[0]))
                Add(t, L"%ls.ICON_ONLY", base, L"1");
            if (record->transparent) Add(t, L"%ls.TRANSPARENT", base, L"1");
            if (record->inputSpeed >= 251 && record->inputSpeed <= 261) {
                swprintf(value, 520, L"%d", record->inputSpeed - 256);
                Add(t, L"%ls.INPUT_SPEED", base, value);
            }
        }
    }
    // A profile of thousands of keys is rewritten only when something changed.
    if (IniSectionHolds(file, ShortcutSection(), t.entries, t.count)) return ERROR_SUCCESS;
    return RewriteIniSection(file, ShortcutSection(), t.entries, t.count);
}
