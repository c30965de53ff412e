// The log of tqtarget (tests/tools/target.cpp): one line for every mouse,
// wheel and key message its windows receive, read back by the tests.
#pragma once
#include "support/e2e.h"
#include <string>
#include <vector>

namespace e2e {

struct TargetMessage {
    double ms;              // when it was received (high-resolution clock)
    std::string where;      // "main", "button", "edit", "list" or "start"
    std::string name;       // "WM_KEYDOWN", ...
    unsigned long long wParam;
    long long lParam;
    int x, y;               // the low and high words of lParam
    unsigned scan;          // key messages: the scan code
    int extended;           // and the extended flag
    unsigned long sent;     // the message time: when the input was injected
};

// Every complete line of the log, in order; none when it does not exist.
std::vector<TargetMessage> ReadTargetLog(const std::wstring& path);

// The messages of a log in one line each: where, name, wParam and when,
// in ms from fromMs (a time of this machine's high-resolution clock, as the
// log's), for a failure's message.
std::string DescribeTargetLog(const std::vector<TargetMessage>& messages, double fromMs);

// Now on the high-resolution clock the log's times are read from, in ms.
double TargetLogClockMs();

// Where input would go, sampled about every millisecond from Start() to
// Stop(): each change of the window in front, the focus of the thread in front,
// the pointer's position and the left button, on the log's clock, for a
// failure's message (which window had the keys when they were sent, where a
// click landed).
class InputTimeline {
public:
    InputTimeline() = default;
    ~InputTimeline();
    InputTimeline(const InputTimeline&) = delete;
    InputTimeline& operator=(const InputTimeline&) = delete;
    bool Start();
    void Stop();
    // Stops the sampling; one line per change, in ms from fromMs.
    std::string Describe(double fromMs);

private:
    struct Sample {
        double ms;
        HWND front;
        HWND focus;
        POINT pointer;
        bool button;
        wchar_t frontClass[40];
        DWORD frontPid;
    };
    static DWORD WINAPI Run(void* self);
    static const int kMaxSamples = 4000;
    std::vector<Sample> samples_;
    HANDLE stop_ = nullptr;
    HANDLE thread_ = nullptr;
};

// Starts tqtarget logging to logPath and waits for its visible window; null
// when it did not start or show in time.
HWND StartTarget(Process& target, const std::wstring& logPath, DWORD timeoutMs);

}  // namespace e2e
