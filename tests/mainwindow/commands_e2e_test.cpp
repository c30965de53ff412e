// The real program under Wine: a separate shortcut window, the main window's
// commands and hot keys, the notification-area menu, and the Magnifier and
// On-Screen Keyboard through stand-ins where Windows keeps them.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/head_sources.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <memory>
#include <shlobj.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using e2e::Xdotool;
using e2e::MovePhysical;

using settings_test::ReadValue;
using settings_test::WriteIni;

// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kBaseIni[] =
    L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\nSUB_TYPE=-1\n";
// Custom shortcut 1 ("S1", key B) in separate window 1 at 700,300, 200 x 100.
const wchar_t kSeparateIni[] =
    L"[SHORTCUTS]\nCUSTOM1.NAME=S1\nCUSTOM1.KEY=0,66\nSEPARATE1.KEY=131072,66\nSEPARATE1.CUSTOM=1\n"
    L"SEPARATE1.X=700\nSEPARATE1.Y=300\nSEPARATE1.WIDTH=200\nSEPARATE1.HEIGHT=100\n";

// Two transparent custom shortcuts ("S1" key B, "S2" key C) stacked over
// one spot, 700,300, 200 x 100.
const wchar_t kStackedIni[] =
    L"[SHORTCUTS]\nCUSTOM1.NAME=S1\nCUSTOM1.KEY=0,66\nCUSTOM1.TRANSPARENT=1\n"
    L"CUSTOM2.NAME=S2\nCUSTOM2.KEY=0,67\nCUSTOM2.TRANSPARENT=1\n"
    L"SEPARATE1.KEY=131072,66\nSEPARATE1.CUSTOM=1\nSEPARATE1.X=700\nSEPARATE1.Y=300\nSEPARATE1.WIDTH=200\n"
    L"SEPARATE1.HEIGHT=100\nSEPARATE2.KEY=131072,67\nSEPARATE2.CUSTOM=2\nSEPARATE2.X=700\nSEPARATE2.Y=300\n"
    L"SEPARATE2.WIDTH=200\nSEPARATE2.HEIGHT=100\n";

bool PointerNear(POINT target, int tolerance) {
    POINT now;
    return GetCursorPos(&now) && abs(now.x - target.x) <= tolerance && abs(now.y - target.y) <= tolerance;
}

// A press at one point, moved to another, released there.
bool DragPhysical(POINT from, POINT to) {
    if (!MovePhysical(from.x, from.y) || !Xdotool(L"mousedown 1")) return false;
    Sleep(150);
    // One move: under Wine the press hands the window the focus, and the
    // focus going back to where it was takes the button's capture with it.
    if (!MovePhysical(to.x, to.y)) {
        Xdotool(L"mouseup 1");
        return false;
    }
    Sleep(150);
    return Xdotool(L"mouseup 1");
}

// The keys the program injects, seen by a low-level keyboard hook of the
// test: under Wine a real click on a separate window hands it the keyboard
// focus (the button's own focus call on the press activates its window
// although it does not activate), so the keys would not reach an
// application in front.
class KeyWatch {
public:
    KeyWatch() {
        InitializeCriticalSection(&lock_);
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Run, this, 0, &threadId_);
        WaitForSingleObject(ready_, 5000);
    }
    ~KeyWatch() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        CloseHandle(ready_);
        DeleteCriticalSection(&lock_);
    }
    KeyWatch(const KeyWatch&) = delete;
    KeyWatch& operator=(const KeyWatch&) = delete;
    // "+B" for a press of B, "-B" for its release, in order.
    std::string Events() {
        EnterCriticalSection(&lock_);
        std::string copy = events_;
        LeaveCriticalSection(&lock_);
        return copy;
    }

private:
    static DWORD WINAPI Run(void* self) {
        auto* watch = static_cast<KeyWatch*>(self);
        s_watch = watch;
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, Hook, GetModuleHandleW(nullptr), 0);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(watch->ready_);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        if (hook) UnhookWindowsHookEx(hook);
        s_watch = nullptr;
        return 0;
    }
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        auto* info = reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
        if (code == HC_ACTION && s_watch && info->vkCode >= 'A' && info->vkCode <= 'Z') {
            EnterCriticalSection(&s_watch->lock_);
            s_watch->events_ += (wParam == WM_KEYUP || wParam == WM_SYSKEYUP) ? '-' : '+';
            s_watch->events_ += static_cast<char>(info->vkCode);
            LeaveCriticalSection(&s_watch->lock_);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline KeyWatch* s_watch = nullptr;
    HANDLE ready_ = nullptr, thread_ = nullptr;
    DWORD threadId_ = 0;
    CRITICAL_SECTION lock_;
    std::string events_;
};

// Where the first left press of any process lands, seen by a low-level
// mouse hook of the test, and where the given window stood at that moment:
// once its caption is held, the window follows every later pointer move.
class PressWatch {
public:
    explicit PressWatch(HWND window = nullptr) : window_(window) {
        InitializeCriticalSection(&lock_);
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, Run, this, 0, &threadId_);
        WaitForSingleObject(ready_, 5000);
    }
    ~PressWatch() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        WaitForSingleObject(thread_, 5000);
        CloseHandle(thread_);
        CloseHandle(ready_);
        DeleteCriticalSection(&lock_);
    }
    PressWatch(const PressWatch&) = delete;
    PressWatch& operator=(const PressWatch&) = delete;
    bool Pressed() const { return pressed_; }
    // Runs move while no press was seen, never across the hook's note of
    // one: a pull of the pointer then cannot come after the press.
    template <typename Move>
    bool MoveUnlessPressed(Move move) {
        EnterCriticalSection(&lock_);
        const bool pressed = pressed_;
        if (!pressed) move();
        LeaveCriticalSection(&lock_);
        return pressed;
    }
    POINT At() const { return POINT{x_, y_}; }
    RECT WindowAtPress() const { return windowAt_; }
    HWND UnderPress() const { return under_; }
    POINT ClientAtPress() const { return clientAt_; }

private:
    static DWORD WINAPI Run(void* self) {
        s_watch = static_cast<PressWatch*>(self);
        HHOOK hook = SetWindowsHookExW(WH_MOUSE_LL, Hook, GetModuleHandleW(nullptr), 0);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(s_watch->ready_);
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        if (hook) UnhookWindowsHookEx(hook);
        s_watch = nullptr;
        return 0;
    }
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        auto* info = reinterpret_cast<MSLLHOOKSTRUCT*>(lParam);
        if (code == HC_ACTION && wParam == WM_LBUTTONDOWN && s_watch && !s_watch->pressed_) {
            EnterCriticalSection(&s_watch->lock_);
            s_watch->x_ = info->pt.x;
            s_watch->y_ = info->pt.y;
            s_watch->under_ = WindowFromPoint(info->pt);
            if (s_watch->window_) {
                GetWindowRect(s_watch->window_, &s_watch->windowAt_);
                POINT origin = {0, 0};
                ClientToScreen(s_watch->window_, &origin);
                s_watch->clientAt_ = origin;
            }
            s_watch->pressed_ = true;
            LeaveCriticalSection(&s_watch->lock_);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static inline PressWatch* s_watch = nullptr;
    HANDLE ready_ = nullptr, thread_ = nullptr;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
    HWND under_ = nullptr;
    RECT windowAt_ = {};
    POINT clientAt_ = {};
    volatile LONG x_ = 0, y_ = 0;
    volatile bool pressed_ = false;
    CRITICAL_SECTION lock_;
};

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

std::wstring SystemFile(const wchar_t* name) {
    wchar_t folder[MAX_PATH];
    GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder) + L"\\" + name;
}

struct WindowSearch {
    DWORD pid;
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK FindSeparate(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window) && GetDlgItem(window, 2001)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

struct SeparateList {
    DWORD pid;
    std::vector<HWND> windows;
};

BOOL CALLBACK ListSeparate(HWND window, LPARAM lParam) {
    auto* list = reinterpret_cast<SeparateList*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == list->pid && IsWindowVisible(window) && (GetDlgItem(window, 2001) || GetDlgItem(window, 2002)))
        list->windows.push_back(window);
    return TRUE;
}

BOOL CALLBACK FindMenuWindow(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window) && e2e::WindowClass(window) == search->className) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

class CommandsE2e : public testing::Test {
protected:
    void SetUp() override {
        KillAll();
        user_ = Folder(CSIDL_APPDATA);
        CreateDirectoryW(user_.c_str(), nullptr);
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW((Folder(CSIDL_COMMON_APPDATA) + L"tq.ini").c_str());
        GetCursorPos(&cursor_);
        SetCursorPos(1000, 900);
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ScreenMagnifier");
    }
    void TearDown() override {
        KillAll();
        automation_.reset();
        DeleteFileW((user_ + L"tq.ini").c_str());
        SetCursorPos(cursor_.x, cursor_.y);
        for (const wchar_t* tool : {L"Magnify.exe", L"osk.exe"}) {
            DeleteFileW(SystemFile(tool).c_str());
            DeleteFileW((SystemFile(tool) + L".log").c_str());
        }
    }
    static void KillAll() {
        for (const wchar_t* name : {L"tq.exe", L"tq_hooked.exe", L"tqtarget.exe", L"Magnify.exe", L"osk.exe"})
            e2e::KillAllNamed(name);
    }
    HWND Start(const std::wstring& ini, const wchar_t* exe = L"tq.exe") {
        if (!ini.empty()) WriteIni(user_ + L"tq.ini", ini);
        // Without the stand-in the program shows its UI Automation box, which
        // the start closes: a registration left by an earlier test would
        // leave the program with a click under the resting pointer instead.
        if (!automation_) UnregisterUiaStandIn();
        if (!tq_.Start(e2e::BinPath(exe), L"")) return nullptr;
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), false, 20000);   // simple mode shows no bar
        if (!window) return nullptr;
        e2e::WaitUntil([&] { return GetDlgItem(window, 1001) != nullptr; }, 5000);
        Sleep(300);
        if (!CloseAutomationBox(tq_.Id())) {
            ADD_FAILURE() << "no UI Automation box; " << e2e::DescribeInputTargets(tq_.Id());
            return nullptr;
        }
        return window;
    }
    HWND SeparateWindow(DWORD timeoutMs = 5000) {
        WindowSearch search = {tq_.Id(), nullptr, nullptr};
        e2e::WaitUntil(
            [&] {
                search.found = nullptr;
                EnumWindows(FindSeparate, reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
            },
            timeoutMs);
        return search.found;
    }
    // A busy machine takes seconds to open a menu: the wait is long.
    HWND MenuWindow(DWORD timeoutMs = 30000) {
        WindowSearch search = {tq_.Id(), L"#32768", nullptr};
        e2e::WaitUntil(
            [&] {
                search.found = nullptr;
                EnumWindows(FindMenuWindow, reinterpret_cast<LPARAM>(&search));
                return search.found != nullptr;
            },
            timeoutMs);
        return search.found;
    }
    // Chooses the last item of an open menu (Exit, in the program's menus)
    // with a click on it. Keys are no sure way: the menu opens under the
    // pointer, and the move the system reports when a window appears under it
    // can reach the menu's loop after the first key and clear the item that
    // key selected, so that Return then closes the menu on no item. Every
    // event of the click carries the item's position, so a late move has no
    // other place to select.
    void ChooseLastMenuItem(HWND menu) {
        const DWORD menuThread = GetWindowThreadProcessId(menu, nullptr);
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                GUITHREADINFO info = {};
                info.cbSize = sizeof(info);
                return GetGUIThreadInfo(menuThread, &info) && (info.flags & GUI_INMENUMODE);
            },
            10000))
            << e2e::DescribeInputTargets(tq_.Id());
        RECT rect;
        GetWindowRect(menu, &rect);
        // Inside the bottom item, clear of the frame.
        const POINT at = {(rect.left + rect.right) / 2, rect.bottom - 8};
        SetCursorPos(at.x, at.y);
        INPUT input[3] = {};
        const DWORD flags[3] = {0, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
        for (int i = 0; i < 3; ++i) {
            input[i].type = INPUT_MOUSE;
            input[i].mi.dx = MulDiv(at.x, 65536, GetSystemMetrics(SM_CXSCREEN));
            input[i].mi.dy = MulDiv(at.y, 65536, GetSystemMetrics(SM_CYSCREEN));
            input[i].mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE | flags[i];
        }
        SendInput(3, input, sizeof(INPUT));
    }
    void CloseAndWait() {
        HWND window = e2e::FindTopWindow(L"Tavimo", tq_.Id());
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq_.WaitExit(15000, &code));
        EXPECT_EQ(code, 0u);
    }
    std::wstring Ini(const wchar_t* section, const wchar_t* key) {
        return ReadValue(user_ + L"tq.ini", section, key, L"<absent>");
    }
    static std::wstring TempLog(const wchar_t* name) {
        wchar_t path[MAX_PATH];
        GetTempPathW(MAX_PATH, path);
        wchar_t file[64];
        swprintf(file, 64, L"%ls_%lu.log", name, GetCurrentProcessId());
        return std::wstring(path) + file;
    }
    static bool TargetGotKey(const std::wstring& log, unsigned vk) {
        bool down = false, up = false;
        for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log)) {
            if (m.name == "WM_KEYDOWN" && m.wParam == vk) down = true;
            if (m.name == "WM_KEYUP" && m.wParam == vk) up = true;
        }
        return down && up;
    }
    static std::string ToolLog(const wchar_t* tool) {
        std::string all;
        for (const std::string& line : e2e::ReadLines(SystemFile(tool) + L".log")) all += line + "\n";
        return all;
    }
    static bool CopyTool(const wchar_t* tool) {
        DeleteFileW((SystemFile(tool) + L".log").c_str());
        return CopyFileW(e2e::BinPath(L"tqaccesstool.exe").c_str(), SystemFile(tool).c_str(), FALSE) != 0;
    }
    static long long MagnifierValue(const wchar_t* name) {
        DWORD value = 0, size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ScreenMagnifier", name, RRF_RT_REG_DWORD, nullptr,
                         &value, &size) != ERROR_SUCCESS)
            return -1;
        return value;
    }

    std::wstring user_;
    POINT cursor_ = {};
    e2e::Process tq_;
    std::unique_ptr<UiaStandInRegistration> automation_;   // set by a test that wants UI Automation
};

TEST_F(CommandsE2e, SeparateWindowTypesItsKeyAndKeepsItsPlace) {
    HWND main = Start(std::wstring(kBaseIni) + kSeparateIni);
    ASSERT_NE(main, nullptr);
    HWND window = SeparateWindow();
    ASSERT_NE(window, nullptr);
    const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_TOPMOST);
    EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 700);
    EXPECT_EQ(rect.top, 300);
    EXPECT_EQ(rect.right - rect.left, 200);
    EXPECT_EQ(rect.bottom - rect.top, 100);
    EXPECT_EQ(e2e::WindowText(GetDlgItem(window, 2001)), L"S1");

    std::wstring log = TempLog(L"tq_separate_keys");
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log, 10000);
    ASSERT_NE(targetWindow, nullptr);
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 15000));
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(2001, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 2001)));
    EXPECT_TRUE(e2e::WaitUntil([&] { return TargetGotKey(log, 0x42); }, 5000)) << "B typed into the target";
    target.Kill();
    DeleteFileW(log.c_str());

    // Moved from outside: the place is kept at exit.
    SetWindowPos(window, nullptr, 500, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetWindowRect(window, &rect) && rect.left == 500; }, 15000));
    CloseAndWait();
    EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.X"), L"500");
    EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.Y"), L"200");
    EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.WIDTH"), L"200");
    EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.HEIGHT"), L"100");

    // Close from its menu removes the window and its entry.
    main = Start(L"");   // the settings just written
    ASSERT_NE(main, nullptr);
    window = SeparateWindow();
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_COMMAND, 40026, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(window); }, 5000));
    CloseAndWait();
    EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.KEY"), L"<absent>");
    EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.X"), L"<absent>");
}

// "Move Tavimo" from a separate window: the window gets out of the way (parked
// off every monitor) so that the bar, moved under the pointer, is what the
// gaze drags; it comes back to its place once the move has no button held,
// and not before.
TEST_F(CommandsE2e, MoveFromASeparateWindowParksItUntilTheMoveEnds) {
    struct Row {
        const char* name;
        bool covered;   // a window of another program lies over the pointer: nothing is pressed
    };
    for (const Row& row : {Row{"the bar's caption under another window", true},
                           Row{"the bar dragged with a held button", false}}) {
        SCOPED_TRACE(row.name);
        // The built-in "Move Tavimo" (program command, letter M) in window 1.
        HWND main = Start(L"[SHORTCUTS]\nSEPARATE1.KEY=65536,77\nSEPARATE1.X=700\nSEPARATE1.Y=300\n"
                          L"SEPARATE1.WIDTH=200\nSEPARATE1.HEIGHT=100\n");
        ASSERT_NE(main, nullptr);
        POINT pointer;
        GetCursorPos(&pointer);
        struct Cover {
            HWND window = nullptr;
            ~Cover() {
                if (window) DestroyWindow(window);
            }
        } cover;
        if (row.covered) {
            // A window that answers hit tests (a static would let them through).
            cover.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"Static", L"",
                                           WS_POPUP | SS_NOTIFY, pointer.x - 20, pointer.y - 20, 40, 40, nullptr,
                                           nullptr, nullptr, nullptr);
            ASSERT_NE(cover.window, nullptr);
            ShowWindow(cover.window, SW_SHOWNOACTIVATE);
            ASSERT_TRUE(e2e::WaitUntil([&] { return WindowFromPoint(pointer) == cover.window; }, 5000));
        }
        HWND window = SeparateWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(e2e::WindowText(GetDlgItem(window, 2001)), L"Move Tavimo");
        RECT placed;
        GetWindowRect(window, &placed);
        auto rect = [&] {
            RECT now = {};
            GetWindowRect(window, &now);
            return now;
        };
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(2001, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, 2001)));
        ASSERT_TRUE(e2e::WaitUntil([&] { return rect().left == -32768 && rect().top == -32768; }, 5000))
            << "parked while the bar moves";
        if (!row.covered) {
            // The bar's caption came under the pointer, which pressed it there.
            ASSERT_TRUE(e2e::WaitUntil(
                [&] {
                    RECT bar;
                    return GetWindowRect(main, &bar) && PtInRect(&bar, pointer);
                },
                5000));
            // Held: the window stays away well past its 800 ms.
            Sleep(2500);
            EXPECT_EQ(rect().left, -32768) << "still parked while the button is held";
            PostMessageW(main, WM_COMMAND, 1007, 0);   // the click-type popup's release
        }
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                RECT now = rect();
                return EqualRect(&now, &placed) != FALSE;
            },
            8000))
            << "back at its place";
        CloseAndWait();
    }
}

TEST_F(CommandsE2e, StopCommandDisablesTheClickButtonAndResumes) {
    HWND main = Start(kBaseIni);
    ASSERT_NE(main, nullptr);
    HWND click = GetDlgItem(main, 1001);
    PostMessageW(main, WM_COMMAND, 40009, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(click); }, 15000));
    const std::wstring mirror = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror, L"SETTINGS", L"PAUSED", L"") == L"8"; }, 15000))
        << "the mirror's PAUSED is 8";
    PostMessageW(main, WM_COMMAND, 40009, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(click) != FALSE; }, 15000));
    CloseAndWait();
}

// Stop with auto-hide on puts the bar away with the settings sheet, and a
// left click on the notification icon brings the bar back running. Simple
// mode has no bar to hide: the sheet stays, and the click opens the menu on
// the paused program.
TEST_F(CommandsE2e, StopAndTheIconsLeftClickHideAndResumeOnlyWithAutoHide) {
    struct Row {
        const char* name;
        const wchar_t* ini;
        bool simple;
    };
    const Row rows[] = {
        {"simple mode", L"[SETTINGS]\nSTARTUP_MODE=1\nINPUT_LIST=0,1,2\nSUB_TYPE=-1\n", true},
        {"auto-hide", L"[SETTINGS]\nAUTO_HIDE=1\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=0,1,2\nSUB_TYPE=-1\n",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HWND main = Start(row.ini);
        ASSERT_NE(main, nullptr);
        PostMessageW(main, WM_COMMAND, 40001, 0);
        HWND sheet = nullptr;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                for (HWND box : e2e::DialogBoxes(tq_.Id()))
                    if (GetWindow(box, GW_OWNER) == main || e2e::WindowText(box).find(L"Tavimo") != std::wstring::npos)
                        sheet = box;
                return sheet != nullptr;
            },
            15000));
        PostMessageW(main, WM_COMMAND, 40009, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo (Paused)"; }, 15000));
        // The sheet goes in the same step as the pause.
        EXPECT_EQ(IsWindow(sheet) != FALSE, row.simple) << "the settings sheet";
        if (!row.simple) {
            // The bar slides out of sight and is parked there.
            ASSERT_TRUE(e2e::WaitUntil(
                [&] {
                    RECT rect;
                    return GetWindowRect(main, &rect) && rect.left < -1000;
                },
                15000));
        }
        // The pointer stays put: a move of it would pause the program too.
        PostMessageW(main, 0x8064 /* WM_TRAY_NOTIFY */, 1, WM_LBUTTONUP);
        if (row.simple) {
            HWND menu = MenuWindow();
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(e2e::WindowText(main), L"Tavimo (Paused)") << "still paused with the menu open";
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(main, 1001))) << "stopped: the click button is greyed";
            ChooseLastMenuItem(menu);   // Exit
            DWORD code = 99;
            EXPECT_TRUE(tq_.WaitExit(15000, &code));
        } else {
            EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo"; }, 15000)) << "running again";
            CloseAndWait();
        }
    }
}

TEST_F(CommandsE2e, SettingsCommandOpensTheSheet) {
    HWND main = Start(kBaseIni);
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_COMMAND, 40001, 0);
    bool opened = e2e::WaitUntil(
        [&] {
            for (HWND box : e2e::DialogBoxes(tq_.Id()))
                if (GetWindow(box, GW_OWNER) == main || e2e::WindowText(box).find(L"Tavimo") != std::wstring::npos)
                    return true;
            return false;
        },
        8000);
    EXPECT_TRUE(opened);
    CloseAndWait();
}

// The notification icon's menu opens at the pointer: right-aligned (x + 1)
// and bottom-aligned (y + 1) in the lower right; a click on Exit, its last item,
// and the program ends with its settings written.
TEST_F(CommandsE2e, TrayMenuOpensAtThePointerAndExitEndsTheProgram) {
    for (bool simple : {false, true}) {
        SCOPED_TRACE(simple ? "simple mode" : "normal mode");
        HWND main = Start(std::wstring(kBaseIni) + (simple ? L"STARTUP_MODE=1\n" : L""));
        ASSERT_NE(main, nullptr);
        const POINT at = {GetSystemMetrics(SM_CXSCREEN) * 3 / 4, GetSystemMetrics(SM_CYSCREEN) * 3 / 4};
        SetCursorPos(at.x, at.y);
        PostMessageW(main, 0x8064 /* WM_TRAY_NOTIFY */, 1, WM_RBUTTONDOWN);
        HWND menu = MenuWindow();
        ASSERT_NE(menu, nullptr);
        RECT rect;
        GetWindowRect(menu, &rect);
        EXPECT_EQ(rect.right, at.x + 1);
        EXPECT_EQ(rect.bottom, at.y + 1);
        if (!simple) {
            std::wstring shot = e2e::BinDir() + L"\\..\\screenshots";
            CreateDirectoryW(shot.c_str(), nullptr);
            e2e::SaveScreenshot((shot + L"\\tray_menu.png").c_str(), menu);
        }
        DeleteFileW((user_ + L"tq.ini").c_str());
        // The last item is Exit (in simple mode the bar is hidden and has no
        // keyboard focus: the click goes to the menu's own loop).
        ChooseLastMenuItem(menu);
        DWORD code = 99;
        EXPECT_TRUE(tq_.WaitExit(15000, &code));
        EXPECT_EQ(code, 0u);
        EXPECT_NE(GetFileAttributesW((user_ + L"tq.ini").c_str()), INVALID_FILE_ATTRIBUTES) << "tq.ini written";
    }
}

TEST_F(CommandsE2e, MagnifierValuesAreSetAndPutBack) {
    ASSERT_TRUE(CopyTool(L"Magnify.exe"));
    // One value the user had before; the others were absent.
    DWORD before = 300;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ScreenMagnifier", L"Magnification", REG_DWORD, &before,
                    sizeof(before));
    HWND main = Start(std::wstring(kBaseIni) + L"MAGNIFIER=12\n");
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_COMMAND, 1003, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return FindWindowW(L"MagUIClass", nullptr) != nullptr; }, 8000));
    EXPECT_EQ(MagnifierValue(L"Magnification"), 100);
    EXPECT_EQ(MagnifierValue(L"FollowCaret"), 100);
    EXPECT_EQ(MagnifierValue(L"MagnifierUIWindowMinimized"), 1);
    EXPECT_EQ(MagnifierValue(L"MagnificationMode"), 2);
    std::string log = ToolLog(L"Magnify.exe");
    EXPECT_NE(log.find("arg=/fullscreen"), std::string::npos) << log;
    EXPECT_NE(log.find("show=6"), std::string::npos) << log;   // SW_MINIMIZE
    CloseAndWait();
    EXPECT_TRUE(e2e::WaitUntil([] { return ToolLog(L"Magnify.exe").find("syscommand=close") != std::string::npos; },
                               3000));
    EXPECT_EQ(MagnifierValue(L"Magnification"), 300);
    EXPECT_EQ(MagnifierValue(L"FollowCaret"), -1);
    EXPECT_EQ(MagnifierValue(L"MagnifierUIWindowMinimized"), -1);
    EXPECT_EQ(MagnifierValue(L"MagnificationMode"), -1);
}

// The user's Magnifier values come back at exit however the Magnifier went:
// when the user's own Magnifier (in lens mode) ran before the program's
// button, when the user closed the program's Magnifier, and when the
// program opened it a second time after that (the values found first count).
TEST_F(CommandsE2e, MagnifierValuesArePutBackWhateverClosedIt) {
    struct Row {
        const char* what;
        bool usersOwnFirst;   // the user's Magnifier runs, in lens mode (3), before the button is pressed
        bool userCloses;      // the user closes the Magnifier the program started
        bool reopen;          // then the button is turned off and on again
    } rows[] = {
        {"the user's own Magnifier ran first", true, false, false},
        {"the user closed the program's Magnifier", false, true, false},
        {"the program opened it once more after the user closed it", false, true, true},
    };
    const wchar_t* const kKey = L"Software\\Microsoft\\ScreenMagnifier";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        KillAll();
        RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
        ASSERT_TRUE(CopyTool(L"Magnify.exe"));
        DWORD zoom = 300;
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Magnification", REG_DWORD, &zoom, sizeof(zoom));
        e2e::Process users;
        if (row.usersOwnFirst) {
            DWORD lens = 3;
            RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"MagnificationMode", REG_DWORD, &lens, sizeof(lens));
            ASSERT_TRUE(users.Start(SystemFile(L"Magnify.exe"), L""));
            ASSERT_TRUE(e2e::WaitUntil([&] { return FindWindowW(L"MagUIClass", nullptr) != nullptr; }, 8000));
        }
        // The default settings with the magnifier button on the bar.
        HWND main = Start(L"[SETTINGS]\nMAGNIFIER=12\n", L"tq_hooked.exe");
        ASSERT_NE(main, nullptr);
        PostMessageW(main, WM_COMMAND, 1003, 0);
        ASSERT_TRUE(e2e::WaitUntil([&] { return MagnifierValue(L"MagnificationMode") == 2; }, 8000));
        HWND magnifier = nullptr;
        ASSERT_TRUE(e2e::WaitUntil([&] { return (magnifier = FindWindowW(L"MagUIClass", nullptr)) != nullptr; }, 8000));
        if (row.usersOwnFirst) {
            // The program zooms the user's Magnifier in one step.
            SendMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_MAGNIFIER_ZOOM, 0);
            EXPECT_GT(MagnifierValue(L"Magnification"), 300);
        }
        if (row.userCloses) {
            PostMessageW(magnifier, WM_SYSCOMMAND, SC_CLOSE, 0);
            ASSERT_TRUE(e2e::WaitUntil([] { return FindWindowW(L"MagUIClass", nullptr) == nullptr; }, 8000));
        }
        if (row.reopen) {
            PostMessageW(main, WM_COMMAND, 1003, 0);
            PostMessageW(main, WM_COMMAND, 1003, 0);
            ASSERT_TRUE(e2e::WaitUntil([] { return FindWindowW(L"MagUIClass", nullptr) != nullptr; }, 8000));
            EXPECT_EQ(MagnifierValue(L"Magnification"), 100);
        }
        CloseAndWait();
        EXPECT_EQ(MagnifierValue(L"Magnification"), 300);
        EXPECT_EQ(MagnifierValue(L"MagnificationMode"), row.usersOwnFirst ? 3 : -1);
        EXPECT_EQ(MagnifierValue(L"FollowCaret"), -1);
        EXPECT_EQ(MagnifierValue(L"MagnifierUIWindowMinimized"), -1);
        if (row.usersOwnFirst) {
            EXPECT_NE(FindWindowW(L"MagUIClass", nullptr), nullptr) << "the user's Magnifier stays open";
            EXPECT_EQ(ToolLog(L"Magnify.exe").find("syscommand=close"), std::string::npos) << ToolLog(L"Magnify.exe");
        }
        users.Kill();
    }
}

TEST_F(CommandsE2e, OnScreenKeyboardStartsMinimisesRestoresAndCloses) {
    ASSERT_TRUE(CopyTool(L"osk.exe"));
    HWND main = Start(std::wstring(kBaseIni) + L"KEYBOARD_TYPE=1\n");
    ASSERT_NE(main, nullptr);
    PostMessageW(main, WM_COMMAND, 1004, 0);
    HWND osk = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (osk = FindWindowW(L"OSKMainClass", nullptr)) != nullptr; }, 8000));
    std::string log = ToolLog(L"osk.exe");
    EXPECT_NE(log.find("show=1"), std::string::npos) << log;   // SW_SHOWNORMAL
    PostMessageW(main, WM_COMMAND, 1004, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsIconic(osk) != FALSE; }, 15000));
    PostMessageW(main, WM_COMMAND, 1004, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsIconic(osk); }, 15000));
    CloseAndWait();
    EXPECT_TRUE(e2e::WaitUntil([] { return ToolLog(L"osk.exe").find("syscommand=close") != std::string::npos; }, 15000));
    log = ToolLog(L"osk.exe");
    EXPECT_NE(log.find("syscommand=minimize"), std::string::npos) << log;
    EXPECT_NE(log.find("syscommand=restore"), std::string::npos) << log;
}

// A command hot key other than Alt+Shift reaches the application in front as
// it was typed and still runs its command; Alt+Shift+M is swallowed.
TEST_F(CommandsE2e, HotKeysPassOnTheirKeyUnlessAltShift) {
    // Entry 5 (settings) on Ctrl+F5.
    HWND main = Start(std::wstring(kBaseIni) + L"[SHORTCUTS]\nHOTKEY6.KEY=2,116\n");
    ASSERT_NE(main, nullptr);
    std::wstring log = TempLog(L"tq_hotkey_keys");
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log, 10000);
    ASSERT_NE(targetWindow, nullptr);
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 15000));
    auto chord = [](std::initializer_list<WORD> keys) {
        std::vector<INPUT> inputs;
        for (WORD vk : keys) {
            INPUT input = {};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = vk;
            inputs.push_back(input);
        }
        for (auto it = keys.end(); it != keys.begin();) {
            INPUT input = {};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = *--it;
            input.ki.dwFlags = KEYEVENTF_KEYUP;
            inputs.push_back(input);
        }
        SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    };
    chord({VK_CONTROL, VK_F5});
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            bool ctrl = false, f5 = false;
            for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log)) {
                if (m.name == "WM_KEYDOWN" && m.wParam == VK_CONTROL) ctrl = true;
                if (m.name == "WM_KEYDOWN" && m.wParam == VK_F5 && ctrl) f5 = true;
            }
            return f5;
        },
        5000))
        << "Ctrl+F5 reached the application in front";
    EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::DialogBoxes(tq_.Id()).empty(); }, 8000)) << "the settings opened";

    // Alt+Shift+M pauses; the M never reaches the application.
    SetForegroundWindow(targetWindow);
    e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 3000);
    chord({VK_MENU, VK_SHIFT, 'M'});
    const std::wstring mirror = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror, L"SETTINGS", L"PAUSED", L"") == L"1"; }, 5000));
    Sleep(300);
    for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log))
        EXPECT_FALSE(m.name == "WM_KEYDOWN" && m.wParam == 'M') << "M reached the application";
    target.Kill();
    DeleteFileW(log.c_str());
    CloseAndWait();
}

// A pointer resting on a press-on-gaze window presses its key after about
// 125 ms (default speeds) and, releasing on look-away, releases it on leaving.
TEST_F(CommandsE2e, PressOnGazeWindowPressesAndReleasesOnLeaving) {
    HWND main = Start(std::wstring(kBaseIni) + kSeparateIni +
                      L"CUSTOM1.PRESS_WHEN_GAZE=1\nCUSTOM1.RELEASE_WHEN_LOOK_AWAY=1\nCUSTOM1.SEC=-1\n");
    ASSERT_NE(main, nullptr);
    HWND window = SeparateWindow();
    ASSERT_NE(window, nullptr);
    std::wstring log = TempLog(L"tq_gaze_keys");
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log, 10000);
    ASSERT_NE(targetWindow, nullptr);
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 15000));
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    auto keyEvents = [&](const char* name) {
        int count = 0;
        for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log))
            if (m.name == name && m.wParam == 0x42) ++count;
        return count;
    };
    const ULONGLONG rested = GetTickCount64();
    SetCursorPos(800, 350);
    for (int i = 0; i < 3; ++i) {
        Sleep(20);
        SetCursorPos(801 + i, 351);
    }
    ASSERT_TRUE(e2e::WaitUntil([&] { return keyEvents("WM_KEYDOWN") > 0; }, 5000)) << "B pressed by resting";
    EXPECT_GE(GetTickCount64() - rested, 100u) << "not before the delay";
    EXPECT_EQ(keyEvents("WM_KEYUP"), 0) << "held while the pointer rests";
    SetCursorPos(1000, 900);
    EXPECT_TRUE(e2e::WaitUntil([&] { return keyEvents("WM_KEYUP") > 0; }, 5000)) << "released on leaving";
    target.Kill();
    DeleteFileW(log.c_str());
    CloseAndWait();
}

// Exit in the menu of click button 2 removes that button.
TEST_F(CommandsE2e, ExitInTheSecondClickButtonsMenuRemovesIt) {
    HWND main = Start(std::wstring(kBaseIni) + L"INPUT_LIST2=3\n");
    ASSERT_NE(main, nullptr);
    HWND second = GetDlgItem(main, 1171);
    ASSERT_NE(second, nullptr);
    RECT rect;
    GetWindowRect(second, &rect);
    SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    PostMessageW(second, WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
    HWND menu = MenuWindow();
    ASSERT_NE(menu, nullptr);
    ChooseLastMenuItem(menu);
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetDlgItem(main, 1171) == nullptr; }, 30000))
        << "click button 2 removed; " << e2e::DescribeInputTargets(tq_.Id());
    EXPECT_NE(GetDlgItem(main, 1001), nullptr);
    CloseAndWait();
}

// The version value the program reads to tell Windows 11, set for one start
// and put back as soon as the program has read it (it keeps what it read).
class Windows11Build {
public:
    Windows11Build() {
        DWORD size = sizeof(saved_);
        had_ = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, L"CurrentBuild", RRF_RT_REG_SZ, nullptr, saved_, &size) ==
               ERROR_SUCCESS;
        const wchar_t build[] = L"22631";
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"CurrentBuild", REG_SZ, build, sizeof(build));
    }
    ~Windows11Build() { Restore(); }
    void Restore() {
        if (restored_) return;
        restored_ = true;
        if (had_)
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"CurrentBuild", REG_SZ, saved_,
                            static_cast<DWORD>((wcslen(saved_) + 1) * sizeof(wchar_t)));
        else
            RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"CurrentBuild");
    }

private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion";
    wchar_t saved_[32] = L"";
    bool had_ = false;
    bool restored_ = false;
};

// The separate window and the owner-drawn menu looked at: light, dark, high
// contrast (as the system would announce it) and the Windows 11 look.
TEST_F(CommandsE2e, ScreenshotsOfTheMenuAndASeparateWindow) {
    std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    struct Look {
        const wchar_t* name;
        int colorType;
        bool highContrast, windows11;
    } looks[] = {{L"light", 0, false, false},
                 {L"dark", 1, false, false},
                 {L"high_contrast", 0, true, false},
                 {L"windows11", 0, false, true}};
    for (const Look& look : looks) {
        SCOPED_TRACE(std::string(look.name, look.name + wcslen(look.name)));
        wchar_t colors[32];
        swprintf(colors, 32, L"COLOR_TYPE=%d\n", look.colorType);
        std::unique_ptr<Windows11Build> build(look.windows11 ? new Windows11Build : nullptr);
        HWND main = Start(std::wstring(kBaseIni) + colors + L"MAGNIFIER=12\nKEYBOARD_TYPE=1\n" + kSeparateIni +
                              L"HOTKEY6.KEY=3,83\n",
                          look.highContrast ? L"tq_hooked.exe" : L"tq.exe");
        if (build) build->Restore();
        ASSERT_NE(main, nullptr);
        if (look.highContrast) {
            UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
            ASSERT_EQ(SendMessageW(main, setting, TEST_SETTING_HIGH_CONTRAST, 1), 1);
            SendMessageW(main, WM_SYSCOLORCHANGE, 0, 0);
        }
        HWND window = SeparateWindow();
        ASSERT_NE(window, nullptr);
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        InvalidateRect(window, nullptr, TRUE);
        // The caption is drawn: pixels of another colour than the face.
        HWND button = GetDlgItem(window, 2001);
        auto ink = [&] {
            RECT face;
            GetWindowRect(button, &face);
            HDC screen = GetDC(nullptr);
            const COLORREF corner = GetPixel(screen, face.left + 3, face.top + 3);
            int count = 0;
            for (int x = face.left; x < face.right; ++x)
                if (GetPixel(screen, x, (face.top + face.bottom) / 2) != corner) ++count;
            ReleaseDC(nullptr, screen);
            return count;
        };
        // Until the window has been painted (the time-out only ends a wait
        // for a caption that is never drawn).
        e2e::WaitUntil([&] { return ink() > 3; }, 15000, 100);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\separate_" + look.name + L".png").c_str(), window));
        EXPECT_GT(ink(), 3) << "the caption is drawn";
        SetCursorPos(300, 200);
        PostMessageW(main, 0x8064 /* WM_TRAY_NOTIFY */, 1, WM_RBUTTONDOWN);
        HWND menu = MenuWindow();
        ASSERT_NE(menu, nullptr);
        Sleep(300);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\menu_" + look.name + L".png").c_str(), menu));
        PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(menu); }, 15000));
        CloseAndWait();
    }
}

// A hand's press that moves past the drag distance moves a separate window
// and types nothing; with LOCK_SEPARATE=1 the same press types its key and
// the window stays. The right edge dragged far to the left stops at the
// click button's width; the settings keep the rectangle the hand left.
TEST_F(CommandsE2e, DraggingMovesTheWindowUnlessLockedAndTheEdgeStopsAtTheMinimum) {
    for (int locked : {0, 1}) {
        SCOPED_TRACE(locked ? "LOCK_SEPARATE=1" : "LOCK_SEPARATE=0");
        HWND main = Start(std::wstring(kBaseIni) + (locked ? L"LOCK_SEPARATE=1\n" : L"") + kSeparateIni);
        ASSERT_NE(main, nullptr);
        HWND window = SeparateWindow();
        ASSERT_NE(window, nullptr);
        RECT click;
        ASSERT_TRUE(GetWindowRect(GetDlgItem(main, 1001), &click));
        const int minimum = click.right - click.left;
        KeyWatch keys;
        ASSERT_TRUE(DragPhysical({760, 340}, {820, 370}));
        RECT rect = {};
        if (!locked) {
            EXPECT_TRUE(e2e::WaitUntil(
                [&] { return GetWindowRect(window, &rect) && rect.left == 760 && rect.top == 330; }, 3000))
                << rect.left << "," << rect.top;
            Sleep(500);   // a key would come 10 ms after the release
            EXPECT_EQ(keys.Events(), "") << "the move typed nothing";
            GetWindowRect(window, &rect);
            const int middle = (rect.top + rect.bottom) / 2;
            ASSERT_TRUE(DragPhysical({rect.right - 2, middle}, {rect.left + 10, middle}));
            RECT resized = {};
            EXPECT_TRUE(e2e::WaitUntil(
                [&] { return GetWindowRect(window, &resized) && resized.right - resized.left == minimum; }, 3000))
                << "width " << resized.right - resized.left << ", the minimum " << minimum;
            EXPECT_EQ(resized.left, rect.left) << "the left edge stays";
            EXPECT_EQ(resized.bottom - resized.top, rect.bottom - rect.top);
        } else {
            EXPECT_TRUE(e2e::WaitUntil([&] { return keys.Events() == "+B-B"; }, 5000))
                << keys.Events() << "; " << e2e::DescribeInputTargets(tq_.Id());
            GetWindowRect(window, &rect);
            EXPECT_EQ(rect.left, 700);
            EXPECT_EQ(rect.top, 300);
        }
        GetWindowRect(window, &rect);
        CloseAndWait();
        EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.X"), std::to_wstring(rect.left));
        EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.Y"), std::to_wstring(rect.top));
        EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.WIDTH"), std::to_wstring(rect.right - rect.left));
        EXPECT_EQ(Ini(L"SHORTCUTS", L"SEPARATE1.HEIGHT"), std::to_wstring(rect.bottom - rect.top));
        DeleteFileW((user_ + L"tq.ini").c_str());
    }
}

// A press the program's UI thread takes only after the hand has moved on and
// let go (a loaded machine) is still where the hand pressed: the window moves
// by the hand's distance, and the press types nothing.
TEST_F(CommandsE2e, AMoveThatTheProgramTakesLateStillMovesTheWindow) {
    HWND main = Start(std::wstring(kBaseIni) + kSeparateIni, L"tq_hooked.exe");
    ASSERT_NE(main, nullptr);
    HWND window = SeparateWindow();
    ASSERT_NE(window, nullptr);
    KeyWatch keys;
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, TQ_UI_HELD_EVENT);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, TQ_UI_RELEASE_EVENT);
    ASSERT_TRUE(held && release);
    PostMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_HOLD_UI_THREAD, 0);
    ASSERT_EQ(WaitForSingleObject(held, 30000), WAIT_OBJECT_0);
    const bool dragged = DragPhysical({760, 340}, {820, 370});
    SetEvent(release);
    EXPECT_TRUE(dragged);
    RECT rect = {};
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return GetWindowRect(window, &rect) && rect.left == 760 && rect.top == 330; }, 15000))
        << rect.left << "," << rect.top;
    // Whatever the press would type comes before the program has ended.
    CloseAndWait();
    EXPECT_EQ(keys.Events(), "") << "the move typed nothing";
    CloseHandle(held);
    CloseHandle(release);
}

// Two transparent windows stacked over one spot: a hand's click on the top
// one presses both keys, both presses before either release.
TEST_F(CommandsE2e, StackedTransparentWindowsPressBothKeysPressesFirst) {
    HWND main = Start(std::wstring(kBaseIni) + kStackedIni);
    ASSERT_NE(main, nullptr);
    SeparateList list = {tq_.Id(), {}};
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            list.windows.clear();
            EnumWindows(ListSeparate, reinterpret_cast<LPARAM>(&list));
            return list.windows.size() == 2;
        },
        5000));
    KeyWatch keys;
    // The pointer comes to rest over the stack: the window beneath turns hot
    // with the top one.
    ASSERT_TRUE(MovePhysical(780, 330));
    ASSERT_TRUE(MovePhysical(800, 350));
    Sleep(300);
    ASSERT_TRUE(Xdotool(L"click 1"));
    std::string events;
    EXPECT_TRUE(e2e::WaitUntil([&] { return (events = keys.Events()).size() >= 8; }, 5000)) << events;
    EXPECT_TRUE(events == "+B+C-B-C" || events == "+C+B-C-B" || events == "+B+C-C-B" || events == "+C+B-B-C")
        << events;
    CloseAndWait();
}

// IDM_MOVE (which waits 800 ms before it presses on the bar's caption) and
// the magnifier button posted forty times in a burst while the head moves
// the pointer: every command is served in order, the window answers after
// them, and the program ends cleanly.
TEST_F(CommandsE2e, MoveAndMagnifierCommandsInABurstNeverHang) {
    automation_ = std::make_unique<UiaStandInRegistration>();
    ASSERT_TRUE(CopyTool(L"Magnify.exe"));
    wchar_t programFiles[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
    const std::wstring folder = std::wstring(programFiles) + L"\\opentrack";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring publisherExe = folder + L"\\opentrack.exe";   // the connect loop looks for it
    HANDLE file = CreateFileW(publisherExe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    struct Cleanup {
        std::wstring file, folder;
        ~Cleanup() {
            DeleteFileW(file.c_str());
            RemoveDirectoryW(folder.c_str());
        }
    } cleanup{publisherExe, folder};
    e2e::FreeTrackPublisher head;
    ASSERT_TRUE(head.Ok());
    head.SetYaw(0);
    // No click: nothing under the moving pointer is clicked.
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=-1\n"
                      L"SUB_TYPE=-1\nMAGNIFIER=12\n");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([] { return PointerNear(e2e::HeadTarget(0), 40); }, 20000))
        << "the head never moved the pointer";
    for (int i = 0; i < 40; ++i) {
        PostMessageW(main, WM_COMMAND, i % 2 ? 1003 : 40003, 0);
        head.SetYaw(i % 4 < 2 ? 4 : -4);
        Sleep(20);
    }
    // Stop comes after all of them: the click button greys once every command
    // before it was served, in the order posted.
    PostMessageW(main, WM_COMMAND, 40009, 0);
    HWND click = GetDlgItem(main, 1001);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(click); }, 180000)) << "the burst was never served";
    // The window still serves what comes after the burst.
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 120000, &result), 0) << "the window no longer answers";
    // The last move's press is released as the next click would.
    INPUT up = {};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &up, sizeof(up));
    CloseAndWait();
}

// Move puts the bar's caption under the pointer and presses it there after
// 800 ms, so that the gaze then drags the bar. A pointer pulled off the
// caption meanwhile (a nudge of the mouse, another program) must not take the
// press with it: the press lands on the caption, and the window or bar button
// the pointer was pulled to gets no button-down.
TEST_F(CommandsE2e, MovePressesTheCaptionEvenWhenThePointerLeavesItDuringTheWait) {
    automation_ = std::make_unique<UiaStandInRegistration>();
    e2e::OpentrackInstalled opentrack;
    ASSERT_TRUE(opentrack.Ok());
    e2e::FreeTrackPublisher head;
    ASSERT_TRUE(head.Ok());
    for (const bool ontoBarButton : {false, true}) {
        SCOPED_TRACE(ontoBarButton ? "pulled onto a button of the bar" : "pulled onto another window");
        head.SetYaw(0);
        const std::wstring log = TempLog(L"tq_move_press");
        e2e::Process target;
        HWND targetWindow = e2e::StartTarget(target, log, 15000);
        ASSERT_NE(targetWindow, nullptr);
        // The target spans the screen's width above where the moved bar's
        // caption will lie. It takes its place before the program starts:
        // Wine may report the change of the window under the pointer as a
        // movement of the mouse, which would pause the program.
        const POINT rest = e2e::HeadTarget(0);
        SetWindowPos(targetWindow, HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN), rest.y - 80, SWP_NOACTIVATE);
        // No click: nothing under the moving pointer is clicked by dwelling.
        HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=-1\nSUB_TYPE=-1\n");
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(e2e::WaitUntil([&] { return PointerNear(rest, 40); }, 20000)) << "the head never moved the pointer";
        RECT before;
        GetWindowRect(main, &before);
        PressWatch press(main);
        PostMessageW(main, WM_COMMAND, 40003, 0);
        RECT moved = before;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] { return GetWindowRect(main, &moved) && (moved.left != before.left || moved.top != before.top); },
            20000))
            << "the caption was never put under the pointer";
        // The pointer is pulled off the caption before the press: onto the
        // target above, or onto the bar's click button. Move holds the
        // injection lock from before it put the caption under the pointer
        // until the press, so the head cannot pull it back meanwhile; a move
        // of the head already on its way may, and the pointer is pulled again
        // until it stays. Never once it stays: Wine gives a button-down the
        // pointer's place after the low-level hooks have seen it, so a pull
        // just then would carry the press with it whatever the program did.
        POINT away = {rest.x, rest.y - 150};
        if (ontoBarButton) {
            RECT button;
            ASSERT_TRUE(GetWindowRect(GetDlgItem(main, 1001), &button));
            away = {(button.left + button.right) / 2, (button.top + button.bottom) / 2};
        }
        int stayed = 0;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                POINT now = {};
                GetCursorPos(&now);
                if (now.x == away.x && now.y == away.y) return ++stayed >= 3;
                stayed = 0;
                return press.MoveUnlessPressed([&] { SetCursorPos(away.x, away.y); });
            },
            20000, 20))
            << "the pointer never stayed where it was pulled; " << e2e::DescribeInputTargets(tq_.Id());
        ASSERT_TRUE(e2e::WaitUntil([&] { return press.Pressed(); }, 20000))
            << "the caption was never pressed; " << e2e::DescribeInputTargets(tq_.Id());
        // Where the bar stood at the press: once its caption is held, the bar
        // follows the pointer the test or the head moves after it.
        moved = press.WindowAtPress();
        const POINT client = press.ClientAtPress();
        const POINT at = press.At();
        EXPECT_TRUE(at.x >= moved.left && at.x < moved.right && at.y >= moved.top && at.y < client.y)
            << "pressed at " << at.x << "," << at.y << " (the pointer was pulled to " << away.x << "," << away.y
            << "), the caption spans " << moved.left << "," << moved.top << " to " << moved.right << "," << client.y;
        INPUT up = {};
        up.type = INPUT_MOUSE;
        up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &up, sizeof(up));
        // The drag ends with the release; until then the bar holds the
        // mouse, and a move meant for the target would go to the bar.
        const DWORD barThread = GetWindowThreadProcessId(main, nullptr);
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                GUITHREADINFO info = {};
                info.cbSize = sizeof(info);
                return GetGUIThreadInfo(barThread, &info) && !(info.flags & GUI_INMOVESIZE) && !info.hwndCapture;
            },
            15000))
            << "the drag never ended";
        if (!ontoBarButton) {
            // A move over the target, above where a dragged bar could lie,
            // reaches its log after any press that went there. X may still
            // hold the pointer for the bar's ended drag and give the move to
            // the bar, which takes it for stale beside its own moves: the
            // hand moves again, a pixel aside each time, until the target
            // hears a move.
            std::vector<e2e::TargetMessage> messages;
            POINT mark = {};
            int attempt = 0;
            ASSERT_TRUE(e2e::WaitUntil(
                [&] {
                    const POINT to = {away.x + 20 + attempt++ % 2, away.y - 20};
                    if (!Xdotool(L"mousemove " + std::to_wstring(to.x) + L" " + std::to_wstring(to.y))) return false;
                    mark = to;
                    ScreenToClient(targetWindow, &mark);
                    return e2e::WaitUntil(
                        [&] {
                            messages = e2e::ReadTargetLog(log);
                            for (const e2e::TargetMessage& m : messages)
                                if (m.name == "WM_MOUSEMOVE" && m.x == mark.x && m.y == mark.y) return true;
                            return false;
                        },
                        2000);
                },
                30000))
                << "the target never heard the hand's move; " << e2e::DescribeTargetLog(messages, 0);
            for (const e2e::TargetMessage& m : messages)
                EXPECT_NE(m.name, "WM_LBUTTONDOWN") << "the press went to the window the pointer went to, at " << m.x
                                                    << "," << m.y << ": " << e2e::DescribeTargetLog(messages, 0);
        }
        CloseAndWait();
        target.Kill();
        DeleteFileW(log.c_str());
    }
}

// The press of Move holds the caption until the next click: a close that
// comes meanwhile still ends the program.
TEST_F(CommandsE2e, CloseEndsTheProgramWhileMoveHoldsTheCaption) {
    automation_ = std::make_unique<UiaStandInRegistration>();
    e2e::OpentrackInstalled opentrack;
    ASSERT_TRUE(opentrack.Ok());
    e2e::FreeTrackPublisher head;
    ASSERT_TRUE(head.Ok());
    head.SetYaw(0);
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\nINPUT_LIST=-1\nSUB_TYPE=-1\n");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([] { return PointerNear(e2e::HeadTarget(0), 40); }, 20000))
        << "the head never moved the pointer";
    PressWatch press(main);
    PostMessageW(main, WM_COMMAND, 40003, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return press.Pressed(); }, 20000)) << "the caption was never pressed";
    // The system drags the bar by the held caption.
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    GUITHREADINFO last = {};
    const bool dragged = e2e::WaitUntil(
        [&] {
            last = {};
            last.cbSize = sizeof(last);
            return GetGUIThreadInfo(thread, &last) && (last.flags & GUI_INMOVESIZE);
        },
        10000, 2);
    const POINT at = press.At();
    const RECT bar = press.WindowAtPress();
    const std::wstring underClass = e2e::WindowClass(press.UnderPress());
    ASSERT_TRUE(dragged) << "pressed at " << at.x << "," << at.y << " over \"" << std::string(underClass.begin(), underClass.end()) << "\""
                         << (press.UnderPress() == main ? " (the bar)" : "") << ", the bar at " << bar.left << ","
                         << bar.top << " to " << bar.right << "," << press.ClientAtPress().y << "; foreground "
                         << (GetForegroundWindow() == main ? "the bar" : "another window") << ", active "
                         << (last.hwndActive == main ? "the bar" : "another window") << ", capture "
                         << (last.hwndCapture == main ? "the bar" : last.hwndCapture ? "another window" : "none")
                         << ", flags " << last.flags << ", left button " << ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? "down" : "up");
    CloseAndWait();
    INPUT up = {};
    up.type = INPUT_MOUSE;
    up.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &up, sizeof(up));
}

}  // namespace
