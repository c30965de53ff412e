// The real program's main window under Wine, read from outside: the fixed
// buttons, paging, the vertical bar, click-type cycling, the colour schemes on
// screen, the tray icon, shutdown and a shortcut button typing into another
// program.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <prsht.h>
#include <shellapi.h>
#include <shlobj.h>
#include <cstdio>
#include <string>

namespace {

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

using settings_test::ReadValue;
using settings_test::WriteIni;

// The fixed part of every test's settings: the bar stays where it is put.
const wchar_t kBaseIni[] =
    L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n";

// Twenty custom key shortcuts on the main bar (keys F13.. and letters).
std::wstring TwentyShortcuts() {
    std::wstring text = L"[SHORTCUTS]\n";
    wchar_t line[128];
    for (int n = 1; n <= 20; ++n) {
        int vk = 0x41 + n;   // B, C, ...
        swprintf(line, 128, L"CUSTOM%d.NAME=S%d\nCUSTOM%d.KEY=0,%d\nKEY%d=131072,%d\nKEY%d.CUSTOM=%d\n", n, n, n, vk, n,
                 vk, n, n);
        text += line;
    }
    return text;
}

class MainWindowE2e : public testing::Test {
protected:
    void SetUp() override {
        KillAll();
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
        RemoveSettings();
        GetCursorPos(&cursor_);
        SetCursorPos(1000, 900);   // away from the bar: no button is hot
    }
    void TearDown() override {
        KillAll();
        RemoveSettings();
        SetCursorPos(cursor_.x, cursor_.y);   // where the next test expects it
    }
    static void KillAll() {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
    }
    void RemoveSettings() {
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
    }
    // Starts the program on these settings and waits until the bar is built
    // and placed.
    HWND Start(const std::wstring& ini, const wchar_t* exe = L"tq.exe") {
        WriteIni(user_ + L"tq.ini", ini);
        if (!tq_.Start(e2e::BinPath(exe), L"")) return nullptr;
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        if (!window) return nullptr;
        e2e::WaitUntil(
            [&] {
                RECT rect;
                return GetDlgItem(window, 1001) && GetWindowRect(window, &rect) && rect.left > -1000;
            },
            5000);
        Sleep(300);
        return window;
    }
    static RECT ChildRect(HWND main, int id) {
        RECT rect = {};
        HWND child = GetDlgItem(main, id);
        if (!child) return {-1, -1, -1, -1};
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
        return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};   // x, y, width, height
    }
    static int VisibleShortcutButtons(HWND main) {
        int count = 0;
        for (int id = 1010; id < 1030; ++id) {
            HWND child = GetDlgItem(main, id);
            if (child && IsWindowVisible(child)) ++count;
        }
        return count;
    }
    static std::wstring ScreenshotPath(const wchar_t* name) {
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        return folder + L"\\" + name;
    }
    static COLORREF ScreenPixel(HWND main, int id, int x, int y) {
        POINT point = {x, y};
        if (id) ClientToScreen(GetDlgItem(main, id), &point);
        else ClientToScreen(main, &point);
        HDC screen = GetDC(nullptr);
        COLORREF color = GetPixel(screen, point.x, point.y);
        ReleaseDC(nullptr, screen);
        return color;
    }
    // Starts the program and waits for its main window, shown or not (simple
    // mode never shows it), with the click button built.
    HWND StartAnyShown(const std::wstring& ini, const std::wstring& arguments = L"") {
        WriteIni(user_ + L"tq.ini", ini);
        if (!tq_.Start(e2e::BinPath(L"tq.exe"), arguments)) return nullptr;
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        if (window) e2e::WaitUntil([&] { return GetDlgItem(window, 1001) != nullptr; }, 5000);
        return window;
    }
    // The visible top-level window of the program that holds the control.
    HWND WindowHolding(int controlId, DWORD timeoutMs = 10000) {
        struct Search {
            DWORD pid;
            int id;
            HWND found;
        } search = {tq_.Id(), controlId, nullptr};
        e2e::WaitUntil(
            [&] {
                EnumWindows(
                    [](HWND window, LPARAM data) -> BOOL {
                        auto* s = reinterpret_cast<Search*>(data);
                        DWORD pid = 0;
                        GetWindowThreadProcessId(window, &pid);
                        if (pid != s->pid || !IsWindowVisible(window) || !GetDlgItem(window, s->id)) return TRUE;
                        s->found = window;
                        return FALSE;
                    },
                    reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
            },
            timeoutMs);
        return search.found;
    }
    // A control of the program anywhere inside its visible windows.
    HWND ControlOfProcess(int controlId, const wchar_t* className) {
        struct Search {
            DWORD pid;
            int id;
            const wchar_t* className;
            HWND found;
        } search = {tq_.Id(), controlId, className, nullptr};
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                DWORD pid = 0;
                GetWindowThreadProcessId(window, &pid);
                if (pid != s->pid || !IsWindowVisible(window)) return TRUE;
                EnumChildWindows(
                    window,
                    [](HWND child, LPARAM inner) -> BOOL {
                        auto* t = reinterpret_cast<Search*>(inner);
                        if (GetDlgCtrlID(child) != t->id || e2e::WindowClass(child) != t->className) return TRUE;
                        t->found = child;
                        return FALSE;
                    },
                    data);
                return s->found ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }
    void CloseAndWait() {
        HWND window = e2e::FindTopWindow(L"Tavimo", tq_.Id());
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq_.WaitExit(10000, &code));
        EXPECT_EQ(code, 0u);
    }

    std::wstring user_;
    std::wstring mirror_;
    POINT cursor_ = {};
    UiaStandInRegistration registration_;
    e2e::Process tq_;
};

TEST_F(MainWindowE2e, FixedButtonsStandAtTheirPlacesWithTheirCaptions) {
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=10\nMAGNIFIER=0\nKEYBOARD_TYPE=1\n");
    ASSERT_NE(main, nullptr);
    struct Row {
        int id;
        int x;
        const wchar_t* caption;
    };
    const Row rows[] = {{1001, 0, L"Click"}, {1002, 127, L"Stretch"}, {1003, 254, L"Magnifier"}, {1004, 381, L"Keyboard"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        RECT r = ChildRect(main, row.id);
        EXPECT_EQ(r.left, row.x);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, 123);
        EXPECT_EQ(r.bottom, 123);
        EXPECT_EQ(e2e::WindowText(GetDlgItem(main, row.id)), row.caption);
        EXPECT_EQ(e2e::WindowClass(GetDlgItem(main, row.id)), L"Button");
        EXPECT_EQ(GetWindowLongW(GetDlgItem(main, row.id), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    }
    EXPECT_EQ(e2e::WindowText(main), L"Tavimo");
    LONG style = GetWindowLongW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_CLIPCHILDREN);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) << "always on top by default";
    // The start-up work handles the devices once, which links the Titan One
    // module: its shared record exists.
    EXPECT_TRUE(e2e::WaitUntil(
        [] {
            HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, L"Tavimo Joy Map");
            if (map) CloseHandle(map);
            return map != nullptr;
        },
        3000));
    // The probe reads the same from its own process.
    e2e::Process probe;
    wchar_t arguments[64];
    swprintf(arguments, 64, L"rect 0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(main)));
    ASSERT_TRUE(probe.Start(e2e::BinPath(L"tqprobe.exe"), arguments));
    DWORD code = 99;
    EXPECT_TRUE(probe.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    CloseAndWait();
}

TEST_F(MainWindowE2e, ClickButtonCyclesTheClickTypes) {
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=-1\nMAGNIFIER=-1\nKEYBOARD_TYPE=-1\n");
    ASSERT_NE(main, nullptr);
    HWND click = GetDlgItem(main, 1001);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(e2e::WindowText(click), L"Click");
    // The list 0, 1, 2: click, double click, drag, and round again.
    for (const wchar_t* expected : {L"Double click", L"Drag", L"Click", L"Double click"}) {
        SCOPED_TRACE(expected);
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(1001, BN_CLICKED), reinterpret_cast<LPARAM>(click));
        EXPECT_EQ(e2e::WindowText(click), expected);
    }
    CloseAndWait();
}

TEST_F(MainWindowE2e, ShortcutsArePagedToTheScreen) {
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=10\nMAGNIFIER=0\nKEYBOARD_TYPE=1\n" + TwentyShortcuts());
    ASSERT_NE(main, nullptr);
    // Four fixed buttons; shortcut j fits while 127 x (4 + j/2) + 186 <= width - 1.
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    int width = work.right - work.left;
    int fit = 0;
    for (int j = 0; j < 20; ++j)
        if (127 * (4 + j / 2) + 4 + 59 + 123 <= width - 1) ++fit;
    int perPage = fit >= 20 ? 20 : fit - 2;
    ASSERT_GT(perPage, 0);
    EXPECT_EQ(VisibleShortcutButtons(main), perPage);

    HWND previous = GetDlgItem(main, 1031);
    HWND next = GetDlgItem(main, 1032);
    ASSERT_NE(previous, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(e2e::WindowText(previous), L"Previous shortcuts");
    EXPECT_EQ(e2e::WindowText(next), L"Next shortcuts");
    EXPECT_FALSE(IsWindowEnabled(previous)) << "first page";
    EXPECT_TRUE(IsWindowEnabled(next));
    // The fourth shortcut shares the second column, lower row; the paging
    // buttons share the column after the last one.
    RECT fourth = ChildRect(main, 1013);
    EXPECT_EQ(fourth.left, (4 + 1) * 127);
    EXPECT_EQ(fourth.top, 62 + 2);
    EXPECT_EQ(fourth.right, 123);
    EXPECT_EQ(fourth.bottom, 59);
    RECT pagePrevious = ChildRect(main, 1031);
    RECT pageNext = ChildRect(main, 1032);
    EXPECT_EQ(pagePrevious.left, (4 + perPage / 2) * 127);
    EXPECT_EQ(pagePrevious.top, 0);
    EXPECT_EQ(pageNext.left, pagePrevious.left);
    EXPECT_EQ(pageNext.top, 64);
    EXPECT_EQ(e2e::WindowText(GetDlgItem(main, 1010)), L"S1");
    EXPECT_NE(GetDlgItem(main, 1030), nullptr) << "the expand button";

    PostMessageW(main, WM_COMMAND, MAKEWPARAM(1032, BN_CLICKED), reinterpret_cast<LPARAM>(next));
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(main, 1031)); }, 15000));
    HWND firstOfPage = GetDlgItem(main, 1010 + perPage);
    ASSERT_NE(firstOfPage, nullptr);
    EXPECT_TRUE(IsWindowVisible(firstOfPage));
    EXPECT_EQ(e2e::WindowText(firstOfPage), L"S" + std::to_wstring(perPage + 1));
    CloseAndWait();
}

TEST_F(MainWindowE2e, VerticalBarStacksHalfHeightButtons) {
    HWND main = Start(std::wstring(kBaseIni) + L"VERTICAL=1\nSUB_TYPE=10\nMAGNIFIER=0\nKEYBOARD_TYPE=1\n");
    ASSERT_NE(main, nullptr);
    struct Row {
        int id;
        RECT expected;
    };
    const Row rows[] = {{1001, {0, 0, 123, 123}},
                        {1002, {0, 127, 123, 59}},
                        {1003, {0, 190, 123, 59}},
                        {1004, {0, 253, 123, 59}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        RECT r = ChildRect(main, row.id);
        EXPECT_EQ(r.left, row.expected.left);
        EXPECT_EQ(r.top, row.expected.top);
        EXPECT_EQ(r.right, row.expected.right);
        EXPECT_EQ(r.bottom, row.expected.bottom);
    }
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 123) << "the window is one button wide";
    EXPECT_GT(client.bottom, 253 + 59);
    CloseAndWait();
}

// The three schemes on screen: a screenshot of each, and the face and
// background pixels of the light and dark schemes.
TEST_F(MainWindowE2e, ColourSchemesOnScreen) {
    struct Row {
        const wchar_t* name;
        int colorType;
        COLORREF face;
        COLORREF background;
    };
    const Row rows[] = {{L"bar_light.png", 0, 0xA2A2A2, 0xFFFFFF}, {L"bar_dark.png", 1, 0x333333, 0x1A1A1A}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.colorType);
        wchar_t ini[128];
        swprintf(ini, 128, L"SUB_TYPE=10\nMAGNIFIER=0\nKEYBOARD_TYPE=1\nCOLOR_TYPE=%d\n", row.colorType);
        // One shortcut that shows the icon of a program file.
        std::wstring text = std::wstring(kBaseIni) + ini +
                            L"[SHORTCUTS]\nCUSTOM1.NAME=Icon\nCUSTOM1.KEY=0,66\nCUSTOM1.ICON_PATH=" +
                            e2e::BinPath(L"tq.exe") + L"\nKEY1=131072,66\nKEY1.CUSTOM=1\n";
        HWND main = Start(text);
        ASSERT_NE(main, nullptr);
        SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ASSERT_NE(GetDlgItem(main, 1010), nullptr);
        // The icon stands in the 28 pixels left of the caption.
        auto iconPixels = [&] {
            int count = 0;
            for (int y = 18; y < 40; y += 2)
                for (int x = 5; x < 27; x += 2)
                    if (ScreenPixel(main, 1010, x, y) != row.face) ++count;
            return count;
        };
        // Until the bar has been painted as the scheme wants it (the time-out
        // only ends a wait for a paint that never comes).
        e2e::WaitUntil(
            [&] {
                return ScreenPixel(main, 1004, 4, 4) == row.face && ScreenPixel(main, 0, 125, 60) == row.background &&
                       ScreenPixel(main, 1010, 2, 4) == row.face && iconPixels() > 10;
            },
            15000, 100);
        EXPECT_TRUE(e2e::SaveScreenshot(ScreenshotPath(row.name).c_str(), main));
        EXPECT_EQ(ScreenPixel(main, 1004, 4, 4), row.face) << "face of the keyboard button";
        EXPECT_EQ(ScreenPixel(main, 0, 125, 60), row.background) << "background between two buttons";
        EXPECT_GT(iconPixels(), 10) << "the program's icon on the shortcut button";
        EXPECT_EQ(ScreenPixel(main, 1010, 2, 4), row.face);
        CloseAndWait();
    }

    // High contrast, as the system would announce it.
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=10\nMAGNIFIER=0\nKEYBOARD_TYPE=1\n", L"tq_hooked.exe");
    ASSERT_NE(main, nullptr);
    UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    ASSERT_EQ(SendMessageW(main, setting, TEST_SETTING_HIGH_CONTRAST, 1), 1);
    SendMessageW(main, WM_SYSCOLORCHANGE, 0, 0);
    // Until the bar has been painted again in the system's colours.
    e2e::WaitUntil(
        [&] {
            return ScreenPixel(main, 1004, 1, 60) == GetSysColor(COLOR_HIGHLIGHT) &&
                   ScreenPixel(main, 1004, 8, 8) == GetSysColor(COLOR_BTNFACE) &&
                   ScreenPixel(main, 0, 125, 60) == GetSysColor(COLOR_INACTIVECAPTION);
        },
        15000, 100);
    EXPECT_TRUE(e2e::SaveScreenshot(ScreenshotPath(L"bar_high_contrast.png").c_str(), main));
    EXPECT_EQ(ScreenPixel(main, 1004, 1, 60), GetSysColor(COLOR_HIGHLIGHT)) << "the frame of every button";
    EXPECT_EQ(ScreenPixel(main, 1004, 8, 8), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(ScreenPixel(main, 0, 125, 60), GetSysColor(COLOR_INACTIVECAPTION));
    CloseAndWait();
}

// The system's snap-to-default-button setting as stored for the user.
std::wstring SnapToDefault() {
    wchar_t value[16] = L"";
    DWORD bytes = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Mouse", L"SnapToDefaultButton", RRF_RT_REG_SZ, nullptr, value,
                     &bytes) != ERROR_SUCCESS)
        return L"";
    return value;
}

TEST_F(MainWindowE2e, TrayIconOnceAndCloseWritesTheSettings) {
    // Snapping to default buttons is the user's again after the program; while
    // it runs it follows the pause state (on while paused or without a tracker,
    // mainwindow_pause_input_test).
    std::wstring snap = SnapToDefault();
    SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, TRUE, nullptr, SPIF_UPDATEINIFILE);
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=-1\n");
    ASSERT_NE(main, nullptr);
    UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    SendMessageW(main, taskbarCreated, 0, 0);
    SendMessageW(main, taskbarCreated, 0, 0);
    EXPECT_TRUE(tq_.Running());
    // The icon is known by window and id: one deletion removes it, a second
    // finds nothing left, so only one icon existed.
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof(data);
    data.hWnd = main;
    data.uID = 1;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    // A new taskbar without the icon: it is added again, once.
    SendMessageW(main, taskbarCreated, 0, 0);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));

    // Moved in this session: the place reaches tq.ini at the end.
    SetWindowPos(main, nullptr, 140, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Sleep(100);
    DeleteFileW((user_ + L"tq.ini").c_str());
    CloseAndWait();
    std::wstring ini = user_ + L"tq.ini";
    EXPECT_NE(GetFileAttributesW(ini.c_str()), INVALID_FILE_ATTRIBUTES) << "tq.ini written at the end";
    wchar_t value[32];
    GetPrivateProfileStringW(L"SETTINGS", L"WINDOW_Y", L"", value, 32, ini.c_str());
    EXPECT_STREQ(value, L"200");
    EXPECT_EQ(SnapToDefault(), L"1");
    SystemParametersInfoW(SPI_SETSNAPTODEFBUTTON, snap == L"1", nullptr, SPIF_UPDATEINIFILE);
}

// Wine cannot tell whether the session is locked: minimise and restore still
// work, as on an unlocked session.
TEST_F(MainWindowE2e, MinimiseAndRestoreWorkWithoutALockState) {
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=-1\n");
    ASSERT_NE(main, nullptr);
    SendMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsIconic(main) != FALSE; }, 15000));
    SendMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsIconic(main); }, 15000));
    SendMessageW(main, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_FALSE(IsZoomed(main)) << "the bar is never maximised";
    CloseAndWait();
}

// As the run command starts it: no settings file, no UI Automation (what
// every Wine prefix has), nobody touching the mouse, which rests where the
// bar appears. Wine reports a window appearing under the pointer as a
// movement of nothing from the mouse; neither that nor the box that says UI
// Automation is missing pauses the program.
TEST_F(MainWindowE2e, WithDefaultSettingsNothingButAHandPausesIt) {
    UnregisterUiaStandIn();
    SetCursorPos(300, 60);
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), L""));
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq_.Id()).empty(); }, 20000)) << "the box";
    // A pause would last 5 s: watch the caption a little longer than that.
    std::wstring caption;
    e2e::WaitUntil(
        [&] {
            caption = e2e::WindowText(main);
            return caption != L"Tavimo";
        },
        7000, 5);
    EXPECT_EQ(caption, L"Tavimo");
    CloseAndWait();
}

// STARTUP_MODE 2: the bar is shown, then minimised by the posted command.
TEST_F(MainWindowE2e, StartsMinimisedWhenTheSettingsAskForIt) {
    WriteIni(user_ + L"tq.ini", std::wstring(kBaseIni) + L"SUB_TYPE=-1\nSTARTUP_MODE=2\n");
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), L""));
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsIconic(main) != FALSE; }, 5000));
    EXPECT_NE(GetDlgItem(main, 1001), nullptr) << "built while minimised";
    CloseAndWait();
}

// STARTUP_MODE 2 with a separate window and "/SETTINGS 3": the separate
// window and the sheet, at page 3, are made and shown as in a shown start
// before the posted minimise; the minimised bar then hides them with itself,
// as the system hides the windows a minimised window owns, and shows them
// again when it is restored (a window made hidden would stay hidden then).
TEST_F(MainWindowE2e, MinimisedStartShowsTheSeparateWindowsAndTheSheetWithTheBar) {
    WriteIni(user_ + L"tq.ini", std::wstring(kBaseIni) +
                                    L"SUB_TYPE=-1\nSTARTUP_MODE=2\n[SHORTCUTS]\nCUSTOM1.NAME=S1\nCUSTOM1.KEY=0,66\n"
                                    L"SEPARATE1.KEY=131072,66\nSEPARATE1.CUSTOM=1\nSEPARATE1.X=700\nSEPARATE1.Y=300\n"
                                    L"SEPARATE1.WIDTH=200\nSEPARATE1.HEIGHT=100\n");
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), L"/SETTINGS 3"));
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
    ASSERT_NE(main, nullptr);
    // The windows the bar owns, shown or not: the separate window and the sheet.
    struct Owned {
        HWND main, separate, sheet;
    } owned = {main, nullptr, nullptr};
    auto find = [&] {
        owned.separate = owned.sheet = nullptr;
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* o = reinterpret_cast<Owned*>(data);
                if (GetWindow(window, GW_OWNER) != o->main) return TRUE;
                if (GetDlgItem(window, 2001)) o->separate = window;
                else if (SendMessageW(window, PSM_GETCURRENTPAGEHWND, 0, 0)) o->sheet = window;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&owned));
        return owned.separate && owned.sheet;
    };
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsIconic(main) && find(); }, 20000))
        << "minimised " << IsIconic(main) << ", separate window " << owned.separate << ", sheet " << owned.sheet;
    HWND page = reinterpret_cast<HWND>(SendMessageW(owned.sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    EXPECT_EQ(SendMessageW(owned.sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0), 3);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(owned.separate) && !IsWindowVisible(owned.sheet); },
                               10000))
        << "hidden with the minimised bar";
    PostMessageW(main, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return !IsIconic(main) && IsWindowVisible(owned.separate) && IsWindowVisible(owned.sheet); }, 10000))
        << "shown with the restored bar: separate window " << IsWindowVisible(owned.separate) << ", sheet "
        << IsWindowVisible(owned.sheet);
    CloseAndWait();
}

// Windows eye control on at start (its app stands in): the program stops
// itself once, as the Stop command does with eye control on (the bar slides
// out of sight), and its pause button cannot resume it.
TEST_F(MainWindowE2e, WindowsEyeControlAtStartStopsTheProgram) {
    const wchar_t* key = L"Software\\Microsoft\\Input\\EC";
    struct EyeControlOn {
        const wchar_t* key;
        explicit EyeControlOn(const wchar_t* k) : key(k) {
            DWORD one = 1;
            RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Enabled", REG_DWORD, &one, sizeof(one));
            RegSetKeyValueW(HKEY_CURRENT_USER, key, L"ECHardware", REG_DWORD, &one, sizeof(one));
        }
        ~EyeControlOn() { RegDeleteTreeW(HKEY_CURRENT_USER, key); }
    } eyeControl(key);
    e2e::Process app;
    ASSERT_TRUE(app.Start(e2e::BinPath(L"Microsoft.ECApp.exe"), L""));
    ASSERT_NE(e2e::WaitTopWindow(L"ApplicationFrameWindow", app.Id(), true, 5000), nullptr);
    // KEY1 is the built-in "Stop" command (command letter P).
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=-1\n[SHORTCUTS]\nKEY1=65536,80\n");
    ASSERT_NE(main, nullptr);
    HWND pause = GetDlgItem(main, 1010);
    ASSERT_NE(pause, nullptr);
    // The program stops itself once its start-up has seen eye control on; the
    // app runs until then, as it does while eye control is on.
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(GetDlgItem(main, 1001)); }, 30000))
        << "the program is stopped";
    app.Kill();
    EXPECT_FALSE(IsWindowEnabled(pause)) << "the pause button cannot resume";
    RECT rect = {};
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetWindowRect(main, &rect) && rect.left <= -32000; }, 10000))
        << "the bar is out of sight: " << rect.left << "," << rect.top;
    CloseAndWait();
}

// Windows eye control switched while the program runs: the pause button is
// disabled while eye control has the gaze, and enabled again when it is
// switched off, so that the program can be resumed.
TEST_F(MainWindowE2e, ThePauseButtonFollowsWindowsEyeControl) {
    const wchar_t* key = L"Software\\Microsoft\\Input\\EC";
    struct EyeControlSwitch {
        const wchar_t* key;
        void Set(DWORD enabled) {
            DWORD one = 1;
            RegSetKeyValueW(HKEY_CURRENT_USER, key, L"ECHardware", REG_DWORD, &one, sizeof(one));
            RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Enabled", REG_DWORD, &enabled, sizeof(enabled));
        }
        ~EyeControlSwitch() { RegDeleteTreeW(HKEY_CURRENT_USER, key); }
    } eyeControl{key};
    eyeControl.Set(0);
    // KEY1 is the built-in "Stop" command (command letter P).
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=-1\n[SHORTCUTS]\nKEY1=65536,80\n", L"tq_hooked.exe");
    ASSERT_NE(main, nullptr);
    HWND pause = GetDlgItem(main, 1010);
    HWND click = GetDlgItem(main, 1001);
    ASSERT_TRUE(pause && click);
    EXPECT_TRUE(IsWindowEnabled(pause));
    // The watch reads the switches once it has asked to be told of their
    // changes (the test build tells what it read): a switch changed from
    // then on is not missed.
    const UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            DWORD_PTR state = 0;
            return SendMessageTimeoutW(main, setting, TEST_SETTING_READ, TEST_READ_EYE_CONTROL_STATE, SMTO_ABORTIFHUNG,
                                       5000, &state) &&
                   static_cast<LONG_PTR>(state) != -1;
        },
        20000, 50))
        << "the eye-control watch read the switches";
    eyeControl.Set(1);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(pause); }, 15000)) << "disabled while eye control is on";
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(click); }, 15000)) << "the program is stopped";
    eyeControl.Set(0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(pause) != FALSE; }, 15000)) << "enabled when it is off";
    // Resumed: the button stays enabled.
    PostMessageW(main, WM_COMMAND, 40009, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(click) != FALSE; }, 15000));
    EXPECT_TRUE(IsWindowEnabled(pause));
    CloseAndWait();
}

// Session end: the settings are written while the program still runs, with
// the place the bar was moved to in this session.
TEST_F(MainWindowE2e, SessionEndWritesThePositionsFirst) {
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=-1\n");
    ASSERT_NE(main, nullptr);
    SetWindowPos(main, nullptr, 150, 222, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Sleep(100);
    std::wstring ini = user_ + L"tq.ini";
    DeleteFileW(ini.c_str());
    SendMessageW(main, WM_QUERYENDSESSION, 0, 0);
    SendMessageW(main, WM_ENDSESSION, TRUE, 0);
    EXPECT_NE(GetFileAttributesW(ini.c_str()), INVALID_FILE_ATTRIBUTES);
    wchar_t value[32];
    GetPrivateProfileStringW(L"SETTINGS", L"WINDOW_Y", L"", value, 32, ini.c_str());
    EXPECT_STREQ(value, L"222");
    EXPECT_TRUE(tq_.Running());
    CloseAndWait();
}

TEST_F(MainWindowE2e, ShortcutButtonTypesIntoTheApplicationInFront) {
    wchar_t log[MAX_PATH];
    GetTempPathW(MAX_PATH, log);
    wchar_t name[64];
    swprintf(name, 64, L"tq_mainbar_keys_%lu.log", GetCurrentProcessId());
    wcscat_s(log, name);
    e2e::InputTimeline timeline;
    timeline.Start();
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log, 10000);
    ASSERT_NE(targetWindow, nullptr);
    // The program dwell-clicks where the pointer rests, again and again from
    // whenever a busy machine lets its pointer engine start. A click on the
    // desktop brings the desktop to the front, and the desktop's thread may
    // take it after the test has put the target in front: the keys then went
    // to the desktop. So the pointer rests on the target's own client area
    // (away from its controls) before the program starts, and every click of
    // the program keeps the target in front.
    POINT rest = {450, 150};
    ClientToScreen(targetWindow, &rest);
    SetCursorPos(rest.x, rest.y);
    HWND main = Start(std::wstring(kBaseIni) + L"SUB_TYPE=-1\n" + TwentyShortcuts());
    ASSERT_NE(main, nullptr);
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 15000));

    // KEY1 is the custom shortcut S1 on key B (0x42). A busy machine takes
    // seconds from the button to the keys' arrival: the wait is long.
    const double posted = e2e::TargetLogClockMs();
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(1010, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(main, 1010)));
    bool typed = e2e::WaitUntil(
        [&] {
            bool down = false, up = false;
            for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log)) {
                if (m.name == "WM_KEYDOWN" && m.wParam == 0x42) down = true;
                if (m.name == "WM_KEYUP" && m.wParam == 0x42) up = true;
            }
            return down && up;
        },
        30000);
    if (!typed) {
        // Where the keys went: the window in front and what the target logged.
        std::wstring front = e2e::WindowClass(GetForegroundWindow());
        std::vector<e2e::TargetMessage> messages = e2e::ReadTargetLog(log);
        ADD_FAILURE() << "the target received B down and up; in front: " << std::string(front.begin(), front.end())
                      << "; the target " << targetWindow << "; " << e2e::DescribeInputTargets(tq_.Id())
                      << "; target messages: " << messages.size()
                      << " (ms from the button's command):" << e2e::DescribeTargetLog(messages, posted)
                      << "\nthe window in front, its focus and the pointer:" << timeline.Describe(posted);
    }
    target.Kill();
    CloseAndWait();
    DeleteFileW(log);
}

// Collapsed and expanded again, the bar puts its expand button back after the
// page's last column (or row), with the glyph that collapses it, and no
// shortcut or paging button lies under it.
TEST_F(MainWindowE2e, ExpandButtonGoesBackAfterThePageWhenTheBarExpands) {
    struct Row {
        const char* name;
        bool vertical;
        bool startCollapsed;
        int toggles;
    };
    const Row rows[] = {{"horizontal, from expanded", false, false, 2},
                        {"horizontal, from collapsed", false, true, 1},
                        {"vertical, from expanded", true, false, 2},
                        {"vertical, from collapsed", true, true, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wchar_t ini[96];
        swprintf(ini, 96, L"[SETTINGS]\nVERTICAL=%d\nCOLLAPSE=%d\n", row.vertical ? 1 : 0, row.startCollapsed ? 1 : 0);
        HWND main = Start(std::wstring(ini) + TwentyShortcuts());
        ASSERT_NE(main, nullptr);
        HWND expand = GetDlgItem(main, 1030);
        ASSERT_NE(expand, nullptr);
        const std::wstring collapsedGlyph = row.vertical ? L"\xE011" : L"\x276F";
        const std::wstring expandedGlyph = row.vertical ? L"\xE010" : L"\x276E";
        EXPECT_EQ(e2e::WindowText(expand), row.startCollapsed ? collapsedGlyph : expandedGlyph);
        bool collapsed = row.startCollapsed;
        for (int toggle = 0; toggle < row.toggles; ++toggle) {
            SendMessageW(main, WM_COMMAND, MAKEWPARAM(1030, BN_CLICKED), reinterpret_cast<LPARAM>(expand));
            collapsed = !collapsed;
            // The button takes its place and glyph when the resize has ended.
            const std::wstring glyph = collapsed ? collapsedGlyph : expandedGlyph;
            EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(expand) == glyph; }, 5000))
                << "toggle " << toggle + 1;
        }
        ASSERT_TRUE(e2e::WaitUntil([&] { return VisibleShortcutButtons(main) > 0; }, 5000)) << "expanded";
        RECT e = ChildRect(main, 1030);   // x, y, width, height
        RECT expandRect = {e.left, e.top, e.left + e.right, e.top + e.bottom};
        for (int id = 1010; id <= 1032; ++id) {
            HWND child = GetDlgItem(main, id);
            if (id == 1030 || !child || !IsWindowVisible(child)) continue;
            SCOPED_TRACE(id);
            RECT c = ChildRect(main, id);
            RECT childRect = {c.left, c.top, c.left + c.right, c.top + c.bottom};
            RECT overlap;
            EXPECT_FALSE(IntersectRect(&overlap, &childRect, &expandRect)) << "nothing under the expand button";
            if (row.vertical) {
                EXPECT_GE(expandRect.top, childRect.bottom) << "below every row";
            } else {
                EXPECT_GE(expandRect.left, childRect.right) << "right of every column";
            }
        }
        RECT client;
        GetClientRect(main, &client);
        if (row.vertical) {
            EXPECT_LE(expandRect.bottom, client.bottom) << "inside the bar";
        } else {
            EXPECT_LE(expandRect.right, client.right) << "inside the bar";
        }
        CloseAndWait();
    }
}

// Explorer restarting: the icon comes back and an always-on-top bar is put
// above the new taskbar again; in simple mode, whose bar is never shown, it
// stays hidden.
TEST_F(MainWindowE2e, ExplorerRestartShowsNoBarInSimpleMode) {
    struct Row {
        const char* name;
        const wchar_t* ini;
        bool shown;
    };
    const Row rows[] = {{"simple mode", L"[SETTINGS]\nSTARTUP_MODE=1\n", false}, {"bar", L"[SETTINGS]\n", true}};
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND main = StartAnyShown(row.ini);
        ASSERT_NE(main, nullptr);
        if (!row.shown) {
            ASSERT_NE(WindowHolding(2001), nullptr) << "the Pause window of simple mode";
        }
        EXPECT_EQ(e2e::WaitUntil([&] { return IsWindowVisible(main) != FALSE; }, row.shown ? 5000 : 300), row.shown);
        // The new taskbar does not know the icon.
        NOTIFYICONDATAW data = {};
        data.cbSize = sizeof(data);
        data.hWnd = main;
        data.uID = 1;
        EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
        SendMessageW(main, taskbarCreated, 0, 0);
        EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data)) << "the icon is there again";
        // The shows it asks for run after the message: a bar that shows is
        // waited for generously, one that must stay hidden is watched for 2 s.
        EXPECT_EQ(e2e::WaitUntil([&] { return IsWindowVisible(main) != FALSE; }, row.shown ? 15000 : 2000), row.shown);
        if (row.shown) {
            EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST) << "above the taskbar";
        }
        CloseAndWait();
    }
}

// Simple mode: its one button, "Pause" in a window of its own, shows that the
// program is paused by its pressed look (face and text swapped).
TEST_F(MainWindowE2e, SimpleModePauseButtonShowsThePause) {
    HWND main = StartAnyShown(L"[SETTINGS]\nSTARTUP_MODE=1\n");
    ASSERT_NE(main, nullptr);
    HWND window = WindowHolding(2001);
    ASSERT_NE(window, nullptr);
    HWND pause = GetDlgItem(window, 2001);
    EXPECT_EQ(e2e::WindowText(pause), L"Pause");
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    auto facePixel = [&] {
        POINT point = {8, 8};
        ClientToScreen(pause, &point);
        HDC screen = GetDC(nullptr);
        COLORREF color = GetPixel(screen, point.x, point.y);
        ReleaseDC(nullptr, screen);
        return color;
    };
    // The light scheme: a grey face, white text.
    ASSERT_TRUE(e2e::WaitUntil([&] { return facePixel() == 0xA2A2A2; }, 5000)) << std::hex << facePixel();
    PostMessageW(main, WM_COMMAND, 40009, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo (Paused)"; }, 5000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return facePixel() == 0xFFFFFF; }, 5000))
        << "pressed look while paused: " << std::hex << facePixel();
    EXPECT_TRUE(e2e::SaveScreenshot(ScreenshotPath(L"simple_mode_paused.png").c_str(), window));
    PostMessageW(main, WM_COMMAND, 40009, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return facePixel() == 0xA2A2A2; }, 5000)) << "normal look after resuming";
    CloseAndWait();
}

// Simple mode paused: its Pause window is built again when Explorer restarts
// or the text size changes; the program stays paused, and the new button
// shows it.
TEST_F(MainWindowE2e, SimpleModeStaysPausedWhenItsPauseWindowIsBuiltAgain) {
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    struct Row {
        const char* name;
        bool explorer;   // else a change of the text size
    };
    for (const Row& row : {Row{"Explorer restart", true}, Row{"text size change", false}}) {
        SCOPED_TRACE(row.name);
        HWND main = StartAnyShown(L"[SETTINGS]\nSTARTUP_MODE=1\n");
        ASSERT_NE(main, nullptr);
        HWND before = WindowHolding(2001);
        ASSERT_NE(before, nullptr);
        PostMessageW(main, WM_COMMAND, 40009, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo (Paused)"; }, 5000));
        ASSERT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"SETTINGS", L"PAUSED") == L"8"; }, 5000));
        if (row.explorer) {
            NOTIFYICONDATAW data = {};
            data.cbSize = sizeof(data);
            data.hWnd = main;
            data.uID = 1;
            Shell_NotifyIconW(NIM_DELETE, &data);
            SendMessageW(main, taskbarCreated, 0, 0);
        } else {
            SendMessageW(main, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, reinterpret_cast<LPARAM>(L"WindowMetrics"));
        }
        // The old window goes (a resume would come with its destruction, on
        // the same thread), a new one comes.
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(before); }, 5000));
        HWND window = WindowHolding(2001);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(e2e::WindowText(main), L"Tavimo (Paused)");
        EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"PAUSED"), L"8");
        HWND pause = GetDlgItem(window, 2001);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        InvalidateRect(pause, nullptr, FALSE);
        EXPECT_TRUE(e2e::WaitUntil([&] { return ScreenPixel(window, 2001, 8, 8) == 0xFFFFFF; }, 5000))
            << "pressed look: " << std::hex << ScreenPixel(window, 2001, 8, 8);
        CloseAndWait();
    }
}

// Profile buttons on the bar bear the profiles' names: the default profile's,
// a given name (with its "&" shown, not taken as a mnemonic), or "Profile N".
TEST_F(MainWindowE2e, ProfileButtonsBearTheProfileNames) {
    struct Profile {
        int number;
        const wchar_t* name;      // PROFILE_NAME of tq_N.ini, null: no file
        const wchar_t* caption;   // the button's text
    };
    const Profile profiles[] = {{0, nullptr, L"(Default profile)"},
                                {2, L"Work", L"Work"},
                                {3, nullptr, L"Profile 3"},
                                {4, L"R&D", L"R&&D"}};
    std::wstring shortcuts = L"[SHORTCUTS]\n";
    int n = 0;
    for (const Profile& profile : profiles) {
        shortcuts += L"KEY" + std::to_wstring(++n) + L"=0,4096," + std::to_wstring(profile.number) + L"\n";
        if (profile.name)
            WriteIni(user_ + L"tq_" + std::to_wstring(profile.number) + L".ini",
                     std::wstring(L"[SETTINGS]\nPROFILE_NAME=") + profile.name + L"\n");
    }
    HWND main = Start(L"[SETTINGS]\n" + shortcuts);
    ASSERT_NE(main, nullptr);
    for (size_t k = 0; k < sizeof(profiles) / sizeof(profiles[0]); ++k) {
        SCOPED_TRACE(profiles[k].number);
        HWND button = GetDlgItem(main, 1010 + static_cast<int>(k));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(e2e::WindowText(button), profiles[k].caption);
    }
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main, 1010))) << "the current profile's button";
    CloseAndWait();
    for (const Profile& profile : profiles)
        if (profile.name) DeleteFileW((user_ + L"tq_" + std::to_wstring(profile.number) + L".ini").c_str());
}

// A program icon is drawn on the button's face: after the scheme changed to
// Black on the Window page, the icon's transparent corner shows the new face,
// not a square of the old one.
TEST_F(MainWindowE2e, ProgramIconsFollowTheNewFaceAfterASchemeChange) {
    // The bar stays in place (the pixels are read on screen) and holds one
    // shortcut with the program's icon.
    const std::wstring ini = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\n"
                             L"[SHORTCUTS]\nCUSTOM1.NAME=Icon\nCUSTOM1.KEY=0,66\nCUSTOM1.ICON_PATH=" +
                             e2e::BinPath(L"tq.exe") + L"\nKEY1=131072,66\nKEY1.CUSTOM=1\n";
    HWND main = StartAnyShown(ini, L"/SETTINGS 10");
    ASSERT_NE(main, nullptr);
    // The radio button "Black" sits on the Window page inside the sheet.
    HWND black = nullptr;
    e2e::WaitUntil([&] { return (black = ControlOfProcess(1121, L"Button")) != nullptr; }, 10000);
    ASSERT_NE(black, nullptr) << "the settings sheet at the Window page";
    SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The icon's top-left pixel (24 x 24 at 4, 17 of the button) is transparent.
    auto iconCorner = [&] { return ScreenPixel(main, 1010, 4, 17); };
    ASSERT_TRUE(e2e::WaitUntil([&] { return iconCorner() == 0xA2A2A2; }, 5000)) << std::hex << iconCorner();
    SendMessageW(black, BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(GetParent(black), WM_COMMAND, MAKEWPARAM(1121, BN_CLICKED), reinterpret_cast<LPARAM>(black));
    ASSERT_TRUE(e2e::WaitUntil([&] { return ScreenPixel(main, 1004, 4, 4) == 0x333333; }, 5000))
        << "the dark face on the keyboard button";
    EXPECT_TRUE(e2e::WaitUntil([&] { return iconCorner() == 0x333333; }, 5000))
        << "the icon's corner: " << std::hex << iconCorner();
    EXPECT_TRUE(e2e::SaveScreenshot(ScreenshotPath(L"bar_icon_after_black.png").c_str(), main));
    CloseAndWait();
}

// Windows text size changed: the program takes the new scale (here the caption
// of a narrow bar no longer has room for the context-help button) and its
// buttons still draw their captions with the fonts made again.
TEST_F(MainWindowE2e, TextSizeChangeIsFollowed) {
    const wchar_t* key = L"Software\\Microsoft\\Accessibility";
    struct TextScale {
        const wchar_t* key;
        ~TextScale() { RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"TextScaleFactor"); }
    } restore{key};
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key, L"TextScaleFactor");
    // Only the click button and the expand button of a collapsed bar: 186
    // pixels, room for the help button at 100 % (1.1 buttons), not at 150 %
    // (1.6 buttons).
    HWND main = Start(L"[SETTINGS]\nCOLLAPSE=1\nSUB_TYPE=-1\nMAGNIFIER=-1\nKEYBOARD_TYPE=-1\n" + TwentyShortcuts(),
                      L"tq_hooked.exe");
    ASSERT_NE(main, nullptr);
    RECT client;
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 123 + 4 + 59);
    EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    // The caption, menu and tooltip fonts (heights in pixels, read inside the
    // program: fonts are its own handles).
    const UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    auto heights = [&](int shift) {
        return static_cast<int>(SendMessageW(main, setting, TEST_SETTING_READ, TEST_READ_FONT_HEIGHTS) >> shift & 0x3FF);
    };
    const int before[] = {heights(0), heights(10), heights(20)};
    for (int h : before) ASSERT_GT(h, 0);
    // Windows grows the message and menu fonts with the text size; Wine
    // keeps those metrics per process, so the program's own grow. Wine also
    // writes a change to a key of the session (Software\Wine\Temporary System
    // Parameters) that programs started later read: the session's metrics, as
    // this process still has them, go back there.
    struct Metrics {
        NONCLIENTMETRICSW session{sizeof(NONCLIENTMETRICSW)};
        bool read = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(session), &session, 0) != FALSE;
        ~Metrics() {
            if (read) SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof(session), &session, 0);
        }
    } metrics;
    ASSERT_TRUE(metrics.read);
    SendMessageW(main, setting, TEST_SETTING_MESSAGE_FONT_SCALE, 150);
    DWORD scale = 150;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"TextScaleFactor", REG_DWORD, &scale, sizeof(scale)),
              ERROR_SUCCESS);
    SendMessageW(main, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, reinterpret_cast<LPARAM>(L"WindowMetrics"));
    EXPECT_TRUE(e2e::WaitUntil([&] { return !(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_CONTEXTHELP); }, 5000));
    const char* names[] = {"click button", "menus", "click button's tooltip"};
    for (int i = 0; i < 3; ++i) {
        const int after = heights(10 * i);
        EXPECT_GE(after * 100, before[i] * 140) << names[i] << ": " << before[i] << " -> " << after;
        EXPECT_LE(after * 100, before[i] * 160) << names[i] << ": " << before[i] << " -> " << after;
    }
    // The click button's caption is still drawn (white ink on its face).
    SetWindowPos(main, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    InvalidateRect(GetDlgItem(main, 1001), nullptr, FALSE);
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            int ink = 0;
            for (int y = 90; y < 120; ++y)
                for (int x = 10; x < 113; x += 2) ink += ScreenPixel(main, 1001, x, y) == 0xFFFFFF;
            return ink > 20;
        },
        5000));
    CloseAndWait();
}

}  // namespace
