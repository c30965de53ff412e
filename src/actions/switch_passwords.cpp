// The stored side of a Bluetooth switch shortcut: the device's password check
// value in section SWITCHBOT, the password filter of the editor, the slot
// fields and how a test's status is reported. The editor's switch group is
// built on these.
#include "actions/actions_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <cstdlib>
#include <cwchar>

// Not in every SDK's headers.
#ifndef ERROR_DEVICE_UNREACHABLE
#define ERROR_DEVICE_UNREACHABLE 321L
#endif
#ifndef ERROR_INSUFFICIENT_POWER
#define ERROR_INSUFFICIENT_POWER 639L
#endif

namespace {

using RtlComputeCrc32Fn = DWORD(WINAPI*)(DWORD, const BYTE*, INT);
// Starts null and is filled on first use. ComputeSwitchBotPasswordCheck may call through it only
// after ResolveRtlComputeCrc32 has returned true.
RtlComputeCrc32Fn volatile g_RtlComputeCrc32 = nullptr;

// A secure-desktop instance's check values: the machine-wide mirror is
// readable and replaceable by every user, and a check value of a four-letter
// password gives the password away, so they live here until the instance ends.
struct HeldCheckValue {
    uint64_t address;
    // 0 records a device whose password is empty, which differs from having no entry at all.
    uint32_t value;
    // False marks a free slot, whatever the other fields hold.
    bool used;
};
// Once all slots are taken, saving for a new address fails, while addresses already held can still
// be updated.
constexpr int kHeldCheckValueCount = 64;
HeldCheckValue g_HeldCheckValues[kHeldCheckValueCount] = {};
// Guards the whole table: shared for reading, exclusive for changing it.
SRWLOCK g_HeldCheckLock = SRWLOCK_INIT;

bool IsSecureInstance() { return g_InstanceMode != INSTANCE_NORMAL; }

// -1 absent, else the index of the address.
int FindHeld(uint64_t address) {
    // The caller must hold g_HeldCheckLock, and the index means something only until that lock is
    // released.
    for (int i = 0; i < kHeldCheckValueCount; ++i)
        if (g_HeldCheckValues[i].used && g_HeldCheckValues[i].address == address) return i;
    return -1;
}

bool SettingsFile(bool create, wchar_t out[MAX_PATH]) {
    return GetSettingsFilePath(IsSecureInstance(), -1, create, out);
}

}  // namespace

// A failed lookup is not remembered, so the next call tries again. The module handle needs no
// release, because GetModuleHandleW adds no reference.
bool ResolveRtlComputeCrc32() {
    if (g_RtlComputeCrc32) return true;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    RtlComputeCrc32Fn crc = nullptr;
    if (ntdll) BindProc(ntdll, crc, "RtlComputeCrc32");
    g_RtlComputeCrc32 = crc;
    return crc != nullptr;
}

// 0 covers an empty password, a missing CRC function and a failed conversion alike. A caller that
// must tell these apart has to test for them first, as SaveSwitchBotPassword does.
uint32_t ComputeSwitchBotPasswordCheck(const wchar_t* password) {
    if (!password || !password[0] || !ResolveRtlComputeCrc32()) return 0;
    char bytes[16] = {};
    // Truncation also returns an error code but leaves a count above zero, so only a conversion
    // that produced nothing is rejected. At most 15 characters enter the checksum.
    size_t converted = 0;
    // The C run-time's code page: the filter leaves ASCII letters and digits only.
    if (wcstombs_s(&converted, bytes, sizeof(bytes), password, _TRUNCATE) != 0 && converted == 0) return 0;
    const size_t length = strlen(bytes);
    if (!length) return 0;
    return g_RtlComputeCrc32(0, reinterpret_cast<const BYTE*>(bytes), static_cast<INT>(length));
}

// Returns true only when something was dropped, so the caller knows that the text has to be
// replaced. On false with a non-null text, out still holds a full copy.
bool FilterSwitchBotPassword(const wchar_t* text, wchar_t* out, size_t count, int caretBefore, int* caretAfter) {
    if (!out || !count) return false;
    out[0] = 0;
    if (caretAfter) *caretAfter = caretBefore;
    if (!text) return false;
    size_t n = 0;
    int firstDropped = -1;
    for (size_t i = 0; text[i]; ++i) {
        const wchar_t c = text[i];
        const bool keep = (c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        // A character is also dropped when out is full: a count of 5 keeps four characters and the
        // terminator.
        if (!keep || n + 1 >= count) {
            if (firstDropped < 0) firstDropped = static_cast<int>(i);
            continue;
        }
        out[n++] = c;
    }
    out[n] = 0;
    if (firstDropped < 0) return false;
    // The text before the first dropped character is unchanged, so the caret may stay there but
    // goes no further. For "ab-c" with the caret at 3, the dash at index 2 is dropped and the
    // caret becomes 2.
    int caret = firstDropped;
    if (caretBefore >= 0 && caretBefore < caret) caret = caretBefore;
    if (static_cast<int>(n) < caret) caret = static_cast<int>(n);
    if (caret < 0) caret = 0;
    if (caretAfter) *caretAfter = caret;
    return true;
}

bool MakeSwitchBotKey(const wchar_t* addressText, wchar_t* out, size_t count) {
    if (!out || count < 2) return false;
    out[0] = 0;
    if (!addressText) return false;
    wchar_t first[64], second[64];
    // The invisible left-to-right and right-to-left marks become blanks, so that the trim can deal
    // with them.
    ReplaceChar(addressText, first, 64, 0x200E, L' ');
    ReplaceChar(first, second, 64, 0x200F, L' ');
    TrimBlanks(second);
    // A key that does not fit is refused, not cut, since a shortened key would name another entry.
    if (wcslen(second) + 1 > count) return false;
    wcscpy_s(out, count, second);
    return out[0] != 0;
}

// True means that the lookup could be made, not that a password exists: an absent key also gives
// true with empty text. Callers look at the text itself.
bool ReadSwitchBotCheckText(const wchar_t* key, wchar_t* out, size_t count) {
    if (!out || !count) return false;
    out[0] = 0;
    if (!key || !key[0]) return false;
    const uint64_t address = ParseBluetoothAddress(key);
    if (IsSecureInstance()) {
        AcquireSRWLockShared(&g_HeldCheckLock);
        const int at = FindHeld(address);
        // Copied under the lock, so the formatting below can run after its release.
        const HeldCheckValue held = at >= 0 ? g_HeldCheckValues[at] : HeldCheckValue{};
        ReleaseSRWLockShared(&g_HeldCheckLock);
        if (at >= 0) {
            // A held 0 leaves the text empty and still returns true, so an emptied password hides
            // whatever the settings file has for this device.
            if (held.value) swprintf(out, count, L"%u", held.value);
            return true;
        }
    }
    wchar_t file[MAX_PATH];
    if (!SettingsFile(false, file)) return false;
    GetPrivateProfileStringW(L"SWITCHBOT", key, L"", out, static_cast<DWORD>(count), file);
    return true;
}

uint32_t ReadSwitchBotCheckValue(uint64_t address) {
    wchar_t key[24], text[32];
    if (FormatBluetoothAddressIn(address, false, key, 24) < 0 || !ReadSwitchBotCheckText(key, text, 32)) return 0;
    return static_cast<uint32_t>(wcstoul(text, nullptr, 10));
}

bool HasStoredSwitchBotPassword(const wchar_t* addressText) {
    wchar_t key[32], text[32];
    return MakeSwitchBotKey(addressText, key, 32) && ReadSwitchBotCheckText(key, text, 32) && text[0];
}

// Only device type 0xC8 keeps a check value; for other types an existing entry is dropped. The
// password itself is not stored, just its checksum as decimal text or in the held table.
bool SaveSwitchBotPassword(const wchar_t* addressText, uint8_t deviceType, const wchar_t* passwordText) {
    wchar_t key[32];
    if (!MakeSwitchBotKey(addressText, key, 32)) return false;
    const uint64_t address = ParseBluetoothAddress(key);
    const bool secure = IsSecureInstance();
    if (deviceType != 0xC8) {
        if (secure) {
            AcquireSRWLockExclusive(&g_HeldCheckLock);
            const int at = FindHeld(address);
            if (at >= 0) g_HeldCheckValues[at].used = false;
            ReleaseSRWLockExclusive(&g_HeldCheckLock);
        }
        wchar_t file[MAX_PATH];
        // Without a settings file there is nothing to remove, which counts as success, and no file
        // is created for it.
        if (!SettingsFile(false, file) || GetFileAttributesW(file) == INVALID_FILE_ATTRIBUTES) return true;
        return WriteIniValueIfChanged(L"SWITCHBOT", key, nullptr, file) != FALSE;
    }
    // Tested before anything is stored, otherwise a missing CRC function would be saved as check
    // value 0.
    if (!ResolveRtlComputeCrc32()) return false;
    // Four asterisks mean that the password was left as it is. FilterSwitchBotPassword drops
    // asterisks, so filtered input cannot produce this text.
    if (passwordText && wcscmp(passwordText, L"****") == 0) return true;
    const bool empty = !passwordText || !passwordText[0];
    const uint32_t check = empty ? 0 : ComputeSwitchBotPasswordCheck(passwordText);
    if (secure) {
        AcquireSRWLockExclusive(&g_HeldCheckLock);
        // The device's own slot is reused first, then the first free one, so an address never
        // occupies two slots.
        int at = FindHeld(address);
        for (int i = 0; at < 0 && i < kHeldCheckValueCount; ++i)
            if (!g_HeldCheckValues[i].used) at = i;
        if (at >= 0) g_HeldCheckValues[at] = {address, check, true};
        ReleaseSRWLockExclusive(&g_HeldCheckLock);
        return at >= 0;
    }
    wchar_t file[MAX_PATH], value[16] = L"";
    if (!SettingsFile(true, file)) return false;
    if (!empty) swprintf(value, 16, L"%u", check);
    return WriteIniValueIfChanged(L"SWITCHBOT", key, value, file) != FALSE;
}

void ForgetHeldSwitchBotPasswords() {
    AcquireSRWLockExclusive(&g_HeldCheckLock);
    // Zeroing also clears the used marks, so the table is empty and ready for use afterwards.
    SecureZeroMemory(g_HeldCheckValues, sizeof(g_HeldCheckValues));
    ReleaseSRWLockExclusive(&g_HeldCheckLock);
}

void StoreSwitchShortcut(ShortcutSlot* slot, uint64_t address, int stateWord, uint32_t modifiers) {
    if (!slot) return;
    uint32_t flags = modifiers | SHORTCUT_CUSTOM;
    flags &= ~(SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD | SHORTCUT_RUN | SHORTCUT_PAD);
    slot->flags = flags | SHORTCUT_SWITCH;
    slot->vk = 0;
    // The 48-bit address is split over two fields: 0xC1234567ABCD gives key2 0xC123 and key3
    // 0x4567ABCD. key4 takes the upper half of the state word, so 0xC8800040 leaves 0xC880.
    slot->key2 = static_cast<int32_t>(static_cast<uint32_t>(address >> 32) & 0xFFFF);
    slot->key3 = static_cast<int32_t>(static_cast<uint32_t>(address));
    slot->key4 = static_cast<int32_t>((static_cast<uint32_t>(stateWord) >> 16) & 0xFFFF);
}

int SwitchBotTestKind(int stateWord) {
    const uint32_t word = static_cast<uint32_t>(stateWord);
    const uint32_t type = word >> 24;
    if (type == 0x48 || type == 0xC8) {
        // For these two types, release needs bit 0x800000 set and bit 0x40 clear: 0xC8800000 is a
        // release, 0xC8800040 a press.
        if (!(word & 0x800000)) return TIMER_KIND_SWITCH_PRESS;
        return (word & 0x40) ? TIMER_KIND_SWITCH_PRESS : TIMER_KIND_SWITCH_RELEASE;
    }
    return (word & 0xFFFF) == 0x0180 ? TIMER_KIND_SWITCH_RELEASE : TIMER_KIND_SWITCH_PRESS;
}

DWORD SwitchBotTestError(int result, int stateWord, bool* protect) {
    if (protect) *protect = false;
    // The status is the second-lowest byte of the result, so 0x0100 is status 1, a success.
    const uint32_t status = (static_cast<uint32_t>(result) >> 8) & 0xFF;
    switch (status) {
        case 1: return ERROR_SUCCESS;
        case 0: return ERROR_DEVICE_UNREACHABLE;
        case 6: return ERROR_INSUFFICIENT_POWER;
        case 7:
            // For type 0x48 this status is reported as success with protect set, so a caller that
            // passes no protect pointer cannot tell it from status 1.
            if ((static_cast<uint32_t>(stateWord) >> 24) == 0x48) {
                if (protect) *protect = true;
                return ERROR_SUCCESS;
            }
            return ERROR_ACCESS_DENIED;
        case 9: return 0x80090033;
        default: return ERROR_ACCESS_DENIED;
    }
}
