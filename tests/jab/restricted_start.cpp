/*
 * Launches a program through a filtered copy of this process's own token, so no second logon is
 * needed; each early return first releases what was acquired.
 */
#include "jab/restricted_start.h"
#include <vector>

bool StartRestricted(const std::wstring& exePath, const std::wstring& arguments, PROCESS_INFORMATION* out) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_QUERY, &token))
        return false;
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // Two subauthorities, 32 and 544, give S-1-5-32-544.
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators)) {
        CloseHandle(token);
        return false;
    }
    SID_AND_ATTRIBUTES disable = {administrators, 0};
    HANDLE restricted = nullptr;
    // With flags 0 and no privilege list, only the group changes; the token keeps its privileges.
    BOOL made = CreateRestrictedToken(token, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted);
    // Released before the result is checked, so failure leaks neither.
    FreeSid(administrators);
    CloseHandle(token);
    if (!made) return false;
    // Quoted so that a path with spaces stays one argv[0].
    std::wstring line = L"\"" + exePath + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    // CreateProcessAsUserW may write to its command line, hence a mutable, zero-terminated copy.
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    BOOL started = CreateProcessAsUserW(restricted, exePath.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, out);
    CloseHandle(restricted);
    return started != FALSE;
}
