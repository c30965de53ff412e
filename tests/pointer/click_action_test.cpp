// Choosing the action from the click list and the trigger, and the lockout
// that the action puts before the next dwell.
#include "pointer/watcher_internal.h"
#include <gtest/gtest.h>

namespace {

// Checks the choice of a click action, the lockout that follows it and the scaling of a
// coordinate, all on values built by hand, so no window, device or running program is involved.
// The action and lockout tests are tables: each row holds the inputs and the expected results, and
// a loop puts the row's name into any failure message. The action rows start from one baseline, a
// dwell with a visible pointer in a normal instance, and change just the fields that matter to the
// case.
ActionChoiceInputs Dwell(int listAction) {
    ActionChoiceInputs in = {};
    in.listAction = listAction;
    // This is the value the sub-action rows expect back, distinct from the list action 1 they are
    // built with.
    in.subType = 10;
    in.normalInstance = true;
    in.causes = INPUT_DWELL;
    // -2 stands for "use the list's action", unlike a real action such as 3, which replaces it.
    in.eyeAction = -2;
    in.controllerAction = -1;
    in.voiceAction = -1;
    in.mouthAction = -1;
    in.eyebrowAction = -1;
    in.pointerVisible = true;
    return in;
}

TEST(ClickAction, ChoosingTheAction) {
    struct Row {
        const char* name;
        ActionChoiceInputs in;
        int expected;
        RuleScope scope;
    };
    // Each push_back copies `in`, so it can be edited afterwards without touching earlier rows. A
    // row that doesn't reassign it from Dwell() inherits every earlier edit, so the order of these
    // statements matters.
    std::vector<Row> rows;
    ActionChoiceInputs in;
    rows.push_back({"dwell: the list's action", Dwell(1), 1, RULES_ALL});
    in = Dwell(1), in.uiFlags = UI_SUBACTION;
    rows.push_back({"sub-action alone: its type", in, 10, RULES_ALL});
    in.uiFlags = UI_SUBACTION | UI_MAGNIFIER;
    rows.push_back({"sub-action with the lens", in, 10, RULES_ALL});
    in = Dwell(1), in.normalInstance = false, in.causes = INPUT_EYE_CLOSE, in.eyeAction = 3;
    rows.push_back({"secure desktop: no override, pause rules only", in, 1, RULES_PAUSE_ONLY});
    // The instance is still not normal here, so the popup changes the action to 5 but the scope
    // stays at the pause rules. The same popup in a normal instance, in the next row, gives
    // RULES_NONE.
    in.popupShown = true;
    rows.push_back({"secure desktop with the popup", in, 5, RULES_PAUSE_ONLY});
    in = Dwell(1), in.popupShown = true;
    rows.push_back({"popup shown: the choice", in, 5, RULES_NONE});
    in = Dwell(0), in.causes = INPUT_EYE_CLOSE, in.eyeAction = 3;
    rows.push_back({"eye close: its action", in, 3, RULES_ALL});
    in.eyeAction = -3;
    rows.push_back({"eye close key action skips the target rules", in, -3, RULES_PAUSE_ONLY});
    in.eyeAction = -2, in.pointerVisible = false;
    // The list holds 0 here, so this row alone can't tell the fallback from the hidden-pointer
    // click. The next one can: -2 gives the list's 5, which then becomes 0.
    rows.push_back({"default action with a hidden pointer: the list's", in, 0, RULES_ALL});
    in = Dwell(5), in.causes = INPUT_EYE_CLOSE, in.pointerVisible = false, in.eyeAction = -2;
    rows.push_back({"default choose with a hidden pointer clicks", in, 0, RULES_ALL});
    in.eyeAction = 5;
    rows.push_back({"choose with a hidden pointer clicks", in, 0, RULES_ALL});
    // The pointer is still hidden and the eye action still 5, so this flag alone keeps the choose
    // action from turning into a click.
    in.movePointer = true;
    rows.push_back({"unless MOVE_POINTER", in, 5, RULES_ALL});
    in = Dwell(0), in.causes = INPUT_CONTROLLER, in.controllerAction = -6;
    rows.push_back({"controller -6 outside: nothing", in, -1, RULES_ALL});
    in.ownProcess = true;
    rows.push_back({"controller -6 on own windows: click", in, 0, RULES_ALL});
    in = Dwell(0), in.causes = INPUT_MICROPHONE, in.voiceClick = true, in.voiceAction = 7;
    rows.push_back({"voice click", in, 7, RULES_ALL});
    in = Dwell(0), in.causes = INPUT_MOUTH_OPEN, in.mouthAction = 2;
    rows.push_back({"mouth", in, 2, RULES_ALL});
    in = Dwell(0), in.causes = INPUT_EYEBROWS, in.eyebrowAction = 8;
    rows.push_back({"eyebrows", in, 8, RULES_ALL});
    in = Dwell(0), in.dragKeyDown = true;
    rows.push_back({"drag key", in, 2, RULES_ALL});
    // The drag key is still down. The held button alone brings the result back from 2 to the
    // list's 0.
    in.heldMouseButtons = 1;
    rows.push_back({"drag key with a held button: no override", in, 0, RULES_ALL});
    in = Dwell(0), in.smartNavFirstDown = true, in.smartNavSecondDown = true;
    rows.push_back({"both SmartNav switches", in, 9, RULES_ALL});
    // The second switch stays down, so the result drops from 9 for the pair to 6 for that switch
    // alone.
    in.smartNavFirstDown = false;
    rows.push_back({"second SmartNav switch", in, 6, RULES_ALL});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set anew for each row, so a scope left by one row can't satisfy the next.
        RuleScope scope = RULES_NONE;
        EXPECT_EQ(ChooseClickAction(row.in, &scope), row.expected);
        EXPECT_EQ(scope, row.scope);
    }
}

TEST(ClickAction, Lockouts) {
    struct Row {
        const char* name;
        // The rows fill this by position, so reordering the fields of LockoutInputs would silently
        // change what they test.
        LockoutInputs in;
        int ms;
        bool minimum;
        bool sleepFirst;
    } rows[] = {
        {"no click", {-1, false, L"Start", 0, true, true, false, 0, false}, 0, false, false},
        {"stretch", {10, false, L"Button", 0, true, true, false, 0, false}, 500, false, false},
        {"lens", {12, false, L"Button", 0, true, true, false, 0, false}, 500, false, false},
        {"popup choice", {5, true, L"Button", 0, true, true, false, 0, false}, 500, false, false},
        {"Start button", {1, false, L"Start", 0, true, true, false, 0, false}, 3000, true, false},
        {"tab item", {0, false, L"", UIA_TabItemControlTypeId, true, true, false, 0, false}, 0, false, true},
        {"tab item without dwell", {0, false, L"", UIA_TabItemControlTypeId, false, true, false, 0, false}, 1000,
         false, false},
        {"tab item right click", {3, false, L"", UIA_TabItemControlTypeId, true, true, false, 0, false}, 1000, false,
         false},
        {"foreign window", {0, false, L"Button", 0, true, true, false, 0, false}, 1000, false, false},
        {"help cursor over own", {0, false, L"Button", 0, true, false, true, 1001, false}, 2000, true, false},
        {"click-type button", {0, false, L"Button", 0, true, false, false, 1001, false}, 0, false, false},
        {"third click list button", {0, false, L"Button", 0, true, false, false, 1173, false}, 0, false, false},
        {"sub-action button", {0, false, L"Button", 0, true, false, false, 1002, false}, 0, false, false},
        {"keyboard button", {0, false, L"Button", 0, true, false, false, 1004, false}, 2000, true, false},
        {"settings first page", {0, false, L"Button", 0, true, false, false, 0, true}, 0, false, false},
        {"other own window", {0, false, L"Button", 0, true, false, false, 1010, false}, 1000, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Several rows differ in one input to show which condition wins: class "Start" gives 3000
        // ms with action 1 but 0 with action -1, and id 1001 gives 0 until the help cursor raises
        // it to 2000.
        Lockout l = ComputeLockout(row.in);
        EXPECT_EQ(l.ms, row.ms);
        EXPECT_EQ(l.minimum, row.minimum);
        // Expected just for the tab item clicked with action 0 by dwell; without the dwell, or
        // with action 3, the row expects a plain 1000 ms instead.
        EXPECT_EQ(l.sleepFirst, row.sleepFirst);
    }
}

TEST(ClickAction, AbsoluteCoordinates) {
    EXPECT_EQ(ToAbsolute(0, 1920), 0);
    // Half of 65535 is 32767.5, so cutting off the fraction would give 32767 and fail here.
    EXPECT_EQ(ToAbsolute(960, 1920), 32768);
    // A position equal to the size must still fit the 0 to 65535 range that Windows uses for
    // absolute pointer input.
    EXPECT_EQ(ToAbsolute(1920, 1920), 65535);
    // A size of zero must give 0 instead of dividing by it.
    EXPECT_EQ(ToAbsolute(5, 0), 0);
}

}  // namespace
