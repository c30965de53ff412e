// A stand-in for the Java Access Bridge module: it appends its command line's
// argument part to the file named by TQ_JAB_STANDIN_LOG and writes one block
// into "Tavimo JAB Map" as the module would: a name that fills the whole
// buffer without a terminating zero, a button, a rectangle and the enabled
// byte.
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#pragma pack(push, 1)
struct Block {
    wchar_t name[1024];
    int32_t controlType;
    int32_t left, top, right, bottom;
    uint8_t enabled;
    uint8_t padding[3];
};
#pragma pack(pop)

int wmain() {
    // The argument part of the command line exactly as it was given.
    const wchar_t* line = GetCommandLineW();
    bool quoted = *line == L'"';
    ++line;
    while (*line && (quoted ? *line != L'"' : *line != L' ')) ++line;
    if (*line == L'"') ++line;
    while (*line == L' ') ++line;
    wchar_t logPath[MAX_PATH] = L"";
    if (GetEnvironmentVariableW(L"TQ_JAB_STANDIN_LOG", logPath, MAX_PATH)) {
        FILE* log = _wfopen(logPath, L"a, ccs=UTF-8");
        if (log) {
            fwprintf(log, L"%ls\n", line);
            fclose(log);
        }
    }
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"Tavimo JAB Map");
    if (!mapping) return 2;
    auto* block = static_cast<Block*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(Block)));
    if (!block) return 3;
    for (wchar_t& c : block->name) c = L'J';
    block->controlType = 50000;
    block->left = 10;
    block->top = 20;
    block->right = 110;
    block->bottom = 70;
    block->enabled = 1;
    UnmapViewOfFile(block);
    CloseHandle(mapping);
    return 0;
}
