// The real program with a stand-in camera loader and camera library in the
// Camera SDK's lib folder: a reflective marker is followed mirrored with its
// gains, a three-point clip moves the pointer by its angles, stale frames
// move nothing and every frame goes back, and the failures are told once.
#include "support/program_copy.h"
#include "support/standin_script.h"
#include "support/target_log.h"
#include "support/uia_registration.h"
#include "camera/camera_standin.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using e2e::CountPrefix;

class CameraEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        ASSERT_TRUE(program_.Ok());
        optiTrack_ = e2e::KnownFolder(CSIDL_PROGRAM_FILESX86) + L"\\OptiTrack";
        sdk_ = optiTrack_ + L"\\Camera SDK";
        lib_ = sdk_ + L"\\lib";
        CreateDirectoryW(optiTrack_.c_str(), nullptr);
        CreateDirectoryW(sdk_.c_str(), nullptr);
        CreateDirectoryW(lib_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"CameraLibrary2015x64S.dll").c_str(),
                              (lib_ + L"\\CameraLibrary2015x64S.dll").c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"camera_loader_standin.dll").c_str(),
                              (lib_ + L"\\tqcl2015_debug.dll").c_str(), FALSE));
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        log_ = std::wstring(temp) + L"tavimo_camera_" + std::to_wstring(GetCurrentProcessId()) + L".log";
        DeleteFileW(log_.c_str());
        control_ = MapControl<CameraStandInControl>(CAMERA_STANDIN_MAPPING, &mapping_);
        ASSERT_NE(control_, nullptr);
        ZeroMemory(control_, sizeof(*control_));
        control_->present = 1;
        control_->revision = 16;
        control_->state = 3;
        control_->frameWidth = 640;
        control_->frameHeight = 480;
        wcsncpy(control_->logPath, log_.c_str(), MAX_PATH - 1);
        settings_ = e2e::FreshSettingsFile();
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 5, GetSystemMetrics(SM_CYSCREEN) - 5);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2);
        e2e::WaitUntil(
            [&] {
                DeleteFileW((lib_ + L"\\tqcl2015_debug.dll").c_str());
                DeleteFileW((lib_ + L"\\CameraLibrary2015x64S.dll").c_str());
                RemoveDirectoryW(lib_.c_str());
                RemoveDirectoryW(sdk_.c_str());
                return RemoveDirectoryW(optiTrack_.c_str()) != 0;
            },
            10000, 200);
        DeleteFileW(settings_.c_str());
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
        DWORD code = 99;
        EXPECT_TRUE(tq.WaitExit(20000, &code));
        EXPECT_EQ(code, 0u);
    }
    void Marker(int index, double x, double y, double area) {
        control_->objects[index] = {x, y, area, 4, 4};
    }
    // Where the program puts a marker at (x, y) of the 640 x 480 image:
    // mirrored with gain 12 across, gain 18 down.
    static POINT MarkerPoint(double x, double y) {
        const double w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        return POINT{static_cast<LONG>((320.0 - (x - 320.0) * 12.0) * w / 640.0),
                     static_cast<LONG>(((y - 240.0) * 18.0 + 240.0) * h / 480.0)};
    }
    static bool WaitAt(POINT expected, DWORD timeoutMs) {
        return e2e::WaitUntil([&] { return e2e::PointerNear(expected); }, timeoutMs);
    }
    std::vector<std::string> Calls() { return e2e::ReadLines(log_); }

    e2e::ProgramCopy program_{L"camera"};
    std::wstring optiTrack_, sdk_, lib_, log_, settings_;
    HANDLE mapping_ = nullptr;
    CameraStandInControl* control_ = nullptr;
    UiaStandInRegistration automation_;
};

TEST_F(CameraEndToEnd, AMarkerIsFollowedMirroredWithItsGainsAndEveryFrameGoesBack) {
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"2", settings_.c_str());
    // Two bright objects: the larger one is followed.
    control_->objectCount = 2;
    Marker(0, 600.0, 20.0, 3.0);
    Marker(1, 320.0, 240.0, 40.0);
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    POINT at = {};
    EXPECT_TRUE(WaitAt(MarkerPoint(320.0, 240.0), 20000))
        << "image centre, screen centre: " << (GetCursorPos(&at), at.x) << "," << at.y;
    Marker(1, 295.0, 228.0, 40.0);
    EXPECT_TRUE(WaitAt(MarkerPoint(295.0, 228.0), 5000)) << (GetCursorPos(&at), at.x) << "," << at.y;
    // Stale frames on the camera clock move nothing.
    control_->staleFrames = 1;
    Sleep(300);
    Marker(1, 345.0, 252.0, 40.0);
    Sleep(1000);
    EXPECT_TRUE(e2e::PointerNear(MarkerPoint(295.0, 228.0))) << "a stale frame moved the pointer";
    control_->staleFrames = 0;
    EXPECT_TRUE(WaitAt(MarkerPoint(345.0, 252.0), 5000)) << (GetCursorPos(&at), at.x) << "," << at.y;
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());
    CloseProgram(tq, mainWindow);

    EXPECT_GT(control_->framesHandedOut, 10);
    EXPECT_EQ(control_->framesHandedOut, control_->framesReleased) << "every frame handed out went back";
    const std::vector<std::string> calls = Calls();
    const std::vector<std::string> start = {
        "loaded with camera library 2015", "GetCamera found", "SetVideoType 4", "SetLED 1 off", "SetLED 2 off",
        "SetLED 16 off", "SetLED 32 off", "SetLED 64 off", "SetLED 128 off", "SetLED 256 off", "SetLED 512 off",
        "Stop true", "Start", "SetTextOverlay off"};
    ASSERT_GE(calls.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + start.size()), start);
    EXPECT_EQ(CountPrefix(calls, "SetLED 32 on"), 1u) << "the LED tells that the marker is seen";
    const std::vector<std::string> end = {"Stop true", "Release", "Shutdown", "DestroyInstance", "unloaded"};
    ASSERT_GE(calls.size(), end.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - end.size(), calls.end()), end);
    if (::testing::Test::HasFailure())
        for (const std::string& line : calls) printf("%s\n", line.c_str());
}

TEST_F(CameraEndToEnd, TheSdkLoaderComesBeforeOneBesideTheProgram) {
    // Another loader beside the program (one that loads but serves no
    // camera): the SDK's own, beside its camera library, is the one taken.
    ASSERT_TRUE(program_.Install(L"tqplanted_code.dll", L"tqcl2015_debug.dll"));
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            const std::vector<std::string> calls = Calls();
            return !calls.empty() && calls[0] == "loaded with camera library 2015";
        },
        20000));
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());
    CloseProgram(tq, mainWindow);
}

// The loader is taken from the SDK's lib folder only. Without it there, a
// loader beside the program (with a camera library beside it, so that it
// would work) is left alone: the missing loader is told, and no camera runs.
TEST_F(CameraEndToEnd, ALoaderBesideTheProgramIsNeverTaken) {
    ASSERT_TRUE(DeleteFileW((lib_ + L"\\tqcl2015_debug.dll").c_str()));
    ASSERT_TRUE(program_.Install(L"camera_loader_standin.dll", L"tqcl2015_debug.dll"));
    ASSERT_TRUE(program_.Install(L"CameraLibrary2015x64S.dll", L"CameraLibrary2015x64S.dll"));
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    HWND box = nullptr;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            for (HWND found : e2e::ErrorBoxes(tq.Id()))
                if (e2e::ChildTexts(found).find(L"tqcl2015_debug.dll") != std::wstring::npos) box = found;
            return box != nullptr;
        },
        20000))
        << "the missing loader is told";
    if (box) {
        const std::wstring text = e2e::ChildTexts(box);
        EXPECT_NE(text.find(e2e::SystemMessage(ERROR_MOD_NOT_FOUND)), std::wstring::npos) << testing::PrintToString(text);
        PostMessageW(box, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(box); }, 10000));
    }
    EXPECT_TRUE(Calls().empty()) << "the loader beside the program ran";
    CloseProgram(tq, mainWindow);
}

TEST_F(CameraEndToEnd, AThreePointClipMovesThePointerByItsAngles) {
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"0", settings_.c_str());
    // A TrackIR of revision 9: video type 5, and its LED 2 tells as well.
    control_->revision = 9;
    control_->objectCount = 3;
    Marker(0, 300.0, 200.0, 10.0);
    Marker(1, 340.0, 200.0, 10.0);
    Marker(2, 320.0, 230.0, 10.0);
    control_->markerCount = 3;
    // Yaw 12 of 15 and pitch 18 of 22.5 degrees: a tenth of the screen from its top left.
    control_->orientation[0] = 12.0;
    control_->orientation[1] = 18.0;
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    const POINT expected = {static_cast<LONG>(GetSystemMetrics(SM_CXSCREEN) * 0.1),
                            static_cast<LONG>(GetSystemMetrics(SM_CYSCREEN) * 0.1)};
    POINT at = {};
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return GetCursorPos(&at) && labs(at.x - expected.x) <= 3 && labs(at.y - expected.y) <= 3; }, 20000))
        << (GetCursorPos(&at), at.x) << "," << at.y << " not " << expected.x << "," << expected.y;
    CloseProgram(tq, mainWindow);
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(CountPrefix(calls, "cModuleVectorProcessing::SetSettings clip=0"), 1u);
    EXPECT_EQ(CountPrefix(calls, "SetVideoType 5"), 1u);
    EXPECT_EQ(CountPrefix(calls, "SetLED 2 on"), 1u);
    EXPECT_EQ(CountPrefix(calls, "SetLED 32 on"), 1u);
}

TEST_F(CameraEndToEnd, APreferredCameraThatIsMissingIsToldOnce) {
    WritePrivateProfileStringW(L"SETTINGS", L"PREFERRED_DEVICE", L"512", settings_.c_str());
    control_->present = 0;
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    // The preferred camera is waited for about ten seconds, then told.
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 40000, 100));
    Sleep(1000);
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq.Id());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(e2e::ChildTexts(boxes[0]).find(e2e::SystemMessage(20)), std::wstring::npos);
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq.Id()).empty(); }, 5000));
    // The next pass waits for it again and shows nothing.
    const size_t asked = CountPrefix(Calls(), "GetCamera none");
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountPrefix(Calls(), "GetCamera none") >= asked + 12; }, 40000, 200));
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty()) << "told once";
    CloseProgram(tq, mainWindow);
}

TEST_F(CameraEndToEnd, ACameraGoneForGoodIsToldOnceAndSearchedForAgain) {
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"2", settings_.c_str());
    control_->objectCount = 1;
    Marker(0, 320.0, 240.0, 40.0);
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    ASSERT_TRUE(WaitAt(MarkerPoint(320.0, 240.0), 20000));
    // Unplugged and not found again: ten attempts about a second apart, then 31 once.
    control_->present = 0;
    control_->disconnected = 1;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 30000, 100));
    Sleep(1000);
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq.Id());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(e2e::ChildTexts(boxes[0]).find(e2e::SystemMessage(31)), std::wstring::npos);
    EXPECT_GE(CountPrefix(Calls(), "GetCamera none"), 10u) << "acquired again before giving up";
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq.Id()).empty(); }, 5000));
    const size_t asked = CountPrefix(Calls(), "GetCamera none");
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountPrefix(Calls(), "GetCamera none") > asked; }, 15000, 200))
        << "the back-ends are probed again";
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty());
    CloseProgram(tq, mainWindow);
    EXPECT_EQ(control_->framesHandedOut, control_->framesReleased);
}

// The frame loop cannot make its modules (the library is out of memory):
// the failure is told once, and the program goes on searching rather than
// waiting for a camera that delivers nothing.
TEST_F(CameraEndToEnd, AFrameLoopThatCannotStartIsToldOnceAndSearchedForAgain) {
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"2", settings_.c_str());
    control_->objectCount = 1;
    Marker(0, 320.0, 240.0, 40.0);
    control_->failModules = 1;
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 30000, 100));
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq.Id());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(e2e::ChildTexts(boxes[0]).find(e2e::SystemMessage(ERROR_NOT_ENOUGH_MEMORY)), std::wstring::npos);
    const size_t made = CountPrefix(Calls(), "cModuleVector::Create");
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    // Two more starts: the second could not come while a box held the first.
    ASSERT_TRUE(
        e2e::WaitUntil([&] { return CountPrefix(Calls(), "cModuleVector::Create") >= made + 2; }, 30000, 100))
        << "the camera is started again";
    EXPECT_TRUE(e2e::ErrorBoxes(tq.Id()).empty()) << "told once";
    // Each new start waits a second first, as the search does when nothing
    // started: four more take three seconds at least (the wait before the
    // first of them began before this count did).
    const size_t counted = CountPrefix(Calls(), "cModuleVector::Create");
    const ULONGLONG since = GetTickCount64();
    ASSERT_TRUE(
        e2e::WaitUntil([&] { return CountPrefix(Calls(), "cModuleVector::Create") >= counted + 4; }, 30000, 100));
    EXPECT_GE(GetTickCount64() - since, 3000u) << "started again without a pause";
    // The library mends: the marker moves the pointer.
    control_->failModules = 0;
    EXPECT_TRUE(WaitAt(MarkerPoint(320.0, 240.0), 30000));
    CloseProgram(tq, mainWindow);
}

// A SmartNav 4 unplugged while its first switch is held: the program goes on
// without a tracker, and resting the pointer clicks again; the switch state
// the lost camera last reported latches nothing any more.
TEST_F(CameraEndToEnd, DwellClicksAgainAfterASmartNavIsLostWithItsSwitchHeld) {
    // Dwelling clicks, as it does by default.
    WritePrivateProfileStringW(L"SETTINGS", L"INPUT_LIST", nullptr, settings_.c_str());
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"2", settings_.c_str());
    e2e::KillAllNamed(L"tqtarget.exe");
    const std::wstring targetLog = log_ + L".target";
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, targetLog, 20000);
    ASSERT_NE(targetWindow, nullptr);
    HWND button = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] { return (button = FindWindowExW(targetWindow, nullptr, L"Button", nullptr)) != nullptr; }, 10000));
    auto clicks = [&] {
        size_t downs = 0;
        for (const e2e::TargetMessage& m : e2e::ReadTargetLog(targetLog))
            if (m.where == "button" && m.name == "WM_LBUTTONDOWN") ++downs;
        return downs;
    };
    // The marker puts the pointer on the target's button.
    RECT r;
    GetWindowRect(button, &r);
    const POINT onButton = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    const double w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    control_->objectCount = 1;
    Marker(0, 320.0 - (onButton.x * 640.0 / w - 320.0) / 12.0, 240.0 + (onButton.y * 480.0 / h - 240.0) / 18.0,
           40.0);
    control_->revision = 8;
    control_->switchState = 4;   // the first switch is held
    e2e::Process tq;
    HWND mainWindow = nullptr;
    ASSERT_TRUE(StartProgram(tq, &mainWindow));
    // Away from the target, as a user keeps the bar beside the work.
    SetWindowPos(mainWindow, nullptr, 800, 700, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    POINT at = {};
    ASSERT_TRUE(WaitAt(onButton, 20000)) << (GetCursorPos(&at), at.x) << "," << at.y;
    const size_t before = clicks();
    // Unplugged: told once, then the program searches without a tracker.
    control_->present = 0;
    control_->disconnected = 1;
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq.Id()).empty(); }, 30000, 100));
    std::vector<HWND> boxes = e2e::ErrorBoxes(tq.Id());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(e2e::ChildTexts(boxes[0]).find(e2e::SystemMessage(31)), std::wstring::npos);
    PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return e2e::ErrorBoxes(tq.Id()).empty(); }, 5000));
    const double boxClosed = e2e::TargetLogClockMs();
    const bool clickedAgain = e2e::WaitUntil([&] { return clicks() > before; }, 30000, 100);
    if (!clickedAgain) {
        POINT now = {};
        GetCursorPos(&now);
        wchar_t front[64] = L"";
        GetClassNameW(GetForegroundWindow(), front, 64);
        const std::wstring title = e2e::WindowText(mainWindow);
        ADD_FAILURE() << "the pointer resting on the button clicks it without the camera: pointer " << now.x << ","
                      << now.y << " (button " << onButton.x << "," << onButton.y << "), title \""
                      << std::string(title.begin(), title.end()) << "\", front "
                      << std::string(front, front + wcslen(front)) << ", " << before << " clicks before; target log "
                      << e2e::DescribeTargetLog(e2e::ReadTargetLog(targetLog), boxClosed);
    }
    CloseProgram(tq, mainWindow);
    target.Kill();
    DeleteFileW(targetLog.c_str());
}

// The Input page beside a running camera with a face-app port: the tracking
// target and the eye row both show, and a new target is written to both files
// and restarts the camera once; the same target again restarts nothing.
TEST_F(CameraEndToEnd, TheInputPageRestartsTheCameraForANewTargetOnly) {
    WritePrivateProfileStringW(L"SETTINGS", L"VMC_PORT", L"39539", settings_.c_str());
    WritePrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"0", settings_.c_str());
    e2e::Process tq;
    ASSERT_TRUE(program_.Start(tq, L"/SETTINGS 1"));
    HWND mainWindow = e2e::WaitTopWindow(L"Tavimo", tq.Id(), false, 20000);
    ASSERT_NE(mainWindow, nullptr);
    HWND page = nullptr;
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
            std::vector<HWND> sheets = e2e::DialogBoxes(tq.Id(), L"Settings - Tavimo");
            for (HWND child = sheets.empty() ? nullptr : FindWindowExW(sheets[0], nullptr, L"#32770", nullptr); child;
                 child = FindWindowExW(sheets[0], child, L"#32770", nullptr))
                if (IsWindowVisible(child) && GetDlgItem(child, 1154) && GetDlgItem(child, 1125)) page = child;
            return page != nullptr;
        },
        20000));
    // The page's refresh (every 5 seconds) finds the running camera.
    auto visible = [&](int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; };
    EXPECT_TRUE(e2e::WaitUntil([&] { return visible(1154) && visible(1135) && !visible(1134); }, 30000));
    EXPECT_TRUE(visible(1158));
    EXPECT_TRUE(visible(1153));
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountPrefix(Calls(), "Start") >= 1; }, 20000));
    const size_t starts = CountPrefix(Calls(), "Start");
    auto choose = [&](LPARAM target) {
        HWND combo = GetDlgItem(page, 1154);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i)
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == target) {
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                SendMessageW(page, WM_COMMAND, MAKEWPARAM(1154, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            }
    };
    choose(2);
    wchar_t value[16] = {};
    GetPrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"", value, 16, settings_.c_str());
    EXPECT_STREQ(L"2", value);
    const std::wstring mirror = e2e::KnownFolder(CSIDL_COMMON_APPDATA) + L"\\Tavimo\\tq.ini";
    GetPrivateProfileStringW(L"SETTINGS", L"TRACK_TARGET", L"", value, 16, mirror.c_str());
    EXPECT_STREQ(L"2", value);
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountPrefix(Calls(), "Start") == starts + 1; }, 30000))
        << "the camera restarts with the new target";
    // The same target again: no restart within a few seconds (the restart above took well under that).
    choose(2);
    Sleep(4000);
    EXPECT_EQ(starts + 1, CountPrefix(Calls(), "Start"));
    CloseProgram(tq, mainWindow);
}

}  // namespace
