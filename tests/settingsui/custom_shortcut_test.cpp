// The custom-shortcut editor's rules: the type an existing slot shows, what
// OK stores (modifiers, extra keys, kind bits, strengths), when OK is
// offered, that every name and text the edits accept comes back whole from
// the settings file, the colour dialog's custom colours and Copy's names;
// the shortcut image list of the settings lists; on the Shortcuts page, the
// drag's cursor and the selected rows' glyphs in high contrast.
#include "settingsui/settingsui_internal.h"
#include "settingsui/grouped_list.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "pointer/cursors_internal.h"
#include "frame/store/settings_internal.h"
#include "actions/actions.h"
#include "actions/shortcut_images.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "support/e2e.h"
#include "support/group_view.h"
#include "support/menu_spy.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(CustomShortcutRules, TypeOfSlotFollowsItsKindBits) {
    CustomShortcut record{};
    struct { uint32_t flags; uint8_t kind; bool withRecord; int type; } rows[] = {
        {0x20000 | 0x80000, 0, true, EDITOR_TYPE_TEXT},
        {0x20000 | 0x100000 | 0x200000, 0, true, EDITOR_TYPE_TEXT},
        {0x20000 | 0x200000 | 0x400000, 0, true, EDITOR_TYPE_PROGRAM},
        {0x20000 | 0x400000, 0, true, EDITOR_TYPE_VJOY},
        {0x20000 | 0x400000, 17, false, EDITOR_TYPE_VJOY},
        {0x20000 | 0x400000, 17, true, EDITOR_TYPE_X360},
        {0x20000 | 0x400000, 20, true, EDITOR_TYPE_X360},
        {0x20000 | 0x400000, 21, true, EDITOR_TYPE_TITAN_ONE},
        {0x20000 | 0x800000, 0, true, EDITOR_TYPE_SWITCH},
        {0x20000 | 0x6, 0, true, EDITOR_TYPE_KEYS},
    };
    for (const auto& row : rows) {
        ShortcutSlot slot{};
        slot.flags = row.flags;
        record.pad.kind = row.kind;
        EXPECT_EQ(row.type, EditorTypeOfSlot(&slot, row.withRecord ? &record : nullptr)) << std::hex << row.flags;
    }
}

TEST(CustomShortcutRules, ModifierKeyChosenAsKeyLeavesTheModifiers) {
    struct { uint32_t mods; int vk; uint32_t stored; } rows[] = {
        {0x6, VK_SHIFT, 0x2}, {0x6, VK_RSHIFT, 0x2}, {0x3, VK_LCONTROL, 0x1}, {0x1, VK_MENU, 0},
        {0x9, VK_RWIN, 0x1}, {0x40001, VK_RMENU, 0x1}, {0x7, 'A', 0x7},
    };
    for (const auto& row : rows) EXPECT_EQ(row.stored, ModifiersWithoutKey(row.mods, row.vk)) << row.vk;
}

TEST(CustomShortcutRules, ExtraKeysAreStoredOnceFromTheFront) {
    struct { int vk; int selected[3]; int stored[3]; } rows[] = {
        {'A', {'B', 'C', 'D'}, {'B', 'C', 'D'}},
        {'A', {'A', 'B', 'B'}, {'B', 0, 0}},
        {'A', {0, 0, 'C'}, {'C', 0, 0}},
        {'A', {0, 'A', 0}, {0, 0, 0}},
    };
    for (const auto& row : rows) {
        int out[3];
        PickExtraKeys(row.vk, row.selected, out);
        EXPECT_EQ(row.stored[0], out[0]);
        EXPECT_EQ(row.stored[1], out[1]);
        EXPECT_EQ(row.stored[2], out[2]);
    }
}

TEST(CustomShortcutRules, SlotFlagsCarryOnlyTheChosenTypesKindBits) {
    const uint32_t everything = 0xF80000;
    struct { int type; bool input, aloud; uint32_t old; uint32_t flags; } rows[] = {
        {EDITOR_TYPE_KEYS, true, true, everything, 0x20000 | 0x2},
        {EDITOR_TYPE_NONE, false, false, everything, 0x20000 | 0x2},
        {EDITOR_TYPE_TEXT, true, false, everything, 0x20000 | 0x2 | 0x80000},
        {EDITOR_TYPE_TEXT, false, true, 0, 0x20000 | 0x2 | 0x100000},
        {EDITOR_TYPE_TEXT, true, true, 0, 0x20000 | 0x2 | 0x180000},
        {EDITOR_TYPE_PROGRAM, true, true, everything, 0x20000 | 0x2 | 0x200000},
        {EDITOR_TYPE_VJOY, true, true, everything, 0x20000 | 0x2 | 0x400000},
        {EDITOR_TYPE_TITAN_ONE, false, false, 0, 0x20000 | 0x2 | 0x400000},
        // Until the switch group stores its own, a switch keeps its kind bits.
        {EDITOR_TYPE_SWITCH, false, false, 0x20000 | 0x800000, 0x20000 | 0x2 | 0x800000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.flags, EditorSlotFlags(row.type, 0x2, row.input, row.aloud, row.old)) << row.type;
}

TEST(CustomShortcutRules, ActionModesAndStrengths) {
    struct { int mode; uint8_t times, sec; } modes[] = {{0, 0, 0}, {1, 255, 0}, {2, 0, 255}};
    for (const auto& row : modes) {
        ShortcutSlot slot{};
        SlotTimesOfMode(row.mode, &slot.times, &slot.sec);
        EXPECT_EQ(row.times, slot.times);
        EXPECT_EQ(row.sec, slot.sec);
        EXPECT_EQ(row.mode, ActionModeOfSlot(&slot));
    }
    struct { int position, value; } strengths[] = {{-10, 1}, {0, 16385}, {10, 32768}, {5, 24576}, {-5, 8193}};
    for (const auto& row : strengths) EXPECT_EQ(row.value, AxisValueOfStrength(row.position)) << row.position;
}

TEST(CustomShortcutRules, OkRulePerType) {
    const wchar_t blankName[] = L"\u3000\u00A0 \t";
    struct { const wchar_t* name; int type; bool key; const wchar_t* text; const wchar_t* target; bool pad; bool ok; } rows[] = {
        {L"Mail", EDITOR_TYPE_NONE, true, L"x", L"x", true, false},
        {blankName, EDITOR_TYPE_KEYS, true, L"", L"", false, false},
        {L"Mail", EDITOR_TYPE_KEYS, true, L"", L"", false, true},
        {L"Mail", EDITOR_TYPE_KEYS, false, L"x", L"x", true, false},
        {L"Mail", EDITOR_TYPE_TEXT, false, L" ", L"", false, true},
        {L"Mail", EDITOR_TYPE_TEXT, true, L"", L"", true, false},
        {L"Mail", EDITOR_TYPE_PROGRAM, false, L"", L" \" notepad \" ", false, true},
        {L"Mail", EDITOR_TYPE_PROGRAM, true, L"x", L" \"  \" ", true, false},
        {L"Mail", EDITOR_TYPE_X360, false, L"", L"", true, true},
        {L"Mail", EDITOR_TYPE_VJOY, true, L"x", L"x", false, false},
    };
    for (const auto& row : rows) {
        EditorOkState state{row.name, row.type, row.key, row.text, row.target, row.pad, false};
        EXPECT_EQ(row.ok, EditorOkAllowed(state)) << (&row - rows);
    }
}

// The controller items of the type list: sorted among the others in a Latin
// page; appended in a page of another script, except that the pad of the
// ViGEm bus comes before "vJoy" when both are offered.
TEST(CustomShortcutRules, ControllerTypesFollowThePagesScript) {
    const LPARAM kKeys = 310, kText = 399, kApp = 457;
    const LPARAM kTitan = EDITOR_TYPE_TITAN_ONE, kVJoy = EDITOR_TYPE_VJOY, kX360 = EDITOR_TYPE_X360;
    const struct {
        const char* name;
        bool latin, titanOne, vjoy, x360, vigemBus;
        std::vector<LPARAM> order;
    } cases[] = {
        {"other script, ViGEm bus and vJoy", false, true, true, true, true, {kKeys, kText, kApp, kTitan, kX360, kVJoy}},
        {"other script, vXbox and vJoy", false, false, true, true, false, {kKeys, kText, kApp, kVJoy, kX360}},
        {"other script, ViGEm bus alone", false, false, false, true, true, {kKeys, kText, kApp, kX360}},
        {"Latin", true, true, true, true, true, {kApp, kKeys, kText, kTitan, kX360, kVJoy}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND types = CreateWindowExW(0, L"COMBOBOX", L"", WS_POPUP | CBS_DROPDOWNLIST | CBS_SORT | CBS_HASSTRINGS, 0,
                                     0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(types, nullptr);
        const struct { const wchar_t* text; LPARAM data; } basic[3] = {
            {c.latin ? L"Shortcut key" : L"\u30AD\u30FC", kKeys},
            {c.latin ? L"Text" : L"\u30C6\u30AD\u30B9\u30C8", kText},
            {c.latin ? L"App" : L"\u30A2\u30D7\u30EA", kApp}};
        for (const auto& item : basic) {
            LRESULT index = SendMessageW(types, c.latin ? CB_ADDSTRING : CB_INSERTSTRING, c.latin ? 0 : static_cast<WPARAM>(-1),
                                         reinterpret_cast<LPARAM>(item.text));
            SendMessageW(types, CB_SETITEMDATA, static_cast<WPARAM>(index), item.data);
        }
        AddControllerTypeItems(types, c.latin, c.titanOne, c.vjoy, c.x360, c.vigemBus);
        std::vector<LPARAM> order;
        for (int i = 0; i < SendMessageW(types, CB_GETCOUNT, 0, 0); ++i)
            order.push_back(SendMessageW(types, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
        EXPECT_EQ(c.order, order);
        DestroyWindow(types);
    }
}

TEST(CustomShortcutRules, TrimUnquoteRemovesBlanksAndOnePairOfQuotes) {
    struct { const wchar_t* typed; const wchar_t* stored; } rows[] = {
        {L"  C:\\a b\\x.exe ", L"C:\\a b\\x.exe"},
        {L" \" C:\\a b\\x.exe \" ", L"C:\\a b\\x.exe"},
        {L"\"", L"\""},
        {L"\"a\" \"b\"", L"a\" \"b"},
    };
    for (const auto& row : rows) {
        wchar_t out[260];
        TrimUnquote(row.typed, out, 260);
        EXPECT_STREQ(row.stored, out);
    }
}

// Every text the text edit accepts is written and read back whole.
TEST(CustomShortcutRules, EveryAcceptedTextComesBackFromTheFile) {
    std::wstring escapes(258, L'\n');
    escapes += L"x";
    std::wstring mixed;
    while (mixed.size() < 259) mixed += L"\r\n\t\\\"q";
    mixed.resize(259);
    const std::wstring texts[] = {escapes, std::wstring(259, L'\\'), mixed,
                                  std::wstring(259, L'a'), std::wstring(L"He said \"hi\"\r\n\tC:\\dir\\")};
    for (const std::wstring& text : texts) {
        bool accepted = static_cast<int>(text.size()) <= 259 && StoredTextLength(text.c_str()) <= kStoredTextLimit;
        wchar_t stored[520], back[260];
        EscapeCustomText(text.c_str(), stored);
        std::wstring inner(stored + 1, wcslen(stored) - 2);
        UnescapeCustomText(inner.c_str(), back);
        if (accepted) EXPECT_EQ(text, std::wstring(back)) << text.size();
        else EXPECT_GT(StoredTextLength(text.c_str()), kStoredTextLimit);
    }
    // 258 line breaks and a letter fill the file's 517 characters exactly;
    // 259 backslashes are one too many and are refused.
    EXPECT_EQ(kStoredTextLimit, StoredTextLength(escapes.c_str()));
    EXPECT_EQ(518, StoredTextLength(std::wstring(259, L'\\').c_str()));
}

TEST(CustomShortcutRules, NamesCountEachAmpersandTwice) {
    EXPECT_EQ(6, StoredNameLength(L"A&B&"));
    std::wstring name(31, L'&');
    name += L"ab";
    EXPECT_EQ(64, StoredNameLength(name.c_str()));
    wchar_t cut[80];
    wcscpy_s(cut, (std::wstring(63, L'x') + L"&y").c_str());
    FitStoredName(cut);
    EXPECT_EQ(std::wstring(63, L'x'), cut) << "a lone & that would not fit goes whole";
    wcscpy_s(cut, (std::wstring(63, L'x') + L"\U0001F600").c_str());
    FitStoredName(cut);
    EXPECT_EQ(std::wstring(63, L'x'), cut) << "a surrogate pair is never split";
}

TEST(CustomShortcutRules, CustomColoursSkipBasicOnesAndForceTheLast) {
    COLORREF custom[16];
    for (COLORREF& entry : custom) entry = 0xFFFFFF;
    AddCustomColor(0xFF0000FF, custom, false);   // a basic colour (red)
    EXPECT_EQ(0xFFFFFFu, custom[0]);
    AddCustomColor(0xFF123456, custom, false);
    EXPECT_EQ(0x123456u, custom[0]);
    AddCustomColor(0x00123456, custom, true);    // already there
    EXPECT_EQ(0xFFFFFFu, custom[1]);
    for (int i = 1; i < 16; ++i) AddCustomColor(0x010101u * static_cast<COLORREF>(i) + 0x20, custom, false);
    EXPECT_EQ(0x0F0F2Fu, custom[15]);
    AddCustomColor(0x00ABCDEF, custom, false);   // no free entry, no force: dropped
    EXPECT_EQ(0x0F0F2Fu, custom[15]);
    AddCustomColor(0x00ABCDEF, custom, true);
    EXPECT_EQ(0xABCDEFu, custom[15]);
    EXPECT_TRUE(IsBasicDialogColor(0xFFFFFF));
    EXPECT_FALSE(IsBasicDialogColor(0xABCDEF));
}

TEST(CustomShortcutRules, CopyNamesAreUniqueAndFit) {
    CustomShortcut* records[3] = {};
    const wchar_t* names[3] = {L"Mail", L"Mail - Copy", nullptr};
    for (int i = 0; i < 2; ++i) {
        records[i] = GetCustomShortcut(kFirstCustomSlot + i, true);
        ASSERT_NE(records[i], nullptr);
        wcscpy_s(records[i]->name, names[i]);
        g_ShortcutSlots[kFirstCustomSlot + i].type = -1;
    }
    wchar_t out[65];
    MakeCopyName(L"Mail", out);
    EXPECT_STREQ(L"Mail - Copy (2)", out);
    MakeCopyName(L"Mail - Copy", out);
    EXPECT_STREQ(L"Mail - Copy - Copy", out);
    std::wstring longName = std::wstring(60, L'n') + L"&&";
    MakeCopyName(longName.c_str(), out);
    EXPECT_EQ(std::wstring(57, L'n') + L" - Copy", out) << "the source is cut, never inside &&";
    EXPECT_LE(wcslen(out), 64u);
    for (int i = 0; i < 2; ++i) {
        g_ShortcutSlots[kFirstCustomSlot + i] = ShortcutSlot{};
        records[i]->name[0] = 0;
    }
}

// A 32 by 32 picture file of one colour.
bool WriteBmp(const std::wstring& path, COLORREF color) {
    BITMAPFILEHEADER file{};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof(info);
    info.biWidth = 32;
    info.biHeight = 32;
    info.biPlanes = 1;
    info.biBitCount = 24;
    std::string pixels;
    for (int i = 0; i < 32 * 32; ++i) {
        pixels += static_cast<char>(GetBValue(color));
        pixels += static_cast<char>(GetGValue(color));
        pixels += static_cast<char>(GetRValue(color));
    }
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = _wfopen(path.c_str(), L"wb");
    if (!out) return false;
    fwrite(&file, sizeof(file), 1, out);
    fwrite(&info, sizeof(info), 1, out);
    fwrite(pixels.data(), 1, pixels.size(), out);
    return fclose(out) == 0;
}

// A pixel of an image drawn on white: the middle one, or the top left corner.
COLORREF ImagePixel(int index, bool centre) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 32, 32};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ImageList_Draw(g_ShortcutImageList, index, dc, 0, 0, ILD_NORMAL);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(g_ShortcutImageList, &cx, &cy);
    COLORREF pixel = centre ? GetPixel(dc, cx / 2, cy / 2) : GetPixel(dc, 0, 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixel;
}

COLORREF ImageCentre(int index) { return ImagePixel(index, true); }

// One image per slot (index = slot): a custom shortcut's icon file is its
// image, a slot without glyph or icon keeps a blank one, and a refresh
// replaces the images in place.
TEST(ShortcutImages, OneImagePerSlotRefreshedInPlace) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring red = std::wstring(folder) + L"tq_icon_red.bmp", blue = std::wstring(folder) + L"tq_icon_blue.bmp";
    ASSERT_TRUE(WriteBmp(red, RGB(255, 0, 0)));
    ASSERT_TRUE(WriteBmp(blue, RGB(0, 0, 255)));
    CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot, true);
    ASSERT_NE(record, nullptr);
    wcscpy_s(record->name, L"Picture");
    wcscpy_s(record->iconPath, red.c_str());
    g_ShortcutSlots[kFirstCustomSlot] = ShortcutSlot{};
    g_ShortcutSlots[kFirstCustomSlot].type = -1;
    g_ShortcutSlots[kFirstCustomSlot].flags = 0x20000 | 0x80000;
    g_ShortcutSlots[kFirstCustomSlot + 1] = ShortcutSlot{};

    BuildShortcutImageList(true);
    EXPECT_EQ(nullptr, g_ShortcutImageList) << "a refresh makes no list";
    BuildShortcutImageList(false);
    ASSERT_NE(nullptr, g_ShortcutImageList);
    EXPECT_EQ(kShortcutSlotCount, ImageList_GetImageCount(g_ShortcutImageList));
    EXPECT_EQ(RGB(255, 0, 0), ImageCentre(kFirstCustomSlot));
    EXPECT_EQ(RGB(255, 255, 255), ImageCentre(kFirstCustomSlot + 1)) << "blank";
    wcscpy_s(record->iconPath, blue.c_str());
    BuildShortcutImageList(false);
    EXPECT_EQ(RGB(255, 0, 0), ImageCentre(kFirstCustomSlot)) << "made once";
    BuildShortcutImageList(true);
    EXPECT_EQ(kShortcutSlotCount, ImageList_GetImageCount(g_ShortcutImageList));
    EXPECT_EQ(RGB(0, 0, 255), ImageCentre(kFirstCustomSlot));
    EXPECT_EQ(RGB(255, 255, 255), ImageCentre(kFirstCustomSlot + 1));

    DestroyShortcutImageList();
    EXPECT_EQ(nullptr, g_ShortcutImageList);
    record->name[0] = 0;
    record->iconPath[0] = 0;
    g_ShortcutSlots[kFirstCustomSlot] = ShortcutSlot{};
    DeleteFileW(red.c_str());
    DeleteFileW(blue.c_str());
}

// The Shortcuts page in this process, on a hidden host (nothing paints by
// itself: the tests send the list notifications). Slot 0 is a built-in
// shortcut with a glyph, slot 100 a custom shortcut showing a red picture,
// and tq.ini the profile row.
class ShortcutsPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        red_ = std::wstring(folder) + L"tq_page_icon_red.bmp";
        ASSERT_TRUE(WriteBmp(red_, RGB(255, 0, 0)));
        g_ShortcutSlots[0] = ShortcutSlot{};
        g_ShortcutSlots[0].type = 1;
        g_ShortcutSlots[0].glyph = 0xE700;
        CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot, true);
        ASSERT_NE(record, nullptr);
        wcscpy_s(record->name, L"Picture");
        wcscpy_s(record->iconPath, red_.c_str());
        g_ShortcutSlots[kFirstCustomSlot] = ShortcutSlot{};
        g_ShortcutSlots[kFirstCustomSlot].type = -1;
        g_ShortcutSlots[kFirstCustomSlot].flags = 0x20000 | 0x80000;
        g_HighContrast = true;
        struct {
            DLGTEMPLATE head;
            WORD menu, windowClass, title;
        } blank = {};
        blank.head.style = WS_POPUP | DS_MODALFRAME;
        blank.head.cx = 300;
        blank.head.cy = 250;
        host_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &blank.head, nullptr, HostProc, 0);
        ASSERT_NE(host_, nullptr);
        page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(117), host_, ShortcutsPageProc, 0);
        ASSERT_NE(page_, nullptr);
        available_ = GetDlgItem(page_, 1115);
        ASSERT_NE(g_ShortcutImageList, nullptr);
    }
    void TearDown() override {
        if (host_) DestroyWindow(host_);
        DestroyShortcutImageList();
        g_HighContrast = false;
        g_ShortcutSlots[0] = ShortcutSlot{};
        g_ShortcutSlots[kFirstCustomSlot] = ShortcutSlot{};
        if (CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot, false)) record->name[0] = record->iconPath[0] = 0;
        DeleteFileW(red_.c_str());
    }
    static INT_PTR CALLBACK HostProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
    int RowOf(LPARAM param) const { return FindGroupedItem(available_, param); }
    void Select(int row) {
        LVITEMW item{};
        item.stateMask = LVIS_SELECTED;
        SendMessageW(available_, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
        item.state = LVIS_SELECTED;
        SendMessageW(available_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    // The page's answer to one custom-draw stage of a row of the available list.
    LRESULT Draw(DWORD stage, int row) {
        NMLVCUSTOMDRAW draw{};
        draw.nmcd.hdr.hwndFrom = available_;
        draw.nmcd.hdr.idFrom = 1115;
        draw.nmcd.hdr.code = NM_CUSTOMDRAW;
        draw.nmcd.dwDrawStage = stage;
        draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
        return SendMessageW(page_, WM_NOTIFY, 1115, reinterpret_cast<LPARAM>(&draw));
    }
    std::wstring red_;
    HWND host_ = nullptr, page_ = nullptr, available_ = nullptr;
};

// A selected built-in or profile row paints its glyph in the highlight text
// colour on the highlight colour, and the list's image comes back after the
// row; a custom shortcut keeps its picture, an unselected row its image.
TEST_F(ShortcutsPageTest, HighContrastSelectedRowPaintsItsGlyphOnTheHighlight) {
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT), white = RGB(255, 255, 255);
    ASSERT_NE(highlight, white);
    EXPECT_EQ(CDRF_NOTIFYITEMDRAW, Draw(CDDS_PREPAINT, 0)) << "the available list draws per item";
    const struct {
        LPARAM param;
        int image;
        bool selected;
        COLORREF before;  // the image's top left corner before and after the row
        COLORREF during;
    } rows[] = {
        {0, 0, true, white, highlight},
        {kFirstProfileSlot, kFirstProfileSlot, true, white, highlight},
        {kFirstCustomSlot, kFirstCustomSlot, true, RGB(255, 0, 0), RGB(255, 0, 0)},
        {0, 0, false, white, white},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << "param " << r.param << (r.selected ? " selected" : ""));
        int row = RowOf(r.param);
        ASSERT_GE(row, 0);
        if (r.selected) Select(row);
        else Select(RowOf(kFirstCustomSlot));
        EXPECT_EQ(r.before, ImagePixel(r.image, false));
        LRESULT answer = Draw(CDDS_ITEMPREPAINT, row);
        EXPECT_EQ(r.during, ImagePixel(r.image, false));
        EXPECT_EQ(r.before != r.during, (answer & CDRF_NOTIFYPOSTPAINT) != 0);
        if (answer & CDRF_NOTIFYPOSTPAINT) Draw(CDDS_ITEMPOSTPAINT, row);
        EXPECT_EQ(r.before, ImagePixel(r.image, false));
    }
    g_HighContrast = false;
    EXPECT_EQ(CDRF_DODEFAULT, Draw(CDDS_PREPAINT, 0)) << "no per-item drawing outside high contrast";
    Select(RowOf(0));
    EXPECT_EQ(CDRF_DODEFAULT, Draw(CDDS_ITEMPREPAINT, RowOf(0)));
    EXPECT_EQ(white, ImagePixel(0, false));
}

int s_Reloads = 0;
HCURSOR s_CursorAtReload = nullptr;
BOOL CountReload() {
    ++s_Reloads;
    s_CursorAtReload = GetCursor();
    return TRUE;
}

// A drag shows the size-all cursor unless the system cursors are hidden; while
// the pointer engine holds a button for its own drag (its size-all cursor
// stands in for the system cursor) the user's cursors are reloaded first:
// cursors mirrored in memory come back as the user's, and cursors hidden for
// a calibration are not reloaded (the pointer would show).
TEST_F(ShortcutsPageTest, DragStartReloadsTheCursorsTheEngineReplaced) {
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), sizeAll = LoadCursorW(nullptr, IDC_SIZEALL);
    const CursorCalls saved = g_CursorCalls;
    g_CursorCalls.reloadSystemCursors = CountReload;
    const struct {
        uint32_t held;
        bool hidden;
        int32_t mirror, mirrorAfter;
        int reloads;
        HCURSOR cursor;
    } cases[] = {
        {0, false, 0, 0, 0, sizeAll},
        {0x1, false, 0, 0, 1, sizeAll},
        {0x1, false, 1, 0, 1, sizeAll},
        {0x1, false, -1, -1, 0, sizeAll},
        {0x2, true, -1, -1, 0, arrow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << (c.hidden ? " hidden" : "") << " mirror " << c.mirror);
        g_HeldMouseButtons = c.held;
        g_SystemCursorsHidden = c.hidden;
        g_CursorMirrorState = c.mirror;
        s_Reloads = 0;
        SetCursor(arrow);
        NMLISTVIEW drag{};
        drag.hdr.hwndFrom = available_;
        drag.hdr.idFrom = 1115;
        drag.hdr.code = LVN_BEGINDRAG;
        drag.iItem = RowOf(0);
        SendMessageW(page_, WM_NOTIFY, 1115, reinterpret_cast<LPARAM>(&drag));
        EXPECT_EQ(page_, GetCapture());
        EXPECT_EQ(c.reloads, s_Reloads);
        if (s_Reloads) {
            EXPECT_EQ(arrow, s_CursorAtReload) << "reloaded before the size-all cursor";
        }
        EXPECT_EQ(c.cursor, GetCursor());
        EXPECT_EQ(c.mirrorAfter, g_CursorMirrorState);
        ReleaseCapture();
    }
    g_HeldMouseButtons = 0;
    g_SystemCursorsHidden = false;
    g_CursorMirrorState = 0;
    g_CursorCalls = saved;
}

// ---- What the page's popup menus and modal dialogs show, seen in this thread.

// The titles of the modal dialogs that opened, each cancelled at once.
std::vector<std::wstring> g_DialogsSeen;
HHOOK g_DialogHook = nullptr;
LRESULT CALLBACK CancelDialogs(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && call->message == WM_INITDIALOG && !(GetWindowLongW(call->hwnd, GWL_STYLE) & WS_CHILD)) {
        wchar_t title[128] = {};
        GetWindowTextW(call->hwnd, title, 128);
        g_DialogsSeen.push_back(title);
        PostMessageW(call->hwnd, WM_COMMAND, IDCANCEL, 0);
    }
    return CallNextHookEx(g_DialogHook, code, wParam, lParam);
}

// The page on a shown host, in a corner away from the end-to-end photographs.
class ShortcutsPageShown : public ShortcutsPageTest {
protected:
    void SetUp() override {
        ShortcutsPageTest::SetUp();
        g_HighContrast = false;
        SetWindowPos(host_, HWND_TOPMOST, 900, 300, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
        ShowWindow(host_, SW_SHOWNA);
        ShowWindow(page_, SW_SHOWNA);
        current_ = GetDlgItem(page_, 1116);
    }
    void TearDown() override {
        for (int b : {11, 12, 34}) g_MainButtonSlots[b] = MainButtonSlot{};
        for (int slot = 1; slot < kFirstCustomSlot; ++slot) g_ShortcutSlots[slot] = ShortcutSlot{};
        g_ShortcutSlots[kFirstCustomSlot + 1] = ShortcutSlot{};
        g_ShortcutSlots[kFirstProfileSlot] = ShortcutSlot{};
        if (buttons_) DestroyWindow(buttons_);
        ShortcutsPageTest::TearDown();
    }
    static int Row(HWND list, LPARAM param) { return FindGroupedItem(list, param); }
    static LPARAM SelectedParam(HWND list) {
        int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        return row < 0 ? -99 : GetGroupedItemParam(list, row);
    }
    static void SelectIn(HWND list, int row) {
        LVITEMW item{};
        item.stateMask = item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
    void Key(HWND list, WORD key) {
        NMLVKEYDOWN down{};
        down.hdr.hwndFrom = list;
        down.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
        down.hdr.code = LVN_KEYDOWN;
        down.wVKey = key;
        SendMessageW(page_, WM_NOTIFY, down.hdr.idFrom, reinterpret_cast<LPARAM>(&down));
    }
    // A window that stands in for the main-bar and shortcut-window buttons.
    HWND Buttons() {
        if (!buttons_)
            buttons_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        return buttons_;
    }
    void ShowOnButton(int buttonSlot, int entry) {
        g_MainButtonSlots[buttonSlot] = MainButtonSlot{};
        g_MainButtonSlots[buttonSlot].button = Buttons();
        g_MainButtonSlots[buttonSlot].shortcut = &g_ShortcutSlots[entry];
    }
    HWND current_ = nullptr, buttons_ = nullptr;
};

// Opened from the menu of a button (the sheet starts timer 2 on the page):
// the button's shortcut is selected in the current list and Edit opens its
// editor (the custom-shortcut sheet, or a profile's hot-key dialog); the
// timer stops and the menu's button is forgotten. A built-in shortcut
// without an editor is only selected; a click button's menu is not this page's.
TEST_F(ShortcutsPageShown, MenuSourceTimerSelectsTheButtonsRowAndOpensItsEditor) {
    ShortcutSlot& pool = g_ShortcutSlots[kFirstProfileSlot];
    pool = ShortcutSlot{};
    pool.id = kFirstMainBarId + 1;
    pool.type = -1;
    pool.vk = kProfileSlotKey;
    pool.key2 = 0;
    ShowOnButton(11, kFirstCustomSlot);
    ShowOnButton(12, kFirstProfileSlot);
    ShowOnButton(34, 0);
    FillShortcutLists(page_, false, true);
    ASSERT_GE(Row(current_, kFirstCustomSlot), 0);
    ASSERT_GE(Row(current_, kFirstProfileSlot), 0);
    ASSERT_GE(Row(current_, 0), 0);
    g_DialogHook = SetWindowsHookExW(WH_CALLWNDPROCRET, CancelDialogs, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_DialogHook, nullptr);
    const struct {
        int source;
        LPARAM selected;   // -98: the selection stays
        const wchar_t* dialog;
    } rows[] = {
        {11, kFirstCustomSlot, L"Custom - Tavimo"},
        {12, kFirstProfileSlot, L"Shortcut key - Tavimo"},
        {34, 0, nullptr},
        {3, -98, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "button " << row.source);
        // Another row is selected first.
        SelectIn(current_, Row(current_, row.selected == 0 ? kFirstCustomSlot : 0));
        LPARAM before = SelectedParam(current_);
        g_DialogsSeen.clear();
        g_MenuSourceSlot = row.source;
        SetTimer(page_, 2, 10, nullptr);
        SendMessageW(page_, WM_TIMER, 2, 0);
        EXPECT_EQ(-1, g_MenuSourceSlot);
        EXPECT_FALSE(KillTimer(page_, 2)) << "the timer stopped";
        EXPECT_EQ(row.selected == -98 ? before : row.selected, SelectedParam(current_));
        if (row.dialog) EXPECT_EQ(std::vector<std::wstring>{row.dialog}, g_DialogsSeen);
        else EXPECT_TRUE(g_DialogsSeen.empty());
    }
    UnhookWindowsHookEx(g_DialogHook);
    g_DialogHook = nullptr;
    g_MenuSourceSlot = -1;
}

// ---- The lists changed while the editor is open over the page.

// What the change did, seen from the UI thread (the editor's loop serves it).
struct PauseKindChange {
    bool fromUiThread = true;   // the caller of UpdatePauseButtonType
    HWND closedWindow = nullptr;   // else Close from this separate window's menu
    HWND editor = nullptr;
    HANDLE worker = nullptr;
    ULONGLONG deadline = 0;
    bool editorOutlived = false;   // still open at the deadline: the test closed it
    int refills = 0;               // list messages that emptied or filled a list
    int sentFromOtherThread = 0;
    int underOpenEditor = 0;
};
PauseKindChange g_PauseKind;

LRESULT CALLBACK WatchListRefill(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (g_PauseKind.editor && (message == LVM_DELETEALLITEMS || message == LVM_INSERTITEMW)) {
        ++g_PauseKind.refills;
        if (InSendMessageEx(nullptr) != ISMEX_NOSEND) ++g_PauseKind.sentFromOtherThread;
        if (IsWindow(g_PauseKind.editor)) ++g_PauseKind.underOpenEditor;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(list, WatchListRefill, id);
    return DefSubclassProc(list, message, wParam, lParam);
}

// The host answers as the settings sheet does with the Shortcuts page shown.
LRESULT CALLBACK ShortcutsPageCurrent(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR page) {
    if (message == PSM_INDEXTOHWND) return wParam == SETTINGS_PAGE_SHORTCUTS ? static_cast<LRESULT>(page) : 0;
    if (message == PSM_GETCURRENTPAGEHWND) return static_cast<LRESULT>(page);
    if (message == WM_NCDESTROY) RemoveWindowSubclass(sheet, ShortcutsPageCurrent, id);
    return DefSubclassProc(sheet, message, wParam, lParam);
}

// The main window's own handling of what other threads hand it.
LRESULT CALLBACK MainWindowStandIn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAUSE_TYPE_CHANGED) return MainWindowProc(window, message, wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI ChangePauseKindOnWorker(void*) {
    UpdatePauseButtonType();
    return 0;
}

// Runs in the editor's modal loop: once the editor shows, the pause kind
// changes on the asked thread, or a separate window is closed from its menu;
// an editor still open 10 s later is cancelled.
VOID CALLBACK ChangePauseKindUnderEditor(HWND, UINT, UINT_PTR timer, DWORD) {
    PauseKindChange& change = g_PauseKind;
    if (!change.editor) {
        HWND editor = FindOwnDialog(g_SettingsSheet);
        if (!editor) return;
        // Windows disables the modal editor's owner, the sheet; Wine disables
        // only the page given as its parent.
        EnableWindow(g_SettingsSheet, FALSE);
        change.deadline = GetTickCount64() + 10000;
        change.editor = editor;
        if (change.closedWindow) SendMessageW(change.closedWindow, WM_COMMAND, IDM_EXIT, 0);
        else if (change.fromUiThread) UpdatePauseButtonType();
        else change.worker = CreateThread(nullptr, 0, ChangePauseKindOnWorker, nullptr, 0, nullptr);
        return;
    }
    if (!IsWindow(change.editor) || GetTickCount64() < change.deadline) return;
    KillTimer(nullptr, timer);
    change.editorOutlived = true;
    PostMessageW(change.editor, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

// A spoken or controller "Stop mouse control" changes the pause kind on the
// recognition or controller thread; Close on a separate window's menu takes
// its row away. With the custom-shortcut editor open over the page, the
// editor is closed (its OK would relabel whichever row the refill left
// selected) and then the lists are refilled, by the UI thread whichever
// thread asked: another thread can neither destroy the editor nor end its loop.
TEST_F(ShortcutsPageShown, ListsChangedUnderTheEditorCloseItAndRefillOnTheUiThread) {
    WNDCLASSW mainClass = {};
    mainClass.lpfnWndProc = MainWindowStandIn;
    mainClass.hInstance = GetModuleHandleW(nullptr);
    mainClass.lpszClassName = L"TqPauseKindMainWindow";
    RegisterClassW(&mainClass);
    HWND main = CreateWindowExW(0, mainClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                mainClass.hInstance, nullptr);
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(SetWindowSubclass(host_, ShortcutsPageCurrent, 0, reinterpret_cast<DWORD_PTR>(page_)));
    ASSERT_TRUE(SetWindowSubclass(available_, WatchListRefill, 0, 0));
    ASSERT_TRUE(SetWindowSubclass(current_, WatchListRefill, 0, 0));
    const HWND savedMain = g_MainWindow, savedSheet = g_SettingsSheet;
    const uint8_t savedSimple = g_SimpleMode;
    const uint32_t savedPauseWhen = g_PauseWhen;
    RECT savedRects[kSeparateCount];
    memcpy(savedRects, g_SeparateRects, sizeof(savedRects));
    g_MainWindow = main;
    g_SettingsSheet = host_;
    g_SimpleMode = 0;
    ShowOnButton(11, kFirstCustomSlot);
    FillShortcutLists(page_, false, true);
    e2e::Watchdog watchdog("the editor never closed", 120000);
    const struct { const char* caller; bool fromUiThread, separateWindow; } rows[] = {
        {"UI thread", true, false},
        {"recognition thread", false, false},
        {"a separate window's Close", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.caller);
        g_PauseKind = PauseKindChange{};
        g_PauseKind.fromUiThread = row.fromUiThread;
        HWND separate = nullptr;
        if (row.separateWindow) {
            // "Stop" in window 1, away from the page.
            g_ShortcutSlots[5] = ShortcutSlot{kFirstSeparateId, 308, SHORTCUT_COMMAND, 'P', 0, 0, 0, 0, 0, 0};
            g_SeparateRects[0] = {200, 200, 400, 300};
            ASSERT_TRUE(CreateShortcutWindow(nullptr, false, 5, false));
            for (int i = SLOT_FIRST_SEPARATE; i < kMainButtonSlotCount; ++i)
                if (g_MainButtonSlots[i].shortcut == &g_ShortcutSlots[5] && g_MainButtonSlots[i].button)
                    separate = GetAncestor(g_MainButtonSlots[i].button, GA_ROOT);
            ASSERT_NE(separate, nullptr);
            FillShortcutLists(page_, false, true);
            ASSERT_GE(Row(current_, 5), 0) << "the window's row";
            g_PauseKind.closedWindow = separate;
        } else {
            g_PauseWhen ^= 0x8000;
        }
        SelectIn(current_, Row(current_, kFirstCustomSlot));
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, ChangePauseKindUnderEditor);
        ASSERT_NE(timer, 0u);
        EditShortcutEntry(page_, 1128);
        KillTimer(nullptr, timer);
        if (g_PauseKind.worker) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_PauseKind.worker, 10000));
            CloseHandle(g_PauseKind.worker);
        }
        ASSERT_NE(nullptr, g_PauseKind.editor) << "the editor opened";
        EXPECT_FALSE(g_PauseKind.editorOutlived) << "the change closed the editor";
        EXPECT_FALSE(IsWindow(g_PauseKind.editor));
        EXPECT_GT(g_PauseKind.refills, 0) << "the lists were refilled";
        EXPECT_EQ(0, g_PauseKind.sentFromOtherThread) << "by the UI thread";
        EXPECT_EQ(0, g_PauseKind.underOpenEditor) << "once the editor was gone";
        EXPECT_GE(Row(current_, kFirstCustomSlot), 0) << "the button's row is back";
        if (separate && IsWindow(separate)) DestroyWindow(separate);
        EnableWindow(host_, TRUE);
    }
    memcpy(g_SeparateRects, savedRects, sizeof(savedRects));
    watchdog.Done();
    g_MainWindow = savedMain;
    g_SettingsSheet = savedSheet;
    g_SimpleMode = savedSimple;
    g_PauseWhen = savedPauseWhen;
    DestroyWindow(main);
    UnregisterClassW(mainClass.lpszClassName, mainClass.hInstance);
}

// The row menu of each list, opened from the keyboard (Shift+F10 or the
// Applications key: the list's selected row): its buttons with their
// accessible names, >> or << the default and first, Edit and Delete with an
// ellipsis, the keys of >>, << and Delete, greyed as their buttons are; drawn
// by the page as the program's other menus.
TEST_F(ShortcutsPageShown, RowMenusOfferTheirListsButtons) {
    menuspy::Spy spy(page_);
    const menuspy::Seen& menu = spy.seen();
    HWND available = available_;
    auto open = [&](HWND list, LPARAM param) {
        int row = Row(list, param);
        SelectIn(list, row);
        spy.Reset();
        SendMessageW(page_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list), MAKELPARAM(0xFFFF, 0xFFFF));
        return row >= 0;
    };
    struct Entry {
        UINT id;
        const wchar_t* start;   // the text begins with it
        bool keyName;           // a key's name follows a tab
        bool greyed;
    };
    const Entry kSeparator = {0, L"", false, false};
    const struct {
        const char* name;
        bool inCurrent;
        LPARAM param;
        std::vector<Entry> entries;
    } cases[] = {
        {"available, custom", false, kFirstCustomSlot,
         {{1111, L"Add to li&st\t", true, false}, kSeparator, {1126, L"&Edit...", false, false},
          {1169, L"C&opy", false, false}, {1127, L"&Delete...\t", true, false}}},
        {"available, built-in", false, 0,
         {{1111, L"Add to li&st\t", true, false}, kSeparator, {1126, L"&Edit...", false, true},
          {1169, L"C&opy", false, true}, {1127, L"&Delete...\t", true, true}}},
        {"current, custom", true, kFirstCustomSlot,
         {{1112, L"&Remove from list\t", true, false}, kSeparator, {1113, L"Move &up", false, true},
          {1114, L"Move do&wn", false, false}, kSeparator, {1128, L"Ed&it...", false, false},
          {1170, L"C&opy", false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inCurrent && Row(current_, c.param) < 0) {
            SelectIn(available, Row(available, c.param));
            SendMessageW(page_, WM_COMMAND, MAKEWPARAM(1111, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page_, 1111)));
        }
        ASSERT_TRUE(open(c.inCurrent ? current_ : available, c.param));
        ASSERT_TRUE(menu.opened);
        ASSERT_EQ(c.entries.size(), menu.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Entry& want = c.entries[i];
            const menuspy::Entry& got = menu.entries[i];
            SCOPED_TRACE(testing::Message() << "entry " << i);
            EXPECT_EQ(want.id, got.id);
            EXPECT_EQ(0u, got.text.find(want.start)) << std::string(got.text.begin(), got.text.end());
            if (want.keyName) EXPECT_GT(got.text.size(), wcslen(want.start)) << "the key's name";
            else EXPECT_EQ(std::wstring::npos, got.text.find(L'\t'));
            EXPECT_EQ(want.greyed, got.greyed);
        }
        EXPECT_EQ(c.inCurrent ? 1112u : 1111u, menu.defaultId);
        EXPECT_EQ("", menuspy::OwnerDrawingFault(menu));
    }
}

// Keys a list's type-ahead cannot name select the shortcut that is just that
// key: the next one after the selected row, wrapping to the first; a
// modifier, a further key or another kind makes it another shortcut.
TEST_F(ShortcutsPageShown, KeysSelectTheShortcutThatIsThatKey) {
    struct { int slot; int vk; uint32_t flags; int key2; } entries[] = {
        {1, VK_SPACE, 0, 0},         {2, VK_SPACE, SHORTCUT_SHIFT, 0},   {3, VK_SPACE, 0, 'A'},
        {4, VK_INSERT, 0, 0},        {5, VK_SPACE, 0, 0},                {6, VK_SPACE, SHORTCUT_COMMAND, 0},
        {kFirstCustomSlot + 1, VK_SPACE, SHORTCUT_CUSTOM, 0},
    };
    for (const auto& e : entries) {
        ShortcutSlot& slot = g_ShortcutSlots[e.slot];
        slot = ShortcutSlot{};
        slot.type = e.slot < kFirstCustomSlot ? 1 : -1;
        slot.vk = e.vk;
        slot.flags = e.flags;
        slot.key2 = e.key2;
    }
    // The page opened anew, its lists' order recorded as Windows' group view
    // shows them (Wine's list view shows no groups).
    groupview::Recorder recorder;
    DestroyWindow(page_);
    page_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(117), host_, ShortcutsPageProc, 0);
    ASSERT_NE(page_, nullptr);
    ShowWindow(page_, SW_SHOWNA);
    available_ = GetDlgItem(page_, 1115);
    current_ = GetDlgItem(page_, 1116);
    HWND list = available_;
    // The custom shortcuts are shown first, then the built-in ones; the keys
    // go from row to row in the order the rows are shown.
    EXPECT_EQ("", groupview::OrderFault(recorder, list));
    const std::vector<int> shown = recorder.Shown(list);
    auto place = [&](LPARAM param) { return std::find(shown.begin(), shown.end(), Row(list, param)) - shown.begin(); };
    ASSERT_LT(place(kFirstCustomSlot + 1), place(1));
    ASSERT_LT(place(1), place(5));
    SelectIn(list, Row(list, 0));
    const struct {
        WORD key;
        LPARAM selected;
    } presses[] = {
        {VK_SPACE, 1}, {VK_SPACE, 5}, {VK_SPACE, kFirstCustomSlot + 1}, {VK_SPACE, 1},
        {VK_INSERT, 4}, {VK_INSERT, 4}, {VK_F5, 4}, {VK_SPACE, 5},
    };
    for (const auto& press : presses) {
        SCOPED_TRACE(testing::Message() << "key " << press.key << " to " << press.selected);
        Key(list, press.key);
        EXPECT_EQ(press.selected, SelectedParam(list));
    }
    // A real press reaches the list as its key-down and, for Space, the
    // character that follows: the list's own type-ahead must not move on
    // from the shortcut the key selected (every row begins with a blank).
    SetForegroundWindow(host_);
    SetFocus(list);
    SelectIn(list, Row(list, 0));
    for (LPARAM selected : {LPARAM{1}, LPARAM{5}}) {
        SCOPED_TRACE(testing::Message() << "Space pressed to " << selected);
        SendMessageW(list, WM_KEYDOWN, VK_SPACE, 0x00390001);
        SendMessageW(list, WM_CHAR, L' ', 0x00390001);
        SendMessageW(list, WM_KEYUP, VK_SPACE, 0xC0390001);
        EXPECT_EQ(selected, SelectedParam(list));
    }
}

// The search box: named "Search(&Q)" (Alt+Q reaches it), its cue banner
// names the key, and a margin holds the magnifier glyph of the icon font
// (nothing is drawn there without that font).
TEST_F(ShortcutsPageShown, SearchBoxNamesItsKeyAndDrawsItsGlyph) {
    HWND search = GetDlgItem(page_, 1133);
    ASSERT_NE(search, nullptr);
    HWND label = GetWindow(search, GW_HWNDPREV);
    EXPECT_EQ(L"Search(&Q)", e2e::WindowText(label));
    EXPECT_FALSE(IsWindowVisible(label));
    wchar_t cue[64] = {};
    SendMessageW(search, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 64);
    EXPECT_STREQ(L"Search (Alt+Q)", cue);
    const int margin = GetSystemMetrics(SM_CXSMICON) + 9;
    EXPECT_EQ(margin, LOWORD(SendMessageW(search, EM_GETMARGINS, 0, 0)));
    RECT client;
    GetClientRect(search, &client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    auto marginInk = [&] {
        RECT all = {0, 0, client.right, client.bottom};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SendMessageW(search, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        int ink = 0;
        for (int y = 0; y < client.bottom; ++y)
            for (int x = 0; x < margin; ++x) {
                COLORREF c = GetPixel(dc, x, y);
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 160) ++ink;
            }
        return ink;
    };
    const HFONT saved = g_IconFont;
    const std::wstring font = e2e::BinPath(L"look_icons.ttf");
    ASSERT_GT(AddFontResourceExW(font.c_str(), FR_PRIVATE, nullptr), 0) << "the generated test font";
    const struct {
        const wchar_t* face;   // null: no icon font
        bool drawn;
    } fonts[] = {{nullptr, false}, {L"Segoe MDL2 Assets", true}};
    for (const auto& f : fonts) {
        SCOPED_TRACE(testing::Message() << (f.face ? "font" : "no font"));
        g_IconFont = f.face ? CreateFontW(-(client.bottom - 2), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                          f.face)
                            : nullptr;
        int ink = marginInk();
        if (f.drawn) EXPECT_GT(ink, 10);
        else EXPECT_EQ(0, ink);
        if (g_IconFont) DeleteObject(g_IconFont);
    }
    g_IconFont = saved;
    RemoveFontResourceExW(font.c_str(), FR_PRIVATE, nullptr);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

// Both lists scroll by the system's wheel lines for any wheel notch (the
// smooth wheel), and after a repaint the hover highlight is on the row under
// the pointer.
TEST_F(ShortcutsPageShown, ListsScrollSmoothlyAndTheHoverFollowsThePointer) {
    for (int slot = 1; slot <= 60; ++slot) {
        g_ShortcutSlots[slot] = ShortcutSlot{};
        g_ShortcutSlots[slot].type = 1;
    }
    ShowOnButton(11, kFirstCustomSlot);
    FillShortcutLists(page_, false, true);
    const bool savedAnimation = g_ClientAreaAnimation;
    g_ClientAreaAnimation = true;
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    SendMessageW(available_, LVM_ENSUREVISIBLE, 0, FALSE);
    ASSERT_EQ(0, SendMessageW(available_, LVM_GETTOPINDEX, 0, 0));
    SendMessageW(available_, WM_MOUSEWHEEL, MAKEWPARAM(0, -1), 0);
    EXPECT_EQ(static_cast<LRESULT>(std::min(lines, 9u)), SendMessageW(available_, LVM_GETTOPINDEX, 0, 0))
        << "a small turn scrolls the lines of a notch";
    for (HWND list : {available_, current_}) {
        SCOPED_TRACE(GetDlgCtrlID(list));
        int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
        int under = top + (list == available_ ? 2 : 0);
        // The page moves (the pointer stays: its moves come back late from the
        // X server) until the row lies under the pointer.
        RECT row = {LVIR_BOUNDS, 0, 0, 0};
        POINT pointer;
        ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(under), reinterpret_cast<LPARAM>(&row)));
        ASSERT_TRUE(GetCursorPos(&pointer));
        POINT at = {row.left + 20, (row.top + row.bottom) / 2};
        ClientToScreen(list, &at);
        RECT frame;
        GetWindowRect(host_, &frame);
        SetWindowPos(host_, nullptr, frame.left + pointer.x - at.x, frame.top + pointer.y - at.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(list, LVM_SETHOTITEM, static_cast<WPARAM>(list == available_ ? top : top + 1), 0);
        RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_EQ(under, SendMessageW(list, LVM_GETHOTITEM, 0, 0));
    }
    g_ClientAreaAnimation = savedAnimation;
}

// Closing the page gives back a vJoy device that no action needs any more
// (a removed shortcut may have been the last to use it).
TEST_F(ShortcutsPageShown, ClosingGivesBackAnUnneededVJoyDevice) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring log = std::wstring(temp) + L"tq_shortcuts_vjoy_" + std::to_wstring(GetCurrentProcessId()) + L".log";
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", log.c_str());
    ASSERT_TRUE(LoadVJoyFrom(e2e::BinPath(L"vJoyInterface.dll").c_str()));
    if (!IsVJoyAcquired()) AcquireVJoyDevice(0);
    ASSERT_TRUE(IsVJoyAcquired());
    DestroyWindow(page_);
    page_ = nullptr;
    EXPECT_FALSE(IsVJoyAcquired());
    UnloadVJoy();
    SetEnvironmentVariableW(L"TQ_STANDIN_LOG", nullptr);
    DeleteFileW(log.c_str());
}

// While a drag rests in the top sixth of the current list and the program
// cannot scroll for the user (no tracker), the drag's timer scrolls that list
// up, by the program's own wheel input (the current list is the source, or
// the wheel goes to the window under the pointer) or by a wheel message
// posted to it, although the page holds the mouse during the drag.
TEST_F(ShortcutsPageShown, DragRestingAtTheTopScrollsTheCurrentList) {
    for (int i = 0; i < 20; ++i) {
        ShortcutSlot& slot = g_ShortcutSlots[1 + i];
        slot = ShortcutSlot{};
        slot.type = 1;
        slot.vk = 'A' + i;
        ShowOnButton(11 + i, 1 + i);
    }
    FillShortcutLists(page_, false, true);
    ASSERT_EQ(20, GetGroupedItemCount(current_) - 1) << "twenty rows and the empty second group";
    SetWindowPos(host_, HWND_TOPMOST, 100, 100, 0, 0, SWP_NOSIZE);
    SetForegroundWindow(host_);
    RECT list;
    GetWindowRect(current_, &list);
    const POINT at = {(list.left + list.right) / 2, list.top + 3};
    POINT now = {};
    for (ULONGLONG end = GetTickCount64() + 5000; GetTickCount64() < end;) {
        SetCursorPos(at.x, at.y);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        GetCursorPos(&now);
        if (now.x == at.x && now.y == at.y) break;
        Sleep(20);
    }
    ASSERT_EQ(current_, WindowFromPoint(at));
    const bool savedRouting = g_WheelToWindowUnderPointer;
    const uint8_t savedLost = g_TrackerLost;
    g_TrackerLost = 1;
    const struct {
        const char* name;
        bool fromCurrent, routing;
    } cases[] = {
        {"from the current list", true, false},
        {"from the available list, the wheel routed", false, true},
        {"from the available list, not routed", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_WheelToWindowUnderPointer = c.routing;
        SendMessageW(current_, LVM_ENSUREVISIBLE, static_cast<WPARAM>(GetGroupedItemCount(current_) - 1), FALSE);
        const LRESULT top = SendMessageW(current_, LVM_GETTOPINDEX, 0, 0);
        ASSERT_GT(top, 0) << "the list scrolls";
        HWND source = c.fromCurrent ? current_ : available_;
        NMLISTVIEW begin{};
        begin.hdr.hwndFrom = source;
        begin.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(source));
        begin.hdr.code = LVN_BEGINDRAG;
        begin.iItem = c.fromCurrent ? 0 : Row(available_, kFirstCustomSlot);
        SendMessageW(page_, WM_NOTIFY, begin.hdr.idFrom, reinterpret_cast<LPARAM>(&begin));
        ASSERT_EQ(page_, GetCapture());
        SendMessageW(page_, WM_TIMER, 1, 0);
        for (ULONGLONG end = GetTickCount64() + 3000;
             SendMessageW(current_, LVM_GETTOPINDEX, 0, 0) == top && GetTickCount64() < end;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            Sleep(20);
        }
        const LRESULT topAfter = SendMessageW(current_, LVM_GETTOPINDEX, 0, 0);
        ReleaseCapture();
        EXPECT_LT(topAfter, top) << "the list scrolled up";
    }
    g_WheelToWindowUnderPointer = savedRouting;
    g_TrackerLost = savedLost;
    for (int b = 11; b < 31; ++b) g_MainButtonSlots[b] = MainButtonSlot{};
}

// The list's column width when the list first sees that its place is about
// to change.
int g_ColumnWhileSizing = -1;
LRESULT CALLBACK WatchSizing(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    LRESULT result = DefSubclassProc(list, message, wParam, lParam);
    if (message == WM_WINDOWPOSCHANGING && g_ColumnWhileSizing < 0)
        g_ColumnWhileSizing = static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
    return result;
}

// While a list's size changes its column leaves room for a vertical scroll
// bar of the client width it had; afterwards it takes the new client width
// exactly. A SetWindowPos that keeps the size (no WM_SIZE follows it) leaves
// the column whole.
TEST_F(ShortcutsPageShown, ColumnsLeaveRoomForTheScrollBarWhileTheSizeChanges) {
    for (HWND list : {available_, current_}) {
        SCOPED_TRACE(GetDlgCtrlID(list));
        ASSERT_TRUE(SetWindowSubclass(list, WatchSizing, 1, 0));
        for (int change : {60, -60, 0}) {
            SCOPED_TRACE(change);
            RECT window, client;
            GetWindowRect(list, &window);
            GetClientRect(list, &client);
            g_ColumnWhileSizing = -1;
            SetWindowPos(list, nullptr, 0, 0, window.right - window.left + change, window.bottom - window.top,
                         SWP_NOMOVE | SWP_NOZORDER);
            EXPECT_EQ(client.right - (change ? GetSystemMetrics(SM_CXVSCROLL) : 0), g_ColumnWhileSizing);
            GetClientRect(list, &client);
            EXPECT_EQ(client.right, SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
        }
        RemoveWindowSubclass(list, WatchSizing, 1);
    }
}

// With every shortcut window taken, a row moved to "Separate windows" gets no
// window (and so no window id); Copy of that row still puts the copy under
// "Separate windows", not on the main bar.
TEST_F(ShortcutsPageShown, CopyOfAWindowlessSeparateRowStaysInItsGroup) {
    for (int b = 34; b < 134; ++b) g_MainButtonSlots[b].button = Buttons();   // all windows taken
    auto press = [&](int id) {
        SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
    };
    SelectIn(available_, Row(available_, kFirstCustomSlot));
    press(1111);
    ASSERT_EQ(1, GetItemGroup(current_, Row(current_, kFirstCustomSlot)));
    SelectIn(current_, Row(current_, kFirstCustomSlot));
    press(1114);   // down into "Separate windows"
    ASSERT_EQ(2, GetItemGroup(current_, Row(current_, kFirstCustomSlot)));
    ASSERT_EQ(0, g_ShortcutSlots[kFirstCustomSlot].id) << "no window for it";
    SelectIn(current_, Row(current_, kFirstCustomSlot));
    press(1170);
    SendMessageW(current_, LVM_CANCELEDITLABEL, 0, 0);
    const int copy = kFirstCustomSlot + 1;
    EXPECT_NE(0, g_ShortcutSlots[copy].type);
    EXPECT_EQ(2, GetItemGroup(current_, Row(current_, copy)));
    EXPECT_EQ(0, g_ShortcutSlots[copy].id) << "no main-bar button";
    for (int b = 34; b < 134; ++b) g_MainButtonSlots[b] = MainButtonSlot{};
    if (CustomShortcut* record = GetCustomShortcut(copy, false)) *record = CustomShortcut{};
}

// After Edit changed a shortcut's key (a program command's or a profile's hot
// key): the selected row, the profile's row on the Profile page and the tips
// of the buttons that show it name the new key; the column fits the list.
HWND g_ProfilePage = nullptr;
LRESULT CALLBACK ProfileSheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PSM_INDEXTOHWND)
        return wParam == static_cast<WPARAM>(SETTINGS_PAGE_PROFILE) ? reinterpret_cast<LRESULT>(g_ProfilePage) : 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(ShortcutsPageShown, NewKeyIsShownInTheRowsAndTheButtonsTips) {
    ShortcutSlot& keyed = g_ShortcutSlots[1];
    keyed = ShortcutSlot{};
    keyed.type = 1;
    keyed.flags = SHORTCUT_CTRL;
    keyed.vk = 'K';
    ShowOnButton(11, 1);
    FillShortcutLists(page_, false, true);
    // The bar's button with its tip, and a Profile page with the profile's row.
    HWND bar = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    HWND button = CreateWindowExW(0, L"Button", L"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 40, bar, nullptr, nullptr, nullptr);
    HWND tip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, bar, nullptr, nullptr, nullptr);
    TTTOOLINFOW tool = {};
    tool.cbSize = sizeof(tool);
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = bar;
    tool.uId = reinterpret_cast<UINT_PTR>(button);
    tool.lpszText = const_cast<wchar_t*>(L"old");
    SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    g_MainButtonSlots[11].button = button;
    g_MainButtonSlots[11].tooltip = tip;
    g_ProfilePage = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND profiles = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | LVS_REPORT, 0, 0, 280, 180, g_ProfilePage,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(1115)), nullptr, nullptr);
    LVCOLUMNW column = {};
    column.mask = LVCF_WIDTH;
    column.cx = 50;
    SendMessageW(profiles, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.pszText = const_cast<wchar_t*>(L"old");
    item.lParam = 0;
    SendMessageW(profiles, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    WNDCLASSW type = {};
    type.lpfnWndProc = ProfileSheetProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TqFakeProfileSheet";
    RegisterClassW(&type);
    HWND sheet = CreateWindowW(type.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, type.hInstance, nullptr);
    HWND savedSheet = g_SettingsSheet;
    g_SettingsSheet = sheet;
    auto text = [](HWND list, int row) {
        wchar_t out[260] = {};
        LVITEMW get = {};
        get.pszText = out;
        get.cchTextMax = 260;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&get));
        return std::wstring(out);
    };
    auto tipText = [&] {
        wchar_t out[260] = {};
        TTTOOLINFOW get = tool;
        get.lpszText = out;
        SendMessageW(tip, TTM_GETTEXTW, 260, reinterpret_cast<LPARAM>(&get));
        return std::wstring(out);
    };
    keyed.vk = 'L';
    SelectIn(current_, Row(current_, 1));
    RefreshHotkeyShortcutItem(page_, 1116, 1);
    std::wstring row = text(current_, Row(current_, 1));
    EXPECT_NE(std::wstring::npos, row.find(L"L)")) << std::string(row.begin(), row.end());
    EXPECT_EQ(L' ', row[0]) << "rows begin with a blank beside their images";
    EXPECT_EQ(row.substr(1), tipText());
    RECT client;
    GetClientRect(current_, &client);
    EXPECT_EQ(client.right, SendMessageW(current_, LVM_GETCOLUMNWIDTH, 0, 0));
    // A profile's row: the Profile page's row reads the same (it has no images).
    SelectIn(available_, Row(available_, kFirstProfileSlot));
    RefreshHotkeyShortcutItem(page_, 1115, kFirstProfileSlot);
    EXPECT_EQ(text(available_, Row(available_, kFirstProfileSlot)).substr(1), text(profiles, 0));
    g_SettingsSheet = savedSheet;
    DestroyWindow(sheet);
    UnregisterClassW(type.lpszClassName, type.hInstance);
    DestroyWindow(g_ProfilePage);
    g_ProfilePage = nullptr;
    DestroyWindow(bar);
    g_MainButtonSlots[11] = MainButtonSlot{};
}

// Apply in an editor opened from the current list lets go of a hold button
// that is held and clears its held-by-gaze mark, so that the next gaze on it
// presses it again instead of taking the release path.
TEST(CustomShortcutApply, ReleasesAHeldButtonAndClearsItsGazeHold) {
    HWND host = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    HWND button = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(host && button);
    ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot];
    slot = ShortcutSlot{};
    slot.type = -1;
    slot.flags = SHORTCUT_CUSTOM;
    slot.vk = VK_F13;
    slot.sec = 20;   // held for two seconds: a hold shortcut
    CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot, true);
    ASSERT_NE(record, nullptr);
    wcscpy_s(record->name, L"Hold F13");
    record->pressWhenGaze = 1;
    ASSERT_TRUE(IsHoldShortcut(&slot) && IsGazePressShortcut(&slot));
    MainButtonSlot& held = g_MainButtonSlots[34];
    held = MainButtonSlot{};
    held.button = button;
    held.shortcut = &slot;
    held.active = 1;
    ASSERT_TRUE(SetGazeButtonHeldState(34, 1));
    const int savedOpener = g_ShortcutEditorOpener, savedSlot = g_EditedShortcutSlot;
    g_ShortcutEditorOpener = 1128;
    g_EditedShortcutSlot = kFirstCustomSlot;
    HWND page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(120), host,
                                   CustomShortcutGeneralPageProc, 0);
    ASSERT_NE(page, nullptr);
    NMHDR apply = {host, 0, static_cast<UINT>(PSN_APPLY)};
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
    EXPECT_EQ(held.active, 0) << "released";
    EXPECT_EQ(record->heldState, 0) << "no longer held by the gaze";
    DestroyWindow(page);
    DestroyWindow(host);
    DestroyWindow(button);
    held = MainButtonSlot{};
    g_ShortcutSlots[kFirstCustomSlot] = ShortcutSlot{};
    record->name[0] = 0;
    record->heldState = 0;
    g_ShortcutEditorOpener = savedOpener;
    g_EditedShortcutSlot = savedSlot;
}

// While the buttons take the accent colour, the editor's preview of a
// shortcut in the default colour follows a change of that colour (or of the
// system's colours): it is repainted and its icon made again. Its own
// colour, a scheme of the program's own and high contrast are left alone.
TEST(CustomShortcutView, PreviewFollowsTheAccentColour) {
    HWND sheet = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sheet, nullptr);
    SetWindowSubclass(sheet, CustomShortcutSheetSubclassProc, 0, 0);
    g_EditedShortcutSlot = -1;
    HWND view = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(127), sheet, CustomShortcutViewPageProc, 1125);
    ASSERT_NE(view, nullptr);
    const int32_t savedType = g_ColorType;
    const bool savedContrast = g_HighContrast;
    const struct {
        const char* name;
        UINT message;
        int32_t colorType;
        bool highContrast, ownColour;
        const wchar_t* icon;
        bool remade;   // the preview's icon timer started
    } cases[] = {
        {"accent changed", WM_DWMCOLORIZATIONCOLORCHANGED, -1, false, false, L"C:\\x.ico", true},
        {"composition changed", WM_DWMCOMPOSITIONCHANGED, -1, false, false, L"C:\\x.ico", true},
        {"system colours changed", WM_SYSCOLORCHANGE, -1, false, false, L"C:\\x.ico", true},
        {"own scheme", WM_DWMCOLORIZATIONCOLORCHANGED, 0, false, false, L"C:\\x.ico", false},
        {"high contrast", WM_DWMCOLORIZATIONCOLORCHANGED, -1, true, false, L"C:\\x.ico", false},
        {"own colour", WM_DWMCOLORIZATIONCOLORCHANGED, -1, false, true, L"C:\\x.ico", false},
        {"no icon", WM_DWMCOLORIZATIONCOLORCHANGED, -1, false, false, L"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_ColorType = c.colorType;
        g_HighContrast = c.highContrast;
        CheckRadioButton(view, 1120, 1121, c.ownColour ? 1121 : 1120);
        SetDlgItemTextW(view, 1133, c.icon);
        KillTimer(view, 1);   // the edit's own change started it
        SendMessageW(sheet, c.message, 0, 0);
        EXPECT_EQ(c.remade, KillTimer(view, 1) != FALSE);
    }
    g_ColorType = savedType;
    g_HighContrast = savedContrast;
    DestroyWindow(sheet);
}

// A picture whose left half is red and right half blue keeps that order in
// the preview of a right-to-left editor: the icon is not mirrored with the
// page.
TEST(CustomShortcutView, RightToLeftPreviewKeepsTheIconsSides) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"tq_preview_sides.bmp";
    {
        BITMAPFILEHEADER file{};
        BITMAPINFOHEADER info{};
        info.biSize = sizeof(info);
        info.biWidth = 32;
        info.biHeight = 32;
        info.biPlanes = 1;
        info.biBitCount = 24;
        std::string pixels;
        for (int i = 0; i < 32 * 32; ++i) pixels += (i % 32) < 16 ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(file) + sizeof(info);
        file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
        FILE* out = _wfopen(path.c_str(), L"wb");
        ASSERT_NE(out, nullptr);
        fwrite(&file, sizeof(file), 1, out);
        fwrite(&info, sizeof(info), 1, out);
        fwrite(pixels.data(), 1, pixels.size(), out);
        fclose(out);
    }
    HWND sheet = CreateWindowExW(WS_EX_LAYOUTRTL | WS_EX_TOPMOST, L"#32770", L"", WS_POPUP | WS_VISIBLE, 700, 100, 420,
                                 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sheet, nullptr);
    g_EditedShortcutSlot = -1;
    HWND view = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(127), sheet, CustomShortcutViewPageProc, 1125);
    ASSERT_NE(view, nullptr);
    ShowWindow(view, SW_SHOWNA);
    SetDlgItemTextW(view, 1133, path.c_str());
    HWND preview = GetDlgItem(view, 1149);
    // Red and blue columns of the preview on the screen, from the left.
    int red = -1, blue = -1;
    ULONGLONG end = GetTickCount64() + 10000;
    while ((red < 0 || blue < 0) && GetTickCount64() < end) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        RedrawWindow(preview, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        RECT rect;
        GetWindowRect(preview, &rect);
        HDC screen = GetDC(nullptr);
        red = blue = -1;
        for (int x = rect.left; x < rect.right; ++x) {
            COLORREF c = GetPixel(screen, x, (rect.top + rect.bottom) / 2);
            if (red < 0 && GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60) red = x;
            if (blue < 0 && GetBValue(c) > 200 && GetGValue(c) < 60 && GetRValue(c) < 60) blue = x;
        }
        ReleaseDC(nullptr, screen);
        Sleep(20);
    }
    SetWindowTextW(preview, L"Mail");
    RedrawWindow(sheet, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    const std::wstring shots = e2e::BinDir() + L"\\..\\screenshots";
    CreateDirectoryW(shots.c_str(), nullptr);
    EXPECT_TRUE(e2e::SaveScreenshot((shots + L"\\editor_view_rtl_preview.png").c_str(), sheet));
    ASSERT_GE(red, 0) << "the icon is drawn";
    ASSERT_GE(blue, 0);
    EXPECT_LT(red, blue) << "red stays on the left";
    DestroyWindow(sheet);
    DeleteFileW(path.c_str());
}

}  // namespace

namespace {

// The General page of the editor in this process for a slot, opened as Edit
// of the current list opens it.
HWND OpenGeneralPage(HWND host, int slot, int opener) {
    g_ShortcutEditorOpener = opener;
    g_EditedShortcutSlot = slot;
    return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(120), host, CustomShortcutGeneralPageProc, 0);
}

bool ChooseItem(HWND page, int comboId, LPARAM data) {
    HWND combo = GetDlgItem(page, comboId);
    int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == data) {
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(comboId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return true;
        }
    return false;
}

LRESULT ChosenItem(HWND page, int comboId) {
    HWND combo = GetDlgItem(page, comboId);
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    return index < 0 ? -1 : SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

// A keys shortcut made a text shortcut keeps its keys, the further ones too
// (OK stores every field whatever the type): opened again and made a keys
// shortcut once more, it shows them all.
TEST(CustomShortcutGeneral, FurtherKeysOfAShortcutStoredAsTextComeBack) {
    HWND host = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot];
    slot = ShortcutSlot{};
    slot.type = -1;
    slot.flags = SHORTCUT_CUSTOM | SHORTCUT_CTRL;
    slot.vk = 'K';
    slot.key2 = 'L';
    slot.key3 = 'M';
    CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot, true);
    ASSERT_NE(record, nullptr);
    wcscpy_s(record->name, L"Keys");
    const int savedOpener = g_ShortcutEditorOpener, savedSlot = g_EditedShortcutSlot;
    HWND page = OpenGeneralPage(host, kFirstCustomSlot, 1128);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(GetWindowLongW(GetDlgItem(page, 1164), GWL_STYLE) & WS_VISIBLE) << "the row of the third key";
    ASSERT_TRUE(ChooseItem(page, 1154, 399));
    SetDlgItemTextW(page, 1143, L"hi");
    NMHDR apply = {host, 0, static_cast<UINT>(PSN_APPLY)};
    SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
    DestroyWindow(page);
    EXPECT_TRUE(slot.flags & SHORTCUT_TYPE_TEXT);
    EXPECT_EQ('K', slot.vk);
    EXPECT_EQ('L', slot.key2);
    EXPECT_EQ('M', slot.key3);
    page = OpenGeneralPage(host, kFirstCustomSlot, 1128);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(399, ChosenItem(page, 1154));
    ASSERT_TRUE(ChooseItem(page, 1154, 310));
    EXPECT_EQ('K', ChosenItem(page, 1135));
    for (const auto& row : {std::pair<int, LRESULT>{1163, 'L'}, {1164, 'M'}}) {
        SCOPED_TRACE(row.first);
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(page, row.first), GWL_STYLE) & WS_VISIBLE);
        EXPECT_EQ(row.second, ChosenItem(page, row.first));
    }
    EXPECT_FALSE(GetWindowLongW(GetDlgItem(page, 1165), GWL_STYLE) & WS_VISIBLE);
    DestroyWindow(page);
    DestroyWindow(host);
    slot = ShortcutSlot{};
    record->name[0] = 0;
    record->text[0] = 0;
    g_ShortcutEditorOpener = savedOpener;
    g_EditedShortcutSlot = savedSlot;
}

// A key row deleted before the shortcut is made a text shortcut is gone: the
// keys after it move up one row and the last row empties, so OK stores no key
// for it (the hidden rows are read too, and a deleted row keeps no key).
TEST(CustomShortcutGeneral, KeyRowDeletedBeforeTheTypeChangeStoresNoKey) {
    HWND host = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    const int savedOpener = g_ShortcutEditorOpener, savedSlot = g_EditedShortcutSlot;
    const struct {
        const char* name;
        int key3;                          // 0: the shortcut has two keys
        int storedKey2, storedKey3;
    } cases[] = {
        {"K+L, row 2 deleted", 0, 0, 0},
        {"K+L+M, row 2 deleted", 'M', 'M', 0},
    };
    ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot];
    CustomShortcut* record = GetCustomShortcut(kFirstCustomSlot, true);
    ASSERT_NE(record, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        slot = ShortcutSlot{};
        slot.type = -1;
        slot.flags = SHORTCUT_CUSTOM | SHORTCUT_CTRL;
        slot.vk = 'K';
        slot.key2 = 'L';
        slot.key3 = c.key3;
        wcscpy_s(record->name, L"Keys");
        HWND page = OpenGeneralPage(host, kFirstCustomSlot, 1128);
        ASSERT_NE(page, nullptr);
        HWND remove = GetDlgItem(page, 1125);
        ASSERT_TRUE(GetWindowLongW(remove, GWL_STYLE) & WS_VISIBLE) << "the Delete of row 2";
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(1125, BN_CLICKED), reinterpret_cast<LPARAM>(remove));
        ASSERT_TRUE(ChooseItem(page, 1154, 399));
        SetDlgItemTextW(page, 1143, L"hi");
        NMHDR apply = {host, 0, static_cast<UINT>(PSN_APPLY)};
        SendMessageW(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&apply));
        DestroyWindow(page);
        EXPECT_TRUE(slot.flags & SHORTCUT_TYPE_TEXT);
        EXPECT_EQ('K', slot.vk);
        EXPECT_EQ(c.storedKey2, slot.key2);
        EXPECT_EQ(c.storedKey3, slot.key3);
        EXPECT_EQ(0, slot.key4);
    }
    DestroyWindow(host);
    slot = ShortcutSlot{};
    record->name[0] = 0;
    record->text[0] = 0;
    g_ShortcutEditorOpener = savedOpener;
    g_EditedShortcutSlot = savedSlot;
}

// A check box or radio button fitted to its text, measured in the font it
// draws with: no wider than its picture and the text on one line, a whole
// number of that font's lines high, and those lines hold the text at its
// width while one line fewer would not. The picture and its gap take 13 to
// 24 pixels.
void ExpectFitsItsText(HWND box) {
    wchar_t text[260] = L"";
    GetWindowTextW(box, text, 260);
    std::wstring shown;   // without the access-key marks
    for (const wchar_t* p = text; *p; ++p) {
        if (*p == L'&' && *++p == 0) break;
        shown += *p;
    }
    ASSERT_FALSE(shown.empty());
    RECT rect;
    GetWindowRect(box, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0));
    HDC dc = GetDC(box);
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SIZE extent = {}, blank = {};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
    GetTextExtentPoint32W(dc, L" ", 1, &blank);
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    const int line = metrics.tmHeight, lines = height / line, room = width - 13;
    EXPECT_LE(width, extent.cx + 24) << "no wider than its picture and its text";
    EXPECT_GE(lines, 1);
    EXPECT_EQ(lines * line, height) << "a whole number of lines of " << line << " pixels";
    // A line broken at a blank leaves the blank out.
    EXPECT_GE(lines * (room + blank.cx), extent.cx) << lines << " lines hold the text";
    EXPECT_LT((lines - 1) * room, extent.cx) << "one line fewer would hold it";
}

// The settings window the editor opens from has made its dialog font; here
// it differs from the pages' template font, as it may on a user's system.
struct DialogFontOfTheSettings {
    HFONT saved = g_DialogFont;
    DialogFontOfTheSettings() { g_DialogFont = CreateFontW(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Shell Dlg"); }
    ~DialogFontOfTheSettings() {
        DeleteObject(g_DialogFont);
        g_DialogFont = saved;
    }
};

// The check boxes of the keys and controller groups (press only while the
// button is gazed at, release on looking away) fit their texts, as the
// program's other check boxes do: a click beside a text does not tick a box,
// and no line of the text is cut off.
TEST(CustomShortcutGeneral, GazeAndReleaseBoxesFitTheirTexts) {
    DialogFontOfTheSettings font;
    ASSERT_NE(g_DialogFont, nullptr);
    HWND host = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(host, nullptr);
    const int savedOpener = g_ShortcutEditorOpener, savedSlot = g_EditedShortcutSlot;
    HWND page = OpenGeneralPage(host, -1, 1125);
    ASSERT_NE(page, nullptr);
    for (int id : {1139, 1110, 1184, 1183}) {
        SCOPED_TRACE(id);
        ExpectFitsItsText(GetDlgItem(page, id));
    }
    DestroyWindow(page);
    DestroyWindow(host);
    g_ShortcutEditorOpener = savedOpener;
    g_EditedShortcutSlot = savedSlot;
}

// The View page's check boxes and colour radio buttons fit their texts too.
TEST(CustomShortcutView, BoxesFitTheirTexts) {
    DialogFontOfTheSettings font;
    ASSERT_NE(g_DialogFont, nullptr);
    HWND sheet = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(sheet, nullptr);
    SetWindowSubclass(sheet, CustomShortcutSheetSubclassProc, 0, 0);
    const int savedSlot = g_EditedShortcutSlot;
    g_EditedShortcutSlot = -1;
    HWND view = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(127), sheet, CustomShortcutViewPageProc, 1125);
    ASSERT_NE(view, nullptr);
    for (int id : {1108, 1109, 1120, 1121}) {
        SCOPED_TRACE(id);
        ExpectFitsItsText(GetDlgItem(view, id));
    }
    DestroyWindow(view);
    DestroyWindow(sheet);
    g_EditedShortcutSlot = savedSlot;
}

}  // namespace
