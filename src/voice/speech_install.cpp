// Which speech engine pieces a UI language needs, where they are installed and
// which file to download for each; the downloads run on the one download
// thread of the frame.
#include "voice/speech_install_internal.h"
#include "voice/voice_internal.h"
#include "frame/app/download_sources.h"
#include "frame/app/downloads_internal.h"
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "shared/shared.h"
#include "mainwindow/mainwindow.h"
#include <aclapi.h>
#include <cerrno>
#include <sddl.h>
#include <shlobj.h>
#include <cwchar>
#include <initializer_list>

namespace {

const wchar_t kVoskVersion64[] = L"0.3.45";
const wchar_t kVoskVersion32[] = L"0.3.42";

struct ArchivedPath {
    int version;
    const wchar_t* snapshot;   // null: on the vendor's server
    const wchar_t* runtime;    // %d: 64 or 86
    const wchar_t* pack;       // %s: locale name
};

const ArchivedPath kSpeechPaths[] = {
    {110, nullptr, L"a/6/4/a64012d6-d56f-4e58-85e3-531e56abc0e6/x%d_SpeechPlatformRuntime/SpeechPlatformRuntime.msi",
     L"4/0/d/40d6347a-afa5-417d-a9bb-173d937beed4/MSSpeech_SR_%s_TELE.msi"},
    {102, nullptr, L"3/5/1/351b3c70-b7f4-4f86-94ea-5aecc3ab6b5c/x%d/SpeechPlatformRuntime.msi",
     L"d/5/f/d5f14b6d-3c5b-4329-a86d-8df7a5eb45e8/MSSpeech_SR_%s_TELE.msi"},
    {101, L"20200810062749", L"0/4/0/040235F1-3798-4B10-BB36-FAF870A8D559/Runtime/x%d/SpeechPlatformRuntime.msi",
     nullptr},
    {100, L"20200810163224", L"8/D/F/8DFE3CE7-6424-4801-90C3-85879DE2B3DE/Platform/x%d/SpeechPlatformRuntime.msi",
     nullptr},
};
// The language packs of 10.1 and 10.0 were archived at other moments.
const ArchivedPath kPackPaths[] = {
    {101, L"20200812021533", nullptr, L"A/5/6/A56D2CF4-93EB-4DFC-B0F9-09291ECB2B85/LangPacks/MSSpeech_SR_%s_TELE.msi"},
    {100, L"20200804142432", nullptr, L"E/0/3/E033A120-73D0-4629-8AED-A1D728CB6E34/SR/MSSpeech_SR_%s_TELE.msi"},
};

bool IsWindows8OrLater() { return IsWindowsVersionAtLeast(6, 2); }

bool CommonFilesFolder(bool x86, wchar_t out[MAX_PATH]) {
    return SUCCEEDED(SHGetFolderPathW(nullptr, x86 ? CSIDL_PROGRAM_FILES_COMMONX86 : CSIDL_PROGRAM_FILES_COMMON,
                                      nullptr, SHGFP_TYPE_CURRENT, out));
}

// A file downloaded from the vendor (or its archived copy) at the path.
bool ComposeVendorAddress(const wchar_t* snapshot, const wchar_t* path, wchar_t out[MAX_PATH]) {
    const DownloadSources* sources = g_DownloadSources;
    int written = snapshot ? swprintf_s(out, MAX_PATH, L"%s%s/%s%s", sources->archiveHost, snapshot,
                                        sources->speechHost, path)
                           : swprintf_s(out, MAX_PATH, L"%s%s", sources->speechHost, path);
    return written > 0;
}

void PostStartFailure(int kind) {
    // A failure must never read as success: the handler would chain on.
    DWORD error = GetLastError();
    if (!error) error = ERROR_NOT_SUPPORTED;
    if (HWND main = g_MainWindow)
        PostMessageW(main, WM_DOWNLOAD_STATUS, static_cast<WPARAM>(kind) | kDownloadStartFailure, error);
}

// A download the starter could not start is told as one that failed: a
// chained one (after a runtime's) would otherwise end in silence.
bool StartedOrReported(bool started, int kind) {
    if (!started) PostStartFailure(kind);
    return started;
}

bool IsFolder(const wchar_t* path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A decimal number of digits and one ".", whatever the C locale's point is.
double ParseDecimal(const wchar_t* text) {
    double value = 0.0;
    while (*text >= L'0' && *text <= L'9') value = value * 10 + (*text++ - L'0');
    if (*text == L'.') {
        double scale = 0.1;
        for (++text; *text >= L'0' && *text <= L'9'; ++text, scale /= 10) value += (*text - L'0') * scale;
    }
    return value;
}

double ReadVersion(const wchar_t* text) {
    while (*text && (*text < L'0' || *text > L'9')) ++text;
    if (!*text) return 0.0;
    return ParseDecimal(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Language tables.

bool IsSpeechLanguageSupported(LANGID language) {
    switch (PRIMARYLANGID(language)) {
    case 3: case 4: case 6: case 7: case 9: case 10: case 11: case 12: case 16: case 17: case 18: case 19:
    case 21: case 22: case 25: case 29:
        return true;
    case 20: return SUBLANGID(language) == 1;
    default: return false;
    }
}

const wchar_t* VoskModelName(LANGID language) {
    int sub = SUBLANGID(language);
    switch (PRIMARYLANGID(language)) {
    case 1: return language >= 7168 && language <= 8191 ? L"vosk-model-small-ar-tn-0.1-linto" : L"vosk-model-small-ar-0.3";
    case 3: return L"vosk-model-small-ca-0.4";
    case 4: return sub == 0 || sub == 2 || sub == 4 ? L"vosk-model-small-cn-0.22" : nullptr;
    case 5: return L"vosk-model-small-cs-0.4-rhasspy";
    case 7: return L"vosk-model-small-de-0.15";
    case 9:
        if (sub == 1 || sub == 4 || sub == 13) return L"vosk-model-small-en-us-0.15";
        return sub == 16 ? L"vosk-model-small-en-in-0.4" : L"vosk-model-small-en-gb-0.15";
    case 10: return L"vosk-model-small-es-0.42";
    case 12: return L"vosk-model-small-fr-0.22";
    case 16: return L"vosk-model-small-it-0.22";
    case 17: return L"vosk-model-small-ja-0.22";
    case 18: return L"vosk-model-small-ko-0.22";
    case 19: return L"vosk-model-small-nl-0.22";
    case 21: return L"vosk-model-small-pl-0.22";
    case 22: return L"vosk-model-small-pt-0.3";
    case 25: return L"vosk-model-small-ru-0.22";
    case 29: return L"vosk-model-small-sv-rhasspy-0.15";
    case 31: return L"vosk-model-small-tr-0.3";
    case 34: return L"vosk-model-small-uk-v3-small";
    case 40: return L"vosk-model-small-tg-0.22";
    case 41: return L"vosk-model-small-fa-0.42";
    case 42: return L"vosk-model-small-vn-0.4";
    case 55: return L"vosk-model-small-ka-0.42";
    case 57: return L"vosk-model-small-hi-0.22";
    case 63: return L"vosk-model-small-kz-0.42";
    case 64: return L"vosk-model-small-ky-0.42";
    case 67: return L"vosk-model-small-uz-0.22";
    case 71: return L"vosk-model-small-gu-0.42";
    case 74: return L"vosk-model-small-te-0.42";
    default: return nullptr;
    }
}

LCID SpeechLanguagePackLocale(LANGID language, bool runtime100) {
    int primary = PRIMARYLANGID(language);
    int sub = SUBLANGID(language);
    switch (primary) {
    case 3: case 6: case 11: case 19: case 21: case 29:
        return runtime100 ? 0 : MAKELANGID(primary, 1);
    case 7: case 16: case 17: case 18: case 25: return MAKELANGID(primary, 1);
    case 4:
        if (sub == 1 || sub == 31) return 0x0404;
        if (sub == 3 || sub == 5) return runtime100 ? 0x0404 : 0x0C04;
        return 0x0804;
    case 9:
        if (sub == 1 || sub == 13) return 0x0409;
        if (sub == 3 || sub == 16) return runtime100 ? 0x0809 : language;
        if (sub == 4) return runtime100 ? 0x0409 : 0x1009;
        return 0x0809;
    case 10: return sub == 2 ? 0x080A : 0x0C0A;
    case 12: return sub == 3 ? 0x0C0C : 0x040C;
    case 20: return sub == 1 && !runtime100 ? 0x0414 : 0;
    case 22:
        if (sub == 2) return runtime100 ? 0x0416 : 0x0816;
        return 0x0416;
    default: return 0;
    }
}

int ChooseSpeechRuntimeVersion(int installedRequested, int installedOther, bool windows8) {
    if (installedRequested) return installedRequested;
    if (installedOther) return installedOther;
    return windows8 ? 110 : 102;
}

bool ComposeSpeechRuntimeAddress(int version, bool x86, wchar_t out[MAX_PATH]) {
    for (const ArchivedPath& entry : kSpeechPaths) {
        if (entry.version != version) continue;
        wchar_t path[MAX_PATH];
        if (swprintf_s(path, entry.runtime, x86 ? 86 : 64) <= 0) return false;
        return ComposeVendorAddress(entry.snapshot, path, out);
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool ComposeLanguagePackAddress(int version, const wchar_t* localeName, wchar_t out[MAX_PATH]) {
    for (const ArchivedPath* table : {kSpeechPaths, kPackPaths}) {
        size_t count = table == kSpeechPaths ? ARRAYSIZE(kSpeechPaths) : ARRAYSIZE(kPackPaths);
        for (size_t i = 0; i < count; ++i) {
            const ArchivedPath& entry = table[i];
            if (entry.version != version || !entry.pack) continue;
            wchar_t path[MAX_PATH];
            if (swprintf_s(path, entry.pack, localeName) <= 0) return false;
            return ComposeVendorAddress(entry.snapshot, path, out);
        }
    }
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

bool ComposeVoskLibraryAddress(bool x86, wchar_t out[MAX_PATH], wchar_t filter[MAX_PATH]) {
    const wchar_t* version = x86 ? kVoskVersion32 : kVoskVersion64;
    int bits = x86 ? 32 : 64;
    return swprintf_s(out, MAX_PATH, L"%s/alphacep/vosk-api/releases/download/v%s/vosk-win%d-%s.zip",
                      g_DownloadSources->voskReleaseHost, version, bits, version) > 0 &&
           swprintf_s(filter, MAX_PATH, L"vosk-win%d-%s\\*.dll", bits, version) > 0;
}

bool ComposeVoskModelAddress(const wchar_t* model, wchar_t out[MAX_PATH]) {
    return swprintf_s(out, MAX_PATH, L"%s/vosk/models/%s.zip", g_DownloadSources->voskModelHost, model) > 0;
}

bool MakeVoskModelPattern(const wchar_t* name, wchar_t pattern[MAX_PATH], double* expected) {
    const wchar_t* digit = name;
    while (*digit && (*digit < L'0' || *digit > L'9')) ++digit;
    if (!*digit) {
        *expected = 0.0;
        return wcsncpy_s(pattern, MAX_PATH, name, _TRUNCATE) == 0;
    }
    *expected = ParseDecimal(digit);
    const wchar_t* after = digit;
    while ((*after >= L'0' && *after <= L'9') || *after == L'.') ++after;
    return swprintf_s(pattern, MAX_PATH, L"%.*s*%s", static_cast<int>(digit - name), name, after) > 0;
}

// ---------------------------------------------------------------------------
// What is installed.

int FindSpeechPlatformRuntime(bool x86) {
    wchar_t common[MAX_PATH];
    if (!CommonFilesFolder(x86, common)) return 0;
    static const int kVersions[] = {110, 102, 101, 100};
    for (int version : kVersions) {
        if (version == 110 && !IsWindows8OrLater()) continue;
        wchar_t path[MAX_PATH];
        if (swprintf_s(path, L"%s\\microsoft shared\\Speech\\SR\\v%d.%d\\spsreng.dll", common, version / 10,
                       version % 10) > 0 &&
            FileExists(path))
            return version;
    }
    return 0;
}

bool GetMachineVoskModelFolder(wchar_t path[MAX_PATH]) {
    wchar_t common[MAX_PATH];
    return SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)) &&
           swprintf_s(path, MAX_PATH, L"%s\\%s\\vosk", common, kProductName) > 0;
}

HANDLE HoldSpeechFolder(const wchar_t* folder, DWORD access) {
    // No delete sharing: it can't be renamed away while held. The entry
    // itself, never what a link there names.
    HANDLE handle = CreateFileW(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    FILE_BASIC_INFO basic = {};
    DWORD code = ERROR_SUCCESS;
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic)))
        code = GetLastError();
    else if (!(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        code = ERROR_DIRECTORY;
    else if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !IsAtExpectedPath(handle, folder))
        code = ERROR_CANT_RESOLVE_FILENAME;
    if (code != ERROR_SUCCESS) {
        CloseHandle(handle);
        SetLastError(code);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

bool IsTrustedSpeechFolder(const wchar_t* folder, HANDLE* held) {
    HANDLE handle = HoldSpeechFolder(folder, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    if (!g_IsVoskFileTrusted(handle)) {
        CloseHandle(handle);
        return false;
    }
    if (held)
        *held = handle;
    else
        CloseHandle(handle);
    return true;
}

DWORD GetVoskLibraryPath(wchar_t path[MAX_PATH], bool x86) {
    if (!path) return EINVAL;
    wchar_t common[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)) ||
        swprintf_s(path, MAX_PATH, L"%s\\%s\\%s\\libvosk.dll", common, kProductName, x86 ? L"x86" : L"x64") <= 0)
        return ERROR_FILE_NOT_FOUND;
    return 0;
}

bool IsVoskLibraryInstalled(bool x86) {
    // Installed means what the load would take, elevated or not: a library
    // that others may change is refused by the load, so counting it here
    // would leave Vosk ticked and silent, with no word about why.
    wchar_t folder[MAX_PATH];
    if (GetVoskLibraryPath(folder, x86) != 0) return false;
    *wcsrchr(folder, L'\\') = 0;
    return CheckVoskLibraryFolder(folder) == ERROR_SUCCESS;
}

int FindVoskModel(wchar_t* path, unsigned capacity) {
    const wchar_t* name = VoskModelName(GetThreadUILanguage());
    if (!name) return 0;
    wchar_t pattern[MAX_PATH];
    double expected = 0.0;
    if (!MakeVoskModelPattern(name, pattern, &expected)) return 0;
    wchar_t roots[4][MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"VOSK_MODEL_PATH", roots[0], MAX_PATH);
    if (length >= MAX_PATH) roots[0][0] = 0;
    wchar_t base[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base)))
        swprintf_s(roots[1], L"%s\\vosk", base);
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, base)))
        swprintf_s(roots[2], L"%s\\.cache\\vosk", base);
    // Elevated, a model is data that native parsers read with the
    // administrator's rights: only from a folder nobody else may change (the
    // other roots are the account's, or named by its environment), and only
    // from where an elevated download puts one. Unelevated, that folder is
    // not searched: models go to the account's own folders there.
    const bool elevated = RunsElevated();
    if (elevated && !GetMachineVoskModelFolder(roots[3])) roots[3][0] = 0;
    bool found = false;
    double best = 0.0;
    wchar_t bestFolder[MAX_PATH] = L"";
    for (const wchar_t* root : roots) {
        if (!root[0] || !IsFolder(root)) continue;
        if (elevated && !IsTrustedSpeechFolder(root, nullptr)) continue;
        wchar_t search[MAX_PATH];
        if (swprintf_s(search, L"%s\\%s", root, pattern) <= 0) continue;
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(search, &data);
        if (find == INVALID_HANDLE_VALUE) continue;
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || wcscmp(data.cFileName, L".") == 0 ||
                wcscmp(data.cFileName, L"..") == 0)
                continue;
            wchar_t folder[MAX_PATH];
            wchar_t model[MAX_PATH];
            if (swprintf_s(folder, L"%s\\%s", root, data.cFileName) <= 0) continue;
            bool isModel = (swprintf_s(model, L"%s\\am\\final.mdl", folder) > 0 && FileExists(model)) ||
                           (swprintf_s(model, L"%s\\final.mdl", folder) > 0 && FileExists(model));
            if (!isModel) continue;
            // A model folder the load would refuse is no model: the
            // download is offered in place of Vosk staying silent.
            if (elevated && !IsTrustedSpeechFolder(folder, nullptr)) continue;
            double version = ReadVersion(data.cFileName);
            if (!found || version > best) {
                found = true;
                best = version;
                wcscpy_s(bestFolder, folder);
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    if (!found) return 0;
    if (path && capacity) wcsncpy_s(path, capacity, bestFolder, _TRUNCATE);
    if (expected > best) return 1;
    return expected == best ? 2 : 3;
}

// ---------------------------------------------------------------------------
// The library folder: it holds code every user's program loads, so only
// administrators, SYSTEM and the user who installed it may change it. The
// load's check decides what counts: unelevated it trusts the user, elevated
// it trusts neither the account nor its unelevated programs, so an elevated
// download leaves the folder to Administrators (owner) and SYSTEM alone.

DWORD MakeVoskLibraryFolderRights(bool elevated, PSECURITY_DESCRIPTOR* rights) {
    wchar_t user[520];
    if (!GetCurrentUserSidString(user)) return ERROR_INVALID_SID;
    wchar_t sddl[1024];
    if (swprintf_s(sddl, L"O:%sD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)%s%s%s(A;OICI;0x1200a9;;;BU)", elevated ? L"BA" : user,
                   elevated ? L"" : L"(A;OICI;FA;;;", elevated ? L"" : user, elevated ? L"" : L")") <= 0)
        return ERROR_INSUFFICIENT_BUFFER;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, rights, nullptr))
        return GetLastError();
    return ERROR_SUCCESS;
}

DWORD SecureVoskLibraryFolder(const wchar_t* folder) {
    const bool elevated = RunsElevated();
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (DWORD error = MakeVoskLibraryFolderRights(elevated, &rights)) return error;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    DWORD error = GetSecurityDescriptorDacl(rights, &present, &dacl, &defaulted) &&
                          GetSecurityDescriptorOwner(rights, &owner, &defaulted)
                      ? 0
                      : GetLastError();
    // Through a handle of the folder itself: by name, a junction put in its
    // place (its parent is open to every user) would hand these rights and
    // the ownership to whatever it names.
    HANDLE held = INVALID_HANDLE_VALUE;
    if (!error) {
        held = HoldSpeechFolder(folder, WRITE_DAC | (elevated ? WRITE_OWNER : 0));
        if (held == INVALID_HANDLE_VALUE) error = GetLastError();
    }
    // Unelevated the owner stays the user who made the folder: Administrators
    // is only a deny group in that token.
    if (!error)
        error = SetSecurityInfo(held, SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION |
                                    (elevated ? OWNER_SECURITY_INFORMATION : 0),
                                elevated ? owner : nullptr, nullptr, dacl, nullptr);
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    LocalFree(rights);
    return error;
}

DWORD MakeSecuredSpeechFolder(const wchar_t* folder) {
    // A new folder gets its rights as it is made; one that is there already
    // is given them through its handle.
    PSECURITY_DESCRIPTOR rights = nullptr;
    if (DWORD error = MakeVoskLibraryFolderRights(RunsElevated(), &rights)) return error;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), rights, FALSE};
    wchar_t parent[MAX_PATH];
    wcscpy_s(parent, folder);
    if (wchar_t* slash = wcsrchr(parent, L'\\')) *slash = 0;
    CreateDirectoryW(parent, nullptr);
    DWORD error = CreateDirectoryW(folder, &attributes) ? ERROR_SUCCESS : GetLastError();
    LocalFree(rights);
    if (error == ERROR_ALREADY_EXISTS) error = SecureVoskLibraryFolder(folder);
    return error;
}

// ---------------------------------------------------------------------------
// Starting the downloads.

bool DownloadSpeechPlatformRuntime(bool x86) {
    int kind = x86 ? 273 : 274;
    int version = ChooseSpeechRuntimeVersion(FindSpeechPlatformRuntime(x86), FindSpeechPlatformRuntime(!x86),
                                             IsWindows8OrLater());
    wchar_t address[MAX_PATH];
    if (!ComposeSpeechRuntimeAddress(version, x86, address)) {
        PostStartFailure(kind);
        return false;
    }
    return StartedOrReported(StartMsiDownload(nullptr, kind, address), kind);
}

bool DownloadSpeechLanguagePack() {
    const int kind = 272;
    int version = ChooseSpeechRuntimeVersion(FindSpeechPlatformRuntime(false), FindSpeechPlatformRuntime(true),
                                             IsWindows8OrLater());
    LCID locale = SpeechLanguagePackLocale(GetThreadUILanguage(), version <= 100);
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    wchar_t address[MAX_PATH];
    if (!locale) {
        SetLastError(ERROR_NOT_SUPPORTED);
        PostStartFailure(kind);
        return false;
    }
    if (!LCIDToLocaleName(locale, name, LOCALE_NAME_MAX_LENGTH, 0) ||
        !ComposeLanguagePackAddress(version, name, address)) {
        PostStartFailure(kind);
        return false;
    }
    return StartedOrReported(StartMsiDownload(nullptr, kind, address), kind);
}

bool IsVoskLibraryDownloadable(bool x86) {
    static const uint8_t kUnset[32] = {};
    const uint8_t* pin = x86 ? g_DownloadSources->voskZipSha256x86 : g_DownloadSources->voskZipSha256x64;
    return memcmp(pin, kUnset, sizeof(kUnset)) != 0;
}

bool FormatVoskLibraryNotice(wchar_t* out, size_t count) {
    wchar_t folder[MAX_PATH], format[512], reason[256] = L"";
    if (!out || count == 0 || GetVoskLibraryPath(folder, false) != 0) return false;
    const bool present = FileExists(folder);
    *wcsrchr(folder, L'\\') = 0;
    // By the check's own reason: missing, where it goes and which rights it
    // needs; refused for its rights, which rights keep it out; anything else
    // (a DLL beside it held by another program, a folder that is none), the
    // system's words, since changing rights would not help.
    UINT id = kVoskLibraryNoticeId;
    if (present) {
        const DWORD error = CheckVoskLibraryFolder(folder);
        if (error == ERROR_ACCESS_DENIED) id = kVoskLibraryRefusedNoticeId;
        else if (error != ERROR_SUCCESS) id = kVoskLibraryUncheckedNoticeId;
        if (id == kVoskLibraryUncheckedNoticeId) {
            reason[0] = L' ';
            if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                reason + 1, 255, nullptr))
                swprintf(reason, 256, L" %lu", error);
            for (size_t end = wcslen(reason); end > 0 && (reason[end - 1] == L'\r' || reason[end - 1] == L'\n');)
                reason[--end] = 0;
        }
    }
    if (!LoadUiString(id, format, 512)) return false;
    return swprintf(out, count, L"%ls%ls%ls\n\n%ls", g_RtlLayout ? L"\x200F\x200F" : L"", format, reason, folder) > 0;
}

void ShowVoskLibraryNotice(HWND owner) {
    wchar_t text[1024], caption[64];
    if (!FormatVoskLibraryNotice(text, 1024)) return;
    LoadText(201, caption, 64);
    ShowThemedMessageBox(owner, text, caption, MB_ICONINFORMATION, GetThreadUILanguage());
}

bool DownloadVoskLibrary(bool x86) {
    int kind = x86 ? 257 : 258;
    // No release is pinned: the zip would be fetched only to be refused.
    if (!IsVoskLibraryDownloadable(x86)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        PostStartFailure(kind);
        return false;
    }
    wchar_t path[MAX_PATH];
    if (DWORD error = GetVoskLibraryPath(path, x86)) {
        SetLastError(error);
        PostStartFailure(kind);
        return false;
    }
    *wcsrchr(path, L'\\') = 0;
    if (DWORD error = MakeSecuredSpeechFolder(path)) {
        SetLastError(error);
        PostStartFailure(kind);
        return false;
    }
    wchar_t address[MAX_PATH];
    wchar_t filter[MAX_PATH];
    if (!ComposeVoskLibraryAddress(x86, address, filter)) {
        PostStartFailure(kind);
        return false;
    }
    return StartedOrReported(StartZipDownload(nullptr, kind, address, path, filter), kind);
}

bool DownloadVoskModel() {
    const wchar_t* model = VoskModelName(GetThreadUILanguage());
    if (!model) return false;
    wchar_t base[MAX_PATH];
    wchar_t folder[MAX_PATH];
    wchar_t address[MAX_PATH];
    if (!ComposeVoskModelAddress(model, address)) return false;
    if (RunsElevated()) {
        // Elevated, only a model nobody else may change is read (FindVoskModel):
        // it goes into the machine's folder, with the library's rights.
        if (!GetMachineVoskModelFolder(folder) || MakeSecuredSpeechFolder(folder) != ERROR_SUCCESS) return false;
    } else {
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base)) ||
            swprintf_s(folder, L"%s\\vosk", base) <= 0)
            return false;
        if (!CreateDirectoryW(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return StartZipDownload(nullptr, 256, address, folder, nullptr);
}
