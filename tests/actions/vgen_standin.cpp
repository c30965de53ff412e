// Stand-in for vGenInterface.dll: a bus (TQ_VGEN_BUS 0 = present) with four
// slots, TQ_VGEN_PLUGGED a bit per slot already plugged in by someone else.
// Built also without one required function (TQ_VGEN_WITHOUT_LED,
// TQ_VGEN_WITHOUT_PLUGGED), as an incomplete library would be.
#include "actions/standin_log.h"

namespace {
// Indexed by the slot number itself, so slots 1 to 4 use entries 1 to 4. An entry is true from a
// successful PlugIn until the UnPlug of that slot; slots taken by someone else are not recorded
// here.
bool g_Owned[5] = {};
// The range test must come first: it guards both the array index and the shift, which for slot 0
// would get a wrapped count. With TQ_VGEN_PLUGGED at 2, slot 2 gives (2 >> 1) & 1 = 1 and counts
// as plugged in, slot 1 gives 0.
bool Plugged(UINT slot) { return slot >= 1 && slot <= 4 && (g_Owned[slot] || (StandInValue("TQ_VGEN_PLUGGED", 0) >> (slot - 1)) & 1); }
}  // namespace

extern "C" {
__declspec(dllexport) DWORD WINAPI isVBusExist() { return StandInValue("TQ_VGEN_BUS", 0); }
#ifndef TQ_VGEN_WITHOUT_PLUGGED
__declspec(dllexport) DWORD WINAPI isControllerPluggedIn(UINT slot, PBOOL exist) {
    *exist = Plugged(slot);
    return 0;
}
#endif
// Looks at g_Owned alone, so a slot taken through TQ_VGEN_PLUGGED reads as plugged in but not
// owned.
__declspec(dllexport) DWORD WINAPI isControllerOwned(UINT slot, PBOOL owned) {
    *owned = slot >= 1 && slot <= 4 && g_Owned[slot];
    return 0;
}
__declspec(dllexport) DWORD WINAPI PlugIn(UINT slot) {
    // Logged before the check, so a refused attempt shows in the log too.
    StandInLog("vGen PlugIn %u", slot);
    // A second PlugIn of an owned slot is refused just like a slot of someone else.
    if (Plugged(slot)) return 1;
    g_Owned[slot] = true;
    return 0;
}
__declspec(dllexport) DWORD WINAPI UnPlug(UINT slot) {
    StandInLog("vGen UnPlug %u", slot);
    // Clears our own mark only: a slot set in TQ_VGEN_PLUGGED still reads as plugged in
    // afterwards, though the answer is 0.
    if (slot >= 1 && slot <= 4) g_Owned[slot] = false;
    return 0;
}
__declspec(dllexport) DWORD WINAPI ResetController(UINT slot) { StandInLog("vGen ResetController %u", slot); return 0; }
__declspec(dllexport) DWORD WINAPI SetButton(UINT slot, WORD buttons, BOOL press) {
    StandInLog("vGen SetButton %u 0x%X %d", slot, buttons, press);
    return 0;
}
__declspec(dllexport) DWORD WINAPI SetTriggerL(UINT slot, BYTE v) { StandInLog("vGen SetTriggerL %u %u", slot, v); return 0; }
__declspec(dllexport) DWORD WINAPI SetTriggerR(UINT slot, BYTE v) { StandInLog("vGen SetTriggerR %u %u", slot, v); return 0; }
__declspec(dllexport) DWORD WINAPI SetAxisLx(UINT slot, SHORT v) { StandInLog("vGen SetAxisLx %u %d", slot, v); return 0; }
__declspec(dllexport) DWORD WINAPI SetAxisLy(UINT slot, SHORT v) { StandInLog("vGen SetAxisLy %u %d", slot, v); return 0; }
__declspec(dllexport) DWORD WINAPI SetAxisRx(UINT slot, SHORT v) { StandInLog("vGen SetAxisRx %u %d", slot, v); return 0; }
__declspec(dllexport) DWORD WINAPI SetAxisRy(UINT slot, SHORT v) { StandInLog("vGen SetAxisRy %u %d", slot, v); return 0; }
__declspec(dllexport) DWORD WINAPI SetDpad(UINT slot, UCHAR v) { StandInLog("vGen SetDpad %u 0x%X", slot, v); return 0; }
#ifndef TQ_VGEN_WITHOUT_LED
__declspec(dllexport) DWORD WINAPI GetLedNumber(UINT, PBYTE led) { *led = 0; return 0; }
#endif
}
