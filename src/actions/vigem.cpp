// The virtual Xbox 360 pad through the ViGEm bus (ViGEmClient.dll), and the
// value conversions both Xbox 360 back-ends share.
#include "actions/actions.h"
#include "actions/actions_internal.h"
#include <cwchar>
#include <shlobj.h>
#include "frame/store/process_values.h"
#include "frame/look/ui.h"

namespace {

const DWORD kVigemErrorNone = 0x20000000;
const DWORD kNotConnected = 1167;   // ERROR_DEVICE_NOT_CONNECTED
typedef void(CALLBACK* X360Notification)(void*, void*, UCHAR, UCHAR, UCHAR, void*);

struct ViGEmApi {
    void*(__cdecl* alloc)();
    void(__cdecl* free)(void*);
    DWORD(__cdecl* connect)(void*);
    void(__cdecl* disconnect)(void*);
    void*(__cdecl* x360Alloc)();
    void(__cdecl* targetFree)(void*);
    DWORD(__cdecl* targetAdd)(void*, void*);
    DWORD(__cdecl* targetRemove)(void*, void*);
    DWORD(__cdecl* x360Update)(void*, void*, X360Report);
    BOOL(__cdecl* isAttached)(void*);
    // optional
    DWORD(__cdecl* registerNotification)(void*, void*, X360Notification, void*);
    void(__cdecl* unregisterNotification)(void*);
};
ViGEmApi g_ViGEmApi = {};
SRWLOCK g_TargetLock = SRWLOCK_INIT;    // adding and removing the target
SRWLOCK g_ReportLock = SRWLOCK_INIT;    // the kept report
// Held shared by every call into the client library that an output thread
// (controller, voice, action timer) may make, and exclusively while the
// library is freed: a settings page whose connect failed must not unmap the
// code another thread is running, nor clear a binding it is about to call.
SRWLOCK g_LibraryLock = SRWLOCK_INIT;
X360Report g_KeptReport = {};
int g_ViGEmSlot = 0;
// Targets added, counted under g_TargetLock.
volatile LONG g_TargetAdds = 0;

bool BindViGEm(HMODULE module) {
    ViGEmApi& a = g_ViGEmApi;
    BindProc(module, a.alloc, "vigem_alloc");
    BindProc(module, a.free, "vigem_free");
    BindProc(module, a.connect, "vigem_connect");
    BindProc(module, a.disconnect, "vigem_disconnect");
    BindProc(module, a.x360Alloc, "vigem_target_x360_alloc");
    BindProc(module, a.targetFree, "vigem_target_free");
    BindProc(module, a.targetAdd, "vigem_target_add");
    BindProc(module, a.targetRemove, "vigem_target_remove");
    BindProc(module, a.x360Update, "vigem_target_x360_update");
    BindProc(module, a.isAttached, "vigem_target_is_attached");
    BindProc(module, a.registerNotification, "vigem_target_x360_register_notification");
    BindProc(module, a.unregisterNotification, "vigem_target_x360_unregister_notification");
    return a.alloc && a.free && a.connect && a.disconnect && a.x360Alloc && a.targetFree && a.targetAdd &&
           a.targetRemove && a.x360Update && a.isAttached;
}

bool TargetAttached() { return g_ViGEmTarget && g_ViGEmApi.isAttached && g_ViGEmApi.isAttached(g_ViGEmTarget); }

void SetSlot(int slot) {
    if (g_VirtualX360Slot == g_ViGEmSlot || slot) g_VirtualX360Slot = slot;
    g_ViGEmSlot = slot;
}

DWORD XInputAnswer(DWORD index) {
    unsigned char state[16] = {};
    return g_XInputGetState ? g_XInputGetState(index, state) : kNotConnected;
}

void UnregisterNotification() {
    if (g_ViGEmApi.unregisterNotification && g_ViGEmTarget) g_ViGEmApi.unregisterNotification(g_ViGEmTarget);
    g_ViGEmLargeMotor = 0;
    g_ViGEmSmallMotor = 0;
}

}  // namespace

HMODULE g_ViGEmModule = nullptr;
void* g_ViGEmClient = nullptr;
void* g_ViGEmTarget = nullptr;
int g_VirtualX360Slot = 0;
volatile UCHAR g_ViGEmLargeMotor = 0, g_ViGEmSmallMotor = 0, g_ViGEmLedNumber = 0;

int16_t PadAxisToThumb(int32_t value) {
    int32_t wide = 2 * value + (value > PAD_AXIS_CENTRE ? 1 : 0) + 32766;
    return static_cast<int16_t>(static_cast<uint16_t>(wide & 0xFFFF));
}

uint8_t PadAxisToTrigger(int32_t value) {
    if (value < 16449) return 0;
    int32_t steps = (value - 16384 + 63) / 64 - 1;
    return static_cast<uint8_t>(steps > 255 ? 255 : steps);
}

uint16_t PadButtonsToX360(uint32_t buttons) {
    static const uint16_t kBits[11] = {0x1000, 0x2000, 0x4000, 0x8000, 0x100, 0x200, 0x20, 0x10, 0x40, 0x80, 0x400};
    uint16_t word = 0;
    for (int bit = 0; bit < 11; ++bit)
        if (buttons & (1u << bit)) word |= kBits[bit];
    return word;
}

uint16_t PadHatToDpad(uint32_t hat) {
    static const uint16_t kDpad[8] = {0x1, 0x9, 0x8, 0xA, 0x2, 0x6, 0x4, 0x5};
    if (hat == 0) return 0;
    uint32_t sector = (hat - 1) / 4500;
    return sector < 8 ? kDpad[sector] : 0;
}

const wchar_t* g_ViGEmClientName = L"ViGEmClient.dll";
// The client library that failed to load or lacked its functions: it will
// not do better on the next output, which goes to another back-end.
namespace {
wchar_t g_ViGEmFailedClient[MAX_PATH] = L"";
}  // namespace

void SetViGEmClientFailed(bool failed) {
    if (failed) wcsncpy_s(g_ViGEmFailedClient, g_ViGEmClientName, _TRUNCATE);
    else g_ViGEmFailedClient[0] = 0;
}

bool IsViGEmBusInstalled() {
    wchar_t folder[MAX_PATH] = L"";
    wchar_t path[MAX_PATH];
    if (FindInstallFolder(L"ViGEm Bus Driver", folder)) {
        size_t length = wcslen(folder);
        if (length && folder[length - 1] == L'\\') folder[length - 1] = 0;
        int written = _snwprintf(path, MAX_PATH, L"%ls\\ViGEmBus.sys", folder);
        if (written > 0 && written < MAX_PATH && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
    }
    wchar_t programFiles[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles))) return false;
    int written = _snwprintf(path, MAX_PATH, L"%ls\\Nefarius Software Solutions\\ViGEm Bus Driver\\ViGEmBus.sys",
                             programFiles);
    return written > 0 && written < MAX_PATH && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool (*g_LookUpViGEmBus)() = IsViGEmBusInstalled;
volatile bool g_ViGEmInstalledAtConnect = false;

namespace {

// The bus alone drives no pad: without the client library beside the program
// the output must go to another back-end.
bool IsViGEmInstalled() {
    if (!g_LookUpViGEmBus()) return false;
    wchar_t client[MAX_PATH];
    return g_ViGEmModule || (ProgramFolderFile(g_ViGEmClientName, client) && FileExists(client));
}

bool AttachedTargetInSlot() {
    AcquireSRWLockShared(&g_LibraryLock);
    const bool attached = g_ViGEmSlot && TargetAttached();
    ReleaseSRWLockShared(&g_LibraryLock);
    return attached;
}

bool IsViGEmUsableWith(bool installed) {
    if (AttachedTargetInSlot()) return true;
    if (!installed) return false;
    if (!g_ViGEmModule && _wcsicmp(g_ViGEmFailedClient, g_ViGEmClientName) == 0) return false;
    for (DWORD index = 0; index < 4; ++index)
        if (XInputAnswer(index) == kNotConnected) return true;
    return false;
}

}  // namespace

bool IsViGEmUsable() {
    if (AttachedTargetInSlot()) return true;
    return IsViGEmUsableWith(IsViGEmInstalled());
}

bool IsViGEmUsableForOutput(bool connecting) {
    // The installation is looked up (a scan of every uninstall entry and file
    // checks) once per connect: a press or release on an action timer, the
    // recogniser or the pointer engine must not wait for the registry.
    if (connecting) g_ViGEmInstalledAtConnect = IsViGEmInstalled();
    return IsViGEmUsableWith(g_ViGEmInstalledAtConnect);
}

bool AddViGEmTarget() {
    const ViGEmApi& a = g_ViGEmApi;
    if (!g_ViGEmModule || !g_ViGEmClient || !g_ViGEmTarget || !g_XInputGetState || !a.targetAdd) return false;
    // One add at a time, from the look at the target to its slot: an output
    // on another thread that came during an add's wait for its XInput slot
    // would otherwise take the fresh target for a stale one, remove it and
    // add it again, and the game would see its pad unplugged and plugged in.
    const LONG addsBefore = g_TargetAdds;
    AcquireSRWLockExclusive(&g_TargetLock);
    if (TargetAttached()) {
        // The target of an add this call waited for is in use at once, even
        // before its XInput slot answers.
        if (g_ViGEmSlot && (g_TargetAdds != addsBefore || XInputAnswer(g_ViGEmSlot - 1) != kNotConnected)) {
            ReleaseSRWLockExclusive(&g_TargetLock);
            return true;
        }
        UnregisterNotification();
        a.targetRemove(g_ViGEmClient, g_ViGEmTarget);
        Sleep(100);
    }
    bool taken[4];
    for (DWORD index = 0; index < 4; ++index) taken[index] = XInputAnswer(index) != kNotConnected;
    DWORD added = a.targetAdd(g_ViGEmClient, g_ViGEmTarget);
    int slot = 0;
    if (added == kVigemErrorNone) {
        Sleep(100);
        for (DWORD index = 0; index < 4 && !slot; ++index)
            if (!taken[index] && XInputAnswer(index) != kNotConnected) slot = static_cast<int>(index) + 1;
        for (DWORD index = 0; index < 4 && !slot; ++index)
            if (!taken[index]) slot = static_cast<int>(index) + 1;
    }
    if (slot) {
        // A target added anew starts neutral: nothing kept from before may
        // come back with its next report.
        AcquireSRWLockExclusive(&g_ReportLock);
        g_KeptReport = {};
        ReleaseSRWLockExclusive(&g_ReportLock);
    }
    SetSlot(slot);
    if (slot) InterlockedIncrement(&g_TargetAdds);
    ReleaseSRWLockExclusive(&g_TargetLock);
    if (!slot) return false;
    if (a.registerNotification) a.registerNotification(g_ViGEmClient, g_ViGEmTarget, OnViGEmNotification, nullptr);
    return true;
}

bool LoadViGEm() {
    if (g_ViGEmModule && g_ViGEmClient && g_ViGEmTarget) return AddViGEmTarget();
    if (!g_ViGEmModule) {
        g_ViGEmModule = LoadOutsideLibrary(nullptr, g_ViGEmClientName, nullptr, nullptr, nullptr);
        if (!g_ViGEmModule) {
            SetViGEmClientFailed(true);
            return false;
        }
    }
    const ViGEmApi& a = g_ViGEmApi;
    bool ok = BindViGEm(g_ViGEmModule);
    if (!ok) SetViGEmClientFailed(true);
    if (ok && !g_ViGEmClient) {
        g_ViGEmClient = a.alloc();
        ok = g_ViGEmClient && a.connect(g_ViGEmClient) == kVigemErrorNone;
    }
    if (ok && !g_ViGEmTarget) {
        g_ViGEmTarget = a.x360Alloc();
        ok = g_ViGEmTarget != nullptr;
    }
    if (ok) ok = AddViGEmTarget();
    if (!ok) UnloadViGEm(true);
    return ok;
}

namespace {
bool ClearKeptOutput() {
    const ViGEmApi& a = g_ViGEmApi;
    AcquireSRWLockExclusive(&g_ReportLock);
    g_KeptReport = {};
    bool sent = g_ViGEmSlot && a.x360Update && TargetAttached() &&
                a.x360Update(g_ViGEmClient, g_ViGEmTarget, g_KeptReport) == kVigemErrorNone;
    ReleaseSRWLockExclusive(&g_ReportLock);
    return sent;
}
}  // namespace

bool ClearViGEmOutput() {
    AcquireSRWLockShared(&g_LibraryLock);
    const bool sent = ClearKeptOutput();
    ReleaseSRWLockShared(&g_LibraryLock);
    return sent;
}

bool UnloadViGEm(bool freeLibrary) {
    const ViGEmApi& a = g_ViGEmApi;
    // The whole unload waits for the outputs in the library: one that was
    // adding the target would otherwise leave it attached to a freed client.
    if (freeLibrary) AcquireSRWLockExclusive(&g_LibraryLock);
    if (g_ViGEmSlot && TargetAttached()) {
        ClearKeptOutput();
        UnregisterNotification();
        AcquireSRWLockExclusive(&g_TargetLock);
        a.targetRemove(g_ViGEmClient, g_ViGEmTarget);
        ReleaseSRWLockExclusive(&g_TargetLock);
        if (freeLibrary || IsVJoyInstalled()) Sleep(100);
    }
    SetSlot(0);
    if (freeLibrary) {
        if (g_ViGEmTarget && a.targetFree) a.targetFree(g_ViGEmTarget);
        if (g_ViGEmClient && a.disconnect) a.disconnect(g_ViGEmClient);
        if (g_ViGEmClient && a.free) a.free(g_ViGEmClient);
        g_ViGEmTarget = nullptr;
        g_ViGEmClient = nullptr;
        if (g_ViGEmModule) FreeLibrary(g_ViGEmModule);
        g_ViGEmModule = nullptr;
        g_ViGEmApi = {};
        ReleaseSRWLockExclusive(&g_LibraryLock);
    }
    return true;
}

void CALLBACK OnViGEmNotification(void*, void*, UCHAR largeMotor, UCHAR smallMotor, UCHAR ledNumber, void*) {
    g_ViGEmLargeMotor = largeMotor;
    g_ViGEmSmallMotor = smallMotor;
    g_ViGEmLedNumber = ledNumber;
}

namespace {
bool SendToLibrary(const VirtualPadOutput* output, bool press, bool release) {
    const ViGEmApi& a = g_ViGEmApi;
    if (!output || !a.x360Update || output->kind < PAD_KIND_X360 || output->kind >= PAD_KIND_TITANONE) return false;
    if (!g_ViGEmSlot && !AddViGEmTarget()) return false;
    const int32_t* v = output->axes;
    bool ok = true;
    if (press) {
        AcquireSRWLockExclusive(&g_ReportLock);
        X360Report report = g_KeptReport;
        if (v[PAD_X] > 0) report.thumbLX = PadAxisToThumb(v[PAD_X]);
        if (v[PAD_Y] > 0) report.thumbLY = PadAxisToThumb(v[PAD_Y]);
        if (v[PAD_RX] > 0) report.thumbRX = PadAxisToThumb(v[PAD_RX]);
        if (v[PAD_RY] > 0) report.thumbRY = PadAxisToThumb(v[PAD_RY]);
        if (v[PAD_Z] > 0) report.rightTrigger = PadAxisToTrigger(v[PAD_Z]);
        if (v[PAD_RZ] > 0) report.leftTrigger = PadAxisToTrigger(v[PAD_RZ]);
        report.buttons |= PadButtonsToX360(output->buttons) | PadHatToDpad(output->hats[0]);
        ok = a.x360Update(g_ViGEmClient, g_ViGEmTarget, report) == kVigemErrorNone;
        if (ok) g_KeptReport = report;
        ReleaseSRWLockExclusive(&g_ReportLock);
        if (!release) return ok;
        Sleep(50);
    }
    AcquireSRWLockExclusive(&g_ReportLock);
    X360Report report = g_KeptReport;
    if (v[PAD_X] > 0) report.thumbLX = 0;
    if (v[PAD_Y] > 0) report.thumbLY = 0;
    if (v[PAD_RX] > 0) report.thumbRX = 0;
    if (v[PAD_RY] > 0) report.thumbRY = 0;
    if (v[PAD_Z] > 0) report.rightTrigger = 0;
    if (v[PAD_RZ] > 0) report.leftTrigger = 0;
    report.buttons &= static_cast<uint16_t>(~PadButtonsToX360(output->buttons));
    if (output->hats[0]) report.buttons &= static_cast<uint16_t>(~0xF);
    ok = a.x360Update(g_ViGEmClient, g_ViGEmTarget, report) == kVigemErrorNone;
    // Released elements leave the kept report even when this update failed:
    // kept, they would come back pressed with the next output.
    g_KeptReport = report;
    ReleaseSRWLockExclusive(&g_ReportLock);
    return ok;
}
}  // namespace

bool SendViGEmOutput(const VirtualPadOutput* output, bool press, bool release) {
    AcquireSRWLockShared(&g_LibraryLock);
    const bool ok = SendToLibrary(output, press, release);
    ReleaseSRWLockShared(&g_LibraryLock);
    return ok;
}

bool IsOwnVirtualDevice(const RID_DEVICE_INFO* info) {
    if (!info || info->dwType != RIM_TYPEHID) return false;
    DWORD vendor = info->hid.dwVendorId, product = info->hid.dwProductId;
    if (IsVJoyAcquired() && vendor == 0x1234 && product == 0xBEAD) return true;
    return g_VirtualX360Slot != 0 && vendor == 0x045E && product == 0x028E;
}
