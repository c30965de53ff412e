// Speech recognition: the in-process SAPI recogniser listens and cuts the
// audio into utterances on a thread of its own; each utterance's text (from
// Vosk when it is used, else from SAPI) is matched against the phrases.
#include "voice/voice_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include <sapi.h>
#include <shlobj.h>
#include <cwchar>

// This build's own Vosk runtime: the library path without its file name.
constexpr bool kVoskX86 = sizeof(void*) == 4;
static bool GetVoskLibraryFolder(wchar_t folder[MAX_PATH]) {
    if (GetVoskLibraryPath(folder, kVoskX86) != 0) return false;
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (!slash) return false;
    *slash = 0;
    return true;
}

namespace {

// The class identifiers are defined here, so that no unit of the program
// needs the SAPI identifiers from a library.
const CLSID kInprocRecognizer = {0x41B89B6B, 0x9399, 0x11D2, {0x96, 0x23, 0x00, 0xC0, 0x4F, 0x8E, 0xE6, 0x28}};
const CLSID kTokenCategory = {0xA910187F, 0x0C7A, 0x45AC, {0x92, 0xCC, 0x59, 0xED, 0xAF, 0xB7, 0x7B, 0x53}};
const CLSID kObjectToken = {0xEF411752, 0x3736, 0x4CB4, {0x9C, 0x8C, 0x8E, 0xF4, 0xCC, 0xB5, 0x8E, 0xFE}};
const GUID kWaveFormatExId = {0xC31ADBAE, 0x527F, 0x4FF5, {0xA2, 0x30, 0xF6, 0x2B, 0xB6, 0x1F, 0xF7, 0x0C}};

const wchar_t kDesktopRecognizers[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Recognizers";
const wchar_t kPlatform11Recognizers[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech Server\\v11.0\\Recognizers";
const wchar_t kPlatform10Recognizers[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech Server\\v10.0\\Recognizers";
const wchar_t kAudioInputs[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\AudioInput";
const wchar_t kRecoProfiles[] = L"HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Speech\\RecoProfiles";

constexpr ULONGLONG kInterest = 0xD240000000ull;   // sound end, recognition, hypothesis, flag check
constexpr int kEventSoundEnd = 36;
constexpr int kEventRecognition = 38;
constexpr int kEventHypothesis = 39;
constexpr ULONG kWholePhrase = static_cast<ULONG>(-1);

ISpRecognizer* g_SpRecognizer = nullptr;
HANDLE g_RecognitionThread = nullptr;
DWORD g_RecognitionThreadId = 0;
volatile HANDLE g_RecognitionEvent = nullptr;
// Signalled by the stop, created before the thread starts: the thread waits
// on it beside the context's event, so a stop that comes while the thread
// still sets up (before it has published the context's event) wakes it too.
HANDLE g_RecognitionStop = nullptr;

template <typename T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

HRESULT DefaultTokenOf(const wchar_t* category, ISpObjectToken** out) {
    *out = nullptr;
    ISpObjectTokenCategory* cat = nullptr;
    HRESULT hr = CoCreateInstance(kTokenCategory, nullptr, CLSCTX_ALL, __uuidof(ISpObjectTokenCategory),
                                  reinterpret_cast<void**>(&cat));
    if (FAILED(hr)) return hr;
    wchar_t* id = nullptr;
    hr = cat->SetId(category, FALSE);
    if (SUCCEEDED(hr)) hr = cat->GetDefaultTokenId(&id);
    cat->Release();
    if (FAILED(hr)) return hr;
    ISpObjectToken* token = nullptr;
    hr = CoCreateInstance(kObjectToken, nullptr, CLSCTX_ALL, __uuidof(ISpObjectToken),
                          reinterpret_cast<void**>(&token));
    if (SUCCEEDED(hr)) hr = token->SetId(nullptr, id, FALSE);
    CoTaskMemFree(id);
    if (FAILED(hr)) {
        Release(token);
        return hr;
    }
    *out = token;
    return S_OK;
}

// The same category as seen by 32-bit programs on a 64-bit system.
void Wow64Form(const wchar_t* category, wchar_t* out, size_t count) {
    std::wstring upper(category);
    for (wchar_t& c : upper) c = towupper(c);
    size_t at = upper.find(L"\\SOFTWARE\\");
    if (at == std::wstring::npos) {
        wcsncpy(out, upper.c_str(), count - 1);
        out[count - 1] = 0;
        return;
    }
    upper.insert(at + 10, L"WOW6432Node\\");
    wcsncpy(out, upper.c_str(), count - 1);
    out[count - 1] = 0;
}

bool CommonFileExists(const wchar_t* relative) {
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, path))) return false;
    if (wcscat_s(path, L"\\") != 0 || wcscat_s(path, relative) != 0) return false;
    return FileExists(path);
}

bool TokenMatches(ISpObjectToken* token, LANGID language, bool samePrimary) {
    if (!ParseSupportedLocales(token, language, samePrimary)) return false;
    wchar_t* file = nullptr;
    if (SUCCEEDED(token->GetStringValue(L"FEConfigDataFile", &file)) && file) {
        bool exists = !file[0] || FileExists(file);
        CoTaskMemFree(file);
        return exists;
    }
    return true;
}

HRESULT FindTokenIn(const wchar_t* category, LANGID language, bool samePrimary, ISpObjectToken** out) {
    ISpObjectTokenCategory* cat = nullptr;
    HRESULT hr = CoCreateInstance(kTokenCategory, nullptr, CLSCTX_ALL, __uuidof(ISpObjectTokenCategory),
                                  reinterpret_cast<void**>(&cat));
    if (FAILED(hr)) return hr;
    IEnumSpObjectTokens* tokens = nullptr;
    hr = cat->SetId(category, FALSE);
    if (SUCCEEDED(hr)) hr = cat->EnumTokens(nullptr, nullptr, &tokens);
    cat->Release();
    if (FAILED(hr) || !tokens) return FAILED(hr) ? hr : E_FAIL;
    hr = E_FAIL;   // no token of that language
    ISpObjectToken* token = nullptr;
    while (tokens->Next(1, &token, nullptr) == S_OK) {
        if (TokenMatches(token, language, samePrimary)) {
            *out = token;
            hr = S_OK;
            break;
        }
        Release(token);
    }
    tokens->Release();
    return hr;
}

// Start and stop come from the UI thread and from the start-up thread, which
// starts recognition while the UI already serves the settings: one runs at a
// time, so that a stop during a start waits for it and then ends what it
// made, and two starts never make two recognisers and threads. A mutex, so
// that the UI thread waits on it while still answering sent messages.
HANDLE RecognitionTurnLock() {
    static const HANDLE lock = CreateMutexW(nullptr, FALSE, nullptr);
    return lock;
}

class RecognitionTurn {
public:
    RecognitionTurn() : lock_(RecognitionTurnLock()) {
        // Without the lock (an exhausted system) the call goes on as before.
        // A thread with windows (the UI thread) goes on serving them: the
        // start-up thread's start may hold the turn for seconds (a slow
        // recogniser, a Vosk model to load), and the bar and the settings
        // would freeze meanwhile. What it asks meanwhile waits (RunStep).
        held_ = lock_ && (IsGUIThread(FALSE) ? PumpingWaitFor(lock_) : WaitPumpingSentMessages(lock_));
    }
    ~RecognitionTurn() {
        if (held_) ReleaseMutex(lock_);
    }
    RecognitionTurn(const RecognitionTurn&) = delete;
    RecognitionTurn& operator=(const RecognitionTurn&) = delete;

private:
    HANDLE lock_;
    bool held_ = false;
};

bool StopAsked() {
    return g_QuitFlag || !g_SpeechRecognition || WaitForSingleObject(g_RecognitionStop, 0) == WAIT_OBJECT_0;
}

// Waits up to a second in 100 ms steps; false when the thread is to end.
bool WaitRetry() {
    for (int i = 0; i < 10; ++i) {
        if (StopAsked()) return false;
        WaitForSingleObject(g_RecognitionStop, 100);
    }
    return !StopAsked();
}

void FreeEventParameter(SPEVENT& event) {
    switch (event.elParamType) {
        case SPET_LPARAM_IS_TOKEN:
        case SPET_LPARAM_IS_OBJECT:
            if (event.lParam) reinterpret_cast<IUnknown*>(event.lParam)->Release();
            break;
        case SPET_LPARAM_IS_POINTER:
        case SPET_LPARAM_IS_STRING:
            CoTaskMemFree(reinterpret_cast<void*>(event.lParam));
            break;
        default:
            break;
    }
    event.lParam = 0;
}

// The utterance's text: Vosk's when it recognises one, else SAPI's.
void HandleResult(ISpRecoResult* result, ULONG stream, unsigned long* lastStream) {
    wchar_t* text = nullptr;
    bool found = false;
    if (g_VoskRecognizer) {
        ISpStreamFormat* audio = nullptr;
        if (SUCCEEDED(result->GetAudio(0, static_cast<ULONG>(SPPR_ALL_ELEMENTS), &audio)) && audio) {
            found = SUCCEEDED(ParseVoskResultText(audio, &text));
            audio->Release();
        }
    }
    if (!found) {
        CoTaskMemFree(text);
        text = nullptr;
        found = SUCCEEDED(result->GetText(kWholePhrase, kWholePhrase, TRUE, &text, nullptr)) && text;
    }
    if (found) HandleRecognizedText(text, stream, lastStream);
    CoTaskMemFree(text);
}

void BuildGrammar(ISpRecoGrammar* grammar) {
    if (SUCCEEDED(grammar->LoadDictation(nullptr, SPLO_STATIC))) grammar->SetDictationState(SPRS_ACTIVE);
    bool any = false;
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i] && !g_QuitFlag; ++i) {
        wchar_t text[65];
        if (!GrammarPhraseText(g_VoiceCommands[i]->phrase, text, 65)) continue;
        SPWORDPRONOUNCEABLE pronounceable = SPWP_UNKNOWN_WORD_UNPRONOUNCEABLE;
        if (FAILED(grammar->IsPronounceable(text, &pronounceable))) continue;
        SPSTATEHANDLE state = nullptr;
        if (FAILED(grammar->GetRule(nullptr, static_cast<DWORD>(i + 1), SPRAF_TopLevel | SPRAF_Active, TRUE, &state)))
            continue;
        if (SUCCEEDED(grammar->AddWordTransition(state, nullptr, text, L" ", SPWT_LEXICAL, 1.0f, nullptr))) any = true;
    }
    if (any && SUCCEEDED(grammar->Commit(0))) grammar->SetRuleIdState(0, SPRS_ACTIVE);
}

DWORD WINAPI SpeechRecognitionThread(void*) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ISpRecoContext* context = nullptr;
    ISpRecoGrammar* grammar = nullptr;
    unsigned long lastStream = static_cast<unsigned long>(-1);
    while (!StopAsked()) {
        if (!context) {
            if (!g_SpRecognizer || FAILED(g_SpRecognizer->CreateRecoContext(&context)) || !context) {
                context = nullptr;
                if (!WaitRetry()) break;
                continue;
            }
            context->SetNotifyWin32Event();
            context->SetInterest(kInterest, kInterest);
            if (SUCCEEDED(context->CreateGrammar(0, &grammar)) && grammar) BuildGrammar(grammar);
            if (g_VoskMode != 0 && g_VoskLibrary && CreateVoskRecognizer()) {
                WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
                if (FAILED(context->SetAudioOptions(SPAO_RETAIN_AUDIO, &kWaveFormatExId, &format)))
                    context->SetAudioOptions(SPAO_RETAIN_AUDIO, nullptr, nullptr);
            }
            context->SetContextState(SPCS_ENABLED);
            continue;   // the flags are looked at again after the setup
        }
        HANDLE event = g_RecognitionEvent;
        if (!event || event == INVALID_HANDLE_VALUE) {
            event = context->GetNotifyEventHandle();
            if (!event || event == INVALID_HANDLE_VALUE) {
                if (!WaitRetry()) break;
                continue;
            }
            g_RecognitionEvent = event;
        }
        // Only the stop or an event of the context ends this wait.
        HANDLE waits[2] = {g_RecognitionStop, event};
        WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (StopAsked()) break;
        SPEVENT spEvent;
        ULONG fetched = 0;
        while (SUCCEEDED(context->GetEvents(1, &spEvent, &fetched)) && fetched == 1) {
            if (spEvent.eEventId == kEventSoundEnd && g_SpRecognizer) {
                g_SpRecognizer->SetRecoState(SPRST_INACTIVE);
                g_SpRecognizer->SetRecoState(SPRST_ACTIVE);
            } else if ((spEvent.eEventId == kEventRecognition || spEvent.eEventId == kEventHypothesis) &&
                       spEvent.elParamType == SPET_LPARAM_IS_OBJECT && spEvent.lParam &&
                       spEvent.ulStreamNum != lastStream) {
                ISpRecoResult* result = nullptr;
                if (SUCCEEDED(reinterpret_cast<IUnknown*>(spEvent.lParam)
                                  ->QueryInterface(__uuidof(ISpRecoResult), reinterpret_cast<void**>(&result)))) {
                    HandleResult(result, spEvent.ulStreamNum, &lastStream);
                    result->Release();
                }
            }
            FreeEventParameter(spEvent);
            fetched = 0;
        }
        ResetEvent(event);
    }
    g_LastVoiceCommandTick = 0;
    g_LastVoiceClickType = -1;
    ReleaseVoiceCommands(-1);
    Release(grammar);
    Release(context);
    g_RecognitionEvent = nullptr;
    CoUninitialize();
    return 0;
}

}  // namespace

bool GrammarPhraseText(const wchar_t* phrase, wchar_t* out, size_t count) {
    if (!phrase || !out || count < 2) return false;
    wcsncpy(out, phrase, count - 1);
    out[count - 1] = 0;
    // "/" starts a phrase people type rather than say.
    while (out[0] == L'/') {
        out[0] = L' ';
        TrimSpeechBlanks(out);
    }
    return out[0] != 0;
}

bool LocaleListMatches(const wchar_t* list, LANGID language, bool samePrimary) {
    if (!list) return false;
    const wchar_t* item = list;
    for (;;) {
        wchar_t text[32];
        const wchar_t* end = wcschr(item, L';');
        size_t length = end ? static_cast<size_t>(end - item) : wcslen(item);
        if (length < 28) {
            swprintf(text, 32, L"0x%.*ls", static_cast<int>(length), item);
            unsigned long value = wcstoul(text, nullptr, 16);
            if (value > 0 && value <= 0xFFFF &&
                (value == language || (samePrimary && PRIMARYLANGID(value) == PRIMARYLANGID(language))))
                return true;
        }
        if (!end) return false;
        item = end + 1;
    }
}

bool ParseSupportedLocales(ISpObjectToken* token, LANGID language, bool samePrimary) {
    if (!token) return false;
    ISpDataKey* attributes = nullptr;
    if (FAILED(token->OpenKey(L"Attributes", &attributes)) || !attributes) return false;
    bool match = false;
    const wchar_t* names[2] = {L"Language", L"SupportedLocales"};
    for (const wchar_t* name : names) {
        wchar_t* value = nullptr;
        if (SUCCEEDED(attributes->GetStringValue(name, &value)) && value) match = LocaleListMatches(value, language, samePrimary);
        CoTaskMemFree(value);
        if (match) break;
    }
    attributes->Release();
    return match;
}

HRESULT SelectRecognizerToken(ISpObjectToken** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const LANGID language = GetThreadUILanguage();
    const bool windows8 = IsWindowsVersionAtLeast(6, 2);
    for (int pass = 0; pass < 2; ++pass) {
        for (int view = 0; view < 2; ++view) {
            for (int engine = 0; engine < 3; ++engine) {
                const wchar_t* category = kDesktopRecognizers;
                if (engine == 1) {
                    if (!windows8 || !CommonFileExists(L"microsoft shared\\Speech\\SR\\v11.0\\spsreng.dll")) continue;
                    category = kPlatform11Recognizers;
                } else if (engine == 2) {
                    bool present = false;
                    for (int minor = 2; minor >= 0 && !present; --minor) {
                        wchar_t relative[MAX_PATH];
                        swprintf(relative, MAX_PATH, L"microsoft shared\\Speech\\SR\\v10.%d\\spsreng.dll", minor);
                        present = CommonFileExists(relative);
                    }
                    if (!present) continue;
                    category = kPlatform10Recognizers;
                }
                wchar_t name[MAX_PATH];
                if (view == 1) Wow64Form(category, name, MAX_PATH);
                else wcscpy_s(name, category);
                if (SUCCEEDED(FindTokenIn(name, language, pass == 1, out))) return S_OK;
            }
        }
    }
    return DefaultTokenOf(kDesktopRecognizers, out);
}

namespace {

HRESULT UpdateAudioInputOf(ISpRecognizer* recognizer) {
    ISpObjectToken* input = nullptr;
    HRESULT hr = DefaultTokenOf(kAudioInputs, &input);
    if (FAILED(hr)) return hr;
    wchar_t* wanted = nullptr;
    wchar_t* current = nullptr;
    input->GetId(&wanted);
    ISpObjectToken* currentToken = nullptr;
    if (SUCCEEDED(recognizer->GetInputObjectToken(&currentToken)) && currentToken) currentToken->GetId(&current);
    Release(currentToken);
    if (!current || !wanted || wcscmp(current, wanted) != 0) {
        recognizer->SetRecoState(SPRST_INACTIVE);
        hr = recognizer->SetInput(input, TRUE);
    }
    CoTaskMemFree(wanted);
    CoTaskMemFree(current);
    input->Release();
    SPRECOSTATE state = SPRST_INACTIVE;
    if (SUCCEEDED(recognizer->GetRecoState(&state)) && state != SPRST_ACTIVE && state != SPRST_ACTIVE_ALWAYS)
        hr = recognizer->SetRecoState(SPRST_ACTIVE);
    return hr;
}

}  // namespace

// The recogniser is known here only once its start has set it up (its engine
// chosen): an input set, or the recogniser made active, before the engine is
// chosen may make the engine's choice fail.
HRESULT UpdateSpeechAudioInputResult() {
    ISpRecognizer* recognizer = g_SpRecognizer;
    return recognizer ? UpdateAudioInputOf(recognizer) : E_FAIL;
}

void UpdateSpeechAudioInput() { UpdateSpeechAudioInputResult(); }

LANGID GetRecognizerLanguage() {
    LANGID ui = GetThreadUILanguage();
    if (g_VoskMode != 0 && !IsSpeechLanguageSupported(ui) && IsVoskLibraryInstalled(kVoskX86)) {
        wchar_t model[MAX_PATH];
        if (FindVoskModel(model, MAX_PATH) != 0) return ui;
    }
    ISpObjectToken* token = nullptr;
    if (g_SpRecognizer) g_SpRecognizer->GetRecognizer(&token);
    if (!token) SelectRecognizerToken(&token);
    LANGID language = 1033;
    if (token) {
        ISpDataKey* attributes = nullptr;
        if (SUCCEEDED(token->OpenKey(L"Attributes", &attributes)) && attributes) {
            wchar_t* value = nullptr;
            if (SUCCEEDED(attributes->GetStringValue(L"Language", &value)) && value) {
                unsigned long first = wcstoul(value, nullptr, 16);
                if (first > 0 && first <= 0xFFFF) language = static_cast<LANGID>(first);
            }
            CoTaskMemFree(value);
            attributes->Release();
        }
        token->Release();
    }
    return language;
}

namespace {

// The start itself; the caller has the recognition turn.
HRESULT StartInTurn() {
    // The grammar is built from the phrases: they are worded in the
    // recogniser's language before it is made.
    SettleDefaultVoicePhrases();
    if (g_SpRecognizer) return E_FAIL;
    // Set up before it is published (see UpdateSpeechAudioInputResult).
    ISpRecognizer* recognizer = nullptr;
    HRESULT hr = CoCreateInstance(kInprocRecognizer, nullptr, CLSCTX_ALL, __uuidof(ISpRecognizer),
                                  reinterpret_cast<void**>(&recognizer));
    if (FAILED(hr)) return hr;
    ISpObjectToken* token = nullptr;
    hr = SelectRecognizerToken(&token);
    if (token) hr = recognizer->SetRecognizer(token);
    Release(token);
    if (FAILED(hr) && SUCCEEDED(DefaultTokenOf(kDesktopRecognizers, &token))) {
        hr = recognizer->SetRecognizer(token);
        Release(token);
    }
    UpdateAudioInputOf(recognizer);
    if (SUCCEEDED(DefaultTokenOf(kRecoProfiles, &token))) {
        hr = recognizer->SetRecoProfile(token);
        Release(token);
    }
    g_SpRecognizer = recognizer;
    // Vosk serves languages SAPI has no recogniser for, or every language
    // when the user chose it.
    if (!g_VoskLibrary && (g_VoskMode == 2 || (g_VoskMode == 1 && !IsSpeechLanguageSupported(GetThreadUILanguage()))) &&
        IsVoskLibraryInstalled(kVoskX86)) {
        wchar_t model[MAX_PATH];
        wchar_t folder[MAX_PATH];
        if (FindVoskModel(model, MAX_PATH) != 0 && GetVoskLibraryFolder(folder) && LoadVoskLibraryFrom(folder))
            LoadVoskModel();
    }
    g_RecognitionStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_RecognitionStop)
        g_RecognitionThread = CreateThread(nullptr, 0, SpeechRecognitionThread, nullptr, 0, &g_RecognitionThreadId);
    if (!g_RecognitionThread) {
        g_RecognitionThreadId = 0;
        if (g_RecognitionStop) CloseHandle(g_RecognitionStop);
        g_RecognitionStop = nullptr;
        return E_FAIL;
    }
    return hr;
}

// The stop itself; the caller has the recognition turn.
bool StopInTurn() {
    bool joined = true;
    if (g_RecognitionThread) {
        bool on = g_SpeechRecognition;
        g_SpeechRecognition = false;
        // The stop event, not the context's: that one belongs to the thread
        // and is closed with its context, and may not exist yet. The thread
        // never waits without watching the stop, so this join lasts only as
        // long as the step it is in (its setup or one utterance).
        SetEvent(g_RecognitionStop);
        joined = JoinPumpingSentMessages(g_RecognitionThread);
        CloseHandle(g_RecognitionThread);
        g_RecognitionThread = nullptr;
        g_RecognitionThreadId = 0;
        CloseHandle(g_RecognitionStop);
        g_RecognitionStop = nullptr;
        g_SpeechRecognition = on;
    }
    Release(g_SpRecognizer);
    UnloadVosk(!g_SpeechRecognition);
    return joined;
}

enum RecognitionStep { STEP_START, STEP_START_IF_ON, STEP_STOP };

HRESULT StepInTurn(RecognitionStep step) {
    switch (step) {
    case STEP_START: return StartInTurn();
    case STEP_START_IF_ON:
        // The user may have switched voice commands or the microphone trigger
        // off while this start waited: their stop found nothing yet to end.
        if (!g_SpeechRecognition || !(g_InputMethod & INPUT_MICROPHONE)) return S_FALSE;
        return StartInTurn();
    case STEP_STOP: return StopInTurn() ? S_OK : E_FAIL;
    }
    return E_INVALIDARG;
}

// Starts and stops that this thread asks while it waits for its turn or holds
// it (from a message served meanwhile: the user ticks the microphone box
// again while its stop waits): they run after the one under way, in the order
// asked, rather than inside it or before it. A stop makes what was asked
// before it moot; a start after a start adds nothing.
thread_local int t_TurnDepth = 0;
thread_local RecognitionStep t_Asked[2];
thread_local int t_AskedCount = 0;
// Work that needs a stop this thread cannot have yet (its own turn is under
// way further down its stack): it runs once that outermost turn has ended,
// outside any turn, so that its own stops and starts happen at once.
thread_local void (*t_AfterTurn)() = nullptr;

void AskLater(RecognitionStep step) {
    if (step == STEP_STOP) {
        t_Asked[0] = STEP_STOP;
        t_AskedCount = 1;
        return;
    }
    if (t_AskedCount > 0 && t_Asked[t_AskedCount - 1] != STEP_STOP) {
        if (step == STEP_START) t_Asked[t_AskedCount - 1] = STEP_START;
        return;
    }
    if (t_AskedCount < 2) t_Asked[t_AskedCount++] = step;
}

HRESULT RunStep(RecognitionStep step) {
    if (t_TurnDepth > 0) {
        AskLater(step);
        return S_FALSE;
    }
    ++t_TurnDepth;
    HRESULT result;
    {
        RecognitionTurn turn;
        result = StepInTurn(step);
    }
    while (t_AskedCount > 0) {
        const RecognitionStep next = t_Asked[0];
        t_Asked[0] = t_Asked[1];
        --t_AskedCount;
        RecognitionTurn turn;
        StepInTurn(next);
    }
    --t_TurnDepth;
    while (t_TurnDepth == 0 && t_AfterTurn) {
        void (*after)() = t_AfterTurn;
        t_AfterTurn = nullptr;
        after();
    }
    return result;
}

}  // namespace

HRESULT StartSpeechRecognition() { return RunStep(STEP_START); }

bool RunAfterRecognitionTurn(void (*step)()) {
    if (t_TurnDepth == 0 || !step) return false;
    t_AfterTurn = step;
    return true;
}

HRESULT StartSpeechRecognitionIfOn() { return RunStep(STEP_START_IF_ON); }

bool WaitPumpingSentMessages(HANDLE object) {
    // The other thread may be sending to this one (a program command opening
    // the settings, the highlight of a row): those messages are answered while
    // waiting, or both would wait for ever.
    for (;;) {
        DWORD result = MsgWaitForMultipleObjectsEx(1, &object, INFINITE, QS_SENDMESSAGE, 0);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) return true;
        if (result != WAIT_OBJECT_0 + 1) return false;
        MSG message;
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

bool JoinPumpingSentMessages(HANDLE thread) { return WaitPumpingSentMessages(thread); }

bool StopSpeechRecognition() {
    // The thread itself cannot join itself; it is known by its id, which
    // only a stop that joined it changes.
    if (g_RecognitionThread && GetCurrentThreadId() == g_RecognitionThreadId) return false;
    // A stop asked while this thread's own start or stop waits (S_FALSE) has
    // not happened yet: a caller that changes what recognition reads must
    // not take it for done.
    return RunStep(STEP_STOP) == S_OK;
}
