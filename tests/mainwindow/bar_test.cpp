// The button bar's rules as functions: next click type, labels, fixed-button
// geometry, paging, the colour schemes, text fitting and the session rules.
#include "frame/app/process.h"
#include "frame/look/look_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "pointer/pointer.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <cstdio>
#include <cstring>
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

// The program sizes its windows in 96-DPI pixels and leaves the scaling to
// Windows: tq.exe's manifest declares no DPI awareness and asks for GDI
// scaling, so that text drawn by GDI stays sharp when scaled.
TEST(Manifest, LeavesTheScalingToWindows) {
    HMODULE exe = LoadLibraryExW(e2e::BinPath(L"tq.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(exe, nullptr);
    HRSRC resource = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));   // RT_MANIFEST
    ASSERT_NE(resource, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(exe, resource)));
    ASSERT_NE(bytes, nullptr);
    const std::string manifest(bytes, SizeofResource(exe, resource));
    FreeLibrary(exe);
    EXPECT_EQ(manifest.find("<dpiAware"), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("dpiAwareness"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(">true</gdiScaling>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("uiAccess=\"false\""), std::string::npos) << manifest;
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

// A bar the user resized stays expanded only when it is at least as long as
// the fixed buttons, the expand button and room for the shortcuts that fit
// (two rows, or a column beyond the pair that always shares one): a 760-pixel
// horizontal bar with four fixed buttons collapses when three shortcuts fit.
TEST(Paging, ResizedBarCollapsesBelowTheLeastUsefulExtent) {
    struct Row {
        const char* name;
        bool vertical;
        int fitting;
        int least;
    };
    const Row rows[] = {
        {"horizontal, two fit: fixed and expand", false, 2, 59 + 127 * 5},
        {"horizontal, three fit: one more column", false, 3, 59 + 127 * 5 + 127},
        {"vertical, one fits: fixed and expand", true, 1, 4 * 63 + 30 + 59 + 123 + 4},
        {"vertical, two fit: two more rows", true, 2, 4 * 63 + 30 + 59 + 123 + 4 + 2 * 63},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MainBarGeometry g = {123, 4, 30, 1024, 768, row.vertical, 0};
        EXPECT_EQ(LeastUsefulBarExtent(g, row.fitting), row.least);
    }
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
        // White text needs a darker face: 255 x 0.95 five times more is 185
        // (0xB9), the first value not above 192; frame 185 + 35, background 148.
        {"accent near white", {false, false, true, -1, 0xFFFFFF}, 0xB9B9B9, 0xFFFFFF, 0xDCDCDC, 0x949494, 8},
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

// The variants of the schemes by system and settings: Aero Lite, the Black
// background in dark mode, the Gray background before Windows 10 and with an
// inactive accent colour.
TEST(ThemeColors, VariantsBySystemAndSettings) {
    auto with = [](ThemeInputs in, void (*set)(ThemeInputs&)) {
        set(in);
        return in;
    };
    const ThemeInputs light10 = {false, false, true, 0, 0};
    const ThemeInputs dark10 = {false, true, true, 1, 0};
    struct Row {
        const char* name;
        ThemeInputs in;
        COLORREF background;
        int inset;
    };
    const Row rows[] = {
        {"Black in dark mode with coloured title bars and no inactive colour",
         with(dark10, [](ThemeInputs& i) { i.colorPrevalence = true; }), 0x2B2B2B, 8},
        {"Black in dark mode with an inactive colour",
         with(dark10, [](ThemeInputs& i) { i.colorPrevalence = true, i.hasAccentInactive = true; }), 0x1A1A1A, 8},
        {"Black in dark mode without coloured title bars", dark10, 0x1A1A1A, 8},
        {"Black, light mode, coloured title bars",
         with(dark10, [](ThemeInputs& i) { i.darkMode = false, i.colorPrevalence = true; }), 0x1A1A1A, 8},
        {"Gray with coloured title bars takes the inactive colour",
         with(light10,
              [](ThemeInputs& i) {
                  i.colorPrevalence = true, i.hasAccentInactive = true, i.accentInactive = 0x445566;
              }),
         0x445566, 8},
        {"Gray without coloured title bars keeps white",
         with(light10, [](ThemeInputs& i) { i.hasAccentInactive = true, i.accentInactive = 0x445566; }), 0xFFFFFF, 8},
        {"Gray under Aero Lite: the colorization colour, no inset",
         with(light10, [](ThemeInputs& i) { i.aeroLite = true, i.colorization = 0x336699; }), 0x336699, 0},
        {"Gray, Windows 7 with composition",
         with(light10, [](ThemeInputs& i) { i.windows10 = false, i.windows8 = false; }), 0x949494, 0},
        {"Gray, Windows 7 without composition",
         with(light10, [](ThemeInputs& i) { i.windows10 = false, i.windows8 = false, i.composition = false; }),
         GetSysColor(COLOR_GRADIENTACTIVECAPTION), 0},
        {"Gray, before Windows 7",
         with(light10, [](ThemeInputs& i) { i.windows10 = false, i.windows8 = false, i.windows7 = false; }),
         GetSysColor(COLOR_INACTIVEBORDER), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ThemeColors t = ComputeThemeColors(row.in);
        EXPECT_EQ(t.background, row.background);
        EXPECT_EQ(t.frameInset, row.inset);
    }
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

// The accent colour: the palette's entry (the second in dark mode, the fifth
// in light mode), else the DWM accent brightened in dark mode until a channel
// reaches 128, else the highlight.
TEST(AccentColor, PaletteThenDwmAccentThenHighlight) {
    BYTE palette[32];
    for (int i = 0; i < 32; ++i) palette[i] = static_cast<BYTE>(i * 7);
    const DWORD dimAccent = 0xFF204060;    // 0xAABBGGRR: red 0x60, green 0x40, blue 0x20
    const DWORD brightAccent = 0xFF90A0B0;
    const COLORREF highlight = 0x123456;
    // 0x60 0x40 0x20 brightened by 5 % (at least one each) in ten steps:
    // red 0x60 = 96 -> 100 105 110 115 120 126 132, green and blue follow.
    auto brightened = [](int r, int g, int b) {
        auto grow = [](int v) { return v * 105 / 100 > v ? v * 105 / 100 : v + 1; };
        while (r < 128 && g < 128 && b < 128) r = grow(r), g = grow(g), b = grow(b);
        return RGB(r, g, b);
    };
    struct Row {
        const char* name;
        const BYTE* palette;
        const DWORD* accent;
        bool dark;
        COLORREF expected;
    };
    const Row rows[] = {
        {"palette, light: entry 4", palette, &dimAccent, false, RGB(4 * 4 * 7, (4 * 4 + 1) * 7, (4 * 4 + 2) * 7)},
        {"palette, dark: entry 1", palette, &dimAccent, true, RGB(4 * 7, 5 * 7, 6 * 7)},
        {"accent as is in light mode", nullptr, &dimAccent, false, RGB(0x60, 0x40, 0x20)},
        {"a dim accent brightens in dark mode", nullptr, &dimAccent, true, brightened(0x60, 0x40, 0x20)},
        {"a bright accent stays in dark mode", nullptr, &brightAccent, true, RGB(0xB0, 0xA0, 0x90)},
        {"nothing: the highlight", nullptr, nullptr, true, highlight},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(AccentColorOf(row.palette, row.accent, row.dark, highlight), row.expected);
    }
    // The brightening reaches 128 in one channel and stops there.
    COLORREF dark = AccentColorOf(nullptr, &dimAccent, true, highlight);
    EXPECT_GE(GetRValue(dark), 128);
    EXPECT_LT(GetGValue(dark), 128);
    EXPECT_GT(GetGValue(dark), 0x40) << "every channel grows";
    // From the registry: the values this prefix has (or the highlight).
    EXPECT_NE(GetAccentColor(), CLR_INVALID);
}

// The owner-drawn menus' palette by the first look that applies.
TEST(ThemeColors, MenuPaletteOfEveryLook) {
    const COLORREF H = GetSysColor(COLOR_HIGHLIGHT), HT = GetSysColor(COLOR_HIGHLIGHTTEXT);
    const COLORREF BT = GetSysColor(COLOR_BTNTEXT), BF = GetSysColor(COLOR_BTNFACE), GT = GetSysColor(COLOR_GRAYTEXT);
    const COLORREF M = GetSysColor(COLOR_MENU);
    struct Row {
        const char* name;
        MenuSchemeInputs in;
        MenuColorSet expected;
    };
    //                   hc     w8     w10    w11    build  lite   dark   themed
    const Row rows[] = {
        {"high contrast, Windows 8", {true, true, true, false, 19045, false, false, true},
         {H, BT, HT, BF, GT, BF, BT, BF, GT, 0}},
        {"high contrast, earlier", {true, false, false, false, 7601, false, false, true},
         {H, H, HT, H, H, M, H, H, H, 0}},
        {"Aero Lite", {false, true, true, false, 19045, true, false, true},
         {0xFFECDD, 0xDAA026, BT, 0xEEEEEE, 0x808080, 0xFFECDD, 0xDAA026, 0xEEEEEE, 0x808080, 0}},
        {"Aero Lite on Windows 11", {false, true, true, true, 22631, true, false, true},
         {0xFFECDD, 0xDAA026, BT, 0xEEEEEE, 0x808080, 0xFFECDD, 0xDAA026, 0xEEEEEE, 0x808080, 0}},
        {"Windows 11 22621, dark", {false, true, true, true, 22621, false, true, true},
         {0x353535, 0x353535, 0xFFFFFF, 0x353535, 0x353535, 0x353535, 0x353535, 0x353535, 0x353535, 6}},
        {"Windows 11 22621, light", {false, true, true, true, 22631, false, false, true},
         {0xF0F0F0, 0xF0F0F0, BT, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 0xF0F0F0, 6}},
        {"Windows 11 before 22621, dark", {false, true, true, true, 22000, false, true, true},
         {H, H, HT, 0x353535, 0x353535, H, H, 0x353535, 0x353535, 6}},
        {"Windows 11 before 22621, light", {false, true, true, true, 22000, false, false, true},
         {H, H, HT, BF, BF, H, H, BF, BF, 6}},
        {"Windows 10, dark", {false, true, true, false, 19045, false, true, true},
         {0x414141, 0x414141, 0xFFFFFF, 0x2B2B2B, 0x2B2B2B, 0x414141, 0x414141, 0x2B2B2B, 0x2B2B2B, 0}},
        {"Windows 10, light", {false, true, true, false, 19045, false, false, true},
         {0xF7C991, 0xF7C991, BT, 0xE6E6E6, 0xE6E6E6, 0xFAB056, 0xFAB056, 0xD8D8D8, 0xD8D8D8, 0}},
        {"Windows 8", {false, true, false, false, 9200, false, false, true},
         {0xF2E2D1, 0xE5AE78, BT, 0xE1E1E1, 0xAEAEAE, 0xECD2A8, 0xDAA026, 0xDFDFDF, 0xDADADA, 0}},
        {"older, themed", {false, false, false, false, 7601, false, false, true},
         {0xF6EDE6, 0xF7CFAE, BT, 0xEDEDED, 0xD3D3D4, 0xF6EDE6, 0xF7CFAE, 0xEDEDED, 0xD3D3D4, 0}},
        {"classic", {false, false, false, false, 7601, false, false, false}, {H, H, HT, H, H, H, H, H, H, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuColorSet m = ComputeMenuColors(row.in);
        const MenuColorSet& e = row.expected;
        EXPECT_EQ(m.hotFace, e.hotFace);
        EXPECT_EQ(m.hotFrame, e.hotFrame);
        EXPECT_EQ(m.hotText, e.hotText);
        EXPECT_EQ(m.hotDisabledFace, e.hotDisabledFace);
        EXPECT_EQ(m.hotDisabledFrame, e.hotDisabledFrame);
        EXPECT_EQ(m.checkHotFace, e.checkHotFace);
        EXPECT_EQ(m.checkHotFrame, e.checkHotFrame);
        EXPECT_EQ(m.checkDisabledFace, e.checkDisabledFace);
        EXPECT_EQ(m.checkDisabledFrame, e.checkDisabledFrame);
        EXPECT_EQ(m.itemInset, e.itemInset);
    }
}

TEST(ThemeColors, AeroLiteIsTheStyleFileOfTheWindowsFolder) {
    EXPECT_TRUE(IsAeroLiteThemeFile(L"C:\\Windows\\resources\\Themes\\Aero\\AeroLite.msstyles", L"C:\\Windows"));
    EXPECT_TRUE(IsAeroLiteThemeFile(L"C:\\Windows\\Resources\\Themes\\aero\\aerolite.msstyles", L"C:\\Windows\\"));
    EXPECT_FALSE(IsAeroLiteThemeFile(L"C:\\Windows\\Resources\\Themes\\aero\\aero.msstyles", L"C:\\Windows"));
    EXPECT_FALSE(IsAeroLiteThemeFile(L"D:\\Themes\\aero\\aerolite.msstyles", L"C:\\Windows"));
    EXPECT_FALSE(IsAeroLiteThemeFile(nullptr, L"C:\\Windows"));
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

std::vector<UINT> g_MeasuredFormats;
LANGID WINAPI JapaneseUi() { return MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN); }
int WINAPI LoggedMeasure(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    g_MeasuredFormats.push_back(format);
    return DrawTextW(dc, text, count, rect, format);
}

// Word break in Chinese, Japanese or Korean with a space in the text: the
// first try that breaks lines keeps the words whole (it breaks at spaces, not
// between any two characters); only the last may break inside a word. Wine
// breaks at spaces alone whatever the flag asks, so the tries are seen as
// they are measured.
TEST_F(FittedText, CjkTextWithASpaceIsBrokenAtTheSpaceBeforeInsideAWord) {
    const UINT both = DT_WORDBREAK | DT_NOFULLWIDTHCHARBREAK;
    struct Row {
        const char* name;
        LANGID(WINAPI* language)();
        const wchar_t* text;
        std::vector<UINT> passes;   // the break flags of each try, in order
    } rows[] = {
        {"Japanese with a space", JapaneseUi, L"\u65E5\u672C\u8A9E \u30C6\u30AD\u30B9\u30C8",
         {0, both, DT_WORDBREAK}},
        {"Japanese without a space", JapaneseUi, L"\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8", {0, DT_WORDBREAK}},
        {"English with a space", GetThreadUILanguage, L"Zoom out", {0, DT_WORDBREAK}},
    };
    const FittedTextCalls saved = g_FittedTextCalls;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_FittedTextCalls = {row.language, LoggedMeasure, DrawTextW};
        g_MeasuredFormats.clear();
        // No size counts as readable: every try is made.
        g_MinTextHeight = 40;
        RECT rect = {0, 0, 30, 60};
        int width = 0;
        DrawFittedText(dc_, row.text, &rect, DT_WORDBREAK, 2, font_, true, &width);
        std::vector<UINT> passes;
        for (UINT format : g_MeasuredFormats) {
            EXPECT_TRUE(format & DT_CALCRECT);
            const UINT flags = format & both;
            if (passes.empty() || passes.back() != flags) passes.push_back(flags);
        }
        EXPECT_EQ(passes, row.passes);
    }
    g_FittedTextCalls = saved;
}

// The button font at a raised Windows text size is fitted from its own
// height, as the same font would be that is not the button font: a single
// line shrinks pixel by pixel (and only its place moves, by half of what it
// lost from its height at 100 %), and a caption that fits is not counted too
// small and broken at its slash.
TEST_F(FittedText, ButtonFontAtARaisedTextSizeFitsFromItsOwnHeight) {
    HFONT savedFont = g_ButtonFont;
    const int savedScale = g_TextScaleFactor, savedMin = g_MinTextHeight;
    struct Row {
        const char* name;
        const wchar_t* text;
        UINT format;
        RECT rect;   // at 100 %
    };
    const Row rows[] = {
        {"a line shrunk to fit", L"Double click and more", 0, {0, 0, 110, 30}},
        {"a word-break caption that fits", L"Zoom/unzoom", DT_WORDBREAK, {0, 0, 190, 60}},
    };
    for (int scale : {100, 150}) {
        LOGFONTW message = {};
        message.lfHeight = -12 * scale / 100;
        wcscpy_s(message.lfFaceName, L"Tahoma");
        g_TextScaleFactor = scale;
        g_ButtonFont = CreateButtonFontOf(message, FW_BOLD);
        SetMinTextHeight(message);
        HFONT same = CreateButtonFontOf(message, FW_BOLD);   // not the button font
        ASSERT_TRUE(g_ButtonFont && same);
        LOGFONTW button = {};
        GetObjectW(g_ButtonFont, sizeof(button), &button);
        const int height = button.lfHeight < 0 ? -button.lfHeight : button.lfHeight;
        ASSERT_GT(height, g_MinTextHeight);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << " at " << scale << " %");
            RECT place = {0, 0, row.rect.right * scale / 100, row.rect.bottom * scale / 100};
            RECT fitted = place, plain = place;
            int fittedWidth = 0, plainWidth = 0;
            int fittedHeight = DrawFittedText(dc_, row.text, &fitted, row.format, 4, g_ButtonFont, false, &fittedWidth);
            int plainHeight = DrawFittedText(dc_, row.text, &plain, row.format, 4, same, false, &plainWidth);
            EXPECT_GT(fittedHeight, 0);
            EXPECT_EQ(fittedHeight, plainHeight);
            EXPECT_EQ(fittedWidth, plainWidth);
            int shift = row.format & DT_WORDBREAK ? 0 : (height - height * 100 / scale) / 2;
            int top = plain.top - shift < place.top ? place.top : plain.top - shift;
            EXPECT_EQ(fitted.top, top);
            EXPECT_LE(fitted.bottom, place.bottom) << "not clipped below";
        }
        DeleteObject(same);
        DeleteObject(g_ButtonFont);
    }
    g_ButtonFont = savedFont;
    g_TextScaleFactor = savedScale;
    g_MinTextHeight = savedMin;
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
}

// The lock state from the system's answer: 0 locked, 1 unlocked; before
// Windows 8 the system reported the two swapped; a failed query is unknown.
TEST(SessionLock, StateFromTheSystemsAnswer) {
    struct Row {
        const char* name;
        bool queried;
        LONG flags;
        bool windows8;
        int state;
    };
    const Row rows[] = {
        {"locked", true, 0, true, 0},
        {"unlocked", true, 1, true, 1},
        {"Windows 7 reports a locked session as 1", true, 1, false, 0},
        {"Windows 7 reports an unlocked session as 0", true, 0, false, 1},
        {"unknown as reported", true, -1, true, -1},
        {"unknown as reported before Windows 8 too", true, -1, false, -1},
        {"the query failed", false, 1, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SessionLockStateOf(row.queried, row.flags, row.windows8), row.state);
    }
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

// The expand button: after the fixed buttons while collapsed; expanded, after
// the page's columns (two shortcuts each) and the paging pair, or below its rows.
TEST(ExpandButton, PlaceCollapsedAndExpanded) {
    struct Row {
        const char* name;
        int fixed, shown;
        bool paging, vertical, collapsed;
        RECT expected;
    };
    const Row rows[] = {
        {"collapsed, horizontal", 4, 6, true, false, true, {508, 0, 567, 123}},
        {"expanded, horizontal: 4 + 3 + 1 columns", 4, 6, true, false, false, {1016, 0, 1075, 123}},
        {"expanded, odd count rounds up", 1, 3, false, false, false, {381, 0, 440, 123}},
        {"collapsed, vertical", 3, 4, true, true, true, {0, 253, 123, 312}},
        {"expanded, vertical: 3 + 4 + 2 rows", 3, 4, true, true, false, {0, 631, 123, 690}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RECT r = ExpandButtonRect(123, row.fixed, row.shown, row.paging, row.vertical, row.collapsed);
        EXPECT_TRUE(EqualRect(&r, &row.expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

// A window with owner-drawn buttons of the bar: WM_DRAWITEM is drawn as the
// main window draws it.
LRESULT CALLBACK DrawingOwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DRAWITEM)
        return DrawMainButton(window, static_cast<int>(wParam), reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

class ButtonOwner : public testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DrawingOwnerProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TqBarTestOwner";
        RegisterClassW(&windowClass);
        owner_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"TqBarTestOwner", L"", WS_POPUP, 0, 0, 400, 200, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        ASSERT_NE(owner_, nullptr);
        savedFace_ = g_ButtonColor;
        savedText_ = g_ButtonTextColor;
        savedVertical_ = g_Vertical;
        g_ButtonColor = 0xA2A2A2;
        g_ButtonTextColor = 0xFFFFFF;
        g_HighContrast = false;
    }
    void TearDown() override {
        for (int slot : used_) DestroyMainButton(slot, false);
        DestroyWindow(owner_);
        UnregisterClassW(L"TqBarTestOwner", GetModuleHandleW(nullptr));
        g_ButtonColor = savedFace_;
        g_ButtonTextColor = savedText_;
        g_Vertical = savedVertical_;
    }
    HWND Button(int slot, int id, const wchar_t* caption, int width, int height, bool visible = true) {
        HWND button = CreateWindowExW(0, L"Button", caption, WS_CHILD | BS_OWNERDRAW | (visible ? WS_VISIBLE : 0), 0, 0,
                                      width, height, owner_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                                      nullptr);
        g_MainButtonSlots[slot] = {};
        g_MainButtonSlots[slot].button = button;
        used_.push_back(slot);
        return button;
    }
    // The button drawn into a bitmap; its pixels (0x00bbggrr), row by row.
    std::vector<COLORREF> Draw(HWND button) {
        RECT rect;
        GetClientRect(button, &rect);
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, rect.right, rect.bottom);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = button;
        item.hDC = dc;
        item.rcItem = rect;
        EXPECT_TRUE(DrawMainButton(owner_, static_cast<int>(item.CtlID), &item));
        std::vector<COLORREF> pixels;
        for (int y = 0; y < rect.bottom; ++y)
            for (int x = 0; x < rect.right; ++x) pixels.push_back(GetPixel(dc, x, y));
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        width_ = rect.right;
        height_ = rect.bottom;
        return pixels;
    }
    // Ink: the text colour's white, where the face is grey.
    static bool Ink(COLORREF c) { return GetRValue(c) >= 0xE0 && GetGValue(c) >= 0xE0 && GetBValue(c) >= 0xE0; }
    int InkIn(const std::vector<COLORREF>& pixels, int left, int top, int right, int bottom) const {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) count += Ink(pixels[static_cast<size_t>(y) * width_ + x]);
        return count;
    }
    // The bounding box of the ink inside the frame a button may have (the
    // selected action's); empty without ink.
    RECT InkBox(const std::vector<COLORREF>& pixels) const {
        const int frame = 4;
        RECT box = {width_, height_, 0, 0};
        for (int y = frame; y < height_ - frame; ++y)
            for (int x = frame; x < width_ - frame; ++x)
                if (Ink(pixels[static_cast<size_t>(y) * width_ + x])) {
                    box.left = x < box.left ? x : box.left;
                    box.top = y < box.top ? y : box.top;
                    box.right = x + 1 > box.right ? x + 1 : box.right;
                    box.bottom = y + 1 > box.bottom ? y + 1 : box.bottom;
                }
        return box;
    }
    HWND owner_ = nullptr;
    std::vector<int> used_;
    int width_ = 0, height_ = 0;
    COLORREF savedFace_ = 0, savedText_ = 0;
    uint8_t savedVertical_ = 0;
};

// "Choose" has its own glyph: four squares in a two by two grid, with nothing
// between them (the bitmap of "No click" has its slash and middle line there).
TEST_F(ButtonOwner, ChooseDrawsFourSquares) {
    int32_t saved = g_ClickListCurrent[0];
    g_ClickListCurrent[0] = 5;
    HWND button = Button(SLOT_CLICK, IDC_CLICK_BUTTON, L"", 123, 123);
    std::vector<COLORREF> pixels = Draw(button);
    g_ClickListCurrent[0] = saved;
    RECT box = InkBox(pixels);
    ASSERT_LT(box.left, box.right) << "a glyph is drawn";
    const int midX = (box.left + box.right) / 2, midY = (box.top + box.bottom) / 2;
    EXPECT_EQ(InkIn(pixels, midX - 1, box.top, midX + 1, box.bottom), 0) << "a gap between the columns";
    EXPECT_EQ(InkIn(pixels, box.left, midY - 1, box.right, midY + 1), 0) << "a gap between the rows";
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        SCOPED_TRACE(quadrant);
        const int left = quadrant % 2 ? midX : box.left, top = quadrant / 2 ? midY : box.top;
        const int right = quadrant % 2 ? box.right : midX, bottom = quadrant / 2 ? box.bottom : midY;
        // A hollow square: ink on its outline, none in its middle.
        EXPECT_GT(InkIn(pixels, left, top, right, bottom), 0);
        const int cx = (left + right) / 2, cy = (top + bottom) / 2;
        EXPECT_EQ(InkIn(pixels, cx - 2, cy - 2, cx + 2, cy + 2), 0);
    }
}

// The half-height buttons of a vertical bar show their glyphs too (drawn
// here without a caption, so that only the glyph inks the button); the paging
// arrows point up and down there, left and right on a horizontal bar.
TEST_F(ButtonOwner, HalfHeightButtonsOfAVerticalBarShowTheirGlyphs) {
    struct Row {
        const char* name;
        int slot, id;
        bool vertical;
        int points;   // the narrow end of the arrow: 0 none, 1 up, 2 down, 3 left, 4 right
    };
    const Row rows[] = {
        {"click list 2", 1, IDC_CLICK_BUTTON_2, true, 0},
        {"sub-action", SLOT_SUBACTION, IDC_SUBACTION_BUTTON, true, 0},
        {"magnifier", SLOT_MAGNIFIER, IDC_MAGNIFIER_BUTTON, true, 0},
        {"previous page, vertical", SLOT_PREVIOUS, IDC_PREVIOUS_SHORTCUTS, true, 1},
        {"next page, vertical", SLOT_NEXT, IDC_NEXT_SHORTCUTS, true, 2},
        {"previous page, horizontal", SLOT_PREVIOUS, IDC_PREVIOUS_SHORTCUTS, false, 3},
        {"next page, horizontal", SLOT_NEXT, IDC_NEXT_SHORTCUTS, false, 4},
    };
    int32_t savedList = g_ClickListCurrent[1];
    g_ClickListCurrent[1] = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_Vertical = row.vertical ? 1 : 0;
        HWND button = Button(row.slot, row.id, L"", 123, 123 / 2 - 2);
        std::vector<COLORREF> pixels = Draw(button);
        DestroyMainButton(row.slot, false);
        RECT box = InkBox(pixels);
        ASSERT_LT(box.left, box.right) << "a glyph is drawn";
        const int w = box.right - box.left, h = box.bottom - box.top;
        const int top = InkIn(pixels, box.left, box.top, box.right, box.top + h / 3);
        const int bottom = InkIn(pixels, box.left, box.bottom - h / 3, box.right, box.bottom);
        const int left = InkIn(pixels, box.left, box.top, box.left + w / 3, box.bottom);
        const int right = InkIn(pixels, box.right - w / 3, box.top, box.right, box.bottom);
        switch (row.points) {
        case 1: EXPECT_LT(top * 2, bottom) << "pointing up"; break;
        case 2: EXPECT_LT(bottom * 2, top) << "pointing down"; break;
        case 3: EXPECT_LT(left * 2, right) << "pointing left"; break;
        case 4: EXPECT_LT(right * 2, left) << "pointing right"; break;
        default: break;
        }
    }
    g_ClickListCurrent[1] = savedList;
}

int EightBits() { return 8; }
int TwentyFourBits() { return 24; }
COLORREF DefaultPaletteGrey(COLORREF) { return RGB(160, 160, 164); }
COLORREF NoGreyInThePalette(COLORREF) { return RGB(255, 255, 255); }

// The glyphs' grey, 162, is the value the recolouring starts from; at 8 bits
// per pixel the palette's nearest colour to it takes its place (the default
// palette's 160, 160, 164), unless the palette has no grey below white. On a
// black face with white text the glyph's background, the grey, shows what the
// recolouring made of it: black, or the step from 160 to 162 of 95.
TEST_F(ButtonOwner, GlyphsAreRecolouredFromTheGreyThePaletteShowsAtEightBits) {
    struct Row {
        const char* name;
        int (*bits)();
        COLORREF (*nearest)(COLORREF);
        int background;
    } rows[] = {
        {"24 bits per pixel", TwentyFourBits, DefaultPaletteGrey, 0},
        {"8 bits, the default palette", EightBits, DefaultPaletteGrey, 255 * 2 / 95},
        {"8 bits, no grey in the palette", EightBits, NoGreyInThePalette, 0},
    };
    const GlyphScreenCalls saved = g_GlyphScreenCalls;
    const int32_t savedType = g_ClickListCurrent[0];
    g_ClickListCurrent[0] = 0;
    g_ButtonColor = RGB(0, 0, 0);
    g_ButtonTextColor = RGB(255, 255, 255);
    g_Vertical = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_GlyphScreenCalls = {row.bits, row.nearest};
        HWND button = Button(SLOT_CLICK, IDC_CLICK_BUTTON, L"", 123, 123);
        std::vector<COLORREF> pixels = Draw(button);
        DestroyMainButton(SLOT_CLICK, false);
        // The glyph (91 x 68 from 16, 4) has only its grey at its top left.
        const COLORREF background = pixels[static_cast<size_t>(10) * width_ + 20];
        EXPECT_EQ(GetRValue(background), row.background);
        EXPECT_EQ(GetGValue(background), row.background);
        EXPECT_EQ(GetBValue(background), row.background);
    }
    g_GlyphScreenCalls = saved;
    g_ClickListCurrent[0] = savedType;
}

// A bar the user resized, as the main window lays it out for its new length:
// four fixed buttons on a screen 1024 wide with three shortcuts, all of
// which fit there. At the least useful length for three (fixed buttons,
// expand button, two columns: 821) it stays expanded and keeps the length;
// a pixel shorter it collapses and keeps the length it had.
TEST_F(ButtonOwner, ResizedBarCollapsesBelowTheLeastUsefulLength) {
    const int screenWidth = g_ScreenWidth, screenHeight = g_ScreenHeight, inset = g_FrameInset;
    const RECT work = g_WorkArea;
    const int32_t maxWidth = g_WindowMaxWidth;
    const uint8_t collapse = g_Collapse;
    ShortcutSlot savedSlots[3];
    memcpy(savedSlots, g_ShortcutSlots, sizeof(savedSlots));
    g_ScreenWidth = 1024;
    g_ScreenHeight = 768;
    g_WorkArea = {0, 0, 1024, 768};
    g_FrameInset = 0;
    g_Vertical = 0;
    const struct {
        int slot, id;
    } fixed[] = {{SLOT_CLICK, IDC_CLICK_BUTTON},
                 {SLOT_SUBACTION, IDC_SUBACTION_BUTTON},
                 {SLOT_MAGNIFIER, IDC_MAGNIFIER_BUTTON},
                 {SLOT_KEYBOARD, IDC_KEYBOARD_BUTTON}};
    for (const auto& button : fixed) Button(button.slot, button.id, L"", 123, 123);
    for (int i = 0; i < 3; ++i) g_ShortcutSlots[i] = ShortcutSlot{IDC_MAIN_SHORTCUT_FIRST + i, 305, SHORTCUT_COMMAND,
                                                                  'B', 0, 0, 0, 0, 0, 0};
    struct Row {
        const char* name;
        int length;
        bool collapsed;
        int32_t maxWidth;
    } rows[] = {
        {"at the least useful length", 821, false, 821},
        {"a pixel shorter", 820, true, 999},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_WindowMaxWidth = 999;
        g_Collapse = row.collapsed ? 0 : 1;
        SetWindowPos(owner_, nullptr, 0, 0, row.length, 123, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        LayoutMainBar(owner_, false, 0, true);
        EXPECT_EQ(g_Collapse, row.collapsed ? 1 : 0);
        EXPECT_EQ(g_WindowMaxWidth, row.maxWidth);
        EXPECT_EQ(g_ShownShortcutCount, 3);
    }
    for (int slot = SLOT_FIRST_SHORTCUT; slot <= SLOT_NEXT; ++slot) DestroyMainButton(slot, false);
    memcpy(g_ShortcutSlots, savedSlots, sizeof(savedSlots));
    g_WindowMaxWidth = maxWidth;
    g_Collapse = collapse;
    g_WorkArea = work;
    g_FrameInset = inset;
    g_ScreenWidth = screenWidth;
    g_ScreenHeight = screenHeight;
}

// In a vertical bar the glyphs rise 8 pixels, all but those of the drag
// types (103, 104, 106), which keep their place; in a horizontal bar none
// moves. The click button without a caption has a glyph of one size in both.
TEST_F(ButtonOwner, AllButTheDragGlyphsRiseInAVerticalBar) {
    struct Row {
        const char* name;
        int clickType;
        int rise;
    } rows[] = {
        {"click (101)", 0, 8}, {"double click (108)", 1, 8}, {"choose", 5, 8},
        {"drag (104)", 2, 0},  {"right drag (103)", 6, 0},   {"drag with both buttons (106)", 9, 0},
    };
    const int32_t saved = g_ClickListCurrent[0];
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_ClickListCurrent[0] = row.clickType;
        int bottoms[2] = {};
        for (int vertical = 0; vertical < 2; ++vertical) {
            g_Vertical = static_cast<uint8_t>(vertical);
            HWND button = Button(SLOT_CLICK, IDC_CLICK_BUTTON, L"", 123, 123);
            RECT box = InkBox(Draw(button));
            DestroyMainButton(SLOT_CLICK, false);
            ASSERT_LT(box.top, box.bottom) << "a glyph is drawn";
            bottoms[vertical] = box.bottom;
        }
        EXPECT_EQ(bottoms[0] - bottoms[1], row.rise);
    }
    g_ClickListCurrent[0] = saved;
}

// A bar that starts collapsed draws its hidden shortcut buttons once: their
// program icons exist before it expands.
TEST_F(ButtonOwner, CollapsedStartBuildsTheShortcutIcons) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    ShortcutSlot saved = g_ShortcutSlots[100];
    g_ShortcutSlots[100] = {};
    g_ShortcutSlots[100].type = -1;
    g_ShortcutSlots[100].flags = 0x20000;   // a custom key shortcut
    g_ShortcutSlots[100].vk = 'B';
    g_ShortcutSlots[100].id = IDC_MAIN_SHORTCUT_FIRST;
    CustomShortcut* custom = GetCustomShortcut(100, true);
    ASSERT_NE(custom, nullptr);
    wcscpy_s(custom->name, L"Icon");
    wcscpy_s(custom->iconPath, exe);
    HWND button = Button(SLOT_FIRST_SHORTCUT, IDC_MAIN_SHORTCUT_FIRST, L"Icon", 123, 59, false);
    ASSERT_NE(button, nullptr);
    g_MainButtonSlots[SLOT_FIRST_SHORTCUT].shortcut = &g_ShortcutSlots[100];
    EXPECT_EQ(g_MainButtonSlots[SLOT_FIRST_SHORTCUT].icon, nullptr);
    EXPECT_EQ(PredrawShortcutButtons(owner_), 1);
    EXPECT_NE(g_MainButtonSlots[SLOT_FIRST_SHORTCUT].icon, nullptr) << "the icon is built while hidden";
    EXPECT_FALSE(IsWindowVisible(button));
    custom->iconPath[0] = 0;
    custom->name[0] = 0;
    g_ShortcutSlots[100] = saved;
}

// A program icon lies on whatever face the button shows at each draw: the
// hot face while hovered, the normal one after, the swapped one while held,
// whichever came first; for an icon with alpha and for one whose
// transparency lies in its mask alone.
TEST_F(ButtonOwner, ProgramIconLiesOnTheFaceOfEachDraw) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring maskOnly = e2e::BinPath(L"tqmaskicon.exe");
    const COLORREF savedHot = g_ButtonHotColor;
    g_ButtonHotColor = 0x00C080;
    ShortcutSlot saved = g_ShortcutSlots[100];
    g_ShortcutSlots[100] = {};
    g_ShortcutSlots[100].type = -1;
    g_ShortcutSlots[100].flags = 0x20000;   // a custom key shortcut
    g_ShortcutSlots[100].vk = 'B';
    g_ShortcutSlots[100].id = IDC_MAIN_SHORTCUT_FIRST;
    CustomShortcut* custom = GetCustomShortcut(100, true);
    ASSERT_NE(custom, nullptr);
    wcscpy_s(custom->name, L"Icon");
    HWND button = Button(SLOT_FIRST_SHORTCUT, IDC_MAIN_SHORTCUT_FIRST, L"Icon", 123, 59);
    ASSERT_NE(button, nullptr);
    MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SHORTCUT];
    slot.shortcut = &g_ShortcutSlots[100];
    struct Program {
        const char* name;
        const wchar_t* path;
    };
    const Program programs[] = {{"icon with alpha", exe}, {"mask-only icon", maskOnly.c_str()}};
    struct Row {
        const char* name;
        uint8_t hot, active;
        COLORREF face;
    };
    const Row rows[] = {{"hovered first", 1, 0, 0x00C080}, {"then normal", 0, 0, 0xA2A2A2}, {"held", 0, 1, 0xFFFFFF}};
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        ASSERT_NE(GetFileAttributesW(program.path), INVALID_FILE_ATTRIBUTES);
        wcscpy_s(custom->iconPath, program.path);
        if (slot.icon) DestroyIcon(slot.icon);
        slot.icon = nullptr;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            slot.hot = row.hot;
            slot.active = row.active;
            std::vector<COLORREF> pixels = Draw(button);
            // The icon's top-left pixel (24 x 24 at 4, 17), transparent in
            // both icons, and a pixel of the face below the icon.
            EXPECT_EQ(pixels[static_cast<size_t>(45) * width_ + 4], row.face) << "the face";
            EXPECT_EQ(pixels[static_cast<size_t>(17) * width_ + 4], row.face) << "the icon's corner";
        }
        ASSERT_NE(slot.icon, nullptr);
    }
    // The mask-only icon's inside is drawn, not left out with its corners.
    std::vector<COLORREF> pixels = Draw(button);
    EXPECT_EQ(pixels[static_cast<size_t>(17 + 12) * width_ + 4 + 12], RGB(0x10, 0x20, 0x80)) << "the icon's inside";
    slot.hot = slot.active = 0;
    custom->iconPath[0] = 0;
    custom->name[0] = 0;
    g_ShortcutSlots[100] = saved;
    g_ButtonHotColor = savedHot;
}

// Stopped: the pause button shows it (active), in every mode, the "Pause" of
// simple mode (464) included; a disabled one (Windows eye control has the
// gaze) is left alone.
TEST_F(ButtonOwner, StoppedMarksThePauseButtonOfEveryMode) {
    uint32_t savedFlags = g_PauseFlags;
    for (int type : {308, 562, 464}) {
        for (int slot : {SLOT_FIRST_SHORTCUT, SLOT_FIRST_SEPARATE}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " slot " << slot);
            ShortcutSlot saved = g_ShortcutSlots[5];
            g_ShortcutSlots[5] = {};
            g_ShortcutSlots[5].type = type;
            g_ShortcutSlots[5].flags = 0x10000;   // a program command
            g_ShortcutSlots[5].vk = 'P';
            HWND button = Button(slot, slot == SLOT_FIRST_SHORTCUT ? 1010 : 2001, L"Pause", 123, 59);
            g_MainButtonSlots[slot].shortcut = &g_ShortcutSlots[5];
            SetStopped(true);
            EXPECT_EQ(g_MainButtonSlots[slot].active, 1);
            EXPECT_TRUE(g_PauseFlags & PAUSE_STOPPED);
            SetStopped(false);
            EXPECT_EQ(g_MainButtonSlots[slot].active, 0);
            EnableWindow(button, FALSE);
            SetStopped(true);
            EXPECT_EQ(g_MainButtonSlots[slot].active, 0) << "a disabled button keeps its look";
            SetStopped(false);
            DestroyMainButton(slot, false);
            g_ShortcutSlots[5] = saved;
        }
    }
    g_PauseFlags = savedFlags;
}

// A pressed button that goes away (its window rebuilt, the program closing)
// lets go of what it holds, but a pause button is the stopped state itself:
// destroying it must not resume the program. Another held command still goes
// out on the way.
std::vector<WPARAM> g_CommandsSeen;
LRESULT CALLBACK CommandRecorderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_CommandsSeen.push_back(wParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ButtonOwner, DestroyingAPressedPauseButtonKeepsTheProgramStopped) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = CommandRecorderProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqBarTestMain";
    RegisterClassW(&windowClass);
    HWND main = CreateWindowExW(0, L"TqBarTestMain", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
    ASSERT_NE(main, nullptr);
    HWND savedMain = g_MainWindow;
    g_MainWindow = main;
    ShortcutSlot saved = g_ShortcutSlots[5];
    struct Row {
        int type;
        std::vector<WPARAM> commands;   // what reaches the main window
    };
    const Row rows[] = {{464, {}}, {308, {}}, {562, {}}, {307, {IDM_HIDE}}};
    for (const Row& row : rows) {
        for (int index : {SLOT_FIRST_SHORTCUT, SLOT_FIRST_SEPARATE}) {
            SCOPED_TRACE(testing::Message() << "type " << row.type << " slot " << index);
            g_ShortcutSlots[5] = {};
            g_ShortcutSlots[5].type = row.type;
            g_ShortcutSlots[5].flags = 0x10000;   // a program command
            MainButtonSlot& slot = g_MainButtonSlots[index];
            slot = {};
            slot.shortcut = &g_ShortcutSlots[5];
            used_.push_back(index);
            ASSERT_TRUE(CreateMainButton(owner_, &slot, L"Pause", WS_VISIBLE, 0, 0, 123, 59,
                                         index == SLOT_FIRST_SHORTCUT ? 1010 : 2001, nullptr, MainButtonSubclassProc,
                                         nullptr));
            slot.active = 1;
            g_CommandsSeen.clear();
            DestroyMainButton(index, false);
            EXPECT_EQ(g_CommandsSeen, row.commands);
        }
    }
    g_ShortcutSlots[5] = saved;
    g_MainWindow = savedMain;
    DestroyWindow(main);
    UnregisterClassW(L"TqBarTestMain", GetModuleHandleW(nullptr));
}

// "Click with eyes closed" is usable only while an eye-close action presses
// keys or a controller, and shows pressed while those actions are suspended.
TEST_F(ButtonOwner, ClickWithEyesClosedFollowsTheEyeCloseActions) {
    const uint32_t savedMethod = g_InputMethod;
    const int32_t savedTypes[2] = {g_EyeCloseActions[0].type, g_EyeCloseActions[1].type};
    const uint8_t savedSuspended = g_EyeCloseActionsSuspended;
    const bool savedLost = g_TrackerLost;
    ShortcutSlot saved = g_ShortcutSlots[6];
    struct Row {
        const char* name;
        int32_t action;
        uint8_t suspended;
        bool enabled, active;
    };
    const Row rows[] = {{"key action", -3, 0, true, false},
                        {"key action suspended", -3, 1, true, true},
                        {"controller action", -4, 0, true, false},
                        {"a click only", 0, 1, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_InputMethod = 0x1 | 0x2;   // eye closing and dwell
        g_TrackerLost = false;
        g_EyeCloseActions[0].type = row.action;
        g_EyeCloseActions[1].type = 0;
        g_EyeCloseActionsSuspended = row.suspended;
        g_ShortcutSlots[6] = {};
        g_ShortcutSlots[6].type = 680;
        g_ShortcutSlots[6].flags = 0x10000;
        MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SEPARATE];
        slot = {};
        slot.shortcut = &g_ShortcutSlots[6];
        used_.push_back(SLOT_FIRST_SEPARATE);
        ASSERT_TRUE(CreateMainButton(owner_, &slot, L"Click with eyes closed", WS_VISIBLE | WS_DISABLED, 0, 0, 123, 59,
                                     2001, nullptr, nullptr, nullptr));
        EXPECT_EQ(IsWindowEnabled(slot.button) != FALSE, row.enabled);
        EXPECT_EQ(slot.active != 0, row.active);
        DestroyMainButton(SLOT_FIRST_SEPARATE, false);
    }
    g_ShortcutSlots[6] = saved;
    g_InputMethod = savedMethod;
    g_EyeCloseActions[0].type = savedTypes[0];
    g_EyeCloseActions[1].type = savedTypes[1];
    g_EyeCloseActionsSuspended = savedSuspended;
    g_TrackerLost = savedLost;
}

// The built-in type of a shortcut, keys and program commands alike ("Flip 3D"
// is Win+Ctrl+Tab, "Move Tavimo" a command): what the bar's and the separate
// windows' special cases look for.
TEST(Shortcuts, BuiltinTypeOfKeysAndCommands) {
    struct Row {
        const char* name;
        int index;
        int type;
        uint32_t flags;
        int expected;
    };
    const Row rows[] = {
        {"Flip 3D (Win+Ctrl)", 3, 244, 0x8 | 0x2, 244},
        {"Move Tavimo (a command)", 4, 306, 0x10000, 306},
        {"plain key", 5, 300, 0, 300},
        {"custom", 100, -1, 0x20000, -1},
        {"profile", 200, -1, 0, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShortcutSlot saved = g_ShortcutSlots[row.index];
        g_ShortcutSlots[row.index] = {};
        g_ShortcutSlots[row.index].type = row.type;
        g_ShortcutSlots[row.index].flags = row.flags;
        EXPECT_EQ(BuiltinTypeOf(&g_ShortcutSlots[row.index]), row.expected);
        g_ShortcutSlots[row.index] = saved;
    }
    EXPECT_EQ(BuiltinTypeOf(nullptr), -1);
}

TEST(Dragging, ABarThatDoesNotActivateFollowsTheDragBeforeWindows8) {
    EXPECT_TRUE(MovesWithTheDragRectangle(false, true, true));
    EXPECT_FALSE(MovesWithTheDragRectangle(true, true, true)) << "Windows 8 moves it itself";
    EXPECT_FALSE(MovesWithTheDragRectangle(false, false, true)) << "an activating window is moved by the drag";
    EXPECT_FALSE(MovesWithTheDragRectangle(false, true, false)) << "an outline drag moves it at the end";
}

int g_ThemeChangedDialogs = 0;
std::atomic<int> g_ThemeChangedWorkerDialogs{0};   // dialogs of another thread
DWORD g_DialogTestThread = 0;

INT_PTR CALLBACK CountingDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    if (message == WM_THEMECHANGED) {
        if (GetCurrentThreadId() == g_DialogTestThread) ++g_ThemeChangedDialogs;
        else ++g_ThemeChangedWorkerDialogs;
    }
    return message == WM_INITDIALOG;
}

// The theme applied (the main window's timer): after the face colour changed,
// program icons drawn on the old face are made again unless the shortcut has a
// colour of its own; after the dark flag changed, every dialog of the program
// hears of it and the buttons' tooltips take their font again.
TEST_F(ButtonOwner, AppliedThemeReachesIconsDialogsAndTooltips) {
    const bool savedDark = g_DarkMode;
    const int savedOverride = g_HighContrastOverride;
    const int32_t savedColorType = g_ColorType;
    const HFONT savedTooltipFont = g_TooltipFont;
    g_HighContrastOverride = 0;
    g_ColorType = 0;   // Gray: the face is 0xA2A2A2
    ShortcutSlot saved[2] = {g_ShortcutSlots[100], g_ShortcutSlots[101]};
    HICON icons[2] = {};
    for (int k = 0; k < 2; ++k) {
        g_ShortcutSlots[100 + k] = {};
        g_ShortcutSlots[100 + k].type = -1;
        g_ShortcutSlots[100 + k].flags = 0x20000;
        CustomShortcut* custom = GetCustomShortcut(100 + k, true);
        ASSERT_NE(custom, nullptr);
        wcscpy_s(custom->name, L"Icon");
        custom->color = k == 1 ? 0xFF336699u : 0;   // the second has a colour of its own
        Button(SLOT_FIRST_SHORTCUT + k, IDC_MAIN_SHORTCUT_FIRST + k, L"Icon", 123, 59);
        g_MainButtonSlots[SLOT_FIRST_SHORTCUT + k].shortcut = &g_ShortcutSlots[100 + k];
        icons[k] = CopyIcon(LoadIconW(nullptr, IDI_APPLICATION));
        g_MainButtonSlots[SLOT_FIRST_SHORTCUT + k].icon = icons[k];
    }
    // A button with a tooltip made in one font; the tooltip font is then another.
    HFONT first = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HFONT second = CreateFontW(-15, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    g_TooltipFont = first;
    MainButtonSlot& tipped = g_MainButtonSlots[SLOT_KEYBOARD];
    tipped = {};
    used_.push_back(SLOT_KEYBOARD);
    ASSERT_TRUE(CreateMainButton(owner_, &tipped, L"Keyboard", WS_VISIBLE, 0, 0, 123, 123, IDC_KEYBOARD_BUTTON, nullptr,
                                 nullptr, L"Show/Hide on-screen keyboard."));
    ASSERT_NE(tipped.tooltip, nullptr);
    g_TooltipFont = second;
    // A dialog of the program (the settings sheet or one it opened).
    struct {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } dialogTemplate = {{WS_POPUP, 0, 0, 0, 0, 100, 50}, 0, 0, 0};
    g_DialogTestThread = GetCurrentThreadId();
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.header, nullptr,
                                             CountingDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    // And one of another thread (a message box a worker shows, say).
    HANDLE workerReady = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD workerId = 0;
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        HWND own = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.header, nullptr,
                                              CountingDialogProc, 0);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(workerReady);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        if (own) DestroyWindow(own);
    });
    WaitForSingleObject(workerReady, 5000);
    CloseHandle(workerReady);
    g_ThemeChangedDialogs = 0;
    g_ThemeChangedWorkerDialogs = 0;

    g_ButtonColor = 0x123456;   // the face the icons were built on
    g_DarkMode = true;          // the look the windows were made in
    // The user prefers the light look (as an absent value says too, so the
    // tests beside this one see no change).
    const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    DWORD savedLight = 0, size = sizeof(savedLight);
    const bool hadLight = RegGetValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                                       &savedLight, &size) == ERROR_SUCCESS;
    DWORD light = 1;
    EXPECT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light)),
              ERROR_SUCCESS);
    OnMainWindowTimer(owner_, TIMER_APPLY_THEME);
    if (hadLight)
        RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &savedLight,
                        sizeof(savedLight));
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme");
    EXPECT_EQ(g_ButtonColor, 0xA2A2A2u);
    EXPECT_FALSE(g_DarkMode) << "the light look the user prefers";
    EXPECT_EQ(g_MainButtonSlots[SLOT_FIRST_SHORTCUT].icon, nullptr) << "made again in the new face";
    EXPECT_EQ(g_MainButtonSlots[SLOT_FIRST_SHORTCUT + 1].icon, icons[1]) << "its own colour: kept";
    EXPECT_GE(g_ThemeChangedDialogs, 1);
    EXPECT_GE(g_ThemeChangedWorkerDialogs.load(), 1) << "the dialog of another thread";
    PostThreadMessageW(workerId, WM_QUIT, 0, 0);
    worker.join();
    // The tooltip keeps a copy of the font it is given: its height tells which.
    LOGFONTW tipFont = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(tipped.tooltip, WM_GETFONT, 0, 0)), sizeof(tipFont), &tipFont);
    EXPECT_EQ(tipFont.lfHeight, -15) << "the tooltip font of now";

    DestroyWindow(dialog);
    for (int k = 0; k < 2; ++k) {
        if (CustomShortcut* custom = GetCustomShortcut(100 + k, false)) {
            custom->name[0] = 0;
            custom->color = 0;
        }
        g_ShortcutSlots[100 + k] = saved[k];
    }
    DestroyMainButton(SLOT_KEYBOARD, false);
    g_TooltipFont = savedTooltipFont;
    DeleteObject(first);
    DeleteObject(second);
    g_DarkMode = savedDark;
    g_HighContrastOverride = savedOverride;
    g_ColorType = savedColorType;
}

// A dialog of a thread that pumps no messages (an outside library's thread, a
// worker blocked in a wait) does not hold the bar when the look changes.
TEST_F(ButtonOwner, ALookChangeWaitsNoLongerThanAMomentForAThreadThatDoesNotAnswer) {
    const bool savedDark = g_DarkMode;
    struct {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } dialogTemplate = {{WS_POPUP, 0, 0, 0, 0, 100, 50}, 0, 0, 0};
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread worker([&] {
        HWND own = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &dialogTemplate.header, nullptr,
                                              CountingDialogProc, 0);
        SetEvent(made);
        WaitForSingleObject(release, INFINITE);   // no message is pumped meanwhile
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (own) DestroyWindow(own);
    });
    ASSERT_EQ(WaitForSingleObject(made, 5000), WAIT_OBJECT_0);
    // Lets the worker go after 8 s, so that a hold ends and is measured.
    std::thread watchdog([&] {
        WaitForSingleObject(release, 8000);
        SetEvent(release);
    });

    g_DarkMode = true;   // the light look is what this prefix prefers
    const wchar_t* personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    DWORD savedLight = 0, size = sizeof(savedLight);
    const bool hadLight = RegGetValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr,
                                       &savedLight, &size) == ERROR_SUCCESS;
    DWORD light = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
    const ULONGLONG start = GetTickCount64();
    OnMainWindowTimer(owner_, TIMER_APPLY_THEME);
    const ULONGLONG took = GetTickCount64() - start;
    if (hadLight)
        RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &savedLight,
                        sizeof(savedLight));
    else
        RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme");
    EXPECT_FALSE(g_DarkMode);
    EXPECT_LT(took, 4000u) << "the look change waited for the silent thread";
    SetEvent(release);
    watchdog.join();
    worker.join();
    CloseHandle(made);
    CloseHandle(release);
    g_DarkMode = savedDark;
}

// Tooltips held while the bar is first built: none is made then; the release
// makes each button's own tooltip with its text, and a button destroyed in
// between leaves none behind.
TEST_F(ButtonOwner, HeldTooltipsAreMadeAtTheReleaseForTheButtonsThatStillExist) {
    const int kept = SLOT_KEYBOARD, dropped = SLOT_MAGNIFIER;
    for (int slot : {kept, dropped}) {
        g_MainButtonSlots[slot] = {};
        used_.push_back(slot);
    }
    HoldMainButtonTooltips();
    ASSERT_TRUE(CreateMainButton(owner_, &g_MainButtonSlots[kept], L"Keyboard", WS_VISIBLE, 0, 0, 123, 123,
                                 IDC_KEYBOARD_BUTTON, nullptr, nullptr, L"Show/Hide on-screen keyboard."));
    ASSERT_TRUE(CreateMainButton(owner_, &g_MainButtonSlots[dropped], L"Zoom", WS_VISIBLE, 130, 0, 123, 123,
                                 IDC_MAGNIFIER_BUTTON, nullptr, nullptr, L"Magnify."));
    EXPECT_EQ(g_MainButtonSlots[kept].tooltip, nullptr) << "held";
    EXPECT_EQ(g_MainButtonSlots[dropped].tooltip, nullptr) << "held";
    DestroyMainButton(dropped, false);

    EXPECT_EQ(ReleaseMainButtonTooltips(), 1);
    HWND tip = g_MainButtonSlots[kept].tooltip;
    ASSERT_NE(tip, nullptr);
    wchar_t text[80] = L"";
    TOOLINFOW info = {};
    info.cbSize = sizeof(info);
    info.hwnd = owner_;
    info.uId = reinterpret_cast<UINT_PTR>(g_MainButtonSlots[kept].button);
    info.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
    EXPECT_STREQ(text, L"Show/Hide on-screen keyboard.");
    EXPECT_EQ(g_MainButtonSlots[dropped].tooltip, nullptr);

    // After the release a new button gets its tooltip at once.
    ASSERT_TRUE(CreateMainButton(owner_, &g_MainButtonSlots[dropped], L"Zoom", WS_VISIBLE, 130, 0, 123, 123,
                                 IDC_MAGNIFIER_BUTTON, nullptr, nullptr, L"Magnify."));
    EXPECT_NE(g_MainButtonSlots[dropped].tooltip, nullptr);
    EXPECT_EQ(ReleaseMainButtonTooltips(), 0) << "nothing left held";
}

}  // namespace
