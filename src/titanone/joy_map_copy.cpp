// Reading the controller record the main program writes into shared memory.
// The main program clears the stamp, fills the elements and stores the new
// stamp last; the stamp never repeats. Two copies that agree and carry the
// same non-zero stamp saw no write between their stamp reads, so they hold
// the one record of that stamp, never the new flags with old elements.
#include "titanone/titanone_internal.h"
#include <windows.h>
#include <cstring>

namespace {
constexpr int kWords = kJoyMapRecordSize / 4;
constexpr int kStampLow = 88 / 4, kStampHigh = 92 / 4;

void CopyWords(const volatile uint32_t* from, uint32_t* to) {
    for (int i = 0; i < kWords; ++i) to[i] = from[i];
}
}  // namespace

bool CopyJoyMapRecord(const volatile void* view, uint8_t out[kJoyMapRecordSize]) {
    if (!view || !out) return false;
    const volatile uint32_t* words = static_cast<const volatile uint32_t*>(view);
    uint32_t first[kWords], second[kWords];
    CopyWords(words, first);
    MemoryBarrier();
    CopyWords(words, second);
    if (memcmp(first, second, sizeof(first)) != 0) return false;
    if (first[kStampLow] == 0 && first[kStampHigh] == 0) return false;
    memcpy(out, first, sizeof(first));
    return true;
}
