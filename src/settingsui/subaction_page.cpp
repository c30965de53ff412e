// The Subaction page's zoom steps of Windows Magnifier. Windows 8.1 and later
// take any step the program stores; older systems only the registry's own
// range, so the list offers what the running system accepts.
#include "settingsui/settingsui_internal.h"

int BuildZoomStepList(bool windows81, int current, int out[kZoomStepCapacity], int* selected) {
    int low = windows81 ? 5 : 25;
    int high = windows81 ? 1500 : 400;
    current = current < low ? low : current > high ? high : current;
    static const int kFirst[7] = {5, 10, 25, 50, 100, 150, 200};
    int count = 0, chosen = -1, previous = -1;
    int candidate = 0;
    for (int n = 0; n < 20; ++n) {
        candidate = n < 7 ? kFirst[n] : n == 7 ? (windows81 ? 300 : 400) : candidate + 100;
        if (candidate < low) continue;
        if (candidate > high) break;
        // A step of its own between two offered ones keeps its place in order.
        if (previous >= 0 && previous < current && current < candidate) {
            chosen = count;
            out[count++] = current;
        }
        if (candidate == current) chosen = count;
        out[count++] = candidate;
        previous = candidate;
    }
    if (selected) *selected = chosen;
    return count;
}
