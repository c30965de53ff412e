// The test SAPI stand-in: shared pieces of its classes. Each class family has
// its own file (tokens, recognition); module.cpp hands out their factories.
#pragma once
#include "sapistandin/sapi_stubs.h"
#include <sperror.h>
#include <string>

namespace sapistandin {

// Appends a line to the file named by TQ_SAPI_LOG.
void Log(const std::wstring& line);
// Logs what waits, then waits for the event the variable names (if any).
void PassGate(const wchar_t* variable, const wchar_t* line);
std::wstring CopyOf(const wchar_t* text);
wchar_t* CoTaskCopy(const std::wstring& text);

// Reference counting and QueryInterface for one interface chain.
template <typename Base, typename... Interfaces>
struct Object : Base {
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || ((iid == __uuidof(Interfaces)) || ...)) {
            *out = static_cast<Base*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&refs);
        if (!left) delete this;
        return static_cast<ULONG>(left);
    }
    virtual ~Object() = default;
};

HRESULT CreateTokenCategory(REFIID iid, void** out);
HRESULT CreateToken(REFIID iid, void** out);
HRESULT CreateRecognizer(REFIID iid, void** out);
HRESULT CreateVoice(REFIID iid, void** out);

}  // namespace sapistandin
