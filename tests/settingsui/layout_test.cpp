// Every text of every language the program is built with fits its control:
// the settings sheet's pages, the dialogs they open and the boxes those show
// are opened in the test process, and each visible static text, button, check
// box, radio button and group caption is measured in its own font against
// its control. Wine gives a process the UI language of its Linux locale and a
// program it starts its parent's, so CTest runs this test once per language
// under that language's locale (tests.cmake); TQ_LAYOUT_LANGUAGE names the
// table the run must read, TQ_LAYOUT_LANGUAGES the tables of all the runs.
// Where a language has a rule of its own for a control (a label narrowed, a
// column titled with another word), its run also checks the control shows
// the rule with the texts of the language's table. The labels of one dialog
// or page draw in one font, and no window of another language than English
// shows the English text its template carries. The main bar's captions are
// drawn as the bar draws them, in each layout, and must land whole inside
// their buttons.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "trackers/trackers.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <shlobj.h>
#include <cstdio>
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// UTF-8, so that the list of misfits names every language's texts as written.
std::string Narrow(const std::wstring& text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// ---- Measuring.

struct Misfit {
    std::string where;   // dialog or page, then the control id
    std::string text;
};

std::string WindowName(HWND window) {
    wchar_t text[MAX_PATH] = L"", kind[64] = L"";
    GetWindowTextW(window, text, MAX_PATH);
    GetClassNameW(window, kind, 64);
    return Narrow(kind) + " \"" + Narrow(text) + "\"";
}

// The text's extent in the control's font: single line, or wrapped within width.
SIZE MeasureText(HWND control, const wchar_t* text, int width, UINT flags) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    RECT r = {0, 0, width > 0 ? width : 1, 0};
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_EXPANDTABS | flags);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return {r.right - r.left, r.bottom - r.top};
}

// A button whose parent paints it in place of the system (a glyph that
// stands for its text, which names it for tips and screen readers): the
// parent's answer to the first custom-draw notification, on a DC of our own.
bool DrawnByTheProgram(HWND button) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 64);
    HGDIOBJ old = SelectObject(dc, bitmap);
    NMCUSTOMDRAW draw = {};
    draw.hdr.hwndFrom = button;
    draw.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(button));
    draw.hdr.code = NM_CUSTOMDRAW;
    draw.dwDrawStage = CDDS_PREPAINT;
    draw.hdc = dc;
    GetClientRect(button, &draw.rc);
    LRESULT answer = SendMessageW(GetParent(button), WM_NOTIFY, draw.hdr.idFrom, reinterpret_cast<LPARAM>(&draw));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return (answer & CDRF_SKIPDEFAULT) != 0;
}

// Whether the control's text fits it; false with the reason for one that
// does not. Controls drawn by the program itself and empty ones are skipped.
bool TextFits(HWND control, std::string* reason) {
    wchar_t kind[32] = L"", text[1024] = L"";
    GetClassNameW(control, kind, 32);
    GetWindowTextW(control, text, 1024);
    if (!text[0]) return true;
    RECT client;
    GetClientRect(control, &client);
    const int width = client.right, height = client.bottom;
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    int room = width;
    bool wraps = false;
    UINT prefix = 0;
    if (_wcsicmp(kind, L"Static") == 0) {
        LONG type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE)
            return true;
        // An ellipsis static shows a path or a name shortened on purpose.
        if (style & SS_ELLIPSISMASK) return true;
        wraps = type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE;
        if (style & SS_NOPREFIX) prefix = DT_NOPREFIX;
    } else if (_wcsicmp(kind, L"Button") == 0) {
        LONG type = style & BS_TYPEMASK;
        if (type == BS_OWNERDRAW || (style & (BS_ICON | BS_BITMAP)) || type == BS_COMMANDLINK ||
            type == BS_DEFCOMMANDLINK || DrawnByTheProgram(control))
            return true;
        wraps = (style & BS_MULTILINE) != 0;
        bool check = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
                     type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        if (check && !(style & BS_PUSHLIKE)) {
            // The text starts after the box (12 pixels at 96 DPI, and one)
            // and half a digit's width, as the button draws it.
            SIZE digit = MeasureText(control, L"0", 0, DT_SINGLELINE);
            room = width - (12 * GetDpiForWindow(control) / 96 + 1) - digit.cx / 2;
        } else if (type == BS_GROUPBOX) {
            // The caption starts a few pixels in and leaves the frame's corner.
            room = width - 12;
            wraps = false;
        } else {
            // A push button's edges, and a split button's drop-down part.
            room = width - 6 - ((type == BS_SPLITBUTTON || type == BS_DEFSPLITBUTTON) ? 16 : 0);
        }
    } else {
        return true;
    }
    SIZE one = MeasureText(control, text, room, DT_SINGLELINE | prefix);
    char line[160];
    if (!wraps) {
        if (one.cx <= room && one.cy <= height) return true;
        snprintf(line, sizeof(line), "needs %ldx%ld, has %dx%d", one.cx, one.cy, room, height);
    } else {
        SIZE wrapped = MeasureText(control, text, room, DT_WORDBREAK | prefix);
        if (wrapped.cx <= room && wrapped.cy <= height) return true;
        snprintf(line, sizeof(line), "wrapped needs %ldx%ld, has %dx%d", wrapped.cx, wrapped.cy, room, height);
    }
    *reason = line;
    return false;
}

// ---- English left from the templates.

// The texts the program's templates carry (every dialog's caption and control
// titles, the command menu's items), which the program replaces with texts of
// the language's table, and the texts of that table. Under another language
// than English, a window that shows a template's text that its language's
// table does not hold shows what the template says in English, unless it is
// made only of the names every language keeps (TQ_KEPT_NAMES, from the
// translations check), signs and numbers. The lists are empty in the English
// run.
struct EnglishCheck {
    std::vector<std::wstring> templateTexts;
    std::vector<std::wstring> ownTexts;
    std::vector<std::wstring> keptNames;
    std::vector<Misfit> left;
};
EnglishCheck g_English;

bool Among(const std::vector<std::wstring>& texts, const wchar_t* text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

void NoteEnglish(const std::string& where, const wchar_t* text) {
    if (!Among(g_English.templateTexts, text) || Among(g_English.ownTexts, text)) return;
    std::wstring rest = text;
    for (const std::wstring& name : g_English.keptNames)
        for (size_t at = rest.find(name); at != std::wstring::npos; at = rest.find(name, at))
            rest.replace(at, name.size(), L" ");
    for (wchar_t c : rest)
        if (IsCharAlphaW(c)) {
            g_English.left.push_back({where, Narrow(text)});
            return;
        }
}

// A string of a template: none, an ordinal, or text up to its zero.
const WORD* TemplateString(const WORD* p, std::wstring* text) {
    if (*p == 0xFFFF) return p + 2;
    const wchar_t* start = reinterpret_cast<const wchar_t*>(p);
    if (text) *text = start;
    return p + wcslen(start) + 1;
}

// The caption and control titles of a dialog template, plain or extended.
void AddDialogTexts(const WORD* p, std::vector<std::wstring>* texts) {
    const bool extended = p[0] == 1 && p[1] == 0xFFFF;
    const DWORD style = extended ? *reinterpret_cast<const DWORD*>(p + 6) : *reinterpret_cast<const DWORD*>(p);
    const WORD count = extended ? p[8] : p[4];
    p += extended ? 13 : 9;
    p = TemplateString(p, nullptr);   // menu
    p = TemplateString(p, nullptr);   // class
    std::wstring text;
    p = TemplateString(p, &text);
    texts->push_back(text);
    if (style & (DS_SETFONT | DS_SHELLFONT)) p = TemplateString(p + (extended ? 3 : 1), nullptr);
    for (WORD i = 0; i < count; ++i) {
        p = reinterpret_cast<const WORD*>((reinterpret_cast<ULONG_PTR>(p) + 3) & ~ULONG_PTR(3));
        p += extended ? 12 : 9;       // help id, styles, place and size, id
        p = TemplateString(p, nullptr);
        text.clear();
        p = TemplateString(p, &text);
        texts->push_back(text);
        p += 1 + (*p + 1) / 2;        // the creation data and its size word
    }
}

BOOL CALLBACK AddTemplateTexts(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR parameter) {
    HRSRC found = FindResourceW(module, name, type);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    if (const void* data = loaded ? LockResource(loaded) : nullptr)
        AddDialogTexts(static_cast<const WORD*>(data), reinterpret_cast<std::vector<std::wstring>*>(parameter));
    return TRUE;
}

void AddMenuTexts(HMENU menu, std::vector<std::wstring>* texts) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[MAX_PATH] = L"";
        if (GetMenuStringW(menu, static_cast<UINT>(i), text, MAX_PATH, MF_BYPOSITION) > 0) texts->push_back(text);
        if (HMENU sub = GetSubMenu(menu, i)) AddMenuTexts(sub, texts);
    }
}

// Every text of the table in `language` itself, without the English the
// program falls back to for a string the table lacks.
BOOL CALLBACK AddTableBlock(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR parameter) {
    auto* check = reinterpret_cast<std::pair<LANGID, std::vector<std::wstring>*>*>(parameter);
    HRSRC found = FindResourceExW(module, type, name, check->first);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const WORD* p = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    if (!p) return TRUE;
    const WORD* end = p + SizeofResource(module, found) / sizeof(WORD);
    for (int i = 0; i < 16 && p < end; ++i, p += 1 + *p)
        if (*p && p + 1 + *p <= end) check->second->emplace_back(reinterpret_cast<const wchar_t*>(p + 1), *p);
    return TRUE;
}

void PrepareEnglishCheck(LANGID language) {
    g_English = {};
    if (language == 0x0409) return;
    HMODULE module = GetModuleHandleW(nullptr);
    EnumResourceNamesW(module, reinterpret_cast<LPCWSTR>(RT_DIALOG), AddTemplateTexts,
                       reinterpret_cast<LONG_PTR>(&g_English.templateTexts));
    if (HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(153))) {
        AddMenuTexts(menu, &g_English.templateTexts);
        DestroyMenu(menu);
    }
    std::vector<std::wstring> own;
    std::pair<LANGID, std::vector<std::wstring>*> table = {language, &own};
    EnumResourceNamesW(module, reinterpret_cast<LPCWSTR>(RT_STRING), AddTableBlock, reinterpret_cast<LONG_PTR>(&table));
    // The forms the program makes of a text for a control: without its
    // mnemonic, followed by the language's colon (ComposeControlText).
    wchar_t colon[8] = L"";
    LoadUiString(314, colon, 8);
    for (const std::wstring& text : own) {
        wchar_t plain[MAX_PATH];
        StripMnemonic(text.substr(0, MAX_PATH - 1).c_str(), plain);
        for (const std::wstring& form : {text, std::wstring(plain)}) {
            g_English.ownTexts.push_back(form);
            g_English.ownTexts.push_back(form + colon);
        }
    }
    wchar_t names[1024] = L"";
    DWORD length = GetEnvironmentVariableW(L"TQ_KEPT_NAMES", names, 1024);
    if (length == 0 || length >= 1024) return;
    for (wchar_t *context = nullptr, *name = wcstok_s(names, L",", &context); name; name = wcstok_s(nullptr, L",", &context))
        g_English.keptNames.push_back(name);
}

struct Walk {
    std::string where;
    std::vector<Misfit>* misfits;
    int measured;
    // The font of the first label met under each parent: the labels of one
    // dialog or page draw in one font, or a label stands out smaller or
    // larger than those beside it.
    std::vector<std::pair<HWND, HFONT>> labelFonts;
};

// A static text that may carry a mnemonic: one without is a value shown
// (a device's name, a strength), in the font of the control it stands for.
bool IsLabel(HWND control) {
    wchar_t kind[32] = L"";
    GetClassNameW(control, kind, 32);
    const LONG style = GetWindowLongW(control, GWL_STYLE), type = style & SS_TYPEMASK;
    return _wcsicmp(kind, L"Static") == 0 && GetWindowTextLengthW(control) > 0 && !(style & SS_NOPREFIX) &&
           (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE);
}

BOOL CALLBACK MeasureChild(HWND child, LPARAM parameter) {
    Walk* walk = reinterpret_cast<Walk*>(parameter);
    if (!IsWindowVisible(child)) return TRUE;
    // Tool tips and other windows of their own are not part of the layout.
    if (!(GetWindowLongW(child, GWL_STYLE) & WS_CHILD)) return TRUE;
    ++walk->measured;
    const std::string where = walk->where + " control " + std::to_string(GetDlgCtrlID(child));
    wchar_t text[1024] = L"";
    GetWindowTextW(child, text, 1024);
    NoteEnglish(where, text);
    std::string reason;
    if (!TextFits(child, &reason)) walk->misfits->push_back({where + ": " + reason, Narrow(text)});
    if (IsLabel(child)) {
        const HWND parent = GetParent(child);
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
        auto first = std::find_if(walk->labelFonts.begin(), walk->labelFonts.end(),
                                  [&](const std::pair<HWND, HFONT>& seen) { return seen.first == parent; });
        if (first == walk->labelFonts.end()) walk->labelFonts.push_back({parent, font});
        else if (first->second != font)
            walk->misfits->push_back({where + ": a label in another font than the labels beside it", Narrow(text)});
    }
    wchar_t kind[32] = L"";
    GetClassNameW(child, kind, 32);
    if (_wcsicmp(kind, WC_TABCONTROLW) == 0)
        for (int i = 0; i < TabCtrl_GetItemCount(child); ++i) {
            wchar_t title[MAX_PATH] = L"";
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            item.pszText = title;
            item.cchTextMax = MAX_PATH;
            if (TabCtrl_GetItem(child, i, &item)) NoteEnglish(where + " tab " + std::to_string(i), title);
        }
    return TRUE;
}

int MeasureWindow(HWND window, const std::string& where, std::vector<Misfit>* misfits) {
    wchar_t caption[MAX_PATH] = L"";
    GetWindowTextW(window, caption, MAX_PATH);
    NoteEnglish(where + " caption", caption);
    Walk walk = {where, misfits, 0, {}};
    EnumChildWindows(window, MeasureChild, reinterpret_cast<LPARAM>(&walk));
    return walk.measured;
}

// A property sheet's pages are measured one by one as its tabs select them.
int MeasureSheet(HWND sheet, const std::string& where, std::vector<Misfit>* misfits) {
    HWND tab = PropSheet_GetTabControl(sheet);
    int pages = tab ? TabCtrl_GetItemCount(tab) : 0;
    int measured = 0;
    for (int i = 0; i < pages; ++i) {
        PropSheet_SetCurSel(sheet, nullptr, i);
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        measured += MeasureWindow(sheet, where + " page " + std::to_string(i) + " " + WindowName(page), misfits);
    }
    return measured;
}

// ---- Dialogs opened by the program's own code, one inside the other.

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!g_SettingsSheet || !PropSheet_IsDialogMessage(g_SettingsSheet, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

// An item chosen in a combo box of a dialog, by the data its dialog gives it.
struct Choice {
    int combo;
    LPARAM data;
};

// What a modal dialog does once it is open: the buttons (of its current page)
// to press in turn, each opening a dialog of its own; the last dialog takes
// its choices before it is measured.
struct Opened {
    std::vector<std::vector<int>> presses;   // by depth: the buttons pressed in the dialog opened at that depth
    const std::vector<Choice>* choices = nullptr;
    std::string showing;                      // what the choices make the last dialog show
    std::vector<Misfit>* misfits;
    std::vector<std::string> seen;            // the dialogs measured, in order
    std::vector<HWND> stack;                  // open modal dialogs, innermost last
    int measured = 0;
};
Opened* g_Opened = nullptr;
HHOOK g_InitHook = nullptr;

void Press(HWND dialog, int id) {
    HWND owner = dialog;
    if (HWND page = PropSheet_GetCurrentPageHwnd(dialog)) owner = page;
    HWND button = GetDlgItem(owner, id);
    if (!button) {
        g_Opened->misfits->push_back({WindowName(dialog) + ": no button " + std::to_string(id) + " to press", ""});
        return;
    }
    SendMessageW(owner, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// As a user's choice: the item selected, then the notification the dialog acts on.
void Choose(HWND dialog, const Choice& choice) {
    HWND combo = GetDlgItem(dialog, choice.combo);
    int count = combo ? static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0)) : 0;
    for (int i = 0; i < count; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == choice.data) {
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(choice.combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
            return;
        }
    g_Opened->misfits->push_back({WindowName(dialog) + ": combo " + std::to_string(choice.combo) + " has no item " +
                                      std::to_string(choice.data) + " to choose for " + g_Opened->showing,
                                  ""});
}

void CloseDialog(HWND dialog) {
    if (!IsWindow(dialog)) return;
    if (PropSheet_GetTabControl(dialog)) {
        PropSheet_PressButton(dialog, PSBTN_CANCEL);
        return;
    }
    SendMessageW(dialog, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    if (IsWindow(dialog) && IsWindowEnabled(dialog)) EndDialog(dialog, IDCANCEL);
}

// Runs inside the new dialog's modal loop: measures it, presses its buttons,
// then closes it.
void CALLBACK OnDialogOpened(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    Opened& opened = *g_Opened;
    if (opened.stack.empty()) return;
    HWND dialog = opened.stack.back();
    const size_t depth = opened.stack.size() - 1;
    std::string where = WindowName(dialog);
    if (opened.choices && depth == opened.presses.size()) {
        for (const Choice& choice : *opened.choices) Choose(dialog, choice);
        where += " showing " + opened.showing;
    }
    opened.seen.push_back(where);
    opened.measured += PropSheet_GetTabControl(dialog) && PropSheet_GetCurrentPageHwnd(dialog)
                           ? MeasureSheet(dialog, where, opened.misfits)
                           : MeasureWindow(dialog, where, opened.misfits);
    if (depth < opened.presses.size())
        for (int id : opened.presses[depth]) Press(dialog, id);
    CloseDialog(dialog);
}

LRESULT CALLBACK InitDialogHook(int code, WPARAM wParam, LPARAM lParam) {
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && g_Opened && call->message == WM_INITDIALOG &&
        !(GetWindowLongW(call->hwnd, GWL_STYLE) & WS_CHILD)) {
        g_Opened->stack.push_back(call->hwnd);
        SetTimer(nullptr, 0, 10, OnDialogOpened);
    } else if (code == HC_ACTION && g_Opened && call->message == WM_DESTROY && !g_Opened->stack.empty() &&
               g_Opened->stack.back() == call->hwnd) {
        g_Opened->stack.pop_back();
    }
    return CallNextHookEx(g_InitHook, code, wParam, lParam);
}

// ---- The language of this process's run.

// The languages of the program's string table (the block of its first string).
BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR parameter) {
    reinterpret_cast<std::vector<LANGID>*>(parameter)->push_back(language);
    return TRUE;
}

std::vector<LANGID> BuiltLanguages() {
    std::vector<LANGID> languages;
    EnumResourceLanguagesW(GetModuleHandleW(nullptr), reinterpret_cast<LPCWSTR>(RT_STRING),
                           MAKEINTRESOURCEW(201 / 16 + 1), AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
    return languages;
}

// A list of hexadecimal language ids from the environment ("0409,0407").
std::vector<LANGID> LanguagesOf(const wchar_t* variable) {
    // Room for every language the program may carry: 56 of "xxxx,".
    wchar_t value[512] = L"";
    std::vector<LANGID> languages;
    DWORD length = GetEnvironmentVariableW(variable, value, 512);
    if (length == 0 || length >= 512) return languages;
    for (wchar_t* p = value; *p;) {
        wchar_t* end = p;
        languages.push_back(static_cast<LANGID>(wcstoul(p, &end, 16)));
        if (end == p) break;
        p = *end ? end + 1 : end;
    }
    return languages;
}

// Pages of the settings sheet, and the buttons on them that open dialogs:
// {page, {button on the page, then buttons in each dialog opened}}.
struct Path {
    int page;
    std::vector<std::vector<int>> presses;
};

const Path kPaths[] = {
    {SETTINGS_PAGE_INPUT, {{1125}}},          // dwell-click "Advanced"
    {SETTINGS_PAGE_INPUT, {{1113}}},          // eye-close "Advanced" sheet
    {SETTINGS_PAGE_INPUT, {{1112}}},          // head-tracking "Advanced"
    {SETTINGS_PAGE_WINDOW, {{1112}}},         // button colours
    {SETTINGS_PAGE_SHORTCUTS, {{1125}}},      // a new custom shortcut
    {SETTINGS_PAGE_PROFILE, {{1126}}},        // the profile's shortcut key
};

// The voice-command editor (voice commands, then Add) shows the rows of the
// action chosen in its Action list (1154), and the key and controller rows a
// release row more for a held input (1191, 1192); a controller axis shows its
// strength. It is opened once for each set of rows, with the item data the
// editor gives its choices: a program command 251, keys 253, vJoy 252, holding
// the keys 431, the axes or buttons 534, the X axis 1. The controller rows
// are offered with the vJoy stand-in where the program looks for vJoy.
const Path kVoiceEditor = {SETTINGS_PAGE_INPUT, {{1114}, {1125}}};

struct EditorShowing {
    const char* name;
    std::vector<Choice> choices;
};

const EditorShowing kEditorShowings[] = {
    {"a click", {}},
    {"a program command", {{1154, 251}}},
    {"keys", {{1154, 253}}},
    {"keys held", {{1154, 253}, {1191, 431}}},
    {"a controller", {{1154, 252}}},
    {"a controller axis held", {{1154, 252}, {1166, 1}, {1192, 534}}},
};

// Dialogs the pages open from a list's choice rather than a button, and a
// box, opened here as the program opens them.
struct Opening {
    const char* name;
    void (*open)(HWND owner);
};

const Opening kOpenings[] = {
    {"command hot key", [](HWND owner) { OpenCommandShortcutDialog(owner, 0); }},
    {"controller keys", [](HWND owner) { OpenControllerKeyDialog(owner, 0); }},
    {"eye-close controller output", [](HWND owner) { OpenEyeCloseVirtualPadDialog(owner, 0); }},
    {"mouse button mapping", [](HWND owner) { OpenMouseButtonMappingDialog(owner, 0); }},
    // The program's restyled box with its longest text.
    {"box", [](HWND owner) {
         wchar_t text[1024], caption[64];
         ShowThemedMessageBox(owner, LoadText(688, text, 1024), LoadText(201, caption, 64), MB_YESNO | MB_ICONQUESTION,
                              GetThreadUILanguage());
     }},
};

// The labels a language's rule narrows (GetPageLanguageAdjustments,
// GetStartupPageNarrowing): under that language the label is narrower than
// its template by the rule and still holds its text from the language's
// table, as the page writes it.
struct NarrowedLabel {
    LANGID language;
    int page;
    int control;
    int text;            // string id, written without its mnemonic where the page drops it, then the colon (314)
    bool withoutMnemonic;
    int templateWidth;   // dialog units (settings.rc)
    int by;              // narrower by, in dialog units or in pixels
    bool dialogUnits;
};

const NarrowedLabel kNarrowedLabels[] = {
    {0x042A, SETTINGS_PAGE_STARTUP, 1124, 476, false, 222, 10, true},   // Vietnamese: the mode label
    {0x0421, SETTINGS_PAGE_PAUSE, 1132, 310, true, 70, 10, false},      // Indonesian: the shortcut key label
};

// The Keyboard page's key column, which German and Indonesian title with
// their word for the keyboard (210): their word for a key (332) is also the
// one for a button, which the next column ("Axis/Button") names.
struct ColumnTitle {
    LANGID language;
    int text;   // string id, written without its mnemonic
};

const ColumnTitle kKeyColumnTitles[] = {
    {0x0421, 210},   // Indonesian: "Keyboard", where "Tombol" would also read as the controller's button
};


// ---- The main bar's captions.

// The bar draws each caption with DrawFittedText, which shrinks the font
// until the text fits and draws it at the size it ends with; the measuring
// and the drawing go through its seam, so that each caption is seen as the
// bar draws it in its button's real rectangle and font.
struct DrawnCaption {
    bool drawn;
    bool fits;         // the last try measured fits the room it was given
    int fontHeight;    // of the font the text is drawn in
    RECT lines;        // where the drawn lines land on the button
    SIZE button;
};
DrawnCaption g_Drawn;

int FontHeightIn(HDC dc) {
    LOGFONTW font = {};
    GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof(font), &font);
    return font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
}

int WINAPI MeasureCaption(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    const LONG width = rect->right - rect->left, height = rect->bottom - rect->top;
    const int result = DrawTextW(dc, text, count, rect, format);
    g_Drawn.fits = rect->right - rect->left <= width && rect->bottom - rect->top <= height;
    return result;
}

int WINAPI DrawCaption(HDC dc, LPCWSTR text, int count, LPRECT rect, UINT format) {
    // The lines' own extent, centred across the rectangle as DT_CENTER puts them.
    RECT extent = {0, 0, rect->right - rect->left, rect->bottom - rect->top};
    DrawTextW(dc, text, count, &extent, (format & ~DT_CENTER) | DT_CALCRECT);
    const LONG left = rect->left + (rect->right - rect->left - extent.right) / 2;
    g_Drawn.lines = {left, rect->top, left + extent.right, rect->top + extent.bottom};
    g_Drawn.fontHeight = FontHeightIn(dc);
    BITMAP canvas = {};
    GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof(canvas), &canvas);
    g_Drawn.button = {canvas.bmWidth, canvas.bmHeight};
    g_Drawn.drawn = true;
    return DrawTextW(dc, text, count, rect, format);
}

// One caption as the bar showed it, for the figures of the run.
struct BarCaption {
    std::string button;
    std::string text;
    int fontHeight;
};

struct BarRun {
    std::vector<Misfit> misfits;
    std::vector<BarCaption> captions;
    std::vector<std::string> seen;   // button and text, each counted once
};

// Draws the bar's button in slot as the bar paints it and notes where and
// how large its caption lands.
void DrawBarButton(int slotIndex, const std::string& name, BarRun* run) {
    HWND button = g_MainButtonSlots[slotIndex].button;
    ASSERT_NE(button, nullptr) << name;
    wchar_t caption[MAX_PATH] = L"";
    GetWindowTextW(button, caption, MAX_PATH);
    const std::string text = Narrow(caption);
    const std::string key = name + "\n" + text;
    if (std::find(run->seen.begin(), run->seen.end(), key) != run->seen.end()) return;
    run->seen.push_back(key);
    RECT client = {};
    GetClientRect(button, &client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(GetDlgCtrlID(button));
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = button;
    item.hDC = dc;
    item.rcItem = client;
    g_Drawn = {};
    const FittedTextCalls saved = g_FittedTextCalls;
    g_FittedTextCalls = {saved.uiLanguage, MeasureCaption, DrawCaption};
    const bool painted = DrawMainButton(GetParent(button), GetDlgCtrlID(button), &item);
    g_FittedTextCalls = saved;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(painted) << name;
    if (!caption[0]) return;
    char size[32];
    snprintf(size, sizeof(size), " (%ldx%ld)", client.right, client.bottom);
    if (!g_Drawn.drawn) {
        run->misfits.push_back({name + size + ": not drawn", text});
        return;
    }
    run->captions.push_back({name, text, g_Drawn.fontHeight});
    const RECT& lines = g_Drawn.lines;
    char reason[160] = "";
    if (!g_Drawn.fits)
        snprintf(reason, sizeof(reason), ": does not fit even at %d px", g_Drawn.fontHeight);
    else if (lines.left < 0 || lines.top < 0 || lines.right > g_Drawn.button.cx || lines.bottom > g_Drawn.button.cy)
        snprintf(reason, sizeof(reason), ": drawn at (%ld,%ld)-(%ld,%ld), outside the button", lines.left, lines.top,
                 lines.right, lines.bottom);
    if (reason[0]) run->misfits.push_back({name + size + reason, text});
}

// The fixed buttons of the bar, each as the program places it, and every
// caption it can show: the click types (with the mouse's buttons swapped
// too) on the first click button and on the others (which are half-height
// in a vertical bar), Stretch and Shrink, Magnifier and Keyboard.
void DrawFixedButtons(HWND bar, const std::string& layout, BarRun* run) {
    const int32_t savedCount = g_ClickListCounts[1], savedSub = g_SubType, savedMagnifier = g_MagnifierState,
                  savedKeyboard = g_KeyboardType;
    const int32_t savedCurrent[2] = {g_ClickListCurrent[0], g_ClickListCurrent[1]};
    g_ClickListCounts[1] = 1;
    g_SubType = 10;
    g_MagnifierState = 12;
    g_KeyboardType = 0;
    for (int list = 0; list <= 1; ++list) CreateClickButton(bar, true, list);
    PlaceFixedMainButton(bar, SLOT_SUBACTION, IDC_SUBACTION_BUTTON, SubactionLabelId(g_SubType), 217, true, true);
    CreateMagnifierButton(bar, true);
    CreateKeyboardButton(bar, true);
    // Wine has no "Segoe UI Symbol", in which the keyboard's glyph is drawn
    // beside its caption: DejaVu Sans, which has the glyph, stands in.
    LOGFONTW glyph = {};
    GetObjectW(g_KeyboardGlyphFont, sizeof(glyph), &glyph);
    wcscpy_s(glyph.lfFaceName, L"DejaVu Sans");
    HFONT windowsGlyph = g_KeyboardGlyphFont;
    g_KeyboardGlyphFont = CreateFontIndirectW(&glyph);
    const bool savedSwap = g_SwapButtons;
    for (bool swap : {false, true}) {
        g_SwapButtons = swap;
        for (int type = 0; type <= 10; ++type)
            for (int list = 0; list <= 1; ++list) {
                g_ClickListCurrent[list] = type;
                SetClickButtonLabel(bar, ClickButtonControlId(list), type);
                DrawBarButton(list, layout + ", click button " + std::to_string(list + 1) + ", type " +
                                        std::to_string(type), run);
            }
    }
    g_SwapButtons = savedSwap;
    for (int type : {10, 11}) {
        g_SubType = type;
        SetClickButtonLabel(bar, IDC_SUBACTION_BUTTON, type);
        DrawBarButton(SLOT_SUBACTION, layout + ", Stretch/Shrink " + std::to_string(type), run);
    }
    DrawBarButton(SLOT_MAGNIFIER, layout + ", Magnifier", run);
    DrawBarButton(SLOT_KEYBOARD, layout + ", Keyboard", run);
    DeleteObject(g_KeyboardGlyphFont);
    g_KeyboardGlyphFont = windowsGlyph;
    for (int slot = SLOT_CLICK; slot <= SLOT_KEYBOARD; ++slot) DestroyMainButton(slot, false);
    g_ClickListCounts[1] = savedCount;
    g_SubType = savedSub;
    g_MagnifierState = savedMagnifier;
    g_KeyboardType = savedKeyboard;
    g_ClickListCurrent[0] = savedCurrent[0];
    g_ClickListCurrent[1] = savedCurrent[1];
}

// The shortcut buttons of the default settings, every one of every page, in
// the shortcut button's size (half the side, less the gap, as the bar lays
// them out); the pause command with each caption its kind takes (by the mode
// and what a pause stops); then the paging buttons, which have that size too.
// (Simple mode's one shortcut is a window of its own, not on the bar.)
void DrawShortcutButtons(HWND bar, const std::wstring& settingsFile, const std::string& layout, BarRun* run) {
    const int s = kMainButtonSide, h2 = s / 2 - 2;
    MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SHORTCUT];
    const int savedSimple = g_SimpleMode;
    g_SimpleMode = 0;
    ASSERT_EQ(LoadShortcutSettings(settingsFile.c_str()), 1);
    int shown = 0;
    for (int id = IDC_MAIN_SHORTCUT_FIRST; id < IDC_MAIN_SHORTCUT_FIRST + kMainBarButtonCount; ++id)
        for (ShortcutSlot& shortcut : g_ShortcutSlots) {
            if (shortcut.id != id || shortcut.type == 0) continue;
            const int type = shortcut.type;
            const bool pause = (shortcut.flags & SHORTCUT_COMMAND) && (type == 308 || type == 464 || type == 562);
            for (int kind : pause ? std::vector<int>{308, 464, 562} : std::vector<int>{type}) {
                shortcut.type = kind;
                wchar_t caption[MAX_PATH];
                ShortcutButtonCaption(&shortcut, caption);
                slot.shortcut = &shortcut;
                ASSERT_TRUE(CreateMainButton(bar, &slot, caption, WS_VISIBLE, 0, 0, s, h2, id, g_ButtonFont, nullptr,
                                             nullptr));
                DrawBarButton(SLOT_FIRST_SHORTCUT, layout + ", shortcut " + std::to_string(kind), run);
                DestroyMainButton(SLOT_FIRST_SHORTCUT, false);
            }
            shortcut.type = type;
            ++shown;
            break;
        }
    EXPECT_GT(shown, 2) << "the default bar's shortcuts";
    g_SimpleMode = savedSimple;
    const struct {
        int slot, id, label;
    } pagers[] = {{SLOT_PREVIOUS, IDC_PREVIOUS_SHORTCUTS, 450}, {SLOT_NEXT, IDC_NEXT_SHORTCUTS, 449}};
    for (const auto& pager : pagers) {
        wchar_t label[MAX_PATH];
        LoadText(pager.label, label, MAX_PATH);
        ASSERT_TRUE(CreateMainButton(bar, &g_MainButtonSlots[pager.slot], label, WS_VISIBLE, 0, 0, s, h2, pager.id,
                                     g_ButtonFont, nullptr, nullptr));
        DrawBarButton(pager.slot, layout + ", paging " + std::to_string(pager.id), run);
        DestroyMainButton(pager.slot, false);
    }
}

}  // namespace

// The run of one language: the program's start-up reads the UI language
// Wine gave this process, which must pick the table the run is for.
TEST(Layout, EveryTextFitsItsControl) {
    std::vector<LANGID> wanted = LanguagesOf(L"TQ_LAYOUT_LANGUAGE");
    ASSERT_EQ(wanted.size(), 1u) << "run by CTest with TQ_LAYOUT_LANGUAGE and the language's locale (tests.cmake)";
    const LANGID language = wanted[0];
    ReadUiLanguage();
    ASSERT_EQ(g_UiTableLanguage, language)
        << "Wine gave UI language " << std::hex << GetThreadUILanguage()
        << ": the locale in LC_ALL is missing from LOCPATH, or reads another table";
    std::vector<LANGID> built = BuiltLanguages();
    ASSERT_NE(std::find(built.begin(), built.end(), language), built.end()) << "the program has no table " << std::hex
                                                                            << language;
    char name[64];
    snprintf(name, sizeof(name), "%04x", language);
    e2e::ResetSettingsFile();
    PrepareEnglishCheck(language);
    if (language != 0x0409) {
        EXPECT_FALSE(g_English.templateTexts.empty()) << "the templates' texts";
        EXPECT_FALSE(g_English.keptNames.empty()) << "run by CTest with TQ_KEPT_NAMES (tests.cmake)";
    }
    std::vector<Misfit> misfits;
    int measured = 0;
    g_SimpleMode = 0;
    ASSERT_TRUE(CreateSettingsSheet(nullptr, 0));
    HWND sheet = g_SettingsSheet;
    // Wine has no "Segoe UI Symbol", the symbol font of Windows in which the
    // glyph buttons draw their arrows and signs: DejaVu Sans, which has them,
    // stands in, so that those buttons show glyphs as they do on Windows.
    LOGFONTW symbols = {};
    GetObjectW(g_IconFont, sizeof(symbols), &symbols);
    wcscpy_s(symbols.lfFaceName, L"DejaVu Sans");
    HFONT windowsSymbols = g_IconFont;
    g_IconFont = CreateFontIndirectW(&symbols);
    ShowWindow(sheet, SW_SHOW);
    for (int page = 0; page < kSettingsPageCount; ++page) {
        ShowSettingsPage(page, false);
        Pump();
        measured += MeasureWindow(sheet, "settings page " + std::to_string(page), &misfits);
    }
    for (const NarrowedLabel& rule : kNarrowedLabels) {
        if (rule.language != language) continue;
        SCOPED_TRACE(testing::Message() << "page " << rule.page << " control " << rule.control);
        ShowSettingsPage(rule.page, false);
        Pump();
        HWND page = GetSettingsPageWindow(sheet, rule.page);
        HWND label = page ? GetDlgItem(page, rule.control) : nullptr;
        ASSERT_NE(label, nullptr);
        wchar_t expected[MAX_PATH], colon[8], shown[MAX_PATH] = L"";
        LoadUiString(static_cast<UINT>(rule.text), expected, MAX_PATH - 8);
        if (rule.withoutMnemonic) WithoutMnemonic(expected, MAX_PATH - 8);
        LoadUiString(314, colon, 8);
        wcscat_s(expected, colon);
        GetWindowTextW(label, shown, MAX_PATH);
        EXPECT_STREQ(shown, expected);
        RECT full = {0, 0, rule.templateWidth, 0}, change = {0, 0, -rule.by, 0};
        MapDialogRect(page, &full);
        if (rule.dialogUnits) MapDialogRect(page, &change);
        RECT rect;
        GetWindowRect(label, &rect);
        EXPECT_EQ(rect.right - rect.left, full.right + change.right) << "the rule's narrowing";
        std::string reason;
        EXPECT_TRUE(TextFits(label, &reason)) << reason;
    }
    for (const ColumnTitle& rule : kKeyColumnTitles) {
        if (rule.language != language) continue;
        ShowSettingsPage(SETTINGS_PAGE_KEYBOARD, false);
        Pump();
        HWND page = GetSettingsPageWindow(sheet, SETTINGS_PAGE_KEYBOARD);
        HWND list = page ? GetDlgItem(page, 1115) : nullptr;
        ASSERT_NE(list, nullptr) << "the Keyboard page's list";
        wchar_t expected[64], title[64] = L"";
        LoadUiString(static_cast<UINT>(rule.text), expected, 64);
        WithoutMnemonic(expected, 64);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT;
        column.pszText = title;
        column.cchTextMax = 64;
        ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&column)));
        EXPECT_STREQ(title, expected) << "the key column's title";
    }
    Opened opened;
    opened.misfits = &misfits;
    g_Opened = &opened;
    g_InitHook = SetWindowsHookExW(WH_CALLWNDPROCRET, InitDialogHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_InitHook, nullptr);
    auto follow = [&](const Path& path) {
        ShowSettingsPage(path.page, false);
        Pump();
        HWND page = GetSettingsPageWindow(sheet, path.page);
        opened.presses.assign(path.presses.begin() + 1, path.presses.end());
        size_t before = opened.seen.size();
        for (int id : path.presses[0]) {
            HWND button = GetDlgItem(page, id);
            ASSERT_NE(button, nullptr) << "page " << path.page << " button " << id;
            SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        }
        EXPECT_EQ(opened.seen.size(), before + path.presses.size())
            << "page " << path.page << ": a dialog of the path did not open";
    };
    for (const Path& path : kPaths) follow(path);
    wchar_t programFiles[MAX_PATH] = L"";
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles)));
    const std::wstring vjoy = std::wstring(programFiles) + L"\\vJoy", vjoyBin = vjoy + L"\\x64";
    SHCreateDirectoryExW(nullptr, vjoyBin.c_str(), nullptr);
    EXPECT_TRUE(CopyFileW(e2e::BinPath(L"vJoyInterface.dll").c_str(), (vjoyBin + L"\\vJoyInterface.dll").c_str(), FALSE));
    for (const EditorShowing& showing : kEditorShowings) {
        opened.choices = &showing.choices;
        opened.showing = showing.name;
        follow(kVoiceEditor);
    }
    opened.choices = nullptr;
    UnloadVJoy();
    DeleteFileW((vjoyBin + L"\\vJoyInterface.dll").c_str());
    RemoveDirectoryW(vjoyBin.c_str());
    RemoveDirectoryW(vjoy.c_str());
    for (const Opening& opening : kOpenings) {
        opened.presses.clear();
        size_t before = opened.seen.size();
        opening.open(sheet);
        EXPECT_EQ(opened.seen.size(), before + 1) << opening.name << " did not open";
    }
    UnhookWindowsHookEx(g_InitHook);
    g_Opened = nullptr;
    measured += opened.measured;
    // The tracking status window, as the main window opens it.
    HWND status = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(155), nullptr, TrackingStatusDlgProc, 0);
    ASSERT_NE(status, nullptr);
    ShowWindow(status, SW_SHOW);
    Pump();
    opened.seen.push_back(WindowName(status));
    measured += MeasureWindow(status, WindowName(status), &misfits);
    DestroyWindow(status);
    // The command menu (the tray's and the buttons'): menus take their
    // texts' width, so each item only needs its text.
    HMENU menu = LoadProgramMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<HMENU> menus = {GetSubMenu(menu, 0)};
    for (size_t m = 0; m < menus.size(); ++m) {
        for (int i = 0; i < GetMenuItemCount(menus[m]); ++i) {
            wchar_t text[MAX_PATH] = L"";
            MENUITEMINFOW info = {};
            info.cbSize = sizeof(info);
            info.fMask = MIIM_STRING | MIIM_FTYPE | MIIM_SUBMENU | MIIM_ID;
            info.dwTypeData = text;
            info.cch = MAX_PATH;
            GetMenuItemInfoW(menus[m], static_cast<UINT>(i), TRUE, &info);
            if (info.fType & MFT_SEPARATOR) continue;
            if (info.hSubMenu) menus.push_back(info.hSubMenu);
            if (!text[0]) misfits.push_back({"command menu item " + std::to_string(info.wID) + ": no text", ""});
            NoteEnglish("command menu item " + std::to_string(info.wID), text);
        }
    }
    DestroyMenu(menu);
    DeleteObject(g_IconFont);
    g_IconFont = windowsSymbols;
    DestroyWindow(sheet);
    g_SettingsSheet = nullptr;
    for (const std::string& dialog : opened.seen) printf("opened: %s\n", dialog.c_str());
    EXPECT_GT(measured, 200) << "the pages and dialogs show their controls";
    for (const Misfit& m : misfits) printf("does not fit in language %s: %s: \"%s\"\n", name, m.where.c_str(), m.text.c_str());
    EXPECT_TRUE(misfits.empty()) << misfits.size() << " texts do not fit (listed above)";
    for (const Misfit& m : g_English.left)
        printf("English of the template in language %s: %s: \"%s\"\n", name, m.where.c_str(), m.text.c_str());
    EXPECT_TRUE(g_English.left.empty()) << g_English.left.size() << " texts are the templates' English (listed above)";
}

// Every caption of the main bar in the run's language is drawn whole inside
// its button, in both layouts: the fixed buttons with each caption they can
// show, every shortcut button of the default settings and the paging
// buttons. The run also prints how many captions are drawn smaller than the
// message font, the smallest size seen and the captions drawn below 8 px.
TEST(Layout, EveryBarCaptionIsDrawnWholeInItsButton) {
    std::vector<LANGID> wanted = LanguagesOf(L"TQ_LAYOUT_LANGUAGE");
    ASSERT_EQ(wanted.size(), 1u) << "run by CTest with TQ_LAYOUT_LANGUAGE and the language's locale (tests.cmake)";
    const LANGID language = wanted[0];
    ReadUiLanguage();
    ASSERT_EQ(g_UiTableLanguage, language) << "Wine gave UI language " << std::hex << GetThreadUILanguage();
    char name[64];
    snprintf(name, sizeof(name), "%04x", language);
    const std::wstring settingsFile = e2e::ResetSettingsFile();
    ASSERT_FALSE(settingsFile.empty());
    // The caption font and the smallest readable size as the program makes
    // them from the system's message font.
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
    const int messageHeight = metrics.lfMessageFont.lfHeight < 0 ? -metrics.lfMessageFont.lfHeight
                                                                 : metrics.lfMessageFont.lfHeight;
    ASSERT_GT(messageHeight, 0);
    HFONT savedFont = g_ButtonFont;
    const int savedMin = g_MinTextHeight;
    const uint8_t savedVertical = g_Vertical;
    g_ButtonFont = CreateButtonFontOf(metrics.lfMessageFont, FW_BOLD);
    SetMinTextHeight(metrics.lfMessageFont);
    ASSERT_NE(g_ButtonFont, nullptr);
    HWND bar = CreateWindowExW(WS_EX_TOOLWINDOW, L"Static", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(bar, nullptr);
    BarRun run;
    for (uint8_t vertical : {0, 1}) {
        g_Vertical = vertical;
        const std::string layout = vertical ? "vertical" : "horizontal";
        DrawFixedButtons(bar, layout, &run);
        DrawShortcutButtons(bar, settingsFile, layout, &run);
    }
    DestroyWindow(bar);
    DeleteObject(g_ButtonFont);
    g_ButtonFont = savedFont;
    g_MinTextHeight = savedMin;
    g_Vertical = savedVertical;
    int below = 0, smallest = 0;
    for (const BarCaption& caption : run.captions) {
        if (caption.fontHeight < messageHeight) ++below;
        if (!smallest || caption.fontHeight < smallest) smallest = caption.fontHeight;
    }
    printf("bar in language %s: %zu captions, %d below the message font (%d px), smallest %d px\n", name,
           run.captions.size(), below, messageHeight, smallest);
    for (const BarCaption& caption : run.captions)
        if (caption.fontHeight < 8)
            printf("bar caption below 8 px in language %s: %s at %d px: \"%s\"\n", name, caption.button.c_str(),
                   caption.fontHeight, caption.text.c_str());
    EXPECT_GT(run.captions.size(), 20u) << "the bar's buttons show their captions";
    for (const Misfit& m : run.misfits)
        printf("bar caption not whole in language %s: %s: \"%s\"\n", name, m.where.c_str(), m.text.c_str());
    EXPECT_TRUE(run.misfits.empty()) << run.misfits.size() << " captions of the bar are not drawn whole (listed above)";
}

// A language the program is built with has a run of the tests above.
TEST(Layout, EveryBuiltLanguageHasARun) {
    std::vector<LANGID> runs = LanguagesOf(L"TQ_LAYOUT_LANGUAGES");
    ASSERT_FALSE(runs.empty()) << "run by CTest with TQ_LAYOUT_LANGUAGES (tests.cmake)";
    for (LANGID language : BuiltLanguages())
        EXPECT_NE(std::find(runs.begin(), runs.end(), language), runs.end())
            << "language " << std::hex << language << " is built but the layout test has no run in it (tests.cmake)";
}
