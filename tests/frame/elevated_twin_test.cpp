// An instance that hands over to its elevated copy steps back: while the copy
// runs, the closing instance neither saves nor stops the Titan One module the
// copy now uses, and a device change leaves the controllers and the trackers
// to the copy. An instance that is not the program's own (it holds no instance
// mutex) never does those things.
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow_internal.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>
#include <string>

namespace {

struct Row {
    const char* what;
    bool own;          // holds the instance mutex
    bool runAsAdmin;   // RUN_AS_ADMIN
    bool elevated;
    bool twin;         // the hand-over mutex of an elevated copy exists
    bool acts;         // saves and stops the module at the end, rescans on a device change
};

const Row kRows[] = {
    {"own, no run as administrator", true, false, false, true, true},
    {"own, already an administrator", true, true, true, true, true},
    {"own, the elevated copy runs", true, true, false, true, false},
    {"own, no elevated copy", true, true, false, false, true},
    {"not own, no elevated copy", false, true, false, false, false},
    {"not own, no run as administrator", false, false, true, false, false},
};

// Sets the row's state and undoes it.
class RowState {
public:
    explicit RowState(const Row& row) {
        g_InstanceMode = INSTANCE_NORMAL;
        g_RunAsAdmin = row.runAsAdmin;
        g_ElevatedOverride = row.elevated ? 1 : 0;
        if (row.own) g_InstanceMutex = own_ = CreateMutexW(nullptr, FALSE, nullptr);
        if (row.twin) twin_ = CreateMutexW(nullptr, FALSE, L"Tavimo UAP");
    }
    ~RowState() {
        g_InstanceMutex = nullptr;
        if (own_) CloseHandle(own_);
        if (twin_) CloseHandle(twin_);
        g_RunAsAdmin = false;
        g_ElevatedOverride = -1;
    }
    bool Ready(const Row& row) const { return (!row.own || own_) && (!row.twin || twin_); }

private:
    HANDLE own_ = nullptr;
    HANDLE twin_ = nullptr;
};

// The Titan One module's window as the program finds it; it counts the closes
// it is asked for and stays.
int g_ModuleCloses = 0;
LRESULT CALLBACK ModuleStandInProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        ++g_ModuleCloses;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int g_ModuleStarts = 0;
HINSTANCE WINAPI CountModuleStart(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
    ++g_ModuleStarts;
    return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
}

TEST(ElevatedTwin, TheEndSavesAndStopsTheModuleOnlyForTheInstanceThatStaysOwner) {
    WNDCLASSW type = {};
    type.lpfnWndProc = ModuleStandInProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"Tavimo T1";
    ASSERT_NE(RegisterClassW(&type), 0);
    HWND module = CreateWindowW(L"Tavimo T1", L"Tavimo module for Titan One", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, type.hInstance, nullptr);
    ASSERT_NE(module, nullptr);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring file = std::wstring(temp) + L"tq_elevated_twin_" + std::to_wstring(GetCurrentProcessId()) +
                              L".ini";

    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        DeleteFileW(file.c_str());
        wcscpy_s(g_SettingsPath, file.c_str());
        g_ModuleCloses = 0;
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));   // the end leaves COM
        {
            RowState state(row);
            ASSERT_TRUE(state.Ready(row));
            ShutdownProcess();
        }
        EXPECT_EQ(GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES, row.acts) << "settings saved";
        EXPECT_EQ(g_ModuleCloses, row.acts ? 1 : 0) << "module stopped";
    }

    DeleteFileW(file.c_str());
    g_SettingsPath[0] = 0;
    DestroyWindow(module);
    UnregisterClassW(L"Tavimo T1", type.hInstance);
}

TEST(ElevatedTwin, ADeviceChangeRescansOnlyInTheInstanceThatStaysOwner) {
    g_StartHelperProgram = CountModuleStart;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        g_TrackerRetryStart = 0;
        g_ModuleStarts = 0;
        const ULONGLONG before = GetTickCount64();
        {
            RowState state(row);
            ASSERT_TRUE(state.Ready(row));
            EXPECT_EQ(MainWindowProc(nullptr, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0), 0);
        }
        // The trackers' connect loop probes every back-end again from then on.
        if (row.acts) EXPECT_GE(g_TrackerRetryStart, before) << "the trackers' probe window opened";
        else EXPECT_EQ(g_TrackerRetryStart, 0u) << "the trackers' probe window opened";
        EXPECT_EQ(g_ModuleStarts, row.acts ? 1 : 0) << "the Titan One module looked for";
        StopTitanOneHelper(false);
    }
    g_TrackerRetryStart = 0;
    g_StartHelperProgram = ShellExecuteW;
}

}  // namespace
