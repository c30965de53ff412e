/*
 * Tells whether the caller has administrator rights, and opens a file or kernel object to
 * BUILTIN\Users. A grant by name and a grant by handle take the same path: read the present access
 * list, merge the entry into a new list, write that list back. Failures in granting come back as
 * Win32 codes, while a failed administrator test simply counts as no.
 */
#include "shared/shared.h"
#include <aclapi.h>
#include <cwchar>

// Here, not beside OpenSharedFile: the access bridge module links only this file.
DWORD g_SharedFileRefusedAccess = 0;

// A null token means the caller's own. Membership counts only while the group is enabled, so an
// administrator's unelevated process under User Account Control gets false.
bool IsUserAdministrator() {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return false;
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

namespace {

// The old access list with the BUILTIN\Users entry merged in; free with LocalFree.
DWORD MergeUsersEntry(PACL oldDacl, PACL* newDacl) {
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID users = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                  &users))
        return GetLastError();
    EXPLICIT_ACCESSW access = {};
    access.grfAccessPermissions = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE;
    // SET_ACCESS replaces what the list already grants this group, so repeated grants do not pile
    // up entries.
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries the SID pointer, not a name.
    access.Trustee.ptstrName = static_cast<LPWSTR>(users);
    DWORD code = SetEntriesInAclW(1, &access, oldDacl, newDacl);
    FreeSid(users);
    return code;
}

}  // namespace

DWORD GrantUsersAccess(const wchar_t* objectName) {
    if (!objectName) return ERROR_INVALID_PARAMETER;
    // The prefix is seven characters, compared without regard to case; kServiceGazeMapName is thus
    // a kernel object and a drive path a file.
    SE_OBJECT_TYPE type = _wcsnicmp(objectName, L"Global\\", 7) == 0 ? SE_KERNEL_OBJECT : SE_FILE_OBJECT;
    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD code = GetNamedSecurityInfoW(objectName, type, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldDacl,
                                       nullptr, &descriptor);
    if (code != ERROR_SUCCESS) return code;
    PACL newDacl = nullptr;
    code = MergeUsersEntry(oldDacl, &newDacl);
    if (code == ERROR_SUCCESS) {
        // SetNamedSecurityInfoW takes a non-const name.
        wchar_t name[MAX_PATH];
        if (wcscpy_s(name, objectName) != 0)
            code = ERROR_FILENAME_EXCED_RANGE;
        else
            code = SetNamedSecurityInfoW(name, type, DACL_SECURITY_INFORMATION, nullptr, nullptr, newDacl, nullptr);
        LocalFree(newDacl);
    }
    // oldDacl points into this descriptor, so it may be freed only after the merge.
    LocalFree(descriptor);
    return code;
}

namespace {

// The handle must carry READ_CONTROL to read the list and WRITE_DAC to replace it.
DWORD GrantThroughDacHandle(HANDLE file) {
    PACL oldDacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD code = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &oldDacl, nullptr,
                                 &descriptor);
    if (code != ERROR_SUCCESS) return code;
    PACL newDacl = nullptr;
    code = MergeUsersEntry(oldDacl, &newDacl);
    if (code == ERROR_SUCCESS) {
        code = SetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, newDacl, nullptr);
        LocalFree(newDacl);
    }
    LocalFree(descriptor);
    return code;
}

}  // namespace

DWORD GrantUsersAccessToHandle(HANDLE opened) {
    if (!opened || opened == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    if (g_SharedFileRefusedAccess & WRITE_DAC) return ERROR_ACCESS_DENIED;
    // Reopening goes from the handle, not a path, so a rename cannot lead the grant to another
    // file. Full sharing keeps it from clashing with the access the first handle holds.
    HANDLE file = ReOpenFile(opened, READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             0);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD code = GrantThroughDacHandle(file);
    CloseHandle(file);
    return code;
}
