// The steps of the sample hand-over, one function each, so that tests can
// follow a run of samples against a simulated pointer step by step.
#pragma once
#include "pointer/pointer.h"
#include <cstdint>

// What one sample reads from the process-wide state, read once at its start.
struct HandOverContext {
    int width;
    int height;
    int32_t kind;
    int32_t speed;                 // MOVE_SPEED, -5..5
    uint32_t moveMethod;
    uint32_t pause;
    bool pointerVisible;
    bool absolute;                 // the system pointer is moved absolutely
    bool tobiiHeadMoves;           // a Tobii tracker whose head pose moves the pointer
    double zoom;                   // the magnifier's full-screen zoom, 1 when none
    bool magnified;
    bool headOffset;               // the head shifts a Tobii gaze pointer slightly
    double headYaw;
    double headPitch;
    bool stickOffset;              // the controller's stick adds to the pointer
    double deflectX;               // -1..1
    double deflectY;
    bool mouseOnly;                // the mouse-only pause
    bool popup;                    // the click-type popup is shown
    bool gazeModes;                // the target goes to the gaze point
    bool lost;                     // no tracker delivers
};

struct PointD {
    double x;
    double y;
};

HandOverContext ReadHandOverContext();
// Pixels for a sample given as fractions of the screen (magnifier included).
PointD HandOverRawPosition(const HandOverContext& c, float x, float y);
// The head and controller-stick offsets.
PointD ApplyPointerOffsets(const HandOverContext& c, PointD point);
// Where the smoothing starts from: the gaze point or the system pointer.
POINT HandOverReference(const HandOverContext& c);
// The smoothed target between the reference and the point (absolute mode).
PointD SmoothTowardsReference(const HandOverContext& c, PointD point, POINT reference);
// Keeps a point near an edge of the element just inside it. A gaze point is
// held whatever its raw aim; for a head pose (aim given: the point before
// smoothing) only while the aim does not lie past that edge.
PointD KeepPointOnElement(const HandOverContext& c, PointD point, const RECT& element, const PointD* aim);

enum HandOverDelivery {
    DELIVERY_UNCHANGED,   // the same target as last time: nothing sent
    DELIVERY_LOCK_BUSY,   // the injection lock was held: the sample is dropped
    DELIVERY_DONE,
};
// Sends a new target; the reference tells where the pointer was found.
HandOverDelivery DeliverPointerTarget(const HandOverContext& c, PointD point, POINT reference);
// Relative mode: a drift from the foreground window's centre towards the gaze.
void MoveRelativeTowards(const HandOverContext& c, float x, float y);
