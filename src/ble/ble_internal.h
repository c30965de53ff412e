// What the switch module's scan and command files share: the runtime's
// functions bound from combase, the agile handler objects, buffer access and
// the bounded waits.
#pragma once
#include "ble/switchbot_protocol.h"
#include "ble/winrt_ble.h"

namespace ble {

// Initialises the Windows Runtime for the calling thread as far as it can
// (a thread already in another apartment is used as it is).
struct RuntimeScope {
    RuntimeScope();
    ~RuntimeScope();
    RuntimeScope(const RuntimeScope&) = delete;
    RuntimeScope& operator=(const RuntimeScope&) = delete;
    bool ready;
    bool initialised;
};

HRESULT ActivateInstance(const wchar_t* className, IInspectable** out);
HRESULT GetActivationFactory(const wchar_t* className, const GUID& iid, void** out);

template <typename T>
void SafeRelease(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// The bytes of a buffer the platform gave: false when they can't be read.
bool ReadBufferBytes(IBufferRaw* buffer, const uint8_t** data, uint32_t* length);
// A buffer holding a copy of the bytes, for a write.
IBufferRaw* CreateByteBuffer(const uint8_t* data, uint32_t length);

// The status of an asynchronous operation; ASYNC_ERROR when it can't be read.
int32_t GetAsyncStatus(IAsyncOperationRaw* operation);
// Cancels an operation that is still running.
void CancelIfRunning(IAsyncOperationRaw* operation);

// A reference-counted owner of the state that a call shares with its handlers.
struct SharedState {
    volatile LONG refs = 1;
    virtual ~SharedState() = default;
    void AddRef() { InterlockedIncrement(&refs); }
    void Release() {
        if (InterlockedDecrement(&refs) == 0) delete this;
    }
};

// An agile event handler (TypedEventHandler<A, B>) or completion handler
// (AsyncOperationCompletedHandler<T>) that calls back into its shared state.
using EventCallback = void (*)(SharedState* state, IInspectable* sender, IInspectable* args);
using CompletedCallback = void (*)(SharedState* state, IAsyncOperationRaw* operation, int32_t status);
IUnknown* CreateEventHandler(ParameterizedId iid, SharedState* state, EventCallback callback);
IUnknown* CreateCompletedHandler(ParameterizedId iid, SharedState* state, CompletedCallback callback);

// Seams: the test build lengthens the bounded waits (to show that a call
// ends on what it waits for, not on the clock). Lengths in milliseconds,
// read at every round; 0 keeps the usual ones.
struct BleWaitSeams {
    volatile LONG scanMs;    // a scan: about a second
    volatile LONG replyMs;   // a command's reply and each of its steps: ten seconds
};
extern BleWaitSeams g_BleWaitSeams;

// Whether a wait of rounds of 10 ms begun at `started` goes on after `round`
// rounds: `usualMs` (or the seam's length) counted both in rounds and on the
// clock, since a loaded machine stretches a Sleep(10).
bool WaitGoesOn(ULONGLONG started, int round, const volatile LONG& seamMs, LONG usualMs);

}  // namespace ble
