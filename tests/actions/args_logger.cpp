// A program that a shortcut starts in the tests: writes its arguments (one a
// line) and its start folder into the file named by TQ_ARGS_LOG, then ends.
#include <windows.h>
#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"TQ_ARGS_LOG", path, MAX_PATH)) return 2;
    FILE* file = _wfopen(path, L"w, ccs=UTF-8");
    if (!file) return 3;
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    fwprintf(file, L"folder=%ls\n", folder);
    for (int i = 1; i < argc; ++i) fwprintf(file, L"arg=%ls\n", argv[i]);
    fclose(file);
    return 0;
}
