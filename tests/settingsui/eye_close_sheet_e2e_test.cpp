// The eye-close "Advanced" sheet in the real program, opened by the test
// build's seam and driven from outside: the Action page's items and rows, the
// key dialog, the Speed page and Apply, then EYE_CLOSE in tq.ini at exit.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

const wchar_t kIni[] =
    L"[SETTINGS]\nINPUT_LIST=0,1,2\nINPUT_METHOD=1\nEYE_TO_USE=1\n"
    L"[EYE_CLOSE]\nINPUT_SPEED=3\n";

class EyeCloseSheetE2e : public testing::Test {
protected:
    virtual const wchar_t* Ini() const { return kIni; }
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
        DeleteFileW(mirror_.c_str());
        settings_test::WriteIni(user_ + L"tq.ini", Ini());
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
    }
    HWND Open() {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_EYE_CLOSE_SHEET, 0);
        return WaitDialog(L"Advanced - Tavimo");
    }
    HWND WaitDialog(const wchar_t* title) {
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), title);
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            15000);
        return dialog;
    }
    // The page whose template has the control.
    static HWND PageWith(HWND sheet, int id) {
        for (int i = 0; i < 2; ++i) {
            HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, static_cast<WPARAM>(i), 0));
            if (page && GetDlgItem(page, id)) return page;
        }
        return nullptr;
    }
    // Picks an item that opens a dialog: the page answers after the dialog.
    static void PostChoose(HWND dialog, int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
                return;
            }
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
    // Apply, then the sheet and the program closed: the settings file as
    // the program left it.
    std::wstring ApplyAndExit(HWND sheet) {
        Click(sheet, 12321);
        EXPECT_TRUE(Closes(sheet, IDCANCEL));
        PostMessageW(main_, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq_.WaitExit(15000, &code));
        return user_ + L"tq.ini";
    }

    UiaStandInRegistration automation_;   // no box about UI Automation at start
    std::wstring user_, mirror_;
    e2e::Process tq_;
    HWND main_ = nullptr;
};

TEST_F(EyeCloseSheetE2e, ActionItemsKeyDialogAndApplyWriteEyeClose) {
    HWND sheet = Open();
    if (!sheet) {
        // Which windows the program shows instead.
        EnumWindows(
            [](HWND window, LPARAM pid) -> BOOL {
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner == static_cast<DWORD>(pid))
                    EnumChildWindows(
                        window,
                        [](HWND child, LPARAM) -> BOOL {
                            printf("  child %ls\n", e2e::WindowText(child).c_str());
                            return TRUE;
                        },
                        0);
                if (owner == static_cast<DWORD>(pid))
                    printf("window %ls [%ls] visible %d\n", e2e::WindowText(window).c_str(),
                           e2e::WindowClass(window).c_str(), IsWindowVisible(window));
                return TRUE;
            },
            static_cast<LPARAM>(tq_.Id()));
    }
    ASSERT_NE(sheet, nullptr);
    HWND page = PageWith(sheet, 1108);
    ASSERT_NE(page, nullptr);
    // One eye chosen: one row, its items in order.
    std::vector<LRESULT> items;
    HWND combo = GetDlgItem(page, 1134);
    for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i)
        items.push_back(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    const std::vector<LRESULT> head = {254, 0, 1, 2, 3, 7, 6, 8, 9};
    ASSERT_GE(items.size(), head.size() + 2);
    EXPECT_EQ(std::vector<LRESULT>(items.begin(), items.begin() + 9), head);
    EXPECT_EQ(items.back() == 224 ? items[items.size() - 2] : items.back(), 240);
    EXPECT_EQ(L"Ac&tion:", e2e::WindowText(GetDlgItem(page, 1131)));
    EXPECT_EQ(254, SelectedData(page, 1134));
    EXPECT_FALSE(Visible(page, 1135));
    EXPECT_TRUE(Visible(page, 1108));   // every row on "Default"
    EXPECT_FALSE(Visible(page, IDOK));
    std::wstring shots = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(shots.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((shots + L"\\eye_close_sheet.png").c_str(), sheet));
    ASSERT_TRUE(Choose(page, 1134, 3));
    EXPECT_FALSE(Visible(page, 1108));

    // The key dialog: Cancel keeps the item; no key gives the default.
    PostChoose(page, 1134, 240);
    HWND keys = WaitDialog(L"Action - Tavimo");
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(Closes(keys, IDCANCEL));
    EXPECT_TRUE(e2e::WaitUntil([&] { return SelectedData(page, 1134) == 3; }, 5000));
    PostChoose(page, 1134, 240);
    keys = WaitDialog(L"Action - Tavimo");
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(Closes(keys, IDOK));
    EXPECT_TRUE(e2e::WaitUntil([&] { return SelectedData(page, 1134) == 254; }, 5000));
    ASSERT_TRUE(Choose(page, 1134, 3));

    // Speed: "Default" stores 0.
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    HWND speed = PageWith(sheet, 1121);
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(speed, 1121));
    EXPECT_EQ(3, SendDlgItemMessageW(speed, 1102, TBM_GETPOS, 0, 0));
    CheckRadioButton(speed, 1120, 1121, 1120);
    Click(speed, 1120);

    const std::wstring ini = ApplyAndExit(sheet);
    EXPECT_EQ(L"3,3", settings_test::ReadValue(ini, L"EYE_CLOSE", L"INPUT_TYPE"));   // one row copied to both
    EXPECT_EQ(L"<absent>", settings_test::ReadValue(ini, L"EYE_CLOSE", L"INPUT_SPEED"));   // "Default"
}

// A tick in "Change action to no click after clicking" outlives the changes
// of the selection that show the box again, and Apply stores it.
TEST_F(EyeCloseSheetE2e, NoClickTickOutlivesSelectionChanges) {
    HWND sheet = Open();
    ASSERT_NE(sheet, nullptr);
    HWND page = PageWith(sheet, 1108);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Visible(page, 1108));
    CheckDlgButton(page, 1108, BST_CHECKED);
    Click(page, 1108);
    PostChoose(page, 1134, 240);   // "Select a key..." cancelled: back at "Default"
    HWND keys = WaitDialog(L"Action - Tavimo");
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(Closes(keys, IDCANCEL));
    EXPECT_TRUE(e2e::WaitUntil([&] { return SelectedData(page, 1134) == 254; }, 5000));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(page, 1108)) << "after the key dialog";
    ASSERT_TRUE(Choose(page, 1134, 3));
    ASSERT_TRUE(Choose(page, 1134, 254));
    EXPECT_TRUE(Visible(page, 1108));
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(page, 1108)) << "off \"Default\" and back";
    const std::wstring ini = ApplyAndExit(sheet);
    EXPECT_EQ(L"1", settings_test::ReadValue(ini, L"EYE_CLOSE", L"CHANGE_TO_NO_CLICK"));
}

// Both eyes: the left presses Ctrl+C, the right moves a controller axis.
const wchar_t kBindingsIni[] =
    L"[SETTINGS]\nINPUT_LIST=0,1,2\nINPUT_METHOD=1\nEYE_TO_USE=3\n"
    L"[EYE_CLOSE]\nINPUT_TYPE=-3,-4\nLEFT.KEY=2,67\nRIGHT.VJOY=3|20000,257,X\n";

class EyeCloseSheetBindingsE2e : public EyeCloseSheetE2e {
protected:
    const wchar_t* Ini() const override { return kBindingsIni; }
};

// The key dialog confirmed with no key empties the record: the item of the
// key or output it had goes with it, so that no action that presses nothing
// can be chosen and stored. The controller row is emptied through the key
// dialog as well (its own dialog is offered only with a controller driver);
// the page takes either dialog's answer in one place.
TEST_F(EyeCloseSheetBindingsE2e, EmptiedActionLeavesNoItemBehind) {
    HWND sheet = Open();
    ASSERT_NE(sheet, nullptr);
    HWND page = PageWith(sheet, 1108);
    ASSERT_NE(page, nullptr);
    const struct {
        int combo;
        LRESULT item;
    } rows[] = {{1134, 253}, {1135, 252}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.combo);
        ASSERT_EQ(row.item, SelectedData(page, row.combo));
        PostChoose(page, row.combo, 240);
        HWND keys = WaitDialog(L"Action - Tavimo");
        ASSERT_NE(keys, nullptr);
        SendDlgItemMessageW(keys, 1135, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        EXPECT_TRUE(Closes(keys, IDOK));
        EXPECT_TRUE(e2e::WaitUntil([&] { return SelectedData(page, row.combo) == 254; }, 5000));
        EXPECT_FALSE(Choose(page, row.combo, row.item)) << "the emptied action is still offered";
    }
    const std::wstring ini = ApplyAndExit(sheet);
    EXPECT_EQ(L"-2,-2", settings_test::ReadValue(ini, L"EYE_CLOSE", L"INPUT_TYPE"));
}

// The rows per eye selection: one "Action" row for 0 and 1 (the first), for 2
// the second alone, for 3 both, labelled by eye.
TEST_F(EyeCloseSheetE2e, RowsPerEyeToUse) {
    struct Row {
        int eyeToUse;
        bool first, second;
        const wchar_t* firstLabel;
        const wchar_t* secondLabel;
    };
    const Row rows[] = {
        {0, true, false, L"Ac&tion:", L"Ac&tion:"},
        {2, false, true, L"Ac&tion:", L"Ac&tion:"},
        {3, true, true, L"&Left eye:", L"&Right eye:"},
    };
    const UINT message = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.eyeToUse);
        DWORD_PTR answer = 0;
        ASSERT_TRUE(SendMessageTimeoutW(main_, message, TEST_SETTING_EYE_TO_USE, row.eyeToUse, SMTO_ABORTIFHUNG, 5000,
                                        &answer));
        HWND sheet = Open();
        ASSERT_NE(sheet, nullptr);
        HWND page = PageWith(sheet, 1108);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Visible(page, 1131), row.first);
        EXPECT_EQ(Visible(page, 1134), row.first);
        EXPECT_EQ(Visible(page, 1132), row.second);
        EXPECT_EQ(Visible(page, 1135), row.second);
        EXPECT_EQ(e2e::WindowText(GetDlgItem(page, 1131)), row.firstLabel);
        EXPECT_EQ(e2e::WindowText(GetDlgItem(page, 1132)), row.secondLabel);
        // Every shown row on "Default": the no-click box is offered.
        EXPECT_TRUE(Visible(page, 1108));
        if (row.second) {
            ASSERT_TRUE(Choose(page, 1135, 1));
            EXPECT_FALSE(Visible(page, 1108)) << "a row off \"Default\" hides it";
        }
        ASSERT_TRUE(Closes(sheet, IDCANCEL));
    }
}

}  // namespace
