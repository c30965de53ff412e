// The decisions of the Irisbond, QuickLink2 and camera back-ends and of the
// calibrations, as tables: point counts, eye rules, staleness, the glide, the
// marker mapping, the settings keys and their limits.
#include "trackers/backends_internal.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Keeps only the last point but counts every call, so a test can tell a sample that was held back
// from one that moved the pointer.
struct Recorded {
    int calls = 0;
    float x = 0, y = 0;
};
Recorded g_Gaze;
bool g_Held = false;
// Takes the place of the gaze sink while a test runs. The two flags that come with the point are
// ignored, so these tests say nothing about them.
void RecordGaze(float x, float y, bool, bool) {
    ++g_Gaze.calls;
    g_Gaze.x = x;
    g_Gaze.y = y;
}
bool Held() { return g_Held; }
// The clock the Irisbond code reads stands still at this value. A sample's age is made by
// subtracting from it (an age of 999 gives the time 999001), so no test has to wait and the limit
// can be checked to the millisecond.
int64_t g_NowMs = 1000000;
bool FixedNow(int64_t* now) {
    *now = g_NowMs;
    return true;
}

class BackendRules : public testing::Test {
protected:
    // The sinks are saved before they are replaced, so that TearDown can put them back. The
    // recorder, the held flag and the pause flags are globals and are cleared here, or one test's
    // values would reach the next.
    void SetUp() override {
        saved_ = g_BackendSinks;
        g_BackendSinks.gaze = RecordGaze;
        g_BackendSinks.eyeCloseActionHeld = Held;
        g_IrisbondNow = FixedNow;
        g_Gaze = {};
        g_Held = false;
        g_PauseFlags = 0;
    }
    void TearDown() override { g_BackendSinks = saved_; }
    BackendSampleSinks saved_;
};

// A count in between falls to the nearest supported one below it: 8 gives 5 and 15 gives 9. At the
// ends, 1 is raised to 2, zero or less gives 3, and 40 stays at 16.
TEST_F(BackendRules, IrisbondPointCounts) {
    const int table[][2] = {{-1, 3}, {0, 3}, {1, 2}, {2, 2}, {3, 3}, {4, 3}, {5, 5},
                            {7, 5}, {8, 5}, {9, 9}, {12, 9}, {15, 9}, {16, 16}, {40, 16}};
    for (const auto& row : table) EXPECT_EQ(IrisbondPointCount(row[0]), row[1]) << row[0];
}

TEST_F(BackendRules, IrisbondColoursAndEyeModes) {
    EXPECT_EQ(IrisbondColour(RGB(255, 255, 255)), 0xFFFFFFFFu);
    EXPECT_EQ(IrisbondColour(RGB(0, 0, 0)), 0x000000FFu);
    // Three different bytes show the order, which white and black cannot. A COLORREF keeps red in
    // its lowest byte, while the result has red at the top, then green, then blue, with 0xFF in
    // the lowest byte.
    EXPECT_EQ(IrisbondColour(RGB(0x12, 0x34, 0x56)), 0x123456FFu);
    const int modes[][2] = {{0, 2}, {1, 0}, {2, 1}, {3, 2}};
    for (const auto& row : modes) EXPECT_EQ(IrisbondEyeMode(row[0]), row[1]);
    // The same mapping as for Irisbond within 0 to 3, but a selection outside that range must give
    // -1.
    const int eyes[][2] = {{0, 2}, {1, 0}, {2, 1}, {3, 2}, {4, -1}, {-1, -1}};
    for (const auto& row : eyes) EXPECT_EQ(QuickLinkEyesToUse(row[0]), row[1]);
}

// Each row sends one sample and checks two separate results: whether the point reached the sink,
// and what became of g_TrackingValid. They can differ: under a user's pause the eyes still count
// as tracked although nothing moves.
TEST_F(BackendRules, IrisbondSamplesByEyesPauseAndAge) {
    struct Case {
        bool left, right;
        int eyeToUse;
        bool held;
        uint32_t pause;
        int64_t ageMs;
        bool moves;
        int valid;   // g_TrackingValid after, -1 unchanged
    };
    const Case cases[] = {
        {false, false, 0, false, 0, 0, false, 0},    // both eyes lost
        {true, false, 0, false, 0, 0, true, 1},
        {true, false, 1, false, 0, 0, true, 1},
        {true, false, 2, false, 0, 0, false, 0},
        {false, true, 2, false, 0, 0, true, 1},
        {true, false, 3, false, 0, 0, false, 0},     // both required, no held action
        {true, false, 3, true, 0, 0, true, 1},       // a held eye-close action keeps it alive
        {true, true, 3, false, 0, 0, true, 1},
        {true, true, 0, false, PAUSE_BY_USER, 0, false, 1},     // held by the pause gate
        {true, true, 0, false, PAUSE_CALIBRATING, 0, true, 1},  // a calibration passes
        {true, true, 0, false, 0, 999, true, 1},
        {true, true, 0, false, 0, 1000, false, -1},  // stale: state unchanged
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.left << row.right << " eye " << row.eyeToUse << " age " << row.ageMs);
        g_Gaze = {};
        g_Held = row.held;
        g_EyeToUse = row.eyeToUse;
        g_PauseFlags = row.pause;
        // No row expects 7 as a result, so finding it afterwards proves that a stale sample left
        // the state alone.
        g_TrackingValid = 7;
        // An ordinary value, so that the DBL_MAX expected after a sample that does not move the
        // pointer must have been written by the call.
        g_SmoothedPointerX = 5.0;
        // The point comes in screen pixels and goes out as a fraction of the screen: 250 of 1000
        // is 0.25 and 600 of 800 is 0.75.
        OnIrisbondGazeSample(g_NowMs - row.ageMs, 250.0f, 600.0f, 0.0f, 0.0f, 1000, 800, row.left, row.right);
        EXPECT_EQ(g_Gaze.calls, row.moves ? 1 : 0);
        if (row.moves) {
            EXPECT_FLOAT_EQ(g_Gaze.x, 0.25f);
            EXPECT_FLOAT_EQ(g_Gaze.y, 0.75f);
        } else {
            EXPECT_EQ(g_SmoothedPointerX, DBL_MAX) << "smoothing starts afresh";
        }
        EXPECT_EQ(g_TrackingValid, row.valid < 0 ? 7 : row.valid);
        // The eye is recorded as found even when the selection turns the sample down. The row with
        // the left eye alone, selection 3 and nothing held expects 1 here, though it follows a row
        // without that eye and ends as not valid.
        EXPECT_EQ(g_LeftEyeFound, row.left ? 1 : 0);
    }
    g_PauseFlags = 0;
    g_Gaze = {};
    // Both eyes are found, the sample is fresh and no pause is set, so the width of 0 is the only
    // reason left for the point to be held back.
    OnIrisbondGazeSample(g_NowMs, 250.0f, 600.0f, 0.0f, 0.0f, 0, 800, true, true);
    EXPECT_EQ(g_Gaze.calls, 0) << "no screen size: no move";
}

TEST_F(BackendRules, QuickLinkPointByEyeSelection) {
    struct Case {
        bool weighted, left, right;
        int eyeToUse;
        bool held;
        bool seen;
        float x;
    };
    // Without a weighted point, selection 1 takes the left eye and 2 the right, with no fallback
    // to the other. Selection 0 prefers the left and takes the right when the left is missing.
    // Selection 3 needs both eyes, even for a valid weighted point, unless an eye-close action is
    // held.
    const Case cases[] = {
        {true, true, true, 1, false, true, 50.0f},
        {true, false, true, 1, false, true, 50.0f},    // the weighted point whatever the selection
        {true, false, true, 3, false, false, 0.0f},    // both required: one missing
        {true, false, true, 3, true, true, 50.0f},     // ... unless an eye-close action is held
        {false, true, true, 0, false, true, 10.0f},
        {false, true, true, 2, false, true, 90.0f},
        {false, false, true, 1, false, false, 0.0f},
        {false, false, true, 3, false, false, 0.0f},
        {false, false, true, 0, false, true, 90.0f},
        {false, false, false, 0, false, false, 0.0f},
    };
    for (const Case& row : cases) {
        QuickLinkFrameFields frame = {};
        frame.weightedValid = row.weighted;
        frame.leftFound = row.left;
        frame.rightFound = row.right;
        // The three sources have different x values, so the x that comes back tells which of them
        // was chosen.
        frame.weightedX = 50.0f;
        frame.leftX = 10.0f;
        frame.rightX = 90.0f;
        float x = 0.0f, y = 0.0f;
        EXPECT_EQ(ChooseQuickLinkPoint(frame, row.eyeToUse, row.held, &x, &y), row.seen)
            << row.weighted << row.left << row.right << " eye " << row.eyeToUse;
        // The coordinates are compared only when a point was chosen; what they hold otherwise is
        // not part of the rule.
        if (row.seen) {
            EXPECT_EQ(x, row.x);
        }
    }
}

TEST_F(BackendRules, QuickLinkCalibrationTypeAndOpeningSteps) {
    // The pairs fix the edges of the ranges: 1 to 8 points give type 0, 9 to 15 give 1, and 16 or
    // more give 2. Zero and negative counts give 1, as 9 does.
    const int types[][2] = {{-2, 1}, {0, 1}, {1, 0}, {5, 0}, {8, 0}, {9, 1}, {12, 1}, {15, 1}, {16, 2}, {30, 2}};
    for (const auto& row : types) EXPECT_EQ(QuickLinkCalibrationType(row[0]), row[1]) << row[0];
    const std::vector<int> factors = {8, 16, 24, 32, 40, 37, 34, 31, 28, 25};
    // The opening steps run from -10 to -1, so adding 10 gives the table index. The factor climbs
    // by 8 from 8 to 40 at step -6, then falls by 3 a step to 25 at step -1.
    for (int step = -10; step <= -1; ++step) EXPECT_EQ(QuickLinkOpeningFactor(step), factors[step + 10]) << step;
}

TEST_F(BackendRules, TheGlideReachesEveryTargetWithinTheDivisorsSteps) {
    // Speeds of zero and above share the divisor 50. Below zero each step adds 10, so -3 gives 80
    // and -5 gives 100: a larger divisor means a slower glide.
    EXPECT_EQ(QuickLinkGlideDivisor(0), 50.0);
    EXPECT_EQ(QuickLinkGlideDivisor(5), 50.0);
    EXPECT_EQ(QuickLinkGlideDivisor(-3), 80.0);
    EXPECT_EQ(QuickLinkGlideDivisor(-5), 100.0);
    struct Case {
        double startX, startY, destX, destY, divisor;
    };
    // The step function is given the starting x but no starting y. The rows with 3 and 0 pixels of
    // horizontal travel therefore check that a long vertical way is still finished. In the first
    // row a step is 30 / 50 = 0.6 pixels, which whole numbers would lose.
    const Case cases[] = {
        {500, 300, 530, 300, 50},     // 30 px away: an integer step would be 0
        {500, 300, 497, 700, 50},     // 3 px horizontally, far vertically
        {500, 300, 500, 900, 50},     // straight down
        {960, 540, 96, 108, 80},
        {10, 10, 1900, 1000, 100},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(testing::Message() << row.startX << "," << row.startY << " -> " << row.destX << "," << row.destY);
        double x = row.startX, y = row.startY;
        int steps = 0;
        bool arrived = false;
        // The limit of 1000 turns a glide that never arrives into a failed check instead of an
        // endless loop.
        while (!arrived && steps < 1000) {
            arrived = QuickLinkGlideStep(row.startX, row.destX, row.destY, row.divisor, &x, &y);
            ++steps;
        }
        EXPECT_TRUE(arrived);
        EXPECT_LE(steps, static_cast<int>(row.divisor) + 1);
        // Compared exactly on purpose: the last step has to land on the target itself, not within
        // a rounding error of it.
        EXPECT_EQ(x, row.destX);
        EXPECT_EQ(y, row.destY);
    }
}


TEST_F(BackendRules, MarkerMappingAndTheStoppedLimits) {
    double x = 0, y = 0;
    MarkerToScreen(320, 240, 640, 480, 1920, 1080, &x, &y);
    EXPECT_DOUBLE_EQ(x, 960.0) << "image centre, screen centre";
    EXPECT_DOUBLE_EQ(y, 540.0);
    MarkerToScreen(330, 250, 640, 480, 1920, 1080, &x, &y);
    // The marker is 10 pixels right of the image centre. Mirrored and multiplied by 12, that is
    // 320 - 120 = 200 in the image, and the scale 1920 / 640 = 3 makes it 600 on the screen.
    // Vertically, 240 + 180 = 420 times 2.25 gives 945, without mirroring.
    EXPECT_DOUBLE_EQ(x, (320.0 - 10 * 12) * 3.0) << "mirrored, gain 12";
    EXPECT_DOUBLE_EQ(y, (10 * 18 + 240.0) * 2.25) << "gain 18";
    // A stored centre: the marker resting there points at the screen's centre.
    double ix = 0, iy = 0;
    // CentreMarker shifts the image point so that the stored centre falls on the middle of the
    // image, here from 300,200 to 320,240. Its result is then what MarkerToScreen expects.
    CentreMarker(300, 200, 640, 480, 300, 200, &ix, &iy);
    MarkerToScreen(ix, iy, 640, 480, 1920, 1080, &x, &y);
    EXPECT_DOUBLE_EQ(x, 960.0);
    EXPECT_DOUBLE_EQ(y, 540.0);
    CentreMarker(305, 200, 640, 480, 300, 200, &ix, &iy);
    EXPECT_DOUBLE_EQ(ix, 325.0) << "five pixels from the centre stay five pixels";
    // A stored centre of 0,0 means that there is none, so it must not be taken as a real position
    // and shifted by half an image.
    CentreMarker(305, 210, 640, 480, 0, 0, &ix, &iy);
    EXPECT_DOUBLE_EQ(ix, 305.0) << "none stored: the image as it is";
    EXPECT_DOUBLE_EQ(iy, 210.0);
    struct Case {
        double x, y, clampedX, clampedY;
    };
    // The marker may leave the 1920 x 1080 screen by a margin: x stays within -99 to 2018 and y
    // within -99 to 1178. Each axis is limited on its own, and fractions inside the range, such as
    // 2018.5 against 2019, show where the limit begins to act.
    const Case cases[] = {{-100, 500, -99, 500},    {-99.5, 500, -99.5, 500}, {-5000, -5000, -99, -99},
                          {2019, 1179, 2018, 1178}, {2018.5, 1178.5, 2018.5, 1178.5}, {900, 1300, 900, 1178}};
    for (const Case& row : cases) {
        double cx = row.x, cy = row.y;
        ClampStoppedMarker(1920, 1080, &cx, &cy);
        EXPECT_EQ(cx, row.clampedX) << row.x;
        EXPECT_EQ(cy, row.clampedY) << row.y;
    }
}

TEST_F(BackendRules, VideoTypeByRevision) {
    // The revisions form no continuous range: 7 and 11 give type 4, 9 between them gives 5, and 8
    // gives 0. An unlisted number such as 99 gives 0 too.
    const int table[][2] = {{7, 4}, {11, 4}, {12, 4}, {14, 4}, {16, 4}, {17, 4}, {9, 5}, {18, 5},
                            {35, 5}, {8, 0},  {4, 0},  {5, 0},  {99, 0}};
    for (const auto& row : table) EXPECT_EQ(CameraVideoType(row[0]), row[1]) << row[0];
}

TEST_F(BackendRules, HeadCentreKeysAndLimits) {
    struct KeyCase {
        int32_t kind;
        bool marker;
        const wchar_t* key;
    };
    // The suffix follows the kind in units of 256: 1024 gives 4 and 2048 gives 8. Lower bits do
    // not change it, so 528 (512 + 16) shares the key of 512. The marker flag picks a key of its
    // own, which keeps marker centres in pixels apart from head angles.
    const KeyCase keys[] = {{0, false, L"CALIBRATION_HT"},    {3, false, L"CALIBRATION_HT"},
                            {256, false, L"CALIBRATION_HT1"}, {512, false, L"CALIBRATION_HT2"},
                            {512, true, L"CALIBRATION_HT2.2"}, {528, false, L"CALIBRATION_HT2"},
                            {1024, false, L"CALIBRATION_HT4"}, {2048, false, L"CALIBRATION_HT8"},
                            {2177, false, L"CALIBRATION_HT8"}};
    for (const KeyCase& row : keys) {
        wchar_t key[32];
        HeadCalibrationKey(row.kind, row.marker, key);
        EXPECT_STREQ(key, row.key) << row.kind;
    }
    struct ParseCase {
        const wchar_t* text;
        bool marker;
        double vertical, roll, horizontal;
    };
    // The text holds vertical, horizontal, roll, but the array holds vertical, roll, horizontal:
    // "1.5,-2.25,0.5" becomes 1.5, 0.5, -2.25. A number that is unreadable or out of range becomes
    // 0 by itself and leaves the others as they are.
    const ParseCase parses[] = {
        {L"1.5,-2.25,0.5", false, 1.5, 0.5, -2.25},
        {L"150,150,0", false, 150, 0, 0},           // pitch reaches twice as far, yaw does not
        {L"201,-101,100", false, 0, 100, 0},
        {L"", false, 0, 0, 0},
        {L"abc,7", false, 0, 0, 7},
        {L"320.000000,240.000000", true, 320, 0, 240},
        {L"70000,240", true, 0, 0, 240},              // out of the image's range
        {L"-65535,65535", true, -65535, 0, 65535},
    };
    for (const ParseCase& row : parses) {
        double centre[3];
        ParseHeadCalibration(row.text, row.marker, centre);
        EXPECT_EQ(centre[0], row.vertical) << std::wstring(row.text).size();
        EXPECT_EQ(centre[1], row.roll);
        EXPECT_EQ(centre[2], row.horizontal);
    }
    EXPECT_TRUE(HeadPoseInRange(150, 0, 0, false));
    // The same 150 that passes as the first value fails as the second, since the limits differ by
    // axis.
    EXPECT_FALSE(HeadPoseInRange(0, 150, 0, false));
    EXPECT_FALSE(HeadPoseInRange(DBL_MAX, 0, 0, false)) << "an unknown pose never counts";
    // With the marker flag the values are image pixels, so the much wider limit applies: 640
    // passes here, and 70000 does not.
    EXPECT_TRUE(HeadPoseInRange(640, 480, 0, true));
    EXPECT_FALSE(HeadPoseInRange(70000, 480, 0, true));
}

// The device a test plays for ResetTrackIrDevice: the interface paths it
// offers, the descriptors it answers, and every request it gets.
struct FakeTrackIr {
    std::vector<std::wstring> paths;
    std::vector<BYTE> descriptors;
    // FakeControl adds to codes and inputs together, so inputs[i] is always the data sent with
    // codes[i].
    std::vector<DWORD> codes;
    std::vector<std::vector<BYTE>> inputs;
    std::vector<std::vector<BYTE>> writes;
    bool opened = false, closed = false;
};
FakeTrackIr g_Fake;

// Answers with the first offered path that contains the wanted text, and only for the expected
// interface class. Asking for another class finds nothing, so the reset would fail. A path too
// long for the buffer is cut by _TRUNCATE and also counts as not found.
bool FakeFind(const GUID& classId, const wchar_t* contains, wchar_t* path, size_t capacity) {
    static const GUID expected = {0xA43C7161, 0xA181, 0x43E2, {0xA8, 0xAC, 0xE1, 0x16, 0xB3, 0x07, 0x0D, 0xAA}};
    if (!IsEqualGUID(classId, expected)) return false;
    for (const std::wstring& candidate : g_Fake.paths)
        if (candidate.find(contains) != std::wstring::npos) return wcsncpy_s(path, capacity, candidate.c_str(), _TRUNCATE) == 0;
    return false;
}
HANDLE FakeOpen(const wchar_t*) {
    g_Fake.opened = true;
    // The value only has to differ from null and INVALID_HANDLE_VALUE. The other fakes ignore it,
    // and it must never reach a real system call.
    return reinterpret_cast<HANDLE>(static_cast<INT_PTR>(0x1234));
}
BOOL FakeControl(HANDLE, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    g_Fake.codes.push_back(code);
    const BYTE* bytes = static_cast<const BYTE*>(in);
    // The bytes are copied because the buffer belongs to the caller and may be gone by the time
    // the test looks at them.
    g_Fake.inputs.emplace_back(bytes, bytes + inSize);
    *returned = 0;
    if (code == 0x80942006 && out) {
        // The answer is cut to the caller's buffer, and the returned size is that of the cut
        // answer, as a device would report it.
        const DWORD n = static_cast<DWORD>(g_Fake.descriptors.size()) < outSize ? static_cast<DWORD>(g_Fake.descriptors.size()) : outSize;
        memcpy(out, g_Fake.descriptors.data(), n);
        *returned = n;
    }
    return TRUE;
}
BOOL FakeWrite(HANDLE, const void* data, DWORD size, DWORD* written) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    g_Fake.writes.emplace_back(bytes, bytes + size);
    *written = size;
    return TRUE;
}
BOOL FakeClose(HANDLE) {
    g_Fake.closed = true;
    return TRUE;
}

TEST_F(BackendRules, ResetTrackIrDeviceSendsItsRequestsToTheSmartNav) {
    const TrackIrDeviceCalls saved = g_TrackIrDevice;
    // The functions are listed in the member order of TrackIrDeviceCalls, so a change of that
    // order must be made here too.
    g_TrackIrDevice = {FakeFind, FakeOpen, FakeControl, FakeWrite, FakeClose};
    g_Fake = {};
    g_Fake.paths = {L"\\\\?\\usb#vid_046d&pid_c52b#1", L"\\\\?\\usb#vid_131d&pid_0106#5&2"};
    // Configuration, interface, an IN endpoint (0x81), then the OUT endpoint 0x03.
    g_Fake.descriptors = {9, 2, 32, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
                          7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x03, 2, 64, 0, 0};
    EXPECT_TRUE(ResetTrackIrDevice());
    // An ASSERT, because the lines below index inputs 0 to 2 and would read past the end if fewer
    // requests had been sent.
    ASSERT_EQ(g_Fake.codes, (std::vector<DWORD>{0x80942024, 0x80942006, 0x80942078}));
    // The whole buffer of 260 bytes is compared, so every byte not set below must have been sent
    // as zero.
    std::vector<BYTE> configure(260, 0);
    configure[2] = 0x01;   // 0x00010000
    configure[9] = 0x10;   // 0x1000 at offset 8
    EXPECT_EQ(g_Fake.inputs[0], configure);
    EXPECT_EQ(g_Fake.inputs[1], (std::vector<BYTE>{0, 0, 0, 0, 2, 0, 0, 0}));
    // This is the endpoint number read from the descriptors: 0x81 is passed over as an IN endpoint
    // and 0x03 is taken. A 1 here would mean that the walk had fallen back to its default.
    EXPECT_EQ(g_Fake.inputs[2], (std::vector<BYTE>{3}));
    EXPECT_EQ(g_Fake.writes, (std::vector<std::vector<BYTE>>{{0x10, 0x00, 0x20}, {0x10, 0x00, 0x20}}));
    EXPECT_TRUE(g_Fake.closed);

    // No such device: nothing opened.
    g_Fake = {};
    g_Fake.paths = {L"\\\\?\\usb#vid_046d&pid_c52b#1"};
    EXPECT_FALSE(ResetTrackIrDevice());
    // Means something only because g_Fake was reset above; the first half had set opened to true.
    EXPECT_FALSE(g_Fake.opened);
    g_TrackIrDevice = saved;
}

TEST_F(BackendRules, TheDescriptorWalkFindsTheOutEndpoint) {
    struct Case {
        std::vector<BYTE> bytes;
        BYTE endpoint;
    };
    // In an endpoint descriptor the bytes are length, type 5, then the address, whose top bit
    // marks the IN direction. The length leads to the next descriptor, so a zero must end the walk
    // or it would never move on. The row with 0x1F is cut off after four bytes, yet its address is
    // still used.
    const Case cases[] = {
        {{7, 5, 0x02, 2, 64, 0, 0}, 2},
        {{7, 5, 0x81, 2, 64, 0, 0, 7, 5, 0x84, 2, 64, 0, 0}, 1},   // only IN endpoints: the default
        {{9, 4, 0, 0, 2, 0xFF, 0, 0, 0, 0, 5, 0x02}, 1},           // a zero length ends the walk
        {{7, 5, 0x1F, 2}, 0x0F},                                    // the low four bits
        {{}, 1},
    };
    for (const Case& row : cases)
        EXPECT_EQ(FindOutEndpoint(row.bytes.data(), static_cast<DWORD>(row.bytes.size())), row.endpoint);
}

TEST_F(BackendRules, TrackTargetFromTheTrackIrSettings) {
    wchar_t temp[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps test runs at the same time from writing to each other's
    // file.
    swprintf(path, MAX_PATH, L"%lstavimo_trackir_%lu.xml", temp, GetCurrentProcessId());
    struct Case {
        const char* text;
        int target;
    };
    // Only 1 and 2 are accepted as targets. Another number, a negative one or a missing element
    // gives 0, the same answer as for a missing file.
    const Case cases[] = {{"<a>\n<ObjectType>1</ObjectType>\n", 1}, {"<ObjectType>2</ObjectType>", 2},
                          {"<ObjectType>7</ObjectType>", 0},        {"<ObjectType>-1</ObjectType>", 0},
                          {"<Other>1</Other>\n", 0}};
    for (const Case& row : cases) {
        // Binary mode writes the line breaks exactly as they stand in the table.
        FILE* file = _wfopen(path, L"wb");
        ASSERT_NE(file, nullptr);
        fputs(row.text, file);
        fclose(file);
        EXPECT_EQ(TrackTargetFromSettingsXml(path), row.target) << row.text;
    }
    DeleteFileW(path);
    EXPECT_EQ(TrackTargetFromSettingsXml(path), 0) << "no file";
}


TEST_F(BackendRules, TheCentreBarCountsStillPosesAndGivesUpAfterAMinute) {
    struct Case {
        int position;
        bool counts;
        ULONGLONG now, last;
        int next;
        ULONGLONG lastAfter;
    };
    // A usable pose adds 3 and sets the time of the last one to now. An unusable pose returns the
    // bar to 0 and leaves that time alone, so the minute keeps running: 60999 - 1000 is still
    // below 60000, while 61000 - 1000 reaches it and gives -1. The bar is not capped, as 99
    // becomes 102, so the end has to be tested as 100 or more.
    const Case cases[] = {
        {0, true, 5000, 1000, 3, 5000},
        {60, true, 5000, 4900, 63, 5000},
        {60, false, 5000, 4900, 0, 4900},       // the pose left the range: start again
        {0, false, 60999, 1000, 0, 1000},
        {0, false, 61000, 1000, -1, 1000},      // a minute without a usable pose: close
        {99, true, 7000, 6900, 102, 7000},      // 100 or more: the centre is taken
    };
    for (const Case& row : cases) {
        // The function may write the time back through its pointer, so each row works on a copy of
        // the constant table's value.
        ULONGLONG last = row.last;
        EXPECT_EQ(NextCentreBarPosition(row.position, row.counts, row.now, &last), row.next) << row.position;
        EXPECT_EQ(last, row.lastAfter);
    }
}

}  // namespace
