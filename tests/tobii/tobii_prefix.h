// A Tobii eye tracker in the test prefix for the life of the object: the
// stand-in stream engine and engine program in the Tobii EyeX folder, and the
// control block the stand-in plays (one IS4 device, both eyes and the gaze
// valid, the gaze at the centre, no head pose until the test says so). A
// Tobii engine left in the prefix would draw every later tq.exe to it: the
// destructor removes the folder and the Tobii keys even when the engine
// program is slow to end.
// Tests that use it hold the "tobii" and "tqsvc" locks.
#pragma once
#include "support/e2e.h"
#include "tobii/tobii_standin.h"
#include <shlobj.h>
#include <cstring>
#include <cwchar>
#include <string>

class TobiiInPrefix {
public:
    TobiiInPrefix() {
        wchar_t programFiles[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles))) return;
        tobii_ = std::wstring(programFiles) + L"\\Tobii";
        folder_ = tobii_ + L"\\Tobii EyeX";
        CreateDirectoryW(tobii_.c_str(), nullptr);
        CreateDirectoryW(folder_.c_str(), nullptr);
        quit_ = CreateEventW(nullptr, TRUE, FALSE, L"TavimoTestTobiiAppsQuit");
        if (quit_) ResetEvent(quit_);
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TobiiStandInControl),
                                      TOBII_STANDIN_MAPPING);
        if (mapping_)
            control_ = static_cast<TobiiStandInControl*>(
                MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(TobiiStandInControl)));
        if (!control_) return;
        ZeroMemory(control_, sizeof(*control_));
        control_->deviceCount = 1;
        control_->gazeValid = 1;
        control_->gazeX = 0.5f;
        control_->gazeY = 0.5f;
        control_->leftValid = 1;
        control_->rightValid = 1;
        strcpy(control_->generation, "IS4");
        // The connect loop tries Tobii when the engine program is installed.
        ok_ = CopyFileW(e2e::BinPath(L"tqtobiiapp.exe").c_str(), (folder_ + L"\\Tobii.EyeX.Engine.exe").c_str(),
                        FALSE) != FALSE;
    }
    ~TobiiInPrefix() {
        Remove();
        if (control_) UnmapViewOfFile(control_);
        if (mapping_) CloseHandle(mapping_);
        if (quit_) CloseHandle(quit_);
    }
    TobiiInPrefix(const TobiiInPrefix&) = delete;
    TobiiInPrefix& operator=(const TobiiInPrefix&) = delete;

    bool Ok() const { return ok_; }
    // Ends the Tobii programs and removes the engine folder and the Tobii
    // keys; false when the folder is still there after ten seconds.
    bool Remove() {
        if (folder_.empty()) return true;
        // The engine ends on the event; one that does not is killed below.
        if (quit_) SetEvent(quit_);
        e2e::WaitUntil([] { return e2e::CountProcessesNamed(L"Tobii.EyeX.Engine.exe") <= 0; }, 10000, 50);
        const bool removed = e2e::WaitUntil(
            [&] {
                e2e::KillAllNamed(L"Tobii.EyeX.Engine.exe");
                DeleteFileW((folder_ + L"\\Tobii.EyeX.Engine.exe").c_str());
                DeleteFileW((folder_ + L"\\tobii_stream_engine.dll").c_str());
                RemoveDirectoryW(folder_.c_str());
                return GetFileAttributesW(folder_.c_str()) == INVALID_FILE_ATTRIBUTES;
            },
            10000, 200);
        RemoveDirectoryW(tobii_.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
        if (removed) folder_.clear();
        return removed;
    }
    TobiiStandInControl* Control() const { return control_; }
    // The stand-in engine of a library version (2, 3 or 4), with the
    // device's generation ("IS4", "IS5") and whether it offers head pose.
    bool InstallEngine(int major, const char* generation = "IS4", bool headPose = false) {
        if (!control_) return false;
        strncpy(control_->generation, generation, sizeof(control_->generation) - 1);
        control_->headPoseSupported = headPose ? 1 : 0;
        control_->headValid = headPose ? 1 : 0;
        const std::wstring dll = L"tobii_standin_v" + std::to_wstring(major) + L".dll";
        return CopyFileW(e2e::BinPath(dll.c_str()).c_str(), (folder_ + L"\\tobii_stream_engine.dll").c_str(), FALSE) !=
               FALSE;
    }

private:
    std::wstring tobii_, folder_;
    HANDLE mapping_ = nullptr, quit_ = nullptr;
    TobiiStandInControl* control_ = nullptr;
    bool ok_ = false;
};
