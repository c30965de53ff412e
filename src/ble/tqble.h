// The five exports of the Bluetooth switch module, as the program binds them.
#pragma once
#include <cstdint>

namespace ble {
// The scan behind exports 1 to 3: states and types may be null, the filter
// null with count 0; the number found (never above capacity).
int32_t ScanSwitchBots(uint64_t* addresses, uint8_t* states, uint8_t* types, uint32_t capacity,
                       const uint64_t* filter, uint32_t filterCount, bool includeOnly);
}  // namespace ble

extern "C" {
uint32_t GetSwitchBotBluetoothAddress(uint64_t* addresses, uint32_t capacity, const uint64_t* exclude,
                                      uint32_t excludeCount);
uint32_t GetSwitchBotBluetoothAddressAndState(uint64_t* addresses, int32_t* states, uint32_t capacity,
                                              const uint64_t* exclude, uint32_t excludeCount);
int32_t GetSwitchBotState(uint64_t address);
int32_t SetSwitchBotState(uint64_t address, int32_t command);
int32_t SetSwitchBotStateEncrypted(uint64_t address, int32_t command, uint32_t passwordCrc);
}
