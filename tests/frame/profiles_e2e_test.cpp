// Profiles with the real program: a second start with "/PROFILE N" switches
// the running instance (it restarts as a new process on tq_N.ini), a first
// start with it starts on that profile, the Profile page makes, copies,
// renames and deletes profile files, and a restart whose launch fails puts
// everything back.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include "support/vigem_bus.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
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

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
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
        // The program clicks where the pointer rests: it rests where none of
        // its windows lies.
        GetCursorPos(&cursor_);
        SetCursorPos(1270, 400);
    }
    void TearDown() override {
        KillAll();
        RemoveFiles();
        SetCursorPos(cursor_.x, cursor_.y);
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
    POINT cursor_ = {};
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
    EXPECT_TRUE(e2e::WaitScreenSettled(sheet)) << "the picture keeps changing";
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name).c_str(), sheet));
}

// The program dwell-clicks where the pointer rests, again and again. On the
// desktop (where SetUp parks it) each click brings the desktop to the front:
// the sheet then loses the focus, which ends a label edit with the name it
// had (as a user's switch to another window does) and closes an open menu.
// Resting on the sheet's own blank corner below its pages, the clicks keep
// the sheet in front and change no control. Waits until the sheet is in
// front with the pointer there, and puts it in front where a click went to
// the desktop before: a paused program clicks no more.
testing::AssertionResult RestOnSheet(HWND page) {
    HWND sheet = GetAncestor(page, GA_ROOT);
    RECT rect = {};
    GetWindowRect(sheet, &rect);
    const POINT rest = {rect.left + 30, rect.bottom - 25};
    POINT at = {};
    if (e2e::WaitUntil([&] {
            // A click the program aimed at the desktop before the move puts
            // the pointer back there.
            if (GetCursorPos(&at) && (at.x != rest.x || at.y != rest.y)) SetCursorPos(rest.x, rest.y);
            if (GetForegroundWindow() != sheet) SetForegroundWindow(sheet);
            return GetForegroundWindow() == sheet && WindowFromPoint(rest) == sheet;
        }, 30000))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the sheet is not in front with the pointer on it: "
                                       << e2e::DescribeInputTargets(WindowPid(page));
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
                   20000);
    if (!edit) return;
    if (text) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    PostMessageW(edit, WM_KEYDOWN, VK_RETURN, 0);
    e2e::WaitUntil([&] { return !IsWindow(edit) || !IsWindowVisible(edit); }, 20000);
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
    ASSERT_TRUE(RestOnSheet(page));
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
    // The edit box may go before the page has taken the end of the edit.
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadValue(File(L"tq_3.ini"), L"SETTINGS", L"PROFILE_NAME") == L"Work"; }, 20000))
        << testing::PrintToString(ReadValue(File(L"tq_3.ini"), L"SETTINGS", L"PROFILE_NAME"));

    // Copy of the default profile: select row 0 by its keyboard (Home).
    SetForegroundWindow(GetAncestor(page, GA_ROOT));
    PostMessageW(list, WM_KEYDOWN, VK_HOME, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 0; }, 15000));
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
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(copy.c_str()) == INVALID_FILE_ATTRIBUTES; }, 15000));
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

testing::AssertionResult SelectProfileRow(HWND list, int profile);

TEST_F(ProfilesE2e, ShortcutKeyDialogWritesAndRegistersTheKey) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    // A profile number beyond 16 bits (a file made by hand).
    settings_test::WriteIni(File(L"tq_70000.ini"), std::wstring(kBase) + L"PROFILE_NAME=\"Far\"\n");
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

    // The dialog of profile 70000 is that profile's, and writes its file only.
    ASSERT_TRUE(SelectProfileRow(GetDlgItem(page, 1115), 70000));
    PostMessageW(page, WM_COMMAND, 1126, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return (dialog = FindShortcutDialog(tq.Id())) != nullptr; }, 10000));
    EXPECT_EQ(e2e::WindowText(GetDlgItem(dialog, 1130)), L"Far");
    ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL));
    ASSERT_TRUE(Choose(dialog, 1135, VK_F9));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return ReadValue(File(L"tq_70000.ini"), L"SHORTCUTS", L"HOTKEY31.KEY") == L"2,120"; }, 5000));
    EXPECT_EQ(GetFileAttributesW(File(L"tq_4464.ini").c_str()), INVALID_FILE_ATTRIBUTES);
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
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == 1; }, 15000));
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
    // While the prompt is open other threads change their own bits: the
    // supervisor pauses for the secure desktop, the eye-close click held off
    // for a tracker-lost box comes back, a voice command chooses the
    // mouse-only pause. Putting the values back keeps each of those bits.
    SendMessageW(window, message, TEST_SETTING_INPUT_METHOD, 0x2);
    const LRESULT pauseWhenBefore = SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_PAUSE_WHEN);
    ASSERT_EQ(pauseWhenBefore & 0x8000, 0) << "the default pause kind";
    SendMessageW(window, message, TEST_SETTING_RESTART_FAILS, 2);
    PostMessageW(window, message, TEST_SETTING_RESTART_OFF_THREAD, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_LAUNCHES) == 2; }, 10000));
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_PAUSE_FLAGS) == (pauseBefore | 0x20); },
        5000));
    EXPECT_EQ(SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_INPUT_METHOD), 0x3);
    EXPECT_EQ(SendMessageW(window, message, TEST_SETTING_READ, TEST_READ_PAUSE_WHEN), pauseWhenBefore | 0x8000);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(tq.WaitExit(15000));
}


// ---- The rows of the Profile page's list as tqprobe reads them: index, the
// profile number (item data) and the text.
struct ListRow {
    int index;
    int profile;
    std::string text;
};

std::vector<ListRow> ReadRows(HWND list, std::string* raw = nullptr) {
    std::vector<ListRow> rows;
    DWORD code = 99;
    std::string output = e2e::Probe(L"list " + e2e::HandleText(list), &code);
    if (raw) *raw = "exit " + std::to_string(code) + ": " + output;
    size_t at = 0;
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(at, end - at);
        at = end + 1;
        if (line.size() < 2) continue;
        ListRow row = {};
        if (sscanf(line.c_str() + 1, "%d %d", &row.index, &row.profile) != 2) continue;
        size_t open = line.find('"'), close = line.rfind('"');
        if (open != std::string::npos && close > open) row.text = line.substr(open + 1, close - open - 1);
        rows.push_back(row);
    }
    return rows;
}

// Selects the row of a profile as a click does; fails when there is none.
testing::AssertionResult SelectProfileRow(HWND list, int profile) {
    std::string raw;
    std::vector<ListRow> rows = ReadRows(list, &raw);
    for (const ListRow& row : rows) {
        if (row.profile != profile) continue;
        DWORD code = 99;
        e2e::Probe(L"listselect " + e2e::HandleText(list) + L" " + std::to_wstring(row.index), &code);
        if (code != 0) return testing::AssertionFailure() << "tqprobe listselect answered " << code;
        int selected = -1;
        if (e2e::WaitUntil([&] {
                selected = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
                return selected == row.index;
            }, 5000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "row " << row.index << " is not selected but " << selected;
    }
    testing::AssertionResult result = testing::AssertionFailure();
    result << "no row of profile " << profile << " among " << rows.size() << " rows (tqprobe " << raw << ")";
    return result;
}

// For a menu that did not come: whether the program's interface thread is in
// menu mode, the row selected, the program's shown windows from the top, and where
// input goes.
std::string MenuState(HWND page, HWND list, DWORD pid) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    GetGUIThreadInfo(GetWindowThreadProcessId(page, nullptr), &info);
    char text[256];
    snprintf(text, sizeof(text), "thread flags 0x%lx (menu mode 0x4, popup 0x10), menu owner %p (page %p), row %d; windows:",
             info.flags, static_cast<void*>(info.hwndMenuOwner), static_cast<void*>(page),
             static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
    std::string state = text;
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (WindowPid(w) != pid || !IsWindowVisible(w)) continue;
        RECT r = {};
        GetWindowRect(w, &r);
        snprintf(text, sizeof(text), " [%s %ld,%ld-%ld,%ld]", Narrow(e2e::WindowClass(w)).c_str(), r.left, r.top,
                 r.right, r.bottom);
        state += text;
    }
    return state + "; " + e2e::DescribeInputTargets(pid);
}

void WriteAnsi(const std::wstring& path, const char* text) {
    std::ofstream out(path.c_str(), std::ios::binary | std::ios::trunc);
    out << text;
}

// Every value of the SHORTCUTS section of a file.
std::vector<std::wstring> ShortcutValues(const std::wstring& file) {
    std::vector<wchar_t> section(32768);
    DWORD length = GetPrivateProfileSectionW(L"SHORTCUTS", section.data(), static_cast<DWORD>(section.size()),
                                             file.c_str());
    std::vector<std::wstring> values;
    for (DWORD at = 0; at < length;) {
        std::wstring entry = section.data() + at;
        at += static_cast<DWORD>(entry.size()) + 1;
        size_t equals = entry.find(L'=');
        if (equals != std::wstring::npos) values.push_back(entry.substr(equals + 1));
    }
    return values;
}

TEST_F(ProfilesE2e, DeleteRemovesEveryButtonOfTheProfile) {
    // Twenty main-bar buttons, so that the bar pages: the first two both
    // switch to profile 3, the last (on a later page) to profile 2; a
    // separate window switches to profile 4. The others are key shortcuts.
    std::wstring shortcuts = L"[SHORTCUTS]\nKEY1=0,4096,3\nKEY2=0,4096,3\nKEY20=0,4096,2\n"
                             L"SEPARATE1.KEY=0,4096,4\nSEPARATE1.X=600\nSEPARATE1.Y=500\n"
                             L"SEPARATE1.WIDTH=130\nSEPARATE1.HEIGHT=130\n";
    wchar_t line[128];
    for (int n = 3; n <= 19; ++n) {
        swprintf(line, 128, L"CUSTOM%d.NAME=S%d\nCUSTOM%d.KEY=0,%d\nKEY%d=131072,%d\nKEY%d.CUSTOM=%d\n", n, n, n, 0x41 + n,
                 n, 0x41 + n, n, n);
        shortcuts += line;
    }
    settings_test::WriteIni(File(L"tq.ini"), std::wstring(kBase) + shortcuts);
    for (int profile : {2, 3, 4, 5})
        settings_test::WriteIni(File((L"tq_" + std::to_wstring(profile) + L".ini").c_str()), L"[SETTINGS]\n");
    e2e::Process tq;
    HWND main = Start(tq, L"/SETTINGS 12");
    ASSERT_NE(main, nullptr);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
    ASSERT_NE(GetDlgItem(main, 1032), nullptr) << "the bar pages: the last button has no window yet";
    HWND list = GetDlgItem(page, 1115);
    // The Shortcuts page, looked at once, offers every profile: on the bar's
    // buttons or to be added (by 200 plus the profile in the item data).
    HWND sheet = GetAncestor(page, GA_ROOT);
    SendMessageW(sheet, PSM_SETCURSEL, 9, 0);
    HWND shortcutsPage = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] { return (shortcutsPage = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 9, 0))) != nullptr; },
        10000));
    SendMessageW(sheet, PSM_SETCURSEL, 12, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(page) != FALSE; }, 10000));
    auto onShortcutsPage = [&](int profile) {
        for (int id : {1115, 1116})
            for (const ListRow& shown : ReadRows(GetDlgItem(shortcutsPage, id)))
                if (shown.profile == 200 + profile) return true;
        return false;
    };
    EXPECT_TRUE(onShortcutsPage(3));
    EXPECT_TRUE(onShortcutsPage(5));

    const struct {
        int profile;
        const char* what;
    } rows[] = {{2, "a button on a later page of the bar"},
                {3, "two buttons side by side"},
                {4, "a separate window"},
                {5, "no button"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(SelectProfileRow(list, row.profile));
        ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(page, 1114)) != FALSE; }, 15000));
        PostMessageW(page, WM_COMMAND, 1114, 0);
        ASSERT_TRUE(AnswerBox(tq.Id(), IDYES, nullptr));
        std::wstring file = File((L"tq_" + std::to_wstring(row.profile) + L".ini").c_str());
        EXPECT_TRUE(e2e::WaitUntil([&] { return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES; }, 15000));
        EXPECT_FALSE(onShortcutsPage(row.profile)) << "the Shortcuts page still offers the deleted profile";
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(tq.WaitExit(15000));

    // What the exit saved: no button of a deleted profile, every other one.
    std::vector<std::wstring> values = ShortcutValues(File(L"tq.ini"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::wstring gone = L"0,4096," + std::to_wstring(row.profile);
        for (const std::wstring& value : values) EXPECT_NE(value, gone);
    }
    int keys = 0;
    for (const std::wstring& value : values) keys += value.rfind(L"131072,", 0) == 0;
    EXPECT_EQ(keys, 17) << "the key shortcuts stay";
}

TEST_F(ProfilesE2e, RenameAndCopyWriteTheNameInUtf16) {
    // Profile files without the byte-order mark, as an editor may save them.
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    WriteAnsi(File(L"tq_2.ini"), "[SETTINGS]\r\nPROFILE_NAME=\"Two\"\r\nAUTO_HIDE=0\r\n");
    WriteAnsi(File(L"tq_3.ini"), "[SETTINGS]\r\nPROFILE_NAME=\"Three\"\r\nAUTO_HIDE=0\r\n");
    e2e::Process tq;
    ASSERT_NE(Start(tq, L"/SETTINGS 12"), nullptr);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
    ASSERT_TRUE(RestOnSheet(page));
    HWND list = GetDlgItem(page, 1115);

    const struct {
        const char* what;
        int source;
        int command;
        const wchar_t* file;   // the file that gets the name
        const wchar_t* name;
    } rows[] = {
        {"rename", 2, 1113, L"tq_2.ini", L"\x540D\x524D"},
        {"copy, then rename the copy", 3, 1112, L"tq_1.ini", L"\x30B3\x30D4\x30FC"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(SelectProfileRow(list, row.source));
        SendMessageW(page, WM_COMMAND, static_cast<WPARAM>(row.command), 0);
        FinishEdit(list, row.name);
        EXPECT_TRUE(StartsWithBom(File(row.file)));
        EXPECT_EQ(ReadValue(File(row.file), L"SETTINGS", L"PROFILE_NAME"), row.name);
        EXPECT_EQ(ReadValue(File(row.file), L"SETTINGS", L"AUTO_HIDE"), L"0") << "the rest stays";
    }
}

TEST_F(ProfilesE2e, RowsFollowTheNamesOrder) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    const struct {
        int profile;
        const wchar_t* name;
    } files[] = {{1, L"Same"}, {2, L"Profile 10"}, {3, L"Banana"}, {4, L"Same"}, {5, L"apple"}, {6, L"Profile 2"}};
    for (const auto& file : files)
        settings_test::WriteIni(File((L"tq_" + std::to_wstring(file.profile) + L".ini").c_str()),
                                std::wstring(L"[SETTINGS]\nPROFILE_NAME=\"") + file.name + L"\"\n");
    e2e::Process tq;
    ASSERT_NE(Start(tq, L"/SETTINGS 12"), nullptr);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
    // The default first; then as Explorer orders names (numbers by value,
    // case aside); equal names by their number.
    const int expected[] = {0, 5, 3, 6, 2, 1, 4};
    std::vector<ListRow> rows = ReadRows(GetDlgItem(page, 1115));
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(rows[i].profile, expected[i]) << "row " << i;
    }
}

TEST_F(ProfilesE2e, TwoSwitchRequestsInARowStartOneProgram) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    settings_test::WriteIni(File(L"tq_2.ini"), L"[SETTINGS]\n");
    settings_test::WriteIni(File(L"tq_3.ini"), L"[SETTINGS]\n");
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ShutdownLog),
                                        TQ_SHUTDOWN_LOG_NAME);
    ASSERT_NE(mapping, nullptr);
    auto* log = static_cast<ShutdownLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ShutdownLog)));
    ASSERT_NE(log, nullptr);
    ZeroMemory(log, sizeof(ShutdownLog));
    e2e::Process tq;
    HWND window = Start(tq, L"", L"tq_hooked.exe");
    ASSERT_NE(window, nullptr);
    const UINT message = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    ASSERT_EQ(SendMessageW(window, message, TEST_SETTING_RESTART_LOGGED, 1), 1);
    // Two requests before the first is handled, as a second key press or a
    // second start with "/PROFILE" brings them.
    PostMessageW(window, 0x8066, 0, 2);
    PostMessageW(window, 0x8066, 0, 3);
    ASSERT_TRUE(tq.WaitExit(30000)) << "the program ends after starting its successor";
    std::vector<std::string> launches;
    for (LONG i = 0; i < log->count && i < kShutdownLogCapacity; ++i)
        if (strncmp(log->entries[i].step, "launch", 6) == 0) launches.push_back(log->entries[i].step);
    ASSERT_EQ(launches.size(), 1u) << testing::PrintToString(launches);
    EXPECT_EQ(launches[0], "launch PROFILE=" + Narrow(ReadValue(File(L"tq.ini"), L"SETTINGS", L"PROFILE")))
        << "the started program reads the profile that tq.ini keeps";
    UnmapViewOfFile(log);
    CloseHandle(mapping);
}

// The Shortcut key dialog's new key reaches the tooltips of the profile's
// switch buttons; the context-menu key opens the row menu.
TEST_F(ProfilesE2e, ANewKeyReachesTheButtonsTooltipAndTheMenuKeyOpensTheRowMenu) {
    settings_test::WriteIni(File(L"tq.ini"), std::wstring(kBase) + L"[SHORTCUTS]\nKEY1=0,4096,2\n");
    settings_test::WriteIni(File(L"tq_2.ini"), L"[SETTINGS]\nPROFILE_NAME=\"Two\"\n");
    e2e::Process tq;
    HWND main = Start(tq, L"/SETTINGS 12");
    ASSERT_NE(main, nullptr);
    // An open menu closes at the next click, and the program dwell-clicks
    // where the pointer rests every two seconds or so. So the program is
    // paused (its Pause command) before anything else, as a user who works
    // with the keys may pause it: a click it was already firing as the pause
    // came lands long before the menu opens, not just as it opens.
    SendMessageW(main, WM_COMMAND, 40009, 0);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
    ASSERT_TRUE(RestOnSheet(page));
    HWND list = GetDlgItem(page, 1115);
    HWND button = GetDlgItem(main, 1010);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(SelectProfileRow(list, 2));

    PostMessageW(page, WM_COMMAND, 1126, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (dialog = FindShortcutDialog(tq.Id())) != nullptr; }, 10000));
    ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL));
    ASSERT_TRUE(Choose(dialog, 1135, VK_F9));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 5000));
    std::string rowText;
    for (const ListRow& row : ReadRows(list))
        if (row.profile == 2) rowText = row.text;
    ASSERT_NE(rowText.find("Two ("), std::string::npos) << rowText;
    DWORD code = 99;
    std::string tip = e2e::Probe(L"tooltip " + e2e::HandleText(button), &code);
    ASSERT_EQ(code, 0u);
    while (!tip.empty() && (tip.back() == '\n' || tip.back() == '\r')) tip.pop_back();
    EXPECT_EQ(tip, rowText) << "the tooltip names the profile with its new key, as the row does";

    // Shift+F10 or the Apps key on the list: the menu opens at the selected row.
    PostMessageW(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(0xFFFF, 0xFFFF));
    HWND menu = nullptr;
    auto menuShown = [&] { return (menu = e2e::FindTopWindow(L"#32768", tq.Id(), true)) != nullptr; };
    if (!e2e::WaitUntil(menuShown, 10000)) {
        // Tells a late menu from one that never comes.
        std::string before = MenuState(page, list, tq.Id());
        bool late = e2e::WaitUntil(menuShown, 60000);
        FAIL() << "no menu within 10 s: " << before << "\n60 s later: " << (late ? "shown" : "still none") << ", "
               << MenuState(page, list, tq.Id());
    }
    RECT listRect = {}, menuRect = {};
    GetWindowRect(list, &listRect);
    GetWindowRect(menu, &menuRect);
    EXPECT_TRUE(menuRect.left >= listRect.left && menuRect.left < listRect.right && menuRect.top >= listRect.top &&
                menuRect.top < listRect.bottom)
        << "the menu opens over the list";
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(menu); }, 5000));
}


// A copy of the current profile holds what the program has in force, not
// what the file held at start.
TEST_F(ProfilesE2e, CopyOfTheCurrentProfileSavesItFirst) {
    settings_test::WriteIni(File(L"tq.ini"), kBase);
    e2e::Process tq;
    HWND main = Start(tq, L"/SETTINGS 12", L"tq_hooked.exe");
    ASSERT_NE(main, nullptr);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
    ASSERT_TRUE(RestOnSheet(page));
    const UINT message = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    ASSERT_EQ(SendMessageW(main, message, TEST_SETTING_INPUT_SPEED, 3), 1);
    EXPECT_NE(ReadValue(File(L"tq.ini"), L"SETTINGS", L"INPUT_SPEED"), L"3") << "not saved yet";
    HWND list = GetDlgItem(page, 1115);
    ASSERT_TRUE(SelectProfileRow(list, 0));
    SendMessageW(page, WM_COMMAND, 1112, 0);
    FinishEdit(list, nullptr);
    EXPECT_EQ(ReadValue(File(L"tq_1.ini"), L"SETTINGS", L"INPUT_SPEED"), L"3");
    EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SETTINGS", L"INPUT_SPEED"), L"3") << "the current profile was saved";
}

// The default profile's key, set in its Shortcut key dialog while it is the
// current profile, is the profile's own key (id 200), not the current
// profile's of the command keys (id 30), which gives its bare key on to the
// application in front: pressed with the target in front, it reaches nothing.
// A command key pressed after it, which does pass its key on, marks the end.
TEST_F(ProfilesE2e, TheDefaultProfilesKeySetWhileCurrentIsNotPassedOn) {
    // Ctrl+F6 opens the settings, already open: it only passes F6 on.
    settings_test::WriteIni(File(L"tq.ini"), std::wstring(kBase) + L"[SHORTCUTS]\nHOTKEY6.KEY=2,117\n");
    e2e::Process tq;
    HWND main = Start(tq, L"/SETTINGS 12");
    ASSERT_NE(main, nullptr);
    // Paused, the program clicks nothing that would take the front from the target.
    SendMessageW(main, WM_COMMAND, 40009, 0);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
    PostMessageW(page, WM_COMMAND, 1126, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (dialog = FindShortcutDialog(tq.Id())) != nullptr; }, 10000));
    ASSERT_EQ(e2e::WindowText(GetDlgItem(dialog, 1130)), L"(Default profile)");
    ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL));
    ASSERT_TRUE(Choose(dialog, 1135, VK_F7));
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 5000));
    ASSERT_EQ(ReadValue(File(L"tq.ini"), L"SHORTCUTS", L"HOTKEY31.KEY"), L"2,118");

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_profile_key_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(log.c_str());
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log, 10000);
    ASSERT_NE(targetWindow, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] {
        if (GetForegroundWindow() != targetWindow) SetForegroundWindow(targetWindow);
        return GetForegroundWindow() == targetWindow;
    }, 15000));
    for (WORD key : {VK_F7, VK_F6}) {
        INPUT chord[4] = {};
        for (INPUT& input : chord) input.type = INPUT_KEYBOARD;
        chord[0].ki.wVk = VK_CONTROL;
        chord[1].ki.wVk = key;
        chord[2].ki.wVk = key;
        chord[2].ki.dwFlags = KEYEVENTF_KEYUP;
        chord[3].ki.wVk = VK_CONTROL;
        chord[3].ki.dwFlags = KEYEVENTF_KEYUP;
        ASSERT_EQ(SendInput(4, chord, sizeof(INPUT)), 4u);
    }
    auto keyDowns = [&](WPARAM key) {
        int count = 0;
        for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log))
            if (m.name == "WM_KEYDOWN" && m.wParam == key) ++count;
        return count;
    };
    ASSERT_TRUE(e2e::WaitUntil([&] { return keyDowns(VK_F6) > 0; }, 10000))
        << "the command key passes its key on: " << e2e::DescribeTargetLog(e2e::ReadTargetLog(log), 0);
    EXPECT_EQ(keyDowns(VK_F7), 0) << e2e::DescribeTargetLog(e2e::ReadTargetLog(log), 0);
    // The profile's own key switches to the current profile: nothing restarts.
    EXPECT_TRUE(tq.Running());
    target.Kill();
    DeleteFileW(log.c_str());
}

// The Shortcuts page, found from outside as the child dialog holding its search box.
HWND FindShortcutsPage(DWORD pid) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        if (WindowPid(w) != pid || !IsWindowVisible(w)) continue;
        for (HWND child = FindWindowExW(w, nullptr, L"#32770", nullptr); child;
             child = FindWindowExW(w, child, L"#32770", nullptr))
            if (GetDlgItem(child, 1133) && GetDlgItem(child, 1115)) return child;
    }
    return nullptr;
}

// The default profile's key set while it is the current profile, from the
// Profile page and from the Shortcuts page's row of that profile, is the key
// the program saves when the user closes it: a new key is kept, and a
// changed one does not come back as the old one.
TEST_F(ProfilesE2e, TheDefaultProfilesKeySetWhileCurrentSurvivesTheSaveAtClose) {
    const struct {
        const char* route;
        const wchar_t* arguments;
        const wchar_t* shortcuts;  // the section before, empty for none
        WORD key;                  // chosen with Ctrl
        const wchar_t* saved;
    } cases[] = {
        {"Profile page, no key before", L"/SETTINGS 12", L"", VK_F7, L"2,118"},
        {"Shortcuts page, Ctrl+F7 before", L"/SETTINGS 9", L"[SHORTCUTS]\nHOTKEY31.KEY=2,118\n", VK_F9, L"2,120"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        RemoveFiles();
        settings_test::WriteIni(File(L"tq.ini"), std::wstring(kBase) + c.shortcuts);
        e2e::Process tq;
        HWND main = Start(tq, c.arguments);
        ASSERT_NE(main, nullptr);
        const bool shortcutsPage = wcscmp(c.arguments, L"/SETTINGS 9") == 0;
        HWND page = nullptr;
        ASSERT_TRUE(e2e::WaitUntil([&] {
            return (page = shortcutsPage ? FindShortcutsPage(tq.Id()) : FindProfilePage(tq.Id())) != nullptr;
        }, 20000));
        // The Shortcuts page edits the selected row of its list of shortcuts
        // not on the bar: the default profile's is item 200.
        if (shortcutsPage) {
            ASSERT_TRUE(SelectProfileRow(GetDlgItem(page, 1115), 200));
        }
        PostMessageW(page, WM_COMMAND, 1126, 0);
        HWND dialog = nullptr;
        ASSERT_TRUE(e2e::WaitUntil([&] { return (dialog = FindShortcutDialog(tq.Id())) != nullptr; }, 10000));
        ASSERT_EQ(e2e::WindowText(GetDlgItem(dialog, 1130)), L"(Default profile)");
        ASSERT_TRUE(Choose(dialog, 1134, MOD_CONTROL));
        ASSERT_TRUE(Choose(dialog, 1135, c.key));
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 5000));
        ASSERT_EQ(ReadValue(File(L"tq.ini"), L"SHORTCUTS", L"HOTKEY31.KEY"), c.saved);
        PostMessageW(main, WM_CLOSE, 0, 0);
        ASSERT_TRUE(tq.WaitExit(30000));
        EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SHORTCUTS", L"HOTKEY31.KEY"), c.saved) << "after the save at close";
    }
}

// With the program's own virtual Xbox 360 pad connected a switch restarts
// inside the process, so that a game never sees the pad unplugged: by a
// switch request (a hot key, the jump list) the program simply runs on the
// new profile; by the Profile page's button it opens the page again. The
// stand-in ViGEm client logs each pad connected and removed.
TEST_F(ProfilesE2e, AKeptPadSwitchesInsideTheProcess) {
    ViGEmBusInstalled bus;
    ASSERT_TRUE(bus.Ok());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_pad_switch_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    auto padCalls = [&] {
        std::ifstream in(log.c_str());
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);)
            if (line == "ViGEm target_add" || line == "ViGEm target_remove") calls.push_back(line);
        return calls;
    };
    // A controller button that presses button 1 of the virtual pad: the pad
    // is connected at the start, in both profiles.
    const std::wstring pad = L"INPUT_METHOD=6\nJOY_INPUT_TYPE=-4\n[JOY_KEYS]\nBUTTON1.VJOY=257,1|20000,X\n";
    const struct {
        const char* what;
        bool fromPage;
    } rows[] = {{"a switch request", false}, {"the Profile page's button", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RemoveFiles();
        DeleteFileW(log.c_str());
        settings_test::WriteIni(File(L"tq.ini"), std::wstring(kBase) + pad);
        settings_test::WriteIni(File(L"tq_2.ini"), std::wstring(kBase) + L"PROFILE_NAME=\"Two\"\n" + pad);
        SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log.c_str());
        e2e::Process tq;
        HWND before = Start(tq, row.fromPage ? L"/SETTINGS 12" : L"");
        SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);
        ASSERT_NE(before, nullptr);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !padCalls().empty(); }, 20000)) << "the pad is connected";
        if (row.fromPage) {
            HWND page = nullptr;
            ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindProfilePage(tq.Id())) != nullptr; }, 20000));
            ASSERT_TRUE(SelectProfileRow(GetDlgItem(page, 1115), 2));
            ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(GetDlgItem(page, 1125)) != FALSE; }, 10000));
            PostMessageW(page, WM_COMMAND, 1125, 0);
        } else {
            PostMessageW(before, 0x8066, 0, 2);   // WM_SWITCH_PROFILE
        }
        HWND after = nullptr;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                HWND now = e2e::FindTopWindow(L"Tavimo", tq.Id(), true);
                if (now && now != before) after = now;
                return after != nullptr;
            },
            30000))
            << "the program runs again in its own process";
        EXPECT_TRUE(tq.Running());
        EXPECT_EQ(ReadValue(File(L"tq.ini"), L"SETTINGS", L"PROFILE"), L"2");
        if (row.fromPage) {
            HWND reopened = nullptr;
            ASSERT_TRUE(e2e::WaitUntil([&] { return (reopened = FindProfilePage(tq.Id())) != nullptr; }, 20000))
                << "the settings open again at the Profile page";
            EXPECT_NE(e2e::WindowText(GetDlgItem(reopened, 1118)).find(L"Two"), std::wstring::npos)
                << testing::PrintToString(e2e::WindowText(GetDlgItem(reopened, 1118)));
        }
        EXPECT_EQ(padCalls(), std::vector<std::string>{"ViGEm target_add"}) << "the pad stayed connected";
        PostMessageW(after, WM_CLOSE, 0, 0);
        EXPECT_TRUE(tq.WaitExit(30000));
    }
    DeleteFileW(log.c_str());
}

}  // namespace
