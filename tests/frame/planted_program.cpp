// A program put where the program must not start programs from, or may start
// them only with the desktop user's rights: it leaves "<its own path>.ran"
// behind, holding "1" when it runs as an administrator and "0" otherwise, so a
// test sees that it was started and with which rights. With "--shell" it only
// stays until it is ended (a stand-in for the desktop shell).
#include <windows.h>
#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    if (arguments && wcscmp(arguments, L"--shell") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    wchar_t path[MAX_PATH + 8];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (!length || length >= MAX_PATH) return 1;
    wcscat_s(path, L".ran");
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    BOOL member = FALSE;
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &administrators)) {
        if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
        FreeSid(administrators);
    }
    DWORD written = 0;
    WriteFile(file, member ? "1" : "0", 1, &written, nullptr);
    CloseHandle(file);
    return 0;
}
