// Grouped list views of the settings pages: the per-list model of rows and
// groups, the group rules the pages share, and the shared message handler.
#include "settingsui/grouped_list.h"
#include "settingsui/settingsui_internal.h"
#include "actions/actions.h"
#include "frame/look/look_internal.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <cwchar>

namespace {

// One entry for each row of the list, at the row's own index: param repeats the row's lParam, and
// group is its group number from 1 up, or 0 for a row in no group.
struct GroupedRow {
    LPARAM param;
    int group;
};

// Belongs to one list window: AttachGroupedList allocates it and the subclass procedure frees it
// with its rows. Groups are numbered from 1, so both arrays have one extra place and index 0 stays
// unused. Only the first count entries of rows hold data; capacity is how many the block has room
// for.
struct GroupedListModel {
    int groupCount;
    bool collapsed[kMaxListGroups + 1];
    wchar_t headers[kMaxListGroups + 1][128];
    int count;
    int capacity;
    GroupedRow* rows;
};

const wchar_t kModelProperty[] = L"TavimoGroupedList";
constexpr UINT_PTR kModelSubclassId = 0x6131;
// Length in characters, ending zero included, of the buffers for row texts: a text read back from
// the control is cut to 259 characters.
constexpr int kTextLength = 260;

// Null for a null handle and for a list that was never attached; the public functions use this to
// turn down such lists.
GroupedListModel* ModelOf(HWND list) {
    return list ? static_cast<GroupedListModel*>(GetPropW(list, kModelProperty)) : nullptr;
}

// An index outside 0 to count appends. The block starts at 32 entries and doubles when full (32,
// 64, 128). If growing fails, the old block is still valid, so the model is left as it was and the
// caller gets false.
bool ModelInsert(GroupedListModel* model, int index, LPARAM param, int group) {
    if (index < 0 || index > model->count) index = model->count;
    if (model->count == model->capacity) {
        int capacity = model->capacity ? model->capacity * 2 : 32;
        HANDLE heap = GetProcessHeap();
        void* grown = model->rows ? HeapReAlloc(heap, 0, model->rows, sizeof(GroupedRow) * capacity)
                                  : HeapAlloc(heap, 0, sizeof(GroupedRow) * capacity);
        if (!grown) return false;
        model->rows = static_cast<GroupedRow*>(grown);
        model->capacity = capacity;
    }
    // Runs from the end down so that no entry is overwritten before it is copied. With three rows
    // and index 1: row 2 moves to 3, row 1 to 2, and place 1 is free.
    for (int i = model->count; i > index; --i) model->rows[i] = model->rows[i - 1];
    model->rows[index] = {param, group};
    ++model->count;
    return true;
}

// Closes the gap by moving later entries down one. The block keeps its size for rows to come, and
// an index without a row changes nothing.
void ModelDelete(GroupedListModel* model, int index) {
    if (index < 0 || index >= model->count) return;
    for (int i = index; i + 1 < model->count; ++i) model->rows[i] = model->rows[i + 1];
    --model->count;
}

// Whatever inserts, deletes or changes rows (our functions, or a page sending
// the list messages itself) keeps the model in step with the control.
LRESULT CALLBACK GroupedListSubclassProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR data) {
    GroupedListModel* model = reinterpret_cast<GroupedListModel*>(data);
    switch (message) {
    case LVM_INSERTITEMW: {
        // The control goes first because its answer is the index the row really got, which may
        // differ from the one asked for. The model has to use that one, or the two would no longer
        // match row for row.
        LRESULT index = DefSubclassProc(list, message, wParam, lParam);
        const LVITEMW* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (index >= 0 && item) {
            // A field of the item counts only when its mask bit is set; otherwise its content is
            // undefined, and the model notes 0.
            LPARAM param = (item->mask & LVIF_PARAM) ? item->lParam : 0;
            int group = (item->mask & LVIF_GROUPID) ? item->iGroupId : 0;
            // The row is taken out again with DefSubclassProc and not SendMessageW: a sent message
            // would run the LVM_DELETEITEM case here and remove another row's entry from the
            // model, which never got this one.
            if (!ModelInsert(model, static_cast<int>(index), param, group)) {
                // A row the model cannot hold is not shown either.
                DefSubclassProc(list, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
                return -1;
            }
        }
        return index;
    }
    case LVM_DELETEITEM: {
        // The model follows only when the control reports that the row is gone; a refused delete
        // must leave both as they were.
        LRESULT done = DefSubclassProc(list, message, wParam, lParam);
        if (done) ModelDelete(model, static_cast<int>(wParam));
        return done;
    }
    case LVM_DELETEALLITEMS: {
        LRESULT done = DefSubclassProc(list, message, wParam, lParam);
        if (done) model->count = 0;
        return done;
    }
    case LVM_SETITEMW: {
        LRESULT done = DefSubclassProc(list, message, wParam, lParam);
        const LVITEMW* item = reinterpret_cast<const LVITEMW*>(lParam);
        // Param and group belong to the whole row, so a change to another column is of no
        // interest. The index is checked against the model before it is used on the array.
        if (done && item && item->iSubItem == 0 && item->iItem >= 0 && item->iItem < model->count) {
            if (item->mask & LVIF_PARAM) model->rows[item->iItem].param = item->lParam;
            if (item->mask & LVIF_GROUPID) model->rows[item->iItem].group = item->iGroupId;
        }
        return done;
    }
    case WM_CHAR: {
        // Rows with images begin with a blank, which the list's own
        // type-ahead does not expect: find the typed text after the blank.
        if (!SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0)) break;
        // A control character (Enter's, which activated the row, Escape's,
        // Backspace's) searches nothing, and the search text the list still
        // holds must not move the selection on.
        if (wParam < L' ' || wParam == 0x7F) break;
        if (wParam == L' ') {
            // A blank that would begin a search matches every row and only
            // moves on from the row its key selected (Space selects the
            // Space shortcut); within a search it is part of the text.
            wchar_t search[kTextLength] = {};
            if (!SendMessageW(list, LVM_GETISEARCHSTRINGW, 0, reinterpret_cast<LPARAM>(search)) || !search[0]) return 0;
        }
        // The control must see the character first: it adds it to its search text, which
        // SelectTypeAheadMatch then reads back. The other way round the search would be one letter
        // behind.
        LRESULT done = DefSubclassProc(list, message, wParam, lParam);
        SelectTypeAheadMatch(list);
        return done;
    }
    // The last message a window gets, so the model is freed here. Subclass and property go first,
    // so that nothing can reach the freed block; the message then still goes on to the list's own
    // procedure.
    case WM_NCDESTROY:
        RemoveWindowSubclass(list, GroupedListSubclassProc, id);
        RemovePropW(list, kModelProperty);
        if (model->rows) HeapFree(GetProcessHeap(), 0, model->rows);
        HeapFree(GetProcessHeap(), 0, model);
        break;
    default:
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

// Takes a null model as well, so callers may pass ModelOf's result unchecked. With four groups, 1
// to 4 are valid, 0 and 5 are not.
bool ValidGroup(const GroupedListModel* model, int group) {
    return model && group >= 1 && group <= model->groupCount;
}

// The control shows groups (Windows' list view with its group view on).
bool ControlHasGroup(HWND list, int group) {
    return SendMessageW(list, LVM_ISGROUPVIEWENABLED, 0, 0) && SendMessageW(list, LVM_HASGROUP, group, 0);
}

// Serves both to create a group and to change one: it tries to update, and inserts only if the
// control does not have the group. Inserting at -1 appends, so the order of the first calls is the
// order in which the groups are shown. The collapsed bit is written along with the header each
// time.
void ShowGroupInControl(HWND list, int group, const wchar_t* header, bool collapsed) {
    LVGROUP info = {};
    info.cbSize = sizeof(info);
    info.mask = LVGF_GROUPID | LVGF_HEADER | LVGF_STATE;
    info.iGroupId = group;
    info.pszHeader = const_cast<wchar_t*>(header);
    info.stateMask = LVGS_COLLAPSIBLE | LVGS_COLLAPSED;
    info.state = LVGS_COLLAPSIBLE | (collapsed ? LVGS_COLLAPSED : 0);
    // Failures are of no account: without group support the rows show plainly.
    if (SendMessageW(list, LVM_SETGROUPINFO, static_cast<WPARAM>(group), reinterpret_cast<LPARAM>(&info)) < 0 ||
        !ControlHasGroup(list, group))
        SendMessageW(list, LVM_INSERTGROUP, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&info));
}

// What a row must carry over when it is deleted and inserted again. The group is not part of it;
// the callers pass that on themselves.
struct RowCopy {
    wchar_t text[kTextLength];
    LPARAM param;
    int image;
    UINT state;
};

bool ReadRow(HWND list, int index, RowCopy* row) {
    LVITEMW item = {};
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE | LVIF_STATE;
    item.iItem = index;
    // The control fills in only the state bits asked for here: the check box image, the selection
    // and the focus.
    item.stateMask = LVIS_STATEIMAGEMASK | LVIS_SELECTED | LVIS_FOCUSED;
    item.pszText = row->text;
    item.cchTextMax = kTextLength;
    row->text[0] = 0;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return false;
    row->param = item.lParam;
    row->image = item.iImage;
    row->state = item.state;
    return true;
}

// Changes only the bits in mask and leaves the others alone. The index -1 stands for every row of
// the list, which SelectTypeAheadMatch uses to clear the selection.
void SetRowState(HWND list, int index, UINT state, UINT mask) {
    LVITEMW item = {};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// Falls back on the selection mark when no row has the focus. The result is -1 when there is
// neither.
int FocusedRow(HWND list) {
    int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
    if (row < 0) row = static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
    return row;
}

// ---- Keys, commands and menus.

bool IsGroupedListId(int id) { return id == 1115 || id == 1116; }

// The page's list 1115 or 1116 that has the keyboard focus.
HWND FocusedGroupedList(HWND page) {
    HWND focus = GetFocus();
    if (!focus || GetParent(focus) != page || !IsGroupedListId(GetDlgCtrlID(focus))) return nullptr;
    return focus;
}

// Expand and Collapse act on the group GetFocusedGroup finds; the other two commands go through
// all groups. Any command that is not one of the first three counts as Expand all, so the caller
// must check the range, as HandleGroupedListMessage does. Groups already in the wanted state get
// no message.
void RunGroupCommand(HWND list, int command) {
    GroupedListModel* model = ModelOf(list);
    if (!model) return;
    if (command == GROUP_COMMAND_EXPAND || command == GROUP_COMMAND_COLLAPSE) {
        int group = GetFocusedGroup(list);
        bool collapse = command == GROUP_COMMAND_COLLAPSE;
        if (group > 0 && IsListGroupCollapsed(list, group) != collapse) SetListGroupCollapsed(list, group, collapse);
        return;
    }
    bool collapse = command == GROUP_COMMAND_COLLAPSE_ALL;
    for (int group = 1; group <= model->groupCount; ++group)
        if (IsListGroupCollapsed(list, group) != collapse) SetListGroupCollapsed(list, group, collapse);
}

// Left collapses an expanded group, Right expands a collapsed one; in every
// other case the key goes on to the page.
bool OnGroupKey(HWND list, WORD key) {
    if (key != VK_LEFT && key != VK_RIGHT) return false;
    int group = GetFocusedGroup(list);
    if (group <= 0) return false;
    bool collapsed = IsListGroupCollapsed(list, group);
    // True means the key is used up, and the page then does not see it. Left on a collapsed group
    // and Right on an expanded one fall through to false.
    if (key == VK_LEFT && !collapsed) return SetListGroupCollapsed(list, group, true);
    if (key == VK_RIGHT && collapsed) return SetListGroupCollapsed(list, group, false);
    return false;
}

// The context-menu key on a selected row: the page gets the notification a
// right click on that row sends, and opens its row menu from it.
void SendKeyboardRightClick(HWND page, HWND list) {
    int row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    if (row < 0) return;
    NMITEMACTIVATE notice = {};
    notice.hdr.hwndFrom = list;
    notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(list));
    notice.hdr.code = NM_RCLICK;
    notice.iItem = row;
    RECT bounds = {};
    // LVM_GETITEMRECT reads from the left field which part of the row is wanted, and then
    // overwrites the whole rectangle with the answer.
    bounds.left = LVIR_BOUNDS;
    RECT client = {};
    GetClientRect(list, &client);
    RECT overlap;
    if (SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds)) &&
        IntersectRect(&overlap, &bounds, &client)) {
        // The point lies half a row's height in from the left and top edges: a row 20 high at (0,
        // 40) gives (10, 50). A row scrolled wholly out of sight keeps the point (0, 0), so that
        // the menu does not open outside the list.
        int height = bounds.bottom - bounds.top;
        notice.ptAction.x = bounds.left + height / 2;
        notice.ptAction.y = bounds.top + height / 2;
    }
    if (GetKeyState(VK_MENU) < 0) notice.uKeyFlags |= LVKF_ALT;
    if (GetKeyState(VK_CONTROL) < 0) notice.uKeyFlags |= LVKF_CONTROL;
    if (GetKeyState(VK_SHIFT) < 0) notice.uKeyFlags |= LVKF_SHIFT;
    // Sent and not posted, because the notification is on this function's stack and must outlive
    // the page's handling of it.
    SendMessageW(page, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
}

// The group of the header under a client point: 0 for none, -1 for a header
// whose group could not be told.
int GroupHeaderAt(HWND list, POINT client) {
    LVHITTESTINFO hit = {};
    hit.pt = client;
    // With wParam -1 the list also tests for groups. On a header, iItem then holds the index of
    // the group and not of a row.
    SendMessageW(list, LVM_HITTEST, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&hit));
    if (!(hit.flags & LVHT_EX_GROUP_HEADER)) return 0;
    LVGROUP info = {};
    info.cbSize = sizeof(info);
    info.mask = LVGF_GROUPID;
    // That index is a position in the control, which differs from the group number when the groups
    // are shown in another order; the control is asked for the number.
    if (!SendMessageW(list, LVM_GETGROUPINFOBYINDEX, static_cast<WPARAM>(hit.iItem), reinterpret_cast<LPARAM>(&info)))
        return -1;
    return ValidGroup(ModelOf(list), info.iGroupId) ? info.iGroupId : -1;
}

void ShowGroupMenu(HWND page, HWND list, POINT screen) {
    POINT client = screen;
    ScreenToClient(list, &client);
    // 0 means the click was not on a header, and no menu opens. With -1 the header's group is
    // unknown, so the menu offers only the two commands for all groups.
    int group = GroupHeaderAt(list, client);
    if (group == 0) return;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    if (group > 0) {
        // The names agree with what the keys do: Right expands, Left collapses.
        bool collapsed = IsListGroupCollapsed(list, group);
        wchar_t text[kTextLength];
        // Holds back 64 characters of the buffer for the tab and a shortcut name of up to 63,
        // since wcscat_s treats a text that does not fit as an error.
        LoadText(collapsed ? 676 : 677, text, kTextLength - 64);
        ShortcutSlot key = {};
        key.vk = collapsed ? VK_RIGHT : VK_LEFT;
        wchar_t name[64] = {};
        if (FormatShortcutName(&key, name, 64) && name[0]) {
            wcscat_s(text, L"\t");
            wcscat_s(text, name);
        }
        UINT command = collapsed ? GROUP_COMMAND_EXPAND : GROUP_COMMAND_COLLAPSE;
        AppendMenuW(menu, MF_STRING, command, text);
        SetMenuDefaultItem(menu, command, FALSE);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    wchar_t all[kTextLength];
    // AppendMenuW copies the text, so one buffer can serve both entries.
    AppendMenuW(menu, MF_STRING, GROUP_COMMAND_EXPAND_ALL, LoadText(678, all, kTextLength));
    AppendMenuW(menu, MF_STRING, GROUP_COMMAND_COLLAPSE_ALL, LoadText(679, all, kTextLength));
    // Without TPM_RETURNCMD the choice comes to the page as WM_COMMAND with lParam 0, which
    // HandleGroupedListMessage passes to RunGroupCommand.
    TrackOwnerDrawnMenu(menu, TPM_RIGHTBUTTON, screen, page);
    DestroyMenu(menu);
}

}  // namespace

// ---- Row menus of lists with their own buttons.

void AppendButtonMenuItem(HMENU menu, HWND page, int id, const wchar_t* suffix) {
    HWND button = GetDlgItem(page, id);
    // The entry takes its text from the window just before the button in the dialog's order. A
    // control put between the two would give the menu its own text instead.
    HWND label = GetWindow(button, GW_HWNDPREV);
    wchar_t text[MAX_PATH] = {};
    if (label) GetWindowTextW(label, text, MAX_PATH);
    if (suffix) wcscat_s(text, suffix);
    // The button's id is also the command, so a choice leads straight back to its button. A
    // disabled button gives a grayed entry.
    AppendMenuW(menu, MF_STRING | (IsWindowEnabled(button) ? 0 : MF_GRAYED), static_cast<UINT_PTR>(id), text);
}

// Offers the page's two buttons for the row as a menu at a screen point. The edit entry is the
// default one, and choosing an entry has the same effect as clicking its button.
void ShowEditDeleteRowMenu(HWND page, int editId, int deleteId, POINT screen) {
    bool slovenian = PRIMARYLANGID(GetThreadUILanguage()) == LANG_SLOVENIAN;
    // Slovenian sets a blank before the dots, so the suffix depends on the language of the
    // interface.
    const wchar_t* dots = slovenian ? L" ..." : L"...";
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    wchar_t suffix[MAX_PATH], key[64];
    ShortcutSlot keys = {};
    keys.flags = MOD_ALT;
    keys.vk = VK_RETURN;
    // Without a name for the key the entry ends at the tab and shows no shortcut. What follows the
    // tab is set in the menu's right-hand column.
    if (!FormatShortcutName(&keys, key, 64)) key[0] = 0;
    swprintf(suffix, MAX_PATH, L"%ls\t%ls", dots, key);
    AppendButtonMenuItem(menu, page, editId, suffix);
    SetMenuDefaultItem(menu, static_cast<UINT>(editId), FALSE);
    keys = {};
    keys.vk = VK_DELETE;
    if (!FormatShortcutName(&keys, key, 64)) key[0] = 0;
    swprintf(suffix, MAX_PATH, L"%ls\t%ls", dots, key);
    AppendButtonMenuItem(menu, page, deleteId, suffix);
    // Nothing to offer: no menu at all.
    if (IsWindowEnabled(GetDlgItem(page, editId)) || IsWindowEnabled(GetDlgItem(page, deleteId))) {
        // The call returns the chosen id, or 0 when the menu was dismissed. The click is posted,
        // so this menu is destroyed before the page acts on it, perhaps by opening a dialog.
        int chosen = TrackOwnerDrawnMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen, page);
        if (chosen)
            PostMessageW(page, WM_COMMAND, MAKEWPARAM(chosen, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(page, chosen)));
    }
    DestroyMenu(menu);
}

namespace {

// ---- Glyph buttons.

struct ButtonGlyph {
    int id;
    wchar_t glyph;
    // A second character handed to DrawGlyphText along with the first; 0 for a button that has
    // none.
    wchar_t fallback;
};

// Only buttons listed here are drawn by OnButtonCustomDraw; any other paints itself. The arrows
// 1111 and 1112 trade places in a right-to-left layout, and 1169 and 1170 are the Copy buttons, so
// a change of these ids must be made there too.
const ButtonGlyph kButtonGlyphs[] = {
    {1111, 0x25B6, 0}, {1112, 0x25C0, 0}, {1113, 0x25B2, 0}, {1114, 0x25BC, 0}, {1125, 0x2795, 0x271A},
    {1126, 0x270E, 0}, {1127, 0x2718, 0}, {1128, 0x270E, 0}, {1129, 0x2718, 0}, {1169, 0xE16F, 0},
    {1170, 0xE16F, 0},
};

const ButtonGlyph* GlyphOfButton(int id) {
    for (const ButtonGlyph& entry : kButtonGlyphs)
        if (entry.id == id) return &entry;
    return nullptr;
}

// Two overlapping pages, for a Copy button without its glyph.
void DrawCopyIcon(const NMCUSTOMDRAW* draw) {
    bool disabled = !IsWindowEnabled(draw->hdr.hwndFrom);
    bool classic = !LookIsWindows8() && !LookIsThemed();
    // A disabled button in the classic look is drawn black on white, because DrawStateW with
    // DSS_DISABLED makes the grayed picture from it. In the other looks the ink colour itself
    // shows the state.
    COLORREF face = g_DarkMode ? 0x191919 : disabled && classic ? 0xFFFFFF : GetSysColor(COLOR_BTNFACE);
    COLORREF ink = g_DarkMode   ? 0xFFFFFF
                   : disabled   ? (classic ? 0x000000 : GetSysColor(COLOR_GRAYTEXT))
                                : GetSysColor(COLOR_BTNTEXT);
    // The face colour is made transparent below, so ink of the same colour would vanish. It is
    // inverted instead: 0xF0F0F0 gives 0x0F0F0F.
    if (ink == face) ink = face ^ 0xFFFFFF;
    int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP color = CreateCompatibleBitmap(screen, width, height);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
    ReleaseDC(nullptr, screen);
    if (dc && color && mask) {
        HGDIOBJ oldBitmap = SelectObject(dc, color);
        RECT all = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(face);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        LOGBRUSH line = {BS_SOLID, ink, 0};
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_SQUARE | PS_JOIN_MITER, 2, &line, 0, nullptr);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        // The page behind is an open line that leaves out what the front page covers. For a 16 by
        // 16 icon it runs (9,4), (9,2), (2,2), (2,10), (5,10), and the front page is the rectangle
        // from (5,4) to (14,14).
        POINT back[] = {{width - 7, 4}, {width - 7, 2}, {2, 2}, {2, height - 6}, {5, height - 6}};
        Polyline(dc, back, 5);
        Rectangle(dc, 5, 4, width - 2, height - 2);
        // The old brush and pen go back in first: GDI does not delete a pen that is still selected
        // into a device context.
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
        DeleteObject(pen);
        // The face colour is transparent.
        HDC maskDc = CreateCompatibleDC(nullptr);
        HGDIOBJ oldMask = SelectObject(maskDc, mask);
        // Copying colour to a one-bit bitmap sets the pixels that match the source's background
        // colour to 1 and all others to 0. With the face as background, the mask marks exactly
        // what is to be transparent.
        SetBkColor(dc, face);
        BitBlt(maskDc, 0, 0, width, height, dc, 0, 0, SRCCOPY);
        // Back on the colour side the mask's ones count as the face colour and its zeros as black.
        // Face pixels become face AND NOT face, which is 0, and ink stays as it is. An icon needs
        // black where its mask is set, or the screen beneath would be inverted there.
        BitBlt(dc, 0, 0, width, height, maskDc, 0, 0, 0x00220326);   // colour AND NOT mask
        SelectObject(maskDc, oldMask);
        DeleteDC(maskDc);
        // Both bitmaps must be out of their device contexts before CreateIconIndirect uses them.
        // The icon gets its own copies, so the originals are still deleted below.
        SelectObject(dc, oldBitmap);
        ICONINFO info = {TRUE, 0, 0, mask, color};
        if (HICON icon = CreateIconIndirect(&info)) {
            const RECT& r = draw->rc;
            int x = r.left + (r.right - r.left - width) / 2;
            int y = r.top + (r.bottom - r.top - height) / 2 + 2;
            UINT flags = DST_ICON | (disabled && classic ? DSS_DISABLED : DSS_NORMAL);
            DrawStateW(draw->hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, x, y, width, height, flags);
            DestroyIcon(icon);
        }
    }
    if (mask) DeleteObject(mask);
    if (color) DeleteObject(color);
    if (dc) DeleteDC(dc);
}

// True when the button has been drawn in full, false to let it paint itself. A Copy button tries
// its glyph only in the Windows 8 look; in other looks, or when the glyph cannot be drawn, it gets
// the icon. Any other button without its glyph falls back on its own text.
bool OnButtonCustomDraw(HWND page, const NMCUSTOMDRAW* draw) {
    if (draw->dwDrawStage != CDDS_PREPAINT) return false;
    const ButtonGlyph* entry = GlyphOfButton(static_cast<int>(draw->hdr.idFrom));
    if (!entry) return false;
    wchar_t glyph = entry->glyph;
    // In a right-to-left layout the two arrows must point the other way, so each takes the other's
    // character.
    if (g_RtlLayout && (entry->id == 1111 || entry->id == 1112)) glyph = entry->id == 1111 ? 0x25C0 : 0x25B6;
    bool copy = entry->id == 1169 || entry->id == 1170;
    bool drawn = false;
    if (!copy || LookIsWindows8()) {
        // DrawGlyphText works on an owner-draw structure, so the custom-draw notification is
        // turned into one.
        DRAWITEMSTRUCT item = {};
        item.CtlType = ODT_BUTTON;
        item.CtlID = static_cast<UINT>(draw->hdr.idFrom);
        item.hwndItem = draw->hdr.hwndFrom;
        item.hDC = draw->hdc;
        item.rcItem = draw->rc;
        if (!IsWindowEnabled(draw->hdr.hwndFrom)) item.itemState |= ODS_DISABLED;
        drawn = DrawGlyphText(&item, glyph, entry->fallback);
    }
    if (!drawn && copy) {
        DrawCopyIcon(draw);
        drawn = true;
    }
    if (!drawn) return false;
    // A dialog procedure answers a notification through DWLP_MSGRESULT and returns TRUE. Skipping
    // the default keeps the button from painting its own look over the glyph.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, CDRF_SKIPDEFAULT);
    return true;
}

}  // namespace

// ---- The model.

bool AttachGroupedList(HWND list, int groupCount, const int* shownOrder) {
    if (!list || groupCount < 1 || groupCount > kMaxListGroups) return false;
    // Attaching again is harmless and changes nothing: the group count and order of the first call
    // stay in force.
    if (ModelOf(list)) return true;
    auto* model = static_cast<GroupedListModel*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(GroupedListModel)));
    if (!model) return false;
    model->groupCount = groupCount;
    if (!SetPropW(list, kModelProperty, model)) {
        HeapFree(GetProcessHeap(), 0, model);
        return false;
    }
    // A failure here takes back the steps before it, so the list is left without a property that
    // points to freed memory. From success on, the window owns the model, and WM_NCDESTROY frees
    // it.
    if (!SetWindowSubclass(list, GroupedListSubclassProc, kModelSubclassId, reinterpret_cast<DWORD_PTR>(model))) {
        RemovePropW(list, kModelProperty);
        HeapFree(GetProcessHeap(), 0, model);
        return false;
    }
    // Rows already in the list belong to no group yet.
    int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < rows; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        if (!ModelInsert(model, i, item.lParam, 0)) break;
    }
    SendMessageW(list, LVM_ENABLEGROUPVIEW, TRUE, 0);
    for (int i = 0; i < groupCount; ++i) {
        // The order must have groupCount entries and affects only the display: {2, 1} shows group
        // 2 on top, but it is still group 2 to every other function. Without an order the groups
        // follow their numbers, and a number out of range is passed over.
        int group = shownOrder ? shownOrder[i] : i + 1;
        if (ValidGroup(model, group)) ShowGroupInControl(list, group, L"", false);
    }
    return true;
}

bool IsGroupedList(HWND list) { return ModelOf(list) != nullptr; }

int GetListGroupCount(HWND list) {
    GroupedListModel* model = ModelOf(list);
    return model ? model->groupCount : 0;
}

// Keeps at most 127 characters of the header. ShowGroupInControl writes the collapsed bit too, so
// the model's flag goes along with the text.
bool SetListGroupHeader(HWND list, int group, const wchar_t* header) {
    GroupedListModel* model = ModelOf(list);
    if (!ValidGroup(model, group) || !header) return false;
    wcsncpy_s(model->headers[group], header, _TRUNCATE);
    ShowGroupInControl(list, group, model->headers[group], model->collapsed[group]);
    return true;
}

bool GetListGroupHeader(HWND list, int group, wchar_t* out, int count) {
    GroupedListModel* model = ModelOf(list);
    if (!ValidGroup(model, group) || !out || count <= 0) return false;
    wcsncpy_s(out, static_cast<size_t>(count), model->headers[group], _TRUNCATE);
    return true;
}

// Returns the row's index, or -1 for a list without a model, a bad group or a failed insert. The
// model is not changed here: the message passes through GroupedListSubclassProc, which notes the
// row, and a second entry made here would put the two out of step.
int InsertGroupedItem(HWND list, int index, const wchar_t* text, LPARAM param, int image, int group) {
    GroupedListModel* model = ModelOf(list);
    if (!ValidGroup(model, group)) return -1;
    if (index < 0 || index > model->count) index = model->count;
    LVITEMW item = {};
    // For kNoImage the image bit stays out of the mask, so the control ignores iImage.
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_GROUPID | (image != kNoImage ? LVIF_IMAGE : 0);
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text ? text : L"");
    item.lParam = param;
    item.iImage = image;
    item.iGroupId = group;
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

bool DeleteGroupedItem(HWND list, int index) {
    if (!ModelOf(list)) return false;
    return SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(index), 0) != 0;
}

void DeleteAllGroupedItems(HWND list) {
    if (ModelOf(list)) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
}

// The target index counts the rows as they are once the moved one is out: with A B C D, moving 0
// to 2 gives B C A D. Group 0 keeps the row in the group it has. Returns the new index or -1.
int MoveGroupedItem(HWND list, int from, int to, int group) {
    GroupedListModel* model = ModelOf(list);
    if (!model || from < 0 || from >= model->count) return -1;
    if (group == 0) group = model->rows[from].group;
    if (!ValidGroup(model, group)) return -1;
    RowCopy row;
    // Everything is read before the delete, since the row's data goes with it.
    if (!ReadRow(list, from, &row) || !DeleteGroupedItem(list, from)) return -1;
    int at = InsertGroupedItem(list, to, row.text, row.param, row.image, group);
    // The insert passes no state, so the check box, selection and focus are put back afterwards.
    if (at >= 0) SetRowState(list, at, row.state, LVIS_STATEIMAGEMASK | LVIS_SELECTED | LVIS_FOCUSED);
    return at;
}

int GetGroupedItemCount(HWND list) {
    GroupedListModel* model = ModelOf(list);
    return model ? model->count : 0;
}

int GetItemGroup(HWND list, int index) {
    GroupedListModel* model = ModelOf(list);
    return model && index >= 0 && index < model->count ? model->rows[index].group : 0;
}

// 0 also stands for an index without a row; a caller whose rows may have the param 0 must check
// the index first.
LPARAM GetGroupedItemParam(HWND list, int index) {
    GroupedListModel* model = ModelOf(list);
    return model && index >= 0 && index < model->count ? model->rows[index].param : 0;
}

// Searches from the top, so of several rows with the same param the first is found; -1 if there is
// none.
int FindGroupedItem(HWND list, LPARAM param) {
    GroupedListModel* model = ModelOf(list);
    if (!model) return -1;
    for (int i = 0; i < model->count; ++i)
        if (model->rows[i].param == param) return i;
    return -1;
}

int CountGroupItems(HWND list, int group) {
    GroupedListModel* model = ModelOf(list);
    int count = 0;
    if (model)
        for (int i = 0; i < model->count; ++i) count += model->rows[i].group == group;
    return count;
}

// Counts on the rows lying in the order of their group numbers. With three rows in group 1 and two
// in group 2, group 3 starts at 5. An empty group gets the index at which its first row belongs.
int GroupStartIndex(HWND list, int group) {
    int start = 0;
    for (int before = 1; before < group; ++before) start += CountGroupItems(list, before);
    return start;
}

int GetFocusedGroup(HWND list) {
    GroupedListModel* model = ModelOf(list);
    if (!model) return 0;
    // A focused group header (Windows' group view) comes before the rows.
    if (SendMessageW(list, LVM_ISGROUPVIEWENABLED, 0, 0)) {
        // The control answers with the position of the focused group, or a negative number if no
        // header has the focus. The position is then turned into the group number, as in
        // GroupHeaderAt.
        int index = static_cast<int>(SendMessageW(list, LVM_GETFOCUSEDGROUP, 0, 0));
        LVGROUP info = {};
        info.cbSize = sizeof(info);
        info.mask = LVGF_GROUPID;
        if (index >= 0 &&
            SendMessageW(list, LVM_GETGROUPINFOBYINDEX, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info)) &&
            ValidGroup(model, info.iGroupId))
            return info.iGroupId;
    }
    int row = FocusedRow(list);
    int group = row >= 0 && row < model->count ? model->rows[row].group : 0;
    return ValidGroup(model, group) ? group : 0;
}

// Reading also brings the model up to date from the control. Where the control shows no groups,
// the flag last set by SetListGroupCollapsed is the answer.
bool IsListGroupCollapsed(HWND list, int group) {
    GroupedListModel* model = ModelOf(list);
    if (!ValidGroup(model, group)) return false;
    // A person may have collapsed it with the mouse where the control has groups.
    if (ControlHasGroup(list, group))
        model->collapsed[group] =
            SendMessageW(list, LVM_GETGROUPSTATE, static_cast<WPARAM>(group), LVGS_COLLAPSED) != 0;
    return model->collapsed[group];
}

bool SetListGroupCollapsed(HWND list, int group, bool collapsed) {
    GroupedListModel* model = ModelOf(list);
    if (!ValidGroup(model, group)) return false;
    // Set in the model whether or not the control has the group, so the state is kept without
    // group support too. The message touches only the collapsed bit; header and collapsible style
    // stay.
    model->collapsed[group] = collapsed;
    LVGROUP info = {};
    info.cbSize = sizeof(info);
    info.mask = LVGF_STATE;
    info.stateMask = LVGS_COLLAPSED;
    info.state = collapsed ? LVGS_COLLAPSED : 0;
    SendMessageW(list, LVM_SETGROUPINFO, static_cast<WPARAM>(group), reinterpret_cast<LPARAM>(&info));
    return true;
}

// ---- Shared rules.

void KeepGroupOrder(HWND list, int group, int index) {
    // Takes each later row of the group out and puts it back at the same index, from the top down.
    // Each so becomes the newest row of its group, and they line up behind the row at index even
    // where the control shows new rows last. For a group at 4 to 7 and index 5, rows 6 and 7 are
    // renewed.
    if (group <= 0 || index < 0) return;
    for (int i = index + 1; i < GetGroupedItemCount(list) && GetItemGroup(list, i) == group; ++i) {
        RowCopy row;
        if (!ReadRow(list, i, &row) || !DeleteGroupedItem(list, i)) return;
        int at = InsertGroupedItem(list, i, row.text, row.param, row.image, group);
        if (at < 0) return;
        // A new row starts unchecked where the list has check boxes and without
        // a state image where it has none: a checked row is checked again, and
        // a row of a list without boxes gets none.
        UINT image = row.state & LVIS_STATEIMAGEMASK;
        if (image != INDEXTOSTATEIMAGEMASK(1)) SetRowState(list, at, image, LVIS_STATEIMAGEMASK);
    }
}

// The list stores colour values, not references to the system colours, so this has to run again
// whenever those change. The repaint at the end makes the new ones visible.
void ResetListColors(HWND list) {
    if (!list) return;
    SendMessageW(list, LVM_SETBKCOLOR, 0, GetSysColor(COLOR_WINDOW));
    SendMessageW(list, LVM_SETTEXTBKCOLOR, 0, GetSysColor(COLOR_WINDOW));
    LVGROUPMETRICS metrics = {};
    metrics.cbSize = sizeof(metrics);
    metrics.mask = LVGMF_TEXTCOLOR;
    metrics.crHeader = GetSysColor(COLOR_WINDOWTEXT);
    SendMessageW(list, LVM_SETGROUPMETRICS, 0, reinterpret_cast<LPARAM>(&metrics));
    InvalidateRect(list, nullptr, TRUE);
}

// Leaves room for a vertical scroll bar before one appears: a client width of 300 and a bar of 17
// give a column of 283. A wider column would make the list need a horizontal bar as well.
void NarrowListColumnForScrollBar(HWND list) {
    RECT client = {};
    GetClientRect(list, &client);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, client.right - client.left - GetSystemMetrics(SM_CXVSCROLL));
}

void FitListColumnToClient(HWND list) {
    // A list with label tips can show a cut text in full in a tip, so its column just fills the
    // width. Without them the column must be as wide as the longest text.
    if (SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_LABELTIP) {
        RECT client = {};
        GetClientRect(list, &client);
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, client.right - client.left);
    } else {
        SendMessageW(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    }
}

// Stands in for DefSubclassProc in a list's subclass procedure. With follow, the column is
// narrowed before a change of size and fitted after it; without, the message simply goes on.
LRESULT DefListProcKeepingColumn(HWND list, UINT message, WPARAM wParam, LPARAM lParam, bool follow) {
    // Narrowed only for a real change of size: a SetWindowPos that keeps the
    // size is followed by neither WM_SIZE nor (under Wine) WM_WINDOWPOSCHANGED
    // to fit it again.
    if (follow && message == WM_WINDOWPOSCHANGING && lParam) {
        const auto* place = reinterpret_cast<const WINDOWPOS*>(lParam);
        RECT now = {};
        GetWindowRect(list, &now);
        if (!(place->flags & SWP_NOSIZE) && (place->cx != now.right - now.left || place->cy != now.bottom - now.top))
            NarrowListColumnForScrollBar(list);
    }
    LRESULT result = DefSubclassProc(list, message, wParam, lParam);
    // Comes after the default handling, so that the client area has its new size when it is
    // measured.
    if (follow && (message == WM_SIZE || message == WM_WINDOWPOSCHANGED)) FitListColumnToClient(list);
    return result;
}

// Sees to it that an empty group shows one placeholder row and a group with real rows shows none.
// The marker is the param by which placeholders are told from real rows, so no real row may use
// it; in a list with images it is the image index as well.
void UpdateGroupPlaceholders(HWND list, LPARAM marker) {
    GroupedListModel* model = ModelOf(list);
    if (!model) return;
    int id = GetDlgCtrlID(list);
    int groups = id == 1115 ? 4 : id == 1116 ? 2 : 0;
    if (groups > model->groupCount) groups = model->groupCount;
    wchar_t none[64], placeholder[72];
    LoadText(336, none, 60);
    // Rows with images begin with a blank, and so does the placeholder.
    bool images = SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0) != 0;
    swprintf_s(placeholder, L"%ls(%ls)", images ? L" " : L"", none);
    bool changed = false;
    for (int group = 1; group <= groups; ++group) {
        // Worked out anew for each group, since a placeholder added to or removed from an earlier
        // one shifts the rest: once an empty group 1 gets its row at 0, group 2 starts at 1.
        int first = GroupStartIndex(list, group);
        int items = CountGroupItems(list, group);
        if (items == 0) {
            if (InsertGroupedItem(list, first, placeholder, marker, images ? static_cast<int>(marker) : kNoImage, group) >= 0) {
                items = 1;
                changed = true;
            }
        } else if (items >= 2) {
            // Goes backwards so that a delete does not shift rows still to be looked at. It stops
            // at one row, so the group never becomes empty: marker and one real row leave the real
            // row.
            for (int i = first + items - 1; i >= first && items >= 2; --i) {
                if (GetItemGroup(list, i) != group || GetGroupedItemParam(list, i) != marker) continue;
                if (DeleteGroupedItem(list, i)) {
                    --items;
                    changed = true;
                }
            }
        }
        if (id == 1116) {
            // A lone placeholder counts as no entries, so the header then shows (0).
            int real = items == 1 && GetGroupedItemParam(list, first) == marker ? 0 : items;
            wchar_t name[96], header[128];
            LoadText(group == 1 ? 425 : 426, name, 96);
            swprintf_s(header, L"%ls (%d)", name, real);
            SetListGroupHeader(list, group, header);
        }
    }
    // When no row came or went, the selection is left alone and no notifications go out.
    if (!changed) return;
    FitListColumnToClient(list);
    int mark = static_cast<int>(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0));
    if (mark >= 0) {
        // Other rows may now lie at the marked index. Clearing the selection and setting it again
        // is a real change of state, so the page is notified even if the row was already selected.
        SetRowState(list, mark, 0, LVIS_SELECTED);
        SetRowState(list, mark, LVIS_SELECTED, LVIS_SELECTED);
        SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(mark), FALSE);
    }
}

// Looks for the next text that begins with the search text after its leading blank, ignoring case.
// Returns its index, or -1 for no match or nothing to search.
int FindTypeAheadMatch(const wchar_t* const* texts, int count, int selected, const wchar_t* search) {
    if (!texts || count <= 0 || !search || !search[0]) return -1;
    int length = static_cast<int>(wcslen(search));
    if (selected < -1 || selected >= count) selected = -1;
    for (int step = 1; step <= count; ++step) {
        // Starts below the selected row and wraps round, so that row itself is tried last: with
        // five rows and row 3 selected the order is 4, 0, 1, 2, 3. With none selected, -1 makes it
        // start at 0.
        int i = (selected + step) % count;
        const wchar_t* text = texts[i];
        // Texts without the leading blank are passed over. So are those shorter than the search
        // text, because the comparison reads that many characters from both.
        if (!text || text[0] != L' ' || static_cast<int>(wcsnlen(text + 1, kTextLength)) < length) continue;
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text + 1, length, search, length) == CSTR_EQUAL)
            return i;
    }
    return -1;
}

bool SelectTypeAheadMatch(HWND list) {
    wchar_t search[kTextLength] = {};
    if (!SendMessageW(list, LVM_GETISEARCHSTRINGW, 0, reinterpret_cast<LPARAM>(search)) || !search[0]) return false;
    int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    if (count <= 0) return false;
    HANDLE heap = GetProcessHeap();
    // One block holds all texts: row i begins at i times 260 characters, and the second array
    // points to those places.
    auto* buffer = static_cast<wchar_t*>(HeapAlloc(heap, 0, sizeof(wchar_t) * kTextLength * count));
    auto* texts = static_cast<const wchar_t**>(HeapAlloc(heap, 0, sizeof(wchar_t*) * count));
    int match = -1;
    if (buffer && texts) {
        for (int i = 0; i < count; ++i) {
            wchar_t* text = buffer + static_cast<size_t>(i) * kTextLength;
            text[0] = 0;
            LVITEMW item = {};
            item.iSubItem = 0;
            item.pszText = text;
            item.cchTextMax = kTextLength;
            SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            texts[i] = text;
        }
        int selected = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        match = FindTypeAheadMatch(texts, count, selected, search);
    }
    if (texts) HeapFree(heap, 0, texts);
    if (buffer) HeapFree(heap, 0, buffer);
    if (match < 0) return false;
    // The selection is cleared on all rows first, so that only the match remains selected. The
    // selection mark moves along because FocusedRow and UpdateGroupPlaceholders go by it.
    SetRowState(list, -1, 0, LVIS_SELECTED);
    SetRowState(list, match, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, match);
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(match), FALSE);
    return true;
}

// To be called from the page's dialog procedure. True means the message is dealt with and result
// holds what to return; on false result is untouched and the page handles the message itself.
bool HandleGroupedListMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) return false;
        int id = static_cast<int>(header->idFrom);
        // Tested before the list ids, because these notifications come from the glyph buttons and
        // would be turned away there.
        if (header->code == NM_CUSTOMDRAW && GlyphOfButton(id)) {
            if (!OnButtonCustomDraw(page, reinterpret_cast<const NMCUSTOMDRAW*>(lParam))) return false;
            *result = TRUE;
            return true;
        }
        if (!IsGroupedListId(id) || GetParent(header->hwndFrom) != page) return false;
        if (header->code == LVN_KEYDOWN) {
            if (!OnGroupKey(header->hwndFrom, reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey)) return false;
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            *result = TRUE;
            return true;
        }
        if (header->code == LVN_GETEMPTYMARKUP) {
            auto* markup = reinterpret_cast<NMLVEMPTYMARKUP*>(lParam);
            wchar_t none[64];
            LoadText(336, none, 64);
            // Written into the notification's own buffer. The list shows the text only if the
            // message result is TRUE.
            swprintf_s(markup->szMarkup, L"(%ls)", none);
            markup->dwFlags = EMF_CENTERED;
            SetWindowLongPtrW(page, DWLP_MSGRESULT, TRUE);
            *result = TRUE;
            return true;
        }
        return false;
    }
    case WM_COMMAND: {
        int command = LOWORD(wParam);
        // A menu or accelerator sends lParam 0, a control its window handle, so a control whose id
        // falls in this range is not taken for a command. The range test needs the group commands
        // to be numbered in a row, from Expand to Collapse all.
        if (command < GROUP_COMMAND_EXPAND || command > GROUP_COMMAND_COLLAPSE_ALL || lParam) return false;
        if (HWND list = FocusedGroupedList(page)) RunGroupCommand(list, command);
        *result = TRUE;
        return true;
    }
    case WM_CONTEXTMENU: {
        HWND list = reinterpret_cast<HWND>(wParam);
        if (!list || GetParent(list) != page || !IsGroupedListId(GetDlgCtrlID(list))) return false;
        // The casts keep the sign: on a screen to the left of the main one x is negative, and
        // 0xFFFF must read as -1 and not 65535. The point (-1, -1) means the menu was asked for
        // with the keyboard.
        POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        if (at.x == -1 && at.y == -1) SendKeyboardRightClick(page, list);
        else ShowGroupMenu(page, list, at);
        *result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

bool PassDragWheelToList(HWND page, WPARAM wParam, LPARAM lParam) {
    // A list that cannot use the wheel hands it up to its parent, the page,
    // which would send it down again without end: a wheel coming back while
    // one is being handed over is left to the page, which scrolls itself as
    // it does outside a drag.
    static bool passing = false;
    // Steps in only while the page holds the mouse capture, as it does in a drag; the wheel then
    // goes to the page although the pointer is over a list.
    if (passing || GetCapture() != page) return false;
    POINT at = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    HWND list = WindowFromPoint(at);
    if (!list || GetParent(list) != page || !IsGroupedListId(GetDlgCtrlID(list))) return false;
    passing = true;
    // Has to be sent, not posted: the flag covers only the time until this call returns, and the
    // list hands back an unused wheel within it.
    SendMessageW(list, WM_MOUSEWHEEL, wParam, lParam);
    passing = false;
    return true;
}
