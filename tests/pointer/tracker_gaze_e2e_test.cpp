// The real program with a head tracker standing in (the FreeTrack test
// publisher) and its own buttons under the point:
// - stopped by resting on "Stop Tavimo", the user resumes by resting there
//   again: while stopped the point still hovers and dwells on that button;
// - a key held by a press-on-gaze button comes up when the tracker is lost.
#include "pointer/click_e2e.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <cstdio>
#include <string>

namespace {

const wchar_t kFreezeEvent[] = L"TavimoTestGazeFreeze";

std::wstring SettingsFolder() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

void WriteIni(const std::wstring& path, const std::wstring& text) {
    std::wstring body;
    for (wchar_t c : text) {
        if (c == L'\n') body += L'\r';
        body += c;
    }
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(file, nullptr);
    const unsigned char bom[2] = {0xFF, 0xFE};
    fwrite(bom, 1, 2, file);
    fwrite(body.data(), sizeof(wchar_t), body.size(), file);
    fclose(file);
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, path.c_str());
}

// The head pose (degrees) that points at a screen point: yaw 15 and pitch
// 5.625 reach the screen's edge, the source's pitch is inverted.
void PoseFor(POINT p, double* yaw, double* pitch) {
    const double w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    *yaw = -(p.x - w / 2) * 15.0 / (w / 2);
    *pitch = (p.y - h / 2) * 5.625 / (h / 2);
}

struct KeyCount {
    int down = 0;
    int up = 0;
};
KeyCount CountKeyA(const std::wstring& log) {
    KeyCount count;
    FILE* file = _wfopen(log.c_str(), L"r, ccs=UTF-8");
    if (!file) return count;
    wchar_t line[512];
    while (fgetws(line, 512, file)) {
        if (wcsstr(line, L"WM_KEYDOWN wParam=0x41")) ++count.down;
        if (wcsstr(line, L"WM_KEYUP wParam=0x41")) ++count.up;
    }
    fclose(file);
    return count;
}

class TrackerGazeE2e : public testing::Test {
protected:
    void SetUp() override {
        KillAll();
        ASSERT_EQ(automation_.Result(), 0u);
        settings_ = SettingsFolder();
        CreateDirectoryW(settings_.c_str(), nullptr);
        // The connect loop tries FreeTrack only when a publishing program is installed.
        wchar_t programFiles[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
        folder_ = std::wstring(programFiles) + L"\\opentrack";
        CreateDirectoryW(folder_.c_str(), nullptr);
        exe_ = folder_ + L"\\opentrack.exe";
        HANDLE file = CreateFileW(exe_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        freeze_ = CreateEventW(nullptr, TRUE, FALSE, kFreezeEvent);
        ASSERT_NE(freeze_, nullptr);
        wchar_t temp[MAX_PATH], logFile[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        GetTempFileNameW(temp, L"tqz", 0, logFile);
        log_ = logFile;
    }
    void TearDown() override {
        if (main_) PostMessageW(main_, WM_CLOSE, 0, 0);
        if (main_) tq_.WaitExit(5000);
        KillAll();
        DeleteFileW(exe_.c_str());
        RemoveDirectoryW(folder_.c_str());
        DeleteFileW((settings_ + L"tq.ini").c_str());
        DeleteFileW(log_.c_str());
        if (freeze_) CloseHandle(freeze_);
    }
    static void KillAll() {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
    }
    // The program on these settings, its bar built and placed, following the
    // publisher, whose first pose points at the middle of the screen.
    HWND Start(const std::wstring& ini) {
        WriteIni(settings_ + L"tq.ini", ini);
        const POINT middle = {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
        if (!Publish(first_, middle)) return nullptr;
        if (!tq_.Start(e2e::BinPath(L"tq.exe"), L"")) return nullptr;
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        if (!main_) return nullptr;
        e2e::WaitUntil([&] { return GetDlgItem(main_, 1010) && IsWindowVisible(GetDlgItem(main_, 1010)); }, 10000);
        return main_;
    }
    bool Publish(e2e::Process& publisher, POINT at) {
        double yaw, pitch;
        PoseFor(at, &yaw, &pitch);
        return publisher.Start(e2e::BinPath(L"tqftpub.exe"),
                               std::to_wstring(yaw) + L" " + std::to_wstring(pitch) + L" " + kFreezeEvent);
    }
    // Points the publisher somewhere else (a new one over the same memory).
    bool PointAt(e2e::Process& publisher, POINT at) {
        first_.Kill();
        publisher.Kill();
        return Publish(publisher, at);
    }
    static bool PointerIn(HWND window) {
        RECT r;
        POINT now;
        return GetWindowRect(window, &r) && GetCursorPos(&now) && PtInRect(&r, now);
    }
    static std::string Where(HWND window) {
        RECT r = {};
        POINT now = {};
        GetWindowRect(window, &r);
        GetCursorPos(&now);
        return "pointer at " + std::to_string(now.x) + "," + std::to_string(now.y) + ", window " +
               std::to_string(r.left) + "," + std::to_string(r.top) + " - " + std::to_string(r.right) + "," +
               std::to_string(r.bottom);
    }

    UiaStandInRegistration automation_;
    std::wstring settings_, folder_, exe_, log_;
    HANDLE freeze_ = nullptr;
    e2e::Process tq_;
    e2e::Process first_;
    HWND main_ = nullptr;
};

// Shortcut buttons are half as tall as wide (two to a column): the gaze aims
// at the middle of their height.
// KEY1 is the built-in "Stop" command (command letter P); the click button
// 1001 is disabled exactly while the program is stopped.
TEST_F(TrackerGazeE2e, StoppedByGazeOnStopAndResumedByRestingThere) {
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=500\nTRANSPARENT=0\nINPUT_METHOD=2\nPAUSE_WHEN=0\n"
                      L"SUB_TYPE=-1\n[SHORTCUTS]\nKEY1=65536,80\n");
    ASSERT_NE(main, nullptr);
    HWND pause = GetDlgItem(main, 1010);
    HWND click = GetDlgItem(main, 1001);
    ASSERT_TRUE(pause && click);
    ASSERT_TRUE(IsWindowEnabled(click));
    e2e::Process publisher;
    ASSERT_TRUE(PointAt(publisher, clicke2e::Inside(pause, 60, 30)));
    ASSERT_TRUE(e2e::WaitUntil([&] { return PointerIn(pause); }, 15000))
        << "the head pose brings the pointer there: " << Where(pause);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindowEnabled(click); }, 10000)) << "stopped by the dwell";
    // The gaze moves on the button, as a real one does (the stand-in's pose
    // stands still otherwise, and an unchanged point is not handed over): up,
    // away from the resting pointer and the tooltip under it.
    publisher.Kill();
    e2e::Process moved;
    ASSERT_TRUE(Publish(moved, clicke2e::Inside(pause, 60, 12)));
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowEnabled(click) != FALSE; }, 15000))
        << "resting the gaze on the button resumes";
    moved.Kill();
}

// CUSTOM1 holds A (SEC -1: until released) and presses on gaze; KEY1 puts it
// on the main bar.
TEST_F(TrackerGazeE2e, AKeyHeldByAPressOnGazeButtonComesUpWhenTheTrackerIsLost) {
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log_, 20000);
    ASSERT_NE(targetWindow, nullptr);
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=500\nTRANSPARENT=0\nINPUT_METHOD=2\nPAUSE_WHEN=0\n"
                      L"SUB_TYPE=-1\n[SHORTCUTS]\nCUSTOM1.NAME=Hold A\nCUSTOM1.KEY=0,65\nCUSTOM1.SEC=-1\n"
                      L"CUSTOM1.PRESS_WHEN_GAZE=1\nKEY1=131072,65\nKEY1.CUSTOM=1\n");
    ASSERT_NE(main, nullptr);
    HWND button = GetDlgItem(main, 1010);
    ASSERT_NE(button, nullptr);
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 3000));
    e2e::Process publisher;
    ASSERT_TRUE(PointAt(publisher, clicke2e::Inside(button, 60, 30)));
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountKeyA(log_).down >= 1; }, 15000, 20))
        << "pressed on gaze: " << Where(button);

    // The source freezes: after 10 s it counts as gone and the loss is told.
    SetEvent(freeze_);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq_.Id()).empty(); }, 25000, 100));
    EXPECT_EQ(CountKeyA(log_).up, 0) << "held while the tracker still counts as there";
    // The box took the foreground: the target gets it back, so that the key's
    // release reaches it, and the box is closed from outside.
    SetForegroundWindow(targetWindow);
    EXPECT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 3000));
    for (HWND box : e2e::ErrorBoxes(tq_.Id())) PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return CountKeyA(log_).up >= 1; }, 5000, 20))
        << "the lost tracker's loop lets go of the key";
    publisher.Kill();
    target.Kill();
    target.WaitExit(5000);
}

}  // namespace
