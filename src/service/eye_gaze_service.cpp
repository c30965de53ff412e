// The service "Tavimo": the dispatcher and the start by hand, the control
// handler, and the loop that carries out the program's device-state requests
// and copies the eye selection into the Tobii profile.
#include "service/service.h"
#include <cwchar>

namespace {

SERVICE_STATUS g_ServiceStatus = {};
SERVICE_STATUS_HANDLE g_StatusHandle = nullptr;
DWORD g_CheckPoint = 1;
HANDLE g_StopEvent = nullptr;

const wchar_t kTobiiConfigKey[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig";

SRWLOCK g_StatusLock = SRWLOCK_INIT;

// The control handler's second stop-pending report can come after the service
// thread has reported the stop: a stopped service never goes back to pending.
void ReportStatus(DWORD state, DWORD accepted, DWORD exitCode, DWORD waitHint) {
    AcquireSRWLockExclusive(&g_StatusLock);
    if (g_ServiceStatus.dwCurrentState == SERVICE_STOPPED && state == SERVICE_STOP_PENDING) {
        ReleaseSRWLockExclusive(&g_StatusLock);
        return;
    }
    g_ServiceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_ServiceStatus.dwCurrentState = state;
    g_ServiceStatus.dwControlsAccepted = accepted;
    g_ServiceStatus.dwWin32ExitCode = exitCode;
    g_ServiceStatus.dwServiceSpecificExitCode = 0;
    g_ServiceStatus.dwWaitHint = waitHint;
    bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    g_ServiceStatus.dwCheckPoint = pending ? g_CheckPoint++ : 0;
    SetServiceStatus(g_StatusHandle, &g_ServiceStatus);
    ReleaseSRWLockExclusive(&g_StatusLock);
}

// The control handler may still signal the event while the service thread
// ends: both touch it under the status lock.
void CloseStopEvent() {
    AcquireSRWLockExclusive(&g_StatusLock);
    if (g_StopEvent) CloseHandle(g_StopEvent);
    g_StopEvent = nullptr;
    ReleaseSRWLockExclusive(&g_StatusLock);
}

void ReadEyeToUse(const wchar_t* mirrorPath, int* value) {
    *value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"EYE_TO_USE", -1, mirrorPath));
}

void Acknowledge(const wchar_t* iniPath, const wchar_t* stamp, wchar_t lastStamp[MAX_PATH]) {
    // The folder is open to every user: never write through a link someone
    // put in place of the request file.
    if (IsPlainFile(iniPath) && WritePrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", L"", iniPath)) {
        lastStamp[0] = 0;
        return;
    }
    // Not answered: remember the stamp so that the request is not carried out again.
    wcscpy_s(lastStamp, MAX_PATH, stamp);
}

}  // namespace

int TrackedEyesFor(int eyeToUse) {
    switch (eyeToUse) {
    case 0:
    case 3:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    default:
        return -1;
    }
}

bool CopyEyeSelection(const wchar_t* mirrorPath, int* lastEye) {
    int eye = -1;
    ReadEyeToUse(mirrorPath, &eye);
    int tracked = TrackedEyesFor(eye);
    if (tracked < 0 || eye == *lastEye) return false;
    // Remembered also when the write fails, so it is not tried again until it changes.
    *lastEye = eye;
    wchar_t profile[260] = {};
    DWORD bytes = sizeof(profile) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kTobiiConfigKey, L"CurrentUserProfile", RRF_RT_REG_SZ, nullptr, profile,
                     &bytes) != ERROR_SUCCESS ||
        !profile[0])
        return true;
    wchar_t subkey[520];
    if (swprintf(subkey, 520, L"%ls\\UserProfiles\\%ls", kTobiiConfigKey, profile) < 0) return true;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return true;
    DWORD value = static_cast<DWORD>(tracked);
    RegSetValueExW(key, L"TrackedEyes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
    return true;
}

RequestReadResult HandleServiceRequest(const wchar_t* iniPath, wchar_t lastStamp[MAX_PATH]) {
    ServiceRequest request = {};
    RequestReadResult result = ReadServiceRequest(iniPath, lastStamp, &request);
    if (result == REQUEST_NONE) return result;
    if (result == REQUEST_VALID) {
        StopForwarding();
        int changed = ChangeTrackerDeviceState(request.row, request.state);
        // The mapping and the thread exist before the program sees the answer.
        if (changed && request.row == DEVICE_ROW_EYE_GAZE && request.state == DEVICE_STATE_ENABLE)
            StartForwarding();
    }
    // A refused request is answered too, so that the program does not wait,
    // but it changes nothing.
    Acknowledge(iniPath, request.stamp, lastStamp);
    return result;
}

void RunEyeGazeService() {
    if (!IsUserAdministrator()) {
        ReportStatus(SERVICE_STOPPED, 0, ERROR_ACCESS_DENIED, 0);
        return;
    }
    g_StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_StopEvent) {
        ReportStatus(SERVICE_STOPPED, 0, GetLastError(), 0);
        return;
    }
    wchar_t folder[MAX_PATH], iniPath[MAX_PATH], mirrorPath[MAX_PATH];
    if (!GetCommonDataFolder(folder) || !GetServiceIniPath(false, iniPath) || wcscpy_s(mirrorPath, folder) != 0 ||
        wcscat_s(mirrorPath, L"\\tq.ini") != 0) {
        CloseStopEvent();
        ReportStatus(SERVICE_STOPPED, 0, ERROR_PATH_NOT_FOUND, 0);
        return;
    }
    HANDLE change = FindFirstChangeNotificationW(folder, FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (change == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        CloseStopEvent();
        ReportStatus(SERVICE_STOPPED, 0, code, 0);
        return;
    }
    // What is there at the start was asked before: nothing is carried out for it.
    wchar_t lastStamp[MAX_PATH] = L"";
    GetPrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", L"", lastStamp, MAX_PATH, iniPath);
    int lastEye = -1;
    ReadEyeToUse(mirrorPath, &lastEye);
    ReportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0);

    HANDLE waits[2] = {change, g_StopEvent};
    for (;;) {
        DWORD woken = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woken != WAIT_OBJECT_0) break;
        // Watch again before reading: a write that lands while the files are
        // read then wakes the loop once more instead of going unseen.
        bool watching = FindNextChangeNotification(change) != FALSE;
        HandleServiceRequest(iniPath, lastStamp);
        CopyEyeSelection(mirrorPath, &lastEye);
        if (!watching) break;
    }
    FindCloseChangeNotification(change);
    StopForwarding();
    CloseStopEvent();
    ReportStatus(SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, 0);
}

void WINAPI EyeGazeServiceCtrlHandler(DWORD control) {
    if (control != SERVICE_CONTROL_STOP) return;
    ReportStatus(SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP, 0, 0);
    AcquireSRWLockExclusive(&g_StatusLock);
    if (g_StopEvent) SetEvent(g_StopEvent);
    ReleaseSRWLockExclusive(&g_StatusLock);
    ReportStatus(SERVICE_STOP_PENDING, SERVICE_ACCEPT_STOP, 0, 0);
}

void WINAPI EyeGazeServiceMain(DWORD, LPWSTR*) {
    g_StatusHandle = RegisterServiceCtrlHandlerW(kServiceName, EyeGazeServiceCtrlHandler);
    if (!g_StatusHandle) return;
    ReportStatus(SERVICE_START_PENDING, 0, 0, 3000);
    RunEyeGazeService();
}

int RunServiceDispatcher() {
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceName), EyeGazeServiceMain}, {nullptr, nullptr}};
    if (StartServiceCtrlDispatcherW(table)) return 0;
    // Started by hand: an administrator gets the installed service started.
    if (GetLastError() != ERROR_FAILED_SERVICE_CONTROLLER_CONNECT || !IsUserAdministrator()) return 0;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return 0;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_START | SERVICE_QUERY_STATUS);
    if (service) {
        SERVICE_STATUS status = {};
        if (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_RUNNING)
            StartServiceW(service, 0, nullptr);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return 0;
}
