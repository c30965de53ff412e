// Shared by the stand-in controller libraries: every call is appended as one
// line to the file named by TQ_STANDIN_LOG; answers come from environment
// variables the test sets in its own process.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

inline void StandInLog(const char* format, ...) {
    char path[MAX_PATH];
    DWORD got = GetEnvironmentVariableA("TQ_STANDIN_LOG", path, MAX_PATH);
    if (got == 0 || got >= MAX_PATH) return;
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof(line) - 1, format, args);
    va_end(args);
    if (length < 0) return;
    if (length > static_cast<int>(sizeof(line)) - 2) length = sizeof(line) - 2;
    line[length++] = '\n';
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// An integer answer from the environment, or the fallback.
inline long StandInValue(const char* name, long fallback) {
    char text[64];
    DWORD got = GetEnvironmentVariableA(name, text, sizeof(text));
    if (got == 0 || got >= sizeof(text)) return fallback;
    return strtol(text, nullptr, 0);
}
