// The Sound page: the click sound (on or off and its wave file) and the
// reading aloud of the clicked item (on or off and its voice, installed or
// online). Every change goes to the machine-wide mirror at once.
#include "settingsui/settingsui_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/click_sound_internal.h"
#include "pointer/pointer.h"
#include "voice/voice.h"
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <cwchar>

namespace {

// Each id is used as a one-shot timer: OnTimer kills it before running its handler, and a handler
// that wants another round sets a timer again.
constexpr UINT_PTR kTimerLoadOnline = 1, kTimerCheckOnline = 2, kTimerTestDone = 29;
// Item data that marks an online entry in the voice list. Installed voices and the "(None)" entry
// carry 0.
constexpr LPARAM kOnlineVoice = 0x10000;

void MirrorSave() { SaveSettings(true, false); }

bool Online() { return g_InternetState == 1; }

bool EdgeReady() { return Online() && IsEdgeInstalled(); }

// Adds a text to a combo, widening its drop-down and its visible entries.
int AddEntry(HWND combo, const wchar_t* text, LPARAM data) {
    // The returned index, not the count, must be used for the item data, because a sorted combo
    // may insert the text anywhere. CB_ERR and CB_ERRSPACE are both negative.
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index < 0) return -1;
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    FitComboDropWidth(combo, text, false);
    SetDropDownLength(combo);
    return static_cast<int>(index);
}

// Compares whole entries without regard to case, starting from the top of the list. Empty text
// gives -1 without a search, so an unset voice or path matches no entry.
int FindEntry(HWND combo, const wchar_t* text) {
    if (!text || !text[0]) return -1;
    LRESULT index = SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

bool EntryText(HWND combo, int index, wchar_t out[MAX_PATH]) {
    out[0] = 0;
    // CB_GETLBTEXT takes no buffer size, so the length is asked first. 259 characters still fit
    // with their null, 260 are refused, and a bad index gives a negative length.
    LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0 || length >= MAX_PATH) return false;
    return SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(out)) >= 0;
}

// The folder ends with a backslash, so callers append a pattern or file name directly.
bool MediaFolder(wchar_t out[MAX_PATH]) {
    return ExpandEnvironmentStringsW(L"%windir%\\media\\", out, MAX_PATH) > 0 && out[0];
}

// The name with ".wav" appended when it lacks it (always for names shorter
// than four characters).
void WithWaveExtension(const wchar_t* name, wchar_t out[MAX_PATH]) {
    wcsncpy_s(out, MAX_PATH, name, _TRUNCATE);
    size_t length = wcslen(out);
    // "ding" becomes "ding.wav", while "ding.WAV" stays as it is. The length test comes first
    // because length - 4 is unsigned and would wrap for shorter names.
    if (length < 4 || _wcsicmp(out + length - 4, L".wav") != 0) wcsncat_s(out, MAX_PATH, L".wav", _TRUNCATE);
}

// The shell's display name may lack the extension, depending on the user's Explorer settings, so
// it can't simply be joined to a folder to get the path back. When the shell gives no name, as for
// a file that doesn't exist, the last part of the path is used.
void DisplayName(const wchar_t* path, wchar_t out[MAX_PATH]) {
    SHFILEINFOW info = {};
    if (SHGetFileInfoW(path, 0, &info, sizeof(info), SHGFI_DISPLAYNAME))
        wcscpy_s(out, MAX_PATH, info.szDisplayName);
    else
        wcscpy_s(out, MAX_PATH, PathFindFileNameW(path));
}

// The path that an entry of the media list stands for.
void MediaPathOfEntry(const wchar_t* text, wchar_t out[MAX_PATH]) {
    // Entries hold display names only, so the folder is searched for the file whose display name
    // matches. Both sides are completed with ".wav" first, so "ding" and "ding.wav" count as
    // equal. The result stays empty if the media folder can't be expanded.
    wchar_t folder[MAX_PATH], wanted[MAX_PATH], pattern[MAX_PATH];
    out[0] = 0;
    if (!MediaFolder(folder)) return;
    WithWaveExtension(text, wanted);
    swprintf(pattern, MAX_PATH, L"%ls*.wav", folder);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            // In a do-while loop, continue goes on to the FindNextFileW condition, so the search
            // still advances.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            wchar_t path[MAX_PATH], name[MAX_PATH], completed[MAX_PATH];
            swprintf(path, MAX_PATH, L"%ls%ls", folder, found.cFileName);
            DisplayName(path, name);
            WithWaveExtension(name, completed);
            if (_wcsicmp(completed, wanted) == 0) {
                wcscpy_s(out, MAX_PATH, path);
                FindClose(search);
                return;
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // No display name matched, so the text itself is taken as a file name in the media folder.
    // Whether that file exists isn't checked here.
    swprintf(out, MAX_PATH, L"%ls%ls", folder, wanted);
}

// Surrounding quotes removed (and blanks again when there were quotes).
void Unquote(wchar_t* text) {
    size_t length = wcslen(text);
    if (length >= 2 && text[0] == L'"' && text[length - 1] == L'"') {
        text[length - 1] = 0;
        // Moves length characters so that the terminator comes along. For "abc" in quotes, length
        // is 5: the closing quote at index 4 becomes null, then indexes 1 to 5 move down to 0 to
        // 4.
        memmove(text, text + 1, length * sizeof(wchar_t));
        TrimBlanks(text);
    }
}

// Leaves out the check box 1108, which must stay usable so that the sound can be turned on again.
void EnableSoundControls(HWND page, bool on) {
    for (int id : {1137, 1135, 1111}) EnableWindow(GetDlgItem(page, id), on);
}

// Unlike the sound half, this includes the check box 1109 itself: without a voice, reading aloud
// can't be turned on either.
void EnableVoiceControls(HWND page, bool on) {
    for (int id : {1145, 1134, 1152, 1109}) EnableWindow(GetDlgItem(page, id), on);
}

// The page whose voice list opened without any voice (it shows "(None)" and
// reading aloud is off); null once voices came.
HWND s_PageWithoutVoices = nullptr;

// A return of 0 means either an installed voice or no selection, so callers need *any to tell the
// two apart.
LPARAM SelectedVoiceData(HWND page, bool* any) {
    HWND list = GetDlgItem(page, 1134);
    LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    *any = index >= 0;
    return index >= 0 ? SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0) : 0;
}

// With differentFromChosen, the stored online voice doesn't count. InitVoiceList adds that one by
// itself before the online list is fetched, so only another online entry shows that the fetch has
// filled the list.
bool ListHasOnlineVoice(HWND list, bool differentFromChosen) {
    int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != kOnlineVoice) continue;
        wchar_t text[MAX_PATH];
        if (!differentFromChosen || (EntryText(list, i, text) && wcscmp(text, g_EdgeVoice) != 0)) return true;
    }
    return false;
}

void SetTestGlyph(HWND page) {
    HWND button = GetDlgItem(page, 1152);
    wchar_t text[kCaptionLength];
    // The text is set first, so the button still has a caption if a later step returns early
    // without an icon.
    SetWindowTextW(button, LoadText(432, text, kCaptionLength));
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) return;
    // lfHeight is usually negative, hence abs. The fraction is cut off: -12 gives 15, and -15
    // gives 18.75 and so 18.
    int side = static_cast<int>(abs(metrics.lfMessageFont.lfHeight) * 1.25);
    if (side <= 0) return;
    // The triangle points left in a right-to-left layout and right otherwise.
    HICON icon = CreateGlyphIcon(side, side, g_RtlLayout ? 0x25C0 : 0x25B6, 0, L"Segoe UI Symbol", RGB(0, 128, 0), 0);
    if (!icon) return;
    HICON old = reinterpret_cast<HICON>(
        SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
    // The button doesn't free its image. The icon it held before is returned by BM_SETIMAGE and
    // must be destroyed here; the last one is destroyed in OnSoundDestroy.
    if (old && old != icon) DestroyIcon(old);
}

void InitSoundList(HWND page) {
    HWND combo = GetDlgItem(page, 1135);
    PrepareCombo(combo);
    SetWindowLongW(combo, GWL_STYLE, GetWindowLongW(combo, GWL_STYLE) | WS_CLIPCHILDREN);
    // Leaves room for the null in the MAX_PATH buffer into which ApplyClickSoundChoice reads the
    // text.
    SendMessageW(combo, CB_LIMITTEXT, MAX_PATH - 1, 0);
    wchar_t folder[MAX_PATH], pattern[MAX_PATH];
    if (MediaFolder(folder) && swprintf(pattern, MAX_PATH, L"%ls*.wav", folder) > 0) FillSoundFileList(page, pattern);
    wchar_t name[MAX_PATH];
    DisplayName(g_ClickSoundPath, name);
    int index = -1;
    wchar_t entryPath[MAX_PATH];
    if (g_ClickSoundPath[0] && (index = FindEntry(combo, name)) >= 0) {
        // The entry must stand for this very file, not a namesake elsewhere.
        MediaPathOfEntry(name, entryPath);
        if (_wcsicmp(entryPath, g_ClickSoundPath) != 0) index = -1;
    }
    if (index >= 0)
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    else
        SetWindowTextW(combo, g_ClickSoundPath);
    COMBOBOXINFO info = {};
    info.cbSize = sizeof(info);
    // Auto-completion needs an edit control, so it is attached to the one inside the combo, not to
    // the combo itself.
    if (GetComboBoxInfo(combo, &info) && info.hwndItem) SHAutoComplete(info.hwndItem, SHACF_FILESYSTEM | SHACF_USETAB);
    CheckDlgButton(page, 1108, g_ClickSound ? BST_CHECKED : BST_UNCHECKED);
    EnableSoundControls(page, g_ClickSound != 0);
}

// The voice half of the page as it opens: the installed voices (the online
// voice follows by timer once it is ready), the selection, the Test button.
void InitVoiceList(HWND page) {
    HWND list = GetDlgItem(page, 1134);
    PrepareCombo(list);
    bool added = false;
    // The first call only asks for the number of voices, and the second fills the buffers. The cap
    // matches the 256 pointers in ids.
    int count = EnumerateVoices(nullptr, 0, 0);
    if (count > 256) count = 256;
    if (count > 0) {
        auto* storage = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                                        static_cast<size_t>(count) * MAX_PATH * sizeof(wchar_t)));
        if (storage) {
            wchar_t* ids[256];
            // One zeroed block is cut into slots of MAX_PATH characters: ids[2] starts 520
            // characters into it. Freeing storage therefore frees all the ids.
            for (int i = 0; i < count; ++i) ids[i] = storage + static_cast<size_t>(i) * MAX_PATH;
            count = EnumerateVoices(ids, count, MAX_PATH);
            for (int i = 0; i < count; ++i) {
                wchar_t name[MAX_PATH];
                // Voices without a readable name are skipped, and of several with the same display
                // name only the first is listed, since entries are later found by name.
                if (FAILED(GetVoiceDisplayName(ids[i], name)) || !name[0] || FindEntry(list, name) >= 0) continue;
                if (AddEntry(list, name, 0) >= 0) added = true;
            }
            HeapFree(GetProcessHeap(), 0, storage);
        }
    }
    if (IsWindowsVersionAtLeast(10, 0)) {
        if (EdgeReady()) {
            // The stored online voice is listed at once so that it can be selected below, without
            // waiting for the timer that fetches the others.
            if (g_EdgeVoice[0] && FindEntry(list, g_EdgeVoice) < 0 && AddEntry(list, g_EdgeVoice, kOnlineVoice) >= 0)
                added = true;
            SetTimer(page, kTimerLoadOnline, 10, nullptr);
        } else {
            SetTimer(page, kTimerCheckOnline, 5000, nullptr);
        }
    }
    if (!added) {
        wchar_t none[kCaptionLength], text[kCaptionLength];
        LoadText(336, none, kCaptionLength - 2);
        swprintf(text, kCaptionLength, L"(%ls)", none);
        AddEntry(list, text, 0);
    }
    // The order of preference is the stored online voice, the stored installed voice, the system's
    // default voice, then the first entry. The last two aren't stored settings, so they go through
    // the selection handler, because CB_SETCURSEL sends no notification of its own.
    int selected = -1;
    if (g_EdgeVoice[0]) selected = FindEntry(list, g_EdgeVoice);
    if (selected < 0) selected = FindEntry(list, g_Voice);
    if (selected >= 0) {
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    } else {
        wchar_t name[MAX_PATH];
        if (SUCCEEDED(GetDefaultVoiceName(name))) selected = FindEntry(list, name);
        if (selected < 0) selected = 0;
        SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
        // As if the user had chosen it: the choice is stored.
        if (added) SendMessageW(page, WM_COMMAND, MAKEWPARAM(1134, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    }
    SetTestGlyph(page);
    CheckDlgButton(page, 1109, g_ClickVoice ? BST_CHECKED : BST_UNCHECKED);
    if (!added) EnableVoiceControls(page, false);
    s_PageWithoutVoices = added ? nullptr : page;
}

// The first online voices of a page that opened without any: "(None)" goes
// and the list and reading aloud can be used (Test keeps its own rule). No
// voice is chosen for the user: the stored online voice is selected when it
// is listed, and nothing is stored until the user chooses.
void AcceptFirstVoices(HWND page, HWND list) {
    if (s_PageWithoutVoices != page || !ListHasOnlineVoice(list, false)) return;
    s_PageWithoutVoices = nullptr;
    // Runs from the last entry down, since deleting an entry shifts those after it. Only entries
    // marked as online remain.
    for (int i = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0)) - 1; i >= 0; --i)
        if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) != kOnlineVoice)
            SendMessageW(list, CB_DELETESTRING, static_cast<WPARAM>(i), 0);
    // FindEntry gives -1 when the stored voice is empty or not listed, and CB_SETCURSEL with -1
    // clears the selection.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(FindEntry(list, g_EdgeVoice)), 0);
    for (int id : {1145, 1134, 1109}) EnableWindow(GetDlgItem(page, id), TRUE);
}

void InitSoundPage(HWND page) {
    if (g_DialogFont) SetFontOfChildren(page, g_DialogFont);
    SetFittedText(page, 1108, 341);
    SetDlgLabelText(page, 1137, 342, true, false);
    wchar_t browse[kCaptionLength];
    // The shortened limit keeps room for the dots added next.
    LoadText(343, browse, kCaptionLength - 8);
    wcscat_s(browse, PRIMARYLANGID(GetThreadUILanguage()) == 0x24 ? L" ..." : L"...");
    SetDlgItemTextW(page, 1111, browse);
    SetFittedText(page, 1109, 451);
    SetDlgLabelText(page, 1145, 424, true, false);
    InitSoundList(page);
    InitVoiceList(page);
}

// Stores the chosen voice by its kind. An online choice leaves g_Voice untouched, so the installed
// voice remains as the fallback when the page opens without the online one.
void OnVoiceChosen(HWND page) {
    HWND list = GetDlgItem(page, 1134);
    LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
    wchar_t text[MAX_PATH];
    if (index < 0 || !EntryText(list, static_cast<int>(index), text)) {
        MirrorSave();
        return;
    }
    if (SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(index), 0) == kOnlineVoice) {
        wcscpy_s(g_EdgeVoice, text);
        // While the online service isn't ready the choice is still stored, but Test is disabled.
        // OnCheckOnline enables it again once the service is ready.
        if (EdgeReady())
            SelectEdgeVoice(g_EdgeVoice, true);
        else
            EnableWindow(GetDlgItem(page, 1152), FALSE);
        MirrorSave();
        return;
    }
    wcscpy_s(g_Voice, text);
    // A stored online voice takes precedence when the page opens, so it is cleared for an
    // installed choice. Offline it is kept.
    if (Online())
        g_EdgeVoice[0] = 0;
    else
        EnableWindow(GetDlgItem(page, 1152), TRUE);
    SelectSavedVoice();
    MirrorSave();
}

void BrowseSound(HWND page) {
    wchar_t filter[kCaptionLength], label[kCaptionLength], file[MAX_PATH], folder[MAX_PATH];
    LoadText(344, label, kCaptionLength - 40);
    int length = swprintf(filter, kCaptionLength - 8, L"%ls (*.wav)", label);
    if (length < 0) return;
    // Two nulls end the filter list.
    wcscpy_s(filter + length + 1, kCaptionLength - static_cast<size_t>(length) - 1, L"*.wav");
    // With the label "Sound", the first string "Sound (*.wav)" has length 13, the pattern fills
    // indexes 14 to 18, wcscpy_s writes a null at 19, and this adds the second one at 20.
    filter[length + 1 + 5 + 1] = 0;
    wcscpy_s(file, g_ClickSoundPath);
    wcscpy_s(folder, g_ClickSoundPath);
    PathRemoveFileSpecW(folder);
    DWORD attributes = GetFileAttributesW(folder);
    // The dialog starts in the folder of the current sound. If that is empty or gone it starts in
    // the media folder, and without that no folder is passed.
    if (!folder[0] || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        if (!MediaFolder(folder)) folder[0] = 0;
    if (!ChooseExistingFile(GetAncestor(page, GA_ROOT), filter, 0, folder[0] ? folder : nullptr, 0, file)) return;
    HWND combo = GetDlgItem(page, 1135);
    SetWindowTextW(combo, file);
    // Sends the notification by hand, so that a picked file takes the same way through
    // ApplyClickSoundChoice as a typed one.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(1135, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Ends the pause begun by a click on Test. The button comes back unless an online voice is
// selected that can't be used now, and the regular check, which the click had stopped, starts
// again.
void OnTestDone(HWND page) {
    bool any = false;
    LPARAM data = SelectedVoiceData(page, &any);
    HWND button = GetDlgItem(page, 1152);
    if (EdgeReady() || !any || data != kOnlineVoice)
        EnableWindow(button, TRUE);
    else
        EnableWindow(button, FALSE);
    SetTimer(page, kTimerCheckOnline, 5000, nullptr);
}

// Runs about every five seconds while the page is open and follows changes of the connection. When
// ready, it either enables Test or, if the list holds no online voice besides the stored one,
// starts a fetch. When not ready, it disables Test for a selected online voice only.
void OnCheckOnline(HWND page) {
    HWND list = GetDlgItem(page, 1134);
    HWND button = GetDlgItem(page, 1152);
    if (EdgeReady()) {
        if (ListHasOnlineVoice(list, true)) {
            // Online voices that came to a page without voices leave the list
            // without a choice until the user makes one: nothing to test.
            if (!IsWindowEnabled(button) && SendMessageW(list, CB_GETCURSEL, 0, 0) >= 0) EnableWindow(button, TRUE);
            SetTimer(page, kTimerCheckOnline, 5000, nullptr);
        } else {
            SetTimer(page, kTimerLoadOnline, 10, nullptr);
        }
        return;
    }
    bool any = false;
    if (IsWindowEnabled(button) && SelectedVoiceData(page, &any) == kOnlineVoice && any) EnableWindow(button, FALSE);
    SetTimer(page, kTimerCheckOnline, 5000, nullptr);
}

void OnLoadOnline(HWND page) {
    if (!Online()) return;
    HWND list = GetDlgItem(page, 1134);
    int count = ListEdgeVoices(nullptr, 0, 0, true);
    if (count > 256) count = 256;
    if (count > 0) {
        auto* storage = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY,
                                                        static_cast<size_t>(count) * MAX_PATH * sizeof(wchar_t)));
        if (storage) {
            wchar_t* names[256];
            for (int i = 0; i < count; ++i) names[i] = storage + static_cast<size_t>(i) * MAX_PATH;
            count = ListEdgeVoices(names, count, MAX_PATH, false);
            // Names already in the list are skipped, so repeated fetches and the stored voice
            // added at opening give no duplicates.
            for (int i = 0; i < count; ++i)
                if (names[i][0] && FindEntry(list, names[i]) < 0) AddEntry(list, names[i], kOnlineVoice);
            HeapFree(GetProcessHeap(), 0, storage);
        }
        AcceptFirstVoices(page, list);
        // If the list is open while entries are added, the selection is put back on the stored
        // voice, with the online one taking precedence over the installed one.
        if (SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0)) {
            int current = FindEntry(list, g_EdgeVoice[0] ? g_EdgeVoice : g_Voice);
            if (current >= 0 && current != SendMessageW(list, CB_GETCURSEL, 0, 0))
                SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
        }
    }
    SetTimer(page, kTimerCheckOnline, 5000, nullptr);
}

void OnTimer(HWND page, UINT_PTR id) {
    if (id != kTimerLoadOnline && id != kTimerCheckOnline && id != kTimerTestDone) return;
    // Windows timers repeat until killed. The kill must come before the handler, because
    // OnCheckOnline sets its own id again and a later kill would remove that new timer.
    KillTimer(page, id);
    if (id == kTimerTestDone)
        OnTestDone(page);
    else if (id == kTimerCheckOnline)
        OnCheckOnline(page);
    else
        OnLoadOnline(page);
}

void OnSoundCommand(HWND page, int id, int code) {
    switch (id) {
    case 1108:
        if (code != BN_CLICKED) break;
        g_ClickSound = IsDlgButtonChecked(page, 1108) == BST_CHECKED ? 1 : 0;
        EnableSoundControls(page, g_ClickSound != 0);
        MirrorSave();
        break;
    case 1135:
        if (code == CBN_SELCHANGE)
            ApplyClickSoundChoice(page, 1135, static_cast<int>(SendDlgItemMessageW(page, 1135, CB_GETCURSEL, 0, 0)));
        else if (code == CBN_EDITCHANGE)
            ApplyClickSoundChoice(page, 1135, -1);
        break;
    case 1111: if (code == BN_CLICKED) BrowseSound(page); break;
    case 1109:
        if (code != BN_CLICKED) break;
        g_ClickVoice = IsDlgButtonChecked(page, 1109) == BST_CHECKED ? 1 : 0;
        MirrorSave();
        break;
    case 1134: if (code == CBN_SELCHANGE) OnVoiceChosen(page); break;
    case 1137: if (code == STN_CLICKED) SetFocus(GetDlgItem(page, 1135)); break;
    case 1145: if (code == STN_CLICKED) SetFocus(GetDlgItem(page, 1134)); break;
    case 1152:
        if (code != BN_CLICKED) break;
        EnableWindow(GetDlgItem(page, 1152), FALSE);
        // Without this, a check that falls due during the test could enable the button before the
        // 4.5 seconds are over.
        KillTimer(page, kTimerCheckOnline);
        SpeakVoiceTest();
        SetTimer(page, kTimerTestDone, 4500, nullptr);
        break;
    default: break;
    }
}

void OnSoundDestroy(HWND page) {
    // The child controls still exist during WM_DESTROY of the page, so the text in the field can
    // be applied a last time.
    ApplyClickSoundChoice(page, 1135, -1);
    // The speech page is closed only when nothing needs it: reading aloud is off or no online
    // voice is chosen.
    if (IsWindowsVersionAtLeast(10, 0) && Online() && (!g_ClickVoice || !g_EdgeVoice[0])) CloseEdgeSpeechPage();
    HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageW(page, 1152, BM_GETIMAGE, IMAGE_ICON, 0));
    if (icon) DestroyIcon(icon);
}

}  // namespace

// Returns 1 in every case, so the result doesn't tell whether files were found. The list is
// emptied only after the search has found something, so a pattern without matches leaves the old
// entries.
int FillSoundFileList(HWND page, const wchar_t* pattern) {
    if (!pattern) return 1;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) return 1;
    HWND combo = GetDlgItem(page, 1135);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    wchar_t folder[MAX_PATH];
    wcscpy_s(folder, pattern);
    PathRemoveFileSpecW(folder);
    do {
        if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        wchar_t path[MAX_PATH], name[MAX_PATH];
        // PathRemoveFileSpecW dropped the backslash before the pattern, so it is put back here. A
        // path too long for the buffer makes swprintf negative, and the file is skipped.
        if (swprintf(path, MAX_PATH, L"%ls\\%ls", folder, found.cFileName) < 0) continue;
        DisplayName(path, name);
        AddEntry(combo, name, 0);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 1;
}

// Takes over the entry at index, or the text of the edit field when index is negative. It stores
// the path, starts or stops the sound thread to match, and returns the sound's duration, or 0 if
// there is none or the sound is off.
int ApplyClickSoundChoice(HWND page, int comboId, int index) {
    HWND combo = GetDlgItem(page, comboId);
    wchar_t text[MAX_PATH] = L"", path[MAX_PATH];
    bool entry = false;
    if (index >= 0) {
        entry = EntryText(combo, index, text);
    } else {
        GetWindowTextW(combo, text, MAX_PATH);
        TrimBlanks(text);
        // Typed text that equals an entry is treated as that entry and leads to the media folder.
        // Anything else is taken as a path, with surrounding quotes removed.
        entry = FindEntry(combo, text) >= 0;
    }
    if (entry) {
        MediaPathOfEntry(text, path);
    } else {
        Unquote(text);
        wcscpy_s(path, text);
    }
    if (!g_ClickSound) {
        // With the sound off and its box unchecked, the path is only stored and the wave isn't
        // read. If the box is checked, the setting is brought into line with it.
        if (IsDlgButtonChecked(page, 1108) != BST_CHECKED) {
            StopClickSound(g_MainWindow);
            wcscpy_s(g_ClickSoundPath, path);
            MirrorSave();
            return 0;
        }
        g_ClickSound = 1;
    }
    if (wcscmp(path, g_ClickSoundPath) != 0) {
        // The sound is stopped before its path is overwritten, and only if the path really
        // changes.
        StopClickSound(g_MainWindow);
        wcscpy_s(g_ClickSoundPath, path);
    }
    int duration = 0;
    if (ReadWaveDuration()) duration = g_ClickSoundDuration;
    // A wave that can't be read, or one with duration 0, leaves no thread running, but its path
    // stays stored.
    if (!duration)
        StopClickSoundThread();
    else
        StartClickSoundThread();
    MirrorSave();
    return duration;
}

INT_PTR CALLBACK SoundPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DrawThemedComboItem(page, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        InitSoundPage(page);
        break;
    case WM_COMMAND:
        OnSoundCommand(page, LOWORD(wParam), HIWORD(wParam));
        break;
    case WM_TIMER:
        OnTimer(page, wParam);
        break;
    case WM_DESTROY:
        // Windows may reuse a handle, so a later page must not be taken for this one.
        if (s_PageWithoutVoices == page) s_PageWithoutVoices = nullptr;
        OnSoundDestroy(page);
        break;
    default:
        break;
    }
    // Messages handled above still go on to the common procedure, so the cases break instead of
    // returning.
    return DialogCommonProc(page, message, wParam, lParam);
}
