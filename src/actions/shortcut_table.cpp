// The 220-slot shortcut table, the custom-shortcut records that belong to its
// slots 100-199, and the tests the executor and the buttons ask of a slot.
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include <cstdlib>

// Works out what a shortcut slot is and how it behaves from its position in one fixed array, its
// flag bits and its type number. Position gives the category, and a slot pointer is turned back
// into an index to reach the custom record, so record and profile lookups need a pointer into this
// array, not a copy. With zero flags the type number decides hold and repeat; otherwise the custom
// fields do. Custom records are allocated on request and stay until FreeCustomShortcuts.
ShortcutSlot g_ShortcutSlots[kShortcutSlotCount] = {};
CustomShortcut* g_CustomShortcuts[kCustomShortcutCount] = {};

int GetShortcutCategory(int slot) {
    if (slot >= 0 && slot < kFirstCustomSlot) return 0;
    if (slot >= kFirstCustomSlot && slot < kFirstProfileSlot) return 1;
    if (slot >= kFirstProfileSlot && slot < kShortcutSlotCount) return 2;
    return -1;
}

CustomShortcut* GetCustomShortcut(int slot, bool create) {
    if (GetShortcutCategory(slot) != 1) return nullptr;
    // The reference binds to the table entry itself, so a new record is kept for later calls; slot
    // 100 uses entry 0 and slot 199 entry 99. A failed calloc leaves null, which callers must
    // test.
    CustomShortcut*& record = g_CustomShortcuts[slot - kFirstCustomSlot];
    if (!record && create) record = static_cast<CustomShortcut*>(calloc(1, sizeof(CustomShortcut)));
    return record;
}

CustomShortcut* GetCustomShortcutOfSlot(const ShortcutSlot* slot) {
    if (!slot || slot < g_ShortcutSlots || slot >= g_ShortcutSlots + kShortcutSlotCount) return nullptr;
    return GetCustomShortcut(static_cast<int>(slot - g_ShortcutSlots), false);
}

void FreeCustomShortcuts() {
    for (CustomShortcut*& record : g_CustomShortcuts) {
        free(record);
        // Clearing the entry lets a later create allocate afresh and leaves a second call nothing
        // to free.
        record = nullptr;
    }
}

namespace {
bool IsProfileSlot(const ShortcutSlot* slot) {
    return slot >= g_ShortcutSlots + kFirstProfileSlot && slot < g_ShortcutSlots + kShortcutSlotCount;
}
// A custom key or controller shortcut: custom bit, and none of command, text,
// read-aloud, run or Bluetooth switch.
bool IsCustomKeyOrPad(const ShortcutSlot* slot) { return (slot->flags & 0xBA0000u) == SHORTCUT_CUSTOM; }
}  // namespace

bool HasReleasePhase(const ShortcutSlot* slot) {
    if (!slot || (slot->flags & 0xB90000u) || IsProfileSlot(slot) || slot->vk == kProfileSlotKey) return false;
    if (slot->flags & SHORTCUT_CUSTOM) return true;
    switch (slot->type) {
        case 320: case 321: case 326: case 346: case 347: case 357: case 365: case 366:
        case 376: case 377: case 378: case 379: case 380: case 480: case 675:
            return false;
        default:
            return true;
    }
}

bool IsHoldShortcut(const ShortcutSlot* slot) {
    if (!slot) return false;
    // Nonzero flags hide the type: a custom key with type 427 and sec 0 is no hold.
    if (slot->flags) return IsCustomKeyOrPad(slot) && slot->sec != 0;
    return slot->type == 427 || slot->type == 428;
}

bool IsRepeatShortcut(const ShortcutSlot* slot) {
    if (!slot) return false;
    if (slot->flags) return IsCustomKeyOrPad(slot) && slot->times > 1;
    return slot->type == 376;
}

bool IsGazePressShortcut(const ShortcutSlot* slot) {
    if (!slot || !IsCustomKeyOrPad(slot)) return false;
    const CustomShortcut* record = GetCustomShortcutOfSlot(slot);
    return record && record->pressWhenGaze;
}

bool AreShortcutKeysReleased(const ShortcutSlot* slot) {
    if (!slot) return false;
    // The key fields can hold other data, such as the -1 in key2 of an empty profile slot, so
    // values outside 1-255 count as not down. The high bit means the key is down now.
    auto down = [](int key) { return key > 0 && key < 256 && (GetAsyncKeyState(key) & 0x8000) != 0; };
    if ((slot->flags & SHORTCUT_WIN) && down(VK_LWIN)) return false;
    if ((slot->flags & SHORTCUT_CTRL) && down(VK_LCONTROL)) return false;
    if ((slot->flags & SHORTCUT_ALT) && down(VK_LMENU)) return false;
    if ((slot->flags & SHORTCUT_ALTGR) && down(VK_RMENU)) return false;
    if ((slot->flags & SHORTCUT_SHIFT) && down(VK_LSHIFT)) return false;
    return !down(slot->vk) && !down(slot->key2) && !down(slot->key3) && !down(slot->key4);
}

void ResetProfileShortcut(ShortcutSlot* slot, int profile) {
    if (!IsProfileSlot(slot)) return;
    // The id outlives the reset. A nonzero id ties the slot to the profile in key2; zero leaves -1
    // there, which matches no profile numbered from 0 up.
    int32_t id = slot->id;
    *slot = {};
    slot->id = id;
    slot->vk = kProfileSlotKey;
    slot->glyph = kProfileGlyph;
    if (id) {
        slot->key2 = profile;
        slot->type = -1;
    } else {
        slot->key2 = -1;
    }
}

CommandHotkey* GetShortcutHotkey(const ShortcutSlot* slot) {
    if (!slot) return nullptr;
    if (slot->flags & SHORTCUT_COMMAND) {
        int entry = -1;
        switch (slot->type) {
            case 304: entry = 5; break;
            case 305: entry = 6; break;
            case 306: entry = 7; break;
            case 417: entry = 8; break;
            case 418: entry = 9; break;
            // Moving left and right swap their keys in a right-to-left layout.
            case 419: entry = g_RtlLayout ? 9 : 8; break;
            case 420: entry = g_RtlLayout ? 8 : 9; break;
            case 307: entry = 10; break;
            case 308: case 464: case 562: entry = 11; break;
            case 327: entry = 12; break;
            case 309: entry = 13; break;
            case 502: entry = 25; break;
            case 483: entry = 26; break;
            case 395: entry = 27; break;
            case 666: entry = 28; break;
            case 680: entry = 29; break;
            default: break;
        }
        return entry < 0 ? nullptr : &g_Hotkeys[entry];
    }
    // Profile slots share entry 30, so a slot answers only while its own profile is current.
    if (IsProfileSlot(slot) && slot->key2 == GetCurrentProfileNumber()) return &g_Hotkeys[30];
    return nullptr;
}

ShortcutSlot* FindCommandSlotByHotkey(int hotkey) {
    if (hotkey < 5 || hotkey > 30) return nullptr;
    int first = -1;
    // Searching down from slot 99 makes the highest slot with command 304 the start of the window;
    // if that is slot 60, the loop below tests slots 60 to 90.
    for (int j = kFirstCustomSlot - 1; j >= 0 && first < 0; --j)
        if (g_ShortcutSlots[j].type == 304 && (g_ShortcutSlots[j].flags & SHORTCUT_COMMAND)) first = j;
    if (first < 0) return nullptr;
    // Comparing entry addresses follows the right-to-left swap: hotkey 8 then finds type 417 or
    // 420, whichever comes first.
    for (int j = first; j < first + 31 && j < kShortcutSlotCount; ++j)
        if (GetShortcutHotkey(&g_ShortcutSlots[j]) == &g_Hotkeys[hotkey]) return &g_ShortcutSlots[j];
    return nullptr;
}
