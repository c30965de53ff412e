// The ids of parameterised Windows Runtime interfaces: SHA-1 over the
// namespace id 11f47ad5-7b73-42c0-abae-878b1e16adee (big-endian) and the
// UTF-8 type signature, first 16 bytes, version 5 and the RFC 4122 variant.
#include "ble/winrt_ble.h"
#include <cstring>

namespace ble {

namespace {

// Builds interface ids from a table of type signatures and keeps them for the life of the process.
// ComputeParameterizedIid puts the namespace bytes before a signature, hashes both through Sha1,
// which feeds Sha1Block 64 bytes at a time, and packs the digest into a GUID. GetParameterizedIid
// does this for the whole table on its first call and afterwards answers from g_Iids, so callers
// need no set-up step.
uint32_t Rotate(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Folds one block into the running state h. Each call continues from the state the last one left,
// so blocks must come in message order.
void Sha1Block(uint32_t h[5], const uint8_t block[64]) {
    uint32_t w[80];
    // Words are read big-endian whatever the processor's byte order: bytes 61 62 63 80 become
    // 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               block[4 * i + 3];
    for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) f = (b & c) | (~b & d), k = 0x5A827999;
        else if (i < 40) f = b ^ c ^ d, k = 0x6ED9EBA1;
        else if (i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
        else f = b ^ c ^ d, k = 0xCA62C1D6;
        const uint32_t t = Rotate(a, 5) + f + e + k + w[i];
        e = d, d = c, c = Rotate(b, 30), b = a, a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
}

// Indexed by ParameterizedId, so the entries must stay in the enum's order. The text is hashed
// byte for byte: a changed space, letter case or brace gives another id.
const char* const kSignatures[PID_COUNT] = {
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};"
    "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher;"
    "{a6ac336f-f3d3-4297-8d6c-c81ea6623f40});"
    "rc(Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs;"
    "{27987ddf-e596-41be-8d43-9e6731d4a913}))",
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
    "rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{b5ee2f7b-4ad8-4642-ac48-80a0b500e887}))",
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceServicesResult;"
    "{171dd3ee-016d-419d-838a-576cf475a3d8}))",
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristicsResult;"
    "{1194945c-b257-4f3e-9db7-f68bc9a9aef2}))",
    "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};"
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattWriteResult;"
    "{4991ddb1-cb2b-44f7-99fc-d29a2871dc9b}))",
    "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};"
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristic;"
    "{59cb50c1-5934-4f68-a198-eb864fa44e6b});"
    "rc(Windows.Devices.Bluetooth.GenericAttributeProfile.GattValueChangedEventArgs;"
    "{d21bdb54-06e3-4ed8-a263-acfac8ba7313}))",
};

GUID g_Iids[PID_COUNT];
INIT_ONCE g_IidsOnce = INIT_ONCE_STATIC_INIT;

}  // namespace

void Sha1(const uint8_t* data, size_t length, uint8_t digest[20]) {
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t block[64];
    size_t i = 0;
    for (; i + 64 <= length; i += 64) Sha1Block(h, data + i);
    size_t rest = length - i;
    memset(block, 0, 64);
    if (rest) memcpy(block, data + i, rest);
    block[rest] = 0x80;
    // The marker and the 8 length bytes leave room for 55 message bytes. With rest = 55 one block
    // is enough; with rest = 56 this block goes out without a length and a zeroed second one
    // carries it.
    if (rest >= 56) {
        Sha1Block(h, block);
        memset(block, 0, 64);
    }
    // The length is counted in bits and stored big-endian in bytes 56 to 63: for 3 bytes,
    // block[63] is 24 and the other seven are 0.
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    for (int k = 0; k < 8; ++k) block[63 - k] = static_cast<uint8_t>(bits >> (8 * k));
    Sha1Block(h, block);
    for (int k = 0; k < 5; ++k)
        for (int b = 0; b < 4; ++b) digest[4 * k + b] = static_cast<uint8_t>(h[k] >> (24 - 8 * b));
}

const char* ParameterizedSignature(ParameterizedId id) {
    return id >= 0 && id < PID_COUNT ? kSignatures[id] : nullptr;
}

bool ComputeParameterizedIid(const char* signature, GUID* out) {
    if (!signature || !out) return false;
    static const uint8_t kNamespace[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                           0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
    const size_t length = strlen(signature);
    uint8_t buffer[1024];
    // Leaves room for signatures of up to 1008 bytes; a longer one is refused and *out stays
    // untouched.
    if (length + 16 > sizeof(buffer)) return false;
    memcpy(buffer, kNamespace, 16);
    memcpy(buffer + 16, signature, length);
    uint8_t digest[20];
    Sha1(buffer, length + 16, digest);
    // Only the top bits change: 0x3C becomes 0x5C here, and 0xFF becomes 0xBF in the next line.
    digest[6] = static_cast<uint8_t>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<uint8_t>((digest[8] & 0x3F) | 0x80);
    // The first three GUID fields are integers, so they are assembled from big-endian digest
    // bytes; a plain memcpy would swap them on a little-endian machine. Data4 is a byte array and
    // is copied as it is.
    out->Data1 = uint32_t(digest[0]) << 24 | uint32_t(digest[1]) << 16 | uint32_t(digest[2]) << 8 | digest[3];
    out->Data2 = static_cast<uint16_t>(digest[4] << 8 | digest[5]);
    out->Data3 = static_cast<uint16_t>(digest[6] << 8 | digest[7]);
    memcpy(out->Data4, digest + 8, 8);
    return true;
}

const GUID& GetParameterizedIid(ParameterizedId id) {
    // Threads that arrive during the first call wait here until the table is filled, so none reads
    // a half-written id.
    InitOnceExecuteOnce(
        &g_IidsOnce,
        [](INIT_ONCE*, void*, void**) -> BOOL {
            for (int i = 0; i < PID_COUNT; ++i) ComputeParameterizedIid(kSignatures[i], &g_Iids[i]);
            return TRUE;
        },
        nullptr, nullptr);
    static const GUID kNone = {};
    return id >= 0 && id < PID_COUNT ? g_Iids[id] : kNone;
}

}  // namespace ble
