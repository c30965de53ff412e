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

// How long the loop waits for a change before it looks at the folder again:
// a watch that was lost (the folder renamed, deleted or replaced) is set up
// anew within this time, and requests are answered even without a watch.
constexpr DWORD kRecheckMs = 1000;

void ReadEyeToUse(const wchar_t* mirrorPath, int* value) {
    *value = -1;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (OpenSharedFile(mirrorPath, GENERIC_READ, false, &file) != ERROR_SUCCESS) return;
    static SharedText text;   // the service thread only
    DWORD code = ReadSharedText(file, kMaxSharedFileBytes, &text);
    CloseHandle(file);
    if (code == ERROR_SUCCESS) *value = GetIniInt(text, L"SETTINGS", L"EYE_TO_USE", -1);
}

// Blanks TIMESTAMP through one checked handle, and only while it still holds
// the stamp handled: a newer request written meanwhile is left for the next pass.
bool WriteAnswer(const wchar_t* iniPath, const wchar_t* stamp) {
    HANDLE file = INVALID_HANDLE_VALUE;
    if (OpenSharedFile(iniPath, GENERIC_READ | GENERIC_WRITE, false, &file) != ERROR_SUCCESS) return false;
    static SharedText text;   // the service thread only
    bool answered = false;
    wchar_t current[MAX_PATH];
    size_t start = 0, end = 0;
    if (ReadSharedText(file, kMaxRequestFileBytes, &text) == ERROR_SUCCESS &&
        GetIniText(text, L"PARAMETERS", L"TIMESTAMP", current, MAX_PATH) && wcscmp(current, stamp) == 0 &&
        FindIniValue(text.text, text.length, L"PARAMETERS", L"TIMESTAMP", &start, &end)) {
        wmemmove(text.text + start, text.text + end, text.length - end);
        text.length -= end - start;
        answered = WriteSharedText(file, text.text, text.length) == ERROR_SUCCESS;
    }
    CloseHandle(file);
    return answered;
}

void Acknowledge(const wchar_t* iniPath, const wchar_t* stamp, wchar_t lastStamp[MAX_PATH]) {
    if (WriteAnswer(iniPath, stamp)) {
        lastStamp[0] = 0;
        return;
    }
    // Not answered: remember the stamp so that the request is not carried out again.
    wcscpy_s(lastStamp, MAX_PATH, stamp);
}

// The change watch on the folder and the identity of the folder it watches.
struct FolderWatch {
    HANDLE change = INVALID_HANDLE_VALUE;
    FolderIdentity identity = {};
};

void CloseWatch(FolderWatch* watch) {
    if (watch->change != INVALID_HANDLE_VALUE) FindCloseChangeNotification(watch->change);
    watch->change = INVALID_HANDLE_VALUE;
}

// Watches the folder now at the path, when it is a plain folder: the folder
// is held while the watch is set up, so the watch and the identity belong to
// the same folder.
DWORD ArmWatch(const wchar_t* folder, FolderWatch* watch) {
    CloseWatch(watch);
    HANDLE pin = INVALID_HANDLE_VALUE;
    DWORD code = OpenSharedFolder(folder, &pin);
    if (code != ERROR_SUCCESS) return code;
    FolderIdentity identity = {};
    if (!GetFolderIdentity(folder, &identity)) {
        code = GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    } else {
        watch->change = FindFirstChangeNotificationW(folder, FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE);
        if (watch->change == INVALID_HANDLE_VALUE)
            code = GetLastError();
        else
            watch->identity = identity;
    }
    CloseHandle(pin);
    return code;
}

bool WatchStillHolds(const wchar_t* folder, const FolderWatch& watch) {
    FolderIdentity now = {};
    return watch.change != INVALID_HANDLE_VALUE && GetFolderIdentity(folder, &now) &&
           now.volume == watch.identity.volume && now.index == watch.identity.index;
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

DWORD ServeRequestFolder(const wchar_t* folder, HANDLE stopEvent, void (*running)()) {
    wchar_t iniPath[MAX_PATH], mirrorPath[MAX_PATH];
    if (!folder || !stopEvent || swprintf_s(iniPath, L"%ls\\tqsvc.ini", folder) <= 0 ||
        swprintf_s(mirrorPath, L"%ls\\tq.ini", folder) <= 0)
        return ERROR_INVALID_PARAMETER;
    FolderWatch watch;
    DWORD code = ArmWatch(folder, &watch);
    // A folder that is a link is never watched (and none of its files read);
    // it is looked at again every second. Any other failure stops the service.
    if (code != ERROR_SUCCESS && code != ERROR_CANT_RESOLVE_FILENAME) return code;
    // What is there at the start was asked before: nothing is carried out for it.
    wchar_t lastStamp[MAX_PATH] = L"";
    {
        ServiceRequest start = {};
        if (ReadServiceRequest(iniPath, L"", &start) != REQUEST_NONE) wcscpy_s(lastStamp, start.stamp);
    }
    int lastEye = -1;
    ReadEyeToUse(mirrorPath, &lastEye);
    if (running) running();

    for (;;) {
        HANDLE waits[2] = {stopEvent, watch.change};
        DWORD count = watch.change != INVALID_HANDLE_VALUE ? 2 : 1;
        DWORD woken = WaitForMultipleObjects(count, waits, FALSE, kRecheckMs);
        if (woken == WAIT_OBJECT_0) break;
        if (woken == WAIT_FAILED) {
            code = GetLastError();
            CloseWatch(&watch);
            return code ? code : ERROR_INVALID_HANDLE;
        }
        // Watch again before reading: a write that lands while the files are
        // read then wakes the loop once more instead of going unseen.
        if (woken == WAIT_OBJECT_0 + 1 && !FindNextChangeNotification(watch.change)) CloseWatch(&watch);
        // A folder renamed away, deleted or replaced: the watch would follow
        // the old one and the service would never hear a request again.
        if (!WatchStillHolds(folder, watch)) {
            CreateDirectoryW(folder, nullptr);
            ArmWatch(folder, &watch);   // tried again on the next pass when it fails
        }
        HandleServiceRequest(iniPath, lastStamp);
        CopyEyeSelection(mirrorPath, &lastEye);
    }
    CloseWatch(&watch);
    return ERROR_SUCCESS;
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
    wchar_t folder[MAX_PATH];
    if (!GetCommonDataFolder(folder)) {
        CloseStopEvent();
        ReportStatus(SERVICE_STOPPED, 0, ERROR_PATH_NOT_FOUND, 0);
        return;
    }
    DWORD code = ServeRequestFolder(folder, g_StopEvent, [] { ReportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0, 0); });
    StopForwarding();
    CloseStopEvent();
    // Only a stop that was asked for ends with 0: any other end carries its
    // error, so that the service's recovery starts it again.
    ReportStatus(SERVICE_STOPPED, code == ERROR_SUCCESS ? SERVICE_ACCEPT_STOP : 0, code, 0);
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
