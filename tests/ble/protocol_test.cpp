// The switch module's byte rules: advertisements, the scan's store rules, the
// packed words, the command bytes, the replies and the runtime's id rule.
#include "ble/switchbot_protocol.h"
#include "ble/winrt_ble.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each row changes one thing about a valid record: its length must be exactly 12 and byte 7, which
// carries the state, must be 0x00 or 0x80. A plug's record has no type byte of its own, so a match
// reports the fixed type 0x67.
TEST(SwitchBotAdvertisement, ManufacturerDataOfAPlug) {
    struct Row {
        const char* name;
        Bytes data;
        bool matches;
        uint8_t state;
    } rows[] = {
        {"12 bytes, off", {1, 2, 3, 4, 5, 6, 7, 0x00, 9, 10, 11, 12}, true, 0x00},
        {"12 bytes, on", {1, 2, 3, 4, 5, 6, 7, 0x80, 9, 10, 11, 12}, true, 0x80},
        {"11 bytes", {1, 2, 3, 4, 5, 6, 7, 0x80, 9, 10, 11}, false, 0},
        {"13 bytes", {1, 2, 3, 4, 5, 6, 7, 0x80, 9, 10, 11, 12, 13}, false, 0},
        {"byte 7 is 0x01", {1, 2, 3, 4, 5, 6, 7, 0x01, 9, 10, 11, 12}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 0xEE is neither the expected type nor one of the expected states, so a match that
        // forgets to write an output fails the checks below.
        uint8_t type = 0xEE, state = 0xEE;
        EXPECT_EQ(MatchSwitchBotManufacturerData(row.data.data(), static_cast<uint32_t>(row.data.size()), &type,
                                                 &state),
                  row.matches);
        // The outputs are compared for matches only; what a rejected record leaves in them is not
        // part of the rule.
        if (row.matches) {
            EXPECT_EQ(type, 0x67);
            EXPECT_EQ(state, row.state);
        }
    }
}

// The section opens with the 16-bit UUID, low byte first, so 3D FD reads as 0xFD3D. Byte 2 is then
// the type and byte 3 the state, and the length must be exactly 6. Type 0x67 is refused here
// because a plug is recognised by its manufacturer data instead.
TEST(SwitchBotAdvertisement, ServiceDataOfABot) {
    struct Row {
        const char* name;
        Bytes data;
        bool matches;
        uint8_t type, state;
    } rows[] = {
        {"FD3D Bot", {0x3D, 0xFD, 0x48, 0x41, 0, 0}, true, 0x48, 0x41},
        {"000D Bot with password", {0x0D, 0x00, 0xC8, 0x80, 0, 0}, true, 0xC8, 0x80},
        {"FD3D plug type", {0x3D, 0xFD, 0x67, 0x80, 0, 0}, false, 0, 0},
        {"other UUID", {0x3E, 0xFD, 0x48, 0x00, 0, 0}, false, 0, 0},
        {"5 bytes", {0x3D, 0xFD, 0x48, 0x00, 0}, false, 0, 0},
        {"7 bytes", {0x3D, 0xFD, 0x48, 0x00, 0, 0, 0}, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uint8_t type = 0, state = 0;
        EXPECT_EQ(MatchSwitchBotServiceData(row.data.data(), static_cast<uint32_t>(row.data.size()), &type, &state),
                  row.matches);
        if (row.matches) {
            EXPECT_EQ(type, row.type);
            EXPECT_EQ(state, row.state);
        }
    }
}

// One address list serves two purposes, chosen by the flag after its count: false skips the listed
// addresses, true accepts nothing else. The first half runs the exclude mode up to full capacity,
// the second the include-only mode.
TEST(SwitchBotScanStore, ExcludeRepeatAndIncludeOnly) {
    uint64_t addresses[3] = {};
    uint8_t states[3] = {}, types[3] = {};
    const uint64_t exclude[1] = {0xBBBB};
    // Positional fields: the three output arrays, their capacity, the filter list with its count,
    // the include-only flag and the running count of stored devices.
    SwitchBotScanStore store = {addresses, states, types, 3, exclude, 1, false, 0};
    EXPECT_TRUE(StoreSwitchBotDevice(&store, 0xAAAA, 0x48, 1));
    EXPECT_FALSE(StoreSwitchBotDevice(&store, 0xBBBB, 0x48, 1)) << "an excluded address is never stored";
    EXPECT_TRUE(StoreSwitchBotDevice(&store, 0xAAAA, 0xC8, 2)) << "a repeat updates in place";
    // Three calls have left one entry: 0xBBBB took no slot, and the second 0xAAAA overwrote both
    // state (1 to 2) and type (0x48 to 0xC8).
    EXPECT_EQ(store.found, 1);
    EXPECT_EQ(states[0], 2);
    EXPECT_EQ(types[0], 0xC8);
    EXPECT_TRUE(StoreSwitchBotDevice(&store, 0xCCCC, 0x67, 0x80));
    EXPECT_TRUE(StoreSwitchBotDevice(&store, 0xDDDD, 0x67, 0x00));
    EXPECT_FALSE(StoreSwitchBotDevice(&store, 0xEEEE, 0x67, 0x00)) << "capacity is full";
    EXPECT_EQ(store.found, 3);
    // Entries keep the order of first sight: 0xAAAA, 0xCCCC, 0xDDDD. The refused 0xEEEE changed
    // neither the count nor the last slot.
    EXPECT_EQ(addresses[2], 0xDDDDu);

    uint64_t one[1] = {};
    const uint64_t wanted[1] = {0x1234};
    SwitchBotScanStore only = {one, nullptr, nullptr, 1, wanted, 1, true, 0};
    EXPECT_FALSE(StoreSwitchBotDevice(&only, 0x9999, 0x48, 0)) << "include-only ignores other addresses";
    EXPECT_TRUE(StoreSwitchBotDevice(&only, 0x1234, 0x48, 0)) << "null state and type arrays are skipped";
    EXPECT_EQ(only.found, 1);
    EXPECT_EQ(one[0], 0x1234u);
}

// The type fills the top byte and the state the low byte. For 0x48 and 0xC8 the state's top bit is
// repeated in bit 23, so 0x48 with 0xC1 gives 0x488000C1 while 0x41 gives 0x48000041. Type 0x67
// doesn't repeat it: state 0x80 gives 0x67000080.
TEST(SwitchBotStateWord, ExportWords) {
    struct Row {
        uint8_t type, state;
        uint32_t word;
    } rows[] = {
        {0x48, 0x41, 0x48000041}, {0x48, 0xC1, 0x488000C1}, {0xC8, 0x80, 0xC8800080},
        {0x67, 0x80, 0x67000080}, {0x00, 0x00, 0x00000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.word);
        EXPECT_EQ(static_cast<uint32_t>(PackSwitchBotStateWord(row.type, row.state)), row.word);
    }
    // Export 3 adds bit 8: a plug in range reads 0x670001xx.
    EXPECT_EQ(static_cast<uint32_t>(PackSwitchBotStateWord(0x67, 0x80) | 0x100), 0x67000180u);
}

// The command word holds the type in its top byte, the operation in bits 8 to 15 and a parameter
// in the low byte. Thus 0x48000311 becomes 57 03 64 11. Type 0xC8 adds 0x10 to operations 1 and 3
// and inserts the CRC after them, but operation 2 stays a bare 57 02. Type 0x12 shows that an
// unlisted type is encoded like a plug.
TEST(SwitchBotCommand, BytesWritten) {
    const uint32_t crc = 0x9BDC5F63;   // c3 c2 c1 c0 = 9B DC 5F 63
    struct Row {
        uint32_t command;
        uint32_t crc;
        Bytes bytes;
    } rows[] = {
        {0x48000100, crc, {0x57, 0x01, 0x00}},
        {0x48000101, crc, {0x57, 0x01, 0x01}},
        {0x48000102, 0, {0x57, 0x01, 0x02}},
        {0x48000300, 0, {0x57, 0x03, 0x64, 0x00}},
        {0x48000311, crc, {0x57, 0x03, 0x64, 0x11}},
        {0x48000200, crc, {0x57, 0x02}},
        {0xC8000100, crc, {0x57, 0x11, 0x9B, 0xDC, 0x5F, 0x63, 0x00}},
        {0xC8000101, crc, {0x57, 0x11, 0x9B, 0xDC, 0x5F, 0x63, 0x01}},
        {0xC8000101, 0, {0x57, 0x11, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {0xC8000310, crc, {0x57, 0x13, 0x9B, 0xDC, 0x5F, 0x63, 0x64, 0x10}},
        {0xC8000200, crc, {0x57, 0x02}},
        {0x67000180, 0, {0x57, 0x0F, 0x50, 0x01, 0x01, 0x80}},
        {0x67000100, 0, {0x57, 0x0F, 0x50, 0x01, 0x01, 0x00}},
        {0x67000280, 0, {0x57, 0x0F, 0x50, 0x01, 0x02, 0x80}},
        {0x67000000, 0, {0x57, 0x0F, 0x51, 0x01}},
        {0x12000180, 0, {0x57, 0x0F, 0x50, 0x01, 0x01, 0x80}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.command << " crc " << row.crc);
        // Eight bytes is exactly the longest command in the table, 0xC8000310: two opening bytes,
        // four of CRC and two more.
        uint8_t out[8] = {};
        const uint32_t n = BuildSwitchBotCommandBytes(static_cast<int32_t>(row.command), row.crc, out);
        // Building a vector from the returned count checks the length together with the content.
        EXPECT_EQ(Bytes(out, out + n), row.bytes);
    }
}

// Replies are read high byte first and at most four bytes count, so 01 02 gives 1 * 256 + 2 = 258.
// The value before the notification matters only when it is empty: unknown (-1) becomes 0, which
// tells an empty answer from no answer, and a known reply stays.
TEST(SwitchBotReply, Notifications) {
    struct Row {
        const char* name;
        Bytes value;
        int32_t before, after;
    } rows[] = {
        {"one byte", {0x05}, -1, 5},
        {"two bytes", {0x01, 0x02}, -1, 258},
        {"three bytes", {0x01, 0x02, 0x03}, -1, 0x010203},
        {"five bytes: the first four", {0x01, 0x02, 0x03, 0x04, 0x05}, -1, 0x01020304},
        {"overwrites a known reply", {0x07}, 258, 7},
        {"empty while unknown", {}, -1, 0},
        {"empty keeps a known reply", {}, 258, 258},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeSwitchBotReplyBytes(row.value.data(), static_cast<uint32_t>(row.value.size()), row.before),
                  row.after);
    }
}

// Parameterized interface ids are name-based UUIDs built on SHA-1, so the hash is checked first
// with known digests and the ids after it.
TEST(RuntimeIds, Sha1AndParameterizedIid) {
    uint8_t digest[20];
    ble::Sha1(reinterpret_cast<const uint8_t*>("abc"), 3, digest);
    const uint8_t abc[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                             0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(memcmp(digest, abc, 20), 0);
    // A message crossing the 56-byte padding boundary.
    const char* long_text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The text is 56 bytes long. With the 0x80 marker and the 8-byte length it needs 65 bytes, one
    // more than a block, so the padding spills into a second block.
    ble::Sha1(reinterpret_cast<const uint8_t*>(long_text), strlen(long_text), digest);
    const uint8_t expected[20] = {0x84, 0x98, 0x3e, 0x44, 0x1c, 0x3b, 0xd2, 0x6e, 0xba, 0xae,
                                  0x4a, 0xa1, 0xf9, 0x51, 0x29, 0xe5, 0xe5, 0x46, 0x70, 0xf1};
    EXPECT_EQ(memcmp(digest, expected, 20), 0);

    // IIterable<String>, published as {e2fcc7c1-3bfc-5a0b-b2b0-72e769d1cb7e}.
    GUID id = {};
    // A failure stops the test here, since the comparison below would mean nothing.
    ASSERT_TRUE(ble::ComputeParameterizedIid("pinterface({faa585ea-6214-4217-afda-7f46de5869b3};string)", &id));
    const GUID iterable = {0xe2fcc7c1, 0x3bfc, 0x5a0b, {0xb2, 0xb0, 0x72, 0xe7, 0x69, 0xd1, 0xcb, 0x7e}};
    EXPECT_TRUE(IsEqualGUID(id, iterable));
    for (int i = 0; i < ble::PID_COUNT; ++i) {
        const GUID& computed = ble::GetParameterizedIid(static_cast<ble::ParameterizedId>(i));
        // The version is the top four bits of Data3 and the variant the top two bits of Data4[0].
        // In the id above, 0x5a0b gives 5 and 0xb2 & 0xC0 gives 0x80.
        EXPECT_EQ(computed.Data3 >> 12, 5) << "version 5 for id " << i;
        EXPECT_EQ(computed.Data4[0] & 0xC0, 0x80) << "variant for id " << i;
    }
}

}  // namespace
