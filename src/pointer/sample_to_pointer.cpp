// The hand-over from the tracker back-ends to the pointer: every sample of a
// gaze point or head pose is mapped, smoothed, kept on the element under the
// point and delivered as a pointer move, a gaze point or a relative drift.
// Runs on the back-ends' threads for every sample: no allocation, no file I/O,
// one lock at most.
#include "pointer/pointer.h"
#include "frame/process.h"
#include "frame/settings.h"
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

DWORD PixelToAbsolute(double pixel, int size) {
    if (size <= 1) return 0;
    int64_t p = RoundToInt(pixel);
    if (p < 0) p = 0;
    if (p > size - 1) p = size - 1;
    // The system maps an absolute coordinate to the pixel floor(a * size / 65536):
    // rounding up here lands on the pixel itself. Rounding to nearest would land
    // one pixel short for most pixels, and the smoothing, which starts each step
    // from where the pointer is, would then stall up to its weight in pixels
    // before the target.
    return static_cast<DWORD>((p * 65536 + size - 1) / size);
}

bool IsMouseOnlyPause() {
    uint32_t pause = g_PauseFlags;
    return (g_PauseWhen & 0x8000) && pause != 0 && (pause & ~0xBu) == 0 && !IsWindowsEyeControlOn();
}

void GazeSampleToPointer(float x, float y, bool movePointer, bool feedGazeTrace) {
    const int width = g_ScreenWidth;
    const int height = g_ScreenHeight;
    const double w = width;
    const double h = height;
    if (movePointer) {
        const int32_t kind = g_TrackerKind;
        const int32_t speed = g_MoveSpeed;
        const uint32_t moveMethod = g_MoveMethod;
        const uint32_t pause = g_PauseFlags;
        const bool pointerVisible = g_PointerVisible != 0;
        const bool absolute = pointerVisible || g_MovePointer;
        const bool tobiiHeadMoves = IsTobiiKind(kind) && (moveMethod & 0x1);
        const double zoom = g_MagnifierZoom;
        const bool magnified = zoom > 1.0 && g_MagGetFullscreenTransform != nullptr;

        // Raw position.
        double px, py;
        if (magnified) {
            double fx = x, fy = y;
            if (g_MagnifierFollowMouse) {
                fx = WidenForMagnifier(fx, zoom);
                fy = WidenForMagnifier(fy, zoom);
            }
            px = fx * w / zoom + g_MagnifierOffsetX;
            py = fy * h / zoom + g_MagnifierOffsetY;
        } else {
            px = static_cast<double>(x) * w;
            py = static_cast<double>(y) * h;
        }
        const double divisor = magnified ? zoom : 1.0;

        // Head and controller offsets.
        const bool headOffset = IsTobiiKind(kind) && (moveMethod & 0x2);
        const double headYaw = g_HeadYaw;
        const double headPitch = g_HeadPitch;
        if (headOffset) {
            if (headYaw > -180.0 && headYaw < 180.0) px -= (w / 10.0) * headYaw / 15.0 / divisor;
            if (headPitch > -180.0 && headPitch < 180.0) py -= (h / 10.0) * headPitch / 5.625 / divisor;
        }
        const uint16_t stickX = g_ControllerStickX;
        const uint16_t stickY = g_ControllerStickY;
        const bool stickOffset = (g_InputMethod & 0x4) && (moveMethod & 0x4) && !(stickX == 0x7FFF && stickY == 0x7FFF);
        const double deflectX = stickOffset ? StickDeflection(stickX) : 0.0;
        const double deflectY = stickOffset ? StickDeflection(stickY) : 0.0;
        if (stickOffset) {
            const double reach = (width > height ? w : h) / 10.0;
            px += reach * deflectX / divisor;
            py += reach * deflectY / divisor;
        }

        // Reference point.
        const bool mouseOnly = IsMouseOnlyPause();
        const bool popup = g_ClickTypePopupShown;
        const bool gazeModes = popup || (pause & 0x8) || !pointerVisible || mouseOnly;
        const bool lost = g_TrackerLost != 0;
        POINT reference = {0, 0};
        if (gazeModes && !lost) {
            reference.x = g_GazePointX;
            reference.y = g_GazePointY;
        } else {
            g_PointerMoveCalls.getCursorPos(&reference);
        }

        // Smoothing.
        if (absolute) {
            const double distX = std::fabs(reference.x - px);
            const double distY = std::fabs(reference.y - py);
            bool smooth = !(mouseOnly && IsEyeTrackerKind(kind) && !(moveMethod & 0x1));
            if (smooth) {
                const double half = (width < height ? w : h) / 2.0;
                if (distX >= half || distY >= half) {
                    const bool keepSmoothing = g_HeldMouseButtons != 0 || zoom > 1.0 ||
                                               ((g_UiFlags & 0x2) && g_MagnifierState == 13) ||
                                               ((IsHeadTrackerKind(kind) || IsFaceAppWithHeadPose(kind)) && speed < 0) ||
                                               IsWindowsEyeControlOn();
                    if (!keepSmoothing) smooth = false;
                }
            }
            if (smooth) {
                double order = tobiiHeadMoves ? speed + 5 : kind == TRACKER_TOBII_IS4 ? speed : speed + 3;
                if ((pause & 0x8) && !IsHeadTrackerKind(kind)) order += 2;
                if (speed > 0 && distX <= (speed + 1) / 2.0 && distY <= (speed + 1) / 2.0) order = speed - 5;
                const double weight = SmoothingWeight(order, kind, tobiiHeadMoves);
                if (weight > 1.0) {
                    px = (px + reference.x * (weight - 1.0)) / weight;
                    py = (py + reference.y * (weight - 1.0)) / weight;
                }
            }
        }

        // Keep the point just inside the element under it, so that a target's
        // edge does not flicker between it and its neighbour.
        RECT rect = g_TargetElementRect;
        if ((pause & 0x8) && !mouseOnly) rect = RECT{0, 0, width, height};
        const double margin = speed > 0 ? speed / 4.0 : 0.0;
        const double left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
        if (py >= top - 1 && py <= bottom + 1) {
            if (px >= left - 1 - margin && px < left + 1)
                px = left + 1;
            else if (px > right - 1 && px <= right + 1 + margin)
                px = right - 1;
        }
        if (px >= left - 1 && px <= right + 1) {
            if (py >= top - 1 - margin && py < top + 1)
                py = top + 1;
            else if (py > bottom - 1 && py <= bottom + 1 + margin)
                py = bottom - 1;
        }

        // Delivery, only for a new target.
        if (px != g_SmoothedPointerX || py != g_SmoothedPointerY) {
            // A click holds the lock across its 100 ms: the sample is dropped
            // rather than stalling the tracker's thread behind it.
            if (TryAcquireSRWLockExclusive(&g_InputInjectionMutex)) {
                bool moveAbsolute = false;
                if (gazeModes) {
                    if (!lost) {
                        const int32_t gazeX = RoundToInt(px);
                        const int32_t gazeY = RoundToInt(py);
                        g_GazePointX = gazeX;
                        g_GazePointY = gazeY;
                        if (pause & 0x8)
                            WriteServiceGazeRecord(gazeX, gazeY);
                        else if (!popup && !pointerVisible)
                            moveAbsolute = g_MovePointer;
                    }
                } else {
                    moveAbsolute = !lost;
                }
                if (moveAbsolute && !(g_MoveMethod & 0x8000) && width > 0 && height > 0) {
                    if (px == 0.0 && py == 0.0)
                        g_PointerMoveCalls.setCursorPos(0, 0);
                    else
                        g_PointerMoveCalls.mouseEvent(MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE,
                                                      PixelToAbsolute(px, width), PixelToAbsolute(py, height), 0,
                                                      0);
                }
                ReleaseSRWLockExclusive(&g_InputInjectionMutex);
                g_SmoothedPointerX = px;
                g_SmoothedPointerY = py;
            }
        }

        // Relative mode: the application hides the pointer and steers by its
        // own motion, so the pointer drifts from the centre of the foreground
        // window towards the gaze, faster the farther away.
        if (!absolute && width > 0 && height > 0) {
            const double relSpeed = tobiiHeadMoves ? speed + 4 : kind == TRACKER_TOBII_IS4 ? speed : speed + 2;
            const double gain = 20.0 + (relSpeed >= 0 ? 10.0 * relSpeed : 3.0 * relSpeed);
            double u = 0.0, v = 0.0;
            if (headOffset) {
                if (headYaw > -180.0 && headYaw < 180.0) u = -0.15 * headYaw / 15.0;
                if (headPitch > -180.0 && headPitch < 180.0) v = -0.15 * headPitch / 5.625;
            }
            if (stickOffset) {
                u += 0.15 * deflectX;
                v += 0.15 * deflectY;
            }
            double dx = (x + u - g_ForegroundCentreX / w) * gain;
            double dy = (y + v - g_ForegroundCentreY / h) * gain;
            if (width > height)
                dy *= h / w;
            else
                dx *= w / h;
            const int32_t moveX = RoundToInt(dx);
            const int32_t moveY = RoundToInt(dy);
            if ((moveX || moveY) && !popup && !(pause & 0x8) && !(g_MoveMethod & 0x8000) && !mouseOnly &&
                !g_TrackerLost)
                g_PointerMoveCalls.mouseEvent(MOUSEEVENTF_MOVE, static_cast<DWORD>(moveX), static_cast<DWORD>(moveY),
                                              0, 0);
        }
    }

    // Gaze Trace gets the raw point.
    GazeNativeAddGazePointFn addGazePoint = g_GazeNativeAddGazePoint;
    if (feedGazeTrace && g_GazeTraceShown && addGazePoint && (g_PauseFlags & ~0x4u) == 0 && !g_TrackerLost)
        addGazePoint(RoundToInt(static_cast<double>(x) * w), RoundToInt(static_cast<double>(y) * h));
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
        if (width >= 1 && height >= 1) GazeSampleToPointer(x / width, y / height, true, feedGazeTrace);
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
