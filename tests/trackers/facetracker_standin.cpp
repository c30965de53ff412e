// Stands in for the OpenSeeFace facetracker: "-l 1" prints its camera list;
// otherwise it appends its command line, its working folder and whether it
// got a console window to facetracker.log beside itself and stays until it is
// ended.
#include <windows.h>
#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], L"-l") == 0) {
        printf("Available cameras:\n0: Integrated Camera\r\n1: Blackmagic Card\n2: USB Cam\nnot a camera line\n3: \n");
        return 0;
    }
    wchar_t log[MAX_PATH];
    GetModuleFileNameW(nullptr, log, MAX_PATH);
    wcscpy_s(wcsrchr(log, L'\\') + 1, 32, L"facetracker.log");
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    FILE* file = _wfopen(log, L"a");
    if (file) {
        fwprintf(file, L"%ls\n%ls\nwindow %d\n", GetCommandLineW(), folder, GetConsoleWindow() ? 1 : 0);
        fclose(file);
    }
    Sleep(INFINITE);
    return 0;
}
