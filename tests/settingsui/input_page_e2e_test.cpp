// The Input page of the real program driven from outside: the trigger check
// boxes and what reaches the machine-wide mirror, the rows with a FreeTrack
// head tracker, the head list with a Tobii tracker's head pose, the dwell
// click's "Advanced" dialog and what the program saves at exit, and the
// tracking status window opened by the main window's help button, with each
// kind of tracker.
#include <winsock2.h>   // before windows.h
#include "frame/settings_support.h"
#include "support/e2e.h"
#include "support/head_sources.h"
#include "support/udp_port.h"
#include "support/uia_registration.h"
#include "tobii/tobii_prefix.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using settings_test::ReadBytes;
using settings_test::ReadValue;

std::wstring Folder(int csidl) {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
    return std::wstring(path) + L"\\Tavimo\\";
}

// The first of two equal keys is the one read: cases that need other
// triggers start from kBase.
// The bar stays shown, opaque and at a known place for the test's clicks and screen reads.
const wchar_t kBase[] = L"[SETTINGS]\nAUTO_HIDE=0\nWINDOW_X=40\nWINDOW_Y=60\nTRANSPARENT=0\n";
const std::wstring kIni = std::wstring(kBase) + L"INPUT_METHOD=2\n";

struct PageSearch {
    int controlId;
    HWND page;
};
BOOL CALLBACK FindPageProc(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<PageSearch*>(data);
    if (e2e::WindowClass(child) == L"#32770" && IsWindowVisible(child) && GetDlgItem(child, search->controlId)) {
        search->page = child;
        return FALSE;
    }
    return TRUE;
}

class InputPageE2e : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        user_ = Folder(CSIDL_APPDATA);
        mirror_ = Folder(CSIDL_COMMON_APPDATA) + L"tq.ini";
        CreateDirectoryW(user_.c_str(), nullptr);
    }
    void TearDown() override {
        e2e::KillAllNamed(L"tq.exe");
        e2e::KillAllNamed(L"tqftpub.exe");
        DeleteFileW((user_ + L"tq.ini").c_str());
        DeleteFileW(mirror_.c_str());
        if (!opentrack_.empty()) {
            DeleteFileW((opentrack_ + L"\\opentrack.exe").c_str());
            RemoveDirectoryW(opentrack_.c_str());
        }
    }
    void Start(const std::wstring& ini, const wchar_t* arguments) {
        settings_test::WriteIni(user_ + L"tq.ini", ini);
        ASSERT_TRUE(tq_.Start(e2e::BinPath(L"tq.exe"), arguments));
        // Shown, the bar has its size and place.
        main_ = e2e::WaitTopWindow(L"Tavimo", tq_.Id(), !arguments[0], 20000);
        ASSERT_NE(main_, nullptr);
        if (!arguments[0]) return;
        sheet_ = WaitDialog(L"Settings - Tavimo");
        ASSERT_NE(sheet_, nullptr);
    }
    HWND WaitDialog(const wchar_t* caption) {
        HWND dialog = nullptr;
        e2e::WaitUntil(
            [&] {
                std::vector<HWND> found = e2e::DialogBoxes(tq_.Id(), caption);
                dialog = found.empty() ? nullptr : found[0];
                return dialog && IsWindowVisible(dialog);
            },
            20000);
        return dialog;
    }
    HWND Page(int controlId) {
        PageSearch search = {controlId, nullptr};
        e2e::WaitUntil(
            [&] {
                EnumChildWindows(sheet_, FindPageProc, reinterpret_cast<LPARAM>(&search));
                return search.page != nullptr;
            },
            10000);
        return search.page;
    }
    // A click on a check box: its state flips, then the page hears of it.
    static void Toggle(HWND page, int id) {
        HWND box = GetDlgItem(page, id);
        bool on = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
        SendMessageW(box, BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED, 0);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
    }
    static bool Checked(HWND page, int id) { return SendDlgItemMessageW(page, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    static bool Shown(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
    static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
    bool MirrorInputMethodBecomes(const wchar_t* value) {
        return e2e::WaitUntil([&] { return ReadValue(mirror_, L"SETTINGS", L"INPUT_METHOD") == value; }, 1000);
    }
    void Photograph(HWND window, const wchar_t* name) {
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        EXPECT_TRUE(e2e::WaitScreenSettled(window)) << "the picture keeps changing";
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        EXPECT_TRUE(e2e::SaveScreenshot((folder + L"\\" + name + L".png").c_str(), window));
    }
    // Selects the head list's entry with the item data, as a user's choice arrives.
    static bool ChooseHeadEntry(HWND page, LPARAM data) {
        HWND combo = GetDlgItem(page, 1134);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data) continue;
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(1134, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        }
        return false;
    }
    POINT CaptionPoint() {
        RECT frame;
        GetWindowRect(main_, &frame);
        auto caption = [&](LONG x, LONG y) { return SendMessageW(main_, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCAPTION; };
        for (LONG y = frame.top; y < frame.bottom; y += 2)
            for (LONG x = frame.left + 4; x < frame.right - 4; x += 8)
                if (caption(x, y)) {
                    // Half-way down the caption, where a pointer a pixel off still hits it.
                    LONG bottom = y;
                    while (bottom + 1 < frame.bottom && caption(x, bottom + 1)) ++bottom;
                    return POINT{x, (y + bottom) / 2};
                }
        return POINT{LONG_MIN, LONG_MIN};
    }
    bool PointerOnCaption() {
        POINT at;
        return GetCursorPos(&at) && WindowFromPoint(at) == main_ &&
               SendMessageW(main_, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)) == HTCAPTION;
    }
    bool PointerOffMainWindow() {
        POINT at;
        RECT frame;
        return GetCursorPos(&at) && GetWindowRect(main_, &frame) && !PtInRect(&frame, at);
    }
    // The help button: Wine starts no help mode for SC_CONTEXTHELP, so the
    // test sends it and the capture change itself, with the primary button
    // held over the main window's caption (pressed elsewhere, so no move loop
    // starts). Where a tracker moves the pointer, steer(false) sends it off
    // the main window and steer(true) onto `on`, which the caption is moved
    // over. Without one the pointer stays where it rests, and the window is
    // moved off it and back under it: a move of the pointer by the test can
    // reach Wine's other processes late, as a move back to where the pointer
    // was, so that the program would read the pointer off the caption.
    void PressHelpButton(const std::function<void(bool)>& steer = nullptr, POINT on = {-1, -1}) {
        POINT caption = CaptionPoint();
        ASSERT_NE(caption.x, LONG_MIN) << "the main window has a caption";
        if (!steer) GetCursorPos(&on);
        RECT frame;
        GetWindowRect(main_, &frame);
        // The window's places with the caption under `on`, and below it.
        const POINT over = {frame.left + on.x - caption.x, frame.top + on.y - caption.y};
        auto move = [&](POINT to) {
            SetWindowPos(main_, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        };
        auto off = [&] {
            if (steer) steer(false);
            else move(POINT{over.x, on.y + 20});
        };
        off();
        ASSERT_TRUE(e2e::WaitUntil([&] { return PointerOffMainWindow(); }, 10000)) << "the pointer leaves the window";
        if (steer) {
            move(over);
            ASSERT_TRUE(e2e::WaitUntil(
                [&] { return SendMessageW(main_, WM_NCHITTEST, 0, MAKELPARAM(on.x, on.y)) == HTCAPTION; }, 5000))
                << "the caption lies where the tracker puts the pointer";
        }
        INPUT input = {};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
        SendInput(1, &input, sizeof input);
        const bool down = e2e::WaitUntil([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }, 10000);
        if (steer) steer(true);
        else move(over);
        const bool reached = e2e::WaitUntil([&] { return PointerOnCaption(); }, 10000);
        POINT at = {};
        GetCursorPos(&at);
        const bool held = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
        SendMessageW(main_, WM_SYSCOMMAND, SC_CONTEXTHELP, MAKELPARAM(at.x, at.y));
        SendMessageW(main_, WM_CAPTURECHANGED, 0, 0);
        input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
        SendInput(1, &input, sizeof input);
        EXPECT_TRUE(down && held) << (down ? "the primary button stays down until the capture change"
                                           : "the primary button goes down");
        EXPECT_TRUE(reached) << "the pointer reaches the caption: " << at.x << "," << at.y;
        // Off the caption again, before a dwell there clicks it.
        off();
    }
    bool Exits() {
        PostMessageW(main_, WM_CLOSE, 0, 0);
        DWORD code = 99;
        return tq_.WaitExit(15000, &code);
    }

    std::wstring user_, mirror_, opentrack_;
    e2e::Process tq_;
    HWND main_ = nullptr;
    HWND sheet_ = nullptr;
    // Without UI Automation the program would show its own box beside the page.
    UiaStandInRegistration automation_;
};

TEST_F(InputPageE2e, TriggersReachTheMirrorAndTheLastOneStays) {
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(L"Input method:", e2e::WindowText(GetDlgItem(page, 1136)));
    EXPECT_EQ(L"Click when you keep &gazing at the same place", e2e::WindowText(GetDlgItem(page, 1109)));
    EXPECT_EQ(L"Use &head tracking", e2e::WindowText(GetDlgItem(page, 1108)));
    EXPECT_EQ(L"Cali&bration...", e2e::WindowText(GetDlgItem(page, 1111)));
    EXPECT_EQ(L"E&ye used for gazing:", e2e::WindowText(GetDlgItem(page, 1153)));
    EXPECT_EQ(8, SendDlgItemMessageW(page, 1134, CB_GETCOUNT, 0, 0));
    EXPECT_EQ(4, SendDlgItemMessageW(page, 1135, CB_GETCOUNT, 0, 0));
    EXPECT_TRUE(Checked(page, 1109));
    EXPECT_TRUE(Enabled(page, 1125));
    EXPECT_FALSE(Enabled(page, 1113)) << "eye close is off";
    EXPECT_FALSE(Shown(page, 1154)) << "no camera runs";
    ASSERT_TRUE(e2e::WaitUntil([&] { return ReadValue(mirror_, L"SETTINGS", L"INPUT_METHOD") == L"2"; }, 10000));
    Photograph(sheet_, L"input_page");

    // Dwell is the only trigger: it stays, and nothing is written.
    std::string before = ReadBytes(mirror_);
    Toggle(page, 1109);
    EXPECT_TRUE(Checked(page, 1109));
    EXPECT_EQ(before, ReadBytes(mirror_));

    Toggle(page, 1139);
    EXPECT_TRUE(MirrorInputMethodBecomes(L"6"));
    Toggle(page, 1110);
    EXPECT_TRUE(MirrorInputMethodBecomes(L"7"));
    EXPECT_TRUE(Enabled(page, 1113));
    Toggle(page, 1109);
    EXPECT_FALSE(Checked(page, 1109)) << "other triggers remain";
    EXPECT_TRUE(MirrorInputMethodBecomes(L"5"));
    EXPECT_FALSE(Enabled(page, 1125));
    Toggle(page, 1139);
    EXPECT_TRUE(MirrorInputMethodBecomes(L"1"));
    // Eye close is now the last one.
    before = ReadBytes(mirror_);
    Toggle(page, 1110);
    EXPECT_TRUE(Checked(page, 1110));
    EXPECT_EQ(before, ReadBytes(mirror_));
}

TEST_F(InputPageE2e, AFreeTrackHeadTrackerChecksTheHeadAndHidesTheEyeRow) {
    // The connect loop tries FreeTrack only when a publishing program is installed.
    wchar_t programFiles[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
    opentrack_ = std::wstring(programFiles) + L"\\opentrack";
    CreateDirectoryW(opentrack_.c_str(), nullptr);
    HANDLE file = CreateFileW((opentrack_ + L"\\opentrack.exe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    e2e::Process publisher;
    ASSERT_TRUE(publisher.Start(e2e::BinPath(L"tqftpub.exe"), L"0 0 TavimoTestInputPageFreeze"));
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kBase) + L"INPUT_METHOD=3\n", L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    // The page refreshes every 5 seconds and finds the head tracker.
    EXPECT_TRUE(e2e::WaitUntil([&] { return Checked(page, 1108) && !Shown(page, 1135); }, 30000));
    EXPECT_TRUE(Checked(page, 1108));
    EXPECT_FALSE(Enabled(page, 1108));
    EXPECT_FALSE(Shown(page, 1153));
    EXPECT_FALSE(Shown(page, 1135));
    EXPECT_FALSE(Enabled(page, 1110)) << "no eye data";
    EXPECT_FALSE(Checked(page, 1110));
    Photograph(sheet_, L"input_page_freetrack");
    // Eye close is unusable here, so dwell is the last usable trigger.
    Toggle(page, 1109);
    EXPECT_TRUE(Checked(page, 1109));
}

// With a Tobii tracker that gives head pose, the head list trades gestures for
// movement: a gesture entry takes the head off the pointer (MOVE_METHOD bits
// 0x1 and 0x2 cleared, the stick's 0x4 kept) and a movement entry clears the
// gesture bits, in the profile file and the mirror within a second.
TEST_F(InputPageE2e, WithTobiiHeadPoseTheHeadListTradesGesturesForMovement) {
    TobiiInPrefix tobii;
    ASSERT_TRUE(tobii.Ok());
    ASSERT_TRUE(tobii.InstallEngine(4, "IS5", true));
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kBase) + L"INPUT_METHOD=2\nMOVE_METHOD=5\n", L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    // The page refreshes every 5 seconds and finds the head pose.
    ASSERT_TRUE(e2e::WaitUntil([&] { return Enabled(page, 1108) && Checked(page, 1108); }, 30000));
    EXPECT_TRUE(Shown(page, 1134));
    EXPECT_TRUE(Enabled(page, 1134));
    LRESULT index = SendDlgItemMessageW(page, 1134, CB_GETCURSEL, 0, 0);
    EXPECT_EQ(0, SendDlgItemMessageW(page, 1134, CB_GETITEMDATA, static_cast<WPARAM>(index), 0)) << "the head moves";
    Photograph(sheet_, L"input_page_tobii");
    auto moveMethodBecomes = [&](const wchar_t* value) {
        return e2e::WaitUntil(
            [&] {
                return ReadValue(user_ + L"tq.ini", L"SETTINGS", L"MOVE_METHOD") == value &&
                       ReadValue(mirror_, L"SETTINGS", L"MOVE_METHOD") == value;
            },
            1000);
    };
    const struct {
        LPARAM entry;
        const wchar_t* moveMethod;
        const wchar_t* inputMethod;
    } steps[] = {{16, L"4", L"18"}, {0, L"5", L"2"}, {128, L"4", L"130"}, {1, L"6", L"2"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "entry " << step.entry);
        ASSERT_TRUE(ChooseHeadEntry(page, step.entry));
        EXPECT_TRUE(moveMethodBecomes(step.moveMethod));
        EXPECT_TRUE(MirrorInputMethodBecomes(step.inputMethod));
    }
}

// Ticking "Use head tracking" restarts the Tobii tracker (it subscribes to
// head pose only while the head is used); the head list stays enabled
// meanwhile. Choosing head movement while the restart has no device yet to
// ask keeps the choice: after the restart the head moves the pointer.
TEST_F(InputPageE2e, HeadMovementChosenWhileTobiiRestartsIsKept) {
    TobiiInPrefix tobii;
    ASSERT_TRUE(tobii.Ok());
    ASSERT_TRUE(tobii.InstallEngine(4, "IS5", true));
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(e2e::WaitUntil([&] { return Enabled(page, 1108) && !Checked(page, 1108); }, 30000))
        << "the head pose is found, the head not used yet";
    TobiiStandInControl* control = tobii.Control();
    control->createWaiting = 0;
    control->holdCreate = 1;
    Toggle(page, 1108);
    const bool held = e2e::WaitUntil([&] { return control->createWaiting != 0; }, 30000);
    EXPECT_TRUE(held) << "the tracker restarts";
    ASSERT_TRUE(ChooseHeadEntry(page, 0));
    EXPECT_EQ(ReadValue(user_ + L"tq.ini", L"SETTINGS", L"MOVE_METHOD"), L"1") << "the choice, while no device answers";
    control->holdCreate = 0;
    ASSERT_TRUE(held);
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
            LRESULT index = SendDlgItemMessageW(page, 1134, CB_GETCURSEL, 0, 0);
            return Enabled(page, 1108) && Checked(page, 1108) &&
                   SendDlgItemMessageW(page, 1134, CB_GETITEMDATA, static_cast<WPARAM>(index), 0) == 0;
        },
        30000))
        << "after the restart the head moves the pointer";
    EXPECT_EQ(ReadValue(user_ + L"tq.ini", L"SETTINGS", L"MOVE_METHOD"), L"1");
    EXPECT_EQ(ReadValue(mirror_, L"SETTINGS", L"MOVE_METHOD"), L"1");
    EXPECT_TRUE(MirrorInputMethodBecomes(L"2")) << "no head gesture";
}

// The tracking status names what each kind of tracker delivers: a FreeTrack
// publisher (head only), a face app sending VMC packets (eyes, head and the
// facial expressions), a Tobii Eye Tracker 5 with head use (the same name on
// both tracker lines). The tracker carries the pointer onto the caption.
TEST_F(InputPageE2e, TheTrackingStatusNamesEachTracker) {
    const uint16_t port = e2e::FreeUdpPort();
    ASSERT_NE(port, 0) << "no free UDP port";
    const wchar_t kNone[] = L"(None)", kNotTracked[] = L"(Not tracked)", kIs5[] = L"Tobii Eye Tracker 5 (IS5)";
    struct Case {
        const char* name;
        std::wstring ini;
        // 1190 eye tracker, 1195 left eye, 1197 right eye, 1199 head tracker,
        // 1201 facial expression tracker, 1237 eyebrows, 1203 mouth
        std::vector<std::wstring> texts;
    };
    const Case cases[] = {
        {"FreeTrack publisher", kIni,
         {kNone, kNotTracked, kNotTracked, L"FreeTrack interface", kNone, kNotTracked, kNotTracked}},
        {"VMC sender with the mouth trigger",
         std::wstring(kBase) + L"INPUT_METHOD=1026\nVMC_PORT=" + std::to_wstring(port) + L"\nHT_MSG_TYPE=0\n",
         {L"VMC Protocol", L"Open", L"Open", L"VMC Protocol", L"VMC Protocol", kNotTracked, kNotTracked}},
        // Head use by a head gesture: the gaze keeps the pointer.
        {"Tobii Eye Tracker 5 with head use", std::wstring(kBase) + L"INPUT_METHOD=10\n",
         {kIs5, L"Open", L"Open", kIs5, kNone, kNotTracked, kNotTracked}},
    };
    const int ids[] = {1190, 1195, 1197, 1199, 1201, 1237, 1203};
    const POINT centre = e2e::HeadTarget(0), away = e2e::HeadTarget(-14);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::unique_ptr<e2e::OpentrackInstalled> opentrack;
        std::unique_ptr<e2e::HeadSource> source;
        std::unique_ptr<TobiiInPrefix> tobii;
        std::function<void(bool)> steer;
        if (i < 2) {
            if (i == 0) {
                opentrack = std::make_unique<e2e::OpentrackInstalled>();
                ASSERT_TRUE(opentrack->Ok());
                auto publisher = std::make_unique<e2e::FreeTrackPublisher>();
                ASSERT_TRUE(publisher->Ok());
                source = std::move(publisher);
            } else {
                auto sender = std::make_unique<e2e::VmcSender>(port);
                ASSERT_TRUE(sender->Ok());
                source = std::move(sender);
            }
            steer = [&](bool on) { source->SetYaw(on ? 0 : -14); };
        } else {
            tobii = std::make_unique<TobiiInPrefix>();
            ASSERT_TRUE(tobii->Ok());
            ASSERT_TRUE(tobii->InstallEngine(4, "IS5", true));
            TobiiStandInControl* control = tobii->Control();
            steer = [control, centre, away](bool on) {
                control->gazeX = static_cast<float>(on ? centre.x : away.x) / GetSystemMetrics(SM_CXSCREEN);
                control->gazeY = static_cast<float>(centre.y) / GetSystemMetrics(SM_CYSCREEN);
            };
        }
        // From the far side the first target is more than half the screen
        // away: the pointer jumps onto it, which shows the tracker drives it.
        steer(false);
        SetCursorPos(5, centre.y);
        tq_ = e2e::Process();
        ASSERT_NO_FATAL_FAILURE(Start(c.ini, L""));
        POINT at = {};
        ASSERT_TRUE(e2e::WaitUntil(
            [&] { return GetCursorPos(&at) && labs(at.x - away.x) <= 3 && labs(at.y - away.y) <= 3; }, 20000))
            << "the tracker moves the pointer: " << at.x << "," << at.y;
        ASSERT_NO_FATAL_FAILURE(PressHelpButton(steer, centre));
        HWND status = WaitDialog(L"Tracking status - Tavimo");
        ASSERT_NE(status, nullptr);
        std::vector<std::wstring> shown;
        const bool all = e2e::WaitUntil(
            [&] {
                shown.clear();
                for (int id : ids) shown.push_back(e2e::WindowText(GetDlgItem(status, id)));
                return shown == c.texts;
            },
            30000, 100);
        std::string seen;
        for (const std::wstring& text : shown) seen += " [" + std::string(text.begin(), text.end()) + "]";
        EXPECT_TRUE(all) << "shown:" << seen;
        if (i == 2) Photograph(status, L"tracking_status_tobii");
        ASSERT_TRUE(Exits());
    }
}

TEST_F(InputPageE2e, DwellDialogKeepsItsValueOnCancelAndSavesItToTheProfileOnly) {
    ASSERT_NO_FATAL_FAILURE(Start(kIni, L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    auto open = [&] {
        PostMessageW(page, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1125)));
        return WaitDialog(L"Advanced - Tavimo");
    };
    HWND dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(L"Input method:", e2e::WindowText(GetDlgItem(dialog, 1144)));
    EXPECT_EQ(L"Click when you keep gazing at the same place", e2e::WindowText(GetDlgItem(dialog, 1130)));
    EXPECT_EQ(L"C&hange action to no click after clicking", e2e::WindowText(GetDlgItem(dialog, 1108)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1134)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1135)));
    EXPECT_FALSE(Checked(dialog, 1108));
    // The check box has a row of its own, which the buttons below make room
    // for, and they stay within the dialog.
    RECT box = {}, ok = {}, client = {};
    GetWindowRect(GetDlgItem(dialog, 1108), &box);
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
    GetClientRect(dialog, &client);
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    EXPECT_GE(ok.top - box.bottom, box.bottom - box.top) << "a row between the check box and the buttons";
    EXPECT_LE(ok.bottom, client.bottom);
    Photograph(dialog, L"dwell_click_dialog");
    SendDlgItemMessageW(dialog, 1108, BM_SETCHECK, BST_CHECKED, 0);
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(Checked(dialog, 1108)) << "Cancel keeps the value";
    SendDlgItemMessageW(dialog, 1108, BM_SETCHECK, BST_CHECKED, 0);
    PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(e2e::WaitUntil([&] { return !IsWindow(dialog); }, 10000));
    ASSERT_TRUE(Exits());
    EXPECT_EQ(L"1", ReadValue(user_ + L"tq.ini", L"SETTINGS", L"CHANGE_TO_NO_CLICK"));
    EXPECT_EQ(L"<absent>", ReadValue(mirror_, L"SETTINGS", L"CHANGE_TO_NO_CLICK"));
}

TEST_F(InputPageE2e, DwellDialogInSimpleModePausesAfterClicking) {
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kIni) + L"STARTUP_MODE=1\n", L"/SETTINGS 1"));
    HWND page = Page(1109);
    ASSERT_NE(page, nullptr);
    PostMessageW(page, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1125)));
    HWND dialog = WaitDialog(L"Advanced - Tavimo");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(L"&Pause Tavimo after clicking", e2e::WindowText(GetDlgItem(dialog, 1108)));
}

TEST_F(InputPageE2e, TheHelpButtonOpensOneTrackingStatusWindow) {
    // The pointer rests away from where the status window opens (the middle
    // of the screen), before the program starts.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) / 4, GetSystemMetrics(SM_CYSCREEN) / 4);
    // Eye close alone, which no tracker here triggers, in place of the dwell
    // click: the pointer rests there throughout, and a dwell click there (a
    // press and, 100 ms later, a release) that overlaps the test's press
    // would let go of the button the test holds.
    ASSERT_NO_FATAL_FAILURE(Start(std::wstring(kBase) + L"INPUT_METHOD=1\n", L""));
    ASSERT_NO_FATAL_FAILURE(PressHelpButton());
    HWND status = WaitDialog(L"Tracking status - Tavimo");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(L"Ver. 1.0", e2e::WindowText(GetDlgItem(status, 1188)));
    EXPECT_EQ(L"Tavimo:", e2e::WindowText(GetDlgItem(status, 1187)));
    EXPECT_EQ(L"Eye tracker:", e2e::WindowText(GetDlgItem(status, 1189)));
    // No tracker runs: the refresh fills every line within its first pass.
    EXPECT_TRUE(e2e::WaitUntil([&] { return e2e::WindowText(GetDlgItem(status, 1203)) == L"(Not tracked)"; }, 5000));
    EXPECT_EQ(L"(None)", e2e::WindowText(GetDlgItem(status, 1201)));
    Photograph(status, L"tracking_status");
    ASSERT_NO_FATAL_FAILURE(PressHelpButton());
    Sleep(500);
    EXPECT_EQ(1u, e2e::DialogBoxes(tq_.Id(), L"Tracking status - Tavimo").size()) << "a second open keeps one window";
    PostMessageW(status, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(e2e::WaitUntil([&] { return !IsWindow(status); }, 5000));
}

}  // namespace
