// A copy of tq.exe in a folder of its own outside Program Files, as a user's
// own copy of the program: tests put stand-in tracker libraries beside it
// where the program looks for them. Also the settings file the program reads.
#pragma once
#include "support/e2e.h"
#include <shlobj.h>
#include <string>
#include <vector>

namespace e2e {

class ProgramCopy {
public:
    explicit ProgramCopy(const wchar_t* name) {
        folder_ = std::wstring(L"C:\\tavimo_") + name + L"_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                  std::to_wstring(GetTickCount64());
        ok_ = CreateDirectoryW(folder_.c_str(), nullptr) &&
              CopyFileW(BinPath(L"tq.exe").c_str(), Path(L"tq.exe").c_str(), FALSE);
    }
    ~ProgramCopy() {
        KillAllNamed(L"tq.exe");
        WaitUntil(
            [&] {
                for (const std::wstring& file : files_) DeleteFileW(file.c_str());
                DeleteFileW(Path(L"tq.exe").c_str());
                return RemoveDirectoryW(folder_.c_str()) != 0;
            },
            10000, 200);
    }
    bool Ok() const { return ok_; }
    std::wstring Path(const wchar_t* name) const { return folder_ + L"\\" + name; }
    // Copies a built stand-in under the name the program looks for.
    bool Install(const wchar_t* builtName, const wchar_t* asName) {
        files_.push_back(Path(asName));
        return CopyFileW(BinPath(builtName).c_str(), Path(asName).c_str(), FALSE) != 0;
    }
    void Remove(const wchar_t* name) { DeleteFileW(Path(name).c_str()); }
    bool Start(Process& tq, const std::wstring& arguments = L"") { return tq.Start(Path(L"tq.exe"), arguments); }

private:
    std::wstring folder_;
    std::vector<std::wstring> files_;
    bool ok_ = false;
};

inline std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return path;
}

// %APPDATA%\Tavimo\tq.ini made anew in UTF-16 with no click on a dwell (a
// dwell must not act on whatever lies under the pointer the test steers).
inline std::wstring FreshSettingsFile() {
    const std::wstring path = ResetSettingsFile();
    WritePrivateProfileStringW(L"SETTINGS", L"INPUT_LIST", L"-1", path.c_str());
    return path;
}

// Creates an empty file (an "installed" program part the program tests for).
inline bool TouchFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// The pointer is within two pixels of the point (Wine truncates absolute moves).
inline bool PointerNear(POINT expected) {
    POINT now;
    return GetCursorPos(&now) && labs(now.x - expected.x) <= 2 && labs(now.y - expected.y) <= 2;
}

// build/<arch>/screenshots/<name>, the folder made when missing.
inline std::wstring ScreenshotPath(const wchar_t* name) {
    const std::wstring folder = BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\" + name;
}

inline size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

}  // namespace e2e
