// The Speed, Scroll and Pause pages' rules: the wheel-lines trackbar, when the
// physical-mouse pause needs raw input, the translations' room, and the pause
// command's kind.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/look/look_internal.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "frame/look/ui.h"
#include "support/table_language.h"
#include <gtest/gtest.h>
#include <shellapi.h>
#include <commctrl.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks the rules behind the settings pages inside the test process, mostly as tables of rows
// given to one function. Pure rules turn numbers or texts into a value or a list of control
// adjustments. Tests of real pages create the dialog under a hidden host window, send it messages
// and read its controls; those that redirect a global, such as the settings path or the Windows
// version, set it back at the end. The last group makes pages in the thread's UI language and,
// where widths matter, compares them with the bare template.
TEST(SmallPages, WheelLinesTrackbarKeepsOneToFive) {
    // WHEEL_PAGESCROLL is the largest UINT, so the value has to be compared as unsigned: taken as
    // a signed -1 it would land on 1 instead of 5.
    const struct { UINT system; int position; } cases[] = {
        {0, 1}, {1, 1}, {3, 3}, {5, 5}, {6, 5}, {100, 5}, {WHEEL_PAGESCROLL, 5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.system);
        EXPECT_EQ(row.position, WheelLinesTrackbarPosition(row.system));
    }
}

TEST(SmallPages, RawInputFollowsThePhysicalMouseBits) {
    // Only bits 0x1 and 0x2 count, and they count together: the result is 1 when the pair goes
    // from none to some, -1 when it goes from some to none, and 0 otherwise. With clickJoy set it
    // stays 0, so a pause setting can't remove raw input that the mapping still uses.
    const struct { uint32_t before, after; bool clickJoy; int change; } cases[] = {
        {0x0, 0x1, false, 1},          // first box on: register
        {0x1, 0x3, false, 0},          // second box on: already registered
        {0x3, 0x2, false, 0},          // one still needs it
        {0x2, 0x0, false, -1},         // the last off: remove
        {0x0, 0x2, true, 0},           // the controller mapping owns raw input
        {0x2, 0x0, true, 0},
        {0x8004, 0x8005, false, 1},    // other bits play no part
        {0x8005, 0x8004, false, -1},
        {0x4, 0x0, false, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << row.before << " -> " << row.after << " joy " << row.clickJoy);
        EXPECT_EQ(row.change, PauseRawInputChange(row.before, row.after, row.clickJoy));
    }
}

TEST(SmallPages, TranslationsGetTheirRoom) {
    // An adjustment is a control id, a shift and a change of width. In the pairs the second
    // control gives or takes what the first one changes, so its right edge stays put: a label 10
    // narrower is followed by a control moved by -10 and widened by 10.
    const struct { int page; LANGID language; int count; PageAdjustment first, second; } cases[] = {
        {SETTINGS_PAGE_SPEED, 0x0413, 2, {1100, 0, -10}, {1104, -10, 10}},
        {SETTINGS_PAGE_SPEED, 0x0419, 2, {1103, 0, -10}, {1106, -10, 10}},
        {SETTINGS_PAGE_SCROLL, 0x0402, 2, {1140, 0, -20}, {1141, -20, 20}},
        {SETTINGS_PAGE_SCROLL, 0x040B, 2, {1140, 0, -20}, {1141, -20, 20}},
        {SETTINGS_PAGE_SCROLL, 0x040E, 2, {1140, 0, -10}, {1141, -10, 10}},
        {SETTINGS_PAGE_PAUSE, 0x0407, 2, {1132, 0, 20}, {1133, 20, -20}},
        {SETTINGS_PAGE_PAUSE, 0x0C0A, 2, {1132, 0, 10}, {1133, 10, -10}},
        {SETTINGS_PAGE_PAUSE, 0x241A, 1, {1132, 0, -10}, {}},
        {SETTINGS_PAGE_PAUSE, 0x081A, 0, {}, {}},   // Serbian Latin of another country
        {SETTINGS_PAGE_PAUSE, 0x0421, 1, {1132, 0, -10}, {}},
        {SETTINGS_PAGE_PAUSE, 0x0409, 0, {}, {}},
        {SETTINGS_PAGE_SPEED, 0x0407, 0, {}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "page " << row.page << " language " << std::hex << row.language);
        PageAdjustment out[kMaxPageAdjustments] = {};
        // The count is asserted before the loop, so no entry beyond those the function filled is
        // compared.
        ASSERT_EQ(row.count, GetPageLanguageAdjustments(row.page, row.language, out));
        // The row holds its two expectations as separate fields; the pointers let one loop walk
        // them.
        const PageAdjustment* expected[] = {&row.first, &row.second};
        for (int i = 0; i < row.count; ++i) {
            EXPECT_EQ(expected[i]->id, out[i].id);
            EXPECT_EQ(expected[i]->dx, out[i].dx);
            EXPECT_EQ(expected[i]->dwidth, out[i].dwidth);
        }
    }
}

TEST(ProfilePage, SomeTranslationsGetNarrowerControls) {
    const struct {
        LANGID language;
        bool windows8;
        std::vector<int> ids;   // each narrowed by the same amount
        int by;                 // dialog units
    } cases[] = {
        {0x0411, false, {1115, 1125, 1126}, 10},   // Japanese before Windows 8
        {0x0411, true, {}, 0},
        {0x0445, true, {1111, 1112, 1113}, 30},    // Bengali
        {0x0845, false, {1111, 1112, 1113}, 30},
        {0x0409, false, {}, 0},
        {0x0804, false, {}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << row.language << " windows 8 " << row.windows8);
        PageAdjustment out[kMaxPageAdjustments] = {};
        // The result depends on language and system together: Japanese gets three entries before
        // Windows 8 and none from it on, while both Bengali rows get theirs on either system.
        ASSERT_EQ(static_cast<int>(row.ids.size()), GetProfilePageNarrowing(row.language, row.windows8, out));
        for (size_t i = 0; i < row.ids.size(); ++i) {
            EXPECT_EQ(row.ids[i], out[i].id);
            // Only the right edge moves, so the controls keep their places and leave a wider gap
            // behind them.
            EXPECT_EQ(0, out[i].dx);
            EXPECT_EQ(-row.by, out[i].dwidth);
        }
    }
}

TEST(StartupPage, TheModeLabelIsNarrowerForSomeTranslations) {
    const struct { LANGID language; int by; } cases[] = {
        {0x0415, 10},   // Polish
        {0x0427, 10},   // Lithuanian
        {0x042A, 10},   // Vietnamese
        {0x0409, 0},
        {0x0416, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << row.language);
        PageAdjustment out[kMaxPageAdjustments] = {};
        // A row with 0 expects an empty list, not an entry with a change of zero; its unused
        // output isn't looked at.
        ASSERT_EQ(row.by ? 1 : 0, GetStartupPageNarrowing(row.language, out));
        if (!row.by) continue;
        EXPECT_EQ(1124, out[0].id);
        EXPECT_EQ(0, out[0].dx);
        EXPECT_EQ(-row.by, out[0].dwidth);
    }
}

// Before Windows 8 the profile list takes the new window colour when the
// system colours change; later systems draw it themselves.
TEST(ProfilePage, ListFollowsTheWindowColourBeforeWindows8) {
    HWND host = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    const struct {
        DWORD version;
        bool follows;
    } cases[] = {{0x0601, true}, {0x0602, false}, {0x0A00, false}};
    // An unusual colour, so that a list left alone can be told from one that took the system's
    // window colour.
    const COLORREF stale = RGB(200, 10, 10);
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << row.version);
        // Set before the page is created, so that its creation and its answer to the colour change
        // see the same version: 0x0601 is Windows 7 and 0x0602 is Windows 8.
        g_WindowsVersionOverride = row.version;
        HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PAGE_PROFILE), host,
                                       ProfilePageProc, 0);
        ASSERT_NE(page, nullptr);
        HWND list = GetDlgItem(page, 1115);
        SendMessageW(list, LVM_SETBKCOLOR, 0, stale);
        SendMessageW(page, WM_SYSCOLORCHANGE, 0, 0);
        EXPECT_EQ(static_cast<COLORREF>(SendMessageW(list, LVM_GETBKCOLOR, 0, 0)),
                  row.follows ? GetSysColor(COLOR_WINDOW) : stale);
        DestroyWindow(page);
    }
    // Later tests in this process read the same global, so the override can't stay set.
    g_WindowsVersionOverride = 0;
    DestroyWindow(host);
}

// While a list view sorts, Windows moves its rows: a row asked for in the
// middle of the sort may be another. A stand-in of that answers every row
// question during LVM_SORTITEMS with the next row's item.
LRESULT CALLBACK RowsMoveWhileSorting(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data) {
    bool& sorting = *reinterpret_cast<bool*>(data);
    // Asked through DefSubclassProc, which goes past this procedure; sending the message to the
    // list would enter it again without end.
    const int count = static_cast<int>(DefSubclassProc(list, LVM_GETITEMCOUNT, 0, 0));
    if (message == LVM_SORTITEMS || message == LVM_SORTITEMSEX) {
        sorting = true;
        // The list calls its comparison function inside this call, so row questions asked by a
        // comparison arrive while the flag is set. Outside a sort the answers are the true ones.
        LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        sorting = false;
        return result;
    }
    // This message carries the row in wParam, so the shift needs no undoing. With 7 rows, row 6 is
    // answered with the text of row 0.
    if (sorting && count > 1 && message == LVM_GETITEMTEXTW)
        return DefSubclassProc(list, message, (wParam + 1) % static_cast<WPARAM>(count), lParam);
    if (sorting && count > 1 && message == LVM_GETITEMW) {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        item->iItem = (item->iItem + 1) % count;
        LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        // Here the row is in the caller's structure and has to be put back, or the caller would go
        // on with a changed index. With 7 rows, 6 becomes 0 and then (0 + 6) % 7 = 6.
        item->iItem = (item->iItem + count - 1) % count;
        return result;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

bool g_ListSorting = false;
// The page may fill and sort its list while CreateDialogParamW is still running, too early for a
// test that waits for the page's handle. The hook sees the list as it is being created and
// attaches the moving-rows procedure first.
LRESULT CALLBACK SubclassNewLists(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        // A class can be given as an atom instead of a string. That isn't a readable address, so
        // it is ruled out before the text comparison.
        if (!IS_INTRESOURCE(create->lpcs->lpszClass) && _wcsicmp(create->lpcs->lpszClass, WC_LISTVIEWW) == 0)
            SetWindowSubclass(reinterpret_cast<HWND>(wParam), RowsMoveWhileSorting, 77,
                              reinterpret_cast<DWORD_PTR>(&g_ListSorting));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The profile rows are in the names' order (the default first; then as
// Explorer orders names, numbers by value and case aside; equal names by
// their number) also where the list's rows move while it sorts.
TEST(ProfilePage, RowsFollowTheNamesOrderWhileTheListsRowsMove) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps two test runs at the same time out of each other's files.
    const std::wstring folder = std::wstring(temp) + L"tq_profile_rows_" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // The first path is the default profile's file, and profile n gets tq_n.ini beside it. The
    // list also serves the clean-up at the end.
    std::vector<std::wstring> files = {folder + L"\\tq.ini"};
    const struct {
        int profile;
        const wchar_t* name;
    } profiles[] = {{1, L"Same"}, {2, L"Profile 10"}, {3, L"Banana"}, {4, L"Same"}, {5, L"apple"}, {6, L"Profile 2"}};
    WritePrivateProfileStringW(L"SETTINGS", L"INPUT_SPEED", L"0", files[0].c_str());
    for (const auto& profile : profiles) {
        files.push_back(folder + L"\\tq_" + std::to_wstring(profile.profile) + L".ini");
        WritePrivateProfileStringW(L"SETTINGS", L"PROFILE_NAME", (std::wstring(L"\"") + profile.name + L"\"").c_str(),
                                   files.back().c_str());
    }
    wchar_t saved[MAX_PATH];
    wcscpy_s(saved, g_SettingsPath);
    // The page looks for profiles by way of this global path, so it is pointed at the temporary
    // folder before the page is created and set back afterwards.
    wcscpy_s(g_SettingsPath, files[0].c_str());
    HWND host = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    // Limited to this thread and removed right after the page is made, so that lists created by
    // other tests behave as usual.
    HHOOK hook = SetWindowsHookExW(WH_CBT, SubclassNewLists, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PAGE_PROFILE), host, ProfilePageProc, 0);
    UnhookWindowsHookEx(hook);
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, 1115);
    std::vector<LPARAM> order;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        LVITEMW item = {};
        // Each row's lParam is its profile number, which tells the two rows named "Same" apart
        // where their texts couldn't.
        item.mask = LVIF_PARAM;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        order.push_back(item.lParam);
    }
    // Default 0 first, then apple (5), Banana (3), Profile 2 (6), Profile 10 (2), and Same twice
    // as 1 and 4. Plain text order would put "Profile 10" before "Profile 2" and "Banana" before
    // "apple".
    EXPECT_EQ(order, (std::vector<LPARAM>{0, 5, 3, 6, 2, 1, 4}));
    DestroyWindow(page);
    DestroyWindow(host);
    wcscpy_s(g_SettingsPath, saved);
    // With four nulls this call makes Windows flush its cached ini data, so nothing is left to be
    // written once the files are deleted.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    for (const std::wstring& file : files) DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

// Reads back what UpdatePauseButtonType left in the catalogue. Only slots below kFirstCustomSlot
// are searched, for a command of one of the three pause types; 0 means that there is none.
int PauseSlotType() {
    for (int i = 0; i < kFirstCustomSlot; ++i) {
        const ShortcutSlot& slot = g_ShortcutSlots[i];
        if ((slot.flags & SHORTCUT_COMMAND) && (slot.type == 308 || slot.type == 464 || slot.type == 562))
            return slot.type;
    }
    return 0;
}

// The function under test rewrites the catalogue's pause slot, so the catalogue is built anew for
// each test. Both globals that decide the type are kept and put back.
class PauseButtonType : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(BuildBuiltinShortcuts(false));
        simple_ = g_SimpleMode;
        pauseWhen_ = g_PauseWhen;
    }
    void TearDown() override {
        g_SimpleMode = simple_;
        g_PauseWhen = pauseWhen_;
        // The main button table is global, so the entry is cleared before its window is destroyed
        // and no later code finds a dead handle in it.
        g_MainButtonSlots[SLOT_FIRST_SHORTCUT] = {};
        if (button_) DestroyWindow(button_);
    }
    uint8_t simple_ = 0;
    uint32_t pauseWhen_ = 0;
    HWND button_ = nullptr;
};

TEST_F(PauseButtonType, FollowsModeAndPauseSettingInTheCatalogue) {
    ASSERT_NE(0, PauseSlotType()) << "the catalogue has a pause command";
    // Simple mode decides first and gives 464 with or without bit 0x8000; in full mode that bit
    // chooses 562, and its absence 308. The rows share one catalogue, so the last one also shows a
    // changed slot going back from 464 to 308.
    const struct { uint8_t simple; uint32_t pauseWhen; int type; } cases[] = {
        {0, 7, 308}, {0, 0x8007, 562}, {1, 0x8007, 464}, {1, 7, 464}, {0, 0, 308},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << int(row.simple) << " " << std::hex << row.pauseWhen);
        g_SimpleMode = row.simple;
        g_PauseWhen = row.pauseWhen;
        // The rule is checked by itself first, so a failure shows whether the choice or its
        // transfer to the slot went wrong.
        EXPECT_EQ(row.type, WantedPauseCommandType(row.simple != 0, row.pauseWhen));
        UpdatePauseButtonType();
        EXPECT_EQ(row.type, PauseSlotType());
    }
}

TEST_F(PauseButtonType, ShownButtonIsRetitled) {
    g_SimpleMode = 0;
    g_PauseWhen = 7;
    UpdatePauseButtonType();
    ShortcutSlot* slot = nullptr;
    for (int i = 0; i < kFirstCustomSlot && !slot; ++i)
        if ((g_ShortcutSlots[i].flags & SHORTCUT_COMMAND) && g_ShortcutSlots[i].type == 308) slot = &g_ShortcutSlots[i];
    ASSERT_NE(slot, nullptr);
    // The title differs from the text expected later, so a button that isn't retitled fails the
    // comparison.
    button_ = CreateWindowW(L"BUTTON", L"Stop Tavimo", WS_POPUP, 0, 0, 80, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(button_, nullptr);
    // The lookup needs the button and its catalogue slot together, so both are filled in before
    // FindPauseButton is asked.
    g_MainButtonSlots[SLOT_FIRST_SHORTCUT].button = button_;
    g_MainButtonSlots[SLOT_FIRST_SHORTCUT].shortcut = slot;
    ASSERT_EQ(SLOT_FIRST_SHORTCUT, FindPauseButton());
    g_PauseWhen = 0x8007;
    UpdatePauseButtonType();
    EXPECT_EQ(562, slot->type);
    wchar_t text[64] = {}, expected[64] = {};
    GetWindowTextW(button_, text, 64);
    // The command's type number is also the id of its string, so changing 308 to 562 changes the
    // title too.
    LoadStringW(GetModuleHandleW(nullptr), 562, expected, 64);
    EXPECT_STREQ(expected, text);
    // If the string couldn't be loaded, both texts could be empty and still be equal; this rules
    // that out.
    EXPECT_NE(L'\0', text[0]);
}

TEST(WindowPage, TransparencyPercentAndAlphaConvert) {
    // Cutting off the fraction would be wrong in this direction: 127 * 100 / 255 is 49.8 and has
    // to show as 50. Alpha 0 shows as 10, the lowest percentage the page offers.
    const struct { int alpha, percent; } shown[] = {{127, 50}, {255, 100}, {25, 10}, {0, 10}, {254, 100}, {63, 25}};
    for (const auto& row : shown) {
        SCOPED_TRACE(row.alpha);
        EXPECT_EQ(row.percent, TransparencyPercent(row.alpha));
    }
    // Towards alpha the fraction is dropped: 50 * 255 / 100 = 127.5 gives 127, and 25 gives 63.
    const struct { int percent, alpha; } stored[] = {{50, 127}, {100, 255}, {10, 25}, {25, 63}};
    for (const auto& row : stored) {
        SCOPED_TRACE(row.percent);
        EXPECT_EQ(row.alpha, TransparencyAlpha(row.percent));
    }
    // Each percentage has to survive the way to alpha and back, or saving and opening the page
    // again would shift the user's setting.
    for (int percent = 10; percent <= 100; ++percent) EXPECT_EQ(percent, TransparencyPercent(TransparencyAlpha(percent)));
}

TEST(WindowPage, TransparencyTextIsParsedAndClamped) {
    // Blanks and percent signs are passed over, also the Arabic sign U+066A and the blanks U+00A0
    // and U+3000. If nothing else is left, the fallback 40 is kept. "abc" does leave something,
    // but no number, so it ends at the lower limit 10 instead.
    const struct { const wchar_t* text; int percent; } cases[] = {
        {L"5", 10}, {L"150", 100}, {L"", 40}, {L"  ", 40}, {L"%", 40}, {L"60 %", 60}, {L"%60", 60},
        {L"\x066A 70", 70}, {L"\x00A0" L"80\x3000", 80}, {L"100%", 100}, {L"abc", 10},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "text index " << (&row - cases));
        EXPECT_EQ(row.percent, ParseTransparencyText(row.text, 40));
    }
}

TEST(WindowPage, LocationListOrderAndFreePosition) {
    int items[9];
    ASSERT_EQ(9, BuildWindowPositionItems(false, false, items));
    // 255 stands for the free position and comes first; 0 to 7 are the fixed places.
    const int ltr[9] = {255, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ltr[i], items[i]);
    ASSERT_EQ(8, BuildWindowPositionItems(true, true, items));
    // Right to left, the places are mirrored within their groups: 0 1 2 becomes 2 1 0, 3 4 becomes
    // 4 3, and 5 6 7 becomes 7 6 5. With the second flag set, the free position is left out.
    const int rtl[8] = {2, 1, 0, 4, 3, 7, 6, 5};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rtl[i], items[i]);
    // The free position depends on the screen edge given. Left to right, the left and top edges
    // give 7, and the others, or -1 for no edge, give 0. Right to left swaps the sides: top and
    // right give 5, the rest 2.
    const struct { bool rtl; int edge, position; } cases[] = {
        {false, ABE_LEFT, 7}, {false, ABE_TOP, 7}, {false, ABE_BOTTOM, 0}, {false, ABE_RIGHT, 0}, {false, -1, 0},
        {true, ABE_TOP, 5}, {true, ABE_RIGHT, 5}, {true, ABE_BOTTOM, 2}, {true, ABE_LEFT, 2}, {true, -1, 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.rtl << " edge " << row.edge);
        EXPECT_EQ(row.position, FreeWindowPosition(row.rtl, row.edge));
    }
}

TEST(SubactionPage, ZoomStepsFollowSystemAndCurrentStep) {
    // A current value inside the range that isn't a step is inserted in order and selected: 75
    // goes between 50 and 100 at index 4. A value outside the range isn't added and the nearest
    // end is selected: 1 selects index 0, and 1000 on an older system selects 400 at index 5.
    const struct { bool windows81; int current; std::vector<int> steps; int selected; } cases[] = {
        {true, 75, {5, 10, 25, 50, 75, 100, 150, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500}, 4},
        {true, 100, {5, 10, 25, 50, 100, 150, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500}, 4},
        {true, 1, {5, 10, 25, 50, 100, 150, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500}, 0},
        {true, 1450, {5, 10, 25, 50, 100, 150, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1450, 1500}, 19},
        {false, 1000, {25, 50, 100, 150, 200, 400}, 5},   // older systems: the registry's range
        {false, 100, {25, 50, 100, 150, 200, 400}, 2},
        {false, 300, {25, 50, 100, 150, 200, 300, 400}, 5},
        {false, 5, {25, 50, 100, 150, 200, 400}, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.windows81 << " " << row.current);
        // The start value -2 is no valid index, so a function that forgot to set the selection
        // would be noticed.
        int out[kZoomStepCapacity] = {}, selected = -2;
        int count = BuildZoomStepList(row.windows81, row.current, out, &selected);
        EXPECT_EQ(row.steps, std::vector<int>(out, out + count));
        EXPECT_EQ(row.selected, selected);
    }
}

// The rules some languages bring, with the real texts of their tables. A
// page takes its language's rules from the thread's UI language, which Wine
// takes from the locale of the process: the test command runs these rows
// once more under French, Polish, Bengali and Slovenian (settings pages'
// "small_pages_test.<tag>" runs), and TQ_EXPECTED_UI_LANGUAGE makes sure a
// run has the Windows language it is meant for. Each run compares the pages
// made as the program makes them with the same templates made bare.
class LanguageRules : public testing::Test {
protected:
    // A plain view of a page. It doesn't own the window: the fixture keeps the handle and destroys
    // it, so a Page can be copied and dropped freely.
    struct Page {
        HWND window = nullptr;
        int Width(int id) const {
            RECT box;
            GetWindowRect(GetDlgItem(window, id), &box);
            return box.right - box.left;
        }
        std::wstring Text(int id) const {
            wchar_t text[260] = L"";
            GetDlgItemTextW(window, id, text, 260);
            return text;
        }
        // Whether the text fits on one line of the control in the control's
        // own font (the mnemonic's "&" takes no room).
        bool Fits(int id) const {
            HWND control = GetDlgItem(window, id);
            std::wstring text = Text(id), shown;
            // The inner step passes over the second ampersand of a pair, so "&&" yields one "&"
            // and a lone "&" yields nothing: "A && &B" is measured as "A & B".
            for (size_t i = 0; i < text.size(); ++i)
                if (text[i] != L'&' || (i + 1 < text.size() && text[++i] == L'&')) shown += text[i];
            HDC dc = GetDC(control);
            // A device context starts with the system font, whose widths differ from the
            // control's. The earlier font is selected back before the context is released.
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
            SIZE size = {};
            GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            RECT client;
            GetClientRect(control, &client);
            return size.cx <= client.right;
        }
        // `units` horizontal dialog units of the page, in pixels.
        int Units(int units) const {
            // A dialog unit depends on the dialog's font, so the pixel count holds for this page
            // and has to be asked of its own window.
            RECT box = {0, 0, units, 0};
            MapDialogRect(window, &box);
            return box.right;
        }
    };
    void SetUp() override {
        language_ = GetThreadUILanguage();
        // The variable holds a hexadecimal language number, such as 0415 for Polish. Without it
        // the test accepts whatever language the thread has.
        if (const char* expected = std::getenv("TQ_EXPECTED_UI_LANGUAGE")) {
            ASSERT_EQ(language_, static_cast<LANGID>(std::strtoul(expected, nullptr, 16)));
        }
        // In place before the first page is made, because dialogs take their texts during
        // creation, and released only after the pages are gone.
        table_ = std::make_unique<ScopedTableLanguage>(language_);
        host_ = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override {
        // Windows destroys a host's dialogs along with it, so the pages go first while their
        // handles are still valid.
        for (HWND page : pages_) DestroyWindow(page);
        DestroyWindow(host_);
        table_.reset();
    }
    // Changes nothing on the page, so positions and widths stay as the template gives them. The
    // result 1 for WM_INITDIALOG leaves the first focus to Windows.
    static INT_PTR CALLBACK BareProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }
    // The page as the program makes it, and its template alone.
    Page Make(int dialog, DLGPROC proc) {
        Page page;
        page.window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(dialog), host_, proc, 0);
        EXPECT_NE(page.window, nullptr);
        // A failed creation is only recorded here and a null handle is returned, so tests assert
        // the window before they measure it.
        pages_.push_back(page.window);
        return page;
    }
    Page Bare(int dialog) { return Make(dialog, BareProc); }
    std::wstring Table(UINT id) const {
        wchar_t text[260] = L"";
        // Takes the text from the language table directly, not from a page, so that an expectation
        // doesn't come from the code being checked.
        LoadUiStringIn(GetModuleHandleW(nullptr), ChooseUiTableLanguage(language_), id, text, 260);
        return text;
    }
    // Drops the country part, so that a rule for a language also covers its variants: 0x0445 and
    // 0x0845 are both Bengali.
    int Primary() const { return PRIMARYLANGID(language_); }
    LANGID language_ = 0;
    std::unique_ptr<ScopedTableLanguage> table_;
    HWND host_ = nullptr;
    std::vector<HWND> pages_;
};

// A field label ends in the table's own colon: French sets it apart with a
// no-break space, the others write it close. The Startup mode label is
// narrower in Polish, Lithuanian and Vietnamese, and its text still fits.
TEST_F(LanguageRules, TheStartupModeLabelEndsInItsColonAndFits) {
    const bool narrowed = Primary() == LANG_POLISH || Primary() == LANG_LITHUANIAN || Primary() == LANG_VIETNAMESE;
    Page page = Make(IDD_PAGE_STARTUP, StartupPageProc);
    Page bare = Bare(IDD_PAGE_STARTUP);
    ASSERT_NE(page.window, nullptr);
    ASSERT_NE(bare.window, nullptr);
    EXPECT_EQ(Table(314), Primary() == LANG_FRENCH ? L"\u00A0:" : L":");
    EXPECT_EQ(page.Text(1124), Table(476) + Table(314));
    // The bare page comes from the same template in the same language, so the only expected
    // difference is the narrowing, turned into this page's pixels.
    EXPECT_EQ(page.Width(1124), bare.Width(1124) - (narrowed ? page.Units(10) : 0));
    EXPECT_TRUE(page.Fits(1124)) << testing::PrintToString(page.Text(1124));
}

// Bengali takes narrower New, Copy and Rename buttons on the Profiles page,
// and its texts still fit them.
TEST_F(LanguageRules, TheProfileButtonsHoldTheirTexts) {
    Page page = Make(IDD_PAGE_PROFILE, ProfilePageProc);
    Page bare = Bare(IDD_PAGE_PROFILE);
    ASSERT_NE(page.window, nullptr);
    ASSERT_NE(bare.window, nullptr);
    const struct { int id; UINT text; } buttons[] = {{1111, 491}, {1112, 492}, {1113, 493}};
    for (const auto& button : buttons) {
        SCOPED_TRACE(button.id);
        EXPECT_EQ(page.Text(button.id), Table(button.text));
        // 0x45 is Bengali's primary language number. Under other languages the expected difference
        // is zero, which also shows that the page leaves these buttons at their template width.
        EXPECT_EQ(page.Width(button.id), bare.Width(button.id) - (Primary() == 0x45 ? page.Units(30) : 0));
        EXPECT_TRUE(page.Fits(button.id)) << testing::PrintToString(page.Text(button.id));
    }
}

// Slovenian sets the ellipsis of a button that opens a dialog apart with a
// blank; the others write it close.
TEST_F(LanguageRules, TheEllipsisOfADialogButton) {
    Page pause = Make(IDD_PAGE_PAUSE, PausePageProc);
    ASSERT_NE(pause.window, nullptr);
    // The table text has no ellipsis of its own; the page adds it, and only the blank before it
    // depends on the language.
    EXPECT_EQ(pause.Text(1111), Table(475) + (Primary() == LANG_SLOVENIAN ? L" ..." : L"..."));
}

}  // namespace
