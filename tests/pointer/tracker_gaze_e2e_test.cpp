// The real program with a head tracker standing in (the FreeTrack test
// publisher) and its own buttons under the point:
// - stopped by resting on "Stop Tavimo", the user resumes by resting there
//   again: while stopped the point still hovers and dwells on that button;
// - a key held by a press-on-gaze button comes up when the tracker is lost,
//   before the box that tells the loss;
// - the click type "choose" opens the four click-type popups around the point
//   where the user dwelt on the target application, and the choice made by
//   resting the gaze on one of them is performed there.
#include "pointer/click_e2e.h"
#include "support/uia_registration.h"
#include "tools/trigger_log.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <cstdio>
#include <cstdlib>
#include <map>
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
        e2e::KillAllNamed(L"tq_hooked.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        e2e::KillAllNamed(L"tqtarget.exe");
    }
    // The program on these settings, its bar built and placed, following the
    // publisher, whose first pose points at the middle of the screen.
    // The gaze rests at `first` (the middle of the screen when null) until
    // the test points it elsewhere: the program's dwell clicks there.
    HWND Start(const std::wstring& ini, const wchar_t* program = L"tq.exe", const POINT* first = nullptr) {
        WriteIni(settings_ + L"tq.ini", ini);
        const POINT middle = {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
        if (!Publish(first_, first ? *first : middle)) return nullptr;
        if (!tq_.Start(e2e::BinPath(program), L"")) return nullptr;
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), true, 20000);
        if (!main_) return nullptr;
        e2e::WaitUntil([&] { return GetDlgItem(main_, 1010) && IsWindowVisible(GetDlgItem(main_, 1010)); }, 10000);
        return main_;
    }
    // While its freeze event is set a publisher leaves the memory alone.
    bool Publish(e2e::Process& publisher, POINT at, const wchar_t* freezeEvent = kFreezeEvent) {
        double yaw, pitch;
        PoseFor(at, &yaw, &pitch);
        return publisher.Start(e2e::BinPath(L"tqftpub.exe"),
                               std::to_wstring(yaw) + L" " + std::to_wstring(pitch) + L" " + freezeEvent);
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
    // The foreground window's class and process, for the messages of a key
    // that did not arrive.
    static std::string Front() {
        HWND front = GetForegroundWindow();
        DWORD pid = 0;
        GetWindowThreadProcessId(front, &pid);
        const std::wstring cls = front ? e2e::WindowClass(front) : L"none";
        return "foreground " + std::string(cls.begin(), cls.end()) + " of process " + std::to_string(pid);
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
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
    HWND main = Start(L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=500\nTRANSPARENT=0\nINPUT_METHOD=2\n"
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
    // The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
    const std::wstring ini = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=500\nTRANSPARENT=0\nINPUT_METHOD=2\n"
                             L"SUB_TYPE=-1\n[SHORTCUTS]\nCUSTOM1.NAME=Hold A\nCUSTOM1.KEY=0,65\nCUSTOM1.SEC=-1\n"
                             L"CUSTOM1.PRESS_WHEN_GAZE=1\nKEY1=131072,65\nKEY1.CUSTOM=1\n";
    e2e::Process target;
    HWND targetWindow = e2e::StartTarget(target, log_, 20000);
    ASSERT_NE(targetWindow, nullptr);
    // A gaze that travels to the button from outside the bar crosses the
    // bar's caption (or its blank part or its border). A pointer held up
    // there by a loaded machine dwells, and a dwell on the bar outside its
    // buttons opens the program's menu, which takes the foreground from the
    // target: the key goes elsewhere. So the gaze starts in the button: a
    // first run of the program on the same settings tells where its bar puts
    // the button. That run's gaze rests on the target, where its dwell's
    // clicks keep the target in front.
    RECT targetRect;
    GetWindowRect(targetWindow, &targetRect);
    const POINT onTarget = {(targetRect.left + targetRect.right) / 2, (targetRect.top + targetRect.bottom) / 2};
    HWND main = Start(ini, L"tq.exe", &onTarget);
    ASSERT_NE(main, nullptr);
    ASSERT_NE(GetDlgItem(main, 1010), nullptr);
    const POINT onButton = clicke2e::Inside(GetDlgItem(main, 1010), 60, 30);
    PostMessageW(main, WM_CLOSE, 0, 0);
    if (!tq_.WaitExit(30000)) tq_.Kill();
    main_ = nullptr;
    first_.Kill();
    // The target reaches under that point: a dwell there before the bar
    // shows clicks the target, which keeps it in front; the pointer waits
    // there for the second run.
    ASSERT_TRUE(SetWindowPos(targetWindow, nullptr, 0, 0, targetRect.right - targetRect.left,
                             onButton.y + 100 - targetRect.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(clicke2e::MovePointer(onButton));
    SetForegroundWindow(targetWindow);
    ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == targetWindow; }, 15000));
    main = Start(ini, L"tq.exe", &onButton);
    ASSERT_NE(main, nullptr);
    HWND button = GetDlgItem(main, 1010);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountKeyA(log_).down >= 1; }, 15000, 20))
        << "pressed on gaze: " << Where(button) << ", " << Front() << ", target " << target.Id()
        << ", program " << tq_.Id();

    // The source freezes: after 10 s of the program's own clock it counts as
    // gone. The key comes up then, before the loss is told: the box takes the
    // foreground and waits for the user, who must find no key held down
    // meanwhile, and the release must reach the window that got the press.
    // So the box stays up here until the key has come up: a key that waited
    // for it never comes. On a loaded machine the loss may be noticed long
    // after the 10 s: the wait is for the key itself.
    SetEvent(freeze_);
    const ULONGLONG frozen = GetTickCount64();
    ASSERT_TRUE(e2e::WaitUntil([&] { return CountKeyA(log_).up >= 1; }, 60000, 20))
        << "the lost tracker lets go of the key while its box is up; boxes shown "
        << e2e::ErrorBoxes(tq_.Id()).size() << ", " << Front();
    const double heldFor = (GetTickCount64() - frozen) / 1000.0;
    std::printf("the key came up %.1f s after the source froze\n", heldFor);
    // The program saw the last pose at the freeze or a little before, when the
    // publisher was held up then.
    EXPECT_GE(heldFor, 8.0) << "held while the tracker still counts as there";
    EXPECT_TRUE(e2e::WaitUntil([&] { return !e2e::ErrorBoxes(tq_.Id()).empty(); }, 60000, 100)) << "the loss is told";
    for (HWND box : e2e::ErrorBoxes(tq_.Id())) PostMessageW(box, WM_COMMAND, IDOK, 0);
    target.Kill();
    target.WaitExit(5000);
}

// ---- The click-type popup ("choose", click type 5, the only one listed).

// The main bar in the bottom left corner, away from the target in the middle.
const wchar_t kChooseIni[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=820\nTRANSPARENT=0\nINPUT_METHOD=2\n"
                             L"SUB_TYPE=-1\nINPUT_LIST=5\nINPUT_TYPE=5\n";

struct Choice {
    HWND popup;
    RECT rect;
};

// The program's click-type popups: top-level windows holding nothing but one
// button labelled with a click type, by label (visible ones only, or all).
std::map<std::wstring, Choice> ClickTypePopups(DWORD pid, bool visibleOnly = true) {
    struct Search {
        DWORD pid;
        bool visibleOnly;
        std::map<std::wstring, Choice> found;
    } search = {pid, visibleOnly, {}};
    EnumWindows(
        [](HWND window, LPARAM arg) -> BOOL {
            Search& s = *reinterpret_cast<Search*>(arg);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s.pid || (s.visibleOnly && !IsWindowVisible(window))) return TRUE;
            HWND button = GetWindow(window, GW_CHILD);
            if (!button || GetWindow(button, GW_HWNDNEXT) || e2e::WindowClass(button) != L"Button") return TRUE;
            const std::wstring text = e2e::WindowText(button);
            for (const wchar_t* label : {L"Click", L"Double click", L"Drag", L"Right click", L"Left click"}) {
                if (text != label) continue;
                RECT r;
                GetWindowRect(window, &r);
                s.found[text] = Choice{window, r};
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The four squares two by two around the point, 1.5 sides apart, the point
// in the gap between them: Click top left, Double click bottom left, Drag
// bottom right, Right click top right; swapped buttons mirror the columns
// (Click top right) and the top left one reads "Left click".
void ExpectLayout(const std::map<std::wstring, Choice>& shown, POINT at, bool swapped) {
    const wchar_t* secondary = swapped ? L"Left click" : L"Right click";
    ASSERT_EQ(shown.size(), 4u);
    for (const wchar_t* label : {L"Click", L"Double click", L"Drag", secondary})
        ASSERT_TRUE(shown.count(label)) << "none visible reads " << testing::PrintToString(std::wstring(label));
    const RECT first = shown.at(L"Click").rect;
    const int w = first.right - first.left, h = first.bottom - first.top;
    ASSERT_GT(w, 20);
    EXPECT_EQ(w, h) << "square";
    // Centred on the point; the pointer may have crept a pixel between the
    // fire and the showing.
    const LONG left = at.x - w * 5 / 2 / 2, top = at.y - h * 5 / 2 / 2;
    struct Cell {
        const wchar_t* label;
        int column, row;
    };
    const Cell cells[] = {{L"Click", swapped ? 1 : 0, 0},
                          {L"Double click", swapped ? 1 : 0, 1},
                          {L"Drag", swapped ? 0 : 1, 1},
                          {secondary, swapped ? 0 : 1, 0}};
    for (const Cell& cell : cells) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(cell.label)));
        const RECT r = shown.at(cell.label).rect;
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
        EXPECT_NEAR(r.left, left + cell.column * w * 3 / 2, 2);
        EXPECT_NEAR(r.top, top + cell.row * h * 3 / 2, 2);
        EXPECT_FALSE(PtInRect(&r, at)) << "the point stays free";
    }
}

class ClickTypePopupE2e : public TrackerGazeE2e {
protected:
    // tqtarget with its button in the middle of the screen, where the first
    // pose of the publisher points.
    HWND StartTargetInTheMiddle() {
        targetWindow_ = e2e::StartTarget(target_, log_, 20000);
        if (!targetWindow_) return nullptr;
        HWND button = nullptr;
        e2e::WaitUntil(
            [&] { return (button = FindWindowExW(targetWindow_, nullptr, L"Button", nullptr)) != nullptr; }, 10000);
        if (!button) return nullptr;
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        RECT r, frame;
        GetWindowRect(button, &r);
        GetWindowRect(targetWindow_, &frame);
        SetWindowPos(targetWindow_, nullptr, frame.left + w / 2 - (r.left + r.right) / 2,
                     frame.top + h / 2 - (r.top + r.bottom) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        e2e::WaitUntil([&] { return GetWindowRect(button, &r) && Centre(r).x == w / 2 && Centre(r).y == h / 2; },
                       3000);
        return button;
    }
    // Waits for the four popups to show; the pointer rests where they opened.
    bool WaitShown(std::map<std::wstring, Choice>* shown, POINT* at, DWORD timeoutMs = 20000) {
        // Each popup is moved before any is shown, by the same thread.
        if (!e2e::WaitUntil([&] { return (*shown = ClickTypePopups(tq_.Id())).size() == 4; }, timeoutMs)) return false;
        GetCursorPos(at);
        return true;
    }
    bool WaitHidden(DWORD timeoutMs) {
        return e2e::WaitUntil([&] { return ClickTypePopups(tq_.Id()).empty(); }, timeoutMs);
    }
    std::wstring Clicks() { return clicke2e::Sequence(clicke2e::ButtonMessages(log_, L"button")); }
    LRESULT Read(TestReading what) {
        return SendMessageW(main_, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_READ, what);
    }
    void TearDown() override {
        target_.Kill();
        target_.WaitExit(5000);
        TrackerGazeE2e::TearDown();
    }

    e2e::Process target_;
    HWND targetWindow_ = nullptr;
};

// Dwelling on the target opens the popups around the point; resting the gaze
// on "Double click" double-clicks the target where the user dwelt (the
// pointer stays there while the gaze picks a choice). The head turns to the
// choice at once: a second publisher, aimed at where "Double click" will
// show (the hidden popups tell their size), takes over from the first the
// moment the popups show, before the gaze resting in the gap between them
// ends the choice; the slowest click speed leaves time for the gaze to get
// there.
TEST_F(ClickTypePopupE2e, DoubleClickChosenOnThePopupDoubleClicksTheTargetWhereTheUserDwelt) {
    HWND button = StartTargetInTheMiddle();
    ASSERT_NE(button, nullptr);
    ASSERT_NE(Start(std::wstring(kChooseIni) + L"INPUT_SPEED=-5\n"), nullptr);
    std::map<std::wstring, Choice> hidden;
    ASSERT_TRUE(e2e::WaitUntil([&] { return (hidden = ClickTypePopups(tq_.Id(), false)).size() == 4; }, 10000));
    const RECT side = hidden.begin()->second.rect;
    const int w = side.right - side.left, h = side.bottom - side.top;
    const POINT middle = {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
    const POINT aim = {middle.x - w * 5 / 2 / 2 + w / 2, middle.y - h * 5 / 2 / 2 + h * 3 / 2 + h / 2};
    const wchar_t kChoiceEvent[] = L"TavimoTestGazeChoice";
    HANDLE choiceFrozen = CreateEventW(nullptr, TRUE, TRUE, kChoiceEvent);
    ASSERT_NE(choiceFrozen, nullptr);
    e2e::Process publisher;
    ASSERT_TRUE(Publish(publisher, aim, kChoiceEvent));

    std::map<std::wstring, Choice> shown;
    POINT at = {};
    const bool opened = WaitShown(&shown, &at);
    SetEvent(freeze_);
    ResetEvent(choiceFrozen);
    ASSERT_TRUE(opened) << "the dwell on the target opens the popups: " << Where(button);
    ExpectLayout(shown, at, false);
    EXPECT_TRUE(PtInRect(&shown.at(L"Double click").rect, aim)) << "the gaze goes to \"Double click\"";
    RECT r;
    GetWindowRect(button, &r);
    EXPECT_TRUE(PtInRect(&r, at)) << "dwelt on the target's button: " << Where(button);
    std::wstring seen;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return (seen = Clicks()).find(L"LBUTTONDBLCLK LBUTTONUP") != std::wstring::npos; }, 15000, 50))
        << "target saw: " << testing::PrintToString(seen);
    EXPECT_EQ(seen, L"LBUTTONDOWN LBUTTONUP LBUTTONDBLCLK LBUTTONUP ") << "nothing else, before or after";
    POINT client = at;
    ScreenToClient(button, &client);
    for (const e2e::TargetMessage& m : e2e::ReadTargetLog(log_)) {
        if (m.where != "button" || m.name.rfind("WM_LBUTTON", 0) != 0) continue;
        EXPECT_NEAR(m.x, client.x, 1) << m.name << " at the dwell point";
        EXPECT_NEAR(m.y, client.y, 1) << m.name << " at the dwell point";
    }
    publisher.Kill();
    CloseHandle(choiceFrozen);
}

// The gaze resting in the gap between the four (the pose does not change)
// chooses nothing: command 1009 and no click. With swapped mouse buttons the
// columns change places and the secondary choice reads "Left click".
TEST_F(ClickTypePopupE2e, RestingInTheGapChoosesNothingInEitherLayout) {
    HWND button = StartTargetInTheMiddle();
    ASSERT_NE(button, nullptr);
    HWND main = Start(kChooseIni, L"tq_hooked.exe");
    ASSERT_NE(main, nullptr);
    const UINT setting = RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE);
    std::map<std::wstring, Choice> shown;
    POINT at = {};
    ASSERT_TRUE(WaitShown(&shown, &at)) << "the dwell on the target opens the popups: " << Where(button);
    const std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(folder.c_str(), nullptr);
    e2e::SaveScreenshot((folder + L"\\click_type_popup_e2e.png").c_str());
    ExpectLayout(shown, at, false);
    ASSERT_TRUE(WaitHidden(10000)) << "resting in the gap ends the choice";
    EXPECT_TRUE(e2e::WaitUntil([&] { return Read(TEST_READ_POPUP_COMMANDS) >= 1; }, 5000));
    EXPECT_EQ(Read(TEST_READ_LAST_POPUP_COMMAND), 1009);

    SendMessageW(main, setting, TEST_SETTING_SWAP_BUTTONS, 1);
    ASSERT_TRUE(e2e::WaitUntil([&] { return ClickTypePopups(tq_.Id(), false).count(L"Left click") != 0; }, 5000))
        << "the swap is taken up within a pass of the supervisor";
    // Every showing from now on is laid out for the swapped buttons.
    ASSERT_TRUE(WaitHidden(10000));
    ASSERT_TRUE(WaitShown(&shown, &at)) << "the dwell opens them again";
    ExpectLayout(shown, at, true);
    ASSERT_TRUE(WaitHidden(10000));
    const LRESULT commands = Read(TEST_READ_POPUP_COMMANDS);
    EXPECT_TRUE(e2e::WaitUntil([&] { return Read(TEST_READ_POPUP_COMMANDS) >= 2; }, 5000)) << commands;
    EXPECT_EQ(Read(TEST_READ_LAST_POPUP_COMMAND), 1009);
    EXPECT_EQ(Clicks(), L"") << "no choice, no click";
    SendMessageW(main, setting, TEST_SETTING_SWAP_BUTTONS, 0);
}

// The popups open only where the pointer still is: read 51 pixels from the
// dwell point (as after a hand's move between the dwell and the popup), the
// choice opens nothing and clicks nothing; 50 pixels still open it.
TEST_F(ClickTypePopupE2e, ThePointerFiftyOnePixelsFromTheDwellPointOpensNothing) {
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TriggerLog), TQ_TRIGGER_LOG_NAME);
    ASSERT_NE(mapping, nullptr);
    auto* fires = static_cast<TriggerLog*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(TriggerLog)));
    ASSERT_NE(fires, nullptr);
    fires->count = 0;
    HWND button = StartTargetInTheMiddle();
    ASSERT_NE(button, nullptr);
    SetEnvironmentVariableW(TQ_POPUP_POINTER_OFFSET_VARIABLE, L"51");
    HWND main = Start(kChooseIni, L"tq_hooked.exe");
    SetEnvironmentVariableW(TQ_POPUP_POINTER_OFFSET_VARIABLE, nullptr);
    ASSERT_NE(main, nullptr);
    RECT r;
    GetWindowRect(button, &r);
    auto firesOnTarget = [&] {
        int n = 0;
        for (LONG i = 0; i < fires->count && i < kTriggerLogCapacity; ++i)
            n += PtInRect(&r, POINT{fires->entries[i].x, fires->entries[i].y}) ? 1 : 0;
        return n;
    };
    bool opened = false;
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            opened = opened || !ClickTypePopups(tq_.Id()).empty();
            return firesOnTarget() >= 2;
        },
        20000))
        << "the dwell fires on the target again and again: " << Where(button);
    EXPECT_FALSE(opened);
    EXPECT_EQ(Read(TEST_READ_POPUP_COMMANDS), 0);
    EXPECT_EQ(Clicks(), L"");

    SendMessageW(main, RegisterWindowMessageW(TQ_TEST_SETTING_MESSAGE), TEST_SETTING_POPUP_POINTER_OFFSET, 50);
    std::map<std::wstring, Choice> shown;
    POINT at = {};
    EXPECT_TRUE(WaitShown(&shown, &at)) << "50 pixels away still open them";
    UnmapViewOfFile(fires);
    CloseHandle(mapping);
}

}  // namespace
