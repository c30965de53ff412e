// The back-ends in this process with stand-in libraries beside it (the test
// copies itself into a folder of its own with them and runs there): a stop
// with unload while a calibration runs in the library leaves the library to
// the calibration's end, and the camera hands back every frame, the paused
// ones included, which move nothing.
#include "trackers/backends_internal.h"
#include "frame/settings.h"
#include "pointer/pointer.h"
#include "frame/process.h"
#include "support/program_copy.h"
#include "support/standin_script.h"
#include "irisbond/irisbond_standin.h"
#include "quicklink/quicklink_standin.h"
#include "camera/camera_standin.h"
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

bool InChild() { return GetEnvironmentVariableW(L"TAVIMO_BACKEND_CHILD", nullptr, 0) > 0; }

// The copy tells the test that it got this far.
void MarkRan() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    wcscpy(wcsrchr(path, L'\\') + 1, L"ran");
    e2e::TouchFile(path);
}

std::wstring LogPath(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"tavimo_unload_" + name + L"_" + std::to_wstring(GetCurrentProcessId()) + L".log";
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& prefix) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
    return lines.size();
}

// Runs this test again in a copy of this program with the stand-ins beside it.
void RunInCopy(const char* testName) {
    const std::wstring folder = L"C:\\tavimo_unload_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::vector<std::pair<std::wstring, std::wstring>> files = {
        {self, folder + L"\\backend_unload.exe"},
        {e2e::BinPath(L"irisbond_standin.dll"), folder + L"\\IrisbondAPI.dll"},
        {e2e::BinPath(L"quicklink_standin.dll"), folder + L"\\QuickLink2.dll"},
        {e2e::BinPath(L"camera_loader_standin.dll"), folder + L"\\tqcl2015_debug.dll"},
        {e2e::BinPath(L"CameraLibrary2015x64S.dll"), folder + L"\\CameraLibrary2015x64S.dll"},
    };
    DeleteFileW((folder + L"\\ran").c_str());
    for (const auto& file : files) ASSERT_TRUE(CopyFileW(file.first.c_str(), file.second.c_str(), FALSE));
    SetEnvironmentVariableW(L"TAVIMO_BACKEND_CHILD", L"1");
    e2e::Process child;
    const std::wstring filter = L"--gtest_filter=BackendUnload." + std::wstring(testName, testName + strlen(testName));
    ASSERT_TRUE(child.Start(folder + L"\\backend_unload.exe", filter));
    DWORD code = 99;
    EXPECT_TRUE(child.WaitExit(120000, &code));
    EXPECT_EQ(code, 0u) << "the run beside the stand-ins passed";
    EXPECT_NE(GetFileAttributesW((folder + L"\\ran").c_str()), INVALID_FILE_ATTRIBUTES) << "the test ran there";
    SetEnvironmentVariableW(L"TAVIMO_BACKEND_CHILD", nullptr);
    e2e::WaitUntil(
        [&] {
            for (const auto& file : files) DeleteFileW(file.second.c_str());
            DeleteFileW((folder + L"\\ran").c_str());
            return RemoveDirectoryW(folder.c_str()) != 0;
        },
        10000, 200);
}

int g_GazeCalls = 0;
void CountGaze(float, float, bool, bool) { ++g_GazeCalls; }

TEST(BackendUnload, IrisbondStaysUntilItsCalibrationEnds) {
    if (!InChild()) return RunInCopy("IrisbondStaysUntilItsCalibrationEnds");
    HANDLE mapping = nullptr;
    auto* control = MapControl<IrisbondStandInControl>(IRISBOND_STANDIN_MAPPING, &mapping);
    ASSERT_NE(control, nullptr);
    const std::wstring log = LogPath(L"irisbond");
    wcsncpy(control->logPath, log.c_str(), MAX_PATH - 1);
    control->width = 1000;
    control->height = 800;
    control->holdCalibration = 1;
    control->calibrationResult = 2;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;
    ASSERT_EQ(StartIrisbondTracker(false, REPORT_NONE), 1);
    ASSERT_EQ(StartIrisbondCalibration(9, true), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return control->calibrationWaiting != 0; }, 10000));
    EXPECT_TRUE(StopIrisbondTracker(true));
    EXPECT_TRUE(IsIrisbondLibraryLoaded()) << "the calibration still runs in it";
    EXPECT_NE(GetModuleHandleW(L"IrisbondAPI.dll"), nullptr);
    control->holdCalibration = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsIrisbondCalibrationRunning(); }, 10000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetModuleHandleW(L"IrisbondAPI.dll") == nullptr; }, 5000))
        << "freed once the calibration ended";
    EXPECT_FALSE(IsIrisbondLibraryLoaded());
    const std::vector<std::string> lines = e2e::ReadLines(log);
    EXPECT_LT(IndexOf(lines, "stop"), IndexOf(lines, "calibration ended"));
    EXPECT_LT(IndexOf(lines, "calibration ended"), IndexOf(lines, "unloaded"));
    EXPECT_LT(IndexOf(lines, "unloaded"), lines.size());
    g_BackendSinks = saved;
    DeleteFileW(log.c_str());
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

TEST(BackendUnload, QuickLinkStaysUntilItsCalibrationWindowCloses) {
    if (!InChild()) return RunInCopy("QuickLinkStaysUntilItsCalibrationWindowCloses");
    HANDLE mapping = nullptr;
    auto* control = MapControl<QuickLinkStandInControl>(QUICKLINK_STANDIN_MAPPING, &mapping);
    ASSERT_NE(control, nullptr);
    const std::wstring log = LogPath(L"quicklink");
    wcsncpy(control->logPath, log.c_str(), MAX_PATH - 1);
    control->deviceCount = 1;
    control->targetCount = 2;
    control->measuring = 1;
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;
    ASSERT_EQ(StartQuickLinkTracker(false, REPORT_NONE), 1);
    int shown = -1;
    std::thread window([&] { shown = StartQuickLinkCalibration(9); });
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::CountPrefix(e2e::ReadLines(log), "QLCalibration_Calibrate") > 0; },
                               20000));
    EXPECT_TRUE(StopQuickLinkTracker(true));
    EXPECT_TRUE(IsQuickLinkLibraryLoaded()) << "the calibration window still uses it";
    // The window ends by the Escape rule's sibling: a target given up after
    // its measurement never finishes is cancelled; here the measurement ends.
    control->measuring = 0;
    window.join();
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(IsQuickLinkLibraryLoaded());
    EXPECT_EQ(GetModuleHandleW(L"QuickLink2.dll"), nullptr) << "freed once the window closed";
    const std::vector<std::string> lines = e2e::ReadLines(log);
    EXPECT_LT(IndexOf(lines, "QLDevice_Stop"), IndexOf(lines, "QLCalibration_Finalize"));
    EXPECT_LT(IndexOf(lines, "QLCalibration_Finalize"), IndexOf(lines, "unloaded"));
    EXPECT_LT(IndexOf(lines, "unloaded"), lines.size());
    if (HasFailure())
        for (const std::string& line : lines) printf("%s\n", line.c_str());
    // The completed calibration was saved beside the settings and in the mirror's folder.
    wchar_t path[MAX_PATH];
    if (GetSettingsFilePath(false, 0, false, path)) {
        wcscpy(wcsrchr(path, L'\\') + 1, L"QLCalibration.CAL");
        DeleteFileW(path);
    }
    if (GetSettingsFilePath(true, 0, false, path)) {
        wcscpy(wcsrchr(path, L'\\') + 1, L"QLCalibration.CAL");
        DeleteFileW(path);
    }
    g_BackendSinks = saved;
    DeleteFileW(log.c_str());
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

TEST(BackendUnload, TheCameraHandsBackEveryFrameAndPausedOnesMoveNothing) {
    if (!InChild()) return RunInCopy("TheCameraHandsBackEveryFrameAndPausedOnesMoveNothing");
    HANDLE mapping = nullptr;
    auto* control = MapControl<CameraStandInControl>(CAMERA_STANDIN_MAPPING, &mapping);
    ASSERT_NE(control, nullptr);
    control->present = 1;
    control->revision = 16;
    control->frameWidth = 640;
    control->frameHeight = 480;
    control->objectCount = 1;
    control->objects[0] = {320.0, 240.0, 30.0, 4, 4};
    g_ScreenWidth = 800;
    g_ScreenHeight = 600;
    // The camera takes its target from the settings file when it names one,
    // and an earlier test's file may name another.
    if (!g_SettingsPath[0]) ResolveSettingsPath();
    ASSERT_NE(g_SettingsPath[0], L'\0');
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"2", g_SettingsPath);
    g_TrackTarget = 2;
    BackendSampleSinks saved = g_BackendSinks;
    g_BackendSinks.gaze = CountGaze;
    g_GazeCalls = 0;
    g_PauseFlags = PAUSE_BY_USER;
    ASSERT_EQ(StartCameraTracker(false, REPORT_NONE), 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return control->framesHandedOut > 20; }, 10000));
    EXPECT_EQ(g_GazeCalls, 0) << "paused frames move nothing";
    control->staleFrames = 1;
    g_PauseFlags = 0;
    const LONG before = control->framesHandedOut;
    ASSERT_TRUE(e2e::WaitUntil([&] { return control->framesHandedOut > before + 20; }, 10000));
    EXPECT_EQ(g_GazeCalls, 0) << "stale frames move nothing";
    control->staleFrames = 0;
    EXPECT_TRUE(e2e::WaitUntil([&] { return g_GazeCalls > 0; }, 10000))
        << "target " << g_TrackTarget << ", pause " << g_PauseFlags << ", tracking " << int(g_TrackingValid);
    EXPECT_TRUE(StopCameraTracker(true));
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", nullptr, g_SettingsPath);
    EXPECT_EQ(control->framesHandedOut, control->framesReleased);
    g_BackendSinks = saved;
    MarkRan();
    UnmapViewOfFile(control);
    CloseHandle(mapping);
}

}  // namespace
