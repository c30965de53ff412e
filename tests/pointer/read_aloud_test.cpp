// Reading the target aloud: what is spoken for the program's own buttons, for
// other programs' elements and for on-screen keyboard keys (a scan code typed
// under the US layout).
#include "pointer/watcher_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Folds the answer into one string so that a row needs a single expected value. A string id wins
// over text and is written as "#203"; a null text becomes "<nothing>", which keeps it apart from
// an empty text.
std::wstring Spoken(const ReadAloud& r) {
    if (r.stringId) return L"#" + std::to_wstring(r.stringId);
    return r.text ? r.text : L"<nothing>";
}

TEST(ReadAloud, WhatIsSpoken) {
    const int button = UIA_ButtonControlTypeId;
    struct Row {
        const char* name;
        ReadAloudInputs in;
        const wchar_t* expected;
    };
    // The zeroed struct leaves the other rules switched off, so a row turns on just what it tests.
    // The name is set even where a row expects silence, which proves that the name was held back
    // and not merely absent.
    auto own = [](int kind) {
        ReadAloudInputs in = {};
        in.ownProcess = true;
        in.kind = kind;
        in.enabled = true;
        in.name = L"Own name";
        return in;
    };
    // Differs from own() in that ownProcess stays false, and in the name, so the expected text
    // shows which of the two was spoken.
    auto foreign = [](int kind) {
        ReadAloudInputs in = {};
        in.kind = kind;
        in.enabled = true;
        in.name = L"Save";
        return in;
    };
    // The click type and the sub-action get labels with different ids, 203 and 216, so a row that
    // picked the wrong one of them fails. selectedList stays 0, the first list.
    auto mainButton = [&](int id, int32_t flags) {
        ReadAloudInputs in = own(button);
        in.mainWindowButton = true;
        in.controlId = id;
        in.controlEnabled = true;
        in.uiFlags = flags;
        in.nextClickType = 1;   // double click: 203
        in.nextSubType = 11;    // shrink: 216
        return in;
    };
    std::vector<Row> rows;
    {
        ReadAloudInputs in = own(button);
        in.popupShown = in.pointOnPopup = true;
        in.windowText = L"Right click";
        rows.push_back({"a popup speaks its text", in, L"Right click"});
        // The name is still "Own name" here, so the expected silence shows that a popup without
        // text does not fall back to it.
        in.windowText = L"";
        rows.push_back({"a popup without text: nothing more", in, L"<nothing>"});
    }
    rows.push_back({"the selected list's click button: the next click type", mainButton(IDC_CLICK_BUTTON, 0), L"#203"});
    {
        ReadAloudInputs in = mainButton(IDC_CLICK_BUTTON_3, UI_CLICK_LIST_3 | UI_MAGNIFIER);
        // The index counts from 0, so 2 is the third list and belongs to IDC_CLICK_BUTTON_3.
        in.selectedList = 2;
        rows.push_back({"the third list selected beside the lens", in, L"#203"});
    }
    rows.push_back({"a list not selected is named", mainButton(IDC_CLICK_BUTTON_2, 0), L"Own name"});
    {
        ReadAloudInputs in = mainButton(IDC_CLICK_BUTTON, 0);
        // Clears controlEnabled alone; enabled stays true, and that is why the name is still
        // spoken.
        in.controlEnabled = false;
        rows.push_back({"a disabled click button is named as any button", in, L"Own name"});
    }
    // Flags 1 and 3 share bit 0, which marks the sub-action as selected. With flags 0 the same
    // button falls back to its name.
    rows.push_back({"the sub-action selected: the next sub-action", mainButton(IDC_SUBACTION_BUTTON, 1), L"#216"});
    rows.push_back({"the sub-action with the lens", mainButton(IDC_SUBACTION_BUTTON, 3), L"#216"});
    rows.push_back({"the sub-action not selected is named", mainButton(IDC_SUBACTION_BUTTON, 0), L"Own name"});
    {
        ReadAloudInputs in = mainButton(IDC_SUBACTION_BUTTON, 1);
        // -1 stands for no label. The selected button then stays silent instead of using its name.
        in.nextSubType = -1;
        rows.push_back({"no sub-action label: nothing", in, L"<nothing>"});
    }
    {
        ReadAloudInputs in = own(button);
        in.readAloudShortcut = true;
        rows.push_back({"a read-aloud shortcut speaks by itself", in, L"<nothing>"});
        in = own(button);
        in.settingsTestButton = true;
        rows.push_back({"the settings sheet's test button", in, L"<nothing>"});
        rows.push_back({"another own button is named", own(button), L"Own name"});
        rows.push_back({"an own edit box is not named", own(UIA_EditControlTypeId), L"<nothing>"});
    }
    {
        ReadAloudInputs in = foreign(button);
        in.oskKey = true;
        in.oskText = L"q";
        rows.push_back({"an on-screen keyboard key speaks what it types", in, L"q"});
        in.oskText = L"";
        rows.push_back({"a key that types nothing is named", in, L"Save"});
        in = own(button);
        // The same key fields as above, but on an element of the program itself: ownership is what
        // turns the keyboard rule off.
        in.oskKey = true;
        in.oskText = L"q";
        rows.push_back({"the keyboard rule is for other programs", in, L"Own name"});
    }
    {
        ReadAloudInputs in = foreign(UIA_HyperlinkControlTypeId);
        rows.push_back({"a link", in, L"Save"});
        in.java = true;
        in.javaName = L"Java OK";
        rows.push_back({"a Java element by its block's name", in, L"Java OK"});
        in.javaName = L"";
        rows.push_back({"a Java element without a name: the cached name", in, L"Save"});
        in = foreign(UIA_TreeItemControlTypeId);
        in.enabled = false;
        rows.push_back({"a disabled element is not named", in, L"<nothing>"});
        in = foreign(UIA_SplitButtonControlTypeId);
        // The child's text is a fallback, so the name has to be emptied before it can be seen.
        in.name = L"";
        in.childText = L"Child";
        rows.push_back({"no name: the first child's text", in, L"Child"});
        rows.push_back({"a pane is never named", foreign(UIA_PaneControlTypeId), L"<nothing>"});
        rows.push_back({"a text is never named (its ancestor stands for it)", foreign(UIA_TextControlTypeId),
                        L"<nothing>"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Spoken(ChooseReadAloud(row.in)), row.expected);
    }
}

// With neither enabled nor a name set, the click button rule alone can answer. Type 3 gives string
// 205, and swapped buttons turn it into 209. The flag is global and is cleared again for the tests
// that follow; the checks are EXPECT, so a failure still reaches that line.
TEST(ReadAloud, SwappedButtonsNameTheOtherSide) {
    ReadAloudInputs in = {};
    in.ownProcess = true;
    in.kind = UIA_ButtonControlTypeId;
    in.mainWindowButton = true;
    in.controlId = IDC_CLICK_BUTTON;
    in.controlEnabled = true;
    in.nextClickType = 3;
    EXPECT_EQ(ChooseReadAloud(in).stringId, 205);
    g_SwapButtons = true;
    EXPECT_EQ(ChooseReadAloud(in).stringId, 209) << "\"Left click\"";
    g_SwapButtons = false;
}

// Under Wine the US layout maps and types like Windows'.
TEST(ReadAloud, ScanCodesTypeUnderTheLayout) {
    HKL us = LoadKeyboardLayoutW(L"00000409", 0);
    ASSERT_NE(us, nullptr);
    BYTE plain[256] = {};
    BYTE shifted[256] = {};
    // The high bit marks a key as held, as in the array GetKeyboardState fills. Both the general
    // and the left Shift are set, as for a real left Shift press.
    shifted[VK_SHIFT] = shifted[VK_LSHIFT] = 0x80;
    struct Row {
        const wchar_t* id;
        bool shift;
        const wchar_t* expected;   // empty: nothing worth speaking
    };
    // The ids are bare hexadecimal scan codes in either letter case. A prefix, a trailing blank,
    // too many digits, zero or an empty id gives no text.
    const Row rows[] = {
        {L"1E", false, L"a"},  {L"1e", false, L"a"},  {L"1E", true, L"A"},   {L"02", false, L"1"},
        {L"02", true, L"!"},   {L"10", false, L"q"},  {L"35", false, L"/"},  {L"35", true, L"?"},
        {L"39", false, L""},    // space: a blank is named instead
        {L"1C", false, L""},    // Enter types a control character
        {L"0E", false, L""},    // Backspace
        {L"3B", false, L""},    // F1 types nothing
        {L"", false, L""},     {L"zz", false, L""},  {L"0x1E", false, L""}, {L"1E ", false, L""},
        {L"12345", false, L""}, {L"00", false, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "id \"" << std::string(row.id, row.id + wcslen(row.id)) << "\""
                                        << (row.shift ? " shifted" : ""));
        // Filled beforehand so that a call which types nothing must still write an empty string;
        // otherwise "junk" would show up in the comparison.
        wchar_t out[16] = L"junk";
        int count = ScanCodeKeyText(row.id, us, row.shift ? shifted : plain, out);
        EXPECT_EQ(std::wstring(out), row.expected);
        EXPECT_EQ(count, static_cast<int>(wcslen(row.expected)));
    }
    wchar_t out[16];
    // Checks the count alone, because the buffer starts uninitialised and the rule for a null id
    // is just the 0.
    EXPECT_EQ(ScanCodeKeyText(nullptr, us, plain, out), 0);
}

}  // namespace
