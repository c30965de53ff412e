// Enter pressed on a row of the real program's settings lists, as a hand
// presses it (xdotool, through the program's message loop and the sheet's
// dialog handling): it activates the row and leaves the settings window open.
// The Shortcuts page's lists move the row to the other list; the Keyboard
// page's keys and the Click page's mouse buttons open the row's mapping.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

std::wstring ProgramFiles() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path);
    return path;
}

// How long a change the program makes on a key may take to show on a loaded
// machine; the wait only ends a change that never comes.
constexpr DWORD kUiChangeMs = 60000;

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

class ListEnterE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        user_ = UserFolder();
        CreateDirectoryW(user_.c_str(), nullptr);
        // Without UI Automation the program clicks nowhere by itself: a dwell
        // click where the test's click left the pointer would act on the row.
        UnregisterUiaStandIn();
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq_hooked.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        if (!vjoy_.empty()) {
            DeleteFileW((vjoy_ + L"\\vJoyInterface.dll").c_str());
            RemoveDirectoryW(vjoy_.c_str());
            RemoveDirectoryW((ProgramFiles() + L"\\vJoy").c_str());
        }
        SetEnvironmentVariableW(L"TQ_VJOY_STATUS", nullptr);
    }
    // The vJoy stand-in where the program looks for vJoy, every device free.
    void InstallVJoy() {
        vjoy_ = ProgramFiles() + L"\\vJoy\\x64";
        SHCreateDirectoryExW(nullptr, vjoy_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"vJoyInterface.dll").c_str(), (vjoy_ + L"\\vJoyInterface.dll").c_str(),
                              FALSE));
        SetEnvironmentVariableW(L"TQ_VJOY_STATUS", L"1111111111111111");
    }
    void Start(const std::wstring& ini, const wchar_t* arguments) {
        settings_test::WriteIni(user_ + L"tq.ini", ini);
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq_hooked.exe"), arguments));
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 60000);
        ASSERT_NE(main_, nullptr);
        // The box that says UI Automation is missing takes the front: it goes first.
        ASSERT_TRUE(CloseAutomationBox(tq_.Id()));
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), L"Settings - Tavimo");
                sheet_ = found.empty() ? nullptr : found[0];
                return sheet_ && IsWindowVisible(sheet_);
            },
            60000);
        ASSERT_NE(sheet_, nullptr);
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
    HWND OpenPage(int page, int controlId) {
        PostMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_SHOW_SETTINGS, page);
        return Page(controlId);
    }
    bool SheetOpen() const {
        return IsWindow(sheet_) && SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0) != 0;
    }
    // The item parameters of a list's rows, by tqprobe.
    static std::vector<long long> Params(HWND list) {
        std::string out = e2e::Probe(L"list " + e2e::HandleText(list));
        std::vector<long long> params;
        size_t at = 0;
        while (at < out.size()) {
            size_t end = out.find('\n', at);
            std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
            long long index = 0, param = 0;
            if (line.size() > 1 && sscanf(line.c_str() + 1, "%lld %lld", &index, &param) == 2) params.push_back(param);
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return params;
    }
    static bool Holds(HWND list, long long param) {
        for (long long p : Params(list))
            if (p == param) return true;
        return false;
    }
    // The window with the keyboard focus in the program's UI thread.
    HWND Focus() const {
        GUITHREADINFO info = {sizeof(info)};
        return GetGUIThreadInfo(GetWindowThreadProcessId(sheet_, nullptr), &info) ? info.hwndFocus : nullptr;
    }
    // As a hand does it: the sheet brought to the front by a click on its
    // caption, Tab pressed until the list has the focus, the row selected,
    // then Enter.
    testing::AssertionResult TabToRowAndPressEnter(HWND list, int row) {
        RECT sheet;
        GetWindowRect(sheet_, &sheet);
        if (!e2e::MovePhysical(sheet.left + 80, sheet.top + GetSystemMetrics(SM_CYCAPTION) / 2 + 2) ||
            !e2e::Xdotool(L"click 1"))
            return testing::AssertionFailure() << "no click on the caption";
        if (!e2e::WaitUntil([&] { return GetForegroundWindow() == sheet_; }, kUiChangeMs))
            return testing::AssertionFailure() << "the sheet is not in front; " << e2e::DescribeInputTargets(tq_.Id());
        for (int presses = 0; Focus() != list; ++presses) {
            HWND before = Focus();
            if (presses == 60 || !e2e::Xdotool(L"key Tab"))
                return testing::AssertionFailure() << "Tab never reached the list";
            e2e::WaitUntil([&] { return Focus() != before; }, 5000);
        }
        DWORD code = 1;
        e2e::Probe(L"listselect " + e2e::HandleText(list) + L" " + std::to_wstring(row), &code);
        if (code != 0) return testing::AssertionFailure() << "row " << row << " not selected";
        if (!e2e::Xdotool(L"key Return")) return testing::AssertionFailure() << "no key";
        return testing::AssertionSuccess();
    }
    // A dialog of the program other than the sheet, opened by the key.
    HWND WaitOtherDialog() {
        HWND other = nullptr;
        e2e::WaitUntil(
            [&] {
                for (HWND dialog : e2e::DialogBoxes(tq_.Id()))
                    if (dialog != sheet_ && GetWindow(dialog, GW_OWNER) != nullptr) other = dialog;
                return other != nullptr || !SheetOpen();
            },
            kUiChangeMs);
        return other;
    }

    std::wstring user_, vjoy_;
    e2e::Process tq_;
    HWND main_ = nullptr, sheet_ = nullptr;
};

// On the Shortcuts page Enter on a row of the available list adds it to the
// current list (>>), and on that row in the current list takes it back (<<).
TEST_F(ListEnterE2e, EnterMovesAShortcutBetweenTheListsAndKeepsTheSheet) {
    ASSERT_NO_FATAL_FAILURE(Start(L"[SETTINGS]\n", L"/SETTINGS 9"));
    HWND page = Page(1115);
    ASSERT_NE(page, nullptr);
    HWND available = GetDlgItem(page, 1115), current = GetDlgItem(page, 1116);
    std::vector<long long> rows = Params(available);
    ASSERT_FALSE(rows.empty());
    const long long moved = rows[0];
    ASSERT_FALSE(Holds(current, moved));
    ASSERT_TRUE(TabToRowAndPressEnter(available, 0));
    EXPECT_TRUE(e2e::WaitUntil([&] { return Holds(current, moved) || !SheetOpen(); }, kUiChangeMs));
    ASSERT_TRUE(SheetOpen()) << "Enter closed the settings window";
    EXPECT_TRUE(Holds(current, moved));
    EXPECT_FALSE(Holds(available, moved));

    std::vector<long long> now = Params(current);
    int row = -1;
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] == moved) row = static_cast<int>(i);
    ASSERT_GE(row, 0);
    ASSERT_TRUE(TabToRowAndPressEnter(current, row));
    EXPECT_TRUE(e2e::WaitUntil([&] { return Holds(available, moved) || !SheetOpen(); }, kUiChangeMs));
    ASSERT_TRUE(SheetOpen()) << "Enter closed the settings window";
    EXPECT_FALSE(Holds(current, moved));
}

// A key mapped to vJoy on the Keyboard page and the left button mapped on
// the Click page: Enter on the row opens its mapping (as Edit does).
TEST_F(ListEnterE2e, EnterOpensTheMappingOfAKeyOrAMouseButtonAndKeepsTheSheet) {
    ASSERT_NO_FATAL_FAILURE(InstallVJoy());
    ASSERT_NO_FATAL_FAILURE(Start(L"[VK_JOY]\nVK_JOY=1\nCLICK_JOY=1\nVK_JOY1.KEY=65\nVK_JOY1.VJOY=256\n"
                                  L"VK_JOY2.KEY=1\nVK_JOY2.VJOY=257\n",
                                  L"/SETTINGS 8"));
    const struct {
        const char* name;
        int page;
        int list;
        long long row;   // item parameter: the key
    } cases[] = {
        {"Keyboard page, key A", 8, 1115, 'A'},
        {"Click page, left button", 6, 1116, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND page = OpenPage(c.page, c.list);
        ASSERT_NE(page, nullptr);
        HWND list = GetDlgItem(page, c.list);
        ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(list) && IsWindowEnabled(list); }, kUiChangeMs));
        std::vector<long long> rows = Params(list);
        int row = -1;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i] == c.row) row = static_cast<int>(i);
        ASSERT_GE(row, 0);
        ASSERT_TRUE(TabToRowAndPressEnter(list, row));
        HWND mapping = WaitOtherDialog();
        ASSERT_TRUE(SheetOpen()) << "Enter closed the settings window";
        ASSERT_NE(mapping, nullptr) << "no mapping dialog opened";
        PostMessageW(mapping, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(mapping); }, kUiChangeMs));
    }
}

}  // namespace
