// The key dialog of a controller input in the real program, driven from
// outside: further key rows come and go, and OK writes the settings mirror.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n";

class KeyDialogE2e : public testing::Test {
protected:
    void Start(const std::wstring& ini) {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
        DeleteFileW(mirror_.c_str());
        settings_test::WriteIni(user_ + L"tq.ini", ini);
        tq_ = e2e::Process();
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        if (user_.empty()) return;
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
    }
    HWND Open(int input) {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_KEY_DIALOG, input);
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), L"Controller - Tavimo");
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            15000);
        return dialog;
    }
    static LRESULT SelectedData(HWND dialog, int id) {
        HWND combo = GetDlgItem(dialog, id);
        LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
        return index < 0 ? -1 : SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    }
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
    static void Click(HWND dialog, int id) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != FALSE; }
    static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }
    static bool Closes(HWND dialog, int button) {
        PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(button), 0);
        return e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000);
    }

    // The key of button 1 stored in the settings mirror ("<absent>" for none).
    std::wstring StoredKeys() const { return settings_test::ReadValue(mirror_, L"JOY_KEYS", L"BUTTON1.KEY"); }

    std::wstring user_, mirror_;
    e2e::Process tq_;
    HWND main_ = nullptr;
};

TEST_F(KeyDialogE2e, FurtherRowsAndOkWriteTheMirror) {
    ASSERT_NO_FATAL_FAILURE(Start(kIni));
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(L"Button 1", e2e::WindowText(GetDlgItem(dialog, 1130)));
    EXPECT_EQ(16, SendMessageW(GetDlgItem(dialog, 1134), CB_GETCOUNT, 0, 0));
    EXPECT_FALSE(Enabled(dialog, IDOK));   // no key chosen yet
    // The key chosen from outside through tqprobe: its posted selection
    // change enables OK.
    DWORD code = 99;
    std::string items = e2e::Probe(L"combo " + e2e::HandleText(GetDlgItem(dialog, 1135)), &code);
    EXPECT_EQ(0u, code);
    size_t line = items.find(" 65 \"");   // item data 'A'
    ASSERT_NE(std::string::npos, line) << items;
    size_t start = items.rfind('\n', line);
    start = start == std::string::npos ? 0 : start + 1;
    int index = atoi(items.c_str() + start + 1);
    e2e::Probe(L"comboselect " + e2e::HandleText(GetDlgItem(dialog, 1135)) + L" " + std::to_wstring(index), &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ('A', SelectedData(dialog, 1135));
    EXPECT_TRUE(e2e::WaitUntil([&] { return Enabled(dialog, IDOK); }, 10000));
    RECT before;
    GetWindowRect(GetDlgItem(dialog, IDOK), &before);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Enabled(dialog, 1114)) << i;
        Click(dialog, 1114);
    }
    EXPECT_FALSE(Enabled(dialog, 1114));   // three further rows at most
    EXPECT_TRUE(Visible(dialog, 1165));
    RECT after;
    GetWindowRect(GetDlgItem(dialog, IDOK), &after);
    EXPECT_GT(after.top, before.top);      // OK moved below the new rows
    ASSERT_TRUE(Choose(dialog, 1163, 'B'));
    ASSERT_TRUE(Choose(dialog, 1164, 'A'));   // repeats the main key: dropped on OK
    ASSERT_TRUE(Choose(dialog, 1165, 'C'));
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    EXPECT_TRUE(e2e::WaitScreenSettled(dialog)) << "the picture keeps changing";
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\key_dialog_rows.png").c_str(), dialog));
    // Deleting the first further row moves the later keys up.
    Click(dialog, 1125);
    EXPECT_EQ('A', SelectedData(dialog, 1163));
    EXPECT_EQ('C', SelectedData(dialog, 1164));
    EXPECT_FALSE(Visible(dialog, 1165));
    EXPECT_TRUE(Enabled(dialog, 1114));
    ASSERT_TRUE(Closes(dialog, IDOK));
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(mirror_.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000));
    EXPECT_EQ(L"0,65,67", settings_test::ReadValue(mirror_, L"JOY_KEYS", L"BUTTON1.KEY"));
    std::wstring types = settings_test::ReadValue(mirror_, L"SETTINGS", L"JOY_INPUT_TYPE");
    EXPECT_EQ(0u, types.find(L"-3,")) << types;
    // The same keys confirmed again write nothing.
    ASSERT_TRUE(DeleteFileW(mirror_.c_str()));
    dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ('A', SelectedData(dialog, 1135));
    EXPECT_EQ('C', SelectedData(dialog, 1163));
    EXPECT_TRUE(Visible(dialog, 1163));
    EXPECT_FALSE(Visible(dialog, 1164));
    ASSERT_TRUE(Closes(dialog, IDOK));
    Sleep(500);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(mirror_.c_str()));
}

// Moving the focus onto OK or Cancel (Tab, or a press on OK dragged off it
// before the release) neither stores the key nor closes the dialog: only a
// click does. Cancel's click closes it and stores nothing.
TEST_F(KeyDialogE2e, FocusOnOkOrCancelNeitherStoresNorCloses) {
    ASSERT_NO_FATAL_FAILURE(Start(kIni));
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog, 1135, 'A'));
    ASSERT_TRUE(Enabled(dialog, IDOK));
    HWND ok = GetDlgItem(dialog, IDOK), cancel = GetDlgItem(dialog, IDCANCEL);
    const struct {
        const char* name;
        HWND target;      // the focus goes there
        bool pressOnly;   // by a press on it, released outside
    } moves[] = {
        {"Tab onto OK", ok, false},
        {"Tab onto Cancel", cancel, false},
        {"press on OK dragged off", ok, true},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.name);
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 1134)), TRUE);
        if (move.pressOnly) {
            SendMessageW(move.target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
            SendMessageW(move.target, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-40, -40));
            SendMessageW(move.target, WM_LBUTTONUP, 0, MAKELPARAM(-40, -40));
        } else {
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(move.target), TRUE);
        }
        // The focus notification is handled within the sends above.
        EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog));
        EXPECT_EQ(L"<absent>", StoredKeys());
    }
    ASSERT_TRUE(Closes(dialog, IDCANCEL));
    EXPECT_EQ(L"<absent>", StoredKeys());
    dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(-1, SelectedData(dialog, 1135)) << "no key was stored";
    ASSERT_TRUE(Closes(dialog, IDCANCEL));
}

// A stored binding with three further keys opens with its three rows shown
// and Add disabled; with one further key Add is offered.
TEST_F(KeyDialogE2e, AddIsOfferedOnlyWhileARowIsLeft) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) +
                                  L"JOY_INPUT_TYPE=-3,-3\n[JOY_KEYS]\nBUTTON1.KEY=0,65,66,67,68\nBUTTON2.KEY=0,65,66\n"));
    const struct {
        int input;
        bool add;
        int rows;   // further rows shown
    } cases[] = {{0, false, 3}, {1, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.input + 1);
        HWND dialog = Open(c.input);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ('A', SelectedData(dialog, 1135));
        int rows = 0;
        for (int id : {1163, 1164, 1165}) rows += Visible(dialog, id) ? 1 : 0;
        EXPECT_EQ(c.rows, rows);
        EXPECT_EQ(c.add, Enabled(dialog, 1114));
        ASSERT_TRUE(Closes(dialog, IDCANCEL));
    }
}

// The dialog opened for an input that does something other than press keys
// (a program command, a controller output) starts with no key chosen and OK
// disabled: OK then changes nothing; a key chosen for it becomes its binding.
// An input that presses keys shows them.
TEST_F(KeyDialogE2e, AnInputOfAnotherKindOpensWithoutKeys) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"JOY_INPUT_TYPE=-5,-4,-3\n[JOY_KEYS]\nBUTTON1.KEY=65536,69\n"
                                                       L"BUTTON2.VJOY=257\nBUTTON3.KEY=2,65\n"));
    const struct {
        const char* name;
        int input;
        LRESULT mods, key;   // shown; -1: no key
    } cases[] = {
        {"program command", 0, 0, -1},
        {"controller output", 1, 0, -1},
        {"Ctrl+A", 2, MOD_CONTROL, 'A'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(mirror_.c_str());
        HWND dialog = Open(c.input);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(c.mods, SelectedData(dialog, 1134));
        EXPECT_EQ(c.key, SelectedData(dialog, 1135));
        for (int id : {1163, 1164, 1165}) EXPECT_FALSE(Visible(dialog, id)) << id;
        EXPECT_EQ(c.key >= 0, IsWindowEnabled(GetDlgItem(dialog, IDOK)) != FALSE) << "OK waits for a key";
        ASSERT_TRUE(Closes(dialog, IDOK));
        Sleep(500);
        EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(mirror_.c_str())) << "nothing changed, nothing written";
    }
    // A key chosen for the program command's input replaces the command.
    HWND dialog = Open(0);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(Choose(dialog, 1135, 'B'));
    ASSERT_TRUE(Closes(dialog, IDOK));
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(mirror_.c_str()) != INVALID_FILE_ATTRIBUTES; }, 10000));
    EXPECT_EQ(L"0,66", StoredKeys());
    std::wstring types = settings_test::ReadValue(mirror_, L"SETTINGS", L"JOY_INPUT_TYPE");
    EXPECT_EQ(0u, types.find(L"-3,-4,-3")) << std::string(types.begin(), types.end());
}

}  // namespace
