// The desktop user under Wine, where every process is an elevated
// administrator and no shell runs unelevated: a stand-in shell started with a
// token of its own, and a start with a token that Wine honours.
// The stand-in shell's token has the Administrators and the Users groups for
// deny only: a child started with it reports both as not its own, where a
// child started with a restriction of the caller's own token (Administrators
// alone) still counts as a member of Users.
#pragma once
#include <windows.h>
#include <string>

namespace desktop_user {

// Starts the program (with the arguments) as the stand-in shell; its process
// handle, null when it did not start.
inline HANDLE StartStandInShell(const std::wstring& exe, const std::wstring& arguments) {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_QUERY, &own))
        return nullptr;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr, users = nullptr;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                             &administrators);
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users);
    SID_AND_ATTRIBUTES denyOnly[2] = {{administrators, 0}, {users, 0}};
    HANDLE token = nullptr;
    const BOOL made = administrators && users &&
                      CreateRestrictedToken(own, 0, 2, denyOnly, 0, nullptr, 0, nullptr, &token);
    if (administrators) FreeSid(administrators);
    if (users) FreeSid(users);
    CloseHandle(own);
    if (!made) return nullptr;
    std::wstring command = L"\"" + exe + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    const BOOL started = CreateProcessAsUserW(token, exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                                              CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    CloseHandle(token);
    if (!started) return nullptr;
    CloseHandle(info.hThread);
    return info.hProcess;
}

// CreateProcessWithTokenW as Windows does it, where Wine's ignores the token:
// the standard handles of the start information reach the child (Windows'
// secondary logon duplicates them into it), no other handle does.
inline BOOL WINAPI StartWithToken(HANDLE token, DWORD, LPCWSTR application, LPWSTR commandLine, DWORD flags,
                                  LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                  LPPROCESS_INFORMATION process) {
    const BOOL standardHandles = startup && (startup->dwFlags & STARTF_USESTDHANDLES) != 0;
    return CreateProcessAsUserW(token, application, commandLine, nullptr, nullptr, standardHandles, flags,
                                environment, folder, startup, process);
}

}  // namespace desktop_user
