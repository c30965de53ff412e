// The test SAPI stand-in DLL (never shipped): the classes Wine lacks or keeps
// partial, each registered in the test prefix under its Windows identifier.
// A further class adds a row to kClasses and a file of its own.
#include "sapistandin/standin.h"
#include <cstdio>
#include <mutex>

namespace sapistandin {

void Log(const std::wstring& line) {
    static std::mutex lock;
    wchar_t path[MAX_PATH];
    if (!GetEnvironmentVariableW(L"TQ_SAPI_LOG", path, MAX_PATH)) return;
    // Held until the file is closed, so lines from the player thread and the program's threads do
    // not mix.
    std::lock_guard<std::mutex> hold(lock);
    FILE* file = _wfopen(path, L"ab");
    if (!file) return;
    int size = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The size includes the terminator because the length was passed as -1: "abc" needs 4 bytes. A
    // failed conversion gives 0 and leaves an empty line.
    std::string utf8(size > 0 ? static_cast<size_t>(size) : 1u, '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    fprintf(file, "%s\n", utf8.c_str());
    fclose(file);
}

void PassGate(const wchar_t* variable, const wchar_t* line) {
    wchar_t gate[MAX_PATH];
    if (!GetEnvironmentVariableW(variable, gate, MAX_PATH)) return;
    // Logged before the wait, so a test can see that the caller has arrived and then open the
    // gate.
    Log(line);
    if (HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, gate)) {
        // Gives up after two minutes and goes on either way, so a forgotten gate delays the caller
        // but does not hang it.
        WaitForSingleObject(event, 120000);
        CloseHandle(event);
    }
}

std::wstring CopyOf(const wchar_t* text) { return text ? text : L"(null)"; }

wchar_t* CoTaskCopy(const std::wstring& text) {
    // The extra character is the terminator. The receiver frees the copy with CoTaskMemFree.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

namespace {

const struct {
    CLSID clsid;
    HRESULT (*create)(REFIID, void**);
} kClasses[] = {
    // SpInprocRecognizer
    {{0x41B89B6B, 0x9399, 0x11D2, {0x96, 0x23, 0x00, 0xC0, 0x4F, 0x8E, 0xE6, 0x28}}, CreateRecognizer},
    // SpObjectTokenCategory
    {{0xA910187F, 0x0C7A, 0x45AC, {0x92, 0xCC, 0x59, 0xED, 0xAF, 0xB7, 0x7B, 0x53}}, CreateTokenCategory},
    // SpObjectToken
    {{0xEF411752, 0x3736, 0x4CB4, {0x9C, 0x8C, 0x8E, 0xF4, 0xCC, 0xB5, 0x8E, 0xFE}}, CreateToken},
    // SpVoice
    {{0x96749377, 0x3391, 0x11D2, {0x9E, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96}}, CreateVoice},
};

struct Factory final : IClassFactory {
    HRESULT (*create)(REFIID, void**);
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&refs);
        if (!left) delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        return create(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace
}  // namespace sapistandin

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    for (const auto& entry : sapistandin::kClasses) {
        if (clsid != entry.clsid) continue;
        auto* factory = new sapistandin::Factory;
        factory->create = entry.create;
        HRESULT hr = factory->QueryInterface(iid, out);
        // Drops the reference from construction. After a successful query the caller holds the
        // only one; after a failed query this deletes the factory.
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Keeps COM from unloading the DLL on its own account, while a player thread may still be running
// code in it.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
