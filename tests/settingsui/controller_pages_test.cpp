// The Controller and Keyboard pages' rules: the action lists' items, the rows
// a controller's button count shows, what an input keeps when the page
// closes, the outputs the output dialogs build, the program commands offered,
// the key map's entries and the mapping list's keys and order.
#include "settingsui/controller_pages.h"
#include "settingsui/settingsui_internal.h"
#include "actions/actions.h"
#include "frame/look/look_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include "support/e2e.h"
#include "support/menu_spy.h"
#include "support/target_log.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <shlobj.h>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<int> Items(int input, const ControllerListState& state, int* selected) {
    int out[kControllerItemCapacity];
    int count = BuildControllerItems(input, state, out, selected);
    return std::vector<int>(out, out + count);
}

TEST(ControllerPage, ActionListItemsAndSelection) {
    struct Case {
        const char* name;
        int input;
        ControllerListState state;
        std::vector<int> items;
        int selected;
    };
    const std::vector<int> plain = {254, 0, 1, 2, 3, 7, 6, 8, 9, 5, 250, 255, 208, 240};
    const Case cases[] = {
        {"button, nothing stored", 0, {-2, false, false, false, false, false, false}, plain, 0},
        {"right double click", 3, {7, false, false, false, false, false, false}, plain, 5},
        {"only own windows", 3, {-6, false, false, false, false, false, false}, plain, 10},
        {"no click", 3, {-1, false, false, false, false, false, false}, plain, 11},
        {"tap with touch, output pick with a back-end", 0, {4, false, false, false, false, true, true},
         {254, 0, 1, 2, 3, 7, 6, 8, 9, 4, 5, 250, 255, 208, 240, 224}, 9},
        {"program command", 1, {-5, true, false, false, false, false, false},
         {254, 0, 1, 2, 3, 7, 6, 8, 9, 5, 250, 255, 251, 208, 240}, 12},
        {"key combination", 1, {-3, false, true, false, false, false, true},
         {254, 0, 1, 2, 3, 7, 6, 8, 9, 5, 250, 255, 253, 208, 240, 224}, 12},
        {"hat, nothing stored", 32, {-1, false, false, false, false, false, false}, {255, 192, 240}, 0},
        {"hat that moves the pointer", 35, {-1, false, false, false, true, false, true}, {255, 192, 240, 224}, 1},
        {"hat output while the hat moves", 33, {-4, false, false, true, true, false, true},
         {255, 192, 252, 240, 224}, 1},
        {"hat output", 33, {-4, false, false, true, false, false, true}, {255, 192, 252, 240, 224}, 2},
    };
    for (const Case& c : cases) {
        int selected = -1;
        EXPECT_EQ(Items(c.input, c.state, &selected), c.items) << c.name;
        EXPECT_EQ(selected, c.selected) << c.name;
    }
}

TEST(ControllerPage, ItemTypesAndListIds) {
    const int pairs[][2] = {{254, -2}, {255, -1}, {250, -6}, {0, 0}, {9, 9}, {192, 0x100}, {208, 0x100},
                            {251, 0x100}, {240, 0x100}};
    for (const auto& pair : pairs) EXPECT_EQ(ControllerTypeOfItem(pair[0]), pair[1]) << pair[0];
    EXPECT_EQ(ControllerListId(0), 1134);
    EXPECT_EQ(ControllerListId(9), 1168);
    EXPECT_EQ(ControllerListId(10), 1181);
    EXPECT_EQ(ControllerListId(31), 1222);
    EXPECT_EQ(ControllerListId(32), 1225);
    EXPECT_EQ(ControllerListId(35), 1228);
    for (int input = 0; input < kControllerListCount; ++input)
        EXPECT_EQ(ControllerInputOfList(ControllerListId(input)), input);
}

TEST(ControllerPage, RowsShownByButtonCount) {
    struct Case {
        int count;
        int lastShown;
    };
    const Case cases[] = {{0, 10}, {4, 10}, {12, 12}, {16, 16}, {32, 32}, {128, 32}};
    for (const Case& c : cases)
        for (int button = 1; button <= 32; ++button)
            EXPECT_EQ(ControllerButtonShown(button, c.count), button <= c.lastShown) << c.count << " " << button;
}

TEST(ControllerPage, DestructionKeepsOnlyTheDataOfTheType) {
    int32_t types[kControllerListCount];
    KeyCombo keys[kControllerListCount];
    VirtualPadOutput outputs[kControllerListCount];
    const int32_t kTypes[] = {-3, -5, -4, -2, 0, -6};
    for (int i = 0; i < kControllerListCount; ++i) {
        types[i] = i < 6 ? kTypes[i] : -4;
        keys[i] = {2, 65, 0, 0, 0};
        outputs[i] = {};
        outputs[i].buttons = 1;
    }
    ApplyControllerDestructionRules(true, types, keys, outputs);
    const bool keepsKeys[] = {true, true, false, false, false, false};
    const bool keepsOutput[] = {false, false, true, false, false, false};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(keys[i].vk != 0, keepsKeys[i]) << i;
        EXPECT_EQ(outputs[i].buttons != 0, keepsOutput[i]) << i;
    }
    // The hat that moves the pointer loses its bindings.
    for (int i = 32; i < 36; ++i) {
        EXPECT_EQ(types[i], -1);
        EXPECT_EQ(outputs[i].buttons, 0u);
    }
    EXPECT_EQ(types[31], -4);
}

TEST(ControllerPage, HeldInputs) {
    EXPECT_TRUE(IsControllerInputHeld(0, 1, 0x7FFF, 0x7FFF));
    EXPECT_FALSE(IsControllerInputHeld(1, 1, 0x7FFF, 0x7FFF));
    EXPECT_TRUE(IsControllerInputHeld(31, 0x80000000u, 0x7FFF, 0x7FFF));
    EXPECT_TRUE(IsControllerInputHeld(32, 0, 0x7FFE, 0x7FFF));
    EXPECT_FALSE(IsControllerInputHeld(33, 0, 0x7FFF, 0x7FFF));
    EXPECT_TRUE(IsControllerInputHeld(33, 0, 0x8000, 0x7FFF));
    EXPECT_TRUE(IsControllerInputHeld(34, 0, 0x7FFF, 0));
    EXPECT_TRUE(IsControllerInputHeld(35, 0, 0x7FFF, 0xFFFF));
}

TEST(ControllerPage, HatRowTitles) {
    const wchar_t kArrows[4] = {0x2190, 0x2192, 0x2191, 0x2193};
    for (int input = 32; input < 36; ++input) {
        wchar_t title[260];
        ControllerHatTitle(input, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), title, 260);
        std::wstring text(title);
        std::wstring tail = std::wstring(L"Point of View Hat ") + kArrows[input - 32];
        ASSERT_GE(text.size(), tail.size()) << input;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << input;
        EXPECT_NE(text.find(L" or "), std::wstring::npos) << input;
        ControllerHatTitle(input, MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), title, 260);
        EXPECT_EQ(std::wstring(title).find(L" or "), std::wstring::npos) << input;
    }
}

TEST(ControllerDialogs, OutputsFromElementCodes) {
    struct Case {
        const char* name;
        uint8_t kind;
        int codes[4];
        int positions[4];
        int axis;         // index checked, -1 none
        int32_t value;
        uint32_t buttons;
    };
    const Case cases[] = {
        {"256 is button 1", 0, {256, 0, 0, 0}, {}, -1, 0, 1u},
        {"257 is button 2", 17, {257, 0, 0, 0}, {}, -1, 0, 2u},
        {"lower half at -10", 0, {2, 0, 0, 0}, {-10, 0, 0, 0}, 0, 1, 0},
        {"upper half at 0", 0, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, 16385, 0},
        {"upper half at 10", 0, {5, 0, 0, 0}, {10, 0, 0, 0}, 2, 32768, 0},
        {"Titan One 357: Z upper half", 21, {357, 0, 0, 0}, {}, 2, 32768, 0},
        {"Titan One 363: RZ upper half", 21, {363, 0, 0, 0}, {}, 5, 32768, 0},
        {"Titan One 354: X lower half", 21, {354, 0, 0, 0}, {}, 0, 16385, 0},
        {"Titan One 369 adds nothing", 21, {369, 0, 0, 0}, {}, -1, 0, 0},
        {"the first item naming an axis wins", 0, {1, 2, 258, 0}, {10, -10, 0, 0}, 0, 32768, 4u},
    };
    for (const Case& c : cases) {
        VirtualPadOutput out;
        BuildPadOutputFromCodes(c.kind, c.codes, c.positions, &out);
        EXPECT_EQ(out.kind, c.kind) << c.name;
        EXPECT_EQ(out.buttons, c.buttons) << c.name;
        for (int a = 0; a < PAD_AXIS_COUNT; ++a) EXPECT_EQ(out.axes[a], a == c.axis ? c.value : 0) << c.name << " " << a;
    }
}

TEST(ControllerDialogs, CommandListPerModeAndLayout) {
    struct Case {
        bool simple, vertical, rtl;
        int current;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {false, false, false, 0, {304, 305, 306, 417, 418, 483, 307, 308, 562, 327, 502, 680, 395, 666, 309}},
        {false, true, false, 0, {304, 305, 306, 419, 420, 483, 307, 308, 562, 327, 502, 680, 395, 666, 309}},
        {false, true, true, 0, {304, 305, 306, 420, 419, 483, 307, 308, 562, 327, 502, 680, 395, 666, 309}},
        {true, false, false, 0, {304, 305, 308, 562, 327, 680, 395, 666, 309}},
        {true, false, false, 306, {304, 305, 306, 308, 562, 327, 680, 395, 666, 309}},
    };
    for (const Case& c : cases) {
        int out[kButtonCommandCapacity];
        int count = BuildButtonCommandList(c.simple, c.vertical, c.rtl, c.current, out);
        EXPECT_EQ(std::vector<int>(out, out + count), c.ids) << c.simple << c.vertical << c.rtl << c.current;
    }
}

TEST(KeyToPadMap, EntriesTakenAndDeleted) {
    FreeKeyToPadMappings();
    KeyToPadMapping* a = TakeKeyToPadEntry('A');
    KeyToPadMapping* b = TakeKeyToPadEntry('B');
    KeyToPadMapping* c = TakeKeyToPadEntry('C');
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(HasKeyboardPadEntry());
    EXPECT_TRUE(DeleteKeyToPadEntry(b));
    EXPECT_EQ(g_KeyToPadMappings[0], a);
    EXPECT_EQ(g_KeyToPadMappings[1], c);
    EXPECT_EQ(g_KeyToPadMappings[2], nullptr);
    EXPECT_EQ(FindKeyToPadMapping('B'), nullptr);
    FreeKeyToPadMappings();
    // Mouse-button entries alone are no keyboard entries.
    for (int key : {1, 2, 4, 5, 6}) ASSERT_NE(TakeKeyToPadEntry(key), nullptr);
    EXPECT_FALSE(HasKeyboardPadEntry());
    for (int i = 5; i < kKeyToPadCapacity; ++i) ASSERT_NE(TakeKeyToPadEntry(100 + i % 100), nullptr);
    EXPECT_EQ(TakeKeyToPadEntry('Z'), nullptr);   // a full table takes no further key
    FreeKeyToPadMappings();
}

TEST(KeyboardPage, MappingKeysPerLanguage) {
    int keys[kKeyMappingCapacity];
    int count = BuildKeyMappingKeys(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), keys);
    std::vector<int> english(keys, keys + count);
    EXPECT_EQ(english.front(), 8);
    EXPECT_EQ(english.back(), 222);
    for (int key : {9, 16, 19, 32, 40, 44, 45, 48, 57, 65, 90, 96, 107, 109, 123, 144, 145, 165, 186, 192, 219})
        EXPECT_NE(std::find(english.begin(), english.end(), key), english.end()) << key;
    for (int key : {10, 20, 27, 28, 29, 41, 46, 58, 91, 108, 124, 146, 164, 193, 223})
        EXPECT_EQ(std::find(english.begin(), english.end(), key), english.end()) << key;
    EXPECT_EQ(count, 2 + 4 + 9 + 2 + 10 + 26 + 12 + 15 + 2 + 1 + 7 + 4);
    count = BuildKeyMappingKeys(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), keys);
    std::vector<int> japanese(keys, keys + count);
    EXPECT_EQ(japanese.size(), english.size() + 2);
    EXPECT_NE(std::find(japanese.begin(), japanese.end(), 28), japanese.end());
    EXPECT_NE(std::find(japanese.begin(), japanese.end(), 29), japanese.end());
}

TEST(KeyboardPage, RowOrder) {
    struct Case {
        const wchar_t* a;
        int keyA;
        const wchar_t* b;
        int keyB;
        int direction;
        int sign;
    };
    const Case cases[] = {
        {L"A", 65, L"B", 66, 1, -1},        {L"A", 65, L"B", 66, -1, 1},
        {L"F2", 113, L"F10", 121, 1, -1},   {L"(None)", 65, L"(None)", 66, 1, -1},
        {L"(None)", 65, L"(None)", 66, -1, -1}, {L"(None)", 70, L"(None)", 66, -1, 1},
    };
    for (const Case& c : cases) {
        int result = CompareKeyMappingTexts(c.a, c.keyA, c.b, c.keyB, c.direction);
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << static_cast<const void*>(c.a) << " " << c.direction;
    }
}

}  // namespace

namespace {

// The Controller page built in the test process under a host window, with the
// controller's button count and pressed state given by the test (no
// controller can be plugged in under the test rig).
class ControllerPageWindow : public testing::Test {
protected:
    void SetUp() override {
        savedMethod_ = g_InputMethod;
        g_InputMethod = INPUT_DWELL | INPUT_CONTROLLER;
        g_ControllerPageButtonsOverride = 12;
        host_ = CreateWindowExW(0, L"#32770", L"host", WS_POPUP, 960, 400, 600, 500, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(host_, nullptr);
        page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(129), host_, ControllerPageProc, 0);
        ASSERT_NE(page_, nullptr);
    }
    void TearDown() override {
        if (page_) DestroyWindow(page_);
        if (host_) DestroyWindow(host_);
        g_ControllerButtons = 0;
        g_ControllerStickX = 0x7FFF;
        g_ControllerStickY = 0x7FFF;
        g_ControllerPageButtonsOverride = -1;
        g_InputMethod = savedMethod_;
    }
    int Top(int id) {
        RECT r;
        GetWindowRect(GetDlgItem(page_, id), &r);
        MapWindowPoints(nullptr, page_, reinterpret_cast<POINT*>(&r), 2);
        return r.top;
    }
    bool Shown(int id) { return (GetWindowLongW(GetDlgItem(page_, id), GWL_STYLE) & WS_VISIBLE) != 0; }
    // The text colour the page gives a list's number label.
    COLORREF LabelColour(int listId, bool* ownBrush) {
        HWND label = GetWindow(GetDlgItem(page_, listId), GW_HWNDPREV);
        HDC dc = CreateCompatibleDC(nullptr);
        SetTextColor(dc, RGB(1, 2, 3));
        LRESULT brush = SendMessageW(page_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                     reinterpret_cast<LPARAM>(label));
        COLORREF colour = GetTextColor(dc);
        DeleteDC(dc);
        *ownBrush = brush != 0;
        return colour;
    }
    uint32_t savedMethod_ = 0;
    HWND host_ = nullptr, page_ = nullptr;
};

TEST_F(ControllerPageWindow, RowsFollowTheButtonCount) {
    EXPECT_TRUE(Shown(1181)) << "button 11";
    EXPECT_TRUE(Shown(1191)) << "button 12";
    EXPECT_FALSE(Shown(1192)) << "button 13";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1191)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1192)));
    // Revealed rows stack in order without overlapping.
    EXPECT_GT(Top(1181), Top(1167));
    EXPECT_GT(Top(1225), Top(1181));
    EXPECT_GT(Top(1227), Top(1225));
    EXPECT_EQ(Top(1181), Top(1191));
    for (int id : {1225, 1226, 1227, 1228}) EXPECT_TRUE(Shown(id)) << id;
}

TEST_F(ControllerPageWindow, PressedInputsShowRedLabels) {
    bool brush = false;
    g_ControllerButtons = 1u << 1;   // button 2
    g_ControllerStickX = 0;          // the hat's left
    EXPECT_EQ(LabelColour(1135, &brush), RGB(255, 255, 255));
    EXPECT_TRUE(brush);
    EXPECT_EQ(LabelColour(1225, &brush), RGB(255, 255, 255));
    EXPECT_NE(LabelColour(1134, &brush), RGB(255, 255, 255));
    EXPECT_NE(LabelColour(1226, &brush), RGB(255, 255, 255));
    // Painting again replaces the brush (none are left behind).
    DWORD objects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 50; ++i) LabelColour(1135, &brush);
    EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objects + 2);
    // With the trigger off nothing is highlighted.
    g_InputMethod = INPUT_DWELL;
    EXPECT_NE(LabelColour(1135, &brush), RGB(255, 255, 255));
}

}  // namespace

namespace {

// The sheet as RefreshControllerPage finds it: a window that answers
// PSM_INDEXTOHWND with the page for the Controller page's index, and names
// that page its current one (the program's waits drop a sheet without one).
HWND g_SheetPage = nullptr;
LRESULT CALLBACK FakeSheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PSM_GETCURRENTPAGEHWND) return reinterpret_cast<LRESULT>(g_SheetPage);
    if (message == PSM_INDEXTOHWND)
        return wParam == static_cast<WPARAM>(SETTINGS_PAGE_CONTROLLER) ? reinterpret_cast<LRESULT>(g_SheetPage) : 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The Titan One module's window, made on its own thread after a delay.
class LateTitanOneWindow {
public:
    explicit LateTitanOneWindow(DWORD delayMs) {
        thread_ = std::thread([this, delayMs] {
            threadId_ = GetCurrentThreadId();
            MSG msg;
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);   // the queue exists before the wait
            ready_ = true;
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, delayMs, QS_POSTMESSAGE) == WAIT_TIMEOUT) {
                WNDCLASSW type = {};
                type.lpfnWndProc = DefWindowProcW;
                type.hInstance = GetModuleHandleW(nullptr);
                type.lpszClassName = L"Tavimo T1";
                RegisterClassW(&type);
                HWND window = CreateWindowW(L"Tavimo T1", L"Tavimo module for Titan One", WS_POPUP, 0, 0, 1, 1,
                                            nullptr, nullptr, type.hInstance, nullptr);
                createdAt_ = GetTickCount64();
                while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
                DestroyWindow(window);
                UnregisterClassW(L"Tavimo T1", type.hInstance);
            }
        });
        e2e::WaitUntil([this] { return ready_.load(); }, 5000);
    }
    ~LateTitanOneWindow() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    ULONGLONG CreatedAt() const { return createdAt_; }

private:
    std::thread thread_;
    std::atomic<DWORD> threadId_{0};
    std::atomic<bool> ready_{false};
    std::atomic<ULONGLONG> createdAt_{0};
};

// The fake sheet made the settings sheet for as long as it lives.
class FakeSheet {
public:
    explicit FakeSheet(HWND page) {
        WNDCLASSW type = {};
        type.lpfnWndProc = FakeSheetProc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"TqFakeSettingsSheet";
        RegisterClassW(&type);
        sheet_ = CreateWindowW(type.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, type.hInstance, nullptr);
        g_SheetPage = page;
        g_SettingsSheet = sheet_;
    }
    ~FakeSheet() {
        g_SettingsSheet = nullptr;
        g_SheetPage = nullptr;
        DestroyWindow(sheet_);
        UnregisterClassW(L"TqFakeSettingsSheet", GetModuleHandleW(nullptr));
    }
    bool Made() const { return sheet_ != nullptr; }

private:
    HWND sheet_ = nullptr;
};

// Every refresh (each device change) reveals only the rows that became
// available: a row opens once, one row pitch below the row before it, and
// a refresh with the same button count moves nothing and keeps the page's
// scroll range. A button past the count has no list shown, also where its
// row is open for the button beside it. Rows of buttons that went away
// stay, disabled.
TEST_F(ControllerPageWindow, RefreshOpensEachRowOnce) {
    // The page opens on an 11-button controller.
    DestroyWindow(page_);
    g_ControllerPageButtonsOverride = 11;
    page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(129), host_, ControllerPageProc, 0);
    ASSERT_NE(page_, nullptr);
    FakeSheet sheet(page_);
    ASSERT_TRUE(sheet.Made());
    ShowWindow(host_, SW_SHOWNA);
    ShowWindow(page_, SW_SHOWNA);
    RECT marker;   // a revealed row takes its marker's height
    GetWindowRect(GetDlgItem(page_, 1240), &marker);
    const int pitch = marker.bottom - marker.top;
    ASSERT_GT(pitch, 0);
    auto scrollMaximum = [&] {
        SCROLLINFO info = {sizeof(info), SIF_ALL};
        return GetScrollInfo(page_, SB_VERT, &info) ? info.nMax : -1;
    };
    const struct {
        int buttons;
        std::vector<int> rows;   // the first list of each row from button 9 on, top to bottom
        int shownUpTo;           // the last button whose list is shown
        int enabledUpTo;         // the last button whose list is enabled
    } steps[] = {
        {11, {1167, 1181, 1225, 1227}, 11, 11},
        {12, {1167, 1181, 1225, 1227}, 12, 12},
        {12, {1167, 1181, 1225, 1227}, 12, 12},
        {16, {1167, 1181, 1192, 1205, 1225, 1227}, 16, 16},
        {16, {1167, 1181, 1192, 1205, 1225, 1227}, 16, 16},
        {12, {1167, 1181, 1192, 1205, 1225, 1227}, 16, 12},
    };
    int lastCount = -1, lastMaximum = -1;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << step.buttons << " buttons after " << lastCount);
        g_ControllerPageButtonsOverride = step.buttons;
        RefreshControllerPage(-1);
        for (size_t i = 1; i < step.rows.size(); ++i)
            EXPECT_EQ(pitch, Top(step.rows[i]) - Top(step.rows[i - 1])) << step.rows[i] << " below " << step.rows[i - 1];
        for (int input = 10; input < 32; ++input) {
            int id = ControllerListId(input);
            bool shown = input < step.shownUpTo;
            EXPECT_EQ(shown, Shown(id)) << "button " << input + 1;
            EXPECT_EQ(shown && input < step.enabledUpTo, IsWindowEnabled(GetDlgItem(page_, id)) != FALSE)
                << "button " << input + 1;
        }
        if (step.buttons == lastCount) {
            EXPECT_EQ(lastMaximum, scrollMaximum()) << "the same count keeps the scroll range";
        }
        lastCount = step.buttons;
        lastMaximum = scrollMaximum();
    }
}

// A Titan One module whose window comes 500 ms after the module started
// still gets its row; a module whose window never comes gets none.
TEST_F(ControllerPageWindow, RefreshShowsALateTitanOneRow) {
    FakeSheet sheet(page_);
    ASSERT_TRUE(sheet.Made());
    ShowWindow(host_, SW_SHOWNA);
    ShowWindow(page_, SW_SHOWNA);
    EXPECT_FALSE(Shown(1224));
    {
        LateTitanOneWindow module(500);
        ULONGLONG start = GetTickCount64();
        RefreshControllerPage(1);
        ULONGLONG end = GetTickCount64();
        ASSERT_NE(module.CreatedAt(), 0u) << "the window came while the page waited";
        EXPECT_LE(module.CreatedAt(), end);
        EXPECT_GE(module.CreatedAt(), start) << "the page waited for it";
        EXPECT_TRUE(Shown(1224));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, 1224)));
        EXPECT_EQ(SendDlgItemMessageW(page_, 1224, CB_GETCOUNT, 0, 0), 6);
        // The module stopped: the row is disabled.
        RefreshControllerPage(0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, 1224)));
    }
    // A module whose window never comes: the page waits about a second, no row.
    DestroyWindow(page_);
    page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(129), host_, ControllerPageProc, 0);
    ASSERT_NE(page_, nullptr);
    g_SheetPage = page_;
    ASSERT_EQ(FindWindowW(L"Tavimo T1", nullptr), nullptr) << "the module's window is gone";
    ULONGLONG start = GetTickCount64();
    RefreshControllerPage(1);
    EXPECT_GE(GetTickCount64() - start, 900u);
    EXPECT_FALSE(Shown(1224));
}

}  // namespace

namespace {

// The vJoy stand-in's button calls since the last read (the log is emptied).
std::vector<std::string> StandInButtonCalls(const std::wstring& log) {
    std::vector<std::string> lines;
    std::ifstream in(log.c_str());
    for (std::string line; std::getline(in, line);)
        if (line.find("SetBtn") != std::string::npos) lines.push_back(line);
    in.close();
    DeleteFileW(log.c_str());
    return lines;
}

RAWINPUT PhysicalRecord(DWORD type, USHORT buttonFlags, USHORT vk) {
    RAWINPUT record = {};
    record.header.dwType = type;
    record.header.hDevice = reinterpret_cast<HANDLE>(0x77);
    if (type == RIM_TYPEMOUSE) record.data.mouse.usButtonFlags = buttonFlags;
    else record.data.keyboard.VKey = vk;
    return record;
}

// Turning the key map off on the Keyboard page releases the keyboard entries
// that are held, never the Click page's mouse-button entries, with or without
// a drag key (with one, the keys' raw input stays registered but the map no
// longer handles their releases): the key and the mouse button pressed
// through the raw-input handling, the release seen on the vJoy stand-in.
TEST(KeyboardPageWindow, MapOffReleasesKeyboardOutputsOnly) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_keymap_vjoy_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log.c_str());
    ASSERT_TRUE(LoadVJoyFrom(e2e::BinPath(L"vJoyInterface.dll").c_str()));
    StandInButtonCalls(log);
    FreeKeyToPadMappings();
    KeyToPadMapping* key = TakeKeyToPadEntry('A');
    KeyToPadMapping* mouse = TakeKeyToPadEntry(VK_LBUTTON);
    ASSERT_TRUE(key && mouse);
    key->output.buttons = 1;
    mouse->output.buttons = 2;
    uint8_t savedMap = g_VkJoy, savedClick = g_ClickJoy;
    int32_t savedDrag = g_DragKey;
    uint32_t savedPause = g_PauseWhen;
    g_PauseWhen = 0;
    g_PauseFlags = 0;
    HWND main = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND host = CreateWindowExW(0, L"#32770", L"host", WS_POPUP, 960, 400, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    const std::string device = std::to_string(g_VJoyDevice);
    for (int32_t dragKey : {0, VK_F8}) {
        SCOPED_TRACE(dragKey ? "a drag key set" : "no drag key");
        g_VkJoy = 1;
        g_ClickJoy = 1;
        g_DragKey = dragKey;
        HandleRawInputRecord(main, PhysicalRecord(RIM_TYPEKEYBOARD, 0, 'A'), POINT{});
        HandleRawInputRecord(main, PhysicalRecord(RIM_TYPEMOUSE, RI_MOUSE_LEFT_BUTTON_DOWN, 0), POINT{});
        EXPECT_EQ(key->held, 1);
        EXPECT_EQ(mouse->held, 1);
        EXPECT_EQ(StandInButtonCalls(log),
                  (std::vector<std::string>{"vJoy SetBtn 1 " + device + " 1", "vJoy SetBtn 1 " + device + " 2"}));
        HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(116), host, KeyboardPageProc, 0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(IsDlgButtonChecked(page, 1110), BST_CHECKED);
        CheckDlgButton(page, 1110, BST_UNCHECKED);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(1110, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1110)));
        EXPECT_EQ(g_VkJoy, 0);
        EXPECT_EQ(key->held, 0);
        EXPECT_EQ(mouse->held, 1);
        EXPECT_EQ(StandInButtonCalls(log), (std::vector<std::string>{"vJoy SetBtn 0 " + device + " 1"}));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1115)));
        DestroyWindow(page);
        // The mouse button let go: its output is released by the raw-input handling.
        HandleRawInputRecord(main, PhysicalRecord(RIM_TYPEMOUSE, RI_MOUSE_LEFT_BUTTON_UP, 0), POINT{});
        EXPECT_EQ(mouse->held, 0);
        StandInButtonCalls(log);
        key->held = 0;
    }
    DestroyWindow(host);
    DestroyWindow(main);
    g_VkJoy = savedMap;
    g_ClickJoy = savedClick;
    g_DragKey = savedDrag;
    g_PauseWhen = savedPause;
    FreeKeyToPadMappings();
    UnloadVJoy();
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);
    DeleteFileW(log.c_str());
}

// The row menu of the key list, opened from the keyboard (the Applications
// key's WM_CONTEXTMENU): Edit and Delete titled with their labels, "..." and
// their keys, Edit the default, Delete greyed for a key without an entry,
// and no menu while the list (and so both buttons) is disabled.
TEST(KeyboardPageWindow, RowMenuFollowsTheButtons) {
    FreeKeyToPadMappings();
    KeyToPadMapping* entry = TakeKeyToPadEntry('A');
    ASSERT_NE(entry, nullptr);
    entry->output.buttons = 1;
    uint8_t savedMap = g_VkJoy;
    g_VkJoy = 1;
    HWND host = CreateWindowExW(0, L"#32770", L"host", WS_POPUP | WS_VISIBLE, 960, 400, 600, 500, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(116), host, KeyboardPageProc, 0);
    ASSERT_NE(page, nullptr);
    ShowWindow(page, SW_SHOWNA);
    HWND list = GetDlgItem(page, 1115);
    menuspy::Spy spy(page);
    const menuspy::Seen& menu = spy.seen();
    auto openMenu = [&](int key) {
        LVFINDINFOW find = {};
        find.flags = LVFI_PARAM;
        find.lParam = key;
        int row = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        ListView_SetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list, row, FALSE);
        spy.Reset();
        SendMessageW(page, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(0xFFFF, 0xFFFF));
    };
    auto greyed = [&] {
        std::vector<bool> states;
        for (const menuspy::Entry& item : menu.entries) states.push_back(item.greyed);
        return states;
    };
    openMenu(VK_BACK);
    ASSERT_TRUE(menu.opened);
    ASSERT_EQ(menu.entries.size(), 2u);
    EXPECT_EQ(menu.entries[0].text.substr(0, 9), L"&Edit...\t");
    EXPECT_EQ(menu.entries[1].text.substr(0, 11), L"&Delete...\t");
    EXPECT_GT(menu.entries[0].text.size(), 9u) << "the key that edits";
    EXPECT_GT(menu.entries[1].text.size(), 11u) << "the key that deletes";
    EXPECT_EQ(greyed(), (std::vector<bool>{false, true})) << "Backspace has no entry to delete";
    EXPECT_EQ(menu.defaultId, 1126u);
    EXPECT_EQ("", menuspy::OwnerDrawingFault(menu));
    openMenu('A');
    ASSERT_TRUE(menu.opened);
    EXPECT_EQ(greyed(), (std::vector<bool>{false, false}));
    CheckDlgButton(page, 1110, BST_UNCHECKED);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1110, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1110)));
    openMenu('A');
    EXPECT_FALSE(menu.opened) << "both buttons disabled: no menu";
    DestroyWindow(page);
    DestroyWindow(host);
    g_VkJoy = savedMap;
    FreeKeyToPadMappings();
}

// Whether this process has keyboard raw input registered.
bool KeyboardRawInputRegistered() {
    RAWINPUTDEVICE devices[16] = {};
    UINT count = 16;
    UINT found = GetRegisteredRawInputDevices(devices, &count, sizeof(RAWINPUTDEVICE));
    for (UINT i = 0; i < found && found != static_cast<UINT>(-1); ++i)
        if (devices[i].usUsagePage == 1 && devices[i].usUsage == 6) return true;
    return false;
}

// The main window gets keyboard raw input while a drag key is set or the key
// map is on, whoever registered it (the main window does at its start when
// either is set): the page removes it when neither is needed any more.
TEST(KeyboardPageWindow, KeyboardRawInputFollowsTheDragKeyAndTheMap) {
    FreeKeyToPadMappings();
    KeyToPadMapping* entry = TakeKeyToPadEntry('A');
    ASSERT_NE(entry, nullptr);
    entry->output.buttons = 1;
    const uint8_t savedMap = g_VkJoy;
    const int32_t savedDrag = g_DragKey;
    HWND savedMain = g_MainWindow;
    g_MainWindow = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND host = CreateWindowExW(0, L"#32770", L"host", WS_POPUP, 960, 400, 600, 500, nullptr, nullptr, nullptr, nullptr);
    const struct {
        const char* name;
        int32_t dragKey;
        uint8_t map;
        int box;        // the check box clicked
        bool checked;   // its new state
        bool registered;
    } cases[] = {
        {"map off, no drag key", 0, 1, 1110, false, false},
        {"map off, a drag key", VK_F8, 1, 1110, false, true},
        {"drag key off, map off", VK_F8, 0, 1109, false, false},
        {"map on", 0, 0, 1110, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_DragKey = c.dragKey;
        g_VkJoy = c.map;
        // As the main window registers it at its start.
        RAWINPUTDEVICE device = {1, 6, RIDEV_INPUTSINK, g_MainWindow};
        if (!c.dragKey && !c.map) device = {1, 6, RIDEV_REMOVE, nullptr};
        ASSERT_TRUE(RegisterRawInputDevices(&device, 1, sizeof(device)));
        ASSERT_EQ(c.dragKey || c.map, KeyboardRawInputRegistered());
        HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(116), host, KeyboardPageProc, 0);
        ASSERT_NE(page, nullptr);
        CheckDlgButton(page, c.box, c.checked ? BST_CHECKED : BST_UNCHECKED);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(c.box, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, c.box)));
        EXPECT_EQ(c.registered, KeyboardRawInputRegistered());
        DestroyWindow(page);
    }
    RAWINPUTDEVICE remove = {1, 6, RIDEV_REMOVE, nullptr};
    RegisterRawInputDevices(&remove, 1, sizeof(remove));
    DestroyWindow(host);
    DestroyWindow(g_MainWindow);
    g_MainWindow = savedMain;
    g_VkJoy = savedMap;
    g_DragKey = savedDrag;
    FreeKeyToPadMappings();
}

// Before Windows 8 the touch keyboard is offered only where TabTip.exe exists
// and Windows is not in safe mode: else its radio is disabled and the type
// list leaves it out. The radios take the width of their texts.
TEST(KeyboardPageWindow, TouchKeyboardBeforeWindows8NeedsTabTip) {
    wchar_t tabTip[MAX_PATH];
    GetTabTipPath(tabTip);
    ASSERT_NE(tabTip[0], 0);
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(tabTip)) << "no touch keyboard under the test rig";
    const int32_t savedType = g_KeyboardType;
    const bool savedSafe = g_SafeMode;
    g_KeyboardType = 0;
    HWND host = CreateWindowExW(0, L"#32770", L"host", WS_POPUP, 960, 400, 600, 500, nullptr, nullptr, nullptr, nullptr);
    const struct {
        const char* name;
        DWORD version;   // 0: the system's
        bool tabTip, safeMode;
        bool offered;
    } cases[] = {
        {"this system", 0, false, false, true},
        {"Windows 7 without TabTip", 0x0601, false, false, false},
        {"Windows 7 with TabTip", 0x0601, true, false, true},
        {"Windows 7 in safe mode", 0x0601, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_WindowsVersionOverride = c.version;
        g_SafeMode = c.safeMode;
        if (c.tabTip) {
            std::wstring folder(tabTip);
            folder.resize(folder.rfind(L'\\'));
            SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
            HANDLE file = CreateFileW(tabTip, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            CloseHandle(file);
        }
        HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(116), host, KeyboardPageProc, 0);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(c.offered, IsWindowEnabled(GetDlgItem(page, 1120)) != FALSE);
        EXPECT_EQ(c.offered ? 0 : 1, SendDlgItemMessageW(page, 1134, CB_GETITEMDATA, 0, 0)) << "the type list's first";
        RECT radio, label;
        GetWindowRect(GetDlgItem(page, 1120), &radio);
        GetWindowRect(GetDlgItem(page, 1123), &label);
        EXPECT_LT(radio.right - radio.left, (label.right - label.left) / 2) << "fitted to its text";
        DestroyWindow(page);
        DeleteFileW(tabTip);
    }
    g_WindowsVersionOverride = 0;
    g_SafeMode = savedSafe;
    g_KeyboardType = savedType;
    DestroyWindow(host);
}

// The dark pixels of a 40 x 40 drawing on white.
int DarkPixels(HDC dc) {
    int count = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            COLORREF c = GetPixel(dc, x, y);
            if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 160) ++count;
        }
    return count;
}

// Edit and Delete of the Keyboard page are drawn as glyph buttons (a pencil
// and a cross) when the icon font has the glyphs; without them the button
// draws itself. The test font maps the pencil to a square and the cross to
// a triangle.
TEST(KeyboardPageWindow, EditAndDeleteAreDrawnAsGlyphs) {
    HWND host = CreateWindowExW(0, L"#32770", L"host", WS_POPUP, 960, 400, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(116), host, KeyboardPageProc, 0);
    ASSERT_NE(page, nullptr);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Custom draw of one button; the pixels it drew and whether it drew.
    auto draw = [&](int id, bool* skipped) {
        RECT all = {0, 0, 40, 40};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        NMCUSTOMDRAW notice = {};
        notice.hdr.hwndFrom = GetDlgItem(page, id);
        notice.hdr.idFrom = static_cast<UINT_PTR>(id);
        notice.hdr.code = NM_CUSTOMDRAW;
        notice.dwDrawStage = CDDS_PREPAINT;
        notice.hdc = dc;
        notice.rc = all;
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
        LRESULT handled = SendMessageW(page, WM_NOTIFY, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&notice));
        *skipped = handled && GetWindowLongPtrW(page, DWLP_MSGRESULT) == CDRF_SKIPDEFAULT;
        return DarkPixels(dc);
    };
    // Enabled, as with the map on (no back-end here leaves them disabled).
    for (int id : {1126, 1127}) EnableWindow(GetDlgItem(page, id), TRUE);
    HFONT savedFont = g_IconFont;
    bool skipped = true;
    // No glyph: the default drawing stays.
    g_IconFont = nullptr;
    for (int id : {1126, 1127}) {
        EXPECT_EQ(draw(id, &skipped), 0) << id;
        EXPECT_FALSE(skipped) << id;
    }
    std::wstring font = e2e::BinPath(L"look_icons.ttf");
    ASSERT_NE(GetFileAttributesW(font.c_str()), INVALID_FILE_ATTRIBUTES) << "the generated test font";
    ASSERT_GT(AddFontResourceExW(font.c_str(), FR_PRIVATE, nullptr), 0);
    g_IconFont = CreateFontW(-24, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Segoe MDL2 Assets");
    ASSERT_NE(g_IconFont, nullptr);
    int pencil = draw(1126, &skipped);
    EXPECT_TRUE(skipped);
    int cross = draw(1127, &skipped);
    EXPECT_TRUE(skipped);
    EXPECT_GT(cross, 20) << "a glyph was drawn";
    EXPECT_GT(pencil, cross + 20) << "each button its own glyph (square, triangle)";
    DeleteObject(g_IconFont);
    g_IconFont = savedFont;
    RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    DestroyWindow(page);
    DestroyWindow(host);
}

}  // namespace

namespace {

// The key-down and key-up messages tqtarget logged after the first `from`
// lines, as "v11 v4B ^4B ^11 " (down and up with the key's code).
std::string TargetKeys(const std::wstring& log, size_t from) {
    std::string text;
    std::vector<e2e::TargetMessage> all = e2e::ReadTargetLog(log);
    for (size_t i = from; i < all.size(); ++i) {
        const e2e::TargetMessage& m = all[i];
        if (m.name.find("KEY") == std::string::npos) continue;
        char item[16];
        snprintf(item, sizeof(item), "%s%02llX ", m.name.find("UP") != std::string::npos ? "^" : "v", m.wParam);
        text += item;
    }
    return text;
}

// A controller button bound to Ctrl+K is held (its keys are down in
// tqtarget) when a program command or another combination is confirmed for
// it: the old keys come up first (the release runs on the binding being
// replaced), then the new binding is stored. Not held, nothing comes up.
TEST(ControllerDialogs, HeldInputsKeysComeUpBeforeTheNewBindingIsStored) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_held_input_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    e2e::Process target;
    HWND window = e2e::StartTarget(target, log, 15000);
    ASSERT_NE(window, nullptr);
    g_InstanceMode = INSTANCE_NORMAL;
    g_PauseFlags = 0;
    const KeyCombo ctrlK = {static_cast<int32_t>(SHORTCUT_CTRL), 'K', 0, 0, 0};
    struct Row {
        const char* name;
        int templateId;
        DLGPROC proc;
        bool held;
        const char* up;
        int32_t type;   // the stored type after OK
        int32_t vk;     // the stored key after OK (0: any other than K)
    } rows[] = {
        {"program command, held", 130, ButtonShortcutDlgProc, true, "^4B ^11 ", -5, 0},
        {"key combination Ctrl+J, held", 138, KeyComboDlgProc, true, "^4B ^11 ", -3, 'J'},
        {"program command, not held", 130, ButtonShortcutDlgProc, false, "", -5, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetForegroundWindow(window);
        ASSERT_TRUE(e2e::WaitUntil([&] { return GetForegroundWindow() == window; }, 3000));
        Sleep(250);
        g_JoyInputTypes[2] = -3;
        g_JoyKeys[2] = ctrlK;
        g_JoyPadOutputs[2] = VirtualPadOutput{};
        // What the controller's press did: the keys are down.
        size_t mark = e2e::ReadTargetLog(log).size();
        ASSERT_EQ(RunKeyCombination(&ctrlK, true, false), 1);
        EXPECT_TRUE(e2e::WaitUntil([&] { return TargetKeys(log, mark) == "v11 v4B "; }, 5000)) << TargetKeys(log, mark);
        mark = e2e::ReadTargetLog(log).size();
        g_ControllerButtons = row.held ? 1u << 2 : 0;   // button 3
        HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(row.templateId), nullptr, row.proc, 2);
        ASSERT_NE(dialog, nullptr);
        if (row.vk) {
            HWND keys = GetDlgItem(dialog, 1135);
            int count = static_cast<int>(SendMessageW(keys, CB_GETCOUNT, 0, 0));
            for (int i = 0; i < count; ++i)
                if (SendMessageW(keys, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == row.vk) {
                    SendMessageW(keys, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1135, CBN_SELCHANGE), reinterpret_cast<LPARAM>(keys));
                }
        }
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        DestroyWindow(dialog);
        EXPECT_EQ(g_JoyInputTypes[2], row.type) << "the new binding is stored";
        if (row.vk) EXPECT_EQ(g_JoyKeys[2].vk, row.vk);
        else EXPECT_NE(g_JoyKeys[2].vk, 'K');
        if (row.held) {
            EXPECT_TRUE(e2e::WaitUntil([&] { return TargetKeys(log, mark) == row.up; }, 5000)) << TargetKeys(log, mark);
        } else {
            Sleep(500);   // keys would come at once; none may come
            EXPECT_EQ(TargetKeys(log, mark), row.up);
            RunKeyCombination(&ctrlK, false, true);
            e2e::WaitUntil([&] { return TargetKeys(log, mark) == "^4B ^11 "; }, 5000);
        }
    }
    g_ControllerButtons = 0;
    g_JoyInputTypes[2] = -2;
    g_JoyKeys[2] = KeyCombo{};
    DeleteAllActionTimers();
    target.Kill();
    DeleteFileW(log.c_str());
}

}  // namespace

namespace {

// With no click trigger that works (a head gesture without a tracker that
// gives head pose, as here), the page shows its trigger as the setting has
// it, unchecked, with its lists off; a click turns it on; only turning off
// the last working trigger is refused.
TEST(ControllerPageTrigger, WithoutAWorkingTriggerTheBoxShowsTheSettingAndAClickSetsIt) {
    ASSERT_FALSE(IsHeadPoseAvailable()) << "the tracker gives head pose: the head gesture would be a working trigger";
    const uint32_t savedMethod = g_InputMethod;
    g_InputMethod = INPUT_HEAD_GESTURES & 0x8;
    g_ControllerPageButtonsOverride = 12;
    HWND host = CreateWindowExW(0, L"#32770", L"host", WS_POPUP, 960, 400, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(129), host, ControllerPageProc, 0);
    ASSERT_NE(page, nullptr);
    // A click of the box as a hand gives it: it toggles, then tells the page.
    auto click = [&] { SendDlgItemMessageW(page, 1108, BM_CLICK, 0, 0); };
    EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(page, 1108));
    EXPECT_EQ(0x8u, g_InputMethod);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1134)));
    click();
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(page, 1108));
    EXPECT_EQ(0x8u | INPUT_CONTROLLER, g_InputMethod);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, 1134)));
    click();
    EXPECT_EQ(BST_CHECKED, IsDlgButtonChecked(page, 1108)) << "the only working trigger stays";
    EXPECT_EQ(0x8u | INPUT_CONTROLLER, g_InputMethod);
    DestroyWindow(page);
    DestroyWindow(host);
    g_ControllerPageButtonsOverride = -1;
    g_InputMethod = savedMethod;
}

}  // namespace
