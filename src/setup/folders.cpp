// The programs' folder, made so that nobody but the administrators and the
// system can change it or what leads to it: tqsvc.exe runs from it as
// LocalSystem, and a DLL another user could put beside it, or a folder of
// theirs swapped in on the way to it, would run with the system's rights.
#include "setup/setup_internal.h"
#include "shared/shared.h"
#include <aclapi.h>
#include <sddl.h>
#include <cwchar>
#include <string>
#include <vector>

const wchar_t kProgramFolderDescriptor[] = L"O:BAD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

DWORD SystemReadFolderDescriptor(HANDLE folder, const wchar_t*, PSECURITY_DESCRIPTOR* out) {
    return GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, nullptr, nullptr, out);
}

namespace {

void LookNowhere(const wchar_t*) {}

bool IsTrusted(PSID sid, PSID self) { return IsProtectedSid(sid) || (self && EqualSid(sid, self)); }

bool SameText(const wchar_t* a, const wchar_t* b) { return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL; }

// The full path without a trailing backslash (a drive's root keeps its own);
// false when it does not fit or is no absolute path.
bool FullPath(const wchar_t* path, wchar_t out[MAX_PATH]) {
    if (!path[0]) return false;
    DWORD chars = GetFullPathNameW(path, MAX_PATH, out, nullptr);
    if (chars == 0 || chars >= MAX_PATH) return false;
    while (chars > 3 && out[chars - 1] == L'\\') out[--chars] = 0;
    return true;
}

// The folder is the Program Files folder or lies in it.
bool IsUnder(const wchar_t* folder, const wchar_t* programFiles) {
    size_t length = wcslen(programFiles);
    if (!length || wcslen(folder) < length) return false;
    if (CompareStringOrdinal(folder, static_cast<int>(length), programFiles, static_cast<int>(length), TRUE) !=
        CSTR_EQUAL)
        return false;
    return folder[length] == 0 || folder[length] == L'\\' || programFiles[length - 1] == L'\\';
}

// The folder and each folder above it, from the volume's root down.
bool FoldersOnTheWay(const wchar_t* full, std::vector<std::wstring>* out) {
    wchar_t root[MAX_PATH];
    if (!GetVolumePathNameW(full, root, MAX_PATH)) return false;
    size_t rootLength = wcslen(root);
    out->push_back(root);
    size_t length = wcslen(full);
    if (length <= rootLength) return false;   // the root itself is no program's folder
    for (size_t at = rootLength; at < length; ++at)
        if (full[at] == L'\\') out->push_back(std::wstring(full, at));
    out->push_back(full);
    return true;
}

bool HoldsEntries(const wchar_t* folder) {
    wchar_t pattern[MAX_PATH];
    if (!JoinPath(pattern, folder, L"*")) return true;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool holds = false;
    do holds = wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0;
    while (!holds && FindNextFileW(find, &data));
    FindClose(find);
    return holds;
}

// The folders held open until the programs' folder is made: without delete
// sharing none of them can be renamed or replaced meanwhile, and one that
// someone already holds with delete access cannot be opened so.
struct HeldFolders {
    std::vector<HANDLE> handles;
    HeldFolders() = default;
    HeldFolders(const HeldFolders&) = delete;
    HeldFolders& operator=(const HeldFolders&) = delete;
    ~HeldFolders() {
        for (HANDLE handle : handles) CloseHandle(handle);
    }
};

struct ProcessUser {
    alignas(8) BYTE buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    PSID sid = nullptr;
    explicit ProcessUser(bool wanted) {
        if (!wanted) return;
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size))
            sid = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
        CloseHandle(token);
    }
};

// Missing folders under Program Files, with the rules they inherit there.
DWORD MakeInherited(const std::vector<std::wstring>& folders) {
    for (size_t i = 1; i < folders.size(); ++i)
        if (!CreateDirectoryW(folders[i].c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return GetLastError();
    return ERROR_SUCCESS;
}

void SetConcerned(wchar_t concerned[MAX_PATH], const wchar_t* path) { wcsncpy_s(concerned, MAX_PATH, path, _TRUNCATE); }

}  // namespace

ProgramFolderSeam g_ProgramFolderSeam = {SystemReadFolderDescriptor, LookNowhere};

DWORD JudgeFolderDescriptor(PSECURITY_DESCRIPTOR descriptor, PSID self, bool volumeRoot, bool holdsPrograms) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    // The owner may always change the rights.
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || !owner || !IsTrusted(owner, self))
        return kParentOwnerUntrusted;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return kParentOpenToOthers;
    // No DACL lets everyone do everything.
    if (!present || !dacl) return kParentOpenToOthers;
    GENERIC_MAPPING fileRights = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    // Renaming the folder or one in it, or giving oneself that right. A
    // volume's root cannot be renamed whoever may delete it (a new data
    // volume gives Authenticated Users Modify on its root): there only the
    // folders in it count.
    DWORD changing = (volumeRoot ? 0 : DELETE) | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD;
    // The folder the programs go into: nobody else may add a file beside
    // them, nor write the files it gives its rules to.
    if (holdsPrograms) changing |= FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, i, &ace)) return kParentOpenToOthers;
        auto* header = static_cast<ACE_HEADER*>(ace);
        // Entries for the folders and files made in it later, not for it:
        // only the programs' own folder passes those on to what it gets.
        const bool later = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
        if (later && !holdsPrograms) continue;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE) {
            // Both kinds start with the mask and the SID.
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
            DWORD mask = allowed->Mask;
            MapGenericMask(&mask, &fileRights);
            // The creator of a file made later is the setup itself.
            if (later && IsWellKnownSid(sid, WinCreatorOwnerSid)) continue;
            if ((mask & changing) && !IsTrusted(sid, self)) return kParentOpenToOthers;
        } else if (header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                   header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE ||
                   header->AceType == ACCESS_ALLOWED_COMPOUND_ACE_TYPE) {
            // Never seen on files: whom they allow what is not weighed here.
            return kParentOpenToOthers;
        }
    }
    return ERROR_SUCCESS;
}

DWORD PrepareProgramFolder(const wchar_t* folder, const wchar_t* programFiles, const wchar_t* earlierLocation,
                           bool trustOwnUser, wchar_t concerned[MAX_PATH]) {
    SetConcerned(concerned, folder);
    wchar_t full[MAX_PATH];
    if (!FullPath(folder, full)) return ERROR_BAD_PATHNAME;
    SetConcerned(concerned, full);
    std::vector<std::wstring> folders;
    if (!FoldersOnTheWay(full, &folders)) return ERROR_BAD_PATHNAME;

    wchar_t other[MAX_PATH];
    if (programFiles && FullPath(programFiles, other) && IsUnder(full, other)) return MakeInherited(folders);
    // The earlier installation's folder is taken as it is, never rewritten,
    // but only where the same rules hold for it and for every folder above it
    // as for a new one: whoever may rename one of them can put a folder of
    // theirs in the installation's place. One that an earlier setup took
    // without looking is refused with its own result, so that the upgrade
    // stops and says so rather than carrying the weakness on.
    const bool earlier = earlierLocation && FullPath(earlierLocation, other) && SameText(full, other);

    ProcessUser self(trustOwnUser);
    HeldFolders held;
    size_t missing = folders.size();
    for (size_t i = 0; i < folders.size(); ++i) {
        const wchar_t* path = folders[i].c_str();
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD attributes = 0;
        DWORD code = ERROR_SUCCESS;
        if (i == 0) {
            // The volume's root is what the volume is mounted as; nobody can rename it.
            handle = CreateFileW(path, READ_CONTROL | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (handle == INVALID_HANDLE_VALUE) code = GetLastError();
            attributes = FILE_ATTRIBUTE_DIRECTORY;
        } else {
            code = OpenEntryItself(path, READ_CONTROL | FILE_LIST_DIRECTORY, &handle, &attributes);
        }
        if (i > 0 && (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)) {
            missing = i;
            break;
        }
        SetConcerned(concerned, path);
        if (code) return code;
        held.handles.push_back(handle);
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kFolderIsLink;
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return kFolderIsFile;
        // A folder already there: whoever made it may still hold it open
        // with the right to add files or change its rights, which no new
        // descriptor takes back. Looked at, never changed.
        if (i + 1 == folders.size() && !earlier) return HoldsEntries(path) ? kFolderNotEmpty : kFolderExists;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        code = g_ProgramFolderSeam.readDescriptor(handle, path, &descriptor);
        if (code) return code;
        code = JudgeFolderDescriptor(descriptor, self.sid, i == 0, earlier && i + 1 == folders.size());
        LocalFree(descriptor);
        if (code) return earlier && (code == kParentOwnerUntrusted || code == kParentOpenToOthers) ? kEarlierFolderOpen
                                                                                                  : code;
    }
    // Every name on the way is the folder it says: no link was followed.
    const wchar_t* deepest = folders[missing - 1].c_str();
    if (!IsAtExpectedPath(held.handles.back(), deepest)) {
        SetConcerned(concerned, deepest);
        return kFolderIsLink;
    }

    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProgramFolderDescriptor, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return GetLastError();
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    DWORD code = ERROR_SUCCESS;
    for (size_t i = missing; i < folders.size() && code == ERROR_SUCCESS; ++i) {
        const wchar_t* path = folders[i].c_str();
        SetConcerned(concerned, path);
        g_ProgramFolderSeam.beforeMake(path);
        // Failing with ERROR_ALREADY_EXISTS, someone made it meanwhile: refused.
        if (!CreateDirectoryW(path, &attributes)) {
            code = GetLastError();
            break;
        }
        HANDLE handle = INVALID_HANDLE_VALUE;
        DWORD made = 0;
        code = OpenEntryItself(path, FILE_LIST_DIRECTORY, &handle, &made);
        if (code == ERROR_SUCCESS) {
            held.handles.push_back(handle);
            if (made & FILE_ATTRIBUTE_REPARSE_POINT) code = kFolderIsLink;
        }
    }
    LocalFree(descriptor);
    if (code == ERROR_SUCCESS) SetConcerned(concerned, full);
    return code;
}
