// Stands in for tqble.dll beside a copy of the program: every call is
// appended to the file TQ_BLE_LOG names. A device's state answers "ready"
// with the device word TQ_BLE_WORD (hex); a command answers 0x0100 after
// TQ_BLE_BLOCK_MS milliseconds (none when unset). A scan reports the one
// device TQ_BLE_SCAN names (hex address) with the state word TQ_BLE_WORD
// << 16, or none when unset.
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cwchar>

namespace {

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

}  // namespace

extern "C" __declspec(dllexport) uint32_t __cdecl GetSwitchBotBluetoothAddressAndState(uint64_t* addresses,
                                                                                       int32_t* states,
                                                                                       uint32_t capacity,
                                                                                       const uint64_t*, uint32_t) {
    Log("scan %012llx %u %u\n", 0, 0, 0);
    wchar_t text[32] = L"";
    if (!GetEnvironmentVariableW(L"TQ_BLE_SCAN", text, 32) || capacity < 1 || !addresses || !states) return 0;
    addresses[0] = wcstoull(text, nullptr, 16);
    states[0] = static_cast<int32_t>(EnvironmentNumber(L"TQ_BLE_WORD", 16) << 16);
    return 1;
}

extern "C" __declspec(dllexport) int32_t __cdecl GetSwitchBotState(uint64_t address) {
    Log("state %012llx %u %u\n", address, 0, 0);
    return static_cast<int32_t>((EnvironmentNumber(L"TQ_BLE_WORD", 16) << 16) | 0x100);
}

extern "C" __declspec(dllexport) int32_t __cdecl SetSwitchBotStateEncrypted(uint64_t address, int32_t command,
                                                                          uint32_t check) {
    Log("set %012llx %08x %u\n", address, static_cast<uint32_t>(command), check);
    if (uint32_t block = EnvironmentNumber(L"TQ_BLE_BLOCK_MS", 10)) Sleep(block);
    return 0x100;
}
