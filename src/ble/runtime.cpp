// The switch module's runtime plumbing (see ble_internal.h). The runtime's
// functions are bound at run time: the module must load, and fail its calls
// cleanly, where combase lacks them.
#include "ble/ble_internal.h"
#include <new>
#include <winstring.h>

namespace ble {

// Lets the module use the Windows Runtime through functions bound at run time, and supplies the
// COM objects the runtime calls back or reads from. A RuntimeScope comes first on a thread: it
// binds the functions and enters an apartment, and only when it is ready may ActivateInstance or
// GetActivationFactory be called, because they use their bound functions unchecked. Handlers pair
// a callback with a counted SharedState, so the state lives as long as the platform holds a
// handler. The bound functions are shared by the process, filled in once and only read afterwards.
BleWaitSeams g_BleWaitSeams = {};

// Stops at whichever limit comes first, the round count or the clock, so slow sleeps cannot
// stretch the wait. With 1000 ms, rounds 0 to 99 may run while less than 1000 ms have passed. A
// positive seam replaces the usual time; one below 10 allows no round.
bool WaitGoesOn(ULONGLONG started, int round, const volatile LONG& seamMs, LONG usualMs) {
    const LONG ms = seamMs > 0 ? seamMs : usualMs;
    return round < ms / 10 && GetTickCount64() - started < static_cast<ULONGLONG>(ms);
}

namespace {

using RoInitializeFn = HRESULT(WINAPI*)(int);
using RoUninitializeFn = void(WINAPI*)();
using RoActivateInstanceFn = HRESULT(WINAPI*)(HSTRING, IInspectable**);
using RoGetActivationFactoryFn = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
using WindowsCreateStringReferenceFn = HRESULT(WINAPI*)(const WCHAR*, UINT32, HSTRING_HEADER*, HSTRING*);

struct Runtime {
    RoInitializeFn initialize;
    RoUninitializeFn uninitialize;
    RoActivateInstanceFn activate;
    RoGetActivationFactoryFn factory;
    WindowsCreateStringReferenceFn reference;
};
// A slot stays null when combase or that export is absent, so null is the sign of a missing
// function.
Runtime g_Runtime = {};
INIT_ONCE g_RuntimeOnce = INIT_ONCE_STATIC_INIT;

template <typename F>
void Bind(HMODULE module, F& slot, const char* name) {
    slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const Runtime& GetRuntime() {
    // Threads that arrive during the first call wait until the binding is done, so later reads of
    // g_Runtime need no lock.
    InitOnceExecuteOnce(
        &g_RuntimeOnce,
        [](INIT_ONCE*, void*, void**) -> BOOL {
            // The platform may call a handler after its call has returned:
            // once used, the module stays mapped until the process ends.
            HMODULE self = nullptr;
            // FROM_ADDRESS makes the second argument an address inside the module to pin, not a
            // file name; the once flag serves as that address.
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                               reinterpret_cast<LPCWSTR>(&g_RuntimeOnce), &self);
            HMODULE combase = LoadLibraryExW(L"combase.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
            // TRUE marks the binding as finished even here: the slots stay null and the load is
            // not tried again.
            if (!combase) return TRUE;
            Bind(combase, g_Runtime.initialize, "RoInitialize");
            Bind(combase, g_Runtime.uninitialize, "RoUninitialize");
            Bind(combase, g_Runtime.activate, "RoActivateInstance");
            Bind(combase, g_Runtime.factory, "RoGetActivationFactory");
            Bind(combase, g_Runtime.reference, "WindowsCreateStringReference");
            return TRUE;
        },
        nullptr, nullptr);
    return g_Runtime;
}

HRESULT ClassName(const wchar_t* name, HSTRING_HEADER* header, HSTRING* out) {
    const Runtime& rt = GetRuntime();
    if (!rt.reference || !name) return E_NOTIMPL;
    // The string reference copies nothing. It points into name and header, so both must outlive
    // the HSTRING, and it is not to be deleted.
    return rt.reference(name, static_cast<UINT32>(wcslen(name)), header, out);
}

// The handler objects: agile, so the platform calls them on its own threads
// while the calling thread sleeps.
class HandlerBase {
public:
    // The state must not be null. The reference taken here is given back by the destructor, when
    // the platform has dropped the handler too.
    HandlerBase(const GUID& iid, SharedState* state) : iid_(iid), state_(state) { state_->AddRef(); }
    virtual ~HandlerBase() { state_->Release(); }
    HandlerBase(const HandlerBase&) = delete;
    HandlerBase& operator=(const HandlerBase&) = delete;

protected:
    HRESULT Query(IUnknown* self, REFIID riid, void** out) {
        if (!out) return E_POINTER;
        // The interface id is kept per object because one handler class serves several
        // parameterised interfaces.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_) || IsEqualGUID(riid, IID_AgileObject)) {
            *out = self;
            self->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG Add() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG Drop() {
        const LONG left = InterlockedDecrement(&refs_);
        // The virtual destructor releases the state. The count is returned from the local, since
        // no member may be read after this.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    GUID iid_;
    SharedState* state_;
    // Starts at 1, the reference of whoever created the handler.
    volatile LONG refs_ = 1;
};

class EventHandler final : public IEventHandlerRaw, HandlerBase {
public:
    EventHandler(const GUID& iid, SharedState* state, EventCallback callback)
        : HandlerBase(iid, state), callback_(callback) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return Query(this, riid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }
    // An exception must not cross the COM boundary into the platform's thread, so it ends here and
    // the event still reports success.
    HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IInspectable* args) override {
        try {
            callback_(state_, sender, args);
        } catch (...) {
        }
        return S_OK;
    }

private:
    EventCallback callback_;
};

class CompletedHandler final : public ICompletedHandlerRaw, HandlerBase {
public:
    CompletedHandler(const GUID& iid, SharedState* state, CompletedCallback callback)
        : HandlerBase(iid, state), callback_(callback) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return Query(this, riid, out); }
    ULONG STDMETHODCALLTYPE AddRef() override { return Add(); }
    ULONG STDMETHODCALLTYPE Release() override { return Drop(); }
    // The callback runs for each final status, so it must look at status before it takes results.
    // Exceptions stop here as in EventHandler.
    HRESULT STDMETHODCALLTYPE Invoke(IAsyncOperationRaw* operation, int32_t status) override {
        try {
            callback_(state_, operation, status);
        } catch (...) {
        }
        return S_OK;
    }

private:
    CompletedCallback callback_;
};

// A buffer of bytes for a write: IBuffer with byte access.
class ByteBuffer final : public IBufferRaw, public IBufferByteAccessRaw {
public:
    // Copies the bytes, so the caller's array may go away at once. Input beyond 16 bytes is cut: a
    // length of 20 stores 16.
    ByteBuffer(const uint8_t* data, uint32_t length) : length_(length > sizeof(bytes_) ? sizeof(bytes_) : length) {
        memcpy(bytes_, data, length_);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        // The two bases have separate vtables, so each answer needs its own cast. IUnknown goes
        // through IBufferRaw each time, which keeps the object's COM identity single.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_Inspectable) || IsEqualGUID(riid, IID_Buffer) ||
            IsEqualGUID(riid, IID_AgileObject)) {
            *out = static_cast<IBufferRaw*>(this);
        } else if (IsEqualGUID(riid, IID_BufferByteAccess)) {
            *out = static_cast<IBufferByteAccessRaw*>(this);
        } else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
        if (!count || !iids) return E_POINTER;
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        if (!name) return E_POINTER;
        *name = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        if (!level) return E_POINTER;
        *level = BaseTrust;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Capacity(UINT32* value) override {
        if (!value) return E_POINTER;
        *value = sizeof(bytes_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Length(UINT32* value) override {
        if (!value) return E_POINTER;
        *value = length_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Length(UINT32 value) override {
        if (value > sizeof(bytes_)) return E_INVALIDARG;
        length_ = value;
        return S_OK;
    }
    // The pointer leads into the object itself and is valid only while a reference is held.
    HRESULT STDMETHODCALLTYPE Buffer(BYTE** value) override {
        if (!value) return E_POINTER;
        *value = bytes_;
        return S_OK;
    }

private:
    volatile LONG refs_ = 1;
    // Room for the longest switch command, which takes 8 bytes.
    BYTE bytes_[16] = {};
    UINT32 length_;
};

}  // namespace

RuntimeScope::RuntimeScope() : ready(false), initialised(false) {
    const Runtime& rt = GetRuntime();
    if (!rt.initialize || !rt.activate || !rt.factory || !rt.reference) return;
    const HRESULT hr = rt.initialize(1 /* RO_INIT_MULTITHREADED */);
    // S_FALSE, for a thread already in this kind of apartment, counts as success too and needs its
    // own uninitialise call.
    initialised = SUCCEEDED(hr);
    // RPC_E_CHANGED_MODE means the thread already has another apartment type. The runtime is
    // usable, but this scope has nothing to undo.
    ready = initialised || hr == RPC_E_CHANGED_MODE;
}

// Must run on the thread that built the scope and after its interface pointers are released, so a
// scope is declared before them.
RuntimeScope::~RuntimeScope() {
    if (initialised && g_Runtime.uninitialize) g_Runtime.uninitialize();
}

HRESULT ActivateInstance(const wchar_t* className, IInspectable** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HSTRING_HEADER header;
    HSTRING name = nullptr;
    HRESULT hr = ClassName(className, &header, &name);
    if (FAILED(hr)) return hr;
    // The header on this stack frame backs the name until the call returns.
    return GetRuntime().activate(name, out);
}

HRESULT GetActivationFactory(const wchar_t* className, const GUID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    HSTRING_HEADER header;
    HSTRING name = nullptr;
    HRESULT hr = ClassName(className, &header, &name);
    if (FAILED(hr)) return hr;
    return GetRuntime().factory(name, iid, out);
}

bool ReadBufferBytes(IBufferRaw* buffer, const uint8_t** data, uint32_t* length) {
    *data = nullptr;
    *length = 0;
    if (!buffer) return false;
    UINT32 size = 0;
    if (FAILED(buffer->get_Length(&size))) return false;
    // An empty buffer is a success with null data, so callers must accept a null pointer together
    // with length 0.
    if (size == 0) return true;
    IBufferByteAccessRaw* access = nullptr;
    if (FAILED(buffer->QueryInterface(IID_BufferByteAccess, reinterpret_cast<void**>(&access))) || !access)
        return false;
    BYTE* bytes = nullptr;
    const HRESULT hr = access->Buffer(&bytes);
    access->Release();
    if (FAILED(hr) || !bytes) return false;
    // The buffer object still holds the bytes: the caller keeps its reference.
    *data = bytes;
    *length = size;
    return true;
}

// Gives the caller the single initial reference, or null when memory runs out.
IBufferRaw* CreateByteBuffer(const uint8_t* data, uint32_t length) {
    return new (std::nothrow) ByteBuffer(data, length);
}

int32_t GetAsyncStatus(IAsyncOperationRaw* operation) {
    if (!operation) return ASYNC_ERROR;
    IAsyncInfoRaw* info = nullptr;
    if (FAILED(operation->QueryInterface(IID_AsyncInfo, reinterpret_cast<void**>(&info))) || !info)
        return ASYNC_ERROR;
    int32_t status = ASYNC_ERROR;
    // Undoes whatever a failed call may have written, so an unreadable status counts as an error.
    if (FAILED(info->get_Status(&status))) status = ASYNC_ERROR;
    info->Release();
    return status;
}

void CancelIfRunning(IAsyncOperationRaw* operation) {
    if (!operation) return;
    IAsyncInfoRaw* info = nullptr;
    if (FAILED(operation->QueryInterface(IID_AsyncInfo, reinterpret_cast<void**>(&info))) || !info) return;
    int32_t status = ASYNC_ERROR;
    // Cancel only asks. The operation may finish on its own between the check and the call, so a
    // completion can still arrive.
    if (SUCCEEDED(info->get_Status(&status)) && status == ASYNC_STARTED) info->Cancel();
    info->Release();
}

// The caller owns one reference and must release it even after the platform has taken its own;
// null means no memory.
IUnknown* CreateEventHandler(ParameterizedId iid, SharedState* state, EventCallback callback) {
    return new (std::nothrow) EventHandler(GetParameterizedIid(iid), state, callback);
}

IUnknown* CreateCompletedHandler(ParameterizedId iid, SharedState* state, CompletedCallback callback) {
    return new (std::nothrow) CompletedHandler(GetParameterizedIid(iid), state, callback);
}

}  // namespace ble
