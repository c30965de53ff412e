// A second start against an instance whose mutex this account may only wait on
// (the rights an elevated instance, or one of another account, gives this
// start): it ends silently, and a profile chosen with /PROFILE reaches the
// running window.
#include "frame/look/ui.h"
#include "support/e2e.h"
#include <sddl.h>
#include <cwchar>
#include <gtest/gtest.h>

namespace {

LPARAM g_SwitchParam = -1;
int g_SwitchCount = 0;

LRESULT CALLBACK RunningWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == 0x8066) {
        ++g_SwitchCount;
        g_SwitchParam = lParam;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Pumps this thread's messages until the process ends or shows a box.
bool RunToEnd(e2e::Process& process, DWORD* exitCode, bool* boxShown) {
    ULONGLONG end = GetTickCount64() + 90000;
    *boxShown = false;
    while (GetTickCount64() < end) {
        HANDLE handle = process.Handle();
        DWORD wait = MsgWaitForMultipleObjects(1, &handle, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (wait == WAIT_OBJECT_0) return process.WaitExit(0, exitCode);
        if (!e2e::DialogBoxes(process.Id()).empty()) {
            *boxShown = true;
            return false;
        }
    }
    return false;
}

// The program's own rights on its mutex without the entries that give this
// account full rights (an unelevated start of the same user is refused them
// by an elevated instance's token; another account is never named): what is
// left is what the program grants every signed-in user. Free with LocalFree.
PSECURITY_DESCRIPTOR OthersPartOfTheProgramsRights() {
    PSECURITY_DESCRIPTOR program = nullptr;
    if (MakeSharedObjectSecurity(MUTEX_ALL_ACCESS, SYNCHRONIZE, &program) != ERROR_SUCCESS)
        return nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    unsigned char signedIn[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(signedIn);
    DWORD mask = 0;
    bool read = GetSecurityDescriptorDacl(program, &present, &dacl, &defaulted) && dacl &&
                CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, signedIn, &sidSize);
    for (DWORD i = 0; read && i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(&ace->SidStart, signedIn))
            mask |= ace->Mask;
    }
    LocalFree(program);
    wchar_t sddl[64];
    PSECURITY_DESCRIPTOR result = nullptr;
    if (mask && swprintf(sddl, 64, L"D:(A;;0x%lx;;;AU)", static_cast<unsigned long>(mask)) > 0)
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &result, nullptr);
    return result;
}

class WaitOnlyMutex : public testing::Test {
protected:
    void SetUp() override {
        e2e::KillAllNamed(L"tq.exe");
        PSECURITY_DESCRIPTOR descriptor = OthersPartOfTheProgramsRights();
        ASSERT_NE(nullptr, descriptor) << "the program grants signed-in users nothing on its mutex";
        SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
        mutex_ = CreateMutexW(&attributes, FALSE, L"Tavimo");
        LocalFree(descriptor);
        ASSERT_NE(nullptr, mutex_);
        ASSERT_NE(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
        // This very process is refused what a second start asks for.
        HANDLE again = CreateMutexW(nullptr, FALSE, L"Tavimo");
        DWORD code = GetLastError();
        if (again) CloseHandle(again);
        ASSERT_EQ(nullptr, again) << "Wine granted the mutex despite its rights (code " << code << ")";
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = RunningWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"Tavimo";
        ASSERT_NE(0, RegisterClassW(&windowClass));
        window_ = CreateWindowExW(0, L"Tavimo", L"Tavimo", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, window_);
        g_SwitchCount = 0;
        g_SwitchParam = -1;
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
        UnregisterClassW(L"Tavimo", GetModuleHandleW(nullptr));
        if (mutex_) CloseHandle(mutex_);
        e2e::KillAllNamed(L"tq.exe");
    }
    HANDLE mutex_ = nullptr;
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(WaitOnlyMutex, SecondStartEndsSilently) {
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L""));
    DWORD exitCode = 1;
    bool boxShown = false;
    EXPECT_TRUE(RunToEnd(tq, &exitCode, &boxShown));
    EXPECT_FALSE(boxShown);
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(0, g_SwitchCount);
}

TEST_F(WaitOnlyMutex, ProfileStartReachesTheRunningWindow) {
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L"/PROFILE 2"));
    DWORD exitCode = 1;
    bool boxShown = false;
    EXPECT_TRUE(RunToEnd(tq, &exitCode, &boxShown));
    EXPECT_FALSE(boxShown);
    EXPECT_EQ(0u, exitCode);
    EXPECT_EQ(1, g_SwitchCount);
    EXPECT_EQ(2, g_SwitchParam);
}

TEST_F(WaitOnlyMutex, ProfileStartEndsWhenTheRunningWindowDoesNotAnswer) {
    // This thread does not pump while it waits: the running window is hung.
    e2e::Process tq;
    ASSERT_TRUE(tq.Start(e2e::BinPath(L"tq.exe"), L"/PROFILE 2"));
    DWORD exitCode = 1;
    EXPECT_TRUE(tq.WaitExit(120000, &exitCode)) << "the start waits for the hung window";
    EXPECT_EQ(0u, exitCode);
}
