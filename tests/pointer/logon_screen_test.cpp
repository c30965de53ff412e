// The wait for the logon screen's user tiles, against the UI Automation
// stand-in (a window's text is its AutomationId, its class its ClassName):
// the marks per Windows version, no logon window, tiles there at once or a
// moment later, tiles that never come, and the quit flag.
#include "pointer/logon_screen_internal.h"
#include "pointer/pointer.h"
#include "frame/app/process.h"
#include "frame/look/ui.h"
#include "support/uia_registration.h"
#include <gtest/gtest.h>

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
        beforeLookup_ = reinterpret_cast<BeforeLookupSetter>(
            reinterpret_cast<void (*)()>(GetProcAddress(standin_, "UiaStandInBeforeFirstChildLookup")));
        ASSERT_NE(beforeLookup_, nullptr);
        beforeLookup_(&BeforeLook, this);
    }
    void TearDown() override {
        if (beforeLookup_) beforeLookup_(nullptr, nullptr);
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
    // Called by the stand-in before each look of a wait: the tiles come
    // before the look numbered tilesAt_.
    static void __cdecl BeforeLook(void* context, LONG lookup) {
        auto* self = static_cast<LogonScreenTest*>(context);
        if (lookup == self->tilesAt_) self->lateTiles_ = self->AddChild(self->logon_, true);
    }
    using BeforeLookupSetter = void(__cdecl*)(void(__cdecl*)(void*, LONG), void*);
    UiaStandInRegistration registration_;
    HMODULE standin_ = nullptr;
    LONG(__cdecl* lookups_)() = nullptr;
    BeforeLookupSetter beforeLookup_ = nullptr;
    LONG tilesAt_ = 0;
    HWND lateTiles_ = nullptr;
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

    // The tiles come at the wait's third try: made before its third look, on
    // the thread that owns the logon window (a child made from another thread
    // would tell its parent by a message this thread, in the wait, does not
    // answer).
    tilesAt_ = lookups_() + 3;
    const LONG tries = Tries(&result);
    EXPECT_NE(lateTiles_, nullptr);
    EXPECT_TRUE(result);
    EXPECT_EQ(tries, 3) << "found at the look after the tiles came";

    // Already there: true at the first try.
    ASSERT_NE(AddChild(logon_, true), nullptr);
    EXPECT_EQ(Tries(&result), 1) << "answered at the first try";
    EXPECT_TRUE(result);
}

}  // namespace
