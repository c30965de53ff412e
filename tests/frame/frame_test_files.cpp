/*
 * Gives the tests throwaway folders and raw file access, so that they can put exact bytes on disk
 * and see exactly what the tested code left there. Folders are made under the temporary path and
 * go again, with their content, through RemoveTree. PrivateTempPath builds on such a folder and
 * redirects the process environment to it for a while. The byte readers and writers bypass the
 * private-profile functions, while ReadIni goes through them, so a test can compare both views of
 * one file. ReadFolderRights sorts the entries of an access list by who they name.
 */
#include "frame/frame_test_files.h"
#include <cstdio>

namespace testfiles {

TempFolder::TempFolder(const wchar_t* tag) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static LONG counter = 0;
    wchar_t name[MAX_PATH];
    // The tick count can stand still for several milliseconds, so the counter keeps apart two
    // folders made by one process in the same tick. GetTempPathW ends its result with a backslash,
    // hence none before the tag.
    swprintf_s(name, L"%s%s_%lu_%lu_%ld", temp, tag, GetCurrentProcessId(), GetTickCount(),
               InterlockedIncrement(&counter));
    CreateDirectoryW(name, nullptr);
    path_ = name;
}

TempFolder::~TempFolder() { RemoveTree(path_); }

namespace {

// Returns false and leaves the value alone when the variable is absent, empty or does not fit. On
// success the length excludes the terminator, so 259 characters are the longest that pass; for a
// longer one the call returns the size it needs.
bool SaveVariable(const wchar_t* name, std::wstring* value) {
    wchar_t buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(name, buffer, MAX_PATH);
    if (!length || length >= MAX_PATH) return false;
    *value = buffer;
    return true;
}

}  // namespace

PrivateTempPath::PrivateTempPath() {
    // Both values must be read before either is replaced. The member folder_ already exists here,
    // made under the temporary path that was valid before.
    hadTmp_ = SaveVariable(L"TMP", &tmp_);
    hadTemp_ = SaveVariable(L"TEMP", &temp_);
    SetEnvironmentVariableW(L"TMP", folder_.Path().c_str());
    SetEnvironmentVariableW(L"TEMP", folder_.Path().c_str());
}

// The body runs before the members are destroyed, so the variables point away from folder_ before
// it is removed. A null value deletes a variable.
PrivateTempPath::~PrivateTempPath() {
    SetEnvironmentVariableW(L"TMP", hadTmp_ ? tmp_.c_str() : nullptr);
    SetEnvironmentVariableW(L"TEMP", hadTemp_ ? temp_.c_str() : nullptr);
}

// Works depth first, because RemoveDirectoryW takes only an empty folder. A folder that does not
// exist is no error: the search finds nothing and the last call fails quietly.
void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            // Following these two entries would recurse into the folder itself or climb to its
            // parent.
            if (name == L"." || name == L"..") continue;
            std::wstring path = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                // DeleteFileW refuses a read-only file, and some tests make one.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &data));
        // An open search handle keeps the folder in use, so it is closed before the folder is
        // removed.
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// Shares everything, so a file can be read while another process holds it open. An absent file
// gives the same empty result as an empty one; Exists tells them apart.
Bytes ReadBytes(const std::wstring& path) {
    Bytes bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size;
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD done = 0;
    if (!bytes.empty()) ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    // Cuts the buffer to what was really read, which is nothing if the read failed.
    bytes.resize(done);
    CloseHandle(file);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const Bytes& bytes) {
    // CREATE_ALWAYS is refused on an existing read-only file.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) &&
                                done == bytes.size());
    CloseHandle(file);
    return ok;
}

// Puts the low byte first: U+65E5 becomes E5 65.
Bytes Utf16(const std::wstring& text, bool mark) {
    Bytes bytes;
    if (mark) bytes = {0xFF, 0xFE};
    for (wchar_t c : text) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
}

// The bytes are copied unchecked, so a test can pass deliberately malformed text such as a lone
// C3.
Bytes Utf8(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A file that cannot be queried gives a zero time.
FILETIME WriteTime(const std::wstring& path) {
    FILETIME time = {};
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) time = data.ftLastWriteTime;
    return time;
}

bool AgeFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Noon of 1 January 2001, UTC; the third field, the day of the week, is ignored by the
    // conversion.
    SYSTEMTIME day = {2001, 1, 0, 1, 12, 0, 0, 0};
    FILETIME time;
    SystemTimeToFileTime(&day, &time);
    bool ok = SetFileTime(file, nullptr, nullptr, &time) != FALSE;
    CloseHandle(file);
    return ok;
}

// Reads as the system does, so one pair of outer quotes is gone from the result. The fallback
// tells a missing key from an empty value.
std::wstring ReadIni(const std::wstring& file, const wchar_t* section, const wchar_t* key, const wchar_t* fallback) {
    wchar_t value[4096];
    GetPrivateProfileStringW(section, key, fallback, value, 4096, file.c_str());
    return value;
}

}  // namespace testfiles

namespace testfiles {

// When a step fails, the result keeps what was found until then and zeros for the rest, so a
// caller has to check for the rights it expects and not only for the absence of others.
FolderRights ReadFolderRights(PSECURITY_DESCRIPTOR descriptor) {
    FolderRights rights;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return rights;
    rights.isProtected = (control & SE_DACL_PROTECTED) != 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) || !present || !list) return rights;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return rights;
    BYTE userBytes[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = 0;
    const bool gotUser = GetTokenInformation(token, TokenUser, userBytes, sizeof(userBytes), &size);
    CloseHandle(token);
    if (!gotUser) return rights;
    // Points into userBytes, which must therefore live as long as the comparisons below.
    const PSID user = reinterpret_cast<TOKEN_USER*>(userBytes)->User.Sid;
    BYTE system[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE], ownerRights[SECURITY_MAX_SID_SIZE];
    DWORD sizes[3] = {sizeof(system), sizeof(administrators), sizeof(ownerRights)};
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &sizes[0]) ||
        !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sizes[1]) ||
        !CreateWellKnownSid(WinCreatorOwnerRightsSid, nullptr, ownerRights, &sizes[2]))
        return rights;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry)) {
            ++rights.others;
            continue;
        }
        const ACE_HEADER* header = static_cast<ACE_HEADER*>(entry);
        const ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        DWORD* holder = nullptr;
        // The type is tested before the SID is used, since other entry types may be laid out
        // differently. An entry that denies SYSTEM something thus counts under others, not as a
        // right.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) holder = nullptr;
        else if (EqualSid(sid, system)) holder = &rights.system;
        else if (EqualSid(sid, administrators)) holder = &rights.administrators;
        else if (EqualSid(sid, user)) holder = &rights.account;
        else if (EqualSid(sid, ownerRights)) holder = &rights.owner;
        // Several entries for one holder add up: masks 1 and 2 give 3.
        if (holder)
            *holder |= allowed->Mask;
        else
            ++rights.others;
    }
    return rights;
}

}  // namespace testfiles
