// The FreeTrack reader inside the test process, fed by a publisher thread:
// start detection, the pose conversion and what a source without a face or
// without frames leads to. The pointer calls are replaced.
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Runs the FreeTrack reader against shared memory that a Publisher thread fills, and checks the
// pointer moves, error codes and globals that result. The fixture swaps the pointer calls and the
// error box for fakes that log into g_Moves and g_Shown. A source has to be open before
// StartFreeTrackReader is called, because the start itself watches the frame counter and gives up
// after about a second without change. The reader then runs alongside the test, which alters the
// publisher's atomics and polls with WaitFor until the effect shows. The last test needs no
// reader: it checks the detection of installed programs and of a calibration window.
constexpr double kPi = 3.14159265358979323846;

// Guards g_Moves, which grows while the test is waiting and reading it.
std::mutex g_CallsLock;
std::vector<POINT> g_Moves;
std::vector<DWORD> g_Shown;

// Accepts the call without logging it, so only moves made through the mouse event count in
// g_Moves.
BOOL WINAPI FakeSetCursorPos(int, int) { return TRUE; }
void WINAPI FakeMouseEvent(DWORD, DWORD dx, DWORD dy, DWORD, ULONG_PTR) {
    std::lock_guard<std::mutex> lock(g_CallsLock);
    g_Moves.push_back(POINT{static_cast<LONG>(dx), static_cast<LONG>(dy)});
}
// Reports the pointer at the top left corner, so the real pointer's position has no influence on
// the outcome.
BOOL WINAPI FakeGetCursorPos(POINT* point) {
    *point = POINT{0, 0};
    return TRUE;
}
// Answers as if OK had been pressed, so no box can block the test.
int FakeShowError(const wchar_t*, DWORD code) {
    g_Shown.push_back(code);
    return IDOK;
}

// A head tracker in a thread: a new frame every 2 ms while moving.
struct Publisher {
    HANDLE mapping = nullptr;
    BYTE* view = nullptr;
    HANDLE thread = nullptr;
    // The atomics are set by the test thread while Run reads them.
    std::atomic<bool> moving{true};
    std::atomic<bool> stop{false};
    std::atomic<bool> faceSeen{true};
    // In radians, as the source delivers them; the tests convert from degrees.
    std::atomic<float> yaw{0}, pitch{0};

    bool Open() {
        // Backed by the page file and found by its name. Fresh memory is zero, so the counter
        // stays 0 until Run writes its first frame.
        mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 108, L"FT_SharedMem");
        if (!mapping) return false;
        view = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 108));
        if (!view) return false;
        thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        return thread != nullptr;
    }
    static DWORD WINAPI Run(void* self) {
        auto* p = static_cast<Publisher*>(self);
        uint32_t frame = 7;
        while (!p->stop) {
            if (p->moving) {
                const float y = p->yaw, pi = p->pitch;
                const float raw = p->faceSeen ? 1.0f : 0.0f;
                memcpy(p->view + 12, &y, 4);
                memcpy(p->view + 16, &pi, 4);
                // Six floats at offsets 36 to 56. All zero means that no face is seen.
                for (int i = 0; i < 6; ++i) memcpy(p->view + 36 + 4 * i, &raw, 4);
                ++frame;
                // Written after the pose, since a changed counter is what announces a new frame.
                // The first number published is 8.
                memcpy(p->view, &frame, 4);
            }
            // Outside the condition, so a frozen publisher does not spin and still notices stop.
            Sleep(2);
        }
        return 0;
    }
    ~Publisher() {
        stop = true;
        if (thread) {
            // The thread writes through view, so it must have ended before the view is unmapped.
            // Open may have failed half way, hence the check of each handle.
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        if (view) UnmapViewOfFile(view);
        if (mapping) CloseHandle(mapping);
    }
};

class FreeTrackReaderTest : public testing::Test {
protected:
    void SetUp() override {
        savedCalls_ = g_PointerMoveCalls;
        savedShow_ = g_TrackerBackends.showError;
        g_PointerMoveCalls = {FakeSetCursorPos, FakeMouseEvent, FakeGetCursorPos};
        g_TrackerBackends.showError = FakeShowError;
        g_Moves.clear();
        g_Shown.clear();
        // A fixed screen size makes the expected coordinates independent of the real display.
        g_ScreenWidth = 1280;
        g_ScreenHeight = 1024;
        g_FreeTrackError = {0, 0};
        g_TrackerKind = TRACKER_TOBII_IS4;
        g_MoveMethod = 0x7;
        g_TrackTarget = 2;
        g_PauseFlags = 0;
        g_TrackerLost = 0;
        g_TrackingValid = 0;
        g_MoveSpeed = 0;
        g_PointerVisible = 1;
        // Lies wholly off the screen, so no target on it can fall inside.
        g_TargetElementRect = RECT{-500, -500, -400, -400};
        g_SmoothedPointerX = DBL_MAX;
        g_SmoothedPointerY = DBL_MAX;
    }
    void TearDown() override {
        // Comes before the real calls are put back: a reader left running by a failed ASSERT would
        // otherwise move the real pointer.
        StopFreeTrackReader();
        g_TrackerKind = TRACKER_TOBII_IS4;
        g_PointerMoveCalls = savedCalls_;
        g_TrackerBackends.showError = savedShow_;
        g_TrackerLost = 1;
    }

public:
    // Public because the lambdas given to WaitFor reach it through a FreeTrackReaderTest pointer,
    // which protected access would not allow from a derived test class.
    size_t MoveCount() {
        std::lock_guard<std::mutex> lock(g_CallsLock);
        return g_Moves.size();
    }
    POINT LastMove() {
        std::lock_guard<std::mutex> lock(g_CallsLock);
        return g_Moves.empty() ? POINT{-1, -1} : g_Moves.back();
    }

protected:
    PointerMoveCalls savedCalls_ = {};
    int (*savedShow_)(const wchar_t*, DWORD) = nullptr;
};

// Takes a plain function pointer, so lambdas cannot capture and get their object through context.
// The final check after the deadline catches a condition that came true during the last sleep.
bool WaitFor(bool (*predicate)(void*), void* context, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
        if (predicate(context)) return true;
        Sleep(5);
    }
    return predicate(context);
}

TEST_F(FreeTrackReaderTest, NoSourceIsReportedByTheReportMode) {
    struct Row {
        const char* name;
        int32_t mode;
        int32_t recordedBefore;
        size_t shown;
    };
    const Row rows[] = {
        {"preferred device: shown", REPORT_ALL, 0, 1},
        {"shown only once", REPORT_ALL, 20, 0},
        {"fixed order: recorded, not shown", REPORT_ALL_BUT_MISSING, 0, 0},
        {"after a lost source: nothing new", REPORT_ALL, 31, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_Shown.clear();
        g_FreeTrackError = {row.recordedBefore, 0};
        EXPECT_EQ(StartFreeTrackReader(false, row.mode), 0);
        EXPECT_EQ(g_Shown.size(), row.shown);
        // An earlier code is kept: 31 stays 31 and 20 stays 20, while 0 becomes 20 even in the
        // mode that shows nothing.
        EXPECT_EQ(g_FreeTrackError.code, row.recordedBefore ? row.recordedBefore : 20);
        EXPECT_EQ(g_TrackerThread, nullptr);
    }
}

TEST_F(FreeTrackReaderTest, FrozenCounterFailsAfterAboutOneSecond) {
    Publisher publisher;
    // Set before Open starts the thread, or a first frame could slip through and change the
    // counter.
    publisher.moving = false;
    ASSERT_TRUE(publisher.Open());
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(StartFreeTrackReader(false, REPORT_ALL), 0);
    const ULONGLONG took = GetTickCount64() - before;
    // It watched the counter for its second before giving up; how much longer
    // a busy machine took is recorded, not bounded.
    EXPECT_GE(took, 900u);
    RecordProperty("gave_up_after_ms", static_cast<int>(took));
    EXPECT_EQ(g_Shown, std::vector<DWORD>({20}));
    EXPECT_EQ(g_TrackerKind, TRACKER_TOBII_IS4) << "a failed start leaves the kind";
}

TEST_F(FreeTrackReaderTest, MovingSourceStartsAndSteersThePointer) {
    Publisher publisher;
    // The source's pitch up (+2.8125 degrees) is handed over inverted: half way down.
    publisher.yaw = static_cast<float>(-7.5 * kPi / 180.0);
    publisher.pitch = static_cast<float>(2.8125 * kPi / 180.0);
    ASSERT_TRUE(publisher.Open());
    // An old error is planted here to show that a successful start clears it.
    g_FreeTrackError = {20, 0};
    ASSERT_EQ(StartFreeTrackReader(false, REPORT_ALL), 1);
    EXPECT_EQ(g_TrackerKind, TRACKER_FREETRACK);
    EXPECT_EQ(g_MoveMethod, 0x4u) << "the head-pose bits are cleared";
    EXPECT_EQ(g_TrackTarget, 0);
    EXPECT_EQ(g_FreeTrackError.code, 0);
    EXPECT_NE(g_TrackerThread, nullptr);

    ASSERT_TRUE(WaitFor([](void* self) { return static_cast<FreeTrackReaderTest*>(self)->MoveCount() > 0; }, this,
                        2000));
    // Yaw -7.5 is half of the 15 degrees that reach the edge: 640 + 320 = 960. Pitch is half of
    // 5.625: 512 + 256 = 768.
    const POINT move = LastMove();
    // The smallest absolute coordinates that land on pixel 960, 768.
    EXPECT_EQ(move.x, (960 * 65536 + 1279) / 1280);
    // Adding the divisor less one rounds up. Both axes come to 49152; 49151 would truncate to
    // pixel 959 or 767.
    EXPECT_EQ(move.y, (768 * 65536 + 1023) / 1024);
    EXPECT_EQ(g_TrackingValid, 1);

    // No face in view: tracking invalid, the pointer stays.
    publisher.faceSeen = false;
    ASSERT_TRUE(WaitFor([](void*) { return g_TrackingValid == 0; }, nullptr, 15000));
    // Lets a move already under way arrive before the count is taken.
    Sleep(50);
    const size_t moves = MoveCount();
    Sleep(100);
    EXPECT_EQ(MoveCount(), moves);
    // DBL_MAX stands for no smoothed position, so the old one is not carried over once the face
    // returns.
    EXPECT_EQ(g_SmoothedPointerX, DBL_MAX);

    // Paused by the hot key: the user still counts as seen, nothing moves.
    publisher.faceSeen = true;
    g_PauseFlags = 0x1;
    ASSERT_TRUE(WaitFor([](void*) { return g_TrackingValid == 1; }, nullptr, 15000));
    Sleep(100);
    EXPECT_EQ(MoveCount(), moves);
    g_PauseFlags = 0;

    EXPECT_EQ(StopFreeTrackReader(), 1);
    EXPECT_EQ(g_TrackerThread, nullptr);
    EXPECT_EQ(g_TrackTarget, 0) << "what the settings say (nothing here)";
    EXPECT_TRUE(g_Shown.empty());
    EXPECT_EQ(g_TrackerLost, 0) << "a stop is not a loss";
}

TEST_F(FreeTrackReaderTest, InstalledSourceAndBeamCalibrationWindow) {
    wchar_t programFiles[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, programFiles)));
    const std::wstring folder = std::wstring(programFiles) + L"\\FreeTrack";
    const std::wstring exe = folder + L"\\FreeTrack.exe";
    // Requires a machine without FreeTrack; the test creates and removes the folder itself.
    EXPECT_FALSE(IsFreeTrackInstalled());
    CreateDirectoryW(folder.c_str(), nullptr);
    HANDLE file = CreateFileW(exe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The file was opened without sharing, so DeleteFileW below would fail while this handle is
    // open.
    CloseHandle(file);
    EXPECT_TRUE(IsFreeTrackInstalled());
    EXPECT_FALSE(IsOpentrackInstalled());
    DeleteFileW(exe.c_str());
    RemoveDirectoryW(folder.c_str());
    EXPECT_FALSE(IsFreeTrackInstalled());

    struct Row {
        const wchar_t* className;
        const wchar_t* title;
        bool open;
    };
    // The digits after Qt may vary, but the rest of the class name and the full title must match,
    // with nothing before or after the class name.
    const Row rows[] = {
        {L"Qt5152QWindowIcon", L"Beam Eye Tracker - Gaze Calibration", true},
        {L"Qt6QWindowIcon", L"Beam Eye Tracker - Gaze Calibration", true},
        {L"XQt5QWindowIcon", L"Beam Eye Tracker - Gaze Calibration", false},
        {L"Qt5152QWindowIconX", L"Beam Eye Tracker - Gaze Calibration", false},
        {L"Qt5152QWindowIcon", L"Beam Eye Tracker", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << &row - rows);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = row.className;
        RegisterClassW(&windowClass);
        // Created without WS_VISIBLE: a hidden window counts as open too.
        HWND window = CreateWindowExW(0, row.className, row.title, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(IsBeamCalibrationWindowOpen(), row.open);
        // A window left over would make the later rows report true, and its class cannot be
        // unregistered while it exists.
        DestroyWindow(window);
        UnregisterClassW(row.className, GetModuleHandleW(nullptr));
    }
}

}  // namespace
