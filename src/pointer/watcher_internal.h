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

// An armed eye-close, mouth or eyebrow trigger whose action is a key (-3) or a
// controller output (-4): its action goes to no point, so the element under
// the point does not matter while it is armed. eyeCloseActionType is the
// action of the closed eye (GetEyeCloseActionType).
bool IsPointFreeTriggerArmed(const TriggerLatches& latches, const TriggerInputs& in, int eyeCloseActionType);
// Whether the pass keeps the previous pass's element instead of a new hit
// test: while a trigger acts at once, or while a point-free trigger is armed
// over a dwell that already has its element (savedRuntimeId).
bool KeepsPreviousElement(const TriggerLatches& latches, const TriggerInputs& in, const LatchEffects& fx,
                          int eyeCloseSpeed, int clickSpeed, int eyeCloseActionType, bool savedRuntimeId);

// ---- Own-button hover.

// Own-button hover of one pass, the point, its window, root and whether the
// window is the program's own.
void UpdateOwnButtonHover(POINT point, HWND window, HWND root, bool ownProcess);

// The last walk of the overlapping shortcut windows under a hovered slot.
struct ShortcutHoverWalk {
    int slot;
    POINT point;
    ULONGLONG tick;
};
// Whether the hovered slot's overlap walk is due again: the point moved, or
// 250 ms passed (a window beneath may have come or gone). Notes the walk when
// it is due.
bool IsShortcutHoverWalkDue(ShortcutHoverWalk* last, int slot, POINT point, ULONGLONG now);

// ---- The element under the point: the UI Automation objects the loop keeps.
struct WatcherAutomation {
    IUIAutomation* automation;
    IUIAutomationCacheRequest* cacheRequest;
    IUIAutomationCondition* rawViewCondition;
    IUIAutomationTreeWalker* rawViewWalker;
    IUIAutomationCondition* scrollBarCondition;
    IUIAutomationTreeWalker* scrollBarWalker;
};
HRESULT SetUpWatcherAutomation(WatcherAutomation* out);
// Sets up UI Automation for the loop, retrying once a second while it is
// missing, until it works or the loop would end (quit, or the tracker state
// that ends this mode); the failure then.
HRESULT WaitForWatcherAutomation(bool trackerMode, WatcherAutomation* uia);
void ReleaseWatcherAutomation(WatcherAutomation* uia);

struct ElementUnderPoint {
    IUIAutomationElement* element;
    bool fromHandle;      // from the window handle, the hit test having failed
    int kind;             // control type, refined over a window's frame
    DWORD processId;
    RECT rect;
    wchar_t className[260];
    wchar_t name[260];    // read only where a rule needs it (ReadElementName)
    bool java;            // a Java window: jab holds the module's block
    // Found in a JavaFX window, whose rectangles are logical pixels: kept when
    // the element at the logical point replaces the pane, whose class then
    // stands in className for the rules.
    bool javaFx;
    JabSharedBlock jab;
};
// Finds the element at the point over window W (root R, process pid). S_OK
// with an element, or a failure with none.
// root is the window's root when the caller has it (null: asked here).
HRESULT FindElementUnderPoint(const WatcherAutomation& uia, POINT point, HWND window, DWORD processId,
                              ElementUnderPoint* out, HWND root = nullptr);
// The element's rectangle clamped into its monitor; false when none can be had.
// For Java windows it copies the module's block, for JavaFX windows on a
// scaled monitor it may replace the element.
bool ReadElementRect(ElementUnderPoint& element, const WatcherAutomation& uia, POINT point, HWND window, HWND root,
                     RECT* out);
struct IAccessible;
HRESULT WalkAccessibleChildren(IAccessible* accessible, int depth);
HRESULT ElementFromPointWalk(HWND window, HWND root, POINT pt, RECT* rect, IUIAutomation* automation,
                             IUIAutomationCacheRequest* cacheRequest, IUIAutomationElement** inOut);
bool IsMapAddress(const wchar_t* address);
bool IsMapPage(IUIAutomationTreeWalker* walker, IUIAutomationCacheRequest* cacheRequest, IUIAutomationElement* element);
// Copies the module's block whole, its name always ended within the buffer.
void CopyJabBlock(const JabSharedBlock* source, JabSharedBlock* out);
// The module's file name beside the program; tests replace it. An elevated
// program (RunsElevated) starts the module as the desktop user.
extern const wchar_t* g_JabHelperFileName;
// Runtime id of the element (cached, else current); null when it has none.
SAFEARRAY* ReadRuntimeId(IUIAutomationElement* element);
void ClearElement(ElementUnderPoint* element);
void ReadElementName(ElementUnderPoint* element);

// Reports, once per distinct failure, that the click triggers are off because
// UI Automation could not be set up; a success re-arms the report.
void ReportUiAutomationUnavailable(HRESULT result);
void ClearUiAutomationReport();

// ---- Target rules: the action corrected for the target under the point.
enum OwnWindowKind { OWN_NONE, OWN_MAIN, OWN_SHORTCUT_WINDOW, OWN_SETTINGS_SHEET, OWN_OTHER };
// Windows versions the rules tell apart.
enum WindowsGeneration { WINDOWS_7 = 7, WINDOWS_8 = 8, WINDOWS_10 = 10, WINDOWS_11 = 11 };

struct TargetRuleInputs {
    int action;                    // a, chosen from the click list and the trigger
    POINT point;
    int kind;                      // T
    const wchar_t* className;      // C
    const wchar_t* rootClass;      // Rc
    RECT elementRect;
    RECT monitorArea;              // M of the element
    RECT screen;                   // the primary screen
    int windows;                   // WindowsGeneration
    bool rtl;
    bool taskbarCentred;           // TaskbarAl non-zero or absent
    bool normalInstance;
    bool popupShown;
    bool pointerVisible;
    bool ownProcess;               // W belongs to this process
    OwnWindowKind own;             // which own window R is
    bool windowIsMain;             // W is the main window itself
    bool shortcutWindowButton;     // IsShortcutWindowButton(R, W)
    uint32_t heldMouseButtons;
    bool aboveOwnWindows;          // IsAboveOwnWindows(R)
    bool fullScreenShellWindow;    // IsFullScreenShellWindow(R, Rc)
    bool touchKeyboardChild;       // R has a child titled "Microsoft Text Input Application"
    int oskMode;                   // HKCU Software\Microsoft\Osk Mode
    bool gazeSelectionKeyboard;    // a Tobii tracker, the GazeSelection keyboard, gaze activation on
    // The touch keyboard's panel and key, read only on the touch keyboard.
    bool panelFound;
    const wchar_t* panelId;        // K
    const wchar_t* ownAutomationId;
    const wchar_t* parentAutomationId;
    bool clickListSelected;        // IsClickListActive
    int listAction;                // the selected list's current action
    // The program's own windows.
    LRESULT ncHitTest;             // W's WM_NCHITTEST at P
    int heldGazeButton;            // slot held by the gaze, -1 none
    int buttonSlot;                // slot of W's button, -1 none
    bool hoveredPressesOnGaze;     // the hovered slot's shortcut presses on gaze
    int frameInset;
    bool rootIsMovingWindow;
    // Pause and hidden pointer.
    bool mouseOnlyPause;
    int hoverButtonIndex;
    bool hiddenExempt;             // eye close, controller, voice, mouth, eyebrows, drag key or SmartNav caused it
    bool gestureMicOrMovePointer;  // a head gesture, the plain microphone or MOVE_POINTER
    bool movePointer;
    bool magnifierIdle;            // lens selected and not zoomed
    bool eyeAssistFullScreen;      // Rc contains the Eye Assist program and a full-screen app is in front
};
int ApplyTargetRules(const TargetRuleInputs& in);
bool IsEdgeGestureAvailableFor(int edge, int windows, bool rtl, bool taskbarCentred);
bool IsInEdgeStrip(POINT point, const RECT& screen, bool left);
int CurrentWindowsGeneration();

// ---- Choosing the action and its lockout.
enum RuleScope { RULES_ALL, RULES_PAUSE_ONLY, RULES_NONE };
struct ActionChoiceInputs {
    int32_t uiFlags;
    int subType;
    int listAction;
    bool normalInstance;
    bool popupShown;
    uint32_t causes;               // InputMethodFlags of the triggers that caused it
    int eyeAction;                 // GetEyeCloseActionType of the closed eye
    int controllerAction;
    bool ownProcess;
    bool voiceClick;               // the microphone caused it with speech recognition on
    int voiceAction;               // TakeVoiceClickCommand
    int mouthAction;
    int eyebrowAction;
    bool dragKeyDown;
    bool smartNavFirstDown;
    bool smartNavSecondDown;
    uint32_t heldMouseButtons;
    bool pointerVisible;
    bool movePointer;
};
int ChooseClickAction(const ActionChoiceInputs& in, RuleScope* scope);

struct LockoutInputs {
    int action;
    bool popupShown;
    const wchar_t* className;     // C
    int kind;                     // T
    bool dwellOn;                 // INPUT_METHOD bit 0x2
    bool foreign;                 // W belongs to another process
    bool helpCursorOverOwn;
    int mainChildId;              // control id when W is a child of the main window, else 0
    bool settingsFirstPage;       // R is the settings sheet and W a control of its first page
};
struct Lockout {
    int ms;
    bool minimum;
    bool sleepFirst;              // a tab: the loop sleeps 1000 ms first
};
Lockout ComputeLockout(const LockoutInputs& in);

// The keys of the edge gestures (100 left, 101 right) per Windows version, in
// pressing order; the count.
int EdgeGestureKeys(int action, int windows, unsigned keys[3]);
// The absolute coordinate 0..65535 of a pixel in an area of that extent.
int ToAbsolute(int pixel, int extent);

// What a fire of the watcher brings to the action.
struct FireContext {
    POINT point;
    HWND window;
    HWND root;
    DWORD processId;
    bool ownProcess;
    ElementUnderPoint* element;
    const WatcherAutomation* uia;
    int dwellTime;
    uint32_t causes;
    const TriggerInputs* in;
    const TriggerLatches* latches;
    bool popupShown;
    int heldGazeButton;
};
// Chooses, corrects and performs the action; the lockout of the next dwell.
Lockout PerformFire(const FireContext& fire, int* heldGazeButton);
// Performs one action at the point (the switch of the action table).
void PerformClickAction(int action, const FireContext& fire, bool helpCursor, int* heldGazeButton);

// ---- Reading the target aloud.
// What the reading-aloud step knows of the target; the texts are read only
// where a rule needs them.
struct ReadAloudInputs {
    bool ownProcess;
    bool popupShown;
    bool pointOnPopup;            // W is one of the click-type popups
    const wchar_t* windowText;    // W's text (a popup's)
    int kind;                     // T2: an image or a text stands for its first other ancestor
    bool mainWindowButton;        // W is a child of the main window
    int controlId;                // W's control id
    bool controlEnabled;
    int32_t uiFlags;
    int selectedList;             // i
    int nextClickType;            // GetNextClickType of the selected list's button
    int nextSubType;              // GetNextClickType of the sub-action button
    bool readAloudShortcut;       // a shortcut button whose slot reads aloud itself
    bool settingsTestButton;      // the settings sheet's "&Test" button
    bool oskKey;                  // a key of the on-screen keyboard
    const wchar_t* oskText;       // what that key types; empty names the key
    bool java;
    const wchar_t* javaName;      // the Java block's name
    bool enabled;                 // cached IsEnabled
    const wchar_t* name;          // cached Name
    const wchar_t* childText;     // the first child's name when it is a text
};
// What to speak: a string of the table (stringId) or a text of the inputs;
// neither means nothing.
struct ReadAloud {
    int stringId;
    const wchar_t* text;
};
ReadAloud ChooseReadAloud(const ReadAloudInputs& in);
bool IsReadAloudKind(int kind);
// The text a key types: its AutomationId read as a hexadecimal scan code,
// mapped through the layout with the key state. The count of characters worth
// speaking (more than one, or one above U+0020), 0 otherwise.
int ScanCodeKeyText(const wchar_t* automationId, HKL layout, const BYTE keyState[256], wchar_t out[16]);
// Gathers the inputs for the fired target and speaks the choice.
void SpeakTarget(const FireContext& fire, const wchar_t* rootClass);

// ---- The magnifier lens around an action; the step is StepMagnifierZoom.
typedef bool (*MagnifierStepFn)(bool zoomOut, bool clickSound);
// Action 12: one step in under the injection lock; the lens becomes zoomed
// (12 to 13) and the loop waits a third of the dwell time.
bool ZoomLensIn(MagnifierStepFn step, bool sound, int dwellTime);
// After any other action with the lens on, unless the action left the
// click-type popups shown: under the injection lock, a third of the fire's
// dwell time, then one step out (13 to 12).
bool ZoomLensOutAfterAction(MagnifierStepFn step, int action, const FireContext& fire, int heldGazeButton);

// ---- Buttons pressed by the gaze and the hover after an action.
// Action 103 on the hovered press-on-gaze button W; the held button is set
// when the gaze now holds it.
void PressHoveredGazeButton(HWND window, bool sound, int* heldGazeButton);
// A new element: the held button stays only in the chain of overlapping
// windows at the point from the hovered slot, else it is let go; the result is
// the held button from now on.
int HeldGazeButtonOnNewElement(int heldGazeButton, int hovered, POINT point);
// The end of the loop: what the triggers of this loop hold is let go, since
// the next loop knows of none of it; at the exit also a drag's mouse button.
void ReleaseHeldAtLoopEnd();
// The press-on-gaze threshold: D/8 (0 at click speed 5) on such a button.
struct GazePressInputs {
    bool gazeHolds;               // a button is held by the gaze
    bool mouseButtonHeld;
    bool popupShown;
    bool ownWindow;
    int kind;
    bool lensIdle;
    bool hoveredPressesOnGaze;
    bool shortcutWindowButton;
    bool clickListDragSelected;
    int dwellTime;                // D
    int clickSpeed;               // c0
};
ULONGLONG GazePressThreshold(ULONGLONG threshold, const GazePressInputs& in);
// The hover of the program's button under the point starts again after an
// action while the point is not the system pointer's.
void RestartHoverAfterAction(bool pointerHidden, bool mouseOnlyPause, POINT point);
