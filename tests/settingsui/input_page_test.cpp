// The Input page's rules: rows and checks per back-end kind, the head list's
// wanted entry, the calibration menu per back-end with its radio mark (on the
// real menu resource), the eye setters and the restarts after the
// head-tracking dialog.
#include "settingsui/settingsui_internal.h"
#include "pointer/triggers_internal.h"
#include "frame/store/settings.h"
#include "frame/app/process.h"
#include "trackers/trackers.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One call of ComputeInputRows with the result it must give. The rows of kRows fill these fields
// by position and write the expected bools as 0 and 1, so a field put in the middle can shift
// every later value without a compile error; add new ones at the end or rework all rows.
struct RowCase {
    const char* name;
    // port is -1 where no face app is connected and 39539 where one is.
    int kind, port;
    uint32_t input, move;
    bool pose, assist;
    // head enabled, checked, list shown, eye close enabled/checked, eye row shown/enabled, in head row, target, split
    bool he, hc, hl, ee, ec, rs, re, inHead, target, split;
};

// Several rows differ in one input only, to show what that input alone changes. For the camera,
// kind 512, moving port from -1 to 39539 hides the head list and turns on the eye-close check and
// the eye row. The eye-close check follows input bit 0x1, except for the camera without a face
// app, where input 0x3 still leaves it off because the check is disabled. Head trackers show the
// head check as set but disabled.
const RowCase kRows[] = {
    {"tobii with pose, gesture", 3, -1, 0x2 | 0x8, 0, true, false, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1},
    {"tobii with pose, no head use", 3, -1, 0x3, 0, true, false, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0},
    {"tobii without pose", 1, -1, 0x2, 1, false, true, 0, 0, 1, 1, 0, 1, 0, 0, 0, 1},
    {"tobii head moves, eye close off", 3, -1, 0x2, 1, true, false, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1},
    {"tobii head moves with both head bits, eye close off", 3, -1, 0x2, 3, true, false, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1},
    {"irisbond", 0x100, -1, 0x3, 0, false, false, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1},
    {"quicklink", 0x400, -1, 0x2, 0, false, false, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1},
    {"camera without face app", 512, -1, 0x3, 0, false, false, 0, 1, 1, 0, 0, 0, 0, 0, 1, 0},
    {"camera with face app", 512, 39539, 0x3, 0, false, false, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0},
    {"freetrack without face app", 528, -1, 0x2, 0, false, false, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    {"freetrack with face app", 528, 39539, 0x2, 0, false, false, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0},
    {"face app", 2064, 39539, 0x2, 0, false, false, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0},
    {"face app, port gone", 2048, -1, 0x3, 0, false, false, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0},
};

TEST(InputPageRules, RowsAndChecksPerBackEnd) {
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.name);
        InputRows r = ComputeInputRows(c.kind, c.port, c.input, c.move, c.pose, c.assist);
        EXPECT_EQ(c.he, r.headEnabled);
        EXPECT_EQ(c.hc, r.headChecked);
        // The table has no column for this: the list is enabled only if the head check is both
        // enabled and set. A camera (0 and 1) gives false, Tobii with a gesture (1 and 1) gives
        // true.
        EXPECT_EQ(c.he && c.hc, r.headListEnabled);
        EXPECT_EQ(c.hl, r.headListShown);
        EXPECT_EQ(c.ee, r.eyeCloseEnabled);
        EXPECT_EQ(c.ec, r.eyeCloseChecked);
        EXPECT_EQ(c.rs, r.eyeRowShown);
        EXPECT_EQ(c.re, r.eyeRowEnabled);
        EXPECT_EQ(c.inHead, r.eyeRowInHeadRow);
        EXPECT_EQ(c.target, r.targetRowShown);
        EXPECT_EQ(c.split, r.splitButton);
    }
}

// For kind 3 a gesture bit is returned as its own value, so 0x2 | 0x40 | 0x100 gives 0x40 = 64,
// the lowest one, although move is 1. Bit 0x2 does not count as a gesture; with it alone move
// decides: 1 gives entry 0, 2 gives entry 1, and 0 gives -1 for no entry. Kind 2064 ignores both
// its bit 0x10 and move 2 and gives 0.
TEST(InputPageRules, WantedHeadEntry) {
    struct {
        int kind;
        uint32_t input, move;
        int wanted;
    } cases[] = {
        {512, 0x2, 0, 0}, {2064, 0x10, 2, 0},     // head trackers always move the pointer
        {3, 0x2 | 0x40 | 0x100, 1, 64},          // the first gesture bit wins over movement
        {3, 0x2, 1, 0}, {3, 0x2, 2, 1}, {3, 0x2, 0, -1},
    };
    // move is not in the message, so the last three cases print the same text; their wanted values
    // 0, 1 and -1 tell them apart.
    for (const auto& c : cases) EXPECT_EQ(c.wanted, WantedHeadEntry(c.kind, c.input, c.move)) << c.kind << " " << c.input;
}

// The "Cali&bration" submenu of the program's menu resource.
HMENU CalibrationSubmenu(HMENU* whole) {
    *whole = LoadProgramMenu();
    // The menu's entries hang under one popup at position 0. The submenu returned below belongs to
    // *whole, so callers destroy *whole only, and must not use the submenu after that.
    HMENU main = *whole ? GetSubMenu(*whole, 0) : nullptr;
    for (int i = 0; main && i < GetMenuItemCount(main); ++i) {
        HMENU sub = GetSubMenu(main, i);
        // GetSubMenu gives null for a plain entry, and GetMenuState gives -1, as a UINT, when the
        // command is not there. Looking for command 40027 keeps the search independent of the
        // submenu's position and text.
        if (sub && GetMenuState(sub, 40027, MF_BYCOMMAND) != static_cast<UINT>(-1)) return sub;
    }
    return nullptr;
}

// Lists the ids in menu order. A separator or nested submenu adds an element too, so comparing the
// whole vector also shows that nothing else is left between or after the commands.
std::vector<int> Items(HMENU menu) {
    std::vector<int> ids;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(static_cast<int>(GetMenuItemID(menu, i)));
    return ids;
}

TEST(InputPageRules, CalibrationMenuPerBackEndWithItsRadioMark) {
    struct {
        const char* name;
        int kind;
        bool assist, headPose, gazeSelection;
        // flag picks the marked entry for eye assist: 1 marks 40028, 0 marks 40027. points picks
        // it for Irisbond and QuickLink: 5, 9 and 16 mark 40029, 40030 and 40031. A radio of 0
        // means that no entry is marked, and a null text28 that 40028 is not in the menu, so its
        // text is not read.
        int flag, points;
        std::vector<int> items;
        int radio;
        const wchar_t* text28;
    } cases[] = {
        {"eye assist", 3, true, false, false, 1, 9, {40027, 40028}, 40028, L"&Tobii Dynavox Gaze Point..."},
        {"eye assist, head, gaze selection", 3, true, true, true, 0, 9, {40027, 40028, 40032}, 40027,
         L"&Tobii Dynavox Windows Control..."},
        {"tobii head only", 3, false, true, false, 0, 9, {40027, 40032}, 0, nullptr},
        {"irisbond 5", 0x100, false, false, false, 0, 5, {40029, 40030, 40031}, 40029, nullptr},
        {"quicklink 9", 0x400, false, false, false, 0, 9, {40029, 40030, 40031}, 40030, nullptr},
        {"quicklink 16", 0x400, false, false, false, 0, 16, {40029, 40030, 40031}, 40031, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HMENU whole = nullptr;
        // Each case needs a freshly loaded menu, because PrepareCalibrationMenu takes entries out
        // of the one it gets: two or three stay for these cases, while six are left for kind 512
        // at the end.
        HMENU sub = CalibrationSubmenu(&whole);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(c.radio, PrepareCalibrationMenu(sub, c.kind, c.assist, c.headPose, c.gazeSelection, c.flag, c.points));
        EXPECT_EQ(c.items, Items(sub));
        for (int id : c.items) {
            // The structure's size has to be set before the call, and the mask limits the query to
            // state and type. MFS_CHECKED says whether the entry is marked, MFT_RADIOCHECK only
            // that the mark is a dot, so both are looked at. With radio 0 the loop proves that no
            // entry is checked.
            MENUITEMINFOW info = {sizeof(info), MIIM_STATE | MIIM_FTYPE};
            GetMenuItemInfoW(sub, static_cast<UINT>(id), FALSE, &info);
            EXPECT_EQ(id == c.radio, (info.fState & MFS_CHECKED) != 0) << id;
            if (id == c.radio) {
                EXPECT_TRUE(info.fType & MFT_RADIOCHECK);
            }
        }
        if (c.text28) {
            wchar_t text[128] = {};
            GetMenuStringW(sub, 40028, text, 128, MF_BYCOMMAND);
            EXPECT_STREQ(c.text28, text);
        }
        DestroyMenu(whole);
    }
    // Head trackers and face apps have no calibration menu at all.
    HMENU whole = nullptr;
    HMENU sub = CalibrationSubmenu(&whole);
    EXPECT_EQ(0, PrepareCalibrationMenu(sub, 512, false, false, false, 0, 9));
    EXPECT_EQ(6u, Items(sub).size());
    DestroyMenu(whole);
}

// Each back-end's eye setter decides whether the list's eye is taken. Run as
// an instance that saves nothing, so that no settings file changes; the
// Tobii row has a current Tobii profile, whose eye the setter writes (or
// leaves to the service), so it is taken whether or not the process is
// elevated or the service runs.
TEST(InputPageRules, EyeSettersAcceptOrKeepTheEye) {
    const wchar_t kProfile[] = L"Software\\WOW6432Node\\Tobii\\EyeXConfig\\UserProfiles\\TavimoTest";
    static const wchar_t kName[] = L"TavimoTest";
    // The value must name the last part of kProfile, or the current profile would point to a key
    // that does not exist. sizeof counts the terminating null, as REG_SZ data should, which works
    // only while kName is an array and not a pointer. Writing here normally needs elevated rights;
    // without them the assertion ends the test before any eye is tried.
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii\\EyeXConfig", L"CurrentUserProfile",
                              REG_SZ, kName, sizeof(kName)),
              ERROR_SUCCESS);
    HKEY key = nullptr;
    // Creates the parent keys that are missing as well. Nothing is stored in the profile; it only
    // has to exist.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProfile, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    const uint32_t mode = g_InstanceMode;
    g_InstanceMode = INSTANCE_ALONE;
    struct Row {
        const char* name;
        int kind, value;
        bool accepted;
    };
    const Row rows[] = {
        {"no such eye", 2064, 4, false},
        {"no such eye for Tobii either", 3, -1, false},
        {"a face app takes any eye", 2064, 1, true},
        {"a camera takes any eye", 512, 3, true},
        {"IrisbondAPI without its library", 0x100, 2, true},
        {"QuickLink2 without its library", 0x400, 1, true},
        {"Tobii with a current profile", 3, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows use a value other than 0, so a 0 found after the call proves that the eye was
        // refused and left alone.
        g_EyeToUse = 0;
        EXPECT_EQ(SelectEyeToUse(row.kind, row.value), row.accepted);
        EXPECT_EQ(g_EyeToUse, row.accepted ? row.value : 0) << "the eye changes only when taken";
    }
    g_EyeToUse = 0;
    g_InstanceMode = mode;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"Software\\WOW6432Node\\Tobii");
}

std::vector<std::string> g_GestureLog;
bool LogPad(const VirtualPadOutput*, bool press, bool release) {
    g_GestureLog.push_back(std::string("pad") + (press ? " press" : "") + (release ? " release" : ""));
    return true;
}
int LogKeys(const KeyCombo*, bool press, bool release) {
    g_GestureLog.push_back(std::string("keys") + (press ? " press" : "") + (release ? " release" : ""));
    return 1;
}
// These four return constants and log nothing, so the log holds pad and key calls only, and no
// real timer is started.
bool KeysUp(const KeyCombo*) { return true; }
bool NoOverlap(const VirtualPadOutput*, const void*) { return false; }
bool NoSchedule(ActionTimerKind, int, int) { return true; }
bool NoCancel(ActionTimerKind, int) { return true; }

// The Advanced sheet's Apply replaces both eye-close records: whatever either
// holds comes up first, also the record of a row the sheet hides.
TEST(EyeCloseSheetApply, ReleasesBothRecordsBeforeReplacingThem) {
    const GestureActionCalls savedCalls = g_GestureActionCalls;
    g_GestureActionCalls = {LogPad, LogKeys, KeysUp, NoOverlap, NoSchedule, NoCancel};
    GestureAction saved[2], savedEdit[2];
    memcpy(saved, g_EyeCloseActions, sizeof saved);
    memcpy(savedEdit, g_EyeCloseActionsEdit, sizeof savedEdit);
    struct Row {
        const char* name;
        bool leftActive, rightActive;
        bool leftHeld, rightHeld;
    };
    const Row rows[] = {
        {"left row only, the hidden right record held", true, false, false, true},
        {"right row only, the hidden left record held", false, true, true, false},
        {"left row only, both held", true, false, true, true},
        {"both rows, both held", true, true, true, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const bool held[2] = {r.leftHeld, r.rightHeld};
        for (int eye = 0; eye < 2; ++eye) {
            GestureAction& a = g_EyeCloseActions[eye];
            a = {};
            // A held record of type -3 is the kind whose release arrives at LogKeys, as "keys
            // release".
            a.type = -3, a.hold = 255, a.held = held[eye];
            g_EyeCloseActionsEdit[eye] = {};
            // The two edits get different types, so that the type found afterwards tells which
            // edit a record was filled from.
            g_EyeCloseActionsEdit[eye].type = eye ? 3 : 1;   // right click, double click
        }
        g_GestureLog.clear();
        StoreEyeCloseEdits(r.leftActive, r.rightActive);
        // One release per held record, whichever rows are active: in the first case only the right
        // one is held, 0 + 1 = 1, and it is released although its row is hidden.
        EXPECT_EQ(g_GestureLog.size(), static_cast<size_t>(r.leftHeld + r.rightHeld));
        for (const std::string& line : g_GestureLog) EXPECT_EQ(line, "keys release");
        // With one active row its edit goes into both records: left only gives types 1 and 1,
        // right only gives 3 and 3. With both active each record takes its own edit, 1 and 3.
        EXPECT_EQ(g_EyeCloseActions[0].type, r.leftActive ? 1 : 3);
        EXPECT_EQ(g_EyeCloseActions[1].type, r.rightActive ? 3 : 1);
    }
    memcpy(g_EyeCloseActions, saved, sizeof saved);
    memcpy(g_EyeCloseActionsEdit, savedEdit, sizeof savedEdit);
    g_GestureActionCalls = savedCalls;
}

// The leading value of want is 1 when the port goes from -1 to 39539, -1 for the reverse and 0
// otherwise. Facial bits count only when they go from none to some: 0x2 to 0x402 sets a flag,
// 0x402 to 0x802 sets none, so 0x2 itself is not one of them. A preferred 0 stands for an eye
// tracker and is met by a running kind 3. After a cancel even a preference that differs from the
// running kind has no effect.
TEST(InputPageRules, RestartsAfterTheHeadTrackingDialog) {
    struct {
        const char* name;
        int portBefore, portAfter, typeBefore, typeAfter;
        uint32_t facialBefore, facialAfter;
        bool ok;
        int preferred, kind;
        HeadDialogRestart want;
    } cases[] = {
        {"port switched on", -1, 39539, 2048, 2048, 0x2, 0x2, true, 0, 3, {1, false, false, true}},
        {"port switched off on a camera", 39539, -1, 2048, 2048, 0x2, 0x2, true, 0, 512, {-1, true, false, true}},
        {"type changed", 39539, 39539, 2048, 2064, 0x2, 0x2, true, 0, 3, {0, false, false, true}},
        {"facial bits on", 39539, 39539, 2048, 2048, 0x2, 0x402, true, 0, 3, {0, false, false, true}},
        {"facial bits changed, still some", 39539, 39539, 2048, 2048, 0x402, 0x802, true, 0, 3, {0, false, false, false}},
        {"cancel changes nothing", 39539, 39539, 2048, 2048, 0x2, 0x2, false, 512, 3, {0, false, false, false}},
        {"camera preferred", 39539, 39539, 2048, 2048, 0x2, 0x2, true, 512, 3, {0, false, true, true}},
        {"camera preferred and running", -1, -1, 2048, 2048, 0x2, 0x2, true, 512, 512, {0, false, false, false}},
        {"freetrack preferred", -1, -1, 2048, 2048, 0x2, 0x2, true, 528, 512, {0, false, true, true}},
        {"face app preferred, none runs", 39539, 39539, 2048, 2048, 0x2, 0x2, true, 2048, 3, {0, false, false, true}},
        {"face app preferred and running", 39539, 39539, 2048, 2048, 0x2, 0x2, true, 2048, 2048, {0, false, false, false}},
        {"eye tracker preferred over a head tracker", -1, -1, 2048, 2048, 0x2, 0x2, true, 0, 528, {0, false, true, true}},
        {"eye tracker preferred and running", -1, -1, 2048, 2048, 0x2, 0x2, true, 0, 3, {0, false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadDialogRestart r = DecideHeadDialogRestart(c.portBefore, c.portAfter, c.typeBefore, c.typeAfter,
                                                      c.facialBefore, c.facialAfter, c.ok, c.preferred, c.kind);
        EXPECT_EQ(c.want.headCheck, r.headCheck);
        EXPECT_EQ(c.want.refresh, r.refresh);
        EXPECT_EQ(c.want.retryReset, r.retryReset);
        EXPECT_EQ(c.want.lost, r.lost);
    }
}

}  // namespace
