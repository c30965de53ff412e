// The in-process recogniser: it logs what the program sets up (recogniser,
// input, profile, grammar) and, once the context is enabled, delivers the
// utterances of the script named by TQ_SAPI_SCRIPT. Each script line is
// "delay-ms<TAB>event<TAB>stream<TAB>text", event 38 recognition or
// 39 hypothesis; the delay counts from the previous line. When
// TQ_SAPI_CONTEXT_GATE names an event, creating a context waits for it, and
// TQ_SAPI_RECOGNIZER_GATE holds SetRecognizer the same way (the slow setup
// of a real recogniser, held as long as a test needs). SetRecoState logs the
// state it is given.
#include "sapistandin/standin.h"
#include <cwchar>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

namespace sapistandin {
namespace {

// Simulates a recogniser that hears a script instead of audio. The recogniser keeps the tokens it
// is given and creates contexts; enabling a context starts a thread in Play, which turns script
// lines into events, queues them and signals the notify event. The program then collects them with
// GetEvents and reads the words from the Result that each event carries. The queue is shared by
// the two threads under the context's lock, and the reference to a Result travels with its event.
std::wstring TokenId(ISpObjectToken* token) {
    if (!token) return L"(null)";
    wchar_t* id = nullptr;
    std::wstring text = SUCCEEDED(token->GetId(&id)) && id ? id : L"(no id)";
    // The id has been copied into text by now. CoTaskMemFree accepts null, so a failed GetId needs
    // no branch of its own.
    CoTaskMemFree(id);
    return text;
}

struct Result : Object<StubSpRecoResult, ISpRecoResult, ISpPhrase> {
    std::wstring text;
    // Ignores the requested range and returns the whole utterance, in memory that the caller has
    // to free with CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE GetText(ULONG, ULONG, WINBOOL, LPWSTR* out, BYTE* attributes) override {
        if (!out) return E_POINTER;
        *out = CoTaskCopy(text);
        if (attributes) *attributes = 0;
        return S_OK;
    }
};

struct Grammar : Object<StubSpRecoGrammar, ISpRecoGrammar, ISpGrammarBuilder> {
    HRESULT STDMETHODCALLTYPE LoadDictation(LPCWSTR, SPLOADOPTIONS) override {
        Log(L"grammar dictation");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDictationState(SPRULESTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsPronounceable(LPCWSTR, SPWORDPRONOUNCEABLE* out) override {
        if (out) *out = SPWP_KNOWN_WORD_PRONOUNCEABLE;
        return S_OK;
    }
    // The handle is the rule id itself, not a pointer: rule 3 gets handle 3, which lets
    // AddWordTransition log the id without keeping a table. It must not be dereferenced.
    HRESULT STDMETHODCALLTYPE GetRule(LPCWSTR, DWORD id, DWORD, WINBOOL, SPSTATEHANDLE* state) override {
        if (!state) return E_POINTER;
        *state = reinterpret_cast<SPSTATEHANDLE>(static_cast<uintptr_t>(id));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWordTransition(SPSTATEHANDLE from, SPSTATEHANDLE, LPCWSTR text, LPCWSTR,
                                                SPGRAMMARWORDTYPE, float, const SPPROPERTYINFO*) override {
        Log(L"grammar rule " + std::to_wstring(reinterpret_cast<uintptr_t>(from)) + L" " + CopyOf(text));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
        Log(L"grammar commit");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRuleIdState(ULONG, SPRULESTATE) override { return S_OK; }
};

struct Context : Object<StubSpRecoContext, ISpRecoContext, ISpEventSource, ISpNotifySource> {
    HANDLE event = nullptr;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE player = nullptr;
    std::mutex lock;
    std::deque<SPEVENT> queue;

    ~Context() override {
        SetEvent(stop);
        if (player) {
            WaitForSingleObject(player, INFINITE);
            CloseHandle(player);
        }
        // Events that nobody fetched still own their Result, so those references are dropped here.
        for (SPEVENT& e : queue)
            if (e.lParam) reinterpret_cast<IUnknown*>(e.lParam)->Release();
        if (event) CloseHandle(event);
        CloseHandle(stop);
        Log(L"context released");
    }
    HRESULT STDMETHODCALLTYPE SetNotifyWin32Event() override {
        // Created once, so a repeated call keeps the handle already given out. It is a
        // manual-reset event and this class does not reset it: the program has to, or its next
        // wait returns at once.
        if (!event) event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        return S_OK;
    }
    HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() override { return event; }
    HRESULT STDMETHODCALLTYPE SetInterest(ULONGLONG interest, ULONGLONG queued) override {
        wchar_t text[64];
        swprintf(text, 64, L"interest %llX %llX", interest, queued);
        Log(text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateGrammar(ULONGLONG, ISpRecoGrammar** out) override {
        if (!out) return E_POINTER;
        *out = new Grammar;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetAudioOptions(SPAUDIOOPTIONS, const GUID*, const WAVEFORMATEX* format) override {
        Log(L"audio options " + std::to_wstring(format ? format->nSamplesPerSec : 0));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetContextState(SPCONTEXTSTATE state) override {
        // A second enable during playback changes nothing. Play clears player at its end, so
        // enabling the context after that plays the script again from the first line.
        if (state == SPCS_ENABLED && !player) {
            // Taken before the thread starts, as the thread may run to its end, and release this
            // reference, before CreateThread returns.
            AddRef();
            player = CreateThread(nullptr, 0, Play, this, 0, nullptr);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEvents(ULONG count, SPEVENT* out, ULONG* fetched) override {
        std::lock_guard<std::mutex> hold(lock);
        ULONG done = 0;
        while (done < count && !queue.empty()) {
            // The event's reference passes to the caller together with the copy, so nothing is
            // released here.
            out[done++] = queue.front();
            queue.pop_front();
        }
        if (fetched) *fetched = done;
        // S_FALSE means fewer than asked for: with two events queued and a count of 10, fetched is
        // 2. Callers have to go by fetched, as those two are valid.
        return done == count ? S_OK : S_FALSE;
    }

    static DWORD WINAPI Play(void* self) {
        auto* context = static_cast<Context*>(self);
        wchar_t path[MAX_PATH];
        // Without a script nothing is delivered, but the thread still gives back its reference
        // below.
        if (GetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", path, MAX_PATH)) {
            std::wifstream in(path);
            std::wstring line;
            while (std::getline(in, line)) {
                std::wstringstream fields(line);
                unsigned delay = 0, id = 0;
                ULONG stream = 0;
                // For a line with 500, 38, 1 and "open the door", delay is 500, id 38 and stream
                // 1. The tab after the stream number stays in fields and becomes the start of
                // text, which is why the leading blanks are stripped.
                fields >> delay >> id >> stream;
                std::wstring text;
                std::getline(fields, text);
                while (!text.empty() && (text[0] == L'\t' || text[0] == L' ')) text.erase(0, 1);
                while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
                if (WaitForSingleObject(context->stop, delay) == WAIT_OBJECT_0) break;
                auto* result = new Result;
                result->text = text;
                SPEVENT e = {};
                e.eEventId = static_cast<SPEVENTENUM>(id);
                // Tells the program that lParam holds an object, which whoever fetches the event
                // has to release.
                e.elParamType = SPET_LPARAM_IS_OBJECT;
                e.ulStreamNum = stream;
                // Result has several interface bases, so the cast picks the ISpRecoResult pointer
                // before it becomes a plain number; readers cast it straight back to an interface.
                e.lParam = reinterpret_cast<LPARAM>(static_cast<ISpRecoResult*>(result));
                {
                    // Covers just the push, so the program can fetch events while this thread
                    // writes its log lines.
                    std::lock_guard<std::mutex> hold(context->lock);
                    context->queue.push_back(e);
                }
                // The moment of delivery on the clock tqtarget logs with, so
                // that a test can time what the program did about it.
                LARGE_INTEGER now, frequency;
                QueryPerformanceCounter(&now);
                QueryPerformanceFrequency(&frequency);
                wchar_t clock[48];
                // Milliseconds on the performance counter: 25000000 ticks at 10000000 per second
                // give 2500.000.
                swprintf(clock, 48, L"%.3f",
                         static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart));
                Log(L"delivered " + std::to_wstring(id) + L" " + std::to_wstring(stream) + L" " + text);
                Log(L"clock " + std::to_wstring(stream) + L" " + clock);
                // Signalled last, so a woken program finds the event in the queue, and the
                // delivery lines are in the log before it is woken.
                if (context->event) SetEvent(context->event);
            }
        }
        // The context holds a reference for the player; it is dropped without
        // waiting on this thread.
        HANDLE player = context->player;
        // Cleared before Release, because that may be the last reference: the destructor would
        // then run on this thread and, with player still set, wait for itself for ever.
        context->player = nullptr;
        // Closes only the handle; the thread runs on to its return.
        CloseHandle(player);
        context->Release();
        return 0;
    }
};

struct Recognizer : Object<StubSpRecognizer, ISpRecognizer, ISpProperties> {
    ISpObjectToken* recognizer = nullptr;
    ISpObjectToken* input = nullptr;
    SPRECOSTATE state = SPRST_INACTIVE;
    ~Recognizer() override {
        if (recognizer) recognizer->Release();
        if (input) input->Release();
        Log(L"recognizer released");
    }
    HRESULT STDMETHODCALLTYPE SetRecognizer(ISpObjectToken* token) override {
        Log(L"recognizer " + TokenId(token));
        // A caller that lets go of the recogniser while another thread is
        // inside this call would free it under that call: noted, and the
        // object lives until the call returns.
        AddRef();
        PassGate(L"TQ_SAPI_RECOGNIZER_GATE", L"recognizer requested");
        // One remaining reference is the one taken above, so the caller's own must have gone while
        // the gate was shut.
        if (refs == 1) Log(L"recognizer released during a call");
        // The new token is referenced before the old one is released, so setting the same token
        // twice cannot free it in between.
        if (token) token->AddRef();
        if (recognizer) recognizer->Release();
        recognizer = token;
        // May delete this object, so no member is touched afterwards.
        Release();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRecognizer(ISpObjectToken** out) override {
        if (!out) return E_POINTER;
        *out = recognizer;
        if (recognizer) recognizer->AddRef();
        return recognizer ? S_OK : SPERR_NOT_FOUND;
    }
    HRESULT STDMETHODCALLTYPE SetInput(IUnknown* unknown, WINBOOL) override {
        ISpObjectToken* token = nullptr;
        // The reference gained by the query is the one input keeps. An object that is not a token
        // leaves null, which is logged as (null) and clears the input.
        if (unknown) unknown->QueryInterface(__uuidof(ISpObjectToken), reinterpret_cast<void**>(&token));
        Log(L"input " + TokenId(token));
        if (input) input->Release();
        input = token;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetInputObjectToken(ISpObjectToken** out) override {
        if (!out) return E_POINTER;
        *out = input;
        if (input) input->AddRef();
        // S_FALSE passes a SUCCEEDED check, so callers have to test the pointer as well;
        // GetRecognizer returns an error code for the same case.
        return input ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetRecoProfile(ISpObjectToken* token) override {
        Log(L"profile " + TokenId(token));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRecoState(SPRECOSTATE* out) override {
        if (!out) return E_POINTER;
        *out = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRecoState(SPRECOSTATE next) override {
        Log(L"state " + std::to_wstring(static_cast<int>(next)));
        // Only stored for GetRecoState; playback depends on the context state, not on this.
        state = next;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateRecoContext(ISpRecoContext** out) override {
        if (!out) return E_POINTER;
        // The context does not exist until the gate lets go, so "context requested" and "context"
        // in the log mark the start and end of the slow setup.
        PassGate(L"TQ_SAPI_CONTEXT_GATE", L"context requested");
        *out = new Context;
        Log(L"context");
        return S_OK;
    }
};

}  // namespace

HRESULT CreateRecognizer(REFIID iid, void** out) {
    auto* recognizer = new Recognizer;
    HRESULT hr = recognizer->QueryInterface(iid, out);
    // Leaves the caller with the only reference, or deletes the recogniser if the interface was
    // refused.
    recognizer->Release();
    return hr;
}

}  // namespace sapistandin
