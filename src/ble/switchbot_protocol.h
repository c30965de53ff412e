// The Bluetooth switch module's byte work, free of the radio: what an
// advertisement says, how a scan stores a device, the packed state words, the
// command bytes written to a device and how its notification is read.
#pragma once
#include <cstdint>

enum : uint8_t { SWITCHBOT_BOT = 0x48, SWITCHBOT_BOT_PASSWORD = 0xC8, SWITCHBOT_PLUG = 0x67 };
enum : uint16_t { SWITCHBOT_COMPANY_ID = 0x0969 };
enum : uint8_t { SWITCHBOT_SERVICE_DATA_16 = 0x16 };

// Manufacturer data of the switch maker's company id: a plug's state when
// the entry is one (12 bytes, byte 7 0x00 or 0x80).
bool MatchSwitchBotManufacturerData(const uint8_t* data, uint32_t length, uint8_t* type, uint8_t* state);
// A 16-bit service data section (type 0x16): a Bot's type and state when the
// section is one (6 bytes, UUID 0xFD3D or 0x000D, type 0x48 or 0xC8).
bool MatchSwitchBotServiceData(const uint8_t* data, uint32_t length, uint8_t* type, uint8_t* state);

// What one scan stores into; the caller owns the arrays.
struct SwitchBotScanStore {
    uint64_t* addresses;
    uint8_t* states;            // may be null
    uint8_t* types;             // may be null
    uint32_t capacity;
    const uint64_t* filter;     // may be null with filterCount 0
    uint32_t filterCount;
    bool includeOnly;
    volatile long found;
};
// Stores one recognised advertisement by the scan's rules: a found device is
// updated in place, a filtered one is kept or ignored by includeOnly, a new
// one is appended while there is room. True when something was written.
bool StoreSwitchBotDevice(SwitchBotScanStore* store, uint64_t address, uint8_t type, uint8_t state);

// The packed word of one device: type << 24, bit 7 of a Bot's state mirrored
// into bits 16-23, the state in bits 0-7.
int32_t PackSwitchBotStateWord(uint8_t type, uint8_t state);

// The bytes written for a command word with the password check value; the
// number of bytes (at most 8).
uint32_t BuildSwitchBotCommandBytes(int32_t command, uint32_t passwordCrc, uint8_t out[8]);

// The reply after one notification value: one to four bytes high byte first
// overwrite it, an empty value gives 0 only while the reply is unknown (-1).
int32_t DecodeSwitchBotReplyBytes(const uint8_t* data, uint32_t length, int32_t reply);
