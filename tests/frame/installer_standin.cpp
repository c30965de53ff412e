// Stands in for the update's installer: appends its command line and its
// working folder to the file named by TQ_INSTALLER_LOG. TQ_INSTALLER_RELEASE
// names an event it then waits for before it ends (an installer that still
// runs); TQ_INSTALLER_EXIT gives its exit code (an installer that refused).
#include <windows.h>
#include <cstdio>
#include <cwchar>

int wmain() {
    wchar_t log[MAX_PATH];
    if (!GetEnvironmentVariableW(L"TQ_INSTALLER_LOG", log, MAX_PATH)) return 1;
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    FILE* file = _wfopen(log, L"a");
    if (!file) return 1;
    fwprintf(file, L"%ls\n%ls\n", GetCommandLineW(), folder);
    fclose(file);
    wchar_t release[MAX_PATH];
    if (GetEnvironmentVariableW(L"TQ_INSTALLER_RELEASE", release, MAX_PATH)) {
        HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, release);
        if (event) {
            WaitForSingleObject(event, INFINITE);
            CloseHandle(event);
        }
    }
    wchar_t exitCode[16];
    if (GetEnvironmentVariableW(L"TQ_INSTALLER_EXIT", exitCode, 16))
        return static_cast<int>(wcstoul(exitCode, nullptr, 10));
    return 0;
}
