// The settings catalogue against real INI files: loading with defaults, ranges
// and malformed values; saving; round trips; the shortcut section; the
// key-to-controller map.
#include "frame/settings_support.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/store/settings_internal.h"
#include "shared/shared.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include "settingsui/settingsui.h"
#include <gtest/gtest.h>
#include <shellapi.h>
#include <functional>
#include <string>
#include <vector>

using namespace settings_test;

namespace {

// Reports success and does nothing else. Tap stays in the click lists when the two touch pointers
// are set, so these functions have to exist, not to inject.
BOOL WINAPI FakeInitializeTouchInjection(UINT32, DWORD) { return TRUE; }
BOOL WINAPI FakeInjectTouchInput(UINT32, const void*) { return TRUE; }

// Asks Windows whether its version is at least major.minor. Both conditions go into one mask and
// are compared from the major number down, so 10.0 passes a request for 6.3 although its minor
// number is lower. Windows answers with the version that the program's manifest entitles it to
// see, which can be older than the real one.
bool WindowsAtLeast(DWORD major, DWORD minor) {
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask) != FALSE;
}

// Gives each test a fresh folder for its settings file and known globals. Load and LoadMirror
// reset nothing themselves: a test that loads twice calls ResetAll in between when it wants a
// clean start, and leaves it out when it imitates a restart inside the process.
class SettingsTest : public testing::Test {
protected:
    // The touch pointers are cleared so that the default click list has six entries. The screen
    // size is fixed because window positions are derived from it: WINDOW_POS=7 must give 1280 and
    // 1024.
    void SetUp() override {
        ResetAll();
        g_InitializeTouchInjection = nullptr;
        g_InjectTouchInput = nullptr;
        g_ScreenWidth = 1280;
        g_ScreenHeight = 1024;
        path_ = temp_.Path(L"tq.ini");
    }
    // Globals outlive the fixture, so the records and mappings a test left are freed and the fake
    // touch functions are taken out.
    void TearDown() override {
        ResetAll();
        g_InitializeTouchInjection = nullptr;
        g_InjectTouchInput = nullptr;
    }
    // Loads the given file text as the current settings file.
    int Load(const std::wstring& text) {
        // The path has to be set on each call, because ResetAll empties it. Callers compare the
        // result with 1, the answer of a load that succeeded.
        WriteIni(path_, text);
        wcscpy(g_SettingsPath, path_.c_str());
        return LoadSettings(false);
    }
    // Loads the given text as the mirror, as a secure-desktop instance does,
    // while the user's settings file (other values) is known too.
    int LoadMirror(const std::wstring& text) {
        // These values differ from the ones the tests store in the mirror. If the loader read this
        // file instead, a speed of 2 or a drag key of 66 would show up in the checks.
        WriteIni(path_, L"[SETTINGS]\nINPUT_SPEED=2\nPAUSED=4\nVK_DRAG=66\n");
        wcscpy(g_SettingsPath, path_.c_str());
        wchar_t mirror[MAX_PATH];
        // Callers expect 1, so a path that cannot be determined fails the test at the load and not
        // at some later value.
        if (!GetSettingsFilePath(true, -1, true, mirror)) return -1;
        mirror_ = mirror;
        WriteIni(mirror_, text);
        return LoadSecureDesktopSettings();
    }
    // The mirror has a fixed path outside the temporary folder, so nothing else in the fixture
    // removes it. The destructor also runs after a failed assertion, and mirror_ is empty when
    // LoadMirror was not used.
    ~SettingsTest() override {
        if (!mirror_.empty()) DeleteFileW(mirror_.c_str());
    }
    // Has to be called before the load whose result depends on it, since tap is removed from the
    // lists during loading.
    void UseTouchInjection() {
        g_InitializeTouchInjection = FakeInitializeTouchInjection;
        g_InjectTouchInput = FakeInjectTouchInput;
    }
    TempFolder temp_;
    std::wstring path_;
    std::wstring mirror_;
};

// ---- Loading: INI text to loaded values.

struct IntRow {
    const wchar_t* key;
    // Called at the time of the check, after the load, so it sees the loaded value and not the one
    // at table set-up.
    int (*value)();
    int absent;                 // no key at all
    const wchar_t* stored;      // a stored text ...
    int expected;               // ... and what it loads as
};

// Wraps a global in a lambda without captures, which converts to the function pointer in IntRow.
// The cast brings bool, signed and unsigned settings to int, so that one comparison serves every
// row.
#define V(expr) [] { return static_cast<int>(expr); }
// Many keys are tried on both sides of a limit: VMC_PORT keeps 49151 and turns 49152 into its
// default -1. INPUT_METHOD is less regular. 0 and negative numbers give the default 2, but 8195,
// which is 0x2003, loses bit 0x2000 and loads as 3, so 8192 becomes 0. MAGNIFIER is checked
// through two expressions, since it sets both a state and bit 0x2 of g_UiFlags.
const IntRow kIntRows[] = {
    // Clamped speeds.
    {L"INPUT_SPEED", V(g_InputSpeed), 0, L"3", 3},
    {L"INPUT_SPEED", V(g_InputSpeed), 0, L"9", 5},
    {L"INPUT_SPEED", V(g_InputSpeed), 0, L"-9", -5},
    {L"INPUT_SPEED", V(g_InputSpeed), 0, L"fast", 0},
    {L"INPUT_SPEED", V(g_InputSpeed), 0, L"2abc", 2},
    {L"MOVE_SPEED", V(g_MoveSpeed), 0, L"-5", -5},
    {L"MOVE_SPEED", V(g_MoveSpeed), 0, L"6", 5},
    // Kept in range, else the default.
    {L"VK_DRAG", V(g_DragKey), 0, L"65", 65},
    {L"VK_DRAG", V(g_DragKey), 0, L"256", 0},
    {L"VK_DRAG", V(g_DragKey), 0, L"-3", 0},
    {L"MOVE_METHOD", V(g_MoveMethod), 0, L"6", 6},
    {L"MOVE_METHOD", V(g_MoveMethod), 0, L"7", 0},
    {L"EYE_TO_USE", V(g_EyeToUse), 0, L"3", 3},
    {L"EYE_TO_USE", V(g_EyeToUse), 0, L"4", 0},
    {L"EYE_TO_USE", V(g_EyeToUse), 0, L"-1", 0},
    {L"TRACK_TARGET", V(g_TrackTarget), 0, L"2", 2},
    {L"TRACK_TARGET", V(g_TrackTarget), 0, L"3", 0},
    {L"VMC_PORT", V(g_VmcPort), -1, L"1024", 1024},
    {L"VMC_PORT", V(g_VmcPort), -1, L"49151", 49151},
    {L"VMC_PORT", V(g_VmcPort), -1, L"49152", -1},
    {L"VMC_PORT", V(g_VmcPort), -1, L"1023", -1},
    {L"VMC_PORT", V(g_VmcPort), -1, L"port", -1},
    {L"PAUSE_WHEN", V(g_PauseWhen), 7, L"0", 0},
    {L"PAUSE_WHEN", V(g_PauseWhen), 7, L"32775", 32775},
    {L"PAUSE_WHEN", V(g_PauseWhen), 7, L"32776", 7},
    {L"PAUSE_WHEN", V(g_PauseWhen), 7, L"-1", 7},
    {L"WINDOW_POS", V(g_WindowPos), -1, L"7", 7},
    {L"WINDOW_POS", V(g_WindowPos), -1, L"8", -1},
    {L"WINDOW_POS", V(g_WindowPos), -1, L"-2", -1},
    {L"WINDOW_MAX_WIDTH", V(g_WindowMaxWidth), 0, L"800", 800},
    {L"WINDOW_MAX_WIDTH", V(g_WindowMaxWidth), 0, L"-5", 0},
    {L"WINDOW_MAX_HEIGHT", V(g_WindowMaxHeight), 0, L"600", 600},
    {L"WINDOW_MAX_HEIGHT", V(g_WindowMaxHeight), 0, L"0", 0},
    // Switches that are on only for 1.
    {L"GAZE_TRACE", V(g_GazeTrace), 0, L"1", 1},
    {L"GAZE_TRACE", V(g_GazeTrace), 0, L"2", 0},
    {L"CHANGE_TO_NO_CLICK", V(g_ChangeToNoClick), 0, L"1", 1},
    {L"CHANGE_TO_NO_CLICK", V(g_ChangeToNoClick), 0, L"-1", 0},
    {L"CLICK_SOUND", V(g_ClickSound), 0, L"3", 0},
    {L"CLICK_VOICE", V(g_ClickVoice), 0, L"1", 1},
    {L"FLIP_POINTER", V(g_FlipPointer), 0, L"1", 1},
    {L"VERTICAL", V(g_Vertical), 0, L"1", 1},
    {L"MOVE_POINTER", V(g_MovePointer), 0, L"1", 1},
    {L"LOCK_SEPARATE", V(g_LockSeparate), 0, L"1", 1},
    {L"VERTICAL_TABS", V(g_VerticalTabs), 0, L"1", 1},
    {L"QUIT_TOBII_APP", V(g_QuitTobiiApp), 0, L"yes", 0},
    {L"RUN_AS_ADMIN", V(g_RunAsAdmin), 0, L"1", 1},
    {L"RUN_AS_ADMIN", V(g_RunAsAdmin), 0, L"2", 0},
    // Switches that are on for anything but 0.
    {L"SCROLL", V(g_Scroll), 1, L"0", 0},
    {L"SCROLL", V(g_Scroll), 1, L"7", 1},
    {L"ALWAYS_ON_TOP", V(g_AlwaysOnTop), 1, L"0", 0},
    {L"ALWAYS_ON_TOP", V(g_AlwaysOnTop), 1, L"-1", 1},
    {L"AUTO_HIDE", V(g_AutoHide), 1, L"0", 0},
    {L"AUTO_HIDE", V(g_AutoHide), 1, L"3", 1},
    // Irregular integers.
    {L"INPUT_METHOD", V(g_InputMethod), 2, L"0", 2},
    {L"INPUT_METHOD", V(g_InputMethod), 2, L"-7", 2},
    {L"INPUT_METHOD", V(g_InputMethod), 2, L"8192", 0},
    {L"INPUT_METHOD", V(g_InputMethod), 2, L"8195", 3},
    {L"INPUT_METHOD", V(g_InputMethod), 2, L"many", 2},
    {L"SUB_TYPE", V(g_SubType), 10, L"-1", -1},
    {L"SUB_TYPE", V(g_SubType), 10, L"5", 10},
    {L"MAGNIFIER", V(g_MagnifierState), 12, L"-1", -1},
    {L"MAGNIFIER", V(g_MagnifierState), 12, L"1", 12},
    {L"MAGNIFIER", V(g_UiFlags & 0x2), 0, L"1", 2},
    {L"MAGNIFIER", V(g_UiFlags & 0x2), 0, L"2", 0},
    {L"PREFERRED_DEVICE", V(g_PreferredDevice), 0, L"512", 512},
    {L"PREFERRED_DEVICE", V(g_PreferredDevice), 0, L"528", 528},
    {L"PREFERRED_DEVICE", V(g_PreferredDevice), 0, L"2048", 0},   // VMC_PORT absent: not valid
    {L"PREFERRED_DEVICE", V(g_PreferredDevice), 0, L"513", 0},
    {L"KEYBOARD_TYPE", V(g_KeyboardType), 0, L"1", 1},
    {L"KEYBOARD_TYPE", V(g_KeyboardType), 0, L"-1", -1},
    {L"KEYBOARD_TYPE", V(g_KeyboardType), 0, L"5", 0},
    {L"COLOR_TYPE", V(g_ColorType), 0, L"-1", -1},
    {L"COLOR_TYPE", V(g_ColorType), 0, L"1", 1},
    {L"COLOR_TYPE", V(g_ColorType), 0, L"2", 0},
};
#undef V

// Runs each row through two loads, first with the key absent and then with the stored text.
// ResetAll comes before both, so a value from the previous load cannot pass as the result.
TEST_F(SettingsTest, EveryIntegerKeyHasItsDefaultRangeAndMalformedRule) {
    for (const IntRow& row : kIntRows) {
        // The keys and stored texts are plain ASCII, so narrowing them character by character
        // loses nothing.
        SCOPED_TRACE(testing::Message() << "key " << std::string(row.key, row.key + wcslen(row.key)) << " stored "
                                        << std::string(row.stored, row.stored + wcslen(row.stored)));
        ResetAll();
        ASSERT_EQ(Load(L"[SETTINGS]\n"), 1);
        EXPECT_EQ(row.value(), row.absent) << "absent";
        ResetAll();
        ASSERT_EQ(Load(std::wstring(L"[SETTINGS]\n") + row.key + L"=" + row.stored + L"\n"), 1);
        EXPECT_EQ(row.value(), row.expected);
    }
}

// Every row of the program's own integer table, by its rule: nothing can be
// added to the table without being checked here.
TEST_F(SettingsTest, EveryRowOfTheIntegerTableFollowsItsRule) {
    struct Case {
        // Wider than the settings themselves, so that one below the lowest bound or one above the
        // highest can be formed without overflow.
        int64_t stored;
        int32_t expected;
    };
    for (int id = 0; id < INT_SETTING_COUNT; ++id) {
        // The expectations are derived from the row's own rule, bounds and default. What is
        // checked is that loading obeys the table, not that the table holds the right numbers;
        // kIntRows pins those for the keys it lists.
        const IntSettingInfo& info = g_IntSettings[id];
        const std::string key(info.key, info.key + wcslen(info.key));
        SCOPED_TRACE("key " + key);
        ResetAll();
        ASSERT_EQ(Load(L"[SETTINGS]\n"), 1);
        EXPECT_EQ(GetIntSetting(static_cast<IntSettingId>(id)), info.absent) << "absent";
        std::vector<Case> cases;
        const int64_t below = int64_t{info.low} - 1, above = int64_t{info.high} + 1;
        switch (info.rule) {
        case SETTING_CLAMP:
            // A number outside the bounds goes to the nearer one: with -5 and 5, a stored -6 has
            // to load as -5 and a stored 6 as 5.
            cases = {{info.low, info.low}, {info.high, info.high}, {below, info.low}, {above, info.high}};
            break;
        // A number outside the bounds gives the default instead of the nearer bound: with 0 to 6
        // and the default 0, a stored -1 loads as 0. The value above the range is added further
        // down, where it exists.
        case SETTING_RANGE: cases = {{info.low, info.low}, {info.high, info.high}, {below, info.absent}}; break;
        case SETTING_SWITCH1: cases = {{1, 1}, {0, 0}, {2, 0}, {-1, 0}}; break;
        case SETTING_SWITCH0: cases = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}}; break;
        }
        // With a top of INT32_MAX the next number no longer fits in 32 bits, so there is nothing
        // above the range to try.
        if (info.rule == SETTING_RANGE && info.high < INT32_MAX) cases.push_back({above, info.absent});
        // The click sound is on only when its sound file can be read.
        if (std::wstring(info.key) == L"CLICK_SOUND") cases.erase(cases.begin());
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "stored " << c.stored);
            ResetAll();
            ASSERT_EQ(Load(L"[SETTINGS]\n" + std::wstring(info.key) + L"=" + std::to_wstring(c.stored) + L"\n"), 1);
            EXPECT_EQ(GetIntSetting(static_cast<IntSettingId>(id)), c.expected);
        }
    }
}

// An empty file, one with another section and one with no section at all must all load with result
// 1 and the same defaults. The INPUT_SPEED=4 under [OTHER] would show up as 4 if the section name
// were ignored.
TEST_F(SettingsTest, AMissingFileOrSectionGivesEveryDefault) {
    for (const wchar_t* text : {L"", L"[OTHER]\nINPUT_SPEED=4\n", L"garbage without a section\n"}) {
        SCOPED_TRACE(testing::Message() << "file length " << wcslen(text));
        ResetAll();
        ASSERT_EQ(Load(text), 1);
        EXPECT_EQ(g_InputSpeed, 0);
        EXPECT_EQ(g_InputMethod, 2u);
        EXPECT_EQ(g_Scroll, 1);
        EXPECT_EQ(g_AlwaysOnTop, 1);
        EXPECT_EQ(g_AutoHide, 1);
        EXPECT_EQ(g_PauseWhen, 7u);
        EXPECT_EQ(g_VmcPort, -1);
        EXPECT_EQ(g_Transparent, 0);
        EXPECT_EQ(g_TransparentAlpha, 127);
        EXPECT_EQ(g_CalibrationFlag, 0);
        EXPECT_EQ(g_CalibrationPoints, 9);
        EXPECT_EQ(g_ColorSelActionBorder, 0x00FFFFFFu);
        // The default pause key is Alt+Shift+M, stored as 5,77. Entry 4 holds the digit 4 and
        // entry 30 has no key, so the defaults differ along the table.
        EXPECT_EQ(g_Hotkeys[0].modifiers, MOD_ALT | MOD_SHIFT);
        EXPECT_EQ(g_Hotkeys[0].vk, 'M');
        EXPECT_EQ(g_Hotkeys[4].vk, '4');
        EXPECT_EQ(g_Hotkeys[30].vk, 0);
    }
    ResetAll();
    g_SettingsPath[0] = 0;
    // The folder exists but this file does not. A missing file is no error for the loader: the
    // result is still 1 and the defaults apply.
    wcscpy(g_SettingsPath, temp_.Path(L"absent.ini").c_str());
    EXPECT_EQ(LoadSettings(false), 1);
    EXPECT_EQ(g_InputMethod, 2u);
}

// The text fields hold 260 characters, so 700 are cut to 259 and a terminator. For the speed the
// test asks only for a result within -5 to 5, whichever value the 600 digits come out as. A colour
// part that large makes the whole colour fall back to its default.
TEST_F(SettingsTest, OverlongValuesAreCutOrClamped) {
    std::wstring longText(700, L'v');
    std::wstring longNumber(600, L'9');
    // List items are read as their low 32 bits: 519 sevens give 1908874353, no action.
    std::wstring longList(600, L'7');
    ASSERT_EQ(Load(L"[SETTINGS]\nVOICE=" + longText + L"\nCLICK_SOUND_PATH=" + longText + L"\nINPUT_SPEED=" +
                   longNumber + L"\nINPUT_LIST=" + longList + L"\nCOLOR_SEL_ACTION_BORDER=" + longNumber +
                   L",1,1\n"),
              1);
    EXPECT_EQ(wcslen(g_Voice), 259u);
    EXPECT_EQ(wcslen(g_ClickSoundPath), 259u);
    EXPECT_GE(g_InputSpeed, -5);
    EXPECT_LE(g_InputSpeed, 5);
    EXPECT_EQ(g_ClickListCounts[0], 6) << "an unusable list keeps the default";
    EXPECT_EQ(g_ColorSelActionBorder, 0x00FFFFFFu);
}

struct TextRow {
    const wchar_t* ini;
    // A std::function and not a plain function pointer, because the check for the default click
    // sound captures a string.
    std::function<void()> check;
};

TEST_F(SettingsTest, PairsColoursAndTexts) {
    wchar_t windows[MAX_PATH];
    // The Windows folder varies from machine to machine, so the expected default has to be
    // expanded where the test runs.
    ExpandEnvironmentStringsW(L"%WINDIR%\\media\\Windows Navigation Start.wav", windows, MAX_PATH);
    std::wstring defaultSound = windows;
    // Calibration points go down to the nearest of 5, 9 and 16: 8 gives 5, 12 gives 9 and 20 gives
    // 16. Colours are stored red first but kept with red in the lowest byte and 0xFF on top, so
    // 1,2,3 becomes 0xFF030201. Window positions come from the screen size, so WINDOW_POS=1 gives
    // x = 1280 / 2 = 640, while a stored WINDOW_Y=33 is kept.
    const TextRow rows[] = {
        {L"CALIBRATION_TYPE=1,12", [] { EXPECT_EQ(g_CalibrationFlag, 1); EXPECT_EQ(g_CalibrationPoints, 9); }},
        {L"CALIBRATION_TYPE=0,8", [] { EXPECT_EQ(g_CalibrationFlag, 0); EXPECT_EQ(g_CalibrationPoints, 5); }},
        {L"CALIBRATION_TYPE=0,20", [] { EXPECT_EQ(g_CalibrationPoints, 16); }},
        {L"CALIBRATION_TYPE=1", [] { EXPECT_EQ(g_CalibrationFlag, 1); EXPECT_EQ(g_CalibrationPoints, 9); }},
        {L"CALIBRATION_TYPE=x,y", [] { EXPECT_EQ(g_CalibrationFlag, 0); EXPECT_EQ(g_CalibrationPoints, 9); }},
        {L"TRANSPARENT=1,300", [] { EXPECT_EQ(g_Transparent, 1); EXPECT_EQ(g_TransparentAlpha, 255); }},
        {L"TRANSPARENT=1,-5", [] { EXPECT_EQ(g_Transparent, 1); EXPECT_EQ(g_TransparentAlpha, 0); }},
        {L"TRANSPARENT=1", [] { EXPECT_EQ(g_Transparent, 1); EXPECT_EQ(g_TransparentAlpha, 127); }},
        {L"TRANSPARENT=2,40", [] { EXPECT_EQ(g_Transparent, 0); EXPECT_EQ(g_TransparentAlpha, 40); }},
        {L"COLOR_SEL_ACTION_BORDER=255,0,0", [] { EXPECT_EQ(g_ColorSelActionBorder, 0xFF0000FFu); }},
        {L"COLOR_SEL_ACTION_BORDER=256,0,0", [] { EXPECT_EQ(g_ColorSelActionBorder, 0x00FFFFFFu); }},
        {L"COLOR_SHORTCUT_HOLD=1,2,3", [] { EXPECT_EQ(g_ColorShortcutHold, 0xFF030201u); }},
        {L"COLOR_SHORTCUT_HOLD=1,2", [] { EXPECT_EQ(g_ColorShortcutHold, 0x00FFFFFFu); }},
        {L"COLOR_SHORTCUT_HOLD=red", [] { EXPECT_EQ(g_ColorShortcutHold, 0x00FFFFFFu); }},
        {L"CLICK_SOUND_PATH=  \"  C:\\a b.wav \"  ", [] { EXPECT_STREQ(g_ClickSoundPath, L"C:\\a b.wav"); }},
        {L"CLICK_SOUND_PATH=", [] { EXPECT_STREQ(g_ClickSoundPath, L""); }},
        {L"OTHER=1", [defaultSound] { EXPECT_EQ(std::wstring(g_ClickSoundPath), defaultSound); }},
        {L"VOICE=\" Anna \"", [] { EXPECT_STREQ(g_Voice, L" Anna "); }},
        {L"MSEDGE_VOICE=Online", [] { EXPECT_STREQ(g_EdgeVoice, L"") << "no Edge here"; }},
        {L"JOY_INPUT_TYPE=0,x,,-7,4",
         [] {
             // Text, an empty item and the unknown -7 all become -2. Action 4, tap, becomes 0
             // because there is no touch injection here. Inputs past the end of the list do not
             // all get the same value: the sixth comes out as -2 and the thirty-sixth as -1.
             const int32_t expected[] = {0, -2, -2, -2, 0, -2};
             for (int i = 0; i < 6; ++i) EXPECT_EQ(g_JoyInputTypes[i], expected[i]) << "input " << i + 1;
             EXPECT_EQ(g_JoyInputTypes[35], -1);
         }},
        {L"JOY_INPUT_TYPE=-3,-4,-5,9,-6\n[JOY_KEYS]\nBUTTON1.KEY=2,65,66\nBUTTON2.VJOY=257,1|20000,X\n"
         L"BUTTON3.KEY=nocomma\nBUTTON4.KEY=1,2",
         [] {
             EXPECT_EQ(g_JoyKeys[0].mods, 2);
             EXPECT_EQ(g_JoyKeys[0].vk, 65);
             EXPECT_EQ(g_JoyKeys[0].key2, 66);
             // Code 257 is button bit 1, hence the value 2. The part 1|20000 puts 20000 on
             // axes[0], and the letter X selects kind 17.
             EXPECT_EQ(g_JoyPadOutputs[1].buttons, 2u);
             EXPECT_EQ(g_JoyPadOutputs[1].axes[0], 20000);
             EXPECT_EQ(g_JoyPadOutputs[1].kind, 17);
             EXPECT_EQ(g_JoyKeys[2].vk, 0) << "no comma: no key combination";
             EXPECT_EQ(g_JoyKeys[3].vk, 0) << "action 9 reads no keys";
             EXPECT_EQ(g_JoyInputTypes[4], -6);
         }},
        {L"INPUT_LIST=3,3,1\nINPUT_LIST2=1,6",
         [] {
             // The repeated 3 is dropped within the first list, and the 1 in the second is dropped
             // because the first already has it. That leaves 3,1 and 6, and the current action of
             // both lists is their first entry.
             EXPECT_EQ(g_ClickListCounts[0], 2);
             EXPECT_EQ(g_ClickLists[0][0], 3);
             EXPECT_EQ(g_ClickLists[0][1], 1);
             EXPECT_EQ(g_ClickListCounts[1], 1);
             EXPECT_EQ(g_ClickLists[1][0], 6);
             EXPECT_EQ(g_ClickListCurrent[0], 3);
             EXPECT_EQ(g_ClickListCurrent[1], 6);
         }},
        {L"INPUT_LIST=", [] { EXPECT_EQ(g_ClickListCounts[0], 6) << "0,1,2,3,5,-1 without touch injection"; }},
        {L"INPUT_LIST=42", [] { EXPECT_EQ(g_ClickListCounts[0], 6); }},
        {L"INPUT_LIST=4,2", [] {
             EXPECT_EQ(g_ClickListCounts[0], 1);
             EXPECT_EQ(g_ClickLists[0][0], 2) << "tap removed without touch injection";
         }},
        {L"INPUT_LIST=0,1\nINPUT_LIST2=2\nINPUT_LIST3=3,4\nINPUT_LIST4=5,0,9\nINPUT_TYPE=9",
         [] {
             // INPUT_TYPE=9 is found in the fourth list, whose bit is 0x10. That list keeps 5 and
             // 9, as 0 already belongs to the first, and the third keeps only 3, as tap is
             // removed.
             EXPECT_EQ(g_UiFlags, 0x10);
             EXPECT_EQ(g_ClickListCounts[3], 2);
             EXPECT_EQ(g_ClickListCounts[2], 1);
         }},
        {L"INPUT_LIST2=7\nINPUT_TYPE=7", [] { EXPECT_EQ(g_UiFlags, 0x4); }},
        {L"INPUT_LIST2=7\nINPUT_TYPE=12", [] { EXPECT_EQ(g_UiFlags, 0) << "out of range counts as 0: list 1"; }},
        {L"INPUT_LIST2=\nINPUT_LIST3=\nINPUT_LIST4=", [] {
             EXPECT_EQ(g_ClickListCounts[1], 0);
             EXPECT_EQ(g_ClickListCurrent[1], 0) << "an empty list's current action is 0 after loading";
         }},
        {L"AUTO_HIDE=0\nWINDOW_POS=7", [] { EXPECT_EQ(g_WindowX, 1280); EXPECT_EQ(g_WindowY, 1024); }},
        {L"AUTO_HIDE=0\nWINDOW_POS=1\nWINDOW_Y=33", [] { EXPECT_EQ(g_WindowX, 640); EXPECT_EQ(g_WindowY, 33); }},
        {L"AUTO_HIDE=0\nWINDOW_X=-10\nWINDOW_Y=20", [] { EXPECT_EQ(g_WindowX, -10); EXPECT_EQ(g_WindowY, 20); }},
        {L"AUTO_HIDE=1\nWINDOW_X=10\nWINDOW_Y=20", [] { EXPECT_EQ(g_WindowX, 0); EXPECT_EQ(g_WindowY, 0); }},
        {L"WINDOW_POS=3\nVERTICAL=0", [] { EXPECT_EQ(g_Vertical, 1); }},
        {L"WINDOW_POS=6\nVERTICAL=1", [] { EXPECT_EQ(g_Vertical, 0); }},
        {L"WINDOW_POS=6\nVERTICAL=1\nAUTO_HIDE=0", [] { EXPECT_EQ(g_Vertical, 1); }},
        {L"VMC_PORT=39539\nPREFERRED_DEVICE=2048", [] { EXPECT_EQ(g_PreferredDevice, 2048); }},
        {L"VMC_PORT=1023\nPREFERRED_DEVICE=2048", [] { EXPECT_EQ(g_PreferredDevice, 0); }},
        {L"STARTUP_MODE=1\nVK_DRAG=65\nFLIP_POINTER=1\nKEYBOARD_TYPE=1\nSUB_TYPE=0\nMAGNIFIER=1",
         [] {
             // Simple mode overrides what the file stores. Drag key and pointer flip go back to 0,
             // and keyboard, sub type and magnifier to -1, although the file gives another value
             // for all five.
             EXPECT_EQ(g_SimpleMode, 1);
             EXPECT_EQ(g_DragKey, 0);
             EXPECT_EQ(g_FlipPointer, 0);
             EXPECT_EQ(g_KeyboardType, -1);
             EXPECT_EQ(g_SubType, -1);
             EXPECT_EQ(g_MagnifierState, -1);
         }},
        {L"ZOOM_INCREMENT=300", [] {
             EXPECT_EQ(g_ZoomIncrement, WindowsAtLeast(6, 3) ? 300 : 100) << "before 8.1 the Magnifier's own value";
         }},
        {L"ZOOM_INCREMENT=2000", [] { EXPECT_EQ(g_ZoomIncrement, 100); }},
    };
    for (const TextRow& row : rows) {
        SCOPED_TRACE(testing::Message() << std::string(row.ini, row.ini + wcslen(row.ini)));
        // Neighbouring rows can expect the same result, such as the two that end with the default
        // list of six, so without a reset one could pass on the values of the row before.
        ResetAll();
        ASSERT_EQ(Load(std::wstring(L"[SETTINGS]\n") + row.ini + L"\n"), 1);
        row.check();
    }
}

// A profile switch restarts inside the process and keeps g_UiFlags: the list the last profile had selected
// must not stay selected when this profile leaves it empty or holds its action in no list.
TEST_F(SettingsTest, ARestartNeverKeepsTheLastProfilesClickList) {
    struct Row {
        const wchar_t* text;
        // g_UiFlags as the last profile left it. List 2 has bit 0x4, list 3 has 0x8 and list 4 has
        // 0x10; the first list has none. In the third row 0x5 has to turn into 0x8, because action
        // 0 now stands in list 3.
        int32_t before;
        int32_t after;
    } rows[] = {
        {L"[SETTINGS]\nSTARTUP_MODE=1\nINPUT_LIST2=1\nINPUT_TYPE=1\n", 0x9, 0},
        {L"[SETTINGS]\nINPUT_LIST=1,2\nINPUT_TYPE=0\n", 0x8, 0},
        {L"[SETTINGS]\nINPUT_LIST=1,2\nINPUT_LIST3=0\nINPUT_TYPE=0\n", 0x5, 0x8},
        // The last profile's magnifier (0x2) is not this one's either.
        {L"[SETTINGS]\nINPUT_LIST=1,2\nINPUT_TYPE=0\n", 0xA, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::wstring(row.text));
        // Written straight into the global with no ResetAll in the loop, since a reset would clear
        // the very leftovers the test is about.
        g_UiFlags = row.before;
        ASSERT_EQ(Load(row.text), 1);
        // Nothing of the last profile's interface flags stays.
        EXPECT_EQ(g_UiFlags, row.after);
    }
}

// The magnifier's bit outlives a restart inside the process in g_UiFlags too: a load that gives no magnifier
// (simple mode, the mirror) must drop it, or the bar that shows no magnifier button would zoom on each dwell.
TEST_F(SettingsTest, ALoadWithoutAMagnifierDropsTheLastProfilesMagnifierBit) {
    struct Row {
        const wchar_t* text;
        // True loads the text as the mirror, which gives no magnifier even though MAGNIFIER=1 is
        // stored in it.
        bool mirror;
        int32_t bit;
    } rows[] = {
        {L"[SETTINGS]\nSTARTUP_MODE=1\nMAGNIFIER=1\n", false, 0},
        {L"[SETTINGS]\nMAGNIFIER=1\n", true, 0},
        {L"[SETTINGS]\nMAGNIFIER=1\n", false, 0x2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::wstring(row.text) << (row.mirror ? L" (mirror)" : L""));
        ResetAll();
        // Sets up an earlier profile with a magnifier. ResetAll has just cleared the flags, so the
        // bit has to be planted after it. The last row shows the other side: a profile with a
        // magnifier of its own ends up with the bit.
        g_UiFlags = 0x2;
        g_MagnifierState = 12;
        ASSERT_EQ(row.mirror ? LoadMirror(row.text) : Load(row.text), 1);
        EXPECT_EQ(g_UiFlags & 0x2, row.bit);
        // State and bit have to agree: 12 together with 0x2, or -1 without it.
        EXPECT_EQ(g_MagnifierState, row.bit ? 12 : -1);
    }
}

// The counterpart to the rows in which tap is removed. With the fake functions in place, action 4
// stays in the second list, can be the selected action, which sets bit 0x4, and is accepted for a
// controller input instead of turning into 0.
TEST_F(SettingsTest, TapStaysWithTouchInjection) {
    UseTouchInjection();
    ASSERT_EQ(Load(L"[SETTINGS]\nINPUT_LIST=0,1\nINPUT_LIST2=4\nINPUT_TYPE=4\nJOY_INPUT_TYPE=4\n"), 1);
    EXPECT_EQ(g_ClickListCounts[0], 2);
    EXPECT_EQ(g_ClickLists[1][0], 4);
    EXPECT_EQ(g_UiFlags, 0x4);
    EXPECT_EQ(g_JoyInputTypes[0], 4);
    ResetAll();
    ASSERT_EQ(Load(L"[SETTINGS]\n"), 1);
    // The fake functions are still in place after ResetAll, so the default list now has seven
    // entries, one more than without touch injection.
    EXPECT_EQ(g_ClickListCounts[0], 7);
}

TEST_F(SettingsTest, WindowPositionFromTheTaskbar) {
    struct Row {
        int pos;
        bool rtl;
        int edge;
        int x, y;
    } rows[] = {
        {0, false, ABE_BOTTOM, 0, 0},        {2, false, ABE_BOTTOM, 1000, 0},   {4, false, ABE_BOTTOM, 1000, 300},
        {5, false, ABE_BOTTOM, 0, 601},      {-1, false, ABE_BOTTOM, 0, 0},     {-1, false, ABE_LEFT, 1000, 601},
        {-1, false, ABE_TOP, 1000, 601},     {-1, false, -1, 0, 0},             {-1, true, ABE_BOTTOM, 1000, 0},
        {-1, true, ABE_TOP, 0, 601},         {-1, true, ABE_RIGHT, 0, 601},     {-1, true, ABE_LEFT, 1000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "pos " << row.pos << " rtl " << row.rtl << " edge " << row.edge);
        // 0x7FFFFFFF marks a coordinate that is not stored and has to be derived.
        int32_t x = 0x7FFFFFFF, y = 0x7FFFFFFF;
        // Derived coordinates are 0, half or the whole of the 1000 by 601 area: pos 4 gives x =
        // 1000 and y = 601 / 2, cut to 300. With pos -1 the taskbar's edge and the layout
        // direction decide together: a bar at the bottom gives x = 0, or x = 1000 when the layout
        // runs from right to left.
        DeriveWindowPosition(row.pos, 1000, 601, row.rtl, row.edge, &x, &y);
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
    }
    // The two axes are handled separately: x already has a value and y is still derived.
    int32_t x = 5, y = 0x7FFFFFFF;
    DeriveWindowPosition(7, 1000, 601, false, ABE_BOTTOM, &x, &y);
    EXPECT_EQ(x, 5) << "a stored coordinate stays";
    EXPECT_EQ(y, 601);
}

TEST_F(SettingsTest, MirrorModeReadsOnlyTheMirrorSubset) {
    // A companion takes over bits of PAUSED, so the mode has to be set before the load. The stored
    // 9 is 0x8 and 0x1; joined to the 0x2 that is already there it gives 0xB. The user's own file
    // stores PAUSED=4, which must not appear.
    g_InstanceMode = INSTANCE_COMPANION;
    g_PauseFlags = 0x2;
    ASSERT_EQ(LoadMirror(L"[SETTINGS]\nSTARTUP_MODE=1\nINPUT_SPEED=4\nPAUSED=9\nCHANGE_TO_NO_CLICK=1\nINPUT_LIST=3\n"
                         L"SUB_TYPE=0\nMAGNIFIER=1\nKEYBOARD_TYPE=1\nALWAYS_ON_TOP=0\nVK_DRAG=65\nCOLLAPSE=1\n"
                         L"[SHORTCUTS]\nHOTKEY1.KEY=3,80\nHOTKEY6.KEY=1,2\n[VK_JOY]\nVK_JOY=1\nVK_JOY1.KEY=65\n"),
              1);
    EXPECT_EQ(g_SimpleMode, 0) << "simple mode is not read from the mirror";
    EXPECT_EQ(g_InputSpeed, 4);
    EXPECT_EQ(g_PauseFlags, 0xBu) << "bits 0x1 and 0x8 of PAUSED are added";
    // The mirror text stores other values for these keys on purpose. A loader that read them would
    // give a click list of one entry, for instance, or a magnifier state of 12.
    EXPECT_EQ(g_ChangeToNoClick, 0);
    EXPECT_EQ(g_ClickListCounts[0], 6);
    EXPECT_EQ(g_SubType, -1);
    EXPECT_EQ(g_MagnifierState, -1);
    EXPECT_EQ(g_KeyboardType, -1);
    EXPECT_EQ(g_AlwaysOnTop, 1) << "not read: keeps its value";
    EXPECT_EQ(g_DragKey, 65);
    EXPECT_EQ(g_VkJoy, 0) << "no key map in a secure-desktop instance";
    EXPECT_EQ(g_Hotkeys[0].modifiers, 3);
    EXPECT_EQ(g_Hotkeys[0].vk, 80);
    EXPECT_EQ(g_Hotkeys[5].vk, 0) << "only HOTKEY1 is read from the mirror";
    EXPECT_EQ(g_ShortcutSlots[0].type, 0) << "no shortcut table in a secure-desktop instance";

    // An instance alone keeps its own flags: the mirror's bits 0x1 and 0x8
    // would be taken by a companion.
    ResetAll();
    // Set after ResetAll, which puts INSTANCE_NORMAL back. The starting flags and the stored
    // PAUSED=9 are the same as before, so the mode alone makes the difference.
    g_InstanceMode = INSTANCE_ALONE;
    g_PauseFlags = 0x2;
    ASSERT_EQ(LoadMirror(L"[SETTINGS]\nPAUSED=9\n"), 1);
    EXPECT_EQ(g_PauseFlags, 0x2u);
}

// A record of type -3 takes a key combination and one of type -4 a controller output. SEC=-1 is
// kept as 255. The release flag is stored for both eyes, but the right eye has SEC=0 and so does
// not get it.
TEST_F(SettingsTest, EyeCloseAndFacialExpressionRecords) {
    ASSERT_EQ(Load(L"[SETTINGS]\nVMC_PORT=39539\nINPUT_METHOD=1025\n"
                   L"[EYE_CLOSE]\nINPUT_TYPE=-3,-4\nLEFT.KEY=2,65\nLEFT.SEC=-1\nLEFT.RELEASE_WHEN_OPEN=1\n"
                   L"RIGHT.VJOY=258,X\nRIGHT.SEC=0\nRIGHT.RELEASE_WHEN_OPEN=1\nINPUT_SPEED=-2\nCHANGE_TO_NO_CLICK=1\n"
                   L"[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=-3\nMOUTH.KEY=nocomma\nMOUTH.SEC=5\n"
                   L"MOUTH.RELEASE_WHEN_OPEN=1\nEYEBROWS_INPUT_TYPE=-1\n"),
              1);
    EXPECT_EQ(g_EyeCloseActions[0].type, -3);
    EXPECT_EQ(g_EyeCloseActions[0].keys.vk, 65);
    EXPECT_EQ(g_EyeCloseActions[0].hold, 255);
    EXPECT_EQ(g_EyeCloseActions[0].releaseWhenOpen, 1);
    // CHANGE_TO_NO_CLICK=1 is stored in both loads. It stays 0 on this record of type -3 and
    // becomes 1 further down on one of type -2.
    EXPECT_EQ(g_EyeCloseActions[0].changeToNoClick, 0);
    EXPECT_EQ(g_EyeCloseActions[1].type, -4);
    // Code 258 is button bit 2, so the value is 4.
    EXPECT_EQ(g_EyeCloseActions[1].pad.buttons, 4u);
    EXPECT_EQ(g_EyeCloseActions[1].pad.kind, 17);
    EXPECT_EQ(g_EyeCloseActions[1].releaseWhenOpen, 0) << "read only with a hold time";
    // A chosen speed is kept with 256 added, so -2 becomes 254.
    EXPECT_EQ(g_EyeCloseInputSpeed, 254);
    EXPECT_EQ(g_FacialActions[0].type, -3);
    EXPECT_EQ(g_FacialActions[0].hold, 5) << "a key without a comma does not skip the rest";
    EXPECT_EQ(g_FacialActions[0].releaseWhenOpen, 1);
    EXPECT_EQ(g_FacialActions[1].type, -2);

    ResetAll();
    ASSERT_EQ(Load(L"[EYE_CLOSE]\nINPUT_TYPE=x,-1\nCHANGE_TO_NO_CLICK=1\nINPUT_SPEED=9\n"
                   L"[FACIAL_EXPRESSION]\nMOUTH_INPUT_TYPE=2\n"),
              1);
    // Text and -1 are both unusable as eye actions here and fall back to -2. The speed 9 falls
    // back to 0 as well, whereas INPUT_SPEED in the main section is clamped to 5.
    EXPECT_EQ(g_EyeCloseActions[0].type, -2);
    EXPECT_EQ(g_EyeCloseActions[1].type, -2);
    EXPECT_EQ(g_EyeCloseActions[1].changeToNoClick, 1);
    EXPECT_EQ(g_EyeCloseInputSpeed, 0);
    EXPECT_EQ(g_FacialActions[0].type, -1) << "no face-app port: facial expressions off";
}

// ---- Saving.

TEST_F(SettingsTest, SaveWritesTheRulesOfEachKey) {
    // The file starts with keys that the save has to take away again. Settings in a state that
    // needs no entry are deleted and not written with their default, which is why several checks
    // below look for <absent>.
    ASSERT_EQ(Load(L"[SETTINGS]\nRUN_AS_ADMIN=1\nWINDOW_X=5\nWINDOW_Y=6\nCOLOR_SHORTCUT_HOLD=1,2,3\n"
                   L"[JOY_KEYS]\nBUTTON1.KEY=1,2\n"),
              1);
    g_RunAsAdmin = false;
    // With auto-hide on, the save drops the stored window position instead of carrying 5 and 6
    // along.
    g_AutoHide = 1;
    // The default colour has no 0xFF in its top byte and counts as none chosen, so the key is
    // removed.
    g_ColorShortcutHold = 0x00FFFFFF;
    g_InputSpeed = -4;
    // The 11 in memory is stored as 1, ten less.
    g_SubType = 11;
    g_Transparent = 1;
    g_TransparentAlpha = 33;
    ASSERT_EQ(SaveSettings(false, false), 1);
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"RUN_AS_ADMIN"), L"<absent>");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"WINDOW_X"), L"<absent>");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"AUTO_HIDE"), L"1");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"COLOR_SHORTCUT_HOLD"), L"<absent>");
    // The load found no JOY_INPUT_TYPE that would use this key combination, so the save clears the
    // entry.
    EXPECT_EQ(ReadValue(path_, L"JOY_KEYS", L"BUTTON1.KEY"), L"<absent>");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"INPUT_SPEED"), L"-4");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"SUB_TYPE"), L"1");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"TRANSPARENT"), L"1,33");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"INPUT_LIST"), L"0,1,2,3,5,-1");
    // Empty but present. ReadValue returns <absent> for a missing key, so the two cases can be
    // told apart.
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"INPUT_LIST2"), L"");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"CLICK_SOUND_PATH").find(L"Windows Navigation Start.wav") !=
                  std::wstring::npos,
              true);

    g_InstanceMode = INSTANCE_COMPANION;
    // The bytes are kept before the speed changes, so the save would have something new to write
    // if the instance mode did not stop it.
    std::string before = ReadBytes(path_);
    g_InputSpeed = 2;
    EXPECT_EQ(SaveSettings(false, false), 0) << "only a normal instance writes";
    EXPECT_EQ(ReadBytes(path_), before);
}

// The pointer engine's hold of moves is run-time state: what the user chose
// comes back after the exit, in the settings file and in the mirror.
TEST_F(SettingsTest, MoveMethodIsSavedAsChosen) {
    wchar_t mirror[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(true, -1, true, mirror));
    // Bit 0x8000 is the hold and must not reach a file: 0x8001 is saved as 1 and 0x8006 as 6,
    // while a plain 2 stays 2.
    const struct {
        uint32_t value;
        uint32_t saved;
    } rows[] = {{0x8001, 1}, {0x8006, 6}, {0x2, 2}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        // Writes the settings file anew, so the value saved by the previous row is gone.
        ASSERT_EQ(Load(L"[SETTINGS]\n"), 1);
        g_MoveMethod = r.value;
        ASSERT_EQ(SaveSettings(false, false), 1);
        ASSERT_EQ(SaveSettings(true, false), 1);
        EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"MOVE_METHOD"), std::to_wstring(r.saved)) << "mirror";
        // The 0 makes sure that the value checked next came out of the file and not from memory.
        g_MoveMethod = 0;
        ASSERT_EQ(LoadSettings(false), 1);
        EXPECT_EQ(g_MoveMethod, r.saved) << "settings file";
    }
}

// The hand-written file holds a single key, so the first save may change it. From then on it has
// the program's own form, and loading and saving it must give the same bytes.
TEST_F(SettingsTest, AStartWithoutChangesRewritesNothing) {
    ASSERT_EQ(Load(L"[SETTINGS]\nINPUT_SPEED=2\n"), 1);
    ASSERT_EQ(SaveSettings(false, false), 1);
    std::string first = ReadBytes(path_);
    // Two empty reads would also compare equal, so a file that could not be read is ruled out
    // first.
    EXPECT_NE(first.size(), 0u);
    ResetAll();
    wcscpy(g_SettingsPath, path_.c_str());
    ASSERT_EQ(LoadSettings(false), 1);
    ASSERT_EQ(SaveSettings(false, false), 1);
    EXPECT_EQ(ReadBytes(path_), first);
}

// ---- Round trips.

TEST_F(SettingsTest, FullProfileSurvivesLoadAndSaveUnchanged) {
    FillFullProfile();
    std::vector<unsigned char> filled = Snapshot();
    // The profile goes from memory into an empty file, so the first load below sees nothing but
    // what SaveSettings wrote.
    WriteIni(path_, L"");
    wcscpy(g_SettingsPath, path_.c_str());
    ASSERT_EQ(SaveSettings(false, false), 1);

    // A profile written once: load, save, load, save.
    auto cycle = [this] {
        // A restart in small. ResetAll empties the path, so it has to be set again before the
        // load. The snapshot is taken before the save, so it shows what the load alone produced.
        ResetAll();
        wcscpy(g_SettingsPath, path_.c_str());
        EXPECT_EQ(LoadSettings(false), 1);
        std::vector<unsigned char> values = Snapshot();
        EXPECT_EQ(SaveSettings(false, false), 1);
        return std::make_pair(values, ReadBytes(path_));
    };
    auto [loaded1, file1] = cycle();
    // Walks to the first byte that differs, stopping at the shorter length, so that a failure
    // names a position. The order of the add calls in Snapshot leads from that offset to the
    // setting.
    size_t firstDifference = 0;
    while (firstDifference < loaded1.size() && firstDifference < filled.size() &&
           loaded1[firstDifference] == filled[firstDifference])
        ++firstDifference;
    EXPECT_TRUE(loaded1 == filled) << "every value comes back as it was saved; first difference at byte "
                                   << firstDifference << " of " << filled.size();
    // The second pass is compared with the first and not with the filled data, which catches a
    // file that still changes from save to save.
    auto [loaded2, file2] = cycle();
    EXPECT_TRUE(loaded2 == loaded1);
    EXPECT_TRUE(file2 == file1) << "load and save again write the same file byte for byte";

    // The globals now hold the second load. Slot 219 is the twentieth profile slot, with window id
    // 2001 + 99 = 2100 and profile 20. Hot key entry 30 is 'A' + 4, the letter E.
    EXPECT_EQ(g_KeyToPadMappings[99]->key, 100);
    EXPECT_STREQ(g_CustomShortcuts[0]->name, L"Shortcut && number 1");
    EXPECT_STREQ(g_CustomShortcuts[0]->text, L"line\none\\two\tthree 0");
    EXPECT_EQ(g_ShortcutSlots[219].id, 2100);
    EXPECT_EQ(g_ShortcutSlots[219].key2, 20);
    EXPECT_EQ(g_Hotkeys[30].vk, 'A' + 30 % 26);
}

TEST_F(SettingsTest, MirrorHoldsTheSubsetAndLosesPauseAtTheEnd) {
    // The mirror path is fixed; this test writes it through the settings path
    // of a normal instance only to read the subset's rules, so it points the
    // mirror writes at the temp file by saving with mirror false afterwards.
    FillFullProfile();
    // 0x9 is written to PAUSED as it stands. The later save has 0x2 alone, which is not passed on,
    // so it stores 0 and empties SID.
    g_PauseFlags = 0x9;
    wchar_t mirror[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(true, -1, true, mirror));
    ASSERT_EQ(SaveSettings(true, false), 1);
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"PAUSED"), L"9");
    // rfind with start 0 tests whether the text begins with S-1-, as the text form of a Windows
    // security identifier does, so the check does not depend on the user who runs it.
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"SID").rfind(L"S-1-", 0), 0u);
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"INPUT_SPEED"), L"-3");
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"VK_DRAG"), L"65");
    EXPECT_EQ(ReadValue(mirror, L"SHORTCUTS", L"HOTKEY1.KEY"), L"3,80");
    EXPECT_EQ(ReadValue(mirror, L"VK_JOY", L"VK_JOY1.KEY"), L"1");
    // FillFullProfile gave all of these something to store, so their absence means that the mirror
    // save leaves them out.
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"CHANGE_TO_NO_CLICK"), L"<absent>");
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"INPUT_LIST"), L"<absent>");
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"KEYBOARD_TYPE"), L"<absent>");
    EXPECT_EQ(ReadValue(mirror, L"SHORTCUTS", L"KEY1"), L"<absent>");
    g_FlipPointer = 0;
    g_PauseFlags = 0x2;
    ASSERT_EQ(SaveSettings(true, false), 1);
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"PAUSED"), L"0");
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"SID"), L"");
    // The second argument makes this the final save: PAUSED and SID are deleted, where the save
    // before wrote 0 and empty text.
    ASSERT_EQ(SaveSettings(true, true), 1);
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"PAUSED"), L"<absent>");
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"SID"), L"<absent>");
    DeleteFileW(mirror);
}

TEST_F(SettingsTest, MirrorOfAnotherOwnerIsStillWritten) {
    // The mirror exists, made by another account: this one may read and write
    // it but not change its rights.
    wchar_t mirror[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(true, -1, true, mirror));
    // Makes a request for this access right fail, as it would on a file that belongs to another
    // account. Both the ordinary save and the final one have to go on without it.
    g_SharedFileRefusedAccess = WRITE_DAC;
    g_InputSpeed = 3;
    g_PauseFlags = 0x1;
    EXPECT_EQ(SaveSettings(true, false), 1);
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"INPUT_SPEED"), L"3");
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"PAUSED"), L"1");
    EXPECT_EQ(SaveSettings(true, true), 1);
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"PAUSED"), L"<absent>");
    // Put back so that later tests open the shared file without the refusal.
    g_SharedFileRefusedAccess = 0;
    DeleteFileW(mirror);
}

// A save of the mirror opens the file once: it makes a missing file, converts
// one of another encoding keeping its lines (and a byte copy when the encoding
// was a guess), rewrites nothing when nothing changed, and refuses what is not
// a file of its own (nothing written, the save reported as failed).
TEST_F(SettingsTest, MirrorSaveMakesConvertsKeepsOrRefusesTheFile) {
    wchar_t mirror[MAX_PATH];
    ASSERT_TRUE(GetSettingsFilePath(true, -1, false, mirror));
    const std::wstring copy = std::wstring(mirror) + L".bak";
    // The destructor also runs when a failed ASSERT leaves the test early, so the directory, the
    // kept copy and the quiet flag do not reach the next test. RemoveDirectoryW fails without
    // effect on a plain file. The mirror pointer refers to the array above, which outlives this
    // object.
    struct Cleanup {
        const wchar_t* mirror;
        std::wstring copy;
        ~Cleanup() {
            RemoveDirectoryW(mirror);
            DeleteFileW(copy.c_str());
            g_QuietErrors = false;
        }
    } cleanup{mirror, copy};
    // An interrupted earlier run could have left the directory or the copy behind, and a directory
    // in the mirror's place would make the first save fail.
    RemoveDirectoryW(mirror);
    DeleteFileW(copy.c_str());
    g_QuietErrors = true;   // the box about the kept copy may not block the test
    // Returns empty text when the file cannot be opened. One read of up to 4096 bytes is enough,
    // as the checks need the first two bytes of the mirror or the whole of the short copy.
    auto bytesOf = [](const std::wstring& path) {
        std::string bytes;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return bytes;
        char buffer[4096];
        DWORD done = 0;
        if (ReadFile(file, buffer, sizeof(buffer), &done, nullptr)) bytes.assign(buffer, done);
        CloseHandle(file);
        return bytes;
    };
    // The last write time as one 64-bit number, or 0 when the file cannot be opened.
    auto writeTime = [&] {
        FILETIME time = {};
        HANDLE file = CreateFileW(mirror, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return uint64_t{0};
        GetFileTime(file, nullptr, nullptr, &time);
        CloseHandle(file);
        return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    };
    g_InputSpeed = 4;

    // First case: there is no file. The save has to create one in UTF-16LE, which the bytes FF FE
    // at its start show.
    DeleteFileW(mirror);
    ASSERT_EQ(SaveSettings(true, false), 1);
    EXPECT_EQ(bytesOf(mirror).substr(0, 2), std::string("\xFF\xFE"));
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"INPUT_SPEED"), L"4");

    // Not UTF-8: read in the ANSI code page, a byte copy kept first.
    const std::string ansi = "[OTHER]\r\nKEPT=caf\xE9\r\n[SETTINGS]\r\nINPUT_SPEED=1\r\n";
    {
        HANDLE file = CreateFileW(mirror, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD done = 0;
        WriteFile(file, ansi.data(), static_cast<DWORD>(ansi.size()), &done, nullptr);
        CloseHandle(file);
    }
    // With all three names null this call flushes what the profile functions may have cached for
    // the file, so that later reads see the bytes just written directly.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, mirror);
    ASSERT_EQ(SaveSettings(true, false), 1);
    EXPECT_EQ(bytesOf(mirror).substr(0, 2), std::string("\xFF\xFE"));
    // The save has no settings of its own under OTHER, so this line shows that the whole file was
    // converted and not just the known section.
    EXPECT_EQ(ReadValue(mirror, L"OTHER", L"KEPT"), L"caf\u00E9");
    EXPECT_EQ(ReadValue(mirror, L"SETTINGS", L"INPUT_SPEED"), L"4");
    EXPECT_EQ(bytesOf(copy), ansi);

    // Nothing changed: the file is not written again (the service wakes on
    // every write of it).
    {
        // Access to the attributes is enough to set the time and leaves the content alone.
        HANDLE file = CreateFileW(mirror, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        // A time set by hand, not that of the previous save: a rewrite within the same step of the
        // file system's clock would otherwise go unnoticed.
        FILETIME old = {0x1D2C800, 0x01C00000};
        SetFileTime(file, nullptr, nullptr, &old);
        CloseHandle(file);
    }
    const uint64_t before = writeTime();
    // 0 would mean that the file could not be opened, and then two equal times would prove
    // nothing.
    ASSERT_NE(before, 0u);
    ASSERT_EQ(SaveSettings(true, false), 1);
    EXPECT_EQ(writeTime(), before);

    ASSERT_TRUE(DeleteFileW(mirror));
    // A directory in the mirror's place cannot be written as a file. The speed changes once more,
    // so the save has something to write and cannot succeed by finding nothing to do.
    ASSERT_TRUE(CreateDirectoryW(mirror, nullptr));
    g_InputSpeed = 5;
    EXPECT_EQ(SaveSettings(true, false), 0);
    DWORD attributes = GetFileAttributesW(mirror);
    // INVALID_FILE_ATTRIBUTES has all bits set, so the directory check alone would also pass for a
    // name that is gone.
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- The shortcut section.

class ShortcutSectionTest : public SettingsTest {
protected:
    // Slot of the minimal or full catalogue with the given type.
    static int SlotOfType(int type) {
        for (int j = 0; j < kFirstCustomSlot; ++j)
            if (g_ShortcutSlots[j].type == type && g_ShortcutSlots[j].flags != 0xFFFFFFFF) return j;
        return -1;
    }
    // The stored key text of a catalogue slot.
    static std::wstring KeyText(int slot) {
        // Gives the flags first, then the key and up to three more keys. Tests use it to name a
        // catalogue entry without fixing its numbers, so the table has to be filled by
        // BuildBuiltinShortcuts or a load before.
        wchar_t text[64];
        const ShortcutSlot& s = g_ShortcutSlots[slot];
        FormatKeyCombo(text, 64, {static_cast<int32_t>(s.flags), s.vk, s.key2, s.key3, s.key4});
        return text;
    }
    // A restart on the file as it stands: unlike Load it does not rewrite the text first. The
    // result is 0 when the load or the save fails.
    int Cycle() {
        ResetAll();
        wcscpy(g_SettingsPath, path_.c_str());
        if (LoadSettings(false) != 1) return 0;
        return SaveSettings(false, false);
    }
};

// A file without a SHORTCUTS section never had buttons stored, so the default bar appears. An
// empty section is treated differently, as the next test shows.
TEST_F(ShortcutSectionTest, WithoutTheSectionTheDefaultButtonsStand) {
    ASSERT_EQ(Load(L"[SETTINGS]\n"), 1);
    int shown = 0;
    // Ids 1010 to 1029 are the 20 places on the main bar, and the comparison adds 0 or 1 per slot.
    // How many buttons the default bar has is left open.
    for (const ShortcutSlot& slot : g_ShortcutSlots) shown += slot.id >= 1010 && slot.id <= 1029;
    EXPECT_GT(shown, 0);
    EXPECT_EQ(g_CustomShortcuts[0], nullptr);
}

TEST_F(ShortcutSectionTest, AnEmptySectionShowsNoButtonAndNoCollapse) {
    // COLLAPSE=1 is stored but has to come back as 0, since a bar without buttons has nothing to
    // collapse.
    ASSERT_EQ(Load(L"[SETTINGS]\nCOLLAPSE=1\n[SHORTCUTS]\n"), 1);
    for (const ShortcutSlot& slot : g_ShortcutSlots) EXPECT_EQ(slot.id, 0);
    EXPECT_EQ(g_Collapse, 0);
}

TEST_F(ShortcutSectionTest, StoredButtonsCloseUpAndSaveBackNumberedFromOne) {
    // Fills the catalogue so that KeyText can read slots 0 to 2. The load then finds the slots
    // again by these key texts.
    BuildBuiltinShortcuts(false);
    int a = 0, b = 1, c = 2;
    // The numbers have gaps, and two entries fit no slot: 99,99 is unknown, and the third key
    // comes with a repeat count that its slot lacks. What is left closes up, so KEY3 and KEY7
    // become the first two places, ids 1010 and 1011.
    std::wstring text = L"[SETTINGS]\nCOLLAPSE=1\n[SHORTCUTS]\nKEY3=" + KeyText(a) + L"\nKEY7=" + KeyText(b) +
                        L"\nKEY9=99,99\nKEY12=" + KeyText(c) + L"\nKEY12.TIMES=4\nSEPARATE5.KEY=0,4096,3\n" +
                        L"SEPARATE5.X=10\nSEPARATE5.Y=20\nSEPARATE5.WIDTH=30\nSEPARATE5.HEIGHT=40\n" +
                        L"SEPARATE6.KEY=0,4096,7\n";
    ASSERT_EQ(Load(text), 1);
    EXPECT_EQ(g_ShortcutSlots[a].id, 1010);
    EXPECT_EQ(g_ShortcutSlots[b].id, 1011);
    EXPECT_EQ(g_ShortcutSlots[c].id, 0) << "TIMES=4 matches only a slot repeated 4 times";
    EXPECT_EQ(g_Collapse, 1);
    // Key 4096 stands for a profile switch, and the item after it is the profile number. SEPARATE5
    // is the first separate window in the file, so it gets id 2001.
    EXPECT_EQ(g_ShortcutSlots[200].id, 2001);
    EXPECT_EQ(g_ShortcutSlots[200].key2, 3) << "the first free profile slot switches to profile 3";
    EXPECT_EQ(g_ShortcutSlots[200].type, -1);
    EXPECT_EQ(g_ShortcutSlots[201].id, 2002);
    EXPECT_EQ(g_ShortcutSlots[201].key2, 7);
    EXPECT_EQ(g_SeparateRects[0].left, 10);
    // The file stores a size but the rectangle holds edges, so the bottom is 20 + 40 = 60. The
    // save turns it back into a height of 40.
    EXPECT_EQ(g_SeparateRects[0].bottom, 60);

    ASSERT_EQ(SaveSettings(false, false), 1);
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"KEY1"), KeyText(a));
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"KEY2"), KeyText(b));
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"KEY3"), L"<absent>");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"SEPARATE1.KEY"), L"0,4096,3");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"SEPARATE1.HEIGHT"), L"40");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"SEPARATE2.KEY"), L"0,4096,7");
}

TEST_F(ShortcutSectionTest, SimpleModeUsesItsOwnSectionAndKeepsTheNormalKeys) {
    BuildBuiltinShortcuts(false);
    std::wstring normalKey = KeyText(0);
    // The catalogue can differ by mode, so it is built twice to get the key text of slot 0 in
    // both. The mode goes back to 0 afterwards, because the load has to take it from STARTUP_MODE.
    g_SimpleMode = 1;
    BuildBuiltinShortcuts(false);
    std::wstring simpleKey = KeyText(0);
    g_SimpleMode = 0;
    ASSERT_EQ(Load(L"[SETTINGS]\nSTARTUP_MODE=1\nINPUT_LIST=3\nAUTO_HIDE=0\nWINDOW_X=7\nKEYBOARD_TYPE=1\n"
                   L"[SHORTCUTS]\nKEY1=" + normalKey + L"\nHOTKEY1.KEY=3,80\nHOTKEY6.KEY=1,70\n"
                   L"CUSTOM1.NAME=Kept\nCUSTOM1.KEY=0,65\n"
                   L"[SHORTCUTS_SIMPLE]\nSEPARATE1.KEY=" + simpleKey + L"\nSEPARATE1.X=5\nKEY1=" + simpleKey + L"\n"),
              1);
    EXPECT_EQ(g_SimpleMode, 1);
    EXPECT_EQ(g_Hotkeys[0].vk, 80) << "the pause hot key comes from SHORTCUTS";
    EXPECT_EQ(g_Hotkeys[5].vk, 0) << "other hot keys are not read in simple mode";
    EXPECT_EQ(g_CustomShortcuts[0], nullptr) << "no custom shortcuts in simple mode";
    // Slot 0 is named both as a separate window and on the bar. Simple mode takes the window
    // alone, hence 2001 and not 1010.
    EXPECT_EQ(g_ShortcutSlots[0].id, 2001);
    EXPECT_EQ(g_SeparateRects[0].left, 5);
    // Changing the pause key shows that simple mode may write this one entry of SHORTCUTS, while
    // the button and the custom shortcut in the same section have to stay as they were.
    g_Hotkeys[0] = {3, 81};
    ASSERT_EQ(SaveSettings(false, false), 1);
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS_SIMPLE", L"SEPARATE1.KEY"), simpleKey);
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS_SIMPLE", L"KEY1"), L"<absent>") << "no main bar in simple mode";
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY1.KEY"), L"3,81");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"KEY1"), normalKey) << "the normal mode's section stays";
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"CUSTOM1.NAME"), L"Kept");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"INPUT_LIST"), L"3") << "keys of normal mode keep their values";
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"WINDOW_X"), L"7");
    EXPECT_EQ(ReadValue(path_, L"SETTINGS", L"KEYBOARD_TYPE"), L"1");
}

TEST_F(ShortcutSectionTest, ARestartOnAnotherProfileKeepsNoCustomShortcutOfTheLastOne) {
    // The record gets a colour and a controller output that the next profile does not mention. No
    // ResetAll follows, so whatever the next load fails to clear stays visible.
    ASSERT_EQ(Load(L"[SHORTCUTS]\nCUSTOM2.NAME=Old\nCUSTOM2.KEY=0,65\nCUSTOM2.COLOR=1,2,3\nCUSTOM2.VJOY=257\n"), 1);
    ASSERT_NE(g_CustomShortcuts[1], nullptr);
    // An in-process restart loads the other profile without freeing records.
    g_SettingsPath[0] = 0;
    ASSERT_EQ(Load(L"[SHORTCUTS]\nCUSTOM2.NAME=New\nCUSTOM2.KEY=0,66\n"), 1);
    EXPECT_STREQ(g_CustomShortcuts[1]->name, L"New");
    EXPECT_EQ(g_CustomShortcuts[1]->color, 0u) << "no colour of the last profile";
    EXPECT_EQ(g_CustomShortcuts[1]->pad.buttons, 0u) << "no controller output of the last profile";
    ASSERT_EQ(Load(L"[SHORTCUTS]\n"), 1);
    // The record may stay allocated. An empty name marks it as unused, and Snapshot counts such a
    // record as missing.
    EXPECT_STREQ(g_CustomShortcuts[1]->name, L"") << "the record no longer names a shortcut";
}

TEST_F(ShortcutSectionTest, AZeroKeyEntryNeverBecomesABlankButton) {
    // An unused slot is all zero and would match these numbers exactly, which is how a blank
    // button could arise. 0,0 is also what a save stores for an emptied bar, so it has to mean no
    // shortcut.
    ASSERT_EQ(Load(L"[SHORTCUTS]\nKEY1=0,0\nSEPARATE1.KEY=0,0\n"), 1);
    for (const ShortcutSlot& slot : g_ShortcutSlots) EXPECT_EQ(slot.id, 0);
}

TEST_F(ShortcutSectionTest, HotKeyEntriesOfCommandAndProfileSlots) {
    // The last field is an index in g_Hotkeys, or -1 for a command without an entry. Commands can
    // share one, as 308, 464 and 562 share 11, and types 419 and 420 trade 8 and 9 when the layout
    // runs from right to left.
    const struct {
        int type;
        bool rtl;
        int entry;
    } rows[] = {{304, false, 5}, {305, false, 6}, {306, false, 7}, {417, false, 8}, {418, false, 9},
                {419, false, 8}, {419, true, 9},  {420, false, 9}, {420, true, 8},  {307, false, 10},
                {308, false, 11}, {464, false, 11}, {562, false, 11}, {327, false, 12}, {309, false, 13},
                {502, false, 25}, {483, false, 26}, {395, false, 27}, {666, false, 28}, {680, false, 29},
                {235, false, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.type << (row.rtl ? " rtl" : ""));
        g_RtlLayout = row.rtl;
        // A local slot outside the table is enough here, since for commands the entry follows from
        // type and flags.
        ShortcutSlot slot = {0, row.type, SHORTCUT_COMMAND, 'X', 0, 0, 0, 0, 0, 0};
        CommandHotkey* entry = GetShortcutHotkey(&slot);
        EXPECT_EQ(entry ? static_cast<int>(entry - g_Hotkeys) : -1, row.entry);
        slot.flags = 0;
        EXPECT_EQ(GetShortcutHotkey(&slot), nullptr) << "only program commands have an entry";
    }
    g_RtlLayout = false;
    // The profile number comes from the file name, and no such file is created here. Entry 30 is
    // the hot key of the current profile, so the slot that switches to profile 3 has it, and the
    // same slot set to 4 has none.
    wcscpy(g_SettingsPath, temp_.Path(L"TQ_3.ini").c_str());
    EXPECT_EQ(GetCurrentProfileNumber(), 3);
    ResetProfileShortcut(&g_ShortcutSlots[210], 3);
    // Slot 210 has id 0, and ResetProfileShortcut gives such a slot the number -1, so the number
    // is set by hand.
    g_ShortcutSlots[210].key2 = 3;
    EXPECT_EQ(GetShortcutHotkey(&g_ShortcutSlots[210]), &g_Hotkeys[30]);
    g_ShortcutSlots[210].key2 = 4;
    EXPECT_EQ(GetShortcutHotkey(&g_ShortcutSlots[210]), nullptr);

    // Clears the start of the catalogue before two commands are placed in it. The lookup now goes
    // the other way, from entry to slot: entry 28 leads to type 666, entry 6 has no command in the
    // table, and 4 and 31 lie outside the command entries.
    for (int j = 0; j < 40; ++j) g_ShortcutSlots[j] = {};
    g_ShortcutSlots[20] = {0, 304, SHORTCUT_COMMAND, 'A', 0, 0, 0, 0, 0, 0};
    g_ShortcutSlots[25] = {0, 666, SHORTCUT_COMMAND, 'B', 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(FindCommandSlotByHotkey(28), &g_ShortcutSlots[25]);
    EXPECT_EQ(FindCommandSlotByHotkey(5), &g_ShortcutSlots[20]);
    EXPECT_EQ(FindCommandSlotByHotkey(6), nullptr);
    EXPECT_EQ(FindCommandSlotByHotkey(4), nullptr);
    EXPECT_EQ(FindCommandSlotByHotkey(31), nullptr);
}

TEST_F(ShortcutSectionTest, HotKeysAreNumberedFromOneIntoThirtyOneEntries) {
    // HOTKEY6 fills entry 5 and HOTKEY31 entry 30, one less than the number in the file. HOTKEY32
    // lies past the end, and HOTKEY7 has no comma, so its entry stays without a key.
    ASSERT_EQ(Load(L"[SHORTCUTS]\nHOTKEY1.KEY=3,80\nHOTKEY2.KEY=1,1\nHOTKEY6.KEY=2,70\nHOTKEY31.KEY=6,90\n"
                   L"HOTKEY32.KEY=1,1\nHOTKEY7.KEY=nocomma\n"),
              1);
    EXPECT_EQ(g_Hotkeys[0].vk, 80);
    EXPECT_EQ(g_Hotkeys[1].vk, '1') << "HOTKEY2 to HOTKEY5 are never read";
    EXPECT_EQ(g_Hotkeys[5].vk, 70);
    EXPECT_EQ(g_Hotkeys[6].vk, 0);
    EXPECT_EQ(g_Hotkeys[30].modifiers, 6) << "HOTKEY31 is the last entry: the profile's own key";
    EXPECT_EQ(g_Hotkeys[30].vk, 90);
    ASSERT_EQ(SaveSettings(false, false), 1);
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY31.KEY"), L"6,90");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY6.KEY"), L"2,70");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY7.KEY"), L"<absent>");
    // HOTKEY2 and HOTKEY32 were in the loaded file. That they are gone shows that the save
    // replaces the section and does not just add to it.
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY2.KEY"), L"<absent>");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY32.KEY"), L"<absent>");
}

TEST_F(ShortcutSectionTest, CustomShortcutsEscapesAndNamesSurviveTwoCyclesByteForByte) {
    // A name holds 64 characters and a terminator. In memory the & is doubled, so 63 letters and
    // && would need 65. Cutting at 64 would leave a single &, so the pair goes as a whole.
    std::wstring longName(63, L'n');
    // In KEY1 the number 131074 is 131072, the bit for custom shortcuts, plus the 2 of
    // CUSTOM1.KEY, and KEY1.CUSTOM names the record. CUSTOM4 has a key without a comma, so it
    // drops out and leaves a gap in the numbers that the save has to close.
    ASSERT_EQ(Load(L"[SHORTCUTS]\n"
                   L"CUSTOM1.NAME=\"Save & quit\"\nCUSTOM1.KEY=2,83\nCUSTOM1.TEXT=\"a\\nb\\\\c\\td\\q\"\n"
                   L"CUSTOM1.TIMES=-1\nCUSTOM1.SEC=300\n"
                   L"CUSTOM2.NAME=" + longName + L"&\nCUSTOM2.KEY=524288,0\nCUSTOM2.TEXT=typed\n"
                   L"CUSTOM2.APP_PATH=\" \"C:\\x y\\a.exe\" \"\nCUSTOM2.COLOR=1,2,3\n"
                   L"CUSTOM3.NAME=Pad\nCUSTOM3.KEY=4194304,0\nCUSTOM3.VJOY=0\n"
                   L"CUSTOM4.NAME=NoKey\nCUSTOM4.KEY=5\n"
                   L"CUSTOM5.NAME=Gaze\nCUSTOM5.KEY=0,65\nCUSTOM5.PRESS_WHEN_GAZE=1\nCUSTOM5.SEC=5\n"
                   L"CUSTOM5.RELEASE_WHEN_LOOK_AWAY=0\nCUSTOM5.INPUT_SPEED=-5\nCUSTOM5.ICON_ONLY=1\n"
                   L"KEY1=131074,83\nKEY1.CUSTOM=1\nKEY1.TIMES=-1\nKEY2=131072,65\nKEY2.CUSTOM=5\n"),
              1);
    ASSERT_NE(g_CustomShortcuts[0], nullptr);
    EXPECT_STREQ(g_CustomShortcuts[0]->name, L"Save && quit");
    // The pair \q is no known escape, so backslash and letter both stay. The save writes that
    // backslash doubled, and from there on the text no longer changes.
    EXPECT_STREQ(g_CustomShortcuts[0]->text, L"a\nb\\c\td\\q");
    // TIMES=-1 is kept as 255, whereas SEC=300 is not accepted and becomes 0.
    EXPECT_EQ(g_ShortcutSlots[100].times, 255);
    EXPECT_EQ(g_ShortcutSlots[100].sec, 0);
    EXPECT_EQ(g_ShortcutSlots[100].id, 1010);
    EXPECT_EQ(wcslen(g_CustomShortcuts[1]->name), 63u) << "a cut never splits a doubled ampersand";
    EXPECT_EQ(g_ShortcutSlots[101].flags, SHORTCUT_CUSTOM | SHORTCUT_TYPE_TEXT)
        << "text and a run path: a text shortcut";
    EXPECT_STREQ(g_CustomShortcuts[1]->appPath, L"C:\\x y\\a.exe");
    EXPECT_EQ(g_CustomShortcuts[1]->color, 0xFF030201u);
    EXPECT_EQ(g_ShortcutSlots[102].flags, SHORTCUT_CUSTOM) << "an empty pad loses its controller bit";
    EXPECT_STREQ(g_CustomShortcuts[3]->name, L"") << "a key without a comma drops the shortcut";
    EXPECT_EQ(g_CustomShortcuts[4]->releaseWhenLookAway, 0);
    EXPECT_EQ(g_CustomShortcuts[4]->inputSpeed, 251);
    // Loaded as stored, although this record has neither an icon nor a program. The save below
    // leaves the key out.
    EXPECT_EQ(g_CustomShortcuts[4]->iconOnly, 1);
    EXPECT_EQ(g_ShortcutSlots[104].id, 1011);

    ASSERT_EQ(SaveSettings(false, false), 1);
    std::string first = ReadBytes(path_);
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"CUSTOM1.NAME"), L"Save & quit");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"CUSTOM1.TEXT"), L"a\\nb\\\\c\\td\\\\q");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"CUSTOM4.NAME"), L"Gaze") << "numbered without gaps";
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"CUSTOM4.RELEASE_WHEN_LOOK_AWAY"), L"0");
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"CUSTOM4.ICON_ONLY"), L"<absent>") << "no icon or program";
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"KEY2.CUSTOM"), L"4") << "the button follows its shortcut";
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"CUSTOM5.NAME"), L"<absent>");

    // The first save renumbered the records, so the fifth is now the fourth and sits in slot 103.
    // From here on two more cycles have to leave the bytes alone.
    ASSERT_EQ(Cycle(), 1);
    EXPECT_STREQ(g_CustomShortcuts[0]->name, L"Save && quit");
    EXPECT_STREQ(g_CustomShortcuts[3]->name, L"Gaze");
    EXPECT_EQ(g_ShortcutSlots[103].id, 1011) << "the button still shows the same shortcut";
    EXPECT_TRUE(ReadBytes(path_) == first);
    ASSERT_EQ(Cycle(), 1);
    EXPECT_TRUE(ReadBytes(path_) == first);
}

TEST_F(ShortcutSectionTest, AGapBetweenRecordsNeverRebindsAButton) {
    ASSERT_EQ(Load(L"[SHORTCUTS]\n"), 1);
    // Records 0 and 2 named, record 1 left unnamed by the editor; buttons on 2 and 0.
    for (int k : {0, 1, 2}) {
        // The second argument asks for the record to be created when there is none. Each slot is
        // then filled with id 0, so the button ids can be handed out only after the loop.
        CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot + k, true);
        ASSERT_NE(record, nullptr);
        if (k != 1) swprintf(record->name, 65, L"Record %d", k);
        g_ShortcutSlots[kFirstCustomSlot + k] = {0, -1, SHORTCUT_CUSTOM | SHORTCUT_CTRL, 'A' + k, 0, 0, 0, 0, 0, 0};
    }
    // The first button goes to the last record and the separate window to the first one, so an
    // error in renumbering would show as a different name.
    g_ShortcutSlots[102].id = 1010;
    g_ShortcutSlots[101].id = 1011;   // a button of the unnamed record: nothing to show
    g_ShortcutSlots[100].id = 2001;
    ASSERT_EQ(SaveSettings(false, false), 1);
    std::string first = ReadBytes(path_);
    ASSERT_EQ(Cycle(), 1);
    // Goes from a button id to the name of its record: slot index less the first custom slot is
    // the record index. The checks use names because the save closes the gap, so a record can move
    // to another slot.
    auto shownName = [](int id) -> std::wstring {
        for (int j = kFirstCustomSlot; j < kFirstProfileSlot; ++j)
            if (g_ShortcutSlots[j].id == id) return g_CustomShortcuts[j - kFirstCustomSlot]->name;
        return L"<none>";
    };
    EXPECT_EQ(shownName(1010), L"Record 2");
    EXPECT_EQ(shownName(2001), L"Record 0");
    EXPECT_EQ(shownName(1011), L"<none>");
    EXPECT_TRUE(ReadBytes(path_) == first);
}

TEST_F(ShortcutSectionTest, TextEscapesNeverSplitAtTheLengthLimit) {
    wchar_t out[520];
    // Each backslash is stored as two, so 259 of them need 518 characters and two quotes, one more
    // than the 519 allowed. At most 258 whole pairs can remain, and cutting to exactly 519 would
    // leave half an escape.
    std::wstring text(259, L'\\');
    EscapeCustomText(text.c_str(), out);
    size_t length = wcslen(out);
    EXPECT_LE(length, 519u);
    EXPECT_EQ(out[length - 1], L'"');
    EXPECT_EQ((length - 2) % 2, 0u) << "whole escapes only";
    wchar_t back[260];
    // Takes off the quotes, as an INI read does, before the text is turned back.
    std::wstring stored(out + 1, length - 2);
    UnescapeCustomText(stored.c_str(), back);
    EXPECT_EQ(std::wstring(back), std::wstring((length - 2) / 2, L'\\'));

    const struct {
        const wchar_t* name;
        // In memory && stands for one visible ampersand and a single & marks the access key. The
        // file keeps the first as & and drops the second, so &Open is stored as Open.
        const wchar_t* file;
    } names[] = {{L"A&&B", L"\"A&B\""}, {L"&Open", L"\"Open\""}, {L"a&&&&b", L"\"a&&b\""}, {L"", L"\"\""}};
    for (const auto& row : names) {
        SCOPED_TRACE(testing::Message() << row.file);
        NameToFileForm(row.name, out);
        EXPECT_STREQ(out, row.file);
    }
}

// ---- The key-to-controller map.

TEST_F(SettingsTest, KeyToPadMapLoadsClosesGapsAndReloadsClean) {
    // Keys 0 and 256 are not accepted and their entries are dropped. The other four, 65, 101, 1
    // and 66, close up to indexes 0 to 3 in the order of their numbers. The missing numbers 5 and
    // 6 must not end the search.
    ASSERT_EQ(Load(L"[VK_JOY]\nVK_JOY=1\nCLICK_JOY=1\nVK_JOY1.KEY=65\nVK_JOY1.VJOY=257,3|9000,X\n"
                   L"VK_JOY2.KEY=0\nVK_JOY3.KEY=256\nVK_JOY4.KEY=101\nVK_JOY4.VJOY=74537,T\n"
                   L"VK_JOY7.KEY=1\nVK_JOY8.KEY=66\n"),
              1);
    ASSERT_NE(g_KeyToPadMappings[3], nullptr);
    EXPECT_EQ(g_KeyToPadMappings[4], nullptr);
    EXPECT_EQ(g_KeyToPadMappings[0]->key, 65);
    EXPECT_EQ(g_KeyToPadMappings[0]->output.kind, 17);
    EXPECT_EQ(g_KeyToPadMappings[0]->output.buttons, 2u);
    EXPECT_EQ(g_KeyToPadMappings[0]->output.axes[1], 16385) << "an upper half below 16385 becomes 16385";
    // 74537 is 65536 + 9001, so the hat gets 9001. The letter T selects kind 21.
    EXPECT_EQ(g_KeyToPadMappings[1]->output.hats[0], 9001u);
    EXPECT_EQ(g_KeyToPadMappings[1]->output.kind, 21);
    EXPECT_EQ(FindKeyToPadMapping(VK_CLEAR), g_KeyToPadMappings[1]) << "Num Lock off sends VK_CLEAR for 5";
    EXPECT_EQ(FindKeyToPadMapping(1), g_KeyToPadMappings[2]);
    EXPECT_EQ(g_VkJoy, 1);
    EXPECT_EQ(g_ClickJoy, 1);

    ResetAll();
    // An in-process restart loads another profile with fewer entries; nothing of
    // the first table may stay behind. The table is not reset in between.
    KeyToPadMapping* stale = static_cast<KeyToPadMapping*>(calloc(1, sizeof(KeyToPadMapping)));
    // The stale entry has the key that is looked up below. It sits at index 4, beyond the single
    // entry of the next profile, so a load that stopped after its own entries would leave it in
    // the table.
    stale->key = 66;
    for (int i = 0; i < 5; ++i)
        if (!g_KeyToPadMappings[i]) {
            g_KeyToPadMappings[i] = i == 4 ? stale : static_cast<KeyToPadMapping*>(calloc(1, sizeof(KeyToPadMapping)));
            g_KeyToPadMappings[i]->key = i == 4 ? 66 : 70 + i;
        }
    ASSERT_EQ(Load(L"[VK_JOY]\nVK_JOY=1\nVK_JOY1.KEY=2\n"), 1);
    EXPECT_EQ(g_KeyToPadMappings[0]->key, 2);
    EXPECT_EQ(g_KeyToPadMappings[1], nullptr);
    EXPECT_EQ(FindKeyToPadMapping(66), nullptr);
    // Key 2 is the right mouse button, so the map has a mouse entry and no keyboard one, and the
    // stored VK_JOY=1 is not enough.
    EXPECT_EQ(g_VkJoy, 0) << "no keyboard entry: the keyboard map stays off";
    EXPECT_EQ(g_ClickJoy, 0);

    ASSERT_EQ(SaveSettings(false, false), 1);
    EXPECT_EQ(ReadValue(path_, L"VK_JOY", L"VK_JOY1.KEY"), L"2");
    // The mapping has no controller output, so its key alone is written.
    EXPECT_EQ(ReadValue(path_, L"VK_JOY", L"VK_JOY1.VJOY"), L"<absent>");
    EXPECT_EQ(ReadValue(path_, L"VK_JOY", L"VK_JOY2.KEY"), L"<absent>");
    EXPECT_EQ(ReadValue(path_, L"VK_JOY", L"CLICK_JOY"), L"0");
}

// Works on the tables directly and without the fixture, so nothing resets them around it. It fills
// the slots it uses itself and frees the record at the end.
TEST(ShortcutTableTest, CategoriesRecordsAndPredicates) {
    const struct {
        int slot;
        // 0 is the built-in catalogue, 1 the custom slots and 2 the profile slots; -1 means that
        // the index is outside the table. All three ranges are tried at both ends.
        int category;
    } rows[] = {{0, 0}, {99, 0}, {100, 1}, {199, 1}, {200, 2}, {219, 2}, {220, -1}, {-1, -1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.slot);
        EXPECT_EQ(GetShortcutCategory(row.slot), row.category);
    }
    // Slots 99 and 200 lie just outside the custom range, so asking for creation does not help.
    // Inside it, slot 150 has no record until a call with true, and later calls return that same
    // one.
    EXPECT_EQ(GetCustomShortcut(99, true), nullptr);
    EXPECT_EQ(GetCustomShortcut(200, true), nullptr);
    EXPECT_EQ(GetCustomShortcut(150, false), nullptr);
    CustomShortcut* record = GetCustomShortcut(150, true);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(GetCustomShortcut(150, false), record);
    EXPECT_EQ(GetCustomShortcutOfSlot(&g_ShortcutSlots[150]), record);
    EXPECT_EQ(GetCustomShortcutOfSlot(nullptr), nullptr);

    ShortcutSlot& slot = g_ShortcutSlots[150];
    // The 3 and the 20 are times and sec, so this one slot both repeats and holds. Gaze press
    // depends on the record, which is why it turns true only once pressWhenGaze is set there.
    slot = {0, -1, SHORTCUT_CUSTOM | SHORTCUT_CTRL, 'A', 0, 0, 0, 3, 20, 0};
    EXPECT_TRUE(HasReleasePhase(&slot));
    EXPECT_TRUE(IsHoldShortcut(&slot));
    EXPECT_TRUE(IsRepeatShortcut(&slot));
    EXPECT_FALSE(IsGazePressShortcut(&slot));
    record->pressWhenGaze = 1;
    EXPECT_TRUE(IsGazePressShortcut(&slot));
    // Marking the slot as text turns release, hold and gaze press off, although times, sec and the
    // record have not changed.
    slot.flags |= SHORTCUT_TYPE_TEXT;
    EXPECT_FALSE(HasReleasePhase(&slot));
    EXPECT_FALSE(IsHoldShortcut(&slot));
    EXPECT_FALSE(IsGazePressShortcut(&slot));
    ShortcutSlot builtin = {0, 427, 0, VK_CONTROL, 0, 0, 0, 0, 255, 0};
    EXPECT_TRUE(IsHoldShortcut(&builtin));
    builtin.type = 376;
    EXPECT_TRUE(IsRepeatShortcut(&builtin));
    EXPECT_FALSE(HasReleasePhase(&builtin));
    EXPECT_FALSE(HasReleasePhase(nullptr));
    EXPECT_FALSE(IsHoldShortcut(nullptr));
    EXPECT_FALSE(AreShortcutKeysReleased(nullptr));

    ShortcutSlot& profile = g_ShortcutSlots[205];
    // The fields get values that must not survive the call, apart from the id: a profile slot
    // keeps its place in the interface.
    profile = {2005, 308, 7, 9, 9, 9, 9, 9, 9, 9};
    ResetProfileShortcut(&profile, 4);
    EXPECT_EQ(profile.id, 2005);
    EXPECT_EQ(profile.vk, 4096);
    EXPECT_EQ(profile.key2, 4);
    EXPECT_EQ(profile.type, -1);
    EXPECT_EQ(profile.glyph, 0xE77B);
    EXPECT_FALSE(HasReleasePhase(&profile));
    // With id 0 the slot has no place in the interface, and then it gets no profile either: key2
    // becomes -1 although 4 is passed.
    profile.id = 0;
    ResetProfileShortcut(&profile, 4);
    EXPECT_EQ(profile.key2, -1);
    FreeCustomShortcuts();
    EXPECT_EQ(GetCustomShortcut(150, false), nullptr);
}

}  // namespace

namespace {
// The whole-section reader answers exactly as the private-profile functions.
TEST_F(SettingsTest, SectionReaderAnswersAsTheProfileFunctions) {
    // The private-profile functions have their own rules for lines like these: blanks around key
    // and value, paired and unpaired quotes, a key given twice, a line without an equals sign. The
    // expected answers come from Windows itself, so the test does not have to spell those rules
    // out.
    WriteIni(path_, L"[S]\nPLAIN=value\n  SPACED  =  some text  \nQUOTED=\"  kept  \"\nSINGLE='x'\n"
                    L"HALF=\"open\nEMPTY=\nEQUALS=a=b\nDUP=1\nDUP=2\nMiXeD=3\nNOEQUALS\nNEG=-5\nPREFIX=12abc\n"
                    L"WORD=abc\nLEAD= 7\nBIG=99999999999\nONEQUOTE=\"\nTWO=\"\"\n[OTHER]\nPLAIN=other\n");
    IniSection section;
    ASSERT_TRUE(section.Load(path_.c_str(), L"S"));
    for (const wchar_t* key : {L"PLAIN", L"SPACED", L"QUOTED", L"SINGLE", L"HALF", L"EMPTY", L"EQUALS", L"DUP",
                               L"mixed", L"NOEQUALS", L"NEG", L"PREFIX", L"WORD", L"LEAD", L"ABSENT", L"ONEQUOTE",
                               L"TWO"}) {
        SCOPED_TRACE(testing::Message() << std::string(key, key + wcslen(key)));
        wchar_t expected[520], actual[520];
        GetPrivateProfileStringW(L"S", key, L"<none>", expected, 520, path_.c_str());
        section.String(key, L"<none>", actual, 520);
        EXPECT_STREQ(actual, expected);
        // GetPrivateProfileIntW returns an unsigned number; the cast brings -5 and the default -77
        // back to their signed form.
        EXPECT_EQ(section.Int(key, -77), static_cast<int>(GetPrivateProfileIntW(L"S", key, -77, path_.c_str())));
    }
}
}  // namespace

namespace {
TEST_F(SettingsTest, AnUnchangedSectionIsRecognisedAsSuch) {
    WriteIni(path_, L"[A]\nK1=1\nK2=\"  x \"\n[EMPTY]\n[OTHER]\nK=v\n");
    // Order, letter case, quotes and the blanks inside them all count in the comparison. A false
    // answer for an equal section costs one needless write, while a true answer for a changed one
    // would lose the change.
    const IniEntry same[] = {{L"K1", L"1"}, {L"K2", L"\"  x \""}};
    const IniEntry swapped[] = {{L"K2", L"\"  x \""}, {L"K1", L"1"}};
    const IniEntry changed[] = {{L"K1", L"1"}, {L"K2", L"\"x\""}};
    const IniEntry fewer[] = {{L"K1", L"1"}};
    const IniEntry caseOnly[] = {{L"k1", L"1"}, {L"K2", L"\"  x \""}};
    EXPECT_TRUE(IniSectionHolds(path_.c_str(), L"A", same, 2));
    EXPECT_FALSE(IniSectionHolds(path_.c_str(), L"A", swapped, 2));
    EXPECT_FALSE(IniSectionHolds(path_.c_str(), L"A", changed, 2));
    EXPECT_FALSE(IniSectionHolds(path_.c_str(), L"A", fewer, 1));
    EXPECT_FALSE(IniSectionHolds(path_.c_str(), L"A", caseOnly, 2));
    // A section that exists without entries holds the empty list. The difference from a missing
    // section matters: an empty SHORTCUTS section means no buttons, and a missing one means the
    // default buttons.
    EXPECT_TRUE(IniSectionHolds(path_.c_str(), L"EMPTY", nullptr, 0));
    EXPECT_FALSE(IniSectionHolds(path_.c_str(), L"MISSING", nullptr, 0)) << "an absent section must be written";
}
}  // namespace

namespace {
// Separate windows have ids from 2001 and do not count. Callers compare this number between
// restarts, so the size of the default bar need not be known.
int MainBarButtons() {
    int shown = 0;
    for (const ShortcutSlot& slot : g_ShortcutSlots) shown += slot.id >= 1010 && slot.id <= 1029;
    return shown;
}
}  // namespace

// Key items are written with "%u": items of 2^31 and more (the Bluetooth
// switch keeps address bits there) must come back as they were written.
TEST_F(ShortcutSectionTest, KeyItemsOfTwoToTheThirtyOneAndMoreSurviveRestarts) {
    // The fields are signed 32-bit numbers, so 3000000000 is held as -1294967296 and has to be
    // printed as unsigned to read the same. 2147483647 is the last item that fits without this.
    const wchar_t* const texts[] = {L"0,65,3000000000", L"4294967295,65", L"2147483648,65,1,2,3", L"0,65,2147483647"};
    for (const wchar_t* text : texts) {
        SCOPED_TRACE(text);
        KeyCombo keys = {};
        ASSERT_TRUE(ParseKeyCombo(text, &keys));
        wchar_t back[64];
        FormatKeyCombo(back, 64, keys);
        EXPECT_STREQ(back, text);
    }
    WriteIni(path_, L"[SHORTCUTS]\nKEY1=0,0\nCUSTOM1.NAME=Switch\nCUSTOM1.KEY=0,65,3000000000\n");
    // Two restarts, because a number written with the wrong sign by the first would be read by the
    // second.
    for (int restart = 0; restart < 2; ++restart) ASSERT_EQ(Cycle(), 1);
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"CUSTOM1.KEY"), L"0,65,3000000000");
    EXPECT_EQ(static_cast<uint32_t>(g_ShortcutSlots[kFirstCustomSlot].key2), 3000000000u);
}

// A profile run in simple mode has a SHORTCUTS section holding only the pause
// hot key. Normal mode must still give it the default buttons; a bar the user
// emptied in normal mode stays empty, simple mode in between or not.
TEST_F(ShortcutSectionTest, SimpleModeThenNormalModeGivesTheDefaultButtonsAndAnEmptiedBarStaysEmpty) {
    // Sets the mode by hand between the reset and the load, as the file starts without
    // STARTUP_MODE. The result is 0 when the load or the save fails.
    auto cycleIn = [this](bool simple) {
        ResetAll();
        g_SimpleMode = simple ? 1 : 0;
        wcscpy(g_SettingsPath, path_.c_str());
        if (LoadSettings(false) != 1) return 0;
        return SaveSettings(false, false);
    };
    WriteIni(path_, L"[SETTINGS]\nCOLLAPSE=1\n");
    // This run creates a SHORTCUTS section without any button entry. The normal run after it must
    // not take that section for a bar the user emptied.
    ASSERT_EQ(cycleIn(true), 1);
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY1.KEY"), L"5,77") << "simple mode stores the pause key there";
    ASSERT_EQ(cycleIn(false), 1);
    // Taken from the program, not fixed in the test. The next normal run has to give the same
    // number from the entries that this one stored.
    const int defaults = MainBarButtons();
    EXPECT_GT(defaults, 0) << "the default buttons of a profile that never had normal-mode buttons";
    EXPECT_EQ(g_Collapse, 1);
    EXPECT_NE(ReadValue(path_, L"SHORTCUTS", L"KEY1"), L"<absent>");
    ASSERT_EQ(cycleIn(false), 1);
    EXPECT_EQ(MainBarButtons(), defaults);

    // The user empties the bar: stored as an entry that names no shortcut.
    for (ShortcutSlot& slot : g_ShortcutSlots)
        if (slot.id >= 1010 && slot.id <= 1029) slot.id = 0;
    ASSERT_EQ(SaveSettings(false, false), 1);
    // The marker is needed because a section left with hot keys alone would bring the default
    // buttons back.
    EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"KEY1"), L"0,0");
    // The simple run stands between normal ones, since it saves the same file and could lose the
    // marker on the way.
    for (bool simple : {false, true, false, false}) {
        SCOPED_TRACE(simple ? "simple mode" : "normal mode");
        ASSERT_EQ(cycleIn(simple), 1);
        if (!simple) {
            EXPECT_EQ(MainBarButtons(), 0) << "an emptied bar stays empty";
        }
    }
}

// A profile file that only got its switch hot key (set before the profile
// ever ran) never had normal-mode buttons either; an empty section (an older
// save of an emptied bar) still shows none.
TEST_F(ShortcutSectionTest, ASectionOfHotKeysOnlyGivesTheDefaultButtons) {
    // The section is not empty, yet nothing in it is about buttons, so the defaults apply. The
    // second load has no entry at all under the same heading and gives the opposite result.
    ASSERT_EQ(Load(L"[SHORTCUTS]\nHOTKEY31.KEY=6,90\n"), 1);
    EXPECT_GT(MainBarButtons(), 0);
    EXPECT_EQ(g_Hotkeys[30].vk, 90);
    ASSERT_EQ(Load(L"[SHORTCUTS]\n"), 1);
    EXPECT_EQ(MainBarButtons(), 0);
}

// A cleared pause hot key is stored as 0,0; absent, the default would return.
TEST_F(ShortcutSectionTest, AClearedPauseHotKeyStaysClearedAfterTwoRestarts) {
    for (bool simple : {false, true}) {
        SCOPED_TRACE(simple ? "simple mode" : "normal mode");
        // Starts from the default key, so there is something to clear and a default that could
        // wrongly return.
        ASSERT_EQ(Load(L"[SETTINGS]\n"), 1);
        EXPECT_EQ(g_Hotkeys[0].vk, 'M');
        g_Hotkeys[0] = {0, 0};
        // Set after the load, so the mode applies to the save and to the restarts below.
        g_SimpleMode = simple ? 1 : 0;
        ASSERT_EQ(SaveSettings(false, false), 1);
        // The first restart reads what the clearing wrote, and the second reads what the first one
        // saved. A 0,0 that was dropped by the save in between would come back as the default M.
        for (int restart = 0; restart < 2; ++restart) {
            ResetAll();
            g_SimpleMode = simple ? 1 : 0;
            wcscpy(g_SettingsPath, path_.c_str());
            ASSERT_EQ(LoadSettings(false), 1);
            EXPECT_EQ(g_Hotkeys[0].modifiers, 0);
            EXPECT_EQ(g_Hotkeys[0].vk, 0);
            ASSERT_EQ(SaveSettings(false, false), 1);
        }
        EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY1.KEY"), L"0,0");
        EXPECT_EQ(ReadValue(path_, L"SHORTCUTS", L"HOTKEY6.KEY"), L"<absent>") << "other cleared keys are skipped";
    }
}
