// The supervisor thread: the slow start-up tasks, then a watch over the parts
// of the Windows state the pointer engine and the main window depend on
// (a pointer hidden by the application in front, the Magnifier's zoom,
// swapped buttons, the wheel setting, expired action timers, the input
// desktop). One pass a second, or one a millisecond while the pointer must
// follow a full-screen zoom or mirrored cursors.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include "frame/store/outside_code.h"
#include "frame/app/supervisor_internal.h"
#include "frame/look/look_internal.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/cursors_internal.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <shellapi.h>
#include <shlobj.h>
#include <cwchar>
#include <ctime>

SupervisorSeams g_SupervisorSeams = {};

// What the watch steps publish for the pointer engine: whether the foreground
// application shows the pointer, the full-screen Magnifier's zoom and offset,
// and the centre of the foreground window.
volatile int32_t g_PointerVisible = 1;
volatile float g_MagnifierZoom = 1.0f;
volatile int32_t g_MagnifierOffsetX = 0;
volatile int32_t g_MagnifierOffsetY = 0;
volatile bool g_MagnifierFollowMouse = false;
volatile int32_t g_ForegroundCentreX = 0;
volatile int32_t g_ForegroundCentreY = 0;

namespace {

constexpr int kClickTypeHotkeyFirst = 14;   // hot-key ids 14..24 choose a click type
constexpr int kClickTypeHotkeyLast = 24;
constexpr int kConfirmChecks = 10;

// Taken the first time the supervisor runs in this process and kept across
// in-process restarts: whether the program had hidden the system cursors.
bool g_SavedCursorsHidden = false;
bool g_SavedCursorsTaken = false;

bool ClassIs(const wchar_t* cls, const wchar_t* name) { return cls && wcscmp(cls, name) == 0; }

}  // namespace

// ---- Decisions --------------------------------------------------------------

HideVerdict DecideHiddenPointer(const HideProbes& p) {
    auto ask = [&](bool (*probe)(void*)) { return probe ? probe(p.context) : false; };
    if (p.mouseVanish && p.focusClass &&
        (wcscmp(p.focusClass, L"Edit") == 0 || _wcsnicmp(p.focusClass, L"RICHEDIT", 8) == 0))
        return {true, HIDE_ROW_TYPING};
    if (!p.foregroundClass) return {false, HIDE_ROW_NO_FOREGROUND};
    const wchar_t* cls = p.foregroundClass;
    if (ClassIs(cls, L"Chrome_WidgetWin_1")) return {true, HIDE_ROW_CHROME};
    if (ClassIs(cls, L"IEFrame")) return {ask(p.fillsMonitor), HIDE_ROW_IE_FULL_SCREEN};
    if ((ClassIs(cls, L"WMPTransition") || ClassIs(cls, L"WMP Skin Host") || ClassIs(cls, L"CWmpControlCntr")) &&
        ask(p.isTopmost))
        return {true, HIDE_ROW_MEDIA_PLAYER};
    if (p.windows10 && ClassIs(cls, L"ApplicationFrameWindow")) return {ask(p.hostsMediaApp), HIDE_ROW_MEDIA_APP};
    if (ClassIs(cls, L"screenClass") || ClassIs(cls, L"PPTFrameClass"))
        return {ask(p.isPowerPoint), HIDE_ROW_POWERPOINT};
    return {ask(p.calibrationOpen), HIDE_ROW_CALIBRATION};
}

bool IsMediaAppImage(const wchar_t* imagePath, const wchar_t* programFiles) {
    if (!imagePath || !programFiles || !programFiles[0]) return false;
    wchar_t prefix[MAX_PATH + 16];
    size_t length = wcslen(programFiles);
    bool slash = programFiles[length - 1] == L'\\';
    swprintf(prefix, sizeof prefix / sizeof prefix[0], L"%ls%lsWindowsApps\\", programFiles, slash ? L"" : L"\\");
    size_t prefixLength = wcslen(prefix);
    if (_wcsnicmp(imagePath, prefix, prefixLength) != 0) return false;
    const wchar_t* rest = imagePath + prefixLength;
    static const wchar_t* const kApps[] = {L"Microsoft.ZuneMusic", L"Microsoft.ZuneVideo", L"Microsoft.Windows.Photos"};
    for (const wchar_t* app : kApps)
        if (_wcsnicmp(rest, app, wcslen(app)) == 0) return true;
    return false;
}

bool IsDailyUpdateCheckDue(bool checkSetting, int64_t lastCheck, int64_t now, int (*internet)()) {
    // The network is asked (out of process, and slow) only when a check is due.
    return checkSetting && now - lastCheck >= 86400 && internet() == 1;
}

int32_t ScaleMagnifierOffset(int32_t offset, int scalePercent) {
    if (scalePercent <= 100) return offset;
    return static_cast<int32_t>(static_cast<double>(offset) * 100.0 / static_cast<double>(scalePercent));
}

float RegistryMagnifierZoom(DWORD mode, DWORD magnification, float current) {
    if (mode == 2 && magnification > 100) return static_cast<float>(magnification) / 100.0f;
    return current;
}

bool SupervisorNeedsFastPass(bool pointerVisible, float zoom, bool haveTransform, uint32_t pauseFlags,
                             bool mirroredCursors) {
    if (!pointerVisible) return false;
    return (zoom > 1.0f && haveTransform && pauseFlags == 0) || mirroredCursors;
}

bool RehideIsDue(ULONGLONG now, ULONGLONG lastRehide) { return lastRehide == 0 || now - lastRehide >= 1000; }

bool JumpListKeepsRemovedItems(int32_t restartCode, int argc, const wchar_t* const* argv) {
    if (restartCode != 0 || !argv) return true;
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] && _wcsicmp(argv[i], L"/PROFILE") == 0) return false;
    return true;
}

int ClickListToRevert(int32_t uiFlags, const int32_t* clickListCurrent, bool movePointer, bool clickTypeHotkeyBound) {
    if (movePointer || clickTypeHotkeyBound) return -1;
    int list = (uiFlags & UI_CLICK_LIST_2) ? 1 : (uiFlags & UI_CLICK_LIST_3) ? 2 : (uiFlags & UI_CLICK_LIST_4) ? 3 : 0;
    int current = clickListCurrent[list];
    return current != 0 && current != -1 ? list : -1;
}

// ---- The thread -------------------------------------------------------------

namespace {

BOOL ReadCursor(CURSORINFO* info) {
    info->cbSize = sizeof *info;
    return g_SupervisorSeams.getCursorInfo ? g_SupervisorSeams.getCursorInfo(info) : GetCursorInfo(info);
}

bool InputDesktopReachable() {
    if (g_SupervisorSeams.inputDesktopReachable) return g_SupervisorSeams.inputDesktopReachable();
    HDESK desktop = OpenInputDesktop(0, TRUE, GENERIC_READ);
    if (!desktop) return false;
    CloseDesktop(desktop);
    return true;
}

// Sleeps ten times 100 ms; false as soon as quitting is asked.
bool SlowWait() {
    for (LONG i = 0; i < (g_SupervisorSeams.slowWaitSteps > 0 ? g_SupervisorSeams.slowWaitSteps : 10); ++i) {
        if (g_QuitFlag) return false;
        Sleep(100);
    }
    return !g_QuitFlag;
}

struct ForegroundFacts {
    HWND window;
};

bool FillsMonitor(void* context) {
    HWND window = static_cast<ForegroundFacts*>(context)->window;
    RECT rect;
    if (!GetWindowRect(window, &rect)) return false;
    RECT screen = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    if (GetSystemMetrics(SM_CMONITORS) > 1) {
        MONITORINFO info = {sizeof info};
        if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info) && !IsRectEmpty(&info.rcMonitor))
            screen = info.rcMonitor;
    }
    return rect.right - rect.left == screen.right - screen.left && rect.bottom - rect.top == screen.bottom - screen.top;
}

bool IsTopmost(void* context) {
    return (GetWindowLongPtrW(static_cast<ForegroundFacts*>(context)->window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

bool ImagePathOfWindow(HWND window, wchar_t* path, DWORD size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
    CloseHandle(process);
    return ok != FALSE;
}

struct MediaSearch {
    wchar_t programFiles[MAX_PATH];
    bool found;
};

BOOL CALLBACK FindMediaCoreWindow(HWND child, LPARAM param) {
    auto* search = reinterpret_cast<MediaSearch*>(param);
    wchar_t cls[64];
    if (!GetClassNameW(child, cls, 64) || wcscmp(cls, L"Windows.UI.Core.CoreWindow") != 0) return TRUE;
    wchar_t image[MAX_PATH];
    if (ImagePathOfWindow(child, image, MAX_PATH) && IsMediaAppImage(image, search->programFiles)) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

bool HostsMediaApp(void* context) {
    MediaSearch search = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, search.programFiles)))
        return false;
    EnumChildWindows(static_cast<ForegroundFacts*>(context)->window, FindMediaCoreWindow,
                     reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsPowerPoint(void* context) {
    wchar_t image[MAX_PATH];
    if (!ImagePathOfWindow(static_cast<ForegroundFacts*>(context)->window, image, MAX_PATH)) return false;
    const wchar_t* name = wcsrchr(image, L'\\');
    return _wcsicmp(name ? name + 1 : image, L"POWERPNT.EXE") == 0;
}

bool CalibrationOpen(void*) { return IsTobiiCalibrationWindowOpen() || IsIrisbondCalibrationWindowOpen(); }

bool IgnoreHiddenPointer() {
    HideProbes probes = {};
    BOOL vanish = FALSE;
    probes.mouseVanish = SystemParametersInfoW(SPI_GETMOUSEVANISH, 0, &vanish, 0) && vanish;
    wchar_t focusClass[256] = L"";
    if (probes.mouseVanish) {
        HWND focus = FindPreviousForegroundWindow(true);
        if (focus && GetClassNameW(focus, focusClass, 256)) probes.focusClass = focusClass;
    }
    ForegroundFacts facts = {GetForegroundWindow()};
    wchar_t foregroundClass[256] = L"";
    if (facts.window && GetClassNameW(facts.window, foregroundClass, 256)) probes.foregroundClass = foregroundClass;
    else if (facts.window) probes.foregroundClass = foregroundClass;
    probes.windows10 = IsWindowsVersionAtLeast(10, 0);
    probes.context = &facts;
    probes.fillsMonitor = FillsMonitor;
    probes.isTopmost = IsTopmost;
    probes.hostsMediaApp = HostsMediaApp;
    probes.isPowerPoint = IsPowerPoint;
    probes.calibrationOpen = CalibrationOpen;
    return DecideHiddenPointer(probes).ignore;
}

bool ClickTypeHotkeyBound() {
    for (int id = kClickTypeHotkeyFirst; id <= kClickTypeHotkeyLast; ++id)
        if (g_Hotkeys[id].vk != 0) return true;
    return false;
}

void SetCloseItem(bool enabled) {
    HMENU menu = g_MainWindow ? GetSystemMenu(g_MainWindow, FALSE) : nullptr;
    if (menu) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void GoHidden() {
    if (g_UiFlags & UI_SUBACTION) SendMessageW(g_MainWindow, WM_COMMAND, IDC_CLICK_BUTTON, 0);
    if (ClickListToRevert(g_UiFlags, g_ClickListCurrent, g_MovePointer != 0, ClickTypeHotkeyBound()) >= 0)
        SendMessageW(g_MainWindow, WM_COMMAND, IDM_CLICK, 0);
    g_PointerVisible = 0;
    g_SavedCursorsHidden = g_SystemCursorsHidden;
    SetCloseItem(false);
    if (g_MainWindow && (GetWindowLongPtrW(g_MainWindow, GWL_EXSTYLE) & WS_EX_CONTEXTHELP)) {
        SetWindowLongPtrW(g_MainWindow, GWL_EXSTYLE, GetWindowLongPtrW(g_MainWindow, GWL_EXSTYLE) & ~WS_EX_CONTEXTHELP);
        UpdatePauseState(g_MainWindow);
    }
}

// A pointer that shows only over our own buttons, or only for a moment, does
// not count: the application in front still hides it.
bool ConfirmShowing() {
    CURSORINFO info;
    bool showing = true;
    for (int check = 0; check < kConfirmChecks; ++check) {
        if (g_PauseFlags == 0) {
            if (g_HoverButtonIndex != -1) return false;
            CURSORINFO at;
            if (ReadCursor(&at)) {
                HWND under = WindowFromPoint(at.ptScreenPos);
                HWND root = under ? GetAncestor(under, GA_ROOT) : nullptr;
                if (root && root == g_MainWindow) return false;
                int id = under ? GetDlgCtrlID(under) : 0;
                if (id >= 2001 && id <= 2100 && root != g_SettingsSheet) return false;
            }
        }
        Sleep(1);
        if (ReadCursor(&info)) {
            if (info.flags == 0) return false;
            showing = true;
        } else {
            showing = false;
        }
    }
    return showing;
}

void GoVisible() {
    g_PointerVisible = 1;
    g_SystemCursorsHidden = g_SavedCursorsHidden;
    if (!g_SavedCursorsHidden) RestoreSystemCursors();
    SetCloseItem(true);
    if (g_MainWindow) UpdateContextHelpButton(g_MainWindow);
}

// Whether a root window is an SDL program's: a window never changes its
// class, so only another window is asked for its class.
HWND g_ClassCheckedRoot = nullptr;
bool g_ClassCheckedSdl = false;

bool IsSdlWindow(HWND root) {
    if (root != g_ClassCheckedRoot) {
        wchar_t cls[16];
        g_ClassCheckedSdl = GetClassNameW(root, cls, 16) && wcscmp(cls, L"SDL_app") == 0;
        g_ClassCheckedRoot = root;
    }
    return g_ClassCheckedSdl;
}

// First in each pass: whether the application in front shows the pointer,
// and the switch to hidden or visible when that changed. A cursor that cannot
// be read leaves everything as it was.
void WatchPointerState() {
    CURSORINFO info;
    if (!ReadCursor(&info)) return;
    bool showing = info.flags != 0;
    if (showing && info.hCursor && !(g_SystemCursorsHidden && g_PointerVisible)) {
        HWND under = WindowFromPoint(info.ptScreenPos);
        HWND root = under ? GetAncestor(under, GA_ROOT) : nullptr;
        if (root && IsSdlWindow(root) && IsCursorInvisible(info.hCursor)) showing = false;
    }
    if (!showing && g_PointerVisible && g_HeldMouseButtons == 0) {
        if (!IgnoreHiddenPointer()) GoHidden();
    } else if (showing && !g_PointerVisible) {
        if (ConfirmShowing()) GoVisible();
    }
    if (showing && g_FlipPointer && g_PointerVisible) UpdateEdgeMirroredCursors(&info.ptScreenPos);
}

// 0 when the window's process can be opened, else the error; own is set
// for this process's windows.
DWORD OpenWindowProcess(HWND window, bool* own) {
    if (g_SupervisorSeams.openWindowProcess) return g_SupervisorSeams.openWindowProcess(window, own);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    *own = pid == GetCurrentProcessId();
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return GetLastError();
    CloseHandle(process);
    return 0;
}

// A window the user can type into: shown, not cloaked (a suspended store
// app, a window of another virtual desktop) and not one of this program's
// own tool windows, which take no typing.
bool CanTakeForeground(HWND window, bool own) {
    if (own || !IsWindowVisible(window)) return false;
    DWORD cloaked = 0;
    return !(g_DwmGetWindowAttribute &&
             SUCCEEDED(g_DwmGetWindowAttribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked);
}

}  // namespace

HWND FindForegroundFixTarget(HWND foreground) {
    HWND window = foreground;
    bool movedPast = false;
    for (int guard = 0; guard < 1024; ++guard) {
        if (window && window == g_MainWindow) window = GetWindow(window, GW_HWNDNEXT);
        if (!window) return nullptr;
        bool own = false;
        const DWORD error = OpenWindowProcess(window, &own);
        if (error != ERROR_ACCESS_DENIED) {
            if (!movedPast) return nullptr;
            if (CanTakeForeground(window, own)) return window;
            window = GetWindow(window, GW_HWNDNEXT);
            continue;
        }
        wchar_t cls[256] = L"", title[64] = L"";
        GetClassNameW(window, cls, 256);
        bool tobii = wcsstr(cls, L"Tobii") != nullptr;
        if (tobii) {
            GetWindowTextW(window, title, 64);
            bool calibration = wcscmp(title, L"CalibrationWindow") == 0 || wcscmp(title, L"Calibration") == 0 ||
                               wcscmp(title, L"MonitorMappingWindow") == 0 || wcscmp(title, L"Monitor Mapping") == 0;
            if (calibration && (wcsstr(cls, L"Tobii.EyeX.Configuration.exe") || wcsstr(cls, L"Tobii.Configuration.exe")))
                return nullptr;
        } else if (g_InMenuLoop && !IsWindowsVersionAtLeast(6, 2) && wcscmp(cls, L"OSKMainClass") == 0) {
            return nullptr;
        }
        movedPast = true;
        window = GetWindow(window, GW_HWNDNEXT);
    }
    return nullptr;
}

namespace {

// The last foreground window whose process opened: a process's rights never
// change, so the window needs no fix until another one comes to the front.
HWND g_ReachableForeground = nullptr;

// An elevated window in front of a program without UI access takes no
// injected input: hand the foreground to the next window below that we can reach.
void FixForeground() {
    if (g_PauseFlags != 0 || !g_PointerVisible || HasUiAccess()) return;
    HWND foreground = GetForegroundWindow();
    if (!foreground || foreground == g_ReachableForeground) return;
    bool own = false;
    if (foreground != g_MainWindow && OpenWindowProcess(foreground, &own) == 0) {
        g_ReachableForeground = foreground;
        return;
    }
    HWND target = FindForegroundFixTarget(foreground);
    if (target) SetForegroundWindow(target);
}

void RelabelClickButtons() {
    static const int kButtons[] = {IDC_CLICK_BUTTON, IDC_CLICK_BUTTON_2, IDC_CLICK_BUTTON_3, IDC_CLICK_BUTTON_4};
    for (int list = 0; list < 4; ++list) {
        HWND button = g_MainWindow ? GetDlgItem(g_MainWindow, kButtons[list]) : nullptr;
        if (!button) continue;
        SetClickButtonLabel(g_MainWindow, kButtons[list], g_ClickListCurrent[list]);
        InvalidateRect(button, nullptr, FALSE);
        UpdateWindow(button);
    }
    UpdateSecondaryClickPopupText();
}

DWORD ReadMagnifierValue(const wchar_t* name, DWORD fallback) {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ScreenMagnifier", name, RRF_RT_REG_DWORD, nullptr,
                     &value, &size) != ERROR_SUCCESS)
        return fallback;
    return value;
}

// The Magnifier's "follow the mouse" option, read again only when its key
// reports a change. A change notice belongs to the thread that asked for it,
// and an in-process restart starts a new supervisor thread: the watch is made
// anew on another thread and closed when the supervisor ends.
struct FollowMouseWatch {
    DWORD thread;
    HKEY key;
    HANDLE changed;
    bool value;
    bool known;
};
FollowMouseWatch g_FollowMouse = {};

void CloseFollowMouseWatch() {
    if (g_FollowMouse.key) RegCloseKey(g_FollowMouse.key);
    if (g_FollowMouse.changed) CloseHandle(g_FollowMouse.changed);
    g_FollowMouse = {};
}

bool ReadFollowMouse() {
    FollowMouseWatch& w = g_FollowMouse;
    if (w.thread != GetCurrentThreadId()) {
        CloseFollowMouseWatch();
        w.thread = GetCurrentThreadId();
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ScreenMagnifier", 0, KEY_QUERY_VALUE | KEY_NOTIFY,
                          &w.key) != ERROR_SUCCESS)
            w.key = nullptr;
        w.changed = w.key ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr;
    }
    // Without a key to watch (the Magnifier never ran) the value is read each time.
    if (!w.key || !w.changed) return ReadMagnifierValue(L"FollowMouse", 1) != 0;
    if (!w.known || WaitForSingleObject(w.changed, 0) == WAIT_OBJECT_0) {
        // Asked for before the read, so that a change during the read is seen next time.
        if (RegNotifyChangeKeyValue(w.key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, w.changed, TRUE) != ERROR_SUCCESS) {
            CloseFollowMouseWatch();
            w.thread = GetCurrentThreadId();
            return ReadMagnifierValue(L"FollowMouse", 1) != 0;
        }
        w.value = ReadMagnifierValue(L"FollowMouse", 1) != 0;
        w.known = true;
    }
    return w.value;
}

void WatchMagnifier() {
    if (g_MagGetFullscreenTransform) {
        float zoom = 1.0f;
        int x = 0, y = 0;
        if (!g_MagGetFullscreenTransform(&zoom, &x, &y)) return;
        if (zoom > 1.0f && g_GetScaleFactorForMonitor) {
            int scale = 100;
            HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
            if (SUCCEEDED(g_GetScaleFactorForMonitor(primary, &scale))) {
                x = ScaleMagnifierOffset(x, scale);
                y = ScaleMagnifierOffset(y, scale);
            }
        }
        g_MagnifierZoom = zoom;
        g_MagnifierOffsetX = x;
        g_MagnifierOffsetY = y;
        if (zoom > 1.0f) g_MagnifierFollowMouse = ReadFollowMouse();
        return;
    }
    g_MagnifierZoom = RegistryMagnifierZoom(ReadMagnifierValue(L"MagnificationMode", 2),
                                            ReadMagnifierValue(L"Magnification", 100), g_MagnifierZoom);
}

void WatchWhileVisible() {
    bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    if (swapped != g_SwapButtons) {
        g_SwapButtons = swapped;
        RelabelClickButtons();
    }
    // The wheel lines the Scroll page asked for.
    ApplyPendingWheelLines();
    WatchMagnifier();
    // Another program's scheme change must not bring the cursors back.
    static ULONGLONG lastRehide = 0;
    const ULONGLONG now = GetTickCount64();
    if (RehideIsDue(now, lastRehide)) {
        lastRehide = now;
        RehideSystemCursors(g_MainWindow);
    }
}

void WatchWhileHidden() {
    RECT area = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    if (!IsFullScreenAppInFront()) {
        HWND front = FindPreviousForegroundWindow(false);
        RECT client;
        if (front && GetClientRect(front, &client)) {
            MapWindowPoints(front, nullptr, reinterpret_cast<POINT*>(&client), 2);
            area = client;
        }
    }
    g_ForegroundCentreX = area.left + static_cast<int32_t>((area.right - area.left) * 0.5 + 0.5);
    g_ForegroundCentreY = area.top + static_cast<int32_t>((area.bottom - area.top) * 0.5 + 0.5);

    bool sheetOpen = g_SettingsSheet != nullptr;
    CURSORINFO info;
    bool visiblePixels = ReadCursor(&info) && info.hCursor && !IsCursorInvisible(info.hCursor);
    if (!g_SystemCursorsHidden && g_PauseFlags == 0 && !sheetOpen && visiblePixels) {
        g_SystemCursorsHidden = true;
        HideSystemCursors(g_MainWindow);
    } else if (!g_SavedCursorsHidden && g_SystemCursorsHidden && (g_PauseFlags != 0 || sheetOpen)) {
        g_SystemCursorsHidden = false;
        RestoreSystemCursors();
    }
}

void CloseTobiiInteractionApp() {
    CloseTobiiInteractionWindow(true);
    wchar_t path[MAX_PATH];
    bool closed = true;
    if (GetTobiiInteractionFolder(path)) {
        size_t length = wcslen(path);
        if (length + 40 < MAX_PATH) {
            if (length && path[length - 1] != L'\\') wcscat_s(path, L"\\");
            wcscat_s(path, L"Tobii.EyeX.Interaction.exe");
            if (IsProcessRunning(path, false)) closed = IsProcessRunning(path, true);
        }
    }
    wchar_t tray[MAX_PATH];
    if (closed && GetEyeAssistFolder(tray)) {
        size_t length = wcslen(tray);
        if (length + 40 < MAX_PATH) {
            if (length && tray[length - 1] != L'\\') wcscat_s(tray, L"\\");
            wcscat_s(tray, L"TobiiDynavox.EyeAssist.TrayIcon.exe");
            if (IsProcessRunning(tray, false)) StartOutsideProgram(tray, L"-x");
        }
    }
    g_QuitTobiiAppPending = 0;
    g_TobiiEngineStarted = 1;
    StopStartedTobiiEngine();
}

void RegisterNetworkWatch() {
    if (g_NetworkChangeHandle) StopNetworkChangeWatch();
    HANDLE handle = nullptr;
    // The callback's row and type are taken as plain pointers and integers.
    auto callback = reinterpret_cast<PIPINTERFACE_CHANGE_CALLBACK>(
        reinterpret_cast<void (*)()>(OnNetworkInterfaceChange));
    if (NotifyIpInterfaceChange(AF_UNSPEC, callback, nullptr, TRUE, &handle) == NO_ERROR) g_NetworkChangeHandle = handle;
}

}  // namespace

bool CommandLineKeepsRemovedItems() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // The run's own code: by the time the supervisor gets here the UI thread
    // may have cleared g_RestartCode, and a restarted run of a process first
    // started with "/PROFILE N" would rebuild a list the user pruned.
    bool keep = JumpListKeepsRemovedItems(g_RunRestartCode, argc, argv);
    if (argv) LocalFree(argv);
    return keep;
}

namespace {

void RunStartupTasks() {
    if (!g_SavedCursorsTaken) {
        g_SavedCursorsTaken = true;
        g_SavedCursorsHidden = g_SystemCursorsHidden;
    }
    if (g_MagInitialize) g_MagInitialize();
    g_QuitTobiiAppPending = g_QuitTobiiApp;
    if (g_QuitFlag) return;
    if (g_InstanceMode == INSTANCE_NORMAL) {
        // Nothing is mirrored yet: a scheme value naming a mirrored copy is
        // left from a run that ended without its exit (a crash, the end of
        // the session), and would show a flipped arrow everywhere.
        if (PointSchemeBackAtEaseOfAccessFiles()) RestoreSystemCursors();
        if (!g_SystemCursorsHidden && GetHidePointerAtStartup(-1)) {
            g_SystemCursorsHidden = true;
            HideSystemCursors(g_MainWindow);
        }
        if (g_FlipPointer) {
            try {
                StartCursorSchemeWatcher();
            } catch (...) {
            }
        }
        if (g_KeyboardType == 2) StartGazeSelection();
    }
    if (g_QuitFlag) return;
    RegisterNetworkWatch();
    if (g_InstanceMode != INSTANCE_NORMAL || g_QuitFlag) return;
    UpdateJumpList(CommandLineKeepsRemovedItems());
    if (g_QuitFlag) return;
    DeleteTempFolderOnceFree();
    RemoveUpdateInstallerCopy();
    int64_t lastCheck = 0;
    bool checkSetting = GetUpdateCheckSetting(&lastCheck);
    if (IsDailyUpdateCheckDue(checkSetting, lastCheck, static_cast<int64_t>(time(nullptr)), IsInternetConnected))
        StartUpdateCheck(nullptr, false);
}

// One pass after its wait; false when the loop must end.
bool RunPass() {
    WatchPointerState();
    FixForeground();
    if (g_PointerVisible) WatchWhileVisible();
    else WatchWhileHidden();
    if (g_QuitTobiiAppPending && g_TrackingValid) CloseTobiiInteractionApp();
    else if (g_TobiiEngineStarted) StopStartedTobiiEngine();
    SweepActionTimerSlots();
    if (UpdateTrackersForInputDesktop(InputDesktopReachable())) return false;
    return !g_QuitFlag;
}

}  // namespace

void RunSupervisor() {
    RunStartupTasks();
    while (!g_QuitFlag) {
        if (SupervisorNeedsFastPass(g_PointerVisible != 0, g_MagnifierZoom, g_MagGetFullscreenTransform != nullptr,
                                    g_PauseFlags, g_FlipPointer != 0))
            Sleep(1);
        else if (!SlowWait())
            break;
        if (!RunPass()) break;
    }
    if (g_MagUninitialize) g_MagUninitialize();
    CloseFollowMouseWatch();
    g_ReachableForeground = nullptr;
    g_ClassCheckedRoot = nullptr;
    DeleteAllActionTimers();
    if (g_InstanceMode == INSTANCE_NORMAL) StopCursorSchemeWatcher();
    StopNetworkChangeWatch();
}
