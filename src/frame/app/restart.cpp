// Restarting the program as a new process (a profile switch, a change of
// start mode, running as administrator) and the test for an elevated twin.
// The windows go off-screen and the program pauses while the new process
// starts; when it cannot start everything is put back.
#include "frame/app/restart_internal.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "shared/shared.h"
#include "trackers/trackers.h"
#include <shellapi.h>
#include <cwchar>

RestartSeams g_RestartSeams = {};

INT_PTR LaunchSelf(const wchar_t* verb, const wchar_t* parameters, bool inOwnFolder) {
    wchar_t exe[MAX_PATH], folder[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (!length || length >= MAX_PATH) return SE_ERR_FNF;
    wcscpy_s(folder, exe);
    if (wchar_t* slash = wcsrchr(folder, L'\\')) *slash = 0;
    const wchar_t* workingFolder = inOwnFolder ? folder : nullptr;
    if (g_RestartSeams.launch) return g_RestartSeams.launch(verb, exe, parameters, workingFolder);
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, verb, exe, parameters, workingFolder, SW_SHOWNORMAL));
}

void ReleaseVirtualPads() {
    if (g_VirtualX360Slot >= 1 && g_VirtualX360Slot <= 4 && g_ViGEmModule && g_ViGEmClient && g_ViGEmTarget)
        UnloadViGEm(false);
    else if (g_VirtualX360Slot >= 1 && g_VirtualX360Slot <= 4 && g_VXboxModule)
        UnloadVXbox(false);
    ReleaseVJoyDevice();
}

const wchar_t* ChooseRestartVerb(bool runAsAdmin, bool isAdministrator) {
    return !runAsAdmin || isAdministrator ? L"open" : L"runas";
}

uint32_t UndoRestartBits(uint32_t now, uint32_t before, uint32_t madeByRestart) {
    const uint32_t set = madeByRestart & ~before, cleared = before & ~madeByRestart;
    return (now & ~set) | cleared;
}

bool IsElevatedTwinRunning() {
    if (!g_InstanceMutex || !g_RunAsAdmin || RunsElevated()) return false;
    return InstanceMutexExists(L"UAP");
}

namespace {

constexpr POINT kOffScreen = {-32768, -32768};

bool OnUiThread() {
    return !g_MainWindow || GetWindowThreadProcessId(g_MainWindow, nullptr) == GetCurrentThreadId();
}

void MoveWindowTo(HWND window, int x, int y) {
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND SeparateWindowOf(int slot) {
    const MainButtonSlot& button = g_MainButtonSlots[slot];
    if (!button.button || !button.shortcut) return nullptr;
    int id = button.shortcut->id;
    if (id < kFirstSeparateId || id >= kFirstSeparateId + kSeparateCount) return nullptr;
    return GetAncestor(button.button, GA_ROOT);
}

int SeparateIndexOf(int slot) { return g_MainButtonSlots[slot].shortcut->id - kFirstSeparateId; }

// The click triggers while the new process starts: dwell only.
constexpr uint32_t kRestartInputMethod = 2;

INT_PTR RestartOnUiThread(const wchar_t* parameters) {
    HCURSOR previous = nullptr;
    if (!g_SystemCursorsHidden) previous = SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    g_HoldDwell = true;
    if (!g_AutoHide) RememberMainWindowPosition();
    HWND main = g_MainWindow;
    bool minimised = main && IsIconic(main);
    if (main && minimised && !g_AlwaysOnTop && !g_SimpleMode) {
        if (GetPrivateProfileIntW(L"SETTINGS", L"ALWAYS_ON_TOP", 1, g_SettingsPath) != 0) g_AlwaysOnTop = 1;
    } else if (main && !minimised) {
        if (IsZoomed(main)) ShowWindow(main, SW_RESTORE);
        if (g_SettingsSheet) ShowWindow(g_SettingsSheet, SW_HIDE);
        MoveWindowTo(main, kOffScreen.x, kOffScreen.y);
    }
    for (int slot = 34; slot < kMainButtonSlotCount; ++slot) {
        HWND separate = SeparateWindowOf(slot);
        if (!separate) continue;
        GetWindowRect(separate, &g_SeparateRects[SeparateIndexOf(slot)]);
        MoveWindowTo(separate, kOffScreen.x, kOffScreen.y);
    }
    SaveSettings(false, false);
    SaveSettings(true, false);

    uint32_t pauseFlags = g_PauseFlags, pauseWhen = g_PauseWhen, inputMethod = g_InputMethod;
    g_PauseFlags |= 0x1u;
    g_InputMethod = kRestartInputMethod;
    g_PauseWhen = g_PauseWhen & ~0x8000u;

    ReleaseVirtualPads();
    StopTitanOneHelper(true);

    bool administrator = IsUserAdministrator();
    const wchar_t* verb = ChooseRestartVerb(g_RunAsAdmin != 0, administrator);
    const bool elevate = wcscmp(verb, L"runas") == 0;
    // A new process of the same rights takes "Tavimo" at its start, so it is
    // let go first; an elevated one is handed over (this instance keeps
    // "Tavimo" for as long as the elevation prompt is open).
    if (!elevate) CloseInstanceMutex();
    if (!g_SystemCursorsHidden && previous) SetCursor(previous);

    INT_PTR result = elevate ? HandOverToElevatedCopy(parameters, true) : LaunchSelf(verb, parameters, true);
    if (result > 32) {
        if (main) PostMessageW(main, WM_CLOSE, 0, 0);
        return result;
    }

    // The new process did not start (or the elevation was refused): this one
    // goes on as before, owning the settings again. In the moment "Tavimo"
    // was free another start may have taken it: that one runs on the
    // settings saved above, and this one ends without starting anything again.
    if (!g_InstanceMutex && CreateInstanceMutex(nullptr) == ERROR_ALREADY_EXISTS) {
        if (main) PostMessageW(main, WM_CLOSE, 0, 0);
        return result;
    }
    StartVirtualControllers();
    if (main) {
        SetTimer(main, TIMER_STARTUP_WORK, 100, nullptr);
        if (minimised && !g_SimpleMode) {
            g_AlwaysOnTop = 0;
        } else if (!minimised) {
            if (IsZoomed(main)) ShowWindow(main, SW_RESTORE);
            MoveWindowTo(main, g_WindowX - g_FrameInset, g_WindowY);
            if (g_SettingsSheet) ShowWindow(g_SettingsSheet, SW_SHOW);
        }
    }
    for (int slot = 34; slot < kMainButtonSlotCount; ++slot) {
        HWND separate = SeparateWindowOf(slot);
        if (!separate) continue;
        const RECT& rect = g_SeparateRects[SeparateIndexOf(slot)];
        MoveWindowTo(separate, rect.left, rect.top);
    }
    // Only what this restart changed is taken back, bit by bit: other threads
    // set and clear their own bits while the prompt is open (the eye-close
    // click given back after a tracker-lost box, a pause kind chosen by voice,
    // the supervisor's pause for the secure desktop, eye control's), and
    // those stay as they left them.
    g_InputMethod = UndoRestartBits(g_InputMethod, inputMethod, kRestartInputMethod);
    g_PauseWhen = UndoRestartBits(g_PauseWhen, pauseWhen, pauseWhen & ~0x8000u);
    if (!(pauseFlags & 0x1u)) g_PauseFlags &= ~0x1u;
    g_HoldDwell = false;
    return result;
}

}  // namespace

INT_PTR RestartSelf(const wchar_t* parameters) {
    // The window and save steps belong to the UI thread: a call from another
    // thread (the supervisor's secure-desktop branch) is handed over, so that
    // two threads never save the settings at once.
    if (!OnUiThread()) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(g_MainWindow, WM_RESTART_SELF, 0, reinterpret_cast<LPARAM>(parameters),
                                 SMTO_NORMAL, 60000, &result))
            return 0;
        return static_cast<INT_PTR>(result);
    }
    return RestartOnUiThread(parameters);
}

LRESULT OnRestartSelfMessage(HWND, WPARAM, LPARAM parameters) {
    return RestartSelf(reinterpret_cast<const wchar_t*>(parameters));
}
