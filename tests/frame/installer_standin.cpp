// Stands in for the update's installer: appends its command line and its
// working folder to the file named by TQ_INSTALLER_LOG.
#include <windows.h>
#include <cstdio>

int wmain() {
    wchar_t log[MAX_PATH];
    if (!GetEnvironmentVariableW(L"TQ_INSTALLER_LOG", log, MAX_PATH)) return 1;
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    FILE* file = _wfopen(log, L"a");
    if (!file) return 2;
    fwprintf(file, L"%ls\n%ls\n", GetCommandLineW(), folder);
    fclose(file);
    return 0;
}
