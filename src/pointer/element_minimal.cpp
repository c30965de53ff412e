// Minimal form of the element look-up under the point, enough for the watcher
// to run: the UI Automation object, the loop's cache request and walkers, the
// element at the point (or of the window under it), its kind, its rectangle
// and its runtime id. The Java, JavaFX and Chromium paths come with the full
// look-up.
#include "pointer/watcher_internal.h"
#include "frame/process.h"
#include "frame/ui.h"
#include <cwchar>

namespace {

// Finds the UI Automation element at a screen point and turns it into plain values: a control
// type, texts, a clamped rectangle and a runtime id. SetUpWatcherAutomation comes first: it
// creates the shared object in g_UIAutomation when needed and pairs it with the cache request that
// FindElementUnderPoint hands to its queries. The cached readers then take their values from what
// that request fetched. A found element belongs to its ElementUnderPoint record until ClearElement
// releases it.
IUIAutomation* Automation() { return static_cast<IUIAutomation*>(g_UIAutomation); }

// The fallback also covers a value of another variant type, which UI Automation can return for an
// unsupported property; lVal would then hold no number.
int ReadCachedInt(IUIAutomationElement* element, PROPERTYID id, int fallback) {
    VARIANT value;
    VariantInit(&value);
    int result = fallback;
    if (SUCCEEDED(element->GetCachedPropertyValue(id, &value)) && value.vt == VT_I4) result = value.lVal;
    VariantClear(&value);
    return result;
}

// The text is empty on failure and otherwise ends within the 260 characters: _TRUNCATE keeps at
// most 259 and the terminator, where a longer name would otherwise be an invalid-parameter error.
void ReadCachedText(IUIAutomationElement* element, PROPERTYID id, wchar_t out[260]) {
    out[0] = 0;
    VARIANT value;
    VariantInit(&value);
    if (SUCCEEDED(element->GetCachedPropertyValue(id, &value)) && value.vt == VT_BSTR && value.bstrVal)
        wcsncpy_s(out, 260, value.bstrVal, _TRUNCATE);
    VariantClear(&value);
}

// Over a window's frame the element of the handle is the whole window: the
// non-client hit test tells which part of the frame lies under the point.
int RefineWindowKind(HWND window, POINT point) {
    DWORD_PTR answer = 0;
    // Waits at most 100 ms, and less for a window the system already regards as hung, so a stuck
    // program cannot stall the caller. MAKELPARAM keeps the low 16 bits of each coordinate: x =
    // -5, left of the primary monitor, travels as 0xFFFB and is read back as a signed value.
    if (!SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y), SMTO_ABORTIFHUNG, 100, &answer))
        return UIA_WindowControlTypeId;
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

// A property read with GetCachedPropertyValue has to be listed here. Without its entry the read
// fails, and the caller sees only the fallback or an empty text.
const PROPERTYID kCachedProperties[] = {
    UIA_AutomationIdPropertyId, UIA_ControlTypePropertyId,
    UIA_NamePropertyId, UIA_RuntimeIdPropertyId,
    UIA_ScrollVerticallyScrollablePropertyId, UIA_ScrollVerticalScrollPercentPropertyId,
    UIA_ScrollHorizontallyScrollablePropertyId, UIA_ScrollHorizontalScrollPercentPropertyId,
    UIA_LegacyIAccessibleRolePropertyId, UIA_ClassNamePropertyId,
    UIA_IsEnabledPropertyId, UIA_ProcessIdPropertyId,
};

// The last failure shown to the user; S_OK stands for none.
HRESULT g_ReportedResult = S_OK;

// The number of monitors, read again at most once a second: the system may
// answer it slowly (Wine asks the display server each time), and a pass runs
// every millisecond.
int MonitorCount() {
    static int count = 1;
    static ULONGLONG readAt = 0;
    ULONGLONG now = GetTickCount64();
    // Read at tick 5000, the count is reused up to 5999 and asked for again at 6000.
    if (readAt == 0 || now - readAt >= 1000 || now < readAt) {
        count = GetSystemMetrics(SM_CMONITORS);
        // Zero means "never read", so a tick count of 0 is stored as 1.
        readAt = now ? now : 1;
    }
    return count;
}

DWORD WINAPI ShowUnavailableBox(void* argument) {
    // The code travels in the pointer value itself, so no memory has to outlive the caller or be
    // freed here.
    DWORD code = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(argument));
    ShowErrorMessageWithDetail(code, " (UI Automation: clicking by dwell and the other click triggers are off.)");
    return 0;
}

}  // namespace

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
    // The global is emptied before the release, so a later CreateUiAutomation makes a new object.
    // A WatcherAutomation that took its own reference keeps the old one alive.
    IUnknown* automation = g_UIAutomation;
    g_UIAutomation = nullptr;
    automation->Release();
    return S_OK;
}

// Builds the set in a local and copies it out only on success; after a failure *out is all null
// and holds nothing to release. A missing walker or raw view condition does not count as failure.
HRESULT SetUpWatcherAutomation(WatcherAutomation* out) {
    *out = {};
    HRESULT result = CreateUiAutomation();
    if (FAILED(result)) return result;
    WatcherAutomation uia = {};
    uia.automation = Automation();
    // This reference belongs to the record and is given back by ReleaseWatcherAutomation,
    // independently of the one in g_UIAutomation.
    uia.automation->AddRef();
    result = uia.automation->CreateCacheRequest(&uia.cacheRequest);
    if (SUCCEEDED(result) && uia.cacheRequest) {
        // Full mode keeps the returned elements connected to their provider, which the live calls
        // get_CurrentBoundingRectangle and GetRuntimeId need; cached data alone would not serve
        // them.
        uia.cacheRequest->put_AutomationElementMode(AutomationElementMode_Full);
        uia.cacheRequest->put_TreeScope(TreeScope_Element);
        for (PROPERTYID id : kCachedProperties) uia.cacheRequest->AddProperty(id);
        if (SUCCEEDED(uia.automation->get_RawViewCondition(&uia.rawViewCondition)) && uia.rawViewCondition)
            uia.cacheRequest->put_TreeFilter(uia.rawViewCondition);
    } else {
        // A success code without a request object becomes E_FAIL, or the caller would take the
        // empty record for a working one.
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

// Releases in reverse order of creation and skips null parts, so it also serves a half-built
// record. Clearing the record afterwards makes a second call do nothing.
void ReleaseWatcherAutomation(WatcherAutomation* uia) {
    IUnknown* parts[] = {uia->scrollBarWalker, uia->scrollBarCondition, uia->rawViewWalker,
                         uia->rawViewCondition, uia->cacheRequest, uia->automation};
    for (IUnknown* part : parts)
        if (part) part->Release();
    *uia = {};
}

// The record must have been initialised before its first use, because a non-null element pointer
// is released here.
void ClearElement(ElementUnderPoint* element) {
    if (element->element) element->element->Release();
    element->element = nullptr;
    element->fromHandle = false;
    element->kind = 0;
    element->processId = 0;
    element->className[0] = 0;
    element->name[0] = 0;
}

// Asks for the element at the point first and falls back to the window's own element. On success
// the reference passes to *out; on failure *out stays cleared. The name is left empty for
// ReadElementName to fill.
HRESULT FindElementUnderPoint(const WatcherAutomation& uia, POINT point, HWND window, DWORD processId,
                              ElementUnderPoint* out) {
    ClearElement(out);
    IUIAutomationElement* element = nullptr;
    HRESULT result = uia.automation->ElementFromPointBuildCache(point, uia.cacheRequest, &element);
    // An element of another process than the expected one is dropped, and the window handle
    // decides instead. An unreadable process id counts as 0.
    if (SUCCEEDED(result) && element && ReadCachedInt(element, UIA_ProcessIdPropertyId, 0) !=
                                            static_cast<int>(processId)) {
        element->Release();
        element = nullptr;
    }
    bool fromHandle = false;
    if (!element && window) {
        result = uia.automation->ElementFromHandleBuildCache(window, uia.cacheRequest, &element);
        fromHandle = element != nullptr;
    }
    // The result can still be a success here: a dropped element with no window to fall back on
    // leaves S_OK, which must not reach the caller without an element.
    if (!element) return FAILED(result) ? result : E_FAIL;
    out->element = element;
    out->fromHandle = fromHandle;
    out->processId = processId;
    out->kind = ReadCachedInt(element, UIA_ControlTypePropertyId, 0);
    // Only an element taken from the handle is refined, since it stands for the whole window
    // whichever part lies under the point.
    if (out->kind == UIA_WindowControlTypeId && fromHandle) out->kind = RefineWindowKind(window, point);
    ReadCachedText(element, UIA_ClassNamePropertyId, out->className);
    if (!out->className[0] && window) RealGetWindowClassW(window, out->className, 260);
    return S_OK;
}

void ReadElementName(ElementUnderPoint* element) {
    element->name[0] = 0;
    if (element->element) ReadCachedText(element->element, UIA_NamePropertyId, element->name);
}

bool ReadElementRect(const ElementUnderPoint& element, HWND window, HWND root, RECT* out) {
    // These bounds serve a single monitor and also remain when GetMonitorInfoW fails; with several
    // monitors, the one nearest the root window replaces them.
    RECT monitor = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
    if (MonitorCount() > 1) {
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetMonitorInfoW(MonitorFromWindow(root ? root : window, MONITOR_DEFAULTTONEAREST), &info))
            monitor = info.rcMonitor;
    }
    RECT rect = {};
    // Only a rectangle with neither width nor height is refused; one with no width but a height of
    // 20 is still used. Otherwise the window's rectangle takes its place.
    bool have = element.element && SUCCEEDED(element.element->get_CurrentBoundingRectangle(&rect)) &&
                !(rect.left == rect.right && rect.top == rect.bottom);
    if (!have && !(window && GetWindowRect(window, &rect))) return false;
    // On a monitor from 0 to 1920, edges of -8 and 1928 become 0 and 1920. A rectangle wholly to
    // the right ends as 1920 and 1920: no width, yet the method still returns true.
    auto clamp = [](LONG value, LONG low, LONG high) { return value < low ? low : (value > high ? high : value); };
    out->left = clamp(rect.left, monitor.left, monitor.right);
    out->right = clamp(rect.right, monitor.left, monitor.right);
    out->top = clamp(rect.top, monitor.top, monitor.bottom);
    out->bottom = clamp(rect.bottom, monitor.top, monitor.bottom);
    return true;
}

// The caller owns the returned array and frees it with SafeArrayDestroy; null means no id could be
// read. The cached id is copied because VariantClear destroys the original, and the live call is
// made only when that gives nothing.
SAFEARRAY* ReadRuntimeId(IUIAutomationElement* element) {
    if (!element) return nullptr;
    VARIANT value;
    VariantInit(&value);
    SAFEARRAY* copy = nullptr;
    if (SUCCEEDED(element->GetCachedPropertyValue(UIA_RuntimeIdPropertyId, &value)) &&
        value.vt == (VT_ARRAY | VT_I4) && value.parray)
        SafeArrayCopy(value.parray, &copy);
    VariantClear(&value);
    if (!copy) element->GetRuntimeId(&copy);
    return copy;
}

// The same failure in a row shows one box; a different code, or a call of ClearUiAutomationReport
// in between, allows another.
void ReportUiAutomationUnavailable(HRESULT result) {
    if (result == g_ReportedResult) return;
    g_ReportedResult = result;
    // The box must not hold up the watcher's thread, which start-up joins at
    // exit: it gets a thread of its own that nobody waits for.
    HANDLE thread = CreateThread(nullptr, 0, ShowUnavailableBox,
                                 reinterpret_cast<void*>(static_cast<UINT_PTR>(static_cast<DWORD>(result))), 0, nullptr);
    // Closing the handle does not end the thread; it only gives up this reference to it.
    if (thread) CloseHandle(thread);
}

void ClearUiAutomationReport() { g_ReportedResult = S_OK; }
