// The byte rules of the Bluetooth switch module (see switchbot_protocol.h).
#include "ble/switchbot_protocol.h"

// Holds the byte rules for recognising a switch, recording it and talking to it. The two matchers
// share one signature so that the scan can pass either as a function pointer, and they write their
// outputs only on a match. StoreSwitchBotDevice takes no lock, so its callers must keep writers
// apart. The other functions keep no state between calls.
bool MatchSwitchBotManufacturerData(const uint8_t* data, uint32_t length, uint8_t* type, uint8_t* state) {
    if (!data || length != 12 || (data[7] != 0x00 && data[7] != 0x80)) return false;
    if (type) *type = SWITCHBOT_PLUG;
    if (state) *state = data[7];
    return true;
}

bool MatchSwitchBotServiceData(const uint8_t* data, uint32_t length, uint8_t* type, uint8_t* state) {
    if (!data || length != 6) return false;
    // The UUID comes low byte first: 3D FD is 0xFD3D.
    const bool uuid = (data[0] == 0x3D && data[1] == 0xFD) || (data[0] == 0x0D && data[1] == 0x00);
    if (!uuid || (data[2] != SWITCHBOT_BOT && data[2] != SWITCHBOT_BOT_PASSWORD)) return false;
    if (type) *type = data[2];
    if (state) *state = data[3];
    return true;
}

bool StoreSwitchBotDevice(SwitchBotScanStore* store, uint64_t address, uint8_t type, uint8_t state) {
    if (!store || !store->addresses) return false;
    const uint32_t found = static_cast<uint32_t>(store->found);
    // A repeated advertisement refreshes its entry before the filter or the capacity is looked at,
    // so a full store still updates known devices.
    for (uint32_t i = 0; i < found && i < store->capacity; ++i) {
        if (store->addresses[i] != address) continue;
        if (store->states) store->states[i] = state;
        if (store->types) store->types[i] = type;
        return true;
    }
    bool filtered = false;
    for (uint32_t i = 0; store->filter && i < store->filterCount; ++i)
        if (store->filter[i] == address) {
            filtered = true;
            break;
        }
    // One comparison serves both modes: a listed address is refused when the list excludes, an
    // unlisted one when it includes.
    if (filtered != store->includeOnly || found >= store->capacity) return false;
    store->addresses[found] = address;
    if (store->states) store->states[found] = state;
    if (store->types) store->types[found] = type;
    // The waiting caller reads the count: it grows only once the entry is whole.
    __atomic_store_n(&store->found, static_cast<long>(found + 1), __ATOMIC_RELEASE);
    return true;
}

int32_t PackSwitchBotStateWord(uint8_t type, uint8_t state) {
    uint32_t word = static_cast<uint32_t>(type) << 24 | state;
    // A Bot (0x48) with state 0x80 gives 0x48800080; a plug with the same state gives 0x67000080.
    if (type == SWITCHBOT_BOT || type == SWITCHBOT_BOT_PASSWORD) word |= static_cast<uint32_t>(state & 0x80) << 16;
    return static_cast<int32_t>(word);
}

uint32_t BuildSwitchBotCommandBytes(int32_t command, uint32_t passwordCrc, uint8_t out[8]) {
    const uint8_t type = static_cast<uint8_t>(static_cast<uint32_t>(command) >> 24);
    const uint16_t sub = static_cast<uint16_t>(command & 0xFFFF);
    const uint8_t hi = static_cast<uint8_t>(sub >> 8), lo = static_cast<uint8_t>(sub);
    const uint8_t crc[4] = {static_cast<uint8_t>(passwordCrc >> 24), static_cast<uint8_t>(passwordCrc >> 16),
                            static_cast<uint8_t>(passwordCrc >> 8), static_cast<uint8_t>(passwordCrc)};
    uint32_t n = 0;
    out[n++] = 0x57;
    const bool press = sub == 0x0100 || sub == 0x0101 || sub == 0x0102;
    const bool mode = sub == 0x0300 || sub == 0x0310 || sub == 0x0311;
    if (type == SWITCHBOT_BOT || type == SWITCHBOT_BOT_PASSWORD) {
        // A Bot command outside the two groups becomes the short request 57 02, without the
        // password bytes.
        if (!press && !mode) {
            out[n++] = 0x02;
            return n;
        }
        if (type == SWITCHBOT_BOT) {
            out[n++] = hi;
        } else {
            // Bit 4 announces the four check bytes, high byte first. Command 0xC8000311 with check
            // value 0x11223344 gives 57 13 11 22 33 44 64 11, the full 8 bytes.
            out[n++] = hi | 0x10;
            for (uint8_t b : crc) out[n++] = b;
        }
        if (mode) out[n++] = 0x64;
        out[n++] = lo;
        return n;
    }
    // Types other than the two Bots come here. 0x0180 gives 57 0F 50 01 01 80; an unlisted low
    // word gives 57 0F 51 01.
    out[n++] = 0x0F;
    if (sub == 0x0100 || sub == 0x0180 || sub == 0x0280) {
        out[n++] = 0x50;
        out[n++] = 0x01;
        out[n++] = hi;
        out[n++] = lo;
    } else {
        out[n++] = 0x51;
        out[n++] = 0x01;
    }
    return n;
}

int32_t DecodeSwitchBotReplyBytes(const uint8_t* data, uint32_t length, int32_t reply) {
    if (!data || length == 0) return reply == -1 ? 0 : reply;
    const uint32_t n = length > 4 ? 4 : length;
    uint32_t word = 0;
    // The bytes 01 FF give 0x01FF; bytes after the fourth are ignored.
    for (uint32_t i = 0; i < n; ++i) word = word << 8 | data[i];
    return static_cast<int32_t>(word);
}
