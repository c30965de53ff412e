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
// holder's elements pressed with nothing left to let them go. The take-over
// routines expect the turn held.
// A thread that already holds the turn goes on within it instead of waiting
// on itself: a message handled while its own send waits (a timer, a device
// change) may want the turn too. Nothing slow that could pump messages, such
// as starting a program, runs within the turn: that waits until the thread's
// outermost turn ends.
class HeldOutputTurn {
public:
    explicit HeldOutputTurn(bool take = true);
    // Takes the turn only if nobody holds it: for a caller that polls and
    // must not wait behind another holder's send.
    struct IfFree {};
    explicit HeldOutputTurn(IfFree);
    // Whether the caller may go on within the turn.
    bool Taken() const { return taken_ || nested_; }
    ~HeldOutputTurn();
    HeldOutputTurn(const HeldOutputTurn&) = delete;
    HeldOutputTurn& operator=(const HeldOutputTurn&) = delete;

private:
    bool taken_;
    bool nested_ = false;
};

// True on the thread that holds the turn.
bool HoldsHeldOutputTurn();

// Called (when set) by a thread that finds the turn taken, before it waits:
// lets a test order two threads. Null in the program.
extern void (*g_HeldOutputTurnWaits)();
