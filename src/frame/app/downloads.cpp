// The one download thread: the file downloader, zip unpacking through the
// shell, the zip and installer threads, and what follows a finished download.
#include "frame/app/downloads_internal.h"
#include "frame/store/outside_code.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "frame/store/frame_internal.h"
#include "mainwindow/mainwindow.h"
#include "voice/voice.h"
#include <aclapi.h>
#include <bcrypt.h>
#include <commctrl.h>
#include <prsht.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <shobjidl.h>
#include <softpub.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <wintrust.h>
#include <algorithm>
#include <cwchar>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

DownloadThreadSlot g_DownloadThread = {nullptr, 0};

// A file that deletes itself on close unless kept: a failed transfer never
// leaves a partial file behind. It is made new under a name nothing holds:
// whatever lies there (a link someone planted) is neither followed nor
// overwritten.
HANDLE CreateDownloadFile(const wchar_t* file) {
    return CreateFileW(file, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool NameDownloadFile(const wchar_t* folder, wchar_t file[MAX_PATH]) {
    UINT start = GetTickCount() ^ GetCurrentThreadId();
    for (UINT i = 0; i < 256; ++i) {
        UINT unique = (start + i) & 0xFFFF;
        if (!unique || !GetTempFileNameW(folder, L"", unique, file)) continue;
        // Free for the file and for the folder it unpacks into.
        wchar_t unpacked[MAX_PATH];
        wcscpy_s(unpacked, file);
        if (wchar_t* dot = wcsrchr(unpacked, L'.')) *dot = 0;
        if (GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES && GetFileAttributesW(unpacked) == INVALID_FILE_ATTRIBUTES)
            return true;
    }
    file[0] = 0;
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

void CloseDownloadFile(HANDLE handle, bool keep) {
    if (handle == INVALID_HANDLE_VALUE) return;
    if (!keep) {
        FILE_DISPOSITION_INFO disposition = {TRUE};
        SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition));
    }
    CloseHandle(handle);
}

bool FolderIsEmpty(const wchar_t* folder) {
    wchar_t pattern[MAX_PATH];
    if (swprintf_s(pattern, L"%s\\*", folder) <= 0) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool empty = true;
    do {
        if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) empty = false;
    } while (empty && FindNextFileW(find, &data));
    FindClose(find);
    return empty;
}

namespace {

// {E88DCCE0-B7B3-11D1-A9F0-00AA0060FA31}
const CLSID kCompressedFolder = {0xE88DCCE0, 0xB7B3, 0x11D1, {0xA9, 0xF0, 0x00, 0xAA, 0x00, 0x60, 0xFA, 0x31}};
const wchar_t kRtlMarks[] = L"\x200F\x200F";
// "A data integrity checksum error occurred." (not in every SDK header).
constexpr DWORD kErrorDataChecksum = 323;

struct ZipDownloadState {
    HWND owner;
    int kind;
    wchar_t address[MAX_PATH];
    wchar_t targetFolder[MAX_PATH];
    wchar_t filter[MAX_PATH];
    bool replace;
};

struct MsiDownloadState {
    HWND owner;
    int kind;
    wchar_t address[MAX_PATH];
};

bool IsWinInetRange(DWORD error) { return error >= 12001 && error <= 12193; }

const wchar_t* ProductAgent(wchar_t buffer[64]) {
    if (LoadUiString(201, buffer, 64) > 0) return buffer;
    return kProductName;
}

HWND VisibleOwner(HWND owner) { return owner && IsWindowVisible(owner) ? owner : nullptr; }

// The host and path of an address: the text after "://" up to "/" or ":" and
// from the first "/" after the host; a port in the address is not used.
bool SplitAddress(const wchar_t* address, wchar_t host[MAX_PATH], wchar_t path[2084]) {
    const wchar_t* start = wcsstr(address, L"://");
    if (!start) return false;
    start += 3;
    size_t length = wcscspn(start, L"/:");
    if (!length || length >= MAX_PATH) return false;
    wcsncpy_s(host, MAX_PATH, start, length);
    const wchar_t* slash = wcschr(start, L'/');
    wcsncpy_s(path, 2084, slash ? slash : L"/", _TRUNCATE);
    return true;
}

// A WinHTTP session as the user's proxy settings ask.
HINTERNET OpenWinHttpSession(const wchar_t* address) {
    wchar_t agentBuffer[64];
    const wchar_t* agent = ProductAgent(agentBuffer);
    if (IsWindows81OrLater()) {
        HINTERNET session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0);
        if (session) return session;
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    HINTERNET session = nullptr;
    if (WinHttpGetIEProxyConfigForCurrentUser(&config)) {
        if (config.fAutoDetect || config.lpszAutoConfigUrl) {
            HINTERNET probe = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                          WINHTTP_NO_PROXY_BYPASS, 0);
            if (probe) {
                WINHTTP_AUTOPROXY_OPTIONS options = {};
                if (config.fAutoDetect) {
                    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
                    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
                }
                if (config.lpszAutoConfigUrl) {
                    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
                    options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
                }
                WINHTTP_PROXY_INFO proxy = {};
                BOOL found = WinHttpGetProxyForUrl(probe, address, &options, &proxy);
                if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
                    options.fAutoLogonIfChallenged = TRUE;
                    found = WinHttpGetProxyForUrl(probe, address, &options, &proxy);
                }
                if (found && proxy.lpszProxy)
                    session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.lpszProxy,
                                          proxy.lpszProxyBypass ? proxy.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
                if (proxy.lpszProxy) GlobalFree(proxy.lpszProxy);
                if (proxy.lpszProxyBypass) GlobalFree(proxy.lpszProxyBypass);
                WinHttpCloseHandle(probe);
            }
        }
        if (!session && config.lpszProxy)
            session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_NAMED_PROXY, config.lpszProxy,
                                  config.lpszProxyBypass ? config.lpszProxyBypass : WINHTTP_NO_PROXY_BYPASS, 0);
        if (config.lpszAutoConfigUrl) GlobalFree(config.lpszAutoConfigUrl);
        if (config.lpszProxy) GlobalFree(config.lpszProxy);
        if (config.lpszProxyBypass) GlobalFree(config.lpszProxyBypass);
    }
    if (!session)
        session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    return session;
}

void EnsureWinHttpTls12(HINTERNET session) {
    DWORD protocols = DefaultSecureProtocols();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\WinHttp", 0,
                      KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        DWORD type = 0;
        if (RegQueryValueExW(key, L"DefaultSecureProtocols", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD)
            protocols = value;
        RegCloseKey(key);
    }
    if (!(protocols & (0x800 | 0x2000))) {
        protocols |= 0x800;
        WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof(protocols));
    }
}

// One WinHTTP attempt; *redirect gets the final address when the answer was
// not 200.
DWORD WinHttpAttempt(HINTERNET session, const wchar_t* address, const wchar_t* file, wchar_t redirect[2084]) {
    redirect[0] = 0;
    wchar_t host[MAX_PATH];
    static thread_local wchar_t path[2084];
    if (!SplitAddress(address, host, path)) return ERROR_WINHTTP_INVALID_URL;
    bool secure = _wcsnicmp(address, L"https://", 8) == 0;
    HINTERNET connection =
        WinHttpConnect(session, host, secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT, 0);
    if (!connection) return GetLastError();
    DWORD error = 0;
    HINTERNET request = WinHttpOpenRequest(connection, L"GET", path, nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0);
    // A certificate the system does not trust is the answer: no retry with
    // its checks switched off.
    if (!request || !WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr))
        error = GetLastError();
    DWORD status = 0;
    if (!error) {
        DWORD size = sizeof(status);
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            error = GetLastError();
    }
    if (!error && status != 200) {
        DWORD size = 2084 * sizeof(wchar_t);
        if (!WinHttpQueryOption(request, WINHTTP_OPTION_URL, redirect, &size)) redirect[0] = 0;
        error = ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    }
    if (!error) {
        wchar_t lengthText[32];
        DWORD size = sizeof(lengthText);
        long long expected = -1;
        if (WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, lengthText, &size,
                                WINHTTP_NO_HEADER_INDEX))
            expected = _wtoi64(lengthText);
        HANDLE handle = CreateDownloadFile(file);
        if (handle == INVALID_HANDLE_VALUE) error = GetLastError();
        long long written = 0;
        void* buffer = nullptr;
        DWORD bufferSize = 0;
        while (!error) {
            if (g_QuitFlag) {
                error = ERROR_OPERATION_ABORTED;
                break;
            }
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request, &available)) {
                error = GetLastError();
                break;
            }
            if (!available) break;
            if (available > bufferSize) {
                void* grown = buffer ? HeapReAlloc(GetProcessHeap(), 0, buffer, available)
                                     : HeapAlloc(GetProcessHeap(), 0, available);
                if (!grown) {
                    error = ERROR_NOT_ENOUGH_MEMORY;
                    break;
                }
                buffer = grown;
                bufferSize = available;
            }
            DWORD read = 0;
            if (!WinHttpReadData(request, buffer, available, &read)) {
                error = GetLastError();
                break;
            }
            DWORD put = 0;
            if (read && (!WriteFile(handle, buffer, read, &put, nullptr) || put != read)) {
                error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
                break;
            }
            written += read;
            if (!read) break;
        }
        // A body that ends before its announced length is a broken transfer.
        if (!error && expected >= 0 && written < expected) error = ERROR_HANDLE_EOF;
        if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
        CloseDownloadFile(handle, !error);
    }
    if (request) WinHttpCloseHandle(request);
    WinHttpCloseHandle(connection);
    return error;
}

// Elevated, the program still unpacks in the user's own temp folder, which
// the user's other programs can write to: a folder or link planted there
// under the name of an unpack folder would have the program write, move and
// delete with administrator rights wherever it leads. So an elevated program
// unpacks only into a folder it has just made, holds it while it works in it,
// and never follows a link in it.
bool GuardsUnpacking() { return RunsElevated(); }

// A folder held open without delete sharing: while it is held nobody can
// rename it away or put a link in its place.
struct HeldFolder {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HeldFolder() = default;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;
    ~HeldFolder() { Release(); }
    void Release() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
};

// Holds the folder at its own path: a link there (or one followed on the way
// to it, which shows as another final path) is refused.
DWORD HoldFolder(const wchar_t* folder, HeldFolder* held) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    // With listing access: the system weighs a handle's sharing only when it
    // reads, writes or deletes, and one that only reads attributes would let
    // a rename through.
    if (DWORD code = OpenEntryItself(folder, FILE_LIST_DIRECTORY, &handle, &attributes)) return code;
    DWORD code = ERROR_SUCCESS;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        code = ERROR_DIRECTORY;
    else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsOwnEntryOfItsFolder(handle, folder))
        code = ERROR_CANT_RESOLVE_FILENAME;
    if (code != ERROR_SUCCESS) {
        CloseHandle(handle);
        return code;
    }
    held->Release();
    held->handle = handle;
    return ERROR_SUCCESS;
}

}  // namespace

// Elevated, the temp folder is held for the whole download: its name keeps
// leading to the folder checked here, so a file made in it by name is made
// there and nowhere else.
DWORD HeldTempFolder::Hold(const wchar_t* folder) {
    wcscpy_s(path_, folder);
    if (!GuardsUnpacking()) return 0;
    HeldFolder held;
    if (DWORD code = HoldFolder(folder, &held)) return code;
    handle_ = held.handle;
    held.handle = INVALID_HANDLE_VALUE;
    return 0;
}

void HeldTempFolder::ReleaseAndTidy() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    if (path_[0] && FolderIsEmpty(path_)) RemoveDirectoryW(path_);
    path_[0] = 0;
}

namespace {

// SYSTEM and the administrators may do anything with the folder and what it
// holds, the account what `userRights` says, and its owner (OWNER RIGHTS)
// what `ownerRights` says when given, in place of the owner's standing right
// to rewrite the list. Protected: nothing of the folder it is made in (a temp
// folder the account may change) is inherited.
DWORD MakeFolderRights(const wchar_t* userRights, const wchar_t* ownerRights, PSECURITY_DESCRIPTOR* rights) {
    *rights = nullptr;
    wchar_t user[520];
    if (!GetCurrentUserSidString(user)) return ERROR_INVALID_SID;
    wchar_t owner[64] = L"";
    if (ownerRights && swprintf_s(owner, L"(A;OICI;%s;;;S-1-3-4)", ownerRights) <= 0)
        return ERROR_INSUFFICIENT_BUFFER;
    wchar_t sddl[700];
    if (swprintf_s(sddl, L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;%s;;;%s)%s", userRights, user, owner) <= 0)
        return ERROR_INSUFFICIENT_BUFFER;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, rights, nullptr))
        return GetLastError();
    return ERROR_SUCCESS;
}

}  // namespace

DWORD MakePrivateFolderRights(PSECURITY_DESCRIPTOR* rights) {
    return MakeFolderRights(RunsElevated() ? L"0x1200a9" : L"FA", nullptr, rights);
}

DWORD MakeSealedFolderRights(bool accountRemoves, PSECURITY_DESCRIPTOR* rights) {
    // Read and run, for the account and for the owner alike: a folder an
    // unelevated process made is the account's own, and its owner could
    // otherwise give the account back every right (OWNER RIGHTS takes the
    // owner's standing right to rewrite the list). Where nobody else removes
    // the copy (the process is not elevated, so an administrator's clean-up
    // never learns of it), the account keeps DELETE on each entry, so that
    // the program can remove what it made. What the account's other programs
    // can then do, and why none of it reaches the installer:
    // - Delete or rename an entry: the program holds the folder above, the
    //   folder and the copy without delete sharing from before the seal
    //   until the installer has ended or the program quits, and a running
    //   program's file cannot be deleted.
    // - Rename an entry out into a folder of their own (once it is no longer
    //   held): it keeps this list there, so nothing is added to it or changed
    //   in it, and the place it leaves stays empty: nothing can be put in a
    //   sealed folder, by making or by renaming, without FILE_ADD_FILE or
    //   FILE_ADD_SUBDIRECTORY, which only SYSTEM and the administrators have.
    // - Once the installer has ended, or has ended this program: take the
    //   emptied folder above away and make one of their own under its name.
    //   The installer's start, with the DLLs it loads from its folder, is
    //   over by then, and this program no longer uses the path.
    // Nothing else: no FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, FILE_WRITE_DATA,
    // FILE_WRITE_ATTRIBUTES or FILE_WRITE_EA (and so no link or mount point
    // in an entry's place), no WRITE_DAC or WRITE_OWNER, and no
    // FILE_DELETE_CHILD: each entry grants its own DELETE, and that right
    // would reach entries whose list refuses it.
    return MakeFolderRights(accountRemoves ? L"0x1300a9" : L"0x1200a9", L"0x1200a9", rights);
}

DWORD SealEntry(HANDLE entry, bool accountRemoves) {
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (DWORD code = MakeSealedFolderRights(accountRemoves, &rights)) return code;
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    DWORD code = ERROR_SUCCESS;
    if (!GetSecurityDescriptorDacl(rights, &present, &list, &defaulted) || !present)
        code = ERROR_INVALID_SECURITY_DESCR;
    else
        code = SetSecurityInfo(entry, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                               nullptr, nullptr, list, nullptr);
    LocalFree(rights);
    return code;
}

namespace {

// Creates the folder with the private access list from its first moment:
// there is no time in which another program could add to it.
bool CreatePrivateDirectory(const wchar_t* folder) {
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (DWORD code = MakePrivateFolderRights(&rights)) {
        SetLastError(code);
        return false;
    }
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), rights, FALSE};
    BOOL made = CreateDirectoryW(folder, &attributes);
    DWORD code = made ? ERROR_SUCCESS : GetLastError();
    LocalFree(rights);
    SetLastError(code);
    return made != FALSE;
}

}  // namespace

DWORD PrivateFolder::Make(const wchar_t* parent) {
    Remove();
    if (!parent || !parent[0]) return ERROR_INVALID_PARAMETER;
    wchar_t folder[MAX_PATH];
    DWORD code = ERROR_FILE_EXISTS;
    // A name nobody can foresee, from the system's random source: one worked
    // out in advance (from the tick count, say) could be taken first, by a
    // folder of another program's own or a link, by anyone who may add to the
    // parent. Only a name nothing holds: what lies under a taken name is
    // never used.
    for (UINT i = 0; i < 16 && code == ERROR_FILE_EXISTS; ++i) {
        UINT32 name = 0;
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&name), sizeof(name),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return ERROR_GEN_FAILURE;
        if (swprintf_s(folder, L"%s\\tq%08X", parent, name) <= 0) return ERROR_FILENAME_EXCED_RANGE;
        code = CreatePrivateDirectory(folder) ? ERROR_SUCCESS : GetLastError();
        if (code == ERROR_ALREADY_EXISTS) code = ERROR_FILE_EXISTS;
    }
    if (code != ERROR_SUCCESS) return code;
    HeldFolder held;
    code = HoldFolder(folder, &held);
    if (code != ERROR_SUCCESS) {
        DeleteTree(folder);
        return code;
    }
    handle_ = held.handle;
    held.handle = INVALID_HANDLE_VALUE;
    wcscpy_s(path_, folder);
    return ERROR_SUCCESS;
}

void PrivateFolder::Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

void PrivateFolder::Remove() {
    Release();
    if (path_[0]) DeleteTree(path_);
    path_[0] = 0;
}

DWORD CopyHeldFile(HANDLE from, HANDLE to, DWORD maxBytes) {
    LARGE_INTEGER zero = {};
    if (!SetFilePointerEx(from, zero, nullptr, FILE_BEGIN) || !SetFilePointerEx(to, zero, nullptr, FILE_BEGIN))
        return GetLastError();
    const DWORD chunk = 1u << 16;
    void* buffer = HeapAlloc(GetProcessHeap(), 0, chunk);
    if (!buffer) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD result = ERROR_SUCCESS;
    for (DWORD total = 0;;) {
        DWORD read = 0, put = 0;
        if (!ReadFile(from, buffer, chunk, &read, nullptr)) {
            result = GetLastError();
            break;
        }
        if (!read) break;
        if (read > maxBytes - total) {
            result = ERROR_FILE_TOO_LARGE;
            break;
        }
        total += read;
        if (!WriteFile(to, buffer, read, &put, nullptr) || put != read) {
            result = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
            break;
        }
    }
    HeapFree(GetProcessHeap(), 0, buffer);
    if (result == ERROR_SUCCESS && !SetEndOfFile(to)) result = GetLastError();
    return result;
}

namespace {

// The folder an unpacked tree goes in. Unguarded an existing folder is fine;
// guarded only a folder made now, held until the caller is done with it.
// Guarded, the entries the unpack made (full paths): only these are moved
// on, whatever else another program adds meanwhile.
thread_local std::vector<std::wstring>* t_MadeEntries = nullptr;

void NoteMade(const wchar_t* path) {
    if (t_MadeEntries) t_MadeEntries->emplace_back(path);
}

bool WasMade(const wchar_t* path) {
    if (!t_MadeEntries) return false;
    for (const std::wstring& made : *t_MadeEntries)
        if (CompareStringOrdinal(made.c_str(), -1, path, -1, TRUE) == CSTR_EQUAL) return true;
    return false;
}

HRESULT MakeUnpackFolder(const wchar_t* folder, HeldFolder* held) {
    bool guarded = GuardsUnpacking();
    // Guarded, with an access list of its own: the temp folder's, which it
    // would inherit, lets every program of the account add files.
    if (!(guarded ? CreatePrivateDirectory(folder) : CreateDirectoryW(folder, nullptr))) {
        DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS || guarded) return HRESULT_FROM_WIN32(code);
    }
    if (!guarded) return S_OK;
    DWORD code = HoldFolder(folder, held);
    if (code == ERROR_SUCCESS) NoteMade(folder);
    return code == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(code);
}

HRESULT ExtractZipInto(const wchar_t* zipFile, const wchar_t* folder, const wchar_t* filter);

void SetTaskbarProgress(TBPFLAG state) {
    HWND main = g_MainWindow;
    if (!main || !(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW)) return;
    ITaskbarList3* taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&taskbar)))) return;
    if (SUCCEEDED(taskbar->HrInit())) taskbar->SetProgressState(main, state);
    taskbar->Release();
}

void ReportFailure(HWND owner, DWORD error) {
    if (!error || g_QuitFlag) return;
    ShowErrorMessage(VisibleOwner(owner), error >= 12001 && error <= 12192 ? L"wininet.dll" : nullptr, error);
}

void PostStatus(HWND owner, int kind, DWORD status) {
    MarkDownloadStatusReported();
    // To the main window, which lives as long as the program: a settings
    // page may be destroyed before it reads its queue, and the status that
    // frees the slot would go with it.
    HWND target = g_MainWindow;
    if (!target) target = VisibleOwner(owner);
    if (target) PostMessageW(target, WM_DOWNLOAD_STATUS, static_cast<WPARAM>(kind), static_cast<LPARAM>(status));
}

// The SHA-256 a zip of this kind must have; null when it is data and carries
// no pin.
const uint8_t* PinnedDigest(int kind) {
    if (kind == 258) return g_DownloadSources->voskZipSha256x64;
    if (kind == 257) return g_DownloadSources->voskZipSha256x86;
    return nullptr;
}

DWORD CheckPinnedDigest(const wchar_t* file, const uint8_t* pinned) {
    static const uint8_t kUnset[32] = {};
    // No pin for a library release: nothing is trusted.
    if (memcmp(pinned, kUnset, 32) == 0) return kErrorDataChecksum;
    uint8_t digest[32];
    if (DWORD error = ComputeFileSha256(file, digest)) return error;
    return memcmp(digest, pinned, 32) == 0 ? 0 : kErrorDataChecksum;
}

}  // namespace

DWORD HresultToError(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return HRESULT_CODE(hr);
    return static_cast<DWORD>(hr);
}

namespace {

// The entry is what its name says: no link, and none followed.
bool IsEntryItself(const wchar_t* path, DWORD listedAttributes) {
    if (listedAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    if (OpenEntryItself(path, 0, &handle, &attributes)) return false;
    bool itself = !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsOwnEntryOfItsFolder(handle, path);
    CloseHandle(handle);
    return itself;
}

// Copies a file that is itself (no link in its place, none followed) into a
// new file made under the target name without following a link there;
// nothing is left of the new file when the copy fails.
DWORD CopyFileItself(const wchar_t* source, const wchar_t* target) {
    HANDLE in = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    if (DWORD code = OpenEntryItself(source, GENERIC_READ, &in, &attributes)) return code;
    DWORD result = 0;
    FILETIME written = {};
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) || !IsOwnEntryOfItsFolder(in, source))
        result = ERROR_CANT_RESOLVE_FILENAME;
    else if (!GetFileTime(in, nullptr, nullptr, &written))
        result = GetLastError();
    HANDLE out = result ? INVALID_HANDLE_VALUE : CreateDownloadFile(target);
    if (!result && out == INVALID_HANDLE_VALUE) result = GetLastError();
    const DWORD chunk = 1u << 20;
    void* buffer = result ? nullptr : HeapAlloc(GetProcessHeap(), 0, chunk);
    if (!result && !buffer) result = ERROR_NOT_ENOUGH_MEMORY;
    while (!result) {
        if (g_QuitFlag) {
            result = ERROR_OPERATION_ABORTED;
            break;
        }
        DWORD read = 0, put = 0;
        if (!ReadFile(in, buffer, chunk, &read, nullptr)) {
            result = GetLastError();
        } else if (!read) {
            break;
        } else if (!WriteFile(out, buffer, read, &put, nullptr) || put != read) {
            result = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
        }
    }
    if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
    if (!result) SetFileTime(out, nullptr, nullptr, &written);
    CloseDownloadFile(out, result == 0);
    CloseHandle(in);
    return result;
}

// Copies a folder that cannot be moved (it lies on another volume) into a
// new folder, entry by entry. Guarded, a link in it is neither followed nor
// copied, and both sides are held while they are copied: the folder made
// here (in the user's own target folder) and the one copied from (in the
// user's temp folder) keep leading where they were checked, so a link swapped
// in for either cannot send a write or a read elsewhere; each file is read
// and written through handles of its own.
DWORD CopyFolderTree(const wchar_t* from, const wchar_t* to, bool guarded, int depth) {
    if (depth > 64) return ERROR_FILENAME_EXCED_RANGE;
    if (!CreateDirectoryW(to, nullptr)) return GetLastError();
    HeldFolder heldTo, heldFrom;
    if (guarded) {
        if (DWORD code = HoldFolder(to, &heldTo)) return code;
        if (DWORD code = HoldFolder(from, &heldFrom)) return code;
    }
    wchar_t pattern[MAX_PATH];
    if (!JoinPath(pattern, from, L"*")) return ERROR_FILENAME_EXCED_RANGE;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD result = 0;
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        wchar_t source[MAX_PATH], target[MAX_PATH];
        if (!JoinPath(source, from, data.cFileName) || !JoinPath(target, to, data.cFileName)) {
            result = ERROR_FILENAME_EXCED_RANGE;
        } else if (guarded && (!IsEntryItself(source, data.dwFileAttributes) || !WasMade(source))) {
            result = ERROR_CANT_RESOLVE_FILENAME;
        } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            result = CopyFolderTree(source, target, guarded, depth + 1);
        } else if (guarded) {
            result = CopyFileItself(source, target);
        } else if (!CopyFileW(source, target, TRUE)) {
            result = GetLastError();
        }
    } while (!result && FindNextFileW(find, &data));
    FindClose(find);
    return result;
}

// A folder (a language model) into the target folder, where an older one of
// the same name may lie: it arrives whole beside the target under a name the
// speech code does not read, moved on the same volume and copied from
// another one, and only then takes the place of the old one.
DWORD MoveFolderInto(const wchar_t* from, const wchar_t* to, bool guarded) {
    const wchar_t* name = wcsrchr(to, L'\\');
    if (!name) return ERROR_INVALID_NAME;
    size_t folderLength = static_cast<size_t>(name - to);
    wchar_t staging[MAX_PATH], old[MAX_PATH];
    // A name that does not fit is refused, never cut.
    const int length = static_cast<int>(folderLength);
    if (_snwprintf_s(staging, MAX_PATH, _TRUNCATE, L"%.*s\\~%s.part", length, to, name + 1) < 0 ||
        _snwprintf_s(old, MAX_PATH, _TRUNCATE, L"%.*s\\~%s.old", length, to, name + 1) < 0)
        return ERROR_FILENAME_EXCED_RANGE;
    DeleteTree(staging);
    // Guarded, always a copy: files made new in the target take its rights,
    // while a moved file keeps those of the temp folder, which the account's
    // other programs may change.
    DWORD code = guarded ? ERROR_NOT_SAME_DEVICE : (MoveFileExW(from, staging, 0) ? 0 : GetLastError());
    if (code == ERROR_NOT_SAME_DEVICE) code = CopyFolderTree(from, staging, guarded, 0);
    if (code) {
        DeleteTree(staging);
        return code;
    }
    bool replaced = false;
    if (GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) {
        DeleteTree(old);
        if (!MoveFileExW(to, old, 0)) {
            code = GetLastError();
            DeleteTree(staging);
            return code;
        }
        replaced = true;
    }
    if (!MoveFileExW(staging, to, 0)) {
        code = GetLastError();
        if (replaced) MoveFileExW(old, to, 0);
        DeleteTree(staging);
        return code;
    }
    if (replaced) DeleteTree(old);
    return 0;
}

// Guarded, the target is held, at its own path with no link on the way,
// and one only the administrators may change: what lands there is code or
// data the elevated program will use.
DWORD HoldTrustedTarget(const wchar_t* target, HeldFolder* held) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    if (DWORD code = OpenEntryItself(target, FILE_LIST_DIRECTORY | READ_CONTROL, &handle, &attributes)) return code;
    DWORD code = ERROR_SUCCESS;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        code = ERROR_DIRECTORY;
    else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsAtExpectedPath(handle, target))
        code = ERROR_CANT_RESOLVE_FILENAME;
    else if (!g_IsPlaceTrustedWhenElevated(handle))
        code = ERROR_ACCESS_DENIED;
    if (code != ERROR_SUCCESS) {
        CloseHandle(handle);
        return code;
    }
    held->Release();
    held->handle = handle;
    return ERROR_SUCCESS;
}

// A file copied (not moved) into the held target: made new beside its place,
// so that it takes the target's rights, then put in the place of any older
// one of the name.
DWORD CopyFileInto(const wchar_t* from, const wchar_t* to) {
    const wchar_t* name = wcsrchr(to, L'\\');
    if (!name) return ERROR_INVALID_NAME;
    wchar_t staging[MAX_PATH];
    if (_snwprintf_s(staging, MAX_PATH, _TRUNCATE, L"%.*s\\~%s.part", static_cast<int>(name - to), to, name + 1) < 0)
        return ERROR_FILENAME_EXCED_RANGE;
    DeleteTree(staging);
    DWORD code = CopyFileItself(from, staging);
    if (!code && !MoveFileExW(staging, to, MOVEFILE_REPLACE_EXISTING)) code = GetLastError();
    if (code) DeleteTree(staging);
    return code;
}

// Moves every entry that the source pattern matches into the target folder;
// the first failure is kept while the rest still move.
DWORD MoveUnpacked(const wchar_t* unpacked, const wchar_t* filter, const wchar_t* target) {
    wchar_t pattern[MAX_PATH];
    if (!JoinPath(pattern, unpacked, filter && filter[0] ? filter : L"*"))
        return ERROR_FILENAME_EXCED_RANGE;
    wchar_t source[MAX_PATH];
    wcscpy_s(source, pattern);
    *wcsrchr(source, L'\\') = 0;
    // Guarded, the entries are taken only from the folder itself, held, and
    // a link among them is never moved (nor, across volumes, copied from).
    bool guarded = GuardsUnpacking();
    HeldFolder held, heldTarget;
    if (guarded) {
        if (DWORD code = HoldFolder(source, &held)) return code;
        if (DWORD code = HoldTrustedTarget(target, &heldTarget)) return code;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND;
    DWORD result = 0;
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        wchar_t from[MAX_PATH];
        wchar_t to[MAX_PATH];
        if (!JoinPath(from, source, data.cFileName) || !JoinPath(to, target, data.cFileName)) {
            result = ERROR_FILENAME_EXCED_RANGE;
            continue;
        }
        // Guarded, only what the unpack made: anything else in the unpack
        // folder was put there by someone else.
        if (guarded && (!IsEntryItself(from, data.dwFileAttributes) || !WasMade(from))) {
            result = ERROR_CANT_RESOLVE_FILENAME;
            continue;
        }
        // A folder is neither moved across volumes nor onto an existing one
        // by the system: it goes its own way.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (DWORD code = MoveFolderInto(from, to, guarded)) result = code;
        } else if (guarded) {
            if (DWORD code = CopyFileInto(from, to)) result = code;
        } else if (!MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING)) {
            result = GetLastError();
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return result;
}

DWORD WINAPI ZipDownloadThread(void* argument) {
    auto* state = static_cast<ZipDownloadState*>(argument);
    SetTaskbarProgress(TBPF_INDETERMINATE);
    EnableUpdateProgress(true);
    DWORD result = 0;
    wchar_t temp[MAX_PATH];
    wchar_t file[MAX_PATH] = L"";
    wchar_t unpacked[MAX_PATH] = L"";
    HeldTempFolder heldTemp;
    if (!GetTempFolder(temp, true)) {
        result = GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    } else if ((result = heldTemp.Hold(temp)) != 0) {
    } else if (!NameDownloadFile(temp, file)) {
        result = GetLastError();
        file[0] = 0;
    } else {
        wcscpy_s(unpacked, file);
        if (wchar_t* dot = wcsrchr(unpacked, L'.')) *dot = 0;
        result = DownloadFileWinHttp(state->address, file, true);
        // Program code is unpacked only from the release it was pinned to.
        if (!result)
            if (const uint8_t* pinned = PinnedDigest(state->kind)) result = CheckPinnedDigest(file, pinned);
        HeldFolder held;
        std::vector<std::wstring> made;
        t_MadeEntries = GuardsUnpacking() ? &made : nullptr;
        if (!result) {
            HRESULT hr = MakeUnpackFolder(unpacked, &held);
            if (SUCCEEDED(hr)) hr = ExtractZipInto(file, unpacked, state->filter[0] ? state->filter : nullptr);
            if (FAILED(hr)) result = HresultToError(hr);
        }
        if (!result) result = MoveUnpacked(unpacked, state->filter, state->targetFolder);
        t_MadeEntries = nullptr;
        DeleteTree(file);
        // Removed through handles of its own, which the hold would refuse.
        held.Release();
        DeleteTree(unpacked);
    }
    heldTemp.ReleaseAndTidy();
    SetTaskbarProgress(TBPF_NOPROGRESS);
    EnableUpdateProgress(false);
    ReportFailure(state->owner, result);
    PostStatus(state->owner, state->kind, result);
    delete state;
    return 0;
}

DWORD WINAPI MsiDownloadThread(void* argument) {
    auto* state = static_cast<MsiDownloadState*>(argument);
    SetTaskbarProgress(TBPF_INDETERMINATE);
    EnableUpdateProgress(true);
    DWORD error = 0;
    DWORD exitCode = 0;
    bool installerRan = false;
    wchar_t temp[MAX_PATH];
    wchar_t file[MAX_PATH] = L"";
    HeldTempFolder heldTemp;
    if (!GetTempFolder(temp, true)) {
        error = GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    } else if ((error = heldTemp.Hold(temp)) != 0) {
    } else if (!NameDownloadFile(temp, file)) {
        error = GetLastError();
    } else {
        error = DownloadFileWinHttp(state->address, file, true);
        // Only the vendor's signed installer reaches msiexec. The temp folder
        // is the user's, even for an elevated run: the file is held, so that
        // nobody can change or replace it, from the check until msiexec ends.
        HANDLE held = INVALID_HANDLE_VALUE;
        if (!error) held = HoldProgramFile(file, &error);
        if (!error) error = VerifyInstallerSigner(file, g_DownloadSources, held);
        if (!error && g_QuitFlag) error = ERROR_OPERATION_ABORTED;
        if (!error && !StillHeldAt(held, file)) error = static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED);
        if (!error) {
            wchar_t system[MAX_PATH];
            UINT length = GetSystemDirectoryW(system, MAX_PATH);
            wchar_t program[MAX_PATH];
            static thread_local wchar_t commandLine[1024];
            if (!length || length >= MAX_PATH || swprintf_s(program, L"%s\\msiexec.exe", system) <= 0 ||
                swprintf_s(commandLine, L"\"%s\" /i \"%s\" /qr", program, file) <= 0) {
                error = ERROR_FILENAME_EXCED_RANGE;
            } else {
                STARTUPINFOW startup = {};
                startup.cb = sizeof(startup);
                PROCESS_INFORMATION process = {};
                if (!CreateProcessW(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, temp, &startup,
                                    &process)) {
                    error = GetLastError();
                } else {
                    CloseHandle(process.hThread);
                    DWORD wait = WAIT_TIMEOUT;
                    while (!g_QuitFlag && (wait = WaitForSingleObject(process.hProcess, 1000)) == WAIT_TIMEOUT) {
                    }
                    if (wait == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &exitCode)) {
                        installerRan = true;
                    } else {
                        error = wait == WAIT_TIMEOUT ? ERROR_OPERATION_ABORTED
                                                     : (GetLastError() ? GetLastError() : ERROR_OPERATION_ABORTED);
                    }
                    CloseHandle(process.hProcess);
                }
            }
        }
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        DeleteTree(file);
    }
    heldTemp.ReleaseAndTidy();
    SetTaskbarProgress(TBPF_NOPROGRESS);
    EnableUpdateProgress(false);
    ReportFailure(state->owner, error);
    PostStatus(state->owner, state->kind, installerRan ? exitCode : error);
    delete state;
    return 0;
}

}  // namespace

void (*g_DownloadThreadCreated)(HANDLE thread) = nullptr;

namespace {

// The slot is claimed on the UI thread and, for the daily check, on the
// supervisor thread: the test for a free slot and the store of the new thread
// are one step under this lock, as are the join and the clearing of the temp
// folder.
SRWLOCK g_DownloadSlotLock = SRWLOCK_INIT;
// The slot's thread once it has reported its status (it ends right after).
DWORD g_DownloadThreadReported = 0;
// The temp folder is being emptied (outside the lock: the UI thread asks for
// the slot, and a large folder takes a while). No download starts meanwhile.
bool g_TempFolderEmptying = false;

class DownloadSlotLock {
public:
    DownloadSlotLock() { AcquireSRWLockExclusive(&g_DownloadSlotLock); }
    ~DownloadSlotLock() { ReleaseSRWLockExclusive(&g_DownloadSlotLock); }
    DownloadSlotLock(const DownloadSlotLock&) = delete;
    DownloadSlotLock& operator=(const DownloadSlotLock&) = delete;
};

// Takes the slot's thread out of the slot (under the lock) when it may be
// joined; the caller waits for it and closes it.
HANDLE TakeDownloadThread(bool onlyFinished) {
    HANDLE thread = g_DownloadThread.handle;
    if (!thread || g_DownloadThread.id == GetCurrentThreadId()) return nullptr;
    if (onlyFinished && g_DownloadThreadReported != g_DownloadThread.id &&
        WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
        return nullptr;
    g_DownloadThread = {nullptr, 0};
    g_DownloadThreadReported = 0;
    return thread;
}

void WaitAndClose(HANDLE thread) {
    if (!thread) return;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}

}  // namespace

void MarkDownloadStatusReported() {
    DownloadSlotLock lock;
    if (g_DownloadThread.handle && g_DownloadThread.id == GetCurrentThreadId())
        g_DownloadThreadReported = g_DownloadThread.id;
}

namespace {

// Under the slot lock.
bool SlotThreadRuns() {
    return g_DownloadThread.handle && WaitForSingleObject(g_DownloadThread.handle, 0) != WAIT_OBJECT_0;
}

}  // namespace

bool DownloadSlotBusy() {
    DownloadSlotLock lock;
    return g_TempFolderEmptying || SlotThreadRuns();
}

bool StartDownloadThread(LPTHREAD_START_ROUTINE routine, void* state) {
    HANDLE ended = nullptr;
    {
        DownloadSlotLock lock;
        if (g_TempFolderEmptying) {
            SetLastError(ERROR_BUSY);
            return false;
        }
        if (g_DownloadThread.handle) {
            // A thread that has ended but was never joined (its status went
            // to a window that is gone) no longer holds the slot.
            if (SlotThreadRuns()) {
                SetLastError(ERROR_BUSY);
                return false;
            }
            ended = TakeDownloadThread(false);
        }
        DWORD id = 0;
        // Made suspended and stored before it runs: a thread that fails at
        // once posts its status, and the handler joins the thread it finds in
        // g_DownloadThread. Were the store later, the handler would find none
        // and the finished thread would block every later download.
        HANDLE thread = CreateThread(nullptr, 0, routine, state, CREATE_SUSPENDED, &id);
        if (thread) {
            if (g_DownloadThreadCreated) g_DownloadThreadCreated(thread);
            g_DownloadThread = {thread, id};
            g_DownloadThreadReported = 0;
            if (ResumeThread(thread) == static_cast<DWORD>(-1)) {
                // It never ran: its state stays the caller's.
                TerminateThread(thread, 0);
                CloseHandle(thread);
                g_DownloadThread = {nullptr, 0};
                thread = nullptr;
            }
        }
        WaitAndClose(ended);
        if (!thread) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

DWORD DownloadFileWinHttp(const wchar_t* address, const wchar_t* file, bool followHashRedirect) {
    if (!address || !address[0] || !file || !file[0]) return ERROR_BAD_ARGUMENTS;
    HINTERNET session = OpenWinHttpSession(address);
    if (!session) {
        DWORD error = GetLastError();
        return IsWinInetRange(error) ? DownloadFileWinInet(address, file) : error;
    }
    EnsureWinHttpTls12(session);
    static thread_local wchar_t current[2084];
    static thread_local wchar_t redirect[2084];
    wcsncpy_s(current, address, _TRUNCATE);
    bool follow = followHashRedirect;
    DWORD error = 0;
    for (;;) {
        error = WinHttpAttempt(session, current, file, redirect);
        size_t length = wcslen(redirect);
        if (error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE && follow && length && redirect[length - 1] == L'#') {
            redirect[length - 1] = 0;
            wcscpy_s(current, redirect);
            follow = false;
            continue;
        }
        break;
    }
    WinHttpCloseHandle(session);
    if (IsWinInetRange(error)) return DownloadFileWinInet(address, file);
    return error;
}

bool IsPlainEntryName(const wchar_t* name) {
    if (!name || !name[0]) return false;
    if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) return false;
    // A separator, a drive colon or a stream colon would put the entry
    // somewhere other than inside its own folder.
    if (wcspbrk(name, L"\\/:")) return false;
    for (const wchar_t* c = name; *c; ++c)
        if (*c < 32 || wcschr(L"<>\"|?*", *c)) return false;
    return true;
}

namespace {

HRESULT CopyStorageElements(IStorage* storage, const wchar_t* folder, const wchar_t* filter);

}  // namespace

HRESULT CopyStorageTree(IStorage* storage, const wchar_t* folder, const wchar_t* filter) {
    if (!storage || !folder) return E_INVALIDARG;
    HeldFolder held;
    HRESULT hr = MakeUnpackFolder(folder, &held);
    if (FAILED(hr)) return hr;
    return CopyStorageElements(storage, folder, filter);
}

namespace {

// The elements of the storage into the folder, which exists (and, guarded,
// is held).
HRESULT CopyStorageElements(IStorage* storage, const wchar_t* folder, const wchar_t* filter) {
    wchar_t spec[MAX_PATH] = L"";
    if (filter && filter[0] && swprintf_s(spec, L"%s%s", filter[0] == L'*' ? L"" : L"*", filter) <= 0)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    IEnumSTATSTG* elements = nullptr;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, &elements);
    if (FAILED(hr)) return hr;
    STATSTG element = {};
    ULONG fetched = 0;
    while (SUCCEEDED(hr) && elements->Next(1, &element, &fetched) == S_OK && fetched) {
        wchar_t path[MAX_PATH];
        if (!IsPlainEntryName(element.pwcsName)) {
            hr = HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
        } else if (!JoinPath(path, folder, element.pwcsName)) {
            hr = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        } else if (element.type == STGTY_STORAGE) {
            IStorage* child = nullptr;
            hr = storage->OpenStorage(element.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &child);
            if (SUCCEEDED(hr)) {
                hr = CopyStorageTree(child, path, filter);
                child->Release();
            }
        } else if (element.type == STGTY_STREAM && (!spec[0] || PathMatchSpecW(path, spec)) &&
                   !element.cbSize.HighPart) {
            IStream* stream = nullptr;
            hr = storage->OpenStream(element.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
            if (SUCCEEDED(hr)) {
                // Guarded, only a new file, never one through a link in its place.
                HANDLE file = GuardsUnpacking()
                                  ? CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)
                                  : CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                                FILE_ATTRIBUTE_NORMAL, nullptr);
                if (file == INVALID_HANDLE_VALUE) hr = HRESULT_FROM_WIN32(GetLastError());
                else NoteMade(path);
                ULONG size = element.cbSize.LowPart;
                ULONG chunk = size < (1u << 20) ? size : (1u << 20);
                void* buffer = chunk ? HeapAlloc(GetProcessHeap(), 0, chunk) : nullptr;
                if (SUCCEEDED(hr) && chunk && !buffer) hr = E_OUTOFMEMORY;
                for (ULONG done = 0; SUCCEEDED(hr) && done < size;) {
                    if (g_QuitFlag) {
                        hr = HRESULT_FROM_WIN32(ERROR_OPERATION_ABORTED);
                        break;
                    }
                    ULONG want = size - done < chunk ? size - done : chunk;
                    ULONG read = 0;
                    hr = stream->Read(buffer, want, &read);
                    if (FAILED(hr)) break;
                    if (!read) {
                        hr = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
                        break;
                    }
                    DWORD put = 0;
                    if (!WriteFile(file, buffer, read, &put, nullptr) || put != read) {
                        hr = HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
                        break;
                    }
                    done += read;
                }
                if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
                if (file != INVALID_HANDLE_VALUE) {
                    if (SUCCEEDED(hr) && (element.mtime.dwLowDateTime || element.mtime.dwHighDateTime))
                        SetFileTime(file, &element.mtime, nullptr, nullptr);
                    CloseDownloadFile(file, SUCCEEDED(hr));
                }
                stream->Release();
            }
        }
        CoTaskMemFree(element.pwcsName);
        element.pwcsName = nullptr;
    }
    elements->Release();
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT OpenZipStorage(const wchar_t* zipFile, IStorage** out) {
    *out = nullptr;
    if (!zipFile) return E_INVALIDARG;
    IStorage* storage = nullptr;
    HRESULT hr = CoCreateInstance(kCompressedFolder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&storage));
    if (FAILED(hr)) return hr;
    IPersistFolder* persistFolder = nullptr;
    if (SUCCEEDED(storage->QueryInterface(IID_PPV_ARGS(&persistFolder)))) {
        PIDLIST_ABSOLUTE items = ILCreateFromPathW(zipFile);
        hr = items ? persistFolder->Initialize(items) : E_FAIL;
        if (items) ILFree(items);
        persistFolder->Release();
    } else {
        IPersistFile* persistFile = nullptr;
        hr = storage->QueryInterface(IID_PPV_ARGS(&persistFile));
        if (SUCCEEDED(hr)) {
            hr = persistFile->Load(zipFile, STGM_READ);
            persistFile->Release();
        }
    }
    if (FAILED(hr)) {
        storage->Release();
        return hr;
    }
    *out = storage;
    return S_OK;
}

namespace {

// Unpacks into a folder already made (and, guarded, held) by the caller.
HRESULT ExtractZipInto(const wchar_t* zipFile, const wchar_t* folder, const wchar_t* filter) {
    IStorage* storage = nullptr;
    HRESULT hr = OpenZipStorage(zipFile, &storage);
    if (SUCCEEDED(hr)) {
        hr = CopyStorageElements(storage, folder, filter);
        storage->Release();
    }
    return hr;
}

}  // namespace

HRESULT ExtractZip(const wchar_t* zipFile, const wchar_t* filter) {
    if (!zipFile) return E_INVALIDARG;
    wchar_t folder[MAX_PATH];
    wcscpy_s(folder, zipFile);
    wchar_t* dot = wcsrchr(folder, L'.');
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (dot && (!slash || dot > slash)) *dot = 0;
    HeldFolder held;
    HRESULT hr = MakeUnpackFolder(folder, &held);
    if (SUCCEEDED(hr)) hr = ExtractZipInto(zipFile, folder, filter);
    return hr;
}

DWORD VerifyInstallerSigner(const wchar_t* file, const DownloadSources* sources, HANDLE held) {
    WINTRUST_FILE_INFO fileInfo = {};
    fileInfo.cbStruct = sizeof(fileInfo);
    fileInfo.pcwszFilePath = file;
    fileInfo.hFile = held != INVALID_HANDLE_VALUE ? held : nullptr;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    DWORD error = static_cast<DWORD>(status);
    if (!status) {
        // A valid signature only says who signed: it must be the vendor, under
        // one of its roots.
        error = static_cast<DWORD>(TRUST_E_SUBJECT_NOT_TRUSTED);
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (signer && signer->csCertChain && signer->pasCertChain) {
            PCCERT_CONTEXT leaf = signer->pasCertChain[0].pCert;
            PCCERT_CONTEXT root = signer->pasCertChain[signer->csCertChain - 1].pCert;
            wchar_t name[MAX_PATH] = L"";
            if (leaf) CertGetNameStringW(leaf, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, MAX_PATH);
            BYTE thumbprint[20] = {};
            DWORD size = sizeof(thumbprint);
            bool rootKnown = false;
            if (root && CertGetCertificateContextProperty(root, CERT_SHA1_HASH_PROP_ID, thumbprint, &size) &&
                size == 20)
                for (int i = 0; i < sources->msiRootThumbprintCount && !rootKnown; ++i)
                    rootKnown = memcmp(sources->msiRootThumbprints[i], thumbprint, 20) == 0;
            if (rootKnown && sources->msiSignerName && wcscmp(name, sources->msiSignerName) == 0) error = 0;
        }
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return error;
}

// ---------------------------------------------------------------------------

bool StartZipDownload(void*, int kind, const wchar_t* address, const wchar_t* targetFolder, const wchar_t* filter) {
    if (!address || !address[0] || !targetFolder || !targetFolder[0]) return false;
    auto* state = new (std::nothrow) ZipDownloadState{};
    if (!state) return false;
    state->owner = g_MainWindow;
    state->kind = kind;
    state->replace = true;
    if (wcsncpy_s(state->address, address, _TRUNCATE) != 0 || wcsncpy_s(state->targetFolder, targetFolder, _TRUNCATE) != 0 ||
        (filter && wcsncpy_s(state->filter, filter, _TRUNCATE) != 0) || !StartDownloadThread(ZipDownloadThread, state)) {
        delete state;
        return false;
    }
    return true;
}

bool StartMsiDownload(void*, int kind, const wchar_t* address) {
    if (!address || !address[0]) return false;
    auto* state = new (std::nothrow) MsiDownloadState{};
    if (!state) return false;
    state->owner = g_MainWindow;
    state->kind = kind;
    if (wcsncpy_s(state->address, address, _TRUNCATE) != 0 || !StartDownloadThread(MsiDownloadThread, state)) {
        delete state;
        return false;
    }
    return true;
}

void JoinDownloadThread() {
    HANDLE thread = nullptr;
    {
        DownloadSlotLock lock;
        thread = TakeDownloadThread(false);
    }
    WaitAndClose(thread);
}

void JoinReportedDownloadThread() {
    HANDLE thread = nullptr;
    {
        DownloadSlotLock lock;
        // A status whose thread a starter has already joined finds a newer
        // download in the slot, which is left to its own status.
        thread = TakeDownloadThread(true);
    }
    WaitAndClose(thread);
}

namespace {

bool TempFolderPath(wchar_t folder[MAX_PATH]) {
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length && length < MAX_PATH) {
        if (swprintf_s(folder, MAX_PATH, L"%s%s", temp, kProductName) <= 0) return false;
    } else {
        wchar_t settings[MAX_PATH];
        if (!GetSettingsFilePath(g_InstanceMode != INSTANCE_NORMAL, -1, false, settings)) return false;
        wchar_t* slash = wcsrchr(settings, L'\\');
        if (!slash) return false;
        slash[1] = 0;
        if (swprintf_s(folder, MAX_PATH, L"%sTemp", settings) <= 0) return false;
    }
    return true;
}

// The settings writers keep their working copies in the folder: none is
// within a save while an entry of it goes, and a save waits for one entry at
// most, never for a whole installer's folder.
thread_local std::optional<IniWritersHeld> t_WritersHeld;
void HoldWritersForEntry(bool held) {
    if (held) t_WritersHeld.emplace();
    else t_WritersHeld.reset();
}

bool EmptyTempFolder() {
    wchar_t folder[MAX_PATH];
    if (!TempFolderPath(folder)) return false;
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (wcslen(folder) >= MAX_PATH - 1) return false;
    return RemoveTree(folder, HoldWritersForEntry) == ERROR_SUCCESS;
}

}  // namespace

bool DeleteTempFolder() {
    // No download may start while the folder is emptied: the slot is taken
    // for the clean-up under the lock, and the files go outside it.
    {
        DownloadSlotLock lock;
        if (g_DownloadThread.handle || g_TempFolderEmptying || g_EdgeVoice[0]) return false;
        g_TempFolderEmptying = true;
    }
    const bool emptied = EmptyTempFolder();
    DownloadSlotLock lock;
    g_TempFolderEmptying = false;
    return emptied;
}

namespace {

bool TempFolderGone() {
    wchar_t folder[MAX_PATH];
    return TempFolderPath(folder) && GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES;
}

// What the start's clean-up could not remove, by full path. Later passes
// remove only these: what came into the folder since is the work of whoever
// put it there.
struct TempLeftovers {
    int count;
    wchar_t paths[16][MAX_PATH];
};

bool CollectTempLeftovers(TempLeftovers* left) {
    left->count = 0;
    wchar_t folder[MAX_PATH], pattern[MAX_PATH];
    if (!TempFolderPath(folder) || swprintf_s(pattern, L"%s\\*", folder) <= 0) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        if (!wcscmp(data.cFileName, L".") || !wcscmp(data.cFileName, L"..")) continue;
        if (left->count == 16) break;
        if (swprintf_s(left->paths[left->count], MAX_PATH, L"%s\\%s", folder, data.cFileName) > 0) ++left->count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return left->count > 0;
}

// Takes the download slot as DeleteTempFolder does; true once every leftover
// is gone (and the folder with them, when nothing else came meanwhile).
bool RemoveTempLeftovers(TempLeftovers* left) {
    {
        DownloadSlotLock lock;
        if (g_DownloadThread.handle || g_TempFolderEmptying || g_EdgeVoice[0]) return false;
        g_TempFolderEmptying = true;
    }
    int kept = 0;
    for (int i = 0; i < left->count; ++i) {
        const bool gone = GetFileAttributesW(left->paths[i]) == INVALID_FILE_ATTRIBUTES ||
                          RemoveTree(left->paths[i], HoldWritersForEntry) == ERROR_SUCCESS;
        if (gone) continue;
        if (kept != i) wcscpy_s(left->paths[kept], MAX_PATH, left->paths[i]);
        ++kept;
    }
    left->count = kept;
    wchar_t folder[MAX_PATH];
    if (!kept && TempFolderPath(folder)) {
        IniWritersHeld writers;
        if (FolderIsEmpty(folder)) RemoveDirectoryW(folder);
    }
    DownloadSlotLock lock;
    g_TempFolderEmptying = false;
    return kept == 0;
}

DWORD WINAPI DeleteTempFolderLaterThread(void* argument) {
    TempLeftovers* left = static_cast<TempLeftovers*>(argument);
    for (int pass = 0; pass < 30 && !g_QuitFlag; ++pass) {
        Sleep(2000);
        if (g_QuitFlag || RemoveTempLeftovers(left)) break;
    }
    HeapFree(GetProcessHeap(), 0, left);
    return 0;
}

}  // namespace

void DeleteTempFolderOnceFree() {
    if (DeleteTempFolder() || TempFolderGone()) return;
    // An update's installer starts the new version before it ends itself, and
    // runs from this folder until then: what it leaves goes once it has
    // ended, tried again every two seconds for a minute.
    auto* left = static_cast<TempLeftovers*>(HeapAlloc(GetProcessHeap(), 0, sizeof(TempLeftovers)));
    if (!left) return;
    if (!CollectTempLeftovers(left)) {
        HeapFree(GetProcessHeap(), 0, left);
        return;
    }
    if (HANDLE thread = CreateThread(nullptr, 0, DeleteTempFolderLaterThread, left, 0, nullptr))
        CloseHandle(thread);
    else
        HeapFree(GetProcessHeap(), 0, left);
}

// ---------------------------------------------------------------------------
// What follows a finished download.

namespace {

bool RealVoskLibraryInstalled(bool x86) { return IsVoskLibraryInstalled(x86); }
int RealSpeechPlatformRuntime(bool x86) { return FindSpeechPlatformRuntime(x86); }
bool RealSpeechLanguageSupported(LANGID language) { return IsSpeechLanguageSupported(language); }
LANGID RealRecognizerLanguage() { return GetRecognizerLanguage(); }
bool RealVoskLibraryDownloadable(bool x86) { return IsVoskLibraryDownloadable(x86); }

}  // namespace

SpeechProbes g_SpeechProbes = {RealVoskLibraryInstalled, RealSpeechPlatformRuntime, RealSpeechLanguageSupported,
                               RealRecognizerLanguage, RealVoskLibraryDownloadable};

DownloadFollowUp DecideDownloadFollowUp(int kind, LANGID uiLanguage, uint32_t inputMethod, bool speechOn,
                                        int voskMode, const SpeechProbes& probes) {
    DownloadFollowUp next = {false, 0, 0};
    bool voiceOn = (inputMethod & 0x200) && speechOn;
    if (kind == 256) {
        if (!probes.isVoskLibraryInstalled(false)) {
            // A library that would be refused is not fetched: the user learns
            // where an administrator places it instead.
            if (probes.isVoskLibraryDownloadable(false)) next.nextKind = 258;
            else next.messageId = kVoskLibraryNoticeId;
            return next;
        }
        kind = 258;
    }
    if (kind == 274) {
        bool sameLanguage = probes.isSpeechLanguageSupported(uiLanguage) &&
                            PRIMARYLANGID(probes.getRecognizerLanguage()) == PRIMARYLANGID(uiLanguage);
        if (!sameLanguage) {
            next.nextKind = 272;
            return next;
        }
        kind = 272;
    }
    switch (kind) {
    case 258:
        next.restartRecognition = voiceOn && voskMode != 0;
        if (!probes.isVoskLibraryInstalled(true) && probes.isVoskLibraryDownloadable(true)) next.nextKind = 257;
        else next.messageId = 638;
        break;
    case 257: next.messageId = 638; break;
    case 272:
        next.restartRecognition = voiceOn;
        if (!probes.findSpeechPlatformRuntime(true)) next.nextKind = 273;
        else next.messageId = 684;
        break;
    case 273: next.messageId = 684; break;
    default: break;   // 259 to 271 are reserved
    }
    return next;
}

LRESULT OnDownloadFinished(HWND, WPARAM kindParam, LPARAM errorParam) {
    if (!(kindParam & kDownloadStartFailure)) JoinReportedDownloadThread();
    int kind = static_cast<int>(kindParam & ~kDownloadStartFailure);
    if ((kindParam & kDownloadStartFailure) && errorParam != 0 && !g_QuitFlag) {
        // No thread ran to tell of it: the box a failed download shows.
        HWND owner = FindSheetChildDialog();
        ShowErrorMessage(owner && !IsIconic(owner) ? owner : nullptr, nullptr, static_cast<DWORD>(errorParam));
    }
    if (!g_QuitFlag && errorParam == 0 && kind >= 256 && kind <= 274) {
        DownloadFollowUp next = DecideDownloadFollowUp(kind, GetThreadUILanguage(), g_InputMethod,
                                                       g_SpeechRecognition, g_VoskMode, g_SpeechProbes);
        if (next.restartRecognition) {
            StopSpeechRecognition();
            StartSpeechRecognition();
        }
        switch (next.nextKind) {
        case 257: DownloadVoskLibrary(true); break;
        case 258: DownloadVoskLibrary(false); break;
        case 272: DownloadSpeechLanguagePack(); break;
        case 273: DownloadSpeechPlatformRuntime(true); break;
        default: break;
        }
        if (next.messageId == kVoskLibraryNoticeId) {
            HWND owner = FindSheetChildDialog();
            ShowVoskLibraryNotice(owner && !IsIconic(owner) ? owner : nullptr);
        } else if (next.messageId) {
            wchar_t format[MAX_PATH] = L"";
            LoadUiString(next.messageId, format, MAX_PATH);
            wchar_t text[MAX_PATH + 4];
            swprintf_s(text, L"%s%s", g_RtlLayout ? kRtlMarks : L"", format);
            wchar_t title[64];
            HWND owner = FindSheetChildDialog();
            if (owner && IsIconic(owner)) owner = nullptr;
            ShowThemedMessageBox(owner, text, ProductAgent(title), MB_ICONINFORMATION, GetThreadUILanguage());
        }
    }
    HWND sheet = g_SettingsSheet;
    if (sheet && IsInternetConnected() != 0 && !DownloadSlotBusy()) {
        int startupPage = g_SimpleMode ? 7 : 11;
        HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, startupPage, 0));
        HWND checkNow = page ? GetDlgItem(page, 1111) : nullptr;
        if (checkNow && IsWindowVisible(checkNow)) EnableWindow(checkNow, TRUE);
        HWND current = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        HWND inputPage = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 1, 0));
        if (g_VoiceCommandsEditCopy[0] && current && current == inputPage)
            if (HWND dialog = FindSheetChildDialog())
                SendMessageW(dialog, WM_COMMAND, 1109, reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1109)));
    }
    return 0;
}
