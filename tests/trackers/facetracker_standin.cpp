// Stands in for the OpenSeeFace facetracker: "-l 1" prints its camera list
// and appends whether it runs as an administrator and as a member of Users to
// facetracker_list.log; otherwise it appends its command line, its working
// folder, whether it got a console window, whether it runs as an
// administrator and whether as a member of Users to facetracker.log beside
// itself and stays until it is ended. "--shell" only stays (a stand-in for
// the desktop shell). With a file facetracker_hang beside it, the camera
// list never comes (a camera driver that hangs): it stays after its log line.
#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace {

int RunsAsMemberOf(DWORD group) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    BOOL member = FALSE;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, group, 0, 0, 0, 0, 0, 0, &sid)) return -1;
    if (!CheckTokenMembership(nullptr, sid, &member)) member = -1;
    FreeSid(sid);
    return member;
}
int RunsAsAdministrator() { return RunsAsMemberOf(DOMAIN_ALIAS_RID_ADMINS); }
int RunsAsUser() { return RunsAsMemberOf(DOMAIN_ALIAS_RID_USERS); }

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
    if (argc == 2 && wcscmp(argv[1], L"--shell") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc == 3 && wcscmp(argv[1], L"-l") == 0) {
        LogBeside(L"facetracker_list.log", L"admin %d users %d\n", RunsAsAdministrator(), RunsAsUser());
        wchar_t hang[MAX_PATH];
        GetModuleFileNameW(nullptr, hang, MAX_PATH);
        wcscpy_s(wcsrchr(hang, L'\\') + 1, 32, L"facetracker_hang");
        if (GetFileAttributesW(hang) != INVALID_FILE_ATTRIBUTES) Sleep(INFINITE);
        printf("Available cameras:\n0: Integrated Camera\r\n1: Blackmagic Card\n2: USB Cam\nnot a camera line\n3: \n");
        return 0;
    }
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    LogBeside(L"facetracker.log", L"%ls\n%ls\nwindow %d\nadmin %d\nusers %d\n", GetCommandLineW(), folder,
              GetConsoleWindow() ? 1 : 0, RunsAsAdministrator(), RunsAsUser());
    Sleep(INFINITE);
    return 0;
}
