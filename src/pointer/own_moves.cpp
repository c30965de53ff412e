// Where the program put the pointer itself, noted so that raw input can tell
// the program's own moves from a hand on the mouse where the system hands
// them back as input of a device. Under Wine every injected move comes back
// once (carrying the program's signature) and, while the pointer lies over a
// window, again as the X server's report of the warp, which carries no
// signature and can come late: the report of one move may follow the next.
// Such a report ends where one of the program's recent moves ended.
// Every thread that moves the pointer writes here and the UI thread reads: a
// fixed ring of whole 64-bit words, without lock or allocation.
#include "pointer/pointer.h"
#include <atomic>

namespace {

constexpr uint32_t kRingSize = 64;
// The last few moves match at any age: the report of a move that was the
// last one for a while comes with the next move.
constexpr uint32_t kLastMoves = 4;
// Older moves match for a second: reports wait while the UI thread is busy.
constexpr DWORD kRecentMs = 1000;

// x and y as 16 bits each (screen coordinates), the tick count above them.
std::atomic<uint64_t> g_OwnMoves[kRingSize];
std::atomic<uint32_t> g_OwnMoveCount{0};

uint64_t PackPoint(POINT point) {
    return static_cast<uint64_t>(static_cast<uint16_t>(point.x)) |
           (static_cast<uint64_t>(static_cast<uint16_t>(point.y)) << 16);
}

}  // namespace

void NoteOwnPointerMove(POINT landing) {
    const uint32_t slot = g_OwnMoveCount.fetch_add(1, std::memory_order_acq_rel) % kRingSize;
    g_OwnMoves[slot].store(PackPoint(landing) | (static_cast<uint64_t>(GetTickCount()) << 32),
                           std::memory_order_release);
}

bool IsOwnPointerPosition(POINT point) {
    const uint32_t count = g_OwnMoveCount.load(std::memory_order_acquire);
    const uint32_t noted = count < kRingSize ? count : kRingSize;
    const uint64_t wanted = PackPoint(point);
    const DWORD now = GetTickCount();
    for (uint32_t age = 0; age < noted; ++age) {
        const uint64_t entry = g_OwnMoves[(count - 1 - age) % kRingSize].load(std::memory_order_acquire);
        if ((entry & 0xFFFFFFFFu) != wanted) continue;
        if (age < kLastMoves || now - static_cast<DWORD>(entry >> 32) <= kRecentMs) return true;
    }
    return false;
}

BOOL SetOwnCursorPos(int x, int y) {
    NoteOwnPointerMove(POINT{x, y});
    return SetCursorPos(x, y);
}
