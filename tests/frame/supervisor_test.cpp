// The supervisor's decisions: which hidden pointers are ignored (the rows in
// their order), when the daily update check is due, the magnifier arithmetic,
// the pass rate, the jump list's keep flag and the click-list fallback; and
// that the Magnifier's follow-the-mouse option reaches the pointer engine.
#include <gtest/gtest.h>
#include "frame/app/process.h"
#include "frame/app/supervisor_internal.h"
#include "pointer/pointer.h"
#include "support/e2e.h"
#include "support/own_imports.h"

namespace {

// Each probe answers from the fields below and counts its calls, so that a
// row reached out of order shows up as a probe that was asked.
struct Answers {
    bool fills, topmost, media, powerpoint, calibration;
    int asked;
};
bool Fills(void* c) { auto* a = static_cast<Answers*>(c); ++a->asked; return a->fills; }
bool Topmost(void* c) { auto* a = static_cast<Answers*>(c); ++a->asked; return a->topmost; }
bool Media(void* c) { auto* a = static_cast<Answers*>(c); ++a->asked; return a->media; }
bool Ppt(void* c) { auto* a = static_cast<Answers*>(c); ++a->asked; return a->powerpoint; }
bool Calib(void* c) { auto* a = static_cast<Answers*>(c); ++a->asked; return a->calibration; }

struct HideCase {
    bool vanish;
    const wchar_t* focus;
    const wchar_t* foreground;
    bool windows10;
    Answers answers;
    bool ignore;
    HideRow row;
    int probesAsked;
};

TEST(SupervisorTest, HiddenPointerRowsInOrder) {
    const HideCase cases[] = {
        // Typing while the system hides the pointer comes first, even over Chrome.
        {true, L"Edit", L"Chrome_WidgetWin_1", true, {}, true, HIDE_ROW_TYPING, 0},
        {true, L"RichEdit20W", L"Notepad", true, {}, true, HIDE_ROW_TYPING, 0},
        {true, L"edit", L"Notepad", false, {}, false, HIDE_ROW_CALIBRATION, 1},   // exact, with case
        {false, L"Edit", L"Notepad", false, {}, false, HIDE_ROW_CALIBRATION, 1},  // option off
        {true, L"Edit", nullptr, false, {}, true, HIDE_ROW_TYPING, 0},
        {false, nullptr, nullptr, false, {}, false, HIDE_ROW_NO_FOREGROUND, 0},
        {false, nullptr, L"Chrome_WidgetWin_1", false, {}, true, HIDE_ROW_CHROME, 0},
        {false, nullptr, L"Chrome_WidgetWin_0", false, {}, false, HIDE_ROW_CALIBRATION, 1},
        {false, nullptr, L"IEFrame", false, {true}, true, HIDE_ROW_IE_FULL_SCREEN, 1},
        {false, nullptr, L"IEFrame", false, {false, false, false, false, true}, false, HIDE_ROW_IE_FULL_SCREEN, 1},
        {false, nullptr, L"WMP Skin Host", false, {false, true}, true, HIDE_ROW_MEDIA_PLAYER, 1},
        // A media player that is not topmost goes on to the later rows.
        {false, nullptr, L"WMPTransition", false, {false, false, false, false, true}, true, HIDE_ROW_CALIBRATION, 2},
        {false, nullptr, L"CWmpControlCntr", false, {}, false, HIDE_ROW_CALIBRATION, 2},
        {false, nullptr, L"ApplicationFrameWindow", true, {false, false, true}, true, HIDE_ROW_MEDIA_APP, 1},
        {false, nullptr, L"ApplicationFrameWindow", true, {false, false, false, false, true}, false,
         HIDE_ROW_MEDIA_APP, 1},
        // Before Windows 10 an app frame is just another window.
        {false, nullptr, L"ApplicationFrameWindow", false, {false, false, true}, false, HIDE_ROW_CALIBRATION, 1},
        {false, nullptr, L"screenClass", false, {false, false, false, true}, true, HIDE_ROW_POWERPOINT, 1},
        {false, nullptr, L"PPTFrameClass", false, {false, false, false, false, true}, false, HIDE_ROW_POWERPOINT, 1},
        {false, nullptr, L"SDL_app", false, {false, false, false, false, true}, true, HIDE_ROW_CALIBRATION, 1},
        {false, nullptr, L"SDL_app", false, {}, false, HIDE_ROW_CALIBRATION, 1},
    };
    int index = 0;
    for (const HideCase& c : cases) {
        Answers answers = c.answers;
        answers.asked = 0;
        HideProbes probes = {c.vanish, c.focus, c.foreground, c.windows10, &answers, Fills, Topmost, Media, Ppt, Calib};
        HideVerdict verdict = DecideHiddenPointer(probes);
        EXPECT_EQ(verdict.ignore, c.ignore) << "case " << index;
        EXPECT_EQ(verdict.row, c.row) << "case " << index;
        EXPECT_EQ(answers.asked, c.probesAsked) << "case " << index;
        ++index;
    }
}

TEST(SupervisorTest, MediaAppImages) {
    const wchar_t* pf = L"C:\\Program Files";
    EXPECT_TRUE(IsMediaAppImage(L"C:\\Program Files\\WindowsApps\\Microsoft.ZuneMusic_10\\Music.UI.exe", pf));
    EXPECT_TRUE(IsMediaAppImage(L"c:\\program files\\windowsapps\\microsoft.zunevideo_1\\Video.UI.exe", pf));
    EXPECT_TRUE(IsMediaAppImage(L"C:\\Program Files\\WindowsApps\\Microsoft.Windows.Photos_2\\a.exe", L"C:\\Program Files\\"));
    EXPECT_FALSE(IsMediaAppImage(L"C:\\Program Files\\WindowsApps\\Microsoft.WindowsCalculator\\c.exe", pf));
    EXPECT_FALSE(IsMediaAppImage(L"D:\\WindowsApps\\Microsoft.ZuneMusic\\m.exe", pf));
    EXPECT_FALSE(IsMediaAppImage(L"C:\\Program Files\\Microsoft.ZuneMusic\\m.exe", pf));
    EXPECT_FALSE(IsMediaAppImage(nullptr, pf));
}

int g_Internet = 0;
int g_InternetAsked = 0;
int CountedInternet() {
    ++g_InternetAsked;
    return g_Internet;
}

TEST(SupervisorTest, DailyCheckGate) {
    const int64_t last = 1700000000;
    // asked: whether the network is asked at all (it is slow, and asked at every start).
    struct Case { bool setting; int64_t now; int internet; bool due; bool asked; } cases[] = {
        {true, last + 86400, 1, true, true},    {true, last + 86399, 1, false, false}, {true, last + 90000, 2, false, true},
        {true, last + 90000, 0, false, true},   {true, last + 90000, -1, false, true}, {false, last + 90000, 1, false, false},
        {true, last - 5, 1, false, false},      {true, last + 3600, 1, false, false},
    };
    for (const Case& c : cases) {
        g_Internet = c.internet;
        g_InternetAsked = 0;
        EXPECT_EQ(IsDailyUpdateCheckDue(c.setting, last, c.now, CountedInternet), c.due) << c.now - last << " " << c.internet;
        EXPECT_EQ(g_InternetAsked, c.asked ? 1 : 0) << c.now - last << " " << c.setting;
    }
    // Never checked: the stored time is 0, due at once.
    g_Internet = 1;
    EXPECT_TRUE(IsDailyUpdateCheckDue(true, 0, last, CountedInternet));
}

TEST(SupervisorTest, MagnifierArithmetic) {
    EXPECT_EQ(ScaleMagnifierOffset(300, 100), 300);
    EXPECT_EQ(ScaleMagnifierOffset(300, 90), 300);        // at or below 100 % unchanged
    EXPECT_EQ(ScaleMagnifierOffset(300, 150), 200);
    EXPECT_EQ(ScaleMagnifierOffset(301, 150), 200);       // 200.67 truncated
    EXPECT_EQ(ScaleMagnifierOffset(-301, 150), -200);     // toward zero
    EXPECT_EQ(ScaleMagnifierOffset(1000, 125), 800);
    EXPECT_FLOAT_EQ(RegistryMagnifierZoom(2, 200, 1.0f), 2.0f);
    EXPECT_FLOAT_EQ(RegistryMagnifierZoom(2, 150, 1.0f), 1.5f);
    EXPECT_FLOAT_EQ(RegistryMagnifierZoom(2, 100, 3.0f), 3.0f);   // not above 100: kept
    EXPECT_FLOAT_EQ(RegistryMagnifierZoom(1, 300, 1.0f), 1.0f);   // lens or docked: kept
}

TEST(SupervisorTest, PassRate) {
    EXPECT_TRUE(SupervisorNeedsFastPass(true, 2.0f, true, 0, false));
    EXPECT_FALSE(SupervisorNeedsFastPass(true, 2.0f, false, 0, false));   // registry zoom only
    EXPECT_FALSE(SupervisorNeedsFastPass(true, 2.0f, true, 0x8, false));  // paused
    EXPECT_FALSE(SupervisorNeedsFastPass(true, 1.0f, true, 0, false));
    EXPECT_TRUE(SupervisorNeedsFastPass(true, 1.0f, false, 0x8, true));   // mirrored cursors
    EXPECT_FALSE(SupervisorNeedsFastPass(false, 2.0f, true, 0, true));    // hidden pointer: slow
}

// Mirrored cursors make the passes 1 ms apart; the re-hide of cursors the
// program keeps hidden runs at most once a second all the same.
TEST(SupervisorTest, RehideAtMostOnceASecond) {
    const struct {
        ULONGLONG now, last;
        bool due;
    } rows[] = {{5000, 0, true}, {5000, 4999, false}, {5000, 4001, false}, {5000, 4000, true}, {9000, 4000, true}};
    for (const auto& r : rows) EXPECT_EQ(RehideIsDue(r.now, r.last), r.due) << r.now << " after " << r.last;
}

// Windows of the test that stand for an elevated window and the windows below
// it: which one the foreground fix-up hands the foreground to.
HWND g_Elevated = nullptr;
HWND g_OwnTool = nullptr;
DWORD FakeOpenWindowProcess(HWND window, bool* own) {
    *own = window == g_OwnTool;
    return window == g_Elevated ? ERROR_ACCESS_DENIED : 0;
}

TEST(SupervisorTest, ForegroundFixUpSkipsWindowsNoOneCanTypeInto) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TqForegroundFixTest";
    RegisterClassW(&wc);
    auto make = [&](bool visible) {
        HWND w = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName, L"", WS_POPUP, 0, 0, 8, 8,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        if (w && visible) ShowWindow(w, SW_SHOWNOACTIVATE);
        return w;
    };
    HWND typed = make(true), tool = make(true), hidden = make(false), elevated = make(true);
    ASSERT_TRUE(typed && tool && hidden && elevated);
    // From the top: the elevated window, then a hidden window, the program's
    // own tool window and the window the user types into.
    SetWindowPos(elevated, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(hidden, elevated, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(tool, hidden, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(typed, tool, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    ASSERT_EQ(GetWindow(elevated, GW_HWNDNEXT), hidden);
    ASSERT_EQ(GetWindow(hidden, GW_HWNDNEXT), tool);
    ASSERT_EQ(GetWindow(tool, GW_HWNDNEXT), typed);
    g_Elevated = elevated;
    g_OwnTool = tool;
    g_SupervisorSeams.openWindowProcess = FakeOpenWindowProcess;
    EXPECT_EQ(FindForegroundFixTarget(elevated), typed);
    EXPECT_EQ(FindForegroundFixTarget(typed), nullptr) << "a window that takes input keeps the foreground";
    g_SupervisorSeams.openWindowProcess = nullptr;
    for (HWND w : {typed, tool, hidden, elevated}) DestroyWindow(w);
    UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

TEST(SupervisorTest, JumpListKeepFlag) {
    const wchar_t* withProfile[] = {L"tq.exe", L"/profile", L"3"};
    const wchar_t* bare[] = {L"tq.exe", L"/PROFILE"};
    const wchar_t* other[] = {L"tq.exe", L"/SETTINGS", L"12"};
    const wchar_t* later[] = {L"tq.exe", L"/SETTINGS", L"/PROFILE", L"2"};
    EXPECT_FALSE(JumpListKeepsRemovedItems(0, 3, withProfile));
    EXPECT_FALSE(JumpListKeepsRemovedItems(0, 4, later));
    EXPECT_TRUE(JumpListKeepsRemovedItems(0, 2, bare));        // no argument after it
    EXPECT_TRUE(JumpListKeepsRemovedItems(0, 3, other));
    EXPECT_TRUE(JumpListKeepsRemovedItems(-1, 3, withProfile)); // a restarted run
    EXPECT_TRUE(JumpListKeepsRemovedItems(0, 0, nullptr));
}

LPWSTR WINAPI StartedWithProfile2() {
    static wchar_t line[] = L"tq.exe /PROFILE 2";
    return line;
}

// A restarted run of a process first started with "/PROFILE 2": the UI thread
// clears g_RestartCode once the bar is built, which may be before the
// supervisor asks. The list the user pruned stays all the same: the run's own
// code is what counts.
TEST(SupervisorTest, JumpListKeepFlagOfTheRunWhateverTheUiThreadCleared) {
    auto* real = PatchOwnImport("GetCommandLineW", reinterpret_cast<void*>(&StartedWithProfile2));
    ASSERT_NE(real, nullptr);
    const int32_t savedNow = g_RestartCode, savedRun = g_RunRestartCode;
    struct Row {
        const char* name;
        int32_t runCode, codeNow;
        bool keep;
    } rows[] = {
        {"first run", RESTART_NONE, RESTART_NONE, false},
        {"restarted run, code not yet cleared", -RESTART_IN_PROCESS, -RESTART_IN_PROCESS, true},
        {"restarted run, code cleared by the UI thread", -RESTART_IN_PROCESS, RESTART_NONE, true},
        {"restarted at the Profile page, code cleared", -RESTART_TO_PROFILE_PAGE, RESTART_NONE, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_RunRestartCode = row.runCode;
        g_RestartCode = row.codeNow;
        EXPECT_EQ(CommandLineKeepsRemovedItems(), row.keep);
    }
    g_RestartCode = savedNow;
    g_RunRestartCode = savedRun;
    PatchOwnImport("GetCommandLineW", real);
}

BOOL WINAPI ZoomedTransform(float* zoom, int* x, int* y) {
    *zoom = 2.0f;
    *x = 0;
    *y = 0;
    return TRUE;
}

DWORD WINAPI SupervisorThread(void*) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    RunSupervisor();
    CoUninitialize();
    return 0;
}

// The Magnifier's follow-the-mouse option is read again when its key reports
// a change, not each pass: every change reaches the pointer engine, also
// after the supervisor was started anew on another thread.
TEST(SupervisorTest, FollowMouseFollowsTheMagnifierKey) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ScreenMagnifier", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD saved = 0, size = sizeof saved;
    const bool had = RegQueryValueExW(key, L"FollowMouse", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved), &size) ==
                     ERROR_SUCCESS;
    auto setFollow = [&](DWORD value) {
        RegSetValueExW(key, L"FollowMouse", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    };
    const uint32_t instanceMode = g_InstanceMode;
    g_InstanceMode = INSTANCE_COMPANION;   // no jump list, temp clean-up or update check
    g_PointerVisible = 1;
    g_PauseFlags = 0;
    g_MagnifierZoom = 2.0f;
    g_MagGetFullscreenTransform = ZoomedTransform;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "started anew" : "first start");
        setFollow(1);
        g_MagnifierFollowMouse = false;
        g_QuitFlag = 0;
        HANDLE thread = CreateThread(nullptr, 0, SupervisorThread, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(e2e::WaitUntil([] { return g_MagnifierFollowMouse; }, 10000));
        for (DWORD value : {0u, 1u, 0u}) {
            setFollow(value);
            EXPECT_TRUE(e2e::WaitUntil([value] { return g_MagnifierFollowMouse == (value != 0); }, 10000))
                << "FollowMouse " << value;
        }
        g_QuitFlag = 1;
        EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        CloseHandle(thread);
    }
    g_QuitFlag = 0;
    g_MagGetFullscreenTransform = nullptr;
    g_MagnifierZoom = 1.0f;
    g_InstanceMode = instanceMode;
    if (had)
        setFollow(saved);
    else
        RegDeleteValueW(key, L"FollowMouse");
    RegCloseKey(key);
}

TEST(SupervisorTest, ClickListFallback) {
    int32_t lists[4] = {1, 0, 3, -1};
    EXPECT_EQ(ClickListToRevert(0, lists, false, false), 0);                  // double click in list 1
    EXPECT_EQ(ClickListToRevert(UI_CLICK_LIST_2, lists, false, false), -1);   // plain click
    EXPECT_EQ(ClickListToRevert(UI_CLICK_LIST_3, lists, false, false), 2);
    EXPECT_EQ(ClickListToRevert(UI_CLICK_LIST_4, lists, false, false), -1);   // no click
    EXPECT_EQ(ClickListToRevert(0, lists, true, false), -1);                  // MOVE_POINTER
    EXPECT_EQ(ClickListToRevert(0, lists, false, true), -1);                  // a click-type hot key
}

}  // namespace
