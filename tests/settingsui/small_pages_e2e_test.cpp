// The Speed, Scroll and Pause pages of the real program driven from outside:
// what they show, what reaches the machine-wide mirror at once, the wheel
// lines another process then reads, and the pause hot key.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

using settings_test::ReadBytes;
using settings_test::ReadValue;

// Drives the running program from another process by window messages. The fixture writes the
// user's ini file, starts tq_hooked.exe on a numbered settings page and waits for its main window
// and sheet. Tests then send a page the notifications its controls would send, and compare the
// controls, the mirror tq.ini in the common application data folder and, after the program has
// closed, the user's tq.ini. Start has to run before the other fixture helpers, because it fills
// the process and window members they use. Files, wheel values and hot keys are shared outside the
// test, so these tests can't run side by side.
std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n";
const wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// Writes the registry value and nothing more: no running program is told of the change, so it has
// to be in place before the program under test starts.
void SetDesktopValue(const wchar_t* name, const wchar_t* text) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return;
    // The size is in bytes and counts the terminator: "3" is two wide characters, so 4 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Lines * 100 + characters, as a fresh process reads them.
int WheelSettingSeenByAnotherProcess() {
    // The probe's exit code carries the answer. A probe that doesn't start or doesn't end within
    // 10 seconds gives -1, which no pair of line and character counts can produce.
    e2e::Process probe;
    if (!probe.Start(e2e::BinPath(L"tqprobe.exe"), L"wheel")) return -1;
    DWORD code = 0;
    return probe.WaitExit(10000, &code) ? static_cast<int>(code) : -1;
}

// Hot keys are unique across the desktop session, so a trial registration shows whether some
// program holds the combination. A successful trial is undone at once, or the test itself would
// keep the key from the program.
bool CanRegister(UINT mods, UINT vk, DWORD* error = nullptr) {
    if (RegisterHotKey(nullptr, 0x3001, mods, vk)) {
        UnregisterHotKey(nullptr, 0x3001);
        return true;
    }
    // Read straight after the failed registration, before another system call can replace it. On
    // success the caller's variable stays as it was.
    if (error) *error = GetLastError();
    return false;
}

struct PageSearch {
    int controlId;
    HWND page;
};
BOOL CALLBACK FindPageProc(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    // Control ids repeat between pages (1101 is on the Speed, Scroll and Window pages), and a
    // sheet hides the pages it has created but isn't showing, so the id alone could find the wrong
    // page.
    if (e2e::WindowClass(child) == L"#32770" && IsWindowVisible(child) && GetDlgItem(child, search->controlId)) {
        search->page = child;
        // FALSE ends the enumeration, so the first match is kept.
        return FALSE;
    }
    return TRUE;
}

// Each test starts from no running program and leaves neither ini file behind. The program's
// handle and windows live in members, so a test can start it a second time once the first process
// has ended.
class SmallPagesE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
    }
    void TearDown() override {
        // The program goes first: while it runs it can write the ini files again after they are
        // deleted.
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
        // The scroll tests change these values for the whole user account, so both go to 3
        // whatever a test did with them.
        SetDesktopValue(L"WheelScrollLines", L"3");
        SetDesktopValue(L"WheelScrollChars", L"3");
    }
    // The ini file is written before the launch so that the program starts with it. A failed
    // ASSERT leaves only this method, not the test, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Start(const std::wstring& ini, const wchar_t* arguments) {
        settings_test::WriteIni(user_ + L"tq.ini", ini);
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), arguments));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        ASSERT_NE(main_, nullptr);
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), L"Settings - Tavimo");
                // The sheet may be missing at first or exist before it is shown, so each poll
                // looks it up again and accepts it only once visible.
                sheet_ = found.empty() ? nullptr : found[0];
                return sheet_ && IsWindowVisible(sheet_);
            },
            20000);
        ASSERT_NE(sheet_, nullptr);
    }
    // The shown page that has the control.
    HWND Page(int controlId) {
        // Gives null after 10 seconds without a match, so callers assert the result before they
        // use it.
        PageSearch search = {controlId, nullptr};
        e2e::WaitUntil(
            [&] {
                EnumChildWindows(sheet_, FindPageProc, reinterpret_cast<LPARAM>(&search));
                return search.page != nullptr;
            },
            10000);
        return search.page;
    }
    HWND OpenPage(int page, int controlId) {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_SHOW_SETTINGS, page);
        return Page(controlId);
    }
    // Sends the page the WM_COMMAND its control would send, with the notification code in the high
    // word and the id in the low word. The send returns after the page has handled it, so results
    // can be checked on the next line. The control itself isn't pressed: a check box keeps its
    // state unless the test sets it first.
    static void Click(HWND page, int id, int code) {
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(page, id)));
    }
    static int Position(HWND page, int id) {
        return static_cast<int>(SendMessageW(GetDlgItem(page, id), TBM_GETPOS, 0, 0));
    }
    void Photograph(HWND page, const wchar_t* name) {
        // The picture is taken from the screen, so the sheet is put above other windows and
        // repainted first; without activation, the focus stays where it was.
        SetWindowPos(sheet_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(sheet_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitScreenSettled(sheet_)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name + L".png").c_str(), sheet_));
        (void)page;
    }
    HWND WaitHotkeyDialog() {
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), L"Shortcut key - Tavimo");
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            15000);
        return dialog;
    }
    // Finds the entry by its item data, so the test depends neither on the displayed text nor on
    // the order. False means that no entry carries the value.
    static bool Choose(HWND dialog, int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data) continue;
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            // CB_SETCURSEL sends no CBN_SELCHANGE, so without this message the dialog wouldn't
            // learn of the choice.
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        }
        return false;
    }
    static bool Closes(HWND dialog, int button) {
        // Posted, so that the test goes on to its own wait with a time limit instead of sitting
        // inside the dialog's handler.
        PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
        return e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000);
    }

    std::wstring user_, mirror_;
    e2e::Process tq_;
    HWND main_ = nullptr;
    HWND sheet_ = nullptr;
};

TEST_F(SmallPagesE2e, SpeedStepsReachTheMirrorAtOnceAndStopAtTheEnds) {
    // Each value starts at one end of its range, 5 and -5, so one click on a control tests the
    // stop and one on its neighbour tests a step.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"MOVE_SPEED=5\nINPUT_SPEED=-5\n", L"/SETTINGS 0"));
    HWND page = Page(1101);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(5, Position(page, 1101));
    EXPECT_EQ(-5, Position(page, 1102));
    EXPECT_EQ(L"Pointer &speed:", e2e::WindowText(GetDlgItem(page, 1100)));
    // A static control sends click notifications only with SS_NOTIFY. Click bypasses the control,
    // so the style needs its own check.
    EXPECT_TRUE(GetWindowLongW(GetDlgItem(page, 1104), GWL_STYLE) & SS_NOTIFY);
    // The start-up write has to be in the mirror before its bytes are kept, or it could land later
    // and look like a change made by the clicks.
    ASSERT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"SETTINGS", L"MOVE_SPEED") == L"5"; }, 10000));
    std::string before = ReadBytes(mirror_);
    // At the ends nothing changes and nothing is written.
    Click(page, 1105, STN_CLICKED);
    Click(page, 1106, STN_CLICKED);
    EXPECT_EQ(5, Position(page, 1101));
    EXPECT_EQ(-5, Position(page, 1102));
    EXPECT_EQ(before, ReadBytes(mirror_));
    // Only the plain click counts.
    Click(page, 1104, STN_DBLCLK);
    EXPECT_EQ(5, Position(page, 1101));
    Click(page, 1104, STN_CLICKED);
    EXPECT_EQ(4, Position(page, 1101));
    EXPECT_EQ(L"4", ReadValue(mirror_, L"SETTINGS", L"MOVE_SPEED")) << "written before the click returns";
    Click(page, 1107, STN_CLICKED);
    EXPECT_EQ(-4, Position(page, 1102));
    EXPECT_EQ(L"-4", ReadValue(mirror_, L"SETTINGS", L"INPUT_SPEED"));
    Photograph(page, L"speed_page");
}

TEST_F(SmallPagesE2e, ScrollAsksTheSupervisorForWheelLinesAndSavesNothing) {
    SetDesktopValue(L"WheelScrollLines", L"3");
    SetDesktopValue(L"WheelScrollChars", L"3");
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 5"));
    HWND page = Page(1142);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(3, Position(page, 1101));
    EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(page, 1108), BM_GETCHECK, 0, 0));
    ASSERT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"SETTINGS", L"SCROLL") == L"1"; }, 10000));
    // Kept before the clicks, whatever it is, to show afterwards that the wheel steps left the
    // user's file alone.
    std::wstring userScroll = ReadValue(user_ + L"tq.ini", L"SETTINGS", L"SCROLL");
    Click(page, 1142, STN_CLICKED);
    Click(page, 1142, STN_CLICKED);
    EXPECT_EQ(5, Position(page, 1101));
    int seen = 0;
    // The page's position changes at once but the system setting follows later, so a new probe is
    // started about every 200 ms. Two steps from 3 give 5 lines and 5 characters: 5 * 100 + 5 =
    // 505.
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            seen = WheelSettingSeenByAnotherProcess();
            return seen == 505;
        },
        5000, 200))
        << "lines*100+chars seen: " << seen;
    EXPECT_EQ(L"1", ReadValue(mirror_, L"SETTINGS", L"SCROLL"));
    EXPECT_EQ(userScroll, ReadValue(user_ + L"tq.ini", L"SETTINGS", L"SCROLL"));
    Click(page, 1142, STN_CLICKED);
    EXPECT_EQ(5, Position(page, 1101)) << "no step past 5";
    // Scrolling off: the four controls go grey and the mirror says so.
    SendMessageW(GetDlgItem(page, 1108), BM_SETCHECK, BST_UNCHECKED, 0);
    // BM_SETCHECK changes the box without notifying its page, so the click is sent after it and
    // the page then reads the new state.
    Click(page, 1108, BN_CLICKED);
    EXPECT_EQ(L"0", ReadValue(mirror_, L"SETTINGS", L"SCROLL"));
    for (int id : {1140, 1101, 1141, 1142}) EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id;
    SendMessageW(GetDlgItem(page, 1108), BM_SETCHECK, BST_CHECKED, 0);
    Click(page, 1108, BN_CLICKED);
    Photograph(page, L"scroll_page");
}

TEST_F(SmallPagesE2e, ScrollPageModeStartsAtFive) {
    // Stored as -1, the "one screen at a time" setting reads as the largest unsigned number, which
    // the trackbar shows at its upper end.
    SetDesktopValue(L"WheelScrollLines", L"-1");
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 5"));
    HWND page = Page(1142);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(5, Position(page, 1101));
}

TEST_F(SmallPagesE2e, PauseHotkeyChangeIsShownHeldAndMirrored) {
    // The combination has to be free beforehand, or the refused registration at the end would
    // prove nothing about the program.
    ASSERT_TRUE(CanRegister(MOD_CONTROL | MOD_ALT, 'P'));
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 3"));
    HWND page = Page(1133);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(L"Alt+Shift+M", e2e::WindowText(GetDlgItem(page, 1133)));
    EXPECT_EQ(2, SendMessageW(GetDlgItem(page, 1134), CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendMessageW(GetDlgItem(page, 1134), CB_GETCURSEL, 0, 0));
    for (int id : {1108, 1109, 1110}) EXPECT_EQ(BST_CHECKED, SendMessageW(GetDlgItem(page, id), BM_GETCHECK, 0, 0));
    // Modifiers and key code: MOD_ALT 1 + MOD_SHIFT 4 = 5, and 77 is 'M'.
    ASSERT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"SHORTCUTS", L"HOTKEY1.KEY") == L"5,77"; }, 10000));
    Photograph(page, L"pause_page");

    // Cancel writes nothing.
    std::string before = ReadBytes(mirror_);
    // Posted because a sent message returns only when its handler does, and a handler that runs a
    // modal dialog would hold the test until the dialog closed.
    PostMessageW(page, WM_COMMAND, MAKEWPARAM(1111, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1111)));
    HWND dialog = WaitHotkeyDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL | MOD_ALT));
    ASSERT_TRUE(Choose(dialog, 1135, 'P'));
    ASSERT_TRUE(Closes(dialog, IDCANCEL));
    EXPECT_EQ(L"Alt+Shift+M", e2e::WindowText(GetDlgItem(page, 1133)));
    EXPECT_EQ(before, ReadBytes(mirror_));

    PostMessageW(page, WM_COMMAND, MAKEWPARAM(1111, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1111)));
    dialog = WaitHotkeyDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL | MOD_ALT));
    ASSERT_TRUE(Choose(dialog, 1135, 'P'));
    ASSERT_TRUE(Closes(dialog, IDOK));
    // MOD_ALT 1 + MOD_CONTROL 2 = 3, and 80 is 'P'.
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"SHORTCUTS", L"HOTKEY1.KEY") == L"3,80"; }, 5000));
    EXPECT_EQ(L"Ctrl+Alt+P", e2e::WindowText(GetDlgItem(page, 1133)));
    DWORD error = 0;
    EXPECT_FALSE(CanRegister(MOD_CONTROL | MOD_ALT, 'P', &error));
    // 1409 is the system's "hot key is already registered" error, which tells a held key from a
    // registration that failed for another reason.
    EXPECT_EQ(1409u, error);

    // "Pause mouse control only" sets bit 0x8000, saved with the next save.
    HWND list = GetDlgItem(page, 1134);
    SendMessageW(list, CB_SETCURSEL, 1, 0);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1134, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq_.WaitExit(15000, &code));
    // 32775 is 0x8007: the new bit 0x8000 beside the low bits 7, which stay set.
    EXPECT_EQ(L"32775", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"PAUSE_WHEN"));
}

TEST_F(SmallPagesE2e, WindowPageTransparencyLocationAndColour) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"COLOR_TYPE=0\n", L"/SETTINGS 10"));
    HWND page = Page(1177);
    ASSERT_NE(page, nullptr);
    HWND list = GetDlgItem(page, 1134);
    EXPECT_EQ(9, SendMessageW(list, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(0, SendMessageW(list, CB_GETCURSEL, 0, 0)) << "WINDOW_POS -1: the free position";
    EXPECT_EQ(255, SendMessageW(list, CB_GETITEMDATA, 0, 0));
    HWND edit = GetDlgItem(page, 1133);
    HWND trackbar = GetDlgItem(page, 1101);
    EXPECT_EQ(50, SendMessageW(trackbar, TBM_GETPOS, 0, 0)) << "alpha 127 shows as 50 %";
    // The rows run in order on one page: 5 is raised to 10, the empty text keeps that 10, and 150
    // is cut to 100, the value saved below.
    const struct { const wchar_t* text; int position; } typed[] = {{L"5", 10}, {L"", 10}, {L"150", 100}};
    for (const auto& row : typed) {
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(row.text));
        EXPECT_EQ(row.position, SendMessageW(trackbar, TBM_GETPOS, 0, 0)) << "typed row " << (&row - typed);
    }
    // Black: the main window's theme timer repaints the bar.
    HWND black = GetDlgItem(page, 1121);
    SendMessageW(black, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(GetDlgItem(page, 1120), BM_SETCHECK, BST_UNCHECKED, 0);
    Click(page, 1121, BN_CLICKED);
    Photograph(page, L"window_page");
    PostMessageW(main_, WM_CLOSE, 0, 0);
    DWORD code = 99;
    ASSERT_TRUE(tq_.WaitExit(15000, &code));
    // The second number is the alpha value: 100 % is stored as 255. The run below types 5, which
    // is raised to 10 %, and 10 * 255 / 100 is cut to 25.
    EXPECT_EQ(L"0,255", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"TRANSPARENT"));
    EXPECT_EQ(L"1", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"COLOR_TYPE"));

    // Starting again is possible here because the first process has exited. Start finds the new
    // main window and sheet, but the page handle has to be fetched anew.
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 10"));
    page = Page(1177);
    ASSERT_NE(page, nullptr);
    SendMessageW(GetDlgItem(page, 1133), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"5"));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(tq_.WaitExit(15000, &code));
    EXPECT_EQ(L"0,25", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"TRANSPARENT"));
}

TEST_F(SmallPagesE2e, WindowPageInSimpleModeKeepsOnlyTheLook) {
    // The page is asked for by the same number 10 as in full mode, although a simple sheet has
    // fewer pages.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"STARTUP_MODE=1\n", L"/SETTINGS 10"));
    HWND page = Page(1177);
    ASSERT_NE(page, nullptr);
    for (int id : {1175, 1134, 1108, 1110}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, id))) << id;
    for (int id : {1109, 1133, 1101, 1120, 1121, 1122, 1112, 1139}) EXPECT_TRUE(IsWindowVisible(GetDlgItem(page, id))) << id;
    Photograph(page, L"window_page_simple");
}

}  // namespace
