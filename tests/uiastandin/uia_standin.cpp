// A stand-in for the CUIAutomation in-process server, for test prefixes of a
// system that has none. It answers the calls the pointer engine makes from
// plain Win32: the window under the point is the element, its class gives the
// control type (and the ClassName), its text the name (and the AutomationId),
// its window rectangle the bounds, {42, hwnd} the runtime id, and its scroll
// bars the scroll values. Never shipped.
// For stand-in pages of other programs (a browser's document, its list and
// items) two classes of our own name the kinds Win32 has no class for:
// "TqUiaDocument" (a document whose Value is its text) and "TqUiaListItem" (a
// list item whose index is its control id). Buttons are invoked, edits and
// documents take a value, list items are selected through the list box they
// belong to, with plain window messages.
#include "pointer/uia.h"
#include "../tools/call_counter.h"
#include <cwchar>
#include <new>

namespace {

// Live objects built on ComObject, raised and lowered by ObjectCounter. DllCanUnloadNow reads it,
// so an element or condition that a client fails to release keeps the DLL loaded.
LONG g_ObjectCount = 0;
// Net number of LockServer(TRUE) calls. It is kept apart from the object count because a client
// may hold the server with no object of it alive.
LONG g_LockCount = 0;
// Runs on from the loading of the DLL and is never set back, across all walkers, so a test
// compares the values before and after its own step.
LONG g_FirstChildLookups = 0;   // tree walkers' first-child lookups, for a test to count tries
// Called on the looking thread before each first-child lookup looks, with its
// number in g_FirstChildLookups: a test makes a window come in the middle of a
// wait on the thread that owns its parent, so that the wait's thread, which
// pumps no messages, is never asked to answer another thread.
void(__cdecl* volatile g_BeforeFirstChildLookup)(void* context, LONG lookup) = nullptr;
// Handed unchanged to the callback above. It is written before the callback when one is set,
// because a lookup reads the callback first and this second.
void* volatile g_BeforeFirstChildLookupContext = nullptr;

// The first element-from-point call appends a line to the file that
// TAVIMO_UIA_LOG names: the pointer engine's loop makes that call on every
// pass, so a test learns the loop runs.
LONG g_PointLookupLogged = 0;
void LogFirstPointLookup() {
    // The plain read spares later calls the interlocked exchange, and the exchange lets just one
    // thread go on when several arrive together. The flag is set before the path is looked up, so
    // a first call that finds no variable or cannot open the file is not made up for later.
    if (g_PointLookupLogged || InterlockedExchange(&g_PointLookupLogged, 1)) return;
    wchar_t path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TAVIMO_UIA_LOG", path, MAX_PATH);
    // Zero means the variable is missing or empty. When the buffer is too small the call returns
    // the size it needs instead of the length, so a result of MAX_PATH or more means that path
    // holds no usable text.
    if (!length || length >= MAX_PATH) return;
    // With append access alone each write lands at the end of the file, so lines from several
    // processes follow one another. The share flags let a test have the file open at the same
    // time, and OPEN_ALWAYS creates it when it is not there.
    HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const char line[] = "element_from_point\r\n";
    DWORD written = 0;
    // The terminating null stays out of the file: the array has 21 bytes, and 20 of them, the text
    // with its line end, are written.
    WriteFile(file, line, sizeof(line) - 1, &written, nullptr);
    CloseHandle(file);
}

// Each call of the methods the pointer engine uses is counted for its thread
// when a benchmark asks for the program's calls (see call_counter.h).
void CountUiaCall() {
    // Opened at the first counted call and remembered for the life of the process, also when the
    // answer is null. Without a block each later call costs just the test below.
    static CallCountBlock* const block = OpenCallCountBlock();
    if (!block) return;
    static thread_local CallCountThread* row = nullptr;
    // The row is looked up once per thread and then kept in the thread's own storage. A null
    // answer is not final: the next call on this thread asks again.
    if (!row) row = CallCountRow(block, GetCurrentThreadId());
    // The add is not interlocked. It counts right as long as no other thread writes this cell,
    // which is why the row is chosen by the id of the calling thread.
    if (row) row->counts[CALL_UIA] = row->counts[CALL_UIA] + 1;
}

// Counts every live object so that DllCanUnloadNow answers truthfully.
struct ObjectCounter {
    // Runs as part of building each ComObject, since that class holds one of these as a member.
    // The derived classes need no code of their own to be counted.
    ObjectCounter() { InterlockedIncrement(&g_ObjectCount); }
    ~ObjectCounter() { InterlockedDecrement(&g_ObjectCount); }
};

// Stands in place of the body after a method's parameter list, so its uses need no semicolon.
// Because it includes the override keyword, a signature that differs from the interface fails to
// compile instead of adding a new virtual method. Output arguments are left untouched.
#define TQ_NOTIMPL(...) override { return E_NOTIMPL; }

// Reference counting and QueryInterface for an object with one interface besides IUnknown. The
// derived class names that interface through InterfaceId. An object starts with one reference,
// which belongs to whoever created it, and deletes itself when the last one is released.
template <typename Interface>
class ComObject : public Interface {
public:
    // Release deletes through this base class, so the destructor must be virtual for the derived
    // ones to run and give back the conditions they hold.
    virtual ~ComObject() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, InterfaceId())) {
            *out = static_cast<Interface*>(this);
            // The pointer handed out carries its own reference, which the caller releases apart
            // from the one it may already have.
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result of the decrement is kept in a local because the member is gone after the
        // delete, and because another thread may change the count between two reads.
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    virtual REFIID InterfaceId() const = 0;

private:
    // Starts at one, so a new object can go straight to the caller without AddRef, as NewElement
    // does. Starting at zero would make the first QueryInterface and Release pair destroy the
    // object.
    LONG references_ = 1;
    ObjectCounter counter_;
};

// Gives the UI Automation control type for a window from its class name and, for buttons, its
// style. Conditions, property reads and the choice of patterns all go through here, so a class
// added to the table changes all three together.
int ControlTypeOfWindow(HWND window) {
    // Stays empty if the window is gone. A class name too long for the buffer is cut, and then
    // equals none of the names below, which are all shorter.
    wchar_t className[64] = L"";
    GetClassNameW(window, className, 64);
    LONG style = GetWindowLongW(window, GWL_STYLE);
    if (!_wcsicmp(className, L"Button")) {
        // The button kind is a number in the low four bits, not a set of flags, so it must be
        // masked out and compared whole. A style of 0x50010003 gives 3, BS_AUTOCHECKBOX, and so a
        // check box. Kinds not listed, such as default push buttons, count as plain buttons.
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return UIA_CheckBoxControlTypeId;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return UIA_RadioButtonControlTypeId;
        case BS_GROUPBOX: return UIA_GroupControlTypeId;
        default: return UIA_ButtonControlTypeId;
        }
    }
    static const struct {
        const wchar_t* name;
        int type;
    } kTypes[] = {
        {L"Edit", UIA_EditControlTypeId},         {L"RichEdit20W", UIA_EditControlTypeId},
        {L"ListBox", UIA_ListControlTypeId},      {L"SysListView32", UIA_ListControlTypeId},
        {L"ComboBox", UIA_ComboBoxControlTypeId}, {L"Static", UIA_TextControlTypeId},
        {L"ScrollBar", UIA_ScrollBarControlTypeId}, {L"msctls_trackbar32", UIA_SliderControlTypeId},
        {L"SysTabControl32", UIA_TabControlTypeId}, {L"SysTreeView32", UIA_TreeControlTypeId},
        {L"#32768", UIA_MenuControlTypeId},       {L"msctls_progress32", UIA_ProgressBarControlTypeId},
        {L"tooltips_class32", UIA_ToolTipControlTypeId},
        {L"TqUiaDocument", UIA_DocumentControlTypeId}, {L"TqUiaListItem", UIA_ListItemControlTypeId},
    };
    // The whole class name must match, in any letter case. The entries do not overlap, so their
    // order does not matter.
    for (const auto& entry : kTypes)
        if (!_wcsicmp(className, entry.name)) return entry.type;
    // A class not in the table is told apart by its place in the window tree: the desktop and
    // windows without WS_CHILD are windows, other children are panes.
    if (window == GetDesktopWindow() || !(style & WS_CHILD)) return UIA_WindowControlTypeId;
    return UIA_PaneControlTypeId;
}

// Scroll values as the scroll pattern reports them: -1 when not scrollable.
void ReadScroll(HWND window, int bar, bool* scrollable, double* percent) {
    *scrollable = false;
    *percent = -1.0;
    LONG style = GetWindowLongW(window, GWL_STYLE);
    // A window without the style for this bar keeps the answer set above, false and -1, and gets
    // no message.
    if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) return;
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(window, bar, &info)) {
        // Another process's scroll bar is out of reach here; a list box
        // tells its position through its own messages.
        wchar_t className[16] = L"";
        GetClassNameW(window, className, 16);
        // The fallback works for the vertical bar of a plain list box only. For other classes the
        // window counts as not scrollable, even though it has the bar's style.
        if (bar != SB_VERT || lstrcmpiW(className, L"ListBox") != 0) return;
        DWORD_PTR count = 0, top = 0, itemHeight = 0;
        RECT client = {};
        // Each of the three requests may wait one second, so a slow list box can hold the caller
        // for about three. The height is tested for zero because it divides the client height
        // further down.
        if (!SendMessageTimeoutW(window, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 1000, &count) ||
            !SendMessageTimeoutW(window, LB_GETTOPINDEX, 0, 0, SMTO_ABORTIFHUNG, 1000, &top) ||
            !SendMessageTimeoutW(window, LB_GETITEMHEIGHT, 0, 0, SMTO_ABORTIFHUNG, 1000, &itemHeight) ||
            !itemHeight || !GetClientRect(window, &client))
            return;
        info.nMin = 0;
        info.nMax = static_cast<int>(count) - 1;
        // Counts whole rows only: a client height of 100 with rows of 16 gives a page of 6.
        info.nPage = static_cast<UINT>(client.bottom / static_cast<int>(itemHeight));
        info.nPos = static_cast<int>(top);
    }
    // The number of steps the position can move, which is not the number of items, as the last
    // page needs no further scrolling. With 50 items and 6 in view it is 49 - 6 + 1 - 0 = 44, so a
    // top item of 22 gives 50 percent and one of 44 gives 100.
    int range = info.nMax - static_cast<int>(info.nPage) + 1 - info.nMin;
    // Nothing to scroll: all items fit, or the list is empty. An empty list has nMax -1, so the
    // range is minus the page size and the answer stays false and -1.
    if (range <= 0) return;
    *scrollable = true;
    *percent = (info.nPos - info.nMin) * 100.0 / range;
}

// Returns at most 519 characters of the window's text, cut beyond that. A window without text
// gives an empty string, and null means only that the allocation failed. The caller owns the
// string and frees it with SysFreeString.
BSTR WindowTextBstr(HWND window) {
    wchar_t text[520] = L"";
    GetWindowTextW(window, text, 520);
    return SysAllocString(text);
}

// A test of one property against a number or a text. Which of the two counts depends on the
// property: the control type compares the number, the AutomationId and the class name compare the
// text.
class Condition : public ComObject<IUIAutomationCondition> {
public:
    // property 0: every element matches (the true and raw-view conditions).
    Condition(PROPERTYID property, int value, const wchar_t* text = nullptr) : property_(property), value_(value) {
        // Keeps the first 255 characters. Matches reads the window's text into a buffer of the
        // same size, so a longer text is compared by its first 255 characters on both sides.
        if (text) wcsncpy_s(text_, text, _TRUNCATE);
    }
    // A window's AutomationId is its text here, its ClassName its class.
    bool Matches(HWND window) const {
        if (property_ == 0) return true;
        // Works out the type afresh for the given window, so one condition can serve any number of
        // windows and walkers.
        if (property_ == UIA_ControlTypePropertyId) return ControlTypeOfWindow(window) == value_;
        wchar_t have[256] = L"";
        if (property_ == UIA_AutomationIdPropertyId) GetWindowTextW(window, have, 256);
        else if (property_ == UIA_ClassNamePropertyId) GetClassNameW(window, have, 256);
        else return false;
        // A condition without text matches no window, not even one whose own text is empty. The
        // comparison heeds letter case, unlike the class lookup for control types.
        return text_[0] && wcscmp(have, text_) == 0;
    }

protected:
    REFIID InterfaceId() const override { return IID_TqIUIAutomationCondition; }

private:
    PROPERTYID property_;
    int value_;
    wchar_t text_[256] = L"";
};

// No condition means that every window matches, which the view walkers rely on. The cast is
// unchecked: the condition must be one that this server's own Automation object created.
bool MatchesCondition(IUIAutomationCondition* condition, HWND window) {
    return !condition || static_cast<Condition*>(condition)->Matches(window);
}

// Remembers the scope, filter and mode and gives them back, but does not act on them. What counts
// for an element is whether a request is passed at all: NewElement then has it store a fixed set
// of properties.
class CacheRequest : public ComObject<IUIAutomationCacheRequest> {
public:
    ~CacheRequest() override {
        if (filter_) filter_->Release();
    }
    // Accepted and not recorded, as FillCache stores the same properties for any request. Success
    // is returned so that a client's setup goes through.
    HRESULT STDMETHODCALLTYPE AddProperty(PROPERTYID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddPattern(PATTERNID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IUIAutomationCacheRequest**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_TreeScope(TreeScope* scope) override {
        if (!scope) return E_POINTER;
        *scope = scope_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreeScope(TreeScope scope) override {
        scope_ = scope;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TreeFilter(IUIAutomationCondition** filter) override {
        if (!filter) return E_POINTER;
        *filter = filter_;
        // The caller gets its own reference to the filter. With no filter set it receives null and
        // S_OK.
        if (filter_) filter_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_TreeFilter(IUIAutomationCondition* filter) override {
        // The new filter is referenced before the old one is released, because both may be the
        // same object. With a single reference left it goes from 1 to 2 and back to 1, where the
        // other order would delete it first and then store a dead pointer.
        if (filter) filter->AddRef();
        if (filter_) filter_->Release();
        filter_ = filter;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_AutomationElementMode(AutomationElementMode* mode) override {
        if (!mode) return E_POINTER;
        *mode = mode_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AutomationElementMode(AutomationElementMode mode) override {
        mode_ = mode;
        return S_OK;
    }

protected:
    REFIID InterfaceId() const override { return IID_TqIUIAutomationCacheRequest; }

private:
    TreeScope scope_ = TreeScope_Element;
    IUIAutomationCondition* filter_ = nullptr;
    AutomationElementMode mode_ = AutomationElementMode_Full;
};

// The control patterns answered here, in the order of their published vtables.
struct IUIAutomationInvokePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
// Clients reach these methods by their position in the table, not by name. The order and the
// signatures must therefore stay as they are, also for methods nobody here calls.
struct IUIAutomationValuePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(BSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsReadOnly(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedValue(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsReadOnly(BOOL* value) = 0;
};
struct IUIAutomationSelectionItemPattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsSelected(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentSelectionContainer(IUIAutomationElement** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedIsSelected(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CachedSelectionContainer(IUIAutomationElement** value) = 0;
};
// InterfaceId of the pattern classes returns these, and a client must ask GetCurrentPatternAs for
// the same id, or it gets E_NOINTERFACE in spite of the right pattern number.
constexpr IID kIidInvokePattern = {0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};
constexpr IID kIidValuePattern = {0xa94cd8b1, 0x0844, 0x4cd6, {0x9d, 0x2d, 0x64, 0x05, 0x37, 0xab, 0x39, 0xe9}};
constexpr IID kIidSelectionItemPattern = {0xa8efa66a, 0x0fda, 0x421a, {0x91, 0x94, 0x38, 0x02, 0x1f, 0x35, 0x78, 0xea}};
constexpr PATTERNID kInvokePatternId = 10000, kValuePatternId = 10002, kSelectionItemPatternId = 10010;
// Another program's window may hang: no message here waits longer than this.
constexpr UINT kMessageTimeout = 2000;

// Invoke on a push button: the click notice its parent gets. It does not wait
// for what the click does, as a click through the real server does not; but
// it keeps its place among the caller's other requests to that window (a text
// set or an item selected next), as a browser carries out a client's requests
// in order. A posted notice would be overtaken by a text sent after it, and
// the page would speak the next text in place of this one. So the notice goes
// with the sent messages, without waiting.
class InvokePattern : public ComObject<IUIAutomationInvokePattern> {
public:
    explicit InvokePattern(HWND window) : window_(window) {}
    HRESULT STDMETHODCALLTYPE Invoke() override {
        // The notice goes to the parent because that is where a real button reports a click.
        // Without a parent there is nobody to tell, and the result is the same as for a disabled
        // button.
        HWND parent = GetParent(window_);
        if (!parent || !IsWindowEnabled(window_)) return kNotEnabled;
        // SendNotifyMessage returns at once for a window of another thread, but calls the window
        // procedure directly when the window belongs to the calling thread. The low word of wParam
        // is the control id and the high word the notice code: BN_CLICKED is 0, so control 7 gives
        // wParam 7.
        return SendNotifyMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window_), BN_CLICKED),
                                  reinterpret_cast<LPARAM>(window_))
                   ? S_OK
                   : HRESULT_FROM_WIN32(GetLastError());
    }
    static constexpr HRESULT kNotEnabled = static_cast<HRESULT>(0x80040200);   // UIA_E_ELEMENTNOTENABLED

protected:
    REFIID InterfaceId() const override { return kIidInvokePattern; }

private:
    HWND window_;
};

// Value of an edit or a document: its window text.
class ValuePattern : public ComObject<IUIAutomationValuePattern> {
public:
    explicit ValuePattern(HWND window) : window_(window) {}
    HRESULT STDMETHODCALLTYPE SetValue(BSTR value) override {
        // Holds what the window answered to WM_SETTEXT, which is separate from whether the message
        // was delivered at all. The two are reported as different errors below.
        DWORD_PTR answer = 0;
        // A null value is sent as an empty text and so clears the field. The system copies the
        // text of WM_SETTEXT into the other process, so the pointer is good there too. On a
        // timeout the last error may be zero, which would turn into a success code, hence the
        // replacement by ERROR_TIMEOUT.
        if (!SendMessageTimeoutW(window_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value ? value : L""),
                                 SMTO_ABORTIFHUNG, kMessageTimeout, &answer))
            return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_TIMEOUT);
        // The message arrived, but the window answered zero, that is, it did not take the text.
        return answer ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) override {
        if (!value) return E_POINTER;
        *value = WindowTextBstr(window_);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentIsReadOnly(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = (GetWindowLongW(window_, GWL_STYLE) & ES_READONLY) != 0;
        return S_OK;
    }
    // The pattern stores nothing but the window handle, so the cached getters read the window as
    // it is now, also when the element was made with a cache request.
    HRESULT STDMETHODCALLTYPE get_CachedValue(BSTR* value) override { return get_CurrentValue(value); }
    HRESULT STDMETHODCALLTYPE get_CachedIsReadOnly(BOOL* value) override { return get_CurrentIsReadOnly(value); }

protected:
    REFIID InterfaceId() const override { return kIidValuePattern; }

private:
    HWND window_;
};

// A "TqUiaListItem" is selected when its list box's current selection is its
// index (its control id); selecting it tells the list box's parent as a user's
// choice would.
class SelectionItemPattern : public ComObject<IUIAutomationSelectionItemPattern> {
public:
    explicit SelectionItemPattern(HWND window) : window_(window) {}
    // Setting the selection with LB_SETCURSEL does not make a list box send LBN_SELCHANGE by
    // itself. The notice is therefore sent separately, and only after the list box has accepted
    // the index, so that the owner finds the new selection when it asks.
    HRESULT STDMETHODCALLTYPE Select() override {
        HWND list = GetParent(window_);
        DWORD_PTR answer = 0;
        int index = GetDlgCtrlID(window_);
        if (!list || !SendMessageTimeoutW(list, LB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_ABORTIFHUNG,
                                          kMessageTimeout, &answer))
            return E_FAIL;
        // The answer arrives in an unsigned variable, so it is turned back into a signed one
        // before the comparison with LB_ERR, which is -1. An index past the end of the list ends
        // here, and the owner gets no notice.
        if (static_cast<LRESULT>(answer) == LB_ERR) return E_FAIL;
        // In order with the caller's next requests, as the click above.
        if (HWND owner = GetParent(list))
            SendNotifyMessageW(owner, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                               reinterpret_cast<LPARAM>(list));
        // The selection stands by now, so a list without a parent, or a notice that could not be
        // sent, does not change the result.
        return S_OK;
    }
    // LB_SETCURSEL selects a single item, so adding an item here replaces the one selected before.
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return Select(); }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentIsSelected(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = FALSE;
        // With nothing selected the list box answers LB_ERR. Cut to an int that is still -1, which
        // equals no index from 0 up, so the item reads as not selected.
        DWORD_PTR current = 0;
        if (!SendMessageTimeoutW(GetParent(window_), LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG, kMessageTimeout, &current))
            return E_FAIL;
        *value = static_cast<int>(current) == GetDlgCtrlID(window_);
        return S_OK;
    }
    // The body comes further down, after Element and NewElement are defined.
    HRESULT STDMETHODCALLTYPE get_CurrentSelectionContainer(IUIAutomationElement** value) override;
    HRESULT STDMETHODCALLTYPE get_CachedIsSelected(BOOL* value) override { return get_CurrentIsSelected(value); }
    HRESULT STDMETHODCALLTYPE get_CachedSelectionContainer(IUIAutomationElement** value) override {
        return get_CurrentSelectionContainer(value);
    }

protected:
    REFIID InterfaceId() const override { return kIidSelectionItemPattern; }

private:
    HWND window_;
};

// The out pointer must not be null. On success it holds one reference that the caller releases, on
// failure it is null. A request that is not null makes the new element fill its cache.
HRESULT NewElement(HWND window, IUIAutomationElement** out, IUIAutomationCacheRequest* cacheRequest = nullptr);

// One window as a UI Automation element. It keeps only the handle and does not own the window,
// which may be destroyed at any time. Most reads ask the window anew, and GetCachedPropertyValue
// alone answers from the stored copy, if there is one.
class Element : public ComObject<IUIAutomationElement> {
public:
    explicit Element(HWND window) : window_(window) {}
    HWND Window() const { return window_; }

    // A cache request fills the cache once, at the hit test: cached reads
    // then answer from it, as the real server's do.
    void FillCache() {
        // Runs before NewElement hands the element out, so no other thread can see a half-filled
        // cache and no lock is needed.
        DWORD pid = 0;
        GetWindowThreadProcessId(window_, &pid);
        cachedProcessId_ = static_cast<int>(pid);
        cachedType_ = ControlTypeOfWindow(window_);
        GetClassNameW(window_, cachedClass_, 260);
        // The text the system keeps for the window, without a message to its
        // owner: the hit test must not wait on another program.
        InternalGetWindowText(window_, cachedName_, 260);
        // These values stay as they were at the hit test. If the window is disabled or destroyed
        // later, cached reads still give the old state, while current reads show the change or
        // fail.
        cachedEnabled_ = IsWindowEnabled(window_) != FALSE;
        cached_ = true;
    }

    HRESULT STDMETHODCALLTYPE SetFocus() TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtimeId) override {
        CountUiaCall();
        if (!runtimeId) return E_POINTER;
        *runtimeId = MakeRuntimeId();
        return *runtimeId ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE FindFirst(TreeScope scope, IUIAutomationCondition* condition,
                                        IUIAutomationElement** found) override {
        CountUiaCall();
        return FindFirstBuildCache(scope, condition, nullptr, found);
    }
    HRESULT STDMETHODCALLTYPE FindAll(TreeScope, IUIAutomationCondition*, IUIAutomationElementArray**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE FindFirstBuildCache(TreeScope scope, IUIAutomationCondition* condition,
                                                  IUIAutomationCacheRequest*, IUIAutomationElement** found) override {
        CountUiaCall();
        if (!found) return E_POINTER;
        *found = nullptr;
        // The scope is a set of bits: a subtree is 7, which includes the element's own bit 1, so
        // the element is tested before its children. For descendants alone, 4, it is passed over.
        if ((scope & TreeScope_Element) && MatchesCondition(condition, window_)) return NewElement(window_, found);
        // Children come in Z order, the topmost first, so among several matches the one nearest
        // the top is found.
        for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (MatchesCondition(condition, child)) return NewElement(child, found);
            // The search goes deep first: a child, then everything below it, then the next
            // sibling. A match deep inside the first child thus wins over a match that is the
            // second child itself.
            if (scope & TreeScope_Descendants) {
                // A helper on the stack that is never given out. Nobody calls Release on it, so
                // its count stays at one, it is never deleted, and it ends with the block. The
                // inner search leaves out the element bit because this child was tested just
                // above.
                Element inner(child);
                HRESULT result = inner.FindFirstBuildCache(TreeScope_Descendants, condition, nullptr, found);
                // S_OK with a null result means that nothing was found in this branch, and the
                // loop goes on to the next child. An error or a match ends the whole search.
                if (FAILED(result) || *found) return result;
            }
        }
        // No match is not an error: the caller sees S_OK and a null element, and must test the
        // pointer as well as the result.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE FindAllBuildCache(TreeScope, IUIAutomationCondition*, IUIAutomationCacheRequest*,
                                                IUIAutomationElementArray**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUIAutomationCacheRequest*, IUIAutomationElement** updated) override {
        if (!updated) return E_POINTER;
        // The new element is made without a filled cache. Its cached property reads therefore fall
        // through to the window and give values as fresh as the current ones.
        return NewElement(window_, updated);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID id, VARIANT* value) override {
        CountUiaCall();
        return ReadProperty(id, value);
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PROPERTYID id, BOOL, VARIANT* value) override {
        return ReadProperty(id, value);
    }
    HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PROPERTYID id, VARIANT* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        // An element made without a cache request answers with live values instead of an error.
        if (!cached_) return ReadProperty(id, value);
        // VariantInit only marks the variant as empty and frees nothing, so a caller that uses the
        // same variant again must clear it first.
        VariantInit(value);
        switch (id) {
        case UIA_ProcessIdPropertyId:
            value->vt = VT_I4;
            value->lVal = cachedProcessId_;
            return S_OK;
        case UIA_ControlTypePropertyId:
            value->vt = VT_I4;
            value->lVal = cachedType_;
            return S_OK;
        case UIA_ClassNamePropertyId:
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(cachedClass_);
            return S_OK;
        case UIA_NamePropertyId:
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(cachedName_);
            return S_OK;
        case UIA_IsEnabledPropertyId:
            value->vt = VT_BOOL;
            value->boolVal = cachedEnabled_ ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        default:
            // Properties that FillCache does not store, such as the bounds and the scroll values,
            // are read live even on a cached element. They fail once the window is gone, while the
            // stored ones still answer.
            return ReadProperty(id, value);
        }
    }
    HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(PROPERTYID id, BOOL, VARIANT* value) override {
        return ReadProperty(id, value);
    }
    // A pattern the element does not support gives S_OK and null, as the
    // real server answers.
    HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID pattern, REFIID riid, void** out) override {
        CountUiaCall();
        if (!out) return E_POINTER;
        *out = nullptr;
        IUnknown* object = nullptr;
        int type = ControlTypeOfWindow(window_);
        // Both the pattern number and the window's control type must fit. A check box is a Button
        // by class, but its type differs, so it gets no invoke pattern here.
        if (pattern == kInvokePatternId && type == UIA_ButtonControlTypeId)
            object = new (std::nothrow) InvokePattern(window_);
        else if (pattern == kValuePatternId && (type == UIA_EditControlTypeId || type == UIA_DocumentControlTypeId))
            object = new (std::nothrow) ValuePattern(window_);
        else if (pattern == kSelectionItemPatternId && type == UIA_ListItemControlTypeId)
            object = new (std::nothrow) SelectionItemPattern(window_);
        else
            return S_OK;
        if (!object) return E_OUTOFMEMORY;
        // The object starts with one reference and QueryInterface adds the caller's, so the
        // Release below leaves exactly one. If riid is not the pattern's interface, the count goes
        // from 1 to 0 there, the object is deleted and out stays null.
        HRESULT result = object->QueryInterface(riid, out);
        object->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE GetCachedPatternAs(PATTERNID, REFIID, void**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID, IUnknown**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE GetCachedPattern(PATTERNID, IUnknown**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE GetCachedParent(IUIAutomationElement**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE GetCachedChildren(IUIAutomationElementArray**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        DWORD pid = 0;
        GetWindowThreadProcessId(window_, &pid);
        *value = static_cast<int>(pid);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentControlType(CONTROLTYPEID* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        *value = ControlTypeOfWindow(window_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentLocalizedControlType(BSTR*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        *value = WindowTextBstr(window_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentAcceleratorKey(BSTR*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentAccessKey(BSTR*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentHasKeyboardFocus(BOOL*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentIsKeyboardFocusable(BOOL*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        *value = IsWindowEnabled(window_);
        return S_OK;
    }
    // As in the conditions: a window's AutomationId is its text.
    HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        *value = WindowTextBstr(window_);
        return *value ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        wchar_t className[260] = L"";
        GetClassNameW(window_, className, 260);
        *value = SysAllocString(className);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentHelpText(BSTR*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentCulture(int*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentIsControlElement(BOOL*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentIsContentElement(BOOL*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(UIA_HWND* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        *value = window_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentItemType(BSTR*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentIsOffscreen(BOOL*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentOrientation(int*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentFrameworkId(BSTR*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentIsRequiredForForm(BOOL*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentItemStatus(BSTR*) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT* value) override {
        CountUiaCall();
        if (!value) return E_POINTER;
        // Gives screen coordinates as left, top, right and bottom. The bounds read as a property
        // carry width and height in the last two places instead.
        return GetWindowRect(window_, value) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }

protected:
    REFIID InterfaceId() const override { return IID_TqIUIAutomationElement; }

private:
    // Builds the two-number id from the handle alone, so separate Element objects for one window
    // have equal ids and CompareRuntimeIds finds them the same. The array belongs to the caller,
    // who destroys it.
    SAFEARRAY* MakeRuntimeId() const {
        SAFEARRAY* ids = SafeArrayCreateVector(VT_I4, 0, 2);
        if (!ids) return nullptr;
        LONG index = 0;
        int part = 42;
        SafeArrayPutElement(ids, &index, &part);
        index = 1;
        // Only the low 32 bits are kept. That loses nothing, since window handles have no more
        // significant bits than that in 64-bit processes either. SafeArrayPutElement copies the
        // number, so the same variable can serve both places.
        part = static_cast<int>(reinterpret_cast<INT_PTR>(window_));
        SafeArrayPutElement(ids, &index, &part);
        return ids;
    }

    // The live read behind the current properties, and behind cached ones that were not stored.
    // The type of the variant depends on the property, so the caller must look at vt before it
    // takes the value.
    HRESULT ReadProperty(PROPERTYID id, VARIANT* value) const {
        if (!value) return E_POINTER;
        VariantInit(value);
        // A destroyed window gives an error here, so a client can tell it from a property the
        // window lacks, which succeeds with an empty variant.
        if (!IsWindow(window_)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        // Left without a value because ReadScroll sets both results before it can return.
        bool scrollable;
        double percent;
        switch (id) {
        case UIA_RuntimeIdPropertyId:
            value->vt = VT_ARRAY | VT_I4;
            value->parray = MakeRuntimeId();
            return value->parray ? S_OK : E_OUTOFMEMORY;
        case UIA_BoundingRectanglePropertyId: {
            RECT r;
            if (!GetWindowRect(window_, &r)) return S_OK;
            SAFEARRAY* bounds = SafeArrayCreateVector(VT_R8, 0, 4);
            if (!bounds) return E_OUTOFMEMORY;
            // The order is left, top, width, height. A window from (100, 50) to (300, 90) gives
            // 100, 50, 200, 40.
            double parts[4] = {static_cast<double>(r.left), static_cast<double>(r.top),
                               static_cast<double>(r.right - r.left), static_cast<double>(r.bottom - r.top)};
            for (LONG i = 0; i < 4; ++i) SafeArrayPutElement(bounds, &i, &parts[i]);
            value->vt = VT_ARRAY | VT_R8;
            value->parray = bounds;
            return S_OK;
        }
        case UIA_ProcessIdPropertyId: {
            DWORD pid = 0;
            GetWindowThreadProcessId(window_, &pid);
            value->vt = VT_I4;
            value->lVal = static_cast<LONG>(pid);
            return S_OK;
        }
        case UIA_ControlTypePropertyId:
            value->vt = VT_I4;
            value->lVal = ControlTypeOfWindow(window_);
            return S_OK;
        case UIA_NamePropertyId:
            value->vt = VT_BSTR;
            value->bstrVal = WindowTextBstr(window_);
            return S_OK;
        case UIA_IsEnabledPropertyId:
            value->vt = VT_BOOL;
            // VARIANT_TRUE is -1, not 1, so the BOOL from IsWindowEnabled has to be translated and
            // cannot be stored as it is.
            value->boolVal = IsWindowEnabled(window_) ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case UIA_AutomationIdPropertyId: {
            wchar_t text[16];
            swprintf(text, 16, L"%d", GetDlgCtrlID(window_));
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(text);
            return S_OK;
        }
        case UIA_ClassNamePropertyId: {
            wchar_t className[260] = L"";
            GetClassNameW(window_, className, 260);
            value->vt = VT_BSTR;
            value->bstrVal = SysAllocString(className);
            return S_OK;
        }
        case UIA_ValueValuePropertyId:
            // Only a document tells its value (its address) as a property.
            if (ControlTypeOfWindow(window_) != UIA_DocumentControlTypeId) return S_OK;
            value->vt = VT_BSTR;
            value->bstrVal = WindowTextBstr(window_);
            return S_OK;
        case UIA_NativeWindowHandlePropertyId:
            value->vt = VT_I4;
            // A VT_I4 has room for 32 bits, which hold all the significant bits of a window
            // handle.
            value->lVal = static_cast<LONG>(reinterpret_cast<INT_PTR>(window_));
            return S_OK;
        case UIA_ScrollVerticallyScrollablePropertyId:
        case UIA_ScrollHorizontallyScrollablePropertyId:
            ReadScroll(window_, id == UIA_ScrollVerticallyScrollablePropertyId ? SB_VERT : SB_HORZ, &scrollable,
                       &percent);
            value->vt = VT_BOOL;
            value->boolVal = scrollable ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case UIA_ScrollVerticalScrollPercentPropertyId:
        case UIA_ScrollHorizontalScrollPercentPropertyId:
            ReadScroll(window_, id == UIA_ScrollVerticalScrollPercentPropertyId ? SB_VERT : SB_HORZ, &scrollable,
                       &percent);
            value->vt = VT_R8;
            value->dblVal = percent;
            return S_OK;
        default:
            // Properties a Win32 window has no answer for stay empty, as the
            // real server reports an unsupported property.
            return S_OK;
        }
    }

    HWND window_;
    // False until FillCache has run. It tells a stored empty name or class from one that was never
    // read.
    bool cached_ = false;
    int cachedProcessId_ = 0;
    int cachedType_ = 0;
    bool cachedEnabled_ = false;
    wchar_t cachedClass_[260] = L"";
    wchar_t cachedName_[260] = L"";
};

HRESULT NewElement(HWND window, IUIAutomationElement** out, IUIAutomationCacheRequest* cacheRequest) {
    *out = nullptr;
    // Also catches a missing parent or a window that closed after it was found. The window can
    // still go away right after this test, so later reads have to cope with that themselves.
    if (!window || !IsWindow(window)) return E_FAIL;
    Element* element = new (std::nothrow) Element(window);
    if (!element) return E_OUTOFMEMORY;
    // The cache is filled before the pointer is handed out. The request's content is not looked
    // at, so any request gives the same stored properties.
    if (cacheRequest) element->FillCache();
    *out = element;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SelectionItemPattern::get_CurrentSelectionContainer(IUIAutomationElement** value) {
    // The container of an item is its parent window, the same list box that Select sends its
    // message to. An item without a parent gives E_FAIL from NewElement.
    if (!value) return E_POINTER;
    return NewElement(GetParent(window_), value);
}

// The cast is unchecked, so the element must come from this server. A null element gives a null
// handle, for which the walkers find no window and answer S_OK with null.
HWND ElementWindow(IUIAutomationElement* element) { return element ? static_cast<Element*>(element)->Window() : nullptr; }

// Walks the window tree: the parent, the first child, the next sibling whose
// window matches the walker's condition.
class TreeWalker : public ComObject<IUIAutomationTreeWalker> {
public:
    explicit TreeWalker(IUIAutomationCondition* condition) : condition_(condition) {
        // The walker keeps its own reference, so the client may release the condition as soon as
        // the walker exists. A null condition is kept as null and lets every window through.
        if (condition_) condition_->AddRef();
    }
    ~TreeWalker() override {
        if (condition_) condition_->Release();
    }
    HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element, IUIAutomationElement** parent) override {
        CountUiaCall();
        return GetParentElementBuildCache(element, nullptr, parent);
    }
    HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* element,
                                                   IUIAutomationElement** first) override {
        CountUiaCall();
        if (!first) return E_POINTER;
        *first = nullptr;
        // Counted before the search, so lookups that find nothing count as well. The interlocked
        // call returns the new value, so the first lookup has number 1 and each one has its own
        // number even with several threads.
        const LONG lookup = InterlockedIncrement(&g_FirstChildLookups);
        // The callback is read once into a local, so clearing it between the test and the call
        // cannot lead to a call through null. It runs before the first GetWindow, so a child it
        // creates can be found by this same lookup.
        if (auto before = g_BeforeFirstChildLookup) before(g_BeforeFirstChildLookupContext, lookup);
        // Looks at direct children only. A child that does not match is skipped together with
        // everything below it.
        for (HWND child = GetWindow(ElementWindow(element), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (MatchesCondition(condition_, child)) return NewElement(child, first);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement*, IUIAutomationElement**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* element,
                                                    IUIAutomationElement** next) override {
        CountUiaCall();
        if (!next) return E_POINTER;
        *next = nullptr;
        // Starts behind the element itself and runs down the Z order. Calling this again on each
        // result visits every matching sibling once, as long as the windows do not change places
        // meanwhile.
        for (HWND sibling = GetWindow(ElementWindow(element), GW_HWNDNEXT); sibling;
             sibling = GetWindow(sibling, GW_HWNDNEXT))
            if (MatchesCondition(condition_, sibling)) return NewElement(sibling, next);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IUIAutomationElement*, IUIAutomationElement**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE NormalizeElement(IUIAutomationElement*, IUIAutomationElement**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE GetParentElementBuildCache(IUIAutomationElement* element, IUIAutomationCacheRequest*,
                                                         IUIAutomationElement** parent) override {
        CountUiaCall();
        if (!parent) return E_POINTER;
        *parent = nullptr;
        HWND window = ElementWindow(element);
        // GA_PARENT gives the real parent, where GetParent would give the owner of an owned popup.
        // From a button the walk goes to its dialog and then to the desktop, and returns the first
        // of them that matches.
        for (HWND up = GetAncestor(window, GA_PARENT); up; up = GetAncestor(up, GA_PARENT)) {
            if (MatchesCondition(condition_, up)) return NewElement(up, parent);
            // The desktop is the top of the tree. It is tested like any other window first, and
            // then the walk ends with S_OK and null.
            if (up == GetDesktopWindow()) break;
        }
        return S_OK;
    }

protected:
    REFIID InterfaceId() const override { return IID_TqIUIAutomationTreeWalker; }

private:
    IUIAutomationCondition* condition_;
};

// The one place where conditions are made. On success the caller owns the single reference, and
// the text is copied, so a string from the client's variant may be freed afterwards.
HRESULT NewCondition(PROPERTYID property, int value, IUIAutomationCondition** out, const wchar_t* text = nullptr) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) Condition(property, value, text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewWalker(IUIAutomationCondition* condition, IUIAutomationTreeWalker** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) TreeWalker(condition);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The object a client gets first and makes everything else from. It has no state of its own, so
// the elements, conditions and walkers it creates go on working after it is released.
class Automation : public ComObject<IUIAutomation> {
public:
    HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement* el1, IUIAutomationElement* el2,
                                              BOOL* areSame) override {
        CountUiaCall();
        if (!areSame) return E_POINTER;
        *areSame = ElementWindow(el1) == ElementWindow(el2);
        return S_OK;
    }
    // Compares two ids number by number. Different ids are a normal answer, S_OK with FALSE, while
    // a null or unreadable array is an error, also with FALSE.
    HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY* id1, SAFEARRAY* id2, BOOL* areSame) override {
        CountUiaCall();
        if (!areSame) return E_POINTER;
        *areSame = FALSE;
        if (!id1 || !id2) return E_INVALIDARG;
        LONG low1, high1, low2, high2;
        if (FAILED(SafeArrayGetLBound(id1, 1, &low1)) || FAILED(SafeArrayGetUBound(id1, 1, &high1)) ||
            FAILED(SafeArrayGetLBound(id2, 1, &low2)) || FAILED(SafeArrayGetUBound(id2, 1, &high2)))
            return E_INVALIDARG;
        // Compares lengths, not bounds: arrays with bounds 0 to 1 and 1 to 2 both have two numbers
        // and are compared by distance from their own lower bound.
        if (high1 - low1 != high2 - low2) return S_OK;
        for (LONG i = 0; i <= high1 - low1; ++i) {
            int a = 0, b = 0;
            LONG i1 = low1 + i, i2 = low2 + i;
            if (FAILED(SafeArrayGetElement(id1, &i1, &a)) || FAILED(SafeArrayGetElement(id2, &i2, &b)))
                return E_INVALIDARG;
            if (a != b) return S_OK;
        }
        *areSame = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** root) override {
        if (!root) return E_POINTER;
        return NewElement(GetDesktopWindow(), root);
    }
    HRESULT STDMETHODCALLTYPE ElementFromHandle(UIA_HWND hwnd, IUIAutomationElement** element) override {
        return ElementFromHandleBuildCache(hwnd, nullptr, element);
    }
    HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT pt, IUIAutomationElement** element) override {
        return ElementFromPointBuildCache(pt, nullptr, element);
    }
    HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUIAutomationCacheRequest*,
                                                       IUIAutomationElement** root) override {
        return GetRootElement(root);
    }
    HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(UIA_HWND hwnd, IUIAutomationCacheRequest* cacheRequest,
                                                          IUIAutomationElement** element) override {
        CountUiaCall();
        if (!element) return E_POINTER;
        *element = nullptr;
        // A bad handle is reported here as a bad argument, where NewElement would give the general
        // E_FAIL.
        if (!hwnd || !IsWindow(static_cast<HWND>(hwnd))) return E_INVALIDARG;
        return NewElement(static_cast<HWND>(hwnd), element, cacheRequest);
    }
    HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT pt, IUIAutomationCacheRequest* cacheRequest,
                                                         IUIAutomationElement** element) override {
        CountUiaCall();
        // Comes before the argument check, so a call with a null out pointer is logged too.
        // ElementFromPoint passes through here as well, so either method sets off the line.
        LogFirstPointLookup();
        if (!element) return E_POINTER;
        *element = nullptr;
        // With no window at the point the desktop stands in, so a point outside all windows still
        // gives an element instead of an error.
        HWND window = WindowFromPoint(pt);
        return NewElement(window ? window : GetDesktopWindow(), element, cacheRequest);
    }
    HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUIAutomationCacheRequest*,
                                                          IUIAutomationElement**) TQ_NOTIMPL()
    HRESULT STDMETHODCALLTYPE CreateTreeWalker(IUIAutomationCondition* condition,
                                               IUIAutomationTreeWalker** walker) override {
        return NewWalker(condition, walker);
    }
    // The control, content and raw views are the same here: each walker has no condition and
    // visits every window.
    HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker** walker) override {
        return NewWalker(nullptr, walker);
    }
    HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUIAutomationTreeWalker** walker) override {
        return NewWalker(nullptr, walker);
    }
    HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUIAutomationTreeWalker** walker) override {
        return NewWalker(nullptr, walker);
    }
    HRESULT STDMETHODCALLTYPE get_RawViewCondition(IUIAutomationCondition** condition) override {
        return NewCondition(0, 0, condition);
    }
    HRESULT STDMETHODCALLTYPE get_ControlViewCondition(IUIAutomationCondition** condition) override {
        return NewCondition(0, 0, condition);
    }
    HRESULT STDMETHODCALLTYPE get_ContentViewCondition(IUIAutomationCondition** condition) override {
        return NewCondition(0, 0, condition);
    }
    HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUIAutomationCacheRequest** cacheRequest) override {
        if (!cacheRequest) return E_POINTER;
        *cacheRequest = new (std::nothrow) CacheRequest();
        return *cacheRequest ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** condition) override {
        return NewCondition(0, 0, condition);
    }
    HRESULT STDMETHODCALLTYPE CreateFalseCondition(IUIAutomationCondition** condition) override {
        // The number -1 is none of the properties Matches knows, so it falls through to its final
        // false for every window. Zero could not serve, since it means that everything matches.
        return NewCondition(-1, 0, condition);
    }
    HRESULT STDMETHODCALLTYPE CreatePropertyCondition(PROPERTYID propertyId, VARIANT value,
                                                      IUIAutomationCondition** condition) override {
        // An integer goes in as the number, a string as the text. Other variant types leave 0 and
        // no text, which matches no window for any of the properties that Matches compares.
        int number = value.vt == VT_I4 ? value.lVal : 0;
        return NewCondition(propertyId, number, condition, value.vt == VT_BSTR ? value.bstrVal : nullptr);
    }

protected:
    REFIID InterfaceId() const override { return IID_TqIUIAutomation; }
};

// The one factory object of the server. It does not use ComObject and so is not in the live object
// count: a client that holds just the factory keeps the DLL loaded through LockServer.
class ClassFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory has static storage and must never be deleted, so nothing is counted. The
    // returned numbers are fixed and say nothing about how many references are held.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        Automation* automation = new (std::nothrow) Automation();
        if (!automation) return E_OUTOFMEMORY;
        // The new object's first reference is dropped below, after QueryInterface has added the
        // caller's. If the interface is not supported, that Release deletes the object and the
        // error goes back with a null pointer.
        HRESULT result = automation->QueryInterface(riid, out);
        automation->Release();
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            InterlockedIncrement(&g_LockCount);
        else
            InterlockedDecrement(&g_LockCount);
        return S_OK;
    }
};

ClassFactory g_Factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // This is the only class the DLL serves. A client gets the factory here, then an Automation
    // object from CreateInstance, and all other objects from that.
    if (!IsEqualCLSID(clsid, CLSID_TqCUIAutomation)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_Factory.QueryInterface(riid, out);
}

extern "C" __declspec(dllexport) LONG UiaStandInFirstChildLookups() { return g_FirstChildLookups; }

// Null for no call.
extern "C" __declspec(dllexport) void UiaStandInBeforeFirstChildLookup(void(__cdecl* call)(void* context, LONG lookup),
                                                                       void* context) {
    // To switch the callback off, it is cleared before its context changes, so a lookup that
    // starts afterwards makes no call. To set one, the context is stored first and the callback
    // last, so a lookup that sees the new callback also finds its context.
    if (!call) g_BeforeFirstChildLookup = nullptr;
    g_BeforeFirstChildLookupContext = context;
    g_BeforeFirstChildLookup = call;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    // Both counts must be zero. S_FALSE tells COM to keep the DLL loaded, because code of a live
    // object would otherwise vanish under its client.
    return g_ObjectCount == 0 && g_LockCount == 0 ? S_OK : S_FALSE;
}
