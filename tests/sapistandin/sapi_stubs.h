// Every method of the SAPI interfaces the stand-ins implement, answering
// E_NOTIMPL (null for handles): each stand-in class overrides what it serves.
// Made from the declarations of sapi.h; keep it in step with them.
#pragma once
#include <windows.h>
#include <sapi.h>

#pragma GCC diagnostic ignored "-Wunused-parameter"

struct StubSpRecognizer : ISpRecognizer {
    HRESULT STDMETHODCALLTYPE SetPropertyNum(LPCWSTR pName, LONG lValue) override { return E_NOTIMPL; }
    // The number behind plValue keeps whatever the caller had in it, because the default returns
    // before touching it. A caller has to test the HRESULT before it reads the value, and the same
    // holds for the other getters in these structs.
    HRESULT STDMETHODCALLTYPE GetPropertyNum(LPCWSTR pName, LONG *plValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPropertyString(LPCWSTR pName, LPCWSTR pValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyString(LPCWSTR pName, LPWSTR *ppCoMemValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRecognizer(ISpObjectToken *pRecognizer) override { return E_NOTIMPL; }
    // This one yields the object token that describes the engine. The method of the same name in
    // StubSpRecoContext yields the ISpRecognizer itself, so an override has to match the parameter
    // type of the struct it derives from; the override keyword turns a mix-up into a compile
    // error.
    HRESULT STDMETHODCALLTYPE GetRecognizer(ISpObjectToken **ppRecognizer) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetInput(IUnknown *pUnkInput, WINBOOL fAllowFormatChanges) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputObjectToken(ISpObjectToken **ppToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStream(ISpStreamFormat **ppStream) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateRecoContext(ISpRecoContext **ppNewCtxt) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRecoProfile(ISpObjectToken **ppToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRecoProfile(ISpObjectToken *pToken) override { return E_NOTIMPL; }
    // SAPI gives the answer to this question in the return code itself, S_OK for a shared
    // recognizer and S_FALSE for one that is not. E_NOTIMPL is neither: a caller comparing with
    // S_OK treats it as not shared, while one using SUCCEEDED or FAILED sees an error.
    HRESULT STDMETHODCALLTYPE IsSharedInstance() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRecoState(SPRECOSTATE *pState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRecoState(SPRECOSTATE NewState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(SPRECOGNIZERSTATUS *pStatus) override { return E_NOTIMPL; }
    // CoMem in a parameter name marks memory that the caller frees with CoTaskMemFree. An override
    // that succeeds must therefore allocate the WAVEFORMATEX with the COM task allocator, not with
    // new or malloc. The default allocates nothing, so there is nothing to free after it fails.
    HRESULT STDMETHODCALLTYPE GetFormat(SPSTREAMFORMATTYPE WaveFormatType, GUID *pFormatId, WAVEFORMATEX **ppCoMemWFEX) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsUISupported(LPCWSTR pszTypeOfUI, void *pvExtraData, ULONG cbExtraData, WINBOOL *pfSupported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DisplayUI(HWND hwndParent, LPCWSTR pszTitle, LPCWSTR pszTypeOfUI, void *pvExtraData, ULONG cbExtraData) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EmulateRecognition(ISpPhrase *pPhrase) override { return E_NOTIMPL; }
};

// ISpRecoContext inherits from ISpEventSource, which inherits from ISpNotifySource, so this struct
// has to cover all three. The first seven methods belong to the notify source and the next three
// to the event source. StubSpVoice in voice.cpp repeats the same ten, since ISpVoice has the same
// ancestors; a signature change in either ancestor has to be made in both places.
struct StubSpRecoContext : ISpRecoContext {
    HRESULT STDMETHODCALLTYPE SetNotifySink(ISpNotifySink *pNotifySink) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyWindowMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyCallbackFunction(SPNOTIFYCALLBACK *pfnCallback, WPARAM wParam, LPARAM lParam) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyCallbackInterface(ISpNotifyCallback *pSpCallback, WPARAM wParam, LPARAM lParam) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetNotifyWin32Event() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE WaitForNotifyEvent(DWORD dwMilliseconds) override { return E_NOTIMPL; }
    // The return type is a HANDLE, not an HRESULT, so null is how this default reports that there
    // is no event. An error code cast to a handle would be non-null and could be taken for a real
    // one by a caller that only checks for null.
    HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() override { return nullptr; }
    HRESULT STDMETHODCALLTYPE SetInterest(ULONGLONG ullEventInterest, ULONGLONG ullQueuedInterest) override { return E_NOTIMPL; }
    // Neither the event array nor the fetched count is written. A loop that drains events must
    // stop on the failed HRESULT and not on a count of zero, because the count still holds its
    // earlier value.
    HRESULT STDMETHODCALLTYPE GetEvents(ULONG ulCount, SPEVENT *pEventArray, ULONG *pulFetched) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInfo(SPEVENTSOURCEINFO *pInfo) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRecognizer(ISpRecognizer **ppRecognizer) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateGrammar(ULONGLONG ullGrammarId, ISpRecoGrammar **ppGrammar) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(SPRECOCONTEXTSTATUS *pStatus) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaxAlternates(ULONG *pcAlternates) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMaxAlternates(ULONG cAlternates) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAudioOptions(SPAUDIOOPTIONS Options, const GUID *pAudioFormatId, const WAVEFORMATEX *pWaveFormatEx) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAudioOptions(SPAUDIOOPTIONS *pOptions, GUID *pAudioFormatId, WAVEFORMATEX **ppCoMemWFEX) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeserializeResult(const SPSERIALIZEDRESULT *pSerializedResult, ISpRecoResult **ppResult) override { return E_NOTIMPL; }
    // No event is queued for the bookmark, so a client that waits for its lparamEvent to come back
    // gets nothing from this default. The failed return is the only sign it receives.
    HRESULT STDMETHODCALLTYPE Bookmark(SPBOOKMARKOPTIONS Options, ULONGLONG ullStreamPosition, LPARAM lparamEvent) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAdaptationData(LPCWSTR pAdaptationData, const ULONG cch) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause(DWORD dwReserved) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume(DWORD dwReserved) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVoice(ISpVoice *pVoice, WINBOOL fAllowFormatChanges) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVoice(ISpVoice **ppVoice) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVoicePurgeEvent(ULONGLONG ullEventInterest) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVoicePurgeEvent(ULONGLONG *pullEventInterest) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetContextState(SPCONTEXTSTATE eContextState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContextState(SPCONTEXTSTATE *peContextState) override { return E_NOTIMPL; }
};

struct StubSpRecoGrammar : ISpRecoGrammar {
    HRESULT STDMETHODCALLTYPE ResetGrammar(WORD NewLanguage) override { return E_NOTIMPL; }
    // The state handle is left unwritten on failure. Code that goes on to pass it to
    // AddWordTransition or ClearRule without checking the result would be using an uninitialised
    // handle, so an override that returns success must also fill phInitialState when the caller
    // supplies it.
    HRESULT STDMETHODCALLTYPE GetRule(LPCWSTR pszRuleName, DWORD dwRuleId, DWORD dwAttributes, WINBOOL fCreateIfNotExist, SPSTATEHANDLE *phInitialState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearRule(SPSTATEHANDLE hState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateNewState(SPSTATEHANDLE hState, SPSTATEHANDLE *phState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddWordTransition(SPSTATEHANDLE hFromState, SPSTATEHANDLE hToState, LPCWSTR psz, LPCWSTR pszSeparators, SPGRAMMARWORDTYPE eWordType, float Weight, const SPPROPERTYINFO *pPropInfo) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddRuleTransition(SPSTATEHANDLE hFromState, SPSTATEHANDLE hToState, SPSTATEHANDLE hRule, float Weight, const SPPROPERTYINFO *pPropInfo) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddResource(SPSTATEHANDLE hRuleState, LPCWSTR pszResourceName, LPCWSTR pszResourceValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Commit(DWORD dwReserved) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGrammarId(ULONGLONG *pullGrammarId) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRecoContext(ISpRecoContext **ppRecoCtxt) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromFile(LPCWSTR pszFileName, SPLOADOPTIONS Options) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromObject(REFCLSID rcid, LPCWSTR pszGrammarName, SPLOADOPTIONS Options) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromResource(HMODULE hModule, LPCWSTR pszResourceName, LPCWSTR pszResourceType, WORD wLanguage, SPLOADOPTIONS Options) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromMemory(const SPBINARYGRAMMAR *pGrammar, SPLOADOPTIONS Options) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadCmdFromProprietaryGrammar(REFGUID rguidParam, LPCWSTR pszStringParam, const void *pvDataPrarm, ULONG cbDataSize, SPLOADOPTIONS Options) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRuleState(LPCWSTR pszName, void *pReserved, SPRULESTATE NewState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRuleIdState(ULONG ulRuleId, SPRULESTATE NewState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LoadDictation(LPCWSTR pszTopicName, SPLOADOPTIONS Options) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnloadDictation() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDictationState(SPRULESTATE NewState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetWordSequenceData(const WCHAR *pText, ULONG cchText, const SPTEXTSELECTIONINFO *pInfo) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTextSelection(const SPTEXTSELECTIONINFO *pInfo) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPronounceable(LPCWSTR pszWord, SPWORDPRONOUNCEABLE *pWordPronounceable) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetGrammarState(SPGRAMMARSTATE eGrammarState) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveCmd(IStream *pStream, LPWSTR *ppszCoMemErrorText) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGrammarState(SPGRAMMARSTATE *peGrammarState) override { return E_NOTIMPL; }
};

// ISpRecoResult inherits from ISpPhrase, which contributes the methods from GetPhrase to Discard.
// A class built on this struct can therefore be used wherever a phrase pointer is expected, but
// QueryInterface in Object grants the phrase interface only if it is named in the template's
// interface list.
struct StubSpRecoResult : ISpRecoResult {
    HRESULT STDMETHODCALLTYPE GetPhrase(SPPHRASE **ppCoMemPhrase) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSerializedPhrase(SPSERIALIZEDPHRASE **ppCoMemPhrase) override { return E_NOTIMPL; }
    // The text is another caller-freed output. The overrides in tokens.cpp return their strings
    // through CoTaskCopy, and a GetText override has to follow the same ownership rule.
    // pbDisplayAttributes is a separate output that the default leaves alone as well.
    HRESULT STDMETHODCALLTYPE GetText(ULONG ulStart, ULONG ulCount, WINBOOL fUseTextReplacements, LPWSTR *ppszCoMemText, BYTE *pbDisplayAttributes) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Discard(DWORD dwValueTypes) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResultTimes(SPRECORESULTTIMES *pTimes) override { return E_NOTIMPL; }
    // Both the pointer array and the returned count stay as they were. An override must hand out
    // one reference for each entry it counts, as the caller releases exactly that many.
    HRESULT STDMETHODCALLTYPE GetAlternates(ULONG ulStartElement, ULONG cElements, ULONG ulRequestCount, ISpPhraseAlt **ppPhrases, ULONG *pcPhrasesReturned) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetAudio(ULONG ulStartElement, ULONG cElements, ISpStreamFormat **ppStream) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SpeakAudio(ULONG ulStartElement, ULONG cElements, DWORD dwFlags, ULONG *pulStreamNumber) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Serialize(SPSERIALIZEDRESULT **ppCoMemSerializedResult) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ScaleAudio(const GUID *pAudioFormatId, const WAVEFORMATEX *pWaveFormatEx) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRecoContext(ISpRecoContext **ppRecoContext) override { return E_NOTIMPL; }
};

// ISpObjectTokenCategory inherits from ISpDataKey, so the twelve data-key methods come first and
// the category's own follow from SetId on. Category in tokens.cpp builds on this struct and
// overrides only the identifier, listing and default-token calls, so reading values directly from
// a category still fails.
struct StubSpObjectTokenCategory : ISpObjectTokenCategory {
    HRESULT STDMETHODCALLTYPE SetData(LPCWSTR pszValueName, ULONG cbData, const BYTE *pData) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetData(LPCWSTR pszValueName, ULONG *pcbData, BYTE *pData) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStringValue(LPCWSTR pszValueName, LPCWSTR pszValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStringValue(LPCWSTR pszValueName, LPWSTR *ppszValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDWORD(LPCWSTR pszValueName, DWORD dwValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDWORD(LPCWSTR pszValueName, DWORD *pdwValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenKey(LPCWSTR pszSubKeyName, ISpDataKey **ppSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateKey(LPCWSTR pszSubKey, ISpDataKey **ppSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteKey(LPCWSTR pszSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteValue(LPCWSTR pszValueName) override { return E_NOTIMPL; }
    // A failure is also how an enumeration by index ends, so a loop that stops at the first error
    // sees this default as a key with no sub-keys. Code that looks for the specific end-of-list
    // error will instead see an unexpected one.
    HRESULT STDMETHODCALLTYPE EnumKeys(ULONG Index, LPWSTR *ppszSubKeyName) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumValues(ULONG Index, LPWSTR *ppszValueName) override { return E_NOTIMPL; }
    // A category is identified by one string, whereas SetId in StubSpObjectToken takes a category
    // and a token identifier. The overrides in tokens.cpp keep these two shapes apart, and neither
    // signature can replace the other.
    HRESULT STDMETHODCALLTYPE SetId(LPCWSTR pszCategoryId, WINBOOL fCreateIfNotExist) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR *ppszCoMemCategoryId) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDataKey(SPDATAKEYLOCATION spdkl, ISpDataKey **ppDataKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumTokens(LPCWSTR pzsReqAttribs, LPCWSTR pszOptAttribs, IEnumSpObjectTokens **ppEnum) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDefaultTokenId(LPCWSTR pszTokenId) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDefaultTokenId(LPWSTR *ppszCoMemTokenId) override { return E_NOTIMPL; }
};

// ISpObjectToken also inherits from ISpDataKey, which is why the twelve data-key methods appear
// again. A token pointer therefore works as a key pointer too, and DataKey in tokens.cpp relies on
// this to serve both roles from a single class.
struct StubSpObjectToken : ISpObjectToken {
    HRESULT STDMETHODCALLTYPE SetData(LPCWSTR pszValueName, ULONG cbData, const BYTE *pData) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetData(LPCWSTR pszValueName, ULONG *pcbData, BYTE *pData) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStringValue(LPCWSTR pszValueName, LPCWSTR pszValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStringValue(LPCWSTR pszValueName, LPWSTR *ppszValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDWORD(LPCWSTR pszValueName, DWORD dwValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDWORD(LPCWSTR pszValueName, DWORD *pdwValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenKey(LPCWSTR pszSubKeyName, ISpDataKey **ppSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateKey(LPCWSTR pszSubKey, ISpDataKey **ppSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteKey(LPCWSTR pszSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteValue(LPCWSTR pszValueName) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumKeys(ULONG Index, LPWSTR *ppszSubKeyName) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumValues(ULONG Index, LPWSTR *ppszValueName) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetId(LPCWSTR pszCategoryId, LPCWSTR pszTokenId, WINBOOL fCreateIfNotExist) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR *ppszCoMemTokenId) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCategory(ISpObjectTokenCategory **ppTokenCategory) override { return E_NOTIMPL; }
    // ppvObject is not set to null on failure, unlike the output of QueryInterface in standin.h. A
    // caller must go by the HRESULT, or clear the pointer itself before the call.
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *pUnkOuter, DWORD dwClsContext, REFIID riid, void **ppvObject) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStorageFileName(REFCLSID clsidCaller, LPCWSTR pszValueName, LPCWSTR pszFileNameSpecifier, ULONG nFolder, LPWSTR *ppszFilePath) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveStorageFileName(REFCLSID clsidCaller, LPCWSTR pszKeyName, WINBOOL fDeleteFile) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Remove(const CLSID *pclsidCaller) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsUISupported(LPCWSTR pszTypeOfUI, void *pvExtraData, ULONG cbExtraData, IUnknown *punkObject, WINBOOL *pfSupported) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DisplayUI(HWND hwndParent, LPCWSTR pszTitle, LPCWSTR pszTypeOfUI, void *pvExtraData, ULONG cbExtraData, IUnknown *punkObject) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MatchesAttributes(LPCWSTR pszAttributes, WINBOOL *pfMatches) override { return E_NOTIMPL; }
};

struct StubEnumSpObjectTokens : IEnumSpObjectTokens {
    // E_NOTIMPL differs from the S_FALSE that a COM enumerator returns when it runs short.
    // TokenEnum in tokens.cpp overrides this with the normal contract, where S_FALSE can still
    // come with some items.
    HRESULT STDMETHODCALLTYPE Next(ULONG celt, ISpObjectToken **pelt, ULONG *pceltFetched) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reset() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumSpObjectTokens **ppEnum) override { return E_NOTIMPL; }
    // TokenEnum leaves Item, Skip and Clone at these defaults, so its clients have to walk the
    // list with Next and Reset. Access by index needs an override first.
    HRESULT STDMETHODCALLTYPE Item(ULONG Index, ISpObjectToken **ppToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCount(ULONG *pCount) override { return E_NOTIMPL; }
};

// These twelve methods match the opening ones of the category and token structs. They are repeated
// and not shared, because each struct derives straight from its SAPI interface; adding this struct
// as a second base would bring in a second ISpDataKey and make conversions to it ambiguous.
struct StubSpDataKey : ISpDataKey {
    HRESULT STDMETHODCALLTYPE SetData(LPCWSTR pszValueName, ULONG cbData, const BYTE *pData) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetData(LPCWSTR pszValueName, ULONG *pcbData, BYTE *pData) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStringValue(LPCWSTR pszValueName, LPCWSTR pszValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStringValue(LPCWSTR pszValueName, LPWSTR *ppszValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDWORD(LPCWSTR pszValueName, DWORD dwValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDWORD(LPCWSTR pszValueName, DWORD *pdwValue) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenKey(LPCWSTR pszSubKeyName, ISpDataKey **ppSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateKey(LPCWSTR pszSubKey, ISpDataKey **ppSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteKey(LPCWSTR pszSubKey) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteValue(LPCWSTR pszValueName) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumKeys(ULONG Index, LPWSTR *ppszSubKeyName) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumValues(ULONG Index, LPWSTR *ppszValueName) override { return E_NOTIMPL; }
};
