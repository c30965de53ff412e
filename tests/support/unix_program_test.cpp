// Starting a Linux program from a test (xdotool, a shell) leaves the test
// process's own handles alone, and xdotool is waited for. Wine fills in no
// thread handle for such a process: whatever lay on the stack is what the
// caller gets back, so the stack is filled with a live handle first, as
// earlier calls leave it.
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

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

// Where the X server itself has the pointer, asked by another xdotool run
// that writes its answer into a file of ours.
bool XPointer(POINT* at) {
    wchar_t folder[MAX_PATH], answer[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"xpt", 0, answer)) return false;
    const std::wstring unixAnswer = e2e::UnixPath(answer);
    const bool asked = !unixAnswer.empty() && e2e::Xdotool(L"getmouselocation --shell > '" + unixAnswer + L"'");
    const std::vector<std::string> lines = e2e::ReadLines(answer);
    DeleteFileW(answer);
    if (!asked) return false;
    int found = 0;
    for (const std::string& line : lines) {
        if (line.rfind("X=", 0) == 0) at->x = std::atoi(line.c_str() + 2), found |= 1;
        if (line.rfind("Y=", 0) == 0) at->y = std::atoi(line.c_str() + 2), found |= 2;
    }
    return found == 3;
}

// A press and its release, or a move and the click after it, are separate
// runs: each is over, its effect on the X display done, when it returns.
// The X server's own answer shows that; Wine's GetCursorPos follows, but it
// may give the place it last noted for up to 100 ms after another process's
// pointer report, so it is waited for.
TEST(UnixProgramTest, XdotoolReturnsOnceItsWorkIsDone) {
    const POINT points[] = {{100, 100}, {640, 480}, {101, 99}, {900, 700}, {3, 5}};
    for (const POINT& point : points) {
        SCOPED_TRACE(testing::Message() << point.x << "," << point.y);
        ASSERT_TRUE(e2e::Xdotool(L"mousemove " + std::to_wstring(point.x) + L" " + std::to_wstring(point.y)));
        POINT x = {-1, -1};
        ASSERT_TRUE(XPointer(&x));
        EXPECT_EQ(x.x, point.x);
        EXPECT_EQ(x.y, point.y);
        POINT now = {};
        EXPECT_TRUE(e2e::WaitUntil([&] { return GetCursorPos(&now) && now.x == point.x && now.y == point.y; }, 10000))
            << "Wine has the pointer at " << now.x << "," << now.y;
    }
}

}  // namespace
