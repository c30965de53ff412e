// The head-tracking "Advanced" dialog: the tracker the connect loop tries
// first, whether face-app messages are received, from which kind of app and on
// which port, the OpenSeeFace facetracker and camera, and the mouth and
// eyebrow triggers. The facial records are edited in a copy that OK takes over.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "trackers/face.h"
#include "trackers/facetracker_internal.h"
#include "trackers/trackers.h"
#include <commctrl.h>
#include <commdlg.h>
#include <uxtheme.h>
#include <shlwapi.h>
#include <cwchar>
#include <cwctype>
#include <new>

namespace {

// Item data of the entries that carry a binding or open a sub-dialog. The values lie between 0 and
// 0x400, so they can't be mistaken for "(None)" (0) or for the trigger entries (0x400 to 0x1002).
constexpr LPARAM kDataKeys = 253, kDataPad = 252, kDataPickKeys = 240, kDataPickPad = 224;
// The port shown for iFacialMocap and Facemotion3d. It lies outside 1024..49151, so OnOk stores
// kDefaultPort in its place.
constexpr int kFixedAppPort = 49983;
constexpr int kDefaultPort = 39539;
// Label, edit field and spin control of the port. This row and kPathRow (label, edit field, browse
// button) take turns on the page, and OnTypeChanged swaps them.
const int kPortRow[3] = {1176, 1133, 1177};
const int kPathRow[3] = {1158, 1155, 1111};

// True while the path and camera rows stand in for the port row. OnTypeChanged swaps the rows only
// when this disagrees with the chosen type, and ValidatePath does nothing while it is false.
// InitDialog must reset it, because it outlives the dialog.
bool g_PathRowShown = false;
// Keeps the devices from being enumerated again each time the user switches to OpenSeeFace; reset
// at every opening.
bool g_CameraListFilled = false;
// Measured in InitDialog before the row is first collapsed, and handed to CollapseDialogRow from
// then on.
int g_CameraRowHeight = 0;

void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on); }
void Show(HWND dialog, int id, bool on) { ShowWindow(GetDlgItem(dialog, id), on ? SW_SHOWNA : SW_HIDE); }

// Appends when at is negative, else inserts at that position. The data goes to the index the combo
// box returned; a negative result (CB_ERR or CB_ERRSPACE) is passed on and no data is set.
int AddItem(HWND combo, int at, const wchar_t* text, LPARAM data) {
    LRESULT index = at < 0 ? SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))
                           : SendMessageW(combo, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return static_cast<int>(index);
}

void AddWidened(HWND combo, int at, const wchar_t* text, LPARAM data) {
    if (AddItem(combo, at, text, data) >= 0) FitComboDropWidth(combo, text, false);
}

// Korean and Simplified Chinese set the bracketed action directly after the key name; EntryText
// asks this before it adds a blank.
bool NoBlankLanguage() {
    LANGID ui = GetThreadUILanguage();
    return PRIMARYLANGID(ui) == LANG_KOREAN ||
           (PRIMARYLANGID(ui) == LANG_CHINESE && SUBLANGID(ui) == SUBLANG_CHINESE_SIMPLIFIED);
}

bool Slovenian() { return PRIMARYLANGID(GetThreadUILanguage()) == LANG_SLOVENIAN; }

// The action text id of a record's key (pad false) or output entry.
int ActionTextId(int record, bool pad, bool hold, bool mouthOpen) {
    // The eyebrow record (1) has no direction, so mouthOpen is ignored for it. For the mouth, a
    // held key with the mouth open gives 601, and the same with an output gives 603.
    if (record == 1) return pad ? (hold ? 635 : 631) : (hold ? 634 : 630);
    if (pad) return mouthOpen ? (hold ? 603 : 595) : (hold ? 604 : 596);
    return mouthOpen ? (hold ? 601 : 593) : (hold ? 602 : 594);
}

// Builds "binding (action)" from the edited copy, not from the live record. If the action text
// can't be loaded, out keeps the bare binding. The tail is cut to fit rather than overrunning out.
void EntryText(int record, bool pad, wchar_t* out, int count) {
    const GestureAction& r = g_FacialActionsEditCopy[record];
    out[0] = 0;
    if (pad) {
        DescribeVirtualPadOutput(&r.pad, out, count, true);
    } else {
        FormatKeyCombination(r.keys, out, static_cast<unsigned>(count));
    }
    wchar_t action[160];
    if (!LoadUiString(static_cast<UINT>(ActionTextId(record, pad, r.hold != 0, r.held != 0)),
                     action, 160))
        return;
    wchar_t tail[200];
    // In a right-to-left layout an Arabic letter mark (U+061C) goes before the bracket, so the
    // bracketed part is ordered as right-to-left text even after a Latin key name.
    swprintf(tail, 200, L"%ls%ls(%ls)", g_RtlLayout ? L"\x061C" : L"", NoBlankLanguage() ? L"" : L" ", action);
    wcsncat_s(out, static_cast<size_t>(count), tail, _TRUNCATE);
}

// One of the three is enough: a vJoy interface library, the ViGEm bus driver, or a window with
// exactly this class and title. The path itself is not used here.
bool PadOutputsOffered() {
    wchar_t path[MAX_PATH];
    return FindVJoyInterfacePath(path) || IsViGEmBusInstalled() ||
           FindWindowW(L"Tavimo T1", L"Tavimo module for Titan One") != nullptr;
}

void AddPick(HWND combo, int stringId, LPARAM data) {
    wchar_t text[160];
    // The limit of 150 in a buffer of 160 leaves room for the longer suffix, four characters and
    // the terminator, which wcscat_s needs.
    LoadText(stringId, text, 150);
    wcscat_s(text, Slovenian() ? L" ..." : L"...");
    AddWidened(combo, -1, text, data);
}

bool PadIsEmpty(const VirtualPadOutput& pad) {
    static const VirtualPadOutput kEmpty = {};
    return memcmp(&pad, &kEmpty, sizeof kEmpty) == 0;
}

// The key and output entries of a record, before the select-key entry.
void AddBindingEntries(HWND combo, int record) {
    // The type is either -3 or -4, so at most one entry is added. A record whose type promises a
    // key or output but holds none gets no entry, and its list stays without a name for it.
    const GestureAction& r = g_FacialActionsEditCopy[record];
    wchar_t text[kCaptionLength * 2];
    if (r.type == -3 && r.keys.vk) {
        EntryText(record, false, text, kCaptionLength * 2);
        AddWidened(combo, -1, text, kDataKeys);
    }
    if (r.type == -4 && !PadIsEmpty(r.pad)) {
        EntryText(record, true, text, kCaptionLength * 2);
        AddWidened(combo, -1, text, kDataPad);
    }
}

// Fills the mouth and eyebrow lists from the edited copy and g_InputMethod. A trigger bit gives
// the gesture and the record's type gives what it does: bit 0x800 with type 2 selects 0x802, the
// same bit with type -2 selects 0x800.
void FillActionLists(HWND dialog) {
    wchar_t none[64], text[kCaptionLength];
    swprintf(none, 64, L"(%ls)", LoadText(336, text, 48));
    const bool offerPad = PadOutputsOffered();

    HWND mouth = GetDlgItem(dialog, 1135);
    PrepareCombo(mouth);
    const GestureAction& m = g_FacialActionsEditCopy[0];
    AddWidened(mouth, -1, none, 0);
    static const struct { int id; LPARAM data; } kMouth[] = {{545, 0x400}, {546, 0x800}, {577, 0x402}, {578, 0x802}};
    for (const auto& e : kMouth) AddWidened(mouth, -1, LoadText(e.id, text, kCaptionLength), e.data);
    // The binding goes in before the pick entries; OnActionChanged keeps that order by inserting a
    // new binding at the position of kDataPickKeys.
    AddBindingEntries(mouth, 0);
    AddPick(mouth, 350, kDataPickKeys);
    if (offerPad) AddPick(mouth, 533, kDataPickPad);
    // Start from "(None)": the lines below move the selection only when both a trigger bit and the
    // matching record type are there.
    SendMessageW(mouth, CB_SETCURSEL, 0, 0);
    if ((g_InputMethod & 0x400) && m.type == -2) SelectComboData(mouth, 0x400);
    if ((g_InputMethod & 0x800) && m.type == -2) SelectComboData(mouth, 0x800);
    if ((g_InputMethod & 0x400) && m.type == 2) SelectComboData(mouth, 0x402);
    if ((g_InputMethod & 0x800) && m.type == 2) SelectComboData(mouth, 0x802);
    // A key or output record that reception off left behind (its trigger
    // bits cleared) is offered but not selected: OK unchanged must not turn
    // a trigger on that the user switched off.
    if ((g_InputMethod & 0xC00) && m.type == -3) SelectComboData(mouth, kDataKeys);
    if ((g_InputMethod & 0xC00) && m.type == -4) SelectComboData(mouth, kDataPad);

    HWND brows = GetDlgItem(dialog, 1164);
    PrepareCombo(brows);
    const GestureAction& b = g_FacialActionsEditCopy[1];
    AddWidened(brows, -1, none, 0);
    AddWidened(brows, -1, LoadText(628, text, kCaptionLength), 0x1000);
    AddWidened(brows, -1, LoadText(629, text, kCaptionLength), 0x1002);
    AddBindingEntries(brows, 1);
    AddPick(brows, 350, kDataPickKeys);
    if (offerPad) AddPick(brows, 533, kDataPickPad);
    SendMessageW(brows, CB_SETCURSEL, 0, 0);
    if ((g_InputMethod & 0x1000) && b.type == -2) SelectComboData(brows, 0x1000);
    if ((g_InputMethod & 0x1000) && b.type == 2) SelectComboData(brows, 0x1002);
    if ((g_InputMethod & 0x1000) && b.type == -3) SelectComboData(brows, kDataKeys);
    if ((g_InputMethod & 0x1000) && b.type == -4) SelectComboData(brows, kDataPad);
}

// Offers a tracker when its software is found, but also when it is the current or the preferred
// one, so that a stored preference still has an entry after the software is gone.
void FillPreferredList(HWND dialog) {
    HWND list = GetDlgItem(dialog, 1154);
    PrepareCombo(list);
    wchar_t text[kCaptionLength], orWord[32];
    AddWidened(list, -1, LoadText(609, text, kCaptionLength), 0);
    LoadText(605, orWord, 32);
    const bool lithuanian = PRIMARYLANGID(GetThreadUILanguage()) == LANG_LITHUANIAN;
    // Writes into the shared text buffer, so neither argument may point into it. Lithuanian puts
    // each name in its own quotation marks, low before and high after.
    auto joined = [&](const wchar_t* a, const wchar_t* b) {
        if (lithuanian) swprintf(text, kCaptionLength, L"\x201E%ls\x201C %ls \x201E%ls\x201C", a, orWord, b);
        else swprintf(text, kCaptionLength, L"%ls %ls %ls", a, orWord, b);
    };
    const int kind = g_TrackerKind;
    const bool beam = IsBeamTrackerInstalled();
    const bool opentrack = IsOpentrackInstalled();
    if (kind == 528 || g_PreferredDevice == 528 || opentrack || IsFreeTrackInstalled() || beam) {
        // With exactly one of the two installed its name stands alone. With both, or with neither
        // (the entry is there because of FreeTrack or the stored choice), both names are shown.
        if (beam && !opentrack) wcscpy_s(text, L"Beam Eye Tracker");
        else if (opentrack && !beam) wcscpy_s(text, L"OpenTrack");
        else joined(L"Beam Eye Tracker", L"OpenTrack");
        AddWidened(list, -1, text, 528);
    }
    if (kind == 512 || g_PreferredDevice == 512 || FindCameraLibrary()) {
        joined(L"TrackIR 5", L"SmartNav 4");
        AddWidened(list, -1, text, 512);
    }
    AddWidened(list, -1, LoadText(608, text, kCaptionLength), 2048);
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    SelectComboData(list, g_PreferredDevice);
}

// The type as the list shows it: one entry stands for both VMC kinds (the
// app's packets tell whether it sends positions or bones).
int ListedMessageType(int type) { return type == FACE_KIND_VMC_BONE ? FACE_KIND_VMC_TRA : type; }

// The item data is the message type that OnOk stores. 2048 is selected first as the default, then
// the stored type in its listed form.
void FillTypeList(HWND dialog) {
    HWND list = GetDlgItem(dialog, 1134);
    PrepareCombo(list);
    static const struct { const wchar_t* name; LPARAM kind; } kTypes[] = {
        {L"VMC Protocol", 2048}, {L"VTube Studio", 2065}, {L"iFacialMocap", 2081},
        {L"Facemotion3d", 2113}, {L"Live Link Face", 2177}, {L"OpenSeeFace", 2064},
    };
    for (const auto& t : kTypes) AddWidened(list, -1, t.name, t.kind);
    wchar_t cue[kCaptionLength];
    SendMessageW(list, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(LoadText(430, cue, kCaptionLength)));
    SelectComboData(list, 2048);
    SelectComboData(list, ListedMessageType(ReadHeadTrackingMessageType()));
}

// Gives -1 for an empty text, for any character that is not a digit (a minus sign too) and for
// values above 65535: "70000" gives -1, "80" gives 80. It does not check the accepted range;
// callers do that.
int ReadPort(HWND dialog) {
    wchar_t text[16] = {};
    GetDlgItemTextW(dialog, 1133, text, 16);
    if (!text[0]) return -1;
    for (const wchar_t* p = text; *p; ++p)
        if (!iswdigit(*p)) return -1;
    long value = wcstol(text, nullptr, 10);
    return value > 65535 ? -1 : static_cast<int>(value);
}

// OK follows the port text while reception is on: 1023 disables it, 1024 and 49983 enable it. With
// reception off the port doesn't matter, and OnReceiveClicked has already enabled OK.
void ValidatePort(HWND dialog) {
    if (IsDlgButtonChecked(dialog, 1108) != BST_CHECKED) return;
    int port = ReadPort(dialog);
    Enable(dialog, IDOK, IsAcceptedFaceAppPort(port));
}

// The counterpart of ValidatePort for OpenSeeFace. Both write the same OK button, so whichever
// belongs to the chosen type has to run last.
void ValidatePath(HWND dialog) {
    if (IsDlgButtonChecked(dialog, 1108) != BST_CHECKED || !g_PathRowShown) return;
    wchar_t path[MAX_PATH] = {};
    GetDlgItemTextW(dialog, 1155, path, MAX_PATH);
    // The camera list is enabled only when it has entries, so its enabled state tells whether
    // there is a camera to choose. Callers must therefore set that state before they come here.
    Enable(dialog, IDOK, IsValidFaceTrackerPath(path) && IsWindowEnabled(GetDlgItem(dialog, 1162)));
}

// A SETTINGS value of profile 0's file (the mirror on a secure desktop), without surrounding quotes.
void StoredProfileZeroValue(const wchar_t* key, wchar_t out[MAX_PATH]) {
    // Cleared first, so that a missing file path or key leaves an empty string. Callers take empty
    // as "nothing stored".
    out[0] = 0;
    wchar_t file[MAX_PATH];
    if (!GetSettingsFilePath(g_InstanceMode != 0, g_InstanceMode != 0 ? -1 : 0, false, file)) return;
    wchar_t text[MAX_PATH] = {};
    GetPrivateProfileStringW(L"SETTINGS", key, L"", text, MAX_PATH, file);
    // Trims blanks, tabs and quotes in any mix from both ends; OnOk writes these values in quotes.
    StrTrimW(text, L" \t\"");
    wcscpy_s(out, MAX_PATH, text);
}

void StoredCamera(wchar_t out[MAX_PATH]) { StoredProfileZeroValue(L"CAMERA", out); }

// The facetracker the dialog shows: the stored one, or else the one Windows
// recorded as having used the camera. A stored path that no longer names the
// file is shown as it is, for the user to see and mend.
void FillFaceTrackerPath(HWND dialog) {
    wchar_t path[MAX_PATH];
    StoredProfileZeroValue(L"FACETRACKER_PATH", path);
    if (!path[0] && !FindFaceTrackerInConsentStore(path)) path[0] = 0;
    // Setting the text sends EN_CHANGE, which runs ValidatePath. During InitDialog that does
    // nothing, since g_PathRowShown is still false.
    SetDlgItemTextW(dialog, 1155, path);
}

// Lists the capture devices and then the stored camera, so a camera that is unplugged can still be
// kept. The work is put off until OpenSeeFace is first chosen in this opening of the dialog.
void FillCameraList(HWND dialog) {
    if (g_CameraListFilled) return;
    g_CameraListFilled = true;
    HWND list = GetDlgItem(dialog, 1162);
    wchar_t stored[MAX_PATH];
    StoredCamera(stored);
    constexpr int kCapacity = 32;
    // One slot more than the capacity, for the stored name that follows the devices.
    wchar_t* names[kCapacity + 1] = {};
    int count = EnumVideoCaptureDevices(names, kCapacity);
    // The count is cut to the slots that were offered, so the loops below stay within the array.
    if (count > kCapacity) count = kCapacity;
    int total = count;
    if (stored[0]) names[total++] = stored;
    int selected = -1;
    for (int i = 0; i < total; ++i) {
        if (!names[i] || !names[i][0]) continue;
        // CB_FINDSTRINGEXACT ignores case, so a stored "cam b" is not added again beside a listed
        // "Cam B".
        if (SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(names[i])) >= 0)
            continue;
        int index = AddItem(list, -1, names[i], i);
        if (index < 0) continue;
        FitComboDropWidth(list, names[i], false);
        // The first entry is the fallback, and a later one replaces it only when it is the stored
        // camera. With devices A and B and B stored, A is selected first, then B.
        if (selected < 0 || (stored[0] && _wcsicmp(names[i], stored) == 0)) selected = index;
    }
    // Frees the device names only: the stored name at names[count] is a local array and must not
    // be deleted.
    for (int i = 0; i < count; ++i) delete[] names[i];
    if (selected >= 0) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    EnableWindow(list, SendMessageW(list, CB_GETCOUNT, 0, 0) > 0);
}

// FillCameraList has to run before the row is shown, because an empty list is left disabled here
// and ValidatePath reads that state.
void ShowCameraRow(HWND dialog, bool show) {
    Show(dialog, 1190, show);
    Enable(dialog, 1190, show);
    if (show) {
        ExpandDialogRow(dialog, 1162, true, false);
        EnableWindow(GetDlgItem(dialog, 1162), SendDlgItemMessageW(dialog, 1162, CB_GETCOUNT, 0, 0) > 0);
    } else {
        CollapseDialogRow(dialog, 1162, true, false, g_CameraRowHeight);
    }
}

// A port text that is no port of 1024..49151 shows the current port, or the
// default one.
void MendPortText(HWND dialog) {
    // 49983 counts as unfit here: after a switch from iFacialMocap to VTube Studio the field goes
    // back to the current port, or to 39539 when reception was off (g_VmcPort is -1).
    int port = ReadPort(dialog);
    if (port >= 1024 && port <= 49151) return;
    wchar_t text[16];
    swprintf(text, 16, L"%d", g_VmcPort >= 1024 && g_VmcPort <= 49151 ? g_VmcPort : kDefaultPort);
    SetDlgItemTextW(dialog, 1133, text);
}

// Brings the rows and the OK button in line with the chosen type: OpenSeeFace swaps the port row
// for the path and camera rows, two types lock the port to 49983, and the rest let it be edited.
// It is also called directly from InitDialog and OnReceiveClicked, as selecting an entry by
// message sends no CBN_SELCHANGE.
void OnTypeChanged(HWND dialog) {
    LRESULT kind = SelectedComboData(dialog, 1134);
    if (kind < 0) return;
    if (kind == 2064) {
        // OK reads the hidden port row too: a text left invalid there would
        // drop the OpenSeeFace choice.
        if (ReadPort(dialog) != kFixedAppPort) MendPortText(dialog);
        for (int id : kPortRow) Enable(dialog, id, false);
        Enable(dialog, 1195, true);
        Enable(dialog, 1164, true);
        if (!g_PathRowShown) {
            for (int id : kPortRow) Show(dialog, id, false);
            for (int id : kPathRow) {
                Show(dialog, id, true);
                Enable(dialog, id, true);
            }
            g_PathRowShown = true;
            // Filled before the row is shown, because ShowCameraRow enables the list by its entry
            // count.
            FillCameraList(dialog);
            ShowCameraRow(dialog, true);
        }
        // Must come last in this branch: MendPortText can change the port text, whose EN_CHANGE
        // runs ValidatePort and may enable OK in spite of a bad path.
        ValidatePath(dialog);
        return;
    }
    if (kind == 2081 || kind == 2113) {
        for (int id : kPortRow) Enable(dialog, id, false);
        SetDlgItemTextW(dialog, 1133, L"49983");
    } else {
        // A disabled port field means that another type had locked it or reception was just
        // switched on, so the row is opened again.
        if (!IsWindowEnabled(GetDlgItem(dialog, 1133)))
            for (int id : kPortRow) Enable(dialog, id, true);
        MendPortText(dialog);
    }
    // VMC offers no eyebrow trigger. The disabled state of 1164 is more than looks: OnOk reads it
    // and clears the eyebrow trigger and record.
    Enable(dialog, 1195, kind != 2048);
    Enable(dialog, 1164, kind != 2048);
    if (g_PathRowShown) {
        for (int id : kPathRow) {
            Show(dialog, id, false);
            Enable(dialog, id, false);
        }
        Show(dialog, 1162, false);
        Enable(dialog, 1162, false);
        ShowCameraRow(dialog, false);
        for (int id : kPortRow) Show(dialog, id, true);
        g_PathRowShown = false;
    }
    // ValidatePath may have left OK disabled for a path that no longer matters, so the button is
    // judged again by the port.
    ValidatePort(dialog);
}

// Switching off disables the whole block and enables OK, since there is nothing left to be
// invalid. Switching on enables the common controls first and then lets the type narrow them down.
void OnReceiveClicked(HWND dialog) {
    static const int kAll[] = {1146, 1134, 1176, 1133, 1177, 1158, 1155, 1111, 1190, 1162, 1194, 1195, 1164, 1188, 1135};
    if (IsDlgButtonChecked(dialog, 1108) != BST_CHECKED) {
        for (int id : kAll) Enable(dialog, id, false);
        RedrawWindow(GetDlgItem(dialog, 1194), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        Enable(dialog, IDOK, true);
        return;
    }
    for (int id : {1146, 1134, 1194, 1195, 1164, 1188, 1135}) Enable(dialog, id, true);
    LRESULT kind = SelectedComboData(dialog, 1134);
    if (kind < 0) return;
    if (kind == 2064) {
        // The opening shows the path and camera rows only with a valid port
        // stored: with reception off before, they appear now.
        if (!g_PathRowShown) OnTypeChanged(dialog);
        // If the rows were already shown, OnTypeChanged was not called and the controls are still
        // disabled from switching off. The camera list must get its state before ValidatePath
        // reads it.
        for (int id : kPathRow) Enable(dialog, id, true);
        Enable(dialog, 1190, true);
        Enable(dialog, 1162, SendDlgItemMessageW(dialog, 1162, CB_GETCOUNT, 0, 0) > 0);
        ValidatePath(dialog);
    } else {
        // Switching off disabled the port field, which is what makes OnTypeChanged enable the row
        // again for types with a free port. It also disables the eyebrow controls again for VMC.
        OnTypeChanged(dialog);
        ValidatePort(dialog);
    }
}

// Opens the file chooser at the typed path with its environment variables expanded. The field is
// written only when another file was chosen, so a typed variable survives an unchanged choice.
void OnBrowse(HWND dialog) {
    wchar_t typed[MAX_PATH] = {}, initial[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetDlgItemTextW(dialog, 1155, typed, MAX_PATH);
    if (!ExpandEnvironmentStringsW(typed, initial, MAX_PATH)) wcscpy_s(initial, typed);
    // Three passes: blanks outside the quotes, the quotes, then blanks that stood inside them.
    StrTrimW(initial, L" \t");
    StrTrimW(initial, L"\"");
    StrTrimW(initial, L" \t");
    wcscpy_s(folder, initial);
    // The folder is what comes before the last backslash. Without a backslash, or when it is not
    // an existing folder, the chooser gets none.
    if (wchar_t* slash = wcsrchr(folder, L'\\')) *slash = 0;
    else folder[0] = 0;
    DWORD attributes = folder[0] ? GetFileAttributesW(folder) : INVALID_FILE_ATTRIBUTES;
    wchar_t chosen[MAX_PATH];
    wcscpy_s(chosen, initial);
    const bool folderExists = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    bool ok = ChooseExistingFile(dialog, L"facetracker\0facetracker.exe\0", 0, folderExists ? folder : nullptr,
                                 OFN_PATHMUSTEXIST, chosen);
    if (ok && wcscmp(chosen, initial) != 0) SetDlgItemTextW(dialog, 1155, chosen);
}

// The entry that matches the record after a sub-dialog changed nothing.
LPARAM EntryOfRecord(int record) {
    const GestureAction& r = g_FacialActionsEditCopy[record];
    if (r.type == -1) return 0;
    if (r.type == -3) return kDataKeys;
    if (r.type == -4) return kDataPad;
    if (record == 1) return r.type == 2 ? 0x1002 : 0x1000;
    if (r.type == -2) return r.held ? 0x400 : 0x800;
    if (r.type == 2) return r.held ? 0x402 : 0x802;
    return 0;
}

// Carries a choice into the edited copy only; the live records change in OnOk. The two pick
// entries open a sub-dialog that edits the same copy, and afterwards the list must be moved off
// the pick entry to the one that fits the record.
void OnActionChanged(HWND dialog, int comboId) {
    const int record = comboId == 1135 ? 0 : 1;
    GestureAction& r = g_FacialActionsEditCopy[record];
    HWND combo = GetDlgItem(dialog, comboId);
    LRESULT value = SelectedComboData(dialog, comboId);
    if (value < 0) return;
    if (value == kDataPickKeys || value == kDataPickPad) {
        const bool pad = value == kDataPickPad;
        // Taken before the sub-dialog opens, as it edits the record in place and this is the only
        // way to tell whether anything changed.
        GestureAction before = r;
        // The right-to-left layout has dialog templates of its own, one id above the others.
        int base = pad ? (g_RtlLayout ? 147 : 146) : (g_RtlLayout ? 145 : 144);
        DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(base), dialog,
                        pad ? ExpressionVirtualPadDlgProc : ExpressionKeyDlgProc, record);
        // Either dialog clears the other's output and may leave a plain
        // click: the record is unchanged only if all of it is.
        bool same = before.type == r.type && memcmp(&before.pad, &r.pad, sizeof r.pad) == 0 &&
                    memcmp(&before.keys, &r.keys, sizeof r.keys) == 0;
        same = same && before.hold == r.hold && before.held == r.held;
        if (same) {
            SelectComboData(combo, EntryOfRecord(record));
            return;
        }
        // The entries name the old binding, and the record may have changed from a key to an
        // output, so both are removed before the new one goes in.
        for (LPARAM data : {kDataKeys, kDataPad}) {
            int index = ComboIndexOfData(combo, data);
            if (index >= 0) SendMessageW(combo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
        }
        // Confirmed with nothing chosen: the record is a plain click now,
        // with no key or output to name in an entry.
        if (r.type != -3 && r.type != -4) {
            SelectComboData(combo, EntryOfRecord(record));
            return;
        }
        wchar_t text[kCaptionLength * 2];
        EntryText(record, pad, text, kCaptionLength * 2);
        // Looked up after the deletions, which shift the positions. The new entry lands directly
        // before the select-key entry.
        int at = ComboIndexOfData(combo, kDataPickKeys);
        int index = AddItem(combo, at, text, pad ? kDataPad : kDataKeys);
        if (index >= 0) SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        FitComboDropWidth(combo, text, false);
        return;
    }
    // The mouth entries also choose the direction: a key dialog opened next
    // offers it, and one cancelled there puts the list back on it.
    if (record == 0 && (value == 0x400 || value == 0x402)) r.held = 1;
    if (record == 0 && (value == 0x800 || value == 0x802)) r.held = 0;
    // Only the type changes. The keys and the output stay in the copy, so choosing "(None)" and
    // then the key entry again brings the binding back.
    if (value == 0x400 || value == 0x800 || value == 0x1000) r.type = -2;
    else if (value == 0x402 || value == 0x802 || value == 0x1002) r.type = 2;
    else if (value == 0) r.type = -1;
    else if (value == kDataKeys) r.type = -3;
    else if (value == kDataPad) r.type = -4;
}

// A record as OK leaves it: what its type does not use is cleared.
void TidyRecord(GestureAction* r) {
    if (r->type != -3) r->keys = {};
    if (r->type != -4) r->pad = {};
    if (r->type != -3 && r->type != -4) r->hold = 0;
    // The direction lives in held only while the dialog edits the record; afterwards bits 0x400
    // and 0x800 of g_InputMethod hold it. OnOk must therefore read held before it calls this.
    r->held = 0;
}

// SETTINGS key = value into a settings file, given its byte-order mark first.
void WritePrepared(const wchar_t* file, bool mirror, const wchar_t* key, const wchar_t* value) {
    if (!file || !file[0]) return;
    wchar_t backup[MAX_PATH] = {};
    if (PrepareIniFile(file, mirror, backup) != 0) return;
    WriteIniValueIfChanged(L"SETTINGS", key, value, file);
}

// Takes over the dialog in a fixed order: port and type first, since g_VmcPort then decides
// whether the triggers, the face-app preference and the OpenSeeFace values are taken.
void OnOk(HWND dialog) {
    const bool receive = IsDlgButtonChecked(dialog, 1108) == BST_CHECKED;
    // Reception off is expressed as port -1, the same value that ReadPort gives for a text that is
    // no port.
    int port = receive ? ReadPort(dialog) : -1;
    LRESULT selectedType = SelectedComboData(dialog, 1134);
    const int stored = ReadHeadTrackingMessageType();
    int type = selectedType >= 0 ? static_cast<int>(selectedType) : stored;
    // The entry shown for what is stored is no change: the stored kind stays,
    // and the tracker is not restarted for it.
    if (ListedMessageType(type) == ListedMessageType(stored)) type = stored;
    if (port != g_VmcPort || type != stored) {
        if (port == -1) {
            WriteFaceTrackingSettings(-1, 2048);
            g_VmcPort = -1;
            // 0x1C00 is 0x400, 0x800 and 0x1000 together: both mouth triggers and the eyebrow
            // trigger.
            g_InputMethod &= ~0x1C00u;
        } else if (port >= 1024 && port <= 49151) {
            WriteFaceTrackingSettings(port, type);
            g_VmcPort = port;
        } else if (port == kFixedAppPort) {
            // Storing the default port keeps g_VmcPort within 1024..49151, the range by which
            // InitDialog recognises reception as on at the next opening.
            WriteFaceTrackingSettings(kDefaultPort, type);
            g_VmcPort = kDefaultPort;
        }
    }
    // The records themselves are left alone here, so a key or output chosen earlier is offered
    // again when the dialog is next opened.
    if (g_VmcPort == -1) {
        g_InputMethod &= ~0x1C00u;
    } else {
        LRESULT mouth = SelectedComboData(dialog, 1135);
        if (mouth >= 0) {
            GestureAction& r = g_FacialActionsEditCopy[0];
            // Both mouth bits are cleared first, so at most one direction is set afterwards, and
            // none for "(None)".
            g_InputMethod &= ~0xC00u;
            if (mouth == 0x400 || mouth == 0x800) {
                g_InputMethod |= static_cast<uint32_t>(mouth);
                r.type = -2;
            } else if (mouth == 0) {
                r.type = -1;
            } else if (mouth == kDataKeys || mouth == kDataPad) {
                // A key or output entry doesn't say which way the mouth moves; held does, set by
                // the last direction entry or by InitDialog. The record's type is already -3 or
                // -4.
                g_InputMethod |= r.held ? 0x400u : 0x800u;
            } else if (mouth == 0x402 || mouth == 0x802) {
                g_InputMethod |= mouth == 0x402 ? 0x400u : 0x800u;
                r.type = 2;
            }
            TidyRecord(&r);
            // Called before the assignment, while g_FacialActions still holds the old record. The
            // eyebrow record below keeps the same order.
            ReleaseExpressionActions(0, false);
            g_FacialActions[0] = r;
        }
        GestureAction& b = g_FacialActionsEditCopy[1];
        // With reception on, the eyebrow list is disabled for VMC; its trigger is then removed
        // whatever entry the list still shows.
        if (!IsWindowEnabled(GetDlgItem(dialog, 1164))) {
            g_InputMethod &= ~0x1000u;
            b.type = -1;
            TidyRecord(&b);
            ReleaseExpressionActions(1, false);
            g_FacialActions[1] = b;
        } else {
            LRESULT brows = SelectedComboData(dialog, 1164);
            if (brows >= 0) {
                g_InputMethod &= ~0x1000u;
                if (brows == 0) {
                    b.type = -1;
                } else if (brows == kDataKeys || brows == kDataPad) {
                    g_InputMethod |= 0x1000u;
                } else if (brows == 0x1000) {
                    g_InputMethod |= 0x1000u;
                    b.type = -2;
                } else if (brows == 0x1002) {
                    g_InputMethod |= 0x1000u;
                    b.type = 2;
                }
                TidyRecord(&b);
                ReleaseExpressionActions(1, false);
                g_FacialActions[1] = b;
            }
        }
    }
    LRESULT device = SelectedComboData(dialog, 1154);
    // A preference for face apps (2048) is taken only with a receiving port in range; otherwise
    // the earlier preference stays.
    if (device >= 0 && !(device == 2048 && (g_VmcPort < 1024 || g_VmcPort > 49151))) {
        if (device != g_PreferredDevice) {
            g_PreferredDevice = static_cast<int32_t>(device);
            wchar_t value[16];
            swprintf(value, 16, L"%d", g_PreferredDevice);
            if (!g_SettingsPath[0]) ResolveSettingsPath();
            WritePrepared(g_SettingsPath, false, L"PREFERRED_DEVICE", value);
            wchar_t mirror[MAX_PATH];
            // The preference also goes into the mirror, the settings file read on a secure
            // desktop.
            if (GetSettingsFilePath(true, -1, true, mirror)) WritePrepared(mirror, true, L"PREFERRED_DEVICE", value);
        }
    }
    if (g_VmcPort > 1023 && type == 2064) {
        // quoted holds a full path of MAX_PATH - 1 characters, two quotes and the terminator: 259
        // + 2 + 1 = 262.
        wchar_t path[MAX_PATH] = {}, camera[MAX_PATH] = {}, quoted[MAX_PATH + 2];
        GetDlgItemTextW(dialog, 1155, path, MAX_PATH);
        LRESULT index = SendDlgItemMessageW(dialog, 1162, CB_GETCURSEL, 0, 0);
        // CB_GETLBTEXT takes no buffer size, so the length is checked first; a longer name leaves
        // camera empty.
        if (index >= 0 && SendDlgItemMessageW(dialog, 1162, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0) < MAX_PATH)
            SendDlgItemMessageW(dialog, 1162, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(camera));
        wchar_t files[2][MAX_PATH];
        bool have[2] = {GetSettingsFilePath(false, 0, true, files[0]), GetSettingsFilePath(true, -1, true, files[1])};
        for (int f = 0; f < 2; ++f) {
            if (!have[f]) continue;
            swprintf(quoted, MAX_PATH + 2, L"\"%ls\"", path);
            WritePrepared(files[f], f == 1, L"FACETRACKER_PATH", quoted);
            // No camera chosen (none listed): the stored choice stays.
            if (!camera[0]) continue;
            swprintf(quoted, MAX_PATH + 2, L"\"%ls\"", camera);
            WritePrepared(files[f], f == 1, L"CAMERA", quoted);
        }
    }
    EndDialog(dialog, IDOK);
}

// Copies the live records, sets the texts, brings the layout to its state without OpenSeeFace,
// fills the lists and last applies the stored port and type. The lists must be filled before
// OnTypeChanged, which reads the selected type.
void InitDialog(HWND dialog) {
    g_PathRowShown = false;
    g_CameraListFilled = false;
    for (int i = 0; i < 2; ++i) g_FacialActionsEditCopy[i] = g_FacialActions[i];
    // Rebuilds the direction that TidyRecord cleared. With neither mouth bit set it is 1, mouth
    // open.
    g_FacialActionsEditCopy[0].held = (g_InputMethod & 0x800) ? 0 : 1;
    SetDialogIconAndCaption(dialog, 517, false);
    if (g_DialogFont)
        EnumChildWindows(dialog, [](HWND child, LPARAM font) -> BOOL {
            SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
            return TRUE;
        }, reinterpret_cast<LPARAM>(g_DialogFont));
    SetDlgLabelText(dialog, 1189, 607, true, false);
    SetDlgLabelText(dialog, 1108, 515, false, false);
    SetDlgLabelText(dialog, 1146, 429, true, false);
    SetDlgLabelText(dialog, 1176, 516, true, false);
    SetDlgLabelText(dialog, 1158, 612, true, false);
    SetDlgLabelText(dialog, 1190, 611, true, false);
    SetDlgLabelText(dialog, 1195, 627, true, false);
    SetDlgLabelText(dialog, 1188, 626, true, false);
    wchar_t text[kCaptionLength];
    // Eight characters are kept free for the dots added next.
    LoadText(343, text, kCaptionLength - 8);
    wcscat_s(text, Slovenian() ? L" ..." : L"...");
    SetDlgItemTextW(dialog, 1111, text);
    LoadText(547, text, kCaptionLength);
    WithoutMnemonic(text, kCaptionLength);
    SetDlgItemTextW(dialog, 1194, text);
    if (IsWindowsVersionAtLeast(6, 2) || IsThemeActive())
        SetWindowSubclass(GetDlgItem(dialog, 1194), GroupBoxSubclassProc, 1194, 0);
    SetDlgLabelText(dialog, IDOK, 333, false, false);
    SetDlgLabelText(dialog, IDCANCEL, 334, false, false);
    SendDlgItemMessageW(dialog, 1133, EM_SETLIMITTEXT, 5, 0);
    // Matches the MAX_PATH buffers that ValidatePath, OnBrowse and OnOk read the field into.
    SendDlgItemMessageW(dialog, 1155, EM_SETLIMITTEXT, MAX_PATH - 1, 0);
    // SHAutoComplete needs COM to be initialised on this thread.
    SHAutoComplete(GetDlgItem(dialog, 1155), SHACF_FILESYSTEM);
    FillFaceTrackerPath(dialog);
    // Limits the arrows only: other numbers can still be typed, and ValidatePort judges those.
    SendDlgItemMessageW(dialog, 1177, UDM_SETRANGE32, 1024, 49151);
    {
        wchar_t none[64], word[48];
        swprintf(none, 64, L"(%ls)", LoadText(336, word, 48));
        SendDlgItemMessageW(dialog, 1162, CB_SETCUEBANNER, 0, reinterpret_cast<LPARAM>(none));
        PrepareCombo(GetDlgItem(dialog, 1162));
    }
    // The camera row is part of the layout only for OpenSeeFace.
    RECT camera = {};
    // The height has to be read before the collapse below.
    GetWindowRect(GetDlgItem(dialog, 1162), &camera);
    g_CameraRowHeight = camera.bottom - camera.top;
    Show(dialog, 1190, false);
    CollapseDialogRow(dialog, 1162, true, false, g_CameraRowHeight);

    FillPreferredList(dialog);
    FillTypeList(dialog);
    FillActionLists(dialog);
    // A port in range means that reception is on. CheckDlgButton sends no BN_CLICKED, so
    // OnReceiveClicked does not run and the controls are enabled here.
    if (g_VmcPort >= 1024 && g_VmcPort <= 49151) {
        CheckDlgButton(dialog, 1108, BST_CHECKED);
        swprintf(text, kCaptionLength, L"%d", g_VmcPort);
        SetDlgItemTextW(dialog, 1133, text);
        // Comes before OnTypeChanged, which disables the port row again for the types that don't
        // let it be edited.
        for (int id : {1146, 1134, 1176, 1133, 1177}) Enable(dialog, id, true);
        SendDlgItemMessageW(dialog, 1177, UDM_SETPOS32, 0, g_VmcPort);
        int stored = ReadHeadTrackingMessageType();
        // These three types need another layout or a locked port; the others fit the dialog as it
        // stands.
        if (stored == 2064 || stored == 2081 || stored == 2113) OnTypeChanged(dialog);
        if (stored == 2048 || stored == 2049) {
            for (int id : {1194, 1188, 1135}) Enable(dialog, id, true);
            for (int id : {1195, 1164}) Enable(dialog, id, false);
        } else {
            for (int id : {1194, 1195, 1164, 1188, 1135}) Enable(dialog, id, true);
        }
    } else {
        // Unchecked before the port text is set, so that the EN_CHANGE this causes makes
        // ValidatePort return at once.
        CheckDlgButton(dialog, 1108, BST_UNCHECKED);
        SetDlgItemTextW(dialog, 1133, L"39539");
        SendDlgItemMessageW(dialog, 1177, UDM_SETPOS32, 0, kDefaultPort);
        for (int id : {1146, 1134, 1176, 1133, 1177, 1194, 1195, 1164, 1188, 1135}) Enable(dialog, id, false);
    }
}

// Tells whether a control just got the focus and should be scrolled into view. Notification codes
// overlap between control classes (6 is BN_SETFOCUS for a button but CBN_EDITUPDATE for a combo
// box), so each code is accepted only with the ids of its own class.
bool IsFocusScrolled(int id, int code) {
    if (code == BN_SETFOCUS) return id == IDOK || id == IDCANCEL || id == 1108 || id == 1111;
    if (code == CBN_SETFOCUS) return id == 1134 || id == 1135 || id == 1154 || id == 1162 || id == 1164;
    if (code == EN_SETFOCUS) return id == 1133 || id == 1155;
    return false;
}

}  // namespace

// The upper end of the port range, 49152 to 65535, is refused except for 49983.
bool IsAcceptedFaceAppPort(int port) { return (port >= 1024 && port <= 49151) || port == kFixedAppPort; }

// The frame and the themed combo drawing see each message first, and what is not finished here
// goes on to DialogCommonProc. The handlers for type and action run on the user's choice only,
// while EN_CHANGE also comes when the code itself sets a text.
INT_PTR CALLBACK HeadTrackingAdvancedDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (ToolDialogFrameProc(dialog, message, wParam, lParam)) return TRUE;
    if (DrawThemedComboItem(dialog, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG: InitDialog(dialog); break;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
        LRESULT result = 0;
        if (HandleScrollablePageMessage(dialog, message, wParam, lParam, &result)) return static_cast<INT_PTR>(result);
        break;
    }
    case WM_COMMAND: {
        const int id = LOWORD(wParam), code = HIWORD(wParam);
        if (IsFocusScrolled(id, code)) ScrollControlIntoView(GetDlgItem(dialog, id));
        switch (id) {
        // The buttons also tell when they get the focus: only a click closes.
        case IDOK: if (code == BN_CLICKED) OnOk(dialog); return TRUE;
        case IDCANCEL: if (code == BN_CLICKED) EndDialog(dialog, IDCANCEL); return TRUE;
        case 1108: if (code == BN_CLICKED) OnReceiveClicked(dialog); break;
        case 1134: if (code == CBN_SELCHANGE) OnTypeChanged(dialog); break;
        case 1133: if (code == EN_CHANGE) ValidatePort(dialog); break;
        case 1155: if (code == EN_CHANGE) ValidatePath(dialog); break;
        case 1111: if (code == BN_CLICKED) OnBrowse(dialog); break;
        // A click on the port label moves the focus to its field.
        case 1176: if (code == STN_CLICKED) SetFocus(GetDlgItem(dialog, 1133)); break;
        case 1135: case 1164: if (code == CBN_SELCHANGE) OnActionChanged(dialog, id); break;
        default: break;
        }
        break;
    }
    case WM_THEMECHANGED:
        // Before Windows 8 the group box is painted by the visual style only while one is active.
        if (!IsWindowsVersionAtLeast(6, 2)) {
            HWND group = GetDlgItem(dialog, 1194);
            // Follows the same condition as InitDialog. Setting the same procedure and id again
            // does not stack a second subclass, so repeated theme changes do no harm.
            if (IsThemeActive()) SetWindowSubclass(group, GroupBoxSubclassProc, 1194, 0);
            else RemoveWindowSubclass(group, GroupBoxSubclassProc, 1194);
        }
        break;
    case WM_CLOSE:
        EndDialog(dialog, static_cast<INT_PTR>(wParam));
        return TRUE;
    default: break;
    }
    return DialogCommonProc(dialog, message, wParam, lParam);
}
