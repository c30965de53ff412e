// The online voices: a small page of our own kept open in a hidden, headless
// Edge, driven through UI Automation (its voice list, text area and speak
// button), and the network watch that opens and closes it.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include "voice/speech_output_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/uia.h"
#include <shellapi.h>
#include <shlobj.h>
#include <cwchar>
#include <new>

HANDLE g_NetworkChangeHandle = nullptr;
volatile int32_t g_InternetState = -1;
EdgeSpeechSeams g_EdgeSpeechSeams = {};

// The pattern interfaces used here, in the order of their published vtables
// (up to the last method called). Outside the unnamed namespace: there the
// compiler would know that no class of this program implements them and take
// every call through them for unreachable.
struct IUIAutomationInvokePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct IUIAutomationValuePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
};
struct IUIAutomationSelectionItemPattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsSelected(BOOL* value) = 0;
};

namespace {

constexpr IID kIidInvokePattern = {0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};
constexpr IID kIidValuePattern = {0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};
constexpr IID kIidSelectionItemPattern = {0xa8efa66a, 0x0fda, 0x421a, {0x91, 0x94, 0x38, 0x02, 0x1f, 0x35, 0x78, 0xea}};
constexpr PATTERNID kInvokePattern = 10000, kValuePattern = 10002, kSelectionItemPattern = 10010;

// The cached voice list: users take their own reference under the lock, so
// a release by another thread never frees it in their hands.
IUIAutomationElement* g_EdgeVoiceElement = nullptr;
SRWLOCK g_EdgeVoiceLock = SRWLOCK_INIT;

IUIAutomationElement* TakeVoiceElement() {
    AcquireSRWLockShared(&g_EdgeVoiceLock);
    IUIAutomationElement* element = g_EdgeVoiceElement;
    if (element) element->AddRef();
    ReleaseSRWLockShared(&g_EdgeVoiceLock);
    return element;
}

void ReplaceVoiceElement(IUIAutomationElement* element) {
    if (element) element->AddRef();
    AcquireSRWLockExclusive(&g_EdgeVoiceLock);
    IUIAutomationElement* old = g_EdgeVoiceElement;
    g_EdgeVoiceElement = element;
    ReleaseSRWLockExclusive(&g_EdgeVoiceLock);
    if (old) old->Release();
}

IUIAutomation* Automation() { return static_cast<IUIAutomation*>(g_UIAutomation); }

int InternetState() { return g_EdgeSpeechSeams.internet ? g_EdgeSpeechSeams.internet() : IsInternetConnected(); }

bool MayRestart(bool restart) { return restart && !g_QuitFlag && InternetState() == 1; }

bool EdgePath(wchar_t out[MAX_PATH]) {
    wchar_t folder[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, 0, folder))) return false;
    return swprintf(out, MAX_PATH, L"%ls\\Microsoft\\Edge\\Application\\msedge.exe", folder) > 0;
}

bool PageFiles(wchar_t page[MAX_PATH], wchar_t profile[MAX_PATH]) {
    wchar_t folder[MAX_PATH];
    if (!GetTempFolder(folder, true)) return false;
    size_t length = wcslen(folder);
    const wchar_t* slash = length && folder[length - 1] == L'\\' ? L"" : L"\\";
    return swprintf(page, MAX_PATH, L"%ls%lstq.html", folder, slash) > 0 &&
           swprintf(profile, MAX_PATH, L"%ls%lsUser Data", folder, slash) > 0;
}

bool StartsWith(BSTR text, const wchar_t* prefix) {
    size_t length = wcslen(prefix);
    return text && SysStringLen(text) >= length && wcsncmp(text, prefix, length) == 0;
}

// A document element whose Value starts with the page's address.
bool IsPageDocument(IUIAutomationElement* element, const wchar_t* address) {
    CONTROLTYPEID type = 0;
    if (!element || FAILED(element->get_CurrentControlType(&type)) || type != UIA_DocumentControlTypeId) return false;
    VARIANT value;
    VariantInit(&value);
    bool match = SUCCEEDED(element->GetCurrentPropertyValue(UIA_ValueValuePropertyId, &value)) &&
                 value.vt == VT_BSTR && StartsWith(value.bstrVal, address);
    VariantClear(&value);
    return match;
}

struct WindowSearch {
    wchar_t address[2 * MAX_PATH];
    HWND found;
};

BOOL CALLBACK FindPageProc(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<WindowSearch*>(data);
    wchar_t className[64], title[MAX_PATH];
    if (!GetClassNameW(window, className, 64) || wcscmp(className, L"Chrome_WidgetWin_1") != 0) return TRUE;
    if (IsWindowVisible(window)) return TRUE;
    GetWindowTextW(window, title, MAX_PATH);
    if (wcsncmp(title, kProductName, wcslen(kProductName)) != 0) return TRUE;
    HWND render = FindWindowExW(window, nullptr, L"Chrome_RenderWidgetHostHWND", nullptr);
    IUIAutomation* automation = Automation();
    IUIAutomationElement* element = nullptr;
    if (!render || !automation || FAILED(automation->ElementFromHandle(render, &element)) || !element) return TRUE;
    IUIAutomationTreeWalker* walker = nullptr;
    IUIAutomationElement* child = nullptr;
    if (SUCCEEDED(automation->get_RawViewWalker(&walker)) && walker) {
        walker->GetFirstChildElement(element, &child);
        walker->Release();
    }
    bool match = IsPageDocument(child, search->address) || IsPageDocument(element, search->address);
    if (child) child->Release();
    element->Release();
    if (!match) return TRUE;
    search->found = window;
    return FALSE;
}

// The element's Name, empty when it has none.
bool ElementName(IUIAutomationElement* element, wchar_t* out, size_t count) {
    out[0] = 0;
    BSTR name = nullptr;
    if (FAILED(element->get_CurrentName(&name))) return false;
    if (name) {
        wcsncpy_s(out, count, name, _TRUNCATE);
        SysFreeString(name);
    }
    return true;
}

// Calls visit for each child of the list (raw view) until it answers false;
// false when the walk could not be made.
template <typename Visit>
bool ForEachListItem(IUIAutomationElement* list, Visit visit) {
    IUIAutomation* automation = Automation();
    IUIAutomationTreeWalker* walker = nullptr;
    if (!automation || !list || FAILED(automation->get_RawViewWalker(&walker)) || !walker) return false;
    IUIAutomationElement* item = nullptr;
    HRESULT hr = walker->GetFirstChildElement(list, &item);
    while (SUCCEEDED(hr) && item) {
        bool more = visit(item);
        IUIAutomationElement* next = nullptr;
        hr = more ? walker->GetNextSiblingElement(item, &next) : S_OK;
        item->Release();
        item = next;
    }
    walker->Release();
    return SUCCEEDED(hr);
}

int ListOnce(wchar_t** names, int capacity, int nameLength, bool* ok) {
    IUIAutomationElement* list = TakeVoiceElement();
    int count = 0;
    *ok = list && ForEachListItem(list, [&](IUIAutomationElement* item) {
        wchar_t name[MAX_PATH];
        if (!ElementName(item, name, MAX_PATH) || !name[0]) return true;
        if (!names) {
            ++count;
        } else if (count < capacity) {
            wcsncpy_s(names[count], static_cast<size_t>(nameLength), name, _TRUNCATE);
            ++count;
        }
        return true;
    });
    if (list) list->Release();
    return count;
}

HRESULT SelectOnce(const wchar_t* name) {
    IUIAutomationElement* list = TakeVoiceElement();
    HRESULT result = E_FAIL;
    bool walked = list && ForEachListItem(list, [&](IUIAutomationElement* item) {
        wchar_t text[MAX_PATH];
        if (!ElementName(item, text, MAX_PATH) || wcscmp(text, name) != 0) return true;
        IUIAutomationSelectionItemPattern* pattern = nullptr;
        result = item->GetCurrentPatternAs(kSelectionItemPattern, kIidSelectionItemPattern,
                                           reinterpret_cast<void**>(&pattern));
        if (SUCCEEDED(result) && !pattern) result = E_NOINTERFACE;
        if (SUCCEEDED(result)) {
            BOOL selected = FALSE;
            if (FAILED(pattern->get_CurrentIsSelected(&selected)) || !selected) result = pattern->Select();
            pattern->Release();
        }
        return false;
    });
    if (list) list->Release();
    return walked ? result : E_FAIL;
}

// The text the page's text area gets, whole: a long element text read at a
// click is spoken to its end, as through the installed voices. Null when
// memory runs out; the caller frees it.
BSTR EdgeSpeechText(const wchar_t* text) {
    int id = text[0] && !text[1] ? PunctuationNameId(text[0]) : 0;
    wchar_t name[MAX_PATH];
    if (id && LoadUiString(static_cast<UINT>(id), name, MAX_PATH) > 0 && name[0])
        return SysAllocString(name);
    if (FindMarkupStart(text)) {
        // The plain text of markup is never longer than the markup.
        const size_t capacity = wcslen(text) + 1;
        wchar_t* plain = new (std::nothrow) wchar_t[capacity];
        BSTR spoken = plain && SUCCEEDED(GetXmlText(text, plain, capacity)) ? SysAllocString(plain) : nullptr;
        delete[] plain;
        if (spoken) return spoken;
    }
    return SysAllocString(text);
}

HRESULT SpeakOnce(const wchar_t* text) {
    IUIAutomation* automation = Automation();
    IUIAutomationElement* list = TakeVoiceElement();
    if (!automation || !list) {
        if (list) list->Release();
        return E_FAIL;
    }
    IUIAutomationTreeWalker* walker = nullptr;
    HRESULT hr = automation->get_RawViewWalker(&walker);
    IUIAutomationElement* area = nullptr;
    IUIAutomationElement* button = nullptr;
    if (SUCCEEDED(hr)) hr = walker->GetNextSiblingElement(list, &area);
    if (SUCCEEDED(hr) && !area) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        IUIAutomationValuePattern* value = nullptr;
        hr = area->GetCurrentPatternAs(kValuePattern, kIidValuePattern, reinterpret_cast<void**>(&value));
        if (SUCCEEDED(hr) && !value) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) {
            BSTR bstr = EdgeSpeechText(text);
            hr = bstr ? value->SetValue(bstr) : E_OUTOFMEMORY;
            SysFreeString(bstr);
            value->Release();
        }
    }
    if (SUCCEEDED(hr)) hr = walker->GetNextSiblingElement(area, &button);
    if (SUCCEEDED(hr) && !button) hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        IUIAutomationInvokePattern* invoke = nullptr;
        hr = button->GetCurrentPatternAs(kInvokePattern, kIidInvokePattern, reinterpret_cast<void**>(&invoke));
        if (SUCCEEDED(hr) && !invoke) hr = E_NOINTERFACE;
        if (SUCCEEDED(hr)) {
            hr = invoke->Invoke();
            invoke->Release();
        }
    }
    if (button) button->Release();
    if (area) area->Release();
    if (walker) walker->Release();
    list->Release();
    return hr;
}

bool WritePageResource(const wchar_t* page) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(158), RT_HTML);
    HGLOBAL loaded = info ? LoadResource(module, info) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    DWORD size = info ? SizeofResource(module, info) : 0;
    if (!bytes || !size) return false;
    HANDLE file = CreateFileW(page, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return ok;
}

// Starts the browser on the page; `process` gets the started process when
// the shell can name it (null otherwise), for the caller to end.
bool LaunchEdge(const wchar_t* page, const wchar_t* profile, HANDLE* process) {
    *process = nullptr;
    wchar_t edge[MAX_PATH], folder[MAX_PATH], locale[LOCALE_NAME_MAX_LENGTH] = L"";
    if (!EdgePath(edge)) return false;
    wcscpy_s(folder, edge);
    if (wchar_t* slash = wcsrchr(folder, L'\\')) *slash = 0;
    LCIDToLocaleName(MAKELCID(GetThreadUILanguage(), SORT_DEFAULT), locale, LOCALE_NAME_MAX_LENGTH, 0);
    wchar_t parameters[3 * MAX_PATH + 200];
    if (!BuildEdgeParameters(profile, page, locale, parameters, sizeof(parameters) / sizeof(parameters[0])))
        return false;
    // The page and the browser profile lie in the user's temp folder, where
    // the user's own programs may plant extensions, policies or another page:
    // an elevated instance starts the browser as the desktop user, with that
    // user's own rights, never with its own.
    if (RunsElevated()) return SUCCEEDED(ShellExecuteAsDesktopUser(edge, parameters, folder, SW_HIDE));
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"open";
    info.lpFile = edge;
    info.lpParameters = parameters;
    info.lpDirectory = folder;
    info.nShow = SW_HIDE;
    if (!ShellExecuteExW(&info)) return false;
    *process = info.hProcess;
    return true;
}

bool Windows10() { return IsWindowsVersionAtLeast(10, 0); }

// The thread starting the page, 0 when none is.
volatile LONG g_EdgeLaunchingThread = 0;
// Starts of the page that ended, and closes asked for. A thread that found
// the page missing starts it only when no start ended while it looked; a
// start that a close overtook ends the browser it started, so that no hidden
// browser is left running that nothing will ever find or close.
volatile LONG g_EdgeStarts = 0;
volatile LONG g_EdgeCloses = 0;
// How long a start waits for the page to show, in 100 ms steps: a cold start
// of the browser on a slow machine takes seconds.
constexpr int kPageShowSteps = 150;

// Removes the page file and the browser profile the page ran with.
void DeletePageFiles(bool* deleted) {
    wchar_t page[MAX_PATH], profile[MAX_PATH];
    if (!PageFiles(page, profile)) return;
    DeleteFileW(page);
    DWORD attributes = GetFileAttributesW(profile);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) && wcslen(profile) < 259) {
        wchar_t from[MAX_PATH + 1] = {};
        wcscpy_s(from, profile);   // the shell wants a double-null-terminated list
        SHFILEOPSTRUCTW operation = {};
        operation.wFunc = FO_DELETE;
        operation.pFrom = from;
        operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
        if (SHFileOperationW(&operation) == 0 && deleted) *deleted = true;
    }
}

// The page of this start never showed, or a close overtook the start. A page
// that showed is asked to close, as a close asks (one that ignores or hangs
// on it is left as it is); a browser whose page never showed is ended, since
// nothing would ever find it.
void EndStartedBrowser(HANDLE process, HWND shown) {
    if (shown) {
        DWORD_PTR answer = 0;
        if (IsWindow(shown)) SendMessageTimeoutW(shown, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 500, &answer);
    } else if (process && WaitForSingleObject(process, 2000) == WAIT_TIMEOUT) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 2000);
    }
    DeletePageFiles(nullptr);
}

// Writes the page, starts the browser and waits for the page to show up.
void LaunchAndWait() {
    const LONG closes = g_EdgeCloses;
    wchar_t page[MAX_PATH], profile[MAX_PATH];
    HANDLE process = nullptr;
    if (!PageFiles(page, profile) || !WritePageResource(page) || !FileExists(page) ||
        !LaunchEdge(page, profile, &process))
        return;
    HWND shown = nullptr;
    for (int i = 0; i < kPageShowSteps && !g_QuitFlag && g_EdgeCloses == closes; ++i) {
        PumpingWait(100);
        shown = FindEdgeSpeechWindow();
        if (!shown) continue;
        LONG extended = GetWindowLongW(shown, GWL_EXSTYLE);
        if (!(extended & WS_EX_NOACTIVATE)) SetWindowLongW(shown, GWL_EXSTYLE, extended | WS_EX_NOACTIVATE);
        SpeakViaEdge(L" ", true);
        PumpingWait(1000);
        break;
    }
    if (!shown || g_EdgeCloses != closes) {
        ReplaceVoiceElement(nullptr);
        EndStartedBrowser(process, shown);
    }
    if (process) CloseHandle(process);
}

}  // namespace

bool BuildEdgeParameters(const wchar_t* profile, const wchar_t* page, const wchar_t* locale, wchar_t* out,
                         size_t count) {
    if (!out || !count) return false;
    int written = _snwprintf_s(out, count, _TRUNCATE,
                           L"--force-renderer-accessibility --inprivate --headless=new --user-data-dir=\"%ls\" "
                           L"\"file:///%ls?lang=%ls\"",
                           profile, page, locale);
    if (written < 0) {
        out[0] = 0;
        return false;
    }
    for (wchar_t* c = out; *c; ++c)
        if (*c == L'\\') *c = L'/';
    return true;
}

bool BuildEdgePageAddress(const wchar_t* page, wchar_t* out, size_t count) {
    static const wchar_t kScheme[] = L"file:///";
    if (!out || count <= wcslen(kScheme)) return false;
    wcscpy_s(out, count, kScheme);
    size_t length = wcslen(kScheme);
    for (const wchar_t* c = page; *c; ++c) {
        const wchar_t* piece = *c == L'\\' ? L"/" : *c == L' ' ? L"%20" : nullptr;
        wchar_t one[2] = {*c, 0};
        if (!piece) piece = one;
        size_t add = wcslen(piece);
        if (length + add >= count) {
            out[0] = 0;
            return false;
        }
        wcscpy_s(out + length, count - length, piece);
        length += add;
    }
    return true;
}

bool IsEdgeInstalled() {
    wchar_t edge[MAX_PATH];
    return EdgePath(edge) && FileExists(edge);
}

HWND FindEdgeSpeechWindow() {
    if (g_EdgeSpeechSeams.findWindow) return g_EdgeSpeechSeams.findWindow();
    wchar_t page[MAX_PATH], profile[MAX_PATH];
    WindowSearch search = {};
    if (!PageFiles(page, profile) || !BuildEdgePageAddress(page, search.address, 2 * MAX_PATH)) return nullptr;
    EnumWindows(FindPageProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

IUIAutomationElement* FindEdgeVoiceElement(IUIAutomation* automation, IUIAutomationTreeWalker* walker,
                                           IUIAutomationElement* root) {
    if (!automation || !root) return nullptr;
    bool ownWalker = !walker;
    if (ownWalker && (FAILED(automation->get_RawViewWalker(&walker)) || !walker)) return nullptr;
    IUIAutomationElement* found = nullptr;
    IUIAutomationElement* item = nullptr;
    walker->GetFirstChildElement(root, &item);
    while (item && !found) {
        CONTROLTYPEID type = 0;
        if (SUCCEEDED(item->get_CurrentControlType(&type)) && type == UIA_ListControlTypeId) {
            BSTR id = nullptr;
            if (SUCCEEDED(item->get_CurrentAutomationId(&id)) && (!id || !id[0] || wcscmp(id, L"voice") == 0)) {
                found = item;
                item->AddRef();
            }
            if (id) SysFreeString(id);
        }
        if (!found) found = FindEdgeVoiceElement(automation, walker, item);
        IUIAutomationElement* next = nullptr;
        if (!found) walker->GetNextSiblingElement(item, &next);
        item->Release();
        item = next;
    }
    if (item) item->Release();
    if (ownWalker) walker->Release();
    return found;
}

HRESULT StartEdgeSpeechPage(bool launch) {
    ReplaceVoiceElement(nullptr);
    const LONG starts = g_EdgeStarts;
    HWND window = FindEdgeSpeechWindow();
    if (!window) {
        if (!launch) return E_FAIL;
        // Several threads may find the page missing at once (a speaker, the
        // Sound page, the network watch): one starts it, the others wait for
        // that start instead of opening browsers of their own.
        LONG self = static_cast<LONG>(GetCurrentThreadId());
        LONG owner = InterlockedCompareExchange(&g_EdgeLaunchingThread, self, 0);
        if (owner == 0) {
            // A start that ended while this thread looked has its page up
            // (or failed just now): look again rather than start another.
            if (g_EdgeStarts == starts) {
                LaunchAndWait();
                InterlockedIncrement(&g_EdgeStarts);
            }
            InterlockedExchange(&g_EdgeLaunchingThread, 0);
        } else if (owner != self) {
            for (int i = 0; i < kPageShowSteps + 60 && g_EdgeLaunchingThread && !g_QuitFlag; ++i) PumpingWait(100);
        }
        return StartEdgeSpeechPage(false);
    }
    IUIAutomation* automation = Automation();
    IUIAutomationElement* root = nullptr;
    HWND render = FindWindowExW(window, nullptr, L"Chrome_RenderWidgetHostHWND", nullptr);
    if (!automation || FAILED(automation->ElementFromHandle(render ? render : window, &root)) || !root) return E_FAIL;
    IUIAutomationElement* list = nullptr;
    for (int i = 0; i < 10 && !list; ++i) {
        if (i) {
            if (g_QuitFlag) break;
            PumpingWait(100);
        }
        list = FindEdgeVoiceElement(automation, nullptr, root);
    }
    root->Release();
    if (!list) return E_FAIL;
    ReplaceVoiceElement(list);
    list->Release();
    return S_OK;
}

bool CloseEdgeSpeechPage() {
    InterlockedIncrement(&g_EdgeCloses);
    bool closed = false;
    // A page that ignores WM_CLOSE or hangs must not hold this thread (the
    // supervisor's, the network's or the UI's): a few rounds, each bounded.
    for (int round = 0; round < 5; ++round) {
        HWND window = FindEdgeSpeechWindow();
        if (!window) break;
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 500, &answer);
        closed = true;
        if (!IsWindow(window)) continue;
        for (int wait = 0; wait < 5 && IsWindow(window); ++wait) Sleep(20);
    }
    ReplaceVoiceElement(nullptr);
    DeletePageFiles(&closed);
    return closed;
}

int ListEdgeVoices(wchar_t** names, int capacity, int nameLength, bool restart) {
    if (names && (capacity <= 0 || nameLength <= 0)) return 0;
    bool ok = false;
    int count = ListOnce(names, capacity, nameLength, &ok);
    if (!ok && MayRestart(restart) && SUCCEEDED(StartEdgeSpeechPage(true))) count = ListOnce(names, capacity, nameLength, &ok);
    return count;
}

HRESULT SelectEdgeVoice(const wchar_t* name, bool restart) {
    if (!name || !name[0]) return E_FAIL;
    HRESULT hr = SelectOnce(name);
    if (FAILED(hr) && MayRestart(restart) && SUCCEEDED(StartEdgeSpeechPage(true))) hr = SelectOnce(name);
    return hr;
}

HRESULT SpeakViaEdge(const wchar_t* text, bool restart) {
    if (!text || !text[0]) return E_FAIL;
    HRESULT hr = SpeakOnce(text);
    if (FAILED(hr) && MayRestart(restart)) {
        StartEdgeSpeechPage(true);
        if (g_EdgeVoice[0]) {
            if (SUCCEEDED(SelectEdgeVoice(g_EdgeVoice, false))) hr = SpeakOnce(text);
        } else {
            hr = SpeakOnce(text);
        }
    }
    return hr;
}

void WINAPI OnNetworkInterfaceChange(void*, void*, int notificationType) {
    constexpr int kInitialNotification = 3;   // MibInitialNotification
    if (notificationType != kInitialNotification)
        for (int i = 0; i < 10 && !g_QuitFlag; ++i) Sleep(100);
    // The notification comes on a thread of the system's pool: the network
    // list and UI Automation need COM on it.
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int previous = g_InternetState;
    int state = InternetState();
    g_InternetState = state;
    if (g_ClickVoice && g_EdgeVoice[0] && Windows10()) {
        if (state == 1 && previous != 1) {
            wchar_t voice[MAX_PATH];
            wcscpy_s(voice, g_EdgeVoice);
            SelectEdgeVoice(voice, true);
        } else if (state != 1 && previous == 1) {
            CloseEdgeSpeechPage();
        }
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

DWORD StopNetworkChangeWatch() {
    DWORD result = NO_ERROR;
    if (g_NetworkChangeHandle) {
        result = CancelMibChangeNotify2(g_NetworkChangeHandle);
        if (result == NO_ERROR) g_NetworkChangeHandle = nullptr;
    }
    if (g_ClickVoice && g_EdgeVoice[0] && Windows10()) CloseEdgeSpeechPage();
    return result;
}
