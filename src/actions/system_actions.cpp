// The Windows actions that the executor performs itself: the accessibility
// toggles through sethc, the power and sleep buttons, and the brightness step.
#include "actions/actions_internal.h"
#include "frame/look/ui.h"
#include "shared/shared.h"
#include <shellapi.h>
#include <wbemidl.h>
#include <cwchar>

// Each action here first reads the current Windows state, lets a helper decide from those values
// alone, and then acts and reports success as a bool. AccessibilityToggleArgument,
// PowerButtonPolicy and ComputeBrightnessStep are these deciding helpers, so their rules can be
// followed without changing the system. A toggle then starts sethc, a button press suspends or
// ends the session or turns the display off, and a brightness step goes through WMI. GetSystemPath
// supplies full paths in the system directory for the files the toggle uses. The one piece of
// shared state is g_SuspendSystem, through which sleep and hibernation are requested.
bool GetSystemPath(const wchar_t* name, wchar_t out[MAX_PATH], wchar_t folder[MAX_PATH]) {
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (!n || n >= MAX_PATH) return false;
    wchar_t path[MAX_PATH];
    if (swprintf(path, MAX_PATH, L"%ls\\%ls", folder, name) < 0) return false;
    if (!GetLongPathNameW(path, out, MAX_PATH)) wcscpy_s(out, MAX_PATH, path);
    return true;
}

namespace {


// The flags word and the record size of each feature, and where the flags sit.
bool ReadFeatureFlags(int type, DWORD* flags) {
    // Each record must carry its own size before the call, or Windows refuses to fill it. On false
    // the caller's flags are left untouched.
    switch (type) {
        case 376: {
            STICKYKEYS r = {sizeof(r), 0};
            if (!SystemParametersInfoW(SPI_GETSTICKYKEYS, sizeof(r), &r, 0)) return false;
            *flags = r.dwFlags;
            return true;
        }
        case 377: {
            FILTERKEYS r = {sizeof(r), 0, 0, 0, 0, 0};
            if (!SystemParametersInfoW(SPI_GETFILTERKEYS, sizeof(r), &r, 0)) return false;
            *flags = r.dwFlags;
            return true;
        }
        case 378: {
            TOGGLEKEYS r = {sizeof(r), 0};
            if (!SystemParametersInfoW(SPI_GETTOGGLEKEYS, sizeof(r), &r, 0)) return false;
            *flags = r.dwFlags;
            return true;
        }
        case 379: {
            MOUSEKEYS r = {sizeof(r), 0, 0, 0, 0, 0, 0};
            if (!SystemParametersInfoW(SPI_GETMOUSEKEYS, sizeof(r), &r, 0)) return false;
            *flags = r.dwFlags;
            return true;
        }
        case 380: {
            HIGHCONTRASTW r = {sizeof(r), 0, nullptr};
            if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(r), &r, 0)) return false;
            *flags = r.dwFlags;
            return true;
        }
        default: return false;
    }
}

bool EnableShutdownPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges returns TRUE even when the token lacks the privilege. Only
    // GetLastError tells, so it must be read directly afterwards, before CloseHandle can change
    // it.
    bool ok = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

}  // namespace

bool AccessibilityToggleArgument(int type, DWORD flags, bool privileged, wchar_t out[8]) {
    if (type < 376 || type > 380 || !(flags & 0x4)) return false;   // no such feature, or its hot key is off
    // sethc asks before switching a feature on when the user wants to confirm
    // its hot key; only a process with UI access or administrator rights may
    // show that question on the secure parts of the desktop.
    const bool on = (flags & 0x1) != 0;
    // Switching a feature off never asks, and without the needed rights the question is skipped
    // and the feature goes on directly.
    const bool confirm = !on && (flags & 0x8) && privileged;
    // The digits are a fixed 2, the feature from 1 to 5, and the question. Type 378 while off,
    // with confirmation wanted and rights present, gives "231"; type 376 while on gives "210".
    swprintf(out, 8, L"2%d%d", type - 375, confirm ? 1 : 0);
    return true;
}

bool ToggleAccessibilityFeature(int type) {
    DWORD flags = 0;
    if (type < 376 || type > 380 || !ReadFeatureFlags(type, &flags)) return false;
    // The state before the toggle, kept because the sound below depends on the direction of the
    // change.
    const bool on = (flags & 0x1) != 0;
    wchar_t argument[8];
    if (!AccessibilityToggleArgument(type, flags, HasUiAccess() || IsUserAdministrator(), argument)) return false;
    wchar_t sethc[MAX_PATH], system[MAX_PATH];
    if (!GetSystemPath(L"sethc.exe", sethc, system)) return false;
    HINSTANCE result = ShellExecuteW(nullptr, L"open", sethc, argument, system, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32. This shows that sethc was started, not
    // that the feature has already changed.
    if (reinterpret_cast<INT_PTR>(result) <= 32) return false;
    // The sound is an extra: when it cannot be found or played, the toggle still counts as done.
    if (flags & 0x10) {
        wchar_t sounds[MAX_PATH];
        if (GetSystemPath(L"PlaySndSrv.dll", sounds, system)) {
            // Loaded as data only, so none of the module's code runs; that is enough to find the
            // sound resource.
            HMODULE module = LoadLibraryExW(sounds, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
            if (module) {
                // Without SND_ASYNC the call returns after the sound has ended, so the module can
                // be freed right after it. Resource 3000 plays when the feature goes on, 3001 when
                // it goes off.
                PlaySoundW(MAKEINTRESOURCEW(3000 + (on ? 1 : 0)), module, SND_RESOURCE | SND_NODEFAULT);
                FreeLibrary(module);
            }
        }
    }
    return true;
}

// The result points into the caller's policy and is valid only as long as that record. A line
// state such as 255 gives null, which PerformPowerPolicyAction turns into false.
const POWER_ACTION_POLICY* PowerButtonPolicy(const GLOBAL_POWER_POLICY& policy, BYTE acLineStatus, bool sleepButton) {
    // On battery the DC action, on mains the AC one; an unknown line state
    // has neither.
    if (acLineStatus == 0) return sleepButton ? &policy.user.SleepButtonDc : &policy.user.PowerButtonDc;
    if (acLineStatus == 1) return sleepButton ? &policy.user.SleepButtonAc : &policy.user.PowerButtonAc;
    return nullptr;
}

// Sleep and hibernation are called through this pointer, so another function of the same signature
// can take the place of SetSuspendState.
BOOLEAN(WINAPI* g_SuspendSystem)(BOOLEAN hibernate, BOOLEAN force, BOOLEAN wakeupEventsDisabled) = SetSuspendState;

bool PerformPowerPolicyAction(const GLOBAL_POWER_POLICY& policy, BYTE acLineStatus, bool sleepButton) {
    const POWER_ACTION_POLICY* action = PowerButtonPolicy(policy, acLineStatus, sleepButton);
    if (!action) return false;
    const BOOLEAN disableWakes = (action->Flags & POWER_ACTION_DISABLE_WAKES) ? TRUE : FALSE;
    // The cast lets the plain number 8 stand beside the named actions. An action without a case
    // does nothing and returns false.
    switch (static_cast<int>(action->Action)) {
        // Sleep and hibernation, like a shutdown, need the shutdown privilege
        // enabled: present but disabled in the token, the call is refused.
        case PowerActionSleep: EnableShutdownPrivilege(); return g_SuspendSystem(FALSE, FALSE, disableWakes) != FALSE;
        // The result of enabling the privilege is not looked at: if it failed, the suspend or exit
        // call that follows fails and reports that itself.
        case PowerActionHibernate: EnableShutdownPrivilege(); return g_SuspendSystem(TRUE, FALSE, disableWakes) != FALSE;
        case PowerActionShutdown: EnableShutdownPrivilege(); return ExitWindowsEx(EWX_SHUTDOWN, 0) != FALSE;
        case PowerActionShutdownReset: EnableShutdownPrivilege(); return ExitWindowsEx(EWX_REBOOT, 0) != FALSE;
        case PowerActionShutdownOff: EnableShutdownPrivilege(); return ExitWindowsEx(EWX_POWEROFF, 0) != FALSE;
        case 8:   // display off
            // Posted, not sent, so a window that does not respond cannot hold up this thread. The
            // value 2 asks for the display to be switched off.
            PostMessageW(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
            return true;
        default: return false;
    }
}

bool PerformPowerButtonAction(bool sleepButton) {
    GLOBAL_POWER_POLICY policy = {};
    if (!ReadGlobalPwrPolicy(&policy)) return false;
    SYSTEM_POWER_STATUS status = {};
    if (!GetSystemPowerStatus(&status)) return false;
    return PerformPowerPolicyAction(policy, status.ACLineStatus, sleepButton);
}

// Returns -1 for unusable values, 0 when the brightness is already at the end of the range, and 1
// when newLevel was set. In the first two cases newLevel is not written.
int ComputeBrightnessStep(long current, const long* levels, long levelCount, bool up, int* newLevel) {
    // Values come from the display driver: an empty or oversized level list,
    // levels out of 0..100 or a current value out of 0..100 are not trusted.
    if (!levels || !newLevel || levelCount < 1 || levelCount > 101) return -1;
    if (current < 0 || current > 100) return -1;
    // The list is taken as ascending: only its first and last entries are looked at.
    const long lowest = levels[0], highest = levels[levelCount - 1];
    if (lowest < 0 || highest > 100 || lowest > highest) return -1;
    if (up ? current >= highest : current <= lowest) return 0;
    // With a single level, or equal ends, the current value is used as it is, because the scaling
    // would divide by zero.
    long percent = current;
    if (lowest < highest) percent = current * 100 / (highest - lowest);
    // With levels from 0 to 100, stepping up from 95 gives 105, which is limited to 100; stepping
    // down from 4 gives -6, which becomes 0.
    long next = percent + (up ? 10 : -10);
    if (next < 0) next = 0;
    if (next > 100) next = 100;
    *newLevel = static_cast<int>(next);
    return 1;
}

namespace {

// The caller owns the returned enumerator and must release it. The query runs semisynchronously,
// so an error in it may appear only when the first item is fetched.
IEnumWbemClassObject* QueryWmi(IWbemServices* services, const wchar_t* query) {
    IEnumWbemClassObject* items = nullptr;
    BSTR language = SysAllocString(L"WQL");
    BSTR text = SysAllocString(query);
    HRESULT hr = E_OUTOFMEMORY;
    if (language && text)
        hr = services->ExecQuery(language, text, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr, &items);
    SysFreeString(language);
    SysFreeString(text);
    return SUCCEEDED(hr) ? items : nullptr;
}

// Takes null, so the result of QueryWmi can be passed on unchecked. An empty result is a success
// code with a count of 0, which is why the count is tested too. The wait has no time limit, and
// the caller releases the item.
IWbemClassObject* FirstItem(IEnumWbemClassObject* items) {
    IWbemClassObject* item = nullptr;
    ULONG returned = 0;
    if (!items || FAILED(items->Next(static_cast<LONG>(-1), 1, &item, &returned)) || returned == 0) return nullptr;
    return item;
}

bool ReadBrightness(IWbemClassObject* item, long* current, long levels[101], long* levelCount) {
    VARIANT value;
    VariantInit(&value);
    if (FAILED(item->Get(L"CurrentBrightness", 0, &value, nullptr, nullptr))) return false;
    VARIANT number;
    VariantInit(&number);
    // Converted to one known type first, so that lVal is valid whatever integer type the provider
    // delivers.
    bool ok = SUCCEEDED(VariantChangeType(&number, &value, 0, VT_I4));
    // Cleared here because the same variant receives the level list next.
    VariantClear(&value);
    if (!ok) return false;
    *current = number.lVal;
    if (FAILED(item->Get(L"Level", 0, &value, nullptr, nullptr))) return false;
    ok = false;
    if ((value.vt & VT_ARRAY) && value.parray && SafeArrayGetDim(value.parray) == 1) {
        // These defaults give a count of 0 when the bounds cannot be read, and the list is then
        // refused.
        LONG low = 0, high = -1;
        SafeArrayGetLBound(value.parray, 1, &low);
        SafeArrayGetUBound(value.parray, 1, &high);
        // Both bounds are inclusive: 0 to 100 makes 101 entries, exactly what the caller's array
        // holds.
        long count = high - low + 1;
        if (count >= 1 && count <= 101) {
            VARTYPE type = VT_EMPTY;
            SafeArrayGetVartype(value.parray, &type);
            ok = true;
            for (long i = 0; i < count && ok; ++i) {
                LONG at = low + i;
                // SafeArrayGetElement copies as many bytes as the array's element has, so the
                // receiving variable must match: one byte here, four bytes in the next branch.
                // Other element types end the loop and fail the read.
                if (type == VT_UI1) {
                    BYTE b = 0;
                    ok = SUCCEEDED(SafeArrayGetElement(value.parray, &at, &b));
                    levels[i] = b;
                } else if (type == VT_I4 || type == VT_UI4) {
                    LONG l = 0;
                    ok = SUCCEEDED(SafeArrayGetElement(value.parray, &at, &l));
                    levels[i] = l;
                } else {
                    ok = false;
                }
            }
            *levelCount = count;
        }
    }
    VariantClear(&value);
    return ok;
}

}  // namespace

bool StepMonitorBrightness(bool up) {
    // COM may already be initialised on this thread in another mode. The call then fails, but COM
    // can still be used, so the result decides only whether CoUninitialize is due at the end.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool ok = false;
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    BSTR space = SysAllocString(L"ROOT\\WMI");
    if (space && SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                            reinterpret_cast<void**>(&locator))) &&
        SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))) {
        // WMI needs permission to impersonate the caller in order to act on its behalf. The result
        // is not tested; a refusal shows up in the queries that follow.
        CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                          RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
        IEnumWbemClassObject* items = QueryWmi(services, L"SELECT * FROM WmiMonitorBrightness WHERE Active=TRUE");
        // Only the first active monitor is read and, further down, changed.
        IWbemClassObject* item = FirstItem(items);
        long current = 0, levels[101] = {}, levelCount = 0;
        const bool read = item && ReadBrightness(item, &current, levels, &levelCount);
        // The values have been copied out by now, so the item and its enumerator can go before the
        // second query.
        if (item) item->Release();
        if (items) items->Release();
        int next = 0;
        // A failed read counts as -1, which enters neither branch below and leaves ok false.
        const int step = read ? ComputeBrightnessStep(current, levels, levelCount, up, &next) : -1;
        if (step == 0) {
            ok = true;   // already at the end of the range
        } else if (step == 1) {
            IEnumWbemClassObject* methods =
                QueryWmi(services, L"SELECT * FROM WmiMonitorBrightnessMethods WHERE Active=TRUE");
            IWbemClassObject* instance = FirstItem(methods);
            // These start as null because the chain below can stop at any link, and the cleanup
            // releases just what was obtained.
            IWbemClassObject* classObject = nullptr;
            IWbemClassObject* inDefinition = nullptr;
            IWbemClassObject* inParams = nullptr;
            VARIANT path;
            VariantInit(&path);
            BSTR className = SysAllocString(L"WmiMonitorBrightnessMethods");
            BSTR method = SysAllocString(L"WmiSetBrightness");
            // The instance supplies the path that names the monitor, while the method's parameter
            // definition has to come from the class object. Each link uses the result of the one
            // before it, so the order matters.
            if (instance && className && method && SUCCEEDED(instance->Get(L"__PATH", 0, &path, nullptr, nullptr)) &&
                path.vt == VT_BSTR &&
                SUCCEEDED(services->GetObject(className, 0, nullptr, &classObject, nullptr)) &&
                SUCCEEDED(classObject->GetMethod(method, 0, &inDefinition, nullptr)) &&
                SUCCEEDED(inDefinition->SpawnInstance(0, &inParams))) {
                wchar_t text[16];
                // Both parameters are handed over as decimal text, so a level of 60 becomes "60".
                // Their strings belong to the variants and are freed by VariantClear.
                swprintf(text, 16, L"%d", next);
                VARIANT timeout, brightness;
                timeout.vt = VT_BSTR;
                timeout.bstrVal = SysAllocString(L"0");
                brightness.vt = VT_BSTR;
                brightness.bstrVal = SysAllocString(text);
                if (SUCCEEDED(inParams->Put(L"Timeout", 0, &timeout, 0)) &&
                    SUCCEEDED(inParams->Put(L"Brightness", 0, &brightness, 0)))
                    ok = SUCCEEDED(services->ExecMethod(path.bstrVal, method, 0, nullptr, inParams, nullptr, nullptr));
                VariantClear(&timeout);
                VariantClear(&brightness);
            }
            VariantClear(&path);
            SysFreeString(className);
            SysFreeString(method);
            if (inParams) inParams->Release();
            if (inDefinition) inDefinition->Release();
            if (classObject) classObject->Release();
            if (instance) instance->Release();
            if (methods) methods->Release();
        }
    }
    SysFreeString(space);
    // All interfaces must be released before CoUninitialize, which may unload the libraries that
    // implement them.
    if (services) services->Release();
    if (locator) locator->Release();
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}
