// The test build of the program: the real program with its test seams filled.
// A registered message "TavimoTestRestart" asks for an in-process restart, as a
// profile switch would; "TavimoTestSetting" sets a settings value; every click
// trigger that fires is written into the mapping "TavimoTestTriggerLog" and
// every start-up and shutdown step into "TavimoTestStartupLog" and
// "TavimoTestShutdownLog" when a test created them; "TavimoTestMemoryReport"
// writes the program's memory figures.
#include "actions/actions.h"
#include "frame/app/downloads_internal.h"
// TAVIMO_TEST_UI_ACCESS=1 in the environment makes the program act as if it
// had UI access.
#include "frame/app/process.h"
#include "frame/app/restart_internal.h"
#include "frame/store/settings.h"
#include "frame/app/supervisor_internal.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "pointer/click_type_popup_internal.h"
#include "pointer/cursors_internal.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "settingsui/settingsui_internal.h"
#include "trackers/trackers.h"
#include "call_counter.h"
#include "../support/desktop_user.h"
#include "../support/own_imports.h"
#include "memory_report.h"
#include "trigger_log.h"
#include "voice/speech_output_internal.h"
#include "voice/voice.h"
// The test update signing key (tests/tests.cmake).
#include "test_update_key.h"
#include <commctrl.h>
#include <shellapi.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

UINT g_RestartMessage = 0;

// Holds the UI thread until the test lets it go (a minute at most, so that a
// failed test leaves no program hanging).
void HoldUiThread() {
    HANDLE held = OpenEventW(EVENT_MODIFY_STATE, FALSE, TQ_UI_HELD_EVENT);
    HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, TQ_UI_RELEASE_EVENT);
    if (held) SetEvent(held);
    if (release) WaitForSingleObject(release, 60000);
    if (held) CloseHandle(held);
    if (release) CloseHandle(release);
}

// The texts of the open menu's items into the test's mapping (menus are the
// process's own: another process cannot read them under Wine).
LRESULT WriteMenuTexts(HMENU menu) {
    if (!menu) return -1;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, TQ_MENU_TEXTS_NAME);
    if (!mapping) return -1;
    auto* out = static_cast<wchar_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kMenuTextsLength * sizeof(wchar_t)));
    int count = GetMenuItemCount(menu);
    if (out) {
        out[0] = 0;
        for (int i = 0; i < count; ++i) {
            wchar_t text[260] = {}, line[280];
            GetMenuStringW(menu, static_cast<UINT>(i), text, 260, MF_BYPOSITION);
            // A submenu has no command: 0.
            UINT command = GetMenuItemID(menu, i);
            swprintf(line, 280, L"%u %ls\n", command == static_cast<UINT>(-1) ? 0u : command, text);
            wcscat_s(out, kMenuTextsLength, line);
        }
        UnmapViewOfFile(out);
    }
    CloseHandle(mapping);
    return out ? count : -1;
}
// Every system cursor the program sets (hiding sets all sixteen), passed on.
volatile LONG g_SystemCursorSets = 0;
BOOL (*g_RealSetSystemCursor)(HCURSOR, DWORD) = nullptr;
BOOL CountSetSystemCursor(HCURSOR cursor, DWORD id) {
    InterlockedIncrement(&g_SystemCursorSets);
    return g_RealSetSystemCursor(cursor, id);
}

volatile LONG g_Launches = 0;
volatile LONG g_LaunchesOnUiThread = 0;

// A launch that fails as a refused elevation prompt does, counting where it ran.
INT_PTR FailingLaunch(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) {
    InterlockedIncrement(&g_Launches);
    if (g_MainWindow && GetWindowThreadProcessId(g_MainWindow, nullptr) == GetCurrentThreadId())
        InterlockedIncrement(&g_LaunchesOnUiThread);
    return SE_ERR_ACCESSDENIED;
}

// Other threads change their own bits while the launch waits, as they may
// while an elevation prompt is open: the supervisor pauses for the secure
// desktop, the connect loop gives the eye-close click back once its
// tracker-lost box is gone, a voice command chooses the mouse-only pause.
DWORD WINAPI SetSecureDesktopPause(void*) {
    g_PauseFlags |= 0x20u;
    ResumeEyeCloseClick(true);
    g_PauseWhen = g_PauseWhen | 0x8000u;
    return 0;
}
INT_PTR FailingLaunchWhileAnotherThreadPauses(const wchar_t* verb, const wchar_t* file, const wchar_t* parameters,
                                              const wchar_t* folder) {
    if (HANDLE thread = CreateThread(nullptr, 0, SetSecureDesktopPause, nullptr, 0, nullptr)) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    return FailingLaunch(verb, file, parameters, folder);
}

// As a change of the text size makes them: every later read of the
// non-client metrics in this process gets the grown fonts. Nothing is
// written to the registry, so the session keeps its own.
void ScaleMessageFonts(int percent) {
    static NONCLIENTMETRICSW session = {};
    if (!session.cbSize) {
        session.cbSize = sizeof(session);
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(session), &session, 0)) {
            session.cbSize = 0;
            return;
        }
    }
    NONCLIENTMETRICSW metrics = session;
    metrics.lfMessageFont.lfHeight = MulDiv(session.lfMessageFont.lfHeight, percent, 100);
    metrics.lfMenuFont.lfHeight = MulDiv(session.lfMenuFont.lfHeight, percent, 100);
    SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
}

LRESULT FontHeight(HFONT font) {
    LOGFONTW logical = {};
    if (!font || !GetObjectW(font, sizeof(logical), &logical)) return 0;
    return (logical.lfHeight < 0 ? -logical.lfHeight : logical.lfHeight) & 0x3FF;
}

// Fonts are handles of this process: they are compared here.
LRESULT StartupPageFontsMatch() {
    HWND page = g_SettingsSheet ? GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_STARTUP) : nullptr;
    if (!page) return -1;
    LRESULT font = SendMessageW(GetDlgItem(page, 1108), WM_GETFONT, 0, 0);
    for (int id : {1111, 1124})
        if (SendMessageW(GetDlgItem(page, id), WM_GETFONT, 0, 0) != font) return 0;
    return 1;
}

void ShutdownStepDone(const char* step);

// A launch that succeeds without starting anything, logged with the profile
// that tq.ini then selects.
INT_PTR LoggedLaunch(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) {
    InterlockedIncrement(&g_Launches);
    wchar_t path[MAX_PATH];
    char step[48];
    int profile = GetSettingsFilePath(false, 0, false, path) ? static_cast<int>(GetPrivateProfileIntW(
                                                                   L"SETTINGS", L"PROFILE", 0, path))
                                                             : -1;
    snprintf(step, sizeof(step), "launch PROFILE=%d", profile);
    ShutdownStepDone(step);
    return 42;
}

// A launch held as an open elevation prompt holds ShellExecute: it tells the
// test that it is waiting (TQ_LAUNCH_ASKED_EVENT) and ends as the test
// answers: started without starting anything, or declined.
INT_PTR GatedLaunch(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) {
    InterlockedIncrement(&g_Launches);
    HANDLE asked = OpenEventW(EVENT_MODIFY_STATE, FALSE, TQ_LAUNCH_ASKED_EVENT);
    HANDLE answers[2] = {OpenEventW(SYNCHRONIZE, FALSE, TQ_LAUNCH_STARTS_EVENT),
                         OpenEventW(SYNCHRONIZE, FALSE, TQ_LAUNCH_DECLINED_EVENT)};
    INT_PTR result = SE_ERR_ACCESSDENIED;
    if (asked && answers[0] && answers[1]) {
        SetEvent(asked);
        if (WaitForMultipleObjects(2, answers, FALSE, INFINITE) == WAIT_OBJECT_0) result = 42;
    }
    for (HANDLE handle : {asked, answers[0], answers[1]})
        if (handle) CloseHandle(handle);
    return result;
}

DWORD WINAPI ProgressFromOtherThread(void* on) {
    EnableUpdateProgress(on != nullptr);
    return 0;
}

DWORD WINAPI RestartFromOtherThread(void*) {
    RestartSelf(nullptr);
    return 0;
}
UINT g_SettingMessage = 0;

// The click-type popup's choices as the main window receives them, and the
// pointer it reads moved as a hand would move it between dwell and popup.
volatile LONG g_PopupCommands = 0;
volatile LONG g_LastPopupCommand = 0;
volatile LONG g_PopupPointerOffset = 0;

BOOL WINAPI OffsetPopupPointer(POINT* point) {
    if (!GetCursorPos(point)) return FALSE;
    point->x += g_PopupPointerOffset;
    return TRUE;
}

void SetPopupPointerOffset(int offset) {
    g_PopupPointerOffset = offset;
    g_ClickTypePopupCalls.getCursorPos = offset ? OffsetPopupPointer : GetCursorPos;
}

// Wine's network list always reports internet and its interface changes never
// call back: the test answers, and the change comes on a thread of its own as
// the system's notification does.
volatile LONG g_InjectedInternet = 1;
int InjectedInternet() { return static_cast<int>(g_InjectedInternet); }
DWORD WINAPI NotifyNetworkChange(void*) {
    OnNetworkInterfaceChange(nullptr, nullptr, 0);
    return 0;
}

// Defined with the other test logs below.
extern UINT g_MemoryReportMessage;

// A program command performed on a thread of its own, as the speech and
// controller threads perform theirs.
volatile LONG g_OffThreadCommands = 0;
// The command goes the way of theirs, as its command letter.
DWORD WINAPI PerformCommand(void* typeArg) {
    ShortcutSlot slot = {};
    if (StringIdToBuiltinCommand(static_cast<int>(reinterpret_cast<INT_PTR>(typeArg)), &slot)) {
        const KeyCombo command = {static_cast<int32_t>(slot.flags), slot.vk, slot.key2, 0, 0};
        ExecuteBuiltinCommand(&command);
    }
    InterlockedIncrement(&g_OffThreadCommands);
    return 0;
}

// The shields the program puts on the Yes buttons of its boxes (a question
// whose Yes starts an elevation), seen as the UI thread sends them.
volatile LONG g_YesShields = 0;
LRESULT CALLBACK SeeSentMessage(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == BCM_SETSHIELD && sent->lParam && GetDlgCtrlID(sent->hwnd) == IDYES)
        InterlockedIncrement(&g_YesShields);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Each UI thread (an in-process restart makes a new one) is watched from its
// main window's first message on.
void WatchUiThread() {
    static thread_local HHOOK hook = nullptr;
    if (!hook) hook = SetWindowsHookExW(WH_CALLWNDPROC, SeeSentMessage, nullptr, GetCurrentThreadId());
}

bool TestHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    WatchUiThread();
    if (g_MemoryReportMessage && message == g_MemoryReportMessage) {
        WriteMemoryReport();
        *result = 1;
        return true;
    }
    if (message == WM_COMMAND && lParam == 0 && LOWORD(wParam) >= 1005 && LOWORD(wParam) <= 1009) {
        g_LastPopupCommand = LOWORD(wParam);
        InterlockedIncrement(&g_PopupCommands);
        return false;   // the main window performs it as always
    }
    if (g_RestartMessage && message == g_RestartMessage) {
        g_RestartCode = RESTART_IN_PROCESS;
        PostMessageW(window, WM_CLOSE, 0, 0);
        *result = 1;
        return true;
    }
    if (g_SettingMessage && message == g_SettingMessage) {
        int value = static_cast<int>(lParam);
        switch (wParam) {
        case TEST_SETTING_INPUT_SPEED: g_InputSpeed = value; break;
        case TEST_SETTING_INPUT_METHOD: g_InputMethod = static_cast<uint32_t>(value); break;
        case TEST_SETTING_MOVE_SPEED: g_MoveSpeed = value; break;
        case TEST_SETTING_PAUSE_FLAGS: g_PauseFlags = static_cast<uint32_t>(value); break;
        case TEST_SETTING_HIGH_CONTRAST: g_HighContrastOverride = value; break;
        case TEST_SETTING_CLICK_ACTION: g_ClickListCurrent[0] = value; break;
        case TEST_SETTING_ERROR_BOX: ShowErrorMessage(nullptr, nullptr, static_cast<DWORD>(value)); break;
        case TEST_SETTING_SHOW_SETTINGS: ShowSettingsPage(value, true); break;
        case TEST_SETTING_HOTKEY_DIALOG: OpenCommandShortcutDialog(window, value); break;
        case TEST_SETTING_KEY_DIALOG: OpenControllerKeyDialog(window, value); break;
        case TEST_SETTING_EYE_CLOSE_SHEET: ShowEyeCloseAdvancedSheet(window); break;
        case TEST_SETTING_EYE_TO_USE: g_EyeToUse = value; break;
        case TEST_SETTING_UPDATE_CHECK: StartUpdateCheck(window, true); break;
        case TEST_SETTING_SWAP_BUTTONS: SwapMouseButton(value != 0); break;
        case TEST_SETTING_TRACKER_KIND: g_TrackerKind = value; break;
        case TEST_SETTING_SLOW_WAIT_STEPS: InterlockedExchange(&g_SupervisorSeams.slowWaitSteps, value); break;
        case TEST_SETTING_RTL_LAYOUT: g_RtlLayout = value != 0; break;
        case TEST_SETTING_POPUP_POINTER_OFFSET: SetPopupPointerOffset(value); break;
        case TEST_SETTING_VOICE_DIALOG:
            // As the Input page's button opens it, over that page.
            ShowSettingsPage(SETTINGS_PAGE_INPUT, false);
            if (g_SettingsSheet)
                if (HWND page = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_INPUT))
                    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(g_RtlLayout ? 142 : 140), page,
                                    VoiceCommandsDlgProc, 0);
            break;
        case TEST_SETTING_INTERNET:
            InterlockedExchange(&g_InjectedInternet, value ? 1 : 0);
            g_EdgeSpeechSeams.internet = InjectedInternet;
            if (HANDLE thread = CreateThread(nullptr, 0, NotifyNetworkChange, nullptr, 0, nullptr)) CloseHandle(thread);
            break;
        case TEST_SETTING_RESTART_FAILS:
            g_RestartSeams.launch = value == 2 ? FailingLaunchWhileAnotherThreadPauses : value ? FailingLaunch : nullptr;
            break;
        case TEST_SETTING_RESTART_LOGGED: g_RestartSeams.launch = value ? LoggedLaunch : nullptr; break;
        case TEST_SETTING_DOWNLOAD_PROGRESS:
            if (HANDLE thread = CreateThread(nullptr, 0, ProgressFromOtherThread,
                                             reinterpret_cast<void*>(static_cast<INT_PTR>(value != 0)), 0, nullptr))
                CloseHandle(thread);
            break;
        case TEST_SETTING_RESTART_OFF_THREAD:
            if (HANDLE thread = CreateThread(nullptr, 0, RestartFromOtherThread, nullptr, 0, nullptr)) CloseHandle(thread);
            break;
        case TEST_SETTING_COMMAND_OFF_THREAD:
            if (HANDLE thread = CreateThread(nullptr, 0, PerformCommand, reinterpret_cast<void*>(lParam), 0, nullptr))
                CloseHandle(thread);
            break;
        case TEST_SETTING_MESSAGE_FONT_SCALE: ScaleMessageFonts(value); break;
        case TEST_SETTING_MAGNIFIER_ZOOM: StepMagnifierZoom(value != 0, false); break;
        case TEST_SETTING_WATCHER_LOOK: g_WatcherLookTestFlags = static_cast<uint32_t>(value); break;
        case TEST_SETTING_MENU_TEXTS: *result = WriteMenuTexts(g_ShownMenu); return true;
        case TEST_SETTING_HOLD_UI_THREAD: HoldUiThread(); break;
        case TEST_SETTING_READ:
            if (lParam == TEST_READ_FONT_HEIGHTS) {
                const MainButtonSlot& click = g_MainButtonSlots[0];
                *result = FontHeight(reinterpret_cast<HFONT>(SendMessageW(click.button, WM_GETFONT, 0, 0))) |
                          FontHeight(g_MenuFont) << 10 |
                          FontHeight(reinterpret_cast<HFONT>(SendMessageW(click.tooltip, WM_GETFONT, 0, 0))) << 20;
                return true;
            }
            if (lParam == TEST_READ_UI_CHANGE_NOTICES) {
                *result = static_cast<LRESULT>(UiChangeNoticeCount());
                return true;
            }
            if (lParam == TEST_READ_UI_CHANGE_EVENTS) {
                *result = static_cast<LRESULT>(UiChangeEventCount());
                return true;
            }
            if (lParam == TEST_READ_YES_SHIELDS) {
                *result = g_YesShields;
                return true;
            }
            if (lParam == TEST_READ_STARTUP_PAGE_FONTS) {
                *result = StartupPageFontsMatch();
                return true;
            }
            *result = lParam == TEST_READ_PAUSE_FLAGS      ? static_cast<LRESULT>(g_PauseFlags)
                      : lParam == TEST_READ_INPUT_METHOD   ? static_cast<LRESULT>(g_InputMethod)
                      : lParam == TEST_READ_PAUSE_WHEN     ? static_cast<LRESULT>(g_PauseWhen)
                      : lParam == TEST_READ_LAUNCHES_ON_UI_THREAD ? g_LaunchesOnUiThread
                      : lParam == TEST_READ_POPUP_COMMANDS        ? g_PopupCommands
                      : lParam == TEST_READ_LAST_POPUP_COMMAND    ? g_LastPopupCommand
                      : lParam == TEST_READ_OFF_THREAD_COMMANDS   ? g_OffThreadCommands
                      : lParam == TEST_READ_EYE_CONTROL_STATE     ? static_cast<LRESULT>(g_EyeControlState.load())
                      : lParam == TEST_READ_SYSTEM_CURSOR_SETS    ? static_cast<LRESULT>(g_SystemCursorSets)
                                                                  : g_Launches;
            return true;
        default: *result = 0; return true;
        }
        *result = 1;
        return true;
    }
    return false;
}

// Opens the test's mapping on each fire: the test may create it after start.
void TriggerFired(const TriggerFiredInfo& info) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, TQ_TRIGGER_LOG_NAME);
    if (!mapping) return;
    auto* log = static_cast<TriggerLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(TriggerLog)));
    if (log) {
        LONG index = log->count;
        if (index < kTriggerLogCapacity) {
            TriggerLogEntry& entry = log->entries[index];
            entry.tick = info.tick;
            entry.dwellStart = info.dwellStart;
            entry.dwellLook = info.dwellLook;
            entry.threshold = info.threshold;
            entry.dwellTime = info.dwellTime;
            entry.elementKind = info.elementKind;
            entry.x = info.point.x;
            entry.y = info.point.y;
            entry.elementRect = info.elementRect;
            entry.causes = info.causes;
            entry.processId = info.processId;
            MemoryBarrier();
            log->count = index + 1;
        }
        UnmapViewOfFile(log);
    }
    CloseHandle(mapping);
}

// Stamps a step into the log of the mapping, when one exists.
void StampStep(StepLog* log, const char* step, LONGLONG counter) {
    LONG index = InterlockedIncrement(&log->reserved) - 1;
    if (index >= kStepLogCapacity) return;
    lstrcpynA(log->entries[index].step, step, sizeof(log->entries[index].step));
    log->entries[index].counter = counter;
    MemoryBarrier();
    InterlockedIncrement(&log->count);
}

// Stamps a shutdown step into the test's mapping, when one exists.
void ShutdownStepDone(const char* step) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, TQ_SHUTDOWN_LOG_NAME);
    if (!mapping) return;
    if (auto* log = static_cast<StepLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(StepLog)))) {
        StampStep(log, step, now.QuadPart);
        UnmapViewOfFile(log);
    }
    CloseHandle(mapping);
}

// Start-up steps: the mapping is looked for once, at the first step, and kept
// (its look-up would otherwise be timed as part of every step).
void StartupStepDone(const char* step) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    static StepLog* log = [] {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, TQ_STARTUP_LOG_NAME);
        return mapping ? static_cast<StepLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(StepLog)))
                       : nullptr;
    }();
    if (log) StampStep(log, step, now.QuadPart);
    static const std::string held = [] {
        wchar_t name[48] = L"";
        char narrow[48] = "";
        if (GetEnvironmentVariableW(TQ_STEP_HOLD_VARIABLE, name, 48))
            WideCharToMultiByte(CP_ACP, 0, name, -1, narrow, sizeof(narrow), nullptr, nullptr);
        return std::string(narrow);
    }();
    if (held.empty() || held != step) return;
    if (HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, TQ_STEP_RELEASE_EVENT)) {
        WaitForSingleObject(release, INFINITE);
        CloseHandle(release);
    }
}

// The supervisor thread's start fails as it does on a system out of memory
// for threads; every other thread starts.
decltype(&CreateThread) g_RealCreateThread = nullptr;
HANDLE WINAPI CreateThreadFailingTheSupervisor(LPSECURITY_ATTRIBUTES security, SIZE_T stack,
                                               LPTHREAD_START_ROUTINE procedure, LPVOID argument, DWORD flags,
                                               LPDWORD id) {
    if (procedure == SupervisorThreadMain) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return g_RealCreateThread(security, stack, procedure, argument, flags, id);
}

UINT g_MemoryReportMessage = 0;

// A desktop without a taskbar (the secure desktop, the sign-in screen), where
// Wine always has one: the taskbar's place is not known.
decltype(&SHAppBarMessage) g_RealAppBarMessage = nullptr;
UINT_PTR WINAPI NoTaskbarMessage(DWORD message, PAPPBARDATA data) {
    if (message == ABM_GETTASKBARPOS) return 0;
    return g_RealAppBarMessage(message, data);
}

// The test build fetches from the tests' server on 127.0.0.1 and trusts only
// the tests' update key; the speech pins stay unset until a test sets them.
DownloadSources MakeTestSources() {
    DownloadSources sources = kShippedDownloadSources;
    sources.manifestAddress = L"http://127.0.0.1/update/manifest";
    sources.speechHost = L"http://127.0.0.1/download/";
    sources.archiveHost = L"http://127.0.0.1/web/";
    sources.voskReleaseHost = L"http://127.0.0.1";
    sources.voskModelHost = L"http://127.0.0.1";
    static const uint8_t kTestKey[64] = TQ_TEST_UPDATE_PUBLIC_KEY;
    memcpy(sources.updateKey, kTestKey, sizeof(kTestKey));
    return sources;
}
const DownloadSources g_TestDownloadSources = MakeTestSources();

struct InstallHook {
    InstallHook() {
        g_RealSetSystemCursor = g_CursorCalls.setSystemCursor;
        g_CursorCalls.setSystemCursor = CountSetSystemCursor;
        g_DownloadSources = &g_TestDownloadSources;
        g_RestartMessage = RegisterWindowMessageW(L"TavimoTestRestart");
        g_SettingMessage = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
        g_MainWindowTestHook = TestHook;
        g_TriggerFiredTestHook = TriggerFired;
        g_ShutdownStepTestHook = ShutdownStepDone;
        g_StartupStepTestHook = StartupStepDone;
        g_MemoryReportMessage = RegisterWindowMessageW(TQ_MEMORY_REPORT_MESSAGE);
        StartupStepDone("static initialisers");
        // The UI access Wine cannot grant, for the tests of what it allows.
        wchar_t uiAccess[8] = L"";
        if (GetEnvironmentVariableW(L"TAVIMO_TEST_UI_ACCESS", uiAccess, 8) && uiAccess[0] == L'1')
            g_UiAccessOverride = 1;
        wchar_t gate[8] = L"";
        if (GetEnvironmentVariableW(TQ_LAUNCH_GATE_VARIABLE, gate, 8) && gate[0] == L'1')
            g_RestartSeams.launch = GatedLaunch;
        // Every Wine process is elevated: "0" runs this one as an ordinary
        // user's would, for the places only such a run may use.
        wchar_t elevated[8] = L"";
        if (GetEnvironmentVariableW(L"TAVIMO_TEST_ELEVATED", elevated, 8)) g_ElevatedOverride = elevated[0] == L'1';
        // No shell runs unelevated under Wine: a stand-in shell's process,
        // whose token an elevated start of the desktop user's program takes.
        wchar_t shell[16] = L"";
        if (GetEnvironmentVariableW(L"TAVIMO_TEST_SHELL_PID", shell, 16) && _wtoi(shell) > 0) {
            g_DesktopShellProcessOverride = static_cast<DWORD>(_wtoi(shell));
            g_StartWithToken = desktop_user::StartWithToken;
        }
        wchar_t offset[16] = L"";
        if (GetEnvironmentVariableW(TQ_POPUP_POINTER_OFFSET_VARIABLE, offset, 16)) SetPopupPointerOffset(_wtoi(offset));
        wchar_t noTaskbar[8] = L"";
        if (GetEnvironmentVariableW(L"TAVIMO_TEST_NO_TASKBAR", noTaskbar, 8) && noTaskbar[0] == L'1')
            g_RealAppBarMessage = reinterpret_cast<decltype(&SHAppBarMessage)>(
                PatchOwnImport("SHAppBarMessage", reinterpret_cast<void*>(&NoTaskbarMessage), "shell32.dll"));
        wchar_t failSupervisor[8] = L"";
        if (GetEnvironmentVariableW(TQ_FAIL_SUPERVISOR_START_VARIABLE, failSupervisor, 8) && failSupervisor[0] == L'1')
            g_RealCreateThread = reinterpret_cast<decltype(&CreateThread)>(
                PatchOwnImport("CreateThread", reinterpret_cast<void*>(&CreateThreadFailingTheSupervisor)));
        InstallCallCounter();
    }
} g_InstallHook;

}  // namespace
