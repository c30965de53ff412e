// The settings store, at the bottom of the program beside the look: the
// settings files, profiles, the machine-wide mirror and every settings value.
// The values of the run itself (instance mode, screen, reading direction,
// optional system functions) are the store's too, in process_values.h.
#pragma once
#include <windows.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "actions/actions.h"

extern wchar_t g_SettingsPath[MAX_PATH];   // the current settings file

// ---------------------------------------------------------------------------
// Settings values.
//
// Every plain integer setting of section SETTINGS is described once, here:
// LoadInt and WriteSetting take the key, the defaults and the range from this
// table, and the clamp and the tests walk it, so they can never drift apart.
// LoadSettings and SaveSettings still name each row, in their fixed order;
// where SaveSettings writes a row (before or after the mirror's early return)
// is what puts it in the mirror, so keep the last column in step with it.
// Settings with irregular
// rules (click lists, window placement, pairs, colours, texts) are declared
// below the table and handled by functions named after their keys.
//
// Columns: variable, C type, INI key, initial value (what the value holds
// before any load, and what a secure-desktop instance keeps), value when the
// key is absent, load rule, low, high, written into the mirror.
//
// Load rules:
//   SETTING_CLAMP   the stored integer clamped to low … high
//   SETTING_RANGE   the stored integer when in low … high, else the absent value
//   SETTING_SWITCH1 on only when the stored integer is exactly 1
//   SETTING_SWITCH0 on when the stored integer is not 0
enum SettingRule : uint8_t { SETTING_CLAMP, SETTING_RANGE, SETTING_SWITCH1, SETTING_SWITCH0 };

#define TQ_INT_SETTINGS(X)                                                                           \
    X(g_SimpleMode, uint8_t, L"STARTUP_MODE", 0, 0, SETTING_SWITCH1, 0, 1, false)                    \
    X(g_GazeTrace, uint8_t, L"GAZE_TRACE", 0, 0, SETTING_SWITCH1, 0, 1, false)                       \
    X(g_Collapse, uint8_t, L"COLLAPSE", 0, 0, SETTING_SWITCH1, 0, 1, false)                          \
    X(g_DragKey, int32_t, L"VK_DRAG", 0, 0, SETTING_RANGE, 1, 255, true)                             \
    X(g_InputSpeed, int32_t, L"INPUT_SPEED", 0, 0, SETTING_CLAMP, -5, 5, true)                       \
    X(g_MoveSpeed, int32_t, L"MOVE_SPEED", 0, 0, SETTING_CLAMP, -5, 5, true)                         \
    X(g_Scroll, uint8_t, L"SCROLL", 1, 1, SETTING_SWITCH0, 0, 1, true)                               \
    X(g_ChangeToNoClick, uint8_t, L"CHANGE_TO_NO_CLICK", 0, 0, SETTING_SWITCH1, 0, 1, false)         \
    X(g_MoveMethod, uint32_t, L"MOVE_METHOD", 0, 0, SETTING_RANGE, 0, 6, true)                       \
    X(g_EyeToUse, int32_t, L"EYE_TO_USE", 0, 0, SETTING_RANGE, 0, 3, true)                           \
    X(g_TrackTarget, int32_t, L"TRACK_TARGET", 0, 0, SETTING_RANGE, 0, 2, true)                      \
    X(g_VmcPort, int32_t, L"VMC_PORT", -1, -1, SETTING_RANGE, 1024, 49151, true)                     \
    X(g_PauseWhen, uint32_t, L"PAUSE_WHEN", 7, 7, SETTING_RANGE, 0, 32775, true)                     \
    X(g_ClickSound, uint8_t, L"CLICK_SOUND", 0, 0, SETTING_SWITCH1, 0, 1, true)                      \
    X(g_ClickVoice, uint8_t, L"CLICK_VOICE", 0, 0, SETTING_SWITCH1, 0, 1, true)                      \
    X(g_FlipPointer, uint8_t, L"FLIP_POINTER", 0, 0, SETTING_SWITCH1, 0, 1, true)                    \
    X(g_AlwaysOnTop, uint8_t, L"ALWAYS_ON_TOP", 1, 1, SETTING_SWITCH0, 0, 1, false)                  \
    X(g_Vertical, uint8_t, L"VERTICAL", 0, 0, SETTING_SWITCH1, 0, 1, false)                          \
    X(g_WindowPos, int32_t, L"WINDOW_POS", -1, -1, SETTING_RANGE, -1, 7, false)                      \
    X(g_AutoHide, uint8_t, L"AUTO_HIDE", 1, 1, SETTING_SWITCH0, 0, 1, false)                         \
    X(g_WindowMaxWidth, int32_t, L"WINDOW_MAX_WIDTH", 0, 0, SETTING_RANGE, 1, 0x7FFFFFFF, false)     \
    X(g_WindowMaxHeight, int32_t, L"WINDOW_MAX_HEIGHT", 0, 0, SETTING_RANGE, 1, 0x7FFFFFFF, false)   \
    X(g_MovePointer, uint8_t, L"MOVE_POINTER", 0, 0, SETTING_SWITCH1, 0, 1, false)                   \
    X(g_LockSeparate, uint8_t, L"LOCK_SEPARATE", 0, 0, SETTING_SWITCH1, 0, 1, false)                 \
    X(g_VerticalTabs, uint8_t, L"VERTICAL_TABS", 0, 0, SETTING_SWITCH1, 0, 1, false)                 \
    X(g_QuitTobiiApp, uint8_t, L"QUIT_TOBII_APP", 0, 0, SETTING_SWITCH1, 0, 1, false)

#define TQ_DECLARE_INT_SETTING(var, type, key, init, absent, rule, low, high, mirror) extern type var;
TQ_INT_SETTINGS(TQ_DECLARE_INT_SETTING)
#undef TQ_DECLARE_INT_SETTING

// Row numbers of the table above (SETTING_ID_g_InputSpeed, ...).
enum IntSettingId : int {
#define TQ_INT_SETTING_ID(var, type, key, init, absent, rule, low, high, mirror) SETTING_ID_##var,
    TQ_INT_SETTINGS(TQ_INT_SETTING_ID)
#undef TQ_INT_SETTING_ID
    INT_SETTING_COUNT
};

// One row of the table as data, for the loader, the saver and the tests.
struct IntSettingInfo {
    const wchar_t* key;
    void* value;
    uint8_t size;       // 1 or 4 bytes
    bool isSigned;
    int32_t initial;
    int32_t absent;
    SettingRule rule;
    int32_t low;
    int32_t high;
    bool mirror;
};
extern const IntSettingInfo g_IntSettings[INT_SETTING_COUNT];
int32_t GetIntSetting(IntSettingId id);
void SetIntSetting(IntSettingId id, int32_t value);
// The load rule of a row applied to a stored integer (or to "absent").
int32_t ApplyIntSettingRule(const IntSettingInfo& info, bool present, int32_t stored);

// Settings with rules of their own.
constexpr int kClickListCount = 4;
constexpr int kClickListCapacity = 11;
extern int32_t g_ClickLists[kClickListCount][kClickListCapacity];   // INPUT_LIST, INPUT_LIST2..4
extern int32_t g_ClickListCounts[kClickListCount];
extern int32_t g_ClickListCurrent[kClickListCount];
extern int32_t g_SubType;              // SUB_TYPE: -1 hidden, 10 Stretch, 11 Shrink
extern int32_t g_MagnifierState;       // MAGNIFIER: -1 hidden, 12 shown, 13 zoomed
// UiFlags (g_UiFlags): the selected action button of the main window, saved
// as INPUT_TYPE and MAGNIFIER.
enum : int32_t {
    UI_SUBACTION = 0x1,
    UI_MAGNIFIER = 0x2,
    UI_CLICK_LIST_2 = 0x4,
    UI_CLICK_LIST_3 = 0x8,
    UI_CLICK_LIST_4 = 0x10,
};
extern int32_t g_UiFlags;
extern uint32_t g_InputMethod;         // INPUT_METHOD (InputMethodFlags), default 2
// Bits of g_InputMethod held off for the moment (the eye-close click while a
// tracker-lost box is up): still the user's choice, so saved as on.
extern std::atomic<uint32_t> g_InputMethodSuspended;
inline uint32_t InputMethodToSave() { return g_InputMethod | g_InputMethodSuspended.load(); }
extern int32_t g_PreferredDevice;      // PREFERRED_DEVICE: 0, 512, 528, 2048
constexpr int kControllerInputCount = 36;
extern int32_t g_JoyInputTypes[kControllerInputCount];   // JOY_INPUT_TYPE
extern wchar_t g_ClickSoundPath[MAX_PATH];                // CLICK_SOUND_PATH
extern wchar_t g_Voice[MAX_PATH];                         // VOICE
extern wchar_t g_EdgeVoice[MAX_PATH];                     // MSEDGE_VOICE
extern int32_t g_KeyboardType;         // KEYBOARD_TYPE: -1 none, 0 touch, 1 on-screen, 2 Gaze Selection
extern int32_t g_ZoomIncrement;        // ZOOM_INCREMENT, percent
extern int32_t g_WindowX;              // WINDOW_X (read only with AUTO_HIDE off)
extern int32_t g_WindowY;              // WINDOW_Y
extern uint8_t g_CalibrationFlag;      // CALIBRATION_TYPE mode
extern int32_t g_CalibrationPoints;    // CALIBRATION_TYPE points: 5, 9 or 16
extern uint8_t g_Transparent;          // TRANSPARENT on
extern uint8_t g_TransparentAlpha;     // TRANSPARENT alpha
extern int32_t g_ColorType;            // COLOR_TYPE: -1 accent, 0 light, 1 dark
extern uint32_t g_ColorSelActionBorder;   // COLOR_SEL_ACTION_BORDER, 0xFFbbggrr; 0x00FFFFFF unset
extern uint32_t g_ColorShortcutHold;      // COLOR_SHORTCUT_HOLD
extern bool g_RunAsAdmin;              // RUN_AS_ADMIN
// Why the program is paused (PAUSED in the mirror). Atomic: the UI, the
// supervisor and watcher threads each set and clear bits of their own.
extern std::atomic<uint32_t> g_PauseFlags;
extern uint8_t g_VkJoy;                // VK_JOY VK_JOY
extern uint8_t g_ClickJoy;             // VK_JOY CLICK_JOY
extern int32_t g_VoskMode;             // SP_RECO VOSK: 0 SAPI, 1 Vosk when needed, 2 always Vosk

extern KeyCombo g_JoyKeys[kControllerInputCount];                 // JOY_KEYS BUTTONn.KEY
extern VirtualPadOutput g_JoyPadOutputs[kControllerInputCount];   // JOY_KEYS BUTTONn.VJOY

// Hot keys of section SHORTCUTS: entry i is HOTKEY(i+1).KEY; entry 0 is the
// pause hot key, entry 30 the current profile's own switch key.
struct CommandHotkey {
    int32_t modifiers;
    int32_t vk;
};
constexpr int kHotkeyCount = 31;
constexpr int HOTKEY_PAUSE = 0;
extern CommandHotkey g_Hotkeys[kHotkeyCount];

// Separate shortcut windows' rectangles, indexed like the ids 2001 + i.
constexpr int kSeparateCount = 100;
extern RECT g_SeparateRects[kSeparateCount];

// ---------------------------------------------------------------------------
// Loading and saving.

// Reads every setting from the current file (or the mirror); 1 done, 0 when
// the shortcut catalogue could not be built.
int LoadSettings(bool fromMirror);
// Writes the whole current file (mirror false) or the mirror subset; 1 when it
// wrote, 0 outside a normal instance.
int SaveSettings(bool mirror, bool endSession);
int SaveSettingsMirror(bool endSession);

// Puts every settings value back to its initial value (as at process start).
void ResetSettingsValues();

// The SHORTCUTS (SHORTCUTS_SIMPLE) section: the last step of LoadSettings and
// the section rewrite of SaveSettings.
int LoadShortcutSettings(const wchar_t* file);
DWORD SaveShortcutSettings(const wchar_t* file);

// Text forms shared by the settings sections.
// Splits a comma list into up to maxItems integers by the decimal prefix rule;
// returns the number of items seen.
int ParseIntList(const wchar_t* text, int32_t* items, int maxItems);
// "mods,vk[,k2[,k3[,k4]]]"; false (and out untouched) without a comma.
bool ParseKeyCombo(const wchar_t* text, KeyCombo* out);
int FormatKeyCombo(wchar_t* out, size_t capacity, const KeyCombo& keys);
// "r,g,b" into 0xFFbbggrr; false when not three items of 0..255.
bool ParseColor(const wchar_t* text, uint32_t* out);
// All 108 bytes of the output are zero.
bool IsPadOutputEmpty(const VirtualPadOutput* output);
// Blanks trimmed, surrounding quotes removed and blanks trimmed again.
void TrimPathValue(wchar_t* text);
// Repeat count or hold time: -1 gives 255, low..255 kept, anything else 0.
uint8_t ReadByteCount(int value, int low);

// One section of a settings file, read at once and looked up by the rules of
// the private-profile functions (keys without case, blanks trimmed, outer
// quotes removed, the first of two equal keys).
struct IniSection {
    struct Entry {
        const wchar_t* key;
        const wchar_t* value;
    };
    std::vector<wchar_t> text;
    std::vector<Entry> entries;   // sorted by key
    std::vector<Entry> ordered;   // in file order

    bool Load(const wchar_t* file, const wchar_t* section);
    const wchar_t* Find(const wchar_t* key) const;
    // At most capacity - 1 characters, as GetPrivateProfileStringW.
    void String(const wchar_t* key, const wchar_t* fallback, wchar_t* out, size_t capacity) const;
    // As GetPrivateProfileIntW: absent or empty gives the fallback.
    int Int(const wchar_t* key, int fallback) const;
};

// A settings file read once for a run of reads on this thread, as LoadSettings
// and a save make them: while the object lives, IniSection::Load and
// IniFileHasSection of that file on this thread answer from this one reading,
// by the rules of the private-profile functions, which would otherwise parse
// the whole file again for the first read after every flush. A file that is
// not UTF-16 with its mark is read through those functions as before.
class IniFileReading {
public:
    explicit IniFileReading(const wchar_t* file);
    ~IniFileReading();
    IniFileReading(const IniFileReading&) = delete;
    IniFileReading& operator=(const IniFileReading&) = delete;

private:
    bool active_ = false;
};
// The file is being written on this thread: its reading, if any, is no longer
// what the file holds, and later reads go to the file.
void ForgetIniFileReading(const wchar_t* file);
// The file has the section (an empty one counts).
bool IniFileHasSection(const wchar_t* file, const wchar_t* section);

// The section exists and holds exactly these entries in this order, as a
// reader sees them: rewriting it would change nothing a reader gets.
struct IniEntry;
bool IniSectionHolds(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count);

// ---------------------------------------------------------------------------
// Settings files (the INI primitives).
void ResolveSettingsPath();
bool GetSettingsFilePath(bool mirror, int profile, bool create, wchar_t out[MAX_PATH]);
bool GetSettingsFilePathCreate(bool mirror, bool create, wchar_t out[MAX_PATH]);
BOOL WriteIniValueIfChanged(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                            const wchar_t* file);
// Reads the key's value (empty when absent) and writes what change makes of
// it, as one step among the program's writers of settings files: no other
// writer comes in between. change returns false to write nothing.
typedef bool (*IniValueChange)(const wchar_t* stored, wchar_t out[520], void* context);
BOOL ChangeIniValue(const wchar_t* section, const wchar_t* key, const wchar_t* file, IniValueChange change,
                    void* context);
// Formats into a 520-character value buffer; the count written or -1.
int FormatValueString(wchar_t out[520], const wchar_t* format, ...);

// One entry of a whole-section rewrite; the caller owns both texts.
struct IniEntry {
    const wchar_t* key;
    const wchar_t* value;
};
// Replaces one whole section of a settings file through a temporary copy: the
// other sections stay as they are. Returns a Win32 error code (0 = done).
DWORD RewriteIniSection(const wchar_t* file, const wchar_t* section, const IniEntry* entries, size_t count);

// Makes sure a settings or request file exists and begins with the UTF-16
// byte-order mark, as every writer needs before its first write. Content in
// another encoding is converted in place; when that encoding can only be
// guessed, a byte-exact copy is kept first and its path given in backupOut
// (empty otherwise). grantUsers gives a newly made file the Users access
// entry. Returns a Win32 code (0 = ready); on failure the file is untouched.
DWORD PrepareIniFile(const wchar_t* file, bool grantUsers, wchar_t backupOut[MAX_PATH]);

// Profiles.
int RequestProfileSwitch(int profile);
// N of the current settings file tq_N.ini; 0 for tq.ini or any other name.
int GetCurrentProfileNumber();
bool IsElevatedTwinRunning();
// The name of profile N as lists show it; the text of its switch hot key
// (false when it has none).
bool GetProfileDisplayName(int profile, wchar_t out[MAX_PATH]);
bool GetProfileHotkeyText(int profile, wchar_t out[MAX_PATH]);
// SETTINGS PROFILE of tq.ini: the profile the next start uses.
bool SetSelectedProfile(int profile);
// SHORTCUTS HOTKEY31.KEY of a file (or of profile N's file when file is null
// or missing); 0,0 when none. False outside a normal instance or without a file.
bool ReadProfileHotkey(const wchar_t* file, int profile, int* modifiers, int* vk);
// Writes (or, for 0,0, deletes) HOTKEY31.KEY of profile N (-1 the current one).
bool WriteProfileHotkey(int profile, int modifiers, int vk);
// The hot-key id of profile N's key on the main window: 30 for the current
// profile, else 200 + N. RegisterHotKey takes an application's ids from 0x0000
// to 0xBFFF only, and 0xBFFF is the trial id of the key dialogs: a profile
// beyond kLastProfileWithHotkey gets no id (0), never one that wraps or
// belongs to something else.
constexpr int kProfileHotkeyBase = 200;
constexpr int kLastProfileHotkeyId = 0xBFFE;
constexpr int kLastProfileWithHotkey = kLastProfileHotkeyId - kProfileHotkeyBase;   // 48950
int ProfileHotkeyId(int profile, int current);
bool RegisterProfileHotkeys(HWND mainWindow);
// Enables or disables every profile-switch button and the Profile page's
// Switch profile button.
void EnableProfileSwitchButtons(bool enable);
// Sets PROFILE and restarts on it (inside the process while the own virtual
// pad is connected, with inProcessCode; else a new process with parameters);
// on failure everything is put back and the result is false. Refused (false,
// nothing changed) while another switch or restart is under way.
bool StartProfileRestart(int profile, int inProcessCode, const wchar_t* parameters);
// A profile switch or a restart has begun and this run of the program is ending.
bool IsProfileSwitchUnderWay();

// The supervisor thread's body.
void RunSupervisor();

// Update and download thread.
void JoinDownloadThread();
// SETTINGS HIDE_POINTER_STARTUP of profile N's settings file is 1.
bool GetHidePointerAtStartup(int profile);
// Removes hot key 30, 200 and every 200 + N of the profiles' switch keys.
bool UnregisterProfileHotkeys(HWND mainWindow);
