// The controller key dialog inside the test process, under a short work
// area: added rows grow it up to the area's bottom, then move it up to the
// area's top, then scroll; removed rows give the room back.
#include "settingsui/settingsui_internal.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <string>

namespace {

struct KeyDialog {
    HWND dialog = nullptr;
    explicit KeyDialog(int input = 0) {
        dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(138), nullptr, KeyComboDlgProc, input);
    }
    ~KeyDialog() { DestroyWindow(dialog); }
    void Click(int id) const {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    void ChooseFirstKey() const {
        HWND combo = GetDlgItem(dialog, 1135);
        SendMessageW(combo, CB_SETCURSEL, 1, 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1135, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    }
    RECT Window() const {
        RECT r;
        GetWindowRect(dialog, &r);
        return r;
    }
    int Top(HWND control) const {
        RECT r;
        GetWindowRect(control, &r);
        return r.top;
    }
    int Pitch() const {
        return Top(GetWindow(GetDlgItem(dialog, 1163), GW_HWNDNEXT)) -
               Top(GetWindow(GetDlgItem(dialog, 1135), GW_HWNDNEXT));
    }
    SCROLLINFO Scroll() const {
        SCROLLINFO info = {sizeof(info), SIF_ALL};
        if (!GetScrollInfo(dialog, SB_VERT, &info)) info = {sizeof(info)};
        return info;
    }
    bool BarShown() const { return (GetWindowLongW(dialog, GWL_STYLE) & WS_VSCROLL) != 0; }
};

// OK stores the keys the dialog shows. An input bound to keys opens on them
// and stays as it is when they are confirmed unchanged; an input that was
// given another action (its old keys still in its entry) opens without a
// key, and the key chosen then becomes its binding, even the one its entry
// already held.
TEST(KeyRows, OkBindsTheChosenKeysAlsoWhereTheInputDidSomethingElse) {
    const KeyCombo ctrlA = {static_cast<int32_t>(SHORTCUT_CTRL), 'A', 0, 0, 0};
    const struct {
        const char* name;
        int32_t typeBefore;
        LRESULT shown;   // the key shown at first, -1 none
    } cases[] = {
        {"another action", 0, -1},
        {"bound to the keys", -3, 'A'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_JoyInputTypes[3] = c.typeBefore;
        g_JoyKeys[3] = ctrlA;
        KeyDialog keys(3);
        ASSERT_NE(keys.dialog, nullptr);
        EXPECT_EQ(c.shown, SelectedComboData(keys.dialog, 1135));
        if (c.shown < 0) {
            // Ctrl+A chosen again.
            HWND mods = GetDlgItem(keys.dialog, 1134), key = GetDlgItem(keys.dialog, 1135);
            for (HWND combo : {mods, key}) {
                LPARAM wanted = combo == mods ? static_cast<LPARAM>(SHORTCUT_CTRL) : LPARAM{'A'};
                for (int i = 0; i < SendMessageW(combo, CB_GETCOUNT, 0, 0); ++i)
                    if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == wanted)
                        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            }
            SendMessageW(keys.dialog, WM_COMMAND, MAKEWPARAM(1135, CBN_SELCHANGE), reinterpret_cast<LPARAM>(key));
        }
        keys.Click(IDOK);
        EXPECT_EQ(-3, g_JoyInputTypes[3]);
        EXPECT_EQ('A', g_JoyKeys[3].vk);
        EXPECT_EQ(static_cast<int32_t>(SHORTCUT_CTRL), g_JoyKeys[3].mods);
    }
    g_JoyInputTypes[3] = -2;
    g_JoyKeys[3] = KeyCombo{};
}

TEST(KeyRows, AddedRowsStayInsideTheWorkAreaAndScroll) {
    const RECT savedArea = g_WorkArea;
    const int savedInset = g_FrameInset;
    g_FrameInset = 0;
    KeyDialog keys;
    ASSERT_NE(keys.dialog, nullptr);
    // In a corner, away from the windows that end-to-end tests photograph.
    const int areaTop = 600;
    SetWindowPos(keys.dialog, nullptr, 960, areaTop + 4, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(keys.dialog, SW_SHOWNOACTIVATE);
    keys.ChooseFirstKey();
    const int pitch = keys.Pitch();
    ASSERT_GT(pitch, 0);
    const RECT start = keys.Window();
    const int height = start.bottom - start.top;
    // Room for exactly one more row.
    g_WorkArea = {0, areaTop, 1280, start.bottom + pitch};

    keys.Click(1114);   // fits: the dialog grows by one row
    RECT r = keys.Window();
    EXPECT_EQ(start.top, r.top);
    EXPECT_EQ(height + pitch, r.bottom - r.top);
    EXPECT_EQ(0u, keys.Scroll().nPage);

    keys.Click(1114);   // moves up to the area's top, is cut to it and scrolls
    r = keys.Window();
    EXPECT_EQ(areaTop, r.top);
    EXPECT_EQ(g_WorkArea.bottom, r.bottom);
    RECT client;
    GetClientRect(keys.dialog, &client);
    SCROLLINFO info = keys.Scroll();
    EXPECT_EQ(static_cast<UINT>(client.bottom), info.nPage);
    EXPECT_EQ(client.bottom + pitch, info.nMax);
    EXPECT_TRUE(keys.BarShown());

    keys.Click(1114);   // the last row: the dialog keeps its size, the range grows
    EXPECT_EQ(r.bottom - r.top, keys.Window().bottom - keys.Window().top);
    EXPECT_EQ(info.nMax + pitch, keys.Scroll().nMax);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(keys.dialog, 1114)));

    // Two rows less fit the area again: no scrolling, OK wholly visible.
    keys.Click(1127);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(keys.dialog, 1165)));
    keys.Click(1126);
    EXPECT_EQ(0u, keys.Scroll().nPage);
    EXPECT_FALSE(keys.BarShown());
    GetClientRect(keys.dialog, &client);
    RECT ok;
    GetWindowRect(GetDlgItem(keys.dialog, IDOK), &ok);
    MapWindowPoints(nullptr, keys.dialog, reinterpret_cast<POINT*>(&ok), 2);
    EXPECT_GE(ok.top, 0);
    EXPECT_LE(ok.bottom, client.bottom);
    EXPECT_LE(keys.Window().bottom, g_WorkArea.bottom);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(keys.dialog, 1114)));

    // Without scrolling a removed row takes exactly one pitch.
    const int before = keys.Window().bottom - keys.Window().top;
    keys.Click(1125);
    EXPECT_EQ(before - pitch, keys.Window().bottom - keys.Window().top);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(keys.dialog, 1163)));
    g_WorkArea = savedArea;
    g_FrameInset = savedInset;
}

// A stick direction is named as the virtual controller's axis half and as the
// hat direction it also stands for.
TEST(KeyRows, StickInputsNameTheAxisHalfAndTheHat) {
    const struct {
        int input;
        wchar_t arrow;
    } cases[] = {{32, 0x2190}, {33, 0x2192}, {34, 0x2191}, {35, 0x2193}};
    for (const auto& c : cases) {
        KeyDialog keys(c.input);
        ASSERT_NE(keys.dialog, nullptr);
        wchar_t text[256] = {};
        GetDlgItemTextW(keys.dialog, 1130, text, 256);
        std::wstring label = text, tail = std::wstring(L" or Point of View Hat ") + c.arrow;
        ASSERT_GT(label.size(), tail.size()) << c.input;
        EXPECT_EQ(tail, label.substr(label.size() - tail.size())) << c.input;
    }
}

}  // namespace
