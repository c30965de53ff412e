// Actions and outputs: the shortcut table, the executor, virtual controllers
// and the links to the helper modules.
#pragma once
#include <windows.h>
#include <cstdint>

extern HMODULE g_BleModule;
extern volatile long g_BleCallsInFlight;

// ---- Controller outputs -----------------------------------------------------

// One controller output in the layout of vJoy's joystick position record:
// kind 0..16 vJoy, 17..20 virtual Xbox 360 pad, 21 and above Titan One.
enum PadAxis { PAD_X, PAD_Y, PAD_Z, PAD_RX, PAD_RY, PAD_RZ, PAD_SLIDER, PAD_DIAL, PAD_WHEEL, PAD_AXIS_COUNT };
#pragma pack(push, 1)
struct VirtualPadOutput {
    uint8_t kind;
    uint8_t unused1[15];
    int32_t axes[PAD_AXIS_COUNT];   // 1..32768, centre 16385, 0 = not used
    uint8_t unused2[24];
    uint32_t buttons;               // buttons 1..32
    uint32_t hats[4];               // angle x 100 + 1, 0 = not used
    uint32_t buttonsHigh[3];        // buttons 33..64, 65..96, 97..128
};
// The output as written into "Tavimo Joy Map" for the Titan One module.
struct JoyMapRecord {
    uint8_t head[84];               // bytes 0..83 of the output
    uint32_t flags;                 // bit 0 press, bit 1 release
    uint64_t stamp;                 // GetTickCount64 at the write
    int32_t console;                // TitanOneConsole override
    uint32_t buttons65;             // buttons 65..96
    uint32_t buttons97;             // buttons 97..128
};
#pragma pack(pop)
static_assert(sizeof(VirtualPadOutput) == 108, "VirtualPadOutput is 108 bytes");
static_assert(sizeof(JoyMapRecord) == 108, "JoyMapRecord is 108 bytes");

enum : uint8_t { PAD_KIND_X360 = 17, PAD_KIND_TITANONE = 21 };
enum : int32_t { PAD_AXIS_CENTRE = 16385, PAD_AXIS_MAX = 32768 };
enum : uint32_t { JOYMAP_PRESS = 1, JOYMAP_RELEASE = 2 };

// The button word of buttons 1 + 32 * index (index 0..3).
uint32_t* PadButtonWord(VirtualPadOutput* output, int index);
uint32_t PadButtonWord(const VirtualPadOutput* output, int index);
// 0 vJoy, 1 Xbox 360, 2 Titan One.
int PadFamily(uint8_t kind);

void AddPadElement(VirtualPadOutput* output, int code, int value);
int FormatPadElements(const VirtualPadOutput* output, wchar_t* out, int count);
// Reads the settings text into a zeroed output; false when no element was read.
bool ParsePadElements(const wchar_t* text, VirtualPadOutput* output);
bool IsPadOutputContained(const VirtualPadOutput* held, const VirtualPadOutput* next);
bool SendVirtualPadOutput(const VirtualPadOutput* output, bool press, bool release);
// How a shortcut button sends its controller output (SendVirtualPadOutput);
// a test puts its own in.
extern bool (*g_ShortcutPadSend)(const VirtualPadOutput*, bool, bool);

// One held output as the take-over rule sees it, whatever record owns it.
struct HeldPadOutput {
    const VirtualPadOutput* pad;
    bool held;             // active button / held action
    bool isPadOutput;      // the action is a controller output
    bool isGiven;          // the record of the new output itself
    bool pressOnGaze;      // buttons only: pressed only while gazed at
    int time;              // hold / release time (sec of a button), 0 = none
};
// Whether the new output takes over that held output.
bool IsTakenOver(const HeldPadOutput& held, const VirtualPadOutput* next);
// Whether the take-over also cancels the owner's action timer.
inline bool TakeOverCancelsTimer(int time) { return time >= 1 && time <= 254; }

// Taking over held outputs: every other held output of that group whose
// elements the given record's output covers loses its held state and its
// release timer; nothing is sent for it. True when any was taken over.
struct CustomShortcut;
struct GestureAction;
struct VoiceCommand;
bool ReleaseOverlappingButtonOutputs(const CustomShortcut* given);
bool ReleaseOverlappingEyeCloseOutputs(const GestureAction* given);
bool ReleaseOverlappingVoiceOutputs(const VoiceCommand* given);
bool ReleaseOverlappingExpressionOutputs(const GestureAction* given);
// The fan-out after a controller output was sent: buttons always, eye-close
// actions, voice commands and facial-expression actions while their triggers
// are in use. owner is the record that carries the output (any of the four
// kinds, or null): it is never taken over itself. These take-over routines
// run within a HeldOutputTurn (actions/held_flag.h), together with the send
// they follow.
bool ReleaseOverlappingOutputs(const VirtualPadOutput* output, const void* owner);

int ConnectVJoyIfNeeded();
int ConnectVirtualX360IfNeeded();
// A page of the settings closes whose actions may have used a virtual pad:
// a connected pad (vJoy device, Xbox 360 pad through ViGEm or vXbox) that no
// action needs any more is given back. One that is not connected stays so.
void GiveBackUnneededVirtualPads();
// A run of the program begins (the first start, an in-process restart, a
// restart that could not start a new process): the virtual pads its actions
// need are connected, ViGEm asked again even when it failed in the last run.
void StartVirtualControllers();
// Whether some action's output uses a device kind in lowKind..highKind; the
// connect routines ask it.
bool AnyActionUsesPadKind(int lowKind, int highKind);

// ---- vJoy -------------------------------------------------------------------
extern HMODULE g_VJoyModule;
extern volatile unsigned g_VJoyDevice;
extern bool g_VJoyDiscretePov;
bool FindVJoyInterfacePath(wchar_t out[MAX_PATH]);
bool IsVJoyInstalled();
bool LoadVJoy();
bool LoadVJoyFrom(const wchar_t* path);
bool AcquireVJoyDevice(unsigned device);
bool ReleaseVJoyDevice();
bool IsVJoyAcquired();
int ReadVJoyDeviceSetting();
void CALLBACK OnVJoyDeviceRemoval(BOOL removed, BOOL first, void* context);
bool SendVJoyOutput(const VirtualPadOutput* output, bool press, bool release);
void UnloadVJoy();
// The elements the acquired device offers; false (all zero) without one.
bool GetVJoyDeviceElements(bool axes[8], int* buttons, int* hats, bool* discretePov);

// ---- Virtual Xbox 360 pad ----------------------------------------------------
extern int g_VirtualX360Slot;
extern HMODULE g_ViGEmModule;
extern void* g_ViGEmClient;
extern void* g_ViGEmTarget;
extern HMODULE g_VXboxModule;
struct X360Report {
    uint16_t buttons;
    uint8_t leftTrigger;
    uint8_t rightTrigger;
    int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
int16_t PadAxisToThumb(int32_t value);
uint8_t PadAxisToTrigger(int32_t value);
uint16_t PadButtonsToX360(uint32_t buttons);
uint16_t PadHatToDpad(uint32_t hat);

bool LoadViGEm();
bool AddViGEmTarget();
bool UnloadViGEm(bool freeLibrary);
bool IsViGEmUsable();
bool IsViGEmBusInstalled();
bool SendViGEmOutput(const VirtualPadOutput* output, bool press, bool release);
void CALLBACK OnViGEmNotification(void* client, void* target, UCHAR largeMotor, UCHAR smallMotor, UCHAR ledNumber,
                                  void* userData);
extern volatile UCHAR g_ViGEmLargeMotor, g_ViGEmSmallMotor, g_ViGEmLedNumber;

// One neutral report to the pad and nothing kept: a pad that stays connected
// (across an in-process restart) keeps no element pressed that nothing would
// release any more. False when no pad of that back-end is held.
bool ClearViGEmOutput();
bool ClearVXboxOutput();
void ResetVirtualX360Pad();

bool LoadVXbox(bool plugIn);
bool UnloadVXbox(bool freeLibrary);
bool PlugInVXbox();
bool IsVXboxAvailable();
bool IsVXboxBusInstalled();
bool SendVXboxOutput(const VirtualPadOutput* output, bool press, bool release);
// The LED number (1..4) of a vGen slot, -1 when unknown; the vibration of the
// held pad as large motor << 16 | small motor, 0 when none.
int GetVXboxLedNumber(int slot);
uint32_t GetVXboxVibration();

bool IsOwnVirtualDevice(const RID_DEVICE_INFO* info);

// ---- Titan One link ----------------------------------------------------------
#define WM_TITANONE_CHECK   0x8100
#define WM_TITANONE_CONSOLE 0x8101
enum TitanOneConsole { T1_AUTO = 0, T1_PS3 = 1, T1_XBOX360 = 2, T1_PS4 = 3, T1_XBOXONE = 4, T1_SWITCH = 5 };

bool InitTitanOneLink();
bool StartTitanOneHelper();
// Starts the module if a send on this thread found none while it held the
// held-output turn (actions/held_flag.h).
void StartTitanOneHelperIfWanted();
// How the module's program is started (ShellExecuteW); a test puts its own in.
extern HINSTANCE(WINAPI* g_StartHelperProgram)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
bool IsTitanOneHelperRunning();
bool CheckTitanOneConnection(bool reconnect);
int GetTitanOneConsoleType();
bool StopTitanOneHelper(bool waitForExit);
// Writes one record into "Tavimo Joy Map" (the Titan One path of the output).
bool WriteJoyMapRecord(const VirtualPadOutput* output, bool press, bool release);
// Stores a record into the shared view so that a reader never sees a stamp
// with elements of another record: the stamp is cleared first and set last.
void StoreJoyMapRecord(JoyMapRecord* view, const JoyMapRecord& record);
// Called under the Joy map lock right after each record is stored; null in
// the shipped program. The tests time the writes with it on a clock that never
// trails, as the tick count of the stamps may.
typedef void (*JoyMapStoredHook)(const JoyMapRecord& record);
extern JoyMapStoredHook g_JoyMapStoredTestHook;
// Fills a record from an output; the flags never mix with any hat.
void BuildJoyMapRecord(const VirtualPadOutput* output, bool press, bool release, uint64_t stamp, int console,
                       JoyMapRecord* record);
// The folder tqt1.exe is started from: the x86 twin of a Program Files folder.
bool TitanOneHelperFolder(const wchar_t* ownPath, wchar_t out[MAX_PATH]);

// ---- Names -------------------------------------------------------------------
bool DescribeVirtualPadOutput(const VirtualPadOutput* output, wchar_t* out, int count, bool withValues);

// ---- Settings values read by the Titan One link ----------------------------
extern int g_T1Output;   // T1_OUTPUT: the console the module emulates, 0 automatic

void FreeCustomShortcuts();

// Zooms the magnifier lens out after the click that zoomed it in (with
// takeLock under the input-injection lock).
bool ZoomOutAfterClickZoom(bool takeLock = false);

// A key binding: modifiers (ShortcutFlags modifier bits, or 0x10000 for a
// program command), the key and up to three further keys (0 = none).
struct KeyCombo {
    int32_t mods;
    int32_t vk;
    int32_t key2;
    int32_t key3;
    int32_t key4;
};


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

// ---- Display texts of shortcuts and keys --------------------------------------
// The display text of a slot (or of a bare key combination in a temporary
// slot); false when there is nothing to show.
bool FormatShortcutName(const ShortcutSlot* slot, wchar_t* out, unsigned count);
// Appends " (text)" to a 260-character label; false for an empty text.
bool AppendParenthesizedText(wchar_t* label, const wchar_t* text, bool shorten);
// Appends the text of slot in parentheses; false when none or equal to label.
bool AppendShortcutKeyText(wchar_t* label, int slot, bool singleLine, bool shorten);

// ---- Executor -------------------------------------------------------------------
struct MainButtonSlot;
bool ExecuteShortcut(const ShortcutSlot* slot, bool press, bool release);
bool ActivateShortcutButton(MainButtonSlot* button, bool withOverlapping);
bool ToggleAccessibilityFeature(int type);
bool PerformPowerButtonAction(bool sleepButton);
bool StepMonitorBrightness(bool up);
// The Pause buttons show the pause kind g_PauseWhen names now.
void UpdatePauseButtonType();
// Performs a bare key combination through a temporary slot and button.
int RunKeyCombination(const KeyCombo* keys, bool press, bool release);

// ---- Action timers ----------------------------------------------------------------
enum ActionTimerKind {
    TIMER_KIND_BUTTON = 0,
    TIMER_KIND_EYE_CLOSE = 1,
    TIMER_KIND_VOICE = 2,
    TIMER_KIND_EXPRESSION = 3,
    TIMER_KIND_SWITCH_POLL = 16,
    TIMER_KIND_SWITCH_PRESS = 17,
    TIMER_KIND_SWITCH_RELEASE = 18,
};
bool ScheduleActionTimer(ActionTimerKind kind, int index, int ms);
bool CancelActionTimer(ActionTimerKind kind, int index);
bool NeedsActionTimers();
// The supervisor's pass: frees fired and cancelled timers; at exit every
// timer and the queue.
void SweepActionTimerSlots();
void DeleteAllActionTimers();
// Starts the Tobii gaze-selection program; false when it is missing or runs.
bool StartGazeSelection();

// ---- Bluetooth switch client ------------------------------------------------------
// Windows 10 above build 10585: the only systems with the Bluetooth LE interfaces.
bool IsBleSupportedOs();
// Loads tqble.dll from the program's folder and binds its exports; false when
// already loaded, unsupported or incomplete.
bool LoadBleModule();
// At shutdown: clears the bindings and frees the module once no call runs in
// it (a call still running after ten seconds keeps it mapped).
bool UnloadBleModule();
bool IsBluetoothLeAvailable();
bool IsPlugMiniRegion();
// Refreshes the editor's device list; the number of devices found.
int FillSwitchBotCombo(HWND combo);
// The device list of the custom-shortcut editor on screen, or null.
HWND FindSwitchListCombo();
int SendSwitchBotCommand(uint64_t address, unsigned command, unsigned passwordCheck);
// The press (17) or release (18) of a switch slot; any other phase 0.
int SendSwitchBotPressRelease(uint64_t address, int deviceWord, int phase, unsigned passwordCheck);
// The device's advertised state word with bit 8 set, 0 when not seen.
int GetSwitchBotState(uint64_t address, int deviceWord);
// "%02x:..:%02x", with direction marks in a right-to-left layout: the count
// written, -1 when out is null or too small for the whole text.
int FormatBluetoothAddress(uint64_t address, wchar_t* out, unsigned count);
uint64_t ParseBluetoothAddress(const wchar_t* text);

// ---- Bluetooth switch settings (section SWITCHBOT) ---------------------------------
// The CRC-32 of the password's bytes; 0 without text or without the system CRC.
uint32_t ComputeSwitchBotPasswordCheck(const wchar_t* password);
bool ResolveRtlComputeCrc32();
// Keeps ASCII letters and digits; true when something was dropped, with the
// caret for the filtered text.
bool FilterSwitchBotPassword(const wchar_t* text, wchar_t* out, size_t count, int caretBefore, int* caretAfter);
// The section's key of an address text: without direction marks and blanks.
bool MakeSwitchBotKey(const wchar_t* addressText, wchar_t* out, size_t count);
// The stored check value of a device (a secure-desktop instance's own first).
uint32_t ReadSwitchBotCheckValue(uint64_t address);
// A non-empty check value is stored for the device ("****" in the editor).
bool HasStoredSwitchBotPassword(const wchar_t* addressText);
// What OK stores for the selected device: "****" keeps the value, an empty
// password stores the empty text, a device without password loses its key.
// A secure-desktop instance keeps check values in memory, never in the mirror.
bool SaveSwitchBotPassword(const wchar_t* addressText, uint8_t deviceType, const wchar_t* passwordText);
void ForgetHeldSwitchBotPasswords();
struct ShortcutSlot;
void StoreSwitchShortcut(ShortcutSlot* slot, uint64_t address, int stateWord, uint32_t modifiers);
// The command kind (17 press, 18 release) of the editor's Test for a device.
int SwitchBotTestKind(int stateWord);
// The error a Test result is reported with (0 success); protect is set when a
// plain Bot turned out to have a password and the test is to run again.
DWORD SwitchBotTestError(int result, int stateWord, bool* protect);
// The program command a KeyCombo with mods 0x10000 names by its letter
// (CommandLetter); 0 when it names none.
int GetCommandLetterType(const KeyCombo* keys);
struct MainButtonSlot;
// The slot's button is the Pause button (program command 308, 464 or 562).
bool IsPauseButton(const MainButtonSlot* slot);
// Buttons pressed by the gaze (main-window button slots 11 to 133): press
// (false when already active or not a press-on-gaze shortcut), release (the
// release phase's result), and the held-by-gaze byte of the shortcut's record.
bool PressGazeShortcutButton(int slot);
bool ReleaseGazeShortcutButton(int slot);
uint8_t GetGazeButtonHeldState(int slot);
bool SetGazeButtonHeldState(int slot, uint8_t value);
// One step of the Windows Magnifier's zoom; true when the zoom changed.
bool StepMagnifierZoom(bool zoomOut, bool clickSound);
// The GazeSelection keyboard window of the Tobii apps, null when none.
HWND FindGazeSelectionKeyboard();
// The first main-bar (11-30) or separate-window (34-133) slot that is a pause
// button; -1 when none.
int FindPauseButton();
// The pause command's type for the mode and PAUSE_WHEN: 464 "Pause" in simple
// mode, else 562 "Stop mouse control" with bit 0x8000, else 308 "Stop Tavimo".
int WantedPauseCommandType(bool simpleMode, uint32_t pauseWhen);
// Retitles the pause command (its shown button, or else every built-in slot)
// after simple mode or the pause setting changed, and refreshes the Shortcuts page.
// Called on another thread, the refresh is posted to the main window
// (WM_PAUSE_TYPE_CHANGED).
void UpdatePauseButtonType();
// The Shortcuts page after the pause command's type changed: a dialog open
// over it is closed, then its lists are refilled. UI thread only.
void RefreshShortcutsPageForPauseType();
// The Magnifier and the on-screen keyboards.
bool OpenMagnifier(bool ownSettings);
bool CloseMagnifier(bool onlyIfOurs, bool restore, int waitMs);
bool CloseOwnOnScreenKeyboard();
bool CloseTouchKeyboard();
// The touch keyboard's window while it shows, null otherwise.
HWND FindTouchKeyboardWindow();
bool ShowGazeSelectionKeyboard(bool show);
// Opens or closes the chosen on-screen keyboard (its button and command).
bool ToggleOnScreenKeyboard();
bool WaitForMagnifierExit(int ms);
bool StartTabTip();
bool ToggleTouchKeyboard();
bool ClickTouchKeyboardTaskbarButton();
bool IsGazeSelectionInstalled();
