// Actions and outputs: the shortcut table, the executor, virtual controllers
// and the links to the helper modules.
#pragma once
#include <windows.h>
#include <cstdint>

extern HMODULE g_BleModule;
extern volatile long g_BleCallsInFlight;
extern int g_VirtualX360Slot;
extern HMODULE g_ViGEmModule;
extern void* g_ViGEmClient;
extern void* g_ViGEmTarget;
extern HMODULE g_VXboxModule;

int ConnectVJoyIfNeeded();
int ConnectVirtualX360IfNeeded();
bool UnloadViGEm(bool freeLibrary);
bool UnloadVXbox(bool freeLibrary);
bool ReleaseVJoyDevice();
bool StopTitanOneHelper(bool waitForExit);

// A key binding: modifiers (ShortcutFlags modifier bits, or 0x10000 for a
// program command), the key and up to three further keys (0 = none).
struct KeyCombo {
    int32_t mods;
    int32_t vk;
    int32_t key2;
    int32_t key3;
    int32_t key4;
};

// One controller output in the layout of vJoy's joystick position record.
#pragma pack(push, 1)
struct VirtualPadOutput {
    uint8_t kind;           // 0-16 vJoy, 17-20 virtual Xbox 360 pad, 21+ Titan One
    uint8_t unused1[15];
    int32_t axes[9];        // X, Y, Z, RX, RY, RZ, slider, dial, wheel: 1-32768, 0 unused
    uint8_t unused2[24];
    uint32_t buttons;       // buttons 1-32
    uint32_t hats[4];       // angle x 100 + 1, 0 unused
    uint32_t buttonsHigh[3];   // buttons 33-64, 65-96, 97-128
};
#pragma pack(pop)
static_assert(sizeof(VirtualPadOutput) == 108, "VirtualPadOutput is 108 bytes");

// Sets one element of an output (the first item wins); code 0 changes nothing.
void AddPadElement(VirtualPadOutput* output, int code, int value);
// The settings text of an output; 0 on success.
int FormatPadElements(const VirtualPadOutput* output, wchar_t* out, int count);
// Applies the settings text ("code[|value]" items, up to four, then ",X" or
// ",T") to an output; false when nothing was read.
bool ParsePadElements(const wchar_t* text, VirtualPadOutput* output);

// ShortcutFlags.
enum : uint32_t {
    SHORTCUT_ALT = 0x1,
    SHORTCUT_CTRL = 0x2,
    SHORTCUT_SHIFT = 0x4,
    SHORTCUT_WIN = 0x8,
    SHORTCUT_ALTGR = 0x40000,
    SHORTCUT_COMMAND = 0x10000,
    SHORTCUT_CUSTOM = 0x20000,
    SHORTCUT_TYPE_TEXT = 0x80000,
    SHORTCUT_READ_ALOUD = 0x100000,
    SHORTCUT_RUN = 0x200000,
    SHORTCUT_PAD = 0x400000,
    SHORTCUT_SWITCH = 0x800000,
};

// One entry of the 220-slot shortcut table.
struct ShortcutSlot {
    int32_t id;        // button control id: 1010-1029 main bar, 2001-2100 separate windows, 0 none
    int32_t type;      // BuiltinActionId of a built-in slot; -1 custom or shown profile slot
    uint32_t flags;    // ShortcutFlags
    int32_t vk;        // 4096 marks a profile slot
    int32_t key2;      // profile slot: profile number (-1 unbound)
    int32_t key3;
    int32_t key4;
    uint8_t times;     // repeat count; 255 stored as -1
    uint8_t sec;       // release-after time in tenths; 255 until pressed again
    uint16_t glyph;    // icon-font code point, 0 none
};

constexpr int kShortcutSlotCount = 220;
constexpr int kFirstCustomSlot = 100;
constexpr int kFirstProfileSlot = 200;
constexpr int kCustomShortcutCount = 100;
constexpr int kFirstMainBarId = 1010;
constexpr int kMainBarButtonCount = 20;
constexpr int kFirstSeparateId = 2001;
constexpr int kProfileSlotKey = 4096;
constexpr uint16_t kProfileGlyph = 0xE77B;
extern ShortcutSlot g_ShortcutSlots[kShortcutSlotCount];

// The larger data of one custom shortcut (slot 100 + k uses record k).
struct CustomShortcut {
    wchar_t name[65];        // ampersands doubled; empty = no custom shortcut
    wchar_t text[260];
    wchar_t appPath[260];
    wchar_t appArgs[260];
    wchar_t appDir[260];
    VirtualPadOutput pad;
    uint32_t color;          // 0xFFbbggrr; top byte 0 = unset
    wchar_t iconPath[260];
    uint8_t iconOnly;
    uint8_t transparent;
    uint8_t pressWhenGaze;
    uint8_t releaseWhenLookAway;
    uint8_t heldState;       // run time only
    int32_t inputSpeed;      // click speed + 256 (251-261), 0 unset
};
extern CustomShortcut* g_CustomShortcuts[kCustomShortcutCount];

// 0 built-in (0-99), 1 custom (100-199), 2 profile switch (200-219), -1 other.
int GetShortcutCategory(int slot);
// The record of a custom slot (100-199); with create a zeroed record is made on
// first use. Null for other slots, a missing record without create, or when the
// allocation fails.
CustomShortcut* GetCustomShortcut(int slot, bool create);
CustomShortcut* GetCustomShortcutOfSlot(const ShortcutSlot* slot);
void FreeCustomShortcuts();
bool HasReleasePhase(const ShortcutSlot* slot);
bool IsHoldShortcut(const ShortcutSlot* slot);
bool IsRepeatShortcut(const ShortcutSlot* slot);
bool IsGazePressShortcut(const ShortcutSlot* slot);
bool AreShortcutKeysReleased(const ShortcutSlot* slot);
// Resets a profile slot (200-219): keeps its id; with an id it switches to
// profile, without one it is unbound.
void ResetProfileShortcut(ShortcutSlot* slot, int profile);

// The entry of g_Hotkeys that fires a slot (program commands and the current
// profile's switch slot); null for every other slot.
struct CommandHotkey;
CommandHotkey* GetShortcutHotkey(const ShortcutSlot* slot);
// The command slot fired by hot-key entry 5..30; null when none.
ShortcutSlot* FindCommandSlotByHotkey(int hotkey);

// The built-in catalogue: clears the table, fills slots 0-99, resets the
// profile slots and, when asked, gives the default main-bar buttons their ids.
bool BuildBuiltinShortcuts(bool assignMainBar);

// Paths of the on-screen keyboards.
void GetTabTipPath(wchar_t path[MAX_PATH]);
bool GetGazeSelectionPath(wchar_t path[MAX_PATH]);
