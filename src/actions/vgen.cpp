// The virtual Xbox 360 pad through vGen (vGenInterface.dll beside vJoy's
// library), used when the ViGEm bus is not usable.
#include "actions/actions.h"
#include "frame/look/ui.h"
#include <cwchar>

namespace {

// Drives one virtual pad through functions bound at run time, where a return of 0 counts as
// success. LoadVXbox fills the function table, PlugInVXbox claims one of the slots 1 to 4, and
// SendVXboxOutput then writes presses and releases to that slot, claiming one first if none is
// held. They share g_VXboxSlot, where 0 means no pad, and g_KeptButtons, the buttons still held
// down. UnloadVXbox gives the pad back and can also free the library.
struct VXboxApi {
    DWORD(WINAPI* isVBusExist)();
    DWORD(WINAPI* isControllerPluggedIn)(UINT, PBOOL);
    DWORD(WINAPI* isControllerOwned)(UINT, PBOOL);
    DWORD(WINAPI* PlugIn)(UINT);
    DWORD(WINAPI* UnPlug)(UINT);
    DWORD(WINAPI* ResetController)(UINT);
    DWORD(WINAPI* SetButton)(UINT, WORD, BOOL);
    DWORD(WINAPI* SetTriggerL)(UINT, BYTE);
    DWORD(WINAPI* SetTriggerR)(UINT, BYTE);
    DWORD(WINAPI* SetAxisLx)(UINT, SHORT);
    DWORD(WINAPI* SetAxisLy)(UINT, SHORT);
    DWORD(WINAPI* SetAxisRx)(UINT, SHORT);
    DWORD(WINAPI* SetAxisRy)(UINT, SHORT);
    DWORD(WINAPI* SetDpad)(UINT, UCHAR);
    DWORD(WINAPI* GetLedNumber)(UINT, PBYTE);
    // optional
    DWORD(WINAPI* GetVibration)(UINT, void*);
};
VXboxApi g_VXboxApi = {};
// Buttons of earlier presses that were sent and not yet released; the next press sends them again
// with its own.
WORD g_KeptButtons = 0;
int g_VXboxSlot = 0;

bool BindVXbox(HMODULE module) {
    VXboxApi& a = g_VXboxApi;
    BindProc(module, a.isVBusExist, "isVBusExist");
    BindProc(module, a.isControllerPluggedIn, "isControllerPluggedIn");
    BindProc(module, a.isControllerOwned, "isControllerOwned");
    BindProc(module, a.PlugIn, "PlugIn");
    BindProc(module, a.UnPlug, "UnPlug");
    BindProc(module, a.ResetController, "ResetController");
    BindProc(module, a.SetButton, "SetButton");
    BindProc(module, a.SetTriggerL, "SetTriggerL");
    BindProc(module, a.SetTriggerR, "SetTriggerR");
    BindProc(module, a.SetAxisLx, "SetAxisLx");
    BindProc(module, a.SetAxisLy, "SetAxisLy");
    BindProc(module, a.SetAxisRx, "SetAxisRx");
    BindProc(module, a.SetAxisRy, "SetAxisRy");
    BindProc(module, a.SetDpad, "SetDpad");
    BindProc(module, a.GetLedNumber, "GetLedNumber");
    BindProc(module, a.GetVibration, "GetVibration");
    // GetVibration is left out of the test: without it only GetVXboxVibration is affected, and it
    // answers 0.
    return a.isVBusExist && a.isControllerPluggedIn && a.isControllerOwned && a.PlugIn && a.UnPlug &&
           a.ResetController && a.SetButton && a.SetTriggerL && a.SetTriggerR && a.SetAxisLx && a.SetAxisLy &&
           a.SetAxisRx && a.SetAxisRy && a.SetDpad && a.GetLedNumber;
}

// g_VirtualX360Slot is shared with the ViGEm back-end, so a 0 clears it only if it still equals
// this back-end's old slot. With 2 set by ViGEm and no slot here, SetSlot(0) leaves the 2. The
// comparison must come before g_VXboxSlot is overwritten.
void SetSlot(int slot) {
    if (g_VirtualX360Slot == g_VXboxSlot || slot) g_VirtualX360Slot = slot;
    g_VXboxSlot = slot;
}

bool Owned(UINT slot) {
    BOOL owned = FALSE;
    return g_VXboxApi.isControllerOwned && g_VXboxApi.isControllerOwned(slot, &owned) == 0 && owned == TRUE;
}

// Does not test the binding: callers must have a fully bound library or have tested the pointer. A
// failed query counts as not plugged in.
bool PluggedIn(UINT slot) {
    BOOL plugged = FALSE;
    return g_VXboxApi.isControllerPluggedIn(slot, &plugged) == 0 && plugged == TRUE;
}

bool BusExists() { return g_VXboxApi.isVBusExist && g_VXboxApi.isVBusExist() == 0; }

}  // namespace

HMODULE g_VXboxModule = nullptr;

bool LoadVXbox(bool plugIn) {
    // With the library already loaded, a call without plugIn answers false, so callers look at
    // g_VXboxModule first.
    if (g_VXboxModule) return plugIn ? PlugInVXbox() : false;
    wchar_t path[MAX_PATH];
    if (!FindVJoyInterfacePath(path)) return false;
    wchar_t* slash = wcsrchr(path, L'\\');
    // The folder with its backslash plus the 17 characters of the name must stay below MAX_PATH,
    // to leave room for the terminator: 242 + 17 = 259 fits, 243 + 17 = 260 does not.
    if (!slash || (slash - path) + 1 + wcslen(L"vGenInterface.dll") >= MAX_PATH) return false;
    wcscpy(slash + 1, L"vGenInterface.dll");
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return false;
    g_VXboxModule = LoadOutsideLibraryAt(path, nullptr);
    if (!g_VXboxModule) return false;
    if (!BindVXbox(g_VXboxModule)) {
        // A library without every required function leaves vGen off: it is
        // not kept, so that no later call plugs a pad in or calls a missing
        // function through the partial bindings.
        UnloadVXbox(true);
        return false;
    }
    // The result tells that the library is loaded, not that a slot was claimed; SendVXboxOutput
    // tries again while the slot is 0.
    if (plugIn) PlugInVXbox();
    else SetSlot(0);
    return true;
}

bool UnloadVXbox(bool freeLibrary) {
    const VXboxApi& a = g_VXboxApi;
    // Only a pad this process still owns is reset and unplugged.
    if (g_VXboxModule && g_VXboxSlot >= 1 && g_VXboxSlot <= 4 && Owned(g_VXboxSlot)) {
        a.ResetController(g_VXboxSlot);
        a.UnPlug(g_VXboxSlot);
        Sleep(100);
    }
    SetSlot(0);
    g_KeptButtons = 0;
    if (freeLibrary && g_VXboxModule) {
        FreeLibrary(g_VXboxModule);
        Sleep(100);
        g_VXboxModule = nullptr;
        // Emptied bindings make the later pointer tests fail instead of calling into unmapped
        // code.
        g_VXboxApi = {};
    }
    return true;
}

bool ClearVXboxOutput() {
    const VXboxApi& a = g_VXboxApi;
    // Forgotten even when no reset can be sent, so the next press does not bring old buttons back.
    g_KeptButtons = 0;
    if (!g_VXboxModule || !a.ResetController || g_VXboxSlot < 1 || g_VXboxSlot > 4 || !Owned(g_VXboxSlot))
        return false;
    return a.ResetController(static_cast<UINT>(g_VXboxSlot)) == 0;
}

bool PlugInVXbox() {
    const VXboxApi& a = g_VXboxApi;
    if (!g_VXboxModule || !a.isVBusExist || !a.isControllerPluggedIn || !a.isControllerOwned || !a.UnPlug)
        return false;
    if (!BusExists()) {
        if (g_VXboxSlot) a.UnPlug(g_VXboxSlot);
        SetSlot(0);
        return false;
    }
    // A kept slot is reused only while it is still owned; otherwise it is dropped and the search
    // starts again.
    if (g_VXboxSlot) {
        if (Owned(g_VXboxSlot)) return true;
        a.UnPlug(g_VXboxSlot);
        SetSlot(0);
    }
    for (UINT slot = 1; slot <= 4; ++slot) {
        // The lowest free slot wins: with 1 and 2 plugged in, 3 is tried, and 4 only if 3 is
        // refused.
        if (PluggedIn(slot)) continue;
        if (Owned(slot)) {
            SetSlot(static_cast<int>(slot));
            return true;
        }
        if (a.PlugIn && a.PlugIn(slot) == 0) {
            if (a.ResetController) a.ResetController(slot);
            g_KeptButtons = 0;
            SetSlot(static_cast<int>(slot));
            return true;
        }
    }
    return false;
}

// May load the library as a side effect, but plugs nothing in.
bool IsVXboxAvailable() {
    if (g_VXboxSlot) return true;
    if (!g_VXboxModule && !LoadVXbox(false)) return false;
    if (!BusExists()) return false;
    for (UINT slot = 1; slot <= 4; ++slot)
        if (!PluggedIn(slot)) return true;
    return false;
}

bool IsVXboxBusInstalled() {
    if (!g_VXboxModule && !LoadVXbox(false)) return false;
    return BusExists();
}

bool SendVXboxOutput(const VirtualPadOutput* output, bool press, bool release) {
    const VXboxApi& a = g_VXboxApi;
    // SetDpad is not required here, as each hat step tests it itself.
    if (!output || !a.SetTriggerL || !a.SetTriggerR || !a.SetAxisLx || !a.SetAxisLy || !a.SetAxisRx ||
        !a.SetAxisRy || !a.SetButton || output->kind < PAD_KIND_X360 || output->kind >= PAD_KIND_TITANONE)
        return false;
    if (!g_VXboxSlot && !PlugInVXbox()) return false;
    UINT slot = static_cast<UINT>(g_VXboxSlot);
    const int32_t* v = output->axes;
    WORD bits = PadButtonsToX360(output->buttons);
    bool ok = true;
    if (press) {
        // An axis of 0 is not named by this output and keeps its position. The value 1 is the
        // negative end: 2 * 1 + 32766 = 32768, which is -32768 as a thumb value.
        if (v[PAD_X] > 0) ok &= a.SetAxisLx(slot, PadAxisToThumb(v[PAD_X])) == 0;
        if (v[PAD_Y] > 0) ok &= a.SetAxisLy(slot, PadAxisToThumb(v[PAD_Y])) == 0;
        if (v[PAD_RX] > 0) ok &= a.SetAxisRx(slot, PadAxisToThumb(v[PAD_RX])) == 0;
        if (v[PAD_RY] > 0) ok &= a.SetAxisRy(slot, PadAxisToThumb(v[PAD_RY])) == 0;
        if (v[PAD_Z] > 0) ok &= a.SetTriggerR(slot, PadAxisToTrigger(v[PAD_Z])) == 0;
        if (v[PAD_RZ] > 0) ok &= a.SetTriggerL(slot, PadAxisToTrigger(v[PAD_RZ])) == 0;
        if (bits) {
            // With 0x1000 kept and 0x2000 new, 0x3000 is sent; it is kept only if the call
            // succeeded.
            WORD word = g_KeptButtons | bits;
            bool sent = a.SetButton(slot, word, TRUE) == 0;
            if (sent) g_KeptButtons = word;
            ok &= sent;
        }
        if (output->hats[0] && a.SetDpad) ok &= a.SetDpad(slot, static_cast<UCHAR>(PadHatToDpad(output->hats[0]))) == 0;
        if (!release) return ok;
        // Press and release in one call make a tap, held for 50 ms.
        Sleep(50);
    }
    if (v[PAD_X] > 0) ok &= a.SetAxisLx(slot, 0) == 0;
    if (v[PAD_Y] > 0) ok &= a.SetAxisLy(slot, 0) == 0;
    if (v[PAD_RX] > 0) ok &= a.SetAxisRx(slot, 0) == 0;
    if (v[PAD_RY] > 0) ok &= a.SetAxisRy(slot, 0) == 0;
    if (v[PAD_Z] > 0) ok &= a.SetTriggerR(slot, 0) == 0;
    if (v[PAD_RZ] > 0) ok &= a.SetTriggerL(slot, 0) == 0;
    if (bits) {
        // Only this output's buttons go up: releasing 0x2000 from 0x3000 keeps 0x1000. They leave
        // the kept word even if the call failed, so they cannot return with the next press.
        ok &= a.SetButton(slot, bits, FALSE) == 0;
        g_KeptButtons &= static_cast<WORD>(~bits);
    }
    if (output->hats[0] && a.SetDpad) ok &= a.SetDpad(slot, 0) == 0;
    return ok;
}

int GetVXboxLedNumber(int slot) {
    BYTE led = 0;
    if (!g_VXboxModule || !g_VXboxApi.GetLedNumber || g_VXboxApi.GetLedNumber(static_cast<UINT>(slot), &led) != 0)
        return -1;
    return led;
}

// Packs left into the high word and right into the low one: 0x00FF and 0x0001 give 0x00FF0001. A
// failure also gives 0, the same as motors at rest.
uint32_t GetVXboxVibration() {
    // vGen's record: the left and the right motor speed, one word each.
    WORD motors[2] = {};
    if (!g_VXboxModule || !g_VXboxApi.GetVibration || g_VXboxSlot < 1 ||
        g_VXboxApi.GetVibration(static_cast<UINT>(g_VXboxSlot), motors) != 0)
        return 0;
    return (static_cast<uint32_t>(motors[0]) << 16) | motors[1];
}
