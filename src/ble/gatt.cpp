// Switch commands over GATT (exports 4 and 5): open the device by address,
// find its service and characteristics, subscribe to notifications, write the
// command and return the first notification. Each step is the completion
// handler of the one before and waits on its own platform thread; the caller
// only polls the reply, at most about ten seconds.
#include "ble/ble_internal.h"
#include "ble/tqble.h"
#include <new>

namespace ble {
namespace {

struct CommandContext final : SharedState {
    int32_t command = 0;
    uint32_t passwordCrc = 0;
    volatile LONG reply = -1;
    SRWLOCK lock = SRWLOCK_INIT;
    bool closed = false;                 // the call has returned
    ICharacteristic* notify = nullptr;   // held once the subscription succeeded
    EventRegistrationToken notifyToken = {};
    volatile LONG serviceFound = 0;
};

LONG Reply(CommandContext* c) { return InterlockedCompareExchange(&c->reply, 0, 0); }
void FailIfUnknown(CommandContext* c) { InterlockedCompareExchange(&c->reply, 0, -1); }

// Up to 1000 rounds of 10 ms, ending when the operation no longer runs or
// the reply is known. A loaded machine stretches a Sleep(10): the ten
// seconds are also kept by the clock.
void WaitFor(CommandContext* c, IAsyncOperationRaw* operation) {
    const ULONGLONG started = GetTickCount64();
    for (int i = 0; WaitGoesOn(started, i, g_BleWaitSeams.replyMs, 10000); ++i) {
        if (Reply(c) != -1 || GetAsyncStatus(operation) != ASYNC_STARTED) return;
        Sleep(10);
    }
}

void DecodeSwitchBotReply(SharedState* shared, IInspectable*, IInspectable* args) {
    auto* c = static_cast<CommandContext*>(shared);
    IValueChangedEventArgs* changed = nullptr;
    if (!args || FAILED(args->QueryInterface(IID_ValueChangedEventArgs, reinterpret_cast<void**>(&changed))) ||
        !changed)
        return;
    IBufferRaw* buffer = nullptr;
    if (SUCCEEDED(changed->get_CharacteristicValue(&buffer)) && buffer) {
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (ReadBufferBytes(buffer, &data, &length)) {
            if (length == 0) FailIfUnknown(c);
            else InterlockedExchange(&c->reply, DecodeSwitchBotReplyBytes(data, length, Reply(c)));
        }
        buffer->Release();
    }
    changed->Release();
}

// The first characteristic of the list with that id (a new reference).
ICharacteristic* FindCharacteristic(IVectorViewRaw* list, const GUID& uuid) {
    UINT32 size = 0;
    if (!list || FAILED(list->get_Size(&size))) return nullptr;
    for (UINT32 i = 0; i < size; ++i) {
        IInspectable* item = nullptr;
        if (FAILED(list->GetAt(i, &item)) || !item) continue;
        ICharacteristic* characteristic = nullptr;
        GUID id = {};
        if (SUCCEEDED(item->QueryInterface(IID_Characteristic, reinterpret_cast<void**>(&characteristic))) &&
            characteristic && SUCCEEDED(characteristic->get_Uuid(&id)) && IsEqualGUID(id, uuid)) {
            item->Release();
            return characteristic;
        }
        SafeRelease(characteristic);
        item->Release();
    }
    return nullptr;
}

// Runs an asynchronous write and gives its final status (ASYNC_STARTED when
// it still ran after the wait and was cancelled).
int32_t RunWrite(CommandContext* c, IAsyncOperationRaw* operation) {
    if (!operation) return ASYNC_ERROR;
    WaitFor(c, operation);
    const int32_t status = GetAsyncStatus(operation);
    if (status == ASYNC_STARTED) CancelIfRunning(operation);
    return status;
}

bool HoldsNotify(CommandContext* c) {
    AcquireSRWLockShared(&c->lock);
    const bool held = c->notify != nullptr;
    ReleaseSRWLockShared(&c->lock);
    return held;
}

// The notification subscription, first in each pass: the reply comes as a
// notification, so it is held before the command is written. True when a
// retry is asked.
bool Subscribe(CommandContext* c, IVectorViewRaw* list) {
    ICharacteristic* notify = FindCharacteristic(list, kSwitchBotNotify);
    if (!notify || HoldsNotify(c)) {
        SafeRelease(notify);
        return false;
    }
    bool retry = false;
    ICharacteristic3* notify3 = nullptr;
    IUnknown* handler = CreateEventHandler(PID_VALUE_CHANGED_HANDLER, c, DecodeSwitchBotReply);
    EventRegistrationToken token = {};
    const bool attached = handler && SUCCEEDED(notify->add_ValueChanged(handler, &token));
    IAsyncOperationRaw* write = nullptr;
    if (!attached ||
        FAILED(notify->QueryInterface(IID_Characteristic3, reinterpret_cast<void**>(&notify3))) || !notify3 ||
        FAILED(notify3->WriteClientCharacteristicConfigurationDescriptorWithResultAsync(CCCD_NOTIFY, &write)) ||
        !write) {
        FailIfUnknown(c);
    } else {
        const int32_t status = RunWrite(c, write);
        if (status == ASYNC_STARTED) {
            FailIfUnknown(c);
        } else if (status == ASYNC_COMPLETED) {
            AcquireSRWLockExclusive(&c->lock);
            if (!c->closed && !c->notify && Reply(c) == -1) {
                c->notify = notify;
                c->notifyToken = token;
                notify = nullptr;
            }
            ReleaseSRWLockExclusive(&c->lock);
        } else if (status == ASYNC_ERROR) {
            retry = Reply(c) == -1;
        }
    }
    // A subscription that is not held is taken back at once.
    if (notify && attached) notify->remove_ValueChanged(token);
    SafeRelease(write);
    SafeRelease(notify3);
    SafeRelease(notify);
    SafeRelease(handler);
    return retry;
}

// The command write, once the subscription is held. 1 retry, 0 no retry, -1
// end passes.
int WriteCommand(CommandContext* c, IVectorViewRaw* list) {
    ICharacteristic* target = FindCharacteristic(list, kSwitchBotWrite);
    if (!target) return -1;
    int result = 0;
    uint8_t bytes[8];
    const uint32_t length = BuildSwitchBotCommandBytes(c->command, c->passwordCrc, bytes);
    IBufferRaw* buffer = CreateByteBuffer(bytes, length);
    ICharacteristic3* target3 = nullptr;
    IAsyncOperationRaw* write = nullptr;
    if (!buffer || FAILED(target->QueryInterface(IID_Characteristic3, reinterpret_cast<void**>(&target3))) ||
        !target3 || FAILED(target3->WriteValueWithResultAsync(buffer, &write)) || !write) {
        FailIfUnknown(c);
        result = -1;
    } else {
        const int32_t status = RunWrite(c, write);
        if (status == ASYNC_STARTED) FailIfUnknown(c);
        else if (status == ASYNC_ERROR && Reply(c) == -1) result = 1;
    }
    SafeRelease(write);
    SafeRelease(target3);
    SafeRelease(buffer);
    SafeRelease(target);
    return result;
}

void OnSwitchBotCharacteristicsFound(SharedState* shared, IAsyncOperationRaw* operation, int32_t status) {
    auto* c = static_cast<CommandContext*>(shared);
    IListResult* result = nullptr;
    IVectorViewRaw* list = nullptr;
    if (status != ASYNC_COMPLETED || !operation || FAILED(operation->GetResults(&result)) || !result ||
        FAILED(result->get_List(&list)) || !list) {
        FailIfUnknown(c);
        SafeRelease(result);
        return;
    }
    bool retry = true;
    while (Reply(c) == -1 && retry) {
        retry = Subscribe(c, list);
        if (!HoldsNotify(c)) continue;
        const int written = WriteCommand(c, list);
        if (written < 0) break;
        retry = written == 1;
    }
    list->Release();
    result->Release();
}

void OnSwitchBotServicesFound(SharedState* shared, IAsyncOperationRaw* operation, int32_t status) {
    auto* c = static_cast<CommandContext*>(shared);
    IListResult* result = nullptr;
    if (status != ASYNC_COMPLETED || !operation || FAILED(operation->GetResults(&result)) || !result) {
        FailIfUnknown(c);
        SafeRelease(result);
        return;
    }
    IVectorViewRaw* services = nullptr;
    UINT32 size = 0;
    // Only the first lookup that finds the service goes on: the caller's loop
    // may see a lookup completed before its handler has run, and ask again.
    if (SUCCEEDED(result->get_List(&services)) && services && SUCCEEDED(services->get_Size(&size)) && size >= 1 &&
        Reply(c) == -1 && InterlockedCompareExchange(&c->serviceFound, 1, 0) == 0) {
        IInspectable* service = nullptr;
        IService3* service3 = nullptr;
        IAsyncOperationRaw* next = nullptr;
        IUnknown* handler = CreateCompletedHandler(PID_CHARACTERISTICS_COMPLETED, c, OnSwitchBotCharacteristicsFound);
        if (!handler || FAILED(services->GetAt(0, &service)) || !service ||
            FAILED(service->QueryInterface(IID_Service3, reinterpret_cast<void**>(&service3))) || !service3 ||
            FAILED(service3->GetCharacteristicsWithCacheModeAsync(CACHE_UNCACHED, &next)) || !next ||
            FAILED(next->put_Completed(handler))) {
            FailIfUnknown(c);
        } else {
            WaitFor(c, next);
            CancelIfRunning(next);
        }
        SafeRelease(next);
        SafeRelease(service3);
        SafeRelease(service);
        SafeRelease(handler);
    }
    SafeRelease(services);
    result->Release();
}

void OnSwitchBotDeviceOpened(SharedState* shared, IAsyncOperationRaw* operation, int32_t status) {
    auto* c = static_cast<CommandContext*>(shared);
    IInspectable* device = nullptr;
    IDevice3* device3 = nullptr;
    if (status != ASYNC_COMPLETED || !operation || FAILED(operation->GetResults(&device)) || !device ||
        FAILED(device->QueryInterface(IID_Device3, reinterpret_cast<void**>(&device3))) || !device3) {
        FailIfUnknown(c);
        SafeRelease(device);
        return;
    }
    // Asked again, back to back, while the device answers without the service.
    while (Reply(c) == -1 && !InterlockedCompareExchange(&c->serviceFound, 0, 0)) {
        IAsyncOperationRaw* next = nullptr;
        IUnknown* handler = CreateCompletedHandler(PID_SERVICES_COMPLETED, c, OnSwitchBotServicesFound);
        if (!handler || FAILED(device3->GetGattServicesForUuidWithCacheModeAsync(kSwitchBotService, CACHE_UNCACHED,
                                                                                 &next)) ||
            !next || FAILED(next->put_Completed(handler))) {
            FailIfUnknown(c);
        } else {
            WaitFor(c, next);
            CancelIfRunning(next);
            // A device may answer at once without the service (from the
            // cache, or out of range): a short pause keeps the asking from
            // taking a whole core until the reply is given up.
            if (Reply(c) == -1 && !InterlockedCompareExchange(&c->serviceFound, 0, 0)) Sleep(10);
        }
        SafeRelease(next);
        SafeRelease(handler);
    }
    device3->Release();
    device->Release();
}

int32_t RunCommand(uint64_t address, int32_t command, uint32_t passwordCrc) {
    RuntimeScope runtime;
    if (!runtime.ready) return 0;
    auto* c = new (std::nothrow) CommandContext;
    if (!c) return 0;
    c->command = command;
    c->passwordCrc = passwordCrc;
    IDeviceStatics* statics = nullptr;
    IAsyncOperationRaw* open = nullptr;
    IUnknown* handler = CreateCompletedHandler(PID_DEVICE_COMPLETED, c, OnSwitchBotDeviceOpened);
    if (handler && SUCCEEDED(GetActivationFactory(kDeviceClass, IID_DeviceStatics, reinterpret_cast<void**>(&statics))) &&
        statics && SUCCEEDED(statics->FromBluetoothAddressAsync(address, &open)) && open &&
        SUCCEEDED(open->put_Completed(handler))) {
        const ULONGLONG started = GetTickCount64();
        for (int i = 0; Reply(c) == -1 && WaitGoesOn(started, i, g_BleWaitSeams.replyMs, 10000); ++i) Sleep(10);
    }
    FailIfUnknown(c);
    const int32_t reply = Reply(c);
    CancelIfRunning(open);
    // Later completions only change the context; the subscription ends here.
    AcquireSRWLockExclusive(&c->lock);
    c->closed = true;
    ICharacteristic* notify = c->notify;
    const EventRegistrationToken token = c->notifyToken;
    c->notify = nullptr;
    ReleaseSRWLockExclusive(&c->lock);
    if (notify) {
        notify->remove_ValueChanged(token);
        notify->Release();
    }
    SafeRelease(open);
    SafeRelease(statics);
    SafeRelease(handler);
    c->Release();
    return reply;
}

}  // namespace
}  // namespace ble

extern "C" {

int32_t SetSwitchBotStateEncrypted(uint64_t address, int32_t command, uint32_t passwordCrc) {
    try {
        return ble::RunCommand(address, command, passwordCrc);
    } catch (...) {
        return 0;
    }
}

int32_t SetSwitchBotState(uint64_t address, int32_t command) { return SetSwitchBotStateEncrypted(address, command, 0); }

}  // extern "C"
