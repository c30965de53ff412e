// The Tobii back-end in this process against the stand-in stream engine in
// the Tobii EyeX folder: what the UI thread asks the device (the status
// window and the Input page ask whether head pose is offered) never runs in
// a device that the start-up thread's stop is destroying, nor in the library
// that the stop frees after it.
#include "trackers/tobii_internal.h"
#include "frame/store/settings.h"
#include "tobii/tobii_prefix.h"
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>

namespace {

void NoGaze(float, float, bool, bool) {}
void NoHead(bool, double, double, double, double, double, double, double, bool) {}
bool NoGestures(bool, bool, bool, float, float, float) { return false; }
bool NothingHeld() { return false; }

class TobiiLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tobii_.Ok());
        // A device that offers head pose: the answer then needs the device.
        ASSERT_TRUE(tobii_.InstallEngine(4, "IS5", true));
        saved_ = g_TobiiSinks;
        g_TobiiSinks = {NoGaze, NoHead, NoGestures, NothingHeld};
        g_TobiiError = {0, 0};
    }
    void TearDown() override {
        TobiiStandInControl* control = tobii_.Control();
        if (control) {
            control->holdCalls = 0;
            control->holdDestroy = 0;
        }
        StopTobiiTracker(true);
        g_TobiiSinks = saved_;
    }
    TobiiInPrefix tobii_;
    TobiiSampleSinks saved_ = {};
};

// Two orders of the same two threads: the UI's question runs when the stop
// comes, or the stop destroys the device when the question comes. Either
// way the question runs on a living device or not at all, and the stop
// frees the library once no question runs in it.
TEST_F(TobiiLibraryTest, TheUisQuestionsNeverRunInADeviceOrLibraryThatAStopFrees) {
    TobiiStandInControl* control = tobii_.Control();
    const wchar_t* const dll = L"tobii_stream_engine.dll";
    struct Row {
        const char* name;
        bool questionFirst;
    };
    const Row rows[] = {
        {"a question runs when the stop comes: the stop waits for it", true},
        {"the stop destroys the device when a question comes: no device is asked", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        control->deviceMisuses = 0;
        control->callWaiting = 0;
        control->destroyWaiting = 0;
        ASSERT_EQ(StartTobiiTracker(false, REPORT_NONE), 1);
        ASSERT_EQ(g_TrackerKind, TRACKER_TOBII_IS5);
        ASSERT_TRUE(IsHeadPoseAvailable()) << "asked while nothing stops";

        std::atomic<int> answer{-1};
        std::atomic<bool> stopped{false};
        std::thread question, stop;
        // A failed wait still lets both threads end before the row leaves.
        struct Release {
            TobiiStandInControl* control;
            std::thread& a;
            std::thread& b;
            ~Release() {
                control->holdCalls = 0;
                control->holdDestroy = 0;
                if (a.joinable()) a.join();
                if (b.joinable()) b.join();
            }
        } release{control, question, stop};
        const auto ask = [&] { answer = IsHeadPoseAvailable() ? 1 : 0; };
        const auto stopWithUnload = [&] {
            StopTobiiTracker(true);
            stopped = true;
        };
        if (row.questionFirst) {
            control->holdCalls = 1;
            question = std::thread(ask);
            ASSERT_TRUE(e2e::WaitUntil([&] { return control->callWaiting != 0; }, 10000));
            stop = std::thread(stopWithUnload);
            // The stop has ended the device's threads; what follows is the
            // device's destruction and the library's unload.
            ASSERT_TRUE(e2e::WaitUntil([&] { return g_TobiiEyeSelectionThread == nullptr; }, 10000));
            control->holdCalls = 0;
            question.join();
            stop.join();
            EXPECT_EQ(answer.load(), 1) << "the question that ran had its device";
        } else {
            control->holdDestroy = 1;
            stop = std::thread(stopWithUnload);
            ASSERT_TRUE(e2e::WaitUntil([&] { return control->destroyWaiting != 0; }, 10000));
            question = std::thread(ask);
            question.join();
            control->holdDestroy = 0;
            stop.join();
            EXPECT_EQ(answer.load(), 0) << "no device to offer head pose";
        }
        EXPECT_TRUE(stopped.load());
        EXPECT_EQ(control->deviceMisuses, 0) << "no question ran in a device being destroyed";
        EXPECT_EQ(GetModuleHandleW(dll), nullptr) << "the stop freed the library";
        EXPECT_FALSE(IsHeadPoseAvailable()) << "asked after the stop";
    }
}

}  // namespace
