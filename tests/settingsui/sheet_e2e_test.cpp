// The real program's settings sheet read from outside: opened from the
// command line at a page, its tabs in both layouts, closing and opening again.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

// The returned path already ends in a backslash, so callers append a file name to it directly.
std::wstring UserFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kBaseIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n";

// Tab control messages that carry pointers need memory in the program's own
// process.
class RemoteBuffer {
public:
    // The memory block is created inside the process given by pid. If that process can't be opened
    // or the allocation fails, memory_ stays null, and Write and Read then return false without
    // touching anything.
    RemoteBuffer(DWORD pid, size_t bytes) : bytes_(bytes) {
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) memory_ = VirtualAllocEx(process_, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        // The block has to be released while the process handle is still open, because
        // VirtualFreeEx works through it. MEM_RELEASE requires a size of 0 and frees the whole
        // allocation.
        if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    void* Address() const { return memory_; }
    // The offset counts bytes from the start of the block, whatever type of data is stored there.
    bool Write(const void* data, size_t bytes, size_t offset = 0) {
        SIZE_T done = 0;
        return memory_ && WriteProcessMemory(process_, static_cast<char*>(memory_) + offset, data, bytes, &done);
    }
    bool Read(void* data, size_t bytes, size_t offset = 0) {
        SIZE_T done = 0;
        return memory_ && ReadProcessMemory(process_, static_cast<char*>(memory_) + offset, data, bytes, &done);
    }

private:
    HANDLE process_ = nullptr;
    void* memory_ = nullptr;
    size_t bytes_;
};

// One remote block serves all the tabs: a TCITEMW at its start, and straight after it room for 260
// wide characters, which is the 520 bytes added to the size.
std::vector<std::wstring> TabTitles(HWND tab, DWORD pid) {
    std::vector<std::wstring> titles;
    RemoteBuffer buffer(pid, sizeof(TCITEMW) + 520);
    int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT;
        // This pointer is followed by the tab control in its own process, so it must be an address
        // in the remote block and not that of the local text array.
        item.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(buffer.Address()) + sizeof(TCITEMW));
        item.cchTextMax = 260;
        wchar_t text[260] = {};
        buffer.Write(&item, sizeof(item));
        // Writing the zeroed text first clears the previous tab's title, so a request that fills
        // in nothing can't return the title before it.
        buffer.Write(text, sizeof(text), sizeof(TCITEMW));
        // SendMessageW returns only after the control has handled the request, so the title can be
        // read back immediately.
        SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.Address()));
        buffer.Read(text, sizeof(text), sizeof(TCITEMW));
        text[259] = 0;
        titles.push_back(text);
    }
    return titles;
}

// The rectangle is in the tab control's client coordinates. It stays all zeros if the remote block
// can't be read.
RECT TabItemRect(HWND tab, DWORD pid, int index) {
    RemoteBuffer buffer(pid, sizeof(RECT));
    RECT rect = {};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.Address()));
    buffer.Read(&rect, sizeof(rect));
    return rect;
}

class SettingsSheetE2e : public testing::Test {
protected:
    void SetUp() override {
        // Processes are ended before the settings file is deleted, so each test starts with
        // neither a leftover program nor leftover settings.
        KillAll();
        user_ = UserFolder();
        CreateDirectoryW(user_.c_str(), nullptr);
        DeleteFileW((user_ + L"tq.ini").c_str());
    }
    void TearDown() override {
        KillAll();
        DeleteFileW((user_ + L"tq.ini").c_str());
    }
    static void KillAll() {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
    }
    // Starts the program with the arguments and waits for the visible sheet.
    HWND StartWithSheet(const std::wstring& ini, const wchar_t* exe, const wchar_t* arguments) {
        // The settings must be on disk before the process starts, so that they are there for its
        // startup.
        settings_test::WriteIni(user_ + L"tq.ini", ini);
        if (!tq_.Start(e2e::BinPath(exe), arguments)) return nullptr;
        return WaitSheet();
    }
    // Polls until the sheet is visible and returns null if the limit runs out, so callers assert
    // on the result before using it.
    HWND WaitSheet() {
        HWND sheet = nullptr;
        e2e::WaitUntil(
            [&] {
                sheet = FindSheet();
                return sheet != nullptr;
            },
            20000);
        return sheet;
    }
    // Goes through the top-level windows of the standard dialog class and accepts one only if it
    // belongs to the started process, is visible and has a tab control as a direct child. Other
    // dialogs, including those of other programs, are passed over.
    HWND FindSheet() {
        HWND found = nullptr;
        for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
             w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == tq_.Id() && IsWindowVisible(w) && FindWindowExW(w, nullptr, WC_TABCONTROLW, nullptr)) found = w;
        }
        return found;
    }
    static HWND Tab(HWND sheet) { return FindWindowExW(sheet, nullptr, WC_TABCONTROLW, nullptr); }
    static int CurrentTab(HWND sheet) { return static_cast<int>(SendMessageW(Tab(sheet), TCM_GETCURSEL, 0, 0)); }
    void Screenshot(HWND sheet, const wchar_t* name) {
        // RDW_UPDATENOW makes the sheet and its children repaint before the call returns, so the
        // wait that follows starts from a fresh picture.
        RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitScreenSettled(sheet)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name).c_str(), sheet));
    }
    // Close ends the sheet: the program's loop destroys its window.
    void CloseSheet(HWND sheet) {
        // The command is posted, so this returns before the sheet has reacted; the end is seen by
        // polling until the window handle is no longer valid.
        PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(sheet); }, 10000));
    }
    // The page is numbered as in the full set of thirteen tabs, even when simple mode shows fewer.
    // Registering the same message string gives the same message number in both processes.
    void PostShow(int page) {
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);
        ASSERT_NE(main, nullptr);
        PostMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_SHOW_SETTINGS, page);
    }

    std::wstring user_;
    // Its process id is how FindSheet and PostShow tell this program's windows from others.
    e2e::Process tq_;
};

TEST_F(SettingsSheetE2e, CommandLineOpensTheProfilePageOfThirteenTabs) {
    HWND sheet = StartWithSheet(kBaseIni, L"tq.exe", L"/SETTINGS 12");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(L"Settings - Tavimo", e2e::WindowText(sheet));
    std::vector<std::wstring> expected = {L"Speed",  L"Input",     L"Controller", L"Pause",    L"Sound",
                                          L"Scroll", L"Click",     L"Subaction",  L"Keyboard", L"Shortcuts",
                                          L"Window", L"Startup",   L"Profile"};
    EXPECT_EQ(expected, TabTitles(Tab(sheet), tq_.Id()));
    EXPECT_EQ(12, CurrentTab(sheet));
    EXPECT_EQ(L"&Close", e2e::WindowText(GetDlgItem(sheet, IDCANCEL)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet, IDOK)));
    Screenshot(sheet, L"settings_sheet.png");
    // tqprobe reads the same titles from outside and picks a tab as a click does.
    DWORD code = 99;
    std::string listed = e2e::Probe(L"tabs " + e2e::HandleText(Tab(sheet)), &code);
    EXPECT_EQ(0u, code);
    // In the probe's listing the selected tab's number follows an asterisk and another tab's
    // follows a space, so these two lines also check that tab 12 is the selected one.
    EXPECT_NE(std::string::npos, listed.find(" 4 0 \"Sound\"")) << listed;
    EXPECT_NE(std::string::npos, listed.find("*12 0 \"Profile\"")) << listed;
    // The page's window is kept from before the switch, to check afterwards that another window
    // has taken its place and this one is hidden.
    HWND profile = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    e2e::Probe(L"tabselect " + e2e::HandleText(Tab(sheet)) + L" 4", &code);
    EXPECT_EQ(0u, code);
    EXPECT_EQ(4, CurrentTab(sheet));
    HWND sound = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    EXPECT_NE(profile, sound);
    EXPECT_TRUE(IsWindowVisible(sound));
    EXPECT_FALSE(IsWindowVisible(profile));
    CloseSheet(sheet);
    EXPECT_EQ(nullptr, FindSheet());
}

TEST_F(SettingsSheetE2e, SimpleModeHasNineTabsAndMapsPages) {
    // The base text ends with a newline inside its only section, so the appended key becomes one
    // more setting of that section.
    std::wstring ini = std::wstring(kBaseIni) + L"STARTUP_MODE=1\n";
    HWND sheet = StartWithSheet(ini, L"tq_hooked.exe", L"/SETTINGS 12");
    ASSERT_NE(sheet, nullptr);
    std::vector<std::wstring> expected = {L"Speed",  L"Input",  L"Controller", L"Pause",  L"Sound",
                                          L"Scroll", L"Window", L"Startup",    L"Profile"};
    EXPECT_EQ(expected, TabTitles(Tab(sheet), tq_.Id()));
    // Pages 6 to 9 (Click, Subaction, Keyboard, Shortcuts) are left out here, so later pages move
    // down by four: page 12 is tab 8, and page 11 below is tab 7.
    EXPECT_EQ(8, CurrentTab(sheet));
    // An open sheet switches to the page asked for.
    PostShow(11);
    EXPECT_TRUE(e2e::WaitUntil([&] { return CurrentTab(sheet) == 7; }, 10000));
    CloseSheet(sheet);
    // A page simple mode leaves out opens a new sheet at the first tab.
    PostShow(7);
    // CloseSheet has already waited for the old window to go, so the sheet found here is the new
    // one.
    sheet = WaitSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(0, CurrentTab(sheet));
    EXPECT_EQ(9, SendMessageW(Tab(sheet), TCM_GETITEMCOUNT, 0, 0));
}

TEST_F(SettingsSheetE2e, VerticalTabsAreOwnerDrawnAndWide) {
    std::wstring ini = std::wstring(kBaseIni) + L"VERTICAL_TABS=1\n";
    HWND sheet = StartWithSheet(ini, L"tq.exe", L"/SETTINGS 2");
    ASSERT_NE(sheet, nullptr);
    HWND tab = Tab(sheet);
    LONG style = GetWindowLongW(tab, GWL_STYLE);
    EXPECT_EQ(TCS_VERTICAL, style & TCS_VERTICAL);
    EXPECT_EQ(TCS_OWNERDRAWFIXED, style & TCS_OWNERDRAWFIXED);
    EXPECT_EQ(0, style & TCS_MULTILINE);
    EXPECT_EQ(2, CurrentTab(sheet));
    RECT item = TabItemRect(tab, tq_.Id(), 0);
    LONG width = item.right - item.left, height = item.bottom - item.top;
    // The longer and shorter sides are compared, so the check holds whichever way round the
    // control reports a vertical tab's width and height.
    EXPECT_GE(std::max(width, height), 120) << width << " x " << height;
    EXPECT_GE(std::min(width, height), 30) << width << " x " << height;
    Screenshot(sheet, L"settings_sheet_vertical.png");
}

}  // namespace
