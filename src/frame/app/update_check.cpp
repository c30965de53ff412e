// The update check: the manifest, the version comparison, the UPDATE_CHECK
// stamp and the package's signature, run on the one download thread.
#include "frame/app/downloads_internal.h"
#include "frame/look/look_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "shared/shared.h"
#include <bcrypt.h>
#include <commctrl.h>
#include <prsht.h>
#include <uxtheme.h>
#include <netlistmgr.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <wincrypt.h>
#include <wininet.h>
#include <cwchar>
#include <ctime>

void (*g_UpdateUnpackedHook)(const wchar_t* installer) = nullptr;
void (*g_InstallerCopyFolderMadeHook)(const wchar_t* folder) = nullptr;
DWORD (*g_MakeInstallerCopyEntry)(HANDLE folder, const wchar_t* name, bool isFolder, PSECURITY_DESCRIPTOR rights,
                                  DWORD access, HANDLE* out) = CreateChildItself;

namespace {

const wchar_t kSettingsSection[] = L"SETTINGS";
const wchar_t kUpdateCheckKey[] = L"UPDATE_CHECK";
const wchar_t kRtlMarks[] = L"\x200F\x200F";
// "The update was not installed: ..." (the installer refused its folder):
// its permissions let others change it, or it could not be used at all.
constexpr UINT kUpdateFolderRefusedText = 692;
constexpr UINT kUpdateFolderUnusableText = 693;

struct UpdateCheckState {
    HWND owner;
    bool manual;
};

const wchar_t* ProductAgent(wchar_t buffer[64]) {
    if (LoadUiString(201, buffer, 64) > 0) return buffer;
    return kProductName;
}

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
    return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

// One manifest line from *cursor up to CR, LF or CR LF; false when no line
// begins there.
bool TakeLine(const char*& cursor, const char* end, const char** start, size_t* length) {
    if (cursor >= end) return false;
    *start = cursor;
    while (cursor < end && *cursor != '\r' && *cursor != '\n') ++cursor;
    *length = static_cast<size_t>(cursor - *start);
    if (cursor < end && *cursor == '\r') {
        ++cursor;
        if (cursor < end && *cursor == '\n') ++cursor;
    } else if (cursor < end) {
        ++cursor;
    }
    return true;
}

DWORD LineToWide(const char* start, size_t length, wchar_t out[kManifestLineCapacity + 1]) {
    if (length > kManifestLineCapacity) return ERROR_INSUFFICIENT_BUFFER;
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<unsigned char>(start[i]);
    out[length] = 0;
    return 0;
}

// The response's numeric header; false with the last error when absent.
bool QueryNumber(HINTERNET request, DWORD query, DWORD* value) {
    DWORD size = sizeof(*value);
    return HttpQueryInfoW(request, query | HTTP_QUERY_FLAG_NUMBER, value, &size, nullptr) != FALSE;
}

// Opens the address with WinINet; a revocation check that could not complete
// is tried once more with only that check off. Any other certificate failure
// (unknown authority, bad date) is the answer: overriding it would let anyone
// on the way serve the file.
HINTERNET OpenWinInetRequest(HINTERNET session, const wchar_t* address, DWORD flags, bool pauseBeforeRetry,
                             HINTERNET* connection) {
    HINTERNET request = InternetOpenUrlW(session, address, nullptr, 0, flags, 0);
    if (!request && pauseBeforeRetry && GetLastError() == ERROR_INTERNET_SEC_CERT_REV_FAILED) {
        Sleep(100);
        request = InternetOpenUrlW(session, address, nullptr, 0, flags, 0);
    }
    if (request || GetLastError() != ERROR_INTERNET_SEC_CERT_REV_FAILED) return request;
    URL_COMPONENTSW parts = {};
    wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH];
    wchar_t path[INTERNET_MAX_PATH_LENGTH];
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = INTERNET_MAX_PATH_LENGTH;
    if (!InternetCrackUrlW(address, 0, 0, &parts)) return nullptr;
    *connection = InternetConnectW(session, host, INTERNET_DEFAULT_HTTPS_PORT, nullptr, nullptr,
                                   INTERNET_SERVICE_HTTP, 0, 0);
    if (!*connection) return nullptr;
    request = HttpOpenRequestW(*connection, L"GET", path[0] ? path : L"/", nullptr, nullptr, nullptr,
                               flags | INTERNET_FLAG_SECURE, 0);
    if (!request) return nullptr;
    DWORD security = 0;
    DWORD size = sizeof(security);
    InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &security, &size);
    security |= SECURITY_FLAG_IGNORE_REVOCATION;
    InternetSetOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &security, sizeof(security));
    if (!HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
        DWORD error = GetLastError();
        InternetCloseHandle(request);
        SetLastError(error);
        return nullptr;
    }
    return request;
}

HWND VisibleOwner(HWND owner) { return owner && IsWindowVisible(owner) ? owner : nullptr; }

void SetTaskbarProgress(TBPFLAG state) {
    HWND main = g_MainWindow;
    if (!main || !(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW)) return;
    ITaskbarList3* taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&taskbar)))) return;
    if (SUCCEEDED(taskbar->HrInit())) taskbar->SetProgressState(main, state);
    taskbar->Release();
}

// Decodes base64 into exactly `size` bytes.
bool DecodeBase64(const wchar_t* text, uint8_t* out, DWORD size) {
    DWORD length = 0;
    if (!CryptStringToBinaryW(text, 0, CRYPT_STRING_BASE64, nullptr, &length, nullptr, nullptr)) return false;
    if (length != size) return false;
    return CryptStringToBinaryW(text, 0, CRYPT_STRING_BASE64, out, &length, nullptr, nullptr) != FALSE;
}

DWORD UpdateCheckBody(UpdateCheckState* state);

DWORD WINAPI UpdateCheckThread(void* argument) {
    auto* state = static_cast<UpdateCheckState*>(argument);
    DWORD error = UpdateCheckBody(state);
    MarkDownloadStatusReported();
    // To the main window, which lives as long as the program: the Startup
    // page may be destroyed before it reads its queue, and the status that
    // frees the slot would go with it.
    HWND target = g_MainWindow;
    if (!target) target = VisibleOwner(state->owner);
    if (target) PostMessageW(target, WM_DOWNLOAD_STATUS, 0, static_cast<LPARAM>(error));
    delete state;
    return 0;
}

// The folder an update's installer copy was made in is named in the key of
// the run that may remove it. An elevated run names it in the machine's own
// key, which only administrators may change, so that its clean-up removes
// that folder and no other, never one that merely looks like it; it never
// reads the account's key, which any program of the account may change. A
// run that is not elevated names it in the account's key: its clean-up
// removes with the account's own rights, which those programs have anyway.
constexpr wchar_t kInstallerCopyKey[] = L"Software\\kelmar-J\\Tavimo";
constexpr wchar_t kInstallerCopyValue[] = L"UpdateInstallerCopy";

HKEY InstallerCopyRecordRoot() { return RunsElevated() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

void RecordInstallerCopy(const wchar_t* folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(InstallerCopyRecordRoot(), kInstallerCopyKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    if (folder)
        RegSetValueExW(key, kInstallerCopyValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                       static_cast<DWORD>((wcslen(folder) + 1) * sizeof(wchar_t)));
    else
        RegDeleteValueW(key, kInstallerCopyValue);
    RegCloseKey(key);
}

}  // namespace

bool RemoveUpdateInstallerCopy() {
    wchar_t folder[MAX_PATH] = L"";
    DWORD bytes = sizeof(folder);
    if (RegGetValueW(InstallerCopyRecordRoot(), kInstallerCopyKey, kInstallerCopyValue, RRF_RT_REG_SZ, nullptr, folder,
                     &bytes) != ERROR_SUCCESS)
        return true;
    // Only a folder of the Windows folder's Temp, as CopyInstallerApart makes.
    const bool shaped = IsUpdateInstallerCopyFolder(folder);
    // The installer may still run from it (it starts the program again):
    // then the name stays for the next start.
    if (shaped && GetFileAttributesW(folder) != INVALID_FILE_ATTRIBUTES && !DeleteTree(folder)) return false;
    RecordInstallerCopy(nullptr);
    return true;
}

namespace {

// The exit codes with which installer/tavimo.nsi refuses an installation
// folder (its folder checks' SetErrorLevel), each with the box that tells
// the user: one that others may change, or a folder above it (1307, 1336,
// 1338); a link on the way or in its place (1921), a file in its place
// (267), a folder Setup did not make itself, found there already with files
// (145) or without (183, also one made meanwhile by another program), or a
// failure of the system (82). Each of them leaves the update uninstalled
// until an administrator installs again, as the box says. Kept here alone,
// so that a change of the installer's codes changes this table and nothing
// else.
constexpr struct {
    DWORD exitCode;
    UINT text;
} kInstallerFolderRefusals[] = {
    {1307, kUpdateFolderRefusedText},  {1336, kUpdateFolderRefusedText}, {1338, kUpdateFolderRefusedText},
    {1921, kUpdateFolderUnusableText}, {267, kUpdateFolderUnusableText}, {145, kUpdateFolderUnusableText},
    {183, kUpdateFolderUnusableText},  {82, kUpdateFolderUnusableText},
};

// The text of the box for the installer's exit code, or 0 for a code that
// is no refusal of the folder.
UINT InstallerFolderRefusalText(DWORD exitCode) {
    for (const auto& refusal : kInstallerFolderRefusals)
        if (refusal.exitCode == exitCode) return refusal.text;
    return 0;
}

// Opens the folder itself (no link in its place) with the access asked for.
DWORD OpenFolderItself(const wchar_t* folder, DWORD access, HANDLE* out) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    if (DWORD code = OpenEntryItself(folder, access, &handle, &attributes)) return code;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !IsOwnEntryOfItsFolder(handle, folder)) {
        CloseHandle(handle);
        return ERROR_CANT_RESOLVE_FILENAME;
    }
    *out = handle;
    return ERROR_SUCCESS;
}

DWORD SealFolder(const wchar_t* folder, bool accountRemoves) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (DWORD code = OpenFolderItself(folder, WRITE_DAC | READ_CONTROL, &handle)) return code;
    DWORD code = SealEntry(handle, accountRemoves);
    CloseHandle(handle);
    return code;
}

// The copy's folder holds the installer alone, and the folder above only
// that folder, as their held handles list them.
bool HoldsOnlyTheInstaller(HANDLE folder, const wchar_t* name, const PrivateFolder& run) {
    return FolderHoldsOnly(folder, name) && FolderHoldsOnly(run.Handle(), L"Tavimo");
}

// Makes the entry name in the held folder. Elevated, it has the sealed list
// (see MakeSealedFolderRights) from its first moment, so that there is no
// time in which the account's other programs may open it for adding or
// writing; the administrators, whom that list leaves every right, go on
// adding and writing through it. Not elevated, the process is the account:
// an entry made with that list could refuse the account's own adding of the
// copy into the folder, where the file system checks that against the
// folder's list rather than the handle it is made through. Such an entry
// takes the list of
// the folder above (the account's own, private folder with a name nobody can
// foresee, in a folder the account cannot list) and is sealed by
// SealInstallerCopy once the copy is made, through handles that keep their
// rights to write.
DWORD CreateSealed(HANDLE folder, const wchar_t* name, bool isFolder, DWORD access, HANDLE* out) {
    if (!RunsElevated())
        return g_MakeInstallerCopyEntry(folder, name, isFolder, nullptr, access | WRITE_DAC | READ_CONTROL, out);
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (DWORD code = MakeSealedFolderRights(false, &rights)) return code;
    DWORD code = g_MakeInstallerCopyEntry(folder, name, isFolder, rights, access, out);
    LocalFree(rights);
    return code;
}

// Not elevated, the copy, its folder and the folder above are the account's
// to change until they are sealed here (elevated, only the folder above,
// which PrivateFolder::Make gave the administrators' list); what the
// account's other programs may have added meanwhile refuses the copy.
DWORD SealInstallerCopy(HANDLE copy, const wchar_t* name, HANDLE folder, const PrivateFolder& run) {
    const bool accountRemoves = !RunsElevated();
    if (accountRemoves) {
        if (DWORD code = SealEntry(copy, true)) return code;
        if (DWORD code = SealEntry(folder, true)) return code;
    }
    if (DWORD code = SealFolder(run.Path(), accountRemoves)) return code;
    if (!HoldsOnlyTheInstaller(folder, name, run)) return static_cast<DWORD>(TRUST_E_BAD_DIGEST);
    return ERROR_SUCCESS;
}

// Copies the checked installer (read through its held handle) into the
// sub-folder "Tavimo" of a new private folder in the Windows folder's Temp,
// to which nobody but SYSTEM and the administrators may add, and whose
// entries nobody else may remove or rename while they are held; the copy and
// its folder come back held (the folder above is held by run), with their
// paths. The folder is named for the clean-up only once the copy and its
// folders are sealed and held: a name written earlier would tell the
// account's other programs which folder to open for adding before its seal.
// A copy left unnamed by a crash in between stays in the Windows folder's
// Temp, which is the lesser harm.
DWORD CopyInstallerApart(HANDLE heldInstaller, const wchar_t* name, PrivateFolder* run, wchar_t folder[MAX_PATH],
                         wchar_t installer[MAX_PATH], HANDLE* heldFolder, HANDLE* heldCopy) {
    *heldCopy = INVALID_HANDLE_VALUE;
    *heldFolder = INVALID_HANDLE_VALUE;
    wchar_t parent[MAX_PATH];
    UINT length = GetWindowsDirectoryW(parent, MAX_PATH);
    if (!length || length >= MAX_PATH || wcscat_s(parent, L"\\Temp") != 0) return ERROR_FILENAME_EXCED_RANGE;
    // The one before goes first: only the last copy's name is kept.
    RemoveUpdateInstallerCopy();
    if (DWORD code = run->Make(parent)) return code;
    if (swprintf_s(folder, MAX_PATH, L"%s\\Tavimo", run->Path()) <= 0 ||
        swprintf_s(installer, MAX_PATH, L"%s\\%s", folder, name) <= 0)
        return ERROR_FILENAME_EXCED_RANGE;
    // The folder is made through a handle of the folder above, the copy
    // through the folder's own, so that each is made there and nowhere a
    // path could lead meanwhile (CreateSealed says which list each is made
    // with).
    HANDLE above = ReOpenFile(run->Handle(), FILE_ADD_SUBDIRECTORY | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              FILE_FLAG_BACKUP_SEMANTICS);
    if (above == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD code = CreateSealed(above, L"Tavimo", true, FILE_LIST_DIRECTORY | FILE_ADD_FILE, heldFolder);
    CloseHandle(above);
    if (code) return code;
    if (g_InstallerCopyFolderMadeHook) g_InstallerCopyFolderMadeHook(folder);
    HANDLE copy = INVALID_HANDLE_VALUE;
    code = CreateSealed(*heldFolder, name, false, GENERIC_READ | GENERIC_WRITE, &copy);
    if (code) return code;
    code = SealInstallerCopy(copy, name, *heldFolder, *run);
    if (!code) code = CopyHeldFile(heldInstaller, copy, 0x40000000);
    CloseHandle(copy);
    if (code) return code;
    *heldCopy = HoldProgramFile(installer, &code);
    if (!code) RecordInstallerCopy(run->Path());
    return code;
}

// Removes the copy's folder once nothing runs from it; its name is recorded
// when it could not be removed, for the next start (also a copy that failed
// before it was named: nothing starts from it any more).
void RemoveInstallerCopy(PrivateFolder* run) {
    wchar_t path[MAX_PATH];
    wcscpy_s(path, run->Path());
    run->Release();
    if (path[0]) RecordInstallerCopy(DeleteTree(path) ? nullptr : path);
}

// Starts the installer as ShellExecuteW did (the program says a failure in
// its own box), and hands back its process where the shell gives one: 0
// once it started.
DWORD StartInstaller(const wchar_t* installer, const wchar_t* folder, HANDLE* process) {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    // The full path: a bare name would let the search order pick another
    // program.
    info.lpFile = installer;
    info.lpParameters = L"/SILENT";
    info.lpDirectory = folder;
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND;
    *process = info.hProcess;
    return ERROR_SUCCESS;
}

// Waits until the installer ends, true with its exit code, or until the
// program quits, false. An installer that goes ahead ends this program
// itself through its exit command, so the wait never holds an update up; a
// silent installer that refuses says so only through its exit code.
bool WaitForInstaller(HANDLE process, DWORD* exitCode) {
    HANDLE waits[2] = {process, QuitEvent()};
    if (g_QuitFlag) return false;
    const DWORD ended = WaitForMultipleObjects(waits[1] ? 2 : 1, waits, FALSE, INFINITE);
    return ended == WAIT_OBJECT_0 && !g_QuitFlag && GetExitCodeProcess(process, exitCode);
}

// The installer's own version (its version resource, among the signed bytes)
// must be newer than this program's: the manifest's version line carries no
// signature, and an older signed package offered under a newer number would
// otherwise take the computer back to an old release. A refusal returns
// ERROR_PRODUCT_VERSION, whose box UpdateCheckBody words in its own text.
DWORD CheckInstallerIsNewer(const wchar_t* installer) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(installer, &ignored);
    if (!size) return ERROR_PRODUCT_VERSION;
    void* block = HeapAlloc(GetProcessHeap(), 0, size);
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    wchar_t text[32] = L"";
    if (GetFileVersionInfoW(installer, 0, size, block) &&
        VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&info), &infoSize) && info)
        swprintf_s(text, L"%u.%u.%u.%u", HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                   HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS));
    HeapFree(GetProcessHeap(), 0, block);
    return CompareWithOwnVersion(text) > 0 ? 0 : ERROR_PRODUCT_VERSION;
}

// Unpacks the verified package, starts its installer and waits for its end
// while the program runs; removes what it downloaded and unpacked. 0 once the
// installer started; *refusalText the text that tells that it then refused
// the installation folder (otherwise left as it is).
DWORD InstallUpdate(const UpdateManifest& manifest, UINT* refusalText) {
    wchar_t temp[MAX_PATH];
    if (!GetTempFolder(temp, true)) return GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    HeldTempFolder heldTemp;
    if (DWORD code = heldTemp.Hold(temp)) return code;
    wchar_t package[MAX_PATH];
    if (!NameDownloadFile(temp, package)) {
        DWORD code = GetLastError();
        heldTemp.ReleaseAndTidy();
        return code;
    }
    wchar_t unpacked[MAX_PATH];
    wcscpy_s(unpacked, package);
    if (wchar_t* dot = wcsrchr(unpacked, L'.')) *dot = 0;

    DWORD error = DownloadFileWinHttp(manifest.address, package, true);
    // The temp folder is the user's, even for an elevated run: the package is
    // held, so that nobody can change or replace it, from its check through
    // the unpacking; the installer from its check until it has started.
    const DWORD refused = static_cast<DWORD>(TRUST_E_BAD_DIGEST);
    HANDLE heldPackage = INVALID_HANDLE_VALUE;
    if (!error) heldPackage = HoldProgramFile(package, &error);
    if (!error) error = VerifyPackageSignature(package, manifest.signature, g_DownloadSources->updateKey, heldPackage);
    if (!error && !StillHeldAt(heldPackage, package)) error = refused;
    if (!error) {
        HRESULT hr = ExtractZip(package, nullptr);
        if (FAILED(hr)) error = HRESULT_CODE(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr)
                                                                                            : static_cast<DWORD>(hr);
    }
    if (!error) {
        wchar_t folder[MAX_PATH];
        wchar_t pattern[MAX_PATH];
        WIN32_FIND_DATAW data;
        HANDLE find = INVALID_HANDLE_VALUE;
        if (swprintf_s(folder, L"%s\\Tavimo", unpacked) > 0 && swprintf_s(pattern, L"%s\\Tavimo_*.exe", folder) > 0)
            find = FindFirstFileW(pattern, &data);
        if (find == INVALID_HANDLE_VALUE) {
            error = GetLastError() ? GetLastError() : ERROR_FILE_NOT_FOUND;
        } else {
            FindClose(find);
            wchar_t installer[MAX_PATH];
            HANDLE heldInstaller = INVALID_HANDLE_VALUE;
            if (swprintf_s(installer, L"%s\\%s", folder, data.cFileName) <= 0) {
                error = ERROR_FILENAME_EXCED_RANGE;
            } else {
                if (g_UpdateUnpackedHook) g_UpdateUnpackedHook(installer);
                // The installer runs only with exactly the bytes the signed
                // package holds for it.
                uint8_t signedDigest[32], unpackedDigest[32];
                heldInstaller = HoldProgramFile(installer, &error);
                if (!error && !StillHeldAt(heldPackage, package)) error = refused;
                if (!error) error = HashZipEntry(package, L"Tavimo", data.cFileName, signedDigest);
                if (!error) error = ComputeFileSha256(installer, unpackedDigest, heldInstaller);
                if (!error && memcmp(signedDigest, unpackedDigest, 32) != 0) error = refused;
                if (!error) error = CheckInstallerIsNewer(installer);
            }
            if (heldPackage != INVALID_HANDLE_VALUE) CloseHandle(heldPackage);
            heldPackage = INVALID_HANDLE_VALUE;
            if (!error && g_QuitFlag) error = ERROR_OPERATION_ABORTED;
            if (!error && !StillHeldAt(heldInstaller, installer)) error = refused;
            // The installer runs from a copy of the checked bytes in a folder
            // only administrators may change, elevated or not (it asks for
            // elevation itself): the loader looks for DLLs in its folder
            // first, and the unpacked one lies in the account's temp folder,
            // where any of its programs could add one.
            PrivateFolder runFolder;
            HANDLE heldFolder = INVALID_HANDLE_VALUE;
            const bool copied = !error;
            if (copied) {
                HANDLE heldCopy = INVALID_HANDLE_VALUE;
                error = CopyInstallerApart(heldInstaller, data.cFileName, &runFolder, folder, installer, &heldFolder,
                                           &heldCopy);
                if (heldInstaller != INVALID_HANDLE_VALUE) CloseHandle(heldInstaller);
                heldInstaller = heldCopy;
                // Checked again right before the start, through the held
                // folders: a program that opened a folder before its seal
                // keeps what that handle was granted, and with the right to
                // change the folder's list it may give itself the adding.
                if (!error && (!StillHeldAt(heldInstaller, installer) ||
                               !HoldsOnlyTheInstaller(heldFolder, data.cFileName, runFolder)))
                    error = refused;
            }
            HANDLE process = nullptr;
            if (!error) error = StartInstaller(installer, folder, &process);
            if (!error) {
                // The copy is the installer's; the download is no longer
                // needed.
                DeleteTree(package);
                DeleteTree(unpacked);
                heldTemp.ReleaseAndTidy();
            }
            // The folders and the copy stay held while the installer runs.
            DWORD exitCode = 0;
            const bool ended = process && WaitForInstaller(process, &exitCode);
            if (process) CloseHandle(process);
            if (heldInstaller != INVALID_HANDLE_VALUE) CloseHandle(heldInstaller);
            if (heldFolder != INVALID_HANDLE_VALUE) CloseHandle(heldFolder);
            // Nothing runs from the copy once the installer has ended or did
            // not start; while it runs on as the program quits, the next
            // start removes it.
            if (copied && (error || ended)) RemoveInstallerCopy(&runFolder);
            if (!error && ended) *refusalText = InstallerFolderRefusalText(exitCode);
            if (!error) return 0;
        }
    }
    if (heldPackage != INVALID_HANDLE_VALUE) CloseHandle(heldPackage);
    DeleteTree(package);
    DeleteTree(unpacked);
    heldTemp.ReleaseAndTidy();
    return error;
}

DWORD UpdateCheckBody(UpdateCheckState* state) {
    UpdateManifest manifest = {};
    DWORD error = FetchUpdateManifest(&manifest);
    bool manual = state->manual;
    UINT refusalText = 0;
    if (!error && !g_QuitFlag) {
        int compared = CompareWithOwnVersion(manifest.version);
        wchar_t format[MAX_PATH] = L"";
        LoadUiString(compared > 0 ? 497 : 499, format, MAX_PATH);
        wchar_t text[MAX_PATH + 4];
        swprintf_s(text, L"%s%s", g_RtlLayout ? kRtlMarks : L"", format);
        wchar_t title[64];
        const wchar_t* caption = ProductAgent(title);
        if (compared > 0) manual = true;
        int answer = 0;
        if (manual) {
            HWND owner = VisibleOwner(state->owner);
            if (owner && IsIconic(owner)) owner = nullptr;
            if (compared > 0) g_ShieldOnYes = !IsUserAdministrator();
            UINT type = compared > 0 ? MB_ICONQUESTION | MB_YESNO : MB_ICONINFORMATION;
            answer = ShowThemedMessageBox(owner, text, caption, type, GetThreadUILanguage());
            g_ShieldOnYes = false;
        }
        if (compared > 0 && answer == IDYES) {
            SetTaskbarProgress(TBPF_INDETERMINATE);
            EnableUpdateProgress(true);
            error = InstallUpdate(manifest, &refusalText);
            SetTaskbarProgress(TBPF_NOPROGRESS);
            EnableUpdateProgress(false);
        }
    }
    if (g_QuitFlag) return error ? error : ERROR_OPERATION_ABORTED;
    SetUpdateCheckSetting(-1, true);
    if (manual && error == ERROR_PRODUCT_VERSION) {
        // The system's text of the code speaks of another version of an
        // installed product and of Add/Remove Programs, which is not what
        // happened: the box says it in the program's words.
        ShowErrorText(VisibleOwner(state->owner), 501);
    } else if (refusalText) {
        // A silent installer shows none of its own boxes: without this one
        // the refusal would go unheard, and the daily check would download
        // and be refused again each day.
        ShowErrorText(VisibleOwner(state->owner), refusalText);
    } else if (manual && error) {
        bool wininet = error >= 12001 && error <= 12192;
        ShowErrorMessage(VisibleOwner(state->owner), wininet ? L"wininet.dll" : nullptr, error);
    }
    return error;
}

}  // namespace

// ---------------------------------------------------------------------------
// The manifest.

DWORD ParseUpdateManifest(const char* bytes, size_t length, UpdateManifest* out) {
    if (!bytes || !out) return ERROR_INVALID_PARAMETER;
    if (length > kManifestCapacity) return ERROR_INTERNET_INCORRECT_FORMAT;
    const char* cursor = bytes;
    const char* end = bytes + length;
    const char* start[3];
    size_t size[3];
    for (int line = 0; line < 3; ++line)
        if (!TakeLine(cursor, end, &start[line], &size[line])) return ERROR_INTERNET_INCORRECT_FORMAT;
    UpdateManifest parsed = {};
    if (DWORD error = LineToWide(start[0], size[0], parsed.version)) return error;
    // The signature line may be empty or missing its value: the check after
    // the download refuses such a package.
    if (DWORD error = LineToWide(start[1], size[1], parsed.signature)) return error;
    if (DWORD error = LineToWide(start[2], size[2], parsed.address)) return error;
    if (!StartsWithNoCase(parsed.address, L"https://") && !StartsWithNoCase(parsed.address, L"http://"))
        return ERROR_INTERNET_INCORRECT_FORMAT;
    *out = parsed;
    return 0;
}

DWORD FetchUpdateManifest(UpdateManifest* out) {
    EnsureTls12Enabled();
    const DownloadSources* sources = g_DownloadSources;
    wchar_t address[MAX_PATH];
    bool japanese = PRIMARYLANGID(GetThreadUILanguage()) == LANG_JAPANESE;
    if (swprintf_s(address, L"%s%s", sources->manifestAddress, japanese ? L"" : L"_en") <= 0)
        return ERROR_INSUFFICIENT_BUFFER;
    wchar_t agentBuffer[64];
    HINTERNET session = InternetOpenW(ProductAgent(agentBuffer), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) return GetLastError();
    HINTERNET connection = nullptr;
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
    HINTERNET request = OpenWinInetRequest(session, address, flags, true, &connection);
    DWORD error = request ? 0 : GetLastError();
    char bytes[kManifestCapacity + 1];
    size_t received = 0;
    if (!error) {
        DWORD status = 0;
        if (!QueryNumber(request, HTTP_QUERY_STATUS_CODE, &status) || status != 200)
            error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
    DWORD expected = 0;   // 0: no length given, read up to the cap
    if (!error) {
        DWORD contentLength = 0;
        if (QueryNumber(request, HTTP_QUERY_CONTENT_LENGTH, &contentLength)) {
            if (contentLength >= 1 && contentLength <= kManifestCapacity) expected = contentLength;
            else error = ERROR_INTERNET_INCORRECT_FORMAT;
        } else if (GetLastError() != ERROR_HTTP_HEADER_NOT_FOUND) {
            error = GetLastError() ? GetLastError() : ERROR_INTERNET_INCORRECT_FORMAT;
        }
    }
    if (!error) {
        // One byte beyond the cap tells a manifest that is too long.
        size_t limit = expected ? expected : kManifestCapacity + 1;
        while (received < limit) {
            if (g_QuitFlag) {
                error = ERROR_OPERATION_ABORTED;
                break;
            }
            DWORD read = 0;
            if (!InternetReadFile(request, bytes + received, static_cast<DWORD>(limit - received), &read)) {
                error = GetLastError();
                break;
            }
            if (!read) break;
            received += read;
        }
        // A body that ends before its announced length is a broken transfer,
        // never a manifest.
        if (!error && expected && received < expected) error = ERROR_HANDLE_EOF;
        if (!error && received > kManifestCapacity) error = ERROR_INTERNET_INCORRECT_FORMAT;
    }
    if (!error) error = ParseUpdateManifest(bytes, received, out);
    if (request) InternetCloseHandle(request);
    if (connection) InternetCloseHandle(connection);
    InternetCloseHandle(session);
    return error;
}

int CompareVersionText(const wchar_t* text, const WORD own[4]) {
    if (!text) return -2;
    long parts[4] = {};
    const wchar_t* p = text;
    for (int i = 0; i < 4; ++i) {
        wchar_t* end = nullptr;
        long value = wcstol(p, &end, 10);
        if (end == p) break;
        if (value < 0) return -2;
        parts[i] = value;
        p = end;
        if (*p != L'.') break;
        ++p;
        if (!*p) break;   // a "." at the end stops
    }
    if (!parts[0] && !parts[1] && !parts[2] && !parts[3]) return -2;
    if (!own[0] && !own[1] && !own[2] && !own[3]) return -2;
    for (int i = 0; i < 4; ++i) {
        if (own[i] < parts[i]) return 1;
        if (own[i] > parts[i]) return -1;
    }
    return 0;
}

int CompareWithOwnVersion(const wchar_t* text) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (!length || length >= MAX_PATH) return -2;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(path, &handle);
    WORD own[4] = {};
    if (size) {
        void* block = HeapAlloc(GetProcessHeap(), 0, size);
        if (block) {
            VS_FIXEDFILEINFO* info = nullptr;
            UINT infoSize = 0;
            if (GetFileVersionInfoW(path, 0, size, block) &&
                VerQueryValueW(block, L"\\", reinterpret_cast<void**>(&info), &infoSize) && info) {
                own[0] = HIWORD(info->dwFileVersionMS);
                own[1] = LOWORD(info->dwFileVersionMS);
                own[2] = HIWORD(info->dwFileVersionLS);
                own[3] = LOWORD(info->dwFileVersionLS);
            }
            HeapFree(GetProcessHeap(), 0, block);
        }
    }
    return CompareVersionText(text, own);
}

int IsInternetConnected() {
    INetworkListManager* manager = nullptr;
    if (FAILED(CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&manager)))) return -1;
    VARIANT_BOOL connected = VARIANT_FALSE;
    int result = -1;
    if (SUCCEEDED(manager->IsConnectedToInternet(&connected))) {
        result = connected ? 1 : 0;
        if (connected) {
            IEnumNetworkConnections* connections = nullptr;
            if (FAILED(manager->GetNetworkConnections(&connections))) {
                result = -1;
            } else {
                INetworkConnection* connection = nullptr;
                ULONG fetched = 0;
                while (connections->Next(1, &connection, &fetched) == S_OK && fetched) {
                    VARIANT_BOOL internet = VARIANT_FALSE;
                    HRESULT hr = connection->get_IsConnectedToInternet(&internet);
                    if (SUCCEEDED(hr) && internet) {
                        INetworkConnectionCost* cost = nullptr;
                        DWORD value = 0;
                        if (FAILED(connection->QueryInterface(IID_PPV_ARGS(&cost))) ||
                            FAILED(cost->GetCost(&value))) {
                            result = -1;
                        } else if (value & (NLM_CONNECTION_COST_FIXED | NLM_CONNECTION_COST_VARIABLE)) {
                            result = 2;
                        }
                        if (cost) cost->Release();
                        connection->Release();
                        break;
                    }
                    connection->Release();
                    if (FAILED(hr)) {
                        result = -1;
                        break;
                    }
                }
                connections->Release();
            }
        }
    }
    manager->Release();
    return result;
}

DWORD DefaultSecureProtocols() {
    if (IsWindows11()) return 0x2800;
    if (IsWindows81OrLater()) return 0xAA0;
    return 0xA0;
}

LSTATUS EnsureTls12Enabled() {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings",
                                     0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExW(key, L"SecureProtocols", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        value = DefaultSecureProtocols();
    if (!(value & (0x800 | 0x2000))) {
        value |= 0x800;
        status = RegSetValueExW(key, L"SecureProtocols", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                sizeof(value));
    }
    RegCloseKey(key);
    return status;
}

// A transfer with WinINet, the fallback of the WinHTTP one.
DWORD DownloadFileWinInet(const wchar_t* address, const wchar_t* file) {
    if (!address || !address[0] || !file || !file[0]) return ERROR_BAD_ARGUMENTS;
    EnsureTls12Enabled();
    wchar_t agentBuffer[64];
    HINTERNET session = InternetOpenW(ProductAgent(agentBuffer), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!session) return GetLastError();
    HINTERNET connection = nullptr;
    HINTERNET request = OpenWinInetRequest(session, address, 0, false, &connection);
    DWORD error = request ? 0 : GetLastError();
    if (!error) {
        DWORD status = 0;
        DWORD size = sizeof(status);
        if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
            status != 200)
            error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    }
    long long expected = -1;
    if (!error) {
        DWORD length = 0;
        DWORD size = sizeof(length);
        if (HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr)) {
            if (!length) error = GetLastError() ? GetLastError() : ERROR_HANDLE_EOF;
            else expected = length;
        } else if (GetLastError() != ERROR_HTTP_HEADER_NOT_FOUND) {
            error = GetLastError();
        }
    }
    if (!error) {
        HANDLE handle = CreateDownloadFile(file);
        if (handle == INVALID_HANDLE_VALUE) error = GetLastError();
        long long written = 0;
        char block[1024];
        while (!error && (expected < 0 || written < expected)) {
            if (g_QuitFlag) {
                error = ERROR_OPERATION_ABORTED;
                break;
            }
            DWORD read = 0;
            if (!InternetReadFile(request, block, sizeof(block), &read)) {
                error = GetLastError();
                break;
            }
            if (!read) break;
            DWORD put = 0;
            if (!WriteFile(handle, block, read, &put, nullptr) || put != read) {
                error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
                break;
            }
            written += read;
        }
        if (!error && expected >= 0 && written < expected) error = ERROR_HANDLE_EOF;
        CloseDownloadFile(handle, !error);
    }
    if (request) InternetCloseHandle(request);
    if (connection) InternetCloseHandle(connection);
    InternetCloseHandle(session);
    return error;
}

// ---------------------------------------------------------------------------
// UPDATE_CHECK.

bool ParseUpdateCheckValue(const wchar_t* stored, long long* lastCheck) {
    if (!stored) stored = L"0";
    if (lastCheck) {
        *lastCheck = 0;
        if (const wchar_t* comma = wcschr(stored, L',')) {
            long long value = _wtoi64(comma + 1);
            *lastCheck = value > 0 ? value : 0;
        }
    }
    return _wtoi(stored) == 1;
}

bool ComposeUpdateCheckValue(const wchar_t* stored, int enable, bool stamp, long long now, wchar_t out[520]) {
    if (enable == -1 && !stamp) return false;
    if (!stored) stored = L"";
    const wchar_t* comma = wcschr(stored, L',');
    wchar_t flag[520];
    if (enable == 1 || enable == 0) {
        wcscpy_s(flag, enable ? L"1" : L"0");
    } else {
        size_t length = comma ? static_cast<size_t>(comma - stored) : wcslen(stored);
        wcsncpy_s(flag, stored, length < 519 ? length : 519);
    }
    wchar_t time[64] = L"";
    if (stamp && now > 0) swprintf_s(time, L",%lld", now);
    else if (comma) wcsncpy_s(time, comma, _TRUNCATE);
    return swprintf_s(out, 520, L"%s%s", flag, time) >= 0;
}

bool GetUpdateCheckSetting(long long* lastCheck) {
    if (g_InstanceMode != INSTANCE_NORMAL || g_SimpleMode) {
        if (lastCheck) *lastCheck = 0;
        return false;
    }
    wchar_t stored[520];
    GetPrivateProfileStringW(kSettingsSection, kUpdateCheckKey, L"0", stored, 520, g_SettingsPath);
    return ParseUpdateCheckValue(stored, lastCheck);
}

bool SetUpdateCheckSetting(int enable, bool stampNow) {
    if (enable == -1 && !stampNow) return false;
    if (g_InstanceMode != INSTANCE_NORMAL) return false;
    wchar_t path[MAX_PATH];
    if (!GetSettingsFilePath(false, -1, true, path)) return false;
    // The download thread stamps the time while the user may switch the check
    // on the Startup page: each keeps what the other wrote.
    struct Change {
        int enable;
        bool stamp;
        long long now;
    } change = {enable, stampNow, static_cast<long long>(::time(nullptr))};
    return ChangeIniValue(
               kSettingsSection, kUpdateCheckKey, path,
               [](const wchar_t* stored, wchar_t out[520], void* context) {
                   const Change* c = static_cast<const Change*>(context);
                   return ComposeUpdateCheckValue(stored, c->enable, c->stamp, c->now, out);
               },
               &change) != FALSE;
}

// ---------------------------------------------------------------------------
// The package's signature.

namespace {

// Reads the next piece of a file or stream; 0 bytes read is its end.
typedef DWORD (*ReadPiece)(void* source, uint8_t* buffer, DWORD size, DWORD* read);

DWORD Sha256Of(ReadPiece readPiece, void* source, uint8_t out[32]) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) < 0 ||
        BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0) {
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
        return ERROR_NOT_SUPPORTED;
    }
    DWORD error = 0;
    static thread_local uint8_t buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if ((error = readPiece(source, buffer, sizeof(buffer), &read)) != 0) break;
        if (!read) break;
        if (BCryptHashData(hash, buffer, read, 0) < 0) {
            error = ERROR_INVALID_DATA;
            break;
        }
    }
    if (!error && BCryptFinishHash(hash, out, 32, 0) < 0) error = ERROR_INVALID_DATA;
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return error;
}

DWORD ReadFilePiece(void* source, uint8_t* buffer, DWORD size, DWORD* read) {
    return ReadFile(static_cast<HANDLE>(source), buffer, size, read, nullptr) ? 0 : GetLastError();
}

DWORD ReadStreamPiece(void* source, uint8_t* buffer, DWORD size, DWORD* read) {
    ULONG got = 0;
    HRESULT hr = static_cast<IStream*>(source)->Read(buffer, size, &got);
    *read = got;
    return FAILED(hr) ? HresultToError(hr) : 0;
}

}  // namespace

DWORD ComputeFileSha256(const wchar_t* file, uint8_t out[32], HANDLE held) {
    if (held != INVALID_HANDLE_VALUE) {
        // A held file is read from its start, whatever read it before.
        LARGE_INTEGER zero = {};
        if (!SetFilePointerEx(held, zero, nullptr, FILE_BEGIN)) return GetLastError();
        return Sha256Of(ReadFilePiece, held, out);
    }
    HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD error = Sha256Of(ReadFilePiece, handle, out);
    CloseHandle(handle);
    return error;
}

DWORD HashZipEntry(const wchar_t* zipFile, const wchar_t* folder, const wchar_t* name, uint8_t out[32]) {
    IStorage* storage = nullptr;
    HRESULT hr = OpenZipStorage(zipFile, &storage);
    IStorage* sub = nullptr;
    if (SUCCEEDED(hr)) hr = storage->OpenStorage(folder, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub);
    IStream* stream = nullptr;
    if (SUCCEEDED(hr)) hr = sub->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    DWORD error = FAILED(hr) ? HresultToError(hr) : Sha256Of(ReadStreamPiece, stream, out);
    if (stream) stream->Release();
    if (sub) sub->Release();
    if (storage) storage->Release();
    return error;
}

DWORD VerifyPackageSignature(const wchar_t* file, const wchar_t* signatureBase64, const uint8_t key[64], HANDLE held) {
    if (!signatureBase64 || !signatureBase64[0]) return static_cast<DWORD>(TRUST_E_NOSIGNATURE);
    uint8_t signature[64];
    if (!DecodeBase64(signatureBase64, signature, sizeof(signature))) return static_cast<DWORD>(TRUST_E_BAD_DIGEST);
    uint8_t digest[32];
    if (DWORD error = ComputeFileSha256(file, digest, held)) return error;
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0) < 0) return ERROR_NOT_SUPPORTED;
    struct {
        BCRYPT_ECCKEY_BLOB header;
        uint8_t xy[64];
    } blob = {{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32}, {}};
    memcpy(blob.xy, key, 64);
    BCRYPT_KEY_HANDLE publicKey = nullptr;
    DWORD error = static_cast<DWORD>(TRUST_E_BAD_DIGEST);
    if (BCryptImportKeyPair(algorithm, nullptr, BCRYPT_ECCPUBLIC_BLOB, &publicKey, reinterpret_cast<PUCHAR>(&blob),
                            sizeof(blob), 0) >= 0) {
        if (BCryptVerifySignature(publicKey, nullptr, digest, sizeof(digest), signature, sizeof(signature), 0) >= 0)
            error = 0;
        BCryptDestroyKey(publicKey);
    } else {
        error = ERROR_NOT_SUPPORTED;
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return error;
}

// ---------------------------------------------------------------------------
// Starting the check and showing its progress.

bool StartUpdateCheck(HWND owner, bool manual) {
    auto* state = new (std::nothrow) UpdateCheckState{owner, manual};
    if (!state) return false;
    if (!StartDownloadThread(UpdateCheckThread, state)) {
        delete state;
        return false;
    }
    return true;
}

namespace {

struct SheetDialogSearch {
    HWND sheet;
    HWND found;
};

BOOL CALLBACK FindSheetDialog(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<SheetDialogSearch*>(lParam);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t className[16];
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && GetClassNameW(window, className, 16) &&
        wcscmp(className, L"#32770") == 0 && GetWindow(window, GW_OWNER) == search->sheet) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HWND FindSheetChildDialog() {
    HWND sheet = g_SettingsSheet;
    if (!sheet) return nullptr;
    SheetDialogSearch search = {sheet, nullptr};
    EnumWindows(FindSheetDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

LRESULT ShowDownloadProgressBar(HWND bar, bool on) {
    if (!bar) return 0;
    bool animate = on && g_ClientAreaAnimation;
    // The marquee needs its style (a bar made without it ignores
    // PBM_SETMARQUEE); the plain looks draw it without the visual style.
    bool plain = g_DarkMode || g_HighContrast || !LookIsThemed();
    if (animate) {
        LONG_PTR style = GetWindowLongPtrW(bar, GWL_STYLE);
        if (!(style & PBS_MARQUEE)) SetWindowLongPtrW(bar, GWL_STYLE, style | PBS_MARQUEE);
        if (plain && !g_DarkMode) SetWindowTheme(bar, L"", L"");
    }
    LRESULT result = EnableWindow(bar, animate);
    ShowWindow(bar, animate ? SW_SHOWNA : SW_HIDE);
    SendMessageW(bar, PBM_SETMARQUEE, animate, plain ? 150 : 100);
    return result;
}

LRESULT EnableUpdateProgress(bool on) {
    HWND sheet = g_SettingsSheet;
    if (!sheet) return 0;
    LRESULT result = 0;
    int startupPage = g_SimpleMode ? 7 : 11;
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, startupPage, 0));
    if (page) result = ShowDownloadProgressBar(GetDlgItem(page, 1235), on);
    HWND current = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND inputPage = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 1, 0));
    if (current && current == inputPage)
        if (HWND dialog = FindSheetChildDialog()) result = ShowDownloadProgressBar(GetDlgItem(dialog, 1235), on);
    return result;
}
