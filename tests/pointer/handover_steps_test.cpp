// The hand-over step by step against a simulated pointer: the pointer lands
// where the system would put it for each absolute move, and the next sample
// starts from there. A run of samples shows how a held head pose converges,
// how a far turn jumps, and that a sample dropped while the injection lock is
// busy costs nothing once the lock is free again.
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "pointer/handover_internal.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <cfloat>
#include <cmath>
#include <string>

namespace {

constexpr int kW = 1280;
constexpr int kH = 1024;
POINT g_Pointer = {640, 512};
int g_Moves = 0;

// The system maps an absolute coordinate a to the pixel floor(a * size / 65536).
void WINAPI SimulatedMouseEvent(DWORD flags, DWORD dx, DWORD dy, DWORD, ULONG_PTR) {
    ASSERT_TRUE(flags & MOUSEEVENTF_ABSOLUTE);
    g_Pointer.x = static_cast<LONG>(static_cast<long long>(dx) * kW / 65536);
    g_Pointer.y = static_cast<LONG>(static_cast<long long>(dy) * kH / 65536);
    ++g_Moves;
}
BOOL WINAPI SimulatedSetCursorPos(int x, int y) {
    g_Pointer = {x, y};
    ++g_Moves;
    return TRUE;
}
BOOL WINAPI SimulatedGetCursorPos(POINT* point) {
    *point = g_Pointer;
    return TRUE;
}

// x of the pointer target for a FreeTrack yaw (15 degrees reach the edge).
double TargetX(double yaw) { return kW / 2.0 - yaw * (kW / 2.0) / 15.0; }

class HandOverStepsTest : public testing::Test {
protected:
    void SetUp() override {
        saved_ = g_PointerMoveCalls;
        g_PointerMoveCalls = {SimulatedSetCursorPos, SimulatedMouseEvent, SimulatedGetCursorPos};
        g_Pointer = {640, 512};
        g_Moves = 0;
        g_ScreenWidth = kW;
        g_ScreenHeight = kH;
        g_TrackerKind = TRACKER_FREETRACK;
        g_MoveSpeed = 0;
        g_MoveMethod = 0;
        g_InputMethod = 0x2;
        g_MovePointer = false;
        g_PauseFlags = 0;
        g_PauseWhen = 7;
        g_PointerVisible = 1;
        g_MagnifierZoom = 1.0f;
        g_MagGetFullscreenTransform = nullptr;
        g_ClickTypePopupShown = false;
        g_ControllerStickX = 0x7FFF;
        g_ControllerStickY = 0x7FFF;
        g_TargetElementRect = RECT{-500, -500, -400, -400};
        g_HeldMouseButtons = 0;
        g_UiFlags = 0;
        g_TrackerLost = 0;
        g_SmoothedPointerX = DBL_MAX;
        g_SmoothedPointerY = DBL_MAX;
        g_HeadCalibrationCentre[0] = g_HeadCalibrationCentre[1] = g_HeadCalibrationCentre[2] = 0;
    }
    void TearDown() override {
        g_PointerMoveCalls = saved_;
        g_TrackerLost = 1;
    }
    // One FreeTrack sample as the reader hands it over.
    void Sample(double yaw) { HeadAnglesToPointer(true, yaw, 0, 0, 15.0, 5.625, 0, 0, false); }
    PointerMoveCalls saved_ = {};
};

TEST_F(HandOverStepsTest, EachStepOfOneSample) {
    // Yaw 5 from the centre: 426.67 is less than half the screen away, so it
    // is smoothed with weight 27.5 (a head tracker at speed 0, order 3).
    const HandOverContext c = ReadHandOverContext();
    EXPECT_TRUE(c.absolute);
    EXPECT_FALSE(c.gazeModes);
    const PointD raw = HandOverRawPosition(c, static_cast<float>(TargetX(5) / kW), 0.5f);
    EXPECT_NEAR(raw.x, 426.667, 1e-3);
    EXPECT_NEAR(raw.y, 512, 1e-3);
    const PointD offset = ApplyPointerOffsets(c, raw);
    EXPECT_DOUBLE_EQ(offset.x, raw.x) << "no head or stick offset for a head tracker";
    const POINT reference = HandOverReference(c);
    EXPECT_EQ(reference.x, 640);
    const PointD smoothed = SmoothTowardsReference(c, offset, reference);
    EXPECT_NEAR(smoothed.x, (426.667 + 640 * 26.5) / 27.5, 1e-3);
    const PointD kept = KeepPointOnElement(c, smoothed, RECT{600, 400, 632, 600}, &offset);
    EXPECT_DOUBLE_EQ(kept.x, 631) << "just inside the element's right edge";
    EXPECT_EQ(DeliverPointerTarget(c, kept, reference), DELIVERY_DONE);
    EXPECT_EQ(g_Pointer.x, 631);
    EXPECT_EQ(DeliverPointerTarget(c, kept, g_Pointer), DELIVERY_UNCHANGED) << "the same target is sent once";
    EXPECT_EQ(g_Moves, 1);
}

TEST_F(HandOverStepsTest, HeldPosesConvergeWithinTheDeadZone) {
    // Each sample moves the pointer 1/27.5 of the way from where it is; the
    // pointer is a whole pixel, so it stops once that step rounds to nothing:
    // within 27.5 / 2 pixels of the target.
    const double deadZone = 27.5 / 2;
    struct Step {
        double yaw;
        long pointerAfter;   // after the first sample of the pose, worked out by hand
    };
    // 0 from the centre stays; 5: (426.67 + 640 * 26.5) / 27.5 = 632.24; -5
    // from ~440: (853.33 + 440 * 26.5) / 27.5 = 455.03; ...
    const Step steps[] = {{0, 640}, {5, 632}, {-5, 455}, {0, 0}, {10, 0}, {0, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "yaw " << step.yaw);
        const double target = TargetX(step.yaw);
        const POINT before = g_Pointer;
        Sample(step.yaw);
        if (step.pointerAfter) {
            EXPECT_EQ(g_Pointer.x, step.pointerAfter);
        }
        // Every sample brings the pointer nearer, never past the target.
        double distance = std::fabs(before.x - target);
        int samples = 1;
        for (; samples < 400; ++samples) {
            const int moves = g_Moves;
            Sample(step.yaw);
            const double now = std::fabs(g_Pointer.x - target);
            EXPECT_LE(now, distance);
            EXPECT_EQ((g_Pointer.x - target) * (before.x - target) >= 0, true) << "no overshoot";
            distance = now;
            if (g_Moves == moves) break;   // converged: nothing more is sent
        }
        EXPECT_LT(samples, 150) << "converges within 1.5 s of samples 10 ms apart";
        EXPECT_LE(std::fabs(g_Pointer.x - target), deadZone);
        EXPECT_EQ(g_Pointer.y, 512);
    }
}

TEST_F(HandOverStepsTest, AFarTurnJumpsAtOnce) {
    // +8 and -8 degrees put the targets 683 pixels apart: more than half the
    // screen's height, so each turn lands on its target with its first sample.
    g_Pointer = {static_cast<LONG>(std::lround(TargetX(-8))), 512};
    for (double yaw : {8.0, -8.0, 8.0, -8.0}) {
        SCOPED_TRACE(testing::Message() << "yaw " << yaw);
        const int moves = g_Moves;
        Sample(yaw);
        EXPECT_EQ(g_Moves, moves + 1);
        EXPECT_EQ(g_Pointer.x, std::lround(TargetX(yaw)));
    }
}

TEST_F(HandOverStepsTest, ASampleDroppedWhileTheLockIsBusyIsSentByTheNext) {
    g_Pointer = {1250, 512};
    Sample(8);
    ASSERT_EQ(g_Pointer.x, std::lround(TargetX(8)));
    // A click holds the injection lock: the turn's sample is dropped and the
    // target it would have sent is not marked as handled.
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    const HandOverContext c = ReadHandOverContext();
    EXPECT_EQ(DeliverPointerTarget(c, PointD{TargetX(-8), 512}, g_Pointer), DELIVERY_LOCK_BUSY);
    Sample(-8);
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    EXPECT_EQ(g_Pointer.x, std::lround(TargetX(8)));
    // The next sample of the same pose goes through.
    Sample(-8);
    EXPECT_EQ(g_Pointer.x, std::lround(TargetX(-8)));
}

TEST_F(HandOverStepsTest, ALostMoveIsSentAgainWhileThePoseIsHeld) {
    // The system may put the pointer back where it was read before a move
    // (seen under Wine while another process reads the pointer). The next
    // sample then computes the same target from the same pointer: it must be
    // sent again, or the pointer stays short of the target for as long as the
    // pose is held.
    Sample(5);
    ASSERT_EQ(g_Pointer.x, 632);
    g_Pointer = {640, 512};   // the move is undone
    const int moves = g_Moves;
    Sample(5);
    EXPECT_EQ(g_Moves, moves + 1);
    EXPECT_EQ(g_Pointer.x, 632);
    for (int i = 0; i < 200; ++i) Sample(5);
    EXPECT_LE(std::fabs(g_Pointer.x - TargetX(5)), 27.5 / 2);
}

TEST_F(HandOverStepsTest, AHeldPoseJustPastAnElementsEdgeIsReachedFromInside) {
    // The pointer leaves the element under it for a target just past one of
    // its edges. Each sample steps less than the two pixels of the edge's
    // band there, so a step that ends in the band must not be pulled back
    // inside: the pointer would stay at the edge for as long as the pose is
    // held, short of where the head points. Both head-steered sources: head
    // angles (FreeTrack) and the camera's head marker, which hands over a
    // screen point as a gaze tracker does.
    const RECT element = {100, 100, 700, 500};
    struct Row {
        const char* name;
        POINT start, aim;
    };
    const Row rows[] = {
        {"down", {400, 300}, {477, 553}},
        {"up", {400, 300}, {400, 60}},
        {"right", {600, 300}, {740, 300}},
        {"left", {300, 300}, {60, 300}},
        {"left, 20 px out", {300, 300}, {80, 300}},
    };
    for (const bool marker : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(marker ? "marker: " : "head angles: ") + row.name);
            SetUp();
            g_TrackerKind = marker ? TRACKER_CAMERA : TRACKER_FREETRACK;
            g_TargetElementRect = element;
            g_Pointer = row.start;
            const double yaw = (kW / 2.0 - row.aim.x) * 15.0 / (kW / 2.0);
            const double pitch = (kH / 2.0 - row.aim.y) * 5.625 / (kH / 2.0);
            for (int i = 0; i < 400; ++i) {
                if (marker)
                    GazeSampleToPointer(static_cast<float>(row.aim.x) / kW, static_cast<float>(row.aim.y) / kH, true,
                                        false);
                else
                    HeadAnglesToPointer(true, yaw, pitch, 0, 15.0, 5.625, 0, 0, false);
            }
            EXPECT_LE(std::abs(g_Pointer.x - row.aim.x), 27.5 / 2) << "pointer at " << g_Pointer.x << "," << g_Pointer.y;
            EXPECT_LE(std::abs(g_Pointer.y - row.aim.y), 27.5 / 2) << "pointer at " << g_Pointer.x << "," << g_Pointer.y;
        }
    }
}

}  // namespace
