// The element rows of a controller output: list orders per device, strengths,
// and the eye-close controller-output dialog in the test process (templates
// from the program's resources, the vJoy stand-in installed where the program
// looks for vJoy).
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

std::vector<int> Codes(const VirtualPadOutput* current, bool withNone, const PadDeviceCaps* caps, int console) {
    int out[kPadElementCapacity];
    int count = BuildPadElementCodes(current, withNone, caps, console, out);
    return std::vector<int>(out, out + count);
}

int Hat(int hat, int direction) { return (hat << 16) | (direction * 4500 + 1); }

}  // namespace

TEST(PadElementLists, Xbox360OrderWithAndWithoutNone) {
    VirtualPadOutput pad = {};
    pad.kind = PAD_KIND_X360;
    std::vector<int> expected = {2, 1, 3, 4, 8, 7, 9, 10, 256, 257, 258, 259, 260, 261, 11, 5, 264, 265, 262, 263, 266};
    for (int j = 0; j < 8; ++j) expected.push_back(Hat(1, j));
    EXPECT_EQ(Codes(&pad, false, nullptr, 0), expected);
    expected.insert(expected.begin(), 0);
    EXPECT_EQ(Codes(&pad, true, nullptr, 0), expected);
}

TEST(PadElementLists, TitanOneSwitchTriggersCarryTheirOwnCodes) {
    VirtualPadOutput pad = {};
    pad.kind = PAD_KIND_TITANONE;
    std::vector<int> codes = Codes(&pad, false, nullptr, T1_SWITCH);
    EXPECT_EQ(codes[14], 363);
    EXPECT_EQ(codes[15], 357);
    codes = Codes(&pad, false, nullptr, T1_PS4);
    EXPECT_EQ(codes[14], 11);
    EXPECT_EQ(codes[15], 5);
    pad.axes[PAD_Z] = PAD_AXIS_MAX;
    EXPECT_EQ(FirstPadElementCode(&pad, T1_SWITCH), 357);
}

TEST(PadElementLists, VJoyFollowsTheDeviceAndTheOutput) {
    // What the vJoy stand-in answers: X, Y, Z, RX, 32 buttons, 4 continuous hats.
    PadDeviceCaps caps = {{true, true, true, true}, 32, 4, false};
    std::vector<int> codes = Codes(nullptr, true, &caps, 0);
    ASSERT_EQ(codes.size(), 1u + 8 + 32 + 32);
    EXPECT_EQ(codes[1], 1);
    EXPECT_EQ(codes[8], 8);
    EXPECT_EQ(codes[9], 256);
    EXPECT_EQ(codes[40], 287);
    EXPECT_EQ(codes[41], Hat(1, 0));
    EXPECT_EQ(codes.back(), Hat(4, 7));
    // Discrete hats: four directions, all eight where the output is diagonal.
    caps = {{}, 0, 2, true};
    VirtualPadOutput pad = {};
    pad.hats[1] = 3 * 4500 + 1;
    codes = Codes(&pad, false, &caps, 0);
    EXPECT_EQ(codes, (std::vector<int>{Hat(1, 0), Hat(1, 2), Hat(1, 4), Hat(1, 6), Hat(2, 0), Hat(2, 1), Hat(2, 2),
                                       Hat(2, 3), Hat(2, 4), Hat(2, 5), Hat(2, 6), Hat(2, 7)}));
    // No device: only what the output itself uses.
    pad = {};
    pad.axes[PAD_SLIDER] = 1;
    pad.buttonsHigh[0] = 1u << 7;   // button 40
    codes = Codes(&pad, true, nullptr, 0);
    ASSERT_EQ(codes.size(), 1u + 2 + 40);
    EXPECT_EQ(codes[1], 13);
    EXPECT_EQ(codes[2], 14);
    EXPECT_EQ(codes.back(), 295);
}

TEST(PadElementLists, FirstElementAndTakingItAway) {
    VirtualPadOutput pad = {};
    pad.axes[PAD_Y] = PAD_AXIS_CENTRE;
    EXPECT_EQ(FirstPadElementCode(&pad, 0), -1);   // the centre selects nothing
    pad.axes[PAD_Y] = 14747;
    pad.buttons = 0x6;
    pad.hats[2] = 2 * 4500 + 1;
    EXPECT_EQ(FirstPadElementCode(&pad, 0), 4);
    ASSERT_TRUE(TakeFirstPadElement(&pad));
    EXPECT_EQ(FirstPadElementCode(&pad, 0), 257);
    ASSERT_TRUE(TakeFirstPadElement(&pad));
    EXPECT_EQ(FirstPadElementCode(&pad, 0), 258);
    ASSERT_TRUE(TakeFirstPadElement(&pad));
    EXPECT_EQ(FirstPadElementCode(&pad, 0), Hat(3, 2));
    ASSERT_TRUE(TakeFirstPadElement(&pad));
    EXPECT_FALSE(TakeFirstPadElement(&pad));
    EXPECT_EQ(FirstPadElementCode(&pad, 0), -1);
}

TEST(PadStrength, PositionsValuesAndMirror) {
    const struct { int position, value; } kCases[] = {{10, 32768}, {1, 18022}, {0, 16385}, {-1, 14747}, {-10, 1}};
    for (const auto& c : kCases) {
        EXPECT_EQ(AxisValueOfStrength(c.position), c.value) << c.position;
        EXPECT_EQ(StrengthOfAxisValue(c.value), c.position * 10) << c.value;
    }
    EXPECT_EQ(MirrorStrengthPosition(3), -8);
    EXPECT_EQ(MirrorStrengthPosition(-8), 3);
    EXPECT_EQ(MirrorStrengthPosition(10), -1);
}

namespace {

std::wstring ProgramFiles() {
    wchar_t path[MAX_PATH];
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, path);
    return path;
}

class PadDialog : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        ini_ = std::wstring(temp) + L"pad_dialog_" + std::to_wstring(GetCurrentProcessId()) + L".ini";
        WritePrivateProfileStringW(L"SETTINGS", L"VJOY_DEVICE", L"0", ini_.c_str());
        wcscpy(g_SettingsPath, ini_.c_str());
        folder_ = ProgramFiles() + L"\\vJoy\\x64";
        g_EyeCloseActionsEdit[0] = GestureAction{};
        g_EyeCloseActionsEdit[0].type = -2;
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        UnloadVJoy();
        DeleteFileW((folder_ + L"\\vJoyInterface.dll").c_str());
        RemoveDirectoryW(folder_.c_str());
        RemoveDirectoryW((ProgramFiles() + L"\\vJoy").c_str());
        DeleteFileW(ini_.c_str());
    }
    void InstallVJoy() {
        SHCreateDirectoryExW(nullptr, folder_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW(e2e::BinPath(L"vJoyInterface.dll").c_str(), (folder_ + L"\\vJoyInterface.dll").c_str(),
                              FALSE));
    }
    void Open() {
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_EYE_CLOSE_PAD), nullptr,
                                     VirtualPadDlgProc, 0);
        ASSERT_NE(dialog_, nullptr);
        ShowWindow(dialog_, SW_SHOW);
    }
    bool Visible(int id) { return IsWindowVisible(GetDlgItem(dialog_, id)) != FALSE; }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(dialog_, id)) != FALSE; }
    std::wstring Text(int id) {
        wchar_t text[260] = {};
        GetDlgItemTextW(dialog_, id, text, 260);
        return text;
    }
    bool Choose(int id, LPARAM data) {
        HWND combo = GetDlgItem(dialog_, id);
        int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != data) continue;
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        }
        return false;
    }
    void Click(int id) {
        SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, id)));
    }
    int Top(int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog_, id), &r);
        return r.top;
    }

    std::wstring ini_, folder_;
    HWND dialog_ = nullptr;
};

}  // namespace

TEST_F(PadDialog, OnlyVJoyNamesItsTypeAndStrengthsBecomeAxisValues) {
    InstallVJoy();
    Open();
    EXPECT_FALSE(Visible(1154));
    EXPECT_TRUE(Visible(1130));
    EXPECT_EQ(Text(1130), L"vJoy");
    EXPECT_EQ(Text(1146), L"Type:");
    EXPECT_TRUE(Enabled(1166));
    EXPECT_FALSE(Enabled(IDOK));   // nothing chosen yet
    EXPECT_FALSE(Visible(1101));
    // X upper half at full strength: the trackbar row opens below the row.
    int below = Top(1182);
    ASSERT_TRUE(Choose(1166, 1));
    EXPECT_TRUE(Visible(1101));
    EXPECT_GT(Top(1182), below);
    EXPECT_TRUE(Enabled(IDOK));
    SendDlgItemMessageW(dialog_, 1101, TBM_SETPOS, TRUE, 10);
    ASSERT_TRUE(Choose(1192, 534));
    EXPECT_TRUE(Visible(1184));
    CheckDlgButton(dialog_, 1184, BST_CHECKED);
    Click(IDOK);
    const GestureAction& record = g_EyeCloseActionsEdit[0];
    EXPECT_EQ(record.type, -4);
    EXPECT_EQ(record.pad.kind, 0);
    EXPECT_EQ(record.pad.axes[PAD_X], 32768);
    EXPECT_EQ(record.hold, 255);
    EXPECT_EQ(record.releaseWhenOpen, 1);
}

TEST_F(PadDialog, LowerHalfSwitchMirrorsTheThumbAndNoElementIsTheDefault) {
    InstallVJoy();
    g_EyeCloseActionsEdit[0].type = -4;
    AddPadElement(&g_EyeCloseActionsEdit[0].pad, 1, AxisValueOfStrength(3));
    g_EyeCloseActionsEdit[0].hold = 255;
    Open();
    EXPECT_EQ(SendDlgItemMessageW(dialog_, 1101, TBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(Text(1187).find(L"30"), 1u);
    ASSERT_TRUE(Choose(1166, 2));   // X lower half: the thumb stays, -80 %
    EXPECT_EQ(SendDlgItemMessageW(dialog_, 1101, TBM_GETPOS, 0, 0), -8);
    SendDlgItemMessageW(dialog_, 1101, TBM_SETPOS, TRUE, -1);
    Click(IDOK);
    EXPECT_EQ(g_EyeCloseActionsEdit[0].pad.axes[PAD_X], 14747);
    DestroyWindow(dialog_);
    dialog_ = nullptr;

    // No element chosen: the default click action, nothing held.
    g_EyeCloseActionsEdit[0] = GestureAction{};
    g_EyeCloseActionsEdit[0].type = -4;
    g_EyeCloseActionsEdit[0].hold = 255;
    Open();
    SendDlgItemMessageW(dialog_, 1166, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageW(dialog_, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(g_EyeCloseActionsEdit[0].type, -2);
    EXPECT_EQ(g_EyeCloseActionsEdit[0].hold, 0);
}

TEST_F(PadDialog, AnXboxRecordStaysOfferedButDisabledWithoutABus) {
    InstallVJoy();
    g_EyeCloseActionsEdit[0].type = -4;
    g_EyeCloseActionsEdit[0].pad.kind = PAD_KIND_X360;
    AddPadElement(&g_EyeCloseActionsEdit[0].pad, 256, 0);
    Open();
    EXPECT_TRUE(Visible(1154));
    EXPECT_FALSE(Visible(1130));
    EXPECT_EQ(SendDlgItemMessageW(dialog_, 1154, CB_GETCOUNT, 0, 0), 2);
    LRESULT index = SendDlgItemMessageW(dialog_, 1154, CB_GETCURSEL, 0, 0);
    EXPECT_EQ(SendDlgItemMessageW(dialog_, 1154, CB_GETITEMDATA, static_cast<WPARAM>(index), 0), 0x20000);
    EXPECT_EQ(SelectedComboData(dialog_, 1166), 256);
    EXPECT_FALSE(Enabled(1166));
    EXPECT_FALSE(Enabled(IDOK));
    EXPECT_FALSE(Enabled(1192));
    // Switching to vJoy keeps button 1 and makes the output usable.
    ASSERT_TRUE(Choose(1154, 0x10000));
    EXPECT_EQ(SelectedComboData(dialog_, 1166), 256);
    EXPECT_TRUE(Enabled(1166));
    EXPECT_TRUE(Enabled(IDOK));
}

TEST_F(PadDialog, DeletingTheSecondRowMovesTheLaterOnesUp) {
    InstallVJoy();
    GestureAction& record = g_EyeCloseActionsEdit[0];
    record.type = -4;
    AddPadElement(&record.pad, 256, 0);
    AddPadElement(&record.pad, 257, 0);
    AddPadElement(&record.pad, 258, 0);
    AddPadElement(&record.pad, 259, 0);
    Open();
    for (int id : {1167, 1168, 1181}) EXPECT_TRUE(Visible(id)) << id;
    EXPECT_FALSE(Enabled(1114));   // four rows: no more
    EXPECT_EQ(SelectedComboData(dialog_, 1167), 257);
    RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    std::wstring shots = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(shots.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((shots + L"\\pad_output_dialog.png").c_str(), dialog_));
    int okBefore = Top(IDOK);
    Click(1125);
    EXPECT_EQ(SelectedComboData(dialog_, 1166), 256);
    EXPECT_EQ(SelectedComboData(dialog_, 1167), 258);
    EXPECT_EQ(SelectedComboData(dialog_, 1168), 259);
    EXPECT_FALSE(Visible(1181));
    EXPECT_TRUE(Enabled(1114));
    EXPECT_LT(Top(IDOK), okBefore);
    Click(IDOK);
    EXPECT_EQ(record.pad.buttons, 0xDu);
}

namespace {

// The custom-shortcut editor's General page on a shown host: a new shortcut
// (opened by Add), or a vJoy shortcut in slot 100 opened from the current list.
class GeneralPage : public PadDialog {
protected:
    void TearDown() override {
        if (host_) DestroyWindow(host_);
        g_ShortcutSlots[kFirstCustomSlot] = ShortcutSlot{};
        if (CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot, false)) *record = CustomShortcut{};
        g_EditedShortcutSlot = -1;
        g_ShortcutEditorOpener = 0;
        PadDialog::TearDown();
    }
    void OpenPage(const VirtualPadOutput* pad) {
        g_ShortcutEditorOpener = 1125;
        g_EditedShortcutSlot = kFirstCustomSlot;
        if (pad) {
            ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot];
            slot = ShortcutSlot{};
            slot.type = -1;
            slot.flags = SHORTCUT_CUSTOM | SHORTCUT_PAD;
            CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot, true);
            ASSERT_NE(record, nullptr);
            *record = CustomShortcut{};
            wcscpy_s(record->name, L"Pad");
            record->pad = *pad;
            g_ShortcutEditorOpener = 1128;
        }
        if (!host_)
            host_ = CreateWindowExW(0, L"#32770", L"", WS_POPUP | WS_VISIBLE, 20, 20, 500, 460, nullptr, nullptr, nullptr,
                                    nullptr);
        ASSERT_NE(host_, nullptr);
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_CUSTOM_GENERAL), host_,
                                     CustomShortcutGeneralPageProc, 0);
        ASSERT_NE(dialog_, nullptr);
        ShowWindow(dialog_, SW_SHOW);
    }
    int TopInClient(int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog_, id), &r);
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
        return r.top;
    }
    // A place of the template in pixels of the page.
    int TemplateY(int units) {
        RECT r = {0, units, 0, units};
        MapDialogRect(dialog_, &r);
        return r.top;
    }
    void Scroll(WORD code) { SendMessageW(dialog_, WM_VSCROLL, code, 0); }

    HWND host_ = nullptr;
};

// The element rows in the controller-output dialog and on the General page,
// each with its own Add and Delete buttons and the row below the elements.
class PadRowsDelete : public GeneralPage, public testing::WithParamInterface<bool> {
protected:
    bool OnPage() const { return GetParam(); }
    int AddButton() const { return OnPage() ? 1128 : 1114; }
    int DeleteButton(int row) const { return OnPage() ? (row == 1 ? 1129 : row == 2 ? 1169 : 1170) : 1124 + row; }
    int Below() const { return OnPage() ? 1182 : IDOK; }
    void OpenWith(const VirtualPadOutput& pad) {
        if (!OnPage()) {
            g_EyeCloseActionsEdit[0] = GestureAction{};
            g_EyeCloseActionsEdit[0].type = -4;
            g_EyeCloseActionsEdit[0].pad = pad;
            Open();
            return;
        }
        OpenPage(&pad);
        ASSERT_EQ(SelectedComboData(dialog_, 1154), pad.kind >= PAD_KIND_TITANONE ? EDITOR_TYPE_TITAN_ONE
                                                    : pad.kind >= PAD_KIND_X360   ? EDITOR_TYPE_X360
                                                                                  : EDITOR_TYPE_VJOY);
    }
    void Close() {
        DestroyWindow(dialog_);
        dialog_ = nullptr;
    }
    // What OK stores.
    VirtualPadOutput Stored() {
        if (!OnPage()) {
            Click(IDOK);
            return g_EyeCloseActionsEdit[0].pad;
        }
        NMHDR apply = {host_, 0, static_cast<UINT>(PSN_APPLY)};
        SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
        return GetCustomShortcut(kFirstCustomSlot, false)->pad;
    }
    LRESULT Pos(int trackbar) { return SendDlgItemMessageW(dialog_, trackbar, TBM_GETPOS, 0, 0); }
    // The selection changes a type change posts to its rows.
    void Pump() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    RECT RectInClient(int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog_, id), &r);
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
};

}  // namespace

// Deleting an element row: every strength row folds first, the later
// elements move up with the strengths they had, no trackbar stays behind
// under a removed row, the Action row (or OK) comes to the place it has when
// the remaining rows are built fresh, and OK stores each element at its own
// strength.
TEST_P(PadRowsDelete, LaterElementsMoveUpWithTheirStrengths) {
    InstallVJoy();
    struct Row { int code, position; };   // code 0: no such row
    const struct {
        const char* name;
        Row third, fourth;
        int deleted;   // 1-3
    } cases[] = {
        {"Y lower moves up", {4, -3}, {}, 1},
        {"Y upper moves up", {3, 3}, {}, 1},
        {"the only extra row goes", {}, {}, 1},
        {"the last of four rows goes", {6, -3}, {7, 2}, 3},
    };
    const int combos[4] = {1166, 1167, 1168, 1181};
    const int trackbars[4] = {1101, 1102, 1185, 1186};
    const int texts[4] = {1187, 1188, 1189, 1190};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Row before[4] = {{1, 5}, {3, 8}, c.third, c.fourth};   // X upper 50 %, Y upper 80 %
        Row after[4] = {};
        for (int i = 0, j = 0; i < 4; ++i)
            if (i != c.deleted && before[i].code) after[j++] = before[i];
        VirtualPadOutput pad = {};
        AddPadElement(&pad, 1, AxisValueOfStrength(5));
        AddPadElement(&pad, 3, AxisValueOfStrength(8));
        ASSERT_NO_FATAL_FAILURE(OpenWith(pad));
        ASSERT_TRUE(Visible(1167));
        ASSERT_EQ(Pos(1102), 8);
        for (int i = 2; i < 4 && before[i].code; ++i) {
            Click(AddButton());
            ASSERT_TRUE(Visible(combos[i]));
            ASSERT_TRUE(Choose(combos[i], before[i].code));
            ASSERT_TRUE(Visible(trackbars[i]));
            EXPECT_TRUE(Enabled(texts[i])) << "the strength's text is not greyed";
            // The thumb moved as by the user: its label follows.
            SendDlgItemMessageW(dialog_, trackbars[i], TBM_SETPOS, TRUE, before[i].position);
            SendMessageW(dialog_, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, before[i].position),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog_, trackbars[i])));
        }
        Click(DeleteButton(c.deleted));
        if (c.third.code == 4) {
            RedrawWindow(OnPage() ? host_ : dialog_, nullptr, nullptr,
                         RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            std::wstring shots = e2e::BinDir() + L"\\..\\screenshots";
            CreateDirectoryW(shots.c_str(), nullptr);
            EXPECT_TRUE(e2e::SaveScreenshot(
                (shots + (OnPage() ? L"\\pad_rows_deleted_page.png" : L"\\pad_rows_deleted_dialog.png")).c_str(),
                OnPage() ? host_ : dialog_));
        }
        for (int i = 1; i < 4; ++i) {
            SCOPED_TRACE(combos[i]);
            const Row& row = after[i];
            bool axis = row.code >= 1 && row.code <= 16;
            EXPECT_EQ(Visible(combos[i]), row.code != 0);
            EXPECT_EQ(Visible(trackbars[i]), axis) << "no trackbar under a removed row";
            EXPECT_EQ(Visible(texts[i]), axis);
            if (!row.code) continue;
            EXPECT_EQ(SelectedComboData(dialog_, combos[i]), row.code);
            if (!axis) continue;
            EXPECT_EQ(SendDlgItemMessageW(dialog_, trackbars[i], TBM_GETRANGEMIN, 0, 0), row.position > 0 ? 1 : -10);
            EXPECT_EQ(SendDlgItemMessageW(dialog_, trackbars[i], TBM_GETRANGEMAX, 0, 0), row.position > 0 ? 10 : -1);
            EXPECT_EQ(Pos(trackbars[i]), row.position);
            std::wstring label = Text(texts[i]);
            EXPECT_NE(label.find(std::to_wstring(row.position > 0 ? row.position * 10 : -row.position * 10)),
                      std::wstring::npos)
                << "its label: " << std::string(label.begin(), label.end());
        }
        EXPECT_EQ(Pos(1101), 5) << "the first row keeps its strength";
        const int below = TopInClient(Below());
        VirtualPadOutput expected = {};
        for (const Row& row : after)
            if (row.code) AddPadElement(&expected, row.code, AxisValueOfStrength(row.position));
        VirtualPadOutput stored = Stored();
        EXPECT_EQ(0, memcmp(&stored, &expected, sizeof expected)) << "each element at its own strength";
        Close();
        // The rows that remain, built fresh.
        ASSERT_NO_FATAL_FAILURE(OpenWith(stored));
        EXPECT_EQ(TopInClient(Below()), below) << "the row below the elements sits as in a fresh build";
        Close();
    }
}

// A stored output comes back with every element in its own row, and OK
// stores it unchanged.
TEST_P(PadRowsDelete, StoredElementsComeBackWhole) {
    InstallVJoy();
    VirtualPadOutput pad = {};
    AddPadElement(&pad, 1, AxisValueOfStrength(5));
    AddPadElement(&pad, 4, AxisValueOfStrength(-3));
    AddPadElement(&pad, 257, 0);
    ASSERT_NO_FATAL_FAILURE(OpenWith(pad));
    const struct { int combo, code, trackbar; bool strength; } rows[] = {
        {1166, 1, 1101, true}, {1167, 4, 1102, true}, {1168, 257, 1185, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.combo);
        EXPECT_TRUE(Visible(row.combo));
        EXPECT_EQ(SelectedComboData(dialog_, row.combo), row.code);
        EXPECT_EQ(Visible(row.trackbar), row.strength);
    }
    EXPECT_FALSE(Visible(1181));
    VirtualPadOutput stored = Stored();
    EXPECT_EQ(0, memcmp(&stored, &pad, sizeof pad));
}

// The Titan One module emulating a Switch names the Z and RZ upper halves
// 357 and 363, which have no strength. Changed to vJoy they become axis halves
// whose strength rows open below their rows (the first row's too): nothing
// overlaps, and the Action row (or OK) sits where a fresh build of the same
// output puts it.
TEST_P(PadRowsDelete, StrengthRowsShownByATypeChangeGetTheirRoom) {
    InstallVJoy();
    struct Console {
        int saved = g_T1Output;
        Console() { g_T1Output = T1_SWITCH; }
        ~Console() { g_T1Output = saved; }
    } console;
    VirtualPadOutput pad = {};
    pad.kind = PAD_KIND_TITANONE;
    pad.axes[PAD_Z] = PAD_AXIS_MAX;
    pad.axes[PAD_RZ] = PAD_AXIS_MAX;
    AddPadElement(&pad, 256, 0);
    ASSERT_NO_FATAL_FAILURE(OpenWith(pad));
    ASSERT_EQ(SelectedComboData(dialog_, 1166), 357);
    ASSERT_EQ(SelectedComboData(dialog_, 1167), 363);
    ASSERT_FALSE(Visible(1101));
    ASSERT_FALSE(Visible(1102));
    ASSERT_TRUE(Choose(1154, EDITOR_TYPE_VJOY));
    Pump();
    const struct { int combo, code, trackbar, next; } rows[] = {{1166, 5, 1101, 1167}, {1167, 11, 1102, 1168}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.combo);
        EXPECT_EQ(SelectedComboData(dialog_, row.combo), row.code);
        EXPECT_TRUE(Visible(row.trackbar));
        EXPECT_EQ(Pos(row.trackbar), 5) << "the default strength";
        EXPECT_LE(RectInClient(row.trackbar).bottom, RectInClient(row.next).top) << "the strength row has its room";
    }
    EXPECT_EQ(SelectedComboData(dialog_, 1168), 256);
    const std::wstring shots = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(shots.c_str(), nullptr);
    const bool savedDark = g_DarkMode;
    for (bool dark : {false, true}) {
        g_DarkMode = dark;
        HWND shown = OnPage() ? host_ : dialog_;
        RedrawWindow(shown, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // The grown window's new part is painted once the display has it.
        for (ULONGLONG end = GetTickCount64() + 200; GetTickCount64() < end; Sleep(10)) Pump();
        EXPECT_TRUE(e2e::SaveScreenshot((shots + L"\\pad_type_change_" + (OnPage() ? L"page" : L"dialog") +
                                         (dark ? L"_dark.png" : L"_light.png"))
                                            .c_str(),
                                        shown));
    }
    g_DarkMode = savedDark;
    const int below = TopInClient(Below());
    VirtualPadOutput stored = Stored();
    EXPECT_EQ(stored.kind, 0);
    EXPECT_EQ(stored.axes[PAD_Z], AxisValueOfStrength(5));
    EXPECT_EQ(stored.axes[PAD_RZ], AxisValueOfStrength(5));
    Close();
    ASSERT_NO_FATAL_FAILURE(OpenWith(stored));
    EXPECT_EQ(TopInClient(Below()), below) << "the row below the elements sits as in a fresh build";
}

// A type that cannot be used now (vJoy with no device acquired) leaves its
// rows disabled, and the selection change the type change posts to the first
// row does not enable OK or Add on it.
TEST_P(PadRowsDelete, ATypeThatCannotBeUsedKeepsOkAndAddOff) {
    InstallVJoy();
    VirtualPadOutput pad = {};
    pad.kind = PAD_KIND_TITANONE;
    pad.axes[PAD_Z] = PAD_AXIS_MAX;
    ASSERT_NO_FATAL_FAILURE(OpenWith(pad));
    ASSERT_EQ(SelectedComboData(dialog_, 1166), 357);
    ReleaseVJoyDevice();
    ASSERT_TRUE(Choose(1154, EDITOR_TYPE_VJOY));
    Pump();
    EXPECT_EQ(SelectedComboData(dialog_, 1166), 5);
    EXPECT_FALSE(Enabled(1166));
    EXPECT_FALSE(Enabled(AddButton()));
    if (!OnPage()) {
        EXPECT_FALSE(Enabled(IDOK));
    }
}

// A stored axis at its centre (16385, only from a hand-edited file) names no
// element: it takes no row, and the later elements follow without a gap.
TEST_P(PadRowsDelete, ACentredAxisLeavesNoGapAmongTheRows) {
    InstallVJoy();
    VirtualPadOutput pad = {};
    AddPadElement(&pad, 1, AxisValueOfStrength(5));
    pad.axes[PAD_Y] = PAD_AXIS_CENTRE;
    AddPadElement(&pad, 256, 0);
    VirtualPadOutput shown = pad;
    shown.axes[PAD_Y] = 0;
    ASSERT_NO_FATAL_FAILURE(OpenWith(shown));
    const int below = TopInClient(Below());
    Close();
    ASSERT_NO_FATAL_FAILURE(OpenWith(pad));
    EXPECT_EQ(SelectedComboData(dialog_, 1166), 1);
    EXPECT_TRUE(Visible(1167));
    EXPECT_EQ(SelectedComboData(dialog_, 1167), 256);
    EXPECT_FALSE(Visible(1168));
    EXPECT_EQ(TopInClient(Below()), below) << "the row below the elements sits as without the centred axis";
}

// A centred first axis leaves the first row empty, with no strength row; the
// next element takes the second row, and with nothing chosen in the first
// row neither OK nor Add can be used.
TEST_P(PadRowsDelete, ACentredFirstAxisLeavesTheFirstRowEmpty) {
    InstallVJoy();
    VirtualPadOutput twoButtons = {};
    AddPadElement(&twoButtons, 256, 0);
    AddPadElement(&twoButtons, 257, 0);
    ASSERT_NO_FATAL_FAILURE(OpenWith(twoButtons));
    const int below = TopInClient(Below());
    Close();
    VirtualPadOutput pad = {};
    pad.axes[PAD_X] = PAD_AXIS_CENTRE;
    AddPadElement(&pad, 256, 0);
    ASSERT_NO_FATAL_FAILURE(OpenWith(pad));
    EXPECT_EQ(SelectedComboData(dialog_, 1166), -1);
    EXPECT_FALSE(Visible(1101));
    EXPECT_TRUE(Visible(1167));
    EXPECT_EQ(SelectedComboData(dialog_, 1167), 256);
    EXPECT_FALSE(Visible(1168));
    EXPECT_FALSE(Enabled(AddButton()));
    if (!OnPage()) {
        EXPECT_FALSE(Enabled(IDOK));
    }
    EXPECT_EQ(TopInClient(Below()), below) << "two rows without a strength row";
}

INSTANTIATE_TEST_SUITE_P(Forms, PadRowsDelete, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& form) {
                             return std::string(form.param ? "GeneralPage" : "OutputDialog");
                         });

// Changing the type of a page scrolled to its bottom, between the keys (three
// extra rows) and vJoy (four rows), both taller than the page: the new group
// starts at the top of the page, where the template puts it, once the page
// is scrolled back up.
TEST_F(GeneralPage, TypeChangeOfAScrolledPageStartsAtTheTop) {
    InstallVJoy();
    const struct {
        const char* name;
        int from, to, firstControl;
    } cases[] = {
        {"keys to vJoy", 310, 0x10000, 1180},
        {"vJoy to keys", 0x10000, 310, 1131},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenPage(nullptr));
        ASSERT_TRUE(Choose(1154, 0x10000));
        ASSERT_TRUE(Choose(1166, 256));
        for (int i = 0; i < 3; ++i) Click(1128);
        ASSERT_TRUE(Choose(1154, 310));
        ASSERT_TRUE(Choose(1135, 'A'));
        for (int i = 0; i < 3; ++i) Click(1114);
        ASSERT_TRUE(Choose(1154, c.from));
        Scroll(SB_BOTTOM);
        ASSERT_GT(GetScrollPos(dialog_, SB_VERT), 0) << "the rows reach below the page";
        ASSERT_TRUE(Choose(1154, c.to));
        Scroll(SB_TOP);
        EXPECT_EQ(TopInClient(c.firstControl), TemplateY(62));
        EXPECT_EQ(TopInClient(1154), TemplateY(34)) << "Type stays in its place";
        DestroyWindow(dialog_);
        dialog_ = nullptr;
    }
}

// Leaving a controller type and coming back shows the strength of an axis
// row again as it was (upper and lower halves alike), without moving the
// rows below it a second time; a strength row
// that the new controller type adds or drops on the way (the Switch triggers
// of the Titan One module have none) opens or closes its room. The Action row
// sits where a fresh build of the stored output puts it.
TEST_F(GeneralPage, ControllerGroupComesBackInPlace) {
    InstallVJoy();
    struct Console {
        int saved = g_T1Output;
        Console() { g_T1Output = T1_SWITCH; }
        ~Console() { g_T1Output = saved; }
    } console;
    // Strengths other than the default, so that a kept one shows.
    VirtualPadOutput vjoy = {};
    AddPadElement(&vjoy, 1, AxisValueOfStrength(3));
    AddPadElement(&vjoy, 4, AxisValueOfStrength(-3));
    VirtualPadOutput vjoyZ = {};
    AddPadElement(&vjoyZ, 5, AxisValueOfStrength(3));
    VirtualPadOutput titan = {};
    titan.kind = PAD_KIND_TITANONE;
    titan.axes[PAD_Z] = PAD_AXIS_MAX;
    // The Titan One module runs: its type is offered for a vJoy shortcut too.
    WNDCLASSW moduleClass = {};
    moduleClass.lpfnWndProc = DefWindowProcW;
    moduleClass.hInstance = GetModuleHandleW(nullptr);
    moduleClass.lpszClassName = L"Tavimo T1";
    RegisterClassW(&moduleClass);
    struct Module {
        HWND window = CreateWindowW(L"Tavimo T1", L"Tavimo module for Titan One", WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        ~Module() {
            DestroyWindow(window);
            UnregisterClassW(L"Tavimo T1", GetModuleHandleW(nullptr));
        }
    } module;
    ASSERT_NE(module.window, nullptr);
    const int none = 99;   // no strength row
    const struct {
        const char* name;
        const VirtualPadOutput* pad;
        std::vector<LPARAM> types;
        int positions[2];   // rows 1 and 2
    } cases[] = {
        {"vJoy there and back", &vjoy, {310, 399, EDITOR_TYPE_VJOY}, {3, -3}},
        {"Titan One to vJoy through the keys", &titan, {310, EDITOR_TYPE_VJOY}, {5, none}},
        {"vJoy to Titan One through the keys", &vjoyZ, {310, EDITOR_TYPE_TITAN_ONE}, {none, none}},
        {"vJoy to Titan One and back", &vjoyZ, {EDITOR_TYPE_TITAN_ONE, EDITOR_TYPE_VJOY}, {3, none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenPage(c.pad));
        ASSERT_EQ(IsWindowVisible(GetDlgItem(dialog_, 1101)) != FALSE, c.pad != &titan);
        const int action = TopInClient(1182);
        for (LPARAM type : c.types) {
            ASSERT_TRUE(Choose(1154, type)) << type;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
        const struct { int trackbar, text; } strengths[2] = {{1101, 1187}, {1102, 1188}};
        for (int row = 0; row < 2; ++row) {
            SCOPED_TRACE(row + 1);
            const bool shown = c.positions[row] != none;
            EXPECT_EQ(Visible(strengths[row].trackbar), shown);
            EXPECT_EQ(Visible(strengths[row].text), shown);
            if (shown) {
                EXPECT_EQ(SendDlgItemMessageW(dialog_, strengths[row].trackbar, TBM_GETPOS, 0, 0), c.positions[row]);
            }
        }
        const int after = TopInClient(1182);
        if (c.pad == &vjoy) {
            EXPECT_EQ(after, action) << "back where it was";
        }
        NMHDR apply = {host_, 0, static_cast<UINT>(PSN_APPLY)};
        SendMessageW(dialog_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
        const VirtualPadOutput stored = GetCustomShortcut(kFirstCustomSlot, false)->pad;
        DestroyWindow(dialog_);
        dialog_ = nullptr;
        ASSERT_NO_FATAL_FAILURE(OpenPage(&stored));
        EXPECT_EQ(TopInClient(1182), after) << "the Action row sits as in a fresh build";
        DestroyWindow(dialog_);
        dialog_ = nullptr;
    }
}

// Four axis rows, each with its strength, and the hold mode's release box:
// scrolled to its bottom the page shows the last of its controls, and after
// the rows went again it still reaches them.
TEST_F(GeneralPage, ScrollingReachesTheControlsBelowTheStrengthRows) {
    InstallVJoy();
    ASSERT_NO_FATAL_FAILURE(OpenPage(nullptr));
    ASSERT_TRUE(Choose(1154, 0x10000));
    ASSERT_TRUE(Choose(1166, 1));
    const int rows[3] = {1167, 1168, 1181};
    for (int i = 0; i < 3; ++i) {
        Click(1128);
        ASSERT_TRUE(Choose(rows[i], 3 + 2 * i));   // Y, Z and RX upper halves
    }
    ASSERT_TRUE(Choose(1192, 534));
    ASSERT_TRUE(Visible(1183));
    RECT client;
    GetClientRect(dialog_, &client);
    auto bottomAtTheEnd = [&] {
        Scroll(SB_BOTTOM);
        RECT r;
        GetWindowRect(GetDlgItem(dialog_, 1183), &r);
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
        return r.bottom;
    };
    EXPECT_LE(bottomAtTheEnd(), client.bottom) << "four rows";
    Click(1129);
    Click(1129);
    EXPECT_LE(bottomAtTheEnd(), client.bottom) << "two rows deleted";
    Scroll(SB_TOP);
    EXPECT_EQ(TopInClient(1154), TemplateY(34));
}
