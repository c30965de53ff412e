// The monitor record that the eye-gaze device and the program's own scaling
// share, decoded from the monitor's EDID.
#include "shared/shared.h"
#include <setupapi.h>
#include <cstring>

namespace {
// The monitor device setup class.
const GUID kMonitorClass = {0x4D36E96E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}};
// Room for the base block and seven extension blocks (1024 / 128 = 8). A longer registry value
// makes the query fail, and that monitor is passed over.
constexpr DWORD kEdidBufferBytes = 1024;
constexpr size_t kEdidBlockBytes = 128;
}  // namespace

const wchar_t kServiceName[] = L"Tavimo";
const wchar_t kServiceGazeMapName[] = L"Global\\Tavimo SVC Map";

bool DecodeEdid(const uint8_t* edid, size_t size, EyeGazeConfiguration* out) {
    if (!edid || !out || size < kEdidBlockBytes) return false;
    EyeGazeConfiguration record = {};
    // Bytes 8 and 9 already hold the manufacturer id high byte first, so it is read in stored
    // order.
    record.manufacturerId = static_cast<uint16_t>(edid[8] << 8 | edid[9]);
    // The device wants the product code high byte first, unlike the EDID.
    record.productId = static_cast<uint16_t>(edid[10] << 8 | edid[11]);
    record.serialNumber = static_cast<uint32_t>(edid[12]) << 24 | static_cast<uint32_t>(edid[13]) << 16 |
                          static_cast<uint32_t>(edid[14]) << 8 | edid[15];
    // The year byte goes high and the week byte low: week 12 with year byte 30 gives 0x1E0C.
    record.manufactureDate = static_cast<uint16_t>(edid[17] << 8 | edid[16]);
    // Image size of the first detailed timing descriptor, in millimetres.
    record.screenWidth = ((edid[68] >> 4) * 256 + edid[66]) * 1000;
    // Byte 68 carries the top four bits of both sizes, the width's in its upper half. Bytes 0x40,
    // 0x44, 0x21 at 66 to 68 give 576 mm by 324 mm, stored as 576000 and 324000.
    record.screenHeight = ((edid[68] & 0x0F) * 256 + edid[67]) * 1000;
    if (record.screenWidth == 0) record.screenWidth = kDefaultScreenWidthMicrometres;
    if (record.screenHeight == 0) record.screenHeight = kDefaultScreenHeightMicrometres;
    *out = record;
    return true;
}

void ReadMonitorConfiguration(EyeGazeConfiguration* out) {
    if (!out) return;
    EyeGazeConfiguration record = {};
    bool found = false;
    HDEVINFO set = SetupDiGetClassDevsW(&kMonitorClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
    if (set != INVALID_HANDLE_VALUE) {
        SP_DEVINFO_DATA data = {};
        // SetupAPI rejects the structure unless its size is set before the first enumeration call.
        data.cbSize = sizeof(data);
        for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &data); ++i) {
            HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
            // Failure here is INVALID_HANDLE_VALUE, not null; the loop then moves on to the next
            // monitor.
            if (key == INVALID_HANDLE_VALUE) continue;
            static_assert(kEdidBufferBytes >= kEdidBlockBytes);
            uint8_t edid[kEdidBufferBytes] = {};
            DWORD bytes = sizeof(edid);
            DWORD type = 0;
            if (RegQueryValueExW(key, L"EDID", nullptr, &type, edid, &bytes) == ERROR_SUCCESS)
                found = DecodeEdid(edid, sizeof(edid), &record);
            RegCloseKey(key);
        }
        SetupDiDestroyDeviceInfoList(set);
    }
    // Matters when no monitor was decoded: the ids and date stay 0, but the sizes must not.
    // DecodeEdid has already filled them otherwise.
    if (record.screenWidth == 0) record.screenWidth = kDefaultScreenWidthMicrometres;
    if (record.screenHeight == 0) record.screenHeight = kDefaultScreenHeightMicrometres;
    *out = record;
}
