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

// Held controller outputs of every kind (shortcut buttons, eye-close and
// facial-expression actions, voice commands, controller inputs, mapped keys)
// take each other over. A holder decides on its held state and sends, and a
// sender takes over what its output covers, within one turn: a take-over that
// ran between another holder's decision and its send would leave that
// holder's elements pressed with nothing left to let them go. The turn is not
// recursive; the take-over routines expect it held.
class HeldOutputTurn {
public:
    explicit HeldOutputTurn(bool take = true);
    // Takes the turn only if nobody holds it: for a caller that polls and
    // must not wait behind another holder's send.
    struct IfFree {};
    explicit HeldOutputTurn(IfFree);
    bool Taken() const { return taken_; }
    ~HeldOutputTurn();
    HeldOutputTurn(const HeldOutputTurn&) = delete;
    HeldOutputTurn& operator=(const HeldOutputTurn&) = delete;

private:
    bool taken_;
};

// Called (when set) by a thread that finds the turn taken, before it waits:
// lets a test order two threads. Null in the program.
extern void (*g_HeldOutputTurnWaits)();
