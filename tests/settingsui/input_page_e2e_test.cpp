// The Input page of the real program driven from outside: the trigger check
// boxes and what reaches the machine-wide mirror, the rows with a FreeTrack
// head tracker, the dwell click's "Advanced" dialog and what the program
// saves at exit, and the tracking status window opened by the main window's
// help button.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

using settings_test::ReadBytes;
using settings_test::ReadValue;

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

const wchar_t kIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nPAUSE_WHEN=0\nINPUT_METHOD=2\n";

struct PageSearch {
    int controlId;
    HWND page;
};
BOOL CALLBACK FindPageProc(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (e2e::WindowClass(child) == L"#32770" && IsWindowVisible(child) && GetDlgItem(child, search->controlId)) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}

class InputPageE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
        if (!opentrack_.empty()) {
            DeleteFileW((opentrack_ + L"\\opentrack.exe").c_str());
            RemoveDirectoryW(opentrack_.c_str());
        }
    }
    void Start(const std::wstring& ini, const wchar_t* arguments) {
        settings_test::WriteIni(user_ + L"tq.ini", ini);
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), arguments));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        ASSERT_NE(main_, nullptr);
        if (!arguments[0]) return;
        sheet_ = WaitDialog(L"Settings - Tavimo");
        ASSERT_NE(sheet_, nullptr);
    }
    HWND WaitDialog(const wchar_t* caption) {
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), caption);
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            20000);
        return dialog;
    }
    HWND Page(int controlId) {
        PageSearch search = {controlId, nullptr};
        e2e::WaitUntil(
            [&] {
                EnumChildWindows(sheet_, FindPageProc, reinterpret_cast<LPARAM>(&search));
                return search.page != nullptr;
            },
            10000);
        return search.page;
    }
    // A click on a check box: its state flips, then the page hears of it.
    static void Toggle(HWND page, int id) {
        HWND box = GetDlgItem(page, id);
        bool on = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
        SendMessageW(box, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
    }
    static bool Checked(HWND page, int id) { return SendDlgItemMessageW(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static bool Shown(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
    static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
    bool MirrorInputMethodBecomes(const wchar_t* value) {
        return e2e::WaitUntil([&] { return ReadValue(mirror_, L"SETTINGS", L"INPUT_METHOD") == value; }, 1000);
    }
    void Photograph(HWND window, const wchar_t* name) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Sleep(300);
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name + L".png").c_str(), window));
    }
    bool Exits() {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        DWORD code = 99;
        return tq_.WaitExit(15000, &code);
    }

    std::wstring user_, mirror_, opentrack_;
    e2e::Process tq_;
    HWND main_ = nullptr;
    HWND sheet_ = nullptr;
    // Without UI Automation the program would show its own box beside the page.
    UiaStandInRegistration automation_;
};

TEST_F(InputPageE2e, TriggersReachTheMirrorAndTheLastOneStays) {
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(L"Input method:", e2e::WindowText(GetDlgItem(page, 1136)));
    EXPECT_EQ(L"Click when you keep &gazing at the same place", e2e::WindowText(GetDlgItem(page, 1109)));
    EXPECT_EQ(L"Use &head tracking", e2e::WindowText(GetDlgItem(page, 1108)));
    EXPECT_EQ(L"Cali&bration...", e2e::WindowText(GetDlgItem(page, 1111)));
    EXPECT_EQ(L"E&ye used for gazing:", e2e::WindowText(GetDlgItem(page, 1153)));
    EXPECT_EQ(8, SendDlgItemMessageW(page, 1134, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(4, SendDlgItemMessageW(page, 1135, CB_GETCOUNT, 0, 0));
    EXPECT_TRUE(Checked(page, 1109));
    EXPECT_TRUE(Enabled(page, 1125));
    EXPECT_FALSE(Enabled(page, 1113)) << "eye close is off";
    EXPECT_FALSE(Shown(page, 1154)) << "no camera runs";
    ASSERT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"SETTINGS", L"INPUT_METHOD") == L"2"; }, 10000));
    Photograph(sheet_, L"input_page");

    // Dwell is the only trigger: it stays, and nothing is written.
    std::string before = ReadBytes(mirror_);
    Toggle(page, 1109);
    EXPECT_TRUE(Checked(page, 1109));
    EXPECT_EQ(before, ReadBytes(mirror_));

    Toggle(page, 1139);
    EXPECT_TRUE(MirrorInputMethodBecomes(L"6"));
    Toggle(page, 1110);
    EXPECT_TRUE(MirrorInputMethodBecomes(L"7"));
    EXPECT_TRUE(Enabled(page, 1113));
    Toggle(page, 1109);
    EXPECT_FALSE(Checked(page, 1109)) << "other triggers remain";
    EXPECT_TRUE(MirrorInputMethodBecomes(L"5"));
    EXPECT_FALSE(Enabled(page, 1125));
    Toggle(page, 1139);
    EXPECT_TRUE(MirrorInputMethodBecomes(L"1"));
    // Eye close is now the last one.
    before = ReadBytes(mirror_);
    Toggle(page, 1110);
    EXPECT_TRUE(Checked(page, 1110));
    EXPECT_EQ(before, ReadBytes(mirror_));
}

TEST_F(InputPageE2e, AFreeTrackHeadTrackerChecksTheHeadAndHidesTheEyeRow) {
    // The connect loop tries FreeTrack only when a publishing program is installed.
    wchar_t programFiles[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
    opentrack_ = std::wstring(programFiles) + L"\\opentrack";
    CreateDirectoryW(opentrack_.c_str(), nullptr);
    HANDLE file = CreateFileW((opentrack_ + L"\\opentrack.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    e2e::Process publisher;
    ASSERT_TRUE(publisher.Start(e2e::BinPath(L"tqftpub.exe"), L"0 0 TavimoTestInputPageFreeze"));
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"INPUT_METHOD=3\n", L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    // The page refreshes every 5 seconds and finds the head tracker.
    EXPECT_TRUE(e2e::WaitUntil([&] { return Checked(page, 1108) && !Shown(page, 1135); }, 30000));
    EXPECT_TRUE(Checked(page, 1108));
    EXPECT_FALSE(Enabled(page, 1108));
    EXPECT_FALSE(Shown(page, 1153));
    EXPECT_FALSE(Shown(page, 1135));
    EXPECT_FALSE(Enabled(page, 1110)) << "no eye data";
    EXPECT_FALSE(Checked(page, 1110));
    Photograph(sheet_, L"input_page_freetrack");
    // Eye close is unusable here, so dwell is the last usable trigger.
    Toggle(page, 1109);
    EXPECT_TRUE(Checked(page, 1109));
}

TEST_F(InputPageE2e, DwellDialogKeepsItsValueOnCancelAndSavesItToTheProfileOnly) {
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    auto open = [&] {
        PostMessageW(page, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1125)));
        return WaitDialog(L"Advanced - Tavimo");
    };
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(L"Input method:", e2e::WindowText(GetDlgItem(dialog, 1144)));
    EXPECT_EQ(L"Click when you keep gazing at the same place", e2e::WindowText(GetDlgItem(dialog, 1130)));
    EXPECT_EQ(L"C&hange action to no click after clicking", e2e::WindowText(GetDlgItem(dialog, 1108)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1134)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1135)));
    EXPECT_FALSE(Checked(dialog, 1108));
    Photograph(dialog, L"dwell_click_dialog");
    SendDlgItemMessageW(dialog, 1108, BM_SETCHECK, BST_CHECKED, 0);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(Checked(dialog, 1108)) << "Cancel keeps the value";
    SendDlgItemMessageW(dialog, 1108, BM_SETCHECK, BST_CHECKED, 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    ASSERT_TRUE(Exits());
    EXPECT_EQ(L"1", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"CHANGE_TO_NO_CLICK"));
    EXPECT_EQ(L"<absent>", ReadValue(mirror_, L"SETTINGS", L"CHANGE_TO_NO_CLICK"));
}

TEST_F(InputPageE2e, DwellDialogInSimpleModePausesAfterClicking) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"STARTUP_MODE=1\n", L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    PostMessageW(page, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1125)));
    HWND dialog = WaitDialog(L"Advanced - Tavimo");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(L"&Pause Tavimo after clicking", e2e::WindowText(GetDlgItem(dialog, 1108)));
}

// The help button: Wine starts no help mode for SC_CONTEXTHELP, so the test
// sends it and the capture change itself, with the primary button held over
// the main window's caption (pressed elsewhere, so no move loop starts).
TEST_F(InputPageE2e, TheHelpButtonOpensOneTrackingStatusWindow) {
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L""));
    RECT frame;
    GetWindowRect(main_, &frame);
    POINT caption = {-1, -1};
    for (LONG y = frame.top; y < frame.bottom && caption.x < 0; y += 2)
        for (LONG x = frame.left + 4; x < frame.right - 4 && caption.x < 0; x += 8)
            if (SendMessageW(main_, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCAPTION) caption = {x, y};
    ASSERT_GE(caption.x, 0) << "the main window has a caption";
    auto press = [&] {
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2);
        INPUT down = {};
        down.type = INPUT_MOUSE;
        down.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        SendInput(1, &down, sizeof down);
        e2e::WaitUntil([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }, 2000);
        SetCursorPos(caption.x, caption.y);
        SendMessageW(main_, WM_SYSCOMMAND, SC_CONTEXTHELP, MAKELPARAM(caption.x, caption.y));
        SendMessageW(main_, WM_CAPTURECHANGED, 0, 0);
        INPUT up = {};
        up.type = INPUT_MOUSE;
        up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &up, sizeof up);
    };
    press();
    HWND status = WaitDialog(L"Tracking status - Tavimo");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(L"Ver. 1.0", e2e::WindowText(GetDlgItem(status, 1188)));
    EXPECT_EQ(L"Tavimo:", e2e::WindowText(GetDlgItem(status, 1187)));
    EXPECT_EQ(L"Eye tracker:", e2e::WindowText(GetDlgItem(status, 1189)));
    // No tracker runs: the refresh fills every line within its first pass.
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(GetDlgItem(status, 1203)) == L"(Not tracked)"; }, 5000));
    EXPECT_EQ(L"(None)", e2e::WindowText(GetDlgItem(status, 1201)));
    Photograph(status, L"tracking_status");
    press();
    Sleep(500);
    EXPECT_EQ(1u, e2e::DialogBoxes(tq_.Id(), L"Tracking status - Tavimo").size()) << "a second open keeps one window";
    PostMessageW(status, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(status); }, 5000));
}

}  // namespace
