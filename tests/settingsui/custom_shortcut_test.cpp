// The custom-shortcut editor's rules: the type an existing slot shows, what
// OK stores (modifiers, extra keys, kind bits, strengths), when OK is
// offered, that every name and text the edits accept comes back whole from
// the settings file, the colour dialog's custom colours and Copy's names;
// the shortcut image list of the settings lists; on the Shortcuts page, the
// drag's cursor and the selected rows' glyphs in high contrast.
#include "settingsui/settingsui_internal.h"
#include "settingsui/grouped_list.h"
#include "frame/ui.h"
#include "pointer/pointer.h"
#include "pointer/cursors_internal.h"
#include "frame/settings_internal.h"
#include "actions/actions.h"
#include "actions/shortcut_images.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <string>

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
// stands in for the system cursor) the user's cursors are reloaded first.
TEST_F(ShortcutsPageTest, DragStartReloadsTheCursorsTheEngineReplaced) {
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), sizeAll = LoadCursorW(nullptr, IDC_SIZEALL);
    const CursorCalls saved = g_CursorCalls;
    g_CursorCalls.reloadSystemCursors = CountReload;
    const struct {
        uint32_t held;
        bool hidden;
        int reloads;
        HCURSOR cursor;
    } cases[] = {
        {0, false, 0, sizeAll},
        {0x1, false, 1, sizeAll},
        {0x2, true, 0, arrow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "held " << c.held << (c.hidden ? " hidden" : ""));
        g_HeldMouseButtons = c.held;
        g_SystemCursorsHidden = c.hidden;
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
        ReleaseCapture();
    }
    g_HeldMouseButtons = 0;
    g_SystemCursorsHidden = false;
    g_CursorCalls = saved;
}

}  // namespace
