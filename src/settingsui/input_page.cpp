// The Input page: which triggers click, how the head is used, which eye is
// used, what the NaturalPoint camera follows, and the calibrations. The rows
// follow the running tracker back-end and are refreshed every 5 seconds.
#include "settingsui/settingsui_internal.h"
#include "settingsui/settings_ids.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <commctrl.h>
#include <prsht.h>
#include <cwchar>
#include <cwctype>

// ---- The page's rules ----------------------------------------------------------

namespace {
// The Tobii back-end moves the pointer by the head while MOVE_METHOD has bit
// value 1, whatever its other bit says.
bool TobiiPointerFollowsHead(int kind, uint32_t moveMethod) { return kind >= 0 && kind < 256 && (moveMethod & 1); }
// Kinds with bit 0x200 or 0x800 count as head-driven whatever moveMethod says; for kinds 0 to 255
// the setting decides. ComputeInputRows relies on this to tell whether the eyes still have a job.
bool PointerFollowsHead(int kind, uint32_t moveMethod) {
    return TobiiPointerFollowsHead(kind, moveMethod) || (kind & 0xA00);
}
}  // namespace

// Works only from its arguments and touches no window or setting, so the same inputs give the same
// rows. RefreshInputPage gathers the inputs and applies the result. Fields that no branch sets
// stay false from the initialiser.
InputRows ComputeInputRows(int kind, int vmcPort, uint32_t inputMethod, uint32_t moveMethod, bool headPose,
                           bool eyeAssist) {
    InputRows rows = {};
    const bool tobii = kind >= 0 && kind < 256;
    // 0x1F8 is the six head values 8, 16, 32, 64, 128 and 256 added together, the same values the
    // head list holds. The low two bits of moveMethod are the pointer-by-head modes. Either group
    // counts as using the head.
    const bool headUse = (inputMethod & 0x1F8) || (moveMethod & 3);
    if (tobii) {
        rows.headEnabled = headPose;
        rows.headChecked = headPose && headUse;
    } else if (kind & 0x500) {
    } else if (kind & 0x200) {
        // Checked but not enabled: the box shows that the head is in use, yet the user cannot
        // switch it off here. Only kinds 0 to 255 ever get headEnabled.
        rows.headChecked = true;
    } else if (kind & 0x800) {
        // Ports below 1024 mean that no port is set up, here and in the other port tests on this
        // page.
        rows.headChecked = vmcPort >= 1024;
    }
    rows.headListEnabled = rows.headEnabled && rows.headChecked;
    // An exact comparison, not a bit test. Kind 528 also has bit 0x200 but keeps the head list and
    // the eye row in their own places.
    rows.eyeRowInHeadRow = kind == 512 && vmcPort >= 1024;
    rows.headListShown = !rows.eyeRowInHeadRow;
    const bool noEyes = (kind & 0x200) && vmcPort < 1024;
    if (noEyes) {
        rows.eyeCloseEnabled = false;
        rows.eyeCloseChecked = false;
        rows.eyeRowShown = false;
        rows.eyeRowEnabled = false;
    } else {
        rows.eyeCloseEnabled = true;
        rows.eyeCloseChecked = (inputMethod & 0x1) != 0;
        rows.eyeRowShown = true;
        // Choosing an eye matters if closing an eye clicks or if the eyes move the pointer. With
        // kind 0, inputMethod 2 and moveMethod 1 neither holds, so the row is greyed; setting
        // inputMethod to 3 enables it again.
        rows.eyeRowEnabled = rows.eyeCloseChecked || !PointerFollowsHead(kind, moveMethod);
    }
    rows.targetRowShown = kind == 512;
    // The three cases match the three branches of PrepareCalibrationMenu. A new branch there needs
    // its case here too, or the button has no arrow to open the menu.
    rows.splitButton = (tobii && eyeAssist) || (kind & 0x500) || (tobii && headUse && headPose);
    return rows;
}

// Returns the item data of the head list entry to select, not its index, or -1 when the settings
// name none. A head value in inputMethod goes before the pointer modes, and the lowest one wins:
// 0x50 holds 16 and 64 and gives 16.
int WantedHeadEntry(int kind, uint32_t inputMethod, uint32_t moveMethod) {
    if (kind & 0xA00) return 0;
    for (int bit = 8; bit <= 256; bit <<= 1)
        if (inputMethod & static_cast<uint32_t>(bit)) return bit;
    if ((moveMethod & 3) == 1) return 0;
    if ((moveMethod & 3) == 2) return 1;
    return -1;
}

// Cuts the shared calibration submenu down to the items that suit the tracker and marks the
// current choice. Returns the marked command, or 0 if nothing was marked. It changes the menu it
// is given, so the caller must pass a freshly loaded one.
int PrepareCalibrationMenu(HMENU menu, int kind, bool eyeAssist, bool headUseWithPose, bool gazeSelection,
                           int calibrationFlag, int calibrationPoints) {
    if (!menu || (kind & 0xA00)) return 0;
    const bool tobii = kind >= 0 && kind < 256;
    int radio = 0;
    if (tobii && eyeAssist) {
        for (int id : {40029, 40030, 40031}) DeleteMenu(menu, static_cast<UINT>(id), MF_BYCOMMAND);
        if (!headUseWithPose) DeleteMenu(menu, 40032, MF_BYCOMMAND);
        radio = calibrationFlag ? 40028 : 40027;
        if (gazeSelection) {
            wchar_t text[128] = {};
            if (GetMenuStringW(menu, 40028, text, 128, MF_BYCOMMAND)) {
                wchar_t* at = wcsstr(text, L"Gaze Point");
                if (at) {
                    wchar_t result[160];
                    // The text holds at most 127 characters, and the new words are 5 longer than
                    // the 10 they replace, so the result needs at most 132 plus the terminator and
                    // fits in 160. A menu text without the English words is left as it is.
                    swprintf(result, 160, L"%.*ls%ls%ls", static_cast<int>(at - text), text, L"Windows Control",
                             at + wcslen(L"Gaze Point"));
                    ModifyMenuW(menu, 40028, MF_BYCOMMAND | MF_STRING, 40028, result);
                }
            }
        }
    } else if (tobii && headUseWithPose) {
        // Items 40027 and 40032 remain here, and no radio mark is set because they are two
        // different actions and not a stored choice.
        for (int id : {40028, 40029, 40030, 40031}) DeleteMenu(menu, static_cast<UINT>(id), MF_BYCOMMAND);
    } else if (kind & 0x500) {
        for (int id : {40027, 40028, 40032}) DeleteMenu(menu, static_cast<UINT>(id), MF_BYCOMMAND);
        // Counts from 1 to 8 mark 40029 and 16 or more mark 40031. The rest, including 0 and 9 to
        // 15, mark 40030, so a stored count of 12 still shows one marked item.
        radio = calibrationPoints >= 1 && calibrationPoints <= 8 ? 40029 : calibrationPoints >= 16 ? 40031 : 40030;
    }
    if (radio) CheckMenuRadioItem(menu, 40027, 40031, static_cast<UINT>(radio), MF_BYCOMMAND);
    return radio;
}

// Takes 0 to 3 and returns false, with nothing stored, for other values or if the tracker call
// refuses. The global changes only after acceptance, so it does not claim an eye the tracker is
// not using.
bool SelectEyeToUse(int kind, int value) {
    if (value < 0 || value > 3) return false;
    bool accepted = false;
    if (kind >= 0 && kind < 256) accepted = SetTobiiTrackedEyes(value);
    else if (kind & 0x100) accepted = SetIrisbondEyeControl(value);
    else if (kind & 0x400) accepted = SetQuickLinkEyesToUse(value, true);
    else if (kind & 0xA00) accepted = true;
    if (!accepted) return false;
    // The old value has to be kept before the assignment: ApplyEyeCloseSettings runs with the new
    // value already in the global and gets the old one as its argument.
    int32_t previous = g_EyeToUse;
    g_EyeToUse = value;
    ApplyEyeCloseSettings(previous);
    return true;
}

// Compares the state before and after the advanced head dialog and says what the page must do:
// headCheck is 1 to check the box, -1 to uncheck it and 0 to leave it. It only decides;
// OnHeadAdvanced carries the result out.
HeadDialogRestart DecideHeadDialogRestart(int portBefore, int portAfter, int typeBefore, int typeAfter,
                                          uint32_t facialBefore, uint32_t facialAfter, bool ok, int preferred,
                                          int kind) {
    HeadDialogRestart r = {};
    // Only going from none of the 0x1C00 bits to some, or back, counts. From 0 to 0x400 is a
    // switch; from 0x400 to 0x800 is not.
    const bool facialSwitched = ((facialBefore & 0x1C00) != 0) != ((facialAfter & 0x1C00) != 0);
    if (portBefore != portAfter || typeBefore != typeAfter || facialSwitched) {
        // The box changes only when the port crosses 1024. From 0 to 5000 checks it; from 5000 to
        // 6000 still asks for a restart but leaves the box alone.
        if (portBefore >= 1024 && portAfter < 1024) r.headCheck = -1;
        else if (portBefore < 1024 && portAfter >= 1024) r.headCheck = 1;
        r.refresh = (kind & 0x200) && portBefore != portAfter;
        r.lost = true;
        // Returns before ok is looked at, because a changed port, type or facial group needs the
        // restart however the dialog was closed.
        return r;
    }
    if (!ok) return r;
    // From here on the connection settings are unchanged, and the question is whether the
    // preferred device is the one running. Kinds 512 and 528 must match exactly, while 2048 is
    // satisfied by any kind with that bit.
    if (preferred == 512 || preferred == 528) {
        if (preferred != kind) {
            r.retryReset = true;
            r.lost = true;
        }
    } else if (preferred == 2048) {
        if (!(kind & 0x800)) r.lost = true;
    } else if (kind & 0xA00) {
        // Another device is preferred, yet a 0x200 or 0x800 kind is still running, so that one has
        // to be given up.
        r.retryReset = true;
        r.lost = true;
    }
    return r;
}

// ---- The page --------------------------------------------------------------------

namespace {

// OnInputTimer kills a timer as soon as it fires, so all three are one-shot. Only the refresh
// timer is set again by its own handler.
constexpr UINT_PTR TIMER_INPUT_STOP_MICROPHONE = 1;
constexpr UINT_PTR TIMER_INPUT_REFRESH = 2;
constexpr UINT_PTR TIMER_INPUT_HOLD_DWELL = 3;
const int kAdvancedButtons[4] = {1125, 1113, 1114, 1112};

// Where the template put the head list and the tracking-target row; the eye
// row moves between them.
struct RowPlaces {
    RECT headList, targetLabel, targetList;
    // False until InitInputPage has measured the rectangles, and again after WM_DESTROY.
    // RefreshInputPage moves nothing while it is false, since zero rectangles would send the eye
    // row to the page corner.
    bool known;
} g_Places = {};

RECT ControlRect(HWND page, int id) {
    RECT rect = {};
    GetWindowRect(GetDlgItem(page, id), &rect);
    // A RECT is mapped as two points in one call. With exactly two points Windows also keeps left
    // and right in order on a mirrored, right-to-left page.
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void MoveTo(HWND page, int id, int x, int y) {
    HWND control = GetDlgItem(page, id);
    RECT rect = ControlRect(page, id);
    // The refresh calls this every 5 seconds, so a control already in place is left alone. The
    // size is kept, which preserves the widths set by AdjustForLanguage.
    if (rect.left != x || rect.top != y) SetWindowPos(control, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The arguments are changes to the current rectangle, not final values, so a second call with the
// same numbers moves and grows the control again. This is why AdjustForLanguage runs only while
// the page is being set up.
void Resize(HWND page, int id, int dx, int dy, int dw, int dh) {
    RECT rect = ControlRect(page, id);
    SetWindowPos(GetDlgItem(page, id), nullptr, rect.left + dx, rect.top + dy, rect.right - rect.left + dw,
                 rect.bottom - rect.top + dh, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Show(HWND page, int id, bool show) {
    // The style, not IsWindowVisible: at opening the page itself is not shown yet.
    HWND control = GetDlgItem(page, id);
    if (HasVisibleStyle(control) != show) ShowWindow(control, show ? SW_SHOWNA : SW_HIDE);
}

void Enable(HWND page, int id, bool enable) { EnableWindow(GetDlgItem(page, id), enable); }

bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

bool Usable(HWND page, int id) {
    HWND control = GetDlgItem(page, id);
    return control && HasVisibleStyle(control) && IsWindowEnabled(control);
}

// The same test as headUse in ComputeInputRows, on the live settings. Keep the two alike, or the
// split button and its menu will disagree.
bool HeadUse() { return (g_InputMethod & 0x1F8) || (g_MoveMethod & 3); }

bool EyeAssistInstalled() {
    wchar_t path[MAX_PATH];
    if (!GetEyeAssistFolder(path)) return false;
    if (wcscat_s(path, L"\\TobiiDynavox.EyeAssist.Engine.exe") != 0) return false;
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool HeadPose() {
    int kind = g_TrackerKind;
    return kind >= 0 && kind < 256 && IsHeadPoseAvailable();
}

// A slot number alone is not enough: it must be 1 to 4, and either both ViGEm handles or the vXbox
// module must be there.
bool PadConnected() {
    return g_VirtualX360Slot >= 1 && g_VirtualX360Slot <= 4 &&
           ((g_ViGEmClient && g_ViGEmTarget) || g_VXboxModule);
}

bool VJoyHeld() { return g_VJoyDevice >= 1 && g_VJoyDevice <= 16; }

void AddStyle(HWND control, LONG style) { SetWindowLongW(control, GWL_STYLE, GetWindowLongW(control, GWL_STYLE) | style); }

int AddItem(HWND combo, const wchar_t* text, LPARAM value) {
    LRESULT index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The data is attached at the index the list returned, so it stays with its text even if the
    // list sorts its entries. A negative index means the text was not added, and then there is
    // nothing to attach to.
    if (index >= 0) SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), value);
    return static_cast<int>(index);
}

void SetCalibrationStyle(HWND page, bool split) {
    HWND button = GetDlgItem(page, 1111);
    LONG style = GetWindowLongW(button, GWL_STYLE);
    // The low four bits of a button's style hold its type, so they are replaced as a whole and the
    // other style bits are kept. If nothing changes, the return below spares the button a repaint
    // at each refresh.
    LONG wanted = (style & ~0xF) | (split ? BS_SPLITBUTTON : BS_PUSHBUTTON);
    if (wanted == style) return;
    SendMessageW(button, BM_SETSTYLE, static_cast<WPARAM>(wanted & 0xFFFF), TRUE);
    SetWindowLongW(button, GWL_STYLE, wanted);
    InvalidateRect(button, nullptr, TRUE);
}

void FillLists(HWND page) {
    HWND head = GetDlgItem(page, 1134);
    PrepareCombo(head);
    static const int kHeadStrings[8] = {402, 403, 404, 405, 406, 407, 513, 519};
    // The first six values are bits of g_InputMethod. The last two are markers: 0 stands for
    // pointer mode 1 and 1 for pointer mode 2. Code that reads the list must keep the two groups
    // apart, as neither marker is a head bit.
    static const int kHeadValues[8] = {8, 16, 32, 64, 128, 256, 0, 1};
    for (int i = 0; i < 8; ++i) {
        wchar_t text[kCaptionLength];
        LoadText(kHeadStrings[i], text, kCaptionLength);
        AddItem(head, text, kHeadValues[i]);
        if (i >= 6) FitComboDropWidth(head, text, false);
    }
    SendMessageW(head, CB_SETCURSEL, 0, 0);
    const int kind = g_TrackerKind;
    for (int i = 0; i < 6; ++i)
        if (g_InputMethod & static_cast<uint32_t>(kHeadValues[i])) SendMessageW(head, CB_SETCURSEL, i, 0);
    if ((g_MoveMethod & 3) == 1 || (kind & 0xA00)) SendMessageW(head, CB_SETCURSEL, 6, 0);
    if ((g_MoveMethod & 3) == 2 && !(kind & 0xA00)) SendMessageW(head, CB_SETCURSEL, 7, 0);

    HWND eye = GetDlgItem(page, 1135);
    PrepareCombo(eye);
    static const int kEyeStrings[4] = {456, 453, 454, 455};
    static const int kEyeValues[4] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i) {
        wchar_t text[kCaptionLength];
        LoadText(kEyeStrings[i], text, kCaptionLength);
        WithoutMnemonic(text, kCaptionLength);
        AddItem(eye, text, kEyeValues[i]);
    }
    int at = ComboIndexOfData(eye, g_EyeToUse);
    // A stored value that is not in the list shows the first entry. This only affects the display;
    // g_EyeToUse is not changed.
    SendMessageW(eye, CB_SETCURSEL, at >= 0 ? at : 0, 0);

    HWND target = GetDlgItem(page, 1154);
    PrepareCombo(target);
    AddItem(target, L"TrackClip", 0);
    AddItem(target, L"TrackClip Pro", 1);
    wchar_t marker[kCaptionLength];
    AddItem(target, LoadText(520, marker, kCaptionLength), 2);
    at = ComboIndexOfData(target, g_TrackTarget);
    SendMessageW(target, CB_SETCURSEL, at >= 0 ? at : 0, 0);
}

// Makes room for longer or shorter translations. It must run after g_Places has been measured.
void AdjustForLanguage(HWND page) {
    const WORD primary = PRIMARYLANGID(GetThreadUILanguage());
    const bool windows8 = IsWindowsVersionAtLeast(6, 2);
    if (primary == LANG_CZECH || primary == LANG_ITALIAN || primary == LANG_LITHUANIAN) {
        Resize(page, 1136, 0, 0, -10, 10);
    } else if (primary == LANG_GREEK) {
        Resize(page, 1109, 0, 0, -10, 0);
        Resize(page, 1158, 0, 0, 20, 0);
        // The label before it grew by 20, so the list starts 20 further on and loses 20 in width,
        // which leaves its right edge where it was.
        Resize(page, 1154, 20, 0, -20, 0);
    } else if (primary == LANG_CHINESE || (primary == LANG_JAPANESE && windows8)) {
        // Japanese on Windows 8 or later is caught here; on older systems it falls through to the
        // wider changes in the next branch.
        Resize(page, 1153, 0, 0, -10, 0);
    } else if (primary == LANG_JAPANESE) {
        Resize(page, 1135, 0, 0, -30, 0);
        Resize(page, 1154, 0, 0, -30, 0);
        Resize(page, 1111, -30, 0, 30, 0);
    }
}

void SetCalibrationText(HWND page) {
    // The text of the command menu's "Calibration..." item.
    wchar_t text[kCaptionLength];
    LoadText(MenuItemStringId(40002), text, kCaptionLength);
    const WORD primary = PRIMARYLANGID(GetThreadUILanguage());
    if (primary == LANG_TURKISH) {
        // Starts at the second character, so the first one keeps its case.
        for (wchar_t* p = text + 1; *p; ++p) *p = static_cast<wchar_t>(towlower(*p));
    } else if (primary == LANG_HINDI || primary == LANG_TELUGU) {
        WithoutMnemonic(text, kCaptionLength);
        wchar_t marked[kCaptionLength] = L"&";
        wcscat_s(marked, text);
        wcscpy_s(text, marked);
    }
    SetDlgItemTextW(page, 1111, text);
}

}  // namespace

// Copies the settings and tracker state into the controls and never writes a setting. Setting a
// check box or a list selection from code sends no click or change notification, so the refresh
// does not run the page's own handlers.
void RefreshInputPage(HWND page) {
    const int kind = g_TrackerKind;
    InputRows rows = ComputeInputRows(kind, g_VmcPort, g_InputMethod, g_MoveMethod, HeadPose(),
                                      kind >= 0 && kind < 256 && EyeAssistInstalled());
    Enable(page, 1108, rows.headEnabled);
    CheckDlgButton(page, 1108, rows.headChecked ? BST_CHECKED : BST_UNCHECKED);
    HWND head = GetDlgItem(page, 1134);
    EnableWindow(head, rows.headListEnabled);
    int wanted = WantedHeadEntry(kind, g_InputMethod, g_MoveMethod);
    // An open list is left alone so that the selection does not jump while the user is choosing.
    // With -1 the last entry also stays selected, ready for when the head box is checked again.
    if (wanted >= 0 && !SendMessageW(head, CB_GETDROPPEDSTATE, 0, 0)) {
        int index = ComboIndexOfData(head, wanted);
        if (index >= 0 && index != SendMessageW(head, CB_GETCURSEL, 0, 0)) SendMessageW(head, CB_SETCURSEL, index, 0);
    }
    if (g_Places.known) {
        if (rows.eyeRowInHeadRow) {
            MoveTo(page, 1153, g_Places.targetLabel.left,
                   g_Places.headList.top + (g_Places.targetLabel.top - g_Places.targetList.top));
            MoveTo(page, 1135, g_Places.targetList.left, g_Places.headList.top);
        } else {
            MoveTo(page, 1153, g_Places.targetLabel.left, g_Places.targetLabel.top);
            MoveTo(page, 1135, g_Places.targetList.left, g_Places.targetList.top);
        }
    }
    Show(page, 1134, rows.headListShown);
    Enable(page, 1110, rows.eyeCloseEnabled);
    CheckDlgButton(page, 1110, rows.eyeCloseChecked ? BST_CHECKED : BST_UNCHECKED);
    Enable(page, 1113, rows.eyeCloseChecked);
    for (int id : {1153, 1135}) {
        Show(page, id, rows.eyeRowShown);
        Enable(page, id, rows.eyeRowEnabled);
    }
    for (int id : {1158, 1154}) {
        Show(page, id, rows.targetRowShown);
        Enable(page, id, rows.targetRowShown);
    }
    Show(page, 1111, true);
    SetCalibrationStyle(page, rows.splitButton);
}

// Carries a trigger box's new state into g_InputMethod and starts or stops what belongs to it. It
// reads the state from the box, so the box must be set before the call. It may check the box
// again, so callers should read it again afterwards.
void ApplyInputMethodCheck(HWND page, int id) {
    uint32_t bit = 0;
    int headValue = -1;
    switch (id) {
    case 1109: bit = 0x2; break;
    case 1110: bit = 0x1; break;
    case 1139: bit = 0x4; break;
    case 1150: bit = 0x200; break;
    case 1108: {
        LRESULT value = SelectedComboData(page, 1134);
        if (value < 0) return;
        headValue = static_cast<int>(value);
        // The pointer entries 0 and 1 give no trigger bit; they are carried by the move method
        // instead.
        bit = headValue >= 8 && headValue <= 256 ? static_cast<uint32_t>(headValue) : 0;
        break;
    }
    default: return;
    }
    // Collects the triggers that can really click now; head and eye bits whose box is hidden or
    // disabled do not count. With g_InputMethod 3 and the eye box disabled, 2 remains, so
    // unchecking 1109 is refused; with it usable, 3 remains and unchecking is allowed.
    uint32_t remaining = g_InputMethod;
    if (!Usable(page, 1108)) remaining &= ~0x1F8u;
    if (!Usable(page, 1110)) remaining &= ~0x1u;
    // Holds dwell for one second after a change. Setting a timer with the same id restarts it, so
    // several quick changes end one second after the last.
    auto holdDwell = [page] {
        g_HoldDwell = true;
        SetTimer(page, TIMER_INPUT_HOLD_DWELL, 1000, nullptr);
    };
    auto controllerPage = [page](bool on) {
        HWND sheet = GetParent(page);
        // Passes the change on only if this page is the one in front.
        if (reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)) != page) return;
        HWND other = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 2, 0));
        if (other) {
            CheckDlgButton(other, 1108, on ? BST_CHECKED : BST_UNCHECKED);
            // Checking a box from code sends no notification, so the click message is sent by hand
            // to make the other page act on it. A sheet creates its pages when they are first
            // shown, which is why the handle may be null.
            SendMessageW(other, WM_COMMAND, MAKEWPARAM(1108, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(other, 1108)));
        } else if (!VJoyHeld()) {
            ConnectVJoyIfNeeded();
        }
    };
    if (Checked(page, id)) {
        g_InputMethod |= bit;
        switch (id) {
        case 1108: {
            holdDwell();
            Enable(page, 1134, true);
            // Translates the list entry into the move mode: 0 becomes 1, 1 becomes 2, and a head
            // trigger becomes 0. The other bits are kept: with g_MoveMethod 5 and entry 1 the new
            // value is 4 + 2 = 6.
            int m = headValue == 0 ? 1 : headValue == 1 ? 2 : 0;
            SaveMoveMethod(static_cast<int>((g_MoveMethod & ~3u) | static_cast<uint32_t>(m)));
            RaiseTrackerLost();
            RefreshInputPage(page);
            break;
        }
        case 1109: holdDwell(); break;
        case 1110: {
            bool usable = !((g_TrackerKind & 0x200) && g_VmcPort < 1024);
            bool hasAction = false;
            for (const GestureAction& a : g_EyeCloseActions) hasAction = hasAction || a.type == -3 || a.type == -4;
            // At least one eye-close action of type -3 or -4 is needed for the buttons to be
            // turned on, along with a running tracker that can see the eyes.
            bool on = !g_TrackerLost && usable && hasAction;
            if (!on) g_EyeCloseActionsSuspended = 0;
            RefreshEyeCloseButtons(on);
            if (!VJoyHeld()) ConnectVJoyIfNeeded();
            break;
        }
        case 1139: controllerPage(true); break;
        case 1150:
            holdDwell();
            if (g_SpeechRecognition) {
                if (!VJoyHeld()) ConnectVJoyIfNeeded();
                StartSpeechRecognition();
            } else {
                StartMicrophoneThread();
            }
            break;
        default: break;
        }
    } else {
        if (bit == remaining) {
            // The last usable trigger stays: without one nothing could click.
            MessageBeep(MB_OK);
            CheckDlgButton(page, id, BST_CHECKED);
            return;
        }
        g_InputMethod &= ~bit;
        switch (id) {
        case 1108:
            holdDwell();
            Enable(page, 1134, false);
            SaveMoveMethod(static_cast<int>(g_MoveMethod & ~3u));
            RaiseTrackerLost();
            RefreshInputPage(page);
            break;
        case 1109:
            g_HoldDwell = false;
            // Dwell is no longer held, so the pending one-second timer has nothing left to do.
            KillTimer(page, TIMER_INPUT_HOLD_DWELL);
            break;
        case 1110:
            ReleaseEyeCloseActions(-1, false);
            RefreshEyeCloseButtons(false);
            g_EyeCloseActionsSuspended = 0;
            break;
        case 1139: controllerPage(false); break;
        // The stop is put off by 200 ms and done in OnInputTimer, which ends both the microphone
        // thread and speech recognition, whichever was running.
        case 1150: SetTimer(page, TIMER_INPUT_STOP_MICROPHONE, 200, nullptr); break;
        default: break;
        }
    }
    SaveSettings(true, false);
}

namespace {

// The setting is applied first because it may be refused and the box checked again. The lines
// after it read the box afresh and so enable the buttons by the final state.
void OnTriggerClicked(HWND page, int id) {
    ApplyInputMethodCheck(page, id);
    if (id == 1109) Enable(page, 1125, Checked(page, 1109));
    if (id == 1150) Enable(page, 1114, Checked(page, 1150));
    if (id == 1110) {
        bool on = Checked(page, 1110);
        Enable(page, 1113, on);
        const int kind = g_TrackerKind;
        // While the head moves the pointer, the eye row serves only eye closing and follows that
        // box. For 0x200 kinds this holds only if the row is on show.
        bool follows = TobiiPointerFollowsHead(kind, g_MoveMethod) || (kind & 0x800) ||
                       ((kind & 0x200) && HasVisibleStyle(GetDlgItem(page, 1135)));
        if (follows) {
            Enable(page, 1153, on);
            Enable(page, 1135, on);
        }
    }
    if ((id == 1108 || id == 1110 || id == 1139 || id == 1150) && Checked(page, id) && !PadConnected())
        ConnectVirtualX360IfNeeded();
}

void OnHeadListChanged(HWND page) {
    LRESULT value = SelectedComboData(page, 1134);
    if (value < 0) return;
    // The head entries exclude one another, so all six bits are cleared before the chosen one is
    // set. The move mode is cleared or set in the same step, so the list stands for one choice.
    g_InputMethod &= ~0x1F8u;
    if (value == 0 || value == 1) {
        SaveMoveMethod(static_cast<int>((g_MoveMethod & ~3u) | (value == 0 ? 1u : 2u)));
    } else {
        g_InputMethod |= static_cast<uint32_t>(value);
        SaveMoveMethod(static_cast<int>(g_MoveMethod & ~3u));
    }
    if (g_InputMethod) {
        SaveSettings(true, false);
    } else {
        // Nothing left to click with: dwell takes over.
        CheckDlgButton(page, 1109, BST_CHECKED);
        // Run by hand because checking the box from code sends no click. That path also saves the
        // settings, which is why this branch does not.
        OnTriggerClicked(page, 1109);
    }
    RefreshInputPage(page);
}

void OnEyeListChanged(HWND page) {
    LRESULT value = SelectedComboData(page, 1135);
    if (value < 0) return;
    // If the tracker refuses, g_EyeToUse keeps its old value and the next timed refresh puts the
    // list back to it.
    SelectEyeToUse(g_TrackerKind, static_cast<int>(value));
}

void OnTargetListChanged(HWND page) {
    if (!(g_TrackerKind & 0x200)) return;
    LRESULT value = SelectedComboData(page, 1154);
    if (value < 0) return;
    WriteTrackTarget(static_cast<int>(value));
    if (value <= 2) {
        if (value != g_TrackTarget) {
            // The camera restarts with the new target.
            g_TrackerRetryStart = 0;
            RaiseTrackerLost();
        }
        g_TrackTarget = static_cast<int32_t>(value);
    }
}

// A menu command first stores its choice, which PrepareCalibrationMenu marks next time. A plain
// click passes 1111, which matches no case, and so repeats the last choice.
void StartCalibration(HWND page, int command) {
    switch (command) {
    case 40027: g_CalibrationFlag = 0; break;
    case 40028: g_CalibrationFlag = 1; break;
    case 40029: g_CalibrationPoints = 5; break;
    case 40030: g_CalibrationPoints = 9; break;
    case 40031: g_CalibrationPoints = 16; break;
    default: break;
    }
    Enable(page, 1111, false);
    if (command == 40032) {
        if (g_MainWindow) PostMessageW(g_MainWindow, WM_COMMAND, IDM_HEAD_TRACKING, 0);
    } else if (g_MainWindow) {
        SetTimer(g_MainWindow, TIMER_START_CALIBRATION, 200, nullptr);
    }
    // Restarts the running refresh timer, so the button disabled above stays off for a full 5
    // seconds. The refresh then enables it only if the tracker is not lost and pause bit 0x4 is
    // clear.
    SetTimer(page, TIMER_INPUT_REFRESH, 5000, nullptr);
}

void ShowCalibrationMenu(HWND page) {
    const int kind = g_TrackerKind;
    if (kind & 0xA00) return;
    HMENU menu = LoadProgramMenu();
    if (!menu) return;
    HMENU sub = nullptr;
    HMENU main = GetSubMenu(menu, 0);
    int count = main ? GetMenuItemCount(main) : 0;
    for (int i = 0; i < count && !sub; ++i) {
        HMENU candidate = GetSubMenu(main, i);
        // Finds the calibration submenu by a command it contains and not by its position, so the
        // main menu can be reordered. GetMenuState returns -1 when the command is absent.
        if (candidate && GetMenuState(candidate, 40027, MF_BYCOMMAND) != static_cast<UINT>(-1)) sub = candidate;
    }
    if (sub) {
        const bool tobii = kind >= 0 && kind < 256;
        wchar_t path[MAX_PATH];
        PrepareCalibrationMenu(sub, kind, tobii && EyeAssistInstalled(), HeadUse() && HeadPose(),
                               GetGazeSelectionPath(path), g_CalibrationFlag, g_CalibrationPoints);
        RECT button = ControlRect(page, 1111);
        POINT at = {button.left, button.bottom};
        // ControlRect gives page coordinates, but a popup menu is placed in screen coordinates.
        ClientToScreen(page, &at);
        TrackOwnerDrawnMenu(sub, TPM_LEFTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at, page);
    }
    // Destroying the loaded menu frees its submenus too, so the items deleted above are back at
    // the next opening.
    DestroyMenu(menu);
}

void OnHeadAdvanced(HWND page) {
    // These are taken before the dialog opens because it can change the live values, which are
    // read again once it closes.
    const int portBefore = g_VmcPort;
    const int typeBefore = ReadHeadTrackingMessageType();
    const uint32_t facialBefore = g_InputMethod;
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(g_RtlLayout ? 150 : 136), page,
                                     HeadTrackingAdvancedDlgProc, 0);
    HeadDialogRestart r = DecideHeadDialogRestart(portBefore, g_VmcPort, typeBefore, ReadHeadTrackingMessageType(),
                                                  facialBefore, g_InputMethod, result == IDOK, g_PreferredDevice,
                                                  g_TrackerKind);
    if (r.headCheck) CheckDlgButton(page, 1108, r.headCheck > 0 ? BST_CHECKED : BST_UNCHECKED);
    if (r.refresh) RefreshInputPage(page);
    if (r.retryReset) g_TrackerRetryStart = 0;
    if (r.lost) RaiseTrackerLost();
    // The dialog can remove the last trigger. As in OnHeadListChanged, dwell is then switched on
    // so that something can still click.
    if (g_InputMethod == 0) {
        CheckDlgButton(page, 1109, BST_CHECKED);
        OnTriggerClicked(page, 1109);
    }
}

void InitInputPage(HWND page) {
    if (g_DialogFont) SetFontOfChildren(page, g_DialogFont);
    SetDlgLabelText(page, 1136, 338, true, false);
    SetDlgLabelText(page, 1109, 339, false, false);
    SetDlgLabelText(page, 1110, 340, false, false);
    SetDlgLabelText(page, 1139, 390, false, false);
    SetDlgLabelText(page, 1150, 444, false, false);
    SetDlgLabelText(page, 1108, 401, false, false);
    SetDlgLabelText(page, 1153, 452, true, false);
    SetDlgLabelText(page, 1158, 474, true, false);
    // A static control reports clicks only with this style. OnInputCommand uses them to move the
    // focus from the label to its list.
    AddStyle(GetDlgItem(page, 1153), SS_NOTIFY);
    AddStyle(GetDlgItem(page, 1158), SS_NOTIFY);
    // Measured while the controls still stand where the template put them, before the moves and
    // language changes below. RefreshInputPage needs these places to bring the eye row back.
    g_Places.headList = ControlRect(page, 1134);
    g_Places.targetLabel = ControlRect(page, 1158);
    g_Places.targetList = ControlRect(page, 1154);
    g_Places.known = true;

    const int kind = g_TrackerKind;
    const bool noEyes = (kind & 0x200) && g_VmcPort < 1024;
    CheckDlgButton(page, 1109, (g_InputMethod & 0x2) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1110, (g_InputMethod & 0x1) && !noEyes ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1139, (g_InputMethod & 0x4) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, 1150, (g_InputMethod & 0x200) ? BST_CHECKED : BST_UNCHECKED);
    wchar_t advanced[kCaptionLength];
    LoadText(517, advanced, kCaptionLength);
    for (int id : kAdvancedButtons) AddToolTip(GetDlgItem(page, id), advanced, false);
    Enable(page, 1125, Checked(page, 1109));
    Enable(page, 1113, Checked(page, 1110));
    Enable(page, 1114, Checked(page, 1150));
    Enable(page, 1112, true);
    Enable(page, 1108, true);
    FillLists(page);

    const bool eyeClose = (g_InputMethod & 0x1) != 0;
    if ((TobiiPointerFollowsHead(kind, g_MoveMethod) || (kind & 0x800)) && !eyeClose) {
        Enable(page, 1153, false);
        Enable(page, 1135, false);
    } else if (noEyes) {
        for (int id : {1153, 1135}) {
            Enable(page, id, false);
            Show(page, id, false);
        }
    } else if (kind == 512) {
        // The port is at least 1024 here, as lower ones were caught by noEyes. This is the layout
        // RefreshInputPage makes for eyeRowInHeadRow, so the rows do not jump after opening.
        Enable(page, 1108, false);
        Enable(page, 1134, false);
        Show(page, 1134, false);
        MoveTo(page, 1153, g_Places.targetLabel.left,
               g_Places.headList.top + (g_Places.targetLabel.top - g_Places.targetList.top));
        MoveTo(page, 1135, g_Places.targetList.left, g_Places.headList.top);
        Enable(page, 1153, eyeClose);
        Enable(page, 1135, eyeClose);
    }
    const bool target = kind == 512 && (kind & 0x200);
    for (int id : {1158, 1154}) {
        Show(page, id, target);
        Enable(page, id, target);
    }
    AdjustForLanguage(page);
    SetCalibrationText(page);
    SetCalibrationStyle(page, (kind & 0x500) || (kind >= 0 && kind < 256 && EyeAssistInstalled()));
    // Head pose is not asked for during setup, so the first refresh comes after 10 ms to settle
    // the head box and the calibration button. After that the interval is 5 seconds.
    SetTimer(page, TIMER_INPUT_REFRESH, 10, nullptr);
}

void OnInputTimer(HWND page, UINT_PTR id) {
    // Windows timers repeat until killed, so this comes first and makes each of them fire once.
    KillTimer(page, id);
    switch (id) {
    case TIMER_INPUT_STOP_MICROPHONE:
        StopMicrophoneThread();
        StopSpeechRecognition();
        break;
    case TIMER_INPUT_REFRESH: {
        Enable(page, 1111, !g_TrackerLost && !(g_PauseFlags & 0x4));
        HWND eye = GetDlgItem(page, 1135);
        // Brings in a change of g_EyeToUse made outside this list, but not while the user has it
        // open.
        if (!SendMessageW(eye, CB_GETDROPPEDSTATE, 0, 0) && SelectedComboData(page, 1135) != g_EyeToUse) {
            int index = ComboIndexOfData(eye, g_EyeToUse);
            if (index >= 0) SendMessageW(eye, CB_SETCURSEL, index, 0);
        }
        RefreshInputPage(page);
        SetTimer(page, TIMER_INPUT_REFRESH, 5000, nullptr);
        break;
    }
    case TIMER_INPUT_HOLD_DWELL: g_HoldDwell = false; break;
    default: break;
    }
}

void OnInputCommand(HWND page, int id, int code) {
    switch (id) {
    case 1108: case 1109: case 1110: case 1139: case 1150:
        if (code == BN_CLICKED) OnTriggerClicked(page, id);
        break;
    case 1125:
        if (code == BN_CLICKED)
            DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(g_RtlLayout ? 135 : 134), page,
                            DwellClickAdvancedDlgProc, 0);
        break;
    case 1113: if (code == BN_CLICKED) ShowEyeCloseAdvancedSheet(page); break;
    case 1114:
        if (code == BN_CLICKED)
            DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(g_RtlLayout ? 142 : 140), page,
                            VoiceCommandsDlgProc, 0);
        break;
    case 1112: if (code == BN_CLICKED) OnHeadAdvanced(page); break;
    case 1134: if (code == CBN_SELCHANGE) OnHeadListChanged(page); break;
    case 1135: if (code == CBN_SELCHANGE) OnEyeListChanged(page); break;
    case 1154: if (code == CBN_SELCHANGE) OnTargetListChanged(page); break;
    case 1153: if (code == STN_CLICKED) SetFocus(GetDlgItem(page, 1135)); break;
    case 1158: if (code == STN_CLICKED) SetFocus(GetDlgItem(page, 1154)); break;
    case 1111: if (code == BN_CLICKED) StartCalibration(page, 1111); break;
    case 40027: case 40028: case 40029: case 40030: case 40031: case 40032:
        // A menu command arrives with notification code 0, unlike the list and label notifications
        // handled above.
        if (code == 0) StartCalibration(page, id);
        break;
    default: break;
    }
}

bool DrawAdvancedGlyph(HWND page, const NMCUSTOMDRAW* draw) {
    // The page passes in every notification under this type, so the code must be tested first. The
    // other fields exist only in a custom-draw message.
    if (draw->hdr.code != NM_CUSTOMDRAW || draw->dwDrawStage != CDDS_PREPAINT) return false;
    int id = static_cast<int>(draw->hdr.idFrom);
    if (id != 1125 && id != 1113 && id != 1114 && id != 1112) return false;
    // DrawGlyphText takes an owner-draw item, so the custom-draw data is copied into one.
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.CtlID = static_cast<UINT>(id);
    item.hwndItem = draw->hdr.hwndFrom;
    item.hDC = draw->hdc;
    item.rcItem = draw->rc;
    if (!IsWindowEnabled(draw->hdr.hwndFrom) || (draw->uItemState & CDIS_DISABLED)) item.itemState |= ODS_DISABLED;
    if (g_DarkMode) {
        // The dark look's glyph is white: it gets a dark face of its own, so
        // that no light button face behind it hides it.
        HBRUSH face = CreateSolidBrush(0x2B2B2B);
        HBRUSH edge = CreateSolidBrush(draw->uItemState & CDIS_FOCUS ? 0xE6E6E6 : 0x646464);
        if (face) FillRect(draw->hdc, &draw->rc, face);
        if (edge) FrameRect(draw->hdc, &draw->rc, edge);
        if (face) DeleteObject(face);
        if (edge) DeleteObject(edge);
    }
    // On failure the button is left to its normal drawing. Only after success is that drawing
    // skipped.
    if (!DrawGlyphText(&item, 0xE115, 0x263C)) return false;
    // A dialog procedure's return value only says that the message was handled; the answer to the
    // notification itself has to go through DWLP_MSGRESULT.
    SetWindowLongPtrW(page, DWLP_MSGRESULT, CDRF_SKIPDEFAULT);
    return true;
}

}  // namespace

INT_PTR CALLBACK InputPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DrawThemedComboItem(page, message, wParam, lParam)) return TRUE;
    switch (message) {
    case WM_INITDIALOG: InitInputPage(page); break;
    case WM_COMMAND: OnInputCommand(page, LOWORD(wParam), HIWORD(wParam)); break;
    case WM_TIMER: OnInputTimer(page, wParam); break;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header) break;
        if (header->code == BCN_DROPDOWN && header->idFrom == 1111) {
            ShowCalibrationMenu(page);
            SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        if (DrawAdvancedGlyph(page, reinterpret_cast<const NMCUSTOMDRAW*>(lParam))) return TRUE;
        break;
    }
    case WM_DESTROY:
        // The page's timers end with its window, so a hold still running would never be released
        // if it were not cleared here.
        g_HoldDwell = false;
        if (PadConnected()) ConnectVirtualX360IfNeeded();
        if (VJoyHeld()) ConnectVJoyIfNeeded();
        g_Places.known = false;
        break;
    default: break;
    }
    // Messages that the cases above do not finish, including WM_INITDIALOG, WM_COMMAND and
    // WM_DESTROY, also go through the common handling.
    return DialogCommonProc(page, message, wParam, lParam);
}
