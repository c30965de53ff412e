// Temporary settings files for the settings tests.
#include "frame/settings_support.h"
#include <cstdio>
#include <cwchar>

namespace settings_test {

// The process id and the tick count make the name, so test processes running together don't share
// a folder. folder_ keeps its trailing backslash for appending names.
TempFolder::TempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t name[MAX_PATH];
    swprintf(name, MAX_PATH, L"%lstq_settings_%lu_%llu\\", temp, GetCurrentProcessId(), GetTickCount64());
    folder_ = name;
    CreateDirectoryW(folder_.c_str(), nullptr);
}

// Only plain files are deleted, without going into subfolders. RemoveDirectoryW needs an empty
// folder, so one with a subfolder stays behind.
TempFolder::~TempFolder() {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder_ + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder_ + data.cFileName).c_str());
        } while (FindNextFileW(find, &data));
        // An open search holds the folder, so it is closed before the folder is removed.
        FindClose(find);
    }
    RemoveDirectoryW(folder_.c_str());
}

void WriteIni(const std::wstring& path, const std::wstring& text) {
    std::wstring body;
    // Callers write bare line feeds: "a\nb" is stored as "a\r\nb". Text that already had carriage
    // returns would get them twice.
    for (wchar_t c : text) {
        if (c == L'\n') body += L'\r';
        body += c;
    }
    // Binary mode, since the runtime's own line-end translation would damage the UTF-16 text.
    FILE* file = _wfopen(path.c_str(), L"wb");
    if (!file) return;
    const unsigned char bom[2] = {0xFF, 0xFE};
    fwrite(bom, 1, 2, file);
    fwrite(body.data(), sizeof(wchar_t), body.size(), file);
    fclose(file);
    // Drops what the profile API has cached for this path, so that the next read sees the new
    // file.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

std::string ReadBytes(const std::wstring& path) {
    // Pending profile writes must reach the disk before the raw bytes are read.
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
    std::string bytes;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return bytes;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, got);
    fclose(file);
    return bytes;
}

std::wstring ReadValue(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* absent) {
    wchar_t text[1024];
    // Values longer than 1023 characters come back cut off.
    GetPrivateProfileStringW(section, key, absent, text, 1024, path.c_str());
    return text;
}

void SetReleaseId(const wchar_t* value) {
    HKEY key;
    // Writing under HKEY_LOCAL_MACHINE needs administrator rights; without them nothing is changed
    // and nothing is reported.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_SET_VALUE, &key))
        return;
    // The size is in bytes and includes the terminator: four characters give (4 + 1) * 2 = 10. A
    // null value deletes the entry.
    if (value) RegSetValueExW(key, L"ReleaseId", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                              static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    else RegDeleteValueW(key, L"ReleaseId");
    RegCloseKey(key);
}

void SetAppsUseLightTheme(int value) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                        nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr))
        return;
    // A negative value removes the setting, which lets a test see the behaviour without it.
    if (value >= 0) {
        DWORD v = static_cast<DWORD>(value);
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    } else {
        RegDeleteValueW(key, L"AppsUseLightTheme");
    }
    RegCloseKey(key);
}

}  // namespace settings_test
