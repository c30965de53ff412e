// The settings values themselves, the table that describes the plain integer
// settings, and the text forms that several sections share.
#include "frame/store/settings.h"
#include <cwchar>
#include <cwctype>

// ---- The values.

#define TQ_DEFINE_INT_SETTING(var, type, key, init, absent, rule, low, high, mirror) \
    type var = static_cast<type>(init);
// One definition per table row, started from the initial column rather than the absent one. The
// cast brings the table's plain number to the row's own type, which has to match the extern
// declaration made from the same row.
TQ_INT_SETTINGS(TQ_DEFINE_INT_SETTING)
#undef TQ_DEFINE_INT_SETTING

int32_t g_ClickLists[kClickListCount][kClickListCapacity] = {{0, 1, 2, 3, 4, 5, -1}};
// The closing -1 of the first list is counted as an entry, hence 7 for six codes from 0 to 5.
int32_t g_ClickListCounts[kClickListCount] = {7, 0, 0, 0};
int32_t g_ClickListCurrent[kClickListCount] = {0, -1, -1, -1};
int32_t g_SubType = -1;
int32_t g_MagnifierState = -1;
int32_t g_UiFlags = 0;   // the selected click list and the magnifier's bit (INPUT_TYPE, MAGNIFIER)
uint32_t g_InputMethod = 2;
std::atomic<uint32_t> g_InputMethodSuspended{0};
int32_t g_PreferredDevice = 0;
// The first 32 inputs start at -2 and the last four at -1; ResetSettingsValues rebuilds the same
// split with i < 32.
int32_t g_JoyInputTypes[kControllerInputCount] = {-2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
                                                  -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2, -2,
                                                  -2, -2, -2, -2, -2, -2, -2, -2, -1, -1, -1, -1};
KeyCombo g_JoyKeys[kControllerInputCount] = {};
VirtualPadOutput g_JoyPadOutputs[kControllerInputCount] = {};
wchar_t g_ClickSoundPath[MAX_PATH] = L"";
wchar_t g_Voice[MAX_PATH] = L"";
wchar_t g_EdgeVoice[MAX_PATH] = L"";
int32_t g_KeyboardType = -1;
int32_t g_ZoomIncrement = 100;
int32_t g_WindowX = 0;
int32_t g_WindowY = 0;
uint8_t g_CalibrationFlag = 0;
int32_t g_CalibrationPoints = 9;
uint8_t g_Transparent = 0;
uint8_t g_TransparentAlpha = 127;
int32_t g_ColorType = 0;
uint32_t g_ColorSelActionBorder = 0;
uint32_t g_ColorShortcutHold = 0;
bool g_RunAsAdmin = false;
std::atomic<uint32_t> g_PauseFlags{0};
uint8_t g_VkJoy = 0;
uint8_t g_ClickJoy = 0;
int32_t g_VoskMode = 1;
CommandHotkey g_Hotkeys[kHotkeyCount] = {};
RECT g_SeparateRects[kSeparateCount] = {};

// ---- The table as data.

const IntSettingInfo g_IntSettings[INT_SETTING_COUNT] = {
#define TQ_INT_SETTING_ROW(var, type, key, init, absent, rule, low, high, mirror)                          \
    {key,   &var, static_cast<uint8_t>(sizeof(type)), static_cast<type>(-1) < static_cast<type>(0), init, \
     absent, rule, low, high, mirror},
    TQ_INT_SETTINGS(TQ_INT_SETTING_ROW)
#undef TQ_INT_SETTING_ROW
};

// The width comes from the row's size, so a table type must be 1 or 4 bytes wide. One-byte rows
// are read unsigned, giving 0 to 255; a uint32_t row comes back as the same 32 bits seen as
// signed.
int32_t GetIntSetting(IntSettingId id) {
    const IntSettingInfo& info = g_IntSettings[id];
    if (info.size == 1) return *static_cast<const uint8_t*>(info.value);
    return *static_cast<const int32_t*>(info.value);
}

// Stores without checking the range: a value from outside has to pass ApplyIntSettingRule first.
// In a one-byte row only the low 8 bits survive, so 256 would be stored as 0.
void SetIntSetting(IntSettingId id, int32_t value) {
    const IntSettingInfo& info = g_IntSettings[id];
    if (info.size == 1)
        *static_cast<uint8_t*>(info.value) = static_cast<uint8_t>(value);
    else
        *static_cast<int32_t*>(info.value) = value;
}

// Works on the numbers alone and writes no setting. The absent value is returned as it stands and
// may lie outside low to high: VMC_PORT 80 is below 1024 and gives -1, whereas INPUT_SPEED 9 is
// clamped to 5.
int32_t ApplyIntSettingRule(const IntSettingInfo& info, bool present, int32_t stored) {
    if (!present) return info.absent;
    switch (info.rule) {
        case SETTING_CLAMP:
            return stored < info.low ? info.low : stored > info.high ? info.high : stored;
        case SETTING_RANGE:
            return stored >= info.low && stored <= info.high ? stored : info.absent;
        // The two switch rules differ for numbers other than 0 and 1: a stored 2 is off here and
        // on under SETTING_SWITCH0. Neither looks at low or high.
        case SETTING_SWITCH1:
            return stored == 1 ? 1 : 0;
        case SETTING_SWITCH0:
            return stored != 0 ? 1 : 0;
    }
    return info.absent;
}

// Table rows are reset from their initial column. The values below the loop repeat the
// initialisers at the top of this file by hand, so a changed default must be changed in both
// places.
void ResetSettingsValues() {
    for (int i = 0; i < INT_SETTING_COUNT; ++i)
        SetIntSetting(static_cast<IntSettingId>(i), g_IntSettings[i].initial);
    // Clears the slots behind the seven default codes too, as the static initialiser leaves them.
    for (auto& list : g_ClickLists)
        for (auto& code : list) code = 0;
    const int32_t list1[] = {0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 7; ++i) g_ClickLists[0][i] = list1[i];
    g_ClickListCounts[0] = 7;
    for (int n = 1; n < kClickListCount; ++n) g_ClickListCounts[n] = 0;
    g_ClickListCurrent[0] = 0;
    for (int n = 1; n < kClickListCount; ++n) g_ClickListCurrent[n] = -1;
    g_SubType = -1;
    g_MagnifierState = -1;
    g_InputMethod = 2;
    g_PreferredDevice = 0;
    for (int i = 0; i < kControllerInputCount; ++i) g_JoyInputTypes[i] = i < 32 ? -2 : -1;
    ZeroMemory(g_JoyKeys, sizeof(g_JoyKeys));
    ZeroMemory(g_JoyPadOutputs, sizeof(g_JoyPadOutputs));
    g_ClickSoundPath[0] = 0;
    g_Voice[0] = 0;
    g_EdgeVoice[0] = 0;
    g_KeyboardType = -1;
    g_ZoomIncrement = 100;
    g_WindowX = 0;
    g_WindowY = 0;
    g_CalibrationFlag = 0;
    g_CalibrationPoints = 9;
    g_Transparent = 0;
    g_TransparentAlpha = 127;
    g_ColorType = 0;
    g_ColorSelActionBorder = 0;
    g_ColorShortcutHold = 0;
    g_RunAsAdmin = false;
    g_PauseFlags = 0;
    g_VkJoy = 0;
    g_ClickJoy = 0;
    g_VoskMode = 1;
    ZeroMemory(g_Hotkeys, sizeof(g_Hotkeys));
    ZeroMemory(g_SeparateRects, sizeof(g_SeparateRects));
}

// ---- Text forms.

namespace {
// The decimal prefix rule: leading blanks and a sign allowed, conversion stops
// at the first non-digit, no digits give 0. The result is the low 32 bits, as
// the system's reader gives them: the inverse of both "%d" and "%u", so key
// items of 2^31 and more (the Bluetooth switch keeps address bits there) come
// back as they were written.
int32_t ReadDecimalPrefix(const wchar_t* text, const wchar_t** end) {
    const wchar_t* p = text;
    while (*p == L' ' || *p == L'\t') ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    uint32_t value = 0;
    while (*p >= L'0' && *p <= L'9') {
        // Unsigned arithmetic wraps modulo 2^32, where a signed overflow would be undefined:
        // "4294967295" ends as -1.
        value = value * 10u + static_cast<uint32_t>(*p - L'0');
        ++p;
    }
    if (end) *end = p;
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}
}  // namespace

// The result counts the items in the text, not those stored: "1,2,3" with maxItems 2 stores 1 and
// 2 and returns 3, so a caller must cap it before using it as an array length. Slots without an
// item keep their old content. An empty item counts as 0, so "5," has two items.
int ParseIntList(const wchar_t* text, int32_t* items, int maxItems) {
    if (!text || !text[0]) return 0;
    int count = 0;
    const wchar_t* p = text;
    for (;;) {
        int32_t value = ReadDecimalPrefix(p, nullptr);
        if (count < maxItems && items) items[count] = value;
        ++count;
        // Searching for the comma, instead of going on from the last digit, skips any rest of an
        // item: "12ab,3" gives 12 and 3.
        const wchar_t* comma = wcschr(p, L',');
        if (!comma) break;
        p = comma + 1;
    }
    return count;
}

// Missing items become 0 and those after the fifth are dropped: "2,65" gives mods 2, vk 65 and
// three zero keys.
bool ParseKeyCombo(const wchar_t* text, KeyCombo* out) {
    if (!text || !wcschr(text, L',') || !out) return false;
    int32_t items[5] = {};
    ParseIntList(text, items, 5);
    *out = {items[0], items[1], items[2], items[3], items[4]};
    return true;
}

// Returns the length without the terminator, or -1. Negative items are written unsigned and still
// come back: -1 is written as 4294967295, which ReadDecimalPrefix turns into -1 again.
int FormatKeyCombo(wchar_t* out, size_t capacity, const KeyCombo& keys) {
    if (!out || capacity == 0) return -1;
    int written = swprintf(out, capacity, L"%u,%u", static_cast<unsigned>(keys.mods), static_cast<unsigned>(keys.vk));
    // Items are read by position: a zero before a non-zero item is written,
    // or the later items would load one place too early.
    const int32_t further[3] = {keys.key2, keys.key3, keys.key4};
    // Index of the last non-zero further key, -1 when there is none. With key2 0, key3 70 and key4
    // 0 it is 1, and the text ends in ",0,70".
    int last = -1;
    for (int i = 0; i < 3; ++i)
        if (further[i]) last = i;
    for (int i = 0; i <= last; ++i) {
        const int32_t key = further[i];
        if (written < 0) break;
        int more = swprintf(out + written, capacity - written, L",%u", static_cast<unsigned>(key));
        written = more < 0 ? -1 : written + more;
    }
    // A text that did not fit is emptied, since a cut one could still parse as a different
    // combination.
    if (written < 0) out[0] = 0;
    return written;
}

// The first item lands in the lowest byte: "255,128,0" gives 0xFF0080FF. The top byte keeps black
// (0xFF000000) apart from the initial 0. Items after the third are ignored.
bool ParseColor(const wchar_t* text, uint32_t* out) {
    int32_t rgb[3] = {-1, -1, -1};
    if (!text || ParseIntList(text, rgb, 3) < 3) return false;
    for (int32_t c : rgb)
        if (c < 0 || c > 255) return false;
    *out = 0xFF000000u + static_cast<uint32_t>(rgb[2]) * 0x10000u + static_cast<uint32_t>(rgb[1]) * 0x100u +
           static_cast<uint32_t>(rgb[0]);
    return true;
}

void TrimPathValue(wchar_t* text) {
    if (!text) return;
    auto trim = [](wchar_t* s) {
        size_t start = 0;
        while (s[start] == L' ' || s[start] == L'\t') ++start;
        // Measured after the leading blanks, so a text of blanks only has length 0 and the
        // backward loop cannot run past its start.
        size_t length = wcslen(s + start);
        while (length && (s[start + length - 1] == L' ' || s[start + length - 1] == L'\t')) --length;
        wmemmove(s, s + start, length);
        s[length] = 0;
    };
    trim(text);
    size_t length = wcslen(text);
    // The minimum of 2 stops a lone quote from serving as both ends, which would make length - 2
    // wrap. Only one pair is removed.
    if (length >= 2 && text[0] == L'"' && text[length - 1] == L'"') {
        wmemmove(text, text + 1, length - 2);
        text[length - 2] = 0;
        trim(text);
    }
}

// -1 has to be tested before the range, or it would fall through to 0. Values above 255 give 0
// instead of being cut to their low byte.
uint8_t ReadByteCount(int value, int low) {
    if (value == -1) return 255;
    if (value >= low && value <= 255) return static_cast<uint8_t>(value);
    return 0;
}

// A null pointer counts as empty. The comparison is by raw bytes, so an output must be zeroed as a
// whole, as ResetSettingsValues does, to be seen as empty.
bool IsPadOutputEmpty(const VirtualPadOutput* output) {
    if (!output) return true;
    const auto* bytes = reinterpret_cast<const unsigned char*>(output);
    for (size_t i = 0; i < sizeof(VirtualPadOutput); ++i)
        if (bytes[i]) return false;
    return true;
}
