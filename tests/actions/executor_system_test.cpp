// Executor pieces that need no window in front: the brightness step's
// checks of the values the system gives, program commands that toggle a
// setting, Bluetooth switch shortcuts, and the pause rule of repeating buttons.
#include "actions/actions_internal.h"
#include "frame/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(Brightness, StepIsDefinedOnlyForUsableValues) {
    struct Row {
        const char* what;
        long current;
        std::vector<long> levels;
        bool up;
        int result;
        int level;
    } rows[] = {
        {"up from the middle", 50, {0, 25, 50, 75, 100}, true, 1, 60},
        {"down from the middle", 50, {0, 25, 50, 75, 100}, false, 1, 40},
        {"up near the top is clamped", 95, {0, 100}, true, 1, 100},
        {"down near the bottom is clamped", 5, {0, 100}, false, 1, 0},
        {"up at the highest level", 100, {0, 100}, true, 0, -1},
        {"down at the lowest level", 0, {0, 100}, false, 0, -1},
        {"a single level", 40, {40}, true, 0, -1},
        {"no levels", 40, {}, true, -1, -1},
        {"current beyond 100", 150, {0, 100}, false, -1, -1},
        {"negative current", -3, {0, 100}, true, -1, -1},
        {"levels out of order", 50, {100, 0}, true, -1, -1},
        {"level beyond 100", 50, {0, 255}, true, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int level = -1;
        EXPECT_EQ(ComputeBrightnessStep(row.current, row.levels.empty() ? nullptr : row.levels.data(),
                                        static_cast<long>(row.levels.size()), row.up, &level),
                  row.result);
        EXPECT_EQ(level, row.level);
    }
    long levels[] = {0, 100};
    EXPECT_EQ(ComputeBrightnessStep(50, levels, 2, true, nullptr), -1);
}

class Commands : public testing::Test {
protected:
    void SetUp() override {
        ZeroMemory(g_MainButtonSlots, sizeof(g_MainButtonSlots));
        ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
        lock_ = g_LockSeparate;
        move_ = g_MovePointer;
        lost_ = g_TrackerLost;
    }
    void TearDown() override {
        DeleteAllActionTimers();
        ZeroMemory(g_MainButtonSlots, sizeof(g_MainButtonSlots));
        g_LockSeparate = lock_;
        g_MovePointer = move_;
        g_TrackerLost = lost_;
        g_PauseFlags = 0;
    }
    uint8_t lock_ = 0, move_ = 0, lost_ = 0;
};

TEST_F(Commands, TogglesFollowTheirButtons) {
    ShortcutSlot& lockSlot = g_ShortcutSlots[0];
    lockSlot = {1010, 666, SHORTCUT_COMMAND, 'L', 0, 0, 0, 0, 0, 0};
    g_MainButtonSlots[11].shortcut = &lockSlot;
    g_MainButtonSlots[40].shortcut = &lockSlot;
    g_LockSeparate = 0;
    EXPECT_TRUE(ExecuteShortcut(&lockSlot, true, false));
    EXPECT_EQ(g_LockSeparate, 1);
    EXPECT_EQ(g_MainButtonSlots[11].active, 1);
    EXPECT_EQ(g_MainButtonSlots[40].active, 1);
    EXPECT_TRUE(ExecuteShortcut(&lockSlot, false, true));   // either phase runs a command
    EXPECT_EQ(g_LockSeparate, 0);
    EXPECT_EQ(g_MainButtonSlots[40].active, 0);

    ShortcutSlot& moveSlot = g_ShortcutSlots[1];
    moveSlot = {0, 502, SHORTCUT_COMMAND, 'I', 0, 0, 0, 0, 0, 0};
    g_MovePointer = 0;
    g_TrackerLost = 1;   // no tracker: nothing changes, but it reports done
    EXPECT_TRUE(ExecuteShortcut(&moveSlot, true, true));
    EXPECT_EQ(g_MovePointer, 0);
    g_TrackerLost = 0;
    EXPECT_TRUE(ExecuteShortcut(&moveSlot, true, true));
    EXPECT_EQ(g_MovePointer, 1);

    ShortcutSlot unknown = {0, 999, SHORTCUT_COMMAND, 'Q', 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(ExecuteShortcut(&unknown, true, true));
}

TEST_F(Commands, SwitchShortcutGoesThroughTheButtonsTimers) {
    ShortcutSlot& slot = g_ShortcutSlots[100];
    slot.flags = SHORTCUT_CUSTOM | SHORTCUT_SWITCH;
    slot.key2 = 0xC0FF;
    slot.key3 = 0xEE123456;
    slot.key4 = 72 << 8;   // a Bot in push mode
    // Without a button the command is sent at once (no Bluetooth here: fails).
    EXPECT_FALSE(ExecuteShortcut(&slot, true, true));
    EXPECT_EQ(CountActionTimerSlots(), 0);
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_MainButtonSlots[12].button = window;
    g_MainButtonSlots[12].shortcut = &slot;
    EXPECT_TRUE(ExecuteShortcut(&slot, true, true));
    EXPECT_EQ(CountActionTimerSlots(), 1);   // the press command, 10 ms later
    DeleteAllActionTimers();
    DestroyWindow(window);
}

TEST_F(Commands, RepeatingButtonSkipsTurnsWhileCalibrating) {
    ShortcutSlot& slot = g_ShortcutSlots[100];
    slot.flags = SHORTCUT_CUSTOM;
    slot.vk = 'R';
    slot.times = 2;
    MainButtonSlot& button = g_MainButtonSlots[50];
    button.shortcut = &slot;
    button.active = 1;
    g_PauseFlags = 0x4;   // a calibration runs: no key goes out, the timer goes on
    ASSERT_TRUE(ScheduleActionTimer(TIMER_KIND_BUTTON, 50, 0));
    for (int i = 0; i < 5; ++i) {
        Sleep(60);
        SweepActionTimerSlots();
    }
    EXPECT_GE(CountActionTimerSlots(), 1);
    button.active = 0;   // released: the next turn ends it
    Sleep(120);
    SweepActionTimerSlots();
    EXPECT_EQ(CountActionTimerSlots(), 0);
}

}  // namespace
