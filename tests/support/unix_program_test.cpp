// Starting a Linux program from a test (xdotool, a shell) leaves the test
// process's own handles alone, and xdotool is waited for. Wine fills in no
// thread handle for such a process: whatever lay on the stack is what the
// caller gets back, so the stack is filled with a live handle first, as
// earlier calls leave it.
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <string>

namespace {

__attribute__((noinline)) void FillStackWith(HANDLE value) {
    volatile HANDLE words[16384];
    for (volatile HANDLE& word : words) word = value;
}

bool IsOpen(HANDLE handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UnixProgramTest, StartingOneLeavesTheTestsHandlesOpen) {
    const struct {
        const char* name;
        bool (*start)();
    } cases[] = {
        {"xdotool, waited for", [] { return e2e::Xdotool(L"getmouselocation"); }},
        {"a program started", [] { return e2e::StartUnixProgram(L"Z:\\bin\\true"); }},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            ASSERT_NE(event, nullptr);
            FillStackWith(event);
            ASSERT_TRUE(c.start());
            EXPECT_TRUE(IsOpen(event));
            CloseHandle(event);
        }
    }
}

// A press and its release, or a move and the click after it, are separate
// runs: each is over, its effect on the X display done, when it returns.
TEST(UnixProgramTest, XdotoolReturnsOnceItsWorkIsDone) {
    const POINT points[] = {{100, 100}, {640, 480}, {101, 99}, {900, 700}, {3, 5}};
    for (const POINT& point : points) {
        SCOPED_TRACE(testing::Message() << point.x << "," << point.y);
        ASSERT_TRUE(e2e::Xdotool(L"mousemove " + std::to_wstring(point.x) + L" " + std::to_wstring(point.y)));
        POINT now = {};
        ASSERT_TRUE(GetCursorPos(&now));
        EXPECT_EQ(now.x, point.x);
        EXPECT_EQ(now.y, point.y);
    }
}

}  // namespace
