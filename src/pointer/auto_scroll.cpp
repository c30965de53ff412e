// Automatic scrolling: while the point rests in the top or bottom (or left or
// right) sixth of a scrollable area and the dwell has not fired, the area
// scrolls one wheel step per pass, and every step that moved the view
// postpones the click.
#include "pointer/auto_scroll_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <cmath>
#include <cwchar>

namespace {

// A plain function with a DWORD argument, so that waiting can sit in g_ScrollCalls beside the
// scrolling calls; the waits in RunAutoScroll go through that table.
void SleepMs(DWORD ms) { Sleep(ms); }

// A faulty provider may hand back an element as its own parent; no real
// window nests deeper than this.
const int kMaxWalkDepth = 100;

// The length test comes first because n - m is unsigned and would wrap for a tail longer than the
// text. The match is case-sensitive.
bool EndsWith(const wchar_t* text, const wchar_t* tail) {
    size_t n = wcslen(text), m = wcslen(tail);
    return n >= m && wcscmp(text + n - m, tail) == 0;
}

// 1 true, 0 false, -1 neither (unreadable, unsupported or not a boolean).
int ReadCachedBool(IUIAutomationElement* element, PROPERTYID id, BOOL ignoreDefault) {
    VARIANT value;
    VariantInit(&value);
    int result = -1;
    // With ignoreDefault FALSE, an unsupported property reads as its default, false, and gives 0.
    // With TRUE, UI Automation hands back a "not supported" object instead, which fails the
    // VT_BOOL test and leaves -1.
    if (SUCCEEDED(element->GetCachedPropertyValueEx(id, ignoreDefault, &value)) && value.vt == VT_BOOL)
        result = value.boolVal ? 1 : 0;
    // Needed on the failing paths too: a value of another type may hold a reference or a string.
    VariantClear(&value);
    return result;
}

// Writes to out only when a double was read, so the caller's preset survives a failure. The cached
// value dates from when the element was looked up; the current one is asked of the provider anew.
bool ReadPercent(IUIAutomationElement* element, PROPERTYID id, bool cached, double* out) {
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = cached ? element->GetCachedPropertyValue(id, &value) : element->GetCurrentPropertyValue(id, &value);
    bool number = SUCCEEDED(hr) && value.vt == VT_R8;
    if (number) *out = value.dblVal;
    VariantClear(&value);
    return number;
}

// The scrolling element from the element under the point; null when none.
IUIAutomationElement* FindScrollingElement(const AutoScrollPass& pass, BrowserKind browser, bool* vertical) {
    const WatcherAutomation& uia = *pass.uia;
    if (!uia.rawViewWalker) return nullptr;
    IUIAutomationElement* current = pass.element->element;
    // The walk releases each element as it leaves it, so it needs its own reference to the one
    // borrowed from the pass. Whatever is returned carries a reference that the caller must
    // release.
    current->AddRef();
    for (int depth = 0; depth < kMaxWalkDepth && current; ++depth) {
        wchar_t name[260];
        ReadCachedText(current, UIA_NamePropertyId, name);
        ScrollWalkNode node = {ReadCachedBool(current, UIA_ScrollVerticallyScrollablePropertyId, FALSE),
                               ReadCachedBool(current, UIA_ScrollHorizontallyScrollablePropertyId, FALSE), name,
                               ReadCachedInt(current, UIA_ControlTypePropertyId, 0)};
        // The class name passed here stays that of the element under the point, while the node
        // changes with each step up.
        switch (ScrollWalkStep(node, browser, pass.element->className)) {
        case WALK_VERTICAL: *vertical = true; return current;
        case WALK_HORIZONTAL: *vertical = false; return current;
        case WALK_SCROLL_BAR: {
            IUIAutomationElement* bar = nullptr;
            IUIAutomationElement* cachedBar = nullptr;
            // The walker's child comes without cached properties, which RunAutoScroll reads later,
            // so a second element is built from it with the cache filled. If there is no bar or
            // the build fails, the result is null.
            if (uia.scrollBarWalker && SUCCEEDED(uia.scrollBarWalker->GetFirstChildElement(current, &bar)) && bar &&
                FAILED(bar->BuildUpdatedCache(uia.cacheRequest, &cachedBar)))
                cachedBar = nullptr;
            if (bar) bar->Release();
            current->Release();
            *vertical = true;
            return cachedBar;
        }
        case WALK_NOTHING: current->Release(); return nullptr;
        case WALK_PARENT: break;
        }
        IUIAutomationElement* parent = nullptr;
        // The parent is fetched with the same cache request because the next round reads only
        // cached properties. A failure ends the walk just as reaching the top does.
        if (FAILED(uia.rawViewWalker->GetParentElementBuildCache(current, uia.cacheRequest, &parent))) parent = nullptr;
        current->Release();
        current = parent;
    }
    // Still set only when the depth limit ended the loop; that last parent was fetched but not
    // examined.
    if (current) current->Release();
    return nullptr;
}

// Recognised by automation id alone. For such a list RunAutoScroll turns the horizontal directions
// round and may swipe instead of using the wheel.
bool IsCandidateList(IUIAutomationElement* element) {
    wchar_t id[260];
    ReadCachedText(element, UIA_AutomationIdPropertyId, id);
    return wcscmp(id, L"IME_Candidate_Window") == 0 || wcscmp(id, L"CandidateList") == 0;
}

// The selected click list's current action is tap.
bool IsTapSelected() {
    if (!IsClickListActive()) return false;
    // Index of the selected list, 0 to 3; with none of the three flags set it is the first.
    int list = (g_UiFlags & UI_CLICK_LIST_2) ? 1 : (g_UiFlags & UI_CLICK_LIST_3) ? 2 : (g_UiFlags & UI_CLICK_LIST_4) ? 3 : 0;
    return g_ClickListCurrent[list] == 4;
}

// Tells whether a wheel step would reach the window under the point. If not, RunAutoScroll must
// not step, since the wheel would scroll something else.
bool WheelRoutesTo(const AutoScrollPass& pass, const wchar_t* rootClass) {
    if (g_WheelToWindowUnderPointer) return true;
    if (wcscmp(pass.element->className, L"ComboLBox") == 0) return true;
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    HWND foreground = GetForegroundWindow();
    DWORD thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    // A thread id of 0 would make GetGUIThreadInfo answer for the foreground thread, so it is
    // ruled out first. The focus must be on exactly this window; a focused child or parent does
    // not count.
    if (thread && GetGUIThreadInfo(thread, &info) && info.hwndFocus && info.hwndFocus == pass.window) return true;
    return CurrentWindowsGeneration() < WINDOWS_8 && wcscmp(rootClass, L"DV2ControlHost") == 0;
}

// Axis 1 is vertical, where a positive direction scrolls up; axis 2 is horizontal, where positive
// scrolls right. Any other axis does nothing. The swipe flag matters only for axis 2.
bool DoStep(const ScrollStepPlan& plan, POINT point, bool swipe) {
    if (plan.axis == 1) return g_ScrollCalls.wheelScroll(plan.direction > 0, true);
    if (plan.axis != 2) return false;
    if (swipe) {
        RECT area = {g_ScreenLeft, g_ScreenTop, g_ScreenLeft + g_ScreenWidth, g_ScreenTop + g_ScreenHeight};
        MONITORINFO info = {};
        info.cbSize = sizeof(info);
        if (GetSystemMetrics(SM_CMONITORS) > 1 && GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST), &info))
            area = info.rcMonitor;
        // A swipe towards the left scrolls the list towards its right end.
        return g_ScrollCalls.touchSwipe(point, ToAbsolute(point.x, area.right - area.left),
                                        ToAbsolute(point.y, area.bottom - area.top), plan.direction < 0);
    }
    return g_ScrollCalls.horizontalWheelScroll(plan.direction > 0);
}

}  // namespace

ScrollCalls g_ScrollCalls = {WheelScroll, HorizontalWheelScroll, TouchSwipe, SleepMs};

// Assigning a fresh value resets every field at once, quiet included, so a caller that wants quiet
// set must do it afterwards.
void ClearScrollState(ScrollState* state) { *state = ScrollState{}; }

BrowserKind ClassifyBrowser(const wchar_t* rootClass, const wchar_t* rootTitle) {
    if (!rootClass) return BROWSER_NONE;
    if (wcscmp(rootClass, L"MozillaWindowClass") == 0) return BROWSER_FIREFOX;
    // Many programs built on Chromium share this window class, so only the title can single out
    // Edge; a missing title counts as plain Chromium.
    if (wcscmp(rootClass, L"Chrome_WidgetWin_1") != 0) return BROWSER_NONE;
    const wchar_t* title = rootTitle ? rootTitle : L"";
    // The second spelling has an invisible zero-width space after "Microsoft", which an ordinary
    // comparison would miss.
    if (EndsWith(title, L"Microsoft Edge") || EndsWith(title, L"Microsoft\u200b Edge")) return BROWSER_EDGE;
    return BROWSER_CHROMIUM;
}

// Decides for one node of the upward walk. An element that reports itself scrollable wins before
// the name and browser rules; 0 and -1 both let the search go on. The browser rules name elements
// to accept without that report. Edge is not covered by them and relies on the flags alone.
ScrollWalkVerdict ScrollWalkStep(const ScrollWalkNode& node, BrowserKind browser, const wchar_t* className) {
    if (node.verticallyScrollable == 1) return WALK_VERTICAL;
    if (node.horizontallyScrollable == 1) return WALK_HORIZONTAL;
    if (node.name && wcscmp(node.name, L"CPCategoryPanel") == 0) return WALK_SCROLL_BAR;
    if (browser == BROWSER_CHROMIUM || browser == BROWSER_FIREFOX) {
        switch (node.kind) {
        // Ends the search here, so the page around the combo box is not taken as the scrolling
        // area.
        case UIA_ComboBoxControlTypeId: return WALK_NOTHING;
        case UIA_ListControlTypeId:
            if (browser == BROWSER_FIREFOX) return WALK_VERTICAL;
            break;
        case UIA_DocumentControlTypeId: return WALK_VERTICAL;
        case UIA_PaneControlTypeId:
            if (className && wcscmp(className, L"Chrome_RenderWidgetHostHWND") == 0) return WALK_VERTICAL;
            break;
        default: break;
        }
    }
    return WALK_PARENT;
}

// Gives the area whose outer sixths trigger scrolling. An absent or empty element rectangle falls
// back to the whole root window; anything but a combo box keeps its own rectangle.
RECT ScrollAreaRect(const RECT* elementRect, const RECT& rootRect, bool comboBox, bool tapSelected) {
    if (!elementRect || IsRectEmpty(elementRect)) return rootRect;
    RECT r = *elementRect;
    if (!comboBox) return r;
    // The drop-down list opens below (or above) the box; the bands must
    // cover it.
    const long long h = static_cast<long long>(r.bottom) - r.top;
    // A box from 100 to 120 has h = 20 and grows to 40..220, or to -20..240 with tap selected. The
    // sums are 64-bit because multiples of a large height could overflow a LONG.
    long long top = r.top - (tapSelected ? 6 : 3) * h;
    long long bottom = r.bottom + (tapSelected ? 6 : 5) * h;
    // An area sticking out of the root is shifted, not cut, so its height stays: 40..220 in a root
    // starting at 60 becomes 60..240.
    if (top < rootRect.top) {
        bottom += rootRect.top - top;
        top = rootRect.top;
    } else if (bottom > rootRect.bottom) {
        top -= bottom - rootRect.bottom;
        bottom = rootRect.bottom;
    }
    // Taller than the root: it stays where the shift put it, clipped later.
    r.top = static_cast<LONG>(top < INT32_MIN ? INT32_MIN : top);
    r.bottom = static_cast<LONG>(bottom > INT32_MAX ? INT32_MAX : bottom);
    return r;
}

// Turns the point's position into an axis and a direction, or axis 0 between the bands. Vertical
// is tested first, so in a corner of an area that scrolls both ways the vertical step wins.
ScrollStepPlan PlanScrollStep(const ScrollBandInputs& in) {
    const RECT& r = in.rect;
    const POINT& p = in.point;
    if (in.verticalPossible) {
        // For an area from 0 to 600, s is 100: y up to 100 scrolls up and y from 500 scrolls down.
        // A height below 6 gives s = 0, leaving just the edges and what lies beyond them.
        const int s = (r.bottom - r.top) / 6;
        if (p.y <= r.top + s) return {1, +1};
        if (p.y >= r.bottom - s) return {1, -1};
    }
    if (in.horizontalPossible) {
        const int s = (r.right - r.left) / 6;
        int direction = 0;
        if (p.x >= r.right - s)
            direction = +1;
        else if (p.x <= r.left + s)
            direction = -1;
        // In a reversed list the right band yields -1, which DoStep passes on as a swipe towards
        // the left.
        if (direction) return {2, in.reversed ? -direction : direction};
    }
    return {0, 0};
}

ScrollStepPlan PlanRepeatStep(const ScrollState& state, POINT point) {
    const RECT& r = state.rect;
    // An empty rectangle means there is no usable remembered area, so nothing is repeated.
    if (IsRectEmpty(&r)) return {0, 0};
    if (state.vertical) {
        const int s = (r.bottom - r.top) / 6;
        if (point.y <= r.top + s) return {1, +1};
        if (point.y >= r.bottom - s) return {1, -1};
        return {0, 0};
    }
    const int s = (r.right - r.left) / 6;
    if (point.x >= r.right - s || point.x <= r.left + s) return {2, state.direction > 0 ? +1 : -1};
    return {0, 0};
}

// Both readings must be numbers, otherwise no movement is claimed.
bool HasViewMoved(bool beforeIsNumber, double before, bool afterIsNumber, double after) {
    if (!beforeIsNumber || !afterIsNumber) return false;
    // NaN compares unequal even to itself, so without this test two NaN readings would count as
    // movement and postpone the click. A change between NaN and a number does count.
    if (std::isnan(before) && std::isnan(after)) return false;
    return before != after;
}

// Milliseconds to wait after a vertical step that moved a standard tree or list view; 0 for other
// classes. Unreadable wheel settings are taken as 3 lines.
int ListViewStepPause(const wchar_t* scrollingClass, const wchar_t* rootClass, bool windows10OrLater,
                      bool linesReadable, unsigned wheelLines, int dwellTime, bool inSettingsSheet) {
    const bool tree = wcscmp(scrollingClass, L"SysTreeView32") == 0;
    if (!tree && wcscmp(scrollingClass, L"SysListView32") != 0) return 0;
    unsigned n = linesReadable ? wheelLines : 3;
    // In this case the lines are divided by three, rounding up: 3 become 1 and need no pause, 6
    // become 2 and do. WHEEL_PAGESCROLL is the largest unsigned value, so adding 2 would wrap and
    // make a whole page look like no lines at all.
    if (tree && windows10OrLater && wcscmp(rootClass, L"CabinetWClass") == 0 && n != WHEEL_PAGESCROLL)
        n = (n + 2) / 3;
    if (n <= 1 || dwellTime <= 0) return 0;
    // Multiplied before dividing to keep the precision: a dwell of 900 gives 600.
    return inSettingsSheet ? dwellTime * 2 / 3 : dwellTime;
}

// Runs one pass: check that scrolling may happen, find the scrolling element, plan a step from its
// bands, make it, then compare scroll percentages. Only a proven move returns SCROLL_MOVED. The
// state carries two things between passes: the area that last moved, and quiet, which says that
// the last full pass found nothing to scroll. While quiet is false, a pass without a fresh lookup
// returns SCROLL_LOOK_FIRST.
ScrollOutcome RunAutoScroll(ScrollState* state, const AutoScrollPass& pass) {
    const bool lensIdleOn = (g_UiFlags & UI_MAGNIFIER) && g_MagnifierState == 12;
    if (!g_Scroll || pass.popupShown || !g_PointerVisible || lensIdleOn) return SCROLL_NONE;
    if (!pass.element || !pass.element->element || !pass.uia || !pass.root) return SCROLL_NONE;
    // The point and the element are those of the last look: so is the answer.
    if (!pass.lookedUp) return state->quiet ? SCROLL_NONE : SCROLL_LOOK_FIRST;
    wchar_t rootClass[260] = L"";
    GetClassNameW(pass.root, rootClass, 260);
    if (!WheelRoutesTo(pass, rootClass)) {
        // Forgets the remembered area, then sets quiet so that passes without a new lookup do not
        // ask for one.
        ClearScrollState(state);
        state->quiet = true;
        return SCROLL_NONE;
    }
    wchar_t title[260] = L"";
    const bool chromium = wcscmp(rootClass, L"Chrome_WidgetWin_1") == 0;
    // ClassifyBrowser looks at the title for this class only, so other windows are spared the
    // call.
    if (chromium) GetWindowTextW(pass.root, title, 260);
    const BrowserKind browser = ClassifyBrowser(rootClass, title);

    bool vertical = true;
    IUIAutomationElement* element = FindScrollingElement(pass, browser, &vertical);
    // A map page is handled as if no scrolling element had been found.
    if (element && browser != BROWSER_NONE && IsMapPage(pass.uia->rawViewWalker, pass.uia->cacheRequest, element)) {
        element->Release();
        element = nullptr;
    }
    if (!element) {
        // Keep scrolling the area found before while the point stays in its bands.
        ScrollStepPlan plan = PlanRepeatStep(*state, pass.point);
        // The step still returns SCROLL_NONE: without an element there is no percentage to show
        // that the view moved. Quiet stays false while the point is in a band, so the next pass
        // asks for a new look.
        if (plan.axis) DoStep(plan, pass.point, false);
        state->quiet = plan.axis == 0;
        return SCROLL_NONE;
    }

    RECT rootRect = {};
    GetWindowRect(pass.root, &rootRect);
    RECT bounds = {};
    bool haveBounds = SUCCEEDED(element->get_CurrentBoundingRectangle(&bounds));
    // JavaFX reports logical pixels on a scaled monitor.
    if (haveBounds && pass.element->javaFx)
        ElementFromPointWalk(pass.window, pass.root, pass.point, &bounds, pass.uia->automation, pass.uia->cacheRequest,
                             nullptr);
    const bool comboBox = ReadCachedInt(element, UIA_ControlTypePropertyId, 0) == UIA_ComboBoxControlTypeId;
    RECT rect = ScrollAreaRect(haveBounds ? &bounds : nullptr, rootRect, comboBox, comboBox && IsTapSelected());
    // Must come before planning, because the bands are sixths of the clipped area. An area from 0
    // to 1200 cut at 1080 has its lower band start at 900 instead of 1000.
    ClampRectToWindowMonitor(pass.root, &rect);

    ScrollBandInputs bands = {};
    bands.rect = rect;
    bands.point = pass.point;
    // Only a definite "not scrollable" rules an axis out; -1 still allows it. Windows of the
    // Chromium class allow both axes whatever the element reports.
    bands.verticalPossible = chromium || ReadCachedBool(element, UIA_ScrollVerticallyScrollablePropertyId, TRUE) != 0;
    bands.horizontalPossible =
        chromium || ReadCachedBool(element, UIA_ScrollHorizontallyScrollablePropertyId, TRUE) != 0;
    const bool candidates = IsCandidateList(element);
    bands.reversed = candidates;
    ScrollStepPlan plan = PlanScrollStep(bands);
    state->quiet = plan.axis == 0;
    if (!plan.axis) {
        element->Release();
        return SCROLL_NONE;
    }
    const PROPERTYID percentId =
        plan.axis == 1 ? UIA_ScrollVerticalScrollPercentPropertyId : UIA_ScrollHorizontalScrollPercentPropertyId;
    double before = 0;
    // The cached percentage is the position before the step, to be compared with a fresh reading
    // afterwards.
    const bool beforeIsNumber = ReadPercent(element, percentId, true, &before);
    bool swipe = false;
    if (plan.axis == 2 && candidates && g_InitializeTouchInjection && g_InjectTouchInput) {
        // The swipe goes only while the list has room in its direction;
        // otherwise the wheel takes over.
        const bool rightBand = plan.direction < 0;
        // At 97 percent the right band gets the wheel, while the left band still swipes. An
        // unreadable or NaN position also leaves it to the wheel.
        swipe = beforeIsNumber && !std::isnan(before) && (rightBand ? before <= 95 : before >= 5);
    }
    DoStep(plan, pass.point, swipe);
    // A tenth of the dwell, so 80 ms for 800, passes before the position is read back.
    if (swipe) g_ScrollCalls.sleep(static_cast<DWORD>(pass.dwellTime > 0 ? pass.dwellTime / 10 : 0));

    bool moved = false;
    // Without a starting number no movement could be proven, so the wait and the second reading
    // are skipped.
    if (beforeIsNumber) {
        g_ScrollCalls.sleep(10);
        double after = 0;
        // Has to be the current value: the cached one would merely repeat the position from before
        // the step.
        const bool afterIsNumber = ReadPercent(element, percentId, false, &after);
        moved = HasViewMoved(beforeIsNumber, before, afterIsNumber, after);
    }
    if (moved) {
        wchar_t scrollingClass[260] = L"";
        ReadCachedText(element, UIA_ClassNamePropertyId, scrollingClass);
        if (plan.axis == 1) {
            UINT lines = 0;
            const bool readable = SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) != FALSE;
            int pause = ListViewStepPause(scrollingClass, rootClass, CurrentWindowsGeneration() >= WINDOWS_10,
                                          readable, lines, pass.dwellTime, pass.root == g_SettingsSheet);
            // The wait happens inside the pass, so the caller gets SCROLL_MOVED only after it.
            if (pause > 0) g_ScrollCalls.sleep(static_cast<DWORD>(pause));
        }
        // Remembered only after a proven move, for PlanRepeatStep to use when a later pass finds
        // no element. A step that moved nothing leaves the earlier area in place.
        state->root = pass.root;
        state->rect = rect;
        state->vertical = plan.axis == 1;
        state->direction = plan.direction;
    }
    element->Release();
    return moved ? SCROLL_MOVED : SCROLL_NONE;
}
