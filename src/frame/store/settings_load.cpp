// LoadSettings: every settings value from the current settings file, or from
// the machine-wide mirror in a secure-desktop instance, with its default and
// its range.
#include "frame/store/settings.h"
#include "frame/store/settings_internal.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <shellapi.h>
#include <dwmapi.h>
#include <cwchar>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {
const wchar_t kSettings[] = L"SETTINGS";


// Within LoadSettings every section is read whole once, from one reading of
// the file (IniFileReading); outside it the keys are asked one by one.
struct SectionsRead {
    // The name is kept as a bare pointer, so callers must pass section names that outlive this
    // object; the ones here are string literals. Each IniSection sits behind its own unique_ptr,
    // so a reference handed out by Get stays valid when the vector grows.
    std::vector<std::pair<const wchar_t*, std::unique_ptr<IniSection>>> sections;
    const IniSection& Get(const wchar_t* file, const wchar_t* section) {
        // Only the section name is compared, not the file, so one SectionsRead may serve one file
        // only. A second file would be given the first one's values.
        for (auto& [name, read] : sections)
            if (_wcsicmp(name, section) == 0) return *read;
        sections.emplace_back(section, std::make_unique<IniSection>());
        sections.back().second->Load(file, section);
        return *sections.back().second;
    }
};
// Set only while LoadSettings runs. When it is null, ReadInt and ReadString go to the Windows
// profile functions, which lets the functions declared in settings_internal.h run on their own.
SectionsRead* s_sections = nullptr;

int ReadInt(const wchar_t* section, const wchar_t* key, int fallback, const wchar_t* file) {
    if (s_sections) return s_sections->Get(file, section).Int(key, fallback);
    return static_cast<int>(GetPrivateProfileIntW(section, key, fallback, file));
}

void ReadString(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, wchar_t* out, DWORD capacity,
                const wchar_t* file) {
    if (s_sections)
        s_sections->Get(file, section).String(key, fallback, out, capacity);
    else
        GetPrivateProfileStringW(section, key, fallback, out, capacity, file);
}

// The table entry gives the key, the value for a missing key and the range rule. The missing-key
// value passes through the same rule as a stored one.
void LoadInt(IntSettingId id, const wchar_t* file) {
    const IntSettingInfo& info = g_IntSettings[id];
    int stored = ReadInt(kSettings, info.key, info.absent, file);
    SetIntSetting(id, ApplyIntSettingRule(info, true, stored));
}

// Reads into a buffer of 520 and then cuts to the caller's capacity, which must be at least 1.
// wcsncpy adds no terminator when the text fills the room, hence the explicit zero at the end.
void ReadText(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, wchar_t* out, DWORD capacity,
              const wchar_t* file) {
    wchar_t text[520];
    ReadString(section, key, fallback, text, 520, file);
    wcsncpy(out, text, capacity - 1);
    out[capacity - 1] = 0;
}

// Both entry points must have been found. Input type 4 depends on this throughout the load: the
// click lists drop it, while INPUT_TYPE, the controller inputs and the eye gestures turn it into
// 0.
bool TouchInjectionAvailable() { return g_InitializeTouchInjection && g_InjectTouchInput; }

// The caller must have cleared the action and set its type, because fields that are not read here
// keep their values. Type -3 takes a key combination and type -4 controller elements; both share
// the hold time. With prefix LEFT the keys are LEFT.KEY, LEFT.SEC, LEFT.VJOY and so on.
void LoadGesture(const wchar_t* file, const wchar_t* section, const wchar_t* prefix, const wchar_t* releaseKey, GestureAction* action,
                 bool keyWithoutCommaEnds) {
    wchar_t key[64];
    wchar_t text[520];
    if (action->type == -3) {
        swprintf(key, 64, L"%ls.KEY", prefix);
        ReadString(section, key, L"", text, 520, file);
        // For the eyes a combination that cannot be parsed ends the load here, so hold and
        // releaseWhenOpen stay cleared. The facial gestures pass false and still read both.
        if (!ParseKeyCombo(text, &action->keys) && keyWithoutCommaEnds) return;
    }
    swprintf(key, 64, L"%ls.SEC", prefix);
    action->hold = ReadByteCount(ReadInt(section, key, 0, file), 1);
    // The release switch is read only with a nonzero hold; otherwise it keeps the cleared value
    // from the caller.
    if (action->hold) {
        swprintf(key, 64, L"%ls.%ls", prefix, releaseKey);
        action->releaseWhenOpen = ReadInt(section, key, 0, file) == 1;
    }
    if (action->type == -4) {
        swprintf(key, 64, L"%ls.VJOY", prefix);
        ReadString(section, key, L"", text, 520, file);
        ParsePadElements(text, &action->pad);
    }
}
}  // namespace

void LoadClickLists(const wchar_t* file, bool readFile) {
    bool touch = TouchInjectionAvailable();
    ZeroMemory(g_ClickLists, sizeof(g_ClickLists));
    // Gives 0,1,2,3,4,5,-1 with touch injection (seven entries) and 0,1,2,3,5,-1 without it (six).
    // It is used again below when the file's list 1 holds no usable code.
    auto setDefaultList1 = [touch] {
        int count = 0;
        for (int32_t& code : g_ClickLists[0]) code = 0;
        for (int code : {0, 1, 2, 3, 4, 5, -1})
            if (code != 4 || touch) g_ClickLists[0][count++] = code;
        g_ClickListCounts[0] = count;
    };
    setDefaultList1();
    for (int n = 1; n < kClickListCount; ++n) g_ClickListCounts[n] = 0;
    g_ClickListCurrent[0] = 0;
    for (int n = 1; n < kClickListCount; ++n) g_ClickListCurrent[n] = -1;
    // A restart inside the process keeps g_UiFlags; a list selected in the last profile that this one leaves
    // empty (simple mode has only list 1) would make every dwell "no click".
    constexpr int32_t kListSelection = 0x1 | 0x4 | 0x8 | 0x10;
    if (!readFile) {
        // Clears only the selection bits, which selects list 1; the other bits of g_UiFlags stay.
        g_UiFlags &= ~kListSelection;
        return;
    }

    static const wchar_t* const kKeys[kClickListCount] = {L"INPUT_LIST", L"INPUT_LIST2", L"INPUT_LIST3", L"INPUT_LIST4"};
    for (int n = 0; n < kClickListCount; ++n) {
        wchar_t text[520];
        ReadString(kSettings, kKeys[n], L"", text, 520, file);
        // A missing or empty key leaves the list as set above: list 1 with its defaults, the
        // others empty.
        if (!text[0]) continue;
        int32_t items[260];
        int count = ParseIntList(text, items, 260);
        // The returned count is limited to the size of items before it is used as a loop bound.
        if (count > 260) count = 260;
        // The list must be emptied before its codes are added. Otherwise the defaults of list 1
        // would count as already seen and the file's own codes would be dropped as duplicates.
        g_ClickListCounts[n] = 0;
        for (int32_t& code : g_ClickLists[n]) code = 0;
        for (int i = 0; i < count; ++i) {
            int32_t code = items[i];
            if (code < -1 || code > 9 || (code == 4 && !touch)) continue;
            // A code may stand in one list only, and the first place wins. INPUT_LIST=0,1,1 with
            // INPUT_LIST2=1,6 gives list 1 {0,1} and list 2 {6}. When INPUT_LIST is absent, the
            // default codes of list 1 block the later lists in the same way.
            bool seen = false;
            for (int m = 0; m <= n && !seen; ++m)
                for (int k = 0; k < g_ClickListCounts[m] && !seen; ++k) seen = g_ClickLists[m][k] == code;
            if (seen || g_ClickListCounts[n] >= kClickListCapacity) continue;
            g_ClickLists[n][g_ClickListCounts[n]++] = code;
        }
        // Must happen before the next list is read, since that list is checked for duplicates
        // against list 1.
        if (n == 0 && g_ClickListCounts[0] == 0) setDefaultList1();
    }
    // Each list starts at its first code, and an empty list gets 0. INPUT_TYPE below picks the
    // list, not the item within it.
    for (int n = 0; n < kClickListCount; ++n) g_ClickListCurrent[n] = g_ClickListCounts[n] ? g_ClickLists[n][0] : 0;

    int type = ReadInt(kSettings, L"INPUT_TYPE", 0, file);
    if (type < -1 || type > 9 || (type == 4 && !touch)) type = 0;
    static const int32_t kListFlags[kClickListCount] = {0, 0x4, 0x8, 0x10};
    for (int n = 0; n < kClickListCount; ++n) {
        bool found = false;
        // No code stands in two lists, so at most one list can match. A type found in list 2, for
        // instance, sets flag 0x4.
        for (int k = 0; k < g_ClickListCounts[n] && !found; ++k) found = g_ClickLists[n][k] == type;
        if (found) {
            // This replaces the whole of g_UiFlags, not just the selection bits. The magnifier bit
            // 0x2 must therefore be set afterwards, as LoadClickListsAndBarButtons does.
            g_UiFlags = kListFlags[n];
            return;
        }
    }
    // In no list: list 1, whatever the last profile had selected.
    g_UiFlags &= ~kListSelection;
}

void DeriveWindowPosition(int windowPos, int width, int height, bool rtl, int taskbarEdge, int32_t* x, int32_t* y) {
    // taskbarEdge: ABE_LEFT 0, ABE_TOP 1, ABE_RIGHT 2, ABE_BOTTOM 3, -1 unknown.
    int px = 0, py = 0;
    // Positions 0 to 2 run along the top edge, 3 and 4 are the middle of the left and right edges,
    // and 5 to 7 run along the bottom edge.
    switch (windowPos) {
        case 0: px = 0; py = 0; break;
        case 1: px = width / 2; py = 0; break;
        case 2: px = width; py = 0; break;
        case 3: px = 0; py = height / 2; break;
        case 4: px = width; py = height / 2; break;
        case 5: px = 0; py = height; break;
        case 6: px = width / 2; py = height; break;
        case 7: px = width; py = height; break;
        // Any other value picks a corner away from the taskbar. On a 1920 by 1080 screen read left
        // to right, a taskbar at the left or top gives (1920,1080) and one at the right or bottom
        // gives (0,0). Read right to left, top or right gives (0,1080), the rest (1920,0). An
        // unknown edge is treated like the bottom.
        default:
            if (!rtl) {
                bool leftOrTop = taskbarEdge == ABE_LEFT || taskbarEdge == ABE_TOP;
                px = leftOrTop ? width : 0;
                py = leftOrTop ? height : 0;
            } else {
                bool topOrRight = taskbarEdge == ABE_TOP || taskbarEdge == ABE_RIGHT;
                px = topOrRight ? 0 : width;
                py = topOrRight ? height : 0;
            }
            break;
    }
    // Each coordinate is filled separately, so a stored x survives when only y is missing.
    if (*x == 0x7FFFFFFF) *x = px;
    if (*y == 0x7FFFFFFF) *y = py;
}

namespace {
int TaskbarEdge() {
    APPBARDATA data = {};
    data.cbSize = sizeof(data);
    // When the shell gives no answer the result is -1, which DeriveWindowPosition accepts as
    // unknown.
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &data)) return -1;
    return static_cast<int>(data.uEdge);
}

void LoadWindowPlacement(const wchar_t* file) {
    LoadInt(SETTING_ID_g_Vertical, file);
    LoadInt(SETTING_ID_g_WindowPos, file);
    LoadInt(SETTING_ID_g_AutoHide, file);
    // An auto-hiding window takes no coordinates from the file, and g_WindowX and g_WindowY stay
    // untouched. The middle of the top or bottom edge forces a horizontal bar, the middle of a
    // side a vertical one; other positions keep the loaded g_Vertical.
    if (g_AutoHide) {
        if (g_WindowPos == 1 || g_WindowPos == 6) g_Vertical = 0;
        if (g_WindowPos == 3 || g_WindowPos == 4) g_Vertical = 1;
        return;
    }
    // 0x7FFFFFFF marks a missing key, so 0 and negative coordinates remain valid stored values.
    int32_t x = ReadInt(kSettings, L"WINDOW_X", 0x7FFFFFFF, file);
    int32_t y = ReadInt(kSettings, L"WINDOW_Y", 0x7FFFFFFF, file);
    if (x == 0x7FFFFFFF || y == 0x7FFFFFFF)
        DeriveWindowPosition(g_WindowPos, g_ScreenWidth, g_ScreenHeight, g_RtlLayout, TaskbarEdge(), &x, &y);
    g_WindowX = x;
    g_WindowY = y;
}

// Stored -1 and 1 are kept as they are. A 2 is kept only if GetGazeSelectionPath succeeds;
// otherwise it is handled like a 0. That gives 0 from Windows 8 on, and on older systems 1 when
// the touch keyboard's file is missing or g_SafeMode is set.
int KeyboardTypeRule(int stored) {
    bool windows8 = IsWindowsVersionAtLeast(6, 2);
    auto touchKeyboardMissing = [] {
        wchar_t path[MAX_PATH];
        GetTabTipPath(path);
        return GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES;
    };
    if (stored == -1 || stored == 1) return stored;
    if (stored == 2) {
        wchar_t path[MAX_PATH];
        if (GetGazeSelectionPath(path)) return 2;
    }
    if (windows8) return 0;
    return touchKeyboardMissing() || g_SafeMode ? 1 : 0;
}

// A stored value counts only on Windows 8.1 or later and within 5 to 1500. Anything else,
// including the 0 passed for a missing key, is replaced by the increment of the Windows Magnifier,
// or by 100 if that cannot be read.
int ZoomIncrementRule(int stored) {
    if (IsWindows81OrLater() && stored >= 5 && stored <= 1500) return stored;
    DWORD value = 100;
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ScreenMagnifier", L"ZoomIncrement", RRF_RT_REG_DWORD,
                     nullptr, &value, &bytes) != ERROR_SUCCESS)
        value = 100;
    int low = IsWindowsVersionAtLeast(10, 0) && ReadWindowsVersionValue(L"ReleaseId") >= 1909 ? 5 : 25;
    // The upper limit is applied while the value is still unsigned, so a huge registry value
    // becomes 400 instead of turning negative in the cast. A registry value of 10 stays 10 where
    // the lower limit is 5 and becomes 25 elsewhere.
    int zoom = value > 400 ? 400 : static_cast<int>(value);
    return zoom < low ? low : zoom;
}

void LoadControllerInputs(const wchar_t* file) {
    // Inputs that the file does not mention, or gives out of range, keep these defaults: -2 for
    // the first 32 and -1 for the rest.
    for (int i = 0; i < kControllerInputCount; ++i) g_JoyInputTypes[i] = i < 32 ? -2 : -1;
    ZeroMemory(g_JoyKeys, sizeof(g_JoyKeys));
    ZeroMemory(g_JoyPadOutputs, sizeof(g_JoyPadOutputs));
    wchar_t text[520];
    ReadString(kSettings, L"JOY_INPUT_TYPE", L"", text, 520, file);
    if (text[0]) {
        const wchar_t* item = text;
        // Items belong to inputs by position, so an empty item still uses up its place. A list
        // shorter than the inputs ends the loop early.
        for (int i = 0; i < kControllerInputCount && item; ++i) {
            int32_t value = 0;
            ParseIntList(item, &value, 1);
            const wchar_t* p = item;
            while (*p == L' ' || *p == L'\t') ++p;
            // An empty or unreadable item also yields 0, so a 0 counts only when the digit is
            // there. With "3,,0" the first input gets 3, the second keeps -2 and the third gets 0.
            bool zeroWritten = *p == L'0';
            if (value >= -6 && value <= 9 && (value != 0 || zeroWritten)) {
                if (value == 4 && !TouchInjectionAvailable()) value = 0;
                g_JoyInputTypes[i] = value;
            }
            item = wcschr(item, L',');
            if (item) ++item;
        }
    }
    IniSection joyKeys;
    joyKeys.Load(file, L"JOY_KEYS");
    for (int i = 0; i < kControllerInputCount; ++i) {
        int32_t type = g_JoyInputTypes[i];
        // Only these three types have an entry in JOY_KEYS: -4 reads controller elements, -3 and
        // -5 a key combination. The others keep the outputs cleared above.
        if (type != -5 && type != -4 && type != -3) continue;
        wchar_t key[32];
        if (type == -4) {
            // Buttons count from 1 in the file, so index 0 is BUTTON1.
            swprintf(key, 32, L"BUTTON%d.VJOY", i + 1);
            joyKeys.String(key, L"", text, 520);
            ParsePadElements(text, &g_JoyPadOutputs[i]);
        } else {
            swprintf(key, 32, L"BUTTON%d.KEY", i + 1);
            joyKeys.String(key, L"", text, 520);
            if (!ParseKeyCombo(text, &g_JoyKeys[i])) g_JoyKeys[i] = {};
        }
    }
}

void LoadPairs(const wchar_t* file) {
    wchar_t text[520];
    int32_t items[2];
    ReadString(kSettings, L"CALIBRATION_TYPE", L"", text, 520, file);
    items[0] = items[1] = 0;
    int count = ParseIntList(text, items, 2);
    g_CalibrationFlag = count >= 1 && items[0] == 1;
    g_CalibrationPoints = 9;
    // The second number is reduced to one of three point counts: 1 to 8 gives 5, 16 and above
    // gives 16, and the rest gives 9. "1,12" thus means switched on with 9 points.
    if (count >= 2) {
        if (items[1] >= 1 && items[1] <= 8) g_CalibrationPoints = 5;
        else if (items[1] >= 16) g_CalibrationPoints = 16;
    }
    ReadString(kSettings, L"TRANSPARENT", L"", text, 520, file);
    items[0] = items[1] = 0;
    count = ParseIntList(text, items, 2);
    g_Transparent = count >= 1 && items[0] == 1;
    // A missing second number gives 127, others are limited to 0..255: "1" gives 127, "1,300"
    // gives 255 and "1,-5" gives 0.
    g_TransparentAlpha = count < 2 ? 127 : items[1] < 0 ? 0 : items[1] > 255 ? 255 : static_cast<uint8_t>(items[1]);
}

void LoadColors(const wchar_t* file) {
    int type = ReadInt(kSettings, L"COLOR_TYPE", 0x7FFFFFFF, file);
    // The value for a missing key lies outside -1..1, so it follows the system's dark mode
    // preference just like an invalid one.
    g_ColorType = type >= -1 && type <= 1 ? type : (IsDarkModePreferred() ? 1 : 0);
    wchar_t text[520];
    ReadString(kSettings, L"COLOR_SEL_ACTION_BORDER", L"", text, 520, file);
    // The zero top byte stands for no colour of its own: WriteColor in the save deletes the key
    // for such a value.
    if (!ParseColor(text, &g_ColorSelActionBorder)) g_ColorSelActionBorder = 0x00FFFFFF;
    ReadString(kSettings, L"COLOR_SHORTCUT_HOLD", L"", text, 520, file);
    if (!ParseColor(text, &g_ColorShortcutHold)) g_ColorShortcutHold = 0x00FFFFFF;
}

void LoadHotkey1(const wchar_t* file) {
    wchar_t text[520];
    ReadString(L"SHORTCUTS", L"HOTKEY1.KEY", L"", text, 520, file);
    // Text without a comma leaves the default in place, so SetDefaultHotkeys must have run before.
    // The pair is modifiers, then virtual key: "5,77" is Alt (1) plus Shift (4) with M.
    if (!wcschr(text, L',')) return;
    int32_t items[2] = {};
    ParseIntList(text, items, 2);
    g_Hotkeys[HOTKEY_PAUSE] = {items[0], items[1]};
}

// An item of a two-item type list counts when it lies in -4..9 and is not -1;
// a 0 only when written with the digit 0.
int32_t ReadGestureTypeItem(const wchar_t* item, int32_t fallback) {
    if (!item) return fallback;
    int32_t value = 0;
    ParseIntList(item, &value, 1);
    const wchar_t* p = item;
    while (*p == L' ' || *p == L'\t') ++p;
    // With "-3," the text after the comma is empty and parses as 0; the missing digit makes it the
    // fallback instead of type 0.
    if (value == 0 && *p != L'0') return fallback;
    if (value < -4 || value > 9 || value == -1) return fallback;
    if (value == 4 && !TouchInjectionAvailable()) value = 0;
    return value;
}
}  // namespace

// Depends on g_VmcPort and g_InputMethod, which must be loaded first. All actions are reset before
// reading, because LoadGesture leaves the fields it does not read untouched.
void LoadGestureSettings(const wchar_t* file) {
    for (GestureAction& action : g_EyeCloseActions) {
        action = {};
        action.type = -2;
    }
    wchar_t text[520];
    ReadString(L"EYE_CLOSE", L"INPUT_TYPE", L"", text, 520, file);
    if (text[0]) {
        g_EyeCloseActions[0].type = ReadGestureTypeItem(text, -2);
        const wchar_t* second = wcschr(text, L',');
        g_EyeCloseActions[1].type = ReadGestureTypeItem(second ? second + 1 : nullptr, -2);
    }
    static const wchar_t* const kEyes[2] = {L"LEFT", L"RIGHT"};
    for (int eye = 0; eye < 2; ++eye)
        if (g_EyeCloseActions[eye].type == -3 || g_EyeCloseActions[eye].type == -4)
            LoadGesture(file, L"EYE_CLOSE", kEyes[eye], L"RELEASE_WHEN_OPEN", &g_EyeCloseActions[eye], true);
    int speed = ReadInt(L"EYE_CLOSE", L"INPUT_SPEED", -32768, file);
    // The speed is stored with 256 added, so -5..5 becomes 251..261 and a real speed of 0 becomes
    // 256. Plain 0 is left to mean that no valid speed was given.
    g_EyeCloseInputSpeed = speed >= -5 && speed <= 5 ? speed + 256 : 0;
    bool noClick = ReadInt(L"EYE_CLOSE", L"CHANGE_TO_NO_CLICK", 0, file) == 1;
    // The switch is one key for both eyes but takes effect only for an eye whose type is -2.
    for (GestureAction& action : g_EyeCloseActions) action.changeToNoClick = noClick && action.type == -2;

    for (GestureAction& action : g_FacialActions) {
        action = {};
        action.type = -2;
    }
    // The save writes this section under the same condition. Without a usable port or any of the
    // three method bits, both actions become -1 rather than the -2 used for a missing or
    // unaccepted type.
    if (g_VmcPort >= 1024 && (g_InputMethod & 0x1C00)) {
        static const wchar_t* const kParts[2] = {L"MOUTH", L"EYEBROWS"};
        static const wchar_t* const kTypes[2] = {L"MOUTH_INPUT_TYPE", L"EYEBROWS_INPUT_TYPE"};
        static const wchar_t* const kRelease[2] = {L"RELEASE_WHEN_OPEN", L"RELEASE_WHEN_LOWER"};
        for (int i = 0; i < 2; ++i) {
            int type = ReadInt(L"FACIAL_EXPRESSION", kTypes[i], -2, file);
            g_FacialActions[i].type = type == -4 || type == -3 || type == 2 ? type : -2;
            if (g_FacialActions[i].type == -3 || g_FacialActions[i].type == -4)
                LoadGesture(file, L"FACIAL_EXPRESSION", kParts[i], kRelease[i], &g_FacialActions[i], false);
        }
    } else {
        g_FacialActions[0].type = -1;
        g_FacialActions[1].type = -1;
    }
}

namespace {

// The file to read: a secure-desktop instance reads the mirror even when the
// user's path is known: under the sign-in screen's account that path names
// another user's folder, and only the mirror holds this user's pause.
void SettingsFileToRead(bool fromMirror, wchar_t (&file)[MAX_PATH]) {
    if (fromMirror) {
        // An unavailable mirror gives an empty path, so the buffer is never used unset.
        if (!GetSettingsFilePath(true, -1, false, file)) file[0] = 0;
    } else if (g_SettingsPath[0]) {
        wcscpy(file, g_SettingsPath);
    } else {
        ResolveSettingsPath();
        wcscpy(file, g_SettingsPath);
    }
}

// Hot-key defaults: Alt+Shift+M pauses, Alt+Shift+1..4 pick the click lists.
void SetDefaultHotkeys() {
    ZeroMemory(g_Hotkeys, sizeof(g_Hotkeys));
    g_Hotkeys[0] = {MOD_ALT | MOD_SHIFT, 'M'};
    // The virtual key codes of the digits equal their characters, so '0' + i is the key for digit
    // i.
    for (int i = 1; i <= 4; ++i) g_Hotkeys[i] = {MOD_ALT | MOD_SHIFT, '0' + i};
}

// The magnifier button: -1 none; 1 selected, which needs desktop composition.
void LoadMagnifier(const wchar_t* file) {
    int magnifier = ReadInt(kSettings, L"MAGNIFIER", 0, file);
    if (magnifier == -1) {
        g_MagnifierState = -1;
        g_UiFlags &= ~0x2;
        return;
    }
    g_MagnifierState = 12;
    BOOL composition = TRUE;
    // From Windows 8 on composition cannot be turned off, so only older systems are asked; a
    // failed query counts as off.
    if (!IsWindowsVersionAtLeast(6, 2) && FAILED(DwmIsCompositionEnabled(&composition))) composition = FALSE;
    if (magnifier == 1 && composition)
        g_UiFlags |= 0x2;
    else
        g_UiFlags &= ~0x2;
}

void LoadClickListsAndBarButtons(const wchar_t* file, bool fromMirror) {
    if (!fromMirror && !g_SimpleMode) {
        // The lists come before the magnifier, because LoadClickLists may overwrite all of
        // g_UiFlags, including the bit 0x2 that LoadMagnifier sets.
        LoadClickLists(file, true);
        int sub = ReadInt(kSettings, L"SUB_TYPE", 0, file);
        // Every stored value but -1 becomes 10. The save subtracts 10 again, so the file then
        // holds 0.
        g_SubType = sub == -1 ? -1 : 10;
        LoadMagnifier(file);
        LoadInt(SETTING_ID_g_GazeTrace, file);
        LoadInt(SETTING_ID_g_Collapse, file);
    } else {
        LoadClickLists(file, false);
        g_SubType = -1;
        // A restart inside the process keeps g_UiFlags: the last profile's
        // magnifier would go on zooming after every dwell of a bar without it.
        g_MagnifierState = -1;
        g_UiFlags &= ~0x2;
        g_GazeTrace = 0;
    }
}

// Drag key and the key-to-controller map, with whether keyboard keys and
// mouse buttons go to the controller.
void LoadDragKeyAndPadMap(const wchar_t* file) {
    if (g_SimpleMode) {
        g_DragKey = 0;
        g_VkJoy = 0;
        g_ClickJoy = 0;
        return;
    }
    LoadInt(SETTING_ID_g_DragKey, file);
    g_VkJoy = 0;
    g_ClickJoy = 0;
    // Without any mapping both switches stay 0, whatever the file says.
    if (LoadKeyToPadMap(file) < 1) return;
    bool keyboard = false, mouse = false;
    for (KeyToPadMapping* entry : g_KeyToPadMappings) {
        if (!entry) break;
        int key = entry->key;
        // These are the virtual key codes of the left, right, middle and two extra mouse buttons.
        // Code 3 is left out because it is the Cancel key, which counts as keyboard.
        if (key == 1 || key == 2 || key == 4 || key == 5 || key == 6)
            mouse = true;
        else
            keyboard = true;
    }
    if (keyboard) g_VkJoy = ReadInt(L"VK_JOY", L"VK_JOY", 0, file) == 1;
    if (mouse) g_ClickJoy = ReadInt(L"VK_JOY", L"CLICK_JOY", 0, file) == 1;
}

void LoadSpeedsTriggersAndTracker(const wchar_t* file, bool fromMirror) {
    LoadInt(SETTING_ID_g_InputSpeed, file);
    LoadInt(SETTING_ID_g_MoveSpeed, file);
    LoadInt(SETTING_ID_g_Scroll, file);
    int method = ReadInt(kSettings, L"INPUT_METHOD", 2, file);
    // A missing, zero or negative value gives 2; of a positive one only the low 13 bits are kept.
    g_InputMethod = method > 0 ? static_cast<uint32_t>(method) & 0x1FFF : 2;
    if (fromMirror)
        g_ChangeToNoClick = 0;
    else
        LoadInt(SETTING_ID_g_ChangeToNoClick, file);
    LoadInt(SETTING_ID_g_MoveMethod, file);
    LoadInt(SETTING_ID_g_EyeToUse, file);
    LoadInt(SETTING_ID_g_TrackTarget, file);
    LoadInt(SETTING_ID_g_VmcPort, file);
    int device = ReadInt(kSettings, L"PREFERRED_DEVICE", 0, file);
    // Device 2048 is accepted only with a g_VmcPort other than -1, so the port has to be loaded
    // before this line. Unlisted numbers become 0.
    g_PreferredDevice = device == 0 || device == 512 || device == 528 || (device == 2048 && g_VmcPort != -1) ? device : 0;
}

// Pause rule and the click sound, whose thread runs while the sound is on.
void LoadPauseRuleAndClickSound(const wchar_t* file) {
    LoadInt(SETTING_ID_g_PauseWhen, file);
    LoadInt(SETTING_ID_g_ClickSound, file);
    wchar_t defaultSound[MAX_PATH];
    if (!ExpandEnvironmentStringsW(L"%WINDIR%\\media\\Windows Navigation Start.wav", defaultSound, MAX_PATH))
        defaultSound[0] = 0;
    ReadText(kSettings, L"CLICK_SOUND_PATH", defaultSound, g_ClickSoundPath, MAX_PATH, file);
    TrimPathValue(g_ClickSoundPath);
    if (g_ClickSound) {
        // The thread is started only if the wave file's duration can be read. Otherwise it is
        // stopped, as one may still run from an earlier load in the same process.
        if (!ReadWaveDuration())
            StopClickSoundThread();
        else
            StartClickSoundThread();
    }
}

void LoadVoicesAndMirroredPointer(const wchar_t* file) {
    ReadText(kSettings, L"VOICE", L"", g_Voice, MAX_PATH, file);
    // Without Windows 10 or Edge the voice is emptied, so that none stays from an earlier load.
    if (IsWindowsVersionAtLeast(10, 0) && IsEdgeInstalled())
        ReadText(kSettings, L"MSEDGE_VOICE", L"", g_EdgeVoice, MAX_PATH, file);
    else
        g_EdgeVoice[0] = 0;
    LoadInt(SETTING_ID_g_ClickVoice, file);
    if (g_SimpleMode)
        g_FlipPointer = 0;
    else
        LoadInt(SETTING_ID_g_FlipPointer, file);
}

void LoadMainWindowLookAndPlace(const wchar_t* file) {
    // This value and the next depend on the Windows version and on what is installed, so they go
    // through rules of their own instead of the LoadInt table.
    g_KeyboardType = KeyboardTypeRule(ReadInt(kSettings, L"KEYBOARD_TYPE", 0, file));
    g_ZoomIncrement = ZoomIncrementRule(ReadInt(kSettings, L"ZOOM_INCREMENT", 0, file));
    LoadInt(SETTING_ID_g_AlwaysOnTop, file);
    LoadWindowPlacement(file);
    LoadInt(SETTING_ID_g_WindowMaxWidth, file);
    LoadInt(SETTING_ID_g_WindowMaxHeight, file);
    LoadInt(SETTING_ID_g_MovePointer, file);
}

void LoadRestOfSettingsSection(const wchar_t* file) {
    LoadInt(SETTING_ID_g_LockSeparate, file);
    LoadPairs(file);
    LoadColors(file);
    LoadInt(SETTING_ID_g_VerticalTabs, file);
    g_RunAsAdmin = ReadInt(kSettings, L"RUN_AS_ADMIN", 0, file) == 1;
    LoadInt(SETTING_ID_g_QuitTobiiApp, file);
}

void LoadGesturesAndVoiceCommands(const wchar_t* file) {
    LoadGestureSettings(file);
    int commands = LoadVoiceCommands(file);
    // Three things are needed together: at least one voice command, bit 0x200 of g_InputMethod and
    // a stored 1. The input method must therefore be loaded earlier.
    g_SpeechRecognition = commands >= 1 && (g_InputMethod & 0x200) && ReadInt(L"SP_RECO", L"SP_RECO", 0, file) == 1;
    int vosk = ReadInt(L"SP_RECO", L"VOSK", 1, file);
    g_VoskMode = vosk == 0 || vosk == 2 ? vosk : 1;
}

}  // namespace

// The order of the steps matters: g_SimpleMode steers steps 3, 4, 8 and 10, and the input method
// and port from step 5 decide what step 13 reads. The result is 1 for the mirror and otherwise
// reports the shortcut section; a 0 does not undo values already set.
int LoadSettings(bool fromMirror) {
    wchar_t file[MAX_PATH];
    SettingsFileToRead(fromMirror, file);

    IniFileReading reading(file);
    SectionsRead sections;
    s_sections = &sections;
    // Declared after sections, so it is destroyed first and s_sections is null before the object
    // it points to goes away. This holds for each of the returns below.
    struct Forget {
        ~Forget() { s_sections = nullptr; }
    } forget;

    // 1. Simple mode.
    if (!fromMirror) LoadInt(SETTING_ID_g_SimpleMode, file);
    // 2. Hot-key defaults.
    SetDefaultHotkeys();
    // 3. Click lists and the main window's own buttons.
    LoadClickListsAndBarButtons(file, fromMirror);
    // 4. Drag key and the key-to-controller map.
    LoadDragKeyAndPadMap(file);
    // 5. Speeds, triggers and the tracker.
    LoadSpeedsTriggersAndTracker(file, fromMirror);
    // 6. Controller inputs.
    LoadControllerInputs(file);
    // 7. Pause rule and the click sound.
    LoadPauseRuleAndClickSound(file);
    // 8. Voices and the mirrored pointer.
    LoadVoicesAndMirroredPointer(file);

    // 9. A secure-desktop instance reads nothing more.
    if (fromMirror) {
        // Only bits 0x1 and 0x8 are taken, the two that SaveSettings writes to the mirror. They
        // are added to the flags, so a pause already in force is not lifted.
        g_PauseFlags |= static_cast<uint32_t>(ReadInt(kSettings, L"PAUSED", 0, file)) & 0x9u;
        g_KeyboardType = -1;
        LoadHotkey1(file);
        return 1;
    }

    if (g_SimpleMode) {
        // 10. Simple mode: no keyboard button, only the pause hot key.
        g_KeyboardType = -1;
        LoadHotkey1(file);
    } else {
        // 11. The main window's look and place.
        LoadMainWindowLookAndPlace(file);
    }

    // 12. The rest of SETTINGS.
    LoadRestOfSettingsSection(file);
    // 13. Eye closing, voice commands, facial expressions.
    LoadGesturesAndVoiceCommands(file);
    // 14. The shortcut section.
    return LoadShortcutSettings(file) ? 1 : 0;
}
