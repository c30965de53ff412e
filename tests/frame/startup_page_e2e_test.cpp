// The Startup page of the real program ("/SETTINGS 11"): the sign-in link
// with its StartupApproved state, the start mode and its question, and the
// hide-pointer setting, observed in the files and the registry.
#include "frame/settings_support.h"
#include "service/restricted_start.h"
#include "support/e2e.h"
#include "support/uia_registration.h"
#include "tobii/tobii_prefix.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <commctrl.h>
#include <cstring>
#include <atomic>
#include <thread>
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
    EXPECT_TRUE(e2e::WaitScreenSettled(sheet)) << "the picture keeps changing";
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

// The shields the program has put on the Yes buttons of its questions.
LRESULT YesShields(HWND main) {
    return SendMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_READ, TEST_READ_YES_SHIELDS);
}

// The program's question, answered; its text returned.
std::wstring Answer(DWORD pid, int button) {
    std::vector<HWND> boxes;
    if (!e2e::WaitUntil([&] { return !(boxes = e2e::ErrorBoxes(pid)).empty(); }, 10000)) return L"<no question>";
    std::wstring text = e2e::ChildTexts(boxes[0]);
    PostMessageW(boxes[0], WM_COMMAND, button, 0);
    e2e::WaitUntil([&] { return !IsWindow(boxes[0]); }, 5000);
    return text;
}

// Yes to the mode question of a program that runs as it may (no elevation
// asked for) restarts it as a new program: the launch, without the shield,
// and the old program ends.
TEST_F(StartupPageE2e, YesToTheModeQuestionRestartsAsANewProgram) {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ShutdownLog),
                                        TQ_SHUTDOWN_LOG_NAME);
    ASSERT_NE(mapping, nullptr);
    auto* log = static_cast<ShutdownLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ShutdownLog)));
    ASSERT_NE(log, nullptr);
    ZeroMemory(log, sizeof(ShutdownLog));
    HWND page = StartPage(L"tq_hooked.exe");
    ASSERT_NE(page, nullptr);
    HWND main = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 10000);
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(SendMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_RESTART_LOGGED, 1), 1);
    const LRESULT shields = YesShields(main);
    PostMessageW(GetDlgItem(page, 1121), BM_CLICK, 0, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq_.Id()).empty(); }, 10000));
    EXPECT_EQ(YesShields(main), shields) << "no shield: the new program asks for no elevation";
    const std::wstring question = Answer(tq_.Id(), IDYES);
    EXPECT_NE(question.find(L"You need to restart Tavimo to change modes."), std::wstring::npos)
        << testing::PrintToString(question);
    EXPECT_TRUE(tq_.WaitExit(30000)) << "the old program ends once the new one is launched";
    EXPECT_EQ(Setting(L"STARTUP_MODE"), L"1");
    int launches = 0;
    for (LONG i = 0; i < log->count && i < kShutdownLogCapacity; ++i)
        launches += strncmp(log->entries[i].step, "launch", 6) == 0;
    EXPECT_EQ(launches, 1);
    UnmapViewOfFile(log);
    CloseHandle(mapping);
}

// The test build holds the launch of an elevated copy until the test says
// whether the prompt was accepted (started) or declined.
struct LaunchGate {
    HANDLE asked = CreateEventW(nullptr, FALSE, FALSE, TQ_LAUNCH_ASKED_EVENT);
    HANDLE starts = CreateEventW(nullptr, FALSE, FALSE, TQ_LAUNCH_STARTS_EVENT);
    HANDLE declined = CreateEventW(nullptr, FALSE, FALSE, TQ_LAUNCH_DECLINED_EVENT);
    HANDLE copy = nullptr;   // "Tavimo" as the elevated copy would hold it
    LaunchGate() { SetEnvironmentVariableW(TQ_LAUNCH_GATE_VARIABLE, L"1"); }
    ~LaunchGate() {
        SetEnvironmentVariableW(TQ_LAUNCH_GATE_VARIABLE, nullptr);
        for (HANDLE event : {asked, starts, declined, copy})
            if (event) CloseHandle(event);
    }
    LaunchGate(const LaunchGate&) = delete;
    LaunchGate& operator=(const LaunchGate&) = delete;
    bool Ok() const { return asked && starts && declined; }
};

// A process the test started, ended with it.
struct OwnedProcess {
    HANDLE handle;
    ~OwnedProcess() {
        TerminateProcess(handle, 1);
        CloseHandle(handle);
    }
};

// Starts the test program unelevated on the Startup page with these settings
// in the profile file, declining the elevation its start asks for.
void StartDeclinedOnThePage(LaunchGate& gate, const std::wstring& file, const wchar_t* settings, bool visible,
                            OwnedProcess* owned, HWND* main, HWND* page) {
    settings_test::WriteIni(file, settings);
    owned->handle = StartRestricted(e2e::BinPath(L"tq_hooked.exe"), L"/SETTINGS 11");
    ASSERT_NE(owned->handle, nullptr);
    const DWORD pid = GetProcessId(owned->handle);
    ASSERT_EQ(WaitForSingleObject(gate.asked, 90000), WAIT_OBJECT_0) << "the start asks for elevation";
    SetEvent(gate.declined);
    *main = e2e::WaitTopWindow(L"Tavimo", pid, visible, 60000);
    ASSERT_NE(*main, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return (*page = FindStartupPage(pid)) != nullptr; }, 20000));
}

// Unelevated with "Run as administrator" on, the questions whose Yes restarts
// the program carry the elevation shield on Yes; Yes hands over to an
// elevated program ("Tavimo UAP" held while the prompt is open), and the old
// program saves nothing at its end, so the settings are what it saved before
// the launch, not the dwell-only clicks it quietens itself with meanwhile.
TEST_F(StartupPageE2e, UnelevatedTheRestartQuestionsCarryTheShieldAndTheHandOverSavesNothingAtTheEnd) {
    LaunchGate gate;
    ASSERT_TRUE(gate.Ok());
    OwnedProcess owned = {nullptr};
    HWND main = nullptr, page = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartDeclinedOnThePage(gate, user_ + L"tq.ini", L"[SETTINGS]\nRUN_AS_ADMIN=1\nINPUT_METHOD=6\n", true, &owned, &main, &page));
    const HANDLE process = owned.handle;
    const DWORD pid = GetProcessId(process);
    ASSERT_TRUE(Checked(page, 1110));

    // Run as administrator, unticked and ticked again: the question with the shield; No.
    const LRESULT shields = YesShields(main);
    SendMessageW(GetDlgItem(page, 1110), BM_CLICK, 0, 0);
    PostMessageW(GetDlgItem(page, 1110), BM_CLICK, 0, 0);
    std::wstring question = Answer(pid, IDNO);
    EXPECT_NE(question.find(L"Do you want to run as administrator now?"), std::wstring::npos)
        << testing::PrintToString(question);
    EXPECT_EQ(YesShields(main), shields + 1) << "the shield on Yes";

    // Simple mode: the question with the shield; Yes.
    PostMessageW(GetDlgItem(page, 1121), BM_CLICK, 0, 0);
    std::vector<HWND> boxes;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !(boxes = e2e::ErrorBoxes(pid)).empty(); }, 10000));
    EXPECT_EQ(YesShields(main), shields + 2) << "the shield on Yes";
    PostMessageW(boxes[0], WM_COMMAND, IDYES, 0);
    ASSERT_EQ(WaitForSingleObject(gate.asked, 90000), WAIT_OBJECT_0) << "the restart asks for elevation";
    EXPECT_TRUE(e2e::MutexExists(L"Tavimo UAP")) << "handed over, not let go";
    gate.copy = OpenMutexW(SYNCHRONIZE, FALSE, L"Tavimo");
    EXPECT_NE(gate.copy, nullptr) << "the program still holds \"Tavimo\" while the prompt is open";
    SetEvent(gate.starts);
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0) << "the old program ends";
    EXPECT_EQ(Setting(L"STARTUP_MODE"), L"1");
    EXPECT_EQ(Setting(L"INPUT_METHOD"), L"6") << "saved at the end as the restart had quietened it";
    EXPECT_EQ(Setting(L"RUN_AS_ADMIN"), L"1");
}

// In simple mode, unelevated with "Run as administrator" on, the questions of
// leaving it (Normal, Minimized) carry the elevation shield on Yes too.
TEST_F(StartupPageE2e, UnelevatedTheQuestionsOfLeavingSimpleModeCarryTheShield) {
    LaunchGate gate;
    ASSERT_TRUE(gate.Ok());
    OwnedProcess owned = {nullptr};
    HWND main = nullptr, page = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartDeclinedOnThePage(gate, user_ + L"tq.ini", L"[SETTINGS]\nRUN_AS_ADMIN=1\nSTARTUP_MODE=1\n", false, &owned, &main, &page));
    const HANDLE process = owned.handle;
    const DWORD pid = GetProcessId(process);
    ASSERT_TRUE(Checked(page, 1121));
    for (int id : {1120, 1122}) {
        SCOPED_TRACE(id);
        const LRESULT shields = YesShields(main);
        PostMessageW(GetDlgItem(page, id), BM_CLICK, 0, 0);
        const std::wstring question = Answer(pid, IDNO);
        EXPECT_NE(question.find(L"You need to restart Tavimo to change modes."), std::wstring::npos)
            << testing::PrintToString(question);
        EXPECT_EQ(YesShields(main), shields + 1) << "the shield on Yes";
    }
}

// The Tobii interaction application's main window, as its own program makes
// it, in a thread of the test.
class InteractionWindow {
public:
    InteractionWindow() {
        thread_ = std::thread([this] {
            WNDCLASSW type = {};
            type.lpfnWndProc = DefWindowProcW;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = kClass;
            RegisterClassW(&type);
            threadId_ = GetCurrentThreadId();
            window_ = CreateWindowW(kClass, L"Main Application Window", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    type.hInstance, nullptr);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            DestroyWindow(window_);
            UnregisterClassW(kClass, type.hInstance);
        });
        e2e::WaitUntil([this] { return window_ != nullptr; }, 5000);
    }
    ~InteractionWindow() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    bool Ok() const { return window_ != nullptr; }
    // Its window is still there (a close request from the program ends it).
    bool Running() const { return IsWindow(window_) != FALSE; }

private:
    static constexpr const wchar_t* kClass = L"HwndWrapper[Tobii.EyeX.Interaction.exe;;test]";
    std::thread thread_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<DWORD> threadId_{0};
};

// Ticking "Terminate Tobii EyeX Interaction" while that application runs asks
// whether to end it now (a Tobii tracker installed, the box is offered). No
// leaves it running, and the next tick asks again; Yes has it closed as soon
// as the tracker tracks.
TEST_F(StartupPageE2e, TheTobiiQuestionAsksToEndTheApplicationAndYesEndsIt) {
    TobiiInPrefix tobii;
    ASSERT_TRUE(tobii.Ok());
    ASSERT_TRUE(tobii.InstallEngine(4));
    InteractionWindow interaction;
    ASSERT_TRUE(interaction.Ok());
    settings_test::WriteIni(user_ + L"tq.ini", L"[SETTINGS]\nQUIT_TOBII_APP=0\n");
    ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), L"/SETTINGS 11"));
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (page = FindStartupPage(tq_.Id())) != nullptr; }, 20000));
    HWND box = GetDlgItem(page, 1109);
    ASSERT_FALSE(Checked(page, 1109));
    ASSERT_TRUE(IsWindowEnabled(box));
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        if (Checked(page, 1109)) SendMessageW(box, BM_CLICK, 0, 0);   // unticked: nothing to ask
        ASSERT_FALSE(Checked(page, 1109));
        PostMessageW(box, BM_CLICK, 0, 0);
        const std::wstring question = Answer(tq_.Id(), answer);
        EXPECT_NE(question.find(L"Do you want to terminate Tobii EyeX Interaction now?"), std::wstring::npos)
            << testing::PrintToString(question);
        EXPECT_TRUE(e2e::WaitUntil([&] { return Checked(page, 1109); }, 5000));
        if (answer == IDNO) {
            EXPECT_TRUE(interaction.Running());
        }
    }
    EXPECT_TRUE(e2e::WaitUntil([&] { return !interaction.Running(); }, 30000)) << "the application was not closed";
    EXPECT_TRUE(e2e::ErrorBoxes(tq_.Id()).empty());
}

}  // namespace
