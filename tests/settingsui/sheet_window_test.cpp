// The settings sheet inside the test process: windows owned by it, its pages
// by number in simple mode, and Enter in an edit box while an auto-complete
// list is open.
#include "settingsui/settingsui_internal.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>

namespace {

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!g_SettingsSheet || !PropSheet_IsDialogMessage(g_SettingsSheet, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

int g_EscapesSeen = 0;

// What the system's auto-complete does to its edit box while its list is
// open: the edit takes every key, so Escape reaches the list, not the sheet.
LRESULT CALLBACK AutoCompleteEdit(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    if (message == WM_GETDLGCODE) return DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) ++g_EscapesSeen;
    return DefSubclassProc(window, message, wParam, lParam);
}

HWND CurrentPage() { return reinterpret_cast<HWND>(SendMessageW(g_SettingsSheet, PSM_GETCURRENTPAGEHWND, 0, 0)); }

void DestroySheet() {
    if (g_SettingsSheet) DestroyWindow(g_SettingsSheet);
    g_SettingsSheet = nullptr;
}

}  // namespace

TEST(SettingsSheetWindow, OwnedWindowsBelongAndSimpleModeHidesPages) {
    g_SimpleMode = 0;
    ASSERT_TRUE(CreateSettingsSheet(nullptr, 3));
    EXPECT_FALSE(CreateSettingsSheet(nullptr, 0));
    HWND sheet = g_SettingsSheet;
    HWND page = GetSettingsPageWindow(sheet, SETTINGS_PAGE_PAUSE);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page, CurrentPage());
    // A box that a page's own dialog opened.
    HWND dialog = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 10, 10, sheet, nullptr, nullptr, nullptr);
    HWND box = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
    HWND other = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(IsSettingsSheetWindow(sheet));
    EXPECT_TRUE(IsSettingsSheetWindow(box));
    EXPECT_FALSE(IsSettingsSheetWindow(other));
    EXPECT_FALSE(IsSettingsSheetWindow(nullptr));
    DestroyWindow(box);
    DestroyWindow(dialog);
    DestroyWindow(other);
    DestroySheet();
    EXPECT_FALSE(IsSettingsSheetWindow(sheet));

    g_SimpleMode = 1;
    ASSERT_TRUE(CreateSettingsSheet(nullptr, 0));
    EXPECT_EQ(nullptr, GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_KEYBOARD));
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(g_SettingsSheet, PSM_INDEXTOHWND, 8, 0)),
              GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_PROFILE));
    DestroySheet();
    g_SimpleMode = 0;
}

namespace {

int g_PageDuringDialog = -1;
bool g_BoxBelongs = false;

// A page's modal dialog: while it is open, the sheet is asked for page 3 and
// a box owned by the dialog is looked at; then it closes.
INT_PTR CALLBACK PageModalDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message == WM_INITDIALOG) {
        PostMessageW(dialog, WM_APP, 0, 0);
        return TRUE;
    }
    if (message == WM_APP) {
        ShowSettingsPage(SETTINGS_PAGE_PAUSE, false);
        HWND current = reinterpret_cast<HWND>(SendMessageW(g_SettingsSheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        g_PageDuringDialog = current == GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SOUND) ? 4 : -2;
        HWND box = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 10, 10, dialog, nullptr, nullptr, nullptr);
        g_BoxBelongs = IsSettingsSheetWindow(box);
        DestroyWindow(box);
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

TEST(SettingsSheetWindow, NoPageSwitchUnderAPagesModalDialog) {
    g_SimpleMode = 0;
    ASSERT_TRUE(CreateSettingsSheet(nullptr, SETTINGS_PAGE_SOUND));
    ShowWindow(g_SettingsSheet, SW_SHOW);
    HWND page = CurrentPage();
    ASSERT_EQ(GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SOUND), page);
    struct {
        DLGTEMPLATE head;
        WORD menu, windowClass, title;
    } blank = {};
    blank.head.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    blank.head.cx = 80;
    blank.head.cy = 40;
    // Opened by the page: the sheet is disabled under it.
    EXPECT_EQ(IDOK, DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &blank.head, page, PageModalDialogProc, 0));
    EXPECT_EQ(4, g_PageDuringDialog);
    EXPECT_TRUE(g_BoxBelongs);
    // Without the dialog the same request switches.
    ShowSettingsPage(SETTINGS_PAGE_PAUSE, false);
    EXPECT_EQ(GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_PAUSE), CurrentPage());
    DestroySheet();
}

TEST(SettingsSheetWindow, EnterClosesAnOpenAutoCompleteListNotTheSheet) {
    g_SimpleMode = 0;
    ASSERT_TRUE(CreateSettingsSheet(nullptr, 0));
    ShowWindow(g_SettingsSheet, SW_SHOW);
    SetForegroundWindow(g_SettingsSheet);
    HWND page = CurrentPage();
    ASSERT_NE(page, nullptr);
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 80, 20, page, nullptr,
                                nullptr, nullptr);
    SetWindowSubclass(edit, AutoCompleteEdit, 1, 0);
    SetFocus(edit);
    Pump();
    ASSERT_EQ(edit, GetFocus());
    // A stand-in of the system's auto-complete list.
    WNDCLASSW standIn = {};
    standIn.lpfnWndProc = DefWindowProcW;
    standIn.hInstance = GetModuleHandleW(nullptr);
    standIn.lpszClassName = L"Auto-Suggest Dropdown";
    RegisterClassW(&standIn);
    HWND list = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, L"Auto-Suggest Dropdown", L"", WS_POPUP, 0, 0,
                                50, 50, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(list, SW_SHOWNOACTIVATE);
    SetForegroundWindow(g_SettingsSheet);
    SetFocus(edit);
    Pump();
    ASSERT_EQ(edit, GetFocus());
    SendMessageW(g_SettingsSheet, WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_NE(nullptr, CurrentPage());   // the sheet stays
    EXPECT_EQ(1, g_EscapesSeen);          // the list was told to close
    // Another edit's hidden list ahead of the open one changes nothing.
    HWND hidden = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST, L"Auto-Suggest Dropdown", L"", WS_POPUP, 0, 0,
                                  50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(hidden, FindWindowW(L"Auto-Suggest Dropdown", nullptr));
    SetFocus(edit);
    SendMessageW(g_SettingsSheet, WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_NE(nullptr, CurrentPage());
    EXPECT_EQ(2, g_EscapesSeen);
    DestroyWindow(list);
    SetFocus(edit);
    SendMessageW(g_SettingsSheet, WM_COMMAND, IDOK, 0);
    Pump();
    EXPECT_EQ(nullptr, CurrentPage());   // Enter with no list open ends the sheet
    DestroyWindow(hidden);
    DestroySheet();
}

// Opened from a button's menu, the sheet asks the Click or Shortcuts page to
// select that button's entry (page timer 2). In simple mode neither page
// exists: the page at its tab position (the Speed page) gets no timer, which
// it would never stop.
TEST(SettingsSheetWindow, MenuSourceTimerOnlyForPagesThatAnswerIt) {
    const struct {
        bool simple;
        int page;
        bool timer;   // the page shown got timer 2
    } cases[] = {{true, SETTINGS_PAGE_SHORTCUTS, false}, {true, SETTINGS_PAGE_CLICK, false},
                 {false, SETTINGS_PAGE_SHORTCUTS, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.simple ? "simple" : "full") << " page " << c.page);
        g_SimpleMode = c.simple ? 1 : 0;
        g_MenuSourceSlot = 11;
        ShowSettingsPage(c.page, false);
        ASSERT_NE(g_SettingsSheet, nullptr);
        HWND page = CurrentPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(c.timer, KillTimer(page, 2) != FALSE);
        g_MenuSourceSlot = -1;
        DestroySheet();
    }
    g_SimpleMode = 0;
}
