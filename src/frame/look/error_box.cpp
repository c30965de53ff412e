// The one error box and the restyling of every message box the program shows.
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include "frame/store/frame_internal.h"
#include <commctrl.h>
#include <cmath>
#include <cwchar>

HWND g_SettingsSheet = nullptr;
bool g_QuietErrors = false;

// Per thread: the start-up thread, tracker threads and the UI thread may each
// show a box at the same time, and one box's hook or shield request must not
// leak into another's.
thread_local HHOOK g_MessageBoxHook = nullptr;
thread_local bool g_ShieldOnYes = false;

namespace {

thread_local HFONT g_MessageBoxFont = nullptr;
// The box's own font, deleted with the box (one it does not borrow).
const wchar_t kOwnFontProperty[] = L"TavimoBoxFont";
// The box being shown asked to stay on top (not every system honours the
// flag for message boxes, so the subclass makes sure).
thread_local bool g_BoxTopmost = false;
// The box being shown stays until the user closes it, even once the program
// exits.
thread_local bool g_BoxLasts = false;

const wchar_t kRtlMarks[] = L"\x200F\x200F";
const UINT kTextControlId = 0xFFFF;
// The box looks at the quit flag this often while it is open.
const UINT_PTR kQuitWatchTimer = 0x5451;
const UINT kQuitWatchMs = 100;

// Installs this thread's box hook when absent; true when this call did, so
// that only that call removes it again (boxes may nest on one thread).
bool InstallMessageBoxHook() {
    if (g_MessageBoxHook) return false;
    g_MessageBoxHook = SetWindowsHookExW(WH_CBT, MessageBoxCbtHookProc, nullptr, GetCurrentThreadId());
    return g_MessageBoxHook != nullptr;
}

void RemoveMessageBoxHook(bool installed) {
    if (!installed || !g_MessageBoxHook) return;
    UnhookWindowsHookEx(g_MessageBoxHook);
    g_MessageBoxHook = nullptr;
}

HWND UsableOwner(HWND owner) { return owner && !IsIconic(owner) ? owner : nullptr; }

int ShowBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type, LANGID language) {
    bool installed = InstallMessageBoxHook();
    g_BoxTopmost = (type & MB_TOPMOST) != 0;
    int result = MessageBoxExW(UsableOwner(owner), text, caption, type, language);
    g_BoxTopmost = false;
    RemoveMessageBoxHook(installed);
    return result;
}

bool ErrorBoxesAllowed() { return g_InstanceMode == INSTANCE_NORMAL && !g_QuietErrors; }

// The system text for a code in the UI language (English as the fallback),
// behind the right-to-left marks when it is in the UI language. False when
// there is no text at all.
bool BuildSystemText(HMODULE module, DWORD code, wchar_t out[MAX_PATH]) {
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* text = nullptr;
    DWORD found = FormatSystemMessage(flags, module, code, GetThreadUILanguage(), &text);
    if (!text) return false;
    bool ok = swprintf_s(out, MAX_PATH, L"%s%s", g_RtlLayout && found ? kRtlMarks : L"", text) >= 0;
    if (!ok) {
        // Cut rather than lose the text.
        wcsncpy_s(out, MAX_PATH, text, _TRUNCATE);
        ok = true;
    }
    LocalFree(text);
    return ok;
}

// The text of an error without a system text: string 2050 with the code.
void UnexpectedErrorText(DWORD code, wchar_t out[MAX_PATH]) {
    wchar_t format[MAX_PATH];
    // The table's text is checked to hold the one %u it is given.
    if (!LoadText(2050, format, MAX_PATH)[0] || !wcsstr(format, L"%u")) wcscpy_s(format, L"%u");
    _snwprintf_s(out, MAX_PATH, _TRUNCATE, format, static_cast<unsigned>(code));
}

void ComposeWithDetail(const wchar_t* systemText, DWORD code, const char* detail, wchar_t out[MAX_PATH]) {
    if (!detail) detail = "";
    if (systemText) {
        _snwprintf_s(out, MAX_PATH, _TRUNCATE, L"%s%hs", systemText, detail);
        return;
    }
    wchar_t text[MAX_PATH];
    UnexpectedErrorText(code, text);
    _snwprintf_s(out, MAX_PATH, _TRUNCATE, L"%s%hs", text, detail);
}

// UI string 201, the product name in the UI language.
const wchar_t* ProductTitle() {
    static thread_local wchar_t title[64];
    if (LoadUiString(201, title, 64) > 0) return title;
    return kProductName;
}

BOOL CALLBACK MoveButtonProc(HWND child, LPARAM lParam) {
    wchar_t className[16];
    if (!GetClassNameW(child, className, 16) || _wcsicmp(className, L"Button") != 0) return TRUE;
    const POINT* offset = reinterpret_cast<const POINT*>(lParam);
    RECT rect;
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    SetWindowPos(child, nullptr, rect.left + offset->x, rect.top + offset->y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CALLBACK FirstButtonProc(HWND child, LPARAM lParam) {
    wchar_t className[16];
    if (!GetClassNameW(child, className, 16) || _wcsicmp(className, L"Button") != 0 || !IsWindowVisible(child))
        return TRUE;
    *reinterpret_cast<HWND*>(lParam) = child;
    return FALSE;
}

// Gives the text the dialogs' font and grows the box, centred, so it fits.
void FitBoxToFont(HWND box) {
    HWND text = GetDlgItem(box, kTextControlId);
    // The dialogs' font belongs to the settings sheet's thread, which deletes
    // it when the sheet closes: a box of another thread (a tracker's error,
    // the daily update check's question) gets a font of its own, or it would
    // go on drawing with a deleted font once the sheet is closed.
    HWND sheet = g_SettingsSheet;
    bool borrow = g_DialogFont && sheet && GetWindowThreadProcessId(sheet, nullptr) == GetCurrentThreadId();
    g_MessageBoxFont = borrow ? g_DialogFont : GetUiFont();
    if (!borrow && g_MessageBoxFont) SetPropW(box, kOwnFontProperty, g_MessageBoxFont);
    if (!text || !g_MessageBoxFont) return;
    SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(g_MessageBoxFont), FALSE);
    wchar_t content[MAX_PATH];
    GetWindowTextW(text, content, MAX_PATH);
    RECT control;
    GetWindowRect(text, &control);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&control), 2);
    RECT measured = control;
    measured.right = control.left + static_cast<LONG>(std::lround((control.right - control.left) * 1.5));
    HDC dc = GetDC(text);
    if (!dc) return;
    HGDIOBJ old = SelectObject(dc, g_MessageBoxFont);
    DrawTextW(dc, content, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    SIZE growth = ComputeMessageBoxGrowth(control, measured);
    if (growth.cx == 0 && growth.cy == 0) return;
    SetWindowPos(text, nullptr, 0, 0, control.right - control.left + growth.cx,
                 control.bottom - control.top + growth.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame;
    GetWindowRect(box, &frame);
    SetWindowPos(box, nullptr, frame.left - growth.cx / 2, frame.top - growth.cy / 2,
                 frame.right - frame.left + growth.cx, frame.bottom - frame.top + growth.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    POINT offset = {growth.cx, growth.cy};
    EnumChildWindows(box, MoveButtonProc, reinterpret_cast<LPARAM>(&offset));
}

void BringBoxForward(HWND box) {
    if (GetParent(box) || GetWindow(box, GW_OWNER)) return;
    if (g_LookQuestions.fullScreenAppInFront && g_LookQuestions.fullScreenAppInFront()) {
        FLASHWINFO flash = {sizeof(flash), box, FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 0};
        FlashWindowEx(&flash);
    } else {
        SetForegroundWindow(box);
    }
}

LRESULT OnBoxInitDialog(HWND box, WPARAM wParam, LPARAM lParam) {
    // The program is closing: its main window is gone and nobody would
    // answer; the box ends as Cancel would end it instead of holding up the
    // thread that shows it, and the exit with it.
    // A box that tells what the exit itself did stays: the user has no other
    // way to learn it.
    const bool lasts = g_BoxLasts;
    g_BoxLasts = false;
    if (g_QuitFlag && !lasts) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    // The program may also begin to close while the box is open, and the
    // exit waits for the thread that shows it (the daily update check's
    // question on the download thread). The quit flag has no event to wait
    // on: the box looks at it, as the program's other waits do, and ends
    // whenever the quit begins, whether or not it was shown yet when the
    // main window went.
    if (!lasts) SetTimer(box, kQuitWatchTimer, kQuitWatchMs, nullptr);
    if (g_BoxTopmost) SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (g_ShieldOnYes) {
        if (HWND yes = GetDlgItem(box, IDYES)) SendMessageW(yes, BCM_SETSHIELD, 0, TRUE);
    }
    g_ShieldOnYes = false;
    BringBoxForward(box);

    HMENU systemMenu = GetSystemMenu(box, FALSE);
    wchar_t closeText[64] = L"";
    bool hadClose = systemMenu && GetMenuStringW(systemMenu, SC_CLOSE, closeText, 64, MF_BYCOMMAND) >= 0 &&
                    GetMenuState(systemMenu, SC_CLOSE, MF_BYCOMMAND) != static_cast<UINT>(-1);
    LRESULT result = DialogCommonProc(box, WM_INITDIALOG, wParam, lParam);
    if (!result) result = DefSubclassProc(box, WM_INITDIALOG, wParam, lParam);
    // After the box's own initialisation: some systems lay the box out there,
    // with the old font, and would undo a fit made before.
    FitBoxToFont(box);
    if (hadClose) {
        // A box without a Cancel button loses its Close command; keep it, and
        // give Escape and Close a hidden Cancel button to end the box with.
        systemMenu = GetSystemMenu(box, FALSE);
        if (systemMenu && GetMenuState(systemMenu, SC_CLOSE, MF_BYCOMMAND) == static_cast<UINT>(-1))
            AppendMenuW(systemMenu, MF_STRING, SC_CLOSE, closeText[0] ? closeText : L"&Close");
        if (!GetDlgItem(box, IDCANCEL))
            CreateWindowExW(0, L"Button", L"", WS_CHILD, 0, 0, 0, 0, box,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), nullptr, nullptr);
    }
    return result;
}

// The light look's band behind the buttons, in the menu colour: from the
// bottom up to the buttons' top less their distance from the bottom.
void OnBoxPaint(HWND box) {
    HWND button = nullptr;
    EnumChildWindows(box, FirstButtonProc, reinterpret_cast<LPARAM>(&button));
    if (!button) return;
    RECT client;
    GetClientRect(box, &client);
    RECT rect;
    GetWindowRect(button, &rect);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rect), 2);
    RECT band = client;
    band.top = rect.top - (client.bottom - rect.bottom);
    // Clipped to leave the children alone: the box has no
    // WS_CLIPCHILDREN, and an unclipped fill covers its buttons.
    if (HDC dc = GetDCEx(box, nullptr, DCX_CACHE | DCX_CLIPCHILDREN | DCX_CLIPSIBLINGS)) {
        FillRect(dc, &band, GetSysColorBrush(COLOR_MENU));
        ReleaseDC(box, dc);
    }
}

LRESULT CALLBACK MessageBoxSubclassProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR) {
    LRESULT frameResult = 0;
    if (ToolWindowFrameProc(box, message, wParam, lParam, &frameResult)) return frameResult;
    switch (message) {
    case WM_INITDIALOG:
        return OnBoxInitDialog(box, wParam, lParam);
    case WM_TIMER:
        if (wParam != kQuitWatchTimer) break;
        // Ended as Cancel, which no caller takes for Yes: nothing the box
        // asks about is done. EndDialog ends it whether or not it has a
        // Cancel button.
        if (g_QuitFlag) {
            KillTimer(box, kQuitWatchTimer);
            EndDialog(box, IDCANCEL);
        }
        return 0;
    case WM_PAINT: {
        wchar_t className[16];
        if (GetClassNameW(box, className, 16) && wcscmp(className, L"#32770") == 0) {
            if (g_DarkMode) {
                // The system's own painting of the box would draw its light
                // band behind the buttons: the dark box is only validated,
                // its background coming from WM_ERASEBKGND, which BeginPaint
                // sends when an erase is still pending. BeginPaint validates
                // the box's own region only, so its children still draw.
                PAINTSTRUCT paint;
                if (BeginPaint(box, &paint)) EndPaint(box, &paint);
                return 0;
            }
            // The default painting first, then the band behind the buttons
            // over it. Only the box's own region is validated: a plain
            // ValidateRect also validates the children of a box without
            // WS_CLIPCHILDREN, which then never draw their text, icon and
            // buttons (a blank box under Wine).
            LRESULT result = DefSubclassProc(box, message, wParam, lParam);
            OnBoxPaint(box);
            RedrawWindow(box, nullptr, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
            return result;
        }
        break;
    }
    case WM_DESTROY:
        KillTimer(box, kQuitWatchTimer);
        // Only what the box made: the dialogs' font may have been replaced
        // (or deleted) by the sheet in the meantime.
        if (HANDLE own = RemovePropW(box, kOwnFontProperty)) DeleteObject(own);
        g_MessageBoxFont = nullptr;
        break;
    case WM_NCDESTROY:
        RemoveWindowSubclass(box, MessageBoxSubclassProc, 0);
        return DefSubclassProc(box, message, wParam, lParam);
    default:
        break;
    }
    if (INT_PTR answer = DialogCommonProc(box, message, wParam, lParam)) return answer;
    return DefSubclassProc(box, message, wParam, lParam);
}

}  // namespace

SIZE ComputeMessageBoxGrowth(const RECT& control, const RECT& measured) {
    SIZE growth = {measured.right - control.right, measured.bottom - control.bottom};
    if (growth.cx < 0) growth.cx = 0;
    if (growth.cy < 0) growth.cy = 0;
    return growth;
}

DWORD FormatSystemMessage(DWORD flags, const void* source, DWORD messageId, LANGID language, wchar_t** buffer) {
    if (!buffer) return 0;
    *buffer = nullptr;
    flags |= FORMAT_MESSAGE_ALLOCATE_BUFFER;
    auto attempt = [&](LANGID tried) {
        return FormatMessageW(flags, source, messageId, tried, reinterpret_cast<wchar_t*>(buffer), 0, nullptr);
    };
    if (DWORD length = attempt(language)) return length;

    wchar_t names[MAX_PATH];
    ULONG count = 0;
    ULONG size = MAX_PATH;
    if (GetThreadPreferredUILanguages(MUI_LANGUAGE_NAME | MUI_MERGE_SYSTEM_FALLBACK | MUI_MERGE_USER_FALLBACK, &count,
                                      names, &size)) {
        for (const wchar_t* name = names; *name; name += wcslen(name) + 1) {
            LCID lcid = LocaleNameToLCID(name, 0);
            LANGID candidate = LANGIDFROMLCID(lcid);
            if (!lcid || candidate == language || PRIMARYLANGID(candidate) != PRIMARYLANGID(language)) continue;
            if (DWORD length = attempt(candidate)) return length;
        }
    }
    attempt(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    return 0;
}

int ShowThemedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type, LANGID language) {
    return ShowBox(owner, text, caption, type, language);
}

int ShowErrorMessage(HWND owner, const wchar_t* moduleName, DWORD code) {
    if (!ErrorBoxesAllowed()) return 0;
    HMODULE module = moduleName ? GetModuleHandleW(moduleName) : nullptr;
    wchar_t text[MAX_PATH];
    if (!BuildSystemText(module, code, text))
        UnexpectedErrorText(code, text);
    g_ShieldOnYes = false;
    return ShowBox(owner, text, ProductTitle(), MB_TOPMOST | MB_ICONERROR, GetThreadUILanguage());
}

int ShowErrorText(HWND owner, UINT textId) {
    if (!ErrorBoxesAllowed()) return 0;
    // Room for a text of a few sentences in any language.
    wchar_t own[1024] = L"";
    LoadUiString(textId, own, 1024);
    wchar_t text[1024 + 4];
    swprintf_s(text, L"%s%s", g_RtlLayout ? kRtlMarks : L"", own);
    g_ShieldOnYes = false;
    return ShowBox(owner, text, ProductTitle(), MB_TOPMOST | MB_ICONERROR, GetThreadUILanguage());
}

namespace {

int ShowDetailBox(DWORD code, const char* detail, bool lasts) {
    if (!ErrorBoxesAllowed()) return 0;
    wchar_t systemText[MAX_PATH];
    bool found = BuildSystemText(nullptr, code, systemText);
    wchar_t text[MAX_PATH];
    ComposeWithDetail(found ? systemText : nullptr, code, detail, text);
    g_ShieldOnYes = false;
    g_BoxLasts = lasts;
    const int answer = ShowBox(nullptr, text, ProductTitle(), MB_TOPMOST | MB_ICONERROR, GetThreadUILanguage());
    g_BoxLasts = false;
    return answer;
}

}  // namespace

int ShowErrorMessageWithDetail(DWORD code, const char* detail) { return ShowDetailBox(code, detail, false); }

int ShowLastingErrorMessageWithDetail(DWORD code, const char* detail) { return ShowDetailBox(code, detail, true); }

int ShowAppInitFailure(DWORD code, const char* detail) {
    if (!ErrorBoxesAllowed()) return 0;
    wchar_t* pattern = nullptr;
    DWORD found = FormatSystemMessage(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                          FORMAT_MESSAGE_FROM_SYSTEM,
                                      nullptr, 575, GetThreadUILanguage(), &pattern);
    wchar_t systemText[MAX_PATH] = L"";
    bool haveText = false;
    if (pattern) {
        // The message puts its insert after "0x": the code in hexadecimal.
        wchar_t hex[16];
        swprintf_s(hex, L"%08x", static_cast<unsigned>(code));
        const DWORD_PTR inserts[1] = {reinterpret_cast<DWORD_PTR>(hex)};
        wchar_t formatted[MAX_PATH];
        if (FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, pattern, 0, 0, formatted,
                           MAX_PATH, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(inserts)))) {
            _snwprintf_s(systemText, MAX_PATH, _TRUNCATE, L"%s%s", g_RtlLayout && found ? kRtlMarks : L"",
                         formatted);
            haveText = true;
        }
        LocalFree(pattern);
    }
    wchar_t text[MAX_PATH];
    ComposeWithDetail(haveText ? systemText : nullptr, code, detail, text);
    g_ShieldOnYes = false;
    return ShowBox(nullptr, text, ProductTitle(), MB_TOPMOST | MB_ICONERROR, GetThreadUILanguage());
}

LRESULT CALLBACK MessageBoxCbtHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        const CBT_CREATEWNDW* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        if (create && create->lpcs && !(create->lpcs->style & WS_CHILD))
            SetWindowSubclass(reinterpret_cast<HWND>(wParam), MessageBoxSubclassProc, 0, 0);
    }
    return CallNextHookEx(g_MessageBoxHook, code, wParam, lParam);
}
