// Facial-expression actions: the key or controller action of the mouth
// (record 0) and of the eyebrows (record 1), with the hold rules of the
// eye-close actions.
#include "pointer/triggers_internal.h"
#include "trackers/trackers.h"

bool ApplyExpressionAction(int record) {
    if (record != 0 && record != 1) return false;
    return PressGestureAction(&g_FacialActions[record], TIMER_KIND_EXPRESSION, record) != 0;
}

bool ReleaseExpressionActions(int record, bool onlyReleaseWhenOpen) {
    if (record < -1 || record > 1) return false;
    int result = 0;
    for (int i = record == -1 ? 0 : record; i <= (record == -1 ? 1 : record); ++i) {
        int r = ReleaseGestureAction(&g_FacialActions[i], TIMER_KIND_EXPRESSION, i, onlyReleaseWhenOpen);
        if (r >= 0) result = r;
    }
    return result != 0;
}

int GetExpressionActionType(int record) {
    if (record != 0 && record != 1) return -1;
    return g_FacialActions[record].type;
}
