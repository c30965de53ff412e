// Finding switch devices by their advertisements (exports 1 to 3). Each call
// runs its own watcher; the handler runs on platform threads and stores into
// the caller's arrays only until the call closes its context, so nothing is
// written after the call has returned, even when the platform still delivers
// an advertisement while the watcher is released.
#include "ble/ble_internal.h"
#include "ble/tqble.h"
#include <new>

namespace ble {
namespace {

// Runs one timed Bluetooth scan per call and gathers the switches it hears into the caller's
// arrays. RunScan starts a watcher and sleeps while OnSwitchBotAdvertisement, on platform threads,
// matches each advertisement and stores it through the shared context. The lock guards the store
// and the closed flag; the waiting loop reads only the count without it. The order at the end
// matters: stop the watcher, detach the handler, close the context under the lock, and only then
// return. The exports differ in the arrays and the filter they pass.
struct ScanContext final : SharedState {
    SRWLOCK lock = SRWLOCK_INIT;
    bool closed = false;
    // The struct is a copy, but its pointers still lead to the caller's arrays and filter, which
    // are valid only until closed is set.
    SwitchBotScanStore store = {};
};

// A missing watcher or a failed status call counts as not started, so handlers do no work in
// doubt.
bool IsStarted(IWatcher* watcher) {
    int32_t status = WATCHER_CREATED;
    return watcher && SUCCEEDED(watcher->get_Status(&status)) && status == WATCHER_STARTED;
}

// Walks a list of data items, checking the watcher before each entry; true
// with the device's type and state when an entry matched.
bool MatchItems(IWatcher* watcher, IVectorViewRaw* list,
                bool (*match)(const uint8_t*, uint32_t, uint8_t*, uint8_t*), uint8_t* type, uint8_t* state,
                bool* stopped) {
    UINT32 size = 0;
    if (!list || FAILED(list->get_Size(&size))) return false;
    for (UINT32 i = 0; i < size; ++i) {
        if (!IsStarted(watcher)) {
            *stopped = true;
            return false;
        }
        IDataItem* item = nullptr;
        // One unreadable entry is passed over; the rest of the list may still match.
        if (FAILED(list->GetAt(i, &item)) || !item) continue;
        IBufferRaw* buffer = nullptr;
        bool matched = false;
        if (SUCCEEDED(item->get_Data(&buffer)) && buffer) {
            const uint8_t* data = nullptr;
            uint32_t length = 0;
            // The bytes belong to the buffer, so matching has to finish before the buffer is
            // released below.
            if (ReadBufferBytes(buffer, &data, &length)) matched = match(data, length, type, state);
            buffer->Release();
        }
        item->Release();
        if (matched) return true;
    }
    return false;
}

void OnSwitchBotAdvertisement(SharedState* shared, IInspectable* sender, IInspectable* args) {
    auto* context = static_cast<ScanContext*>(shared);
    if (!sender || !args) return;
    IWatcher* watcher = nullptr;
    IReceivedEventArgs* received = nullptr;
    IAdvertisement* advertisement = nullptr;
    IVectorViewRaw* list = nullptr;
    uint8_t type = 0, state = 0;
    bool matched = false, stopped = false;
    UINT64 address = 0;
    if (SUCCEEDED(sender->QueryInterface(IID_Watcher, reinterpret_cast<void**>(&watcher))) && watcher &&
        SUCCEEDED(args->QueryInterface(IID_ReceivedEventArgs, reinterpret_cast<void**>(&received))) && received &&
        SUCCEEDED(received->get_BluetoothAddress(&address)) &&
        SUCCEEDED(received->get_Advertisement(&advertisement)) && advertisement) {
        if (SUCCEEDED(advertisement->GetManufacturerDataByCompanyId(SWITCHBOT_COMPANY_ID, &list)))
            matched = MatchItems(watcher, list, MatchSwitchBotManufacturerData, &type, &state, &stopped);
        SafeRelease(list);
        // Plugs are looked for first, in the manufacturer data. The service data is read only if
        // that gave no match and the watcher is still running.
        if (!matched && !stopped && SUCCEEDED(advertisement->GetSectionsByType(SWITCHBOT_SERVICE_DATA_16, &list)))
            matched = MatchItems(watcher, list, MatchSwitchBotServiceData, &type, &state, &stopped);
        SafeRelease(list);
    }
    if (matched) {
        AcquireSRWLockExclusive(&context->lock);
        // Both are checked again under the lock, because the scan may have ended since the match.
        // Without the closed check this could write into arrays the caller has already freed.
        if (!context->closed && IsStarted(watcher)) StoreSwitchBotDevice(&context->store, address, type, state);
        ReleaseSRWLockExclusive(&context->lock);
    }
    SafeRelease(advertisement);
    SafeRelease(received);
    SafeRelease(watcher);
}

int32_t RunScan(const SwitchBotScanStore& store) {
    // Declared first, so it is destroyed last, after the interface pointers below are released.
    RuntimeScope runtime;
    if (!runtime.ready) return 0;
    auto* context = new (std::nothrow) ScanContext;
    if (!context) return 0;
    context->store = store;
    context->store.found = 0;
    IInspectable* instance = nullptr;
    IWatcher* watcher = nullptr;
    IUnknown* handler = nullptr;
    EventRegistrationToken token = {};
    bool attached = false;
    if (SUCCEEDED(ActivateInstance(kWatcherClass, &instance)) && instance &&
        SUCCEEDED(instance->QueryInterface(IID_Watcher, reinterpret_cast<void**>(&watcher))) && watcher) {
        // Active scanning also asks devices for their scan responses. A failure is ignored and the
        // scan goes on in the watcher's current mode.
        watcher->put_ScanningMode(SCANNING_ACTIVE);
        handler = CreateEventHandler(PID_RECEIVED_HANDLER, context, OnSwitchBotAdvertisement);
        attached = handler && SUCCEEDED(watcher->add_Received(handler, &token));
        if (attached && SUCCEEDED(watcher->Start())) {
            // About a second: 100 rounds of 10 ms, kept by the clock too.
            const ULONGLONG started = GetTickCount64();
            for (int i = 0; WaitGoesOn(started, i, g_BleWaitSeams.scanMs, 1000); ++i) {
                // Exchanging 0 for 0 changes nothing and serves as an atomic read. A full store
                // ends the wait early, so a scan for one device returns at its first match.
                if (static_cast<uint32_t>(InterlockedCompareExchange(&context->store.found, 0, 0)) >=
                    context->store.capacity)
                    break;
                Sleep(10);
            }
        }
        // Stopping is asynchronous, so the loop below polls for a settled state for at most about
        // 10 seconds.
        watcher->Stop();
        const ULONGLONG stopDeadline = GetTickCount64() + 10000;
        for (int i = 0; i < 1000 && GetTickCount64() < stopDeadline; ++i) {
            int32_t status = WATCHER_STOPPED;
            if (FAILED(watcher->get_Status(&status)) || status == WATCHER_CREATED || status == WATCHER_STOPPED ||
                status == WATCHER_ABORTED)
                break;
            Sleep(10);
        }
        if (attached) watcher->remove_Received(token);
    }
    // From here on no handler touches the caller's arrays, whether or not the
    // platform still runs one.
    AcquireSRWLockExclusive(&context->lock);
    context->closed = true;
    const long found = context->store.found;
    ReleaseSRWLockExclusive(&context->lock);
    SafeRelease(handler);
    SafeRelease(watcher);
    SafeRelease(instance);
    // Drops only this call's reference; a handler the platform still holds keeps the context alive
    // through its own.
    context->Release();
    return static_cast<int32_t>(found);
}

}  // namespace

int32_t ScanSwitchBots(uint64_t* addresses, uint8_t* states, uint8_t* types, uint32_t capacity,
                       const uint64_t* filter, uint32_t filterCount, bool includeOnly) {
    if (capacity == 0 || !addresses) return 0;
    SwitchBotScanStore store = {};
    store.addresses = addresses;
    store.states = states;
    store.types = types;
    store.capacity = capacity;
    store.filter = filter;
    // A null filter counts as empty. With includeOnly set, an empty filter lets no device through.
    store.filterCount = filter ? filterCount : 0;
    store.includeOnly = includeOnly;
    // Keeps exceptions from passing through the C exports that call this.
    try {
        return RunScan(store);
    } catch (...) {
        return 0;
    }
}

}  // namespace ble

extern "C" {

uint32_t GetSwitchBotBluetoothAddress(uint64_t* addresses, uint32_t capacity, const uint64_t* exclude,
                                      uint32_t excludeCount) {
    const int32_t found = ble::ScanSwitchBots(addresses, nullptr, nullptr, capacity, exclude, excludeCount, false);
    return found < 0 ? 0 : static_cast<uint32_t>(found);
}

uint32_t GetSwitchBotBluetoothAddressAndState(uint64_t* addresses, int32_t* states, uint32_t capacity,
                                              const uint64_t* exclude, uint32_t excludeCount) {
    uint8_t* stateBytes = nullptr;
    uint8_t* typeBytes = nullptr;
    HANDLE heap = GetProcessHeap();
    // The scan fills byte arrays while the caller wants 32-bit words, so the bytes are collected
    // here and packed afterwards. If an allocation fails the scan still runs, and that part of
    // each word is 0.
    if (capacity > 0 && states) {
        stateBytes = static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, capacity));
        typeBytes = static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, capacity));
    }
    int32_t found = ble::ScanSwitchBots(addresses, stateBytes, typeBytes, capacity, exclude, excludeCount, false);
    if (found < 0) found = 0;
    for (uint32_t i = 0; states && i < static_cast<uint32_t>(found) && i < capacity; ++i)
        states[i] = PackSwitchBotStateWord(typeBytes ? typeBytes[i] : 0, stateBytes ? stateBytes[i] : 0);
    if (stateBytes) HeapFree(heap, 0, stateBytes);
    if (typeBytes) HeapFree(heap, 0, typeBytes);
    return static_cast<uint32_t>(found);
}

int32_t GetSwitchBotState(uint64_t address) {
    uint64_t found = 0;
    uint8_t state = 0, type = 0;
    // The address is its own include filter and the capacity is 1, so other devices are ignored.
    if (ble::ScanSwitchBots(&found, &state, &type, 1, &address, 1, true) <= 0) return 0;
    // Bit 8 marks a device that was found, as 0 means none. A plug (0x67) with state 0x00 gives
    // 0x67000100.
    return PackSwitchBotStateWord(type, state) | 0x100;
}

}  // extern "C"
