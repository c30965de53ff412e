// A stand-in for the platform's Bluetooth LE runtime classes (the advertisement
// watcher and the LE device), registered in the test prefix under their class
// names. It plays the advertisements and GATT answers that the test sets with
// StandInSetScript from its own threads, and logs what the module writes.
#include "ble/winrt_ble.h"
#include "standin_script.h"
#include <cstdio>
#include <cstring>
#include <new>

using namespace ble;

namespace {

// Returned by VectorView::GetAt for an index at or past the end.
constexpr HRESULT kBounds = static_cast<HRESULT>(0x8000000BL);
// Returned by Operation when a second completion handler is attached, or when results are asked
// for in a state other than Completed.
constexpr HRESULT kIllegalCall = static_cast<HRESULT>(0x8000000EL);

// Starts zeroed, which means no devices and no failures. A zero notifyLength is not "no
// notification", though: it plays an empty one, and a test that wants silence must set -1.
StandInScript g_Script = {};
// Guards g_Script, g_Log and g_NotifyCharacteristic. SRW locks are not recursive, so Log and
// Script must not be called while it is held.
SRWLOCK g_Lock = SRWLOCK_INIT;
char g_Log[4096] = "";
volatile LONG g_LiveObjects = 0;

// The line and its newline are appended under one hold of the lock, so that lines from different
// threads don't mix.
void Log(const char* line) {
    AcquireSRWLockExclusive(&g_Lock);
    strncat(g_Log, line, sizeof(g_Log) - strlen(g_Log) - 2);
    strncat(g_Log, "\n", sizeof(g_Log) - strlen(g_Log) - 1);
    ReleaseSRWLockExclusive(&g_Lock);
}

// Hands out a copy, so the caller can go on using it without the lock. Two calls may return
// different scripts if the test sets a new one in between.
StandInScript Script() {
    AcquireSRWLockShared(&g_Lock);
    StandInScript s = g_Script;
    ReleaseSRWLockShared(&g_Lock);
    return s;
}

// IInspectable and reference counting for one primary interface.
template <typename Primary>
class Object : public Primary {
public:
    // Objects are born with one reference, which belongs to whoever created them. That is why the
    // methods below store a new object straight into an output without AddRef.
    Object() { InterlockedIncrement(&g_LiveObjects); }
    virtual ~Object() { InterlockedDecrement(&g_LiveObjects); }
    // Find decides which interfaces exist and returns an uncounted pointer; the reference for the
    // caller is added here. A subclass with a second interface therefore extends Find and leaves
    // the counting alone.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = Find(riid);
        // The output is already null at this point, as COM expects from a failed query.
        if (!*out) return E_NOINTERFACE;
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The decision uses the value the decrement returned. Reading refs_ again could touch an
        // object that another thread has just deleted.
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    // A null HSTRING is the valid empty string, so callers get an empty name and no error.
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        *level = BaseTrust;
        return S_OK;
    }

protected:
    // Resolves IUnknown through the primary interface, so that an object with two interfaces still
    // gives one identity pointer. Answering to IID_AgileObject declares the object callable from
    // any thread without a proxy, which matters because handlers and results cross threads here.
    virtual void* Find(REFIID riid) {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_Inspectable) ||
            IsEqualGUID(riid, IID_AgileObject) || IsEqualGUID(riid, primary_))
            return static_cast<Primary*>(this);
        return nullptr;
    }
    // Set by the subclass constructor, since several classes share one interface type under
    // different ids. Factory leaves it zero and names its interfaces in its own Find.
    GUID primary_ = {};
    volatile LONG refs_ = 1;
};

// A byte buffer seen through two interfaces: one gives the length, the other the raw pointer. The
// payload is copied into the object, so it doesn't depend on the source array afterwards.
class StandInBuffer final : public Object<IBufferRaw>, public IBufferByteAccessRaw {
public:
    // The length is cut to the 32 bytes of storage, so 40 would become 32. With length 0 the data
    // pointer isn't read.
    StandInBuffer(const uint8_t* data, uint32_t length) : length_(length > 32 ? 32 : length) {
        primary_ = IID_Buffer;
        if (length_) memcpy(bytes_, data, length_);
    }
    // Both bases bring their own IUnknown methods. Overriding them here sends both to the one
    // reference count in Object; the other classes with two interfaces do the same.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return Object<IBufferRaw>::QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object<IBufferRaw>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object<IBufferRaw>::Release(); }
    // The comma expression stores the value first and then returns S_OK; the short getters below
    // use the same form.
    HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* v) override { return *v = 32, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Length(UINT32* v) override { return *v = length_, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Length(UINT32) override { return E_NOTIMPL; }
    // The pointer leads into the object itself and is valid only while the caller holds a
    // reference to the buffer.
    HRESULT STDMETHODCALLTYPE Buffer(BYTE** v) override { return *v = bytes_, S_OK; }

protected:
    void* Find(REFIID riid) override {
        // The second interface lies at a different address within the object, so the cast has to
        // happen before the pointer turns into void*.
        if (IsEqualGUID(riid, IID_BufferByteAccess)) return static_cast<IBufferByteAccessRaw*>(this);
        return Object<IBufferRaw>::Find(riid);
    }

private:
    BYTE bytes_[32] = {};
    UINT32 length_;
};

// Stands for both a manufacturer data entry and a data section, since Advertisement puts the same
// class in both lists. It keeps its own copy of the bytes and wraps them in a new buffer for each
// get_Data call, which the caller must release.
class DataItem final : public Object<IDataItem> {
public:
    DataItem(const uint8_t* data, uint32_t length) : data_(data, length) { primary_ = IID_ManufacturerData; }
    HRESULT STDMETHODCALLTYPE get_Id(UINT32* v) override { return *v = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Id(UINT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Data(IBufferRaw** v) override {
        *v = new StandInBuffer(data_.bytes, data_.length);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Data(IBufferRaw*) override { return E_NOTIMPL; }

private:
    struct Copy {
        Copy(const uint8_t* d, uint32_t n) : length(n > 32 ? 32 : n) { memcpy(bytes, d, length); }
        uint8_t bytes[32];
        uint32_t length;
    } data_;
};

// A list of at most eight objects that owns one reference to each item. It is filled before it is
// handed out and has no lock, so nothing may be added once other threads can see it.
class VectorView final : public Object<IVectorViewRaw> {
public:
    ~VectorView() override {
        for (UINT32 i = 0; i < count_; ++i) items_[i]->Release();
    }
    // Takes over the caller's reference in either case: a ninth item is released at once, so the
    // caller never has to clean up.
    void Add(IInspectable* item) {
        if (count_ < 8) items_[count_++] = item;
        else item->Release();
    }
    // The stored pointer is handed out as it is, without a QueryInterface, and the caller uses it
    // as the item's own interface. Items must therefore be added through their primary interface.
    HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, void* item) override {
        if (index >= count_) return kBounds;
        // The caller gets a reference of its own, which keeps the item alive after the list is
        // gone.
        items_[index]->AddRef();
        *static_cast<IInspectable**>(item) = items_[index];
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override { return *size = count_, S_OK; }
    HRESULT STDMETHODCALLTYPE IndexOf(void*, UINT32*, boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMany(UINT32, UINT32, void*, UINT32*) override { return E_NOTIMPL; }

private:
    IInspectable* items_[8] = {};
    UINT32 count_ = 0;
};

// Answers the two lookups by company and section type from a copy of the scripted device.
class Advertisement final : public Object<IAdvertisement> {
public:
    explicit Advertisement(const StandInDevice& d) : device_(d) { primary_ = IID_Advertisement; }
    HRESULT STDMETHODCALLTYPE get_Flags(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Flags(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_LocalName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_LocalName(HSTRING) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ServiceUuids(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ManufacturerData(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_DataSections(IInspectable**) override { return E_NOTIMPL; }
    // Another company or a zero length gives an empty list and S_OK, so "nothing advertised" is
    // not an error.
    HRESULT STDMETHODCALLTYPE GetManufacturerDataByCompanyId(UINT16 company, IVectorViewRaw** v) override {
        auto* list = new VectorView;
        if (company == 0x0969 && device_.manufacturerLength)
            list->Add(new DataItem(device_.manufacturer, device_.manufacturerLength));
        *v = list;
        return S_OK;
    }
    // Follows the same rule as the manufacturer lookup: an empty list when the type isn't 0x16 or
    // the script has no service data.
    HRESULT STDMETHODCALLTYPE GetSectionsByType(BYTE type, IVectorViewRaw** v) override {
        auto* list = new VectorView;
        if (type == 0x16 && device_.serviceLength) list->Add(new DataItem(device_.service, device_.serviceLength));
        *v = list;
        return S_OK;
    }

private:
    StandInDevice device_;
};

// The event arguments hold their own copy of the device, so a handler may keep a reference to them
// after its call returns.
class ReceivedArgs final : public Object<IReceivedEventArgs> {
public:
    explicit ReceivedArgs(const StandInDevice& d) : device_(d) { primary_ = IID_ReceivedEventArgs; }
    HRESULT STDMETHODCALLTYPE get_RawSignalStrengthInDBm(INT16* v) override { return *v = -50, S_OK; }
    HRESULT STDMETHODCALLTYPE get_BluetoothAddress(UINT64* v) override { return *v = device_.address, S_OK; }
    HRESULT STDMETHODCALLTYPE get_AdvertisementType(int32_t* v) override { return *v = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Timestamp(INT64* v) override { return *v = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Advertisement(IAdvertisement** v) override {
        *v = new Advertisement(device_);
        return S_OK;
    }

private:
    StandInDevice device_;
};

// The watcher: Start plays every scripted device in turn from its own thread
// until the watcher is stopped.
class Watcher final : public Object<IWatcher> {
public:
    Watcher() { primary_ = IID_Watcher; }
    // Drops a handler that was never removed. The playing thread holds a reference to the watcher,
    // so this can't run while that thread is still in its loop.
    ~Watcher() override {
        if (handler_) handler_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_MinSamplingInterval(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaxSamplingInterval(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MinOutOfRangeTimeout(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_MaxOutOfRangeTimeout(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Status(int32_t* v) override { return *v = status_, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ScanningMode(int32_t* v) override { return *v = mode_, S_OK; }
    // The mode is kept for get_ScanningMode and has no effect on what is played.
    HRESULT STDMETHODCALLTYPE put_ScanningMode(int32_t v) override { return mode_ = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_SignalStrengthFilter(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SignalStrengthFilter(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AdvertisementFilter(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_AdvertisementFilter(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Start() override {
        // The scripted failure comes before the status changes, so a watcher that failed this way
        // has not started.
        if (Script().failStart) return E_FAIL;
        // Must be set before the thread exists: Play tests it on entry and would leave at once if
        // it still read WATCHER_CREATED.
        status_ = WATCHER_STARTED;
        // This reference belongs to the thread, which drops it at the end of Play. It is returned
        // below if no thread was created.
        AddRef();
        HANDLE thread = CreateThread(nullptr, 0, Play, this, 0, nullptr);
        if (!thread) {
            Release();
            return E_FAIL;
        }
        // Closing the handle doesn't end the thread; nobody waits for it.
        CloseHandle(thread);
        return S_OK;
    }
    // Changes the status and returns without waiting. Play looks at the status once per round, so
    // the rest of the current round is still delivered, up to eight calls, unless the handler is
    // removed as well.
    HRESULT STDMETHODCALLTYPE Stop() override {
        if (status_ == WATCHER_STARTED) status_ = WATCHER_STOPPED;
        return S_OK;
    }
    // There is room for one handler: a new one replaces the old. The token is therefore a
    // constant, and remove_Received doesn't look at it.
    HRESULT STDMETHODCALLTYPE add_Received(IUnknown* handler, EventRegistrationToken* token) override {
        if (!handler) return E_POINTER;
        handler->AddRef();
        AcquireSRWLockExclusive(&lock_);
        IUnknown* old = handler_;
        handler_ = handler;
        ReleaseSRWLockExclusive(&lock_);
        // Released after the lock is dropped, because the last Release may run the handler's
        // destructor, and that code could call back into the watcher.
        if (old) old->Release();
        token->value = 1;
        return S_OK;
    }
    // Later advertisements find no handler, but a call that has already taken its reference may
    // still be running when this returns.
    HRESULT STDMETHODCALLTYPE remove_Received(EventRegistrationToken) override {
        AcquireSRWLockExclusive(&lock_);
        IUnknown* old = handler_;
        handler_ = nullptr;
        ReleaseSRWLockExclusive(&lock_);
        if (old) old->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Stopped(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Stopped(EventRegistrationToken) override { return E_NOTIMPL; }

private:
    static DWORD WINAPI Play(void* param) {
        auto* self = static_cast<Watcher*>(param);
        // Taken once for the life of the thread, so a script set later affects only watchers
        // started after it.
        const StandInScript script = Script();
        for (int round = 0; self->status_ == WATCHER_STARTED; ++round) {
            // The second limit is the size of the devices array and holds even if the script's
            // count is larger.
            for (int i = 0; i < script.deviceCount && i < 8; ++i) {
                // Like the platform, a handler taken before Stop may still run after it.
                AcquireSRWLockShared(&self->lock_);
                IUnknown* handler = self->handler_;
                // The reference is taken under the lock, so remove_Received can't free the handler
                // between reading the pointer and calling it.
                if (handler) handler->AddRef();
                ReleaseSRWLockShared(&self->lock_);
                if (!handler) continue;
                auto* args = new ReceivedArgs(script.devices[i]);
                // No lock is held during the call, so the handler may stop the watcher or remove
                // itself from inside it.
                static_cast<IEventHandlerRaw*>(handler)->Invoke(static_cast<IWatcher*>(self), args);
                args->Release();
                handler->Release();
            }
            // The pause follows a whole round, not each device. With no interval the thread only
            // yields, and rounds follow each other as fast as they can.
            if (script.intervalMs > 0) Sleep(static_cast<DWORD>(script.intervalMs));
            else SwitchToThread();
        }
        // May be the last reference and delete the watcher on this thread, so self must not be
        // used after it.
        self->Release();
        return 0;
    }
    volatile int32_t status_ = WATCHER_CREATED;
    int32_t mode_ = 0;
    SRWLOCK lock_ = SRWLOCK_INIT;
    IUnknown* handler_ = nullptr;
};

// An asynchronous operation that completes from a thread of its own after a
// short delay (or never, when it hangs), whether or not a handler is attached,
// as the platform's operations do.
class Operation final : public Object<IAsyncOperationRaw>, public IAsyncInfoRaw {
public:
    // With a gate (duplicated here), the status turns Completed at the time
    // and the handler runs only once the gate is signalled.
    Operation(IInspectable* result, int32_t finalStatus, DWORD delayMs, bool hang, HANDLE gate = nullptr)
        : result_(result), final_(finalStatus), delay_(delayMs) {
        // A hanging operation gets no thread and stays in ASYNC_STARTED until Cancel ends it.
        if (hang) return;
        // The operation needs a handle of its own because it may outlive the Device, whose
        // destructor closes the original event.
        if (gate) DuplicateHandle(GetCurrentProcess(), gate, GetCurrentProcess(), &gate_, SYNCHRONIZE, FALSE, 0);
        // Keeps the operation alive for its thread even if the caller releases it early. Complete
        // drops this reference, or the line below does when no thread could be created.
        AddRef();
        HANDLE thread = CreateThread(nullptr, 0, Complete, this, 0, nullptr);
        if (thread) CloseHandle(thread);
        else Release();
    }
    // The operation owned the result from its construction. Callers of GetResults hold separate
    // references, so their pointer stays valid.
    ~Operation() override {
        if (result_) result_->Release();
        if (handler_) handler_->Release();
        if (gate_) CloseHandle(gate_);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return Object<IAsyncOperationRaw>::QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object<IAsyncOperationRaw>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object<IAsyncOperationRaw>::Release(); }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* c, IID** i) override { return Object<IAsyncOperationRaw>::GetIids(c, i); }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* n) override {
        return Object<IAsyncOperationRaw>::GetRuntimeClassName(n);
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* l) override {
        return Object<IAsyncOperationRaw>::GetTrustLevel(l);
    }
    // Stores the handler first and checks the status second. If the operation ends in between,
    // both this thread and Complete may reach Fire, and fired_ lets one of them make the call. In
    // the other order, a completion just after the check would be missed.
    HRESULT STDMETHODCALLTYPE put_Completed(IUnknown* handler) override {
        if (!handler) return E_POINTER;
        handler->AddRef();
        AcquireSRWLockExclusive(&lock_);
        // A handler can be set once. A second one is refused, and the reference just added for it
        // is given back.
        const bool taken = handler_ != nullptr;
        if (!taken) handler_ = handler;
        ReleaseSRWLockExclusive(&lock_);
        if (taken) {
            handler->Release();
            return kIllegalCall;
        }
        // Attached after the end: called at once, on the attaching thread.
        if (status_ != ASYNC_STARTED) Fire();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Completed(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResults(void* results) override {
        // Results exist only after success; a canceled, failed or still running operation refuses.
        if (status_ != ASYNC_COMPLETED) return kIllegalCall;
        if (result_) result_->AddRef();
        *static_cast<IInspectable**>(results) = result_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Id(UINT32* v) override { return *v = 1, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Status(int32_t* v) override { return *v = status_, S_OK; }
    // Stores E_FAIL for a failed operation and S_OK otherwise; the call itself succeeds in both
    // cases.
    HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* v) override {
        return *v = status_ == ASYNC_ERROR ? E_FAIL : S_OK, S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override {
        // Cancel and Complete race for the same change away from ASYNC_STARTED, and only the
        // winner goes on. After completion, Cancel therefore writes no log line and calls no
        // handler.
        if (InterlockedCompareExchange(&status_, ASYNC_CANCELED, ASYNC_STARTED) == ASYNC_STARTED) {
            Log("cancel");
            // The handler runs on the canceling thread, before Cancel returns.
            Fire();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

protected:
    void* Find(REFIID riid) override {
        if (IsEqualGUID(riid, IID_AsyncInfo)) return static_cast<IAsyncInfoRaw*>(this);
        return Object<IAsyncOperationRaw>::Find(riid);
    }

private:
    // Calls the handler at most once, whichever of put_Completed, Cancel and Complete gets here
    // first. The handler runs without the lock, on a reference of its own.
    void Fire() {
        AcquireSRWLockShared(&lock_);
        IUnknown* handler = handler_;
        if (handler) handler->AddRef();
        ReleaseSRWLockShared(&lock_);
        // Returns before fired_ is set, so an operation that ends without a handler can still call
        // one attached later.
        if (!handler) return;
        if (InterlockedExchange(&fired_, 1) == 0)
            static_cast<ICompletedHandlerRaw*>(handler)->Invoke(this, status_);
        handler->Release();
    }
    static DWORD WINAPI Complete(void* param) {
        auto* self = static_cast<Operation*>(param);
        Sleep(self->delay_);
        // Publishes the final status unless Cancel came first, in which case the handler was left
        // to Cancel and the thread only drops its reference.
        if (InterlockedCompareExchange(&self->status_, self->final_, ASYNC_STARTED) == ASYNC_STARTED) {
            // The status already reads Completed during this wait, so a caller that polls can move
            // on before its handler runs. After three seconds the handler runs even if the gate
            // was never signalled.
            if (self->gate_) WaitForSingleObject(self->gate_, 3000);
            self->Fire();
        }
        self->Release();
        return 0;
    }
    IInspectable* result_;
    volatile LONG status_ = ASYNC_STARTED;
    volatile LONG fired_ = 0;
    // The status the operation takes when its delay runs out, unless it is canceled before.
    int32_t final_;
    DWORD delay_;
    HANDLE gate_ = nullptr;
    SRWLOCK lock_ = SRWLOCK_INIT;
    IUnknown* handler_ = nullptr;
};

// The result of a write, with status 0 and no protocol error. A scripted write error is shown by
// the operation's own status instead, so this object never reports one.
class WriteResult final : public Object<IListResult> {
public:
    WriteResult() { primary_ = IID_WriteResult; }
    HRESULT STDMETHODCALLTYPE get_Status(int32_t* v) override { return *v = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ProtocolError(IInspectable** v) override { return *v = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE get_List(IVectorViewRaw**) override { return E_NOTIMPL; }
};

class ListResult final : public Object<IListResult> {
public:
    // The interface id is passed in because services and characteristics results share this class.
    // The list's reference is taken over, not added.
    ListResult(const GUID& iid, VectorView* list) : list_(list) { primary_ = iid; }
    ~ListResult() override { list_->Release(); }
    HRESULT STDMETHODCALLTYPE get_Status(int32_t* v) override { return *v = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ProtocolError(IInspectable** v) override { return *v = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE get_List(IVectorViewRaw** v) override {
        list_->AddRef();
        *v = list_;
        return S_OK;
    }

private:
    VectorView* list_;
};

// Carries one notification. The buffer is made once, and get_CharacteristicValue gives the caller
// a further reference to it.
class ValueChangedArgs final : public Object<IValueChangedEventArgs> {
public:
    ValueChangedArgs(const uint8_t* data, uint32_t length) : buffer_(new StandInBuffer(data, length)) {
        primary_ = IID_ValueChangedEventArgs;
    }
    ~ValueChangedArgs() override { buffer_->Release(); }
    HRESULT STDMETHODCALLTYPE get_CharacteristicValue(IBufferRaw** v) override {
        buffer_->AddRef();
        *v = buffer_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Timestamp(INT64* v) override { return *v = 0, S_OK; }

private:
    IBufferRaw* buffer_;
};

// Declared ahead because the pointer below needs the type. That pointer holds no reference and is
// read and written under g_Lock.
class Characteristic;
// The characteristic last subscribed to; cleared when it goes away.
Characteristic* g_NotifyCharacteristic = nullptr;

// Turns the script's write error into the final status of the write operation.
int32_t ScriptedWriteStatus() { return Script().writeError ? ASYNC_ERROR : ASYNC_COMPLETED; }

// One GATT characteristic, used for both the write and the notify side. A write is logged and
// answered by an Operation, while the scripted notification comes from a separate thread through
// the characteristic last subscribed to. Both interfaces share the count in Object.
class Characteristic final : public Object<ICharacteristic>, public ICharacteristic3 {
public:
    explicit Characteristic(const GUID& uuid) : uuid_(uuid) { primary_ = IID_Characteristic; }
    ~Characteristic() override {
        AcquireSRWLockExclusive(&g_Lock);
        // Compared first because a later subscription may have put another characteristic there,
        // and that one must stay.
        if (g_NotifyCharacteristic == this) g_NotifyCharacteristic = nullptr;
        ReleaseSRWLockExclusive(&g_Lock);
        if (handler_) handler_->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return Object<ICharacteristic>::QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object<ICharacteristic>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object<ICharacteristic>::Release(); }
    // ICharacteristic3 brings its own copies of the IInspectable methods too, so these are
    // forwarded like the IUnknown ones.
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* c, IID** i) override { return Object<ICharacteristic>::GetIids(c, i); }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* n) override {
        return Object<ICharacteristic>::GetRuntimeClassName(n);
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* l) override { return Object<ICharacteristic>::GetTrustLevel(l); }
    HRESULT STDMETHODCALLTYPE get_CharacteristicProperties(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ProtectionLevel(int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ProtectionLevel(int32_t) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UserDescription(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Uuid(GUID* v) override { return *v = uuid_, S_OK; }
    HRESULT STDMETHODCALLTYPE get_AttributeHandle(UINT16*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PresentationFormats(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadValueAsync(IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadValueWithCacheModeAsync(int32_t, IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteValueAsync(IBufferRaw*, IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WriteValueWithOptionAsync(IBufferRaw*, int32_t, IAsyncOperationRaw**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ReadClientCharacteristicConfigurationDescriptorAsync(IAsyncOperationRaw**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorAsync(int32_t,
                                                                                    IAsyncOperationRaw**) override {
        return E_NOTIMPL;
    }
    // Keeps one handler, replacing an earlier one, and makes this characteristic the target of
    // later notifications.
    HRESULT STDMETHODCALLTYPE add_ValueChanged(IUnknown* handler, EventRegistrationToken* token) override {
        if (!handler) return E_POINTER;
        handler->AddRef();
        AcquireSRWLockExclusive(&lock_);
        IUnknown* old = handler_;
        handler_ = handler;
        ReleaseSRWLockExclusive(&lock_);
        if (old) old->Release();
        AcquireSRWLockExclusive(&g_Lock);
        g_NotifyCharacteristic = this;
        ReleaseSRWLockExclusive(&g_Lock);
        // Called after g_Lock is released, since Log takes the same lock.
        Log("subscribe");
        token->value = 7;
        return S_OK;
    }
    // Leaves g_NotifyCharacteristic pointing here. Notify then finds no handler and delivers
    // nothing.
    HRESULT STDMETHODCALLTYPE remove_ValueChanged(EventRegistrationToken) override {
        AcquireSRWLockExclusive(&lock_);
        IUnknown* old = handler_;
        handler_ = nullptr;
        ReleaseSRWLockExclusive(&lock_);
        if (old) old->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDescriptorsAsync(IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescriptorsWithCacheModeAsync(int32_t, IAsyncOperationRaw**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDescriptorsForUuidAsync(GUID, IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescriptorsForUuidWithCacheModeAsync(GUID, int32_t, IAsyncOperationRaw**) override {
        return E_NOTIMPL;
    }
    // Logs the bytes, starts the operation that reports the write and, if the script asks for it,
    // a thread that plays the device's answer. The two run independently, so a hanging write can
    // still be followed by a notification.
    HRESULT STDMETHODCALLTYPE WriteValueWithResultAsync(IBufferRaw* value, IAsyncOperationRaw** op) override {
        IBufferByteAccessRaw* access = nullptr;
        BYTE* bytes = nullptr;
        UINT32 length = 0;
        if (!value || FAILED(value->QueryInterface(IID_BufferByteAccess, reinterpret_cast<void**>(&access))))
            return E_INVALIDARG;
        access->Buffer(&bytes);
        // The bytes stay valid after this release because the caller's reference to value keeps
        // the same object alive.
        access->Release();
        value->get_Length(&length);
        // At most 16 bytes are shown, three characters each, so the text needs 5 + 48 characters
        // and the terminator and fits in 64. The bytes 57 01 00 are logged as "write 57 01 00".
        char line[64] = "write";
        for (UINT32 i = 0; i < length && i < 16; ++i) snprintf(line + strlen(line), 8, " %02X", bytes[i]);
        Log(line);
        const StandInScript script = Script();
        *op = new Operation(new WriteResult, ScriptedWriteStatus(), 2, script.writeHangs != 0);
        // Zero counts as a notification with an empty value, and -1 turns it off. A failed write
        // gets no answer.
        if (script.notifyLength >= 0 && !script.writeError) {
            // Keeps the written characteristic alive until Notify ends.
            AddRef();
            // The pointer goes through void* as an ICharacteristic*, and Notify must cast it back
            // to that same type before going on to Characteristic.
            HANDLE thread = CreateThread(nullptr, 0, Notify, static_cast<ICharacteristic*>(this), 0, nullptr);
            if (thread) CloseHandle(thread);
            else Release();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WriteValueWithResultAndOptionAsync(IBufferRaw*, int32_t, IAsyncOperationRaw**) override {
        return E_NOTIMPL;
    }
    // Logs the requested descriptor value as "cccd N" and completes after 2 ms. The script's write
    // error and hang settings apply to command writes and not to this one.
    HRESULT STDMETHODCALLTYPE WriteClientCharacteristicConfigurationDescriptorWithResultAsync(
        int32_t value, IAsyncOperationRaw** op) override {
        char line[32];
        snprintf(line, sizeof(line), "cccd %d", value);
        Log(line);
        *op = new Operation(new WriteResult, ASYNC_COMPLETED, 2, false);
        return S_OK;
    }

protected:
    void* Find(REFIID riid) override {
        if (IsEqualGUID(riid, IID_Characteristic3)) return static_cast<ICharacteristic3*>(this);
        return Object<ICharacteristic>::Find(riid);
    }

private:
    // The device answers on its notify characteristic, whichever one was written.
    static DWORD WINAPI Notify(void* param) {
        auto* self = static_cast<Characteristic*>(static_cast<ICharacteristic*>(param));
        // Longer than the write operation's 2 ms, so the write result normally arrives before the
        // notification.
        Sleep(20);
        // Read again after the pause, so the answer comes from the script in force now, not from
        // the one at the time of the write.
        const StandInScript script = Script();
        IUnknown* handler = nullptr;
        ICharacteristic* sender = nullptr;
        // g_Lock is released before the characteristic's own lock is taken. The two are not nested
        // here or in add_ValueChanged, so there is no lock order to keep.
        AcquireSRWLockShared(&g_Lock);
        if (g_NotifyCharacteristic) {
            sender = static_cast<ICharacteristic*>(g_NotifyCharacteristic);
            sender->AddRef();
        }
        ReleaseSRWLockShared(&g_Lock);
        if (sender) {
            auto* notify = static_cast<Characteristic*>(sender);
            AcquireSRWLockShared(&notify->lock_);
            handler = notify->handler_;
            if (handler) handler->AddRef();
            ReleaseSRWLockShared(&notify->lock_);
        }
        if (handler) {
            auto* args = new ValueChangedArgs(script.notify, static_cast<uint32_t>(script.notifyLength));
            // The sender is the subscribed characteristic, not the written one, and no lock is
            // held during the call.
            static_cast<IEventHandlerRaw*>(handler)->Invoke(sender, args);
            args->Release();
            handler->Release();
        }
        if (sender) sender->Release();
        self->Release();
        return 0;
    }
    GUID uuid_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    IUnknown* handler_ = nullptr;
};

// The one service a Device offers. Its sole working method lists new characteristic objects on
// each call, so a handler attached to an earlier object doesn't carry over.
class Service final : public Object<IService3> {
public:
    Service() { primary_ = IID_Service3; }
    HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Session(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SharingMode(int32_t*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestAccessAsync(IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenAsync(int32_t, IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCharacteristicsAsync(IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCharacteristicsWithCacheModeAsync(int32_t mode, IAsyncOperationRaw** op) override {
        char line[32];
        // The log keeps the cache mode, which lets a test see how the module asked.
        snprintf(line, sizeof(line), "characteristics %d", mode);
        Log(line);
        auto* list = new VectorView;
        // Characteristic inherits IInspectable along two paths, so the cast picks the primary one,
        // which is also the one GetAt must hand out.
        list->Add(static_cast<ICharacteristic*>(new Characteristic(kSwitchBotWrite)));
        // Leaving the notify characteristic out still gives a successful result, just with a
        // shorter list.
        if (!Script().noNotifyCharacteristic)
            list->Add(static_cast<ICharacteristic*>(new Characteristic(kSwitchBotNotify)));
        *op = new Operation(new ListResult(IID_CharacteristicsResult, list), ASYNC_COMPLETED, 2, false);
        return S_OK;
    }
};

// An opened device. It answers service lookups by UUID and counts them, so that the handler of the
// first can be held back until the second is made.
class Device final : public Object<IDevice3> {
public:
    Device() { primary_ = IID_Device3; }
    ~Device() override { CloseHandle(nextLookup_); }
    HRESULT STDMETHODCALLTYPE get_DeviceAccessInformation(IInspectable**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RequestAccessAsync(IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGattServicesAsync(IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGattServicesWithCacheModeAsync(int32_t, IAsyncOperationRaw**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetGattServicesForUuidAsync(GUID, IAsyncOperationRaw**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGattServicesForUuidWithCacheModeAsync(GUID uuid, int32_t mode,
                                                                       IAsyncOperationRaw** op) override {
        char line[32];
        snprintf(line, sizeof(line), "services %d", mode);
        Log(line);
        auto* list = new VectorView;
        // Another UUID gives a completed lookup with an empty list, not an error.
        if (IsEqualGUID(uuid, kSwitchBotService)) list->Add(new Service);
        // The interlocked count makes exactly one lookup the first, even when two threads ask at
        // once.
        const bool first = InterlockedIncrement(&lookups_) == 1;
        // Releases a handler held back by the first lookup; without such a handler the signal has
        // no effect.
        if (!first) SetEvent(nextLookup_);
        // The operation duplicates this handle, so the Device remains the owner of nextLookup_.
        HANDLE gate = first && Script().lateServicesHandler ? nextLookup_ : nullptr;
        *op = new Operation(new ListResult(IID_ServicesResult, list), ASYNC_COMPLETED, 2, false, gate);
        return S_OK;
    }

private:
    volatile LONG lookups_ = 0;
    // Manual reset and initially unsignalled: once set it stays set, so a second lookup that comes
    // before the first operation begins to wait is not lost.
    HANDLE nextLookup_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

// ActivateInstance must directly follow the IInspectable methods, because callers reach it by its
// place in the function table.
struct IActivationFactoryRaw : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) = 0;
};

// Serves both runtime classes. The watcher's factory creates instances, while the device's offers
// the static methods that open a device by address; the flag from the constructor tells them
// apart.
class Factory final : public Object<IActivationFactoryRaw>, public IDeviceStatics {
public:
    explicit Factory(bool device) : device_(device) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return Object<IActivationFactoryRaw>::QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return Object<IActivationFactoryRaw>::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return Object<IActivationFactoryRaw>::Release(); }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* c, IID** i) override {
        return Object<IActivationFactoryRaw>::GetIids(c, i);
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* n) override {
        return Object<IActivationFactoryRaw>::GetRuntimeClassName(n);
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* l) override {
        return Object<IActivationFactoryRaw>::GetTrustLevel(l);
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        // A device can't be created directly, so its factory refuses whatever the script says. The
        // watcher's refuses when told to.
        if (device_ || Script().failActivate) return E_NOTIMPL;
        *instance = new Watcher;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FromIdAsync(HSTRING, IAsyncOperationRaw**) override { return E_NOTIMPL; }
    // Logs the request and then plays one of the scripted outcomes: a failure at once, an
    // operation that ends with an error and no device, one that never ends, or a new Device after
    // 5 ms. If both openError and openHangs are set, the operation hangs.
    HRESULT STDMETHODCALLTYPE FromBluetoothAddressAsync(UINT64 address, IAsyncOperationRaw** op) override {
        const StandInScript script = Script();
        char line[48];
        // Twelve digits cover a 48-bit address, so 0x1234 is logged as "open 000000001234".
        snprintf(line, sizeof(line), "open %012llx", static_cast<unsigned long long>(address));
        Log(line);
        // Comes after the log line, so a failed attempt still shows in the log.
        if (script.openFails) return E_FAIL;
        *op = new Operation(script.openError ? nullptr : static_cast<IDevice3*>(new Device),
                            script.openError ? ASYNC_ERROR : ASYNC_COMPLETED, 5, script.openHangs != 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeviceSelector(HSTRING*) override { return E_NOTIMPL; }

protected:
    void* Find(REFIID riid) override {
        static const GUID kActivationFactory = {0x00000035, 0x0000, 0x0000,
                                                {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
        if (IsEqualGUID(riid, kActivationFactory)) return static_cast<IActivationFactoryRaw*>(this);
        // The watcher's factory doesn't admit to the static interface, although the class
        // implements it for both.
        if (device_ && IsEqualGUID(riid, IID_DeviceStatics)) return static_cast<IDeviceStatics*>(this);
        return Object<IActivationFactoryRaw>::Find(riid);
    }

private:
    bool device_;
};

}  // namespace

extern "C" {

// The entry point the runtime calls to get a class factory. The class name decides which one is
// made, and the caller receives its first reference. Unknown names leave the output untouched.
__declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING classId, IInspectable** factory) {
    using RawBufferFn = const WCHAR*(WINAPI*)(HSTRING, UINT32*);
    // Looked up once and kept in a static. GetModuleHandleW finds combase.dll only if the process
    // has already loaded it; otherwise the pointer stays null and the call fails below.
    static RawBufferFn raw = reinterpret_cast<RawBufferFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"combase.dll"), "WindowsGetStringRawBuffer")));
    if (!factory || !raw) return E_POINTER;
    const WCHAR* name = raw(classId, nullptr);
    if (!name) return CLASS_E_CLASSNOTAVAILABLE;
    if (wcscmp(name, kWatcherClass) == 0) *factory = static_cast<IActivationFactoryRaw*>(new Factory(false));
    else if (wcscmp(name, kDeviceClass) == 0) *factory = static_cast<IActivationFactoryRaw*>(new Factory(true));
    else return CLASS_E_CLASSNOTAVAILABLE;
    return S_OK;
}

// S_FALSE keeps the module loaded. Its own threads may still be running, and the script and log
// live in its globals.
__declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return S_FALSE; }

// Call this before the module under test runs. The script is copied, so the test may reuse its
// own, and the log is emptied under the same lock, so no line falls between the two steps. A
// watcher already playing keeps the devices it started with.
__declspec(dllexport) void StandInSetScript(const StandInScript* script) {
    AcquireSRWLockExclusive(&g_Lock);
    g_Script = *script;
    g_Log[0] = 0;
    ReleaseSRWLockExclusive(&g_Lock);
}

// Copies the log as newline-separated text. The count includes the terminator, so a buffer that is
// too small receives a shortened but terminated string.
__declspec(dllexport) void StandInGetLog(char* out, int count) {
    AcquireSRWLockShared(&g_Lock);
    snprintf(out, static_cast<size_t>(count), "%s", g_Log);
    ReleaseSRWLockShared(&g_Lock);
}

}  // extern "C"
