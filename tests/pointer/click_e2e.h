// What the end-to-end click tests share: the target application's log of the
// input it received, and moving the physical pointer as a hand would.
#pragma once
#include "support/e2e.h"
#include "support/target_log.h"
#include <windows.h>
#include <cstdio>
#include <string>
#include <vector>

namespace clicke2e {

// One logged message: milliseconds of its receipt, the child ("button",
// "start", ...), the message name and the message's own time (when the input
// was made, GetMessageTime), which a busy machine does not delay.
struct Received {
    double ms;
    std::wstring where;
    std::wstring message;
    unsigned long sent;
};

inline std::vector<Received> ReadTargetLog(const std::wstring& path) {
    std::vector<Received> out;
    for (const e2e::TargetMessage& m : e2e::ReadTargetLog(path))
        out.push_back({m.ms, std::wstring(m.where.begin(), m.where.end()), std::wstring(m.name.begin(), m.name.end()),
                       m.sent});
    return out;
}

// The button messages (down, up, double-click) that reached one child.
inline std::vector<Received> ButtonMessages(const std::wstring& path, const wchar_t* where) {
    std::vector<Received> out;
    for (const Received& r : ReadTargetLog(path)) {
        if (r.where != where) continue;
        if (r.message == L"WM_LBUTTONDOWN" || r.message == L"WM_LBUTTONUP" || r.message == L"WM_LBUTTONDBLCLK")
            out.push_back(r);
    }
    return out;
}

inline std::wstring Sequence(const std::vector<Received>& messages) {
    std::wstring text;
    for (const Received& r : messages) text += r.message.substr(3) + L" ";
    return text;
}

// Moves the physical pointer with xdotool on the X display (Wine gives no
// process handle to wait on: the move has landed when the pointer is there).
// Wine's own record of the pointer learns of an X move only when one of its
// windows takes the motion event, which a move over no window of its own may
// never bring; GetCursorPos reads the X pointer meanwhile. A program that then
// sets the pointer where that stale record already stands changes nothing in
// Wine's eyes and the X pointer is never warped: it stays here, and the
// program's next reading finds it here again. So the record is set to the
// place the X pointer reached, which moves nothing.
inline bool MovePointer(POINT point) {
    wchar_t command[128];
    swprintf(command, 128, L"Z:\\usr\\bin\\xdotool mousemove %ld %ld", point.x, point.y);
    if (!e2e::StartUnixProgram(command)) SetCursorPos(point.x, point.y);
    const bool landed = e2e::WaitUntil(
        [&] {
            POINT now = {};
            return GetCursorPos(&now) && now.x == point.x && now.y == point.y;
        },
        3000, 1);
    return landed && SetCursorPos(point.x, point.y);
}

inline POINT Inside(HWND window, int dx, int dy) {
    RECT r;
    GetWindowRect(window, &r);
    return POINT{r.left + dx, r.top + dy};
}

}  // namespace clicke2e
