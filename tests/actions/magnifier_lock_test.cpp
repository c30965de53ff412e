// The UI thread's own uses of the input-injection lock around the
// Magnifier: it never waits for the lock while a holder waits for it, and
// never takes the lock twice. Each row runs on a thread of its own that
// plays the UI thread (it owns the windows); a row that deadlocks never
// ends, and the test says so after a generous wait.
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui_internal.h"
#include <gtest/gtest.h>
#include <functional>
#include <vector>

namespace {

const wchar_t kMagnifierKey[] = L"Software\\Microsoft\\ScreenMagnifier";

// A stand-in Magnifier window of this process that stays open.
LRESULT CALLBACK StayingMagnifierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreateMagnifierWindow() {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = StayingMagnifierProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MagUIClass";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"MagUIClass", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
}

// A page template holding only the zoom step list (1134).
std::vector<WORD> ZoomPageTemplate() {
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(t.data());
    dialog->style = WS_POPUP | DS_SETFONT;
    dialog->cdit = 1;
    dialog->cx = 200;
    dialog->cy = 100;
    for (WORD w : {0, 0, 0}) t.push_back(w);   // no menu, default class, no title
    t.push_back(8);                              // font size and name
    for (const wchar_t* c = L"MS Shell Dlg"; ; ++c) {
        t.push_back(*c);
        if (!*c) break;
    }
    if (t.size() % 2) t.push_back(0);   // DWORD alignment
    const size_t item = t.size();
    t.resize(item + sizeof(DLGITEMTEMPLATE) / sizeof(WORD), 0);
    auto* combo = reinterpret_cast<DLGITEMTEMPLATE*>(t.data() + item);
    combo->style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST;
    combo->x = 10;
    combo->y = 10;
    combo->cx = 80;
    combo->cy = 80;
    combo->id = 1134;
    for (WORD w : {0xFFFF, 0x0085, 0, 0}) t.push_back(w);   // combo box class, no text, no data
    return t;
}

// Runs the row on a thread of its own; false when it did not end.
bool RunsToTheEnd(const std::function<void()>& row) {
    struct Thread {
        static DWORD WINAPI Run(void* body) {
            (*static_cast<const std::function<void()>*>(body))();
            return 0;
        }
    };
    HANDLE thread = CreateThread(nullptr, 0, Thread::Run, const_cast<std::function<void()>*>(&row), 0, nullptr);
    if (!thread) return false;
    const bool ended = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0;
    // A deadlocked thread is left behind: the process ends with the test.
    CloseHandle(thread);
    return ended;
}

class MagnifierLock : public testing::Test {
protected:
    void SetUp() override {
        ZeroMemory(g_ShortcutSlots, sizeof(g_ShortcutSlots));
        g_UiFlags |= UI_MAGNIFIER;
        g_MagnifierState = 13;   // the click zoom is on
    }
    void TearDown() override {
        g_UiFlags &= ~UI_MAGNIFIER;
        g_MagnifierState = -1;
        RegDeleteTreeW(HKEY_CURRENT_USER, kMagnifierKey);
    }
};

TEST_F(MagnifierLock, TheUiThreadNeverDeadlocksOnTheLock) {
    struct Row {
        const char* what;
        std::function<void()> body;
    } rows[] = {
        {"the pointer engine holds the lock and sends to the UI thread while the Magnifier closes",
         [] {
             HWND magnifier = CreateMagnifierWindow();
             HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
             struct Holder {
                 HWND target;
                 HANDLE held;
                 static DWORD WINAPI Run(void* data) {
                     auto* h = static_cast<Holder*>(data);
                     AcquireSRWLockExclusive(&g_InputInjectionMutex);
                     SetEvent(h->held);
                     SendMessageW(h->target, WM_NULL, 0, 0);
                     ReleaseSRWLockExclusive(&g_InputInjectionMutex);
                     return 0;
                 }
             } holder = {magnifier, held};
             HANDLE engine = CreateThread(nullptr, 0, Holder::Run, &holder, 0, nullptr);
             WaitForSingleObject(held, INFINITE);
             CloseMagnifier(false, false, 0);
             WaitForSingleObject(engine, INFINITE);
             CloseHandle(engine);
             CloseHandle(held);
             DestroyWindow(magnifier);
         }},
        {"a new zoom step restarts an older Windows' Magnifier while the click zoom stays on",
         [] {
             HWND magnifier = CreateMagnifierWindow();
             std::vector<WORD> page = ZoomPageTemplate();
             HWND subaction = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                                         reinterpret_cast<DLGTEMPLATE*>(page.data()), nullptr,
                                                         SubactionPageProc, 0);
             HWND list = GetDlgItem(subaction, 1134);
             const LRESULT current = SendMessageW(list, CB_GETCURSEL, 0, 0);
             SendMessageW(list, CB_SETCURSEL, current == 0 ? 1 : 0, 0);
             SendMessageW(subaction, WM_COMMAND, MAKEWPARAM(1134, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
             DestroyWindow(subaction);
             DestroyWindow(magnifier);
         }},
    };
    // The restart of the Magnifier for a new step belongs to Windows before
    // 8.1, which this test program (without a manifest) is told it runs on.
    ASSERT_FALSE(IsWindows81OrLater());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_MagnifierState = 13;
        EXPECT_TRUE(RunsToTheEnd(row.body)) << "the UI thread waits for ever";
    }
}

}  // namespace
