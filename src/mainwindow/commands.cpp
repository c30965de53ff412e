// The main window's commands (menu items, its own buttons, program commands
// of shortcuts, posts from other threads) and its global hot keys.
#include "mainwindow/mainwindow.h"
#include "mainwindow/mainwindow_internal.h"
#include "actions/actions.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include <commctrl.h>
#include <dwmapi.h>

int ClickCommandToClickType(int command) {
    return command >= IDM_CLICK && command <= IDM_CLICK + 9 ? command - IDM_CLICK : -1;
}

int ClickTypeToClickCommand(int clickType) {
    for (int command = IDM_CLICK; command <= IDM_NO_CLICK; ++command)
        if (ClickCommandToClickType(command) == clickType) return command;
    return 0;
}

bool AcquireInjectionLockServingSends() {
    // The pointer engine may hold the lock while it waits for a send to this
    // thread to be served: serve those sends (and only those) until the lock
    // is free, so that neither waits on the other.
    while (!TryAcquireSRWLockExclusive(&g_InputInjectionMutex)) {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        MsgWaitForMultipleObjectsEx(0, nullptr, 1, QS_SENDMESSAGE, 0);
    }
    return true;
}

bool EdgeMoveNeeded(int command, const RECT& window, const RECT& monitor, int inset) {
    switch (command) {
    case IDM_MOVE_UP: return window.top != monitor.top;
    case IDM_MOVE_DOWN: return window.bottom != monitor.bottom + inset - 1;
    case IDM_MOVE_LEFT: return window.left + inset != monitor.left;
    case IDM_MOVE_RIGHT: return window.right != monitor.right + inset - 1;
    default: return false;
    }
}

int ClickListOfCommand(int command) {
    int type = ClickCommandToClickType(command);
    for (int list = 0; list < kClickListCount; ++list) {
        int count = g_ClickListCounts[list] < 11 ? g_ClickListCounts[list] : 11;
        for (int i = 0; i < count; ++i)
            if (g_ClickLists[list][i] == type) return list;
    }
    return 0;
}

namespace {

int SelectedClickList() {
    return (g_UiFlags & UI_CLICK_LIST_2) ? 1 : (g_UiFlags & UI_CLICK_LIST_3) ? 2 : (g_UiFlags & UI_CLICK_LIST_4) ? 3 : 0;
}

void Repaint(int slot) {
    if (g_MainButtonSlots[slot].button) InvalidateRect(g_MainButtonSlots[slot].button, nullptr, FALSE);
}

// A command whose button is missing (hidden by the settings) or disabled
// (stopped, no composition) does nothing, whatever sent it.
bool ButtonUsable(const MainButtonSlot& slot) { return slot.button && IsWindowEnabled(slot.button); }

// Click-type selection by a click button (controlId) or a menu command.
void SelectClickType(HWND window, int controlId, int command) {
    int list;
    if (controlId) {
        list = controlId == IDC_CLICK_BUTTON ? 0 : controlId - 1170;
    } else {
        if (command == IDM_CLICK + 5 && g_TrackerLost) return;
        list = ClickListOfCommand(command);
    }
    MainButtonSlot& slot = g_MainButtonSlots[list];
    if (!ButtonUsable(slot)) return;
    const int listBits[4] = {0, UI_CLICK_LIST_2, UI_CLICK_LIST_3, UI_CLICK_LIST_4};
    int selectedList = SelectedClickList();
    int previous = g_ClickListCurrent[list];
    int next;
    if (controlId) next = selectedList == list ? GetNextClickType(controlId) : previous;
    else next = ClickCommandToClickType(command);
    if (next == 4 && !IsTouchInjectionAvailable()) next = 0;
    if (next >= 10) next = -1;
    if (selectedList != list) {
        g_UiFlags = (g_UiFlags & ~(UI_CLICK_LIST_2 | UI_CLICK_LIST_3 | UI_CLICK_LIST_4)) | listBits[list];
        Repaint(selectedList);
    }
    if (g_UiFlags & UI_SUBACTION) {
        g_UiFlags &= ~UI_SUBACTION;
        Repaint(SLOT_SUBACTION);
    }
    g_ClickListCurrent[list] = next;
    SetClickButtonLabel(window, ClickButtonControlId(list), next);
    if (StartButtonTransition(&slot, next == previous ? 300 : 0) || !controlId) InvalidateRect(slot.button, nullptr, FALSE);
}

void SelectSubaction(HWND window, int command) {
    int next = command == IDM_STRETCH ? 10 : command == IDM_SHRINK ? 11 : GetNextClickType(IDC_SUBACTION_BUTTON);
    if (next >= 12) next = 10;
    if (!g_MainButtonSlots[SLOT_SUBACTION].button) return;
    if (!(g_UiFlags & UI_SUBACTION)) {
        int selectedList = SelectedClickList();
        g_UiFlags = (g_UiFlags & ~(UI_CLICK_LIST_2 | UI_CLICK_LIST_3 | UI_CLICK_LIST_4)) | UI_SUBACTION;
        Repaint(selectedList);
    }
    g_SubType = next;
    SetClickButtonLabel(window, IDC_SUBACTION_BUTTON, next);
    if (StartButtonTransition(&g_MainButtonSlots[SLOT_SUBACTION], 1000) || command) Repaint(SLOT_SUBACTION);
}

void ToggleMagnifier(bool fromMenu) {
    if (!ButtonUsable(g_MainButtonSlots[SLOT_MAGNIFIER])) return;
    if (g_UiFlags & UI_MAGNIFIER) {
        AcquireInjectionLockServingSends();
        ZoomOutAfterClickZoom(false);
        g_UiFlags &= ~UI_MAGNIFIER;
        g_MainButtonSlots[SLOT_MAGNIFIER].active = 0;
        ReleaseSRWLockExclusive(&g_InputInjectionMutex);
    } else {
        g_UiFlags |= UI_MAGNIFIER;
        g_MainButtonSlots[SLOT_MAGNIFIER].active = 1;
        OpenMagnifier(true);
    }
    if (StartButtonTransition(&g_MainButtonSlots[SLOT_MAGNIFIER], 1000) || fromMenu) Repaint(SLOT_MAGNIFIER);
}

void OnMainShortcutButton(HWND window, int n) {
    MainButtonSlot& slot = g_MainButtonSlots[SLOT_FIRST_SHORTCUT + n];
    if (!slot.button || !slot.shortcut) return;
    const ShortcutSlot* shortcut = slot.shortcut;
    bool repeats = (shortcut->flags & 0xBA0000) == SHORTCUT_CUSTOM && shortcut->times >= 2;
    if (IsHoldShortcut(shortcut) || (shortcut->flags == 0 && shortcut->type == 376) || repeats) {
        if (IsGazePressShortcut(shortcut)) return;
        if (StartButtonTransition(&slot, 1000)) InvalidateRect(slot.button, nullptr, FALSE);
    }
    // The keys go to the window in front, not to the bar: an action without
    // a release phase runs from a timer so that the click has ended first.
    if (HasReleasePhase(shortcut)) OnMainWindowTimer(window, TIMER_MAIN_SHORTCUT_FIRST + static_cast<UINT_PTR>(n));
    else SetTimer(window, TIMER_MAIN_SHORTCUT_FIRST + static_cast<UINT_PTR>(n), 10, nullptr);
}

void OnExpandButton(HWND window) {
    g_Collapse = g_Collapse ? 0 : 1;
    if (g_Transparent && !g_MainBarHovered && g_Collapse) {
        KillTimer(window, TIMER_FADE_OUT);
        StartFadeOut(window, g_SystemCursorsHidden);
    }
    int step = !g_WindowAnimation || (!g_Vertical && g_RtlLayout) ? -1 : 0;
    RefreshMainWindowSize(window, g_Collapse != 0, step, true);
}

void OnSettingsCommand(LPARAM lParam) {
    int source = lParam == kCommandFromNoMenu ? -1 : g_MenuSourceSlot;
    if (source >= 0 && source <= 3) ShowSettingsPage(SETTINGS_PAGE_CLICK, true);
    else if (source == 4 || source == 5) ShowSettingsPage(SETTINGS_PAGE_SUBACTION, true);
    else if (source == 6) ShowSettingsPage(SETTINGS_PAGE_KEYBOARD, true);
    else if (source >= 11 && source <= 30) ShowSettingsPage(SETTINGS_PAGE_SHORTCUTS, true);
    else ShowSettings();
}

void StartCalibration(HWND window) {
    if (!g_TrackerLost) SetTimer(window, TIMER_START_CALIBRATION, 10, nullptr);
}

// Moves the bar so that its caption, less the caption buttons, lies under p.
void PutCaptionUnder(HWND window, POINT p) {
    RECT rect;
    GetWindowRect(window, &rect);
    TITLEBARINFOEX info = {};
    info.cbSize = sizeof(info);
    SendMessageW(window, WM_GETTITLEBARINFOEX, 0, reinterpret_cast<LPARAM>(&info));
    RECT caption = info.rcTitleBar;
    if (caption.right <= caption.left) {
        caption = rect;
        caption.bottom = caption.top + GetSystemMetrics(SM_CYSMCAPTION);
    }
    int buttons = (info.rgrect[5].right - info.rgrect[5].left) + (info.rgrect[4].right - info.rgrect[4].left);
    int left = caption.left, right = caption.right - buttons;
    if (g_RtlLayout) {
        left = caption.left + buttons;
        right = caption.right;
    }
    int dx = 0, dy = 0;
    if (p.x < left || p.x >= right) dx = p.x - (left + right) / 2;
    if (p.y < caption.top || p.y >= caption.bottom) dy = p.y - (caption.top + caption.bottom) / 2;
    SetWindowPos(window, nullptr, rect.left + dx, rect.top + dy, 0, 0, SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE);
    BOOL composition = FALSE;
    if (!IsWindowsVersionAtLeast(6, 2) && (FAILED(DwmIsCompositionEnabled(&composition)) || !composition))
        UpdateWindow(window);
}

// Only the caption itself may take the press: over a button of the bar the
// press would run that button's action instead of dragging the bar.
bool CaptionUnder(HWND window, POINT p) {
    return WindowFromPoint(p) == window &&
           SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(static_cast<short>(p.x), static_cast<short>(p.y))) == HTCAPTION;
}

// The bar's caption is put under the pointer and pressed there, so that the
// gaze drags the bar until the next click releases it.
void MoveBarWithGaze(HWND window) {
    if (IsIconic(window) || IsZoomed(window)) return;
    if (g_PauseFlags) {
        SetForegroundWindow(window);
        SendMessageW(window, WM_SYSCOMMAND, SC_MOVE, 0);
        return;
    }
    AcquireInjectionLockServingSends();
    StopSlideTimers(window);
    POINT p;
    GetCursorPos(&p);
    // When the point is not on the caption after the move (the bar stood
    // elsewhere than its title-bar answer said, or moved again), the caption
    // is put under it once more.
    PutCaptionUnder(window, p);
    if (!CaptionUnder(window, p)) PutCaptionUnder(window, p);
    if (CaptionUnder(window, p)) {
        // The lock stays held over the wait, so the engine's moves cannot
        // carry the pointer off the caption before the press. What the lock
        // does not stop (the physical mouse, the relative mover, another
        // program) may still move it, and a plain button-down goes where the
        // pointer stands, whatever point it carries: the down event itself
        // moves the pointer back to the caption point it presses.
        g_HoldDwell = true;
        Sleep(800);
        if (!CaptionUnder(window, p)) PutCaptionUnder(window, p);
        if (CaptionUnder(window, p)) PressPrimaryAtUnlocked(p);
        g_HoldDwell = false;
    }
    StartAutoHideWatch(window);
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
}

void MoveToEdge(HWND window, int command) {
    if (IsIconic(window) || IsZoomed(window)) return;
    RECT rect, monitor;
    GetWindowRect(window, &rect);
    if (!GetMonitorAreaOfWindow(window, MONITOR_DEFAULTTONEAREST, &monitor, true)) return;
    if (!EdgeMoveNeeded(command, rect, monitor, g_FrameInset)) return;
    StopSlideTimers(window);
    SetTimer(window, TIMER_MOVE_UP + static_cast<UINT_PTR>(command - IDM_MOVE_UP), 10, nullptr);
}

void OnStopCommand(HWND window) {
    if (g_PauseFlags & PAUSE_STOPPED) {
        SetStopped(false);
        StopEyeControlIntegration();
    } else {
        POINT p;
        GetCursorPos(&p);
        g_GazePointX = p.x;
        g_GazePointY = p.y;
        SetStopped(true);
        // Simple mode shows no bar to hide (its auto-hide setting is never
        // loaded): the settings sheet the user has open stays, and while
        // Windows eye control has the gaze no hide is begun that would never
        // end (the icon's left click, simple mode's way to its menu, waits
        // for a hide to end).
        if ((g_AutoHide && !g_SimpleMode) || IsWindowsEyeControlOn()) {
            if (g_SettingsSheet) DestroyWindow(g_SettingsSheet);
            if (!g_SimpleMode) SendMessageW(window, WM_COMMAND, IDM_HIDE, 0);
        }
    }
    UpdatePauseState(window);
    SaveSettingsMirror(false);
}

void OnHidePointer() {
    g_SystemCursorsHidden = !g_SystemCursorsHidden;
    if (g_SystemCursorsHidden) {
        if (!(g_PauseFlags & PAUSE_PHYSICAL_INPUT)) HideSystemCursors(g_MainWindow);
    } else {
        RestoreSystemCursors();
    }
}

void OnExitCommand(HWND window, LPARAM lParam) {
    int source = lParam == kCommandFromNoMenu ? -1 : g_MenuSourceSlot;
    if (source == -1) {
        SendMessageW(window, WM_CLOSE, 0, 0);
    } else if (source >= 1 && source <= 3) {
        RemoveClickButton(source);
    } else if (source == SLOT_SUBACTION) {
        HideSubactionButton();
    } else if (source == SLOT_MAGNIFIER) {
        HideMagnifierButton();
    } else if (source == SLOT_KEYBOARD) {
        HideKeyboardButton();
    } else if (source >= SLOT_FIRST_SHORTCUT && source <= 30) {
        ShortcutSlot* shortcut = g_MainButtonSlots[source].shortcut;
        if (!shortcut) return;
        shortcut->id = 0;
        ResetProfileShortcut(shortcut, -1);
        LayoutMainBar(window, true, 0, false);
        if (g_SettingsSheet) {
            HWND page = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SHORTCUTS);
            if (page) {
                CloseDialogOverSettingsPage(page);
                RefreshShortcutsPage(page);
            }
        }
    }
}

void OnScrollCommand() {
    g_Scroll = g_Scroll ? 0 : 1;
    SetButtonsOfTypeState(395, -1, g_Scroll);
    if (!g_SettingsSheet) return;
    if (HWND page = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SCROLL)) {
        CheckDlgButton(page, 1108, g_Scroll ? BST_CHECKED : BST_UNCHECKED);
        SendMessageW(page, WM_COMMAND, 1108, 0);
    }
}

void OnClickEyesClosed() {
    int hasKeyAction = 0, suspended = 0;
    GetEyeCloseKeyActionState(&hasKeyAction, &suspended);
    if (hasKeyAction) {
        g_EyeCloseActionsSuspended = g_EyeCloseActionsSuspended ? 0 : 1;
        if (AreEyeCloseKeyActionsSuspended()) ReleaseEyeCloseActions(-1, false);
        GetEyeCloseKeyActionState(&hasKeyAction, &suspended);
    }
    SetButtonsOfTypeState(680, hasKeyAction, suspended);
}

}  // namespace

LRESULT OnMainCommand(HWND window, WPARAM wParam, LPARAM lParam) {
    // A command from no menu (a voice command or a controller button sends
    // it from its own thread) with no menu open here acts for the bar: the
    // menu of a button or a separate window dismissed earlier no longer
    // places what it opens.
    if (lParam == kCommandFromNoMenu && !g_InMenuLoop) g_MenuSourceSlot = -1;
    int id = LOWORD(wParam);
    bool fromMenu = HIWORD(wParam) == 0 && id >= IDM_SETTINGS;
    switch (id) {
    case IDC_CLICK_BUTTON: case IDC_CLICK_BUTTON_2: case IDC_CLICK_BUTTON_3: case IDC_CLICK_BUTTON_4:
        SelectClickType(window, id, 0);
        return 0;
    case IDC_SUBACTION_BUTTON: SelectSubaction(window, 0); return 0;
    case IDC_MAGNIFIER_BUTTON: case IDM_MAGNIFIER: ToggleMagnifier(id == IDM_MAGNIFIER); return 0;
    case IDC_KEYBOARD_BUTTON: case IDM_KEYBOARD: SetTimer(window, TIMER_KEYBOARD, 10, nullptr); return 0;
    case 1005: case 1006: case 1007: case 1008: case 1009: PerformClickTypePopupCommand(window, id); return 0;
    case IDC_EXPAND_BUTTON: OnExpandButton(window); return 0;
    case IDC_PREVIOUS_SHORTCUTS: SetTimer(window, TIMER_PREVIOUS_SHORTCUTS, 10, nullptr); return 0;
    case IDC_NEXT_SHORTCUTS: SetTimer(window, TIMER_NEXT_SHORTCUTS, 10, nullptr); return 0;
    case IDM_SETTINGS: OnSettingsCommand(lParam); return 0;
    case IDM_CALIBRATION: StartCalibration(window); return 0;
    case IDM_MOVE: MoveBarWithGaze(window); return 0;
    case IDM_MOVE_UP: case IDM_MOVE_DOWN: case IDM_MOVE_LEFT: case IDM_MOVE_RIGHT: MoveToEdge(window, id); return 0;
    case IDM_HIDE:
        if (!IsIconic(window) && !IsZoomed(window) && !g_HideCommandActive) {
            g_HideCommandActive = 1;
            StopSlideIn(window);
            StartSlideOut(window);
        }
        return 0;
    case IDM_STOP: OnStopCommand(window); return 0;
    case IDM_HIDE_POINTER: OnHidePointer(); return 0;
    case IDM_STRETCH: case IDM_SHRINK: SelectSubaction(window, id); return 0;
    case IDM_EXIT: OnExitCommand(window, lParam); return 0;
    case IDM_CALIBRATE_NORMAL: case IDM_CALIBRATE_GAZE_POINT:
        g_CalibrationFlag = id == IDM_CALIBRATE_GAZE_POINT ? 1 : 0;
        StartCalibration(window);
        return 0;
    case IDM_CALIBRATE_5: case IDM_CALIBRATE_9: case IDM_CALIBRATE_16:
        g_CalibrationPoints = id == IDM_CALIBRATE_5 ? 5 : id == IDM_CALIBRATE_9 ? 9 : 16;
        StartCalibration(window);
        return 0;
    case IDM_HEAD_TRACKING:
        if (!g_TrackerLost && g_TrackerKind < 256 && !IsTobiiCalibrationWindowOpen() && !IsCalibrationWindowOpen())
            ShowHeadCenterCalibration();
        return 0;
    case IDM_SCROLL: OnScrollCommand(); return 0;
    case IDM_CLICK_EYES_CLOSED: OnClickEyesClosed(); return 0;
    default: break;
    }
    if (id >= IDC_MAIN_SHORTCUT_FIRST && id < IDC_MAIN_SHORTCUT_FIRST + kMainBarButtonCount)
        OnMainShortcutButton(window, id - IDC_MAIN_SHORTCUT_FIRST);
    else if (id >= IDM_CLICK && id <= IDM_NO_CLICK)
        SelectClickType(window, 0, id);
    (void)fromMenu;
    return 0;
}

void SelectClickTypeCommand(HWND mainWindow, int commandId) { SelectClickType(mainWindow, 0, commandId); }

// ---- Hot keys.

void RegisterCommandHotkeys(HWND window, bool normalInstance) {
    for (int id = 0; id <= 29; ++id) {
        if (id > 4 && !normalInstance) break;
        if (g_Hotkeys[id].vk)
            RegisterHotKey(window, id, static_cast<UINT>(g_Hotkeys[id].modifiers), static_cast<UINT>(g_Hotkeys[id].vk));
    }
    if (normalInstance && !g_SimpleMode) RegisterProfileHotkeys(window);
}

bool HotkeyPassesThrough(int id, int modifiers) {
    return id >= 0 && id <= 30 && modifiers != (MOD_ALT | MOD_SHIFT);
}

bool StepSpeedSetting(int32_t* value, int delta) {
    int next = *value + delta;
    if (next < -5 || next > 5) return false;
    *value = next;
    return true;
}

namespace {

void MoveSheetTrackbar(int page, int id, int value) {
    if (!g_SettingsSheet) return;
    if (HWND p = GetSettingsPageWindow(g_SettingsSheet, page))
        SendDlgItemMessageW(p, id, TBM_SETPOS, TRUE, value);
}

}  // namespace

LRESULT OnMainHotkey(HWND window, WPARAM wParam) {
    int id = static_cast<int>(wParam);
    if (id >= 0 && id <= 30 && HotkeyPassesThrough(id, g_Hotkeys[id].modifiers) && g_Hotkeys[id].vk) {
        // The key belongs to the application in front too: the hot key is
        // given up for a moment, the bare key sent (the user still holds the
        // modifiers), and the hot key taken again.
        UnregisterHotKey(window, id);
        KeyCombo bare = {0, g_Hotkeys[id].vk, 0, 0, 0};
        RunKeyCombination(&bare, true, true);
        RegisterHotKey(window, id, static_cast<UINT>(g_Hotkeys[id].modifiers), static_cast<UINT>(g_Hotkeys[id].vk));
    }
    if (id == HOTKEY_PAUSE) {
        if (g_PauseFlags & PAUSE_BY_USER) {
            g_PauseFlags &= ~PAUSE_BY_USER;
        } else if (!IsWindowsEyeControlOn()) {
            g_PauseFlags |= PAUSE_BY_USER;
            if (g_DragKey) g_DragKey &= 0xFF;
        }
        UpdatePauseState(window);
        SaveSettingsMirror(false);
    } else if (id == 1 || id == 2) {
        if (StepSpeedSetting(&g_MoveSpeed, id == 1 ? -1 : 1)) MoveSheetTrackbar(SETTINGS_PAGE_SPEED, 1101, g_MoveSpeed);
    } else if (id == 3 || id == 4) {
        if (StepSpeedSetting(&g_InputSpeed, id == 3 ? -1 : 1)) {
            MoveSheetTrackbar(SETTINGS_PAGE_SPEED, 1102, g_InputSpeed);
            if (g_SettingsSheet) {
                HWND page = GetSettingsPageWindow(g_SettingsSheet, SETTINGS_PAGE_SHORTCUTS);
                if (page && PropSheet_GetCurrentPageHwnd(g_SettingsSheet) == page) {
                    // The custom-shortcut editor shows the global speed on its
                    // Speed page while the shortcut has none of its own.
                    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
                        if (GetWindow(w, GW_OWNER) != g_SettingsSheet || !IsWindowVisible(w)) continue;
                        HWND speed = PropSheet_IndexToHwnd(w, 2);
                        HWND bar = speed ? GetDlgItem(speed, 1102) : nullptr;
                        if (bar && !IsWindowEnabled(bar)) SendMessageW(bar, TBM_SETPOS, TRUE, g_InputSpeed);
                        break;
                    }
                }
            }
        }
    } else if ((id >= 5 && id <= 13) || (id >= 25 && id <= 29)) {
        if (id == 5 && g_SettingsSheet) return 0;
        ExecuteShortcut(FindCommandSlotByHotkey(id), true, true);
    } else if (id >= 14 && id <= 24) {
        int command = ClickTypeToClickCommand(id - 15);
        if (command) SendMessageW(window, WM_COMMAND, static_cast<WPARAM>(command), 0);
    } else if (id >= kProfileHotkeyBase && id <= kLastProfileHotkeyId) {
        SwitchProfile(window, 0, id - kProfileHotkeyBase);
    }
    return 0;
}
