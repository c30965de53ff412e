// Writes zip files of stored (uncompressed) entries for the download tests.
#pragma once
#include <windows.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Builds a zip archive in memory: one pass over the entries appends each local header, name and
// data to one string while collecting the matching central directory records in a second. The
// directory then goes after the data, followed by the end record that says where it starts. The
// checksum comes from ntdll's RtlComputeCrc32, declared here by hand, and the fixed timestamp
// makes equal input give equal bytes.
extern "C" DWORD WINAPI RtlComputeCrc32(DWORD initial, const BYTE* data, INT length);

inline std::string BuildStoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string zip;
    std::string central;
    auto put16 = [](std::string& s, uint16_t v) { s.push_back(char(v & 0xFF)), s.push_back(char(v >> 8)); };
    auto put32 = [&](std::string& s, uint32_t v) { put16(s, uint16_t(v & 0xFFFF)), put16(s, uint16_t(v >> 16)); };
    for (const auto& [name, data] : entries) {
        uint32_t crc = RtlComputeCrc32(0, reinterpret_cast<const BYTE*>(data.data()), static_cast<INT>(data.size()));
        // Taken before the local header is appended, because the directory record must point at
        // that header. If the first entry is "a.txt" holding "hi", the second gets 30 + 5 + 2 =
        // 37.
        uint32_t offset = static_cast<uint32_t>(zip.size());
        put32(zip, 0x04034b50), put16(zip, 10), put16(zip, 0), put16(zip, 0), put16(zip, 0x6000), put16(zip, 0x5A21);
        put32(zip, crc), put32(zip, uint32_t(data.size())), put32(zip, uint32_t(data.size()));
        put16(zip, uint16_t(name.size())), put16(zip, 0);
        zip += name + data;
        put32(central, 0x02014b50), put16(central, 20), put16(central, 10), put16(central, 0), put16(central, 0);
        put16(central, 0x6000), put16(central, 0x5A21), put32(central, crc), put32(central, uint32_t(data.size()));
        put32(central, uint32_t(data.size())), put16(central, uint16_t(name.size())), put16(central, 0);
        put16(central, 0), put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
        central += name;
    }
    uint32_t start = static_cast<uint32_t>(zip.size());
    zip += central;
    put32(zip, 0x06054b50), put16(zip, 0), put16(zip, 0), put16(zip, uint16_t(entries.size()));
    put16(zip, uint16_t(entries.size())), put32(zip, uint32_t(central.size())), put32(zip, start), put16(zip, 0);
    return zip;
}
