// The gaze trace against stand-ins of the Tobii software installed where the
// Tobii keys point: the interaction library (both generations and one with
// the required calls only) and the overlay program.
#include "pointer/gaze_trace_internal.h"
#include "pointer/pointer.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "trackers/trackers.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The value is read as milliseconds and kept between 1000 and 5000: "200" is raised to 1000,
// "20000" is cut to 5000 and "3000" passes unchanged. A missing value, zero, a negative number or
// text that is no number gives 5000, so "0" means the longest wait, not the shortest.
TEST(GazeTraceStopTimeout, HungAppTimeoutWithinOneToFiveSeconds) {
    struct Row {
        bool found;
        const wchar_t* text;
        int expected;
    };
    const Row rows[] = {
        {false, nullptr, 5000}, {true, L"200", 1000},  {true, L"20000", 5000}, {true, L"0", 5000},
        {true, L"-3", 5000},    {true, L"3000", 3000}, {true, L"5000", 5000},  {true, L"5001", 5000},
        {true, L"abc", 5000},   {true, L"1000", 1000}, {true, L"999", 1000},
    };
    for (const Row& row : rows) {
        // The missing row has a null text, which wcslen must not get. Copying wide characters one
        // by one into a narrow string works because the rows hold plain ASCII.
        SCOPED_TRACE(row.text ? testing::Message() << std::string(row.text, row.text + wcslen(row.text))
                              : testing::Message() << "missing");
        EXPECT_EQ(GazeTraceStopTimeout(row.found, row.text), row.expected);
    }
}

const wchar_t kEyeXKey[] = L"Software\\Tobii\\EyeX";

struct Call {
    double ms;
    std::string name;
    std::string args;
};

std::vector<Call> ReadCalls(const std::wstring& path) {
    std::vector<Call> calls;
    for (const std::string& line : e2e::ReadLines(path)) {
        Call call = {};
        char name[64] = "";
        int used = 0;
        // sscanf does not count %n, so 2 means that time and name were both read. For "12.5
        // SetSize 0.0750" used becomes 13 and the arguments are "0.0750". For "12.5 Show" used is
        // 9, the line's length, and substr gives an empty string.
        if (sscanf(line.c_str(), "%lf %63s %n", &call.ms, name, &used) < 2) continue;
        call.name = name;
        call.args = used > 0 && used <= static_cast<int>(line.size()) ? line.substr(used) : "";
        while (!call.args.empty() && (call.args.back() == '\r' || call.args.back() == ' ')) call.args.pop_back();
        calls.push_back(call);
    }
    return calls;
}

// Builds an installation under the temp folder, points the machine's registry key at it and resets
// the program's globals. Writing the key needs rights to HKEY_LOCAL_MACHINE; without them SetUp's
// assertion skips the test body, yet TearDown still runs.
class GazeTraceTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH], longTemp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        GetLongPathNameW(temp, longTemp, MAX_PATH);
        root_ = std::wstring(longTemp) + L"tavimo_gaze_" + std::to_wstring(GetCurrentProcessId());
        interaction_ = root_ + L"\\Tobii EyeX Interaction\\";
        for (const std::wstring& folder : {root_, root_ + L"\\Tobii EyeX", interaction_})
            CreateDirectoryW(folder.c_str(), nullptr);
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kEyeXKey, L"InstallFolder", REG_SZ, interaction_.c_str(),
                                  static_cast<DWORD>((interaction_.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        Install(L"tqtobiiapp.exe", interaction_ + L"Tobii.Configuration.exe");
        g_ScreenLeft = 0;
        g_ScreenTop = 0;
        g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
        g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
        g_PauseFlags = 0;
        g_TrackerLost = 0;
        g_QuitFlag = 0;
        g_InstanceMode = INSTANCE_NORMAL;
        overlayLog_ = root_ + L"\\overlay.log";
        SetEnvironmentVariableW(L"TAVIMO_GAZE_OVERLAY_LOG", overlayLog_.c_str());
    }
    // The order matters: the trace is hidden, the library freed and the helper programs ended
    // before files are deleted, because Windows refuses to delete a running program or a loaded
    // library. Folders go last, since RemoveDirectoryW takes empty ones only.
    void TearDown() override {
        HideGazeTrace();
        UnloadGazeTraceLibrary(true);
        HWND overlay = FindWindowW(L"GazeTraceWindow", nullptr);
        if (overlay) PostMessageW(overlay, WM_CLOSE, 0, 0);
        e2e::WaitUntil([] { return FindWindowW(L"GazeTraceWindow", nullptr) == nullptr; }, 5000);
        HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, L"TavimoTestTobiiAppsQuit");
        if (quit) {
            // A manual-reset event stays signalled for the 300 ms, so several waiting processes
            // can see it. Resetting it before the handle closes keeps a process that still has it
            // open from finding it set later.
            SetEvent(quit);
            Sleep(300);
            ResetEvent(quit);
            CloseHandle(quit);
        }
        engine_.Kill();
        std::sort(installed_.rbegin(), installed_.rend());
        for (const std::wstring& file : installed_) DeleteFileW(file.c_str());
        DeleteFileW(overlayLog_.c_str());
        for (const std::wstring& folder : folders_) RemoveDirectoryW(folder.c_str());
        for (const std::wstring& folder : {interaction_, root_ + L"\\Tobii EyeX", root_})
            RemoveDirectoryW(folder.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Tobii");
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\Tobii");
        SetEnvironmentVariableW(L"TAVIMO_GAZE_OVERLAY_LOG", nullptr);
        g_PauseFlags = 0;
    }
    // A failed assertion here leaves Install but not the test that called it. The target is noted
    // after the copy succeeds, for TearDown to delete.
    void Install(const wchar_t* built, const std::wstring& target) {
        ASSERT_TRUE(CopyFileW(e2e::BinPath(built).c_str(), target.c_str(), FALSE)) << GetLastError();
        installed_.push_back(target);
    }

    std::wstring root_, interaction_, overlayLog_;
    std::vector<std::wstring> installed_, folders_;
    e2e::Process engine_;
};

TEST_F(GazeTraceTest, TheLibraryIsInitialisedFedUpdatedAndStoppedInBothGenerations) {
    struct Generation {
        const wchar_t* dll;
        std::vector<std::string> parameters;   // calls after Initialize, before SetScreenBounds
    };
    const Generation generations[] = {
        {L"gazenative_standin_13.dll",
         {"SetSize 0.0750", "SetStrength 0.9500", "SetDecay 0.9500", "SetFilter 0.7500", "SetTrail 0.7000",
          "SetColor 0.7529 0.7529 0.7529 1.0000"}},
        {L"gazenative_standin_12.dll",
         {"SetSize 0.0750", "SetStrength 5.0000", "SetDecay 0.9000", "SetTrail 0.0500"}},
        {L"gazenative_standin_7.dll", {}},
    };
    g_TrackerKind = TRACKER_CAMERA;   // not a Tobii tracker: the library is used
    for (const Generation& generation : generations) {
        SCOPED_TRACE(std::string(generation.dll, generation.dll + wcslen(generation.dll)));
        // Each generation in the interaction folder of its own, as the file
        // of a freed library may stay open for a moment.
        const std::wstring folder = root_ + L"\\" + generation.dll + L".d\\";
        CreateDirectoryW(folder.c_str(), nullptr);
        folders_.push_back(folder);
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kEyeXKey, L"InstallFolder", REG_SZ, folder.c_str(),
                                  static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        Install(L"tqtobiiapp.exe", folder + L"Tobii.Configuration.exe");
        Install(generation.dll, folder + L"GazeNative.dll");
        const std::wstring log = folder + L"GazeNative.log";
        // The log is not copied by Install but is listed too: a file left in the folder would stop
        // its removal.
        installed_.push_back(log);

        ASSERT_TRUE(ShowGazeTrace());
        EXPECT_TRUE(g_GazeTraceShown);
        EXPECT_TRUE(IsGazeTraceLibraryLoaded());
        // One Update belongs to the start-up calls, so 20 leave at least 19 for the 15 demanded
        // further down. At 12 ms apart they take about a quarter of a second.
        ASSERT_TRUE(e2e::WaitUntil(
            [&] {
                auto calls = ReadCalls(log);
                return std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.name == "Update"; }) >=
                       20;
            },
            10000));
        for (int i = 0; i < 3; ++i) GazeSampleToPointer(0.25f, 0.5f, false, true);
        EXPECT_TRUE(HideGazeTrace());
        EXPECT_FALSE(g_GazeTraceShown);
        UnloadGazeTraceLibrary(true);
        EXPECT_FALSE(IsGazeTraceLibraryLoaded());

        const std::vector<Call> calls = ReadCalls(log);
        // The walk below takes Initialize, the parameters, SetScreenBounds, Update and Show. With
        // six parameters that is 10 entries, and at least 11 are demanded, so no index runs past
        // the end.
        ASSERT_GE(calls.size(), 2 + generation.parameters.size() + 3);
        size_t at = 0;
        EXPECT_EQ(calls[at++].name, "Initialize");
        for (const std::string& parameter : generation.parameters) {
            EXPECT_EQ(calls[at].name + " " + calls[at].args, parameter);
            ++at;
        }
        char bounds[64];
        snprintf(bounds, sizeof(bounds), "0 0 %d %d", g_ScreenWidth, g_ScreenHeight);
        EXPECT_EQ(calls[at].name, "SetScreenBounds");
        EXPECT_EQ(calls[at++].args, bounds);
        EXPECT_EQ(calls[at++].name, "Update");
        EXPECT_EQ(calls[at++].name, "Show");
        std::vector<double> updates;
        std::vector<std::string> points;
        for (size_t i = at; i < calls.size(); ++i) {
            if (calls[i].name == "Update") updates.push_back(calls[i].ms);
            if (calls[i].name == "AddGazePoint") points.push_back(calls[i].args);
        }
        ASSERT_GE(updates.size(), 15u);
        std::vector<double> gaps;
        for (size_t i = 1; i < updates.size(); ++i) gaps.push_back(updates[i] - updates[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        // 12 ms apart: a loaded machine only wakes the updates later, so
        // the median is bounded from below only.
        std::printf("median update gap %.1f ms\n", gaps[gaps.size() / 2]);
        EXPECT_GE(gaps[gaps.size() / 2], 10.0);
        char point[64];
        // Halves round away from zero: a screen 1366 wide gives 341.5 and so 342. Comparing with
        // exactly three copies also shows that no sample was dropped or sent twice.
        snprintf(point, sizeof(point), "%d %d", static_cast<int>(std::lround(0.25 * g_ScreenWidth)),
                 static_cast<int>(std::lround(0.5 * g_ScreenHeight)));
        EXPECT_EQ(points, std::vector<std::string>(3, point));
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[calls.size() - 2].name, "Hide");
        EXPECT_EQ(calls.back().name, "Stop");
    }
}

TEST_F(GazeTraceTest, WithATobiiTrackerTheOverlayProgramShowsAndCloses) {
    Install(L"tqtobiiapp.exe", root_ + L"\\Tobii EyeX\\Tobii.EyeX.Engine.exe");
    ASSERT_TRUE(engine_.Start(root_ + L"\\Tobii EyeX\\Tobii.EyeX.Engine.exe", L""));
    // The library is installed as well, so finding it not loaded below shows that the overlay was
    // preferred, not that the library was absent.
    Install(L"gazenative_standin_13.dll", interaction_ + L"GazeNative.dll");
    Install(L"tqgazeoverlay.exe", interaction_ + L"GazeNative8.exe");
    g_TrackerKind = 0;   // a Tobii tracker

    ASSERT_TRUE(ShowGazeTrace());
    EXPECT_FALSE(IsGazeTraceLibraryLoaded());
    EXPECT_TRUE(g_GazeTraceShown);
    HWND overlay = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (overlay = FindWindowW(L"GazeTraceWindow", nullptr)) != nullptr; }, 10000));
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(overlay) != FALSE; }, 5000));
    // A visible overlay: something shows a trace already.
    EXPECT_FALSE(ShowGazeTrace());

    EXPECT_TRUE(HideGazeTrace());
    EXPECT_FALSE(g_GazeTraceShown);
    EXPECT_TRUE(e2e::WaitUntil([] { return FindWindowW(L"GazeTraceWindow", nullptr) == nullptr; }, 10000));
    std::vector<std::string> lines = e2e::ReadLines(overlayLog_);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "close"), lines.end());

    // Paused: the overlay starts and is hidden at once.
    DeleteFileW(overlayLog_.c_str());
    // With the old log deleted, a "hidden" line found below belongs to this second start.
    g_PauseFlags = PAUSE_BY_USER;
    ASSERT_TRUE(ShowGazeTrace());
    ASSERT_TRUE(e2e::WaitUntil([&] { return (overlay = FindWindowW(L"GazeTraceWindow", nullptr)) != nullptr; }, 10000));
    // IsWindowVisible is also false for a window that no longer exists, so the log is asked for
    // "hidden" as well.
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindowVisible(overlay); }, 5000));
    lines = e2e::ReadLines(overlayLog_);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "hidden"), lines.end());
    HideGazeTrace();
    EXPECT_TRUE(e2e::WaitUntil([] { return FindWindowW(L"GazeTraceWindow", nullptr) == nullptr; }, 10000));
}

}  // namespace
