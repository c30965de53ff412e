// The hand-over math: mapping, offsets, smoothing, the jump and edge rules,
// relative movement, head angles and the gesture latch, each row worked out
// by hand from the rules. The system pointer calls are replaced, so nothing
// on screen moves.
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// One recorded pointer call. For 'S' the initialiser leaves extra at 0, as SetCursorPos has no
// such argument.
struct Call {
    char what;   // 'S' SetCursorPos, 'A' absolute move, 'R' relative move
    long x;
    long y;
    ULONG_PTR extra;
};
std::vector<Call> g_Calls;
POINT g_FakeCursor = {0, 0};

// Records the call but leaves g_FakeCursor where it was, as the absolute branch of FakeMouseEvent
// does. A test that wants the move to have arrived sets the cursor itself; one that wants a lost
// move does nothing.
BOOL WINAPI FakeSetCursorPos(int x, int y) {
    g_Calls.push_back({'S', x, y});
    return TRUE;
}
// Replaces mouse_event. The deltas arrive as unsigned DWORDs, so the relative branch casts them to
// LONG to get the sign back: a move of 10 to the left comes in as 0xFFFFFFF6.
void WINAPI FakeMouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD, ULONG_PTR extra) {
    if (flags & MOUSEEVENTF_ABSOLUTE)
        g_Calls.push_back({'A', static_cast<long>(dx), static_cast<long>(dy), extra});
    else {
        g_Calls.push_back({'R', static_cast<LONG>(dx), static_cast<LONG>(dy), extra});
        // As the system does (without pointer acceleration).
        g_FakeCursor.x += static_cast<LONG>(dx);
        g_FakeCursor.y += static_cast<LONG>(dy);
    }
}
BOOL WINAPI FakeGetCursorPos(POINT* point) {
    *point = g_FakeCursor;
    return TRUE;
}
// Serves as a non-null pointer that marks the magnification API as bound. It writes none of its
// outputs; zoom and offsets come from the globals.
BOOL WINAPI FakeMagTransform(float*, int*, int*) { return TRUE; }

constexpr double kPi = 3.14159265358979323846;
// The expected values below rest on this size: the centre is (640, 512) and half the shorter side
// is 512.
constexpr int kW = 1280;
constexpr int kH = 1024;

// The absolute coordinate of the pixel nearest to the point: the smallest one
// that the system maps (floor(a * size / 65536)) onto that pixel.
long Abs(double p, int size) {
    // Adding size - 1 before dividing rounds up. Pixel 1 of 1280 gives (65536 + 1279) / 1280 = 52,
    // and 52 * 1280 / 65536 is just over 1, while 51 would still map to pixel 0. The rounding up
    // holds for pixels from 0 on.
    const long long pixel = std::lround(p);
    return static_cast<long>((pixel * 65536 + size - 1) / size);
}
long AbsX(double px) { return Abs(px, kW); }
long AbsY(double py) { return Abs(py, kH); }

// The hand-over reads its settings and state from globals, so the fixture puts them into a known
// state. Table tests call SetUp() again for each row, and must do so before they set the row's own
// values, since it overwrites them.
class HandOverTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_PointerMoveCalls;
        g_PointerMoveCalls = {FakeSetCursorPos, FakeMouseEvent, FakeGetCursorPos};
        g_Calls.clear();
        g_FakeCursor = {600, 500};
        g_ScreenWidth = kW;
        g_ScreenHeight = kH;
        g_TrackerKind = 0;
        g_MoveSpeed = 0;
        g_MoveMethod = 0;
        g_PointerMovesHeld = false;
        g_InputMethod = 0x2;
        g_MovePointer = false;
        g_PauseFlags = 0;
        g_PauseWhen = 7;
        g_PointerVisible = 1;
        g_MagnifierZoom = 1.0f;
        g_MagnifierOffsetX = 0;
        g_MagnifierOffsetY = 0;
        g_MagnifierFollowMouse = false;
        g_MagGetFullscreenTransform = nullptr;
        g_ForegroundCentreX = kW / 2;
        g_ForegroundCentreY = kH / 2;
        g_UiFlags = 0;
        g_MagnifierState = 0;
        g_ClickTypePopupShown = false;
        // 0x7FFF is the stick's centre, so no stick offset arises unless a test asks for one.
        g_ControllerStickX = 0x7FFF;
        g_ControllerStickY = 0x7FFF;
        g_TargetElementRect = RECT{-500, -500, -400, -400};   // out of the way
        g_HeldMouseButtons = 0;
        g_TrackerLost = 0;
        g_TrackingValid = 1;
        g_GazePointX = 0;
        g_GazePointY = 0;
        // DBL_MAX means that there is no value yet. Several tests look for it afterwards to prove
        // that a sample was dropped before any smoothing took place.
        g_SmoothedPointerX = DBL_MAX;
        g_SmoothedPointerY = DBL_MAX;
        g_HeadPitch = DBL_MAX;
        g_HeadYaw = DBL_MAX;
        g_HeadRoll = DBL_MAX;
        g_HeadCalibrationCentre[0] = g_HeadCalibrationCentre[1] = g_HeadCalibrationCentre[2] = 0;
    }
    void TearDown() override {
        g_PointerMoveCalls = saved_;
        g_MagGetFullscreenTransform = nullptr;
        // Leaves the tracker marked as lost, the state in which a sample moves nothing.
        g_TrackerLost = 1;
        g_PointerMovesHeld = false;
    }
    // A state that skips smoothing: the mouse-only pause with an eye tracker.
    void NoSmoothing() {
        // The smoothed point then equals the mapped and clamped target, and no pointer call is
        // made, so a test can compare it directly. Must come after SetUp(), which resets both
        // values.
        g_PauseWhen = 0x8000;
        g_PauseFlags = 0x1;
    }
    // Takes pixels and passes the fractions of the screen that the function expects. The detour
    // through float costs some precision, hence the tolerance of 1e-3 in the tests. The gaze trace
    // is not fed.
    void Sample(double px, double py) {
        GazeSampleToPointer(static_cast<float>(px / kW), static_cast<float>(py / kH), true, false);
    }
    PointerMoveCalls saved_ = {};
};

TEST_F(HandOverTest, MappingAndOffsets) {
    struct Row {
        const char* name;
        float x, y;
        float zoom;
        bool transformBound, follow;
        uint32_t moveMethod, inputMethod;
        int32_t kind;
        double headYaw, headPitch;
        uint16_t stickX, stickY;
        double expectX, expectY;
    };
    // Zoom 2 halves the screen position and adds the magnifier's offset: 0.25 * 1280 / 2 + 100 =
    // 260. Following the mouse turns 0.05 into -0.04 and 0.95 into 1.04, which is a stretch by 1.2
    // about the middle. Yaw 7.5 of 15 degrees shifts by half of a tenth of the width, 64 pixels to
    // the left, and pitch -2.8125 of 5.625 by half of a tenth of the height, 51.2 down. A full
    // stick shifts by 128 pixels on both axes.
    const Row rows[] = {
        {"plain", 0.25f, 0.5f, 1, false, false, 0, 2, 0, DBL_MAX, DBL_MAX, 0x7FFF, 0x7FFF, 320, 512},
        {"zoom without the magnification API", 0.25f, 0.5f, 2, false, false, 0, 2, 0, DBL_MAX, DBL_MAX, 0x7FFF,
         0x7FFF, 320, 512},
        {"zoom 2", 0.25f, 0.5f, 2, true, false, 0, 2, 0, DBL_MAX, DBL_MAX, 0x7FFF, 0x7FFF, 160 + 100, 256 + 50},
        {"zoom 2 following the mouse widens the edges", 0.05f, 0.95f, 2, true, true, 0, 2, 0, DBL_MAX, DBL_MAX,
         0x7FFF, 0x7FFF, -0.04 * 640 + 100, 1.04 * 512 + 50},
        {"zoom 2 following the mouse, middle unchanged", 0.5f, 0.5f, 2, true, true, 0, 2, 0, DBL_MAX, DBL_MAX,
         0x7FFF, 0x7FFF, 320 + 100, 256 + 50},
        {"head offset of a Tobii tracker", 0.5f, 0.5f, 1, false, false, 0x2, 2, 0, 7.5, -2.8125, 0x7FFF, 0x7FFF,
         640 - 64, 512 + 51.2},
        {"head offset divided by the zoom", 0.5f, 0.5f, 2, true, false, 0x2, 2, 0, 7.5, -2.8125, 0x7FFF, 0x7FFF,
         320 + 100 - 32, 256 + 50 + 25.6},
        {"head offset needs a known angle", 0.5f, 0.5f, 1, false, false, 0x2, 2, 0, 180, 180, 0x7FFF, 0x7FFF, 640,
         512},
        {"no head offset for other eye trackers", 0.5f, 0.5f, 1, false, false, 0x2, 2, 256, 7.5, -2.8125, 0x7FFF,
         0x7FFF, 640, 512},
        {"stick full right and up", 0.5f, 0.5f, 1, false, false, 0x4, 0x6, 0, DBL_MAX, DBL_MAX, 0xFFFF, 0, 640 + 128,
         512 - 128},
        {"stick 0x8000 counts as centre", 0.5f, 0.5f, 1, false, false, 0x4, 0x6, 0, DBL_MAX, DBL_MAX, 0x8000, 0x7FFF,
         640, 512},
        {"stick needs the controller input", 0.5f, 0.5f, 1, false, false, 0x4, 0x2, 0, DBL_MAX, DBL_MAX, 0xFFFF, 0,
         640, 512},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        NoSmoothing();
        g_MagnifierZoom = row.zoom;
        g_MagGetFullscreenTransform = row.transformBound ? FakeMagTransform : nullptr;
        g_MagnifierFollowMouse = row.follow;
        // Set for the unzoomed rows too, whose expected points do not contain it: the offset
        // counts only together with a zoom and the bound API.
        g_MagnifierOffsetX = 100;
        g_MagnifierOffsetY = 50;
        g_MoveMethod = row.moveMethod;
        g_InputMethod = row.inputMethod;
        g_TrackerKind = row.kind;
        g_HeadYaw = row.headYaw;
        g_HeadPitch = row.headPitch;
        g_ControllerStickX = row.stickX;
        g_ControllerStickY = row.stickY;
        GazeSampleToPointer(row.x, row.y, true, false);
        // In this pause mode the smoothed point is the unsmoothed target, and the gaze point is
        // that value rounded to a pixel.
        EXPECT_NEAR(g_SmoothedPointerX, row.expectX, 1e-3);
        EXPECT_NEAR(g_SmoothedPointerY, row.expectY, 1e-3);
        EXPECT_EQ(g_GazePointX, std::lround(row.expectX));
        EXPECT_TRUE(g_Calls.empty()) << "the mouse-only pause never moves the pointer";
    }
}

// The new point is (target + reference * (weight - 1)) / weight, so a larger weight means a slower
// pointer. With weight 27.5, a target at 700 and the reference at 600, it moves by 100 / 27.5 to
// about 603.64.
TEST_F(HandOverTest, SmoothingWeightBySpeedAndTracker) {
    struct Row {
        const char* name;
        int32_t kind;
        int32_t speed;
        uint32_t moveMethod;
        uint32_t pause;
        double targetX;
        // For the eye tracker rows up to order 6 the weight is 50 - 7.5 * order: order 3 gives
        // 27.5 and order -2 gives 65. The higher orders and the head tracker rows from order 6 on
        // have values of their own.
        double weight;
        // Stands last with a default so that most rows can leave it out. The small-move rows set
        // it to 1, 2 and 3 pixels from the target, around the inclusive bound of 2.
        int32_t referenceX = 600;
    };
    // Reference (600, 500) unless the row says otherwise.
    const Row rows[] = {
        {"Tobii, speed 0: order 3", 0, 0, 0, 0, 700, 27.5},
        {"Tobii IS4, speed 0: order 0", 2, 0, 0, 0, 700, 50},
        {"Tobii IS4, speed -5", 2, -5, 0, 0, 700, 87.5},
        {"Tobii head moves, speed 5: order 10", 0, 5, 0x1, 0, 700, 4.2},
        {"IrisbondAPI, speed 5: order 8", 256, 5, 0, 0, 700, 3},
        {"FreeTrack, speed 0: order 3", 528, 0, 0, 0, 700, 27.5},
        {"FreeTrack, speed 3: order 6, head tracker", 528, 3, 0, 0, 700, 19},
        {"FreeTrack, speed 5: order 8, head tracker", 528, 5, 0, 0, 700, 18},
        {"VTube Studio, speed 1: order 4", 2065, 1, 0, 0, 700, 20},
        {"eye control adds 2: order 5", 0, 0, 0, 0x8, 700, 12.5},
        {"eye control, IrisbondAPI speed 5: weight 1, no smoothing", 256, 5, 0, 0x8, 700, 1},
        {"small move at speed 3: order -2", 0, 3, 0, 0, 640, 65, 639},
        {"small-move bound (s+1)/2 = 2 is inclusive", 0, 3, 0, 0, 640, 65, 638},
        {"just beyond the small-move bound: order 6", 0, 3, 0, 0, 640, 50 - 7.5 * 6, 637},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_TrackerKind = row.kind;
        g_MoveSpeed = row.speed;
        g_MoveMethod = row.moveMethod;
        g_PauseFlags = row.pause;
        g_GazePointX = row.referenceX;   // the reference in the gaze-point modes
        g_GazePointY = 500;
        // The cursor is the reference in the ordinary mode. Both references get the same value, so
        // the expected result is one formula for either mode.
        g_FakeCursor = {row.referenceX, 500};
        Sample(row.targetX, 500);
        const double expected =
            row.weight > 1 ? (row.targetX + row.referenceX * (row.weight - 1)) / row.weight : row.targetX;
        EXPECT_NEAR(g_SmoothedPointerX, expected, 1e-3);
        EXPECT_NEAR(g_SmoothedPointerY, 500, 1e-3);
        // Under eye control the result is handed over through the gaze point, rounded, instead of
        // by a pointer call.
        if (row.pause & 0x8) {
            EXPECT_TRUE(g_Calls.empty()) << "Windows eye control owns the pointer";
            EXPECT_EQ(g_GazePointX, std::lround(expected));
        } else {
            // ASSERT, because the lines below index the first call and must not run on an empty
            // list.
            ASSERT_EQ(g_Calls.size(), 1u);
            EXPECT_EQ(g_Calls[0].what, 'A');
            EXPECT_EQ(g_Calls[0].x, AbsX(expected));
            EXPECT_EQ(g_Calls[0].y, AbsY(500));
        }
    }
}

// A jump takes the target over as it is. 612 lies exactly 512 from the reference and jumps; 611 is
// one pixel short and is smoothed to about 118.6.
TEST_F(HandOverTest, JumpRule) {
    struct Row {
        const char* name;
        double targetX;
        uint32_t held;
        float zoom;
        uint32_t uiFlags;
        int32_t lensState;
        int32_t kind;
        int32_t speed;
        bool jumps;
    };
    // Reference (100, 100); half the shorter side is 512.
    const Row rows[] = {
        {"half the screen or more jumps", 612, 0, 1, 0, 0, 0, 0, true},
        {"just under half is smoothed", 611, 0, 1, 0, 0, 0, 0, false},
        {"not while a drag holds a button", 900, 1, 1, 0, 0, 0, 0, false},
        {"not while zoomed", 900, 0, 2, 0, 0, 0, 0, false},
        {"not while the lens is zoomed", 900, 0, 1, 0x2, 13, 0, 0, false},
        {"lens shown but not zoomed", 900, 0, 1, 0x2, 12, 0, 0, true},
        {"not for a slow head tracker", 900, 0, 1, 0, 0, 528, -1, false},
        {"a head tracker at speed 0 jumps", 900, 0, 1, 0, 0, 528, 0, true},
        {"not for a slow face app with head pose", 900, 0, 1, 0, 0, 2049, -2, false},
        {"a slow eye tracker jumps", 900, 0, 1, 0, 0, 256, -3, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_FakeCursor = {100, 100};
        g_HeldMouseButtons = row.held;
        // SetUp() leaves the magnification API unbound, so the zoom does not change the mapping
        // here and the target stays at 900. It acts on the jump rule alone.
        g_MagnifierZoom = row.zoom;
        g_UiFlags = row.uiFlags;
        g_MagnifierState = row.lensState;
        g_TrackerKind = row.kind;
        g_MoveSpeed = row.speed;
        Sample(row.targetX, 100);
        // For the smoothed rows it is enough that the point stays clearly short of the target; the
        // exact weights are the smoothing test's matter.
        if (row.jumps)
            EXPECT_NEAR(g_SmoothedPointerX, row.targetX, 1e-3);
        else
            EXPECT_LT(g_SmoothedPointerX, row.targetX - 1);
    }
}

// A point in the band around an edge is put one pixel inside: 100 becomes 101 on the left and 300
// becomes 299 on the right. The band reaches one pixel plus a margin outwards. At speed 5 the
// margin is 1.25, so the right band ends at 302.25, between the rows 302.2 and 302.3. A point
// beside the element on the other axis is left alone.
TEST_F(HandOverTest, EdgeClampKeepsThePointInsideTheElement) {
    struct Row {
        const char* name;
        int32_t speed;
        double px, py;
        double expectX, expectY;
    };
    // Element (100, 100, 300, 200).
    const Row rows[] = {
        {"just left of the left edge", 0, 99.5, 150, 101, 150},
        {"on the left edge", 0, 100, 150, 101, 150},
        {"two pixels outside, no margin", 0, 98.5, 150, 98.5, 150},
        {"two pixels outside, margin 1 at speed 4", 4, 98.5, 150, 101, 150},
        {"right edge", 0, 299.5, 150, 299, 150},
        {"right edge plus margin 1.25 at speed 5", 5, 302.2, 150, 299, 150},
        {"beyond the margin", 5, 302.3, 150, 302.3, 150},
        {"top edge", 0, 150, 99.2, 150, 101},
        {"bottom edge", 0, 150, 200.5, 150, 199},
        {"top-left corner", 0, 99.5, 99.5, 101, 101},
        {"well inside", 0, 150, 150, 150, 150},
        {"beside the element vertically", 0, 99.5, 250, 99.5, 250},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        // Without smoothing the given point itself meets the clamp, and the speed affects just the
        // margin.
        NoSmoothing();
        g_MoveSpeed = row.speed;
        g_TargetElementRect = RECT{100, 100, 300, 200};
        Sample(row.px, row.py);
        EXPECT_NEAR(g_SmoothedPointerX, row.expectX, 1e-3);
        EXPECT_NEAR(g_SmoothedPointerY, row.expectY, 1e-3);
    }
}

// Gaze noise near the edge of a small element: the smoothed point that falls
// into an edge's band is held one pixel inside, however far out the raw gaze
// lay, so the dwell on the element goes on.
TEST_F(HandOverTest, TheEdgeHoldsASmoothedGazePointWhateverTheRawAim) {
    struct Row {
        const char* name;
        POINT pointer;
        double inX, inY, outX, outY;   // raw aims, one inside and one 31 px past the edge
        bool horizontal;
        // Compared with x or y, depending on horizontal.
        double hold;                   // the held coordinate, one pixel inside the edge
    };
    // Element (100, 100, 300, 200); a Tobii eye tracker at speed 0 smooths
    // with weight 27.5 towards the pointer.
    const Row rows[] = {
        {"left edge", {101, 150}, 110, 150, 70, 150, true, 101},
        {"right edge", {299, 150}, 290, 150, 330, 150, true, 299},
        {"top edge", {200, 101}, 200, 110, 200, 70, false, 101},
        {"bottom edge", {200, 199}, 200, 190, 200, 230, false, 199},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_TargetElementRect = RECT{100, 100, 300, 200};
        g_FakeCursor = row.pointer;
        // Even samples aim inside, odd ones outside. The fake cursor does not follow absolute
        // moves, so each sample starts from the same reference. On the left edge an aim at 70
        // gives 101 - 31 / 27.5 = 99.87, which falls into the band and is put back to 101.
        for (int i = 0; i < 6; ++i) {
            const bool out = i % 2 == 1;
            Sample(out ? row.outX : row.inX, out ? row.outY : row.inY);
            const double held = row.horizontal ? g_SmoothedPointerX : g_SmoothedPointerY;
            // An aim inside moves the point a third of a pixel inwards.
            if (out)
                EXPECT_DOUBLE_EQ(held, row.hold) << "sample " << i;
            else
                EXPECT_NEAR(held, row.hold, 0.5) << "sample " << i;
        }
    }
}

TEST_F(HandOverTest, EyeControlClampsToTheWholeScreen) {
    // Under eye control the gaze point is the reference, so the 1000s below, not the fake cursor,
    // make the distance large enough for a jump.
    g_PauseFlags = 0x8;
    g_GazePointX = 1000;
    g_GazePointY = 1000;
    Sample(0.4, 0.4);   // jumps (more than 512 away) to the top-left corner, then 1 pixel inside
    EXPECT_DOUBLE_EQ(g_SmoothedPointerX, 1);
    EXPECT_DOUBLE_EQ(g_SmoothedPointerY, 1);
    EXPECT_EQ(g_GazePointX, 1);
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(HandOverTest, DeliveryRules) {
    // The top-left corner is reached with SetCursorPos(0, 0).
    g_FakeCursor = {900, 900};
    // Kept away from the corner so that the element's edges do not shift the point.
    g_TargetElementRect = RECT{100, 100, 200, 200};
    Sample(0, 0);
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].what, 'S');
    EXPECT_EQ(g_Calls[0].x, 0);
    EXPECT_EQ(g_Calls[0].y, 0);

    // The same smoothed target twice, with the pointer where the first move
    // put it: one move.
    SetUp();
    g_FakeCursor = {100, 100};
    Sample(900, 600);
    // Plays the part of the system carrying out the first move, which the fake does not do.
    g_FakeCursor = {900, 600};
    Sample(900, 600);
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].x, AbsX(900));
    EXPECT_EQ(g_Calls[0].y, AbsY(600));

    // The pointer is not where the move put it (the move was lost): the same
    // target is sent again.
    SetUp();
    g_FakeCursor = {100, 100};
    Sample(900, 600);
    Sample(900, 600);
    // The cursor still stands at (100, 100), so the second sample jumps to the same target again.
    // Comparing with the last target alone would leave the pointer stuck after a lost move.
    ASSERT_EQ(g_Calls.size(), 2u);
    EXPECT_EQ(g_Calls[1].x, AbsX(900));

    // The engine's move block: nothing moves, the target still counts as handled.
    SetUp();
    g_FakeCursor = {100, 100};
    g_PointerMovesHeld = true;
    Sample(900, 600);
    EXPECT_TRUE(g_Calls.empty());
    // The point is computed in spite of the block; what is held back is the call.
    EXPECT_DOUBLE_EQ(g_SmoothedPointerX, 900);

    // A lost tracker moves nothing.
    SetUp();
    g_FakeCursor = {100, 100};
    g_TrackerLost = 1;
    Sample(900, 600);
    EXPECT_TRUE(g_Calls.empty());

    // A held injection lock drops the sample and leaves the smoothed point.
    SetUp();
    g_FakeCursor = {100, 100};
    // Held by the test's own thread. An SRW lock is not recursive, so the hand-over has to try for
    // it and give up; a blocking acquire would hang here.
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    Sample(900, 600);
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(g_SmoothedPointerX, DBL_MAX);

    // movePointer false only feeds the gaze trace.
    SetUp();
    // The trace is not shown either, so this sample has no visible effect: no call, and the
    // smoothing state stays untouched.
    GazeSampleToPointer(0.7f, 0.6f, false, true);
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_EQ(g_SmoothedPointerX, DBL_MAX);
}

// Every move of the hand-over is noted with where it began and the pixel
// where it lands, and carries the signature that confirms the move when raw
// input gets it back: raw input can then tell the move and the system's later
// reports of it from a hand on the mouse. (Far targets: the pointer jumps
// onto them unsmoothed.)
TEST_F(HandOverTest, MovesAreSignedAndNotedWhereTheyBeginAndLand) {
    struct Row {
        const char* name;
        POINT target;
        bool visible;
        POINT from;
        char what;
        POINT landing;
    };
    // The first two targets lie more than 512 pixels away on one axis, so they are reached
    // unsmoothed. The third drifts by 40 * (0.75 - 0.5) = 10 pixels from (600, 500), hence the
    // landing at (610, 500).
    const Row rows[] = {
        {"absolute", {903, 611}, true, {100, 900}, 'A', {903, 611}},
        {"the top-left corner", {0, 0}, true, {900, 900}, 'S', {0, 0}},
        {"relative, while an application hides the pointer", {960, 512}, false, {600, 500}, 'R', {610, 500}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        // Moves noted earlier are pushed out of the ring of 1024 notes.
        for (int i = 0; i < 1024; ++i) NoteOwnPointerPosition(POINT{-5000, -5000});
        g_FakeCursor = row.from;
        g_PointerVisible = row.visible ? 1 : 0;
        // Checks the starting condition: if an older note already matched the landing pixel, the
        // check after the sample would prove nothing.
        ASSERT_FALSE(IsOwnPointerPosition(row.landing));
        Sample(row.target.x, row.target.y);
        ASSERT_EQ(g_Calls.size(), 1u);
        EXPECT_EQ(g_Calls[0].what, row.what);
        EXPECT_TRUE(IsOwnPointerPosition(row.landing));
        // SetCursorPos carries no extra information, so that row has no signature to confirm. For
        // the others the starting point counts as the program's own once ConfirmOwnPointerMove()
        // has been given the signature.
        if (row.what != 'S') {
            EXPECT_FALSE(IsOwnPointerPosition(row.from)) << "not before the move came back";
            EXPECT_TRUE(ConfirmOwnPointerMove(g_Calls[0].extra)) << "signed";
            EXPECT_TRUE(IsOwnPointerPosition(row.from));
        }
    }
}

std::vector<POINT> g_TracePoints;
RECT g_TraceBounds = {};
void __stdcall FakeAddGazePoint(int x, int y) { g_TracePoints.push_back(POINT{x, y}); }
// Keeps width and height in the right and bottom fields; the RECT is just four numbers here.
void __stdcall FakeSetScreenBounds(int left, int top, int width, int height) {
    g_TraceBounds = RECT{left, top, width, height};
}

// The trace gets the mapped point, 0.25 * 1280 = 320 and 0.5 * 1024 = 512. A pause by flag 0x1 and
// a lost tracker stop it, a running calibration (0x4) does not, and moving the pointer is not
// needed.
TEST_F(HandOverTest, GazeTraceGetsTheRawPoint) {
    struct Row {
        const char* name;
        bool feed, shown, movePointer;
        uint32_t pause;
        bool lost;
        bool fed;
    };
    const Row rows[] = {
        {"fed", true, true, true, 0, false, true},
        {"fed without moving the pointer", true, true, false, 0, false, true},
        {"fed while a calibration runs", true, true, true, 0x4, false, true},
        {"not while paused", true, true, true, 0x1, false, false},
        {"not while the tracker is lost", true, true, true, 0, true, false},
        {"not when the caller does not feed it", false, true, true, 0, false, false},
        {"not when the trace is hidden", true, false, true, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        // SetUp() does not know this list, so points of the row before would be counted again.
        g_TracePoints.clear();
        g_GazeNativeAddGazePoint = FakeAddGazePoint;
        g_GazeTraceShown = row.shown;
        g_PauseFlags = row.pause;
        g_TrackerLost = row.lost;
        g_TargetElementRect = RECT{0, 0, kW, kH};   // the clamp must not reach the trace
        GazeSampleToPointer(0.25f, 0.5f, row.movePointer, row.feed);
        if (row.fed) {
            ASSERT_EQ(g_TracePoints.size(), 1u);
            EXPECT_EQ(g_TracePoints[0].x, 320);
            EXPECT_EQ(g_TracePoints[0].y, 512);
        } else {
            EXPECT_TRUE(g_TracePoints.empty());
        }
    }
    // Neither SetUp() nor TearDown() resets these two, so the test has to unhook its fake itself.
    g_GazeNativeAddGazePoint = nullptr;
    g_GazeTraceShown = false;
}

TEST_F(HandOverTest, ScreenMetricsTellTheGazeTraceWhenTheyChange) {
    g_GazeNativeSetScreenBounds = FakeSetScreenBounds;
    g_GazeTraceShown = true;
    // A width that differs from the real one forces the first refresh to see a change. The second
    // refresh then finds the metrics up to date, and the -1 marks show that the callback was not
    // called.
    g_ScreenWidth = 1;
    g_TraceBounds = RECT{-1, -1, -1, -1};
    EXPECT_TRUE(RefreshScreenMetrics());
    EXPECT_EQ(g_ScreenWidth, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(g_TraceBounds.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(g_TraceBounds.bottom, GetSystemMetrics(SM_CYSCREEN));
    g_TraceBounds = RECT{-1, -1, -1, -1};
    EXPECT_FALSE(RefreshScreenMetrics());
    EXPECT_EQ(g_TraceBounds.left, -1) << "unchanged: not told again";
    g_GazeNativeSetScreenBounds = nullptr;
    g_GazeTraceShown = false;
}

// The move is the gain times the distance from the foreground window's centre as a fraction of the
// screen: 40 * 0.25 = 10. Vertically this is scaled by 1024 / 1280, which gives 8. Gain 5 gives
// 1.25, rounded to 1, and gain 70 gives 17.5, rounded to 18.
TEST_F(HandOverTest, HiddenPointerDriftsRelatively) {
    struct Row {
        const char* name;
        int32_t kind;
        int32_t speed;
        uint32_t moveMethod;
        float x, y;
        bool lost;
        uint32_t pause;
        long expectX, expectY;   // 0, 0: no relative move
        bool held = false;       // the engine holds pointer moves
    };
    const Row rows[] = {
        {"right of centre, gain 40", 0, 0, 0, 0.75f, 0.5f, false, 0, 10, 0},
        {"below centre, the shorter side scaled by H/W", 0, 0, 0, 0.5f, 0.75f, false, 0, 0, 8},
        {"Tobii IS4 at speed -5: gain 5", 2, -5, 0, 0.75f, 0.5f, false, 0, 1, 0},
        {"Tobii head moves at speed 1: gain 70, half rounds away", 0, 1, 0x1, 0.75f, 0.5f, false, 0, 18, 0},
        {"left of centre", 256, 0, 0, 0.25f, 0.5f, false, 0, -10, 0},
        {"at the centre of the foreground window", 0, 0, 0, 0.5f, 0.5f, false, 0, 0, 0},
        {"lost tracker", 0, 0, 0, 0.75f, 0.5f, true, 0, 0, 0},
        {"Windows eye control", 0, 0, 0, 0.75f, 0.5f, false, 0x8, 0, 0},
        {"engine's move block", 0, 0, 0, 0.75f, 0.5f, false, 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_PointerVisible = 0;
        g_TrackerKind = row.kind;
        g_MoveSpeed = row.speed;
        g_MoveMethod = row.moveMethod;
        g_TrackerLost = row.lost;
        g_PauseFlags = row.pause;
        g_PointerMovesHeld = row.held;
        GazeSampleToPointer(row.x, row.y, true, false);
        std::vector<Call> relative;
        for (const Call& call : g_Calls) {
            EXPECT_EQ(call.what, 'R') << "no absolute move while the application hides the pointer";
            relative.push_back(call);
        }
        // A drift of zero must not be sent as an empty move, so these rows expect no call whatever
        // the reason.
        if (row.expectX == 0 && row.expectY == 0) {
            EXPECT_TRUE(relative.empty());
        } else {
            ASSERT_EQ(relative.size(), 1u);
            EXPECT_EQ(relative[0].x, row.expectX);
            EXPECT_EQ(relative[0].y, row.expectY);
        }
    }
    // With MOVE_POINTER on, the hidden pointer is moved absolutely instead.
    SetUp();
    g_PointerVisible = 0;
    g_MovePointer = true;
    g_GazePointX = 100;
    g_GazePointY = 100;
    GazeSampleToPointer(0.75f, 0.5f, true, false);
    // Exactly one call: the absolute move replaces the drift and does not come on top of it.
    ASSERT_EQ(g_Calls.size(), 1u);
    EXPECT_EQ(g_Calls[0].what, 'A');
}

TEST_F(HandOverTest, HeadAnglesAcceptanceAndRanges) {
    struct Row {
        const char* name;
        double yaw, pitch, roll;
        double offsetX, offsetY;
        double centreYaw;
        bool moves;
        double expectX, expectY;
    };
    // The angles map linearly: x = 640 - yaw * 640 / 15 and y = 512 - pitch * 512 / 5.625, so yaw
    // -7.5 gives 960. An offset is added to its angle: 1.5 degrees give 640 - 64 = 576. The limits
    // apply after the centre is subtracted, so 105 with centre 10 passes as 95. Pitch is accepted
    // up to 200 upwards, but -100.5 is already refused.
    const Row rows[] = {
        {"straight ahead", 0, 0, 0, 0, 0, 0, true, 640, 512},
        {"yaw -7.5 is half way to the right edge", -7.5, 0, 0, 0, 0, 0, true, 960, 512},
        {"pitch 2.8125 is half way to the top", 0, 2.8125, 0, 0, 0, 0, true, 640, 256},
        {"offset x 1.5 degrees", 0, 0, 0, 1.5, 0, 0, true, 576, 512},
        {"offset y -1.40625 degrees", 0, 0, 0, 0, -1.40625, 0, true, 640, 640},
        {"centre subtracted", 5, 0, 0, 0, 0, 5, true, 640, 512},
        {"yaw 100 accepted", 100, 0, 0, 0, 0, 0, true, 640 - 100 * 640.0 / 15, 512},
        {"yaw 100.5 refused", 100.5, 0, 0, 0, 0, 0, false, 0, 0},
        {"pitch 200 accepted", 0, 200, 0, 0, 0, 0, true, 640, 512 - 200 * 512 / 5.625},
        {"pitch 200.5 refused", 0, 200.5, 0, 0, 0, 0, false, 0, 0},
        {"pitch -100.5 refused", 0, -100.5, 0, 0, 0, 0, false, 0, 0},
        {"roll 100.5 refused", 0, 0, 100.5, 0, 0, 0, false, 0, 0},
        {"centre brings yaw into range", 105, 0, 0, 0, 0, 10, true, 640 - 95 * 640.0 / 15, 512},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_TrackerKind = TRACKER_FREETRACK;
        // The centre is stored as pitch, roll, yaw, so index 2 belongs to yaw, although the
        // function takes yaw first.
        g_HeadCalibrationCentre[2] = row.centreYaw;
        // A reference 600 pixels away makes the target jump there unsmoothed.
        g_FakeCursor = {static_cast<LONG>(row.expectX > 640 ? row.expectX - 600 : row.expectX + 600),
                        static_cast<LONG>(row.expectY)};
        // A marker value: a refused pose has to overwrite it with DBL_MAX, which could not be told
        // from the SetUp() value otherwise.
        g_SmoothedPointerX = 12345;
        HeadAnglesToPointer(true, row.yaw, row.pitch, row.roll, 15.0, 5.625, row.offsetX, row.offsetY, false);
        if (row.moves) {
            EXPECT_NEAR(g_SmoothedPointerX, row.expectX, 1e-2);
            EXPECT_NEAR(g_SmoothedPointerY, row.expectY, 1e-2);
            EXPECT_EQ(g_TrackingValid, 1);
        } else {
            EXPECT_TRUE(g_Calls.empty());
            EXPECT_EQ(g_SmoothedPointerX, DBL_MAX) << "a refused pose restarts the smoothing";
            EXPECT_EQ(g_TrackingValid, 0) << "a head tracker that refuses the pose does not see the user";
        }
    }
}

TEST_F(HandOverTest, HeadAnglesSpecialCases) {
    // Zero range: nothing at all.
    g_TrackerKind = TRACKER_FREETRACK;
    // The pose is invalid as well, and for a head tracker that would reset the smoothing and clear
    // g_TrackingValid. Both staying as they are shows that the zero range is checked first.
    g_SmoothedPointerX = 5;
    HeadAnglesToPointer(false, 0, 0, 0, 0.0, 5.625, 0, 0, false);
    EXPECT_EQ(g_SmoothedPointerX, 5);
    EXPECT_EQ(g_TrackingValid, 1);

    // Camera range 15 / 22.5.
    SetUp();
    g_TrackerKind = TRACKER_CAMERA;
    g_FakeCursor = {1279, 0};
    // Pitch 11.25 of 22.5 is half the range, so y = 512 - 256 = 256. The cursor is 639 pixels away
    // horizontally, which makes the point jump there.
    HeadAnglesToPointer(true, 0, 11.25, 0, 15.0, 22.5, 0, 0, false);
    EXPECT_NEAR(g_SmoothedPointerY, 256, 1e-3);

    // A Tobii tracker whose head only corrects the gaze stores the centred angles.
    SetUp();
    g_TrackerKind = 0;
    g_MoveMethod = 0x2;
    // Three different centres show which one belongs to which angle: pitch 20 - 1, roll 30 - 2 and
    // yaw 10 - 3.
    g_HeadCalibrationCentre[0] = 1;
    g_HeadCalibrationCentre[1] = 2;
    g_HeadCalibrationCentre[2] = 3;
    HeadAnglesToPointer(true, 10, 20, 30, 15.0, 5.625, 0, 0, false);
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_DOUBLE_EQ(g_HeadPitch, 19);
    EXPECT_DOUBLE_EQ(g_HeadRoll, 28);
    EXPECT_DOUBLE_EQ(g_HeadYaw, 7);
    // ... and an invalid pose changes nothing for it.
    g_SmoothedPointerX = 5;
    // The marker 5 survives, unlike with a head tracker: here the head only corrects the gaze, and
    // a missing pose must not restart the smoothing of the eye's point.
    HeadAnglesToPointer(false, 0, 0, 0, 15.0, 5.625, 0, 0, false);
    EXPECT_EQ(g_SmoothedPointerX, 5);

    // While a head calibration runs, the raw angles are stored and used.
    SetUp();
    g_TrackerKind = TRACKER_FREETRACK;
    g_PauseFlags = 0x4;
    // If this centre were subtracted, yaw 0 would become -50 and be aimed far off the right edge.
    // The expected 640 shows that it is ignored during a calibration.
    g_HeadCalibrationCentre[2] = 50;
    g_FakeCursor = {1279, 512};
    HeadAnglesToPointer(true, 0, 1, 2, 15.0, 5.625, 0, 0, false);
    EXPECT_DOUBLE_EQ(g_HeadYaw, 0);
    EXPECT_DOUBLE_EQ(g_HeadPitch, 1);
    EXPECT_DOUBLE_EQ(g_HeadRoll, 2);
    EXPECT_NEAR(g_SmoothedPointerX, 640, 1e-3);

    // Windows eye control: the head point may leave the screen by less than 100 pixels.
    SetUp();
    g_TrackerKind = TRACKER_FREETRACK;
    g_PauseFlags = 0x8;
    g_GazePointX = 1000;
    g_GazePointY = 512;
    HeadAnglesToPointer(true, 30, 0, 0, 15.0, 5.625, 0, 0, false);   // x = -640
    // The target of -640 is stopped at -99, and the one of 1920 below at 1378.
    EXPECT_EQ(g_GazePointX, -99);
    SetUp();
    g_TrackerKind = TRACKER_FREETRACK;
    g_PauseFlags = 0x8;
    g_GazePointX = 100;
    g_GazePointY = 512;
    HeadAnglesToPointer(true, -30, 0, 0, 15.0, 5.625, 0, 0, false);   // x = 1920
    EXPECT_EQ(g_GazePointX, kW + 98);
}

// A stored value is averaged with the new sample, and a mean past the threshold latches a large
// value that then fades. In the first row (0 + 10.2) / 2 = 5.1 passes 5 degrees and 180 is stored;
// the zeros then give 90, 45, 22.5, 11.25 and 5.625, still active, and at last 2.8125, which is
// not. Yaw latches at 360, pitch and roll at 180.
TEST_F(HandOverTest, GestureLatch) {
    struct Row {
        const char* name;
        uint32_t inputMethod;
        int axis;   // 0 pitch, 1 yaw, 2 roll
        std::vector<double> degrees;   // NAN: invalid sample
        std::vector<int> active;
        double finalStored;
    };
    // In the last row the first sample after the gap is recorded as 20, already past the
    // threshold. The next one is active, but the stored value stays 20 and does not become 180.
    const Row rows[] = {
        {"face up latches from 5 degrees and fades by halves", 0x8, 0,
         {0, 10.2, 10.2, 0, 0, 0, 0, 0, 0},
         {0, 1, 1, 1, 1, 1, 1, 1, 0},
         180.0 / 64},
        {"yaw needs 10 degrees: a mean of 5.1 is nothing", 0x20, 1, {0, 10.2}, {0, 0}, 5.1},
        {"face left latches +360", 0x20, 1, {0, 20.4}, {0, 1}, 360},
        {"face right latches -360", 0x40, 1, {0, -20.4}, {0, 1}, -360},
        {"face down from -10 degrees", 0x10, 0, {0, -10.2, -20.4}, {0, 0, 1}, -180},
        {"tilt right latches -180", 0x100, 2, {0, -20.4}, {0, 1}, -180},
        {"tilt left is off: the stored mean follows", 0x100, 2, {0, 20.4}, {0, 0}, 10.2},
        {"an invalid sample forgets; the next only records", 0x8, 0, {0, NAN, 20, 20}, {0, 0, 0, 1}, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        g_InputMethod = row.inputMethod;
        // Points to the global of the axis under test; the other two axes get zero angles.
        volatile double* stored = row.axis == 0 ? &g_HeadPitch : row.axis == 1 ? &g_HeadYaw : &g_HeadRoll;
        for (size_t i = 0; i < row.degrees.size(); ++i) {
            SCOPED_TRACE(i);
            const double deg = row.degrees[i];
            const bool valid = !std::isnan(deg);
            // The table and the stored values are in degrees, while the function takes radians.
            const float radians = valid ? static_cast<float>(deg * kPi / 180.0) : 0.0f;
            float angles[3] = {0, 0, 0};
            angles[row.axis] = radians;
            const bool active = DetectHeadGestures(valid, valid, valid, angles[0], angles[1], angles[2]);
            EXPECT_EQ(active, row.active[i] != 0);
        }
        EXPECT_NEAR(*stored, row.finalStored, 1e-4);
    }
    // A disabled axis keeps its stored value.
    SetUp();
    g_InputMethod = 0x8;
    g_HeadYaw = 42;
    // One radian is about 57 degrees and would change the stored yaw if the axis were looked at;
    // with 0x8 only face up is on.
    DetectHeadGestures(true, true, true, 0, 1.0f, 0);
    EXPECT_EQ(g_HeadYaw, 42);
}


// A point for a click lands on its pixel on any monitor: one left of, right
// of or below the primary screen is not pulled onto the primary's edge.
TEST(PixelToAbsolute, ClickPointsLandOnTheirPixelOffThePrimaryScreen) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_GT(width, 1);
    ASSERT_GT(height, 1);
    // C++ division cuts towards zero, so negative products need their own branch to round down.
    // With size 1280, -51 gives -65280 and so pixel -1, and -52 gives -66560 and so pixel -2.
    auto pixelOf = [](int a, int size) {   // the system's floor(a * size / 65536)
        const long long scaled = static_cast<long long>(a) * size;
        return static_cast<int>(scaled >= 0 ? scaled / 65536 : -((-scaled + 65535) / 65536));
    };
    const POINT points[] = {{0, 0},           {width / 2, height / 2}, {width - 1, height - 1},
                            {width + 700, 5}, {-1, -1},                {-1280, height + 300}};
    for (POINT p : points) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        int x = 0, y = 0;
        PointToInjectionCoordinates(p, &x, &y);
        EXPECT_EQ(pixelOf(x, width), p.x);
        EXPECT_EQ(pixelOf(y, height), p.y);
        // On the primary screen's columns both conversions must agree exactly; beyond them they
        // differ, as PixelToAbsolute() clamps to the screen.
        if (p.x >= 0 && p.x < width) {
            EXPECT_EQ(static_cast<DWORD>(x), PixelToAbsolute(p.x, width));
        }
    }
}

TEST(PixelToAbsolute, LandsOnEveryPixelOfCommonScreenSizes) {
    // The system maps an absolute coordinate a onto pixel floor(a * size / 65536).
    for (int size : {800, 1024, 1080, 1280, 1366, 1920, 2160, 2560, 3840, 7680}) {
        SCOPED_TRACE(size);
        for (int pixel = 0; pixel < size; ++pixel) {
            const DWORD a = PixelToAbsolute(pixel, size);
            // 65535 is the largest absolute coordinate on the primary screen. ASSERT ends the test
            // at the first bad pixel instead of reporting thousands.
            ASSERT_LE(a, 65535u);
            ASSERT_EQ(static_cast<int>(static_cast<long long>(a) * size / 65536), pixel) << "pixel " << pixel;
        }
        // Points outside are drawn to the first or last pixel, and fractions go to the nearest
        // one: 10.4 counts as 10 and 10.6 as 11.
        EXPECT_EQ(PixelToAbsolute(-3.0, size), 0u);
        EXPECT_EQ(PixelToAbsolute(size + 40.0, size), PixelToAbsolute(size - 1, size));
        EXPECT_EQ(PixelToAbsolute(10.4, size), PixelToAbsolute(10, size));
        EXPECT_EQ(PixelToAbsolute(10.6, size), PixelToAbsolute(11, size));
    }
}

}  // namespace
