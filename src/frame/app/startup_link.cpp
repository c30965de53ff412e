// The Start-up folder link ("Tavimo.lnk") with Explorer's StartupApproved
// state, and the setting that hides the pointer at start.
#include "frame/app/startup_link.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <shlobj.h>
#include <shobjidl.h>
#include <cwchar>

namespace {

// Per-user key where Explorer records whether each Start-up link is enabled. Its values are named
// after the link file with its extension, so callers pass names ending in ".lnk".
const wchar_t kApprovedKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\StartupFolder";

// StartupApproved came with Windows 8 (version 6.2); on older systems callers skip the key and a
// link that exists counts as enabled.
bool Windows8OrLater() { return IsWindowsVersionAtLeast(6, 2); }

// Gives the running program's path in long form, the same form LinkTarget produces, so that the
// two can be compared as text.
bool OwnLongPath(wchar_t out[MAX_PATH]) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // On truncation the call returns the buffer size, so a length of MAX_PATH is a cut path, not a
    // usable one.
    if (!length || length >= MAX_PATH) return false;
    DWORD longLength = GetLongPathNameW(path, out, MAX_PATH);
    // A result of MAX_PATH or more is the size needed, with no path delivered; the unconverted
    // path is used then.
    if (!longLength || longLength >= MAX_PATH) wcscpy_s(out, MAX_PATH, path);
    return true;
}

// Loads the link through COM, which the calling thread must have initialised. The path in out is
// valid only when this returns true.
bool LinkTarget(const wchar_t* linkPath, wchar_t out[MAX_PATH]) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    bool ok = false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t target[MAX_PATH] = L"";
        // GetPath also succeeds, with S_FALSE, for a link that has no file path, hence the test
        // for an empty target. SLGP_RAWPATH leaves environment variables unexpanded.
        if (SUCCEEDED(file->Load(linkPath, STGM_READ)) &&
            SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) && target[0]) {
            DWORD length = GetLongPathNameW(target, out, MAX_PATH);
            // The conversion fails when the target no longer exists; the path stored in the link
            // still serves for the comparison.
            if (!length || length >= MAX_PATH) wcscpy_s(out, MAX_PATH, target);
            ok = true;
        }
        file->Release();
    }
    link->Release();
    return ok;
}

void DeleteApprovedValue(const wchar_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, name);
    RegCloseKey(key);
}

bool LinkDisabled(const wchar_t* name) {
    BYTE data[20];
    DWORD size = sizeof data;
    // A missing value, or one larger than the buffer, fails here and the link counts as enabled.
    if (RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, name, RRF_RT_REG_BINARY, nullptr, data, &size) != ERROR_SUCCESS)
        return false;
    return IsStartupValueDisabled(data, size);
}

}  // namespace

// A first byte of 3 has bit 0 set and means disabled; 2 means enabled. Empty data counts as
// enabled.
bool IsStartupValueDisabled(const BYTE* data, DWORD size) { return data && size > 0 && (data[0] & 1) != 0; }

// Recognises links by their target, ignoring case, so a renamed link is found too. A query stops
// at the first enabled match, while a removal walks the whole folder.
bool FindStartupShortcut(bool remove) {
    wchar_t folder[MAX_PATH], pattern[MAX_PATH], own[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, folder))) return false;
    if (swprintf(pattern, MAX_PATH, L"%ls\\*.lnk", folder) < 0 || !OwnLongPath(own)) return false;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        wchar_t path[MAX_PATH], target[MAX_PATH];
        // In this do-while, continue still runs FindNextFileW, so a skipped entry cannot stall the
        // loop.
        if (swprintf(path, MAX_PATH, L"%ls\\%ls", folder, entry.cFileName) < 0) continue;
        if (!LinkTarget(path, target) || _wcsicmp(target, own) != 0) continue;
        if (remove) {
            DeleteFileW(path);
            // Otherwise a later link of the same name would inherit the old disabled mark.
            if (Windows8OrLater()) DeleteApprovedValue(entry.cFileName);
            found = true;
            continue;
        }
        if (!Windows8OrLater() || !LinkDisabled(entry.cFileName)) {
            found = true;
            break;
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

// Switching off returns whether a matching link was found, so it gives false when there was none.
bool SetStartupShortcut(bool on) {
    if (!on) return FindStartupShortcut(true);
    wchar_t folder[MAX_PATH], own[MAX_PATH], workDir[MAX_PATH], product[64], description[MAX_PATH], linkPath[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, folder)) || !OwnLongPath(own))
        return false;
    LoadText(201, product, 64);
    LoadText(319, description, MAX_PATH);
    if (swprintf(linkPath, MAX_PATH, L"%ls\\%ls.lnk", folder, product) < 0) return false;
    wcscpy_s(workDir, own);
    // Cuts at the last backslash: C:\Apps\a.exe becomes C:\Apps.
    if (wchar_t* slash = wcsrchr(workDir, L'\\')) *slash = 0;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    bool ok = false;
    link->SetPath(own);
    link->SetWorkingDirectory(workDir);
    link->SetDescription(description);
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        // Success depends on this save alone; it overwrites an existing link of that name.
        if (SUCCEEDED(file->Save(linkPath, TRUE))) {
            file->SaveCompleted(linkPath);
            ok = true;
        }
        file->Release();
    }
    link->Release();
    // A disabled mark left by an earlier link of this name would keep the new one from starting,
    // and FindStartupShortcut(false) would skip it.
    if (ok && Windows8OrLater()) {
        wchar_t name[80];
        swprintf(name, 80, L"%ls.lnk", product);
        DeleteApprovedValue(name);
    }
    return ok;
}

bool GetHidePointerAtStartup(int profile) {
    if (g_InstanceMode != INSTANCE_NORMAL) return false;
    wchar_t path[MAX_PATH];
    if (!GetSettingsFilePath(false, profile, false, path)) return false;
    // Only the value 1 turns hiding on; a missing entry reads as 0.
    return GetPrivateProfileIntW(L"SETTINGS", L"HIDE_POINTER_STARTUP", 0, path) == 1;
}

bool SetHidePointerAtStartup(bool on) {
    if (g_InstanceMode != INSTANCE_NORMAL) return false;
    wchar_t path[MAX_PATH];
    if (!GetSettingsFilePath(false, -1, true, path)) return false;
    return WriteIniValueIfChanged(L"SETTINGS", L"HIDE_POINTER_STARTUP", on ? L"1" : L"0", path) != FALSE;
}

// Unlike the pointer setting, this is read in every instance mode. Both a missing file path and a
// missing entry give 0, the normal start.
int ReadStartupMode() {
    wchar_t path[MAX_PATH];
    if (!GetSettingsFilePath(false, -1, false, path)) return 0;
    return static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"STARTUP_MODE", 0, path));
}
