// PointerWatcher: the pointer engine's loop. Once a millisecond it looks at
// the point, keeps the hover of the program's own buttons, finds the element
// under the point, latches the click triggers and times the dwell.
#include "pointer/watcher_internal.h"
#include "pointer/auto_scroll_internal.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <cwchar>

TriggerFiredHook g_TriggerFiredTestHook = nullptr;
volatile uint32_t g_WatcherLookTestFlags = 0;

// The tracker's head gesture in progress, the re-latch request after the
// secure desktop, the program's own button under the point (-1 none) and the
// hold of pointer moves while the point rests on the program's own windows.
volatile bool g_HeadGestureActive = false;
volatile uint8_t g_RelatchTriggers = 0;
volatile int32_t g_HoverButtonIndex = -1;
volatile bool g_PointerMovesHeld = false;

namespace {

bool ReadGazePresent() { return IsGazePresent(); }
uint32_t ReadControllerButtons() { return g_ControllerButtons; }
bool ReadHeadGestureActive() { return g_HeadGestureActive != 0; }
bool ReadMicrophoneOn() { return g_SpeechRecognition ? WasVoiceClickRecent() : g_MicrophoneSoundOn != 0; }
float ReadEyebrowValue() { return g_EyebrowValue; }
uint32_t ReadDragKey() { return g_DragKey; }
uint32_t ReadSmartNavButtons() { return g_SmartNavButtons; }
uint32_t ReadHeldMouseButtons() { return g_HeldMouseButtons; }

}  // namespace

const TriggerSources kRealTriggerSources = {
    ReadGazePresent,      GetClosedEye,         IsEyeCloseActionHeld,  GetPressedControllerAction,
    ReadControllerButtons, ReadHeadGestureActive, ReadMicrophoneOn,    GetMouthExpressionAction,
    ReadEyebrowValue,     GetExpressionActionType, ReadDragKey,        ReadSmartNavButtons,
    ReadHeldMouseButtons,
};

TriggerInputs ReadTriggerInputs(const TriggerSources& s, bool trackerMode, uint32_t inputMethod, int vmcPort,
                                uint32_t trackerKind, bool normalInstance, bool mouseOnlyPause) {
    TriggerInputs in = {};
    in.trackerMode = trackerMode;
    in.inputMethod = inputMethod;
    in.vmcPort = vmcPort;
    in.normalInstance = normalInstance;
    in.mouseOnlyPause = mouseOnlyPause;
    // Without a tracker no eye is ever seen: eye close does not apply and the
    // user counts as present. Otherwise the absent gaze would leave eye close
    // fired for good, and that ends every pass before any other trigger.
    in.gazePresent = !trackerMode || s.isGazePresent();
    // A head tracker without a face app sees no eyes either.
    in.eyeCloseUsable = trackerMode && (inputMethod & INPUT_EYE_CLOSE) && !((trackerKind & 0x200) && vmcPort < 1024);
    in.closedEye = in.eyeCloseUsable ? s.getClosedEye() : -1;
    if (in.closedEye != 0 && in.closedEye != 1) in.closedEye = -1;
    in.eyeCloseActionHeld = in.eyeCloseUsable && s.isEyeCloseActionHeld();
    if (inputMethod & INPUT_CONTROLLER) {
        in.controllerAction = s.controllerButtons() ? s.getPressedControllerAction() : -1;
        in.controllerOn = in.controllerAction != -1 && !(in.controllerAction == -6 && !normalInstance);
    } else {
        in.controllerAction = -1;
    }
    in.headGestureOn = trackerMode && (inputMethod & INPUT_HEAD_GESTURES) && s.headGestureActive();
    in.microphoneOn = (inputMethod & INPUT_MICROPHONE) && s.microphoneOn();
    bool faceApp = trackerMode && vmcPort >= 1024;
    in.mouthRecordAction = faceApp && (inputMethod & INPUT_MOUTH) ? s.expressionActionType(0) : -1;
    in.mouthOn = faceApp && (inputMethod & INPUT_MOUTH) && s.mouthAction() != -1;
    in.eyebrowRecordAction = faceApp && (inputMethod & INPUT_EYEBROWS) ? s.expressionActionType(1) : -1;
    in.eyebrowsOn = faceApp && (inputMethod & INPUT_EYEBROWS) && s.eyebrowValue() >= 0.8f &&
                    in.eyebrowRecordAction != -1;
    uint32_t dragKey = s.dragKey();
    in.dragKeyDown = (dragKey & 0xFF) && ((dragKey >> 8) & 0xFF);
    uint32_t smartNav = s.smartNavButtons();
    in.smartNavCamera = trackerKind == 512 && (smartNav & 0xFF);
    if (in.smartNavCamera) {
        uint32_t state = (smartNav >> 8) & 0xFF;
        in.smartNavFirstDown = state == 0 || state == 4;
        in.smartNavSecondDown = state == 0 || state == 8;
    }
    in.heldMouseButtons = s.heldMouseButtons();
    return in;
}

LatchEffects UpdateTriggerLatches(TriggerLatches& l, const TriggerInputs& in) {
    LatchEffects fx = {};
    // Eye close.
    if (in.eyeCloseUsable) {
        bool on = in.closedEye == 0 || in.closedEye == 1;
        if (l.eyeClose == 1) {
            if (in.gazePresent && !in.eyeCloseActionHeld) {
                l.eyeClose = 0;
                fx.releaseEyeCloseActions = true;
            } else if (!in.mouseOnlyPause) {
                fx.endPass = true;
                return fx;
            }
        } else {
            if (l.eyeClose == 0 && on) {
                l.eyeClose = in.closedEye - 2;
                fx.restartDwellNow = true;
            }
            if (in.gazePresent && !in.eyeCloseActionHeld) l.eyeClose = 0;
        }
    }
    // Controller: fires without arming.
    if (in.inputMethod & INPUT_CONTROLLER) {
        if (l.controller == 1) {
            if (in.controllerOn) {
                fx.endPass = true;
                return fx;
            }
            l.controller = 0;
        }
    }
    // Head gesture.
    if (in.trackerMode && (in.inputMethod & INPUT_HEAD_GESTURES)) {
        if (l.headGesture == 1) {
            if (!in.headGestureOn) l.headGesture = 0;
        } else if (in.headGestureOn) {
            if (l.headGesture == 0) fx.restartDwellNow = true;
            l.headGesture = -1;
            fx.headGestureCountsOn = true;
        } else {
            l.headGesture = 0;
        }
    }
    // Microphone or voice click.
    if (in.inputMethod & INPUT_MICROPHONE) {
        if (l.microphone == 1) {
            if (in.microphoneOn) {
                fx.endPass = true;
                return fx;
            }
            l.microphone = 0;
        }
    }
    // Mouth and eyebrows: a fired trigger still on counts as off; when it goes
    // off, a drag it started ends.
    struct Expression {
        int* latch;
        bool applies;
        bool on;
        int recordAction;
        int record;
        bool* countsOn;
    } expressions[] = {
        {&l.mouth, in.trackerMode && (in.inputMethod & INPUT_MOUTH) != 0, in.mouthOn, in.mouthRecordAction, 0,
         &fx.mouthCountsOn},
        {&l.eyebrows, in.trackerMode && (in.inputMethod & INPUT_EYEBROWS) != 0, in.eyebrowsOn,
         in.eyebrowRecordAction, 1, &fx.eyebrowsCountsOn},
    };
    for (Expression& e : expressions) {
        if (!e.applies) continue;
        if (*e.latch == 1) {
            if (e.on) continue;
            *e.latch = 0;
            if (e.recordAction == 2 && in.heldMouseButtons) {
                fx.releaseMouseButtons = true;
                fx.dropElement = true;
                fx.endPass = true;
                return fx;
            }
            fx.releaseExpression[e.record] = true;
        } else if (e.on) {
            if (*e.latch == 0) fx.restartDwellNow = true;
            *e.latch = -1;
            *e.countsOn = true;
        } else {
            *e.latch = 0;
        }
    }
    // Drag key.
    if (l.dragKey == 1) {
        if (in.dragKeyDown) {
            fx.endPass = true;
            return fx;
        }
        fx.releaseMouseButtons = true;
        fx.dropElement = true;
        l.dragKey = 0;
    }
    // SmartNav switches.
    if (in.smartNavCamera) {
        if (l.smartNavFirst == 1) {
            if (in.smartNavFirstDown) {
                fx.endPass = true;
                return fx;
            }
            fx.releasePrimary = (in.heldMouseButtons & 0x1) != 0;
            l.smartNavFirst = 0;
            fx.endPass = true;
            return fx;
        }
        if (l.smartNavSecond == 1) {
            if (in.smartNavSecondDown) {
                fx.endPass = true;
                return fx;
            }
            fx.releaseSecondary = (in.heldMouseButtons & 0x2) != 0;
            l.smartNavSecond = 0;
            fx.endPass = true;
            return fx;
        }
    }
    return fx;
}

void RelatchTriggers(TriggerLatches& l, const TriggerInputs& in) {
    if (in.eyeCloseUsable && (!in.gazePresent || in.eyeCloseActionHeld)) l.eyeClose = 1;
    if (in.controllerOn) l.controller = 1;
    if (in.trackerMode && in.headGestureOn) l.headGesture = 1;
    if (in.trackerMode && in.mouthOn) l.mouth = 1;
    if (in.trackerMode && in.eyebrowsOn) l.eyebrows = 1;
    if (in.microphoneOn) l.microphone = 1;
    if (in.dragKeyDown) l.dragKey = 1;
    if (in.smartNavCamera) {
        l.smartNavFirst = in.smartNavFirstDown ? 1 : 0;
        l.smartNavSecond = in.smartNavSecondDown ? 1 : 0;
    }
}

void LatchCausingTriggers(TriggerLatches& l, const TriggerInputs& in, uint32_t causes) {
    if ((causes & INPUT_EYE_CLOSE) && l.eyeClose < 0) l.eyeClose = 1;
    if (causes & INPUT_CONTROLLER) l.controller = 1;
    if (causes & INPUT_HEAD_GESTURES) l.headGesture = 1;
    if (causes & INPUT_MICROPHONE) l.microphone = 1;
    if (causes & INPUT_MOUTH) l.mouth = 1;
    if (causes & INPUT_EYEBROWS) l.eyebrows = 1;
    if (in.dragKeyDown && !in.heldMouseButtons) l.dragKey = 1;
    if (in.smartNavCamera) {
        if (in.smartNavFirstDown) l.smartNavFirst = 1;
        if (in.smartNavSecondDown) l.smartNavSecond = 1;
    }
}

namespace {

// Everything the loop keeps from one pass to the next.
struct WatcherState {
    TriggerLatches latches;
    ULONGLONG dwellStart;
    ULONGLONG dwellLook;     // the tick of the look the dwell began on
    POINT dwellPoint;
    ElementUnderPoint element;
    SAFEARRAY* savedRuntimeId;
    int heldGazeButton;      // press-on-gaze button held by the gaze, -1 none
    int lockout;             // L added to the next dwell on the same element
    bool lockoutMinimum;
    HWND lastRoot;
    ScrollState scroll;
    // The process of the last window under the point: a window never changes
    // its process, so it is asked for again only for another window.
    HWND processWindow;
    DWORD processOfWindow;
    // What the last look found under the point (IsLookDue tells when to look
    // again): the window, its root and process, and whether the element was
    // fetched for that look (its failure included); the element's rectangle,
    // whether it has a runtime id and whether that equals the saved one, and
    // whether its name is the close button's (-1 not read yet).
    bool looked;
    POINT lookPoint;
    ULONGLONG lookTick;
    uint32_t lookNotices;
    HWND window;
    HWND root;
    DWORD processId;
    bool elementLooked;
    bool rectFound;
    RECT rect;
    bool elementHasId;
    bool idsEqual;
    int closeName;
};

DWORD WindowProcess(WatcherState& st, HWND window) {
    if (!window) return 0;
    if (window == st.processWindow) return st.processOfWindow;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // A window already gone gives no process: nothing to remember.
    st.processWindow = processId ? window : nullptr;
    st.processOfWindow = processId;
    return processId;
}

// While Windows eye control is in charge the gaze is its own: the bar must
// neither hover nor click for it.
bool IsMouseOnlyPause() {
    return (g_PauseWhen & 0x8000) && g_PauseFlags != 0 && (g_PauseFlags & ~0xBu) == 0 && !IsWindowsEyeControlOn();
}

// The simulated hover is left with a mouse-leave only where it was simulated.
bool HoverNeedsLeave(bool pointerHidden) {
    return pointerHidden || ((g_PauseWhen & 0x8000) && !IsWindowsEyeControlOn());
}

bool IsPaused() { return g_PauseFlags != 0 && !IsMouseOnlyPause(); }

void DropRuntimeId(WatcherState& st) {
    if (st.savedRuntimeId) SafeArrayDestroy(st.savedRuntimeId);
    st.savedRuntimeId = nullptr;
    st.idsEqual = false;
}

void DropElement(WatcherState& st) {
    ClearElement(&st.element);
    DropRuntimeId(st);
    st.idsEqual = false;
    // The next pass looks again.
    st.looked = false;
    st.elementLooked = false;
}

void LeaveHover(bool pointerHidden) {
    int hovered = g_HoverButtonIndex;
    if (hovered >= 0 && HoverNeedsLeave(pointerHidden)) PostButtonMouseLeave(hovered);
    if (hovered >= 0 && hovered < kMainButtonSlotCount) g_MainButtonSlots[hovered].hot = 0;
    g_HoverButtonIndex = -1;
}

struct OpenListSearch {
    DWORD processId;
    bool found;
};

BOOL CALLBACK FindOpenMenuOrList(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<OpenListSearch*>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->processId || !IsWindowVisible(window)) return TRUE;
    wchar_t className[16] = L"";
    GetClassNameW(window, className, 16);
    if (wcscmp(className, L"#32768") == 0 || wcscmp(className, L"ComboLBox") == 0) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

// A menu or a combo box's list open over the settings sheet keeps the hover
// where it is.
bool IsOwnMenuOrListOpen() {
    if (!g_SettingsSheet) return false;
    OpenListSearch search = {GetCurrentProcessId(), false};
    EnumWindows(FindOpenMenuOrList, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

// Own-button hover: simulated only while the point is not the system pointer.
void UpdateOwnButtonHover(POINT point, HWND window, HWND root, bool ownProcess) {
    static ShortcutHoverWalk lastWalk = {-1, {}, 0};
    bool pointerHidden = g_PointerVisible == 0;
    if (!ownProcess) {
        if (g_HoverButtonIndex >= 0) LeaveHover(pointerHidden);
        ClearShortcutWindowHover();
        return;
    }
    MainButtonSlot* slot = FindOwnButtonAt(root, window, false);
    if (!slot || !slot->button || !IsWindowEnabled(slot->button)) {
        if (g_HoverButtonIndex >= 0) LeaveHover(pointerHidden);
        ClearShortcutWindowHover();
        return;
    }
    int index = static_cast<int>(slot - g_MainButtonSlots);
    if (index == g_HoverButtonIndex) {
        // A transparent shortcut window shows the buttons beneath it: where
        // the point is not the pointer, their hover follows the point across
        // it, walked again only once the point moved or a while passed.
        const CustomShortcut* custom = slot->shortcut ? GetCustomShortcutOfSlot(slot->shortcut) : nullptr;
        if ((pointerHidden || ::IsMouseOnlyPause()) && custom && custom->transparent &&
            IsShortcutHoverWalkDue(&lastWalk, index, point, GetTickCount64()))
            TrackShortcutWindowHover(slot, &point);
        return;
    }
    if (g_InMenuLoop || IsOwnMenuOrListOpen()) return;
    if (g_HoverButtonIndex >= 0 && HoverNeedsLeave(pointerHidden)) PostButtonMouseLeave(g_HoverButtonIndex);
    if (g_HoverButtonIndex >= 0 && g_HoverButtonIndex < kMainButtonSlotCount)
        g_MainButtonSlots[g_HoverButtonIndex].hot = 0;
    if (pointerHidden || ::IsMouseOnlyPause()) StartButtonHover(root, slot);
    g_HoverButtonIndex = index;
    IsShortcutHoverWalkDue(&lastWalk, index, point, GetTickCount64());
    TrackShortcutWindowHover(slot, &point);
}

namespace {

// The popup's calls run under the injection lock, as the choose action's do.
void HideClickTypePopups() {
    AcquireSRWLockExclusive(&g_InputInjectionMutex);
    CancelClickTypePopups(true);
    ReleaseSRWLockExclusive(&g_InputInjectionMutex);
}

void RestartDwell(WatcherState& st, ULONGLONG now, POINT point) {
    st.dwellStart = now;
    st.dwellLook = st.lookTick;
    st.dwellPoint = point;
}

}  // namespace

void ReleaseHeldAtLoopEnd() {
    // Nothing this loop pressed may stay down: the next loop starts knowing
    // of no held button and would never release it.
    ReleaseAllGazeHeldButtons();
    if (g_QuitFlag) {
        // Keys pressed by the eyes go with the program, whatever the eye
        // selection or input method became after they were pressed.
        ReleaseEveryEyeCloseAction();
    } else if (g_InputMethod & INPUT_EYE_CLOSE) {
        if (!((g_TrackerKind & 0x200) && g_VmcPort < 1024)) ReleaseEyeCloseActions(-1, false);
    }
    if (g_VmcPort >= 1024 && (g_InputMethod & INPUT_FACE_APP)) ReleaseExpressionActions(-1, false);
    // A drag's button goes with the program. The pause that the exit sets
    // lets an idle pass release it only when one runs before the quit flag
    // ends the loop, which a loaded machine does not promise. Between two
    // loops of a running program the drag goes on: the button is the
    // program's (g_HeldMouseButtons) and the next loop releases it.
    if (g_QuitFlag && g_HeldMouseButtons) ReleaseMouseButtons(0, 0, false, true, false);
}

namespace {

void CancelKeysRelease(WatcherState& st) {
    ReleaseMouseButtons(0, 0, false, true, false);
    if (g_ClickTypePopupShown) HideClickTypePopups();
    ZoomOutAfterClickZoom();
    DropElement(st);
}

// Stopped by the user (not by eye control) in tracker mode: the gaze still
// hovers and dwells on the Pause button, so that the user can resume by gaze
// alone. True while the gaze rests on that button.
bool KeepPauseButtonUnderGaze(bool trackerMode) {
    if (!trackerMode || g_PauseFlags != PAUSE_STOPPED || IsWindowsEyeControlOn()) return false;
    POINT gaze = {g_GazePointX, g_GazePointY};
    HWND window = WindowFromPoint(gaze);
    HWND root = window ? GetAncestor(window, GA_ROOT) : nullptr;
    MainButtonSlot* slot = root ? FindOwnButtonAt(root, window, true) : nullptr;
    if (slot && IsPauseButton(slot) && IsWindowEnabled(slot->button)) {
        if (!slot->hot) StartButtonHover(root, slot);
        return true;
    }
    int pause = FindPauseButton();
    if (pause >= 0) {
        PostButtonMouseLeave(pause);
        g_MainButtonSlots[pause].hot = 0;
    }
    return false;
}

// Idle handling: the user is absent or the program paused. True when the pass
// goes on with the cancel keys (the mouse-only pause, or the Pause button
// under the gaze while stopped).
bool HandleIdle(WatcherState& st, bool present, bool eyeCloseUsable, bool trackerMode) {
    bool paused = IsPaused();
    bool lensZoomed = (g_UiFlags & UI_MAGNIFIER) && g_MagnifierState == 13;
    if (lensZoomed && !present && g_PauseFlags == 0 && g_PointerVisible) {
        if (g_ClickTypePopupShown) {
            HideClickTypePopups();
            ZoomOutAfterClickZoom();
        }
    } else {
        // Only what is held: a release reloads the cursor scheme and takes the
        // injection lock, which an idle pass every millisecond must not do.
        if (g_HeldMouseButtons) ReleaseMouseButtons(0, 0, false, true, false);
        if (g_ClickTypePopupShown) HideClickTypePopups();
        if (g_InMenuLoop && g_PauseFlags == 0 && !(g_PauseWhen & 0x2)) {
            POINT cursor;
            wchar_t className[16] = L"";
            if (GetCursorPos(&cursor)) GetClassNameW(WindowFromPoint(cursor), className, 16);
            if (wcscmp(className, L"#32768") != 0) CancelMenuMode();
        }
        if (lensZoomed) ZoomOutAfterClickZoom();
        if (st.heldGazeButton >= 0) {
            if (paused) {
                ReleaseAllGazeHeldButtons();
                st.heldGazeButton = -1;
            } else if (!present) {
                return false;
            }
        }
        if (paused) {
            if (eyeCloseUsable) ReleaseEyeCloseActions(-1, false);
            if ((g_InputMethod & INPUT_MICROPHONE) && g_SpeechRecognition) ReleaseVoiceCommandsIfFree();
            if (g_VmcPort >= 1024 && (g_InputMethod & INPUT_FACE_APP)) ReleaseExpressionActions(-1, false);
        }
    }
    if (IsMouseOnlyPause()) return true;
    if (KeepPauseButtonUnderGaze(trackerMode)) return true;
    LeaveHover(g_PointerVisible == 0);
    ClearShortcutWindowHover();
    DropElement(st);
    return false;
}

// How long what a look found under a resting point is trusted without a
// notice: the system may not tell of every change (Wine raises only the
// creation of objects and focus changes).
const ULONGLONG kLookTimeoutMs = 100;

// Whether the window and the element under the point must be looked up
// again: the point moved, a notice of a changed interface came since the last
// look, or that look is too old.
bool IsLookDue(const WatcherState& st, POINT point, ULONGLONG now, uint32_t notices) {
    if (!st.looked) return true;
    if (point.x != st.lookPoint.x || point.y != st.lookPoint.y) return true;
    const uint32_t testFlags = g_WatcherLookTestFlags;
    if (!(testFlags & WATCHER_LOOK_NO_NOTICES) && notices != st.lookNotices) return true;
    if (!(testFlags & WATCHER_LOOK_NO_TIMEOUT) && (now < st.lookTick || now - st.lookTick >= kLookTimeoutMs))
        return true;
    return false;
}

// What the pass brings to the look and what follows it.
struct PassFacts {
    POINT point;
    const TriggerInputs* in;
    const LatchEffects* fx;
    const WatcherAutomation* uia;
    bool popupShown;
};

enum PassEnd { PASS_DONE, PASS_LOOK_AGAIN };

// What the look found under the point: the window, its root and process.
struct LookFound {
    HWND window;
    HWND root;
    DWORD processId;
    bool ownProcess;
    bool look;   // this pass looked (else the answer is the last look's)
};

// Step 7: the window under the point, looked up again only when the last
// look may no longer hold.
LookFound LookUpWindowIfDue(WatcherState& st, POINT point, bool mustLook) {
    const ULONGLONG now = GetTickCount64();
    // Read before the look: a notice during it brings another.
    const uint32_t notices = UiChangeNoticeCount();
    const bool look = mustLook || IsLookDue(st, point, now, notices);
    if (look) {
        st.window = WindowFromPoint(point);
        st.root = st.window ? GetAncestor(st.window, GA_ROOT) : nullptr;
        st.processId = WindowProcess(st, st.window);
        st.looked = true;
        st.lookPoint = point;
        st.lookTick = now;
        st.lookNotices = notices;
        st.elementLooked = false;
    }
    return {st.window, st.root, st.processId, st.processId == GetCurrentProcessId(), look};
}

// Step 9: the element, kept while a trigger acts at once, fetched anew
// otherwise. False when there is none under the point: the pass is done.
bool FindElementIfNeeded(WatcherState& st, const PassFacts& pass, const LookFound& found, int eyeSpeed,
                         int clickSpeed, int eyeCloseType, bool* fetched) {
    bool keep = KeepsPreviousElement(st.latches, *pass.in, *pass.fx, eyeSpeed, clickSpeed, eyeCloseType,
                                     st.savedRuntimeId != nullptr);
    if (keep && st.element.element && st.element.processId != found.processId) keep = false;
    *fetched = false;
    if (keep && st.element.element) return true;
    if (!st.elementLooked) {
        st.elementLooked = true;
        st.closeName = -1;
        *fetched = true;
        if (FAILED(FindElementUnderPoint(*pass.uia, pass.point, found.window, found.processId, &st.element,
                                         found.root))) {
            DropRuntimeId(st);
            return false;
        }
    } else if (!st.element.element) {
        // The last look found none here.
        DropRuntimeId(st);
        return false;
    }
    return true;
}

// Step 10: whether the element is the saved one. The runtime ids are read and
// compared once per look: the element stays what it was until the next. A
// fresh element's id comes back in *runtimeId for the caller to keep or free.
bool CompareWithSavedElement(WatcherState& st, const WatcherAutomation& uia, bool fresh, SAFEARRAY** runtimeId) {
    *runtimeId = nullptr;
    if (!fresh) return st.idsEqual;
    *runtimeId = ReadRuntimeId(st.element.element);
    st.elementHasId = *runtimeId != nullptr;
    if (!st.savedRuntimeId || !*runtimeId) return false;
    BOOL equal = FALSE;
    return SUCCEEDED(uia.automation->CompareRuntimeIds(st.savedRuntimeId, *runtimeId, &equal)) && equal;
}

// Step 11: the point went to another element: the dwell starts over on it and
// the element's id becomes the saved one.
PassEnd StartOnNewElement(WatcherState& st, ULONGLONG now, POINT point, HWND root, bool fresh, bool idsEqual,
                          SAFEARRAY* runtimeId) {
    // The saved id becomes the element's: without its id at hand (a key
    // action kept another saved one) the element is looked up first.
    if (!fresh && st.elementHasId && !idsEqual) return PASS_LOOK_AGAIN;
    st.heldGazeButton = HeldGazeButtonOnNewElement(st.heldGazeButton, g_HoverButtonIndex, point);
    RestartDwell(st, now, point);
    st.lockout = 0;
    st.lockoutMinimum = false;
    if (root != st.lastRoot) ClearScrollState(&st.scroll);
    // What the scrolling found for the last element says nothing of this one.
    st.scroll.quiet = false;
    st.lastRoot = root;
    if (fresh) {
        DropRuntimeId(st);
        st.savedRuntimeId = runtimeId;
        st.idsEqual = runtimeId != nullptr;
    } else if (!st.elementHasId) {
        DropRuntimeId(st);
        st.idsEqual = false;
    }
    return PASS_DONE;
}

// Whether the main window's element under the point is its close button.
// Read once per element.
bool IsCloseButtonElement(WatcherState& st) {
    if (st.closeName < 0) {
        ReadElementName(&st.element);
        // The close button carries the caption of string 279 in the UI
        // language; "Close" itself counts too.
        wchar_t closeText[64] = L"";
        LoadUiString(279, closeText, 64);
        st.closeName = wcscmp(st.element.name, L"Close") == 0 ||
                       (closeText[0] && wcscmp(st.element.name, closeText) == 0);
    }
    return st.closeName == 1;
}

// Step 12: what the base dwell time depends on.
BaseDwellInputs BaseDwellInputsOf(WatcherState& st, POINT point, const LookFound& found, bool popupShown) {
    BaseDwellInputs base = {};
    base.popupShown = popupShown;
    base.pointOnPopup = popupShown && found.ownProcess && found.root != g_MainWindow && found.root != g_SettingsSheet;
    base.kind = st.element.kind;
    base.onMainWindowItself = found.window && found.window == g_MainWindow;
    if (base.onMainWindowItself && base.kind == UIA_ButtonControlTypeId) base.nameIsClose = IsCloseButtonElement(st);
    base.shortcutWindowButton = found.ownProcess && found.root != g_MainWindow && found.root != g_SettingsSheet;
    base.primaryHeldByDrag = (g_HeldMouseButtons & 0x1) != 0;
    int list = (g_UiFlags & UI_CLICK_LIST_2) ? 1 : (g_UiFlags & UI_CLICK_LIST_3) ? 2 : (g_UiFlags & UI_CLICK_LIST_4) ? 3 : 0;
    base.clickListDragSelected = IsClickListActive() && g_ClickListCurrent[list] == 2;
    base.ownWindow = found.ownProcess;
    base.atScreenEdgeStrip = IsAtScreenEdgeStrip(point.x, point.y, g_ScreenLeft, g_ScreenTop, g_ScreenWidth,
                                                 g_ScreenHeight);
    base.magnifierIdleOn = (g_UiFlags & UI_MAGNIFIER) && g_MagnifierState == 12;
    return base;
}

// Step 12: what the time to fire depends on besides the dwell time.
ThresholdInputs ThresholdInputsOf(const WatcherState& st, const PassFacts& pass, int dwellTime, int clickSpeed,
                                  int eyeSpeed) {
    const TriggerInputs& in = *pass.in;
    const LatchEffects& fx = *pass.fx;
    ThresholdInputs threshold = {};
    threshold.inputMethod = g_InputMethod;
    threshold.eyeCloseArmed = st.latches.eyeClose < 0;
    threshold.headGestureOn = fx.headGestureCountsOn;
    threshold.mouthOn = fx.mouthCountsOn;
    threshold.eyebrowsOn = fx.eyebrowsCountsOn;
    threshold.controllerOn = in.controllerOn;
    threshold.microphoneOn = in.microphoneOn;
    threshold.dragKeyDownNoButton = in.dragKeyDown && !in.heldMouseButtons;
    threshold.smartNavSwitchDownNotHeld = (in.smartNavFirstDown && !(in.heldMouseButtons & 0x1)) ||
                                          (in.smartNavSecondDown && !(in.heldMouseButtons & 0x2));
    threshold.dwellTime = dwellTime;
    threshold.clickSpeed = clickSpeed;
    threshold.eyeCloseSpeed = eyeSpeed;
    return threshold;
}

// Step 12: what a press held by the gaze changes of the time to fire.
GazePressInputs GazePressInputsOf(const WatcherState& st, const LookFound& found, const BaseDwellInputs& base,
                                  bool popupShown, int dwellTime, int clickSpeed) {
    GazePressInputs gazePress = {};
    gazePress.gazeHolds = st.heldGazeButton >= 0;
    gazePress.mouseButtonHeld = g_HeldMouseButtons != 0;
    gazePress.popupShown = popupShown;
    gazePress.ownWindow = found.ownProcess;
    gazePress.kind = st.element.kind;
    gazePress.lensIdle = base.magnifierIdleOn;
    const int hovered = g_HoverButtonIndex;
    gazePress.hoveredPressesOnGaze = hovered >= 0 && hovered < kMainButtonSlotCount &&
                                     IsGazePressShortcut(g_MainButtonSlots[hovered].shortcut);
    gazePress.shortcutWindowButton = found.ownProcess && IsShortcutWindowButton(found.root, found.window);
    gazePress.clickListDragSelected = base.clickListDragSelected;
    gazePress.dwellTime = dwellTime;
    gazePress.clickSpeed = clickSpeed;
    return gazePress;
}

// Step 13: the dwell runs on; the view may scroll meanwhile.
PassEnd ScrollWhileDwelling(WatcherState& st, const PassFacts& pass, const LookFound& found, int dwellTime,
                            bool fresh) {
    switch (RunAutoScroll(&st.scroll, {pass.point, found.window, found.root, &st.element, pass.uia, dwellTime,
                                       pass.popupShown, fresh})) {
    case SCROLL_LOOK_FIRST: return PASS_LOOK_AGAIN;
    case SCROLL_MOVED:
        RestartDwell(st, GetTickCount64(), pass.point);
        st.lockout = 0;
        st.lockoutMinimum = false;
        // The view moved under the point.
        st.looked = false;
        break;
    case SCROLL_NONE: break;
    }
    return PASS_DONE;
}

// What fired, for the test build.
void ReportTriggerFired(const WatcherState& st, const LookFound& found, POINT point, ULONGLONG now,
                        ULONGLONG fireAfter, int dwellTime, uint32_t causes) {
    TriggerFiredInfo info = {};
    info.tick = now;
    info.dwellStart = st.dwellStart;
    info.dwellLook = st.dwellLook;
    info.threshold = fireAfter;
    info.dwellTime = dwellTime;
    info.elementKind = st.element.kind;
    info.point = point;
    info.elementRect = g_TargetElementRect;
    info.causes = causes;
    info.processId = found.processId;
    g_TriggerFiredTestHook(info);
}

// Step 14: the trigger fires; the dwell starts over after the lockout.
void FireAndLockOut(WatcherState& st, const PassFacts& pass, const LookFound& found, int dwellTime,
                    uint32_t causes) {
    FireContext fire = {};
    fire.point = pass.point;
    fire.window = found.window;
    fire.root = found.root;
    fire.processId = found.processId;
    fire.ownProcess = found.ownProcess;
    fire.element = &st.element;
    fire.uia = pass.uia;
    fire.dwellTime = dwellTime;
    fire.causes = causes;
    fire.in = pass.in;
    fire.latches = &st.latches;
    fire.popupShown = pass.popupShown;
    Lockout lockout = PerformFire(fire, &st.heldGazeButton);
    ClearScrollState(&st.scroll);
    LatchCausingTriggers(st.latches, *pass.in, causes);
    // The action changed what is under the point, or may have.
    st.looked = false;
    if (lockout.sleepFirst) Sleep(1000);
    st.lockout = lockout.ms;
    st.lockoutMinimum = lockout.minimum;
    RestartDwell(st, GetTickCount64(), pass.point);
}

// Steps 7 to 14 of a pass from the point on: the window under it, the hover,
// the element, the dwell and what fires or scrolls. The window and the element
// come from the last look while nothing can have changed them; a pass that
// would fire, scroll or take the saved element for another on that answer
// ends with PASS_LOOK_AGAIN before it does anything, to be run again with
// mustLook.
PassEnd LookAndAct(WatcherState& st, const PassFacts& pass, bool mustLook) {
    const TriggerInputs& in = *pass.in;
    const POINT point = pass.point;
    const bool popupShown = pass.popupShown;

    const LookFound found = LookUpWindowIfDue(st, point, mustLook);
    if (popupShown) HighlightClickTypePopup(found.window);

    // Step 8: the hover of the program's own buttons.
    UpdateOwnButtonHover(point, found.window, found.root, found.ownProcess);

    // The relative pointer mode stands still while the gaze rests on the
    // program's own windows.
    g_PointerMovesHeld = !(g_PointerVisible || g_MovePointer || !found.ownProcess);

    const ULONGLONG now = GetTickCount64();

    const int eyeSpeed = GetClickSpeed(g_HoverButtonIndex, true);
    const int clickSpeed = GetClickSpeed(g_HoverButtonIndex, false);
    // A key or controller output armed by the eyes, mouth or eyebrows acts
    // wherever the point is: the dwell goes on over the element it began on,
    // and no hit test is spent on a point that does not matter.
    const int eyeCloseType = st.latches.eyeClose < 0 ? GetEyeCloseActionType(st.latches.eyeClose + 2) : 0;
    bool fetched = false;
    if (!FindElementIfNeeded(st, pass, found, eyeSpeed, clickSpeed, eyeCloseType, &fetched)) return PASS_DONE;
    const bool fresh = found.look || fetched;
    if (fresh) st.rectFound = ReadElementRect(st.element, *pass.uia, point, found.window, found.root, &st.rect);
    if (st.rectFound) g_TargetElementRect = st.rect;

    // Same element or a new one.
    SAFEARRAY* runtimeId = nullptr;
    const bool idsEqual = CompareWithSavedElement(st, *pass.uia, fresh, &runtimeId);
    bool same = idsEqual && (st.heldGazeButton >= 0 || IsNearDwellStart(point, st.dwellPoint));
    if (!same) {
        same = IsPointFreeTriggerArmed(st.latches, in, eyeCloseType);
    } else if (g_HoldDwell) {
        same = false;
    }
    if (!same) return StartOnNewElement(st, now, point, found.root, fresh, idsEqual, runtimeId);
    if (runtimeId) SafeArrayDestroy(runtimeId);
    if (fresh) st.idsEqual = idsEqual;

    // Dwell time and threshold.
    const BaseDwellInputs base = BaseDwellInputsOf(st, point, found, popupShown);
    const int d = DwellTime(BaseDwellTime(base), st.lockout, st.lockoutMinimum, eyeSpeed, g_MoveSpeed,
                            found.root && found.root == g_MainWindow, popupShown && !found.ownProcess);
    const ThresholdInputs threshold = ThresholdInputsOf(st, pass, d, clickSpeed, eyeSpeed);
    const ULONGLONG dwellFireAfter = FireThreshold(threshold);
    const GazePressInputs gazePress = GazePressInputsOf(st, found, base, popupShown, d, clickSpeed);
    const ULONGLONG fireAfter = GazePressThreshold(dwellFireAfter, gazePress);
    if (!HasThresholdPassed(now, st.dwellStart, fireAfter)) return ScrollWhileDwelling(st, pass, found, d, fresh);
    // Nothing fires on what an earlier pass found.
    if (!found.look) return PASS_LOOK_AGAIN;

    // The trigger fires; the test build learns of it first.
    const uint32_t causes = FiringCauses(threshold, st.latches);
    if (g_TriggerFiredTestHook) ReportTriggerFired(st, found, point, now, fireAfter, d, causes);
    FireAndLockOut(st, pass, found, d, causes);
    return PASS_DONE;
}

void RunPass(WatcherState& st, bool trackerMode, const WatcherAutomation& uia) {
    const bool normalInstance = g_InstanceMode == INSTANCE_NORMAL;
    const bool mouseOnlyPause = IsMouseOnlyPause();
    const bool present = trackerMode ? IsGazePresent() : true;
    const bool popupShown = g_ClickTypePopupShown != 0;
    const bool eyeCloseUsable =
        (g_InputMethod & INPUT_EYE_CLOSE) && !((g_TrackerKind & 0x200) && g_VmcPort < 1024);

    if ((!present && !eyeCloseUsable) || g_PauseFlags != 0) {
        if (!HandleIdle(st, present, eyeCloseUsable, trackerMode)) return;
    }

    // Cancel keys.
    bool lensZoomed = (g_UiFlags & UI_MAGNIFIER) && g_MagnifierState == 13;
    if (g_HeldMouseButtons || popupShown || lensZoomed) {
        bool escape = (GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0;
        bool enter = g_HeldMouseButtons && (GetAsyncKeyState(VK_RETURN) & 0x8000) != 0;
        if (escape || enter) {
            CancelKeysRelease(st);
            return;
        }
    }

    TriggerInputs in = ReadTriggerInputs(kRealTriggerSources, trackerMode, g_InputMethod, g_VmcPort, g_TrackerKind,
                                         normalInstance, mouseOnlyPause);
    if (g_RelatchTriggers) {
        RelatchTriggers(st.latches, in);
        g_RelatchTriggers = 0;
    }
    ULONGLONG now = GetTickCount64();
    LatchEffects fx = UpdateTriggerLatches(st.latches, in);
    if (fx.releaseEyeCloseActions) ReleaseEyeCloseActions(-1, true);
    for (int record = 0; record < 2; ++record)
        if (fx.releaseExpression[record]) ReleaseExpressionActions(record, true);
    if (fx.releaseMouseButtons || fx.releasePrimary || fx.releaseSecondary) ReleaseMouseButtons(0, 0, false, true, false);
    if (fx.dropElement) DropElement(st);
    if (fx.restartDwellNow) st.dwellStart = now;
    if (fx.endPass) return;

    // The point.
    PassFacts pass = {};
    pass.in = &in;
    pass.fx = &fx;
    pass.uia = &uia;
    pass.popupShown = popupShown;
    bool gazePoint = trackerMode && (popupShown || g_PauseFlags == PAUSE_STOPPED || g_PointerVisible == 0 ||
                                     mouseOnlyPause);
    if (gazePoint) {
        pass.point.x = g_GazePointX;
        pass.point.y = g_GazePointY;
    } else if (!GetCursorPos(&pass.point)) {
        return;
    }
    // A decision that would act on what an earlier pass found looks again
    // first, and takes its decisions anew on what it finds.
    if (LookAndAct(st, pass, false) == PASS_LOOK_AGAIN) LookAndAct(st, pass, true);
}

bool WatcherShouldEnd(bool trackerMode) {
    return g_QuitFlag || g_TrackerLost == static_cast<uint8_t>(trackerMode);
}

}  // namespace

HRESULT WaitForWatcherAutomation(bool trackerMode, WatcherAutomation* uia) {
    // Without UI Automation (never registered under Wine, or broken) the
    // loop cannot find elements, but returning would make the connect loop
    // stop the tracker that is delivering and start it again on its next pass:
    // the pointer would then follow the head only in the moments between. So
    // the loop keeps its place until it would end anyway, and tries again once
    // a second.
    for (;;) {
        HRESULT result = SetUpWatcherAutomation(uia);
        if (SUCCEEDED(result)) {
            ClearUiAutomationReport();
            return result;
        }
        ReportUiAutomationUnavailable(result);
        for (int step = 0; step < 100; ++step) {
            if (WatcherShouldEnd(trackerMode)) return result;
            Sleep(10);
        }
    }
}

int PointerWatcher(bool trackerMode) {
    // The loop's thread may not have joined COM yet (the trackerless thread).
    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    WatcherAutomation uia = {};
    if (FAILED(WaitForWatcherAutomation(trackerMode, &uia))) {
        if (SUCCEEDED(com)) CoUninitialize();
        return 0;
    }

    WatcherState st = {};
    st.heldGazeButton = -1;
    g_RelatchTriggers = 1;
    for (;;) {
        Sleep(1);
        if (g_QuitFlag || g_TrackerLost == static_cast<uint8_t>(trackerMode)) break;
        RunPass(st, trackerMode, uia);
    }

    ReleaseHeldAtLoopEnd();
    st.heldGazeButton = -1;
    ReloadSchemeCursors();
    DropElement(st);
    ReleaseWatcherAutomation(&uia);
    LeaveHover(g_PointerVisible == 0);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
