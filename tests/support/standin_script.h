// Shared by the stand-in tracker libraries that a test scripts through a
// named mapping: the script's view, and one appended log line per call.
#pragma once
#include <windows.h>
#include <cstdarg>
#include <cstdio>

// The test's side: makes the named script and maps it (null on failure).
template <typename Control>
Control* MapControl(const wchar_t* name, HANDLE* mapping) {
    *mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(Control), name);
    if (!*mapping) return nullptr;
    return static_cast<Control*>(MapViewOfFile(*mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Control)));
}

// The stand-in's side: the test's script, mapped on first use; the built-in defaults while the
// test has made none.
template <class Control>
Control* OpenStandInScript(const wchar_t* mappingName, Control** cached, Control* defaults) {
    if (!*cached) {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, mappingName);
        if (mapping)
            *cached = static_cast<Control*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(Control)));
        if (!*cached) return defaults;
    }
    return *cached;
}

// Appends one CRLF-ended line to the log file (none when the path is empty);
// the lock keeps lines of concurrent calls whole.
inline void AppendStandInLine(const wchar_t* logPath, CRITICAL_SECTION* lock, const char* format, va_list args) {
    if (!logPath[0]) return;
    char line[512];
    int length = vsnprintf(line, sizeof(line) - 2, format, args);
    if (length < 0) return;
    if (length > static_cast<int>(sizeof(line)) - 3) length = sizeof(line) - 3;
    line[length++] = '\r';
    line[length++] = '\n';
    EnterCriticalSection(lock);
    HANDLE file = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
        CloseHandle(file);
    }
    LeaveCriticalSection(lock);
}
