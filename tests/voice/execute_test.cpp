// Matching a recognised text and carrying out the command, over outputs that
// log what they are asked.
#include "voice/voice_internal.h"
#include "actions/held_flag.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "pointer/triggers_internal.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Log;
bool g_KeysReleased = true;
bool g_PadResult = true;

std::string Flags(bool press, bool release) { return std::string(press ? "P" : "") + (release ? "R" : ""); }
int FakeKeys(const KeyCombo* keys, bool press, bool release) {
    g_Log.push_back("keys " + std::to_string(keys->vk) + " " + Flags(press, release));
    return 1;
}
bool FakePad(const VirtualPadOutput*, bool press, bool release) {
    g_Log.push_back("pad " + Flags(press, release));
    return g_PadResult;
}
bool FakeReleased(const ShortcutSlot*) { return g_KeysReleased; }
bool FakeSchedule(ActionTimerKind kind, int index, int) {
    g_Log.push_back("schedule " + std::to_string(kind) + " " + std::to_string(index));
    return true;
}
bool FakeCancel(ActionTimerKind kind, int index) {
    g_Log.push_back("cancel " + std::to_string(kind) + " " + std::to_string(index));
    return true;
}
bool FakeOverlap(const VirtualPadOutput*, const void*) {
    g_Log.push_back("overlap");
    return false;
}
bool FakeShortcut(const ShortcutSlot* slot, bool, bool) {
    g_Log.push_back("shortcut " + std::to_string(slot->type));
    return true;
}
void FakePauseButton() { g_Log.push_back("pause button"); }
LRESULT FakeSend(UINT message, WPARAM wParam, LPARAM lParam) {
    g_Log.push_back("send " + std::to_string(message) + " " + std::to_string(wParam) +
                    (lParam == kCommandFromNoMenu ? " from no menu" : ""));
    return 0;
}

struct Fixture : ::testing::Test {
    void SetUp() override {
        FreeVoiceCommands();
        g_VoiceOutputs = {FakeKeys, FakePad, FakeReleased, FakeSchedule, FakeCancel, FakeOverlap, FakeShortcut,
                          FakePauseButton, FakeSend};
        g_Log.clear();
        g_KeysReleased = true;
        g_PadResult = true;
        g_SpeechRecognition = true;
        g_PauseFlags = 0;
        g_PauseWhen = 7;
        g_SimpleMode = 0;
        g_LastVoiceClickType = -1;
        g_LastVoiceCommandTick = 0;
    }
    void TearDown() override {
        g_VoiceOutputs = kRealVoiceOutputs;
        FreeVoiceCommands();
        g_SpeechRecognition = false;
        g_PauseWhen = 7;
        g_SimpleMode = 0;
    }
    VoiceCommand* Add(int index, const wchar_t* phrase, int action, KeyCombo keys = {}, uint8_t releaseAfter = 0) {
        for (int i = 0; i <= index; ++i) EnsureVoiceCommand(g_VoiceCommands, i);
        VoiceCommand* c = g_VoiceCommands[index];
        wcscpy_s(c->phrase, phrase);
        c->action = action;
        c->keys = keys;
        c->releaseAfter = releaseAfter;
        return c;
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(g_Log);
        return out;
    }
};
using Log = std::vector<std::string>;
const KeyCombo kCtrlC = {SHORTCUT_CTRL, 'C', 0, 0, 0};

TEST_F(Fixture, MatchingForgivesCaseWidthAccentsAndSlash) {
    Add(0, L"/Copy", -3, kCtrlC);
    Add(1, L"Café", 0);
    Add(2, L"", 1);
    Add(3, L"copy", -3, kCtrlC);   // equal to record 0: never reached
    Add(4, L"ＡＢＣ", 1);
    struct Row {
        const wchar_t* text;
        int index;
    } rows[] = {{L"copy", 0}, {L"COPY", 0}, {L"/copy", 0}, {L"cafe", 1}, {L"CAFÉ", 1}, {L"abc", 4},
                {L"ABC", 4},  {L"copies", -1}, {L"", -1}, {L"drag", -1}};
    for (const Row& row : rows) EXPECT_EQ(row.index, MatchVoiceCommand(row.text)) << &row - rows;
}

TEST_F(Fixture, PauseGate) {
    struct Row {
        int action, type;
        uint32_t flags, when;
        bool eye, runs;
    } rows[] = {
        {-3, 0, 0, 7, false, true},          {-3, 0, 0x1, 7, false, false},
        {-3, 0, 0x1, 0x8007, false, true},   {-4, 0, 0xB, 0x8007, false, true},
        {-3, 0, 0x4, 0x8007, false, false},  // a calibration runs
        {-3, 0, 0x1, 0x8007, true, false},   {-3, 0, 0, 7, true, true},
        {-5, 304, 0, 7, false, true},        {-5, 304, 0, 7, true, false},
        {-5, 0, 0, 7, false, false},         {-5, 304, 0x8, 7, false, false},
        {-5, 308, 0x8, 7, false, true},      {-5, 562, 0x4, 7, false, true},
        {-5, 304, 0x1, 0x8007, false, true}, {0, 0, 0, 7, false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.runs, MayRunVoiceCommand(row.action, row.type, row.flags, row.when, row.eye))
            << row.action << " " << row.type << " flags " << row.flags << " when " << row.when << " eye " << row.eye;
}

TEST_F(Fixture, OncePerUtteranceAndClickTypesLeftToThePointer) {
    Add(0, L"copy", -3, kCtrlC);
    Add(1, L"double click", 1);
    unsigned long last = 0;
    EXPECT_EQ(0, HandleRecognizedText(L"copy", 5, &last));   // the hypothesis
    EXPECT_EQ(-1, HandleRecognizedText(L"copy", 5, &last));  // the recognition of the same utterance
    EXPECT_EQ((Log{"keys 67 PR"}), Take());
    EXPECT_EQ(0, HandleRecognizedText(L"Copy", 6, &last));
    EXPECT_EQ((Log{"keys 67 PR"}), Take());
    EXPECT_EQ(-1, HandleRecognizedText(L"nothing", 7, &last));

    EXPECT_EQ(1, HandleRecognizedText(L"Double Click", 8, &last));
    EXPECT_TRUE(Take().empty());
    uint64_t tick = g_LastVoiceCommandTick;
    EXPECT_TRUE(IsVoiceClickRecentAt(tick + 500));
    EXPECT_FALSE(IsVoiceClickRecentAt(tick + 600));
    EXPECT_TRUE(IsVoiceClickRecentAt(tick - 1));   // stored after the caller's clock read
    EXPECT_EQ(1, TakeVoiceClickCommand());          // no longer recent, still taken
    EXPECT_EQ(-1, TakeVoiceClickCommand());
    EXPECT_EQ(-1, g_LastVoiceClickType);
    g_SpeechRecognition = false;
    g_LastVoiceClickType = 2;
    EXPECT_EQ(-1, TakeVoiceClickCommand());
}

TEST_F(Fixture, HoldAndReleaseByReleaseTime) {
    Add(0, L"keep", -3, kCtrlC, 255);
    Add(1, L"two seconds", -3, kCtrlC, 20);
    VirtualPadOutput pad = {};
    AddPadElement(&pad, 257, 0);
    VoiceCommand* padCommand = Add(2, L"pad", -4, {}, 20);
    padCommand->padOutput = pad;

    EXPECT_TRUE(ExecuteVoiceCommand(0));
    EXPECT_EQ((Log{"keys 67 P"}), Take());
    EXPECT_EQ(1, g_VoiceCommands[0]->held);
    g_KeysReleased = false;   // still down
    EXPECT_TRUE(ExecuteVoiceCommand(0));
    EXPECT_EQ((Log{"keys 67 R"}), Take());
    EXPECT_EQ(0, g_VoiceCommands[0]->held);

    // Keys the user already holds are let go, not pressed.
    EXPECT_TRUE(ExecuteVoiceCommand(0));
    EXPECT_EQ((Log{"keys 67 R"}), Take());
    EXPECT_EQ(0, g_VoiceCommands[0]->held);

    // A held command whose keys the user released is pressed again.
    g_KeysReleased = true;
    ExecuteVoiceCommand(0);
    Take();
    EXPECT_TRUE(ExecuteVoiceCommand(0));
    EXPECT_EQ((Log{"keys 67 P"}), Take());
    EXPECT_EQ(1, g_VoiceCommands[0]->held);

    EXPECT_TRUE(ExecuteVoiceCommand(1));
    EXPECT_EQ((Log{"keys 67 P", "schedule 2 1"}), Take());
    g_KeysReleased = false;
    EXPECT_TRUE(ExecuteVoiceCommand(1));
    EXPECT_EQ((Log{"keys 67 R", "cancel 2 1"}), Take());

    EXPECT_TRUE(ExecuteVoiceCommand(2));
    EXPECT_EQ((Log{"pad P", "overlap", "schedule 2 2"}), Take());
    EXPECT_TRUE(ExecuteVoiceCommand(2));
    EXPECT_EQ((Log{"pad R", "overlap", "cancel 2 2"}), Take());
    g_PadResult = false;
    EXPECT_FALSE(ExecuteVoiceCommand(2));
    EXPECT_EQ(0, padCommand->held);
    EXPECT_EQ((Log{"pad P"}), Take());
    g_PadResult = true;

    // Releasing every held command: only those held, each once.
    g_KeysReleased = true;
    ExecuteVoiceCommand(1);
    ExecuteVoiceCommand(2);
    Take();
    ReleaseVoiceCommands(-1);
    EXPECT_EQ((Log{"keys 67 R", "keys 67 R", "cancel 2 1", "pad R", "overlap", "cancel 2 2"}), Take());
    ReleaseVoiceCommands(-1);
    EXPECT_TRUE(Take().empty());

    EXPECT_FALSE(ExecuteVoiceCommand(-1));
    EXPECT_FALSE(ExecuteVoiceCommand(100));
    EXPECT_FALSE(ExecuteVoiceCommand(50));
}

// An utterance carried out on one thread while another releases the command
// (the hold timer, a recognition stop, the pointer engine while paused): the
// utterance stops at a gate inside its step, the release starts on its own
// thread and is given time to finish, then the utterance goes on.
HANDLE g_Inside = nullptr;
HANDLE g_GoOn = nullptr;
void WaitAtGate() {
    SetEvent(g_Inside);
    WaitForSingleObject(g_GoOn, 60000);
}
bool GatedReleased(const ShortcutSlot*) {
    WaitAtGate();
    return false;
}
DWORD WINAPI SayAgain(void*) { return ExecuteVoiceCommand(0) ? 1 : 0; }
DWORD WINAPI Release(void* index) { return ReleaseVoiceCommands(static_cast<int>(reinterpret_cast<INT_PTR>(index))), 0; }

// Runs the utterance, the release during its gate, and both to their end;
// the utterance's result.
DWORD RaceUtteranceAndRelease(int releaseIndex) {
    g_Inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_GoOn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE said = CreateThread(nullptr, 0, SayAgain, nullptr, 0, nullptr);
    EXPECT_NE(nullptr, said);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_Inside, 60000));
    HANDLE released =
        CreateThread(nullptr, 0, Release, reinterpret_cast<void*>(static_cast<INT_PTR>(releaseIndex)), 0, nullptr);
    EXPECT_NE(nullptr, released);
    // Time for the release to be done, unless it has to wait for the utterance.
    WaitForSingleObject(released, 300);
    SetEvent(g_GoOn);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(said, 60000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(released, 60000));
    DWORD result = 0;
    GetExitCodeThread(said, &result);
    for (HANDLE handle : {said, released, g_Inside, g_GoOn}) CloseHandle(handle);
    return result;
}

// The utterance that releases a held command saw it held and checks the keys
// (still down) while the release happens: one release is sent.
TEST_F(Fixture, HeldCommandReleasedOnceWhenTimerAndUtteranceRace) {
    struct Row {
        const char* releaser;
        int index;
    } rows[] = {{"hold timer", 0}, {"recognition stop", -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.releaser);
        Add(0, L"hold", -3, kCtrlC, 20);
        g_KeysReleased = true;
        ASSERT_TRUE(ExecuteVoiceCommand(0));
        ASSERT_EQ((Log{"keys 67 P", "schedule 2 0"}), Take());
        g_VoiceOutputs.keysReleased = GatedReleased;
        EXPECT_EQ(1u, RaceUtteranceAndRelease(row.index));
        g_VoiceOutputs.keysReleased = FakeReleased;
        EXPECT_EQ((Log{"keys 67 R", "cancel 2 0"}), Take());
        EXPECT_EQ(0, g_VoiceCommands[0]->held);
    }
}

// The keys of a command are down exactly while it says it holds them, however
// an utterance and a release meet: a press never follows a release that took
// the held state away (a key would stay down with nothing left to let it go).
volatile LONG g_KeysDown = 0;
enum Gate { kGateThePress, kGateTheKeyCheck };
Gate g_Gate = kGateThePress;
int TrackedKeys(const KeyCombo*, bool press, bool release) {
    if (press && g_Gate == kGateThePress) WaitAtGate();
    if (press) InterlockedExchange(&g_KeysDown, 1);
    if (release) InterlockedExchange(&g_KeysDown, 0);
    return 1;
}
bool TrackedReleased(const ShortcutSlot*) {
    if (g_Gate == kGateTheKeyCheck) WaitAtGate();
    return g_KeysDown == 0;
}

TEST_F(Fixture, PressNeverFollowsAConcurrentRelease) {
    struct Row {
        const char* what;
        uint8_t releaseAfter;
        bool held;   // before the utterance; the keys are down exactly then
        Gate gate;
        int releaseIndex;
    } rows[] = {
        // The utterance passed the pause gate, then a pause began: the
        // pointer engine releases every held command while the press is sent.
        {"a pause begins as a hold is pressed", 255, false, kGateThePress, -1},
        // The phrase is said again as the hold time ends: the timer's release
        // lets the keys up while the utterance looks at them.
        {"the hold time ends as the phrase is said again", 20, true, kGateTheKeyCheck, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VoiceCommand* command = Add(0, L"hold", -3, kCtrlC, row.releaseAfter);
        command->held = row.held ? 1 : 0;
        g_KeysDown = row.held ? 1 : 0;
        g_Gate = row.gate;
        g_VoiceOutputs.runKeys = TrackedKeys;
        g_VoiceOutputs.keysReleased = TrackedReleased;
        EXPECT_EQ(1u, RaceUtteranceAndRelease(row.releaseIndex));
        g_VoiceOutputs.runKeys = FakeKeys;
        g_VoiceOutputs.keysReleased = FakeReleased;
        EXPECT_EQ(g_KeysDown != 0, command->held != 0) << "keys down " << g_KeysDown << ", held " << int(command->held);
        Take();
    }
}

// A controller output sent on another thread (an eye-close action) while a
// held voice command sends the same button: the output sent last holds the
// button, so the command's button is down exactly while it is held. The voice
// send stops at a gate; the other output either runs to its end or waits for
// the voice command's turn, and then the voice send goes on.
volatile LONG g_ButtonDown = 0;
HANDLE g_OtherWaits = nullptr;
GestureAction g_OtherOutput;
bool GatedVoicePad(const VirtualPadOutput*, bool press, bool release) {
    if (press) WaitAtGate();
    if (press) InterlockedExchange(&g_ButtonDown, 1);
    if (release) InterlockedExchange(&g_ButtonDown, 0);
    return true;
}
bool OtherPad(const VirtualPadOutput*, bool press, bool release) {
    if (press && !release) InterlockedExchange(&g_ButtonDown, 1);
    if (release) InterlockedExchange(&g_ButtonDown, 0);
    return true;
}
void OtherWaitsForTurn() { SetEvent(g_OtherWaits); }
DWORD WINAPI PressOtherOutput(void*) { return PressGestureAction(&g_OtherOutput, TIMER_KIND_EYE_CLOSE, 0); }

TEST_F(Fixture, OutputSentWhileAHoldIsSentTakesOverOnlyWhatCameBefore) {
    VoiceCommand* command = Add(0, L"hold", -4, {}, 255);
    command->padOutput.buttons = 1;
    g_OtherOutput = {};
    g_OtherOutput.type = -4;
    g_OtherOutput.pad.buttons = 1;
    const uint32_t inputMethod = g_InputMethod;
    g_InputMethod = INPUT_MICROPHONE;
    const GestureActionCalls gestureCalls = g_GestureActionCalls;
    g_GestureActionCalls.sendPad = OtherPad;
    g_GestureActionCalls.releaseOverlapping = ReleaseOverlappingOutputs;
    g_VoiceOutputs.sendPad = GatedVoicePad;
    g_ButtonDown = 0;
    g_Inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_GoOn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_OtherWaits = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_HeldOutputTurnWaits = OtherWaitsForTurn;

    HANDLE said = CreateThread(nullptr, 0, SayAgain, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, said);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_Inside, 60000));
    HANDLE other = CreateThread(nullptr, 0, PressOtherOutput, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, other);
    const HANDLE otherDoneOrWaiting[] = {other, g_OtherWaits};
    EXPECT_NE(WAIT_TIMEOUT, WaitForMultipleObjects(2, otherDoneOrWaiting, FALSE, 60000));
    SetEvent(g_GoOn);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(said, 60000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 60000));

    g_HeldOutputTurnWaits = nullptr;
    for (HANDLE handle : {said, other, g_Inside, g_GoOn, g_OtherWaits}) CloseHandle(handle);
    g_VoiceOutputs.sendPad = FakePad;
    g_GestureActionCalls = gestureCalls;
    g_InputMethod = inputMethod;
    EXPECT_EQ(g_ButtonDown != 0, command->held != 0)
        << "button down " << g_ButtonDown << ", held " << int(command->held);
}

// The same race against a shortcut button that holds the same output: the
// button decides on its hold and sends in one turn, so it counts as held
// exactly while the button is down.
constexpr int kHoldButton = 11;
DWORD WINAPI ActivateHoldButton(void*) { return ActivateShortcutButton(&g_MainButtonSlots[kHoldButton], false); }

TEST_F(Fixture, HoldButtonClickedWhileAHoldIsSentHoldsWhatItPresses) {
    VoiceCommand* command = Add(0, L"hold", -4, {}, 255);
    command->padOutput.buttons = 1;
    ShortcutSlot& slot = g_ShortcutSlots[kFirstCustomSlot];
    slot = {};
    slot.flags = SHORTCUT_CUSTOM | SHORTCUT_PAD;
    slot.sec = 255;
    GetCustomShortcut(kFirstCustomSlot, true)->pad.buttons = 1;
    MainButtonSlot& button = g_MainButtonSlots[kHoldButton];
    button = {};
    button.shortcut = &slot;
    button.button = CreateWindowW(L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, button.button);
    const uint32_t inputMethod = g_InputMethod;
    g_InputMethod = INPUT_MICROPHONE;
    g_ShortcutPadSend = OtherPad;
    g_VoiceOutputs.overlap = ReleaseOverlappingOutputs;
    g_VoiceOutputs.sendPad = GatedVoicePad;
    g_ButtonDown = 0;
    g_Inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_GoOn = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_OtherWaits = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_HeldOutputTurnWaits = OtherWaitsForTurn;

    HANDLE said = CreateThread(nullptr, 0, SayAgain, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, said);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_Inside, 60000));
    HANDLE other = CreateThread(nullptr, 0, ActivateHoldButton, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, other);
    const HANDLE otherDoneOrWaiting[] = {other, g_OtherWaits};
    EXPECT_NE(WAIT_TIMEOUT, WaitForMultipleObjects(2, otherDoneOrWaiting, FALSE, 60000));
    SetEvent(g_GoOn);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(said, 60000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(other, 60000));

    g_HeldOutputTurnWaits = nullptr;
    for (HANDLE handle : {said, other, g_Inside, g_GoOn, g_OtherWaits}) CloseHandle(handle);
    g_ShortcutPadSend = SendVirtualPadOutput;
    g_InputMethod = inputMethod;
    const int active = button.active;
    DestroyWindow(button.button);
    button = {};
    slot = {};
    FreeCustomShortcuts();
    EXPECT_EQ(g_ButtonDown != 0, active != 0) << "button down " << g_ButtonDown << ", active " << active;
    EXPECT_EQ(0, command->held);
}

// While paused the pointer engine releases held commands on every pass. A
// command whose turn another holder has (a send that can take tens of
// milliseconds) is left for a later pass: the engine never waits for it.
HANDLE g_TurnTaken = nullptr;
HANDLE g_GiveTurnBack = nullptr;
DWORD WINAPI HoldTheTurn(void*) {
    HeldOutputTurn turn;
    SetEvent(g_TurnTaken);
    WaitForSingleObject(g_GiveTurnBack, 60000);
    return 0;
}
DWORD WINAPI PausedEnginePass(void*) {
    ReleaseVoiceCommandsIfFree();
    return 0;
}

TEST_F(Fixture, PausedEngineNeverWaitsBehindAnotherHoldersTurn) {
    VoiceCommand* command = Add(0, L"hold", -3, kCtrlC, 255);
    command->held = 1;
    g_TurnTaken = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_GiveTurnBack = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE holder = CreateThread(nullptr, 0, HoldTheTurn, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, holder);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_TurnTaken, 60000));
    HANDLE engine = CreateThread(nullptr, 0, PausedEnginePass, nullptr, 0, nullptr);
    ASSERT_NE(nullptr, engine);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(engine, 5000)) << "the engine's pass waited for the turn";
    EXPECT_EQ(1, command->held);
    SetEvent(g_GiveTurnBack);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(holder, 60000));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(engine, 60000));
    EXPECT_EQ((Log{}), Take());
    // The next pass finds the turn free and releases the keys.
    ReleaseVoiceCommandsIfFree();
    EXPECT_EQ(0, command->held);
    EXPECT_EQ((Log{"keys 67 R"}), Take());
    for (HANDLE handle : {holder, engine, g_TurnTaken, g_GiveTurnBack}) CloseHandle(handle);
}

TEST_F(Fixture, ProgramCommands) {
    Add(0, L"settings", -5, {0x10000, 'E', 0, 0, 0});
    Add(1, L"move", -5, {0x10000, 'M', 0, 0, 0});
    Add(2, L"stop", -5, {0x10000, 'P', 0, 0, 0});
    Add(3, L"stop mouse", -5, {0x10000, 'P', 0x8000, 0, 0});
    Add(4, L"nothing", -5, {0x10000, 'Q', 0, 0, 0});
    // A button's menu may still be open on the UI thread: its source is
    // left alone, and the command says that it comes from no menu.
    g_MenuSourceSlot = 12;
    EXPECT_TRUE(ExecuteVoiceCommand(0));
    EXPECT_EQ(12, g_MenuSourceSlot);
    g_MenuSourceSlot = -1;
    EXPECT_EQ((Log{"send 273 40001 from no menu"}), Take());
    EXPECT_TRUE(ExecuteVoiceCommand(1));
    EXPECT_EQ((Log{"shortcut 306"}), Take());
    g_SimpleMode = 1;
    EXPECT_FALSE(ExecuteVoiceCommand(1));
    EXPECT_TRUE(Take().empty());
    g_SimpleMode = 0;
    EXPECT_FALSE(ExecuteVoiceCommand(4));
    EXPECT_TRUE(Take().empty());

    // "Stop mouse control" while the whole program is stopped: only the kind
    // of pause changes.
    g_PauseFlags = 0x8;
    g_PauseWhen = 7;
    EXPECT_TRUE(ExecuteVoiceCommand(3));
    EXPECT_EQ(0x8007u, g_PauseWhen);
    EXPECT_EQ((Log{"pause button"}), Take());
    EXPECT_TRUE(ExecuteVoiceCommand(2));
    EXPECT_EQ(7u, g_PauseWhen);
    EXPECT_EQ((Log{"pause button"}), Take());
    // Not stopped: the stop toggles.
    g_PauseFlags = 0;
    EXPECT_TRUE(ExecuteVoiceCommand(2));
    EXPECT_EQ((Log{"shortcut 308"}), Take());
    EXPECT_TRUE(ExecuteVoiceCommand(3));
    EXPECT_EQ((Log{"pause button", "shortcut 562"}), Take());
    g_PauseFlags = 0;
}

}  // namespace
