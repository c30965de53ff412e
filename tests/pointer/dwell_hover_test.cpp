// Own-button hover and the click-speed choice, against button records of
// this test's own windows.
#include "pointer/watcher_internal.h"
#include "mainwindow/mainwindow.h"
#include <gtest/gtest.h>

namespace {

// Each test gets a hidden popup with two real child buttons, recorded in slot 0 and slot 11 of the
// global table, so lookups run against live window handles. The tests change process-wide
// settings, so TearDown puts them back to fixed values and empties the slots before destroying the
// parent, which takes both children with it.
class DwellHoverTest : public testing::Test {
protected:
    void SetUp() override {
        main_ = CreateWindowExW(0, L"STATIC", L"main", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        button_ = CreateWindowExW(0, L"BUTTON", L"shortcut", WS_CHILD, 0, 0, 50, 20, main_, nullptr, nullptr, nullptr);
        fixed_ = CreateWindowExW(0, L"BUTTON", L"click", WS_CHILD, 60, 0, 50, 20, main_, nullptr, nullptr, nullptr);
        ASSERT_NE(button_, nullptr);
        g_MainWindow = main_;
        g_MainButtonSlots[0].button = fixed_;
        g_MainButtonSlots[11].button = button_;
    }
    void TearDown() override {
        for (MainButtonSlot& slot : g_MainButtonSlots) slot = {};
        g_MainWindow = nullptr;
        g_SettingsSheet = nullptr;
        g_ClientAreaAnimation = false;
        g_InputMethod = 0x2;
        g_InputSpeed = 0;
        g_EyeCloseInputSpeed = 0;
        g_TrackingValid = 0;
        g_UiFlags = 0;
        DestroyWindow(main_);
    }
    // Reads the calling thread's own queue, so it sees a leave message that was posted to the
    // window. Removing the message keeps one step's result from satisfying the next.
    static bool TakeMouseLeave(HWND window) {
        MSG message;
        return PeekMessageW(&message, window, WM_MOUSELEAVE, WM_MOUSELEAVE, PM_REMOVE) != FALSE;
    }

    HWND main_ = nullptr;
    HWND button_ = nullptr;
    HWND fixed_ = nullptr;
};

TEST_F(DwellHoverTest, FindsOwnButtons) {
    EXPECT_EQ(FindOwnButtonAt(main_, button_, false), &g_MainButtonSlots[11]);
    EXPECT_EQ(FindOwnButtonAt(main_, button_, true), &g_MainButtonSlots[11]);
    EXPECT_EQ(FindOwnButtonAt(main_, fixed_, false), &g_MainButtonSlots[0]);
    EXPECT_EQ(FindOwnButtonAt(main_, fixed_, true), nullptr) << "shortcuts only: 11 to 30";
    // A null window must not match a slot whose own button field is empty.
    EXPECT_EQ(FindOwnButtonAt(main_, nullptr, false), nullptr);
    // The same window now plays the settings sheet while slot 11 still holds its button, so the
    // null result comes from the owner and not from a missing record.
    g_SettingsSheet = main_;
    g_MainWindow = nullptr;
    EXPECT_EQ(FindOwnButtonAt(main_, button_, false), nullptr) << "the settings sheet has no button records";
}

TEST_F(DwellHoverTest, HoverStartsTheTransitionAtMostOnceASecond) {
    g_ClientAreaAnimation = true;
    MainButtonSlot& slot = g_MainButtonSlots[11];
    StartButtonHover(nullptr, &slot);
    EXPECT_EQ(slot.hot, 0) << "no owner: nothing";
    StartButtonHover(main_, &slot);
    EXPECT_EQ(slot.hot, 1);
    EXPECT_EQ(slot.phase, 1);
    ULONGLONG first = slot.transitionTick;
    // Clearing the phase by hand makes a restart visible: a second transition would set it to 1
    // again and store a new tick.
    slot.phase = 0;
    StartButtonHover(main_, &slot);
    EXPECT_EQ(slot.phase, 0) << "within 1000 ms of the last transition";
    EXPECT_EQ(slot.transitionTick, first);
}

TEST_F(DwellHoverTest, MouseLeaveOnlyForAHotButton) {
    PostButtonMouseLeave(11);
    EXPECT_FALSE(TakeMouseLeave(button_));
    g_MainButtonSlots[11].hot = 1;
    PostButtonMouseLeave(11);
    EXPECT_TRUE(TakeMouseLeave(button_));
    // Indexes that match no button have no result to check; the calls just have to return.
    PostButtonMouseLeave(-1);
    PostButtonMouseLeave(134);
}

TEST_F(DwellHoverTest, ClickSpeedAndSelectedList) {
    // The eye-close speed is stored with 256 added, so 261 means 5, 251 means -5 and 0 means not
    // set. It counts when asked for, with method bit 0x1 on, no gaze and a decoded value in range;
    // 262 decodes to 6 and falls back to the general speed of 2.
    struct Row {
        const char* name;
        uint32_t method;
        int eyeStored;
        bool gaze;
        bool forEyeClose;
        int expected;
    } rows[] = {
        {"INPUT_SPEED", 0x2, 0, false, false, 2},
        {"eye-close speed while the eyes are closed", 0x1, 256 + 5, false, true, 5},
        {"eye-close speed -5", 0x1, 256 - 5, false, true, -5},
        {"eye-close speed ignored with the gaze present", 0x1, 256 + 5, true, true, 2},
        {"eye-close speed not set", 0x1, 0, false, true, 2},
        {"eye-close speed out of range", 0x1, 256 + 6, false, true, 2},
        {"eye close off", 0x2, 256 + 5, false, true, 2},
        {"not asked for eye close", 0x1, 256 + 5, false, false, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_InputMethod = row.method;
        g_InputSpeed = 2;
        g_EyeCloseInputSpeed = row.eyeStored;
        g_TrackingValid = row.gaze ? 1 : 0;
        EXPECT_EQ(GetClickSpeed(-1, row.forEyeClose), row.expected);
    }
    // The list is inactive when bit 0x1 is set or when 0x4 and 0x8 are set together; 0x4 alone, or
    // 0x8 with 0x2, leaves it active.
    struct ListRow {
        int32_t flags;
        bool active;
    } lists[] = {{0, true}, {0x2, true}, {0x4, true}, {0x8 | 0x2, true}, {0x10, true},
                 {0x1, false}, {0x3, false}, {0x4 | 0x8, false}};
    for (const ListRow& row : lists) {
        SCOPED_TRACE(row.flags);
        g_UiFlags = row.flags;
        EXPECT_EQ(IsClickListActive(), row.active);
    }
}

}  // namespace
