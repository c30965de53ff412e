// The vJoy stand-in (vJoyInterface.dll of the build) installed in the test
// prefix where the program looks for vJoy.
#pragma once
#include "support/e2e.h"
#include <windows.h>
#include <shlobj.h>
#include <string>

// vJoy in the prefix for the life of the object: its outputs are then
// offered. TQ_VJOY_STATUS in the environment tells the stand-in which
// devices it has.
class VJoyInstalled {
public:
    VJoyInstalled() {
        wchar_t programFiles[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles))) return;
        vendor_ = std::wstring(programFiles) + L"\\vJoy";
        folder_ = vendor_ + L"\\x64";
        SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);
        ok_ = CopyFileW(e2e::BinPath(L"vJoyInterface.dll").c_str(), (folder_ + L"\\vJoyInterface.dll").c_str(),
                        FALSE) != FALSE;
    }
    ~VJoyInstalled() {
        DeleteFileW((folder_ + L"\\vJoyInterface.dll").c_str());
        RemoveDirectoryW(folder_.c_str());
        RemoveDirectoryW(vendor_.c_str());
    }
    VJoyInstalled(const VJoyInstalled&) = delete;
    VJoyInstalled& operator=(const VJoyInstalled&) = delete;
    bool Ok() const { return ok_; }

private:
    std::wstring vendor_, folder_;
    bool ok_ = false;
};
