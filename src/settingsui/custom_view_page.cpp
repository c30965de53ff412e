// The View page of the custom-shortcut editor: a live preview of the
// shortcut's button, its face colour (the system colour dialog, shared with
// the Click page's button colours), its icon file, icon only and transparent.
#include "settingsui/settingsui_internal.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include <commctrl.h>
#include <commdlg.h>
#include <prsht.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <cwchar>

// Keeps a preview button in step with the colour, icon and name being edited, and writes the
// choices to the shortcut's record only on OK. Changes on the page repaint the preview, and those
// that affect the icon also start a short timer. When it fires, the cached icon is dropped and the
// next paint builds a new one from EffectivePath. The icon is cached on the preview window itself,
// the background brush in g_PreviewBrush and the chosen colour in g_EditedShortcutColor. The
// colour stays there even while the default radio button is selected, so switching back finds it
// again.
uint32_t g_EditedShortcutColor = 0;
// Set when the page is created and cleared when it is destroyed, so that callers outside the page
// can tell whether there is a preview to update.
HWND g_CustomViewPage = nullptr;

namespace {

constexpr UINT_PTR TIMER_PREVIEW_ICON = 1;
// Owned by the page. A brush returned for WM_CTLCOLORSTATIC must live on after the return, so it
// is freed only when replaced or when the page goes.
HBRUSH g_PreviewBrush = nullptr;

// A property sheet creates its pages as they are needed, so this can be null; callers must check.
HWND GeneralPage(HWND page) {
    HWND sheet = GetParent(page);
    return sheet ? PropSheet_IndexToHwnd(sheet, 0) : nullptr;
}

// The icon path the preview shows: the page's own, else the program target
// while the program type is chosen; *fromTarget tells which.
bool EffectivePath(HWND page, wchar_t out[260], bool* fromTarget) {
    wchar_t text[260];
    *fromTarget = false;
    GetDlgItemTextW(page, 1133, text, 260);
    TrimUnquote(text, out, 260);
    // The page's own icon path wins over the program target, even if no such file exists.
    if (out[0]) return true;
    HWND general = GeneralPage(page);
    HWND target = general ? GetDlgItem(general, 1155) : nullptr;
    // A disabled target field means that another type is chosen, and its leftover text must not
    // supply an icon.
    if (!target || !IsWindowEnabled(target)) return false;
    GetWindowTextW(target, text, 260);
    TrimUnquote(text, out, 260);
    *fromTarget = out[0] != 0;
    return out[0] != 0;
}

// Allows icon only when there is something to take an icon from. A folder will do as the program
// target but not as the page's own icon path. The check mark itself is left alone, so readers of
// the box must also test whether it is enabled.
void UpdateIconOnlyBox(HWND page) {
    wchar_t path[260];
    bool fromTarget = false;
    bool has = EffectivePath(page, path, &fromTarget);
    bool usable = has && PathFileExistsW(path) && (fromTarget || !PathIsDirectoryW(path));
    EnableWindow(GetDlgItem(page, 1109), usable);
}

// Setting a timer with the same id restarts it, so quick typing leads to one icon rebuild after
// the last key instead of one for each.
void StartPreviewTimer(HWND page, UINT ms) { SetTimer(page, TIMER_PREVIEW_ICON, ms, nullptr); }

// The repaint shows the new colour at once but still uses the cached icon. That icon was built on
// the old background, so iconSoon has it rebuilt shortly after.
void RepaintPreview(HWND page, bool iconSoon) {
    InvalidateRect(GetDlgItem(page, 1149), nullptr, TRUE);
    if (iconSoon && GetWindowTextLengthW(GetDlgItem(page, 1133)) > 0) StartPreviewTimer(page, 10);
}

// High contrast locks the colour choice. Outside it the colour button also needs the own-colour
// radio button, which is why its state is set separately.
void ApplyHighContrast(HWND page) {
    bool custom = IsDlgButtonChecked(page, 1121) == BST_CHECKED;
    for (int id : {1119, 1120, 1121}) EnableWindow(GetDlgItem(page, id), !g_HighContrast);
    EnableWindow(GetDlgItem(page, 1111), !g_HighContrast && custom);
}

// Paints the preview into a memory bitmap and copies it to the screen in one step, which avoids
// flicker. The icon is built on the first paint that needs it and kept on the window through
// WM_SETICON until the page's timer drops it.
LRESULT CALLBACK ShortcutPreviewSubclassProc(HWND preview, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                             DWORD_PTR) {
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(preview, ShortcutPreviewSubclassProc, id);
        // The window does not free an icon given to it by WM_SETICON, so the cached one is
        // destroyed here.
        if (HICON icon = reinterpret_cast<HICON>(SendMessageW(preview, WM_GETICON, ICON_BIG, 0))) DestroyIcon(icon);
    }
    // Reports the background as erased, since painting covers the whole client area anyway.
    if (message == WM_ERASEBKGND) return 1;
    if (message != WM_PAINT) return DefSubclassProc(preview, message, wParam, lParam);
    HWND page = GetParent(preview);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(preview, &paint);
    RECT client;
    GetClientRect(preview, &client);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    // The picture is drawn as the preview's own DC lays it out (mirrored in a
    // right-to-left editor), so that the copy to the screen flips nothing.
    const DWORD layout = GetLayout(dc);
    SetLayout(memory, layout);
    // Asks the page for the background as a static control would. The page also sets the text
    // colour and background mode on the memory DC here.
    auto brush = reinterpret_cast<HBRUSH>(SendMessageW(page, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(memory),
                                                       reinterpret_cast<LPARAM>(preview)));
    FillRect(memory, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
    wchar_t path[260];
    bool fromTarget = false, iconDrawn = false, iconOnly = false;
    if (EffectivePath(page, path, &fromTarget)) {
        auto icon = reinterpret_cast<HICON>(SendMessageW(preview, WM_GETICON, ICON_BIG, 0));
        if (!icon) {
            LOGBRUSH info{};
            COLORREF background = g_ButtonColor;
            // The icon is blended with the colour actually behind it, read back from the brush;
            // without a usable brush the general button colour stays.
            if (brush && GetObjectW(brush, sizeof info, &info) && info.lbStyle != BS_NULL) background = info.lbColor;
            icon = BuildTargetIcon(24, 24, path, true, g_HighContrast ? 0 : (background | 0xFF000000u), false);
            if (icon) SendMessageW(preview, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        }
        if (icon) {
            int height = 24, width = 24;
            // Leaves 8 pixels above and below. A client height of 32 gives an icon of 16 by 16.
            if (height > client.bottom - 16) {
                height = client.bottom - 16;
                width = height;
            }
            HWND only = GetDlgItem(page, 1109);
            iconOnly = IsWindowEnabled(only) && IsDlgButtonChecked(page, 1109) == BST_CHECKED;
            // Alone, the icon is centred in the button: 38 for a width of 100 and an icon of 24.
            // Beside text it is centred in a strip of 36 pixels, which puts it at 6.
            int x = iconOnly ? (client.right - width) / 2 : (36 - width) / 2;
            // A right-to-left page mirrors its drawing, but not the picture:
            // the icon is drawn unmirrored at its mirrored place (not every
            // system honours DI_NOMIRROR alone).
            int y = (client.bottom - height) / 2;
            if (layout & LAYOUT_RTL) {
                SetLayout(memory, layout & ~static_cast<DWORD>(LAYOUT_RTL));
                // With a width of 100, an icon of 24 at x 6 is drawn at 70, its mirrored place.
                DrawIconEx(memory, client.right - x - width, y, icon, width, height, 0, nullptr, DI_NORMAL | DI_NOMIRROR);
                // The layout is restored for the text and the final copy, which rely on both DCs
                // being laid out alike.
                SetLayout(memory, layout);
            } else {
                DrawIconEx(memory, x, y, icon, width, height, 0, nullptr, DI_NORMAL | DI_NOMIRROR);
            }
            iconDrawn = true;
        }
    }
    // The text is left out only if an icon was really drawn, so a file that yields no icon still
    // leaves a labelled button.
    if (!(iconDrawn && iconOnly)) {
        wchar_t text[130];
        GetWindowTextW(preview, text, 130);
        RECT area = client;
        // Keeps the text clear of the icon on its left.
        if (iconDrawn) area.left += 28;
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, g_ButtonTextColor);
        DrawFittedText(memory, text, &area, DT_WORDBREAK | DT_CENTER, 4, g_ButtonFont, false, nullptr);
    }
    if (g_HighContrast) {
        HBRUSH frame = CreateSolidBrush(g_ButtonTextColor);
        RECT inner = client;
        // Two nested one-pixel frames make a border two pixels wide.
        for (int i = 0; i < 2; ++i) {
            FrameRect(memory, &inner, frame);
            InflateRect(&inner, -1, -1);
        }
        DeleteObject(frame);
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(preview, &paint);
    return 0;
}

// Loads a caption and adds the punctuation the string lacks. The load limit of 120 leaves room in
// the 128 characters for one suffix; callers ask for a colon or an ellipsis, not both.
void SetText(HWND page, int id, int stringId, bool colon, bool ellipsis) {
    wchar_t text[128], suffix[8];
    LoadText(stringId, text, 120);
    if (colon) {
        WithoutMnemonic(text, 120);
        wcscat_s(text, LoadText(314, suffix, 8));
    }
    if (ellipsis) {
        // One interface language takes a blank before the ellipsis.
        if (PRIMARYLANGID(GetThreadUILanguage()) == 0x24) wcscat_s(text, L" ");
        wcscat_s(text, L"...");
    }
    SetDlgItemTextW(page, id, text);
}

// Fills the page from the record. The captions come first, then the preview, then the stored
// choices; the icon path must be in its field before the icon-only box is judged, since that
// depends on EffectivePath.
void InitViewPage(HWND page) {
    g_CustomViewPage = page;
    SetEditorPageFont(page);
    SetText(page, 1148, 442, true, false);
    SetText(page, 1119, 280, true, false);
    SetText(page, 1120, 439, false, false);
    SetText(page, 1121, 440, false, false);
    SetText(page, 1111, 441, false, true);
    SetDlgLabelText(page, 1151, 445, true, false);
    SetText(page, 1112, 343, false, true);
    SetText(page, 1109, 681, false, false);
    SetText(page, 1108, 481, false, false);
    HWND preview = GetDlgItem(page, 1149);
    SendMessageW(preview, WM_SETFONT, reinterpret_cast<WPARAM>(g_ButtonFont), FALSE);
    if (HWND click = g_MainButtonSlots[0].button) {
        RECT button, place;
        GetWindowRect(click, &button);
        GetWindowRect(preview, &place);
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&place), 2);
        // The preview takes the width of the first main button and half its height less 2, so a
        // button 80 pixels high gives 38. Without that button the template's size stays.
        int width = button.right - button.left, height = (button.bottom - button.top) / 2 - 2;
        if (width > 0 && height > 0)
            SetWindowPos(preview, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetWindowSubclass(preview, ShortcutPreviewSubclassProc, 0, 0);
    HWND general = GeneralPage(page);
    // The name field yields up to 64 characters; if all are ampersands, doubling them takes 128
    // and the terminator, which fits in 130.
    wchar_t name[65] = L"", escaped[130];
    if (general) GetDlgItemTextW(general, 1133, name, 65);
    EscapeAmpersands(name, escaped, 130);
    SetWindowTextW(preview, escaped);
    // With 259 characters and the terminator, the path fits the buffers of 260 used throughout.
    SendDlgItemMessageW(page, 1133, EM_LIMITTEXT, 259, 0);
    SHAutoComplete(GetDlgItem(page, 1133), SHACF_FILESYSTEM | SHACF_USETAB);
    const CustomShortcut* record = g_EditedShortcutSlot >= 0 ? GetCustomShortcut(g_EditedShortcutSlot, false) : nullptr;
    // A nonzero top byte marks an own colour, and 0 means the default. This keeps black, stored as
    // 0xFF000000, apart from no colour at all.
    bool custom = record && record->color >= 0x01000000u;
    // Without an own colour the colour dialog starts from the present button colour.
    g_EditedShortcutColor = custom ? record->color : (g_ButtonColor & 0xFFFFFF) | 0xFF000000u;
    if (record) SetDlgItemTextW(page, 1133, record->iconPath);
    int radio = custom ? 1121 : 1120;
    CheckRadioButton(page, 1120, 1121, radio);
    // CheckRadioButton sends no click, so the handler that sets the colour button and repaints is
    // called by hand.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(radio, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, radio)));
    ApplyHighContrast(page);
    UpdateIconOnlyBox(page);
    wchar_t path[260];
    bool fromTarget = false;
    bool has = EffectivePath(page, path, &fromTarget);
    // A stored icon-only choice is shown only while its icon source still exists, by the same test
    // that enables the box.
    CheckDlgButton(page, 1109,
                   record && record->iconOnly && has && PathFileExistsW(path) && (fromTarget || !PathIsDirectoryW(path))
                       ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1108, record && record->transparent ? BST_CHECKED : BST_UNCHECKED);
    for (int id : {1108, 1109, 1120, 1121}) {
        wchar_t text[128];
        GetDlgItemTextW(page, id, text, 128);
        FitControlToText(page, GetDlgItem(page, id), text);
    }
}

// Offers the colours of the other shortcuts as custom colours and takes over the choice. The
// custom array is local, so custom colours defined in the dialog last only until it closes.
void ChooseColour(HWND page) {
    COLORREF custom[16];
    // White marks each place as free for AddCustomColor.
    for (COLORREF& entry : custom) entry = 0xFFFFFF;
    for (int i = 0; i < kCustomShortcutCount; ++i)
        if (g_CustomShortcuts[i] && g_CustomShortcuts[i]->color >= 0x01000000u)
            AddCustomColor(g_CustomShortcuts[i]->color, custom, false);
    // The colour being edited comes last and is forced, so it gets a place even if the shortcuts
    // have filled all sixteen, unless it is a basic colour.
    AddCustomColor(g_EditedShortcutColor, custom, true);
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = page;
    choose.rgbResult = g_EditedShortcutColor & 0xFFFFFF;
    choose.lpCustColors = custom;
    choose.Flags = CC_RGBINIT | CC_FULLOPEN | CC_ENABLEHOOK | CC_ANYCOLOR;
    choose.lpfnHook = ColorDialogHookProc;
    if (!ChooseColorW(&choose)) return;
    // The top byte marks the colour as chosen; without it, black would be stored as 0 and read as
    // the default.
    uint32_t chosen = (choose.rgbResult & 0xFFFFFF) | 0xFF000000u;
    // Confirming the same colour leaves the page unmarked.
    if (chosen == g_EditedShortcutColor) return;
    g_EditedShortcutColor = chosen;
    RepaintPreview(page, true);
    MarkPageChanged(page);
}

void BrowseIcon(HWND page) {
    wchar_t typed[260], path[MAX_PATH] = L"", folder[MAX_PATH];
    GetDlgItemTextW(page, 1133, typed, 260);
    ExpandEnvironmentStringsW(typed, path, MAX_PATH);
    TrimUnquote(path, path, MAX_PATH);
    wcscpy_s(folder, path);
    PathRemoveFileSpecW(folder);
    if (!folder[0] || !PathIsDirectoryW(folder)) SHGetFolderPathW(nullptr, CSIDL_MYPICTURES, nullptr, 0, folder);
    wchar_t filter[1024];
    size_t at = 0;
    // Appends one filter entry as two zero-terminated strings, the caption and the pattern. The
    // count returned leaves out the terminator, so 1 is added to keep it: the GIF entry takes 12
    // places for its caption and 6 for its pattern.
    auto add = [&](const wchar_t* name, const wchar_t* pattern, bool showPattern) {
        int written = showPattern ? swprintf_s(filter + at, 1024 - at, L"%ls (%ls)", name, pattern)
                                  : swprintf_s(filter + at, 1024 - at, L"%ls", name);
        at += static_cast<size_t>(written) + 1;
        written = swprintf_s(filter + at, 1024 - at, L"%ls", pattern);
        at += static_cast<size_t>(written) + 1;
    };
    wchar_t bitmaps[64], pictures[64], all[64];
    add(LoadText(446, bitmaps, 64), L"*.bmp", true);
    add(L"JPEG", L"*.jpg;*.jpeg;*.jpe", true);
    add(L"GIF", L"*.gif", true);
    add(L"TIFF", L"*.tif;*.tiff", true);
    add(L"PNG", L"*.png", true);
    add(L"ICO", L"*.ico", true);
    add(LoadText(447, pictures, 64), L"*.bmp;*.jpg;*.jpeg;*.jpe;*.gif;*.tif;*.tiff;*.png;*.ico", false);
    add(LoadText(448, all, 64), L"*", false);
    // A second zero after the last string ends the list.
    filter[at] = 0;
    wchar_t chosen[MAX_PATH];
    wcscpy_s(chosen, path);
    // The 7 is the place of the entry for all picture types, counted from one, and must change if
    // entries are added or moved before it.
    bool ok = ChooseExistingFile(page, filter, 7, folder, 0, chosen);
    if (ok && wcscmp(chosen, path) != 0) SetDlgItemTextW(page, 1133, chosen);
}

// Writes the page to the record; without an edited slot or a record nothing is stored.
void StoreViewPage(HWND page) {
    CustomShortcut* record = g_EditedShortcutSlot >= 0 ? GetCustomShortcut(g_EditedShortcutSlot, true) : nullptr;
    if (!record) return;
    // The colour is stored only with the own-colour radio button; 0 makes the shortcut follow the
    // general colour again.
    record->color = IsDlgButtonChecked(page, 1121) == BST_CHECKED ? g_EditedShortcutColor : 0;
    wchar_t text[260];
    GetDlgItemTextW(page, 1133, text, 260);
    TrimUnquote(text, record->iconPath, 260);
    // A disabled box may still carry its check mark, so both states must agree before icon only is
    // stored.
    record->iconOnly = IsWindowEnabled(GetDlgItem(page, 1109)) && IsDlgButtonChecked(page, 1109) == BST_CHECKED;
    record->transparent = IsDlgButtonChecked(page, 1108) == BST_CHECKED;
}

}  // namespace

// Lets code outside the page refresh the preview while the name or icon source is being edited. A
// null name keeps the present text, and without an open page the call does nothing.
void UpdateShortcutPreview(const wchar_t* name, bool iconSoon) {
    HWND page = g_CustomViewPage;
    if (!page || !IsWindow(page)) return;
    if (name) {
        wchar_t escaped[130];
        // Ampersands are doubled because a single one would be drawn as an underline for the next
        // letter.
        EscapeAmpersands(name, escaped, 130);
        SetDlgItemTextW(page, 1149, escaped);
    }
    if (iconSoon) StartPreviewTimer(page, 10);
    InvalidateRect(GetDlgItem(page, 1149), nullptr, TRUE);
}

// Does nothing when the page is not open or the shortcut shows its own colour.
void FollowAccentColourInPreview() {
    HWND page = g_CustomViewPage;
    // Only the default face takes the accent colour (high contrast has its own).
    if (!page || !IsWindow(page) || g_HighContrast || g_ColorType != -1 ||
        IsDlgButtonChecked(page, 1120) != BST_CHECKED)
        return;
    InvalidateRect(GetDlgItem(page, 1149), nullptr, TRUE);
    // An icon drawn on the old colour is made again.
    if (GetWindowTextLengthW(GetDlgItem(page, 1133)) > 0) StartPreviewTimer(page, 10);
}

INT_PTR CALLBACK CustomShortcutViewPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        InitViewPage(page);
        break;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        // InitViewPage sends this click too, so the start and the user's choice take the same
        // path.
        if ((id == 1120 || id == 1121) && code == BN_CLICKED && IsDlgButtonChecked(page, id) == BST_CHECKED) {
            EnableWindow(GetDlgItem(page, 1111), id == 1121 && !g_HighContrast);
            InvalidateRect(GetDlgItem(page, 1149), nullptr, TRUE);
            // The face is repainted at once; the slower icon rebuild waits half a second, so
            // switching back and forth does not rebuild it each time.
            if (GetWindowTextLengthW(GetDlgItem(page, 1133)) > 0) StartPreviewTimer(page, 500);
            MarkPageChanged(page);
        } else if (id == 1111 && code == BN_CLICKED) {
            ChooseColour(page);
        } else if (id == 1133 && code == EN_CHANGE) {
            // A new path can make the icon-only box usable or not, so the box is updated before
            // the preview is rebuilt.
            UpdateIconOnlyBox(page);
            StartPreviewTimer(page, 10);
            MarkPageChanged(page);
        } else if (id == 1151 && code == STN_CLICKED) {
            SetFocus(GetDlgItem(page, 1133));
        } else if (id == 1112 && code == BN_CLICKED) {
            BrowseIcon(page);
        } else if (id == 1109 && code == BN_CLICKED) {
            StartPreviewTimer(page, 10);
            MarkPageChanged(page);
        } else if (id == 1108 && code == BN_CLICKED) {
            // Transparency is not shown in the preview, so nothing is repainted.
            MarkPageChanged(page);
        } else if (id == IDOK) {
            StoreViewPage(page);
        }
        break;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        // The program target on the General page may have changed while this page was hidden, so
        // the box is judged again on each return.
        if (header && header->code == PSN_SETACTIVE) UpdateIconOnlyBox(page);
        break;
    }
    case WM_TIMER:
        // Windows timers repeat until killed; this one is meant to fire once.
        KillTimer(page, wParam);
        if (wParam == TIMER_PREVIEW_ICON) {
            HWND preview = GetDlgItem(page, 1149);
            // Setting a null icon hands back the cached one, which is freed here. The redraw that
            // follows finds none and builds it anew from the current path and colour.
            if (HICON old = reinterpret_cast<HICON>(SendMessageW(preview, WM_SETICON, ICON_BIG, 0))) DestroyIcon(old);
            RedrawWindow(preview, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        }
        break;
    case WM_CTLCOLORSTATIC:
        // In high contrast the preview's colours are left to the common procedure.
        if (!g_HighContrast && reinterpret_cast<HWND>(lParam) == GetDlgItem(page, 1149)) {
            auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, g_ButtonTextColor);
            SetBkMode(dc, TRANSPARENT);
            bool custom = IsDlgButtonChecked(page, 1121) == BST_CHECKED;
            // The marker byte is masked off, since a brush takes a plain colour.
            HBRUSH brush = CreateSolidBrush(custom ? (g_EditedShortcutColor & 0xFFFFFF) : g_ButtonColor);
            if (g_PreviewBrush) DeleteObject(g_PreviewBrush);
            // The new brush replaces the one from the previous request, so only one exists at a
            // time.
            g_PreviewBrush = brush;
            return reinterpret_cast<INT_PTR>(brush);
        }
        break;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED: {
        HIGHCONTRASTW contrast{sizeof contrast};
        // If the query fails, the last known state is kept.
        if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0))
            g_HighContrast = (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
        ApplyHighContrast(page);
        break;
    }
    case WM_DESTROY:
        if (g_PreviewBrush) DeleteObject(g_PreviewBrush);
        g_PreviewBrush = nullptr;
        // The handle is cleared only if it still names this page, so a newer page is not
        // forgotten.
        if (g_CustomViewPage == page) g_CustomViewPage = nullptr;
        break;
    default:
        break;
    }
    return DialogCommonProc(page, message, wParam, lParam);
}

// Gives the system colour dialog the program's own window treatment. A message that
// ToolWindowFrameProc handles goes no further.
UINT_PTR CALLBACK ColorDialogHookProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (ToolWindowFrameProc(dialog, message, wParam, lParam, &result)) return 1;
    if (message == WM_INITDIALOG) {
        wchar_t title[128];
        LoadText(441, title, 128);
        // The title reuses the caption of the button that opens the dialog, without its access-key
        // mark.
        WithoutMnemonic(title, 128);
        SetWindowTextW(dialog, title);
        DialogCommonProc(dialog, message, wParam, lParam);
        return 1;
    }
    // The dialog closes if high contrast is turned on while it is open, matching the page, which
    // then locks the colour choice.
    if (message == WM_SYSCOLORCHANGE || message == WM_THEMECHANGED) {
        HIGHCONTRASTW contrast{sizeof contrast};
        if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
            (contrast.dwFlags & HCF_HIGHCONTRASTON))
            EndDialog(dialog, IDCANCEL);
    }
    return static_cast<UINT_PTR>(DialogCommonProc(dialog, message, wParam, lParam));
}
