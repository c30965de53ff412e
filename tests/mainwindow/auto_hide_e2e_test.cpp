// The real program's bar under Wine, driven from outside: auto-hide parks it
// and the corner brings it back, transparency fades it, physical input
// pauses it (xdotool motion and buttons reach it as raw input), its handle
// count stays flat over physical clicks, and the locked session parks it only
// with UI access.
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <wtsapi32.h>
#include <cstdio>
#include <string>

namespace {

using e2e::Xdotool;
using e2e::MovePhysical;

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The handles a process holds, counted by the system's handle table: Wine
// answers GetProcessHandleCount with 0.
struct HandleEntry {
    USHORT process;
    USHORT backTrace;
    UCHAR type;
    UCHAR attributes;
    USHORT value;
    PVOID object;
    ULONG access;
};
typedef LONG(NTAPI* QuerySystemProc)(ULONG, PVOID, ULONG, PULONG);
long CountHandles(DWORD pid) {
    auto query = reinterpret_cast<QuerySystemProc>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    std::string buffer(1 << 20, '\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0) {
            ULONG count = *reinterpret_cast<ULONG*>(buffer.data());
            auto* entries = reinterpret_cast<HandleEntry*>(buffer.data() + sizeof(ULONG_PTR));
            long mine = 0;
            for (ULONG i = 0; i < count; ++i)
                if (entries[i].process == static_cast<USHORT>(pid)) ++mine;
            return mine;
        }
        buffer.resize(buffer.size() * 2 + needed);
    }
    return -1;
}

class AutoHideE2e : public testing::Test {
protected:
    void SetUp() override {
        KillAll();
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
        RemoveSettings();
        GetCursorPos(&cursor_);
        SetCursorPos(1000, 900);
        width_ = GetSystemMetrics(SM_CXSCREEN);
        height_ = GetSystemMetrics(SM_CYSCREEN);
    }
    void TearDown() override {
        KillAll();
        RemoveSettings();
        SetEnvironmentVariableW(L"TAVIMO_TEST_UI_ACCESS", nullptr);
        SetCursorPos(cursor_.x, cursor_.y);
    }
    static void KillAll() {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
    }
    void RemoveSettings() {
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
    }
    HWND Start(const std::wstring& ini, const wchar_t* exe = L"tq.exe") {
        settings_test::WriteIni(user_ + L"tq.ini", ini);
        if (!tq_.Start(e2e::BinPath(exe), L"")) return nullptr;
        HWND window = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        if (!window) return nullptr;
        e2e::WaitUntil(
            [&] {
                RECT rect;
                return GetDlgItem(window, 1001) && GetWindowRect(window, &rect) && rect.left > -1000;
            },
            5000);
        return window;
    }
    static RECT Rect(HWND window) {
        RECT rect = {};
        GetWindowRect(window, &rect);
        return rect;
    }
    void CloseAndWait() {
        HWND window = e2e::FindTopWindow(L"Tavimo", tq_.Id());
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq_.WaitExit(10000, &code));
        EXPECT_EQ(code, 0u);
    }

    std::wstring user_, mirror_;
    POINT cursor_ = {};
    int width_ = 0, height_ = 0;
    UiaStandInRegistration registration_;
    e2e::Process tq_;
};

// With the pointer away from the bar, the bar stays in place while the
// watch counts its 10 s and is then parked after the slide; resting in the
// corner triangle brings it back, one pixel outside it does not.
TEST_F(AutoHideE2e, BarParksAfterTenSecondsAndComesBackFromTheCorner) {
    // Stamped before the program starts: its watch cannot begin counting
    // earlier, and a loaded machine only delays its ticks, so the time from
    // here until the bar is seen to move is at least the watch's count
    // however late the test notices the start or the move.
    const ULONGLONG beforeStart = GetTickCount64();
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=1\nWINDOW_POS=0\nTRANSPARENT=0\nINPUT_LIST=0,1,2\n");
    ASSERT_NE(main, nullptr);
    const RECT docked = Rect(main);
    EXPECT_LT(docked.left, 1);
    // The bar does not move until the watch has counted (the generous
    // time-out only ends a wait for a bar that never goes).
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            RECT now = Rect(main);
            return EqualRect(&now, &docked) == FALSE;
        },
        60000, 20))
        << "the bar stayed docked";
    const ULONGLONG moved = GetTickCount64() - beforeStart;
    std::printf("the bar moved %llu ms after the start was asked for\n", moved);
    EXPECT_GE(moved, 9500u) << "the bar moved before the watch counted 10 s";
    // What moves it is the slide out: it ends parked (generous for a loaded
    // machine).
    ASSERT_TRUE(e2e::WaitUntil([&] { return Rect(main).left == -32768 && Rect(main).top == -32768; }, 15000));
    RECT parked = Rect(main);
    EXPECT_EQ(parked.right - parked.left, docked.right - docked.left) << "a parked bar keeps its size";
    // One pixel outside the triangle x + y <= W / 12: nothing happens.
    const int a = width_ / 12;
    SetCursorPos(a - 4, 5);
    Sleep(2500);
    EXPECT_EQ(Rect(main).left, -32768);
    // On the triangle's edge: the bar slides back to its docked place.
    SetCursorPos(a - 5, 5);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            RECT now = Rect(main);
            return EqualRect(&now, &docked) != FALSE;
        },
        5000));
    SetCursorPos(1000, 900);
    CloseAndWait();
}

// A transparent bar fades to its inactive transparency, turns opaque with
// the pointer on it, and is never fully transparent.
TEST_F(AutoHideE2e, TransparentBarFadesAndTurnsOpaqueUnderThePointer) {
    struct Row {
        const wchar_t* setting;
        BYTE alpha;
    };
    for (const Row& row : {Row{L"1,127", 128}, Row{L"1,255", 1}}) {
        SCOPED_TRACE(row.setting);
        HWND main = Start(std::wstring(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=") +
                          row.setting + L"\nINPUT_LIST=0,1,2\n");
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(MovePhysical(1000, 900));
        BYTE alpha = 0;
        DWORD flags = 0;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                return (GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_LAYERED) &&
                       GetLayeredWindowAttributes(main, nullptr, &alpha, &flags) && alpha == row.alpha;
            },
            5000))
            << "alpha " << int(alpha);
        Sleep(300);
        GetLayeredWindowAttributes(main, nullptr, &alpha, &flags);
        EXPECT_EQ(alpha, row.alpha) << "the fade stops there";
        RECT bar = Rect(main);
        ASSERT_TRUE(MovePhysical(bar.left + 60, bar.top + 10));
        ASSERT_TRUE(MovePhysical(bar.left + 70, bar.top + 12));
        EXPECT_TRUE(e2e::WaitUntil([&] { return !(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_LAYERED); }, 15000));
        MovePhysical(1000, 900);
        CloseAndWait();
    }
}

// Physical motion pauses the program at once; it resumes 5 s after the last
// move.
TEST_F(AutoHideE2e, PhysicalMotionPausesForFiveSeconds) {
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nPAUSE_WHEN=1\nTRANSPARENT=0\n");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(e2e::WindowText(main), L"Tavimo");
    ASSERT_TRUE(MovePhysical(900, 800));
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo (Paused)"; }, 15000));
    // Stamped before the last move: a loaded machine only lengthens what is
    // measured, so the lower bound holds however slow it is.
    const ULONGLONG last = GetTickCount64();
    ASSERT_TRUE(MovePhysical(950, 820));
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo"; }, 60000));
    const ULONGLONG resumed = GetTickCount64() - last;
    std::printf("resumed %llu ms after the last move\n", resumed);
    EXPECT_GE(resumed, 4000u);
    CloseAndWait();
}

// A button held over another program keeps the pause; its release starts
// the 5 s count to the resume.
TEST_F(AutoHideE2e, HeldButtonKeepsThePauseUntilItsRelease) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_held_button_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log, 15000);
    ASSERT_NE(targetWindow, nullptr);
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nPAUSE_WHEN=2\nTRANSPARENT=0\n");
    ASSERT_NE(main, nullptr);
    RECT rect = Rect(targetWindow);
    ASSERT_TRUE(MovePhysical((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 + 20));
    Sleep(300);
    EXPECT_EQ(e2e::WindowText(main), L"Tavimo") << "motion alone does not pause with PAUSE_WHEN=2";
    ASSERT_TRUE(Xdotool(L"mousedown 1"));
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo (Paused)"; }, 15000));
    Sleep(7000);
    EXPECT_EQ(e2e::WindowText(main), L"Tavimo (Paused)") << "still paused while the button is held";
    // Stamped before the release, as above.
    const ULONGLONG released = GetTickCount64();
    ASSERT_TRUE(Xdotool(L"mouseup 1"));
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo"; }, 60000));
    const ULONGLONG resumed = GetTickCount64() - released;
    std::printf("resumed %llu ms after the release\n", resumed);
    EXPECT_GE(resumed, 4000u);
    CloseAndWait();
    target.Kill();
    DeleteFileW(log.c_str());
}

// The process handle opened at each physical button-down is closed again:
// 500 clicks leave the handle count flat.
TEST_F(AutoHideE2e, HandleCountStaysFlatOverPhysicalClicks) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_click_handles_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log, 15000);
    ASSERT_NE(targetWindow, nullptr);
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nPAUSE_WHEN=2\nTRANSPARENT=0\n");
    ASSERT_NE(main, nullptr);
    RECT rect = Rect(targetWindow);
    ASSERT_TRUE(MovePhysical((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2 + 20));
    ASSERT_TRUE(Xdotool(L"click --repeat 20 --delay 5 1"));
    Sleep(1500);
    const long before = CountHandles(tq_.Id());
    ASSERT_GT(before, 0) << "the system's handle table answers";
    ASSERT_TRUE(Xdotool(L"click --repeat 500 --delay 5 1"));
    EXPECT_EQ(e2e::WindowText(main), L"Tavimo (Paused)");
    // Every click has reached the target (and the program's raw input).
    e2e::WaitUntil(
        [&] {
            size_t ups = 0;
            for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log)) ups += m.name == "WM_LBUTTONUP";
            return ups >= 520;
        },
        20000);
    Sleep(1000);
    const long after = CountHandles(tq_.Id());
    EXPECT_LT(after - before, 50) << before << " handles before, " << after << " after 500 clicks";
    CloseAndWait();
    target.Kill();
    DeleteFileW(log.c_str());
}

// With UI access (the test build's seam) a locked session parks
// the bar and unlocking brings it back; without it nothing moves.
TEST_F(AutoHideE2e, LockParksTheBarOnlyWithUiAccess) {
    struct Row {
        const wchar_t* exe;
        bool uiAccess;
    };
    for (const Row& row : {Row{L"tq_hooked.exe", true}, Row{L"tq.exe", false}}) {
        SCOPED_TRACE(row.exe);
        SetEnvironmentVariableW(L"TAVIMO_TEST_UI_ACCESS", row.uiAccess ? L"1" : nullptr);
        HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=200\nWINDOW_Y=300\nTRANSPARENT=0\n", row.exe);
        ASSERT_NE(main, nullptr);
        const RECT placed = Rect(main);
        SendMessageW(main, WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, 1);
        if (row.uiAccess) {
            EXPECT_TRUE(e2e::WaitUntil([&] { return Rect(main).left == -32768; }, 15000));
        } else {
            Sleep(500);
            RECT now = Rect(main);
            EXPECT_TRUE(EqualRect(&now, &placed));
        }
        SendMessageW(main, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 1);
        EXPECT_TRUE(e2e::WaitUntil(
            [&] {
                RECT now = Rect(main);
                return EqualRect(&now, &placed) != FALSE;
            },
            15000));
        CloseAndWait();
    }
}

// Raw input of the test's own: whether the system hands the test's injected
// pointer moves over as input of a device (under Wine the X server reports
// them back as such; on Windows they carry no device).
class RawMoveWatch {
public:
    RawMoveWatch() {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TqRawMoveWatch";
        RegisterClassW(&windowClass);
        // A window of its own, one pixel in the bottom right corner: away from
        // the pointer and the bar, and able to take the foreground.
        window_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, L"TqRawMoveWatch", L"", WS_POPUP,
                                  GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1, 1, 1, nullptr,
                                  nullptr, windowClass.hInstance, nullptr);
        RAWINPUTDEVICE mouse = {1, 2, RIDEV_INPUTSINK, window_};
        registered_ = window_ && RegisterRawInputDevices(&mouse, 1, sizeof(mouse));
        s_devices = s_deviceless = 0;
    }
    ~RawMoveWatch() {
        RAWINPUTDEVICE mouse = {1, 2, RIDEV_REMOVE, nullptr};
        if (registered_) RegisterRawInputDevices(&mouse, 1, sizeof(mouse));
        if (window_) DestroyWindow(window_);
        UnregisterClassW(L"TqRawMoveWatch", GetModuleHandleW(nullptr));
    }
    RawMoveWatch(const RawMoveWatch&) = delete;
    RawMoveWatch& operator=(const RawMoveWatch&) = delete;
    bool Registered() const { return registered_; }
    // Wine makes raw input of a pointer move only while some window is in
    // the foreground, and none is once the window that had it closed (the
    // program of the test before): this window takes it, as a window the
    // user works in would have it.
    bool TakeForeground() {
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        return e2e::WaitUntil(
            [&] {
                SetForegroundWindow(window_);
                Serve();
                return GetForegroundWindow() == window_;
            },
            10000, 50);
    }
    // Serves the test's messages until a movement came or the time is up.
    bool WaitForMovement(DWORD timeoutMs) {
        return e2e::WaitUntil(
            [] {
                Serve();
                return s_devices + s_deviceless > 0;
            },
            timeoutMs, 5);
    }
    static bool WithDevice() { return s_devices > 0; }

private:
    static void Serve() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Only movements count: the program's own clicks of a resting pointer
    // come to raw input too.
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INPUT) {
            RAWINPUT record = {};
            UINT size = sizeof(record);
            if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, &record, &size,
                                sizeof(RAWINPUTHEADER)) != static_cast<UINT>(-1) &&
                record.header.dwType == RIM_TYPEMOUSE && record.data.mouse.usButtonFlags == 0 &&
                (record.data.mouse.lLastX || record.data.mouse.lLastY))
                ++(record.header.hDevice ? s_devices : s_deviceless);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static inline int s_devices = 0;
    static inline int s_deviceless = 0;
    HWND window_ = nullptr;
    bool registered_ = false;
};

// Input another program injects pauses the program exactly when raw input
// names a device for it: without one (Windows) the program never takes it for
// a hand on the mouse; with one (Wine, which hands every pointer move back as
// a device's) it cannot be told from a real mouse. The program only passes
// over a movement that ends where it had itself just put the pointer; these
// moves go to new places, so under Wine they pause.
TEST_F(AutoHideE2e, InjectedMovesPauseExactlyWhenRawInputNamesADevice) {
    HWND main = Start(L"[SETTINGS]\n");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo"; }, 10000));
    RawMoveWatch watch;
    ASSERT_TRUE(watch.Registered());
    ASSERT_TRUE(watch.TakeForeground()) << "a window in the foreground";
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    input.mi.dx = 40000;
    input.mi.dy = 40000;
    SendInput(1, &input, sizeof(input));
    input.mi.dx = 41000;
    SendInput(1, &input, sizeof(input));
    ASSERT_TRUE(watch.WaitForMovement(10000)) << "raw input reports the moves";
    const bool device = RawMoveWatch::WithDevice();
    RecordProperty("injected_moves_carry_a_device", device ? "yes" : "no");
    if (device) {
        // The pause shows as soon as the program reads the moves, and ends as
        // that of a real mouse once they stop.
        EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo (Paused)"; }, 15000))
            << "a move with a device pauses";
        EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo"; }, 15000));
    } else {
        EXPECT_FALSE(e2e::WaitUntil([&] { return e2e::WindowText(main) == L"Tavimo (Paused)"; }, 1500))
            << "a move without a device never pauses";
    }
    SetCursorPos(1000, 900);
    CloseAndWait();
}

// The notification icon's menu leaves the bar alone: a slide-out under way
// when the menu opens goes on and parks the bar while the menu is open.
TEST_F(AutoHideE2e, TrayMenuLetsASlideRunOn) {
    HWND main = Start(L"[SETTINGS]\n");
    ASSERT_NE(main, nullptr);
    // Hide, then the icon's right-button click as the shell sends it: the
    // posted click is taken before the slide's first step.
    PostMessageW(main, WM_COMMAND, 40008, 0);
    PostMessageW(main, 0x8064, 1, WM_RBUTTONDOWN);
    HWND menu = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (menu = e2e::FindTopWindow(L"#32768", tq_.Id(), true)) != nullptr; }, 5000))
        << "the menu is open";
    EXPECT_TRUE(e2e::WaitUntil([&] { return Rect(main).left == -32768 && Rect(main).top == -32768; }, 8000))
        << "parked while the menu is open: " << Rect(main).left << "," << Rect(main).top;
    EXPECT_TRUE(IsWindowVisible(menu)) << "the menu stayed open";
    PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(menu); }, 5000));
    CloseAndWait();
}

// With transparency on, a separate window turns opaque while the pointer is
// on it, also when the pointer comes straight to its middle (no frame band
// crossed, or none at all while the windows are locked).
TEST_F(AutoHideE2e, TransparentSeparateWindowTurnsOpaqueUnderThePointer) {
    for (int lock : {0, 1}) {
        SCOPED_TRACE(lock);
        wchar_t ini[512];
        swprintf(ini, 512,
                 L"[SETTINGS]\nTRANSPARENT=1\nLOCK_SEPARATE=%d\n[SHORTCUTS]\nCUSTOM1.NAME=S1\nCUSTOM1.KEY=0,66\n"
                 L"SEPARATE1.KEY=131072,66\nSEPARATE1.CUSTOM=1\nSEPARATE1.X=700\nSEPARATE1.Y=300\n"
                 L"SEPARATE1.WIDTH=200\nSEPARATE1.HEIGHT=100\n",
                 lock);
        HWND main = Start(ini);
        ASSERT_NE(main, nullptr);
        HWND window = nullptr;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                window = nullptr;
                for (HWND w = GetTopWindow(nullptr); w && !window; w = GetWindow(w, GW_HWNDNEXT)) {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    if (pid == tq_.Id() && IsWindowVisible(w) && GetDlgItem(w, 2001)) window = w;
                }
                return window != nullptr;
            },
            10000));
        auto layered = [&] { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0; };
        BYTE alpha = 255;
        ASSERT_TRUE(e2e::WaitUntil(
            [&] { return layered() && GetLayeredWindowAttributes(window, nullptr, &alpha, nullptr) && alpha == 128; },
            10000))
            << "faded to the inactive transparency";
        ASSERT_TRUE(MovePhysical(800, 350));   // the window's middle
        EXPECT_TRUE(e2e::WaitUntil([&] { return !layered(); }, 5000)) << "opaque under the pointer";
        ASSERT_TRUE(MovePhysical(1000, 900));
        EXPECT_TRUE(e2e::WaitUntil([&] { return layered(); }, 10000)) << "faded again after the pointer left";
        CloseAndWait();
    }
}

}  // namespace

namespace {

std::wstring IniValue(const std::wstring& path, const wchar_t* key) {
    wchar_t value[64] = L"";
    GetPrivateProfileStringW(L"SETTINGS", key, L"", value, 64, path.c_str());
    return value;
}

// A caption drag dropped at the work area's left edge makes the
// bar vertical and one button wide, the move-up button becomes move-left and
// VERTICAL=1 is saved.
TEST_F(AutoHideE2e, CaptionDragToTheLeftEdgeMakesTheBarVertical) {
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=300\nWINDOW_Y=300\nTRANSPARENT=0\n"
                      L"SUB_TYPE=-1\nMAGNIFIER=-1\nKEYBOARD_TYPE=-1\n[SHORTCUTS]\nKEY1=65536,38\n");
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(e2e::WindowText(GetDlgItem(main, 1010)), L"Move Tavimo up");
    RECT bar = Rect(main);
    POINT client = {0, 0};
    ClientToScreen(main, &client);
    // On the caption, right of the first button.
    const int x = client.x + 123 + 40, y = (bar.top + client.y) / 2;
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    ASSERT_TRUE(MovePhysical(x, y));
    ASSERT_TRUE(Xdotool(L"mousedown 1"));
    for (int step = 1; step <= 10; ++step) MovePhysical(x + (work.left - x) * step / 10, y + 20 * step);
    ASSERT_TRUE(Xdotool(L"mouseup 1"));
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            RECT inner;
            return GetClientRect(main, &inner) && inner.right == 123 && inner.bottom > 123;
        },
        15000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(GetDlgItem(main, 1010)) == L"Move Tavimo left"; }, 15000));
    MovePhysical(1000, 900);
    CloseAndWait();
    EXPECT_EQ(IniValue(user_ + L"tq.ini", L"VERTICAL"), L"1");
}

// The place a bar was moved to from outside is saved.
TEST_F(AutoHideE2e, PlaceAfterAnOutsideMoveIsSaved) {
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=300\nWINDOW_Y=300\nTRANSPARENT=0\n"
                      L"SUB_TYPE=-1\nMAGNIFIER=-1\nKEYBOARD_TYPE=-1\n[SHORTCUTS]\nKEY1=65536,38\n");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Rect(main).top == 300; }, 15000)) << "placed where remembered";
    const int inset = 300 - Rect(main).left;
    ASSERT_GE(inset, 0);
    ASSERT_LE(inset, 16);
    SetWindowPos(main, nullptr, 420, 250, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Rect(main).left == 420; }, 15000));
    Sleep(500);
    RECT moved = Rect(main);
    CloseAndWait();
    EXPECT_EQ(moved.left, 420);
    EXPECT_EQ(IniValue(user_ + L"tq.ini", L"WINDOW_X"), std::to_wstring(420 + inset));
    EXPECT_EQ(IniValue(user_ + L"tq.ini", L"WINDOW_Y"), L"250");
}

}  // namespace
