// Speech output through the installed text-to-speech voices: the shared voice
// object, the installed voices and their display names, the spoken names of
// punctuation and the test phrase of the Sound page.
#include "voice/speech_output_internal.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <sapi.h>
#include <sperror.h>
#include <shlobj.h>
#include <cwchar>

// "Tavimo" as the Japanese table writes it: two parts read with a pause.
const wchar_t kJapaneseProductName[] = L"\x30BF\x30F4\x30A3\x30FC\x30E2";

volatile LONG g_SpVoiceCreations = 0;

namespace {

const CLSID kClsidSpVoice = {0x96749377, 0x3391, 0x11D2, {0x9E, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96}};
const CLSID kClsidSpObjectTokenCategory = {0xA910187F, 0x0C7A, 0x45AC, {0x92, 0xCC, 0x59, 0xED, 0xAF, 0xB7, 0x7B, 0x53}};
const CLSID kClsidSpObjectToken = {0xEF411752, 0x3736, 0x4CB4, {0x9C, 0x8C, 0x8E, 0xF4, 0xCC, 0xB5, 0x8E, 0xFE}};
const wchar_t kVoicesCategory[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Voices";

// The voice object is shared by the pointer engine, the shortcut threads and
// the UI thread: each user holds its own reference, so a release at the end
// of the UI thread never frees it under a speaker, and the first speakers
// create it once between them.
ISpVoice* g_SpVoice = nullptr;
// Guards the pointer g_SpVoice, not the calls made on the voice: Speak and SetVoice run after the
// lock is let go, on a reference the caller owns.
SRWLOCK g_SpVoiceLock = SRWLOCK_INIT;

// Returns the shared voice with a reference the caller must release, or null while none exists.
// The AddRef happens inside the shared lock because ReleaseSpeechVoice clears the pointer under
// the exclusive one; outside it, the last reference could go between the read and the AddRef.
ISpVoice* TakeVoice() {
    AcquireSRWLockShared(&g_SpVoiceLock);
    ISpVoice* voice = g_SpVoice;
    if (voice) voice->AddRef();
    ReleaseSRWLockShared(&g_SpVoiceLock);
    return voice;
}

// The voice object, created when missing; *created tells whether this call made it.
HRESULT TakeOrCreateVoice(ISpVoice** out, bool* created) {
    *created = false;
    // The usual case needs only the shared lock, so speakers don't block each other once the voice
    // exists.
    if ((*out = TakeVoice()) != nullptr) return S_OK;
    AcquireSRWLockExclusive(&g_SpVoiceLock);
    HRESULT hr = S_OK;
    // Checked again because another thread may have created the voice between the two locks. That
    // thread's call then reports *created, and this one just takes a reference.
    if (!g_SpVoice) {
        hr = CoCreateInstance(kClsidSpVoice, nullptr, CLSCTX_ALL, __uuidof(ISpVoice), reinterpret_cast<void**>(&g_SpVoice));
        if (SUCCEEDED(hr)) {
            InterlockedIncrement(&g_SpVoiceCreations);
            *created = true;
        } else {
            g_SpVoice = nullptr;
        }
    }
    // The reference from CoCreateInstance stays with g_SpVoice; the caller gets a second one of
    // its own.
    if (g_SpVoice) g_SpVoice->AddRef();
    *out = g_SpVoice;
    ReleaseSRWLockExclusive(&g_SpVoiceLock);
    return hr;
}

// The language of the voice's current token (its first "Language"
// attribute), else the thread's UI language.
LANGID VoiceLanguage(ISpVoice* voice) {
    // The answer for every failure below: no voice, no token, no attribute or an unusable number.
    LANGID language = GetThreadUILanguage();
    ISpObjectToken* token = nullptr;
    if (!voice || FAILED(voice->GetVoice(&token)) || !token) return language;
    ISpDataKey* attributes = nullptr;
    if (SUCCEEDED(token->OpenKey(L"Attributes", &attributes)) && attributes) {
        LPWSTR text = nullptr;
        if (SUCCEEDED(attributes->GetStringValue(L"Language", &text)) && text) {
            wchar_t* end = nullptr;
            // The attribute is a hexadecimal list such as "409;9". wcstoul stops at the semicolon,
            // so this gives 0x409. Zero and values that don't fit a LANGID are refused.
            unsigned long value = wcstoul(text, &end, 16);
            if (end != text && value && value <= 0xFFFF) language = static_cast<LANGID>(value);
            CoTaskMemFree(text);
        }
        attributes->Release();
    }
    token->Release();
    return language;
}

// The online voice needs both a chosen name and a state of exactly 1; the -1 from before the first
// network notification counts as offline.
bool EdgeVoiceActive() { return g_InternetState == 1 && g_EdgeVoice[0]; }

bool CommonFileExists(const wchar_t* relative) {
    wchar_t path[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, path))) return false;
    // Leaves room for the backslash and the terminator. wcscat_s treats an overflow as an invalid
    // parameter, which by default ends the program, so the length is tested first.
    if (wcslen(path) + 1 + wcslen(relative) >= MAX_PATH) return false;
    wcscat_s(path, L"\\");
    wcscat_s(path, relative);
    return FileExists(path);
}

// The categories of the table, as written.
int VoiceCategories(const wchar_t* out[5]) {
    // At most three entries are filled on either path. They point to string constants, so the
    // caller frees nothing.
    int count = 0;
    out[count++] = kVoicesCategory;
    if (IsWindowsVersionAtLeast(10, 0)) {
        out[count++] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech_OneCore\\Voices";
        out[count++] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech_OneCore\\CortanaVoices";
        return count;
    }
    if (CommonFileExists(L"microsoft shared\\Speech\\TTS\\v11.0\\msttsengine.dll"))
        out[count++] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech Server\\v11.0\\Voices";
    // The 10.x engines share one voices key, so the first engine file found adds it and the loop
    // ends; going on could list the same voices again.
    for (int minor = 2; minor >= 0; --minor) {
        wchar_t relative[MAX_PATH];
        swprintf(relative, MAX_PATH, L"microsoft shared\\Speech\\TTS\\v10.%d\\msttsengine.dll", minor);
        if (CommonFileExists(relative)) {
            out[count++] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech Server\\v10.0\\Voices";
            break;
        }
    }
    return count;
}

// The category in its WOW6432Node form: upper case, "WOW6432Node" after "\SOFTWARE\".
void Wow64Form(const wchar_t* category, wchar_t out[MAX_PATH]) {
    // Registry names ignore case, so the upper-cased copy opens the same key while the search for
    // "\SOFTWARE\" needs just one spelling. A category without that part comes back upper-cased
    // but otherwise unchanged.
    wchar_t upper[MAX_PATH];
    wcscpy_s(upper, category);
    CharUpperW(upper);
    const wchar_t* split = wcsstr(upper, L"\\SOFTWARE\\");
    if (!split) {
        wcscpy_s(out, MAX_PATH, upper);
        return;
    }
    // For "HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Speech\Voices" the split is at 18 and the head 28
    // characters long, so the result is
    // "HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\MICROSOFT\SPEECH\VOICES".
    size_t head = static_cast<size_t>(split - upper) + wcslen(L"\\SOFTWARE\\");
    swprintf(out, MAX_PATH, L"%.*lsWOW6432Node\\%ls", static_cast<int>(head), upper, upper + head);
}

// Copies one string value of the token; a null name reads its default value. On failure out is
// empty. A value that is too long is cut and still returns true, and an empty value also returns
// true, so callers test out[0] where that matters.
bool TokenString(ISpObjectToken* token, const wchar_t* name, wchar_t* out, size_t count) {
    out[0] = 0;
    LPWSTR text = nullptr;
    if (FAILED(token->GetStringValue(name, &text)) || !text) return false;
    wcsncpy_s(out, count, text, _TRUNCATE);
    CoTaskMemFree(text);
    return true;
}

// A token counts when it names no voice file or its file exists.
bool VoiceFilePresent(ISpObjectToken* token) {
    wchar_t path[MAX_PATH], name[MAX_PATH];
    if (!TokenString(token, L"VoicePath", path, MAX_PATH) || !path[0]) return true;
    TokenString(token, L"VoiceName", name, MAX_PATH);
    wchar_t pattern[2 * MAX_PATH];
    // With the path C:\Voices and the name Anna this searches C:\Voices\Anna.*; without a name the
    // path itself is the stem, C:\Voices.*, and the extra argument goes unused.
    swprintf(pattern, 2 * MAX_PATH, name[0] ? L"%ls\\%ls.*" : L"%ls.*", path, name);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    bool file = false;
    // A folder can match the pattern too, so the search goes on until an ordinary file turns up.
    do file = !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (!file && FindNextFileW(search, &found));
    FindClose(search);
    return file;
}

// Walks one category: false once capacity is reached.
bool WalkCategory(const wchar_t* category, wchar_t** ids, int capacity, int idLength, int* count) {
    // A category that can't be opened is no error: the result is still true, so EnumerateVoices
    // goes on with the next one.
    ISpObjectTokenCategory* tokens = nullptr;
    if (FAILED(CoCreateInstance(kClsidSpObjectTokenCategory, nullptr, CLSCTX_ALL, __uuidof(ISpObjectTokenCategory),
                                reinterpret_cast<void**>(&tokens))))
        return true;
    IEnumSpObjectTokens* walk = nullptr;
    if (SUCCEEDED(tokens->SetId(category, FALSE)) && SUCCEEDED(tokens->EnumTokens(nullptr, nullptr, &walk)) && walk) {
        ISpObjectToken* token = nullptr;
        ULONG fetched = 0;
        bool more = true;
        while (more && walk->Next(1, &token, &fetched) == S_OK && fetched && token) {
            LPWSTR id = nullptr;
            if (SUCCEEDED(token->GetId(&id)) && id && VoiceFilePresent(token)) {
                // Without ids this only counts and capacity plays no part. With ids, *count is
                // both the running total over all categories and the next free slot.
                if (!ids) {
                    ++*count;
                } else if (*count < capacity) {
                    wcsncpy_s(ids[*count], static_cast<size_t>(idLength), id, _TRUNCATE);
                    if (++*count >= capacity) more = false;
                }
            }
            if (id) CoTaskMemFree(id);
            token->Release();
            // Cleared so that the loop condition can't see the released token if the next fetch
            // delivers none.
            token = nullptr;
        }
        walk->Release();
        tokens->Release();
        return more;
    }
    if (walk) walk->Release();
    tokens->Release();
    return true;
}

HRESULT DefaultVoiceId(wchar_t* out, size_t count) {
    out[0] = 0;
    ISpObjectTokenCategory* tokens = nullptr;
    HRESULT hr = CoCreateInstance(kClsidSpObjectTokenCategory, nullptr, CLSCTX_ALL, __uuidof(ISpObjectTokenCategory),
                                  reinterpret_cast<void**>(&tokens));
    if (FAILED(hr)) return hr;
    LPWSTR id = nullptr;
    hr = tokens->SetId(kVoicesCategory, FALSE);
    if (SUCCEEDED(hr)) hr = tokens->GetDefaultTokenId(&id);
    if (SUCCEEDED(hr) && id) wcsncpy_s(out, count, id, _TRUNCATE);
    if (id) CoTaskMemFree(id);
    tokens->Release();
    // Success with no id becomes E_FAIL, so callers may rely on a non-empty id whenever this
    // succeeds.
    return SUCCEEDED(hr) && !out[0] ? E_FAIL : hr;
}

// Turns a token id into an open key: the root's name is matched without regard to case and cut
// off, and the rest is the subkey. Null for another root or a key that can't be read; the caller
// closes the key.
HKEY OpenTokenKey(const wchar_t* id) {
    struct Root {
        const wchar_t* name;
        HKEY key;
    } roots[] = {{L"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE}, {L"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
    for (const Root& root : roots) {
        size_t length = wcslen(root.name);
        HKEY key = nullptr;
        if (_wcsnicmp(id, root.name, length) == 0 &&
            RegOpenKeyExW(root.key, id + length, 0, KEY_READ, &key) == ERROR_SUCCESS)
            return key;
    }
    return nullptr;
}

// Bounds the pointer array on the stack and the heap block of SelectSavedVoiceOn: at most 256 *
// 260 characters, 133,120 bytes.
constexpr int kMaxVoices = 256;

// Tries three choices in turn, each only while hr still holds a failure. g_Voice is rewritten just
// when a fallback was really set, so a failed attempt leaves the saved name as it was.
HRESULT SelectSavedVoiceOn(ISpVoice* voice) {
    if (!voice) return E_FAIL;
    int count = EnumerateVoices(nullptr, 0, 0);
    if (count <= 0) return E_FAIL;
    if (count > kMaxVoices) count = kMaxVoices;
    auto* storage = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                                    static_cast<size_t>(count) * MAX_PATH * sizeof(wchar_t)));
    if (!storage) return E_OUTOFMEMORY;
    wchar_t* ids[kMaxVoices];
    for (int i = 0; i < count; ++i) ids[i] = storage + static_cast<size_t>(i) * MAX_PATH;
    // The second walk may find fewer voices than the first counted, so its result replaces count
    // and the loops below touch only filled entries.
    count = EnumerateVoices(ids, count, MAX_PATH);
    HRESULT hr = E_FAIL;
    wchar_t name[MAX_PATH];
    for (int i = 0; i < count && FAILED(hr); ++i)
        if (SUCCEEDED(GetVoiceDisplayName(ids[i], name)) && wcscmp(name, g_Voice) == 0) hr = SetVoiceById(voice, ids[i]);
    if (FAILED(hr)) {
        wchar_t fallback[MAX_PATH];
        if (SUCCEEDED(DefaultVoiceId(fallback, MAX_PATH))) {
            // The default is accepted only when it is among the enumerated ids, which passes over
            // a default voice whose file is missing.
            for (int i = 0; i < count && FAILED(hr); ++i)
                if (_wcsicmp(ids[i], fallback) == 0) hr = SetVoiceById(voice, ids[i]);
            if (SUCCEEDED(hr) && SUCCEEDED(GetVoiceDisplayName(fallback, name))) wcscpy_s(g_Voice, name);
        }
    }
    if (FAILED(hr) && count > 0) {
        hr = SetVoiceById(voice, ids[0]);
        if (SUCCEEDED(hr) && SUCCEEDED(GetVoiceDisplayName(ids[0], name))) wcscpy_s(g_Voice, name);
    }
    HeapFree(GetProcessHeap(), 0, storage);
    return hr;
}

// Returns before the text has been spoken. Neither XML flag is given, so SAPI reads the text as
// markup only if it begins with "<", as the "<p>" phrases of BuildVoiceTestText do.
HRESULT SpeakWith(ISpVoice* voice, const wchar_t* text) {
    return voice->Speak(text, SPF_ASYNC | SPF_PURGEBEFORESPEAK, nullptr);
}

}  // namespace

int LoadSpeechText(LANGID language, UINT id, wchar_t* out, int count) {
    return LoadUiStringIn(GetModuleHandleW(nullptr), ChooseUiTableLanguage(language), id, out, count);
}

// The ids run on from 639 in the order of kMarks: "!" is 639, "?" 640 and the closing backslash
// 664. Reordering or inserting a mark shifts the ids of those after it, so the string table must
// change with it.
int PunctuationNameId(wchar_t ch) {
    static const wchar_t kMarks[] = L"!?\"-=/~;:,.()[]<>'^|`{}*_\\";
    for (int i = 0; kMarks[i]; ++i)
        if (kMarks[i] == ch) return 639 + i;
    return 0;
}

bool BuildVoiceTestText(const wchar_t* name, const wchar_t* description, bool online, bool windows8, wchar_t* out,
                        size_t count) {
    if (!out || !count) return false;
    out[0] = 0;
    if (!name) name = L"";
    if (!description) description = L"";
    // An exact match also makes name + 2 below valid: the constant has five characters, read as
    // the first two and the last three.
    bool japanese = wcscmp(name, kJapaneseProductName) == 0;
    int written;
    if (online) {
        written = japanese ? _snwprintf_s(out, count, _TRUNCATE, L"%.2ls\x3001%ls\x3002\n%ls", name, name + 2, description)
                           : _snwprintf_s(out, count, _TRUNCATE, L"%ls\n%ls", name, description);
    } else if (japanese && windows8) {
        written = _snwprintf_s(out, count, _TRUNCATE,
                           L"<p><pitch absmiddle=\"5\" />%.2ls<silence msec=\"10\" /><pitch absmiddle=\"-5\" />%ls"
                           L"<pitch absmiddle=\"0\" /><silence msec=\"300\" />%ls</p>",
                           name, name + 2, description);
    } else {
        written = _snwprintf_s(out, count, _TRUNCATE, L"<p>%ls<silence msec=\"300\" />%ls</p>", name, description);
    }
    // With _TRUNCATE a result that doesn't fit returns -1. The cut text is cleared, so markup
    // without its closing tag is not spoken.
    if (written < 0) {
        out[0] = 0;
        return false;
    }
    return true;
}

HRESULT SpeakText(const wchar_t* text) {
    if (EdgeVoiceActive()) return SpeakViaEdge(text, true);
    ISpVoice* voice = nullptr;
    bool created = false;
    HRESULT hr = TakeOrCreateVoice(&voice, &created);
    if (FAILED(hr) || !voice) return FAILED(hr) ? hr : E_FAIL;
    // Only the call that made the voice selects the saved one. The result is ignored: if no
    // selection worked, the new object speaks with whatever voice it has.
    if (created) SelectSavedVoiceOn(voice);
    hr = S_OK;
    // Null or empty text succeeds without speaking, but the voice has been created and selected by
    // then; SpeakVoiceTest relies on this.
    if (text && text[0]) {
        hr = E_FAIL;
        // Only a text of a single character is looked up: "?" gives 640 and its name in the
        // voice's language, while "?!" is spoken as it stands.
        int id = text[1] == 0 ? PunctuationNameId(text[0]) : 0;
        if (id) {
            wchar_t name[MAX_PATH];
            LoadSpeechText(VoiceLanguage(voice), static_cast<UINT>(id), name, MAX_PATH);
            if (name[0]) hr = SpeakWith(voice, name);
        }
        // A failed name falls back to the character itself.
        if (FAILED(hr)) hr = SpeakWith(voice, text);
    }
    voice->Release();
    return hr;
}

void SpeakVoiceTest() {
    wchar_t name[MAX_PATH], description[MAX_PATH], text[1024];
    if (EdgeVoiceActive()) {
        // The online voice reads the UI's language.
        LoadUiString(201, name, MAX_PATH);
        LoadUiString(319, description, MAX_PATH);
        if (BuildVoiceTestText(name, description, true, false, text, 1024)) SpeakViaEdge(text, true);
        return;
    }
    ISpVoice* voice = TakeVoice();
    if (!voice) {
        // Creates the voice and selects the saved one without a sound, so the language read below
        // is that of the voice that will speak. If there is still no voice, the test ends
        // silently.
        SpeakText(nullptr);
        if (!(voice = TakeVoice())) return;
    }
    LANGID language = VoiceLanguage(voice);
    // The reference was needed only to read the language; SpeakText takes its own.
    voice->Release();
    LoadSpeechText(language, 201, name, MAX_PATH);
    LoadSpeechText(language, 319, description, MAX_PATH);
    if (BuildVoiceTestText(name, description, false, IsWindowsVersionAtLeast(6, 2), text, 1024)) SpeakText(text);
}

// Detaches the pointer under the lock and releases it afterwards, so a lengthy final release holds
// up no other thread. Speakers with their own reference carry on, and the next SpeakText without
// an online voice creates a new object. False when there was none.
bool ReleaseSpeechVoice() {
    AcquireSRWLockExclusive(&g_SpVoiceLock);
    ISpVoice* voice = g_SpVoice;
    g_SpVoice = nullptr;
    ReleaseSRWLockExclusive(&g_SpVoiceLock);
    if (!voice) return false;
    voice->Release();
    return true;
}

int EnumerateVoices(wchar_t** ids, int capacity, int idLength) {
    if (ids && (capacity <= 0 || idLength <= 0)) return 0;
    const wchar_t* categories[5];
    int categoryCount = VoiceCategories(categories);
    int count = 0;
    // The first pass walks the categories as written, the second their WOW6432Node forms, so ids
    // from the first pass come first.
    for (int view = 0; view < 2; ++view) {
        for (int i = 0; i < categoryCount; ++i) {
            wchar_t category[MAX_PATH];
            if (view == 0)
                wcscpy_s(category, categories[i]);
            else
                Wow64Form(categories[i], category);
            // WalkCategory returns false only when the capacity is reached, so this leaves both
            // loops; a pure count runs to the end.
            if (!WalkCategory(category, ids, capacity, idLength, &count)) return count;
        }
    }
    return count;
}

// Tries three sources until one gives a non-empty name: the key's localised Description, the
// token's value for the user's UI language, then its default value. If none does, the name stays
// empty and the result is SPERR_NOT_FOUND.
HRESULT GetVoiceDisplayName(const wchar_t* tokenId, wchar_t name[MAX_PATH]) {
    if (!name) return E_POINTER;
    name[0] = 0;
    if (!tokenId || !tokenId[0]) return E_INVALIDARG;
    ISpObjectToken* token = nullptr;
    HRESULT hr = CoCreateInstance(kClsidSpObjectToken, nullptr, CLSCTX_ALL, __uuidof(ISpObjectToken),
                                  reinterpret_cast<void**>(&token));
    if (FAILED(hr)) return hr;
    hr = token->SetId(nullptr, tokenId, FALSE);
    if (SUCCEEDED(hr)) {
        bool found = false;
        if (IsWindowsVersionAtLeast(6, 0)) {
            if (HKEY key = OpenTokenKey(tokenId)) {
                wchar_t text[260];
                // The size is in bytes: 520 for the 260 wide characters of text.
                found = RegLoadMUIStringW(key, L"Description", text, 520, nullptr, REG_MUI_STRING_TRUNCATE, nullptr) ==
                            ERROR_SUCCESS && text[0];
                if (found) wcscpy_s(name, MAX_PATH, text);
                RegCloseKey(key);
            }
        }
        if (!found) {
            wchar_t language[16];
            // SAPI names its localised values by the language id in hexadecimal without a prefix,
            // so 0x0409 is looked up as "409".
            swprintf(language, 16, L"%X", GetUserDefaultUILanguage());
            found = TokenString(token, language, name, MAX_PATH) && name[0];
        }
        if (!found) found = TokenString(token, nullptr, name, MAX_PATH) && name[0];
        if (!found) hr = SPERR_NOT_FOUND;
    }
    token->Release();
    return hr;
}

HRESULT GetDefaultVoiceName(wchar_t name[MAX_PATH]) {
    if (!name) return E_POINTER;
    name[0] = 0;
    wchar_t id[MAX_PATH];
    HRESULT hr = DefaultVoiceId(id, MAX_PATH);
    return FAILED(hr) ? hr : GetVoiceDisplayName(id, name);
}

HRESULT SetVoiceById(ISpVoice* voice, const wchar_t* tokenId) {
    if (!voice || !tokenId) return E_FAIL;
    ISpObjectToken* token = nullptr;
    HRESULT hr = CoCreateInstance(kClsidSpObjectToken, nullptr, CLSCTX_ALL, __uuidof(ISpObjectToken),
                                  reinterpret_cast<void**>(&token));
    if (FAILED(hr)) return hr;
    hr = token->SetId(nullptr, tokenId, FALSE);
    if (SUCCEEDED(hr)) hr = voice->SetVoice(token);
    // The voice holds its own reference to the token it was given, so this one can go whether or
    // not SetVoice succeeded.
    token->Release();
    return hr;
}

// Applies a changed g_Voice to the existing voice. It creates none and returns E_FAIL instead; the
// first SpeakText makes the selection itself.
HRESULT SelectSavedVoice() {
    ISpVoice* voice = TakeVoice();
    if (!voice) return E_FAIL;
    HRESULT hr = SelectSavedVoiceOn(voice);
    voice->Release();
    return hr;
}
