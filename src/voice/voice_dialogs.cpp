// The "Advanced" dialog of the voice commands (templates 140/142): voice
// commands on or off, the commands in a sorted list with Add, Edit, Copy,
// rename in place and Delete, and the speech engine row. Edits go to the
// working copy; OK and Apply carry it over the live table, save it and
// restart recognition.
#include "voice/voice_dialogs_internal.h"
#include "voice/speech_install_internal.h"
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "actions/actions.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <windowsx.h>
#include <cstddef>
#include <cwchar>

namespace {

constexpr int kList = 1115, kApply = 12321;
constexpr UINT_PTR kFrameTimer = 1;
// A recognised phrase frames its row through the dialog's own thread: the
// frame timer belongs to that thread, and a timer of an earlier frame left
// running would take the new frame away early.
constexpr UINT kFrameRecognizedRow = WM_APP + 1;
// The notice about a Vosk library the program will not load, shown as the
// dialog opens.
constexpr UINT kShowVoskLibraryNotice = WM_APP + 2;
const int kSmallButtons[4] = {1125, 1126, 1169, 1127};
bool g_RenameAllowed = false;   // in-place editing only for the edit F2 starts

// OK and Apply wait for recognition to stop while the dialog goes on being
// served (the start-up thread's start may hold recognition for seconds).
// Until they are done the dialog is disabled and takes no command: a Cancel
// or a close meanwhile would free the working copy they are about to carry
// over, and a second OK would carry it over before the stop. A close asked
// meanwhile (by the user or the program) comes once they are done.
struct ApplyInProgress {
    bool running;
    bool close;        // OK: the dialog closes once done
    bool closeAsked;   // a close that came meanwhile
    INT_PTR closeCode;
    bool changed;      // the switch or the engine changed
    bool tableChanged;
    HCURSOR previousCursor;
    bool carried;      // the live table has taken the working copy; the restart remains
};
ApplyInProgress g_Apply = {};
// A stop that failed is tried again this often.
constexpr UINT_PTR kApplyRetryTimer = 2;
constexpr UINT kApplyRetryMs = 50;

// What an OK or Apply confirmed while the stop it needs could not come yet:
// this thread's own start or stop of recognition is under way further down
// its stack, and it ends only once what runs above it has returned, the list
// too when the list was opened while that waited. The list therefore does not
// wait for it: the confirmed commands are kept apart from the working copy
// (which the list, or one opened meanwhile, goes on editing) and carried over
// right after that start or stop. A later confirmation replaces them, and
// the end of a run drops them: they belong to its profile.
VoiceCommand* g_ConfirmedCommands[kVoiceCommandCount] = {};
bool g_ConfirmedPending = false;
bool g_ConfirmedChanged = false;   // the switch or the engine changed
// A stop that failed outright is tried again on this thread's timer (gone
// with the thread: the end of a run forgets its id).
UINT_PTR g_ConfirmedRetryTimer = 0;

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }
bool Enabled(HWND dialog, int id) {
    HWND control = Item(dialog, id);
    return control && IsWindowEnabled(control);
}
bool Checked(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
bool IsSpeechBlank(wchar_t c) { return c <= 32 || c == 0x00A0 || c == 0x3000; }

int FirstFreeRecord() {
    for (int i = 0; i < kVoiceCommandCount; ++i)
        if (!g_VoiceCommandsEditCopy[i] || !g_VoiceCommandsEditCopy[i]->phrase[0]) return i;
    return -1;
}

int SelectedRow(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

LPARAM RowIndex(HWND list, int row) {
    LVITEMW item = {};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return -1;
    return item.lParam;
}

void SelectRow(HWND list, int row) {
    LVITEMW state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

int RowCount(HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// Apply takes OK's state after the switch and the engine box.
void SyncApply(HWND dialog) { EnableDlgControl(dialog, kApply, Enabled(dialog, IDOK)); }

void EnableChanged(HWND dialog) {
    if (VoiceCommandsEditCopyDiffers()) {
        EnableDlgControl(dialog, IDOK, true);
        EnableDlgControl(dialog, kApply, true);
    }
}

// ---- The engine row.

struct EngineRow {
    bool shown;
    bool vosk;   // the Vosk variant, else the Speech Platform one
    bool checked;
    bool download;   // the Download button is offered
};

bool IsDownloadRunning() { return DownloadSlotBusy(); }

EngineRow DecideEngineRow() {
    EngineRow row = {};
    LANGID language = GetThreadUILanguage();
    WORD primary = PRIMARYLANGID(language);
    bool supported = IsSpeechLanguageSupported(language);
    wchar_t model[MAX_PATH];
    bool modelFound = FindVoskModel(model, MAX_PATH) != 0;
    bool library = IsVoskLibraryInstalled(false);
    if (VoskModelName(language) && (!supported || g_VoskMode == 2 || modelFound)) {
        row.shown = row.vosk = true;
        row.checked = g_VoskMode == 2 || (g_VoskMode != 0 && !supported);
        // The library is offered only when its download would be accepted.
        row.download = (!library && IsVoskLibraryDownloadable(false)) || !modelFound;
        return row;
    }
    if (supported && primary >= 3 && primary <= 29 && PRIMARYLANGID(GetRecognizerLanguage()) != primary) {
        row.shown = true;
        row.checked = true;
        row.download = true;
    }
    return row;
}

bool EngineSomethingMissing(HWND dialog) {
    LANGID language = GetThreadUILanguage();
    if (IsSpeechPlatformSelected(dialog))
        return !IsSpeechLanguageSupported(language) ||
               PRIMARYLANGID(GetRecognizerLanguage()) != PRIMARYLANGID(language);
    wchar_t model[MAX_PATH];
    return (!IsVoskLibraryInstalled(false) && IsVoskLibraryDownloadable(false)) || FindVoskModel(model, MAX_PATH) == 0;
}

void UpdateDownloadButton(HWND dialog) {
    HWND download = Item(dialog, 1112);
    if (!download || !HasVisibleStyle(download)) return;
    bool on = Enabled(dialog, 1109) && Checked(dialog, 1109) && IsInternetConnected() != 0 && !IsDownloadRunning() &&
              EngineSomethingMissing(dialog);
    EnableWindow(download, on);
}

// No 64-bit library the program would load (missing, or refused for its
// rights), and none that a download would bring.
bool VoskLibraryUnusable() { return !IsVoskLibraryInstalled(false) && !IsVoskLibraryDownloadable(false); }

// The state of the Vosk box the user last saw: checking it while its library
// is missing (and not downloaded) says where the library goes.
bool g_VoskBoxChecked = false;

}  // namespace

bool g_VoskLibraryNoticeSaid = false;

namespace {

void OnEngineBox(HWND dialog) {
    const bool checked = Checked(dialog, 1109);
    if (checked && !g_VoskBoxChecked && !IsSpeechPlatformSelected(dialog) && VoskLibraryUnusable())
        ShowVoskLibraryNotice(dialog);
    g_VoskBoxChecked = checked;
    if (HasVisibleStyle(Item(dialog, 1112))) UpdateDownloadButton(dialog);
    SyncApply(dialog);
}

void InitEngineRow(HWND dialog) {
    EngineRow row = DecideEngineRow();
    if (!row.shown) return;
    ExpandDialogRow(dialog, 1188, true, false);
    HWND box = Item(dialog, 1109);
    wchar_t text[260];
    if (row.vosk) LoadText(636, text, 260);
    else LoadText(685, text, 260);
    SetWindowTextW(box, text);
    FitControlToText(dialog, box, text);
    ShowWindow(box, SW_SHOW);
    SendMessageW(box, BM_SETCHECK, row.checked ? BST_CHECKED : BST_UNCHECKED, 0);
    g_VoskBoxChecked = row.checked;
    // Voice commands run with Vosk chosen but its library unusable: they
    // fall back to another recogniser, and the opening list says why, the
    // first time it opens in a run. A library that cannot be had would
    // otherwise bring the box back at every opening.
    if (!g_VoskLibraryNoticeSaid && row.vosk && row.checked && g_SpeechRecognition && VoskLibraryUnusable()) {
        g_VoskLibraryNoticeSaid = true;
        PostMessageW(dialog, kShowVoskLibraryNotice, 0, 0);
    }
    if (row.download) {
        HWND download = Item(dialog, 1112);
        LoadText(637, text, 260);
        SetWindowTextW(download, text);
        ShowWindow(download, SW_SHOW);
        if (!row.vosk && !IsUserAdministrator()) {
            SendMessageW(download, BCM_SETSHIELD, 0, TRUE);
            // The shield needs room: the button grows to the left by its
            // height, and the progress bar under it with it, so that the
            // marquee of a running download stays lined up with the button.
            RECT r;
            GetWindowRect(download, &r);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
            const int grow = r.bottom - r.top;
            for (HWND control : {download, Item(dialog, 1235)}) {
                if (!control) continue;
                GetWindowRect(control, &r);
                MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
                SetWindowPos(control, nullptr, r.left - grow, r.top, r.right - r.left + grow, r.bottom - r.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
        }
        // The box ends before the Download button. In a right-to-left dialog
        // the mapped rectangles are in its mirrored (logical) coordinates, so
        // the same rule holds.
        RECT boxRect, buttonRect;
        GetWindowRect(box, &boxRect);
        GetWindowRect(download, &buttonRect);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&boxRect), 2);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&buttonRect), 2);
        if (boxRect.right > buttonRect.left - 4)
            SetWindowPos(box, nullptr, 0, 0, buttonRect.left - 4 - boxRect.left, boxRect.bottom - boxRect.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Shown as a download's start shows it, in the pace of the look.
        if (IsDownloadRunning()) ShowDownloadProgressBar(Item(dialog, 1235), true);
    }
    UpdateDownloadButton(dialog);
}

void StartEngineDownload(HWND dialog) {
    EnableDlgControl(dialog, 1112, false);
    PumpingWait(200);
    bool started = true;
    LANGID language = GetThreadUILanguage();
    if (IsSpeechPlatformSelected(dialog)) {
        if (!FindSpeechPlatformRuntime(false)) started = DownloadSpeechPlatformRuntime(false);
        else if (!IsSpeechLanguageSupported(language) ||
                 PRIMARYLANGID(GetRecognizerLanguage()) != PRIMARYLANGID(language))
            started = DownloadSpeechLanguagePack();
        else if (!FindSpeechPlatformRuntime(true)) started = DownloadSpeechPlatformRuntime(true);
    } else {
        wchar_t model[MAX_PATH];
        if (FindVoskModel(model, MAX_PATH) == 0) started = DownloadVoskModel();
        else if (!IsVoskLibraryInstalled(false) && IsVoskLibraryDownloadable(false)) started = DownloadVoskLibrary(false);
        else if (!IsVoskLibraryInstalled(true) && IsVoskLibraryDownloadable(true)) started = DownloadVoskLibrary(true);
    }
    if (!started) EnableDlgControl(dialog, 1112, true);
}

// ---- The voice-commands switch.

void OnVoiceSwitch(HWND dialog) {
    bool on = Checked(dialog, 1108);
    HWND list = Item(dialog, kList);
    bool rows = RowCount(list) > 0, free = FirstFreeRecord() >= 0;
    EnableWindow(list, on);
    EnableDlgControl(dialog, 1125, on && free);
    EnableDlgControl(dialog, 1126, on && rows);
    EnableDlgControl(dialog, 1169, on && rows && free);
    EnableDlgControl(dialog, 1127, on && rows);
    EnableDlgControl(dialog, IDOK, true);
    if (HasVisibleStyle(Item(dialog, 1109))) {
        EnableDlgControl(dialog, 1188, on);
        EnableDlgControl(dialog, 1109, on);
        UpdateDownloadButton(dialog);
    }
    SyncApply(dialog);
}

// ---- Opening.

// The working copy starts as the live table or, while commands confirmed by
// an earlier OK or Apply wait for their carry-over, as those.
void CopyLiveToEditCopy() {
    SettleDefaultVoicePhrases();
    CopyVoiceCommandTable(g_VoiceCommandsEditCopy, g_ConfirmedPending ? g_ConfirmedCommands : g_VoiceCommands);
}

void SetSmallButtonTexts(HWND dialog) {
    static const struct { int id, string; } kTexts[4] = {{1125, 351}, {1126, 352}, {1169, 492}, {1127, 463}};
    wchar_t probe[128];
    LoadText(353, probe, 128);
    bool mnemonics = wcschr(probe, L'&') != nullptr;
    for (const auto& entry : kTexts) {
        HWND button = Item(dialog, entry.id);
        if (!button) continue;
        wchar_t withMnemonic[128], plain[128];
        LoadText(entry.string, withMnemonic, 128);
        wcscpy_s(plain, withMnemonic);
        WithoutMnemonic(plain, 128);
        HWND label = GetWindow(button, GW_HWNDPREV);
        if (label) SetWindowTextW(label, mnemonics ? withMnemonic : plain);
        SetWindowTextW(button, plain);
        AddToolTipWithMnemonic(button, withMnemonic);
    }
}

void InitList(HWND dialog) {
    HWND list = Item(dialog, kList);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP | LVS_EX_FULLROWSELECT);
    SetWindowTheme(list, L"Explorer", nullptr);
    if (g_DialogFont) SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(g_DialogFont), FALSE);
    if (HWND tips = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETTOOLTIPS, 0, 0)))
        SetWindowPos(tips, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowSubclass(list, ListViewSubclassProc, kList, 0);
    RECT client;
    GetClientRect(list, &client);
    wchar_t text[128];
    LVCOLUMNW column = {};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = client.right / 2;
    LoadText(522, text, 128);
    RemoveAmpersands(text, text, 128);
    column.pszText = text;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    wchar_t action[128];
    LoadText(423, action, 128);
    RemoveAmpersands(action, action, 128);
    column.pszText = action;
    column.cx = client.right - client.right / 2;
    SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommandsEditCopy[i]; ++i) {
        g_VoiceCommandsEditCopy[i]->held = 0;
        if (g_VoiceCommandsEditCopy[i]->phrase[0]) SetVoiceCommandListRow(list, -1, i, true, false, false);
    }
    SendMessageW(list, LVM_SORTITEMSEX, reinterpret_cast<WPARAM>(list),
                 reinterpret_cast<LPARAM>(CompareVoiceCommandItems));
    if (RowCount(list) > 0) SelectRow(list, 0);
    if (HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)))
        SetWindowLongW(header, GWL_STYLE, GetWindowLongW(header, GWL_STYLE) | HDS_NOSIZING);
}

void InitVoiceCommandsDialog(HWND dialog) {
    CopyLiveToEditCopy();
    SetDialogIconAndCaption(dialog, 517, false);
    wchar_t text[260];
    LoadText(521, text, 260);
    // The template's box already spans the dialog: fitting it measures with
    // the sheet's font, narrower than this dialog's, and would clip it.
    SetDlgItemTextW(dialog, 1108, text);
    InitList(dialog);
    SendDlgItemMessageW(dialog, 1108, BM_SETCHECK, g_SpeechRecognition ? BST_CHECKED : BST_UNCHECKED, 0);
    SetSmallButtonTexts(dialog);
    InitEngineRow(dialog);
    OnVoiceSwitch(dialog);
    SetDlgItemTextW(dialog, IDOK, LoadText(333, text, 260));
    SetDlgItemTextW(dialog, IDCANCEL, LoadText(334, text, 260));
    SetDlgItemTextW(dialog, kApply, LoadText(443, text, 260));
    EnableDlgControl(dialog, kApply, false);
}

// ---- Commands.

void AfterEditor(HWND dialog, bool added, INT_PTR result) {
    if (result != IDOK) return;
    if (added) {
        bool free = FirstFreeRecord() >= 0;
        EnableDlgControl(dialog, 1125, free);
        EnableDlgControl(dialog, 1169, free);
        EnableDlgControl(dialog, 1126, true);
        EnableDlgControl(dialog, 1127, true);
    }
    EnableChanged(dialog);
}

void OpenEditor(HWND dialog, bool add) {
    HWND list = Item(dialog, kList);
    int index;
    if (add) {
        index = FirstFreeRecord();
    } else {
        int row = SelectedRow(list);
        index = row < 0 ? -1 : static_cast<int>(RowIndex(list, row));
    }
    INT_PTR result = OpenVoiceCommandEditor(dialog, index);
    AfterEditor(dialog, add, result);
}

void StartRename(HWND dialog) {
    HWND list = Item(dialog, kList);
    int row = SelectedRow(list);
    if (row < 0) return;
    SetFocus(list);
    SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) | LVS_EDITLABELS);
    g_RenameAllowed = true;
    SendMessageW(list, LVM_EDITLABELW, static_cast<WPARAM>(row), 0);
}

void CopyCommand(HWND dialog) {
    HWND list = Item(dialog, kList);
    int target = FirstFreeRecord();
    int row = SelectedRow(list);
    if (target < 0 || row < 0) return;
    int source = static_cast<int>(RowIndex(list, row));
    if (source < 0 || source >= kVoiceCommandCount || !g_VoiceCommandsEditCopy[source]) return;
    wchar_t phrase[65];
    if (!MakeCopyPhrase(g_VoiceCommandsEditCopy[source]->phrase, target, phrase)) return;
    // Every record before the target exists (it is the first free one), so
    // the table keeps no gap.
    VoiceCommand* copy = EnsureVoiceCommand(g_VoiceCommandsEditCopy, target);
    if (!copy) return;
    *copy = *g_VoiceCommandsEditCopy[source];
    SetVoiceCommandPhrase(copy, phrase);
    SetVoiceCommandListRow(list, -1, target, true, true, false);
    if (FirstFreeRecord() < 0) {
        EnableDlgControl(dialog, 1125, false);
        EnableDlgControl(dialog, 1169, false);
    }
    EnableDlgControl(dialog, kApply, true);
    StartRename(dialog);
}

void DeleteCommand(HWND dialog) {
    HWND list = Item(dialog, kList);
    int row = SelectedRow(list);
    if (row < 0) return;
    int index = static_cast<int>(RowIndex(list, row));
    if (index < 0 || index >= kVoiceCommandCount || !g_VoiceCommandsEditCopy[index]) return;
    wchar_t question[260], phrase[65], text[400], caption[128];
    LoadText(524, question, 260);
    wcsncpy(phrase, g_VoiceCommandsEditCopy[index]->phrase, 64);
    phrase[64] = 0;
    swprintf(text, 400, L"%ls%ls\n\n%ls", g_RtlLayout ? L"\x200F\x200F" : L"", question, phrase);
    LoadText(201, caption, 128);
    HWND owner = IsIconic(dialog) ? nullptr : dialog;
    if (ShowThemedMessageBox(owner, text, caption, MB_YESNO | MB_ICONWARNING, GetThreadUILanguage()) != IDYES) return;
    SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
    // The records after it move up one place; their rows follow.
    int last = index;
    for (int i = index; i + 1 < kVoiceCommandCount && g_VoiceCommandsEditCopy[i + 1]; ++i) {
        *g_VoiceCommandsEditCopy[i] = *g_VoiceCommandsEditCopy[i + 1];
        last = i + 1;
        LVFINDINFOW find = {};
        find.flags = LVFI_PARAM;
        find.lParam = i + 1;
        int moved = static_cast<int>(
            SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
        if (moved >= 0) {
            LVITEMW item = {};
            item.mask = LVIF_PARAM;
            item.iItem = moved;
            item.lParam = i;
            SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    ClearVoiceCommand(g_VoiceCommandsEditCopy[last]);
    int count = RowCount(list);
    if (count > 0) SelectRow(list, row < count ? row : count - 1);
    bool rows = count > 0, free = FirstFreeRecord() >= 0;
    EnableDlgControl(dialog, 1126, rows);
    EnableDlgControl(dialog, 1169, rows && free);
    EnableDlgControl(dialog, 1127, rows);
    EnableDlgControl(dialog, IDOK, true);
    EnableDlgControl(dialog, 1125, free);
    EnableChanged(dialog);
}

bool EnsureSettingsFileWithMark() {
    if (!g_SettingsPath[0]) ResolveSettingsPath();
    if (!g_SettingsPath[0]) return false;
    wchar_t folder[MAX_PATH];
    wcscpy_s(folder, g_SettingsPath);
    PathRemoveFileSpecW(folder);
    SHCreateDirectoryExW(nullptr, folder, nullptr);
    if (FileExists(g_SettingsPath)) return true;   // the section's rewrite adds a missing mark
    HANDLE file = CreateFileW(g_SettingsPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FileExists(g_SettingsPath);
    const BYTE mark[2] = {0xFF, 0xFE};
    DWORD written = 0;
    bool ok = WriteFile(file, mark, 2, &written, nullptr) && written == 2;
    CloseHandle(file);
    return ok;
}

// The live table takes the records of table (when it changed), the settings
// file is saved (when anything changed) and recognition restarts; the caller
// has stopped recognition, which reads the live table and the settings.
void CarryOver(VoiceCommand* const* table, bool tableChanged, bool changed) {
    if (tableChanged) {
        // Live records are never freed here: the pointer engine, the timers
        // and the output take-over read them without a lock. A record
        // without a counterpart is cleared instead.
        for (int i = 0; i < kVoiceCommandCount; ++i) {
            if (table[i]) {
                VoiceCommand* live = EnsureVoiceCommand(g_VoiceCommands, i);
                if (!live) break;
                *live = *table[i];
            } else if (g_VoiceCommands[i]) {
                ClearVoiceCommand(g_VoiceCommands[i]);
            }
        }
    }
    if (tableChanged || changed) {
        if (EnsureSettingsFileWithMark()) SaveVoiceCommands(g_SettingsPath);
    }
    bool anyPhrase = false;
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i) anyPhrase = anyPhrase || g_VoiceCommands[i]->phrase[0];
    if (!anyPhrase) g_SpeechRecognition = false;
    // The microphone serves either the microphone click or voice commands;
    // without the microphone trigger it serves neither.
    if (g_InputMethod & INPUT_MICROPHONE) {
        StopMicrophoneThread();
        if (g_SpeechRecognition) StartSpeechRecognition();
        else StartMicrophoneThread();
    }
}

void RunConfirmedCarryOver();

void CALLBACK RetryConfirmedCarryOver(HWND, UINT, UINT_PTR, DWORD) { RunConfirmedCarryOver(); }

void DropConfirmed() {
    if (g_ConfirmedRetryTimer) KillTimer(nullptr, g_ConfirmedRetryTimer);
    g_ConfirmedRetryTimer = 0;
    g_ConfirmedPending = g_ConfirmedChanged = false;
    FreeVoiceCommandTable(g_ConfirmedCommands);
}

void ScheduleConfirmedCarryOver() {
    if (RunAfterRecognitionTurn(RunConfirmedCarryOver)) return;
    if (!g_ConfirmedRetryTimer) g_ConfirmedRetryTimer = SetTimer(nullptr, 0, kApplyRetryMs, RetryConfirmedCarryOver);
}

// Keeps what table confirms for the carry-over (a failed allocation ends the
// copy at that record).
void Confirm(VoiceCommand* const* table, bool changed) {
    CopyVoiceCommandTable(g_ConfirmedCommands, table);
    g_ConfirmedPending = true;
    g_ConfirmedChanged = g_ConfirmedChanged || changed;
}

void RunConfirmedCarryOver() {
    if (g_ConfirmedRetryTimer) KillTimer(nullptr, g_ConfirmedRetryTimer);
    g_ConfirmedRetryTimer = 0;
    if (!g_ConfirmedPending) return;
    const bool stopped = StopSpeechRecognition();
    // The stop's wait serves this thread's messages: the carry-over may have
    // run from there, or a list have confirmed newer commands.
    if (!g_ConfirmedPending) return;
    if (!stopped) {
        ScheduleConfirmedCarryOver();
        return;
    }
    // The commands are this carry-over's own: a list opened while its
    // restart waits confirms into a table of its own.
    VoiceCommand* table[kVoiceCommandCount];
    memcpy(table, g_ConfirmedCommands, sizeof(table));
    ZeroMemory(g_ConfirmedCommands, sizeof(g_ConfirmedCommands));
    const bool changed = g_ConfirmedChanged;
    g_ConfirmedPending = g_ConfirmedChanged = false;
    CarryOver(table, VoiceCommandTablesDiffer(table, g_VoiceCommands), changed);
    FreeVoiceCommandTable(table);
}

// OK or Apply is over: the dialog takes commands again and, for OK or a close
// asked meanwhile, closes. A null dialog is one already gone.
void EndApply(HWND dialog) {
    if (g_Apply.previousCursor) SetCursor(g_Apply.previousCursor);
    const ApplyInProgress done = g_Apply;
    g_Apply = {};
    if (!dialog) {
        // Its close would have freed the working copy.
        FreeVoiceCommandTable(g_VoiceCommandsEditCopy);
        return;
    }
    EnableWindow(dialog, TRUE);
    if (done.close || done.closeAsked) {
        SendMessageW(dialog, WM_CLOSE, done.close ? IDOK : done.closeCode, 0);
    } else {
        // Disabling took the focus away.
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetWindow(dialog, GW_CHILD)), TRUE);
    }
}

// The rest of OK and Apply, once recognition has stopped: the live table and
// the settings file change only after the stop, which the recognition thread
// and a start under way read them before.
void FinishApply(HWND dialog) {
    KillTimer(dialog, kApplyRetryTimer);
    const bool stopped = StopSpeechRecognition();
    // The wait serves the thread's messages: the settings sheet, and the
    // dialog with it, may have gone (handing what it confirmed over), and a
    // dialog opened since owns the working copy.
    if (!g_Apply.running) return;
    if (dialog && !IsWindow(dialog)) dialog = nullptr;
    if (!stopped) {
        // The stop comes only after this thread's own start or stop.
        if (RunAfterRecognitionTurn(RunConfirmedCarryOver)) {
            Confirm(g_VoiceCommandsEditCopy, g_Apply.changed);
            EndApply(dialog);
            return;
        }
        // It failed: tried again while the dialog waits.
        if (dialog && SetTimer(dialog, kApplyRetryTimer, kApplyRetryMs, nullptr)) return;
    }
    // Older confirmed commands would otherwise overwrite these afterwards.
    DropConfirmed();
    g_Apply.carried = true;
    CarryOver(g_VoiceCommandsEditCopy, g_Apply.tableChanged, g_Apply.changed);
    if (!g_Apply.running) return;
    if (dialog && !IsWindow(dialog)) dialog = nullptr;
    EndApply(dialog);
}

// OK and Apply: what changed is carried over, saved, and recognition restarts.
void ApplyVoiceCommands(HWND dialog, bool close) {
    if (g_Apply.running) return;
    bool on = Checked(dialog, 1108);
    bool changed = on != g_SpeechRecognition;
    g_SpeechRecognition = on;
    HWND box = Item(dialog, 1109);
    if (box && HasVisibleStyle(box) && IsWindowEnabled(box)) {
        int mode = 0;
        if (Checked(dialog, 1109)) {
            wchar_t model[MAX_PATH];
            mode = IsVoskLibraryInstalled(false) && FindVoskModel(model, MAX_PATH) != 0 &&
                           IsSpeechLanguageSupported(GetThreadUILanguage())
                       ? 2
                       : 1;
        }
        if (mode != g_VoskMode) changed = true;
        g_VoskMode = mode;
    }
    // Commands confirmed earlier and not yet carried over are replaced by
    // these, even when these are the live ones again.
    bool tableChanged = VoiceCommandsEditCopyDiffers() || g_ConfirmedPending;
    if (!close) {
        EnableDlgControl(dialog, kApply, false);
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetWindow(dialog, GW_CHILD)), TRUE);
    }
    if (!changed && !tableChanged) {
        if (close) SendMessageW(dialog, WM_CLOSE, IDOK, 0);
        return;
    }
    g_Apply = {};
    g_Apply.running = true;
    g_Apply.close = close;
    g_Apply.changed = changed;
    g_Apply.tableChanged = tableChanged;
    if (!g_SystemCursorsHidden) g_Apply.previousCursor = SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
    EnableWindow(dialog, FALSE);
    FinishApply(dialog);
}

// ---- List notifications.

void FinishRename(HWND dialog, NMLVDISPINFOW* info) {
    HWND list = Item(dialog, kList);
    g_RenameAllowed = false;
    SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) & ~LVS_EDITLABELS);
    const wchar_t* text = info->item.pszText;
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, FALSE);
    if (!text) return;
    bool blank = true;
    for (const wchar_t* c = text; *c; ++c) blank = blank && IsSpeechBlank(*c);
    if (blank) return;
    wchar_t phrase[65];
    wcsncpy(phrase, text, 64);
    phrase[64] = 0;
    TrimSpeechBlanks(phrase);
    int index = static_cast<int>(RowIndex(list, info->item.iItem));
    if (index < 0 || index >= kVoiceCommandCount || !g_VoiceCommandsEditCopy[index]) return;
    if (IsDuplicatePhrase(phrase, index)) {
        MessageBeep(MB_OK);
        return;
    }
    SetVoiceCommandPhrase(g_VoiceCommandsEditCopy[index], phrase);
    SetVoiceCommandListRow(list, info->item.iItem, index, false, false, true);
    EnableDlgControl(dialog, kApply, true);
}

void DrawFrame(HWND list, NMLVCUSTOMDRAW* draw) {
    RECT r = {};
    r.left = LVIR_BOUNDS;
    if (!SendMessageW(list, LVM_GETITEMRECT, draw->nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&r))) return;
    if (g_RtlLayout) OffsetRect(&r, 1, 0);
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(g_DarkMode ? WHITE_BRUSH : BLACK_BRUSH));
    for (int i = 0; i < 2; ++i) {
        FrameRect(draw->nmcd.hdc, &r, brush);
        InflateRect(&r, -1, -1);
    }
}

void ShowRowMenu(HWND dialog, POINT at) {
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    bool blankBeforeDots = PRIMARYLANGID(GetThreadUILanguage()) == 36;
    auto labelText = [&](int id, wchar_t* out, int count) {
        out[0] = 0;
        HWND button = Item(dialog, id);
        HWND label = button ? GetWindow(button, GW_HWNDPREV) : nullptr;
        if (label) GetWindowTextW(label, out, count);
        if (!out[0] && button) GetWindowTextW(button, out, count);
    };
    struct { int id; bool dots; int vk; UINT mods; } items[3] = {
        {1126, true, VK_RETURN, MOD_ALT}, {1169, false, 0, 0}, {1127, true, VK_DELETE, 0}};
    for (const auto& entry : items) {
        wchar_t text[300], keys[128] = {};
        labelText(entry.id, text, 200);
        if (entry.dots) wcscat_s(text, blankBeforeDots ? L" ..." : L"...");
        if (entry.vk) {
            ShortcutSlot slot = {};
            slot.flags = entry.mods;
            slot.vk = entry.vk;
            if (FormatShortcutName(&slot, keys, 128) && keys[0]) {
                wcscat_s(text, L"\t");
                wcscat_s(text, keys);
            }
        }
        UINT flags = MF_STRING | (Enabled(dialog, entry.id) ? 0 : MF_GRAYED | MF_DISABLED);
        AppendMenuW(menu, flags, static_cast<UINT_PTR>(entry.id), text);
    }
    SetMenuDefaultItem(menu, 1126, FALSE);
    UINT flags = TPM_RETURNCMD | TPM_RIGHTBUTTON | (g_RtlLayout ? TPM_LAYOUTRTL : 0);
    int chosen = TrackOwnerDrawnMenu(menu, flags, at, dialog);
    DestroyMenu(menu);
    if (chosen) SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(chosen, BN_CLICKED), reinterpret_cast<LPARAM>(Item(dialog, chosen)));
}

INT_PTR OnListNotify(HWND dialog, NMHDR* header) {
    HWND list = header->hwndFrom;
    switch (header->code) {
    case LVN_BEGINLABELEDITW: {
        if (!g_RenameAllowed) {
            SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        if (HWND edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0)))
            SendMessageW(edit, EM_LIMITTEXT, 64, 0);
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, FALSE);
        return TRUE;
    }
    case LVN_ENDLABELEDITW:
        FinishRename(dialog, reinterpret_cast<NMLVDISPINFOW*>(header));
        return TRUE;
    case LVN_KEYDOWN: {
        auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
        if (key->wVKey == VK_DELETE && Enabled(dialog, 1127))
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1127, BN_CLICKED), reinterpret_cast<LPARAM>(Item(dialog, 1127)));
        else if (key->wVKey == VK_F2)
            StartRename(dialog);
        return FALSE;
    }
    case NM_DBLCLK:
        if (Enabled(dialog, 1126))
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1126, BN_CLICKED), reinterpret_cast<LPARAM>(Item(dialog, 1126)));
        return FALSE;
    case NM_RCLICK: {
        auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
        if (click->iItem < 0) return FALSE;
        POINT at = click->ptAction;
        ClientToScreen(list, &at);
        ShowRowMenu(dialog, at);
        return FALSE;
    }
    case NM_CUSTOMDRAW: {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
        LRESULT result = CDRF_DODEFAULT;
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
            result = CDRF_NOTIFYITEMDRAW;
        } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            UINT state = static_cast<UINT>(
                SendMessageW(list, LVM_GETITEMSTATE, draw->nmcd.dwItemSpec, LVIS_DROPHILITED));
            if (state & LVIS_DROPHILITED) result = CDRF_NOTIFYPOSTPAINT;
        } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPOSTPAINT) {
            DrawFrame(list, draw);
            SetTimer(dialog, kFrameTimer, 1000, nullptr);
        }
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

void ClearDropHighlight(HWND list) {
    LVITEMW state = {};
    state.stateMask = LVIS_DROPHILITED;
    state.state = 0;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
}

struct FindDialogContext {
    HWND sheet;
    HWND found;
};

BOOL CALLBACK FindSheetDialog(HWND window, LPARAM lParam) {
    auto* context = reinterpret_cast<FindDialogContext*>(lParam);
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    if (wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
    if (GetParent(window) != context->sheet && GetWindow(window, GW_OWNER) != context->sheet) return TRUE;
    context->found = window;
    return FALSE;
}

}  // namespace

bool IsSpeechPlatformSelected(HWND dialog) {
    wchar_t text[260] = {};
    GetDlgItemTextW(dialog, 1109, text, 260);
    return wcsstr(text, L"Microsoft Speech Platform") != nullptr;
}

void DropConfirmedVoiceCommands() { DropConfirmed(); }

bool VoiceCommandsEditCopyDiffers() { return VoiceCommandTablesDiffer(g_VoiceCommandsEditCopy, g_VoiceCommands); }

bool VoiceCommandTablesDiffer(VoiceCommand* const* first, VoiceCommand* const* second) {
    for (int i = 0; i < kVoiceCommandCount; ++i) {
        const VoiceCommand* a = first[i];
        const VoiceCommand* b = second[i];
        if (!a && !b) return false;
        if (!a || !b) return true;
        if (memcmp(a, b, offsetof(VoiceCommand, held)) != 0) return true;
    }
    return false;
}

bool MakeCopyPhrase(const wchar_t* source, int ownIndex, wchar_t out[65]) {
    wchar_t suffix[64];
    LoadText(495, suffix, 48);
    for (int attempt = 1; attempt <= 100; ++attempt) {
        wchar_t tail[80];
        if (attempt == 1) swprintf(tail, 80, L" %ls", suffix);
        else swprintf(tail, 80, L" %ls (%d)", suffix, attempt);
        size_t tailLength = wcslen(tail);
        size_t room = tailLength >= 64 ? 0 : 64 - tailLength;
        size_t length = wcsnlen(source ? source : L"", 64);
        if (length > room) length = room;
        wmemcpy(out, source ? source : L"", length);
        out[length] = 0;
        wcsncat(out, tail, 64 - length);
        out[64] = 0;
        if (!IsDuplicatePhrase(out, ownIndex)) return true;
    }
    return false;
}

int CALLBACK CompareVoiceCommandItems(LPARAM item1, LPARAM item2, LPARAM listParam) {
    HWND list = reinterpret_cast<HWND>(listParam);
    wchar_t a[260] = {}, b[260] = {};
    LVITEMW item = {};
    item.pszText = a;
    item.cchTextMax = 260;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item1), reinterpret_cast<LPARAM>(&item));
    item.pszText = b;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item2), reinterpret_cast<LPARAM>(&item));
    int order = StrCmpLogicalW(a, b);
    if (order) return order;
    int compared = CompareStringW(LOCALE_USER_DEFAULT, NORM_LINGUISTIC_CASING | SORT_DIGITSASNUMBERS, a, -1, b, -1);
    if (compared == CSTR_LESS_THAN) return -1;
    if (compared == CSTR_GREATER_THAN) return 1;
    LPARAM p1 = RowIndex(list, static_cast<int>(item1)), p2 = RowIndex(list, static_cast<int>(item2));
    return p1 < p2 ? -1 : p1 > p2 ? 1 : 0;
}

bool HighlightRecognizedCommand(int index) {
    HWND sheet = g_SettingsSheet;
    if (!sheet || !g_VoiceCommandsEditCopy[0] || index < 0 || index >= kVoiceCommandCount) return false;
    const VoiceCommand* live = g_VoiceCommands[index];
    if (!live) return false;
    HWND current = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    HWND inputPage = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 1, 0));
    if (!current || current != inputPage) return false;
    FindDialogContext context = {sheet, nullptr};
    DWORD thread = GetWindowThreadProcessId(sheet, nullptr);
    EnumThreadWindows(thread, FindSheetDialog, reinterpret_cast<LPARAM>(&context));
    HWND dialog = context.found;
    if (!dialog || !IsWindowEnabled(dialog)) return false;
    HWND list = GetDlgItem(dialog, kList);
    if (!list) return false;
    wchar_t phrase[65];
    wcsncpy(phrase, live->phrase, 64);
    phrase[64] = 0;
    LVFINDINFOW find = {};
    find.flags = LVFI_STRING;
    find.psz = phrase;
    int row = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    if (row < 0) return false;
    return PostMessageW(dialog, kFrameRecognizedRow, static_cast<WPARAM>(row), 0) != FALSE;
}

INT_PTR CALLBACK VoiceCommandsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ToolDialogFrameProc(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG:
        g_Apply = {};
        InitVoiceCommandsDialog(dialog);
        break;
    case WM_COMMAND: {
        int id = LOWORD(wParam), code = HIWORD(wParam);
        // While OK or Apply runs only the engine row's refresh (a download
        // that ended) is taken.
        if (g_Apply.running && id != 1109) return TRUE;
        switch (id) {
        case 1108:
            if (code == BN_CLICKED) OnVoiceSwitch(dialog);
            return TRUE;
        case 1109: OnEngineBox(dialog); return TRUE;
        case 1112:
            if (code == BN_CLICKED) StartEngineDownload(dialog);
            return TRUE;
        case 1125:
        case 1126:
            if (code == BN_CLICKED) OpenEditor(dialog, id == 1125);
            return TRUE;
        case 1169:
            if (code == BN_CLICKED) CopyCommand(dialog);
            return TRUE;
        case 1127:
            if (code == BN_CLICKED) DeleteCommand(dialog);
            return TRUE;
        case IDCANCEL:
            SendMessageW(dialog, WM_CLOSE, IDCANCEL, 0);
            return TRUE;
        case IDOK:
        case kApply:
            if (code == 0) ApplyVoiceCommands(dialog, id == IDOK);
            return TRUE;
        default:
            break;
        }
        break;
    }
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (header && header->idFrom == static_cast<UINT_PTR>(kList) && OnListNotify(dialog, header)) return TRUE;
        break;
    }
    case WM_CONTEXTMENU:
        if (reinterpret_cast<HWND>(wParam) == Item(dialog, kList) && GET_X_LPARAM(lParam) == -1) {
            HWND list = Item(dialog, kList);
            int row = SelectedRow(list);
            if (row >= 0) {
                RECT r = {};
                r.left = LVIR_LABEL;
                SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
                POINT at = {r.left, r.bottom};
                ClientToScreen(list, &at);
                ShowRowMenu(dialog, at);
            }
            return TRUE;
        }
        break;
    case kFrameRecognizedRow: {
        HWND list = Item(dialog, kList);
        KillTimer(dialog, kFrameTimer);
        ClearDropHighlight(list);
        LVITEMW state = {};
        state.stateMask = LVIS_DROPHILITED;
        state.state = LVIS_DROPHILITED;
        SendMessageW(list, LVM_SETITEMSTATE, wParam, reinterpret_cast<LPARAM>(&state));
        return TRUE;
    }
    case kShowVoskLibraryNotice:
        // The modal loop shows the dialog only once its queue is empty: the
        // notice comes over the dialog, not instead of it.
        if (!IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOWNORMAL);
        ShowVoskLibraryNotice(dialog);
        return TRUE;
    case WM_TIMER:
        if (wParam == kFrameTimer) {
            KillTimer(dialog, kFrameTimer);
            ClearDropHighlight(Item(dialog, kList));
            return TRUE;
        }
        if (wParam == kApplyRetryTimer) {
            if (g_Apply.running) FinishApply(dialog);
            else KillTimer(dialog, kApplyRetryTimer);
            return TRUE;
        }
        break;
    case WM_SYSCOLORCHANGE:
        if (!IsWindowsVersionAtLeast(6, 2))
            SendDlgItemMessageW(dialog, kList, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
        break;
    case WM_DESTROY:
        // Destroyed with its settings sheet, without a close.
        KillTimer(dialog, kApplyRetryTimer);
        if (!g_Apply.running) {
            // Nothing was confirmed: a later opening starts from the live table.
            FreeVoiceCommandTable(g_VoiceCommandsEditCopy);
        } else if (!g_Apply.carried) {
            // An OK or Apply whose stop has not come yet: what it confirmed
            // is carried over without the dialog, and a list opened before
            // that (from within the stop's wait) neither drops nor takes it.
            Confirm(g_VoiceCommandsEditCopy, g_Apply.changed);
            EndApply(nullptr);
            ScheduleConfirmedCarryOver();
        }
        // Else only its restart remains, which FinishApply, waiting in it,
        // ends; a stop asked from here would come after that restart and
        // leave recognition off.
        break;
    case WM_CLOSE:
        if (g_Apply.running) {
            g_Apply.closeAsked = true;
            g_Apply.closeCode = static_cast<INT_PTR>(wParam);
            return TRUE;
        }
        KillTimer(dialog, kFrameTimer);
        FreeVoiceCommandTable(g_VoiceCommandsEditCopy);
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    default:
        break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}
