// The service under Wine's Service Control Manager: installed with sc create,
// started and stopped, answering requests written into the real request file,
// copying the eye selection, and the program's side of a request round trip.
#include <gtest/gtest.h>
#include "service/service.h"
#include "shared/services.h"
#include "shared/shared_internal.h"
#include "support/e2e.h"
#include <shellapi.h>
#include <fstream>
#include <string>
#include <vector>

namespace {

DWORD RunSc(const std::wstring& arguments) {
    std::wstring command = L"sc.exe " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info))
        return GetLastError();
    WaitForSingleObject(info.hProcess, 30000);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
}

bool QueryStatus(SERVICE_STATUS* status) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS);
    bool ok = service && QueryServiceStatus(service, status);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok;
}

bool WaitForState(DWORD state, DWORD timeoutMs, SERVICE_STATUS* last = nullptr) {
    SERVICE_STATUS status = {};
    bool reached = e2e::WaitUntil([&] { return QueryStatus(&status) && status.dwCurrentState == state; },
                                  timeoutMs, 50);
    if (last) *last = status;
    return reached;
}

bool ControlTheService(bool start) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (!manager) return false;
    SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    bool ok = false;
    DWORD code = GetLastError();
    if (service) {
        SERVICE_STATUS status = {};
        // Wine starts its own driver services whenever its system processes
        // come up and holds the start lock meanwhile (1055), for seconds.
        ULONGLONG end = GetTickCount64() + 30000;
        for (;;) {
            ok = start ? StartServiceW(service, 0, nullptr) != FALSE
                       : ControlService(service, SERVICE_CONTROL_STOP, &status) != FALSE;
            code = GetLastError();
            if (ok || !start || code != ERROR_SERVICE_DATABASE_LOCKED || GetTickCount64() > end) break;
            Sleep(200);
        }
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    SetLastError(code);
    return ok;
}

void RemoveService() {
    SERVICE_STATUS status = {};
    if (!QueryStatus(&status)) return;
    if (status.dwCurrentState != SERVICE_STOPPED) {
        ControlTheService(false);
        WaitForState(SERVICE_STOPPED, 5000);
    }
    RunSc(L"delete Tavimo");
    e2e::WaitUntil([&] { return !QueryStatus(&status); }, 3000, 50);
}

std::wstring ReadStamp(const wchar_t* path) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path);
    wchar_t text[MAX_PATH];
    GetPrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", L"(missing)", text, MAX_PATH, path);
    return text;
}

std::string ReadLog(const std::wstring& path) {
    std::ifstream file(std::string(path.begin(), path.end()));   // ASCII temp paths
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class ServiceScm : public testing::Test {
protected:
    void SetUp() override {
        RemoveService();
        ASSERT_TRUE(GetServiceIniPath(true, iniPath_));
        ASSERT_TRUE(GetCommonDataFolder(mirrorPath_));
        wcscat_s(mirrorPath_, L"\\tq.ini");
        wchar_t folder[MAX_PATH], log[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        GetTempFileNameW(folder, L"tql", 0, log);
        DeleteFileW(log);
        logPath_ = log;
    }
    void TearDown() override {
        RemoveService();
        DeleteFileW(logPath_.c_str());
        WritePrivateProfileStringW(L"PARAMETERS", nullptr, nullptr, iniPath_);
        WritePrivateProfileStringW(L"SETTINGS", L"EYE_TO_USE", nullptr, mirrorPath_);
    }
    // sc create with the binary beside this test, and an argument for the test build.
    void Install(const wchar_t* exe, bool withLog) {
        std::wstring binPath = e2e::BinPath(exe);
        if (withLog) binPath += L" " + logPath_;
        ASSERT_EQ(RunSc(L"create Tavimo binPath= \"" + binPath + L"\""), 0u);
        // Wine's manager may take a moment before it opens a new service.
        SERVICE_STATUS status = {};
        ASSERT_TRUE(e2e::WaitUntil([&] { return QueryStatus(&status); }, 10000, 50));
    }
    void Start() {
        // An elevated program started meanwhile by another test may have started it already.
        ASSERT_TRUE(ControlTheService(true) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING) << GetLastError();
        ASSERT_TRUE(WaitForState(SERVICE_RUNNING, 10000));
    }
    // Writes a request and answers whether it was acknowledged within the time.
    bool Request(const wchar_t* index, const wchar_t* state, DWORD timeoutMs = 2000) {
        WritePrivateProfileStringW(L"PARAMETERS", L"INDEX", index, iniPath_);
        WritePrivateProfileStringW(L"PARAMETERS", L"STATE", state, iniPath_);
        wchar_t stamp[32];
        swprintf(stamp, 32, L"%I64u", GetTickCount64());
        WritePrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", stamp, iniPath_);
        return e2e::WaitUntil([&] { return ReadStamp(iniPath_).empty(); }, timeoutMs, 20);
    }
    wchar_t iniPath_[MAX_PATH] = {};
    wchar_t mirrorPath_[MAX_PATH] = {};
    std::wstring logPath_;
};

TEST_F(ServiceScm, InstalledStartedAnsweringAndStoppedWithExitCodeZero) {
    Install(L"tqsvc.exe", false);
    SERVICE_STATUS status = {};
    Start();
    ASSERT_TRUE(QueryStatus(&status));
    EXPECT_EQ(status.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP));
    EXPECT_EQ(EnsureServiceRunning(false), 1);

    // A valid request is answered within 2 s (Wine has no such device node).
    EXPECT_TRUE(Request(L"1", L"2"));
    EXPECT_TRUE(Request(L"0", L"1"));
    // So is a refused one; it names nothing the service touches.
    EXPECT_TRUE(Request(L"9", L"1"));
    wchar_t index[32];
    GetPrivateProfileStringW(L"PARAMETERS", L"INDEX", L"", index, 32, iniPath_);
    EXPECT_STREQ(index, L"9");

    ASSERT_TRUE(ControlTheService(false)) << "error " << GetLastError();
    ASSERT_TRUE(WaitForState(SERVICE_STOPPED, 5000, &status));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
    EXPECT_EQ(EnsureServiceRunning(false), 0);
}

TEST_F(ServiceScm, ValidRequestsReachTheDevicesAndRefusedOnesChangeNothing) {
    Install(L"tqsvc_hooked.exe", true);
    Start();
    // Enable the virtual eye-gaze device: the node changes, the device is opened
    // and told tracker and monitor, and the shared memory is there at the answer.
    ASSERT_TRUE(Request(L"0", L"1"));
    std::string log = ReadLog(logPath_);
    EXPECT_EQ(log, "state root\\EyeGazeIoctl 1\nopen\nioctl 228408 21\nioctl 228404 18\n");
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kServiceGazeMapName);
    ASSERT_TRUE(mapping) << GetLastError();
    auto* view = static_cast<volatile ServiceGazeRecord*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 64));
    ASSERT_TRUE(view);
    view->x = 1234;
    view->y = -5;
    view->timestamp = 777;
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadLog(logPath_).find("gaze 777 1234 -5\n") != std::string::npos; },
                               2000));

    // Refused requests are answered and change nothing: no node, and forwarding goes on.
    size_t before = ReadLog(logPath_).size();
    EXPECT_TRUE(Request(L"5", L"1"));
    EXPECT_TRUE(Request(L"0", L"0"));
    EXPECT_TRUE(Request(L"..\\x", L"2"));
    EXPECT_TRUE(Request(L"1", L"7"));
    EXPECT_EQ(ReadLog(logPath_).size(), before);
    view->timestamp = 778;
    EXPECT_TRUE(e2e::WaitUntil([&] { return ReadLog(logPath_).find("gaze 778 ") != std::string::npos; }, 30000));

    // Garbage in the request file does not stop the service.
    HANDLE file = CreateFileW(iniPath_, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    std::string garbage(40000, '\x7f');
    DWORD written = 0;
    WriteFile(file, garbage.data(), static_cast<DWORD>(garbage.size()), &written, nullptr);
    CloseHandle(file);
    Sleep(200);
    ASSERT_TRUE(GetServiceIniPath(true, iniPath_));   // the program makes it anew
    SERVICE_STATUS status = {};
    ASSERT_TRUE(QueryStatus(&status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

    // Disabling a Tobii node stops forwarding first.
    ASSERT_TRUE(Request(L"1", L"2"));
    log = ReadLog(logPath_);
    EXPECT_NE(log.find("close\nstate TOBII\\EYETRACKER_HID 2\n"), std::string::npos) << log;
    UnmapViewOfFile(const_cast<ServiceGazeRecord*>(view));
    CloseHandle(mapping);

    ASSERT_TRUE(ControlTheService(false)) << "error " << GetLastError();
    ASSERT_TRUE(WaitForState(SERVICE_STOPPED, 5000, &status));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
}

DWORD ReadTrackedEyes() {
    DWORD value = 99, bytes = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii\\EyeXConfig\\UserProfiles\\TqScmTest",
                     L"TrackedEyes", RRF_RT_REG_DWORD, nullptr, &value, &bytes))
        return 99;
    return value;
}

TEST_F(ServiceScm, TrackedEyesFollowTheEyeSelection) {
    const wchar_t config[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii\\EyeXConfig\\UserProfiles\\TqScmTest",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, config, L"CurrentUserProfile", REG_SZ, L"TqScmTest", sizeof(L"TqScmTest"));
    // The value present at the start is not copied.
    WritePrivateProfileStringW(L"SETTINGS", L"EYE_TO_USE", L"2", mirrorPath_);
    Install(L"tqsvc.exe", false);
    Start();
    Sleep(300);
    EXPECT_EQ(ReadTrackedEyes(), 99u);
    struct Step {
        const wchar_t* eyeToUse;
        DWORD tracked;
    } steps[] = {{L"1", 1}, {L"3", 0}, {L"2", 2}, {L"0", 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.eyeToUse);
        WritePrivateProfileStringW(L"SETTINGS", L"EYE_TO_USE", step.eyeToUse, mirrorPath_);
        EXPECT_TRUE(e2e::WaitUntil([&] { return ReadTrackedEyes() == step.tracked; }, 15000));
    }
    // Values outside the selection change nothing.
    const DWORD sentinel = 55;
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii\\EyeXConfig\\UserProfiles\\TqScmTest",
                    L"TrackedEyes", REG_DWORD, &sentinel, sizeof(sentinel));
    for (const wchar_t* bad : {L"7", L"-1", L"12"}) {
        WritePrivateProfileStringW(L"SETTINGS", L"EYE_TO_USE", bad, mirrorPath_);
        // A request after it shows the service has looked at the folder since.
        EXPECT_TRUE(Request(L"1", L"2"));
        EXPECT_EQ(ReadTrackedEyes(), 55u);
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
}

// The folder is open to every user: renaming it away, deleting it or giving
// the request file a second name must not make the service deaf, nor end it
// with a clean stop nobody asked for.
TEST_F(ServiceScm, KeepsAnsweringWhenTheFolderIsRenamedDeletedOrLinked) {
    Install(L"tqsvc.exe", false);
    Start();
    ASSERT_TRUE(Request(L"1", L"2"));
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetCommonDataFolder(folder));
    std::wstring old = std::wstring(folder) + L".old";
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(MoveFileW(folder, old.c_str())) << GetLastError();
    ASSERT_TRUE(GetServiceIniPath(true, iniPath_));   // the program makes them anew
    EXPECT_TRUE(Request(L"1", L"2", 4000)) << "deaf after the rename";

    std::wstring from = std::wstring(folder) + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(e2e::WaitUntil([&] { return SHFileOperationW(&op) == 0; }, 3000, 20));
    SERVICE_STATUS status = {};
    Sleep(1500);
    ASSERT_TRUE(QueryStatus(&status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING)) << "ended after the folder went";
    ASSERT_TRUE(GetServiceIniPath(true, iniPath_));
    EXPECT_TRUE(Request(L"1", L"2", 4000)) << "deaf after the deletion";

    std::wstring second = std::wstring(folder) + L"\\second.ini";
    ASSERT_TRUE(CreateHardLinkW(second.c_str(), iniPath_, nullptr));
    EXPECT_TRUE(Request(L"1", L"2")) << "deaf with a second name of the request file";
    DeleteFileW(second.c_str());

    std::wstring oldFrom = old + L'\0';
    op.pFrom = oldFrom.c_str();
    SHFileOperationW(&op);
    ASSERT_TRUE(ControlTheService(false)) << "error " << GetLastError();
    ASSERT_TRUE(WaitForState(SERVICE_STOPPED, 5000, &status));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
}

// The look-up that spares the Control Manager a question at every start
// tells an installed service from one that is not.
TEST_F(ServiceScm, AnInstalledServiceIsKnownAndAnAbsentOneIsNot) {
    Install(L"tqsvc.exe", false);
    struct Case {
        const wchar_t* name;
        bool mayBeInstalled;
    } const cases[] = {{kServiceName, true}, {L"TAVIMO", true}, {L"Tavimo No Such Service", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "service " << c.name);
        EXPECT_EQ(ServiceMayBeInstalled(c.name), c.mayBeInstalled);
    }
}

TEST_F(ServiceScm, StartedByHandItStartsTheInstalledService) {
    Install(L"tqsvc.exe", false);
    e2e::Process process;
    ASSERT_TRUE(process.Start(e2e::BinPath(L"tqsvc.exe"), L""));
    DWORD code = 1;
    ASSERT_TRUE(process.WaitExit(10000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitForState(SERVICE_RUNNING, 10000));
}

// The program's side: not elevated, a disabled Tobii node to enable.
void OneDisabledTobiiNode(DeviceNodeVisitor visit, void* context) {
    DeviceNode node = {L"TOBII\\EYETRACKER_HID", true, 22, nullptr};
    visit(context, node);
}

TEST_F(ServiceScm, TheProgramsRequestRoundTripsThroughTheRunningService) {
    DeviceNodeSeam saved = g_DeviceNodeSeam;
    g_DeviceNodeSeam.isAdministrator = [] { return false; };
    g_DeviceNodeSeam.enumerateNodes = OneDisabledTobiiNode;

    // Not installed: given up at once. The wait for an answer watches the
    // time stamp it writes first: the request is there, its stamp is not.
    WritePrivateProfileStringW(L"PARAMETERS", nullptr, nullptr, iniPath_);
    EXPECT_EQ(ChangeTrackerDeviceState(DEVICE_ROW_TOBII_HID, DEVICE_STATE_ENABLE), 0);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, iniPath_);
    wchar_t text[MAX_PATH];
    GetPrivateProfileStringW(L"PARAMETERS", L"STATE", L"(missing)", text, MAX_PATH, iniPath_);
    EXPECT_STREQ(text, L"1") << "the request is written";
    GetPrivateProfileStringW(L"PARAMETERS", L"TIMESTAMP", L"(missing)", text, MAX_PATH, iniPath_);
    EXPECT_STREQ(text, L"(missing)") << "no stamp: the five seconds for an answer are not waited out";

    // Running: the service's answer (1) ends the wait; a silent service
    // would give 0 after five seconds.
    Install(L"tqsvc_hooked.exe", true);
    Start();
    EXPECT_EQ(ChangeTrackerDeviceState(DEVICE_ROW_TOBII_HID, DEVICE_STATE_ENABLE), 1);
    EXPECT_EQ(ReadLog(logPath_), "state TOBII\\EYETRACKER_HID 1\n");
    g_DeviceNodeSeam = saved;
}

}  // namespace

namespace {

TEST(ServiceBinary, CarriesItsVersionAndManifest) {
    std::wstring path = e2e::BinPath(L"tqsvc.exe");
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    wchar_t* text = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904b0\\OriginalFilename",
                               reinterpret_cast<void**>(&text), &chars));
    EXPECT_STREQ(text, L"tqsvc.exe");
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module);
    EXPECT_TRUE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)));   // the manifest
    FreeLibrary(module);
}

}  // namespace
