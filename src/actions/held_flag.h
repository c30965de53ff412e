// Taking a held (or active) flag of an action: what the executor and the
// voice commands share.
#pragma once
#include <cstdint>

// Clears the flag and tells whether it was set, in one step: a release-after
// timer and the user's own release may race for it, and only the one that
// took it may send the release.
inline bool TakeHeldFlag(uint8_t* flag) {
    return __atomic_exchange_n(flag, static_cast<uint8_t>(0), __ATOMIC_ACQ_REL) != 0;
}
