// The real program (a copy outside Program Files with a stand-in QuickLink2
// library beside it): the scripted frames move the pointer, the device gets
// the eye selection and the stored calibration, a stop blinks the infrared
// light, a lost device is told once, and the calibration window started by
// "eyegaze:calibrate:" saves its result or is cancelled with Escape.
#include "support/program_copy.h"
#include "support/standin_script.h"
#include "support/uia_registration.h"
#include "quicklink/quicklink_standin.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using e2e::CountPrefix;

// Runs the program against a replacement QuickLink2 library and watches it from outside. The test
// and the library share a mapped control block: the test writes eye positions, device count and
// results into it while the program runs, and the library writes each call it receives to a log
// file whose path it finds there. Results are then read from the pointer, the windows, the files
// and that log. The block and the settings must be ready before the program starts, and the
// library has to be installed under its real name first.
class QuickLinkEndToEnd : public testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why TearDown checks
    // the view and the mapping before it frees them.
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        ASSERT_TRUE(program_.Ok());
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        log_ = std::wstring(temp) + L"tavimo_quicklink_" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(log_.c_str());
        control_ = MapControl<QuickLinkStandInControl>(QUICKLINK_STANDIN_MAPPING, &mapping_);
        ASSERT_NE(control_, nullptr);
        // Zeroing comes first: it clears what an earlier user of the mapping left, and it supplies
        // the terminator for logPath, as at most MAX_PATH - 1 characters are copied into it.
        ZeroMemory(control_, sizeof(*control_));
        control_->deviceCount = 1;
        control_->leftFound = 1;
        control_->rightFound = 1;
        control_->weightedValid = 1;
        control_->targetCount = 3;
        wcsncpy(control_->logPath, log_.c_str(), MAX_PATH - 1);
        settings_ = e2e::FreshSettingsFile();
        settingsFolder_ = settings_.substr(0, settings_.rfind(L'\\'));
        mirrorFolder_ = e2e::KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Tavimo";
        DeleteFileW((settingsFolder_ + L"\\QLCalibration.CAL").c_str());
        DeleteFileW((mirrorFolder_ + L"\\QLCalibration.CAL").c_str());
        // The pointer starts in the bottom right corner, away from every point the tests wait for,
        // so that arriving there proves the program moved it.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
    }
    void TearDown() override {
        // The program goes first, as files it still has open could not be deleted.
        e2e::KillAllNamed(L"tq.exe");
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
        DeleteFileW(settings_.c_str());
        DeleteFileW((settingsFolder_ + L"\\QLCalibration.CAL").c_str());
        DeleteFileW((mirrorFolder_ + L"\\QLCalibration.CAL").c_str());
        if (control_) UnmapViewOfFile(control_);
        if (mapping_) CloseHandle(mapping_);
        DeleteFileW(log_.c_str());
    }
    bool StartProgram(e2e::Process& tq, HWND* mainWindow) {
        if (!program_.Start(tq)) return false;
        *mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), true, 20000);
        return *mainWindow != nullptr;
    }
    void CloseProgram(e2e::Process& tq, HWND mainWindow) {
        PostMessageW(mainWindow, WM_CLOSE, 0, 0);
        // Any value but 0 would do: if the wait fails and no code is written, the comparison fails
        // as well.
        DWORD code = 99;
        EXPECT_TRUE(tq.WaitExit(20000, &code));
        EXPECT_EQ(code, 0u);
    }
    // The library's coordinates are percentages of the primary screen: x = 25 on a screen 1920
    // wide gives pixel 480. The cast cuts off the fraction, and PointerNear is used instead of an
    // exact comparison.
    static POINT Expected(float x, float y) {
        return POINT{static_cast<LONG>(x / 100.0f * GetSystemMetrics(SM_CXSCREEN)),
                     static_cast<LONG>(y / 100.0f * GetSystemMetrics(SM_CYSCREEN))};
    }
    bool WaitPointer(float x, float y, DWORD timeoutMs) {
        const POINT expected = Expected(x, y);
        return e2e::WaitUntil([&] { return e2e::PointerNear(expected); }, timeoutMs);
    }
    // Reads the whole log again on every call, so a wait can poll it while the program is still
    // adding lines.
    std::vector<std::string> Calls() { return e2e::ReadLines(log_); }

    e2e::ProgramCopy program_{L"quicklink"};
    std::wstring log_, settings_, settingsFolder_, mirrorFolder_;
    HANDLE mapping_ = nullptr;
    QuickLinkStandInControl* control_ = nullptr;
    UiaStandInRegistration automation_;
};

TEST_F(QuickLinkEndToEnd, FramesMoveThePointerAndAStopBlinksTheLight) {
    ASSERT_TRUE(program_.Install(L"quicklink_standin.dll", L"QuickLink2.dll"));
    ASSERT_TRUE(e2e::TouchFile(settingsFolder_ + L"\\QLCalibration.CAL"));
    // Has to be written before the start: the expected log has the matching value,
    // DeviceImageProcessingEyesToUse 1, set before QLDevice_Start.
    WritePrivateProfileStringW(L"SETTINGS", L"EYE_TO_USE", L"2", settings_.c_str());
    // The weighted point wins whatever the eyes say.
    control_->weightedX = 25.0f;
    control_->weightedY = 50.0f;
    // The left eye is found too but lies far off at 90, 90, so reaching 25, 50 proves that the
    // weighted point was used.
    control_->leftX = 90.0f;
    control_->leftY = 90.0f;
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    POINT at = {};
    EXPECT_TRUE(WaitPointer(25.0f, 50.0f, 20000)) << "weighted point: " << (GetCursorPos(&at), at.x) << "," << at.y;
    // No weighted point, only the right eye: its point, by EYE_TO_USE 2.
    control_->rightX = 92.0f;
    control_->rightY = 8.0f;
    control_->leftFound = 0;
    control_->weightedValid = 0;
    EXPECT_TRUE(WaitPointer(92.0f, 8.0f, 5000)) << "right eye: " << (GetCursorPos(&at), at.x) << "," << at.y;
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());
    // The log is complete only after the exit, since the light's blink, the stop and the unloading
    // are its last lines.
    CloseProgram(tq, mainWindow);

    // The whole log must match, so an extra, missing or reordered call fails. Settings handle 41
    // belongs to the start and 42 to the stop, where the light mode goes to 0 and back to 1 before
    // the device is stopped.
    const std::vector<std::string> expected = {
        "QLDevice_Enumerate capacity=100 devices=1",
        "QLSettings_Create 0 -> 41",
        "QLSettings_SetValueInt 41 DeviceImageProcessingEyesToUse 1",
        "QLDevice_ImportSettings 7 41",
        "QLAPI_ImportSettings 41",
        "QLDevice_Start 7",
        "QLCalibration_Load QLCalibration.CAL -> 900",
        "QLDevice_ApplyCalibration 7 900",
        "QLDevice_GetFrame 7 wait=10000 zeroed=1",
        "QLSettings_Create 0 -> 42",
        "QLSettings_SetValueInt 42 DeviceIRLightMode 0",
        "QLDevice_ImportSettings 7 42",
        "QLSettings_SetValueInt 42 DeviceIRLightMode 1",
        "QLDevice_ImportSettings 7 42",
        "QLAPI_ImportSettings 42",
        "QLDevice_Stop 7",
        "unloaded",
    };
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls, expected);
    if (calls != expected)
        for (const std::string& line : calls) printf("%s\n", line.c_str());
}

TEST_F(QuickLinkEndToEnd, ALibraryWithoutAnExportAndALostDeviceAreToldOnce) {
    ASSERT_TRUE(program_.Install(L"quicklink_standin_broken.dll", L"QuickLink2.dll"));
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 15000, 100));
    // Gives a second box time to appear; without the pause a count of one would prove little.
    Sleep(1000);
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq.Id());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(e2e::ChildTexts(boxes[0]).find(L"QuickLink2.dll"), std::wstring::npos) << "the box names the library";
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq.Id()).empty(); }, 5000));
    // Longer than the first pause, to leave room for further attempts to load the library after
    // the box has been closed.
    Sleep(3000);
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty()) << "the same failure is told once";
    CloseProgram(tq, mainWindow);

    // A device that stops delivering frames: error 31 once, then searched for again.
    program_.Remove(L"QuickLink2.dll");
    ASSERT_TRUE(program_.Install(L"quicklink_standin.dll", L"QuickLink2.dll"));
    control_->weightedX = 10.0f;
    control_->weightedY = 10.0f;
    e2e::Process second;
    ASSERT_TRUE(StartProgram(second, &mainWindow));
    ASSERT_TRUE(WaitPointer(10.0f, 10.0f, 20000));
    // The device disappears before its frames start to fail, so the search that follows the
    // failure cannot find it again at once.
    control_->deviceCount = 0;
    control_->frameResult = 6;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(second.Id()).empty(); }, 15000, 100));
    Sleep(1000);
    boxes = e2e::ErrorBoxes(second.Id());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(e2e::ChildTexts(boxes[0]).find(e2e::SystemMessage(31)), std::wstring::npos);
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    // Counted after the loss. Two more enumerations are needed, because a single one would not
    // show that the search is repeated.
    const size_t before = CountPrefix(Calls(), "QLDevice_Enumerate");
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountPrefix(Calls(), "QLDevice_Enumerate") >= before + 2; }, 15000, 100))
        << "probed again";
    EXPECT_TRUE(e2e::ErrorBoxes(second.Id()).empty());
    CloseProgram(second, mainWindow);
}


// Returns null until the window is there and visible, so callers poll it. The callback captures
// nothing and gets its state through the LPARAM; returning FALSE ends the enumeration at the first
// match. Class #32770 is the system's dialog class.
HWND FindCalibrationWindow(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search = {pid, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->pid || !IsWindowVisible(window)) return TRUE;
            if (e2e::WindowClass(window) == L"#32770" && e2e::WindowText(window) == L"Calibration - Tavimo") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Press and release are separate calls so that the key can be held. SendInput acts on the whole
// desktop, so each press needs its release or Escape stays down after the test.
void PressEscape(bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_ESCAPE;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(input));
}

TEST_F(QuickLinkEndToEnd, TheCalibrateLaunchShowsTheWindowAndSavesOrCancels) {
    ASSERT_TRUE(program_.Install(L"quicklink_standin.dll", L"QuickLink2.dll"));
    const std::wstring saved[2] = {settingsFolder_ + L"\\QLCalibration.CAL", mirrorFolder_ + L"\\QLCalibration.CAL"};
    // Complete: every target is measured at once.
    e2e::Process launch;
    ASSERT_TRUE(program_.Start(launch, L"eyegaze:calibrate:"));
    HWND window = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (window = FindCalibrationWindow(launch.Id())) != nullptr; }, 20000));
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    // Left and top are 0, so the right and bottom edges equal the screen's width and height when
    // the window covers it exactly.
    EXPECT_EQ(rect.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(rect.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    EXPECT_NE(GetForegroundWindow(), window) << "never activated";
    // The white target on black, once the opening animation has run (the
    // time-out only ends a wait for a screen that never turns black).
    auto corner = [] {
        HDC screen = GetDC(nullptr);
        const COLORREF color = GetPixel(screen, 3, 3);
        ReleaseDC(nullptr, screen);
        return color;
    };
    // The result is ignored on purpose: the screenshot is taken in either case, and the colour
    // check after it decides.
    e2e::WaitUntil([&] { return corner() == RGB(0, 0, 0); }, 15000);
    EXPECT_TRUE(e2e::SaveScreenshot(e2e::ScreenshotPath(L"quicklink_calibration.png").c_str()));
    EXPECT_EQ(corner(), RGB(0, 0, 0)) << "a black screen";
    DWORD code = 99;
    EXPECT_TRUE(launch.WaitExit(60000, &code)) << "the launch ends by itself";
    std::vector<std::string> calls = Calls();
    const std::vector<std::string> steps = {
        "QLCalibration_Initialize 7 0 type=1", "QLCalibration_Create 0 -> 501", "QLCalibration_Initialize 7 501 type=1",
        "QLCalibration_GetTargets 501 capacity=20 targets=3", "QLCalibration_Calibrate 501 target=1 1000 block=0",
        "QLCalibration_Calibrate 501 target=2 1000 block=0", "QLCalibration_Calibrate 501 target=3 1000 block=0",
        "QLCalibration_Finalize 501", "QLDevice_ApplyCalibration 7 501"};
    // Looks for the steps as a subsequence: the index moves on only when a line equals the step
    // being waited for, and other lines are passed over. A missing or late step stops it below 9,
    // the number of steps.
    size_t at = 0;
    for (const std::string& line : calls)
        if (at < steps.size() && line == steps[at]) ++at;
    EXPECT_EQ(at, steps.size()) << "the calibration's steps in order";
    // One save for the settings folder and one for the mirror folder; the files themselves are
    // checked next.
    EXPECT_EQ(CountPrefix(calls, "QLCalibration_Save"), 2u);
    for (const std::wstring& file : saved)
        EXPECT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << std::string(file.begin(), file.end());
    EXPECT_EQ(CountPrefix(calls, "QLCalibration_Cancel"), 0u);
    if (HasFailure())
        for (const std::string& line : calls) printf("%s\n", line.c_str());

    // Escape held while a target is measured: cancelled, nothing saved.
    for (const std::wstring& file : saved) DeleteFileW(file.c_str());
    // A new log, so that the saves and the finalize of the first run do not count in the checks
    // below.
    DeleteFileW(log_.c_str());
    // Keeps the target in measurement, so there is still something to cancel when Escape arrives.
    control_->measuring = 1;
    e2e::Process second;
    ASSERT_TRUE(program_.Start(second, L"eyegaze:calibrate:"));
    // Escape may only come once a target is being measured; pressed earlier, it would test a
    // different moment.
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountPrefix(Calls(), "QLCalibration_Calibrate") >= 1; }, 30000));
    PressEscape(true);
    // Not an ASSERT: that would leave the test here on failure, before the key is released.
    EXPECT_TRUE(second.WaitExit(20000, &code)) << "Escape ends it";
    PressEscape(false);
    calls = Calls();
    EXPECT_EQ(CountPrefix(calls, "QLCalibration_Cancel 501"), 1u);
    EXPECT_EQ(CountPrefix(calls, "QLCalibration_Save"), 0u);
    EXPECT_EQ(CountPrefix(calls, "QLCalibration_Finalize"), 0u);
    for (const std::wstring& file : saved)
        EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << std::string(file.begin(), file.end());
}

}  // namespace
