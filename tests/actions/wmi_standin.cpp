// Stands in for the system's WMI locator (CLSID_WbemLocator) in the test
// prefix: Wine's own fails the Bluetooth LE device query. Its one query
// answers as many Bluetooth LE enumerator devices as TQ_WMI_BTHLE says (1 when
// unset). Every other method answers E_NOTIMPL through one shared stub, which
// is sound on x64 only, where every method has the same calling convention.
#include <windows.h>
#include <ole2.h>
#include <wbemcli.h>
#include <cstdlib>

namespace {

using Method = void*;
HRESULT STDMETHODCALLTYPE NotImplemented() { return E_NOTIMPL; }

struct Object {
    const Method* vtable;
    LONG references;
    LONG remaining;   // the enumerator's devices still to hand out
};

Object* NewObject(const Method* vtable, LONG remaining = 0) {
    auto* object = static_cast<Object*>(CoTaskMemAlloc(sizeof(Object)));
    if (object) *object = {vtable, 1, remaining};
    return object;
}

ULONG STDMETHODCALLTYPE AddRef(Object* self) { return static_cast<ULONG>(InterlockedIncrement(&self->references)); }
ULONG STDMETHODCALLTYPE Release(Object* self) {
    LONG left = InterlockedDecrement(&self->references);
    if (!left) CoTaskMemFree(self);
    return static_cast<ULONG>(left);
}
HRESULT STDMETHODCALLTYPE QueryAny(Object* self, REFIID, void** out) {
    *out = self;
    AddRef(self);
    return S_OK;
}

// IWbemClassObject: only its references are used.
Method g_ItemTable[32];

// IEnumWbemClassObject::Next.
HRESULT STDMETHODCALLTYPE Next(Object* self, LONG, ULONG count, IWbemClassObject** items, ULONG* returned) {
    *returned = 0;
    if (!count || self->remaining <= 0) return S_FALSE;
    --self->remaining;
    items[0] = reinterpret_cast<IWbemClassObject*>(NewObject(g_ItemTable));
    *returned = items[0] ? 1 : 0;
    return items[0] ? S_OK : E_OUTOFMEMORY;
}
Method g_EnumTable[8];

HRESULT STDMETHODCALLTYPE ExecQuery(Object*, BSTR language, BSTR query, LONG, IWbemContext*,
                                    IEnumWbemClassObject** result) {
    *result = nullptr;
    const HRESULT invalidQuery = static_cast<HRESULT>(0x80041017);   // WBEM_E_INVALID_QUERY
    if (!language || _wcsicmp(language, L"WQL") || !query || !wcsstr(query, L"BthLEEnum")) return invalidQuery;
    wchar_t count[16] = L"1";
    GetEnvironmentVariableW(L"TQ_WMI_BTHLE", count, 16);
    *result = reinterpret_cast<IEnumWbemClassObject*>(NewObject(g_EnumTable, _wtoi(count)));
    return *result ? S_OK : E_OUTOFMEMORY;
}

// IClientSecurity, for CoSetProxyBlanket.
HRESULT STDMETHODCALLTYPE SetBlanket(Object*, IUnknown*, DWORD, DWORD, OLECHAR*, DWORD, DWORD, void*, DWORD) {
    return S_OK;
}
Method g_SecurityTable[6];

HRESULT STDMETHODCALLTYPE QueryServices(Object* self, REFIID iid, void** out) {
    if (IsEqualIID(iid, IID_IClientSecurity)) {
        *out = NewObject(g_SecurityTable);
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    return QueryAny(self, iid, out);
}
Method g_ServicesTable[24];

HRESULT STDMETHODCALLTYPE ConnectServer(Object*, BSTR, BSTR, BSTR, BSTR, LONG, BSTR, IWbemContext*,
                                        IWbemServices** services) {
    *services = reinterpret_cast<IWbemServices*>(NewObject(g_ServicesTable));
    return *services ? S_OK : E_OUTOFMEMORY;
}
Method g_LocatorTable[4];

HRESULT STDMETHODCALLTYPE CreateInstance(Object*, IUnknown* outer, REFIID, void** out) {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    *out = NewObject(g_LocatorTable);
    return *out ? S_OK : E_OUTOFMEMORY;
}
HRESULT STDMETHODCALLTYPE LockServer(Object*, BOOL) { return S_OK; }
Method g_FactoryTable[5];

template <size_t N>
void FillTable(Method (&table)[N], Method query) {
    for (Method& entry : table) entry = reinterpret_cast<Method>(NotImplemented);
    table[0] = query;
    table[1] = reinterpret_cast<Method>(AddRef);
    table[2] = reinterpret_cast<Method>(Release);
}

struct Tables {
    Tables() {
        const Method query = reinterpret_cast<Method>(QueryAny);
        FillTable(g_ItemTable, query);
        FillTable(g_EnumTable, query);
        g_EnumTable[4] = reinterpret_cast<Method>(Next);
        FillTable(g_SecurityTable, query);
        g_SecurityTable[4] = reinterpret_cast<Method>(SetBlanket);
        FillTable(g_ServicesTable, reinterpret_cast<Method>(QueryServices));
        g_ServicesTable[20] = reinterpret_cast<Method>(ExecQuery);
        FillTable(g_LocatorTable, query);
        g_LocatorTable[3] = reinterpret_cast<Method>(ConnectServer);
        FillTable(g_FactoryTable, query);
        g_FactoryTable[3] = reinterpret_cast<Method>(CreateInstance);
        g_FactoryTable[4] = reinterpret_cast<Method>(LockServer);
    }
} g_Tables;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID, void** out) {
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_WbemLocator)) return CLASS_E_CLASSNOTAVAILABLE;
    *out = NewObject(g_FactoryTable);
    return *out ? S_OK : E_OUTOFMEMORY;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
