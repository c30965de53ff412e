// Where the program put the pointer itself, noted so that raw input can tell
// the program's own moves from a hand on the mouse where the system hands
// them back as input of a device. Under Wine every injected move comes back
// once, carrying the program's signature, and, while the pointer lies over a
// window, again as the X server's reports of the warp, which carry none and
// come late: after a move the X server may still report where the pointer
// stood before it, and the report of one move may follow the next move. Such
// a report ends where one of the program's recent moves began or ended.
// Where a move began is only taken for such a report once the move's own
// record has come back: a hand's movement to that place came before it.
// Unless an earlier move of the program landed there: the late report of
// that move sets the pointer back to where it put the pointer then, the next
// move begins there, and the report reaches raw input before the next move's
// own record does. A hand is then missed only for a movement that ends on
// such a place just as a move begins there: its next movement ends elsewhere.
// Or unless the pointer stood on that move's landing when the report came:
// under load the X server's report of the old place may come before the
// move's own record, with the pointer already where the move put it, while a
// hand's movement to where a move began comes with the pointer elsewhere,
// before the program moved from there.
// Every thread that moves the pointer writes here and the UI thread reads: a
// fixed ring of whole 64-bit words, without lock or allocation.
#include "pointer/pointer.h"
#include <atomic>

namespace {

// Two notes a move: at 200 moves a second more than two seconds of them.
constexpr uint32_t kRingSize = 1024;
// Notes of moves either side of the newest move that came back to raw input.
constexpr uint32_t kAroundConfirmed = 32;
// The last few notes match at any age: the reports of a move that was the
// last one for a while come with the next move.
constexpr uint32_t kLastNotes = 8;
// Older notes match for three seconds: reports wait while the UI thread is
// busy, and on a loaded machine the system's report of setting the pointer
// back to where a move began or ended comes more than a second after that
// move. A hand is missed only for a movement that ends on such a place: its
// next movement ends elsewhere.
constexpr DWORD kRecentMs = 3000;
// The signature of an injected move: the high half fixed, the low half the
// ring index of the note of where the move began.
constexpr ULONG_PTR kMoveSignatureMask = 0xFFFF0000;
constexpr ULONG_PTR kMoveSignature = 0x54510000;
// A note of where a move began, in the low bit of its tick count.
constexpr uint64_t kStartNote = 1;
// No place: packed points take 32 bits.
constexpr uint64_t kNoPlace = 1ull << 32;

// Each note: x and y as 16 bits each (screen coordinates), the tick count
// above them, its low bit telling a start from a landing.
std::atomic<uint64_t> g_OwnMoves[kRingSize];
std::atomic<uint32_t> g_OwnMoveCount{0};
// The index of the newest start note whose move came back to raw input.
std::atomic<uint32_t> g_ConfirmedStart{0};
std::atomic<bool> g_AnyConfirmed{false};

uint64_t PackPoint(POINT point) {
    return static_cast<uint64_t>(static_cast<uint16_t>(point.x)) |
           (static_cast<uint64_t>(static_cast<uint16_t>(point.y)) << 16);
}

void Store(uint32_t index, POINT point, bool start) {
    const uint64_t tick = (static_cast<uint64_t>(GetTickCount()) & ~kStartNote) | (start ? kStartNote : 0);
    g_OwnMoves[index % kRingSize].store(PackPoint(point) | (tick << 32), std::memory_order_release);
}

}  // namespace

ULONG_PTR NoteOwnPointerMove(POINT from, POINT landing) {
    // Both notes side by side, whatever other threads note meanwhile: a start
    // note's landing is the next one.
    const uint32_t start = g_OwnMoveCount.fetch_add(2, std::memory_order_acq_rel);
    Store(start, from, true);
    Store(start + 1, landing, false);
    return kMoveSignature | (start & 0xFFFF);
}

void NoteOwnPointerPosition(POINT at) { Store(g_OwnMoveCount.fetch_add(1, std::memory_order_acq_rel), at, false); }

bool ConfirmOwnPointerMove(ULONG_PTR extra) {
    if ((extra & kMoveSignatureMask) != kMoveSignature) return false;
    // The full index: the newest one with these low 16 bits.
    const uint32_t count = g_OwnMoveCount.load(std::memory_order_acquire);
    const uint32_t index = count - 1 - ((count - 1 - static_cast<uint32_t>(extra & 0xFFFF)) & 0xFFFF);
    const uint32_t confirmed = g_ConfirmedStart.load(std::memory_order_relaxed);
    if (!g_AnyConfirmed.load(std::memory_order_relaxed) || static_cast<int32_t>(index - confirmed) > 0) {
        g_ConfirmedStart.store(index, std::memory_order_release);
        g_AnyConfirmed.store(true, std::memory_order_release);
    }
    return true;
}

namespace {

// Whether a move the ring still holds, older than the note at the index,
// landed on the point.
bool LandedBefore(uint64_t wanted, uint32_t index, uint32_t count) {
    const uint32_t oldest = count > kRingSize ? count - kRingSize : 0;
    for (uint32_t older = index; older-- > oldest;) {
        const uint64_t entry = g_OwnMoves[older % kRingSize].load(std::memory_order_acquire);
        if ((entry & 0xFFFFFFFFu) == wanted && !((entry >> 32) & kStartNote)) return true;
    }
    return false;
}

// Whether the pointer stood on the landing of the move whose start note is at
// the index.
bool StoodOnLanding(uint64_t pointerAt, uint32_t index, uint32_t count) {
    if (pointerAt == kNoPlace || index + 1 == count) return false;
    const uint64_t landing = g_OwnMoves[(index + 1) % kRingSize].load(std::memory_order_acquire);
    return (landing & 0xFFFFFFFFu) == pointerAt && !((landing >> 32) & kStartNote);
}

bool NoteMatches(uint64_t entry, uint64_t wanted, uint64_t pointerAt, uint32_t index, uint32_t count,
                 bool anyConfirmed, uint32_t confirmed) {
    if ((entry & 0xFFFFFFFFu) != wanted) return false;
    const DWORD tick = static_cast<DWORD>(entry >> 32);
    if (!(tick & kStartNote) || (anyConfirmed && static_cast<int32_t>(index - confirmed) <= 0)) return true;
    return StoodOnLanding(pointerAt, index, count) || LandedBefore(wanted, index, count);
}

bool IsOwnPlace(uint64_t wanted, uint64_t pointerAt) {
    const uint32_t count = g_OwnMoveCount.load(std::memory_order_acquire);
    const bool anyConfirmed = g_AnyConfirmed.load(std::memory_order_acquire);
    const uint32_t confirmed = g_ConfirmedStart.load(std::memory_order_acquire);
    const uint32_t noted = count < kRingSize ? count : kRingSize;
    const DWORD now = GetTickCount();
    // The newest notes, as far back as the last few or three seconds reach: the
    // ring holds them in the order they were made.
    for (uint32_t age = 0; age < noted; ++age) {
        const uint32_t index = count - 1 - age;
        const uint64_t entry = g_OwnMoves[index % kRingSize].load(std::memory_order_acquire);
        if (age >= kLastNotes && now - static_cast<DWORD>(entry >> 32) > kRecentMs) break;
        if (NoteMatches(entry, wanted, pointerAt, index, count, anyConfirmed, confirmed)) return true;
    }
    // The notes around the newest move that came back, at any age: raw input
    // may lag far behind the moves, and a report of a move comes beside the
    // move's own record, or in its place when the system merged records.
    if (!anyConfirmed) return false;
    for (uint32_t back = 0; back <= 2 * kAroundConfirmed; ++back) {
        const uint32_t index = confirmed + kAroundConfirmed - back;
        const uint32_t age = count - 1 - index;
        if (static_cast<int32_t>(age) < 0 || age >= noted) continue;
        if (NoteMatches(g_OwnMoves[index % kRingSize].load(std::memory_order_acquire), wanted, pointerAt, index, count,
                        true, confirmed))
            return true;
    }
    return false;
}

}  // namespace

bool IsOwnPointerPosition(POINT point) { return IsOwnPlace(PackPoint(point), kNoPlace); }

bool IsOwnPointerMovement(POINT pointerAt, POINT ended) { return IsOwnPlace(PackPoint(ended), PackPoint(pointerAt)); }

uint32_t CopyOwnPointerNotes(OwnPointerNote* newestFirst, uint32_t capacity, uint32_t* confirmedStart) {
    const uint32_t count = g_OwnMoveCount.load(std::memory_order_acquire);
    *confirmedStart = g_AnyConfirmed.load(std::memory_order_acquire) ? g_ConfirmedStart.load(std::memory_order_acquire)
                                                                      : UINT32_MAX;
    uint32_t copied = 0;
    for (; copied < capacity && copied < count && copied < kRingSize; ++copied) {
        const uint32_t index = count - 1 - copied;
        const uint64_t entry = g_OwnMoves[index % kRingSize].load(std::memory_order_acquire);
        const DWORD tick = static_cast<DWORD>(entry >> 32);
        newestFirst[copied] = {index,
                               POINT{static_cast<int16_t>(entry & 0xFFFF), static_cast<int16_t>((entry >> 16) & 0xFFFF)},
                               tick & ~static_cast<DWORD>(kStartNote), (tick & kStartNote) != 0};
    }
    return copied;
}

BOOL SetOwnCursorPos(int x, int y) {
    NoteOwnPointerPosition(POINT{x, y});
    return SetCursorPos(x, y);
}
