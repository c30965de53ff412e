// The real program (its test build) with a shortcut button's menu open while
// another thread performs a program command, as a voice command or a
// controller button does: the item then chosen still acts for that button.
// With no menu open, such a command acts for the bar, whichever menu was
// dismissed last.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <prsht.h>
#include <shlobj.h>
#include <string>

namespace {

// The fifth shortcut button of the bar (button slot 15): "Cut" by default.
constexpr int kButtonId = 1014;

std::wstring SettingsFile(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\tq.ini";
}

HWND FindChild(HWND parent, int id) {
    struct Search {
        int id;
        HWND found;
        static BOOL CALLBACK Visit(HWND child, LPARAM data) {
            auto* search = reinterpret_cast<Search*>(data);
            if (GetDlgCtrlID(child) != search->id) return TRUE;
            search->found = child;
            return FALSE;
        }
    } search = {id, nullptr};
    EnumChildWindows(parent, Search::Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Alive(HWND window) {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &answer) != 0;
}

class CommandSourceE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tq.exe");
        // The program's default settings.
        DeleteFileW(SettingsFile(CSIDL_APPDATA).c_str());
        DeleteFileW(SettingsFile(CSIDL_COMMON_APPDATA).c_str());
        message_ = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW(SettingsFile(CSIDL_APPDATA).c_str());
    }
    // Starts the program, opens the button's menu and has another thread
    // run "Scroll" while it is open; the menu window, or null.
    HWND OpenMenuAndCommandElsewhere() {
        // The program dwell-clicks where the pointer rests, and a click
        // anywhere closes an open menu. The pointer rests on a blank spot of
        // the desktop, away from the bar (whose buttons a test before may
        // have left it on), while the program starts; then the program is
        // stopped (its Stop command), as a user who works with the keys may
        // stop it, before the menu opens: a click it was already firing as
        // the stop came lands long before the menu opens.
        SetCursorPos(1000, 900);
        if (!tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L"")) return nullptr;
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 30000);
        if (!main_) return nullptr;
        HWND button = nullptr;
        e2e::WaitUntil([&] { return (button = FindChild(main_, kButtonId)) != nullptr; }, 20000);
        if (!button) return nullptr;
        SendMessageW(main_, WM_COMMAND, 40009, 0);
        if (!e2e::WaitUntil([&] { return (Read(TEST_READ_PAUSE_FLAGS) & 0x8) != 0; }, 20000)) return nullptr;
        PostMessageW(button, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
        HWND menu = e2e::WaitTopWindow(L"#32768", tq_.Id(), true, 20000);
        if (!menu) return nullptr;
        SendMessageW(main_, message_, TEST_SETTING_COMMAND_OFF_THREAD, 395);
        if (!e2e::WaitUntil([&] { return Read(TEST_READ_OFF_THREAD_COMMANDS) == 1; }, 20000)) return nullptr;
        return menu;
    }
    LRESULT Read(TestReading what) { return SendMessageW(main_, message_, TEST_SETTING_READ, what); }
    // The open settings sheet of the program, or null.
    HWND Sheet() {
        for (HWND box : e2e::DialogBoxes(tq_.Id()))
            if (SendMessageW(box, PSM_GETCURRENTPAGEHWND, 0, 0)) return box;
        return nullptr;
    }
    // Chooses the menu's first (Down) or last (Up) item.
    static void Choose(HWND menu, WPARAM key) {
        for (WPARAM vk : {key, static_cast<WPARAM>(VK_RETURN)}) {
            PostMessageW(menu, WM_KEYDOWN, vk, 0);
            PostMessageW(menu, WM_KEYUP, vk, 0xC0000000);
        }
    }

    e2e::Process tq_;
    HWND main_ = nullptr;
    UINT message_ = 0;
};

// The button menu's "Hide" (the menu's last item) removes the button; before,
// the command on the other thread made it close the whole program.
TEST_F(CommandSourceE2e, HideAfterACommandElsewhereRemovesTheButton) {
    UiaStandInRegistration automation;
    HWND menu = OpenMenuAndCommandElsewhere();
    ASSERT_NE(menu, nullptr);
    HWND button = FindChild(main_, kButtonId);
    Choose(menu, VK_UP);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(button) || !IsWindowVisible(button) || !tq_.Running(); }, 20000));
    EXPECT_TRUE(Alive(main_)) << "the program is still running";
    EXPECT_TRUE(tq_.Running());
    EXPECT_EQ(FindChild(main_, kButtonId), nullptr) << "the button is gone from the bar";
    PostMessageW(main_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq_.WaitExit(20000));
}

// The button menu's "Settings" (its first item) opens the Shortcuts page, as
// it does for a shortcut button; before, it opened the sheet's usual page.
TEST_F(CommandSourceE2e, SettingsAfterACommandElsewhereOpensTheShortcutsPage) {
    UiaStandInRegistration automation;
    HWND menu = OpenMenuAndCommandElsewhere();
    ASSERT_NE(menu, nullptr);
    Choose(menu, VK_DOWN);
    HWND sheet = nullptr, page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND box : e2e::DialogBoxes(tq_.Id()))
                if ((page = reinterpret_cast<HWND>(SendMessageW(box, PSM_GETCURRENTPAGEHWND, 0, 0))) != nullptr) {
                    sheet = box;
                    return true;
                }
            return false;
        },
        20000));
    // The Shortcuts page is the sheet's tenth page.
    EXPECT_EQ(SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page), 0), 9);
    EXPECT_TRUE(Alive(main_));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq_.WaitExit(20000));
}

// A separate window's menu dismissed, then "Settings" said by a voice command
// or a controller button (another thread): the sheet opens beside the bar, as
// for any command from no menu, not beside the window whose menu was last.
TEST_F(CommandSourceE2e, SettingsFromElsewhereAfterASeparateWindowsMenuOpensBesideTheBar) {
    UiaStandInRegistration automation;
    // The bar at the top left; custom shortcut 1 in separate window 1, wider
    // than high, at 700,300 (a sheet beside it would lie below 400).
    const std::wstring file = SettingsFile(CSIDL_APPDATA);
    CreateDirectoryW(file.substr(0, file.rfind(L'\\')).c_str(), nullptr);
    settings_test::WriteIni(file,
                            L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\n"
                            L"[SHORTCUTS]\nCUSTOM1.NAME=S1\nCUSTOM1.KEY=0,66\nSEPARATE1.KEY=131072,66\n"
                            L"SEPARATE1.CUSTOM=1\nSEPARATE1.X=700\nSEPARATE1.Y=300\nSEPARATE1.WIDTH=200\n"
                            L"SEPARATE1.HEIGHT=100\n");
    SetCursorPos(1000, 900);
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
    main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 30000);
    ASSERT_NE(main_, nullptr);
    HWND separate = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == tq_.Id() && IsWindowVisible(w) && GetDlgItem(w, 2001)) return (separate = w) != nullptr;
            }
            return false;
        },
        20000));
    // Stopped, so that no dwell click closes the menu (see above).
    SendMessageW(main_, WM_COMMAND, 40009, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return (Read(TEST_READ_PAUSE_FLAGS) & 0x8) != 0; }, 20000));
    PostMessageW(separate, WM_NCRBUTTONUP, HTCAPTION, MAKELPARAM(750, 310));
    HWND menu = e2e::WaitTopWindow(L"#32768", tq_.Id(), true, 20000);
    ASSERT_NE(menu, nullptr);
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageW(menu, WM_KEYUP, VK_ESCAPE, 0xC0000000);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(menu); }, 20000));
    SendMessageW(main_, message_, TEST_SETTING_COMMAND_OFF_THREAD, 304);
    HWND sheet = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (sheet = Sheet()) != nullptr && IsWindowVisible(sheet); }, 20000));
    RECT bar, window, placed;
    ASSERT_TRUE(GetWindowRect(main_, &bar));
    ASSERT_TRUE(GetWindowRect(separate, &window));
    // Below the bar (12 pixels from it less the invisible frame), or level
    // with it where it does not fit below.
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return GetWindowRect(sheet, &placed) && placed.top >= bar.top && placed.top <= bar.bottom + 12; },
        5000))
        << "the sheet's top " << placed.top << ", the bar's bottom " << bar.bottom << ", the separate window's "
        << window.bottom;
    EXPECT_TRUE(Alive(main_));
    PostMessageW(main_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq_.WaitExit(20000));
}

}  // namespace
