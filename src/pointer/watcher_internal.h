// Pieces of the pointer watcher that the tests reach: the trigger latches, the
// trigger sources, the dwell-time rules and the element look-up.
#pragma once
#include "pointer/pointer.h"
#include "pointer/uia.h"
#include <cstdint>

// ---- Trigger latches: 0 idle, -1 armed (eye close: -2 left, -1 right), 1 fired.
struct TriggerLatches {
    int eyeClose;
    int controller;
    int headGesture;
    int microphone;
    int mouth;
    int eyebrows;
    int dragKey;
    int smartNavFirst;
    int smartNavSecond;
};

// Where the watcher reads its triggers. The real program reads the functions
// and values of the trigger sources themselves; tests put fakes in.
struct TriggerSources {
    bool (*isGazePresent)();
    int (*getClosedEye)();
    bool (*isEyeCloseActionHeld)();
    int (*getPressedControllerAction)();
    uint32_t (*controllerButtons)();
    bool (*headGestureActive)();
    bool (*microphoneOn)();            // voice click or microphone sound, by the speech state
    int (*mouthAction)();              // GetMouthExpressionAction
    float (*eyebrowValue)();
    int (*expressionActionType)(int record);
    uint32_t (*dragKey)();
    uint32_t (*smartNavButtons)();
    uint32_t (*heldMouseButtons)();
};
extern const TriggerSources kRealTriggerSources;

// One pass's reading of every trigger.
struct TriggerInputs {
    bool trackerMode;
    bool gazePresent;
    bool eyeCloseUsable;
    bool normalInstance;
    bool mouseOnlyPause;
    uint32_t inputMethod;
    int vmcPort;
    int closedEye;              // -1, 0 left, 1 right
    bool eyeCloseActionHeld;
    bool controllerOn;          // bit 0x4 set and a button with an action down
    int controllerAction;
    bool headGestureOn;         // tracker mode, a bit of 0x1F8, a gesture active
    bool microphoneOn;
    bool mouthOn;
    int mouthRecordAction;
    bool eyebrowsOn;
    int eyebrowRecordAction;
    bool dragKeyDown;
    bool smartNavCamera;        // a SmartNav 4 camera runs
    bool smartNavFirstDown;
    bool smartNavSecondDown;
    uint32_t heldMouseButtons;
};

TriggerInputs ReadTriggerInputs(const TriggerSources& sources, bool trackerMode, uint32_t inputMethod, int vmcPort,
                                uint32_t trackerKind, bool normalInstance, bool mouseOnlyPause);

// What a latch update asks the loop to do.
struct LatchEffects {
    bool endPass;
    bool restartDwellNow;          // a trigger armed: the dwell start becomes now
    bool releaseEyeCloseActions;   // ReleaseEyeCloseActions(-1, true)
    bool releaseMouseButtons;
    bool releasePrimary;
    bool releaseSecondary;
    bool dropElement;
    bool releaseExpression[2];     // ReleaseExpressionActions(record, true)
    bool headGestureCountsOn;      // the head gesture is on and not already fired
    bool mouthCountsOn;
    bool eyebrowsCountsOn;
};

LatchEffects UpdateTriggerLatches(TriggerLatches& latches, const TriggerInputs& in);
void RelatchTriggers(TriggerLatches& latches, const TriggerInputs& in);
// After an action: the triggers that caused it become fired.
void LatchCausingTriggers(TriggerLatches& latches, const TriggerInputs& in, uint32_t causes);

// ---- Dwell timing.

// Inputs of the base dwell time D0 for the element under the point.
struct BaseDwellInputs {
    bool popupShown;
    bool pointOnPopup;            // W is one of the four popup windows
    int kind;                     // control type of the element (refined)
    bool onMainWindowItself;      // W is g_MainWindow
    bool nameIsClose;             // the element's name is the "Close" caption
    bool shortcutWindowButton;    // a button of a separate shortcut window
    bool primaryHeldByDrag;
    bool clickListDragSelected;   // a click list is selected and its current action is drag
    bool ownWindow;               // W belongs to this process
    bool atScreenEdgeStrip;
    bool magnifierIdleOn;
};
int BaseDwellTime(const BaseDwellInputs& in);

// k of the speed rule from the click speed c and the pointer speed s.
int SpeedFactor(int clickSpeed, int pointerSpeed);
// D from D0, the lockout L with its minimum mark and the speeds.
int DwellTime(int baseTime, int lockout, bool minimumMark, int clickSpeed, int pointerSpeed, bool overOwnMainWindow,
              bool popupOverForeignWindow);
// Eye-close time E and head, mouth and eyebrow time F.
int EyeCloseTime(int dwellTime, int eyeCloseSpeed);
int GestureTime(int dwellTime, int clickSpeed);
bool IsAtScreenEdgeStrip(int x, int y, int left, int top, int width, int height);

// The threshold: how long the point must rest or an armed trigger be held.
const ULONGLONG kNever = ~0ull;
struct ThresholdInputs {
    uint32_t inputMethod;
    bool eyeCloseArmed;
    bool headGestureOn;
    bool mouthOn;
    bool eyebrowsOn;
    bool controllerOn;
    bool microphoneOn;
    bool dragKeyDownNoButton;
    bool smartNavSwitchDownNotHeld;
    int dwellTime;    // D
    int clickSpeed;   // c0
    int eyeCloseSpeed;  // c1
};
ULONGLONG FireThreshold(const ThresholdInputs& in);
// Whether the time since the start reached the threshold, wrap-around included.
bool HasThresholdPassed(ULONGLONG now, ULONGLONG start, ULONGLONG threshold);
// The triggers that cause the action when it fires (InputMethodFlags bits).
uint32_t FiringCauses(const ThresholdInputs& in, const TriggerLatches& latches);

// A point within 50 pixels of the dwell start on both axes.
bool IsNearDwellStart(POINT point, POINT start);

// ---- The element under the point (minimal form until the full look-up).
struct WatcherAutomation {
    IUIAutomation* automation;
    IUIAutomationCacheRequest* cacheRequest;
    IUIAutomationCondition* rawViewCondition;
    IUIAutomationTreeWalker* rawViewWalker;
    IUIAutomationCondition* scrollBarCondition;
    IUIAutomationTreeWalker* scrollBarWalker;
};
HRESULT SetUpWatcherAutomation(WatcherAutomation* out);
void ReleaseWatcherAutomation(WatcherAutomation* uia);

struct ElementUnderPoint {
    IUIAutomationElement* element;
    bool fromHandle;      // from the window handle, the hit test having failed
    int kind;             // control type, refined over a window's frame
    DWORD processId;
    RECT rect;
    wchar_t className[260];
    wchar_t name[260];    // read only where a rule needs it (ReadElementName)
};
// Finds the element at the point over window W (root R, process pid). S_OK
// with an element, or a failure with none.
HRESULT FindElementUnderPoint(const WatcherAutomation& uia, POINT point, HWND window, DWORD processId,
                              ElementUnderPoint* out);
// The element's rectangle clamped into its monitor; false when none can be had.
bool ReadElementRect(const ElementUnderPoint& element, HWND window, HWND root, RECT* out);
// Runtime id of the element (cached, else current); null when it has none.
SAFEARRAY* ReadRuntimeId(IUIAutomationElement* element);
void ClearElement(ElementUnderPoint* element);
void ReadElementName(ElementUnderPoint* element);

// Reports, once per distinct failure, that the click triggers are off because
// UI Automation could not be set up; a success re-arms the report.
void ReportUiAutomationUnavailable(HRESULT result);
void ClearUiAutomationReport();
