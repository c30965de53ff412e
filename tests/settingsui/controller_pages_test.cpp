// The Controller and Keyboard pages' rules: the action lists' items, the rows
// a controller's button count shows, what an input keeps when the page
// closes, the outputs the output dialogs build, the program commands offered,
// the key map's entries and the mapping list's keys and order.
#include "settingsui/controller_pages.h"
#include "settingsui/settingsui_internal.h"
#include "frame/settings.h"
#include "pointer/pointer.h"
#include <gtest/gtest.h>
#include <algorithm>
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

// Turning the key map off on the Keyboard page releases the keyboard entries
// that are held, never the Click page's mouse-button entries.
TEST(KeyboardPageWindow, MapOffReleasesKeyboardOutputsOnly) {
    FreeKeyToPadMappings();
    KeyToPadMapping* key = TakeKeyToPadEntry('A');
    KeyToPadMapping* mouse = TakeKeyToPadEntry(VK_LBUTTON);
    ASSERT_TRUE(key && mouse);
    key->output.buttons = 1;
    mouse->output.buttons = 2;
    key->held = 1;
    mouse->held = 1;
    uint8_t savedMap = g_VkJoy;
    int32_t savedDrag = g_DragKey;
    g_VkJoy = 1;
    g_DragKey = 0;
    HWND host = CreateWindowExW(0, L"#32770", L"host", WS_POPUP, 960, 400, 600, 500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(116), host, KeyboardPageProc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(IsDlgButtonChecked(page, 1110), BST_CHECKED);
    CheckDlgButton(page, 1110, BST_UNCHECKED);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1110, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1110)));
    EXPECT_EQ(g_VkJoy, 0);
    EXPECT_EQ(key->held, 0);
    EXPECT_EQ(mouse->held, 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, 1115)));
    DestroyWindow(page);
    DestroyWindow(host);
    g_VkJoy = savedMap;
    g_DragKey = savedDrag;
    FreeKeyToPadMappings();
}

}  // namespace
