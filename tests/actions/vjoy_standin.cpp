// Stand-in for vJoyInterface.dll: sixteen devices whose status the test sets
// (TQ_VJOY_STATUS, one digit per device: 0 own, 1 free, 2 busy, 3 missing),
// with buttons, axes X, Y, Z and RX, and TQ_VJOY_DISCPOV discrete hats.
#include "actions/standin_log.h"

typedef void(CALLBACK* RemovalCallback)(BOOL, BOOL, void*);

namespace {
RemovalCallback g_Callback = nullptr;
void (*g_OnReset)() = nullptr;
void (*g_OnSetBtn)(BOOL, UINT, UCHAR) = nullptr;
void* g_CallbackData = nullptr;
int g_Status[17] = {};
bool g_StatusRead = false;

int& Status(UINT device) {
    if (!g_StatusRead) {
        g_StatusRead = true;
        char text[32] = "1111111111111111";
        GetEnvironmentVariableA("TQ_VJOY_STATUS", text, sizeof(text));
        for (int d = 1; d <= 16; ++d) g_Status[d] = text[d - 1] >= '0' && text[d - 1] <= '4' ? text[d - 1] - '0' : 3;
    }
    static int none = 3;
    return device >= 1 && device <= 16 ? g_Status[device] : none;
}
}  // namespace

extern "C" {
__declspec(dllexport) BOOL WINAPI vJoyEnabled() { return StandInValue("TQ_VJOY_ENABLED", 1); }
__declspec(dllexport) void WINAPI RegisterRemovalCB(RemovalCallback callback, void* data) {
    StandInLog("vJoy RegisterRemovalCB %d", callback ? 1 : 0);
    g_Callback = callback;
    g_CallbackData = data;
}
#ifndef TQ_VJOY_WITHOUT_BUTTONS   // built once without it, as an incomplete library
__declspec(dllexport) int WINAPI GetVJDButtonNumber(UINT) { return 32; }
#endif
__declspec(dllexport) BOOL WINAPI GetVJDAxisExist(UINT, UINT axis) { return axis >= 0x30 && axis <= 0x33; }
__declspec(dllexport) int WINAPI GetVJDStatus(UINT device) { return Status(device); }
__declspec(dllexport) BOOL WINAPI AcquireVJD(UINT device) {
    StandInLog("vJoy AcquireVJD %u", device);
    if (Status(device) != 1) return FALSE;
    Status(device) = 0;
    return TRUE;
}
__declspec(dllexport) void WINAPI RelinquishVJD(UINT device) {
    StandInLog("vJoy RelinquishVJD %u", device);
    if (Status(device) == 0) Status(device) = 1;
}
__declspec(dllexport) BOOL WINAPI ResetVJD(UINT device) {
    StandInLog("vJoy ResetVJD %u", device);
    if (g_OnReset) g_OnReset();
    return TRUE;
}
__declspec(dllexport) BOOL WINAPI ResetButtons(UINT device) { StandInLog("vJoy ResetButtons %u", device); return TRUE; }
__declspec(dllexport) BOOL WINAPI ResetPovs(UINT device) { StandInLog("vJoy ResetPovs %u", device); return TRUE; }
__declspec(dllexport) BOOL WINAPI SetAxis(LONG value, UINT device, UINT axis) {
    StandInLog("vJoy SetAxis %ld %u 0x%X", value, device, axis);
    return TRUE;
}
__declspec(dllexport) BOOL WINAPI SetBtn(BOOL value, UINT device, UCHAR button) {
    StandInLog("vJoy SetBtn %d %u %u", value, device, button);
    if (g_OnSetBtn) g_OnSetBtn(value, device, button);
    return TRUE;
}
__declspec(dllexport) int WINAPI GetVJDDiscPovNumber(UINT) { return StandInValue("TQ_VJOY_DISCPOV", 0); }
__declspec(dllexport) int WINAPI GetVJDContPovNumber(UINT) { return StandInValue("TQ_VJOY_DISCPOV", 0) ? 0 : 4; }
__declspec(dllexport) BOOL WINAPI isVJDExists(UINT device) { return Status(device) != 3; }
__declspec(dllexport) BOOL WINAPI SetDiscPov(int value, UINT device, UCHAR pov) {
    StandInLog("vJoy SetDiscPov %d %u %u", value, device, pov);
    return TRUE;
}
__declspec(dllexport) BOOL WINAPI SetContPov(DWORD value, UINT device, UCHAR pov) {
    StandInLog("vJoy SetContPov %ld %u %u", static_cast<long>(value), device, pov);
    return TRUE;
}

// Test controls: what the driver does when a device goes away.
__declspec(dllexport) void StandInSetStatus(UINT device, int status) { Status(device) = status; }
// Lets the test look at the program's state while a device is being reset.
__declspec(dllexport) void StandInOnReset(void (*callback)()) { g_OnReset = callback; }
// Tells the test of every button change, on the thread that made it.
__declspec(dllexport) void StandInOnSetBtn(void (*callback)(BOOL, UINT, UCHAR)) { g_OnSetBtn = callback; }
__declspec(dllexport) void StandInFireRemoval(BOOL removed, BOOL first) {
    if (g_Callback) g_Callback(removed, first, g_CallbackData);
}
}
