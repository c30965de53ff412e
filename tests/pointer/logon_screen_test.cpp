// The wait for the logon screen's user tiles, against the UI Automation
// stand-in (a window's text is its AutomationId, its class its ClassName):
// the marks per Windows version, no logon window, tiles there at once or a
// moment later, tiles that never come, and the quit flag.
#include "pointer/logon_screen_internal.h"
#include "pointer/pointer.h"
#include "frame/process.h"
#include "frame/ui.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(LogonScreen, MarksPerWindowsVersion) {
    struct Row {
        DWORD version;
        const wchar_t* window;
        PROPERTYID property;
        const wchar_t* value;
    };
    const Row rows[] = {
        {0xA00, L"LogonUI Logon Window", UIA_AutomationIdPropertyId, L"LockLogonImage"},
        {0x603, L"AUTHUI.DLL: LogonUI Logon Window", UIA_AutomationIdPropertyId, L"accesspage"},
        {0x602, L"AUTHUI.DLL: LogonUI Logon Window", UIA_AutomationIdPropertyId, L"accesspage"},
        {0x601, L"AUTHUI.DLL: LogonUI Logon Window", UIA_ClassNamePropertyId, L"UserTile"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.version);
        const LogonScreenMarks marks = LogonScreenMarksFor(row.version);
        EXPECT_STREQ(marks.window, row.window);
        EXPECT_EQ(marks.property, row.property);
        EXPECT_STREQ(marks.value, row.value);
    }
}

class LogonScreenTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(registration_.Result(), 0u);
        marks_ = LogonScreenMarksFor(GetWindowsVersionNumber());
        g_QuitFlag = 0;
        // The registered copy, loaded as COM loads it and kept loaded, so that
        // its count of tries lasts across the waits.
        wchar_t path[MAX_PATH];
        const UINT length = GetSystemDirectoryW(path, MAX_PATH);
        ASSERT_TRUE(length > 0 && length < MAX_PATH - 20);
        wcscat_s(path, L"\\tquiastandin.dll");
        standin_ = LoadLibraryW(path);
        ASSERT_NE(standin_, nullptr);
        lookups_ = reinterpret_cast<LONG(__cdecl*)()>(
            reinterpret_cast<void (*)()>(GetProcAddress(standin_, "UiaStandInFirstChildLookups")));
        ASSERT_NE(lookups_, nullptr);
    }
    void TearDown() override {
        if (logon_) DestroyWindow(logon_);
        if (standin_) FreeLibrary(standin_);
        g_QuitFlag = 0;
    }
    void OpenLogonWindow() {
        logon_ = CreateWindowExW(0, L"STATIC", marks_.window, WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(logon_, nullptr);
    }
    // A child that is the tiles' part when `tiles`, another one otherwise.
    HWND AddChild(HWND parent, bool tiles) {
        const bool byClass = marks_.property == UIA_ClassNamePropertyId;
        if (byClass && tiles) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = marks_.value;
            RegisterClassW(&wc);
        }
        return CreateWindowExW(0, byClass && tiles ? marks_.value : L"STATIC",
                               !byClass && tiles ? marks_.value : L"Other", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50,
                               parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    // The tries the wait made (one look for the tiles each), and the time it
    // took when `waited` is given.
    LONG Tries(bool* result, ULONGLONG* waited = nullptr) {
        const LONG before = lookups_();
        const ULONGLONG start = GetTickCount64();
        *result = WaitForLogonScreen();
        if (waited) *waited = GetTickCount64() - start;
        return lookups_() - before;
    }
    UiaStandInRegistration registration_;
    HMODULE standin_ = nullptr;
    LONG(__cdecl* lookups_)() = nullptr;
    LogonScreenMarks marks_ = {};
    HWND logon_ = nullptr;
};

TEST_F(LogonScreenTest, WithoutTheLogonWindowAtOnce) {
    bool result = true;
    EXPECT_EQ(Tries(&result), 0) << "answered without the 50 tries";
    EXPECT_FALSE(result);
}

TEST_F(LogonScreenTest, TilesThereOrComingLater) {
    OpenLogonWindow();
    ASSERT_NE(AddChild(logon_, false), nullptr);
    bool result = false;
    // Not the tiles: 50 tries of 100 ms (a loaded machine sleeps longer).
    ULONGLONG waited = 0;
    EXPECT_EQ(Tries(&result, &waited), 50);
    EXPECT_FALSE(result);
    EXPECT_GE(waited, 4900u);

    // The quit flag ends the wait before its first try.
    g_QuitFlag = 1;
    EXPECT_EQ(Tries(&result), 0) << "answered without the 50 tries";
    EXPECT_FALSE(result);
    g_QuitFlag = 0;

    // The tiles come at the wait's third try, from another thread (which
    // keeps its window until the wait is over).
    HANDLE over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const LONG before = lookups_();
    std::thread late([&] {
        while (lookups_() - before < 3 && WaitForSingleObject(over, 5) == WAIT_TIMEOUT) {
        }
        AddChild(logon_, true);
        // The window's texts are asked for by message: answer them.
        const ULONGLONG end = GetTickCount64() + 30000;
        while (GetTickCount64() < end &&
               MsgWaitForMultipleObjects(1, &over, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        }
    });
    const LONG tries = Tries(&result);
    EXPECT_TRUE(result);
    EXPECT_GE(tries, 3) << "not before the tiles came";
    EXPECT_LT(tries, 50) << "found before the 50 tries ran out";
    SetEvent(over);
    late.join();
    CloseHandle(over);

    // Already there: true at the first try.
    ASSERT_NE(AddChild(logon_, true), nullptr);
    EXPECT_EQ(Tries(&result), 1) << "answered at the first try";
    EXPECT_TRUE(result);
}

}  // namespace
