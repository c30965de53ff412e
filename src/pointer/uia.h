// The UI Automation client interfaces the pointer engine uses. mingw's headers
// lack them (and its uiautomation.h does not compile as C++), so they are
// declared here in the order of their published vtables. Only the methods up
// to the last one the program calls are declared: a vtable may end early on
// the caller's side, never be reordered.
#pragma once
#include <windows.h>
#include <oleauto.h>

// Lets C++ call the UI Automation COM objects through hand-declared abstract interfaces, ids and
// flags. Work starts at IUIAutomation, which hands out elements, tree walkers, conditions and
// cache requests. A cache request is filled with property ids and a scope first, then passed to a
// BuildCache call; the element that comes back answers the Cached methods from that snapshot,
// while the Current methods ask the owning program again. Interface pointers returned through out
// parameters carry a reference that the caller must release. The two helpers at the end read the
// snapshot, so the ids they are given must have been in the request.
typedef int PROPERTYID;
typedef int PATTERNID;
typedef int EVENTID;
typedef int CONTROLTYPEID;
// An HWND converts to this without a cast, but a handle read back through it needs one. It must
// stay pointer sized, since it is passed by value and written through an out parameter.
typedef void* UIA_HWND;

// The values are bit flags and may be combined: Element | Children is 0x1 | 0x2 = 0x3, an element
// with its direct children but nothing deeper.
enum TreeScope {
    TreeScope_None = 0,
    TreeScope_Element = 0x1,
    TreeScope_Children = 0x2,
    TreeScope_Descendants = 0x4,
    // Upward scopes are not accepted by the find methods or by a cache request; going up takes a
    // tree walker.
    TreeScope_Parent = 0x8,
    TreeScope_Ancestors = 0x10,
    // The union of Element, Children and Descendants: 0x1 | 0x2 | 0x4 = 0x7. On a cache request it
    // fetches a whole branch, which can be slow on a large tree.
    TreeScope_Subtree = 0x7,
};

enum AutomationElementMode {
    // Elements fetched in this mode carry cached data only. Current getters and patterns that need
    // the live element fail on them.
    AutomationElementMode_None = 0,
    AutomationElementMode_Full = 1,
};

// Property ids the pointer engine caches or reads.
enum : PROPERTYID {
    // The value is an array of integers, to be compared as a whole. The watcher keeps one such id
    // as its saved element and compares it through CompareRuntimeIds, because two element pointers
    // can differ for the same element.
    UIA_RuntimeIdPropertyId = 30000,
    // As a VARIANT this is four doubles: left, top, width, height. A RECT of 10, 20, 110, 50
    // appears here as 10, 20, 100, 30, so the last two numbers must not be taken for right and
    // bottom.
    UIA_BoundingRectanglePropertyId = 30001,
    UIA_ProcessIdPropertyId = 30002,
    UIA_ControlTypePropertyId = 30003,
    // The ids have gaps (30003 is followed by 30005 here), so the values must stay written out;
    // letting the enum count on would ask for a different property.
    UIA_NamePropertyId = 30005,
    UIA_IsEnabledPropertyId = 30010,
    UIA_AutomationIdPropertyId = 30011,
    UIA_ClassNamePropertyId = 30012,
    // Arrives as a 32-bit integer in the VARIANT and has to be widened to a handle. Zero means
    // that the element has no window of its own, which is common for controls drawn inside a
    // larger window.
    UIA_NativeWindowHandlePropertyId = 30020,
    // Belongs to the Value pattern; an element without that pattern yields the default, an empty
    // string, rather than a useful value.
    UIA_ValueValuePropertyId = 30045,
    // A double from 0 to 100, or -1 when the view cannot scroll in this direction. Code that tests
    // for the start of the range must keep 0 and -1 apart.
    UIA_ScrollHorizontalScrollPercentPropertyId = 30053,
    UIA_ScrollVerticalScrollPercentPropertyId = 30055,
    // A boolean VARIANT, where true is -1 and not 1, so test it against zero or VARIANT_TRUE.
    UIA_ScrollHorizontallyScrollablePropertyId = 30057,
    UIA_ScrollVerticallyScrollablePropertyId = 30058,
    // Uses the older accessibility role numbers, not the control type ids below: a push button is
    // 43 here and 50000 there. The two must not be compared with each other.
    UIA_LegacyIAccessibleRolePropertyId = 30095,
};

// Control type ids (the element kinds of the dwell rules).
enum : CONTROLTYPEID {
    // The watcher reads an element's name to look for the close button only when its kind is this
    // one and the point is on the main window itself.
    UIA_ButtonControlTypeId = 50000,
    UIA_CalendarControlTypeId = 50001,
    UIA_CheckBoxControlTypeId = 50002,
    UIA_ComboBoxControlTypeId = 50003,
    UIA_EditControlTypeId = 50004,
    UIA_HyperlinkControlTypeId = 50005,
    UIA_ImageControlTypeId = 50006,
    UIA_ListItemControlTypeId = 50007,
    UIA_ListControlTypeId = 50008,
    UIA_MenuControlTypeId = 50009,
    UIA_MenuBarControlTypeId = 50010,
    UIA_MenuItemControlTypeId = 50011,
    UIA_ProgressBarControlTypeId = 50012,
    UIA_RadioButtonControlTypeId = 50013,
    UIA_ScrollBarControlTypeId = 50014,
    UIA_SliderControlTypeId = 50015,
    UIA_SpinnerControlTypeId = 50016,
    UIA_StatusBarControlTypeId = 50017,
    UIA_TabControlTypeId = 50018,
    UIA_TabItemControlTypeId = 50019,
    UIA_TextControlTypeId = 50020,
    UIA_ToolBarControlTypeId = 50021,
    UIA_ToolTipControlTypeId = 50022,
    UIA_TreeControlTypeId = 50023,
    UIA_TreeItemControlTypeId = 50024,
    UIA_CustomControlTypeId = 50025,
    UIA_GroupControlTypeId = 50026,
    UIA_ThumbControlTypeId = 50027,
    UIA_DataGridControlTypeId = 50028,
    UIA_DataItemControlTypeId = 50029,
    UIA_DocumentControlTypeId = 50030,
    UIA_SplitButtonControlTypeId = 50031,
    UIA_WindowControlTypeId = 50032,
    UIA_PaneControlTypeId = 50033,
    UIA_HeaderControlTypeId = 50034,
    UIA_HeaderItemControlTypeId = 50035,
    UIA_TableControlTypeId = 50036,
    UIA_TitleBarControlTypeId = 50037,
    UIA_SeparatorControlTypeId = 50038,
};

struct IUIAutomationElement;
struct IUIAutomationCacheRequest;
struct IUIAutomationTreeWalker;
struct IUIAutomationCondition;
// Stays an incomplete type: pointers to it can be passed through FindAll and GetCachedChildren,
// but no method, Release included, can be called on it until it is defined.
struct IUIAutomationElementArray;

// {ff48dba4-60ef-4201-aa87-54103eef594e}
inline constexpr CLSID CLSID_TqCUIAutomation = {0xff48dba4, 0x60ef, 0x4201,
                                                {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
// {30cbe57d-d9d0-452a-ab13-7ac5ac4825ee}
inline constexpr IID IID_TqIUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a,
                                            {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
// {d22108aa-8ac5-49a5-837b-37bbb3d7591e}
inline constexpr IID IID_TqIUIAutomationElement = {0xd22108aa, 0x8ac5, 0x49a5,
                                                   {0x83, 0x7b, 0x37, 0xbb, 0xb3, 0xd7, 0x59, 0x1e}};
// {b32a92b5-bc25-4078-9c08-d7ee95c48e03}
inline constexpr IID IID_TqIUIAutomationCacheRequest = {0xb32a92b5, 0xbc25, 0x4078,
                                                        {0x9c, 0x08, 0xd7, 0xee, 0x95, 0xc4, 0x8e, 0x03}};
// {4042c624-389c-4afc-a630-9df854a541fc}
inline constexpr IID IID_TqIUIAutomationTreeWalker = {0x4042c624, 0x389c, 0x4afc,
                                                      {0xa6, 0x30, 0x9d, 0xf8, 0x54, 0xa5, 0x41, 0xfc}};
// {352ffba8-0973-437c-a61f-f64cafd81df9}
inline constexpr IID IID_TqIUIAutomationCondition = {0x352ffba8, 0x0973, 0x437c,
                                                     {0xa6, 0x1f, 0xf6, 0x4c, 0xaf, 0xd8, 0x1d, 0xf9}};

// Adds no methods of its own. A condition is made by IUIAutomation, handed to a search, walker or
// filter, and released through IUnknown.
struct IUIAutomationCondition : public IUnknown {};

// Describes what a BuildCache call fetches in one trip. Fill it before the call: properties added
// later do not appear in elements already returned.
struct IUIAutomationCacheRequest : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddProperty(PROPERTYID propertyId) = 0;
    virtual HRESULT STDMETHODCALLTYPE AddPattern(PATTERNID patternId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Clone(IUIAutomationCacheRequest** clonedRequest) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TreeScope(TreeScope* scope) = 0;
    // Sets which elements around the result get cached. With Element alone, GetCachedParent and
    // GetCachedChildren have nothing to give.
    virtual HRESULT STDMETHODCALLTYPE put_TreeScope(TreeScope scope) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_TreeFilter(IUIAutomationCondition** filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TreeFilter(IUIAutomationCondition* filter) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AutomationElementMode(AutomationElementMode* mode) = 0;
    // IUnknown takes slots 0 to 2, so AddProperty is slot 3 and this is slot 11, byte offset 88
    // with 8-byte pointers. The getters and Clone above hold their places even where nobody calls
    // them.
    virtual HRESULT STDMETHODCALLTYPE put_AutomationElementMode(AutomationElementMode mode) = 0;
};

// One node of another program's interface. The program may close or change at any moment, so a
// live call can fail on an element that was valid a moment ago.
struct IUIAutomationElement : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    // The caller owns the array and frees it with SafeArrayDestroy.
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtimeId) = 0;
    // Finding nothing is a success with a null result, so the pointer must be checked as well as
    // the HRESULT.
    virtual HRESULT STDMETHODCALLTYPE FindFirst(TreeScope scope, IUIAutomationCondition* condition,
                                                IUIAutomationElement** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(TreeScope scope, IUIAutomationCondition* condition,
                                              IUIAutomationElementArray** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache(TreeScope scope, IUIAutomationCondition* condition,
                                                          IUIAutomationCacheRequest* cacheRequest,
                                                          IUIAutomationElement** found) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache(TreeScope scope, IUIAutomationCondition* condition,
                                                        IUIAutomationCacheRequest* cacheRequest,
                                                        IUIAutomationElementArray** found) = 0;
    // Leaves this element's snapshot as it was and returns a new element with fresh data, so the
    // caller then has two references to release.
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache(IUIAutomationCacheRequest* cacheRequest,
                                                        IUIAutomationElement** updatedElement) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID propertyId, VARIANT* value) = 0;
    // With ignoreDefaultValue set, an unsupported property returns a special "not supported"
    // object instead of a default, which lets the caller tell an absent value from an empty one.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx(PROPERTYID propertyId, BOOL ignoreDefaultValue,
                                                                VARIANT* value) = 0;
    // Fails when the id was not in the request that built this element; it never falls back to a
    // live query. The caller clears the VARIANT with VariantClear, or strings and arrays leak.
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue(PROPERTYID propertyId, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx(PROPERTYID propertyId, BOOL ignoreDefaultValue,
                                                               VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs(PATTERNID patternId, REFIID riid, void** patternObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs(PATTERNID patternId, REFIID riid, void** patternObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID patternId, IUnknown** patternObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPattern(PATTERNID patternId, IUnknown** patternObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedParent(IUIAutomationElement** parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedChildren(IUIAutomationElementArray** children) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(CONTROLTYPEID* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentLocalizedControlType(BSTR* value) = 0;
    // String getters allocate a BSTR that the caller frees with SysFreeString. A null BSTR is a
    // valid empty string.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAcceleratorKey(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAccessKey(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHasKeyboardFocus(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsKeyboardFocusable(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentClassName(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentHelpText(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentCulture(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsControlElement(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsContentElement(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsPassword(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentNativeWindowHandle(UIA_HWND* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentItemType(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsOffscreen(BOOL* value) = 0;
    // The published type is an enum; int has the same size, so the call layout stays the same.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentOrientation(int* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentFrameworkId(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentIsRequiredForForm(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentItemStatus(BSTR* value) = 0;
    // Slot 43, counted from SetFocus at 3. Unlike the property of the same name, it fills a RECT
    // with right and bottom edges in screen coordinates.
    virtual HRESULT STDMETHODCALLTYPE get_CurrentBoundingRectangle(RECT* value) = 0;
};

// Moves one step at a time through the view its condition selects. At the edge of the tree a step
// succeeds with a null element, which is how a loop ends.
struct IUIAutomationTreeWalker : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element,
                                                       IUIAutomationElement** parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* element,
                                                           IUIAutomationElement** first) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement* element,
                                                          IUIAutomationElement** last) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* element,
                                                            IUIAutomationElement** next) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IUIAutomationElement* element,
                                                                IUIAutomationElement** previous) = 0;
    virtual HRESULT STDMETHODCALLTYPE NormalizeElement(IUIAutomationElement* element,
                                                       IUIAutomationElement** normalized) = 0;
    // Climbs and fills the parent's cache in the same call, so reading the parent's properties
    // needs no further trip. It is slot 9, after the six plain moves at 3 to 8.
    virtual HRESULT STDMETHODCALLTYPE GetParentElementBuildCache(IUIAutomationElement* element,
                                                                 IUIAutomationCacheRequest* cacheRequest,
                                                                 IUIAutomationElement** parent) = 0;
};

// The root object and the factory for the other interfaces. Its methods can block on the program
// that owns the element, so a slow program delays the calling thread.
struct IUIAutomation : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements(IUIAutomationElement* el1, IUIAutomationElement* el2,
                                                      BOOL* areSame) = 0;
    // Success only says that the comparison ran; the answer is in areSame. The watcher needs both,
    // so a failed comparison counts as a different element and starts the dwell over.
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds(SAFEARRAY* runtimeId1, SAFEARRAY* runtimeId2,
                                                        BOOL* areSame) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** root) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(UIA_HWND hwnd, IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint(POINT pt, IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache(IUIAutomationCacheRequest* cacheRequest,
                                                               IUIAutomationElement** root) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache(UIA_HWND hwnd,
                                                                  IUIAutomationCacheRequest* cacheRequest,
                                                                  IUIAutomationElement** element) = 0;
    // Hit test and caching in one call, with pt in physical screen coordinates. A separate
    // ElementFromPoint followed by property reads would cost several trips and could mix states
    // from different moments.
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache(POINT pt, IUIAutomationCacheRequest* cacheRequest,
                                                                 IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache(IUIAutomationCacheRequest* cacheRequest,
                                                                  IUIAutomationElement** element) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker(IUIAutomationCondition* condition,
                                                       IUIAutomationTreeWalker** walker) = 0;
    // The control view leaves out elements that are mere layout; the raw view further down
    // includes them, so the same element can have different parents in the two.
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker(IUIAutomationTreeWalker** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker(IUIAutomationTreeWalker** walker) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition(IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition(IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition(IUIAutomationCondition** condition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest(IUIAutomationCacheRequest** cacheRequest) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** newCondition) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateFalseCondition(IUIAutomationCondition** newCondition) = 0;
    // The VARIANT goes by value and stays the caller's to clear. Its type must suit the property,
    // such as VT_I4 for a control type or VT_BSTR for a name, or the call fails.
    virtual HRESULT STDMETHODCALLTYPE CreatePropertyCondition(PROPERTYID propertyId, VARIANT value,
                                                              IUIAutomationCondition** newCondition) = 0;
};

// A cached text property of an element (at most 259 characters); false when empty.
bool ReadCachedText(IUIAutomationElement* element, PROPERTYID id, wchar_t out[260]);
// A cached integer property, or fallback when it is missing.
int ReadCachedInt(IUIAutomationElement* element, PROPERTYID id, int fallback);
