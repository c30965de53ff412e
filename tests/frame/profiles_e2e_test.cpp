// Profiles with the real program: a second start with "/PROFILE N" switches
// the running instance (it restarts as a new process on tq_N.ini), a first
// start with it starts on that profile, the Profile page makes, copies,
// renames and deletes profile files, and a restart whose launch fails puts
// everything back.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

const wchar_t kBase[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\n";

std::wstring ReadValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    wchar_t value[256];
    GetPrivateProfileStringW(section, key, L"<none>", value, 256, file.c_str());
    return value;
}

bool StartsWithBom(const std::wstring& file) {
    std::ifstream in(file.c_str(), std::ios::binary);
    unsigned char bytes[2] = {};
    in.read(reinterpret_cast<char*>(bytes), 2);
    return in.gcount() == 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
}

DWORD WindowPid(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

// The main window of any process but the given one.
HWND OtherMainWindow(DWORD notPid) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"Tavimo", nullptr); w; w = FindWindowExW(nullptr, w, L"Tavimo", nullptr))
        if (WindowPid(w) != notPid && IsWindowVisible(w)) return w;
    return nullptr;
}

class ProfilesE2e : public testing::Test {
protected:
    void SetUp() override {
        KillAll();
        user_ = UserFolder();
        CreateDirectoryW(user_.c_str(), nullptr);
        RemoveFiles();
    }
    void TearDown() override {
        KillAll();
        RemoveFiles();
    }
    static void KillAll() {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
    void RemoveFiles() {
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW((user_ + L"tq*.ini").c_str(), &entry);
        if (find == INVALID_HANDLE_VALUE) return;
        do {
            std::wstring path = user_ + entry.cFileName;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    std::wstring File(const wchar_t* name) { return user_ + name; }
    HWND Start(e2e::Process& process, const wchar_t* arguments = L"", const wchar_t* exe = L"tq.exe") {
        if (!process.Start(e2e::BinPath(exe), arguments)) return nullptr;
        return e2e::WaitTopWindow(L"Tavimo", process.Id(), true, 20000);
    }
    static RECT Rect(HWND window) {
        RECT rect = {};
        GetWindowRect(window, &rect);
        return rect;
    }
    // Closes a main window of a process not started by the test and waits
    // until that process has ended.
    static bool CloseOther(HWND window) {
        DWORD pid = WindowPid(window);
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        PostMessageW(window, WM_CLOSE, 0, 0);
        bool ended = process && WaitForSingleObject(process, 15000) == WAIT_OBJECT_0;
        if (process) CloseHandle(process);
        return ended;
    }

    std::wstring user_;
    UiaStandInRegistration registration_;
};

TEST_F(ProfilesE2e, SecondStartSwitchesTheRunningInstanceToTheProfile) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    settings_test::WriteIni(File(L"tq_3.ini"),
                            L"[SETTINGS]\nPROFILE_NAME=\"Three\"\nAUTO_HIDE=0\nWINDOW_X=300\nWINDOW_Y=200\nTRANSPARENT=0\n");
    e2e::Process first;
    HWND window = Start(first);
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(Rect(window).top, 60, 2) << "profile 0 is in force first";

    e2e::Process second;
    ASSERT_TRUE(second.Start(e2e::BinPath(L"tq.exe"), L"/PROFILE 3"));
    DWORD code = 99;
    ASSERT_TRUE(second.WaitExit(15000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SETTINGS", L"PROFILE"), L"3");

    // The running instance restarts as a new process on tq_3.ini.
    ASSERT_TRUE(first.WaitExit(20000, &code)) << "the old process must end after handing over";
    HWND restarted = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (restarted = OtherMainWindow(first.Id())) != nullptr; }, 20000));
    EXPECT_NE(WindowPid(restarted), second.Id());
    EXPECT_TRUE(e2e::WaitUntil([&] { return std::abs(Rect(restarted).top - 200) <= 2; }, 5000))
        << "the values of tq_3.ini are in force: top " << Rect(restarted).top;
    EXPECT_EQ(ReadValue(File(L"tq_3.ini"), L"SETTINGS", L"MOVE_POINTER"), L"<none>");

    // Saved back into tq_3.ini at exit, not into tq.ini.
    ASSERT_TRUE(CloseOther(restarted));
    EXPECT_NE(ReadValue(File(L"tq_3.ini"), L"SETTINGS", L"MOVE_POINTER"), L"<none>") << "the exit saves into tq_3.ini";
    EXPECT_EQ(ReadValue(File(L"tq_3.ini"), L"SETTINGS", L"PROFILE_NAME"), L"Three");
    EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SETTINGS", L"WINDOW_Y"), L"60");
}

TEST_F(ProfilesE2e, FirstStartWithProfileStartsOnItAndAMissingOneStartsNormally) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    settings_test::WriteIni(File(L"tq_3.ini"), L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=300\nWINDOW_Y=200\nTRANSPARENT=0\n");
    {
        e2e::Process tq;
        HWND window = Start(tq, L"/PROFILE 3");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(e2e::WaitUntil([&] { return std::abs(Rect(window).top - 200) <= 2; }, 5000));
        EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SETTINGS", L"PROFILE"), L"3");
        PostMessageW(window, WM_CLOSE, 0, 0);
        ASSERT_TRUE(tq.WaitExit(15000));
    }
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    e2e::Process tq;
    HWND window = Start(tq, L"/PROFILE 7");
    ASSERT_NE(window, nullptr) << "a profile without its file starts normally";
    EXPECT_TRUE(e2e::WaitUntil([&] { return std::abs(Rect(window).top - 60) <= 2; }, 5000));
    EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SETTINGS", L"PROFILE"), L"<none>");
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(15000));
}

// The Profile page, found from outside as the child dialog holding the list.
struct PageFinder {
    HWND page = nullptr;
    static BOOL CALLBACK Visit(HWND child, LPARAM param) {
        auto* self = reinterpret_cast<PageFinder*>(param);
        if (GetDlgCtrlID(child) == 1115 && GetDlgItem(GetParent(child), 1125)) {
            self->page = GetParent(child);
            return FALSE;
        }
        return TRUE;
    }
};

HWND FindProfilePage(DWORD pid) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        if (WindowPid(w) != pid || !IsWindowVisible(w)) continue;
        PageFinder finder;
        EnumChildWindows(w, PageFinder::Visit, reinterpret_cast<LPARAM>(&finder));
        if (finder.page) return finder.page;
    }
    return nullptr;
}

void Screenshot(HWND page, const wchar_t* name) {
    HWND sheet = GetAncestor(page, GA_ROOT);
    RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name).c_str(), sheet));
}

// Answers the program's question box (titled with the product name).
bool AnswerBox(DWORD pid, int button, std::wstring* text) {
    std::vector<HWND> boxes;
    if (!e2e::WaitUntil([&] { return !(boxes = e2e::ErrorBoxes(pid)).empty(); }, 10000)) return false;
    if (text) *text = e2e::ChildTexts(boxes[0]);
    PostMessageW(boxes[0], WM_COMMAND, button, 0);
    return e2e::WaitUntil([&] { return !IsWindow(boxes[0]); }, 5000);
}

// Ends the label edit that New and Copy start, typing a text into it first.
void FinishEdit(HWND list, const wchar_t* text) {
    HWND edit = nullptr;
    e2e::WaitUntil([&] { return (edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0))) != nullptr; },
                   3000);
    if (!edit) return;
    if (text) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    e2e::WaitUntil([&] { return !IsWindow(edit) || !IsWindowVisible(edit); }, 3000);
}

TEST_F(ProfilesE2e, ProfilePageNewCopyRenameDelete) {
    settings_test::WriteIni(File(L"tq.ini"), std::wstring(kBase) + L"PROFILE=0\n[IRISBOND]\nX=1\n[SHORTCUTS]\nHOTKEY31.KEY=2,117\n");
    // A hidden tq_1.ini is no profile, and New must not touch it.
    settings_test::WriteIni(File(L"tq_1.ini"), L"[SETTINGS]\nPROFILE_NAME=\"Hidden\"\n");
    SetFileAttributesW(File(L"tq_1.ini").c_str(), FILE_ATTRIBUTE_HIDDEN);
    e2e::Process tq;
    ASSERT_NE(Start(tq, L"/SETTINGS 12"), nullptr);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
    HWND list = GetDlgItem(page, 1115);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
    Screenshot(page, L"profile_page.png");

    SendMessageW(page, WM_COMMAND, 1111, 0);
    EXPECT_TRUE(StartsWithBom(File(L"tq_2.ini"))) << "New beside a hidden tq_1.ini makes tq_2.ini";
    EXPECT_EQ(ReadValue(File(L"tq_2.ini"), L"SETTINGS", L"PROFILE_NAME"), L"New profile");
    EXPECT_EQ(ReadValue(File(L"tq_1.ini"), L"SETTINGS", L"PROFILE_NAME"), L"Hidden");
    // Renaming to a taken name keeps the old one.
    FinishEdit(list, L"(Default profile)");
    EXPECT_EQ(ReadValue(File(L"tq_2.ini"), L"SETTINGS", L"PROFILE_NAME"), L"New profile");

    SendMessageW(page, WM_COMMAND, 1111, 0);
    FinishEdit(list, nullptr);
    EXPECT_EQ(ReadValue(File(L"tq_3.ini"), L"SETTINGS", L"PROFILE_NAME"), L"New profile (2)");
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);

    // Rename the selected (newest) row.
    SendMessageW(page, WM_COMMAND, 1113, 0);
    FinishEdit(list, L"  Work ");
    EXPECT_EQ(ReadValue(File(L"tq_3.ini"), L"SETTINGS", L"PROFILE_NAME"), L"Work");

    // Copy of the default profile: select row 0 by its keyboard (Home).
    SetForegroundWindow(GetAncestor(page, GA_ROOT));
    PostMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 0; }, 3000));
    SendMessageW(page, WM_COMMAND, 1112, 0);
    FinishEdit(list, nullptr);
    const std::wstring copy = File(L"tq_4.ini");
    EXPECT_EQ(ReadValue(copy, L"SETTINGS", L"PROFILE_NAME"), L"(Default profile) - Copy");
    EXPECT_EQ(ReadValue(copy, L"SETTINGS", L"PROFILE"), L"<none>");
    EXPECT_EQ(ReadValue(copy, L"IRISBOND", L"X"), L"<none>");
    EXPECT_EQ(ReadValue(copy, L"SHORTCUTS", L"HOTKEY31.KEY"), L"<none>");
    EXPECT_EQ(ReadValue(copy, L"SETTINGS", L"AUTO_HIDE"), L"0") << "the settings are copied";

    // Delete the copy (selected): the question, then the file is gone.
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, 1114)));
    PostMessageW(page, WM_COMMAND, 1114, 0);
    std::wstring question;
    ASSERT_TRUE(AnswerBox(tq.Id(), IDYES, &question));
    EXPECT_NE(question.find(L"Are you sure you want to delete this profile?"), std::wstring::npos) << question;
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(copy.c_str()) == INVALID_FILE_ATTRIBUTES; }, 3000));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
    Screenshot(page, L"profile_page_rows.png");
}

// The Shortcut key dialog of a profile, found as the dialog with both key combos.
HWND FindShortcutDialog(DWORD pid) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr))
        if (WindowPid(w) == pid && IsWindowVisible(w) && GetDlgItem(w, 1134) && GetDlgItem(w, 1135)) return w;
    return nullptr;
}

// Selects the item carrying data in a combo of the dialog, as a user's choice.
bool Choose(HWND dialog, int id, LRESULT data) {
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

TEST_F(ProfilesE2e, ShortcutKeyDialogWritesAndRegistersTheKey) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    e2e::Process tq;
    ASSERT_NE(Start(tq, L"/SETTINGS 12"), nullptr);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));

    PostMessageW(page, WM_COMMAND, 1126, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (dialog = FindShortcutDialog(tq.Id())) != nullptr; }, 10000));
    EXPECT_EQ(e2e::WindowText(GetDlgItem(dialog, 1130)), L"(Default profile)");
    ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL));
    ASSERT_TRUE(Choose(dialog, 1135, VK_F7));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 5000));
    EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SHORTCUTS", L"HOTKEY31.KEY"), L"2,118");
    // The program holds it now: another process cannot have it.
    EXPECT_FALSE(RegisterHotKey(nullptr, 1, MOD_CONTROL, VK_F7));
    EXPECT_EQ(GetLastError(), 1409u);

    // A key another program takes after the choice: the system's text, and
    // the dialog stays open.
    PostMessageW(page, WM_COMMAND, 1126, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return (dialog = FindShortcutDialog(tq.Id())) != nullptr; }, 10000));
    ASSERT_TRUE(Choose(dialog, 1135, VK_F8));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(RegisterHotKey(nullptr, 2, MOD_CONTROL, VK_F8));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    std::wstring text;
    EXPECT_TRUE(AnswerBox(tq.Id(), IDOK, &text));
    EXPECT_NE(text.find(e2e::SystemMessage(1409)), std::wstring::npos) << testing::PrintToString(text);
    EXPECT_TRUE(IsWindow(dialog)) << "the dialog stays open";
    UnregisterHotKey(nullptr, 2);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 5000));
}

TEST_F(ProfilesE2e, SwitchProfileRestartsAtTheProfilePage) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    settings_test::WriteIni(File(L"tq_2.ini"), std::wstring(kBase) + L"PROFILE_NAME=\"Two\"\n");
    e2e::Process tq;
    ASSERT_NE(Start(tq, L"/SETTINGS 12"), nullptr);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
    HWND list = GetDlgItem(page, 1115);
    SetForegroundWindow(GetAncestor(page, GA_ROOT));
    PostMessageW(list, WM_KEYDOWN, VK_END, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 1; }, 3000));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, 1125)));
    PostMessageW(page, WM_COMMAND, 1125, 0);
    ASSERT_TRUE(tq.WaitExit(20000)) << "the old process ends after the new one started";
    EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SETTINGS", L"PROFILE"), L"2");
    HWND reopened = nullptr;
    DWORD pid = 0;
    ASSERT_TRUE(e2e::WaitUntil([&] {
        HWND main = OtherMainWindow(tq.Id());
        pid = main ? WindowPid(main) : 0;
        return pid && (reopened = FindProfilePage(pid)) != nullptr;
    }, 20000)) << "the restarted program shows the Profile page";
    EXPECT_NE(e2e::WindowText(GetDlgItem(reopened, 1118)).find(L"Two"), std::wstring::npos)
        << testing::PrintToString(e2e::WindowText(GetDlgItem(reopened, 1118)));
}

TEST_F(ProfilesE2e, FailedRestartFromAnotherThreadPutsEverythingBack) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    e2e::Process tq;
    HWND window = Start(tq, L"", L"tq_hooked.exe");
    ASSERT_NE(window, nullptr);
    e2e::WaitUntil([&] { return Rect(window).top == 60; }, 5000);
    const RECT before = Rect(window);
    const UINT message = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    SendMessageW(window, message, TEST_SETTING_INPUT_METHOD, 0x3);
    const LRESULT pauseBefore = SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_PAUSE_FLAGS);
    SendMessageW(window, message, TEST_SETTING_RESTART_FAILS, 1);
    PostMessageW(window, message, TEST_SETTING_RESTART_OFF_THREAD, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_LAUNCHES) == 1; }, 10000));
    EXPECT_EQ(SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_LAUNCHES_ON_UI_THREAD), 1)
        << "the restart's steps run on the UI thread";
    EXPECT_TRUE(tq.Running());
    EXPECT_EQ(SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_PAUSE_FLAGS), pauseBefore);
    EXPECT_EQ(SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_INPUT_METHOD), 0x3);
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo"));
    const RECT after = Rect(window);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(15000));
}

}  // namespace
