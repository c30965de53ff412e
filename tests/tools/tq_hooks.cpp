// The test build of the program: the real program with its test seams filled.
// A registered message "TavimoTestRestart" asks for an in-process restart, as a
// profile switch would; "TavimoTestSetting" sets a settings value; every click
// trigger that fires is written into the mapping "TavimoTestTriggerLog" and
// every shutdown step into "TavimoTestShutdownLog" when a test created them.
// TAVIMO_TEST_UI_ACCESS=1 in the environment makes the program act as if it
// had UI access.
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui_internal.h"
#include "trigger_log.h"

namespace {

UINT g_RestartMessage = 0;
UINT g_SettingMessage = 0;

bool TestHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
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

// Stamps a shutdown step into the test's mapping, when one exists.
void ShutdownStepDone(const char* step) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, TQ_SHUTDOWN_LOG_NAME);
    if (!mapping) return;
    auto* log = static_cast<ShutdownLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ShutdownLog)));
    if (log) {
        LONG index = InterlockedIncrement(&log->reserved) - 1;
        if (index < kShutdownLogCapacity) {
            lstrcpynA(log->entries[index].step, step, sizeof(log->entries[index].step));
            log->entries[index].counter = now.QuadPart;
            MemoryBarrier();
            InterlockedIncrement(&log->count);
        }
        UnmapViewOfFile(log);
    }
    CloseHandle(mapping);
}

struct InstallHook {
    InstallHook() {
        g_RestartMessage = RegisterWindowMessageW(L"TavimoTestRestart");
        g_SettingMessage = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
        g_MainWindowTestHook = TestHook;
        g_TriggerFiredTestHook = TriggerFired;
        g_ShutdownStepTestHook = ShutdownStepDone;
        // The UI access Wine cannot grant, for the tests of what it allows.
        wchar_t uiAccess[8] = L"";
        if (GetEnvironmentVariableW(L"TAVIMO_TEST_UI_ACCESS", uiAccess, 8) && uiAccess[0] == L'1')
            g_UiAccessOverride = 1;
    }
} g_InstallHook;

}  // namespace
