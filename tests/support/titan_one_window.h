// The Titan One module's window, made by a test in its own process: the
// program then offers Titan One output, and the window answers the module's
// questions (a device is there, an Xbox 360 console).
#pragma once
#include <windows.h>
#include <atomic>
#include <thread>

class FakeTitanOne {
public:
    ~FakeTitanOne() { Stop(); }
    void Start() {
        thread_ = std::thread([this] {
            WNDCLASSW type = {};
            type.lpfnWndProc = Proc;
            type.hInstance = GetModuleHandleW(nullptr);
            type.lpszClassName = L"Tavimo T1";
            RegisterClassW(&type);
            threadId_ = GetCurrentThreadId();
            window_ = CreateWindowW(L"Tavimo T1", L"Tavimo module for Titan One", WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, type.hInstance, nullptr);
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            DestroyWindow(window_);
            UnregisterClassW(L"Tavimo T1", type.hInstance);
        });
        for (int i = 0; i < 500 && !window_; ++i) Sleep(10);
    }
    void Stop() {
        if (!thread_.joinable()) return;
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
        window_ = nullptr;
    }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == 0x8100) return 1;   // the device is there
        if (message == 0x8101) return 2;   // Xbox 360
        return DefWindowProcW(window, message, wParam, lParam);
    }
    std::thread thread_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<DWORD> threadId_{0};
};
