/*
 * Reads the target's log back into messages and, beside it, records where input would have gone,
 * so that a failure can show both on one clock. A sampling thread fills samples_ from Start until
 * Stop sets the event and joins it. No lock guards samples_: Describe stops the thread before it
 * reads them. Both descriptions print times relative to the caller's fromMs, which has to come
 * from TargetLogClockMs or the log.
 */
#include "support/target_log.h"
#include <cstdio>

namespace e2e {

std::vector<TargetMessage> ReadTargetLog(const std::wstring& path) {
    std::vector<TargetMessage> messages;
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return messages;
    char line[512];
    while (fgets(line, sizeof(line), file)) {
        TargetMessage m = {};
        char where[32], name[32];
        const char* start = line;
        if (static_cast<unsigned char>(start[0]) == 0xEF) start += 3;   // byte-order mark
        // A line counts only when all ten fields convert, so a half-written one is skipped. The
        // width 31 leaves room for the terminator in the 32-character buffers.
        if (sscanf(start, "%lf %31s %31s wParam=0x%llx lParam=0x%llx x=%d y=%d scan=0x%x ext=%d sent=%lu", &m.ms, where,
                   name, &m.wParam, reinterpret_cast<unsigned long long*>(&m.lParam), &m.x, &m.y, &m.scan,
                   &m.extended, &m.sent) == 10) {
            m.where = where;
            m.name = name;
            messages.push_back(m);
        }
    }
    fclose(file);
    return messages;
}

std::string DescribeTargetLog(const std::vector<TargetMessage>& messages, double fromMs) {
    std::string text;
    char line[160];
    for (const TargetMessage& m : messages) {
        snprintf(line, sizeof(line), "\n  %+.0f ms %s %s wParam=0x%llx", m.ms - fromMs, m.where.c_str(), m.name.c_str(),
                 m.wParam);
        text += line;
    }
    return text;
}

double TargetLogClockMs() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Converted to double before multiplying, which keeps fractions of a millisecond: 25000 ticks
    // at 10000000 a second give 2.5.
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

InputTimeline::~InputTimeline() { Stop(); }

bool InputTimeline::Start() {
    if (thread_) return true;
    samples_.clear();
    samples_.reserve(kMaxSamples);
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stop_) return false;
    thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    return thread_ != nullptr;
}

// The thread waits on stop_, so it is joined before that handle is closed. Cleared handles make a
// second call do nothing.
void InputTimeline::Stop() {
    if (thread_) {
        SetEvent(stop_);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (stop_) {
        CloseHandle(stop_);
        stop_ = nullptr;
    }
}

DWORD WINAPI InputTimeline::Run(void* self) {
    auto* timeline = static_cast<InputTimeline*>(self);
    Sample last = {};
    // A position no pointer has, so the first sample always differs and is recorded.
    last.pointer = {-99999, -99999};
    do {
        Sample now = {};
        now.front = GetForegroundWindow();
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        DWORD thread = now.front ? GetWindowThreadProcessId(now.front, &now.frontPid) : 0;
        if (thread && GetGUIThreadInfo(thread, &info)) now.focus = info.hwndFocus;
        GetCursorPos(&now.pointer);
        now.button = (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0;
        if (now.front == last.front && now.focus == last.focus && now.pointer.x == last.pointer.x &&
            now.pointer.y == last.pointer.y && now.button == last.button)
            continue;
        now.ms = TargetLogClockMs();
        if (now.front) GetClassNameW(now.front, now.frontClass, 40);
        last = now;
        // Once kMaxSamples are held, later changes are dropped and the earliest kept.
        if (static_cast<int>(timeline->samples_.size()) < kMaxSamples) timeline->samples_.push_back(now);
    } while (WaitForSingleObject(timeline->stop_, 1) == WAIT_TIMEOUT);
    return 0;
}

std::string InputTimeline::Describe(double fromMs) {
    Stop();
    std::string text;
    char line[200];
    for (const Sample& s : samples_) {
        std::wstring name = s.frontClass;
        snprintf(line, sizeof(line), "\n  %+.0f ms front %p \"%s\" of %lu, focus %p, pointer %ld,%ld%s", s.ms - fromMs,
                 static_cast<void*>(s.front), std::string(name.begin(), name.end()).c_str(), s.frontPid,
                 static_cast<void*>(s.focus), s.pointer.x, s.pointer.y, s.button ? " left button down" : "");
        text += line;
    }
    return text;
}

HWND StartTarget(Process& target, const std::wstring& logPath, DWORD timeoutMs) {
    if (!target.Start(BinPath(L"tqtarget.exe"), L"\"" + logPath + L"\"")) return nullptr;
    return WaitTopWindow(L"TqTarget", target.Id(), true, timeoutMs);
}

}  // namespace e2e
