// The vJoy back-end: vJoyInterface.dll bound function by function, one
// device acquired on demand, outputs pressed and released on it.
#include "actions/actions.h"
#include <cwchar>
#include <shlobj.h>
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"

namespace {

// Drives one virtual joystick through function pointers taken from a DLL loaded at run time.
// Loading binds the pointers, tries to acquire a device and then registers the removal callback;
// sending output first tries to acquire a device when none is held. The pointer table, the module
// handle and the held device number are shared by all these steps. Unloading gives the device back
// before it frees the DLL, because giving it back still calls into it.
enum VjdStat { VJD_STAT_OWN = 0, VJD_STAT_FREE = 1, VJD_STAT_BUSY = 2, VJD_STAT_MISS = 3, VJD_STAT_UNKN = 4 };
typedef void(CALLBACK* RemovalCallback)(BOOL, BOOL, void*);

struct VJoyApi {
    BOOL(WINAPI* vJoyEnabled)();
    void(WINAPI* RegisterRemovalCB)(RemovalCallback, void*);
    int(WINAPI* GetVJDButtonNumber)(UINT);
    BOOL(WINAPI* GetVJDAxisExist)(UINT, UINT);
    int(WINAPI* GetVJDStatus)(UINT);
    BOOL(WINAPI* AcquireVJD)(UINT);
    void(WINAPI* RelinquishVJD)(UINT);
    BOOL(WINAPI* ResetVJD)(UINT);
    BOOL(WINAPI* ResetButtons)(UINT);
    BOOL(WINAPI* SetAxis)(LONG, UINT, UINT);
    BOOL(WINAPI* SetBtn)(BOOL, UINT, UCHAR);
    // optional
    int(WINAPI* GetVJDDiscPovNumber)(UINT);
    int(WINAPI* GetVJDContPovNumber)(UINT);
    BOOL(WINAPI* isVJDExists)(UINT);
    BOOL(WINAPI* ResetPovs)(UINT);
    BOOL(WINAPI* SetDiscPov)(int, UINT, UCHAR);
    BOOL(WINAPI* SetContPov)(DWORD, UINT, UCHAR);
};
VJoyApi g_VJoyApi = {};

// The six bindings after SetBtn do not affect the result, so their users test each pointer before
// calling it.
bool BindVJoy(HMODULE module) {
    VJoyApi& a = g_VJoyApi;
    BindProc(module, a.vJoyEnabled, "vJoyEnabled");
    BindProc(module, a.RegisterRemovalCB, "RegisterRemovalCB");
    BindProc(module, a.GetVJDButtonNumber, "GetVJDButtonNumber");
    BindProc(module, a.GetVJDAxisExist, "GetVJDAxisExist");
    BindProc(module, a.GetVJDStatus, "GetVJDStatus");
    BindProc(module, a.AcquireVJD, "AcquireVJD");
    BindProc(module, a.RelinquishVJD, "RelinquishVJD");
    BindProc(module, a.ResetVJD, "ResetVJD");
    BindProc(module, a.ResetButtons, "ResetButtons");
    BindProc(module, a.SetAxis, "SetAxis");
    BindProc(module, a.SetBtn, "SetBtn");
    BindProc(module, a.GetVJDDiscPovNumber, "GetVJDDiscPovNumber");
    BindProc(module, a.GetVJDContPovNumber, "GetVJDContPovNumber");
    BindProc(module, a.isVJDExists, "isVJDExists");
    BindProc(module, a.ResetPovs, "ResetPovs");
    BindProc(module, a.SetDiscPov, "SetDiscPov");
    BindProc(module, a.SetContPov, "SetContPov");
    return a.vJoyEnabled && a.RegisterRemovalCB && a.GetVJDButtonNumber && a.GetVJDAxisExist && a.GetVJDStatus &&
           a.AcquireVJD && a.RelinquishVJD && a.ResetVJD && a.ResetButtons && a.SetAxis && a.SetBtn;
}

// Indexed by pad axis number, so the order must match VirtualPadOutput::axes: axis 2 is sent as
// usage 0x32.
const UINT kAxisUsage[PAD_AXIS_COUNT] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};

// Gives the device up without resetting its outputs, unlike ReleaseVJoyDevice, and forgets the
// number even when no call could be made.
void RelinquishHeld() {
    if (g_VJoyDevice && g_VJoyApi.RelinquishVJD) g_VJoyApi.RelinquishVJD(g_VJoyDevice);
    g_VJoyDevice = 0;
}

// One control of any kind is enough. The button and axis pointers are called untested, so the
// caller must have checked them, as AcquireVJoyDevice does.
bool DeviceIsUsable(UINT device) {
    const VJoyApi& a = g_VJoyApi;
    if (a.GetVJDButtonNumber(device) > 0) return true;
    if (a.GetVJDDiscPovNumber && a.GetVJDDiscPovNumber(device) > 0) return true;
    if (a.GetVJDContPovNumber && a.GetVJDContPovNumber(device) > 0) return true;
    for (UINT usage = 0x30; usage <= 0x38; ++usage)
        if (a.GetVJDAxisExist(device, usage)) return true;
    return false;
}

}  // namespace

HMODULE g_VJoyModule = nullptr;
// 0 while no device is held, otherwise 1 to 16.
volatile unsigned g_VJoyDevice = 0;
// Chooses between SetDiscPov and SetContPov for every hat of the held device.
bool g_VJoyDiscretePov = false;

// Passing null for out only asks whether the DLL is there.
bool FindVJoyInterfacePath(wchar_t out[MAX_PATH]) {
    wchar_t folder[MAX_PATH] = L"";
    if (!FindInstallFolder(L"vJoy Device Driver", folder)) {
        wchar_t programFiles[MAX_PATH];
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles))) return false;
        if (_snwprintf(folder, MAX_PATH, L"%ls\\vJoy", programFiles) < 0) return false;
        folder[MAX_PATH - 1] = 0;
    }
    size_t length = wcslen(folder);
    // The format below adds its own backslash, so "C:\vJoy\" is first cut to "C:\vJoy".
    if (length && folder[length - 1] == L'\\') folder[--length] = 0;
    wchar_t path[MAX_PATH];
    int written = _snwprintf(path, MAX_PATH, L"%ls\\x64\\vJoyInterface.dll", folder);
    // _snwprintf returns a negative count when the text is too long and exactly MAX_PATH when only
    // the terminator does not fit; both are refused, so path is terminated from here on.
    if (written < 0 || written >= MAX_PATH) return false;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    if (out) wmemcpy(out, path, written + 1);
    return true;
}

bool IsVJoyInstalled() { return FindVJoyInterfacePath(nullptr); }

int ReadVJoyDeviceSetting() {
    // An instance on a desktop without taskbar reads the machine-wide mirror,
    // which every user can write: only 0 to 16 is taken from it.
    wchar_t mirror[MAX_PATH];
    const wchar_t* file = g_SettingsPath;
    if (g_InstanceMode != INSTANCE_NORMAL) {
        if (!GetSettingsFilePath(true, -1, false, mirror)) return 0;
        file = mirror;
    }
    // The cast turns very large unsigned values negative, so one range test catches them too. A
    // stored 17 becomes 0, which AcquireVJoyDevice takes as any device.
    int value = static_cast<int>(GetPrivateProfileIntW(L"SETTINGS", L"VJOY_DEVICE", 0, file));
    return value >= 0 && value <= 16 ? value : 0;
}

bool LoadVJoyFrom(const wchar_t* path) {
    if (g_VJoyModule) return IsVJoyAcquired() ? false : AcquireVJoyDevice(17);
    g_VJoyModule = LoadOutsideLibraryAt(path, nullptr);
    if (!g_VJoyModule) return false;
    if (!BindVJoy(g_VJoyModule)) {
        // A library without every required function leaves vJoy off: it is
        // not kept, so that no later call runs on the partial bindings.
        UnloadVJoy();
        return false;
    }
    bool acquired = AcquireVJoyDevice(17);
    // Registered even when no device was acquired. The null context makes OnVJoyDeviceRemoval post
    // to the main window.
    g_VJoyApi.RegisterRemovalCB(OnVJoyDeviceRemoval, nullptr);
    return acquired;
}

bool LoadVJoy() {
    // The null path is never read, since LoadVJoyFrom returns before using it when a module is
    // loaded.
    if (g_VJoyModule) return LoadVJoyFrom(nullptr);
    wchar_t path[MAX_PATH];
    if (!FindVJoyInterfacePath(path)) return false;
    return LoadVJoyFrom(path);
}

void UnloadVJoy() {
    ReleaseVJoyDevice();
    if (g_VJoyModule) FreeLibrary(g_VJoyModule);
    g_VJoyModule = nullptr;
    // Clearing the table makes the pointer tests elsewhere fail instead of calling into the freed
    // DLL.
    g_VJoyApi = {};
    g_VJoyDiscretePov = false;
}

// Takes 1 to 16 for that device, 0 for the first one that can be had, and anything higher for the
// device in the settings.
bool AcquireVJoyDevice(unsigned device) {
    const VJoyApi& a = g_VJoyApi;
    if (!g_VJoyModule || !a.vJoyEnabled || !a.GetVJDStatus || !a.RelinquishVJD) return false;
    if (a.vJoyEnabled() != 1) {
        RelinquishHeld();
        return false;
    }
    if (device > 16) device = static_cast<unsigned>(ReadVJoyDeviceSetting());
    if (g_VJoyDevice) {
        // A device still owned is kept as it is, without centring it again. Asking for 3 while 2
        // is held gives up 2 first, so a failure afterwards leaves none held.
        if (a.GetVJDStatus(g_VJoyDevice) == VJD_STAT_OWN && (device == 0 || device == g_VJoyDevice)) return true;
        RelinquishHeld();
    }
    if (!a.GetVJDButtonNumber || !a.GetVJDAxisExist || !a.AcquireVJD) return false;
    // A request for 3 searches 3 to 3; a request for 0 searches 1 to 16.
    unsigned first = device ? device : 1, last = device ? device : 16;
    unsigned taken = 0;
    for (unsigned d = first; d <= last && !taken; ++d) {
        int status = a.GetVJDStatus(d);
        if (status == VJD_STAT_OWN) taken = d;
        else if (status == VJD_STAT_FREE && DeviceIsUsable(d) && a.AcquireVJD(d) == 1) taken = d;
    }
    if (!taken) return false;
    // Must be set before anything is sent, because SendVJoyOutput starts another acquisition when
    // it finds 0 here.
    g_VJoyDevice = taken;
    VirtualPadOutput centre = {};
    for (int axis = 0; axis < PAD_AXIS_COUNT; ++axis)
        centre.axes[axis] = axis <= PAD_Z || a.GetVJDAxisExist(taken, kAxisUsage[axis]) ? PAD_AXIS_CENTRE : 1;
    SendVirtualPadOutput(&centre, true, false);
    if (a.ResetButtons) a.ResetButtons(taken);
    if (a.ResetPovs) a.ResetPovs(taken);
    g_VJoyDiscretePov = a.GetVJDDiscPovNumber && a.GetVJDDiscPovNumber(taken) >= 1;
    return true;
}

bool ReleaseVJoyDevice() {
    const VJoyApi& a = g_VJoyApi;
    // The device is only touched while its status says it is owned here; the number is cleared in
    // either case.
    if (g_VJoyModule && g_VJoyDevice && a.GetVJDStatus && a.GetVJDStatus(g_VJoyDevice) == VJD_STAT_OWN) {
        if (a.ResetVJD) a.ResetVJD(g_VJoyDevice);
        if (a.SetBtn) a.SetBtn(FALSE, g_VJoyDevice, 128);
        if (a.RelinquishVJD) a.RelinquishVJD(g_VJoyDevice);
    }
    g_VJoyDevice = 0;
    return true;
}

bool IsVJoyAcquired() { return g_VJoyDevice >= 1 && g_VJoyDevice <= 16; }

void CALLBACK OnVJoyDeviceRemoval(BOOL removed, BOOL first, void* context) {
    HWND target = context ? static_cast<HWND>(context) : g_MainWindow;
    if (target) PostMessageW(target, WM_VJOY_REMOVED, removed ? 1 : 0, first ? 1 : 0);
}

// Press alone leaves the outputs held, release alone lets them go, and both together make a tap. A
// failed call does not stop the others; it only makes the result false.
bool SendVJoyOutput(const VirtualPadOutput* output, bool press, bool release) {
    const VJoyApi& a = g_VJoyApi;
    if (!output || (!press && !release) || !a.SetAxis || !a.SetBtn) return false;
    if (!g_VJoyDevice && !AcquireVJoyDevice(17)) return false;
    // One copy keeps the whole call on the same device even if the shared number changes
    // meanwhile.
    UINT device = g_VJoyDevice;
    if (!device) return false;
    bool ok = true;
    auto hats = [&](bool pressing) {
        for (int h = 0; h < 4; ++h) {
            // Hats hold the angle in hundredths of a degree plus one, so that 0 can mean
            // untouched.
            uint32_t value = output->hats[h];
            if (!value) continue;
            UCHAR hat = static_cast<UCHAR>(h + 1);
            if (g_VJoyDiscretePov) {
                if (!a.SetDiscPov) { ok = false; continue; }
                if (pressing) {
                    // Four directions only: a diagonal cannot be sent.
                    if (((value - 1) / 4500) & 1) { ok = false; continue; }
                    // 9001 gives 9000 / 4500 = 2, which is even, and goes out as direction 1; 4501
                    // gives 1, which is odd, and was refused above.
                    ok &= a.SetDiscPov(static_cast<int>((value - 1) / 9000), device, hat) == 1;
                } else {
                    ok &= a.SetDiscPov(-1, device, hat) == 1;
                }
            } else {
                if (!a.SetContPov) { ok = false; continue; }
                ok &= a.SetContPov(pressing ? value - 1 : static_cast<DWORD>(-1), device, hat) == 1;
            }
        }
    };
    auto buttons = [&](BOOL down) {
        for (int word = 0; word < 4; ++word) {
            uint32_t bits = PadButtonWord(output, word);
            // Buttons count from 1: word 1, bit 0 is button 33, and the highest is 128, which
            // still fits a UCHAR.
            for (int bit = 0; bit < 32; ++bit)
                if (bits & (1u << bit)) ok &= a.SetBtn(down, device, static_cast<UCHAR>(word * 32 + bit + 1)) == 1;
        }
    };
    if (press) {
        // Axes are also stored one higher than sent, and 0 skips the axis.
        for (int axis = 0; axis < PAD_AXIS_COUNT; ++axis)
            if (output->axes[axis] >= 1) ok &= a.SetAxis(output->axes[axis] - 1, device, kAxisUsage[axis]) == 1;
        buttons(TRUE);
        hats(true);
        if (!release) return ok;
        // Without this pause a program that polls the device could miss the press.
        Sleep(50);
    }
    // Only the axes named in the output move, and they go to 0x4000, not to where they stood
    // before the press.
    for (int axis = 0; axis < PAD_AXIS_COUNT; ++axis)
        if (output->axes[axis] >= 1) ok &= a.SetAxis(0x4000, device, kAxisUsage[axis]) == 1;
    buttons(FALSE);
    hats(false);
    return ok;
}

// The results are cleared first, so a false return leaves them empty. None of the pointers may be
// null.
bool GetVJoyDeviceElements(bool axes[8], int* buttons, int* hats, bool* discretePov) {
    for (int i = 0; i < 8; ++i) axes[i] = false;
    *buttons = 0;
    *hats = 0;
    *discretePov = false;
    UINT device = g_VJoyDevice;
    const VJoyApi& a = g_VJoyApi;
    if (!g_VJoyModule || device < 1 || device > 16 || !a.GetVJDAxisExist || !a.GetVJDButtonNumber) return false;
    for (int i = 0; i < 8; ++i) axes[i] = a.GetVJDAxisExist(device, kAxisUsage[i]) == 1;
    *buttons = a.GetVJDButtonNumber(device);
    // Discrete hats take precedence: with one discrete and two continuous hats, the count given is
    // 1.
    int discrete = a.GetVJDDiscPovNumber ? a.GetVJDDiscPovNumber(device) : 0;
    *discretePov = discrete > 0;
    *hats = discrete > 0 ? discrete : (a.GetVJDContPovNumber ? a.GetVJDContPovNumber(device) : 0);
    return true;
}
