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
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

HWND StartTarget(Process& target, const std::wstring& logPath, DWORD timeoutMs) {
    if (!target.Start(BinPath(L"tqtarget.exe"), L"\"" + logPath + L"\"")) return nullptr;
    return WaitTopWindow(L"TqTarget", target.Id(), true, timeoutMs);
}

}  // namespace e2e
