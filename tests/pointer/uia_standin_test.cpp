// The UI Automation stand-in registered in the prefix: CoCreateInstance of
// CUIAutomation loads it, and it answers for the windows under a point. The
// watcher's own element look-up is checked against it too.
#include "support/uia_registration.h"
#include "pointer/auto_scroll_internal.h"
#include "pointer/watcher_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Creates a frame with a button, an edit and a filled list box, and checks UI Automation's answers
// against what Win32 reports for the same windows. One test asks the registered automation object
// directly. The fixture's others take the watcher's path: SetUpWatcherAutomation comes first,
// FindElementUnderPoint picks an element, ReadElementRect measures it and may swap it for another,
// and ClearElement ends the look-up. The JavaFX tests replace process-wide hooks and put them back
// at the end. The last test stands outside the fixture and runs with the class unregistered.
class UiaStandInTest : public testing::Test {
protected:
    // The registration is a member, so it has already run when SetUp checks it, and COM must be up
    // before a test creates the automation object. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        ASSERT_EQ(registration_.Result(), 0u);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"TqUiaStandInTest";
        // The result is not checked: when several tests share one process, the class is still
        // registered from the first, and CreateWindowExW works with that one.
        RegisterClassW(&windowClass);
        // Topmost, so that nothing else lies under the points the test asks for.
        frame_ = CreateWindowExW(WS_EX_TOPMOST, L"TqUiaStandInTest", L"Stand-in test", WS_POPUP | WS_VISIBLE, 200,
                                 200, 400, 300, nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(frame_, nullptr);
        // Child positions are relative to the frame, which has no border or caption: 10,10 in a
        // frame at 200,200 puts the button at 210,210 to 330,250 on the screen.
        button_ = CreateWindowExW(0, L"BUTTON", L"Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 120, 40,
                                  frame_, nullptr, nullptr, nullptr);
        edit_ = CreateWindowExW(0, L"EDIT", L"typed", WS_CHILD | WS_VISIBLE, 10, 80, 200, 30, frame_, nullptr,
                                nullptr, nullptr);
        list_ = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 10, 130, 200, 100, frame_,
                                nullptr, nullptr, nullptr);
        // Forty items do not fit in a height of 100 pixels, so the list gets a real vertical
        // scroll range for the scroll properties to report.
        for (int i = 0; i < 40; ++i) SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"item"));
        SetWindowPos(frame_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        Pump();
    }
    void TearDown() override {
        if (frame_) DestroyWindow(frame_);
        CoUninitialize();
    }
    // Twenty rounds with 5 ms sleeps give messages that arrive late, such as those that follow
    // showing or moving a window, about 100 ms to be dispatched. A single pass would miss them.
    static void Pump() {
        MSG message;
        for (int i = 0; i < 20; ++i) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            Sleep(5);
        }
    }
    // Works in screen coordinates, as the point look-ups need: the button at 210,210 to 330,250
    // gives 270,230.
    static POINT Centre(HWND window) {
        RECT r;
        GetWindowRect(window, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Answers -1 both when the call fails and when the value is not a VT_I4, so lVal is read only
    // if the variant really holds an integer, and either failure shows up as a mismatch in the
    // caller's comparison.
    static int CachedInt(IUIAutomationElement* element, PROPERTYID id) {
        VARIANT value;
        VariantInit(&value);
        int result = element->GetCachedPropertyValue(id, &value) == S_OK && value.vt == VT_I4 ? value.lVal : -1;
        VariantClear(&value);
        return result;
    }

    // A JavaFX window at 0,0, 600 x 450, whose pane reports the logical size
    // on a monitor scaled to 150 %, 400 x 300 (its child windows lie where
    // JavaFX reports them, in logical pixels); the test's frame hidden.
    HWND JavaFxWindow(HWND* pane) {
        // Both windows are topmost and the frame would overlap the new one from 200,200 on, so it
        // could take the hit tests meant for the JavaFX window.
        ShowWindow(frame_, SW_HIDE);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"GlassWndClass-GlassWindowClass-2";
        RegisterClassW(&windowClass);
        HWND glass = CreateWindowExW(WS_EX_TOPMOST, windowClass.lpszClassName, L"JavaFX", WS_POPUP | WS_VISIBLE, 0, 0,
                                     600, 450, nullptr, nullptr, windowClass.hInstance, nullptr);
        // If the outer window could not be made, *pane is left as the caller set it. The caller
        // destroys the returned window, and the pane and its children go with it.
        if (glass)
            *pane = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, glass,
                                    nullptr, nullptr, nullptr);
        return glass;
    }

    // Constructed before SetUp and destroyed after TearDown, so the class stays registered for as
    // long as the test uses COM.
    UiaStandInRegistration registration_;
    // Stays null if SetUp stops early, which TearDown checks. Destroying the frame destroys the
    // three child windows too.
    HWND frame_ = nullptr;
    HWND button_ = nullptr;
    HWND edit_ = nullptr;
    HWND list_ = nullptr;
};

TEST_F(UiaStandInTest, ButtonAndEditAtAPointWithNameAndRectangle) {
    IUIAutomation* automation = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TqCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_TqIUIAutomation,
                               reinterpret_cast<void**>(&automation)),
              S_OK);
    IUIAutomationCacheRequest* request = nullptr;
    ASSERT_EQ(automation->CreateCacheRequest(&request), S_OK);

    struct Row {
        const char* name;
        HWND window;
        int kind;
        const wchar_t* text;
    } rows[] = {{"button", button_, UIA_ButtonControlTypeId, L"Press"},
                {"edit", edit_, UIA_EditControlTypeId, L"typed"},
                {"list", list_, UIA_ListControlTypeId, L""}};
    // The ids outlive their elements, which are released at the end of each round, because the
    // comparisons come after the loop. Each array belongs to the test and is destroyed at the end.
    SAFEARRAY* ids[3] = {};
    for (int i = 0; i < 3; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        IUIAutomationElement* element = nullptr;
        ASSERT_EQ(automation->ElementFromPointBuildCache(Centre(row.window), request, &element), S_OK);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(CachedInt(element, UIA_ControlTypePropertyId), row.kind);
        EXPECT_EQ(CachedInt(element, UIA_ProcessIdPropertyId), static_cast<int>(GetCurrentProcessId()));
        BSTR name = nullptr;
        ASSERT_EQ(element->get_CurrentName(&name), S_OK);
        EXPECT_STREQ(name, row.text);
        SysFreeString(name);
        RECT bounds = {}, expected = {};
        ASSERT_EQ(element->get_CurrentBoundingRectangle(&bounds), S_OK);
        GetWindowRect(row.window, &expected);
        EXPECT_TRUE(EqualRect(&bounds, &expected));
        ASSERT_EQ(element->GetRuntimeId(&ids[i]), S_OK);
        element->Release();
    }
    // Starts as the wrong answer, so a call that returned S_OK without writing the result would
    // fail the check. The second comparison gets the same benefit from the FALSE left by the
    // first.
    BOOL same = TRUE;
    EXPECT_EQ(automation->CompareRuntimeIds(ids[0], ids[1], &same), S_OK);
    EXPECT_FALSE(same);
    // The button is fetched a second time by handle instead of by point: its runtime id must match
    // although the element object is a different one.
    SAFEARRAY* again = nullptr;
    IUIAutomationElement* byHandle = nullptr;
    ASSERT_EQ(automation->ElementFromHandle(button_, &byHandle), S_OK);
    ASSERT_EQ(byHandle->GetRuntimeId(&again), S_OK);
    EXPECT_EQ(automation->CompareRuntimeIds(ids[0], again, &same), S_OK);
    EXPECT_TRUE(same);

    // Scroll values of the list's scroll bar.
    VARIANT value;
    // The variant is reused without clearing in between, because a VT_BOOL or VT_R8 value owns no
    // memory.
    VariantInit(&value);
    IUIAutomationElement* list = nullptr;
    ASSERT_EQ(automation->ElementFromHandle(list_, &list), S_OK);
    ASSERT_EQ(list->GetCurrentPropertyValue(UIA_ScrollVerticallyScrollablePropertyId, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    // VARIANT_TRUE is -1, so a provider that stored a plain 1 would fail here.
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    ASSERT_EQ(list->GetCurrentPropertyValue(UIA_ScrollVerticalScrollPercentPropertyId, &value), S_OK);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_DOUBLE_EQ(value.dblVal, 0.0);
    list->Release();

    SafeArrayDestroy(again);
    for (SAFEARRAY* id : ids) SafeArrayDestroy(id);
    byHandle->Release();
    request->Release();
    automation->Release();
}

TEST_F(UiaStandInTest, WatcherFindsTheElementKindAndRectangle) {
    WatcherAutomation uia = {};
    ASSERT_EQ(SetUpWatcherAutomation(&uia), S_OK);
    ASSERT_NE(uia.cacheRequest, nullptr);
    ASSERT_NE(uia.scrollBarWalker, nullptr);
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);

    struct Row {
        const char* name;
        HWND window;
        int kind;
    } rows[] = {{"button", button_, UIA_ButtonControlTypeId}, {"edit", edit_, UIA_EditControlTypeId}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ElementUnderPoint element = {};
        POINT point = Centre(row.window);
        // The process id passed is the one that owns the window, so the element from the hit test
        // is kept and fromHandle stays false.
        ASSERT_EQ(FindElementUnderPoint(uia, point, row.window, GetCurrentProcessId(), &element), S_OK);
        EXPECT_EQ(element.kind, row.kind);
        EXPECT_FALSE(element.fromHandle);
        RECT rect = {}, expected = {};
        ASSERT_TRUE(ReadElementRect(element, uia, point, row.window, frame_, &rect));
        GetWindowRect(row.window, &expected);
        EXPECT_TRUE(EqualRect(&rect, &expected));
        SAFEARRAY* id = ReadRuntimeId(element.element);
        EXPECT_NE(id, nullptr);
        if (id) SafeArrayDestroy(id);
        ClearElement(&element);
    }

    // An element of another process than the window under the point is
    // dropped; the window's own element stands in for it.
    ElementUnderPoint element = {};
    // The hit test at the button yields an element of this process, which cannot match the id plus
    // 4, so the look-up falls back to the element of the handle passed in, the frame.
    ASSERT_EQ(FindElementUnderPoint(uia, Centre(button_), frame_, GetCurrentProcessId() + 4, &element), S_OK);
    EXPECT_TRUE(element.fromHandle);
    ClearElement(&element);

    // A rectangle beyond the screen is clamped to it.
    SetWindowPos(frame_, nullptr, -100, -50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Pump();
    // The frame now starts at -100,-50, so screen point 5,5 is 105,55 inside it. That is below the
    // button, which ends at 50, and above the edit, which starts at 80, so the frame itself is
    // hit.
    ASSERT_EQ(FindElementUnderPoint(uia, POINT{5, 5}, frame_, GetCurrentProcessId(), &element), S_OK);
    RECT clamped = {};
    ASSERT_TRUE(ReadElementRect(element, uia, POINT{5, 5}, frame_, frame_, &clamped));
    EXPECT_EQ(clamped.left, 0);
    EXPECT_EQ(clamped.top, 0);
    ClearElement(&element);

    // Both releases have to come before TearDown calls CoUninitialize, since COM interfaces must
    // not be used after it.
    ReleaseWatcherAutomation(&uia);
    ReleaseUiAutomation();
}

namespace {
// Gives the same percentage for whatever monitor is asked about, so the result does not depend on
// the machine's real scaling.
HRESULT WINAPI ScaledTo150(HMONITOR, int* scale) {
    *scale = 150;
    return S_OK;
}
}  // namespace

// A JavaFX window on a monitor scaled to 150 % answers in logical pixels: at
// the physical point the hit test finds its pane, and the element really
// under the pointer is the one at the logical point. That element's kind and
// class are what the dwell time and the target rules go by.
TEST_F(UiaStandInTest, AJavaFxWindowsCorrectedElementBringsItsOwnKind) {
    WatcherAutomation uia = {};
    ASSERT_EQ(SetUpWatcherAutomation(&uia), S_OK);
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    HWND pane = nullptr;
    HWND glass = JavaFxWindow(&pane);
    ASSERT_NE(glass, nullptr);
    // Covers 50,50 to 150,80 in the pane's logical pixels. No handle is kept, because destroying
    // the outer window removes it.
    CreateWindowExW(0, L"EDIT", L"text", WS_CHILD | WS_VISIBLE, 50, 50, 100, 30, pane, nullptr, nullptr, nullptr);
    Pump();
    GetScaleFactorForMonitorFn saved = g_GetScaleFactorForMonitor;
    g_GetScaleFactorForMonitor = ScaledTo150;

    // Physical (150, 97) is logical (100, 64), on the edit.
    POINT point = {150, 97};
    ElementUnderPoint element = {};
    ASSERT_EQ(FindElementUnderPoint(uia, point, glass, GetCurrentProcessId(), &element), S_OK);
    // Physical 150,97 is outside the edit's own window, which ends at 150 and 80, but inside the
    // 400 x 300 pane, so the plain hit test can only give the pane.
    ASSERT_EQ(element.kind, UIA_PaneControlTypeId);
    RECT rect = {};
    // This call does more than measure: it replaces the pane in element with the edit found at the
    // logical point, so kind and className must be read after it.
    ASSERT_TRUE(ReadElementRect(element, uia, point, glass, glass, &rect));
    // The edit's logical 50 times 150 / 100 gives 75, for the left and the top alike.
    EXPECT_EQ(rect.left, 75);
    EXPECT_EQ(rect.top, 75);
    EXPECT_EQ(element.kind, UIA_EditControlTypeId);
    // Window class names ignore case when a window is created, but are reported as registered,
    // hence "Edit" for a window made as "EDIT".
    EXPECT_STREQ(element.className, L"Edit");
    BaseDwellInputs base = {};
    // The other inputs stay zero, so the 3000 ms follows from the corrected kind alone.
    base.kind = element.kind;
    EXPECT_EQ(BaseDwellTime(base), 3000);
    ClearElement(&element);

    g_GetScaleFactorForMonitor = saved;
    DestroyWindow(glass);
    ReleaseWatcherAutomation(&uia);
    ReleaseUiAutomation();
}

namespace {
int g_WheelSteps = 0;
bool g_WheelUp = false;
bool CountWheelStep(bool up, bool) {
    ++g_WheelSteps;
    g_WheelUp = up;
    return true;
}
}  // namespace

// A scrollable list in that JavaFX window, at logical 20,20 (100 x 100), is at
// physical 30,30 to 180,180. Its rectangle stays the physical one when the
// watcher reads it again for the element it keeps (whose class is then the
// list's), and automatic scrolling places its bands by it: the lower sixth
// steps down, the middle steps nothing (the logical rectangle put the middle
// in its lower sixth).
TEST_F(UiaStandInTest, AJavaFxWindowsListScrollsByItsPhysicalRectangle) {
    WatcherAutomation uia = {};
    ASSERT_EQ(SetUpWatcherAutomation(&uia), S_OK);
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    HWND pane = nullptr;
    HWND glass = JavaFxWindow(&pane);
    ASSERT_NE(glass, nullptr);
    // LBS_NOINTEGRALHEIGHT keeps the height at exactly 100. Without it the list would shrink to a
    // whole number of items, and its bottom would no longer be (20 + 100) * 1.5 = 180.
    HWND list = CreateWindowExW(0, L"LISTBOX", L"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT, 20, 20,
                                100, 100, pane,
                                nullptr, nullptr, nullptr);
    for (int i = 0; i < 40; ++i) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"item"));
    Pump();
    GetScaleFactorForMonitorFn savedScale = g_GetScaleFactorForMonitor;
    g_GetScaleFactorForMonitor = ScaledTo150;
    const ScrollCalls savedCalls = g_ScrollCalls;
    g_ScrollCalls.wheelScroll = CountWheelStep;
    // Pauses inside the scrolling return at once, so the test does not wait for them.
    g_ScrollCalls.sleep = [](DWORD) {};
    const uint8_t savedScroll = g_Scroll;
    const bool savedRoute = g_WheelToWindowUnderPointer;
    g_Scroll = 1;
    g_WheelToWindowUnderPointer = true;
    g_PointerVisible = 1;
    // The physical list is 150 high, so a sixth is 25 and the lower band runs from 155 to 180: 170
    // lies in it and 130 does not. In logical pixels the points are about 100,113 and 100,86, both
    // on the list.
    struct Row {
        const char* name;
        POINT point;   // physical, beside the list's window, on the list's logical place
        int steps;
    } rows[] = {{"the lower sixth", {150, 170}, 1}, {"the middle", {150, 130}, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ElementUnderPoint element = {};
        ASSERT_EQ(FindElementUnderPoint(uia, row.point, glass, GetCurrentProcessId(), &element), S_OK);
        RECT rect = {};
        ASSERT_TRUE(ReadElementRect(element, uia, row.point, glass, glass, &rect));
        EXPECT_EQ(element.kind, UIA_ListControlTypeId);
        EXPECT_EQ(rect.top, 30);
        // The element now holds the list instead of the pane. If the scaling were lost on this
        // second read, the top would be 20 and the bottom 120.
        ASSERT_TRUE(ReadElementRect(element, uia, row.point, glass, glass, &rect));
        EXPECT_EQ(rect.top, 30) << "read again";
        EXPECT_EQ(rect.bottom, 180) << "read again";
        g_WheelSteps = 0;
        // A new state for each row keeps the step made in the first from influencing the second.
        ScrollState state = {};
        AutoScrollPass pass = {row.point, glass, glass, &element, &uia, 800, false, true};
        RunAutoScroll(&state, pass);
        EXPECT_EQ(g_WheelSteps, row.steps);
        // The direction is only meaningful after a step: with none, g_WheelUp still holds what an
        // earlier call left there.
        if (row.steps) {
            EXPECT_FALSE(g_WheelUp) << "down";
        }
        ClearElement(&element);
    }
    g_Scroll = savedScroll;
    g_WheelToWindowUnderPointer = savedRoute;
    g_ScrollCalls = savedCalls;
    g_GetScaleFactorForMonitor = savedScale;
    DestroyWindow(glass);
    ReleaseWatcherAutomation(&uia);
    ReleaseUiAutomation();
}

// A plain TEST, because the fixture's registration member would register the class again.
TEST(UiaMissingTest, WithoutTheStandInCreationFailsAsOnWine) {
    UnregisterUiaStandIn();
    // COM still has to be initialised, or creation could fail for that reason instead of with
    // REGDB_E_CLASSNOTREG.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    WatcherAutomation uia = {};
    HRESULT result = SetUpWatcherAutomation(&uia);
    EXPECT_EQ(result, REGDB_E_CLASSNOTREG);
    EXPECT_EQ(uia.automation, nullptr);
    EXPECT_EQ(g_UIAutomation, nullptr);
    CoUninitialize();
}

}  // namespace
