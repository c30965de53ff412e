// The Startup page of the real program ("/SETTINGS 11"): the sign-in link
// with its StartupApproved state, the start mode and its question, and the
// hide-pointer setting, observed in the files and the registry.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <commctrl.h>
#include <string>
#include <vector>

namespace {

const wchar_t kApproved[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return path;
}

DWORD WindowPid(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

struct PageFinder {
    HWND page = nullptr;
    static BOOL CALLBACK Visit(HWND child, LPARAM param) {
        auto* self = reinterpret_cast<PageFinder*>(param);
        if (GetDlgCtrlID(child) == 1150 && GetDlgItem(GetParent(child), 1108)) {
            self->page = GetParent(child);
            return FALSE;
        }
        return TRUE;
    }
};

HWND FindStartupPage(DWORD pid) {
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w; w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
        if (WindowPid(w) != pid || !IsWindowVisible(w)) continue;
        PageFinder finder;
        EnumChildWindows(w, PageFinder::Visit, reinterpret_cast<LPARAM>(&finder));
        if (finder.page) return finder.page;
    }
    return nullptr;
}

// Writes a link to target in the Start-up folder; its description is returned by LinkFacts.
bool MakeLink(const std::wstring& path, const std::wstring& target) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    link->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Save(path.c_str(), TRUE));
    if (file) file->Release();
    link->Release();
    return ok;
}

bool LinkFacts(const std::wstring& path, std::wstring* target, std::wstring* description) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Load(path.c_str(), STGM_READ));
    wchar_t text[MAX_PATH] = L"";
    if (ok && SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) *target = text;
    text[0] = 0;
    if (ok && SUCCEEDED(link->GetDescription(text, MAX_PATH))) *description = text;
    if (file) file->Release();
    link->Release();
    return ok;
}

bool ApprovedValueExists(const wchar_t* name) {
    return RegGetValueW(HKEY_CURRENT_USER, kApproved, name, RRF_RT_REG_BINARY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

class StartupPageE2e : public testing::Test {
protected:
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        // The program clicks where the pointer rests: it rests where none of
        // its windows lies.
        GetCursorPos(&cursor_);
        SetCursorPos(1270, 400);
        user_ = Folder(CSIDL_APPDATA) + L"\\Tavimo\\";
        startup_ = Folder(CSIDL_STARTUP) + L"\\";
        CreateDirectoryW(user_.c_str(), nullptr);
        SHCreateDirectoryExW(nullptr, startup_.c_str(), nullptr);
        Clean();
        wchar_t exe[MAX_PATH];
        GetLongPathNameW(e2e::BinPath(L"tq.exe").c_str(), exe, MAX_PATH);
        exe_ = exe;
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        Clean();
        SetCursorPos(cursor_.x, cursor_.y);
        CoUninitialize();
    }
    void Clean() {
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW((startup_ + L"Tavimo.lnk").c_str());
        DeleteFileW((startup_ + L"Other.lnk").c_str());
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved, L"Tavimo.lnk");
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kApproved, L"Other.lnk");
    }
    HWND StartPage(const wchar_t* exe = L"tq.exe") {
        settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\n");
        if (!tq_.Start(e2e::BinPath(exe), L"/SETTINGS 11")) return nullptr;
        HWND page = nullptr;
        e2e::WaitUntil([&] { return (page = FindStartupPage(tq_.Id())) != nullptr; }, 20000);
        return page;
    }
    static bool Checked(HWND page, int id) { return SendMessageW(GetDlgItem(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
    std::wstring Setting(const wchar_t* key) {
        wchar_t value[64];
        GetPrivateProfileStringW(L"SETTINGS", key, L"<none>", value, 64, (user_ + L"tq.ini").c_str());
        return value;
    }

    std::wstring user_, startup_, exe_;
    POINT cursor_ = {};
    e2e::Process tq_;
    UiaStandInRegistration registration_;
};

TEST_F(StartupPageE2e, SignInLinkFollowsTheCheckBoxAndTheApprovedState) {
    // A link the user disabled in the Task Manager shows unchecked.
    ASSERT_TRUE(MakeLink(startup_ + L"Tavimo.lnk", exe_));
    const BYTE disabled[12] = {3};
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApproved, L"Tavimo.lnk", REG_BINARY, disabled, sizeof disabled),
              ERROR_SUCCESS);
    HWND page = StartPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(Checked(page, 1108));

    // Checking writes a new link and deletes the value: the start is enabled again.
    SendMessageW(GetDlgItem(page, 1108), BM_CLICK, 0, 0);
    std::wstring target, description;
    ASSERT_TRUE(LinkFacts(startup_ + L"Tavimo.lnk", &target, &description));
    EXPECT_EQ(_wcsicmp(target.c_str(), exe_.c_str()), 0) << testing::PrintToString(target);
    EXPECT_EQ(description, L"Mouse controller with eye tracking");
    EXPECT_FALSE(ApprovedValueExists(L"Tavimo.lnk"));

    // Unchecking removes every link to the program.
    ASSERT_TRUE(MakeLink(startup_ + L"Other.lnk", exe_));
    SendMessageW(GetDlgItem(page, 1108), BM_CLICK, 0, 0);
    EXPECT_EQ(GetFileAttributesW((startup_ + L"Tavimo.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW((startup_ + L"Other.lnk").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(StartupPageE2e, StartModeAndHidePointerAreWritten) {
    HWND page = StartPage(L"tq_hooked.exe");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Checked(page, 1120));
    // Every text of the page is in the dialog font, the button and the label too.
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 10000);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(SendMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_READ,
                           TEST_READ_STARTUP_PAGE_FONTS),
              1);
    HWND sheet = GetAncestor(page, GA_ROOT);
    RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\startup_page.png").c_str(), sheet));

    SendMessageW(GetDlgItem(page, 1150), BM_CLICK, 0, 0);
    EXPECT_EQ(Setting(L"HIDE_POINTER_STARTUP"), L"1");
    SendMessageW(GetDlgItem(page, 1150), BM_CLICK, 0, 0);
    EXPECT_EQ(Setting(L"HIDE_POINTER_STARTUP"), L"0");

    // Minimized: written without a question.
    SendMessageW(GetDlgItem(page, 1122), BM_CLICK, 0, 0);
    EXPECT_EQ(Setting(L"STARTUP_MODE"), L"2");
    EXPECT_TRUE(e2e::ErrorBoxes(tq_.Id()).empty());

    // Simple: written, and the restart question comes; No keeps the program.
    PostMessageW(GetDlgItem(page, 1121), BM_CLICK, 0, 0);
    std::vector<HWND> boxes;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !(boxes = e2e::ErrorBoxes(tq_.Id())).empty(); }, 10000));
    EXPECT_EQ(Setting(L"STARTUP_MODE"), L"1");
    std::wstring text = e2e::ChildTexts(boxes[0]);
    EXPECT_NE(text.find(L"You need to restart Tavimo to change modes."), std::wstring::npos) << testing::PrintToString(text);
    PostMessageW(boxes[0], WM_COMMAND, IDNO, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(boxes[0]); }, 5000));
    EXPECT_TRUE(tq_.Running());
}


COLORREF ClientPixel(HWND window, int x, int y) {
    POINT point = {x, y};
    ClientToScreen(window, &point);
    HDC screen = GetDC(nullptr);
    COLORREF color = GetPixel(screen, point.x, point.y);
    ReleaseDC(nullptr, screen);
    return color;
}

// The pixels of a window's client area as the screen shows them.
std::vector<COLORREF> ClientPixels(HWND window) {
    RECT client = {};
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    std::vector<COLORREF> pixels;
    HDC screen = GetDC(nullptr);
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) pixels.push_back(GetPixel(screen, origin.x + x, origin.y + y));
    ReleaseDC(nullptr, screen);
    return pixels;
}

// A download thread shows its progress on the page's bar: a marquee that
// moves, in every look.
TEST_F(StartupPageE2e, ADownloadsProgressBarMovesInEveryLook) {
    const struct {
        const wchar_t* name;
        bool dark;   // the user prefers dark apps (on a Windows 10 that knows it)
        bool highContrast;
    } rows[] = {
        {L"light", false, false},
        {L"dark", true, false},
        {L"contrast", false, true},
    };
    const UINT message = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
        settings_test::SetReleaseId(row.dark ? L"2009" : nullptr);
        settings_test::SetAppsUseLightTheme(row.dark ? 0 : -1);
        // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
        settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\n");
        e2e::Process tq;
        ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        HWND main = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
        ASSERT_NE(main, nullptr);
        if (row.highContrast) {
            SendMessageW(main, message, TEST_SETTING_HIGH_CONTRAST, 1);
            SendMessageW(main, WM_SYSCOLORCHANGE, 0, 0);
        }
        PostMessageW(main, message, TEST_SETTING_SHOW_SETTINGS, 11);
        HWND page = nullptr;
        ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindStartupPage(tq.Id())) != nullptr; }, 20000));
        HWND bar = GetDlgItem(page, 1235);
        ASSERT_NE(bar, nullptr);
        EXPECT_FALSE(IsWindowVisible(bar)) << "no download yet";

        PostMessageW(main, message, TEST_SETTING_DOWNLOAD_PROGRESS, 1);
        ASSERT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(bar) && IsWindowEnabled(bar); }, 10000));
        EXPECT_TRUE(GetWindowLongW(bar, GWL_STYLE) & PBS_MARQUEE);
        HWND sheet = GetAncestor(page, GA_ROOT);
        SetWindowPos(sheet, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        if (row.dark) {
            EXPECT_TRUE(e2e::WaitUntil([&] { return ClientPixel(page, 3, 3) == 0x191919u; }, 10000))
                << "the page is in the dark look";
        }
        std::vector<COLORREF> first = ClientPixels(bar);
        EXPECT_TRUE(e2e::WaitUntil([&] { return ClientPixels(bar) != first; }, 10000)) << "the marquee moves";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        std::wstring name = std::wstring(L"startup_page_progress_") + row.name + L".png";
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name).c_str(), sheet));

        PostMessageW(main, message, TEST_SETTING_DOWNLOAD_PROGRESS, 0);
        EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(bar); }, 10000)) << "hidden when it ends";
        PostMessageW(main, WM_CLOSE, 0, 0);
        EXPECT_TRUE(tq.WaitExit(15000));
    }
    settings_test::SetReleaseId(nullptr);
    settings_test::SetAppsUseLightTheme(-1);
}

}  // namespace
