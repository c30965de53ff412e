// The Vosk library: recognition of an utterance SAPI cut out, against a
// grammar of the phrases, for languages SAPI has no recogniser for.
#include "frame/store/outside_code.h"
#include "voice/voice_internal.h"
#include "voice/speech_install_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <aclapi.h>
#include <sddl.h>
#include <objidl.h>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>

// Recognises short utterances with the Vosk library, which is bound at run time and shared through
// these globals. The library has to be loaded before the model, and the model before the
// recogniser that is built on it; teardown goes the other way round. CreateVoskRecognizerFor loads
// the model on demand and, where the language allows, gives the recogniser a JSON list of the
// command phrases. ParseVoskResultText then feeds it an audio stream and passes the JSON answer to
// ExtractVoskText, which leaves the bare phrase.
HMODULE g_VoskLibrary = nullptr;
VoskFunctions g_Vosk = {};
void* g_VoskModel = nullptr;
void* g_VoskRecognizer = nullptr;
// VoskFileCheck reads this pointer at each call, so a replacement takes effect from the next
// checked file on.
bool (*g_IsVoskFileTrusted)(HANDLE file) = IsVoskFileTrusted;

namespace {

bool IsSpeechBlank(wchar_t c) { return c == L' ' || c == 0x00A0 || c == 0x3000; }

// A missing export stores null and returns false, so the caller can bind the whole set and judge
// it once.
template <typename T>
bool Bind(HMODULE module, const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *out != nullptr;
}

}  // namespace

bool IsVoskFileTrusted(HANDLE file) {
    // Elevated, the user's own unelevated programs must not be able to change
    // what runs with the administrator's rights.
    return IsHeldPlaceTrusted(file, !RunsElevated());
}

namespace {

bool VoskFileCheck(HANDLE file, void*) { return g_IsVoskFileTrusted(file); }

}  // namespace

// Uses the same file name and the same check as LoadVoskLibraryFrom, so both judge a folder by one
// rule.
DWORD CheckVoskLibraryFolder(const wchar_t* folder) {
    return CheckOutsideLibrary(folder, L"libvosk.dll", VoskFileCheck, nullptr);
}

// Sets g_Vosk and g_VoskLibrary together on success and leaves both untouched on failure. Once a
// library is loaded, a call returns true at once, even for another folder.
bool LoadVoskLibraryFrom(const wchar_t* folder) {
    if (g_VoskLibrary) return true;
    // A library others could replace would run as this user: Vosk stays off.
    // Its runtime DLLs lie beside it and are held and checked with it.
    HMODULE module = LoadOutsideLibrary(folder, L"libvosk.dll", VoskFileCheck, nullptr, nullptr);
    if (!module) return false;
    VoskFunctions f = {};
    // The single & evaluates each Bind, and one missing function fails the whole load: g_Vosk is
    // never filled by halves.
    bool all = Bind(module, "vosk_model_new", &f.model_new) & Bind(module, "vosk_model_free", &f.model_free) &
               Bind(module, "vosk_recognizer_new", &f.recognizer_new) &
               Bind(module, "vosk_recognizer_new_grm", &f.recognizer_new_grm) &
               Bind(module, "vosk_recognizer_set_max_alternatives", &f.recognizer_set_max_alternatives) &
               Bind(module, "vosk_recognizer_accept_waveform", &f.recognizer_accept_waveform) &
               Bind(module, "vosk_recognizer_final_result", &f.recognizer_final_result) &
               Bind(module, "vosk_recognizer_free", &f.recognizer_free) &
               Bind(module, "vosk_set_log_level", &f.set_log_level);
    if (!all) {
        FreeLibrary(module);
        return false;
    }
    g_Vosk = f;
    g_VoskLibrary = module;
    g_Vosk.set_log_level(-1);
    return true;
}

// Can be called repeatedly, since each handle is nulled after it is freed. With freeLibrary false
// the bindings stay, and a new model can be loaded without loading the library again.
int UnloadVosk(bool freeLibrary) {
    // The recogniser works on the model, so it goes first. Both need functions from g_Vosk, which
    // is cleared after them.
    if (g_VoskRecognizer && g_Vosk.recognizer_free) g_Vosk.recognizer_free(g_VoskRecognizer);
    g_VoskRecognizer = nullptr;
    if (g_VoskModel && g_Vosk.model_free) g_Vosk.model_free(g_VoskModel);
    g_VoskModel = nullptr;
    if (freeLibrary) {
        g_Vosk = {};
        if (g_VoskLibrary) FreeLibrary(g_VoskLibrary);
        g_VoskLibrary = nullptr;
    }
    return 1;
}

// Replaces the model already loaded. A recogniser built on the old one must be gone by then;
// CreateVoskRecognizerFor frees it before calling here.
bool LoadVoskModel() {
    if (!g_VoskLibrary) return false;
    if (g_VoskModel && g_Vosk.model_free) g_Vosk.model_free(g_VoskModel);
    g_VoskModel = nullptr;
    if (!g_Vosk.model_new) return false;
    wchar_t path[MAX_PATH];
    if (FindVoskModel(path, MAX_PATH) == 0) return false;
    // Elevated, the model's folder and the one it lies in are held from the
    // check through the read: nobody may change them, and they can't be
    // swapped meanwhile.
    HANDLE heldRoot = INVALID_HANDLE_VALUE, heldModel = INVALID_HANDLE_VALUE;
    if (RunsElevated()) {
        wchar_t root[MAX_PATH];
        wcscpy_s(root, path);
        // Cutting at the last backslash gives the parent folder: C:\models\small becomes
        // C:\models.
        if (wchar_t* slash = wcsrchr(root, L'\\')) *slash = 0;
        bool trusted = IsTrustedSpeechFolder(root, &heldRoot) && IsTrustedSpeechFolder(path, &heldModel);
        if (!trusted) {
            if (heldRoot != INVALID_HANDLE_VALUE) CloseHandle(heldRoot);
            return false;
        }
    }
    // The library takes a path in the C runtime's code page.
    char narrow[MAX_PATH] = "";
    size_t converted = 0;
    if (wcstombs_s(&converted, narrow, sizeof(narrow), path, sizeof(narrow) - 1) == 0)
        g_VoskModel = g_Vosk.model_new(narrow);
    if (heldModel != INVALID_HANDLE_VALUE) CloseHandle(heldModel);
    if (heldRoot != INVALID_HANDLE_VALUE) CloseHandle(heldRoot);
    return g_VoskModel != nullptr;
}

// The phrases "Open" and "Close" give ["open","close","[unk]"] in UTF-8. The table ends at its
// first null entry or after kVoiceCommandCount entries. Without a phrase the result is empty,
// which tells the caller to do without a grammar.
std::string BuildVoskGrammar(VoiceCommand* const* table) {
    std::wstring grammar = L"[";
    bool any = false;
    for (int i = 0; i < kVoiceCommandCount && table[i]; ++i) {
        if (!table[i]->phrase[0]) continue;
        wchar_t phrase[65];
        // wcsncpy writes no terminator when the phrase has 64 characters or more, so the next line
        // sets it.
        wcsncpy(phrase, table[i]->phrase, 64);
        phrase[64] = 0;
        if (wcschr(phrase, L'"')) {
            for (wchar_t* c = phrase; *c; ++c)
                if (*c == L'"') *c = L' ';
            TrimSpeechBlanks(phrase);
        }
        // A backslash would end the JSON string early or escape its quote.
        for (wchar_t* c = phrase; *c; ++c)
            if (*c == L'\\' || *c < 32) *c = L' ';
        _wcslwr(phrase);
        grammar += L'"';
        grammar += phrase;
        grammar += L"\",";
        any = true;
    }
    if (!any) return std::string();
    // Each phrase ended with a comma, so this last entry also keeps the list valid JSON. It takes
    // speech that fits no phrase, and ExtractVoskText strips it again.
    grammar += L"\"[unk]\"]";
    int size = WideCharToMultiByte(CP_UTF8, 0, grammar.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, grammar.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    // The length -1 made size count the terminator, which must not become part of the string.
    utf8.resize(static_cast<size_t>(size - 1));
    return utf8;
}

bool CreateVoskRecognizer() { return CreateVoskRecognizerFor(GetThreadUILanguage()); }

bool CreateVoskRecognizerFor(LANGID language) {
    if (!g_VoskLibrary) return false;
    if (g_VoskRecognizer && g_Vosk.recognizer_free) g_Vosk.recognizer_free(g_VoskRecognizer);
    g_VoskRecognizer = nullptr;
    if (!g_VoskModel) LoadVoskModel();
    if (!g_VoskModel) return false;
    // Ukrainian models are built without the grammar support.
    if (g_Vosk.recognizer_new_grm && PRIMARYLANGID(language) != LANG_UKRAINIAN) {
        std::string grammar = BuildVoskGrammar(g_VoiceCommands);
        if (!grammar.empty()) g_VoskRecognizer = g_Vosk.recognizer_new_grm(g_VoskModel, 16000.0f, grammar.c_str());
    }
    // Reached without a grammar recogniser: no phrases, Ukrainian, or a grammar the library
    // refused. This one listens with the model's full vocabulary.
    if (!g_VoskRecognizer) g_VoskRecognizer = g_Vosk.recognizer_new(g_VoskModel, 16000.0f);
    if (!g_VoskRecognizer) return false;
    // Zero asks for the single best text instead of a list of alternatives.
    g_Vosk.recognizer_set_max_alternatives(g_VoskRecognizer, 0);
    return true;
}

// From "text" : "[unk] open menu" it takes the quoted part, erases [unk] and trims the blanks,
// leaving open menu. An answer with nothing but [unk] or blanks returns false with out empty.
bool ExtractVoskText(const wchar_t* result, wchar_t* out, size_t count) {
    if (!result || !out || count < 2) return false;
    out[0] = 0;
    const wchar_t* start = wcsstr(result, L"\"text\" : \"");
    if (!start) return false;
    // The searched key, with its quotes, blanks and colon, is 10 characters long.
    start += 10;
    if (*start == L'"') return false;
    const wchar_t* end = wcschr(start, L'"');
    size_t length = end ? static_cast<size_t>(end - start) : wcslen(start);
    std::wstring text(start, length);
    for (size_t at; (at = text.find(L"[unk]")) != std::wstring::npos;) text.erase(at, 5);
    size_t b = 0, e = text.size();
    while (b < e && IsSpeechBlank(text[b])) ++b;
    while (e > b && IsSpeechBlank(text[e - 1])) --e;
    if (b == e) return false;
    // Longer text is cut to count - 1 characters, which leaves room for the terminator.
    size_t n = e - b < count - 1 ? e - b : count - 1;
    wmemcpy(out, text.data() + b, n);
    out[n] = 0;
    return true;
}

// On entry *text must be null or a block from CoTaskMemAlloc, because it is resized in place of a
// new allocation. The caller owns the block afterwards.
HRESULT ParseVoskResultText(ISequentialStream* audio, wchar_t** text) {
    if (!audio || !text) return STG_E_INVALIDPOINTER;
    if (!g_VoskRecognizer) return E_FAIL;
    static char chunk[8192];   // the recognition thread's alone
    for (;;) {
        ULONG read = 0;
        HRESULT hr = audio->Read(chunk, sizeof(chunk), &read);
        if (FAILED(hr)) return hr;
        if (read == 0) break;
        g_Vosk.recognizer_accept_waveform(g_VoskRecognizer, chunk, static_cast<int>(read));
    }
    const char* json = g_Vosk.recognizer_final_result(g_VoskRecognizer);
    if (!json) return E_FAIL;
    int size = MultiByteToWideChar(CP_UTF8, 0, json, -1, nullptr, 0);
    if (size <= 0) return E_FAIL;
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, json, -1, wide.data(), size);
    wchar_t found[260];
    if (!ExtractVoskText(wide.c_str(), found, 260)) return E_FAIL;
    size_t bytes = (wcslen(found) + 1) * sizeof(wchar_t);
    // If the resize fails, the old block stays valid and *text still points to it.
    void* memory = *text ? CoTaskMemRealloc(*text, bytes) : CoTaskMemAlloc(bytes);
    if (!memory) return E_OUTOFMEMORY;
    *text = static_cast<wchar_t*>(memory);
    wmemcpy(*text, found, wcslen(found) + 1);
    return S_OK;
}
