// Texts of the string table for windows and dialogs: every text a user sees
// comes from the table by id, so that a dialog shows one language throughout
// and a template carries no text of its own that could disagree with it.
#include "frame/look/ui.h"
#include <cwchar>

// Fills dialogs and the command menu with texts looked up by string id. LoadText is the base: an
// id of 0 or below, or a failed lookup, leaves an empty string, so callers can test the first
// character. Dialog texts gain their colon or ellipsis before they reach a control, while menu
// items find their string id by command id in one shared table.
wchar_t* LoadText(int id, wchar_t* out, int count) {
    if (!out || count <= 0) return out;
    if (id <= 0 || LoadUiString(static_cast<UINT>(id), out, count) <= 0) out[0] = 0;
    return out;
}

void WithoutMnemonic(wchar_t* text, size_t count) {
    wchar_t stripped[MAX_PATH];
    StripMnemonic(text, stripped);
    wcsncpy_s(text, count, stripped, _TRUNCATE);
}

wchar_t* ComposeControlText(int stringId, unsigned form, wchar_t out[MAX_PATH]) {
    // The 8 held back leave room for the colon: at most 251 characters plus 7 make 258, which with
    // the terminator still fits MAX_PATH.
    LoadText(stringId, out, MAX_PATH - 8);
    if (form & kTextNoMnemonic) WithoutMnemonic(out, MAX_PATH - 8);
    if (form & kTextColon) {
        wchar_t colon[8];
        wcscat_s(out, MAX_PATH, LoadText(314, colon, 8));
    }
    if (form & kTextEllipsis) AppendEllipsis(out);
    return out;
}

// Returns how many texts were set; a missing control is skipped and not counted.
int SetControlTexts(HWND dialog, const ControlText* texts, int count) {
    int set = 0;
    for (int i = 0; i < count; ++i) {
        wchar_t text[MAX_PATH];
        ComposeControlText(texts[i].string, texts[i].form, text);
        // Id 0 is the dialog's own caption.
        HWND target = texts[i].control ? GetDlgItem(dialog, texts[i].control) : dialog;
        if (!target || !SetWindowTextW(target, text)) continue;
        if (texts[i].form & kTextFitted) FitControlToText(dialog, target, text);
        ++set;
    }
    return set;
}

namespace {

// The command menu's items: {command id, string id}.
const struct {
    UINT command;
    int string;
} kMenuTexts[] = {
    {40001, 2001},
    {40002, 2002},
    {40027, 2004},
    {40028, 2005},
    {40032, 2006},
    {40029, 2007},
    {40030, 2008},
    {40031, 2009},
    {40003, 2010},
    {40004, 2011},
    {40005, 2012},
    {40006, 2013},
    {40007, 2014},
    {40008, 2015},
    {40009, 2016},
    {40010, 2017},
    {40011, 2018},
    {40012, 2019},
    {40013, 2020},
    {40014, 2021},
    {40018, 2022},
    {40017, 2023},
    {40019, 2024},
    {40020, 2025},
    {40015, 2026},
    {40016, 2027},
    {40021, 2028},
    {40022, 2029},
    {40023, 2030},
    {40024, 2031},
    {40025, 2032},
    {40026, 2033},
};
constexpr int kCalibrationSubmenuText = 2003;

// Goes into submenus by recursion. Every submenu, at whatever depth, gets the same caption, so a
// second one would need its own way to choose a string.
void SetMenuTexts(HMENU menu) {
    for (int i = GetMenuItemCount(menu) - 1; i >= 0; --i) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof(info);
        info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
        int string = 0;
        if (info.hSubMenu) {
            SetMenuTexts(info.hSubMenu);
            string = kCalibrationSubmenuText;
        } else {
            for (const auto& entry : kMenuTexts)
                if (entry.command == info.wID) string = entry.string;
        }
        wchar_t text[MAX_PATH];
        // An item with no table entry or an empty text keeps the label from its template.
        if (!string || !LoadText(string, text, MAX_PATH)[0]) continue;
        MENUITEMINFOW named = {};
        named.cbSize = sizeof(named);
        named.fMask = MIIM_STRING;
        named.dwTypeData = text;
        SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &named);
    }
}

}  // namespace

// Command 40027 gives 2004; an unlisted command gives 0, which LoadText turns into an empty
// string.
int MenuItemStringId(UINT command) {
    for (const auto& entry : kMenuTexts)
        if (entry.command == command) return entry.string;
    return 0;
}

// Only the first popup is given texts, but the outer menu is returned, null if loading failed.
HMENU LoadProgramMenu() {
    HMENU loaded = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(153));
    if (HMENU commands = loaded ? GetSubMenu(loaded, 0) : nullptr) SetMenuTexts(commands);
    return loaded;
}
