// Tracker device nodes: the table of the nodes the program may touch, their
// state changes (directly as administrator, otherwise through the service),
// the request file and the service's running state.
#include "shared/shared_internal.h"
#include "shared/services.h"
#include <setupapi.h>
#include <shlobj.h>
#include <cwchar>

namespace {

struct TrackerDeviceRowEntry {
    const wchar_t* hardwareId;
    bool substring;   // also matches when contained (case-sensitive)
};
const TrackerDeviceRowEntry kTrackerDeviceRows[TRACKER_DEVICE_ROW_COUNT] = {
    {L"root\\EyeGazeIoctl", false},
    {L"TOBII\\EYETRACKER_HID", false},
    {L"SWC\\TobiiHidDriver", false},
    {L"\\VID_2E9F", true},
    {L"root\\IrisGoHID", false},
};

// Device properties: the hardware ids and the problem code.
const DEVPROPKEY kHardwareIdsKey = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 3};
const DEVPROPKEY kProblemCodeKey = {
    {0x4340A6C5, 0x93FA, 0x4706, {0x97, 0x2C, 0x7B, 0x64, 0x80, 0x08, 0xA5, 0xA7}}, 3};

constexpr ULONG kProblemDisabled = 22;   // CM_PROB_DISABLED
constexpr int kAnswerPolls = 50;
constexpr DWORD kAnswerPollMs = 100;

const wchar_t kSection[] = L"PARAMETERS";

struct SystemNode {
    HDEVINFO set;
    SP_DEVINFO_DATA data;
};

void SystemEnumerateNodes(DeviceNodeVisitor visit, void* context) {
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return;
    SystemNode node = {set, {}};
    node.data.cbSize = sizeof(node.data);
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &node.data); ++i) {
        // A multi-string: the first id ends at the first terminator.
        wchar_t ids[520] = {};
        DEVPROPTYPE type = 0;
        if (!SetupDiGetDevicePropertyW(set, &node.data, &kHardwareIdsKey, &type, reinterpret_cast<BYTE*>(ids),
                                       sizeof(ids) - 2 * sizeof(wchar_t), nullptr, 0))
            continue;
        ULONG problem = 0;
        bool problemKnown = SetupDiGetDevicePropertyW(set, &node.data, &kProblemCodeKey, &type,
                                                      reinterpret_cast<BYTE*>(&problem), sizeof(problem), nullptr,
                                                      0) != FALSE;
        DeviceNode visited = {ids, problemKnown, problem, &node};
        if (!visit(context, visited)) break;
    }
    SetupDiDestroyDeviceInfoList(set);
}

bool SystemApplyState(const DeviceNode& node, unsigned state) {
    auto* system = static_cast<SystemNode*>(node.handle);
    if (!system) return false;
    SP_PROPCHANGE_PARAMS params = {};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = state;
    // Start and stop apply to the current hardware profile only.
    params.Scope = state == DEVICE_STATE_START || state == DEVICE_STATE_STOP ? DICS_FLAG_CONFIGSPECIFIC
                                                                              : DICS_FLAG_GLOBAL;
    params.HwProfile = 0;
    if (!SetupDiSetClassInstallParamsW(system->set, &system->data, &params.ClassInstallHeader, sizeof(params)))
        return false;
    return SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, system->set, &system->data) != FALSE;
}

int SystemIsServiceRunning() { return EnsureServiceRunning(false); }

struct ChangeContext {
    int row;
    unsigned state;
    bool administrator;
    int answer;
    bool requestWritten;
    wchar_t iniPath[MAX_PATH];
};

bool VisitNode(void* context, const DeviceNode& node) {
    auto* change = static_cast<ChangeContext*>(context);
    if (!MatchTrackerDeviceRow(change->row, node.hardwareId)) return true;
    if (change->state == DEVICE_STATE_QUERY) {
        change->answer = 1;
        return false;
    }
    if (change->administrator) {
        // Every matching node is changed; the last change decides.
        change->answer = g_DeviceNodeSeam.applyState(node, change->state) ? 1 : 0;
        return true;
    }
    if (node.problemKnown && ((change->state == DEVICE_STATE_ENABLE && node.problem == 0) ||
                              (change->state == DEVICE_STATE_DISABLE && node.problem == kProblemDisabled))) {
        change->answer = 1;   // already as asked
        return true;
    }
    if (!GetServiceIniPath(true, change->iniPath)) {
        change->answer = 0;
        return false;
    }
    wchar_t text[32];
    swprintf(text, 32, L"%d", change->row);
    WritePrivateProfileStringW(kSection, L"INDEX", text, change->iniPath);
    swprintf(text, 32, L"%u", change->state);
    WritePrivateProfileStringW(kSection, L"STATE", text, change->iniPath);
    change->requestWritten = true;
    return false;
}

}  // namespace

const DeviceNodeSeam& SystemDeviceNodeSeam() {
    static const DeviceNodeSeam seam = {IsUserAdministrator, SystemEnumerateNodes, SystemApplyState,
                                        SystemIsServiceRunning};
    return seam;
}
DeviceNodeSeam g_DeviceNodeSeam = SystemDeviceNodeSeam();

bool MatchTrackerDeviceRow(int row, const wchar_t* hardwareId) {
    if (row < 0 || row >= TRACKER_DEVICE_ROW_COUNT || !hardwareId) return false;
    const TrackerDeviceRowEntry& entry = kTrackerDeviceRows[row];
    if (_wcsicmp(hardwareId, entry.hardwareId) == 0) return true;
    return entry.substring && wcsstr(hardwareId, entry.hardwareId) != nullptr;
}

bool IsValidDeviceRequest(int row, unsigned state) {
    if (row < 0 || row >= TRACKER_DEVICE_ROW_COUNT) return false;
    return state == DEVICE_STATE_ENABLE || state == DEVICE_STATE_DISABLE || state == DEVICE_STATE_START ||
           state == DEVICE_STATE_STOP;
}

void WaitAnswering(DWORD ms) {
    // A caller on a thread with windows must not freeze them for seconds.
    if (!IsGUIThread(FALSE)) {
        Sleep(ms);
        return;
    }
    ULONGLONG start = GetTickCount64();
    for (;;) {
        ULONGLONG elapsed = GetTickCount64() - start;
        if (elapsed >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ms - elapsed), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Left for the thread's own loop; sleep out the rest.
                PostQuitMessage(static_cast<int>(message.wParam));
                elapsed = GetTickCount64() - start;
                if (elapsed < ms) Sleep(static_cast<DWORD>(ms - elapsed));
                return;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

int ChangeTrackerDeviceState(int row, unsigned state) {
    if (row < 0 || row >= TRACKER_DEVICE_ROW_COUNT) return 0;
    ChangeContext change = {};
    change.row = row;
    change.state = state;
    change.administrator = state != DEVICE_STATE_QUERY && g_DeviceNodeSeam.isAdministrator();
    g_DeviceNodeSeam.enumerateNodes(VisitNode, &change);
    if (!change.requestWritten) return change.answer;

    // The service must already run: it is started only by an elevated program.
    if (!g_DeviceNodeSeam.isServiceRunning()) return 0;
    wchar_t stamp[32];
    swprintf(stamp, 32, L"%I64u", static_cast<unsigned long long>(GetTickCount64()));
    if (!WritePrivateProfileStringW(kSection, L"TIMESTAMP", stamp, change.iniPath)) return 0;
    for (int i = 0; i < kAnswerPolls; ++i) {
        WaitAnswering(kAnswerPollMs);
        WritePrivateProfileStringW(nullptr, nullptr, nullptr, change.iniPath);   // flush the cache
        wchar_t read[MAX_PATH];
        GetPrivateProfileStringW(kSection, L"TIMESTAMP", stamp, read, MAX_PATH, change.iniPath);
        if (wcscmp(read, stamp) != 0) return 1;
    }
    return 0;
}

bool ServiceMayBeInstalled(const wchar_t* name) {
    // Every installed service has its key here; the Control Manager is a
    // process of its own, and a connection to it (with the RPC library it
    // loads into this process) costs far more than one registry look-up.
    wchar_t path[320];
    if (swprintf(path, 320, L"SYSTEM\\CurrentControlSet\\Services\\%ls", name) < 0) return true;
    HKEY key = nullptr;
    const LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    return status != ERROR_FILE_NOT_FOUND;
}

int EnsureServiceRunning(bool start) {
    if (!ServiceMayBeInstalled(kServiceName)) return 0;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return 0;
    int answer = 0;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS | (start ? SERVICE_START : 0));
    if (service) {
        SERVICE_STATUS status = {};
        if (QueryServiceStatus(service, &status)) {
            if (status.dwCurrentState == SERVICE_RUNNING)
                answer = 1;
            else if (start)
                answer = StartServiceW(service, 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return answer;
}

bool GetCommonDataFolder(wchar_t out[MAX_PATH]) {
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
    if (wcscat_s(folder, L"\\Tavimo") != 0) return false;
    CreateDirectoryW(folder, nullptr);
    return wcscpy_s(out, MAX_PATH, folder) == 0;
}

bool GetServiceIniPath(bool create, wchar_t out[MAX_PATH]) {
    wchar_t path[MAX_PATH];
    if (!GetCommonDataFolder(path) || wcscat_s(path, L"\\tqsvc.ini") != 0) return false;
    if (create) {
        // The private-profile functions write UTF-16 only into a file that
        // already begins with the mark; the service, another user, must write
        // it too. The folder is open to every user: the file is made and
        // granted through one checked handle, never through a link.
        HANDLE file = INVALID_HANDLE_VALUE;
        bool created = false;
        if (OpenSharedFile(path, GENERIC_READ | GENERIC_WRITE, true, &file, &created) != ERROR_SUCCESS)
            return false;
        BYTE mark[2] = {};
        DWORD read = 0;
        bool marked = !created && ReadFile(file, mark, 2, &read, nullptr) && read == 2 && mark[0] == 0xFF &&
                      mark[1] == 0xFE;
        if (!marked) {
            // Anything else in it is not a request the program wrote.
            static const BYTE kMark[2] = {0xFF, 0xFE};
            LARGE_INTEGER zero = {};
            DWORD written = 0;
            if (SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) && WriteFile(file, kMark, 2, &written, nullptr) &&
                SetEndOfFile(file))
                GrantUsersAccessToHandle(file);
        }
        CloseHandle(file);
    }
    return wcscpy_s(out, MAX_PATH, path) == 0;
}

bool ParseDecimal(const wchar_t* text, uint64_t max, uint64_t* value) {
    if (!text || !text[0] || !value) return false;
    uint64_t result = 0;
    for (const wchar_t* c = text; *c; ++c) {
        if (*c < L'0' || *c > L'9') return false;
        unsigned digit = static_cast<unsigned>(*c - L'0');
        if (digit > max || result > (max - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

RequestReadResult ReadServiceRequestText(const SharedText& file, const wchar_t* lastStamp, ServiceRequest* out) {
    if (!lastStamp || !out) return REQUEST_NONE;
    wchar_t stamp[MAX_PATH];
    if (!GetIniText(file, kSection, L"TIMESTAMP", stamp, MAX_PATH)) wcscpy_s(stamp, lastStamp);
    // The empty text is the acknowledgement, never a request.
    if (wcscmp(stamp, lastStamp) == 0 || !stamp[0]) return REQUEST_NONE;
    wcscpy_s(out->stamp, stamp);
    out->row = -1;
    out->state = DEVICE_STATE_QUERY;
    wchar_t text[MAX_PATH];
    uint64_t value = 0, row = 0, state = 0;
    if (!ParseDecimal(stamp, UINT64_MAX, &value)) return REQUEST_REFUSED;
    GetIniText(file, kSection, L"INDEX", text, MAX_PATH);
    if (!ParseDecimal(text, TRACKER_DEVICE_ROW_COUNT - 1, &row)) return REQUEST_REFUSED;
    GetIniText(file, kSection, L"STATE", text, MAX_PATH);
    if (!ParseDecimal(text, DEVICE_STATE_STOP, &state)) return REQUEST_REFUSED;
    if (!IsValidDeviceRequest(static_cast<int>(row), static_cast<unsigned>(state))) return REQUEST_REFUSED;
    out->row = static_cast<int>(row);
    out->state = static_cast<unsigned>(state);
    return REQUEST_VALID;
}

RequestReadResult ReadServiceRequest(const wchar_t* path, const wchar_t* lastStamp, ServiceRequest* out) {
    if (!path || !lastStamp || !out) return REQUEST_NONE;
    // Every user may change the folder: the file is read through one checked
    // handle, and only when it is the small file the program writes.
    HANDLE file = INVALID_HANDLE_VALUE;
    if (OpenSharedFile(path, GENERIC_READ, false, &file) != ERROR_SUCCESS) return REQUEST_NONE;
    static SharedText text;   // the service reads on one thread only
    DWORD code = ReadSharedText(file, kMaxRequestFileBytes, &text);
    CloseHandle(file);
    if (code != ERROR_SUCCESS) return REQUEST_NONE;
    return ReadServiceRequestText(text, lastStamp, out);
}
