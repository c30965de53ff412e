// The element under the point: the UI Automation object, the loop's cache
// request and walkers, the element at the point (or of the window under it),
// its kind, its rectangle and its runtime id; Java windows through the Java
// Access Bridge module's shared block, JavaFX windows on scaled monitors, and
// the wake-up of Chromium's accessibility tree through MSAA.
#include "pointer/watcher_internal.h"
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <oleacc.h>
#include <shlwapi.h>
#include <cwchar>

// Turns a screen point into a UI Automation element with its kind, class, name, rectangle and
// runtime id. SetUpWatcherAutomation must succeed first, because the lookups use its cache
// request. FindElementUnderPoint then fills an ElementUnderPoint, and ReadElementRect works from
// the class name found there; for Java and JavaFX windows it may also correct the kind or swap the
// element itself. The record owns one reference to its element until ClearElement gives it back.
// The UI Automation object, the Java block and the last Chromium window woken are kept in globals
// between passes.
RECT g_TargetElementRect = {0, 0, 0, 0};

namespace {

// Lends the global pointer without adding a reference; whoever keeps it adds one, as
// SetUpWatcherAutomation does.
IUIAutomation* Automation() { return static_cast<IUIAutomation*>(g_UIAutomation); }

}  // namespace

// Works only for properties listed in kCachedProperties, since the cache holds nothing else. A
// failed read or a value that is not a 32-bit integer gives the fallback.
int ReadCachedInt(IUIAutomationElement* element, PROPERTYID id, int fallback) {
    if (!element) return fallback;
    VARIANT value;
    VariantInit(&value);
    int result = fallback;
    if (SUCCEEDED(element->GetCachedPropertyValue(id, &value)) && value.vt == VT_I4) result = value.lVal;
    VariantClear(&value);
    return result;
}


// Text longer than 259 characters is cut. An empty property and a failed read look the same to the
// caller: false, with out empty.
bool ReadCachedText(IUIAutomationElement* element, PROPERTYID id, wchar_t out[260]) {
    out[0] = 0;
    if (!element) return false;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(element->GetCachedPropertyValue(id, &value)) && value.vt == VT_BSTR && value.bstrVal)
        wcsncpy_s(out, 260, value.bstrVal, _TRUNCATE);
    VariantClear(&value);
    return out[0] != 0;
}

namespace {

// Over a window's frame the element of the handle is the whole window: the
// non-client hit test tells which part of the frame lies under the point.
int RefineWindowKind(HWND window, POINT point) {
    // The timeout and SMTO_ABORTIFHUNG keep a hung window from stalling the caller: after 100 ms
    // at most the answer is simply "window".
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y), SMTO_ABORTIFHUNG, 100, &answer))
        return UIA_WindowControlTypeId;
    // Hit-test codes can be negative, such as HTTRANSPARENT, hence the signed cast. Those, the
    // client area and the sizing borders fall to the default.
    switch (static_cast<LRESULT>(answer)) {
    case HTCAPTION: return UIA_TitleBarControlTypeId;
    case HTSYSMENU: return UIA_MenuItemControlTypeId;
    case HTMENU: return UIA_MenuBarControlTypeId;
    case HTHSCROLL:
    case HTVSCROLL: return UIA_ScrollBarControlTypeId;
    case HTMINBUTTON:
    case HTMAXBUTTON:
    case HTCLOSE:
    case HTHELP: return UIA_ButtonControlTypeId;
    default: return UIA_WindowControlTypeId;
    }
}

// A property must stand here before ReadCachedInt or ReadCachedText can see it. Each one adds to
// what a lookup fetches, so rarely needed values are read live instead, as IsMapPage does.
const PROPERTYID kCachedProperties[] = {
    UIA_AutomationIdPropertyId, UIA_ControlTypePropertyId,
    UIA_NamePropertyId, UIA_RuntimeIdPropertyId,
    UIA_ScrollVerticallyScrollablePropertyId, UIA_ScrollVerticalScrollPercentPropertyId,
    UIA_ScrollHorizontallyScrollablePropertyId, UIA_ScrollHorizontalScrollPercentPropertyId,
    UIA_LegacyIAccessibleRolePropertyId, UIA_ClassNamePropertyId,
    UIA_IsEnabledPropertyId, UIA_ProcessIdPropertyId,
};

// The failure last shown to the user, or S_OK when none has been.
HRESULT g_ReportedResult = S_OK;

// The number of monitors, read again at most once a second: the system may
// answer it slowly (Wine asks the display server each time), and a pass runs
// every millisecond.
int MonitorCount() {
    static int count = 1;
    static ULONGLONG readAt = 0;
    ULONGLONG now = GetTickCount64();
    if (readAt == 0 || now - readAt >= 1000 || now < readAt) {
        count = GetSystemMetrics(SM_CMONITORS);
        // Zero is kept to mean "not read yet", so a tick of 0 is stored as 1.
        readAt = now ? now : 1;
    }
    return count;
}

DWORD WINAPI ShowUnavailableBox(void* argument) {
    DWORD code = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(argument));
    // The watcher may find UI Automation missing while the UI thread is still
    // making the bar: the box would be made beside it (see process.h).
    StartupStep("UI Automation box waits");
    if (!WaitForUiStartupWindows()) return 0;
    ShowErrorMessageWithDetail(code, " (UI Automation: clicking by dwell and the other click triggers are off.)");
    return 0;
}

}  // namespace

// Calling it again is harmless: an existing object is kept. COM must already be initialized on the
// calling thread.
HRESULT CreateUiAutomation() {
    if (g_UIAutomation) return S_OK;
    void* automation = nullptr;
    HRESULT result = CoCreateInstance(CLSID_TqCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_TqIUIAutomation,
                                      &automation);
    if (FAILED(result)) return result;
    g_UIAutomation = static_cast<IUIAutomation*>(automation);
    return S_OK;
}

HRESULT ReleaseUiAutomation() {
    if (!g_UIAutomation) return S_OK;
    IUnknown* automation = g_UIAutomation;
    // The global is emptied before the release, so it does not point at an object that may be
    // gone. A watcher that holds its own reference can go on using the object.
    g_UIAutomation = nullptr;
    automation->Release();
    return S_OK;
}

// The result is all or nothing for the automation object and the cache request; out stays empty on
// failure. The raw view condition and the walkers are optional, so users must test those for null.
HRESULT SetUpWatcherAutomation(WatcherAutomation* out) {
    *out = {};
    HRESULT result = CreateUiAutomation();
    if (FAILED(result)) return result;
    WatcherAutomation uia = {};
    uia.automation = Automation();
    uia.automation->AddRef();
    result = uia.automation->CreateCacheRequest(&uia.cacheRequest);
    if (SUCCEEDED(result) && uia.cacheRequest) {
        // Full mode keeps the element connected to its provider. Without it the later live calls,
        // such as get_CurrentBoundingRectangle and GetRuntimeId, would fail on cached elements.
        uia.cacheRequest->put_AutomationElementMode(AutomationElementMode_Full);
        // Caches the element alone, not its children, which keeps each lookup small.
        uia.cacheRequest->put_TreeScope(TreeScope_Element);
        for (PROPERTYID id : kCachedProperties) uia.cacheRequest->AddProperty(id);
        if (SUCCEEDED(uia.automation->get_RawViewCondition(&uia.rawViewCondition)) && uia.rawViewCondition)
            uia.cacheRequest->put_TreeFilter(uia.rawViewCondition);
    } else {
        // A success code without an object must not pass for a finished set-up.
        if (SUCCEEDED(result)) result = E_FAIL;
        ReleaseWatcherAutomation(&uia);
        return result;
    }
    // The walkers serve scrolling and the reading aloud; the loop runs
    // without them.
    uia.automation->get_RawViewWalker(&uia.rawViewWalker);
    VARIANT scrollBar;
    VariantInit(&scrollBar);
    scrollBar.vt = VT_I4;
    scrollBar.lVal = UIA_ScrollBarControlTypeId;
    if (SUCCEEDED(uia.automation->CreatePropertyCondition(UIA_ControlTypePropertyId, scrollBar,
                                                          &uia.scrollBarCondition)) &&
        uia.scrollBarCondition)
        uia.automation->CreateTreeWalker(uia.scrollBarCondition, &uia.scrollBarWalker);
    *out = uia;
    return S_OK;
}

void ReleaseWatcherAutomation(WatcherAutomation* uia) {
    // Null parts are skipped, so a half-built set can be handed in, as the failure path of
    // SetUpWatcherAutomation does. Emptying the record afterwards makes a second call harmless.
    IUnknown* parts[] = {uia->scrollBarWalker, uia->scrollBarCondition, uia->rawViewWalker,
                         uia->rawViewCondition, uia->cacheRequest, uia->automation};
    for (IUnknown* part : parts)
        if (part) part->Release();
    *uia = {};
}

// The record must be initialized before its first use, because a non-null element is released. The
// java flag is not touched here; ReadElementRect sets it anew.
void ClearElement(ElementUnderPoint* element) {
    if (element->element) element->element->Release();
    element->element = nullptr;
    element->fromHandle = false;
    element->kind = 0;
    element->processId = 0;
    element->className[0] = 0;
    element->name[0] = 0;
    element->javaFx = false;
}

namespace {

// A card game of Windows 10 answers the hit test with elements of a window
// it draws over; its own handle gives the right one.
bool SkipsHitTest(HWND window, HWND root, DWORD processId) {
    if (!window || processId == GetCurrentProcessId()) return false;
    if (CurrentWindowsGeneration() != WINDOWS_10) return false;
    if (!root) root = GetAncestor(window, GA_ROOT);
    // A pass runs every millisecond: the root's answer is kept for a second.
    static HWND checkedRoot = nullptr;
    static bool answer = false;
    static ULONGLONG checkedAt = 0;
    ULONGLONG now = GetTickCount64();
    if (root == checkedRoot && now >= checkedAt && now - checkedAt < 1000) return answer;
    wchar_t title[64] = L"";
    GetWindowTextW(root, title, 64);
    // The title must match exactly, and a topmost window is not taken for the game.
    answer = wcscmp(title, L"Solitaire & Casual Games") == 0 && !(GetWindowLongW(root, GWL_EXSTYLE) & WS_EX_TOPMOST);
    checkedRoot = root;
    checkedAt = now;
    return answer;
}

// An elevated foreground window refuses the hit test to a process without
// UI access: the window behind it comes forward so that the user is not
// stuck on it.
void LeaveElevatedForeground(HWND root) {
    HWND foreground = GetForegroundWindow();
    // The program's own main window may be in front; the window just below it then counts as the
    // foreground one.
    if (foreground == g_MainWindow) foreground = GetWindow(foreground, GW_HWNDNEXT);
    // Nothing moves unless the refusing window really is in front, so merely pointing at an
    // elevated window in the background does not reorder anything.
    if (!foreground || foreground != root) return;
    HWND behind = GetWindow(root, GW_HWNDNEXT);
    while (behind && (behind == g_MainWindow || !IsWindowVisible(behind))) behind = GetWindow(behind, GW_HWNDNEXT);
    if (behind) SetForegroundWindow(behind);
}

}  // namespace

// Tries the hit test first and falls back to the element of the window handle. On success out owns
// the element; on failure it is left cleared. The name is not filled in here, so ReadElementName
// must follow where it is needed.
HRESULT FindElementUnderPoint(const WatcherAutomation& uia, POINT point, HWND window, DWORD processId,
                              ElementUnderPoint* out, HWND root) {
    ClearElement(out);
    IUIAutomationElement* element = nullptr;
    HRESULT result = E_FAIL;
    if (!SkipsHitTest(window, root, processId)) {
        result = uia.automation->ElementFromPointBuildCache(point, uia.cacheRequest, &element);
        // An element of another process does not belong to the window the caller found, for
        // instance when something lies over it. It is dropped and the handle is tried instead.
        if (SUCCEEDED(result) && element &&
            ReadCachedInt(element, UIA_ProcessIdPropertyId, 0) != static_cast<int>(processId)) {
            element->Release();
            element = nullptr;
        }
        if (!element && result == E_ACCESSDENIED && !HasUiAccess()) LeaveElevatedForeground(root ? root : GetAncestor(window, GA_ROOT));
    }
    bool fromHandle = false;
    if (!element && window) {
        result = uia.automation->ElementFromHandleBuildCache(window, uia.cacheRequest, &element);
        fromHandle = element != nullptr;
    }
    // The result may still be a success from a hit test whose element was dropped, so that case is
    // turned into E_FAIL.
    if (!element) return FAILED(result) ? result : E_FAIL;
    out->element = element;
    out->fromHandle = fromHandle;
    out->processId = processId;
    out->kind = ReadCachedInt(element, UIA_ControlTypePropertyId, 0);
    // Only an element taken from the handle stands for the whole window; one from the hit test
    // already is the part under the point.
    if (out->kind == UIA_WindowControlTypeId && fromHandle) out->kind = RefineWindowKind(window, point);
    ReadCachedText(element, UIA_ClassNamePropertyId, out->className);
    if (!out->className[0] && window) RealGetWindowClassW(window, out->className, 260);
    // Compares just the first 30 characters, the length of this text, so class names with a suffix
    // match too.
    out->javaFx = wcsncmp(out->className, L"GlassWndClass-GlassWindowClass", 30) == 0;
    return S_OK;
}

void ReadElementName(ElementUnderPoint* element) {
    // Emptied here as well because the read is skipped when there is no element, and an old name
    // must not remain.
    element->name[0] = 0;
    if (element->element) ReadCachedText(element->element, UIA_NamePropertyId, element->name);
}

namespace {

// Mapping and view are set together by StartJabHelper and cleared together by CloseJabMap, so
// testing one of them is enough.
HANDLE g_JabMapping = nullptr;
const JabSharedBlock* g_JabView = nullptr;
HWND g_WokenChromiumRoot = nullptr;

LONG ClampValue(LONG value, LONG low, LONG high) { return value < low ? low : (value > high ? high : value); }

// A rectangle wholly outside the area collapses onto its border: left 2000 and right 2100 in an
// area ending at 1920 both become 1920.
void ClampRect(RECT* rect, const RECT& area) {
    rect->left = ClampValue(rect->left, area.left, area.right);
    rect->right = ClampValue(rect->right, area.left, area.right);
    rect->top = ClampValue(rect->top, area.top, area.bottom);
    rect->bottom = ClampValue(rect->bottom, area.top, area.bottom);
}

RECT PrimaryScreen() {
    return RECT{g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
}

// The Chromium renderer builds its accessibility tree only once a client
// asks for it through MSAA.
bool WakeChromiumAccessibility(HWND window, HWND root) {
    IAccessible* accessible = nullptr;
    // The object itself is not used: asking for it is the signal, so it is released at once.
    if (SUCCEEDED(AccessibleObjectFromWindow(root, 1, IID_IAccessible, reinterpret_cast<void**>(&accessible))) &&
        accessible)
        accessible->Release();
    accessible = nullptr;
    HRESULT result = AccessibleObjectFromWindow(root, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                                reinterpret_cast<void**>(&accessible));
    if (SUCCEEDED(result) && accessible) {
        result = WalkAccessibleChildren(accessible, 0);
        accessible->Release();
    }
    DWORD_PTR answer = 0;
    // Sends the same request to the render window itself, waiting 200 ms at most. The reply is
    // ignored; only the client object and its walk decide the return value.
    SendMessageTimeoutW(window, WM_GETOBJECT, 0, 1, SMTO_ABORTIFHUNG, 200, &answer);
    return SUCCEEDED(result);
}

}  // namespace

// Asks each child for its name and throws the answer away, because the asking is what makes the
// application fill its tree. From depth 0 it goes four levels deep.
HRESULT WalkAccessibleChildren(IAccessible* accessible, int depth) {
    long count = 0;
    HRESULT result = accessible->get_accChildCount(&count);
    if (FAILED(result) || count < 1) return result;
    // Must match the size of the array below. The array lies on the stack, 24000 bytes a level in
    // a 64-bit process, so the depth limit also bounds the stack used.
    if (count > 1000) count = 1000;
    VARIANT children[1000];
    long obtained = 0;
    result = AccessibleChildren(accessible, 0, count, children, &obtained);
    for (long i = 0; i < obtained; ++i) {
        if (children[i].vt == VT_DISPATCH && children[i].pdispVal) {
            IAccessible* child = nullptr;
            if (SUCCEEDED(children[i].pdispVal->QueryInterface(IID_IAccessible, reinterpret_cast<void**>(&child))) &&
                child) {
                VARIANT self;
                VariantInit(&self);
                self.vt = VT_I4;
                self.lVal = CHILDID_SELF;
                BSTR name = nullptr;
                result = child->get_accName(self, &name);
                if (name) SysFreeString(name);
                if (depth < 3) result = WalkAccessibleChildren(child, depth + 1);
                child->Release();
            }
        }
        // Runs for children of every type, because AccessibleChildren hands over what each VARIANT
        // holds. The child pointer above had a reference of its own.
        VariantClear(&children[i]);
    }
    return result;
}

// Corrects for windows that report logical coordinates on a scaled monitor. Without inOut it only
// scales the rectangle passed in; with it, it looks the element up again at the logical point and
// replaces the old one. E_FAIL mostly means that no correction applies, and the caller then reads
// the rectangle in the usual way.
HRESULT ElementFromPointWalk(HWND window, HWND root, POINT pt, RECT* rect, IUIAutomation* automation,
                             IUIAutomationCacheRequest* cacheRequest, IUIAutomationElement** inOut) {
    if (!rect || !automation || !g_GetScaleFactorForMonitor) return E_FAIL;
    int scale = 0;
    if (FAILED(g_GetScaleFactorForMonitor(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &scale)) ||
        scale <= 100)
        return E_FAIL;
    IUIAutomationElement* rootElement = nullptr;
    HRESULT result = automation->ElementFromHandleBuildCache(root, cacheRequest, &rootElement);
    if (FAILED(result) || !rootElement) return FAILED(result) ? result : E_FAIL;
    VARIANT pane;
    VariantInit(&pane);
    pane.vt = VT_I4;
    pane.lVal = UIA_PaneControlTypeId;
    IUIAutomationCondition* condition = nullptr;
    IUIAutomationElement* paneElement = nullptr;
    result = automation->CreatePropertyCondition(UIA_ControlTypePropertyId, pane, &condition);
    if (SUCCEEDED(result) && condition)
        result = rootElement->FindFirstBuildCache(TreeScope_Children, condition, cacheRequest, &paneElement);
    rootElement->Release();
    if (condition) condition->Release();
    if (!paneElement) return result;
    // The two sizes tell which units the pane uses. At 150 percent a window 1500 pixels wide
    // allows 1000 + 15 = 1015: a pane of 1000 is logical, one of 1500 is already physical.
    RECT paneRect = {}, windowRect = {};
    result = paneElement->get_CurrentBoundingRectangle(&paneRect);
    paneElement->Release();
    if (FAILED(result) || !GetWindowRect(window, &windowRect)) return E_FAIL;
    // A pane that already reports physical pixels needs no correction.
    if (!((windowRect.right - windowRect.left) * 100 / scale + scale / 10 >= paneRect.right - paneRect.left &&
          (windowRect.bottom - windowRect.top) * 100 / scale + scale / 10 >= paneRect.bottom - paneRect.top))
        return E_FAIL;
    // Rounds outwards so that the rectangle does not lose a pixel: at 150 percent a left of 101
    // becomes 151 and a right of 101 becomes 152. The 64-bit product cannot overflow.
    auto scaleRect = [scale](RECT* r) {
        r->left = static_cast<LONG>((static_cast<long long>(r->left) * scale) / 100);
        r->top = static_cast<LONG>((static_cast<long long>(r->top) * scale) / 100);
        r->right = static_cast<LONG>((static_cast<long long>(r->right) * scale + 99) / 100);
        r->bottom = static_cast<LONG>((static_cast<long long>(r->bottom) * scale + 99) / 100);
    };
    if (!inOut) {
        scaleRect(rect);
        return S_OK;
    }
    POINT logical = {pt.x * 100 / scale, pt.y * 100 / scale};
    // The logical point is a different place on the screen, at 150 percent (300, 150) becomes
    // (200, 100). If another window lies there, the lookup would return that window's element.
    if (GetAncestor(WindowFromPoint(logical), GA_ROOT) != root) return E_FAIL;
    IUIAutomationElement* element = nullptr;
    result = automation->ElementFromPointBuildCache(logical, cacheRequest, &element);
    if (FAILED(result) || !element) return FAILED(result) ? result : E_FAIL;
    RECT bounds = {};
    result = element->get_CurrentBoundingRectangle(&bounds);
    if (FAILED(result)) {
        element->Release();
        return result;
    }
    // The outputs change only from here on, when nothing can fail any more, so an earlier failure
    // leaves the caller's element and rectangle as they were.
    scaleRect(&bounds);
    *rect = bounds;
    if (*inOut) (*inOut)->Release();
    *inOut = element;
    return S_OK;
}

const wchar_t* g_JabHelperFileName = L"tqjab.exe";

bool StartJabHelper(const wchar_t* javaHome) {
    // One start per mapping. If the launch below fails the block stays mapped, so QueryJabInfoAt
    // does not try to launch the module again on each pass until CloseJabMap is called.
    if (g_JabMapping) return false;
    // The module runs as the desktop user without this process's elevation
    // and writes the block: it must be able to open it for writing.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    MakeSharedObjectSecurity(SECTION_ALL_ACCESS, SECTION_QUERY | SECTION_MAP_READ | SECTION_MAP_WRITE, &descriptor);
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, descriptor ? &attributes : nullptr, PAGE_READWRITE, 0,
                                       sizeof(JabSharedBlock), L"Tavimo JAB Map");
    if (descriptor) LocalFree(descriptor);
    if (!mapping) return false;
    // This process maps the block for reading only; PAGE_READWRITE above is there for the module's
    // writing.
    auto* view = static_cast<const JabSharedBlock*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(JabSharedBlock)));
    if (!view) {
        CloseHandle(mapping);
        return false;
    }
    g_JabMapping = mapping;
    g_JabView = view;
    wchar_t module[MAX_PATH] = L"";
    wchar_t folder[MAX_PATH] = L"";
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so it is not used; the bare file name and
    // the current directory serve instead.
    wchar_t* slash = length && length < MAX_PATH ? wcsrchr(module, L'\\') : nullptr;
    if (slash) {
        slash[1] = 0;
        wcsncpy_s(folder, module, _TRUNCATE);
        wcsncat_s(module, MAX_PATH, g_JabHelperFileName, _TRUNCATE);
    } else {
        wcsncpy_s(module, g_JabHelperFileName, _TRUNCATE);
        GetCurrentDirectoryW(MAX_PATH, folder);
    }
    wchar_t argument[MAX_PATH + 2] = L"";
    wcsncpy_s(argument, MAX_PATH, javaHome ? javaHome : L"", _TRUNCATE);
    size_t n = wcslen(argument);
    // A backslash right before the closing quote would escape it on the command line, so it is
    // dropped before quoting. The two extra characters of the buffer are room for the quotes.
    if (n && argument[n - 1] == L'\\') argument[n - 1] = 0;
    PathQuoteSpacesW(argument);
    if (RunsElevated()) return ShellExecuteAsDesktopUser(module, argument, folder) >= 0;
    // ShellExecuteW reports success with a value above 32.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", module, argument, folder, SW_SHOWNORMAL)) > 32;
}

void CloseJabMap() {
    if (g_JabView) UnmapViewOfFile(g_JabView);
    if (g_JabMapping) CloseHandle(g_JabMapping);
    g_JabView = nullptr;
    g_JabMapping = nullptr;
}

// Later code works on this copy, so the module's next write does not change values halfway through
// a pass. The view is read-only, so the zero can only go into the copy.
void CopyJabBlock(const JabSharedBlock* source, JabSharedBlock* out) {
    memcpy(out, source, sizeof(JabSharedBlock));
    // The module may have filled the whole name without a terminating zero.
    out->name[1023] = 0;
}

// The answer says whether the point lies in the reported rectangle, right and bottom edges
// excluded. Once the block is mapped, out is filled even when the answer is false, and
// ReadElementRect uses its controlType in that case too.
bool QueryJabInfoAt(HWND window, POINT pt, JabSharedBlock* out) {
    if (!g_JabView) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        // The limited right is enough to read the image path and is granted in more cases than
        // full query access.
        HANDLE process = pid ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr;
        if (!process) return false;
        wchar_t path[MAX_PATH] = L"";
        DWORD size = MAX_PATH;
        BOOL read = QueryFullProcessImageNameW(process, 0, path, &size);
        CloseHandle(process);
        if (!read) return false;
        // The image is <java home>\bin\javaw.exe: drop the file and "bin".
        for (int i = 0; i < 2; ++i) {
            wchar_t* slash = wcsrchr(path, L'\\');
            if (!slash) return false;
            *slash = 0;
        }
        // The result is not needed: the view shows whether a block exists. Two cuts turn
        // C:\Java\bin\javaw.exe into C:\Java.
        StartJabHelper(path);
        if (!g_JabView) return false;
    }
    CopyJabBlock(g_JabView, out);
    return pt.x >= out->left && pt.x < out->right && pt.y >= out->top && pt.y < out->bottom;
}

// Limits the rectangle to the monitor first and to the window second. If the window's rectangle
// cannot be read, the monitor limit alone stands.
void ClampRectToWindowMonitor(HWND window, RECT* rect) {
    RECT area = PrimaryScreen();
    if (MonitorCount() > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info) && !IsRectEmpty(&info.rcMonitor))
            area = info.rcMonitor;
    }
    ClampRect(rect, area);
    RECT windowRect;
    if (!GetWindowRect(window, &windowRect)) return;
    if (rect->left < windowRect.left) rect->left = windowRect.left;
    if (rect->top < windowRect.top) rect->top = windowRect.top;
    if (rect->right > windowRect.right) rect->right = windowRect.right;
    if (rect->bottom > windowRect.bottom) rect->bottom = windowRect.bottom;
}

bool IsMapAddress(const wchar_t* address) {
    if (!address) return false;
    const wchar_t* host = nullptr;
    if (_wcsnicmp(address, L"http://", 7) == 0)
        host = address + 7;
    else if (_wcsnicmp(address, L"https://", 8) == 0)
        host = address + 8;
    else
        return false;
    if (_wcsnicmp(host, L"map.", 4) == 0 || _wcsnicmp(host, L"maps.", 5) == 0) return true;
    const wchar_t* path = wcschr(host, L'/');
    if (!path) return false;
    for (const wchar_t* word : {L"/maps", L"/map"}) {
        size_t n = wcslen(word);
        if (wcsncmp(path, word, n) != 0) continue;
        wchar_t next = path[n];
        // The word must end here: the end of the text, a slash or a question mark will do, while a
        // letter or digit will not. So "/maps/x" and "/map?x" match, but "/mapping" and "/maps2"
        // do not.
        if (next < L'A' && !(next >= L'0' && next <= L'9')) return true;
    }
    return false;
}

// Climbs from the element to the nearest document and judges by that document's address alone. At
// most 64 elements are looked at, which bounds the climb in a very deep tree.
bool IsMapPage(IUIAutomationTreeWalker* walker, IUIAutomationCacheRequest* cacheRequest, IUIAutomationElement* element) {
    if (!walker || !element) return false;
    // The loop releases each element it leaves, so the caller's own gets an extra reference first.
    element->AddRef();
    IUIAutomationElement* current = element;
    bool map = false;
    for (int depth = 0; current && depth < 64; ++depth) {
        if (ReadCachedInt(current, UIA_ControlTypePropertyId, 0) == UIA_DocumentControlTypeId) {
            VARIANT value;
            VariantInit(&value);
            if (SUCCEEDED(current->GetCurrentPropertyValue(UIA_ValueValuePropertyId, &value)) && value.vt == VT_BSTR)
                map = IsMapAddress(value.bstrVal);
            VariantClear(&value);
            break;
        }
        IUIAutomationElement* parent = nullptr;
        if (FAILED(walker->GetParentElementBuildCache(current, cacheRequest, &parent))) parent = nullptr;
        current->Release();
        current = parent;
    }
    // Still set when a document was found or the depth limit was reached; otherwise the loop has
    // released everything.
    if (current) current->Release();
    return map;
}

// Needs the class name and javaFx flag from FindElementUnderPoint. It tries the source that fits
// the class, then the element's live rectangle, then the window's, and returns false only when the
// last fails too.
bool ReadElementRect(ElementUnderPoint& element, const WatcherAutomation& uia, POINT point, HWND window, HWND root,
                     RECT* out) {
    RECT monitor = PrimaryScreen();
    if (MonitorCount() > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromWindow(root ? root : window, MONITOR_DEFAULTTONEAREST), &info))
            monitor = info.rcMonitor;
    }
    RECT rect = {};
    bool have = false;
    const wchar_t* c = element.className;
    element.java = false;
    if (wcscmp(c, L"SunAwtFrame") == 0 || wcscmp(c, L"SunAwtDialog") == 0) {
        have = QueryJabInfoAt(window, point, &element.jab);
        element.java = true;
        // Taken even when the point lies outside the reported rectangle; zero means the module has
        // named no kind, and the earlier one stays.
        if (element.jab.controlType) element.kind = element.jab.controlType;
        if (have) rect = RECT{element.jab.left, element.jab.top, element.jab.right, element.jab.bottom};
    } else if (element.javaFx) {
        // The old element is released only after the new one exists, so a changed pointer reliably
        // shows a replacement.
        IUIAutomationElement* before = element.element;
        have = SUCCEEDED(ElementFromPointWalk(window, root, point, &rect, uia.automation, uia.cacheRequest,
                                              &element.element));
        // The element at the logical point replaced the pane: the dwell time,
        // the target rules and read-aloud go by its own kind and class.
        if (have && element.element && element.element != before) {
            element.kind = ReadCachedInt(element.element, UIA_ControlTypePropertyId, 0);
            element.className[0] = 0;
            ReadCachedText(element.element, UIA_ClassNamePropertyId, element.className);
            if (!element.className[0] && window) RealGetWindowClassW(window, element.className, 260);
        }
    } else if (wcscmp(c, L"Chrome_RenderWidgetHostHWND") == 0 && root != g_WokenChromiumRoot) {
        // Noted before the attempt, so a failed wake-up is not repeated on each pass while the
        // point stays in the same window.
        g_WokenChromiumRoot = root;
        if (WakeChromiumAccessibility(window, root)) have = window && GetWindowRect(window, &rect);
    }
    if (!have && element.element) {
        int role = ReadCachedInt(element.element, UIA_LegacyIAccessibleRolePropertyId, 0);
        HWND parent = role == 38 ? GetParent(window) : nullptr;
        if (parent)
            have = GetWindowRect(parent, &rect) != FALSE;
        else if (role == 21)
            have = GetWindowRect(window, &rect) != FALSE;
        else
            have = SUCCEEDED(element.element->get_CurrentBoundingRectangle(&rect));
    }
    if (!have || (rect.left == rect.right && rect.top == rect.bottom)) {
        // An empty rectangle would give nothing to aim at, so the whole window takes its place.
        // One that is flat in only one direction is kept.
        if (!(window && GetWindowRect(window, &rect))) return false;
    }
    ClampRect(&rect, monitor);
    *out = rect;
    return true;
}

// The caller owns the array and must destroy it. Null means that neither the cache nor the live
// call gave an id.
SAFEARRAY* ReadRuntimeId(IUIAutomationElement* element) {
    if (!element) return nullptr;
    VARIANT value;
    VariantInit(&value);
    SAFEARRAY* copy = nullptr;
    // The array the cache hands out is the caller's to free: it is kept as it
    // is rather than copied, once a millisecond.
    if (SUCCEEDED(element->GetCachedPropertyValue(UIA_RuntimeIdPropertyId, &value)) &&
        value.vt == (VT_ARRAY | VT_I4) && value.parray) {
        copy = value.parray;
        // Marking the VARIANT empty keeps VariantClear from freeing the array that is handed on.
        value.vt = VT_EMPTY;
        value.parray = nullptr;
    }
    VariantClear(&value);
    if (!copy) element->GetRuntimeId(&copy);
    return copy;
}

void ReportUiAutomationUnavailable(HRESULT result) {
    // The same failure repeated on later attempts shows one box only; a different code shows
    // another.
    if (result == g_ReportedResult) return;
    g_ReportedResult = result;
    // The box must not hold up the watcher's thread, which start-up joins at
    // exit: it gets a thread of its own that nobody waits for.
    HANDLE thread = CreateThread(nullptr, 0, ShowUnavailableBox,
                                 reinterpret_cast<void*>(static_cast<UINT_PTR>(static_cast<DWORD>(result))), 0, nullptr);
    // Closing the handle does not stop the thread; it only gives up this side's hold on it.
    if (thread) CloseHandle(thread);
}

// After this the same failure code is shown again if it returns.
void ClearUiAutomationReport() { g_ReportedResult = S_OK; }
