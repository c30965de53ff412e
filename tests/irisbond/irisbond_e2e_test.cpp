// The real program (a copy outside Program Files with a stand-in Irisbond
// library beside it, the Irisbond libraries "installed" in Program Files):
// the scripted samples move the pointer, the library gets the program's
// settings, and each failure is told once.
#include "support/program_copy.h"
#include "support/standin_script.h"
#include "support/uia_registration.h"
#include "irisbond/irisbond_standin.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using e2e::CountPrefix;

// Each test runs the program as a process of its own, so test and library meet in a named mapping:
// the test writes gaze point, eye flags and answers into control_, the library reads them there
// and appends its calls to log_. The usual path is SetUp, InstallLibrary, StartProgram, Play,
// CloseProgram and then Calls, which is complete only once the program has ended.
class IrisbondEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        // The kill goes by image name, so a tq.exe that no test started is hit as well. One left
        // running would share the pointer and the control block with this test.
        e2e::KillAllNamed(L"tq.exe");
        ASSERT_TRUE(program_.Ok());
        irisbond_ = e2e::KnownFolder(CSIDL_PROGRAM_FILESX86) + L"\\Irisbond";
        libraries_ = irisbond_ + L"\\Irisbond Hiru Libraries";
        // A folder that already exists makes CreateDirectoryW fail without harm. One that could
        // not be made, for instance for lack of rights in Program Files, shows in the TouchFile
        // assertion below.
        CreateDirectoryW(irisbond_.c_str(), nullptr);
        CreateDirectoryW(libraries_.c_str(), nullptr);
        ASSERT_TRUE(e2e::TouchFile(libraries_ + L"\\VideoMan.dll"));
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The process id keeps the logs of two test runs apart. GetTempPathW ends its result with
        // a backslash, so none is added here.
        log_ = std::wstring(temp) + L"tavimo_irisbond_" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(log_.c_str());
        control_ = MapControl<IrisbondStandInControl>(IRISBOND_STANDIN_MAPPING, &mapping_);
        ASSERT_NE(control_, nullptr);
        // A named mapping that another process still holds comes back with its old contents. Zero
        // also means a tracker that is present, starts with result 0 and holds neither stop nor a
        // calibration.
        ZeroMemory(control_, sizeof(*control_));
        control_->width = 1000;
        control_->height = 800;
        control_->leftFound = 1;
        control_->rightFound = 1;
        // wcsncpy adds no closing zero when the path fills the count; the last character is still
        // zero from ZeroMemory.
        wcsncpy(control_->logPath, log_.c_str(), MAX_PATH - 1);
        settings_ = e2e::FreshSettingsFile();
        // The bottom right corner is far from the first target, a tenth of the screen from the
        // left and the top, so the pointer cannot seem to have followed before a sample moved it.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
    }
    void TearDown() override {
        // After a failed assertion the program may still be running. It has to end before the
        // files go, or it would keep moving the pointer and writing the log.
        e2e::KillAllNamed(L"tq.exe");
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
        DeleteFileW((libraries_ + L"\\VideoMan.dll").c_str());
        // RemoveDirectoryW takes empty folders only, hence the order file, inner folder, outer
        // folder. A folder that holds anything else stays.
        RemoveDirectoryW(libraries_.c_str());
        RemoveDirectoryW(irisbond_.c_str());
        DeleteFileW(settings_.c_str());
        // TearDown also runs after a fatal failure in SetUp, so the view and the handle may still
        // be null.
        if (control_) UnmapViewOfFile(control_);
        if (mapping_) CloseHandle(mapping_);
        DeleteFileW(log_.c_str());
    }
    void InstallLibrary(const wchar_t* standIn) { ASSERT_TRUE(program_.Install(standIn, L"IrisbondAPI.dll")); }
    // False means either that the process did not start or that no Tavimo window came within 20
    // seconds; in the second case the process may still be running and is left to TearDown.
    bool StartProgram(e2e::Process& tq, HWND* mainWindow, const std::wstring& arguments = L"") {
        if (!program_.Start(tq, arguments)) return false;
        *mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
        return *mainWindow != nullptr;
    }
    // A close message lets the program leave in its own way, so the library still logs "stop" and
    // "unloaded"; a killed process would never run the library's detach code. The 99 makes an exit
    // code that was never filled in fail the comparison.
    void CloseProgram(e2e::Process& tq, HWND mainWindow) {
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        DWORD code = 99;
        EXPECT_TRUE(tq.WaitExit(15000, &code));
        EXPECT_EQ(code, 0u);
    }
    // Where a sample of (x, y) pixels on the stand-in's 1000 x 800 screen puts the pointer.
    static POINT Expected(float x, float y) {
        // The divisors have to match the width and height set in SetUp. On a 1920 x 1080 screen
        // (100, 80) gives 0.1 * 1920 = 192 and 0.1 * 1080 = 108.
        return POINT{static_cast<LONG>(x / 1000.0f * GetSystemMetrics(SM_CXSCREEN)),
                     static_cast<LONG>(y / 800.0f * GetSystemMetrics(SM_CYSCREEN))};
    }
    bool Play(float x, float y, DWORD timeoutMs) {
        // The playing thread may take a sample between these two writes and play the new x with
        // the old y. The wait looks only for the final place, so such a point in between does not
        // matter.
        control_->x = x;
        control_->y = y;
        const POINT expected = Expected(x, y);
        return e2e::WaitUntil([&] { return e2e::PointerNear(expected); }, timeoutMs);
    }
    // The "sample" line comes from the library's playing thread, so its place among the program's
    // calls changes from run to run. Without it the list can be compared in order.
    std::vector<std::string> Calls() {
        std::vector<std::string> calls;
        for (const std::string& line : e2e::ReadLines(log_))
            if (line != "sample") calls.push_back(line);
        return calls;
    }

    e2e::ProgramCopy program_{L"irisbond"};
    std::wstring irisbond_, libraries_, log_, settings_;
    // Kept open until TearDown: the mapping's name exists only as long as some handle or view of
    // it does, and the program opens it later by that name.
    HANDLE mapping_ = nullptr;
    IrisbondStandInControl* control_ = nullptr;
    UiaStandInRegistration automation_;
};

TEST_F(IrisbondEndToEnd, SamplesMoveThePointerWithTheStoredSettings) {
    struct Case {
        const wchar_t* eyeToUse;
        const char* mode;
    };
    // The stored setting counts from 1 and the library's mode from 0, so "1" has to arrive as 0
    // and "3" as 2.
    const Case cases[] = {{L"1", "setUserEyeControlMode 0"}, {L"2", "setUserEyeControlMode 1"},
                          {L"3", "setUserEyeControlMode 2"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << "EYE_TO_USE " << static_cast<char>(row.eyeToUse[0]));
        // The log is only ever appended to, and the expected list covers a single run.
        DeleteFileW(log_.c_str());
        InstallLibrary(L"irisbond_standin.dll");
        WritePrivateProfileStringW(L"SETTINGS", L"EYE_TO_USE", row.eyeToUse, settings_.c_str());
        WritePrivateProfileStringW(L"IRISBOND", L"CALIBRATION", L"stored-calibration-1", settings_.c_str());
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
        // Set before the launch, because from the second row on the block still holds (920, 80)
        // from the row before and the first samples would be played there.
        control_->x = 100.0f;
        control_->y = 80.0f;
        e2e::Process tq;
        HWND mainWindow = nullptr;
        ASSERT_TRUE(StartProgram(tq, &mainWindow));
        POINT at = {};
        // The message is built only when the check fails, so the position it shows is read after
        // the wait ran out.
        EXPECT_TRUE(Play(100.0f, 80.0f, 20000)) << "first sample: " << (GetCursorPos(&at), at.x) << "," << at.y;
        // More than half the screen away: a jump, never a smoothed approach.
        EXPECT_TRUE(Play(920.0f, 80.0f, 5000)) << "second sample: " << (GetCursorPos(&at), at.x) << "," << at.y;
        EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());
        CloseProgram(tq, mainWindow);
        const std::vector<std::string> expected = {"start result=0",
                                                   "setSmoothValue 0",
                                                   row.mode,
                                                   "loadCalibrationChar stored-calibration-1",
                                                   "setDataCallback set",
                                                   "stop",
                                                   "unloaded"};
        const std::vector<std::string> calls = Calls();
        EXPECT_EQ(calls, expected);
        if (calls != expected)
            for (const std::string& line : calls) printf("%s\n", line.c_str());
    }
}

TEST_F(IrisbondEndToEnd, AMissingLibraryIsSilentAndALibraryWithoutAnExportIsToldOnce) {
    // Installed, but no IrisbondAPI.dll beside the program: nothing is shown.
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    // That nothing appears can only be shown by waiting; an unwanted box gets three seconds to
    // come up.
    Sleep(3000);
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty()) << "a missing library is silent";
    CloseProgram(tq, mainWindow);

    InstallLibrary(L"irisbond_standin_broken.dll");
    e2e::Process second;
    ASSERT_TRUE(StartProgram(second, &mainWindow));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(second.Id()).empty(); }, 15000, 100));
    // A second box would follow the first closely, so it gets a second to appear before the boxes
    // are counted.
    Sleep(1000);
    std::vector<HWND> boxes = e2e::ErrorBoxes(second.Id());
    ASSERT_EQ(boxes.size(), 1u);
    const std::wstring texts = e2e::ChildTexts(boxes[0]);
    EXPECT_NE(texts.find(L"IrisbondAPI.dll"), std::wstring::npos) << "the box names the library";
    EXPECT_NE(texts.find(e2e::SystemMessage(ERROR_PROC_NOT_FOUND)), std::wstring::npos);
    // This is the command that a click on OK sends. It is posted, so the test does not hang on the
    // other process.
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(second.Id()).empty(); }, 5000));
    // Later passes of the search meet the same failure: no second box.
    Sleep(4000);
    EXPECT_TRUE(e2e::ErrorBoxes(second.Id()).empty());
    // Each load that is given up again adds one "unloaded". Their number depends on how many
    // passes the search has made, so only the text of each line is checked.
    for (const std::string& call : Calls()) EXPECT_EQ(call, "unloaded") << "no call reaches a library that lacks one";
    CloseProgram(second, mainWindow);
}

TEST_F(IrisbondEndToEnd, AnUnpluggedTrackerIsToldOnceAndSearchedForAgain) {
    InstallLibrary(L"irisbond_standin.dll");
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    // Near enough: where the pointer rested when the program started is not
    // known, and a short move is smoothed and stops a few pixels short.
    control_->x = 100.0f;
    control_->y = 80.0f;
    const POINT first = Expected(100.0f, 80.0f);
    const bool followed = e2e::WaitUntil(
        [&] {
            POINT at;
            return GetCursorPos(&at) && labs(at.x - first.x) <= 30 && labs(at.y - first.y) <= 30;
        },
        20000);
    ASSERT_TRUE(followed);
    // Gone: the watchdog notices within a second or two; error 31 once.
    control_->startResult = 1;
    // startResult was changed first, so a search that begins as soon as the tracker is seen to be
    // gone already gets the failing start. The other way round, a start in between could still
    // succeed.
    control_->absent = 1;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 10000, 100));
    Sleep(1000);
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq.Id());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(e2e::ChildTexts(boxes[0]).find(e2e::SystemMessage(31)), std::wstring::npos);
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq.Id()).empty(); }, 5000));
    // The search goes on: the library is asked again, nothing more is shown
    // (a missing tracker is not told in the fixed probe order).
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountPrefix(Calls(), "start result=1") >= 2; }, 10000, 100));
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());
    // Back: followed again.
    control_->absent = 0;
    // Here the order is turned round: the tracker is present again before start may succeed, so a
    // successful start is not followed at once by another report of a missing tracker.
    control_->startResult = 0;
    POINT at = {};
    // The target lies in the opposite corner from the first one, so the pointer gets there only
    // through samples played after the tracker came back.
    EXPECT_TRUE(Play(920.0f, 720.0f, 10000)) << "followed again: " << (GetCursorPos(&at), at.x) << "," << at.y;
    CloseProgram(tq, mainWindow);
}


TEST_F(IrisbondEndToEnd, TheCalibrateLaunchKeepsAFinishedCalibrationOnly) {
    InstallLibrary(L"irisbond_standin.dll");
    const std::wstring mirror = e2e::KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Tavimo\\tq.ini";
    struct Case {
        LONG result;
        const char* made;
        const wchar_t* stored;
    };
    // A completed calibration is kept; any other result keeps the one before.
    const Case cases[] = {{3, "made-calibration-7", L"made-calibration-7"}, {2, "failed-one", L"made-calibration-7"}};
    // The rows build on each other: the settings are not reset in between, so the second row needs
    // the calibration that the first one stored.
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << "result " << row.result);
        DeleteFileW(log_.c_str());
        control_->calibrationResult = row.result;
        strcpy(control_->calibration, row.made);
        e2e::Process launch;
        // StartProgram would wait for a main window; this launch does its work and ends, so only
        // its exit is awaited.
        ASSERT_TRUE(program_.Start(launch, L"eyegaze:calibrate:"));
        DWORD code = 99;
        EXPECT_TRUE(launch.WaitExit(30000, &code)) << "the launch ends by itself";
        std::vector<std::string> expected = {"start result=0", "setSmoothValue 0", "setUserEyeControlMode 2",
                                             "setDataCallback set",
                                                   "setCalibrationColors 0xFFFFFFFF 0x000000FF",
                                                   "startCalibration 9",
                                                   "waitForCalibrationToEnd 5",
                                                   std::string("calibration ended ") + std::to_string(row.result)};
        // The second launch starts with the calibration the first one kept.
        if (row.result != 3) expected.insert(expected.begin() + 3, "loadCalibrationChar made-calibration-7");
        std::vector<std::string> calls = Calls();
        if (row.result == 3) {
            // One more line than expected must exist, because the next check reads the entry just
            // behind the expected ones.
            ASSERT_GE(calls.size(), expected.size() + 1);
            EXPECT_EQ(calls[expected.size()], "getCalibrationChar");
            // Taking out the call that only a completed calibration brings lets both rows share
            // the checks below.
            calls.erase(calls.begin() + static_cast<long>(expected.size()));
        }
        ASSERT_GE(calls.size(), expected.size());
        // Only the beginning is compared. What the program calls between the end of the
        // calibration and the unload is left open, apart from the last line.
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(expected.size())), expected);
        EXPECT_EQ(calls.back(), "unloaded");
        // The calibration has to reach both the settings file and its mirror. A missing key reads
        // as an empty string and fails the comparison.
        for (const std::wstring& file : {settings_, mirror}) {
            wchar_t stored[64] = L"";
            GetPrivateProfileStringW(L"IRISBOND", L"CALIBRATION", L"", stored, 64, file.c_str());
            EXPECT_STREQ(stored, row.stored) << std::string(file.begin(), file.end());
        }
    }
}

}  // namespace
