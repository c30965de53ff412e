// Stands in for the OpenSeeFace facetracker: "-l 1" prints its camera list
// and appends whether it runs as an administrator to facetracker_list.log;
// otherwise it appends its command line, its working folder, whether it got a
// console window and whether it runs as an administrator to facetracker.log
// beside itself and stays until it is ended.
#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace {

int RunsAsAdministrator() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    BOOL member = FALSE;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return -1;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = -1;
    FreeSid(administrators);
    return member;
}

void LogBeside(const wchar_t* name, const wchar_t* format, ...) {
    wchar_t log[MAX_PATH];
    GetModuleFileNameW(nullptr, log, MAX_PATH);
    wcscpy_s(wcsrchr(log, L'\\') + 1, 32, name);
    FILE* file = _wfopen(log, L"a");
    if (!file) return;
    va_list args;
    va_start(args, format);
    vfwprintf(file, format, args);
    va_end(args);
    fclose(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], L"-l") == 0) {
        LogBeside(L"facetracker_list.log", L"admin %d\n", RunsAsAdministrator());
        printf("Available cameras:\n0: Integrated Camera\r\n1: Blackmagic Card\n2: USB Cam\nnot a camera line\n3: \n");
        return 0;
    }
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    LogBeside(L"facetracker.log", L"%ls\n%ls\nwindow %d\nadmin %d\n", GetCommandLineW(), folder,
              GetConsoleWindow() ? 1 : 0, RunsAsAdministrator());
    Sleep(INFINITE);
    return 0;
}
