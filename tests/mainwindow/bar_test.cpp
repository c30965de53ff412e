// The button bar's rules as functions: next click type, labels, fixed-button
// geometry, paging, the colour schemes, text fitting and the session rules.
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "pointer/pointer.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(NextClickType, FollowsTheListAndSkipsWhatCannotRun) {
    struct Row {
        const char* name;
        std::initializer_list<int32_t> list;
        int current;
        bool subaction, touch, tracker;
        int expected;
    };
    const Row rows[] = {
        {"next in list", {0, 1, 2}, 0, false, false, false, 1},
        {"wraps to the start", {0, 1, 2}, 2, false, false, false, 0},
        {"tap and choose skipped, wraps to current", {0, 4, 5}, 0, false, false, false, 0},
        {"tap allowed with touch injection", {0, 4, 5}, 0, false, true, false, 4},
        {"choose allowed with a tracker", {0, 4, 5}, 0, false, false, true, 5},
        {"absent current counts as past the end", {3, 1}, 7, false, false, false, 3},
        {"sub-action selected keeps current", {0, 1, 2}, 1, true, false, false, 1},
        {"no-click (10) gives -1", {0, 10}, 0, false, false, false, -1},
        {"nothing allowed: entry after current, tap becomes click", {5, 4}, 5, false, false, false, 0},
        {"nothing allowed: last entry wraps to first", {4, 5}, 5, false, false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int32_t> list(row.list);
        EXPECT_EQ(NextClickTypeOf(list.data(), static_cast<int>(list.size()), row.current, row.subaction, row.touch,
                                  row.tracker),
                  row.expected);
    }
}

TEST(NextClickType, SubactionButtonAlternatesStretchAndShrink) {
    int32_t savedSub = g_SubType;
    int32_t savedFlags = g_UiFlags;
    g_UiFlags = UI_SUBACTION;
    g_SubType = 10;
    EXPECT_EQ(GetNextClickType(IDC_SUBACTION_BUTTON), 11);
    g_SubType = 11;
    EXPECT_EQ(GetNextClickType(IDC_SUBACTION_BUTTON), 10);
    g_UiFlags = 0;
    EXPECT_EQ(GetNextClickType(IDC_SUBACTION_BUTTON), 11) << "not selected: the current one is selected again";
    EXPECT_EQ(GetNextClickType(1234), 0);
    g_SubType = savedSub;
    g_UiFlags = savedFlags;
}

TEST(ClickTypeLabel, NamesFollowTheSwappedButtons) {
    bool saved = g_SwapButtons;
    const int plain[] = {202, 203, 204, 205, 206, 214, 396, 433, 435, 436, 207};
    const int swapped[] = {202, 203, 204, 209, 206, 214, 397, 434, 435, 436, 207};
    for (int type = 0; type <= 10; ++type) {
        SCOPED_TRACE(type);
        g_SwapButtons = false;
        EXPECT_EQ(ClickTypeLabelId(type), plain[type]);
        g_SwapButtons = true;
        EXPECT_EQ(ClickTypeLabelId(type), swapped[type]);
    }
    g_SwapButtons = saved;
    EXPECT_EQ(ClickTypeLabelId(-1), 207);
    EXPECT_EQ(SubactionLabelId(-1), 0);
    EXPECT_EQ(SubactionLabelId(11), 216);
    EXPECT_EQ(SubactionLabelId(10), 215);
}

TEST(FixedButtons, HorizontalAndVerticalGeometry) {
    struct Row {
        int n;
        bool vertical;
        RECT expected;   // x, y, width, height
    };
    const Row rows[] = {
        {0, false, {0, 0, 123, 123}},   {1, false, {127, 0, 123, 123}}, {2, false, {254, 0, 123, 123}},
        {0, true, {0, 0, 123, 123}},    {1, true, {0, 127, 123, 59}},   {2, true, {0, 190, 123, 59}},
        {3, true, {0, 253, 123, 59}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "n=" << row.n << " vertical=" << row.vertical);
        int x, y, w, h;
        FixedButtonRect(row.n, 123, row.vertical, &x, &y, &w, &h);
        EXPECT_EQ(x, row.expected.left);
        EXPECT_EQ(y, row.expected.top);
        EXPECT_EQ(w, row.expected.right);
        EXPECT_EQ(h, row.expected.bottom);
    }
}

TEST(FixedButtons, CountStopsAtTheFirstThatDoesNotFit) {
    const bool all[7] = {true, true, true, true, true, true, true};
    const bool some[7] = {true, false, false, false, true, true, false};
    EXPECT_EQ(CountFittingOf(all, 123, 1024, 768, false), 7);
    EXPECT_EQ(CountFittingOf(all, 123, 500, 768, false), 3) << "3 x 127 - 4 = 377 fits, 4 x 127 - 4 = 504 not";
    EXPECT_EQ(CountFittingOf(some, 123, 1024, 768, false), 3);
    EXPECT_EQ(CountFittingOf(all, 123, 1024, 300, true), 3) << "123 + 2 x 63 = 249 fits, 312 not";
}

TEST(Paging, ShortcutsPerPageOnAScreen1024Wide) {
    MainBarGeometry g = {123, 4, 30, 1024, 768, false, 0};
    int first = -1, count = -1;
    // Four fixed buttons leave six positions: four shortcuts between the paging buttons.
    EXPECT_EQ(MainBarPageOf(g, 20, 0, 0, &first, &count), 6);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(first, 0);
    MainBarPageOf(g, 20, 1, first, &first, &count);
    EXPECT_EQ(first, 4);
    MainBarPageOf(g, 20, 1, 18, &first, &count);
    EXPECT_EQ(first, 16) << "the last page ends with the last shortcut";
    MainBarPageOf(g, 20, -1, 0, &first, &count);
    EXPECT_EQ(first, 0);
    // Only the click button: twelve positions, ten shortcuts per page.
    g.fixedCount = 1;
    EXPECT_EQ(MainBarPageOf(g, 20, 0, 0, &first, &count), 12);
    EXPECT_EQ(count, 10);
    // Everything fits: no paging.
    EXPECT_EQ(MainBarPageOf(g, 3, 0, 0, &first, &count), 3);
    EXPECT_EQ(count, 3);
}

TEST(Paging, HorizontalPagesStartAtEvenShortcuts) {
    MainBarGeometry g = {123, 4, 30, 1024, 768, false, 0};
    for (int start = 0; start < 20; ++start) {
        SCOPED_TRACE(start);
        int first = -1, count = -1;
        MainBarPageOf(g, 20, 0, start, &first, &count);
        EXPECT_EQ(first % 2, 0);
        EXPECT_LE(first + count, 20);
    }
}

TEST(Paging, VerticalBarCountsRows) {
    // Vertical: shortcut j fits when 30 + (4 - 1 + j) x 63 + 61 + 6 + 59 + 123 <= 767.
    MainBarGeometry g = {123, 4, 30, 1024, 768, true, 0};
    int first = 0, count = 0;
    EXPECT_EQ(MainBarPageOf(g, 20, 0, 0, &first, &count), 5);
    EXPECT_EQ(count, 3);
    MainBarPageOf(g, 20, 1, 0, &first, &count);
    EXPECT_EQ(first, 3) << "vertical pages need not start at an even shortcut";
}

TEST(ThemeColors, SchemesGiveTheirColours) {
    struct Row {
        const char* name;
        ThemeInputs in;
        COLORREF face, text, frame, background;
        int inset;
    };
    const Row rows[] = {
        {"light, Windows 10", {false, false, true, 0, 0}, 0xA2A2A2, 0xFFFFFF, 0xD0D0D0, 0xFFFFFF, 8},
        {"light in dark mode", {false, true, true, 0, 0}, 0xA2A2A2, 0xFFFFFF, 0xD0D0D0, 0x2B2B2B, 8},
        {"light, Windows 8", {false, false, false, 0, 0}, 0xA2A2A2, 0xFFFFFF, 0xD0D0D0, 0xEBEBEB, 0},
        {"dark, Windows 10", {false, false, true, 1, 0}, 0x333333, 0xFFFFFF, 0x999999, 0x1A1A1A, 8},
        {"dark, Windows 8", {false, false, false, 1, 0}, 0x372F30, 0xFFFFFF, 0x9B9797, 0x000000, 0},
        // 0x80 x 0.95 = 121 (0x79); frame 121 + 67 = 188 (0xBC); background x 0.8 = 96 (0x60).
        {"accent", {false, false, true, -1, 0x808080}, 0x797979, 0xFFFFFF, 0xBCBCBC, 0x606060, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ThemeColors t = ComputeThemeColors(row.in);
        EXPECT_EQ(t.face, row.face);
        EXPECT_EQ(t.text, row.text);
        EXPECT_EQ(t.frame, row.frame);
        EXPECT_EQ(t.background, row.background);
        EXPECT_EQ(t.frameInset, row.inset);
    }
    ThemeColors contrast = ComputeThemeColors({true, false, true, 1, 0});
    EXPECT_EQ(contrast.face, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(contrast.text, GetSysColor(COLOR_BTNTEXT));
    EXPECT_EQ(contrast.frame, GetSysColor(COLOR_HIGHLIGHT)) << "the selection frame is the highlight colour";
    EXPECT_EQ(contrast.background, GetSysColor(COLOR_INACTIVECAPTION));
    EXPECT_EQ(contrast.frameInset, 0);
}

TEST(ThemeColors, HighContrastOverrideSetsTheFlags) {
    int saved = g_HighContrastOverride;
    g_HighContrastOverride = 1;
    LoadThemeColors();
    EXPECT_TRUE(g_HighContrast);
    EXPECT_FALSE(g_DarkMode);
    EXPECT_EQ(g_FrameInset, 0);
    EXPECT_EQ(BlendColorHalf(0, 0xFFFFFF), GetSysColor(COLOR_HIGHLIGHT));
    g_HighContrastOverride = 0;
    LoadThemeColors();
    EXPECT_FALSE(g_HighContrast);
    EXPECT_EQ(BlendColorHalf(0x000000, 0xFFFFFF), 0x7F7F7Fu);
    EXPECT_EQ(BlendColorHalf(0xFFFFFF, 0x000000), 0x808080u) << "integer division toward zero";
    g_HighContrastOverride = saved;
}

TEST(AccentColor, FallsBackToTheHighlight) {
    HKEY key;
    DWORD type = 0;
    bool hasAccent = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\DWM", 0, KEY_READ, &key) ==
                     ERROR_SUCCESS;
    if (hasAccent) {
        hasAccent = RegQueryValueExW(key, L"AccentColor", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (!hasAccent) {
        EXPECT_EQ(GetAccentColor(), GetSysColor(COLOR_HIGHLIGHT));
    }
}

class FittedText : public testing::Test {
protected:
    void SetUp() override {
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateCompatibleBitmap(GetDC(nullptr), 300, 300);
        old_ = SelectObject(dc_, bitmap_);
        font_ = CreateFontW(-24, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        g_MinTextHeight = 12;
    }
    void TearDown() override {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteObject(font_);
        DeleteDC(dc_);
    }
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    HFONT font_ = nullptr;
};

TEST_F(FittedText, EmptyTextDrawsNothing) {
    RECT rect = {0, 0, 100, 40};
    int width = 7;
    EXPECT_EQ(DrawFittedText(dc_, L"", &rect, 0, 4, font_, false, &width), 0);
    EXPECT_EQ(width, 0);
}

TEST_F(FittedText, ShrinksUntilItFits) {
    RECT rect = {0, 0, 123, 40};
    int width = 0;
    EXPECT_GT(DrawFittedText(dc_, L"Double click and more", &rect, 0, 4, font_, false, &width), 0);
    EXPECT_GT(width, 0);
    EXPECT_LE(width, 123 - 8) << "fitted inside the margins";
}

TEST_F(FittedText, CleansSoftHyphensAndHyphenMarks) {
    wchar_t out[32];
    CleanCaption(L"Ab\x00AD" L"cd\x2010" L"ef", out, 32);
    EXPECT_STREQ(out, L"Abcd-ef");
}

TEST_F(FittedText, BreaksAtASoftHyphenOrSlashWhenNothingElseFits) {
    // Too narrow for the word at a readable size: the break goes in at the soft
    // hyphen (written as "-") or after the slash; the result is drawn exactly
    // as the text broken by hand.
    struct Row {
        const wchar_t* text;
        const wchar_t* broken;
    };
    const Row rows[] = {{L"Magni\x00AD" L"fiermagnifier", L"Magni-\nfiermagnifier"},
                        {L"Zoom/unzoomunzoom", L"Zoom/\nunzoomunzoom"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<const void*>(row.text));
        RECT automatic = {0, 0, 60, 80};
        RECT manual = automatic;
        int automaticWidth = 0, manualWidth = 0;
        int automaticHeight = DrawFittedText(dc_, row.text, &automatic, DT_WORDBREAK, 2, font_, false, &automaticWidth);
        int manualHeight = DrawFittedText(dc_, row.broken, &manual, DT_WORDBREAK, 2, font_, true, &manualWidth);
        EXPECT_GT(automaticHeight, 0);
        EXPECT_EQ(automaticHeight, manualHeight);
        EXPECT_EQ(automaticWidth, manualWidth);
    }
}

TEST(StartUp, SettingsSheetOpensFromTheCommandLineOrAfterAProfileRestart) {
    struct Row {
        const char* name;
        std::vector<const wchar_t*> argv;
        int restartCode;
        bool eyeControl;
        bool opens;
        int page;
    };
    const Row rows[] = {
        {"no argument", {L"tq.exe"}, 0, false, false, 0},
        {"page given", {L"tq.exe", L"/SETTINGS", L"5"}, 0, false, true, 5},
        {"any case, last argument: current page", {L"tq.exe", L"/settings"}, 0, false, true, -1},
        {"not a number: current page", {L"tq.exe", L"/Settings", L"abc"}, 0, false, true, -1},
        {"no such page: current page", {L"tq.exe", L"/SETTINGS", L"13"}, 0, false, true, -1},
        {"only as the first argument", {L"tq.exe", L"/x", L"/SETTINGS"}, 0, false, false, 0},
        {"ignored after an in-process restart", {L"tq.exe", L"/SETTINGS", L"3"}, -1, false, false, 0},
        {"profile page after a restart from it", {L"tq.exe"}, -2, false, true, 12},
        {"never while eye control is on", {L"tq.exe", L"/SETTINGS", L"3"}, 0, true, false, 0},
        {"not even after a profile restart", {L"tq.exe"}, -2, true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int page = 0;
        EXPECT_EQ(SettingsPageAtStart(static_cast<int>(row.argv.size()), row.argv.data(), row.restartCode,
                                      row.eyeControl, &page),
                  row.opens);
        EXPECT_EQ(page, row.page);
    }
}

TEST(Shutdown, HiddenCursorsAndTheToolsWindowsStarts) {
    // Another instance hands the pointer on hidden only when the next profile
    // hides it anyway.
    EXPECT_TRUE(ShouldRestoreCursorsAtExit(true, true));
    EXPECT_TRUE(ShouldRestoreCursorsAtExit(true, false));
    EXPECT_TRUE(ShouldRestoreCursorsAtExit(false, false));
    EXPECT_FALSE(ShouldRestoreCursorsAtExit(false, true));
    struct Row {
        const wchar_t* configuration;
        bool osk, magnifier;
    };
    const Row rows[] = {{L"", false, false},
                        {L"osk", true, false},
                        {L"magnifierpane,Narrator", false, true},
                        {L"Narrator,OSK,MagnifierPane", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.configuration);
        EXPECT_EQ(AccessibilityConfigurationHas(row.configuration, L"osk"), row.osk);
        EXPECT_EQ(AccessibilityConfigurationHas(row.configuration, L"magnifierpane"), row.magnifier);
    }
}

TEST(DisplayChange, BarMovesBackOntoASmallerScreen) {
    struct Row {
        const char* name;
        RECT window;
        SIZE oldScreen, newScreen;
        POINT expected;
    };
    const RECT monitor = {0, 0, 1024, 768};
    const Row rows[] = {
        {"narrower: right edge less inset comes to the monitor's edge", {900, 100, 1300, 240}, {1920, 1080},
         {1024, 1080}, {1024 + 8 - 400, 100}},
        {"within the inset stays", {630, 100, 1030, 240}, {1920, 1080}, {1024, 1080}, {630, 100}},
        {"lower: bottom comes up", {10, 700, 410, 840}, {1920, 1080}, {1920, 768}, {10, 768 + 8 - 140}},
        {"both", {900, 700, 1300, 840}, {1920, 1080}, {1024, 768}, {1024 + 8 - 400, 768 + 8 - 140}},
        {"wider screen: nothing moves", {900, 700, 1300, 840}, {800, 600}, {1024, 768}, {900, 700}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        POINT place = KeepBarOnScreen(row.window, monitor, row.oldScreen, row.newScreen, 8);
        EXPECT_EQ(place.x, row.expected.x);
        EXPECT_EQ(place.y, row.expected.y);
    }
    SIZE size = {1200, 300};
    EXPECT_TRUE(ShrinkToMonitor(&size, monitor));
    EXPECT_EQ(size.cx, 1024);
    EXPECT_EQ(size.cy, 300);
    size = {300, 900};
    EXPECT_TRUE(ShrinkToMonitor(&size, monitor));
    EXPECT_EQ(size.cy, 768);
    size = {1024, 768};
    EXPECT_FALSE(ShrinkToMonitor(&size, monitor)) << "a window that fits keeps its size";
}

// The remembered place at start, kept on the monitor nearest to it (two
// monitors side by side, the second one lower and to the right, or to the
// left of the primary one): a bar left on the second monitor stays there.
TEST(StartPosition, RememberedPlaceStaysOnItsOwnMonitor) {
    const RECT primary = {0, 0, 1920, 1080};
    const RECT right = {1920, 200, 3200, 1224};
    const RECT left = {-1280, 0, 0, 1024};
    const SIZE bar = {600, 160};
    const int inset = 8;
    struct Row {
        const char* name;
        POINT remembered;   // WINDOW_X, WINDOW_Y
        RECT monitor;       // the monitor nearest to the remembered rectangle
        POINT expected;     // window position (x includes the inset)
    } rows[] = {
        {"inside the primary monitor", {100, 300}, primary, {92, 300}},
        {"inside the right monitor stays there", {2400, 700}, right, {2392, 700}},
        {"inside the left monitor stays there", {-1000, 500}, left, {-1008, 500}},
        {"past the right monitor's right edge", {3000, 700}, right, {3200 + inset - 600 - 1, 700}},
        {"above the right monitor's top", {2400, 50}, right, {2392, 200}},
        {"below the right monitor's bottom", {2400, 1200}, right, {2392, 1224 + inset - 160 - 1}},
        {"left of the left monitor", {-1400, 10}, left, {-1280 - inset, 10}},
        {"straddling into the primary from the left", {-300, 900}, left, {-600 + inset - 1, 1024 + inset - 160 - 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        POINT place = KeepRememberedPlaceOnMonitor(row.remembered.x, row.remembered.y, bar, row.monitor, inset);
        EXPECT_EQ(place.x, row.expected.x);
        EXPECT_EQ(place.y, row.expected.y);
    }
}

// Closing the main window takes the gaze trace away before the window goes.
TEST(MainWindowClose, HidesTheGazeTraceFirst) {
    HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_GazeTraceShown = true;
    MainWindowProc(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(g_GazeTraceShown);
    EXPECT_FALSE(IsWindow(window)) << "then the default handling destroys the window";
    if (IsWindow(window)) DestroyWindow(window);
}

// The selection frame: rounded where the button touches the bottom corners of
// the window, a straight inset rectangle elsewhere.
TEST(SelectionBorder, FollowsTheRoundedCornersOfTheWindow) {
    HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 300, 123, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HWND inner = CreateWindowExW(0, L"Button", L"", WS_CHILD, 127, 0, 123, 59, window, nullptr, nullptr, nullptr);
    HWND corner = CreateWindowExW(0, L"Button", L"", WS_CHILD, 177, 64, 123, 59, window, nullptr, nullptr, nullptr);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 123, 59);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    const RECT rect = {0, 0, 123, 59};
    auto redAt = [&](int x, int y) { return GetPixel(dc, x, y) == RGB(255, 0, 0); };

    PatBlt(dc, 0, 0, 123, 59, BLACKNESS);
    DrawSelectionBorder(window, dc, inner, &rect, 7);
    EXPECT_TRUE(redAt(0, 0)) << "radius 7: the rectangle is not inset";
    EXPECT_TRUE(redAt(122, 58));
    PatBlt(dc, 0, 0, 123, 59, BLACKNESS);
    DrawSelectionBorder(window, dc, inner, &rect, 6);
    EXPECT_FALSE(redAt(0, 0)) << "radius 6: inset by one";
    EXPECT_TRUE(redAt(1, 1));

    PatBlt(dc, 0, 0, 123, 59, BLACKNESS);
    DrawSelectionBorder(window, dc, corner, &rect, 7);
    // Straight edges one pixel in (8 - 7); only the window's corner is round.
    EXPECT_TRUE(redAt(5, 1)) << "top edge";
    EXPECT_FALSE(redAt(5, 0));
    EXPECT_TRUE(redAt(121, 20)) << "right edge";
    EXPECT_TRUE(redAt(1, 57)) << "the bottom-left corner is square";
    EXPECT_FALSE(redAt(121, 57)) << "the bottom-right corner is cut round";

    SelectObject(dc, oldPen);
    DeleteObject(pen);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DestroyWindow(window);
}

TEST(SessionLock, UnknownStateActsAsUnlocked) {
    EXPECT_TRUE(IsSessionUnlockedForWindowCommands(1));
    EXPECT_TRUE(IsSessionUnlockedForWindowCommands(-1)) << "a system that cannot tell leaves minimise working";
    EXPECT_FALSE(IsSessionUnlockedForWindowCommands(0));
    int state = GetSessionLockState();
    EXPECT_TRUE(state == -1 || state == 0 || state == 1);
}

// At session end every separate window's place is recorded before the file
// is written, so a move made in this session reaches the settings.
TEST(SessionEnd, SeparateWindowPositionsReachTheSettingsFile) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t folder[MAX_PATH];
    swprintf(folder, MAX_PATH, L"%lstq_session_end_%lu\\", temp, GetCurrentProcessId());
    CreateDirectoryW(folder, nullptr);
    std::wstring file = std::wstring(folder) + L"tq.ini";
    wcscpy_s(g_SettingsPath, file.c_str());
    ResetSettingsValues();
    ASSERT_TRUE(BuildBuiltinShortcuts(false));
    g_ShortcutSlots[0].id = kFirstSeparateId + 2;
    g_AutoHide = 1;

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqSessionEndTest";
    RegisterClassW(&windowClass);
    HWND top = CreateWindowExW(WS_EX_TOOLWINDOW, L"TqSessionEndTest", L"", WS_POPUP, 210, 160, 300, 100, nullptr,
                               nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(top, nullptr);
    HWND button = CreateWindowExW(0, L"Button", L"x", WS_CHILD, 0, 0, 300, 100, top, nullptr, nullptr, nullptr);
    MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SEPARATE];
    slot.button = button;
    slot.shortcut = &g_ShortcutSlots[0];
    g_SeparateRects[2] = {1, 2, 3, 4};   // the place it was loaded with

    SaveAtSessionEnd(nullptr);

    wchar_t x[32], y[32], w[32], h[32];
    GetPrivateProfileStringW(L"SHORTCUTS", L"SEPARATE3.X", L"", x, 32, file.c_str());
    GetPrivateProfileStringW(L"SHORTCUTS", L"SEPARATE3.Y", L"", y, 32, file.c_str());
    GetPrivateProfileStringW(L"SHORTCUTS", L"SEPARATE3.WIDTH", L"", w, 32, file.c_str());
    GetPrivateProfileStringW(L"SHORTCUTS", L"SEPARATE3.HEIGHT", L"", h, 32, file.c_str());
    EXPECT_STREQ(x, L"210");
    EXPECT_STREQ(y, L"160");
    EXPECT_STREQ(w, L"300");
    EXPECT_STREQ(h, L"100");

    // A parked window keeps its recorded place.
    SetWindowPos(top, nullptr, -32768, -32768, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(RememberSeparateWindowPositions(), 0);
    EXPECT_EQ(g_SeparateRects[2].left, 210);

    slot = {};
    DestroyWindow(top);
    UnregisterClassW(L"TqSessionEndTest", windowClass.hInstance);
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder);
    g_SettingsPath[0] = 0;
}

}  // namespace
