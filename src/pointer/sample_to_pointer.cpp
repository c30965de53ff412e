// The hand-over from the tracker back-ends to the pointer: every sample of a
// gaze point or head pose is mapped, smoothed, kept on the element under the
// point and delivered as a pointer move, a gaze point or a relative drift.
// Runs on the back-ends' threads for every sample: no allocation, no file I/O,
// one lock at most.
#include "pointer/handover_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "trackers/trackers.h"
#include <cfloat>
#include <cmath>

int g_ScreenLeft = 0;
int g_ScreenTop = 0;
volatile int32_t g_GazePointX = 0;
volatile int32_t g_GazePointY = 0;
volatile double g_SmoothedPointerX = DBL_MAX;
volatile double g_SmoothedPointerY = DBL_MAX;
volatile double g_HeadPitch = DBL_MAX;
volatile double g_HeadYaw = DBL_MAX;
volatile double g_HeadRoll = DBL_MAX;

PointerMoveCalls g_PointerMoveCalls = {SetCursorPos, mouse_event, GetCursorPos};

namespace {

constexpr double kPi = 3.14159265358979323846;

// Rounds half away from zero into the int range.
int32_t RoundToInt(double value) {
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::lround(value));
}

// With the magnifier following the mouse, the view only pans when the pointer
// reaches its edge: widening the outer tenth lets the gaze push it there.
double WidenForMagnifier(double f, double zoom) {
    if (f < 0.1) return f - 0.1 * zoom * (0.5 - f);
    if (f > 0.9) return f + 0.1 * zoom * (f - 0.5);
    return f;
}

// Deflection of one stick axis, -1..1; both 0x7FFF and 0x8000 count as centre.
double StickDeflection(uint16_t value) {
    if (value > 0x7FFF) return (value - 0x8000) / 32767.0;
    return -(0x7FFF - value) / 32767.0;
}

// Smoothing weight for the order o (higher order: lighter smoothing).
double SmoothingWeight(double order, int32_t kind, bool tobiiHeadMoves) {
    if (order >= 4 && (IsHeadTrackerKind(kind) || IsOpenSeeFaceKind(kind) || IsFaceAppWithHeadPose(kind)))
        return 20.0 - (order - 4.0) / 2.0;
    if (order <= 6) return 50.0 - 7.5 * order;
    if (tobiiHeadMoves) return 5.0 - (order - 6.0) / 5.0;
    return 5.0 - (order - 6.0);
}

}  // namespace

namespace {

// The system maps an absolute coordinate to the pixel floor(a * size / 65536):
// rounding up here lands on the pixel itself. Rounding to nearest would land
// one pixel short for most pixels, and the smoothing, which starts each step
// from where the pointer is, would then stall up to its weight in pixels
// before the target. Pixels left of or above the primary screen round up too.
int64_t AbsoluteOfPixel(int64_t pixel, int size) {
    const int64_t scaled = pixel * 65536;   // divided by size, rounded up
    return scaled >= 0 ? (scaled + size - 1) / size : -((-scaled) / size);
}

}  // namespace

DWORD PixelToAbsolute(double pixel, int size) {
    if (size <= 1) return 0;
    int64_t p = RoundToInt(pixel);
    if (p < 0) p = 0;
    if (p > size - 1) p = size - 1;
    return static_cast<DWORD>(AbsoluteOfPixel(p, size));
}

void PointToInjectionCoordinates(POINT point, int* x, int* y) {
    // The click primitives give absolute coordinates in the primary screen's
    // units (the system's meaning without the virtual-desk flag). A point on
    // another monitor lies outside 0..65535 and is given as such: clamped, the
    // press would land on the primary's edge, over another window.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    *x = width > 1 ? static_cast<int>(AbsoluteOfPixel(point.x, width)) : 0;
    *y = height > 1 ? static_cast<int>(AbsoluteOfPixel(point.y, height)) : 0;
}

bool IsMouseOnlyPause() {
    uint32_t pause = g_PauseFlags;
    return (g_PauseWhen & 0x8000) && pause != 0 && (pause & ~0xBu) == 0 && !IsWindowsEyeControlOn();
}

HandOverContext ReadHandOverContext() {
    HandOverContext c = {};
    c.width = g_ScreenWidth;
    c.height = g_ScreenHeight;
    c.kind = g_TrackerKind;
    c.speed = g_MoveSpeed;
    c.moveMethod = g_MoveMethod;
    c.pause = g_PauseFlags;
    c.pointerVisible = g_PointerVisible != 0;
    c.absolute = c.pointerVisible || g_MovePointer;
    c.tobiiHeadMoves = IsTobiiKind(c.kind) && (c.moveMethod & 0x1);
    c.zoom = g_MagnifierZoom;
    c.magnified = c.zoom > 1.0 && g_MagGetFullscreenTransform != nullptr;
    c.headOffset = IsTobiiKind(c.kind) && (c.moveMethod & 0x2);
    c.headYaw = g_HeadYaw;
    c.headPitch = g_HeadPitch;
    const uint16_t stickX = g_ControllerStickX;
    const uint16_t stickY = g_ControllerStickY;
    c.stickOffset = (g_InputMethod & 0x4) && (c.moveMethod & 0x4) && !(stickX == 0x7FFF && stickY == 0x7FFF);
    c.deflectX = c.stickOffset ? StickDeflection(stickX) : 0.0;
    c.deflectY = c.stickOffset ? StickDeflection(stickY) : 0.0;
    c.mouseOnly = IsMouseOnlyPause();
    c.popup = g_ClickTypePopupShown;
    c.gazeModes = c.popup || (c.pause & 0x8) || !c.pointerVisible || c.mouseOnly;
    c.lost = g_TrackerLost != 0;
    return c;
}

PointD HandOverRawPosition(const HandOverContext& c, float x, float y) {
    if (c.magnified) {
        double fx = x, fy = y;
        if (g_MagnifierFollowMouse) {
            fx = WidenForMagnifier(fx, c.zoom);
            fy = WidenForMagnifier(fy, c.zoom);
        }
        return PointD{fx * c.width / c.zoom + g_MagnifierOffsetX, fy * c.height / c.zoom + g_MagnifierOffsetY};
    }
    return PointD{static_cast<double>(x) * c.width, static_cast<double>(y) * c.height};
}

PointD ApplyPointerOffsets(const HandOverContext& c, PointD point) {
    const double w = c.width, h = c.height;
    const double divisor = c.magnified ? c.zoom : 1.0;
    if (c.headOffset) {
        if (c.headYaw > -180.0 && c.headYaw < 180.0) point.x -= (w / 10.0) * c.headYaw / 15.0 / divisor;
        if (c.headPitch > -180.0 && c.headPitch < 180.0) point.y -= (h / 10.0) * c.headPitch / 5.625 / divisor;
    }
    if (c.stickOffset) {
        const double reach = (c.width > c.height ? w : h) / 10.0;
        point.x += reach * c.deflectX / divisor;
        point.y += reach * c.deflectY / divisor;
    }
    return point;
}

POINT HandOverReference(const HandOverContext& c) {
    POINT reference = {0, 0};
    if (c.gazeModes && !c.lost) {
        reference.x = g_GazePointX;
        reference.y = g_GazePointY;
    } else {
        g_PointerMoveCalls.getCursorPos(&reference);
    }
    return reference;
}

PointD SmoothTowardsReference(const HandOverContext& c, PointD point, POINT reference) {
    if (!c.absolute) return point;
    if (c.mouseOnly && IsEyeTrackerKind(c.kind) && !(c.moveMethod & 0x1)) return point;
    const double distX = std::fabs(reference.x - point.x);
    const double distY = std::fabs(reference.y - point.y);
    const double half = (c.width < c.height ? c.width : c.height) / 2.0;
    if (distX >= half || distY >= half) {
        // A far target is taken at once, except where a jump would lose the
        // user's place: a drag, a zoomed view, a slow head pointer, eye control.
        const bool keepSmoothing = g_HeldMouseButtons != 0 || c.zoom > 1.0 ||
                                   ((g_UiFlags & 0x2) && g_MagnifierState == 13) ||
                                   ((IsHeadTrackerKind(c.kind) || IsFaceAppWithHeadPose(c.kind)) && c.speed < 0) ||
                                   IsWindowsEyeControlOn();
        if (!keepSmoothing) return point;
    }
    const int32_t s = c.speed;
    double order = c.tobiiHeadMoves ? s + 5 : c.kind == TRACKER_TOBII_IS4 ? s : s + 3;
    if ((c.pause & 0x8) && !IsHeadTrackerKind(c.kind)) order += 2;
    if (s > 0 && distX <= (s + 1) / 2.0 && distY <= (s + 1) / 2.0) order = s - 5;
    const double weight = SmoothingWeight(order, c.kind, c.tobiiHeadMoves);
    if (weight > 1.0) {
        point.x = (point.x + reference.x * (weight - 1.0)) / weight;
        point.y = (point.y + reference.y * (weight - 1.0)) / weight;
    }
    return point;
}

PointD KeepPointOnElement(const HandOverContext& c, PointD point, const RECT& element, const PointD* aim) {
    RECT rect = element;
    if ((c.pause & 0x8) && !c.mouseOnly) rect = RECT{0, 0, c.width, c.height};
    const double margin = c.speed > 0 ? c.speed / 4.0 : 0.0;
    const double left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    // Gaze is noisy: a smoothed point in an edge's band stays on the element
    // however far out the raw sample lay, so the dwell goes on. A held head
    // pose is not noise: where it aims past the edge's band, the smoothed
    // step towards it is smaller than the band for the last stretch (about
    // twice the smoothing weight in pixels), and pulled back inside each time
    // the pointer would stay at the edge, short of where the head points.
    const bool leftHolds = !aim || aim->x >= left - 1 - margin;
    const bool rightHolds = !aim || aim->x <= right + 1 + margin;
    const bool topHolds = !aim || aim->y >= top - 1 - margin;
    const bool bottomHolds = !aim || aim->y <= bottom + 1 + margin;
    if (point.y >= top - 1 && point.y <= bottom + 1) {
        if (point.x >= left - 1 - margin && point.x < left + 1) {
            if (leftHolds) point.x = left + 1;
        } else if (point.x > right - 1 && point.x <= right + 1 + margin && rightHolds) {
            point.x = right - 1;
        }
    }
    if (point.x >= left - 1 && point.x <= right + 1) {
        if (point.y >= top - 1 - margin && point.y < top + 1) {
            if (topHolds) point.y = top + 1;
        } else if (point.y > bottom - 1 && point.y <= bottom + 1 + margin && bottomHolds) {
            point.y = bottom - 1;
        }
    }
    return point;
}

namespace {

// The pixel an absolute move to the point lands on.
int32_t LandingPixel(double pixel, int size) {
    int32_t p = RoundToInt(pixel);
    if (p > size - 1) p = size - 1;
    return p < 0 ? 0 : p;
}

}  // namespace

HandOverDelivery DeliverPointerTarget(const HandOverContext& c, PointD point, POINT reference) {
    if (point.x == g_SmoothedPointerX && point.y == g_SmoothedPointerY) {
        // The same target again is not sent again, unless the system pointer
        // is not where the last move put it: a move can be lost (the system
        // may set the pointer back to a position it had read before the
        // move), and while the pose is held the smoothing would then compute
        // the same target from the same pointer for ever, leaving the pointer
        // short of where the head points.
        const bool pointerMoves = !c.gazeModes && !c.lost && c.width > 0 && c.height > 0;
        if (!pointerMoves || (reference.x == LandingPixel(point.x, c.width) &&
                              reference.y == LandingPixel(point.y, c.height)))
            return DELIVERY_UNCHANGED;
    }
    // A click holds the lock across its 100 ms: the sample is dropped rather
    // than stalling the tracker's thread behind it.
    if (!TryAcquireSRWLockExclusive(&g_InputInjectionMutex)) return DELIVERY_LOCK_BUSY;
    bool moveAbsolute = false;
    if (c.gazeModes) {
        if (!c.lost) {
            const int32_t gazeX = RoundToInt(point.x);
            const int32_t gazeY = RoundToInt(point.y);
            g_GazePointX = gazeX;
            g_GazePointY = gazeY;
            if (c.pause & 0x8)
                WriteServiceGazeRecord(gazeX, gazeY);
            else if (!c.popup && !c.pointerVisible)
                moveAbsolute = g_MovePointer;
        }
    } else {
        moveAbsolute = !c.lost;
    }
    if (moveAbsolute && !g_PointerMovesHeld && c.width > 0 && c.height > 0) {
        // Noted before the move: its report may reach raw input before the
        // call returns. Outside the gaze modes the reference is where the
        // pointer stands.
        POINT from = reference;
        if (c.gazeModes) g_PointerMoveCalls.getCursorPos(&from);
        const ULONG_PTR signature =
            NoteOwnPointerMove(from, POINT{LandingPixel(point.x, c.width), LandingPixel(point.y, c.height)});
        if (point.x == 0.0 && point.y == 0.0)
            g_PointerMoveCalls.setCursorPos(0, 0);
        else
            g_PointerMoveCalls.mouseEvent(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE, PixelToAbsolute(point.x, c.width),
                                          PixelToAbsolute(point.y, c.height), 0, signature);
    }
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    g_SmoothedPointerX = point.x;
    g_SmoothedPointerY = point.y;
    return DELIVERY_DONE;
}

void MoveRelativeTowards(const HandOverContext& c, float x, float y) {
    if (c.absolute || c.width <= 0 || c.height <= 0) return;
    const double w = c.width, h = c.height;
    const int32_t s = c.speed;
    const double relSpeed = c.tobiiHeadMoves ? s + 4 : c.kind == TRACKER_TOBII_IS4 ? s : s + 2;
    const double gain = 20.0 + (relSpeed >= 0 ? 10.0 * relSpeed : 3.0 * relSpeed);
    double u = 0.0, v = 0.0;
    if (c.headOffset) {
        if (c.headYaw > -180.0 && c.headYaw < 180.0) u = -0.15 * c.headYaw / 15.0;
        if (c.headPitch > -180.0 && c.headPitch < 180.0) v = -0.15 * c.headPitch / 5.625;
    }
    if (c.stickOffset) {
        u += 0.15 * c.deflectX;
        v += 0.15 * c.deflectY;
    }
    double dx = (x + u - g_ForegroundCentreX / w) * gain;
    double dy = (y + v - g_ForegroundCentreY / h) * gain;
    if (c.width > c.height)
        dy *= h / w;
    else
        dx *= w / h;
    const int32_t moveX = RoundToInt(dx);
    const int32_t moveY = RoundToInt(dy);
    if ((moveX || moveY) && !c.popup && !(c.pause & 0x8) && !g_PointerMovesHeld && !c.mouseOnly &&
        !g_TrackerLost)
        MovePointerRelative(moveX, moveY);
}

void MovePointerRelative(int dx, int dy) {
    // Where it lands is noted before (exact without pointer acceleration)
    // and after the move (the system's answer when acceleration applies).
    POINT at = {};
    g_PointerMoveCalls.getCursorPos(&at);
    const ULONG_PTR signature = NoteOwnPointerMove(at, POINT{at.x + dx, at.y + dy});
    g_PointerMoveCalls.mouseEvent(MOUSEEVENTF_MOVE, static_cast<DWORD>(dx), static_cast<DWORD>(dy), 0, signature);
    if (g_PointerMoveCalls.getCursorPos(&at)) NoteOwnPointerPosition(at);
}

void TakeThreadDriverEvents() {
    // Under Wine the X server reports every move a thread injects on that
    // thread's own display connection, and the driver takes the reports only
    // when the thread looks at its queue: a tracker's worker, which never
    // does, kept about 200 bytes a move, some 10 MB a minute while the head
    // moved. Asking for the queue's state takes them without dispatching a
    // message to any window of the thread; on Windows it only costs the call.
    static thread_local ULONGLONG lastTaken = 0;
    const ULONGLONG now = GetTickCount64();
    if (now - lastTaken < 100) return;
    lastTaken = now;
    GetQueueStatus(QS_ALLINPUT);
}

namespace {

// The hand-over of a gaze sample, or of a head pose turned into a point.
void SampleToPointer(float x, float y, bool movePointer, bool feedGazeTrace, bool headPose) {
    if (movePointer) {
        const HandOverContext c = ReadHandOverContext();
        const PointD aim = ApplyPointerOffsets(c, HandOverRawPosition(c, x, y));
        const POINT reference = HandOverReference(c);
        PointD point = SmoothTowardsReference(c, aim, reference);
        // The camera's head marker arrives as a screen point, like gaze, but
        // the head steers it: its aim decides the edge hold as a head pose's does.
        const bool headSteered = headPose || IsHeadTrackerKind(c.kind);
        point = KeepPointOnElement(c, point, g_TargetElementRect, headSteered ? &aim : nullptr);
        DeliverPointerTarget(c, point, reference);
        MoveRelativeTowards(c, x, y);
        TakeThreadDriverEvents();
    }

    // Gaze Trace gets the raw point.
    GazeNativeAddGazePointFn addGazePoint = g_GazeNativeAddGazePoint;
    if (feedGazeTrace && g_GazeTraceShown && addGazePoint && (g_PauseFlags & ~0x4u) == 0 && !g_TrackerLost)
        addGazePoint(RoundToInt(static_cast<double>(x) * g_ScreenWidth),
                     RoundToInt(static_cast<double>(y) * g_ScreenHeight));
}

}  // namespace

void GazeSampleToPointer(float x, float y, bool movePointer, bool feedGazeTrace) {
    SampleToPointer(x, y, movePointer, feedGazeTrace, false);
}

void HeadAnglesToPointer(bool valid, double yaw, double pitch, double roll, double rangeX, double rangeY,
                         double offsetX, double offsetY, bool feedGazeTrace) {
    if (rangeX <= 0 || rangeY <= 0) return;
    const int32_t kind = g_TrackerKind;
    const uint32_t moveMethod = g_MoveMethod;
    bool accepted = false;
    if (valid) {
        if (g_PauseFlags & 0x4) {
            // A head calibration runs: it reads the raw angles.
            g_HeadPitch = pitch;
            g_HeadYaw = yaw;
            g_HeadRoll = roll;
        } else {
            pitch -= g_HeadCalibrationCentre[0];
            roll -= g_HeadCalibrationCentre[1];
            yaw -= g_HeadCalibrationCentre[2];
        }
        accepted = yaw >= -100 && yaw <= 100 && pitch >= -100 && pitch <= 200 && roll >= -100 && roll <= 100;
    }
    if (accepted) {
        if (IsTobiiKind(kind) && !(moveMethod & 0x1)) {
            // The head only corrects the gaze pointer.
            if (moveMethod & 0x2) {
                g_HeadPitch = pitch;
                g_HeadYaw = yaw;
                g_HeadRoll = roll;
            }
            return;
        }
        const int width = g_ScreenWidth;
        const int height = g_ScreenHeight;
        const float halfW = width / 2.0f;
        const float halfH = height / 2.0f;
        float x = halfW - static_cast<float>(yaw + offsetX) * halfW / static_cast<float>(rangeX);
        float y = halfH - static_cast<float>(pitch + offsetY) * halfH / static_cast<float>(rangeY);
        RECT popup;
        if (g_ClickTypePopupShown && GetClickTypePopupBounds(&popup)) {
            x = x < popup.left ? popup.left : x > popup.right ? popup.right : x;
            y = y < popup.top ? popup.top : y > popup.bottom ? popup.bottom : y;
        } else if (g_PauseFlags & 0x8) {
            // Windows eye control may take the point off screen by less than 100 pixels.
            if (x <= -100) x = -99;
            if (x >= width + 99) x = static_cast<float>(width + 98);
            if (y <= -100) y = -99;
            if (y >= height + 99) y = static_cast<float>(height + 98);
        }
        if (width >= 1 && height >= 1) SampleToPointer(x / width, y / height, true, feedGazeTrace, true);
        return;
    }
    if (IsTobiiKind(kind) && !(moveMethod & 0x1)) return;
    if (IsHeadTrackerKind(kind)) g_TrackingValid = 0;
    g_SmoothedPointerX = DBL_MAX;
    g_SmoothedPointerY = DBL_MAX;
}

namespace {

struct GestureAxis {
    uint32_t positiveBit;
    uint32_t negativeBit;
    double positiveThreshold;
    double latched;
};

// One axis of the gesture latch; true when the axis is active.
bool UpdateGestureAxis(const GestureAxis& axis, uint32_t inputMethod, bool valid, double angle,
                       volatile double* stored) {
    const bool positiveOn = (inputMethod & axis.positiveBit) != 0;
    const bool negativeOn = (inputMethod & axis.negativeBit) != 0;
    auto positive = [&](double value) { return positiveOn && value >= axis.positiveThreshold; };
    auto negative = [&](double value) { return negativeOn && value <= -10.0; };
    if (!valid) {
        *stored = DBL_MAX;
        return false;
    }
    const double previous = *stored;
    if (previous == DBL_MAX) {
        *stored = angle;
        return false;
    }
    if ((positive(angle) && positive(previous)) || (negative(angle) && negative(previous))) return true;
    const double mean = (angle + previous) / 2.0;
    if (negative(mean) && !negative(previous)) {
        *stored = -axis.latched;
        return true;
    }
    if (positive(mean) && !positive(previous)) {
        *stored = axis.latched;
        return true;
    }
    *stored = mean;
    return positive(mean) || negative(mean);
}

}  // namespace

bool DetectHeadGestures(bool pitchValid, bool yawValid, bool rollValid, float pitch, float yaw, float roll) {
    static const GestureAxis kPitch = {0x8, 0x10, 5.0, 180.0};
    static const GestureAxis kYaw = {0x20, 0x40, 10.0, 360.0};
    static const GestureAxis kRoll = {0x80, 0x100, 10.0, 180.0};
    const uint32_t inputMethod = g_InputMethod;
    bool active = false;
    if (inputMethod & (kPitch.positiveBit | kPitch.negativeBit))
        active |= UpdateGestureAxis(kPitch, inputMethod, pitchValid,
                                    pitch * 180.0 / kPi - g_HeadCalibrationCentre[0], &g_HeadPitch);
    if (inputMethod & (kYaw.positiveBit | kYaw.negativeBit))
        active |= UpdateGestureAxis(kYaw, inputMethod, yawValid, yaw * 180.0 / kPi - g_HeadCalibrationCentre[2],
                                    &g_HeadYaw);
    if (inputMethod & (kRoll.positiveBit | kRoll.negativeBit))
        active |= UpdateGestureAxis(kRoll, inputMethod, rollValid, roll * 180.0 / kPi - g_HeadCalibrationCentre[1],
                                    &g_HeadRoll);
    return active;
}

bool RefreshScreenMetrics() {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    const bool changed = g_ScreenLeft != 0 || g_ScreenTop != 0 || width != g_ScreenWidth || height != g_ScreenHeight;
    g_ScreenLeft = 0;
    g_ScreenTop = 0;
    g_ScreenWidth = width;
    g_ScreenHeight = height;
    GazeNativeSetScreenBoundsFn setBounds = g_GazeNativeSetScreenBounds;
    if (changed && g_GazeTraceShown && setBounds) setBounds(g_ScreenLeft, g_ScreenTop, width, height);
    return changed;
}
