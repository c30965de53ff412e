// The command hot-key dialog of the real program, driven from outside: what
// it shows, when OK is offered, and what is registered with the system after
// OK — including a combination taken by another program between the choice
// and OK, which must leave the old hot key working.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n";

// Whether this process can take the combination now (given back at once).
bool CanRegister(UINT mods, UINT vk, DWORD* error = nullptr) {
    if (RegisterHotKey(nullptr, 0x3001, mods, vk)) {
        UnregisterHotKey(nullptr, 0x3001);
        return true;
    }
    if (error) *error = GetLastError();
    return false;
}

BOOL CALLBACK PrintWindowOf(HWND window, LPARAM pid) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(pid))
        if (IsWindowVisible(window))
            wprintf(L"window %ls \"%ls\" %ls\n", e2e::WindowClass(window).c_str(), e2e::WindowText(window).c_str(),
                    e2e::ChildTexts(window).c_str());
    return TRUE;
}

class HotkeyDialogE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = UserFolder();
        CreateDirectoryW(user_.c_str(), nullptr);
        settings_test::WriteIni(user_ + L"tq.ini", kIni);
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        UnregisterHotKey(nullptr, 0x3002);
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
    }
    HWND Open(int hotkey) {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_HOTKEY_DIALOG, hotkey);
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), L"Shortcut key - Tavimo");
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            15000);
        if (!dialog) EnumWindows(PrintWindowOf, static_cast<LPARAM>(tq_.Id()));
        return dialog;
    }
    static LRESULT SelectedData(HWND dialog, int id) {
        HWND combo = GetDlgItem(dialog, id);
        LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        return index < 0 ? -1 : SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    }
    // Selects the entry with the item data as a person would: the list then
    // reports the change to the dialog.
    static bool Choose(HWND dialog, int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data) continue;
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        }
        return false;
    }
    static bool OkEnabled(HWND dialog) { return IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE; }
    static bool Closes(HWND dialog, int button) {
        PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
        return e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000);
    }
    // Opens hot key 0 and confirms Ctrl+Alt+P.
    void HoldCtrlAltP() {
        HWND dialog = Open(0);
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL | MOD_ALT));
        ASSERT_TRUE(Choose(dialog, 1135, 'P'));
        ASSERT_TRUE(OkEnabled(dialog));
        ASSERT_TRUE(Closes(dialog, IDOK));
    }

    std::wstring user_;
    e2e::Process tq_;
    HWND main_ = nullptr;
};

TEST_F(HotkeyDialogE2e, PauseHotkeyShowsItsCombinationAndOkFollowsAvailability) {
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(L"Pause", e2e::WindowText(GetDlgItem(dialog, 1130)));
    EXPECT_EQ(16, SendMessageW(GetDlgItem(dialog, 1134), CB_GETCOUNT, 0, 0));
    EXPECT_EQ(5, SelectedData(dialog, 1134));    // Alt+Shift
    EXPECT_EQ(77, SelectedData(dialog, 1135));   // M
    EXPECT_TRUE(OkEnabled(dialog));
    ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL | MOD_SHIFT));
    ASSERT_TRUE(Choose(dialog, 1135, VK_CAPITAL));
    EXPECT_FALSE(OkEnabled(dialog));
    ASSERT_TRUE(Choose(dialog, 1134, MOD_SHIFT));
    EXPECT_TRUE(OkEnabled(dialog));
    // A combination this process holds is not offered.
    ASSERT_TRUE(RegisterHotKey(nullptr, 0x3002, MOD_CONTROL | MOD_ALT, 'W'));
    ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL | MOD_ALT));
    ASSERT_TRUE(Choose(dialog, 1135, 'W'));
    EXPECT_FALSE(OkEnabled(dialog));
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    ASSERT_TRUE(Choose(dialog, 1135, 'M'));
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(e2e::WaitScreenSettled(dialog)) << "the picture keeps changing";
    EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\hotkey_dialog.png").c_str(), dialog));
    EXPECT_TRUE(Closes(dialog, IDCANCEL));
}

TEST_F(HotkeyDialogE2e, ConfirmedCombinationIsHeldUntilNoneFreesIt) {
    ASSERT_TRUE(CanRegister(MOD_CONTROL | MOD_ALT, 'P'));
    HoldCtrlAltP();
    DWORD error = 0;
    EXPECT_FALSE(CanRegister(MOD_CONTROL | MOD_ALT, 'P', &error));
    EXPECT_EQ(1409u, error);
    // Cancel, and OK without a change, leave it as it is.
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(MOD_CONTROL | MOD_ALT, SelectedData(dialog, 1134));
    EXPECT_EQ('P', SelectedData(dialog, 1135));
    ASSERT_TRUE(Closes(dialog, IDCANCEL));
    dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Closes(dialog, IDOK));
    EXPECT_FALSE(CanRegister(MOD_CONTROL | MOD_ALT, 'P'));
    // (None) and (None) remove it.
    dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog, 1134, 0));
    ASSERT_TRUE(Choose(dialog, 1135, 0));
    EXPECT_TRUE(OkEnabled(dialog));
    ASSERT_TRUE(Closes(dialog, IDOK));
    EXPECT_TRUE(CanRegister(MOD_CONTROL | MOD_ALT, 'P'));
}

TEST_F(HotkeyDialogE2e, CombinationTakenBeforeOkShowsTheErrorAndKeepsTheOldKey) {
    HoldCtrlAltP();
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog, 1135, 'Q'));
    ASSERT_TRUE(OkEnabled(dialog));
    // Another program takes Ctrl+Alt+Q now.
    ASSERT_TRUE(RegisterHotKey(nullptr, 0x3002, MOD_CONTROL | MOD_ALT, 'Q'));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    // The program's start-up may show a box of its own with the same title
    // (no UI Automation here): the error box is the one with the system's text.
    const std::wstring refused = e2e::SystemMessage(1409);
    HWND box = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND candidate : e2e::ErrorBoxes(tq_.Id()))
                if (e2e::ChildTexts(candidate).find(refused) != std::wstring::npos) box = candidate;
            return box != nullptr;
        },
        15000))
        << "no box saying: " << std::string(refused.begin(), refused.end());
    EXPECT_TRUE(IsWindow(dialog));
    // The table still shows Ctrl+Alt+P, and it still works.
    DWORD error = 0;
    EXPECT_FALSE(CanRegister(MOD_CONTROL | MOD_ALT, 'P', &error));
    EXPECT_EQ(1409u, error);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, 10000));
    // The dialog stays open for another choice, and Cancel then closes it.
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_TRUE(Closes(dialog, IDCANCEL));
}

}  // namespace
