// The Bluetooth switch client: the gate on Windows and on the Bluetooth LE
// enumerator, loading the switch module from the program's own folder, the
// editor's device list, the command words and the device address text.
#include "actions/actions_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <wbemcli.h>
#include <cwchar>

// Reaches Bluetooth switches through three functions bound from tqble.dll, loaded on first need. A
// call makes sure the module is there, counts itself in g_BleCallsInFlight, copies the binding to
// a local and calls through that copy; unloading works against the same count. Device state and
// commands travel as 32-bit words whose upper 16 bits are the device word, with the type in the
// top byte. The editor's list scan keeps these words as item data and passes changes on to the
// custom slots, and press and release commands are built from the device word.
HMODULE g_BleModule = nullptr;
// Changed through interlocked calls, since several threads may enter the module at once. A count
// above zero also lets IsBluetoothLeAvailable skip its query.
volatile long g_BleCallsInFlight = 0;

namespace {

using GetAddressAndStateFn = uint32_t(__cdecl*)(uint64_t*, int32_t*, uint32_t, const uint64_t*, uint32_t);
using GetStateFn = int32_t(__cdecl*)(uint64_t);
using SetStateEncryptedFn = int32_t(__cdecl*)(uint64_t, int32_t, uint32_t);

// Unloading may clear these at any moment, so callers read a binding once into a local and test
// that copy; testing and then reading again could call through null.
GetAddressAndStateFn volatile g_GetAddressAndState = nullptr;
GetStateFn volatile g_GetState = nullptr;
SetStateEncryptedFn volatile g_SetStateEncrypted = nullptr;
SRWLOCK g_BleLoadLock = SRWLOCK_INIT;

// Waits as shutdown does for calls that still run in the module: 250 ms steps,
// at most ten seconds. True when none runs any more.
bool WaitForBleCalls() {
    // The compare-exchange of 0 with 0 changes nothing and serves as an interlocked read.
    for (int i = 0; i < 40 && InterlockedCompareExchange(&g_BleCallsInFlight, 0, 0) > 0; ++i) Sleep(250);
    return InterlockedCompareExchange(&g_BleCallsInFlight, 0, 0) == 0;
}

// A module call is counted before the binding is read, so that unloading,
// which clears the bindings first and then waits, never frees code in use.
struct BleCall {
    BleCall() { InterlockedIncrement(&g_BleCallsInFlight); }
    ~BleCall() { InterlockedDecrement(&g_BleCallsInFlight); }
    // A copy would lower the count twice for one raise, and unloading could then free code still
    // in use.
    BleCall(const BleCall&) = delete;
    BleCall& operator=(const BleCall&) = delete;
};

bool EnsureBleModule() {
    if (g_BleModule) return true;
    LoadBleModule();
    // Asks for the handle rather than the result of LoadBleModule, which is false when another
    // thread finished loading first.
    return g_BleModule != nullptr;
}

}  // namespace

// The build must be above 10585, so 10586 is the first that passes.
bool IsBleSupportedOsFor(bool windows10, int currentBuild) { return windows10 && currentBuild > 10585; }

bool IsBleSupportedOs() {
    return IsBleSupportedOsFor(IsWindowsVersionAtLeast(10, 0), ReadWindowsVersionValue(L"CurrentBuild"));
}

// True means that this very call loaded the module; an already loaded module gives false.
bool LoadBleModule() {
    if (!IsBleSupportedOs()) return false;
    AcquireSRWLockExclusive(&g_BleLoadLock);
    bool loaded = false;
    if (!g_BleModule) {
        // By full path: a DLL of that name elsewhere on the search path must
        // never be loaded into the program.
        HMODULE module = LoadOutsideLibrary(nullptr, L"tqble.dll", nullptr, nullptr, nullptr);
        if (module) {
            GetAddressAndStateFn scan = nullptr;
            GetStateFn state = nullptr;
            SetStateEncryptedFn command = nullptr;
            BindProc(module, scan, "GetSwitchBotBluetoothAddressAndState");
            BindProc(module, state, "GetSwitchBotState");
            BindProc(module, command, "SetSwitchBotStateEncrypted");
            // The module is accepted with all three functions or not at all. The handle is set
            // last because EnsureBleModule tests it without the lock.
            if (scan && state && command) {
                g_GetAddressAndState = scan;
                g_GetState = state;
                g_SetStateEncrypted = command;
                g_BleModule = module;
                loaded = true;
            } else if (WaitForBleCalls()) {
                FreeLibrary(module);
            }
            // A module whose call still runs after the wait stays mapped.
        }
    }
    ReleaseSRWLockExclusive(&g_BleLoadLock);
    return loaded;
}

// Must not run on a thread that holds a BleCall, as it would wait the full ten seconds for its own
// count. The lock is held during the wait, so a load started meanwhile blocks. False means that
// there was no module or that it was not freed; the handle is cleared either way.
bool UnloadBleModule() {
    AcquireSRWLockExclusive(&g_BleLoadLock);
    HMODULE module = g_BleModule;
    g_GetAddressAndState = nullptr;
    g_GetState = nullptr;
    g_SetStateEncrypted = nullptr;
    g_BleModule = nullptr;
    bool freed = false;
    if (module && WaitForBleCalls()) freed = FreeLibrary(module) != FALSE;
    ReleaseSRWLockExclusive(&g_BleLoadLock);
    return freed;
}

bool IsBluetoothLeAvailable() {
    if (InterlockedCompareExchange(&g_BleCallsInFlight, 0, 0) > 0) return true;
    // This fails on a thread already set up as single-threaded, but COM works there too, so the
    // query goes on regardless. Only a successful call is balanced by CoUninitialize at the end.
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool found = false;
    IWbemLocator* locator = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator)))) {
        IWbemServices* services = nullptr;
        BSTR space = SysAllocString(L"ROOT\\CIMV2");
        if (space && SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                      &services)) && services) {
            // WMI needs to impersonate the caller to answer, so the level is set on the proxy
            // before the query.
            CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
            BSTR language = SysAllocString(L"WQL");
            BSTR query = SysAllocString(L"SELECT DeviceId FROM Win32_PnPEntity WHERE service='BthLEEnum'");
            IEnumWbemClassObject* items = nullptr;
            if (language && query &&
                SUCCEEDED(services->ExecQuery(language, query, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                              nullptr, &items)) && items) {
                IWbemClassObject* item = nullptr;
                ULONG returned = 0;
                // Bounded: a stuck provider must not hold the poll forever.
                if (SUCCEEDED(items->Next(10000, 1, &item, &returned)) && returned == 1 && item) {
                    found = true;
                    item->Release();
                }
                items->Release();
            }
            SysFreeString(language);
            SysFreeString(query);
            services->Release();
        }
        SysFreeString(space);
        locator->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return found;
}

bool IsPlugMiniNation(int nation) {
    static const int kNations[] = {10,  39,  122, 127, 237, 244, 252, 258, 305, 322,
                                   326, 327, 329, 337, 338, 340, 341, 346, 21242, 161832256};
    for (int n : kNations)
        if (n == nation) return true;
    return false;
}

bool IsPlugMiniRegion() {
    wchar_t text[32] = {};
    // Leaves out the last character of the zeroed buffer, so the text stays terminated.
    DWORD size = sizeof(text) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\International\\Geo", L"Nation", RRF_RT_REG_SZ, nullptr,
                     text, &size) != ERROR_SUCCESS)
        return false;
    // Text that is not a number becomes 0, which is not in the list.
    return IsPlugMiniNation(_wtoi(text));
}

int FormatBluetoothAddressIn(uint64_t address, bool rtl, wchar_t* out, unsigned count) {
    // The marks of a right-to-left layout take two more characters: a buffer
    // without room for them gets nothing rather than a cut address.
    const unsigned needed = rtl ? 20 : 18;
    if (!out || count < needed) return -1;
    const int written = swprintf(out, count, rtl ? L"\u200E%02x:%02x:%02x:%02x:%02x:%02x\u200F"
                                                 : L"%02x:%02x:%02x:%02x:%02x:%02x",
                                 unsigned(address >> 40) & 0xFF, unsigned(address >> 32) & 0xFF,
                                 unsigned(address >> 24) & 0xFF, unsigned(address >> 16) & 0xFF,
                                 unsigned(address >> 8) & 0xFF, unsigned(address) & 0xFF);
    if (written < 0) out[0] = 0;
    return written < 0 ? -1 : written;
}

int FormatBluetoothAddress(uint64_t address, wchar_t* out, unsigned count) {
    return FormatBluetoothAddressIn(address, g_RtlLayout, out, count);
}

// Reads from the right and fills the value from its lowest bits, so short groups can be padded at
// the colon on their left. For "1::2" the 2 becomes 02, the empty group 00 and the 1 lands at bit
// 16, giving 0x10002. Null or empty text gives 0.
uint64_t ParseBluetoothAddress(const wchar_t* text) {
    if (!text) return 0;
    uint64_t value = 0;
    int bits = 0;
    int group = 0;   // digits read in the current group (from the right)
    auto push = [&](unsigned digit) {
        // The loop checks the limit once per character, but a colon can push two digits.
        if (bits >= 48) return;
        value |= static_cast<uint64_t>(digit & 0xF) << bits;
        bits += 4;
    };
    for (size_t i = wcslen(text); i-- > 0 && bits < 48;) {
        const wchar_t c = text[i];
        // Skips direction marks, so text formatted for a right-to-left layout reads back as the
        // same address.
        if (c == 0x200E || c == 0x200F || c == 0x061C) continue;
        if (c == L':') {
            if (group == 0) {
                push(0);
                push(0);
            } else if (group == 1) {
                push(0);
            }
            group = 0;
            continue;
        }
        // A character that is no hex digit keeps this 0 and still takes up a digit position.
        unsigned digit = 0;
        if (c >= L'0' && c <= L'9') digit = c - L'0';
        else if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
        push(digit);
        ++group;
    }
    return value;
}

// Returns 0 when the phase needs no command. Types 72 and 200 with bit 0x80 set get separate press
// and release commands: 0x4880 gives 0x48800101 and 0x48800102. Without that bit, 0x4800 gives
// 0x48000100 for the press and nothing for the release. Other types get 0x180 on press and 0x100
// on release in the low half.
int SwitchBotPressReleaseCommand(int deviceWord, int phase) {
    // Cutting to 16 bits first keeps a negative deviceWord from spreading sign bits into the type.
    const uint32_t word = static_cast<uint16_t>(deviceWord);
    const uint32_t base = word << 16;
    const uint32_t type = word >> 8;
    const bool bot = type == 72 || type == 200;
    const bool switchMode = (word & 0x80) != 0;
    if (phase == TIMER_KIND_SWITCH_PRESS) {
        if (bot) return static_cast<int>(base + (switchMode ? 0x101 : 0x100));
        return static_cast<int>(base + 0x180);
    }
    if (phase == TIMER_KIND_SWITCH_RELEASE) {
        if (bot) return switchMode ? static_cast<int>(base + 0x102) : 0;
        return static_cast<int>(base + 0x100);
    }
    return 0;
}

int SwitchBotPressReleaseResult(int deviceWord, int phase, int reply) {
    const uint32_t word = static_cast<uint16_t>(deviceWord);
    const uint32_t type = word >> 8;
    const bool bot = type == 72 || type == 200;
    const bool switchMode = (word & 0x80) != 0;
    // The status is the second-lowest byte of the reply. For a type 72 or 200 device in switch
    // mode, status 1 sets bit 0x80 on a press, so 0x0100 becomes 0x0180; on a release any other
    // status sets it, and 0x0100 stays as it is.
    const bool statusOne = ((static_cast<uint32_t>(reply) >> 8) & 0xFF) == 1;
    if (!bot || !switchMode) return reply;
    if (phase == TIMER_KIND_SWITCH_PRESS) return statusOne ? (reply | 0x80) : reply;
    if (phase == TIMER_KIND_SWITCH_RELEASE) return statusOne ? reply : (reply | 0x80);
    return reply;
}

int SendSwitchBotCommand(uint64_t address, unsigned command, unsigned passwordCheck) {
    if (!IsBluetoothLeAvailable() || !EnsureBleModule()) return 0;
    // For type 200, a zero check value means the caller has none, so the one stored for this
    // address is read. This happens before the BleCall, which keeps the count to the module call
    // itself.
    if ((command >> 24) == 200 && passwordCheck == 0) passwordCheck = ReadSwitchBotCheckValue(address);
    BleCall call;
    SetStateEncryptedFn send = g_SetStateEncrypted;
    return send ? send(address, static_cast<int32_t>(command), passwordCheck) : 0;
}

int SendSwitchBotPressRelease(uint64_t address, int deviceWord, int phase, unsigned passwordCheck) {
    const int command = SwitchBotPressReleaseCommand(deviceWord, phase);
    // Zero means nothing to send, as in the release of a type 72 device without switch mode.
    if (!command) return 0;
    const int reply = SendSwitchBotCommand(address, static_cast<unsigned>(command), passwordCheck);
    return SwitchBotPressReleaseResult(deviceWord, phase, reply);
}

// Unlike sending, this does not query for the enumerator first. The second argument is ignored,
// and 0 is returned when the module or its binding is absent.
int GetSwitchBotState(uint64_t address, int) {
    if (!EnsureBleModule()) return 0;
    BleCall call;
    GetStateFn read = g_GetState;
    return read ? read(address) : 0;
}

namespace {

// Setting a combo's selection by message raises no CBN_SELCHANGE, so the parent is told by hand to
// refresh whatever depends on the selection.
void NotifySelectionChange(HWND combo) {
    HWND parent = GetParent(combo);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(combo));
}

// Every custom switch shortcut of that device takes the new device word.
void UpdateSwitchSlots(uint64_t address, int stateWord) {
    for (int i = kFirstCustomSlot; i < kFirstCustomSlot + kCustomShortcutCount; ++i) {
        ShortcutSlot& s = g_ShortcutSlots[i];
        if (!(s.flags & SHORTCUT_SWITCH)) continue;
        // A switch slot keeps the upper half of the address in key2 and the lower half in key3;
        // both must match.
        if (static_cast<uint32_t>(s.key2) != static_cast<uint32_t>(address >> 32) ||
            static_cast<uint32_t>(s.key3) != static_cast<uint32_t>(address))
            continue;
        // key4 takes the upper 16 bits, so a state of 0x48800100 stores 0x4880. The exchange
        // writes the value whole for threads that read the slot meanwhile.
        InterlockedExchange(reinterpret_cast<volatile LONG*>(&s.key4),
                            static_cast<LONG>((static_cast<uint32_t>(stateWord) >> 16) & 0xFFFF));
    }
}

}  // namespace

// Adds new devices and refreshes known ones; entries that a scan does not find stay in the list.
// The result is the number of devices scanned, at most 64, not the number of list entries.
int FillSwitchBotCombo(HWND combo) {
    if (!combo || !IsWindow(combo)) return 0;
    const bool available = IsBluetoothLeAvailable();
    const bool wasEnabled = IsWindowEnabled(combo) != FALSE;
    EnableWindow(combo, available);
    // The label is taken to be the window just before the combo in the sibling order, so the
    // dialog must keep them adjacent.
    if (HWND label = GetWindow(combo, GW_HWNDPREV)) EnableWindow(label, available);
    if (wasEnabled != available && IsWindowVisible(combo)) NotifySelectionChange(combo);
    if (!available || !EnsureBleModule()) return 0;

    HCURSOR previous = nullptr;
    bool cursorShown = false;
    // The busy cursor appears just for a list that is still empty, and not while the system
    // cursors are hidden, as setting it would show one.
    if (SendMessageW(combo, CB_GETCOUNT, 0, 0) <= 0 && !g_SystemCursorsHidden) {
        previous = SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        cursorShown = true;
    }
    constexpr uint32_t kCapacity = 64;
    uint64_t addresses[kCapacity] = {};
    int32_t states[kCapacity] = {};
    uint32_t found = 0;
    {
        BleCall call;
        GetAddressAndStateFn scan = g_GetAddressAndState;
        if (scan) found = scan(addresses, states, kCapacity, nullptr, 0);
    }
    // Keeps the loop inside the two arrays if the module reports more devices than fit.
    if (found > kCapacity) found = kCapacity;
    const bool ownerDrawn = (GetWindowLongW(combo, GWL_STYLE) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
    for (uint32_t i = 0; i < found; ++i) {
        wchar_t text[24];
        if (FormatBluetoothAddress(addresses[i], text, 24) < 0) continue;
        const LRESULT at = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(text));
        if (at == CB_ERR) {
            const LRESULT added = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            if (added < 0) continue;
            SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(added), static_cast<LPARAM>(states[i]));
            // The first device added to a list without a selection becomes the selection.
            if (SendMessageW(combo, CB_GETCURSEL, 0, 0) == CB_ERR) {
                SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(added), 0);
                NotifySelectionChange(combo);
            }
            if (ownerDrawn) {
                const LRESULT itemHeight = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
                // Shows as many rows as fit the screen height, held between 1 and 30: a height of
                // 1080 with rows of 20 gives 54 and is cut to 30, while rows of 48 give 22.
                int visible = itemHeight > 0 ? GetSystemMetrics(SM_CYSCREEN) / static_cast<int>(itemHeight) : 1;
                visible = visible < 1 ? 1 : (visible > 30 ? 30 : visible);
                SendMessageW(combo, CB_SETMINVISIBLE, static_cast<WPARAM>(visible), 0);
            }
            continue;
        }
        // Item data may come back sign-extended to 64 bits, so both values are compared as 32
        // bits.
        const uint32_t old = static_cast<uint32_t>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
        const uint32_t now = static_cast<uint32_t>(states[i]);
        if (old == now) continue;
        SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(states[i]));
        // A change in the type byte alone decides whether the parent hears of it, and then only
        // for the selected device in a visible list.
        const bool typeChanged = (old >> 24) != (now >> 24);
        if (typeChanged && SendMessageW(combo, CB_GETCURSEL, 0, 0) == at && IsWindowVisible(combo))
            NotifySelectionChange(combo);
        if (typeChanged || (old & 0xFF) != (now & 0xFF)) UpdateSwitchSlots(addresses[i], states[i]);
    }
    if (cursorShown) SetCursor(previous);
    return static_cast<int>(found);
}

// Sends no message: the action timers' sweep asks this under its lock, and
// the UI thread may be waiting for that lock.
HWND FindSwitchListCombo() {
    HWND sheet = g_SettingsSheet;
    if (!sheet || !IsWindow(sheet)) return nullptr;
    struct Search {
        HWND sheet;
        HWND found;
    } search = {sheet, nullptr};
    auto isDialog = [](HWND window) {
        wchar_t name[16];
        // A class name longer than 15 characters arrives cut, and the cut text still differs from
        // the dialog class.
        return GetClassNameW(window, name, 16) && wcscmp(name, L"#32770") == 0;
    };
    // The enumeration callback must be a lambda without captures to convert to a plain function
    // pointer. A static local can be used in it without capture, and the search state goes through
    // the LPARAM.
    static bool (*const dialogTest)(HWND) = isDialog;
    EnumThreadWindows(GetWindowThreadProcessId(sheet, nullptr), [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        // The editor is a top-level window tied to the sheet by ownership, so the owner is
        // compared, not the parent.
        if (window == s->sheet || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != s->sheet ||
            !dialogTest(window))
            return TRUE;
        // The editor's pages are its child dialogs; the General page holds the list.
        for (HWND page = GetWindow(window, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT)) {
            if (!dialogTest(page)) continue;
            if (HWND combo = GetDlgItem(page, 1234)) {
                s->found = combo;
                // FALSE ends the enumeration at the first match.
                return FALSE;
            }
        }
        return TRUE;
    }, reinterpret_cast<LPARAM>(&search));
    return search.found;
}
