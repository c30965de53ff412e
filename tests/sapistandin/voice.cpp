// The voice object: remembers the voice token it is given and logs what it
// is asked to speak, so tests see the text, the flags and the voice.
#include "sapistandin/standin.h"

namespace sapistandin {
namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Provides a voice that makes no sound: Speak writes a log line and returns, and SetVoice and
// GetVoice keep and return a token. StubSpVoice supplies failing defaults for the other SAPI
// calls, and Voice, wrapped in Object for reference counting, overrides those three. CreateVoice
// logs the creation and hands out the object through QueryInterface. The token is the only state
// that changes between calls besides the reference count, and a critical section guards it so that
// it can be set and read from different threads.
struct StubSpVoice : ISpVoice {
    HRESULT STDMETHODCALLTYPE SetNotifySink(ISpNotifySink*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyWindowMessage(HWND, UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyCallbackFunction(SPNOTIFYCALLBACK*, WPARAM, LPARAM) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyCallbackInterface(ISpNotifyCallback*, WPARAM, LPARAM) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyWin32Event() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WaitForNotifyEvent(DWORD) override { return E_NOTIMPL; }
    HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE SetInterest(ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEvents(ULONG, SPEVENT*, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInfo(SPEVENTSOURCEINFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutput(IUnknown*, WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputObjectToken(ISpObjectToken**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStream(ISpStreamFormat**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVoice(ISpObjectToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVoice(ISpObjectToken**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Speak(LPCWSTR, DWORD, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpeakStream(IStream*, DWORD, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(SPVOICESTATUS*, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(LPCWSTR, LONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPriority(SPVPRIORITY) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPriority(SPVPRIORITY*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAlertBoundary(SPEVENTENUM) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAlertBoundary(SPEVENTENUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRate(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRate(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVolume(USHORT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVolume(USHORT*) override { return E_NOTIMPL; }
    // Speech is never in progress here, yet waiting for it still reports failure and not
    // completion.
    HRESULT STDMETHODCALLTYPE WaitUntilDone(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSyncSpeakTimeout(ULONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSyncSpeakTimeout(ULONG*) override { return E_NOTIMPL; }
    HANDLE STDMETHODCALLTYPE SpeakCompleteEvent() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE IsUISupported(LPCWSTR, void*, ULONG, WINBOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DisplayUI(HWND, LPCWSTR, LPCWSTR, void*, ULONG) override { return E_NOTIMPL; }
};
#pragma GCC diagnostic pop

// The event and notify interfaces are listed so that QueryInterface accepts them, since ISpVoice
// inherits from both. Their methods still answer with the defaults above.
struct Voice : Object<StubSpVoice, ISpVoice, ISpEventSource, ISpNotifySource> {
    ISpObjectToken* token = nullptr;
    CRITICAL_SECTION lock;
    Voice() { InitializeCriticalSection(&lock); }
    ~Voice() override {
        if (token) token->Release();
        DeleteCriticalSection(&lock);
    }
    HRESULT STDMETHODCALLTYPE SetVoice(ISpObjectToken* next) override {
        if (!next) return E_INVALIDARG;
        LPWSTR id = nullptr;
        // The token must be able to name itself, as the log line needs the identifier. A token
        // that cannot is refused before anything is logged or changed.
        if (FAILED(next->GetId(&id)) || !id) return E_INVALIDARG;
        Log(L"SetVoice " + std::wstring(id));
        CoTaskMemFree(id);
        // The reference is taken before the old one is dropped, so setting the same token again is
        // harmless: a count of 1 goes to 2 and back to 1. In the opposite order it could reach 0
        // and delete the token being stored.
        next->AddRef();
        EnterCriticalSection(&lock);
        ISpObjectToken* old = token;
        token = next;
        LeaveCriticalSection(&lock);
        // The old token is released outside the lock, because its Release may run a destructor and
        // that work should not hold up other threads.
        if (old) old->Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVoice(ISpObjectToken** out) override {
        if (!out) return E_POINTER;
        EnterCriticalSection(&lock);
        *out = token;
        // The reference is added while the lock is held. Otherwise another thread in SetVoice
        // could release the token between reading the pointer and counting it.
        if (token) token->AddRef();
        LeaveCriticalSection(&lock);
        return *out ? S_OK : SPERR_NOT_FOUND;
    }
    HRESULT STDMETHODCALLTYPE Speak(LPCWSTR text, DWORD flags, ULONG* stream) override {
        // The largest DWORD has ten digits, so with the space and the terminator 12 of the 16
        // characters are used.
        wchar_t mark[16];
        wsprintfW(mark, L"%lu ", flags);
        // The line is logged before the failure test, so an utterance that is made to fail still
        // appears in the log. Flags of 1 put "Speak 1 " in front of the text.
        Log(L"Speak " + std::wstring(mark) + CopyOf(text));
        // A test may make one text fail, as a voice that cannot say it.
        wchar_t failing[MAX_PATH];
        if (text && GetEnvironmentVariableW(L"TQ_SAPI_SPEAK_FAILS", failing, MAX_PATH) && wcscmp(failing, text) == 0)
            return E_FAIL;
        // Every successful call reports the same stream number, so callers cannot use it to tell
        // utterances apart. The pointer is optional.
        if (stream) *stream = 1;
        return S_OK;
    }
};

}  // namespace

HRESULT CreateVoice(REFIID iid, void** out) {
    Log(L"SpVoice created");
    auto* voice = new Voice;
    HRESULT hr = voice->QueryInterface(iid, out);
    // Drops the creating reference: the caller is left with the one from QueryInterface, or the
    // voice is deleted if the interface was refused.
    voice->Release();
    return hr;
}

}  // namespace sapistandin
