// The controller record raced between its writer (the main program's store)
// and its reader (the module's copy): a record is taken whole or not at all.
#include <gtest/gtest.h>
#include <windows.h>
#include <cstdio>
#include <cstring>
#include "actions/actions.h"
#include "titanone/titanone_internal.h"

namespace {

// Every word of record k but the stamp carries a value of k and its place,
// so a record with elements of two writes shows.
uint32_t WordOf(uint64_t k, int index) { return static_cast<uint32_t>(k * 2654435761u) ^ (index * 40503u + 7u); }
constexpr int kStampWord = 22;   // +88, two words

JoyMapRecord RecordOf(uint64_t k) {
    uint32_t words[27];
    for (int i = 0; i < 27; ++i) words[i] = WordOf(k, i);
    JoyMapRecord record;
    memcpy(&record, words, sizeof(record));
    record.stamp = k;
    return record;
}

struct Race {
    JoyMapRecord* writeView;
    const volatile uint8_t* readView;
    ULONGLONG deadline;
    uint64_t records;
    volatile LONG writing;
    uint64_t written;
    uint64_t taken, torn, refused;
};

DWORD WINAPI Writer(void* arg) {
    Race& race = *static_cast<Race*>(arg);
    uint32_t noise = 12345;
    uint64_t k = 1;
    for (; k <= race.records; ++k) {
        StoreJoyMapRecord(race.writeView, RecordOf(k));
        // An uneven pause: the reader meets the record both settled and in
        // the middle of the next write.
        noise = noise * 1103515245u + 12345u;
        for (uint32_t spin = (noise >> 16) % 400; spin; --spin) YieldProcessor();
        if ((k & 1023) == 0 && GetTickCount64() > race.deadline) break;
    }
    race.written = k > race.records ? race.records : k;
    InterlockedExchange(&race.writing, 0);
    return 0;
}

DWORD WINAPI Reader(void* arg) {
    Race& race = *static_cast<Race*>(arg);
    uint64_t last = 0;
    while (race.writing) {
        uint8_t bytes[kJoyMapRecordSize];
        if (!CopyJoyMapRecord(race.readView, bytes)) {
            ++race.refused;
            continue;
        }
        uint32_t words[27];
        memcpy(words, bytes, sizeof(words));
        uint64_t stamp = words[kStampWord] | (static_cast<uint64_t>(words[kStampWord + 1]) << 32);
        if (stamp == last) continue;
        last = stamp;
        ++race.taken;
        for (int i = 0; i < 27; ++i) {
            if (i == kStampWord || i == kStampWord + 1) continue;
            if (words[i] != WordOf(stamp, i)) {
                ++race.torn;
                break;
            }
        }
    }
    return 0;
}

TEST(JoyMapRace, TheReaderNeverTakesATornRecord) {
    // The record lives in a shared section, written through one view and
    // read through a read-only one, as between the two programs.
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(JoyMapRecord), nullptr);
    ASSERT_NE(section, nullptr);
    void* writeView = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, sizeof(JoyMapRecord));
    const void* readView = MapViewOfFile(section, FILE_MAP_READ, 0, 0, sizeof(JoyMapRecord));
    ASSERT_NE(writeView, nullptr);
    ASSERT_NE(readView, nullptr);

    // Bounded both ways: 300000 records or 3 seconds, whichever ends first.
    Race race = {static_cast<JoyMapRecord*>(writeView), static_cast<const volatile uint8_t*>(readView),
                 GetTickCount64() + 3000, 300000, 1, 0, 0, 0, 0};
    HANDLE reader = CreateThread(nullptr, 0, Reader, &race, 0, nullptr);
    ASSERT_NE(reader, nullptr);
    HANDLE writer = CreateThread(nullptr, 0, Writer, &race, 0, nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(WaitForSingleObject(writer, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(reader, 20000), WAIT_OBJECT_0);
    CloseHandle(writer);
    CloseHandle(reader);
    printf("records written %llu, taken %llu, copies refused %llu, torn %llu\n",
           static_cast<unsigned long long>(race.written), static_cast<unsigned long long>(race.taken),
           static_cast<unsigned long long>(race.refused), static_cast<unsigned long long>(race.torn));
    EXPECT_EQ(race.torn, 0u);
    // However the two threads were scheduled, the reader took records.
    EXPECT_GT(race.taken, 20u);

    // The last record is taken whole once the writer rests.
    uint8_t bytes[kJoyMapRecordSize];
    ASSERT_TRUE(CopyJoyMapRecord(readView, bytes));
    JoyMapRecord last = RecordOf(race.written);
    EXPECT_EQ(memcmp(bytes, &last, sizeof(last)), 0);

    UnmapViewOfFile(const_cast<void*>(readView));
    UnmapViewOfFile(writeView);
    CloseHandle(section);
}

TEST(JoyMapRace, NoRecordBeforeTheFirstWrite) {
    alignas(8) uint8_t empty[kJoyMapRecordSize] = {};
    uint8_t out[kJoyMapRecordSize];
    memset(out, 0xAB, sizeof(out));
    EXPECT_FALSE(CopyJoyMapRecord(empty, out));
    EXPECT_EQ(out[0], 0xAB) << "a refused copy leaves the output as it was";
}

}  // namespace
