// A trace of what set the physical-input pause: the raw mouse records that
// came before it (where each put the pointer, its extra information and
// device, whether it was taken for the program's own) beside the last notes
// of the program's own moves. Off unless the environment variable
// TQ_PAUSE_TRACE names a file when the first record arrives: then the UI
// thread keeps the last records in a fixed ring and appends one block to
// that file each time the pause begins, which is rare. Without it a record
// costs one test of a flag.
#include "mainwindow/mainwindow_internal.h"
#include "pointer/pointer.h"
#include <cstdio>

namespace {

struct TracedRecord {
    DWORD tick;
    POINT messagePos;
    LONG dx, dy;
    USHORT flags, buttons;
    ULONG_PTR extra;
    HANDLE device;
    bool own;
};

constexpr uint32_t kTracedRecords = 24;
constexpr uint32_t kTracedNotes = 48;

enum TraceState { TRACE_UNKNOWN, TRACE_OFF, TRACE_ON };
TraceState g_TraceState = TRACE_UNKNOWN;
wchar_t g_TracePath[MAX_PATH];
TracedRecord g_Records[kTracedRecords];
uint32_t g_RecordCount = 0;

bool TraceOn() {
    if (g_TraceState == TRACE_UNKNOWN) {
        const DWORD length = GetEnvironmentVariableW(L"TQ_PAUSE_TRACE", g_TracePath, MAX_PATH);
        g_TraceState = length > 0 && length < MAX_PATH ? TRACE_ON : TRACE_OFF;
    }
    return g_TraceState == TRACE_ON;
}

// Appends what the buffer holds; a failure loses only the trace.
void Append(HANDLE file, const char* text, int length) {
    DWORD written = 0;
    if (length > 0) WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace

void TraceMouseRecord(const RAWINPUT& record, POINT messagePos, bool own) {
    if (!TraceOn()) return;
    const RAWMOUSE& mouse = record.data.mouse;
    g_Records[g_RecordCount++ % kTracedRecords] = {GetTickCount(),      messagePos,           mouse.lLastX,
                                                   mouse.lLastY,        mouse.usFlags,        mouse.usButtonFlags,
                                                   mouse.ulExtraInformation, record.header.hDevice, own};
}

void TracePauseSet() {
    if (!TraceOn()) return;
    HANDLE file = CreateFileW(g_TracePath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[200];
    POINT cursor = {};
    GetCursorPos(&cursor);
    // The whole ring, newest first, copied once: the newest notes are
    // written out, and the record's end is looked for in all of them.
    constexpr uint32_t kWholeRing = 1024;  // as many notes as the ring keeps
    static OwnPointerNote ring[kWholeRing];
    uint32_t confirmed = 0;
    const uint32_t ringCount = CopyOwnPointerNotes(ring, kWholeRing, &confirmed);
    const uint32_t noteCount = ringCount < kTracedNotes ? ringCount : kTracedNotes;
    Append(file, line,
           snprintf(line, sizeof(line), "pause set at %lu, pointer %ld,%ld, confirmed start %lu\r\n",
                    static_cast<unsigned long>(GetTickCount()), static_cast<long>(cursor.x),
                    static_cast<long>(cursor.y), static_cast<unsigned long>(confirmed)));
    const uint32_t records = g_RecordCount < kTracedRecords ? g_RecordCount : kTracedRecords;
    for (uint32_t age = records; age-- > 0;) {
        const TracedRecord& r = g_Records[(g_RecordCount - 1 - age) % kTracedRecords];
        Append(file, line,
               snprintf(line, sizeof(line),
                        "  record %lu at %ld,%ld moved %ld,%ld to %ld,%ld flags %x buttons %x extra %llx device %p%s\r\n",
                        static_cast<unsigned long>(r.tick), static_cast<long>(r.messagePos.x),
                        static_cast<long>(r.messagePos.y), static_cast<long>(r.dx), static_cast<long>(r.dy),
                        static_cast<long>(r.messagePos.x + r.dx), static_cast<long>(r.messagePos.y + r.dy), r.flags,
                        r.buttons, static_cast<unsigned long long>(r.extra), r.device, r.own ? " own" : ""));
    }
    for (uint32_t i = noteCount; i-- > 0;) {
        const OwnPointerNote& n = ring[i];
        Append(file, line,
               snprintf(line, sizeof(line), "  note %lu %s %ld,%ld at %lu\r\n", static_cast<unsigned long>(n.index),
                        n.start ? "start" : "landing", static_cast<long>(n.at.x), static_cast<long>(n.at.y),
                        static_cast<unsigned long>(n.tick)));
    }
    // Where the pausing record ended may have been one of the program's
    // moves too old for the notes above: the newest note there in the ring.
    if (records > 0) {
        const TracedRecord& last = g_Records[(g_RecordCount - 1) % kTracedRecords];
        const POINT ended = {last.messagePos.x + last.dx, last.messagePos.y + last.dy};
        uint32_t found = 0;
        while (found < ringCount && (ring[found].at.x != ended.x || ring[found].at.y != ended.y)) ++found;
        if (found < ringCount) {
            const OwnPointerNote& n = ring[found];
            Append(file, line,
                   snprintf(line, sizeof(line), "  %ld,%ld last noted: note %lu %s at %lu, %ld ms before the record\r\n",
                            static_cast<long>(ended.x), static_cast<long>(ended.y), static_cast<unsigned long>(n.index),
                            n.start ? "start" : "landing", static_cast<unsigned long>(n.tick),
                            static_cast<long>(last.tick - n.tick)));
        } else {
            Append(file, line,
                   snprintf(line, sizeof(line), "  %ld,%ld not among the last %lu notes\r\n", static_cast<long>(ended.x),
                            static_cast<long>(ended.y), static_cast<unsigned long>(ringCount)));
        }
    }
    CloseHandle(file);
}
