// Stands in for tqble.dll beside a copy of the program: every call is
// appended to the file TQ_BLE_LOG names. A device's state answers "ready"
// with the device word TQ_BLE_WORD (hex). A command answers, in turn, the hex
// replies listed in TQ_BLE_REPLIES ("0000,0700": status 0, then status 7; the
// last one repeats), or 0x0100 when unset, after TQ_BLE_BLOCK_MS milliseconds
// (none when unset). A scan reports the devices TQ_BLE_SCAN lists as hex
// addresses, each with "=word" (hex) or else TQ_BLE_WORD as its device word
// ("112233445566=c800,aabbccddeeff"), or none when unset.
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

volatile LONG g_Commands = 0;   // commands answered so far

void Log(const char* format, uint64_t address, uint32_t a, uint32_t b) {
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"TQ_BLE_LOG", path, MAX_PATH)) return;
    FILE* file = _wfopen(path, L"a");
    if (!file) return;
    fprintf(file, format, static_cast<unsigned long long>(address), a, b);
    fclose(file);
}

uint32_t EnvironmentNumber(const wchar_t* name, int base) {
    wchar_t text[32] = L"";
    return GetEnvironmentVariableW(name, text, 32) ? static_cast<uint32_t>(wcstoul(text, nullptr, base)) : 0;
}

// The reply to the command of that turn (0 the first).
int32_t Reply(LONG turn) {
    wchar_t list[256] = L"";
    if (!GetEnvironmentVariableW(L"TQ_BLE_REPLIES", list, 256) || !list[0]) return 0x100;
    const wchar_t* item = list;
    for (LONG i = 0; i < turn; ++i) {
        const wchar_t* comma = wcschr(item, L',');
        if (!comma) break;
        item = comma + 1;
    }
    return static_cast<int32_t>(wcstoul(item, nullptr, 16));
}

}  // namespace

extern "C" __declspec(dllexport) uint32_t __cdecl GetSwitchBotBluetoothAddressAndState(uint64_t* addresses,
                                                                                       int32_t* states,
                                                                                       uint32_t capacity,
                                                                                       const uint64_t*, uint32_t) {
    Log("scan %012llx %u %u\n", 0, 0, 0);
    wchar_t list[256] = L"";
    if (!GetEnvironmentVariableW(L"TQ_BLE_SCAN", list, 256) || !addresses || !states) return 0;
    const uint32_t fallback = EnvironmentNumber(L"TQ_BLE_WORD", 16);
    uint32_t found = 0;
    for (wchar_t* item = list; *item && found < capacity;) {
        wchar_t* end = nullptr;
        addresses[found] = wcstoull(item, &end, 16);
        uint32_t word = fallback;
        if (*end == L'=') word = static_cast<uint32_t>(wcstoul(end + 1, &end, 16));
        states[found++] = static_cast<int32_t>(word << 16);
        item = *end == L',' ? end + 1 : end + wcslen(end);
    }
    return found;
}

extern "C" __declspec(dllexport) int32_t __cdecl GetSwitchBotState(uint64_t address) {
    Log("state %012llx %u %u\n", address, 0, 0);
    return static_cast<int32_t>((EnvironmentNumber(L"TQ_BLE_WORD", 16) << 16) | 0x100);
}

extern "C" __declspec(dllexport) int32_t __cdecl SetSwitchBotStateEncrypted(uint64_t address, int32_t command,
                                                                          uint32_t check) {
    const LONG turn = InterlockedIncrement(&g_Commands) - 1;
    Log("set %012llx %08x %u\n", address, static_cast<uint32_t>(command), check);
    if (uint32_t block = EnvironmentNumber(L"TQ_BLE_BLOCK_MS", 10)) Sleep(block);
    return Reply(turn);
}
