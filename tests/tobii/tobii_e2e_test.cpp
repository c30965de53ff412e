// The real program with a stand-in Tobii stream engine in the Tobii engine
// folder of the prefix: it finds the device, the scripted gaze points move the
// real pointer, the engine sees the call forms of its library version, and a
// lost device is reconnected 40 times, reported once, searched for without a
// tracker and followed again when it returns.
#include "support/e2e.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include "tobii/tobii_prefix.h"
#include "tools/call_counter.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const wchar_t kEyeXConfigKey[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig";

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.compare(0, prefix.size(), prefix) == 0;
    }));
}

POINT Expected(float x, float y) {
    return POINT{static_cast<LONG>(x * GetSystemMetrics(SM_CXSCREEN)),
                 static_cast<LONG>(y * GetSystemMetrics(SM_CYSCREEN))};
}
// Wine truncates absolute moves by up to a pixel.
bool PointerNear(POINT expected) {
    POINT now;
    GetCursorPos(&now);
    return labs(now.x - expected.x) <= 2 && labs(now.y - expected.y) <= 2;
}

class TobiiEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        prefix_ = std::make_unique<TobiiInPrefix>();
        ASSERT_TRUE(prefix_->Ok());
        control_ = prefix_->Control();
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const std::wstring unique = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(GetTickCount64());
        log_ = std::wstring(temp) + L"tavimo_tobii_calls_" + unique + L".log";
        appLog_ = std::wstring(temp) + L"tavimo_tobii_apps_" + unique + L".log";
        SetEnvironmentVariableW(L"TAVIMO_TOBII_APP_LOG", appLog_.c_str());
        wcsncpy(control_->logPath, log_.c_str(), MAX_PATH - 1);
        // Far from the first gaze point: the hand-over jumps there at once
        // instead of smoothing its way (smoothing stops short of a still target).
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tq_hooked.exe");
        // The next test that moves the pointer expects it at the centre.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
        if (prefix_) {
            EXPECT_TRUE(prefix_->Remove()) << "the Tobii engine folder is removed";
        }
        prefix_.reset();
        DeleteFileW(log_.c_str());
        DeleteFileW(appLog_.c_str());
        SetEnvironmentVariableW(L"TAVIMO_TOBII_APP_LOG", nullptr);
    }
    void InstallEngine(int major) { ASSERT_TRUE(prefix_->InstallEngine(major)); }
    static void SetTrackedEyes(DWORD tracked) {
        const wchar_t profile[] = L"TavimoTest";
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kEyeXConfigKey, L"CurrentUserProfile", REG_SZ, profile,
                                  sizeof(profile)),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii\\EyeXConfig\\UserProfiles\\TavimoTest",
                                  L"TrackedEyes", REG_DWORD, &tracked, sizeof(tracked)),
                  ERROR_SUCCESS);
    }
    void Play(float x, float y) {
        control_->gazeX = x;
        control_->gazeY = y;
    }
    bool WaitPointer(float x, float y, DWORD timeoutMs) {
        const POINT expected = Expected(x, y);
        return e2e::WaitUntil([&] { return PointerNear(expected); }, timeoutMs);
    }
    void CloseProgram(e2e::Process& tq, HWND mainWindow) {
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq.WaitExit(15000, &code));
        EXPECT_EQ(code, 0u);
    }
    // The calls made from the start-up thread, without the pump's.
    std::vector<std::string> StartStopCalls() {
        std::vector<std::string> lines = e2e::ReadLines(log_), calls;
        for (const std::string& line : lines)
            if (line.find("wait_for_callbacks") == std::string::npos && line.find("process_callbacks") == std::string::npos &&
                line.find("system_clock") == std::string::npos)
                calls.push_back(line);
        return calls;
    }

    // The test build of the program over tqtarget, with the settings file
    // `settings` and the Tobii profile tracking `trackedEyes`: the gaze rests
    // on the target, which is in front, and the pointer engine's loop runs.
    // The program counts its system calls by thread into `counts`.
    struct EyeRun {
        std::wstring ini, targetLog, lookups;
        e2e::Process target, tq;
        HWND targetWindow = nullptr, mainWindow = nullptr;
        HANDLE countsMapping = nullptr;
        CallCountBlock* counts = nullptr;
    };
    void StartEyeRun(const wchar_t* settings, DWORD trackedEyes, EyeRun* run) {
        wchar_t appData[MAX_PATH], temp[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData)));
        const std::wstring folder = std::wstring(appData) + L"\\Tavimo";
        run->ini = folder + L"\\tq.ini";
        CreateDirectoryW(folder.c_str(), nullptr);
        FILE* file = _wfopen(run->ini.c_str(), L"wb");
        ASSERT_NE(file, nullptr);
        fwrite(L"\xFEFF", sizeof(wchar_t), 1, file);
        fwrite(settings, sizeof(wchar_t), wcslen(settings), file);
        fclose(file);
        SetTrackedEyes(trackedEyes);
        InstallEngine(4);
        GetTempPathW(MAX_PATH, temp);
        const std::wstring id = std::to_wstring(GetCurrentProcessId());
        run->targetLog = std::wstring(temp) + L"tq_eye_keys_" + id + L".log";
        DeleteFileW(run->targetLog.c_str());
        run->targetWindow = e2e::StartTarget(run->target, run->targetLog, 10000);
        ASSERT_NE(run->targetWindow, nullptr);
        RECT box;
        GetWindowRect(run->targetWindow, &box);
        const float x = (box.left + box.right) / 2.0f / GetSystemMetrics(SM_CXSCREEN);
        const float y = (box.top + box.bottom) / 2.0f / GetSystemMetrics(SM_CYSCREEN);
        Play(x, y);
        // The UI Automation stand-in notes the pointer engine's first look for
        // an element: an eye closed before the engine's loop runs counts as
        // already closed when it begins, and never acts.
        run->lookups = std::wstring(temp) + L"tq_eye_uia_" + id + L".log";
        DeleteFileW(run->lookups.c_str());
        // The test build counts its calls only when the mapping exists at its start.
        run->countsMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(CallCountBlock), TQ_CALL_COUNTS_NAME);
        ASSERT_NE(run->countsMapping, nullptr);
        run->counts = static_cast<CallCountBlock*>(MapViewOfFile(run->countsMapping, FILE_MAP_WRITE, 0, 0, 0));
        ASSERT_NE(run->counts, nullptr);
        SetEnvironmentVariableW(L"TAVIMO_UIA_LOG", run->lookups.c_str());
        ASSERT_TRUE(run->tq.Start(e2e::BinPath(L"tq_hooked.exe"), L""));
        SetEnvironmentVariableW(L"TAVIMO_UIA_LOG", nullptr);
        run->mainWindow = e2e::WaitTopWindow(L"Tavimo", run->tq.Id(), true, 20000);
        ASSERT_NE(run->mainWindow, nullptr);
        EXPECT_TRUE(WaitPointer(x, y, 15000));
        SetForegroundWindow(run->targetWindow);
        ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == run->targetWindow; }, 15000));
        ASSERT_TRUE(e2e::WaitUntil(
            [&] { return CountPrefix(e2e::ReadLines(run->lookups), "element_from_point") > 0; }, 30000))
            << "the pointer engine's loop runs";
    }
    void EndEyeRun(EyeRun* run) {
        if (run->mainWindow) CloseProgram(run->tq, run->mainWindow);
        run->target.Kill();
        DeleteFileW(run->targetLog.c_str());
        DeleteFileW(run->lookups.c_str());
        DeleteFileW(run->ini.c_str());
        if (run->counts) UnmapViewOfFile(run->counts);
        if (run->countsMapping) CloseHandle(run->countsMapping);
    }
    // The pointer engine's thread in the call counts: the one that asks UI
    // Automation the most (its looks for the element under the gaze).
    static const CallCountThread* WatcherRow(const EyeRun& run) {
        const CallCountThread* watcher = nullptr;
        for (const CallCountThread& thread : run.counts->thread)
            if (thread.threadId && (!watcher || thread.counts[CALL_UIA] > watcher->counts[CALL_UIA]))
                watcher = &thread;
        return watcher;
    }
    // The target's messages `name` for `key` so far.
    static size_t KeyMessages(const EyeRun& run, const char* name, unsigned long long key) {
        size_t count = 0;
        for (const e2e::TargetMessage& m : e2e::ReadTargetLog(run.targetLog))
            count += m.name == name && m.wParam == key;
        return count;
    }
    std::wstring log_, appLog_;
    std::unique_ptr<TobiiInPrefix> prefix_;
    TobiiStandInControl* control_ = nullptr;
    UiaStandInRegistration automation_;
};

struct VersionCase {
    int major;
    DWORD trackedEyes;   // 0xFFFFFFFF: no Tobii profile
    std::vector<std::string> calls;
    const char* waitForm;
};

TEST_F(TobiiEndToEnd, EachLibraryVersionGetsItsCallFormsAndMovesThePointer) {
    const std::vector<std::string> stop = {"tobii_gaze_point_unsubscribe", "tobii_notifications_unsubscribe",
                                           "tobii_gaze_origin_unsubscribe", "tobii_head_pose_unsubscribe",
                                           "tobii_device_destroy", "tobii_api_destroy"};
    const VersionCase cases[] = {
        {4, 1,
         {"tobii_api_create alloc=null log=null", "tobii_enumerate_local_device_urls devices=1",
          "tobii_device_create url=tobii-prp://standin-1 field_of_use=1", "tobii_get_device_info",
          "tobii_gaze_point_subscribe user=null", "tobii_set_enabled_eye eye=0", "tobii_gaze_origin_subscribe"},
         "tobii_wait_for_callbacks devices-only count=1"},
        {3, 0xFFFFFFFF,
         {"tobii_api_create alloc=null log=null", "tobii_enumerate_local_device_urls devices=1",
          "tobii_device_create url=tobii-prp://standin-1", "tobii_get_device_info",
          "tobii_gaze_point_subscribe user=null", "tobii_set_enabled_eye eye=2"},
         "tobii_wait_for_callbacks devices-only count=1"},
        {2, 2,
         {"tobii_api_create alloc=null log=null", "tobii_enumerate_local_device_urls devices=1",
          "tobii_device_create url=tobii-prp://standin-1", "tobii_get_device_info",
          "tobii_gaze_point_subscribe user=null", "tobii_gaze_origin_subscribe"},
         "tobii_wait_for_callbacks engine=null count=1"},
    };
    for (const VersionCase& row : cases) {
        SCOPED_TRACE(testing::Message() << "library version " << row.major);
        DeleteFileW(log_.c_str());
        log_ += L"." + std::to_wstring(row.major);
        wcsncpy(control_->logPath, log_.c_str(), MAX_PATH - 1);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
        if (row.trackedEyes != 0xFFFFFFFF) SetTrackedEyes(row.trackedEyes);
        InstallEngine(row.major);
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
        Play(0.1f, 0.1f);

        e2e::Process tq;
        ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
        HWND mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
        ASSERT_NE(mainWindow, nullptr);
        POINT at = {};
        EXPECT_TRUE(WaitPointer(0.1f, 0.1f, 15000))
            << "first gaze point: " << (GetCursorPos(&at), at.x) << "," << at.y;
        // More than half the screen from the first point, the centre and the corner
        // the pointer started in: a jump, never a smoothed approach that stops
        // short, wherever Wine leaves the pointer while the program starts.
        Play(0.92f, 0.1f);
        EXPECT_TRUE(WaitPointer(0.92f, 0.1f, 5000)) << "second gaze point: " << (GetCursorPos(&at), at.x) << ","
                                                     << at.y;
        EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());
        CloseProgram(tq, mainWindow);

        std::vector<std::string> expected = row.calls;
        expected.insert(expected.end(), stop.begin(), stop.end());
        const std::vector<std::string> calls = StartStopCalls();
        EXPECT_EQ(calls, expected);
        if (calls != expected)
            for (const std::string& line : e2e::ReadLines(log_)) printf("%s\n", line.c_str());
        const std::vector<std::string> lines = e2e::ReadLines(log_);
        EXPECT_EQ(CountPrefix(lines, row.waitForm), 1u) << "the pump waits in this version's form";
        EXPECT_EQ(CountPrefix(lines, "tobii_wait_for_callbacks"), 1u);
        EXPECT_EQ(CountPrefix(lines, "tobii_device_process_callbacks"), 1u);
        EXPECT_EQ(CountPrefix(lines, "tobii_system_clock"), 1u);
    }
}

TEST_F(TobiiEndToEnd, ALostDeviceIsReconnectedReportedOnceAndFollowedWhenBack) {
    InstallEngine(4);
    Play(0.1f, 0.1f);
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    HWND mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
    ASSERT_NE(mainWindow, nullptr);
    ASSERT_TRUE(WaitPointer(0.1f, 0.1f, 15000));

    // Unplugged: 40 reconnects 250 ms apart, then error 31 once.
    control_->reconnectResult = 20;
    control_->unplugged = 1;
    const ULONGLONG lostAt = GetTickCount64();
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 25000, 100));
    const ULONGLONG shownAfter = GetTickCount64() - lostAt;
    EXPECT_GE(shownAfter, 9500u) << "about ten seconds of reconnecting first";
    std::vector<std::string> lines = e2e::ReadLines(log_);
    EXPECT_EQ(CountPrefix(lines, "tobii_device_reconnect result=20"), 40u);
    EXPECT_EQ(CountPrefix(lines, "tobii_device_reconnect"), 40u);
    Sleep(1000);
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq.Id());
    ASSERT_EQ(boxes.size(), 1u);
    std::wstring texts = e2e::ChildTexts(boxes[0]);
    std::wstring expectedText = e2e::SystemMessage(31);
    EXPECT_NE(texts.find(expectedText), std::wstring::npos) << "the system's text for error 31";
    EXPECT_NE(texts.find(L"TOBII_ERROR_CONNECTION_FAILED"), std::wstring::npos) << "the engine's text as detail";
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq.Id()).empty(); }, 5000));

    // Searching without a tracker: the engine is asked again, nothing is shown.
    const std::string enumerated = "tobii_enumerate_local_device_urls devices=0";
    const size_t enumeratedBefore = CountPrefix(e2e::ReadLines(log_), enumerated);
    ASSERT_TRUE(e2e::WaitUntil(
        [&] { return CountPrefix(e2e::ReadLines(log_), enumerated) >= enumeratedBefore + 2; }, 10000, 100));
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty()) << "a missing Tobii device is never shown";
    EXPECT_EQ(CountPrefix(e2e::ReadLines(log_), "tobii_device_reconnect"), 40u);

    // Plugged in again: the device is created anew and followed. (Samples
    // that arrive before the connect loop has left the search are handled
    // but not moved, so the gaze moves on once the start is complete.)
    Play(0.85f, 0.9f);
    control_->unplugged = 0;
    ASSERT_TRUE(
        e2e::WaitUntil([&] { return CountPrefix(e2e::ReadLines(log_), "tobii_system_clock") >= 2; }, 10000, 100));
    Sleep(1500);
    Play(0.15f, 0.85f);
    POINT at = {};
    const bool followed = WaitPointer(0.15f, 0.85f, 10000);
    EXPECT_TRUE(followed) << "followed again: " << (GetCursorPos(&at), at.x) << "," << at.y;
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());
    // The start after a failure starts the Tobii engine program that this
    // program then owns.
    EXPECT_TRUE(
        e2e::WaitUntil([&] { return CountPrefix(e2e::ReadLines(appLog_), "Tobii.EyeX.Engine.exe|") == 1; }, 5000));
    CloseProgram(tq, mainWindow);
}

}  // namespace

// The left eye alone (the Tobii profile tracks the left eye) closes while the
// right one stays open: its key action holds Ctrl+C in the application in
// front until the eye opens again.
TEST_F(TobiiEndToEnd, AClosedLeftEyeHoldsItsKeysUntilItOpens) {
    EyeRun run;
    StartEyeRun(L"[SETTINGS]\r\nINPUT_METHOD=1\r\nEYE_TO_USE=1\r\n[EYE_CLOSE]\r\nINPUT_TYPE=-3,-2\r\n"
                L"LEFT.KEY=2,67\r\nLEFT.SEC=-1\r\nLEFT.RELEASE_WHEN_OPEN=1\r\n",
                1, &run);
    if (!HasFatalFailure()) {
        auto seen = [&](const char* name, unsigned long long key) { return KeyMessages(run, name, key) > 0; };
        control_->leftValid = 0;
        EXPECT_TRUE(e2e::WaitUntil([&] { return seen("WM_KEYDOWN", VK_CONTROL) && seen("WM_KEYDOWN", 'C'); }, 15000))
            << "Ctrl and C go down while the left eye is closed";
        Sleep(1000);   // held: nothing comes up while the eye stays closed
        EXPECT_FALSE(seen("WM_KEYUP", 'C'));
        EXPECT_FALSE(seen("WM_KEYUP", VK_CONTROL));
        control_->leftValid = 1;
        EXPECT_TRUE(e2e::WaitUntil([&] { return seen("WM_KEYUP", VK_CONTROL) && seen("WM_KEYUP", 'C'); }, 10000))
            << "both come up when the eye opens";
    }
    EndEyeRun(&run);
}

// "Always both eyes": both records hold Ctrl+C until the next closing, and
// are otherwise equal. Closing both eyes presses them; opening leaves them
// down; closing both again lets them come up (the held record still counts
// as equal to the other one).
TEST_F(TobiiEndToEnd, BothEyesClosedAgainLetTheirHeldKeysUp) {
    EyeRun run;
    StartEyeRun(L"[SETTINGS]\r\nINPUT_METHOD=1\r\nEYE_TO_USE=3\r\n[EYE_CLOSE]\r\nINPUT_TYPE=-3,-3\r\n"
                L"LEFT.KEY=2,67\r\nLEFT.SEC=-1\r\nRIGHT.KEY=2,67\r\nRIGHT.SEC=-1\r\n",
                0, &run);
    if (!HasFatalFailure()) {
        control_->leftValid = 0;
        control_->rightValid = 0;
        EXPECT_TRUE(e2e::WaitUntil(
            [&] { return KeyMessages(run, "WM_KEYDOWN", VK_CONTROL) > 0 && KeyMessages(run, "WM_KEYDOWN", 'C') > 0; },
            15000))
            << "Ctrl and C go down while both eyes are closed";
        // Open, and wait until the pointer engine has had a pass with the
        // gaze present, or the second closing would find the first one's
        // trigger still fired: its look at the window under the gaze. Once
        // the closing has fired, every pass ends at the eye-close trigger,
        // before the look, for as long as the gaze is absent (both eyes
        // closed); the first pass that finds the gaze present lets the
        // trigger go and then looks, even at a gaze that has not moved, since
        // the fire forgot the last look. The firing pass looked before it
        // pressed the keys, so that look is counted by now. The gaze keeps
        // its place: under Wine, a pointer the program moves can make keys it
        // sent come up in the system's key state without a message.
        const CallCountThread* watcher = WatcherRow(run);
        EXPECT_NE(watcher, nullptr) << "the pointer engine's thread counts its calls";
        const LONG64 looks = watcher ? watcher->counts[CALL_WINDOW_FROM_POINT] : 0;
        control_->leftValid = 1;
        control_->rightValid = 1;
        if (watcher) {
            EXPECT_TRUE(e2e::WaitUntil([&] { return watcher->counts[CALL_WINDOW_FROM_POINT] > looks; }, 15000))
                << "the pointer engine sees the eyes open (its thread " << watcher->threadId << ", "
                << watcher->counts[CALL_UIA] << " UI Automation calls, " << looks << " looks before)";
        }
        const size_t upsWhileOpen = KeyMessages(run, "WM_KEYUP", VK_CONTROL) + KeyMessages(run, "WM_KEYUP", 'C');
        EXPECT_EQ(upsWhileOpen, 0u) << "the keys stay down while the eyes are open";
        control_->leftValid = 0;
        control_->rightValid = 0;
        EXPECT_TRUE(e2e::WaitUntil(
            [&] { return KeyMessages(run, "WM_KEYUP", VK_CONTROL) > 0 && KeyMessages(run, "WM_KEYUP", 'C') > 0; },
            15000))
            << "both come up when both eyes close again";
        EXPECT_EQ(KeyMessages(run, "WM_KEYDOWN", 'C'), 1u) << "the second closing only lets the keys up";
        control_->leftValid = 1;
        control_->rightValid = 1;
    }
    EndEyeRun(&run);
}
