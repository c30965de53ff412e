// The target rules as a table: every row of the foreign-window rules, both
// touch-keyboard forms, the program's own windows, the hidden-pointer central
// band, the edge-gesture availability and keys per Windows version.
#include "pointer/watcher_internal.h"
#include <gtest/gtest.h>

namespace {

// A foreign button in the middle of a 1920x1080 screen, Windows 10, dwell
// clicking with the pointer visible.
TargetRuleInputs Foreign(int action = 0) {
    // Zeroes the fields not named below, so flags such as rtl, popupShown and mouseOnlyPause start
    // off and a row switches on just what it tests.
    TargetRuleInputs in = {};
    in.action = action;
    in.point = POINT{960, 540};
    in.kind = UIA_ButtonControlTypeId;
    in.className = L"Button";
    in.rootClass = L"Notepad";
    in.elementRect = RECT{900, 500, 1020, 580};
    in.monitorArea = RECT{0, 0, 1920, 1080};
    in.screen = RECT{0, 0, 1920, 1080};
    in.windows = WINDOWS_10;
    in.taskbarCentred = true;
    in.normalInstance = true;
    in.pointerVisible = true;
    in.oskMode = 1;
    in.panelId = L"";
    in.ownAutomationId = L"";
    in.parentAutomationId = L"";
    in.clickListSelected = true;
    // Starts equal to action, but a row that later assigns in.action alone keeps the old
    // listAction. After Foreign(1) and in.action = 4, listAction is still 1.
    in.listAction = action;
    // Here and in the next two fields -1 means no button. Zero would not do, because these are
    // compared as slots or indexes; rows that end a hold or a hover assign -1 again.
    in.heldGazeButton = -1;
    in.buttonSlot = -1;
    in.hoverButtonIndex = -1;
    in.ncHitTest = HTCLIENT;
    return in;
}

// Starts from Foreign and overrides what differs, so className stays "Button" for other kinds too
// unless a row replaces it. The point lies 50 px inside the left and top edges of the element,
// well clear of the 8 px frame inset.
TargetRuleInputs Own(OwnWindowKind own, int kind, int action = 0) {
    TargetRuleInputs in = Foreign(action);
    in.ownProcess = true;
    in.own = own;
    in.kind = kind;
    in.rootClass = L"Tavimo";
    in.elementRect = RECT{100, 100, 300, 200};
    in.point = POINT{150, 150};
    in.frameInset = 8;
    return in;
}

// One case of the table. As the row names show, action codes are -1 no click, 0 click, 1 double
// click, 2 drag, 3 right click, 4 tap, 5 choose, 6 right drag; results from 100 up are special
// actions such as the system menu (102).
struct Row {
    const char* name;
    TargetRuleInputs in;
    int expected;
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and the trace puts the row's name into
// the failure message, without which only two numbers would show.
void RunRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ApplyTargetRules(row.in), row.expected);
    }
}

// The number that opens a name groups the rows of one rule. Most rows pair a case that triggers
// the rule with one that changes a single input and must fall through to the unchanged action.
TEST(TargetRules, ForeignWindowRows) {
    std::vector<Row> rows;
    // Takes the inputs by value, so a stored row is unaffected when in is edited for the next one.
    // The edits add up until in is assigned from Foreign again, so moving or removing a row can
    // change what the later ones test.
    auto add = [&](const char* name, TargetRuleInputs in, int expected) { rows.push_back({name, in, expected}); };
    TargetRuleInputs in;

    in = Foreign(0), in.point = POINT{0, 540};
    add("1 left strip, Windows 10: Task View", in, 100);
    // Mirrored layouts swap the gestures: the same left-edge point now gives 101, the result the
    // right strip gives otherwise.
    in.rtl = true;
    add("1 left strip, right-to-left: the other gesture", in, 101);
    in = Foreign(0), in.point = POINT{-99, 540};
    add("1 strip reaches 99 px beyond the screen", in, 100);
    // 360 is exactly a third of the 1080 px height, so this row pins the upper boundary as outside
    // the strip; 540, used above, is the middle.
    in.point = POINT{0, 360};
    add("1 strip only in the middle third", in, 0);
    in = Foreign(0), in.point = POINT{0, 540}, in.windows = WINDOWS_11, in.taskbarCentred = false;
    add("1 Windows 11 with a left-aligned taskbar: nothing special", in, 0);
    in.taskbarCentred = true;
    add("1 Windows 11 with a centred taskbar", in, 100);
    in = Foreign(0), in.point = POINT{1919, 540};
    add("2 right strip: notifications", in, 101);
    in.windows = WINDOWS_7;
    add("2 right strip before Windows 8: nothing", in, 0);
    in = Foreign(3), in.rootClass = L"x Tobii.EyeX.Interaction.TestEyeTracking.exe y";
    add("3 Tobii test button", in, 0);
    in.kind = UIA_EditControlTypeId;
    add("3 only buttons and radio buttons", in, 3);
    in = Foreign(0), in.elementRect = in.monitorArea, in.className = L"Microsoft-Windows-SnipperCaptureForm1";
    add("4 snipping overlay is dragged", in, 2);
    in.className = L"InkCanvas";
    add("4 ink canvas", in, 2);
    // Still an ink canvas, but 1000x1000 does not cover the 1920x1080 monitor, so the click is no
    // longer turned into a drag.
    in.elementRect = RECT{0, 0, 1000, 1000};
    add("4 only when it covers the monitor", in, 0);
    in = Foreign(1), in.rootClass = L"LockAppContainer";
    add("5 lock screen", in, 0);
    in = Foreign(1), in.rootClass = L"MultitaskingViewFrame", in.aboveOwnWindows = true;
    add("6 Task View above the program", in, 0);
    in.aboveOwnWindows = false;
    add("6 Task View below the program goes on", in, 1);
    in = Foreign(3), in.fullScreenShellWindow = true, in.aboveOwnWindows = true;
    add("6 full-screen shell window", in, 0);
    in = Foreign(3), in.rootClass = L"Flip3D", in.aboveOwnWindows = true, in.windows = WINDOWS_7;
    add("6 Flip3D before Windows 8", in, 0);
    in.windows = WINDOWS_10;
    add("6 Flip3D means nothing later", in, 3);
    in = Foreign(6), in.kind = UIA_MenuItemControlTypeId;
    add("7 right drag on a menu item clicks", in, 0);
    // The same menu item with a button down: the right drag must survive, whereas the row before
    // turns it into a click.
    in.heldMouseButtons = 2;
    add("7 not while a button is held", in, 6);
    add("8 no click", Foreign(-1), -1);
    in = Foreign(5), in.heldMouseButtons = 1;
    // Choose (5) becomes a drag (2) here; without a held button, a window above the program turns
    // it into a click, as rule 15 shows.
    add("9 choose while a button is held ends the drag", in, 2);
    in = Foreign(0), in.windows = WINDOWS_7, in.kind = UIA_MenuItemControlTypeId, in.rootClass = L"DV2ControlHost";
    add("10 Windows 7 start menu item", in, -1);
    in.windows = WINDOWS_8;
    add("10 only before Windows 8", in, 0);
    in = Foreign(1), in.rootClass = L"OSKMainClass";
    add("13 on-screen keyboard clicks", in, 0);
    in.action = 4;
    add("13 tap stays", in, 4);
    // The action is still the tap from the row before, so this also shows that hover typing
    // suppresses even the tap that oskMode 1 lets through.
    in.oskMode = 2;
    add("13 hover typing: nothing", in, -1);
    in = Foreign(0), in.gazeSelectionKeyboard = true;
    add("14 GazeSelection keyboard with gaze activation", in, -1);
    in = Foreign(5), in.aboveOwnWindows = true;
    add("15 choose over a window above the program clicks", in, 0);
    add("16 otherwise the action stays", Foreign(7), 7);
    RunRows(rows);
}

// Checks the touch keyboard in its two window forms. Some inputs need a field the helpers do not
// take, so these are built first and changed by hand; the others are written straight into the
// table.
TEST(TargetRules, TouchKeyboardForms) {
    // A null panel stands for a walk up the element tree that found none: panelFound turns false
    // and panelId becomes empty, so the null pointer is never stored.
    auto win10 = [](int action, int kind, const wchar_t* panel, const wchar_t* own, int listAction) {
        TargetRuleInputs in = Foreign(action);
        in.rootClass = L"ApplicationFrameWindow";
        in.touchKeyboardChild = true;
        in.kind = kind;
        in.panelFound = panel != nullptr;
        in.panelId = panel ? panel : L"";
        in.ownAutomationId = own;
        in.listAction = listAction;
        return in;
    };
    // Reuses the Windows 10 inputs and changes only how the keyboard is recognised: by its root
    // class, with no child window inside an application frame.
    auto win8 = [&](int action, int kind, const wchar_t* panel, const wchar_t* own, int listAction) {
        TargetRuleInputs in = win10(action, kind, panel, own, listAction);
        in.windows = WINDOWS_8;
        in.rootClass = L"IPTip_Main_Window";
        in.touchKeyboardChild = false;
        return in;
    };
    const int B = UIA_ButtonControlTypeId;
    TargetRuleInputs held = win10(0, B, L"Keyboard", L"Button_A", 0);
    held.heldMouseButtons = 1;
    TargetRuleInputs textKey = win10(1, UIA_TextControlTypeId, L"Keyboard", L"", 1);
    // A key's label has no id of its own here, so Shift can be recognised only through the
    // parent's id; that is what keeps the double click at 1.
    textKey.parentAutomationId = L"switchShift";
    TargetRuleInputs noChild = win10(1, B, L"Keyboard", L"39", 1);
    noChild.touchKeyboardChild = false;
    // The same inputs give 1 on Windows 8, where Shift keeps its double click. On Windows 7 the
    // result is 0, so the Shift exception must not apply there.
    TargetRuleInputs win7 = win8(1, B, L"Keyboard_Full", L"39", 1);
    win7.windows = WINDOWS_7;
    // The double click on id "39" shows how the panel decides: it stays 1 on "Keyboard" and
    // "Emoji", but becomes 0 on "Keyboard_Classic" or when no panel was found. The drag limit is
    // pinned from both sides: "Button_Q" has 8 characters and keeps the drag, "Button_" has 7 and
    // gets a click.
    std::vector<Row> rows = {
        {"10: a held button drags", held, 2},
        {"10: drag stays on the keyboard window", win10(2, UIA_WindowControlTypeId, nullptr, L"", 2), 2},
        {"10: tap stays", win10(4, B, nullptr, L"", 4), 4},
        {"10: right click becomes a click", win10(3, B, nullptr, L"", 3), 0},
        {"10: double click on Shift", win10(1, B, L"Keyboard", L"39", 1), 1},
        {"10: double click on right Shift", win10(1, B, L"Keyboard", L"switchRightShift", 1), 1},
        {"10: double click on a letter clicks once", win10(1, B, L"Keyboard", L"Button_Q", 1), 0},
        {"10: Shift label (Text) counts by its key", textKey, 1},
        {"10: drag on a key", win10(2, B, L"Keyboard", L"Button_Q", 2), 2},
        {"10: drag needs a key name of 8 characters", win10(2, B, L"Keyboard", L"Button_", 2), 0},
        {"10: classic keyboard stops", win10(1, B, L"Keyboard_Classic", L"39", 1), 0},
        {"10: handwriting canvas drags",
         win10(0, UIA_PaneControlTypeId, L"Handwriting_Text_Input_Canvas", L"TEMPLATE_PART_HandwritingCanvas", 0), 2},
        {"10: other panel with double click selected", win10(1, B, L"Emoji", L"39", 1), 1},
        {"10: other panel with click selected", win10(0, B, L"Emoji", L"39", 0), 0},
        {"10: the walk failed", win10(1, B, nullptr, L"39", 1), 0},
        {"10: without the child window the rules don't apply", noChild, 1},
        {"8: handwriting ink box drags", win8(0, B, L"HandwritingInkBox", L"", 0), 2},
        {"8: drag stays off buttons", win8(2, UIA_PaneControlTypeId, nullptr, L"", 2), 2},
        {"8: drag on a button without a key becomes a click", win8(2, B, L"Other", L"x", 2), 0},
        {"8: Shift double-clicks", win8(1, B, L"Keyboard_Full", L"39", 1), 1},
        {"8: classic keyboard stops", win8(1, B, L"Keyboard_Classic", L"39", 1), 0},
        {"7: only the first step", win7, 0},
    };
    RunRows(rows);
}

// Covers the program's own windows, where the window kind, the control kind and the hit test
// decide together. Many actions that a foreign window would keep are reduced to a click here.
TEST(TargetRules, OwnWindows) {
    const int B = UIA_ButtonControlTypeId;
    TargetRuleInputs in;
    std::vector<Row> rows;
    auto add = [&](const char* name, TargetRuleInputs i, int expected) { rows.push_back({name, i, expected}); };
    in = Own(OWN_SHORTCUT_WINDOW, B, 3), in.shortcutWindowButton = true;
    add("shortcut window button clicks", in, 0);
    in.action = 2;
    add("shortcut window button keeps a drag", in, 2);
    in.action = 0, in.ncHitTest = HTCAPTION;
    add("shortcut window outside the client area", in, -1);
    // Slot 40 is both held and under the pointer, so nothing may fire. Slot 41 in the next row
    // differs from the held one and clicks normally.
    in.ncHitTest = HTCLIENT, in.heldGazeButton = 40, in.buttonSlot = 40;
    add("its own button held by the gaze", in, -1);
    in.buttonSlot = 41;
    add("another button held by the gaze", in, 0);
    // The hold has to be cleared first, because a button that is held and under the pointer yields
    // -1 instead of 103.
    in.heldGazeButton = -1, in.hoveredPressesOnGaze = true;
    add("press-on-gaze shortcut", in, 103);
    in = Own(OWN_SETTINGS_SHEET, B, 3), in.className = L"SysListView32";
    add("sheet: right click stays on a list", in, 3);
    // Only the class changes, so this row proves that the list class, not the settings sheet
    // itself, preserves the right click.
    in.className = L"Button";
    add("sheet: right click on a button clicks", in, 0);
    in.action = 4;
    add("sheet: tap stays", in, 4);
    in = Own(OWN_MAIN, B, 1), in.heldGazeButton = 12, in.buttonSlot = 12;
    add("main: the held button itself", in, -1);
    in.heldGazeButton = -1, in.hoveredPressesOnGaze = true;
    add("main: press-on-gaze", in, 103);
    in.hoveredPressesOnGaze = false;
    add("main: a button clicks", in, 0);
    // Action 7 passes unchanged on a foreign button (rule 16), but an own button reduces it to a
    // click.
    add("other own window's button", Own(OWN_OTHER, B, 7), 0);
    in = Own(OWN_MAIN, UIA_MenuItemControlTypeId, 0), in.windowIsMain = true;
    add("main window's menu item: system menu", in, 102);
    in.windowIsMain = false;
    add("other menu item clicks", in, 0);
    in = Own(OWN_MAIN, UIA_WindowControlTypeId, 2), in.ncHitTest = HTBOTTOMRIGHT, in.windowIsMain = true;
    add("resizing by a drag on the frame", in, 2);
    // Back in the client area, the plain click opens the system menu; the hit test on the frame
    // corner had kept the drag in the row before.
    in.action = 0, in.ncHitTest = HTCLIENT;
    add("inside the main window: system menu", in, 102);
    // x = 105 is 5 px from the element's left edge at 100, within the inset of 8, so the point
    // counts as frame and gets a click instead of the system menu.
    in.point = POINT{105, 150};
    add("on the main window's frame inset: click", in, 0);
    in = Own(OWN_SETTINGS_SHEET, UIA_WindowControlTypeId, 4);
    add("sheet window keeps a tap", in, 4);
    in = Own(OWN_MAIN, UIA_TitleBarControlTypeId, 0), in.windowIsMain = true;
    add("main caption: system menu", in, 102);
    // windowIsMain is still set, so the test for a window being moved has to win over the one that
    // opens the system menu.
    in.rootIsMovingWindow = true;
    add("caption of the window being moved: click", in, 0);
    in = Own(OWN_OTHER, UIA_TitleBarControlTypeId, 0);
    add("other own caption: right click", in, 3);
    in.action = 2;
    add("caption drag stays", in, 2);
    // Thumb and edit get the same drag in the same kind of window; only the thumb keeps it, the
    // edit control gets a click.
    add("thumb keeps a drag", Own(OWN_OTHER, UIA_ThumbControlTypeId, 2), 2);
    add("other kinds click", Own(OWN_OTHER, UIA_EditControlTypeId, 2), 0);
    in = Own(OWN_SETTINGS_SHEET, UIA_ListItemControlTypeId, 2), in.className = L"SysListView32";
    add("sheet list keeps a drag", in, 2);
    // The class is the same list as in the sheet row near the top, where the right click stayed.
    // Here the kind is a list item instead of a button, and the result is a click.
    in.action = 3;
    add("sheet list item right click clicks", in, 0);
    RunRows(rows);
}

// Covers the conditions that hold an action back or replace it whatever control is hit: a hidden
// pointer, the mouse-only pause, the idle magnifier and the popup.
TEST(TargetRules, PauseAndHiddenPointer) {
    TargetRuleInputs in;
    std::vector<Row> rows;
    auto add = [&](const char* name, TargetRuleInputs i, int expected) { rows.push_back({name, i, expected}); };
    // A game hides the pointer: only the central tenth of its window clicks.
    auto game = [](int x, int y) {
        // The element is 1000 px square, so its central tenth runs from 450 to 550 on both axes
        // and the rows can be read without arithmetic.
        TargetRuleInputs i = Foreign(1);
        i.pointerVisible = false;
        i.kind = UIA_PaneControlTypeId;
        i.elementRect = RECT{0, 0, 1000, 1000};
        i.point = POINT{x, y};
        i.listAction = 1;
        return i;
    };
    add("centre clicks with the list's action", game(500, 500), 1);
    // This row and the next put one axis on 450 and the other on 550, then swap them, so both
    // limits are inclusive on both axes. The rows after them step one pixel outside, to 449 and
    // 551, on one axis at a time: a single axis outside is enough to suppress the click.
    add("band edge 450 accepts", game(450, 550), 1);
    add("band edge 550 accepts", game(550, 450), 1);
    add("449 is in the outer band", game(449, 500), -1);
    add("outer band vertically", game(500, 551), -1);
    in = game(500, 500), in.listAction = 5;
    add("choose becomes a click in the band", in, 0);
    in = game(10, 10), in.gestureMicOrMovePointer = true;
    add("a head gesture clicks anywhere", in, 1);
    in.listAction = 5;
    add("a head gesture's choose clicks", in, 0);
    // listAction is still 5 from the row before, where it became a click; this flag alone lets
    // choose through.
    in.movePointer = true;
    add("MOVE_POINTER keeps choose", in, 5);
    in = game(10, 10), in.hiddenExempt = true, in.action = 3;
    // action is 3 while listAction stays 1, so the result shows that the exempt case returns the
    // action itself and not the list's choice.
    add("an eye-close action is not held back", in, 3);
    in = Foreign(0), in.mouseOnlyPause = true;
    add("mouse-only pause on a foreign window", in, -1);
    in = Own(OWN_MAIN, UIA_ButtonControlTypeId, 0), in.mouseOnlyPause = true, in.hoverButtonIndex = 12;
    // The hovered index is what lifts the pause; the next row takes it away, leaves the rest alone
    // and expects -1.
    add("mouse-only pause on a hovered own button", in, 0);
    in.hoverButtonIndex = -1;
    add("mouse-only pause without a hovered button", in, -1);
    in = Foreign(-3), in.mouseOnlyPause = true;
    add("key actions skip the mouse-only pause test", in, -3);
    in = Foreign(0), in.magnifierIdle = true;
    add("magnifier lens zooms in", in, 12);
    in.kind = UIA_WindowControlTypeId, in.rootClass = L"Tobii.EyeX.Interaction.TestEyeTracking.exe";
    add("not on the Tobii test window", in, 0);
    in = Foreign(0), in.popupShown = true, in.action = 5, in.mouseOnlyPause = true;
    // The pause flag would give -1 on this foreign window. Getting 5 back shows that the popup is
    // tested first and leaves the action alone; listAction is 0, so the 5 cannot come from there.
    add("nothing while the popup is shown", in, 5);
    RunRows(rows);
}

// Checks the two edge helpers directly, without the rule inputs: first whether an edge has a
// gesture, then which keys an action sends.
TEST(TargetRules, EdgeGestureAvailabilityAndKeys) {
    // Edge 0 behaves as the left strip and edge 2 as the right one in the rows above.
    // Right-to-left swaps them: edge 2 on Windows 11 without a centred taskbar is then
    // unavailable, just as edge 0 is in a left-to-right layout.
    struct Case {
        int edge, windows;
        bool rtl, centred, expected;
    } cases[] = {
        {0, WINDOWS_7, false, false, true},  {2, WINDOWS_7, false, true, false}, {2, WINDOWS_8, false, true, true},
        {0, WINDOWS_11, false, false, false}, {0, WINDOWS_11, false, true, true}, {2, WINDOWS_11, false, false, true},
        {2, WINDOWS_11, true, false, false}, {0, WINDOWS_7, true, true, false},  {1, WINDOWS_10, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "edge " << c.edge << " windows " << c.windows << " rtl " << c.rtl);
        EXPECT_EQ(IsEdgeGestureAvailableFor(c.edge, c.windows, c.rtl, c.centred), c.expected);
    }
    // count says how many entries of keys matter; shorter combinations are padded with 0, and the
    // padding is not compared.
    struct Keys {
        int action, windows, count;
        unsigned keys[3];
    } keys[] = {
        {100, WINDOWS_7, 3, {VK_LCONTROL, VK_LWIN, VK_TAB}}, {100, WINDOWS_8, 3, {VK_LCONTROL, VK_LWIN, VK_TAB}},
        {100, WINDOWS_10, 2, {VK_LWIN, VK_TAB, 0}},          {100, WINDOWS_11, 2, {VK_LWIN, 'W', 0}},
        {101, WINDOWS_7, 2, {VK_LWIN, 'C', 0}},              {101, WINDOWS_10, 2, {VK_LWIN, 'A', 0}},
        {101, WINDOWS_11, 2, {VK_LWIN, 'N', 0}},             {0, WINDOWS_10, 0, {0, 0, 0}},
    };
    for (const Keys& k : keys) {
        SCOPED_TRACE(testing::Message() << "action " << k.action << " windows " << k.windows);
        unsigned out[3] = {};
        // A wrong count ends the test at once, since comparing the entries after it would only add
        // misleading failures.
        ASSERT_EQ(EdgeGestureKeys(k.action, k.windows, out), k.count);
        for (int i = 0; i < k.count; ++i) EXPECT_EQ(out[i], k.keys[i]);
    }
}

// The test prefix is set to Windows 10: its left edge opens Task View with
// Win+Tab.
TEST(TargetRules, WindowsGenerationOfThisPrefix) {
    // The other tests pass the version in, but this one depends on the environment. It stops here
    // on another generation, because the keys checked below belong to Windows 10.
    ASSERT_EQ(CurrentWindowsGeneration(), WINDOWS_10);
    // Room for three keys although two are expected: the same action fills three on Windows 7 and
    // 8.
    unsigned keys[3] = {};
    ASSERT_EQ(EdgeGestureKeys(100, CurrentWindowsGeneration(), keys), 2);
    // The VK_ constants are signed ints; the cast keeps the comparison between two unsigned
    // values.
    EXPECT_EQ(keys[0], static_cast<unsigned>(VK_LWIN));
    EXPECT_EQ(keys[1], static_cast<unsigned>(VK_TAB));
}

}  // namespace
