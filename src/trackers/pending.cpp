// Minimal forms of the tracker services that are not built yet: no tracking
// status window and no facial-expression actions.
#include "trackers/trackers.h"
#include "frame/process.h"
#include "pointer/pointer.h"
#include "frame/settings.h"


// The tracking status window comes with its own work: never shown until then.
HWND g_TrackingStatusWindow = nullptr;


int ReadEyeToUse() {
    if (!g_SettingsPath[0]) return 0;
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"EYE_TO_USE", 0, g_SettingsPath));
    return value >= 0 && value <= 3 ? value : 0;
}

GestureAction g_FacialActions[2] = {{-2, {}, {}, 0, 0, 0, 0, 0, {}}, {-2, {}, {}, 0, 0, 0, 0, 0, {}}};
void SaveFacialExpressionSettings(const wchar_t*) {}



