// A program that a shortcut starts in the tests: writes its arguments (one a
// line) and its start folder into the file named by TQ_ARGS_LOG, then ends.
// A windows program, so that no console comes to the front.
#include <windows.h>
#include <shellapi.h>
#include <cstdio>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"TQ_ARGS_LOG", path, MAX_PATH)) return 2;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 4;
    // Written under another name first: the reader never sees half a file.
    wchar_t partial[MAX_PATH + 8];
    swprintf(partial, MAX_PATH + 8, L"%ls.part", path);
    FILE* file = _wfopen(partial, L"w, ccs=UTF-8");
    if (!file) return 3;
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    fwprintf(file, L"folder=%ls\n", folder);
    for (int i = 1; i < argc; ++i) fwprintf(file, L"arg=%ls\n", argv[i]);
    fclose(file);
    LocalFree(argv);
    return MoveFileExW(partial, path, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
