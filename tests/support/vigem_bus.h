// A stand-in ViGEm bus installed in the test prefix.
#pragma once
#include <windows.h>
#include <shlobj.h>
#include <fstream>
#include <string>

// ViGEmBus in the prefix for the life of the object: the virtual Xbox 360
// pad is then offered (Wine's XInput answers "not connected" for every slot).
class ViGEmBusInstalled {
public:
    ViGEmBusInstalled() {
        wchar_t programFiles[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles))) return;
        vendor_ = std::wstring(programFiles) + L"\\Nefarius Software Solutions";
        folder_ = vendor_ + L"\\ViGEm Bus Driver";
        CreateDirectoryW(vendor_.c_str(), nullptr);
        CreateDirectoryW(folder_.c_str(), nullptr);
        std::ofstream((folder_ + L"\\ViGEmBus.sys").c_str()) << "stand-in";
        ok_ = GetFileAttributesW((folder_ + L"\\ViGEmBus.sys").c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    ~ViGEmBusInstalled() {
        DeleteFileW((folder_ + L"\\ViGEmBus.sys").c_str());
        RemoveDirectoryW(folder_.c_str());
        RemoveDirectoryW(vendor_.c_str());
    }
    bool Ok() const { return ok_; }

private:
    std::wstring vendor_, folder_;
    bool ok_ = false;
};
