// Writing the stand-in bridge's element tree from a test (tests only).
#pragma once
#include <windows.h>
#include <cwchar>
#include "jab/access_bridge_standin.h"

// The stand-in's shared state, created by the test and opened by the bridge.
class StandinScript {
public:
    StandinScript(const StandinScript&) = delete;
    StandinScript& operator=(const StandinScript&) = delete;
    StandinScript() {
        map_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(JabStandinState),
                                  JAB_STANDIN_STATE);
        if (map_) state_ = static_cast<JabStandinState*>(MapViewOfFile(map_, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (state_) Clear();
    }
    ~StandinScript() {
        if (state_) UnmapViewOfFile(state_);
        if (map_) CloseHandle(map_);
    }
    bool Ready() const { return state_ != nullptr; }
    JabStandinState* operator->() { return state_; }

    // Forgets the tree (counters too); node 0, the window, covers 0,0-400,300.
    void Clear() {
        memset(state_, 0, sizeof(*state_));
        state_->atNode = -1;
        Add(-1, L"frame", L"", L"", L"enabled,showing", 0, 0, 400, 300);
    }
    // Adds a node; returns its index.
    int Add(int parent, const wchar_t* role, const wchar_t* name, const wchar_t* description, const wchar_t* states,
            int x, int y, int width, int height) {
        int i = state_->nodeCount++;
        JabStandinNode& n = state_->nodes[i];
        memset(&n, 0, sizeof(n));
        wcsncpy(n.role, role, 255);
        wcsncpy(n.name, name, 1023);
        wcsncpy(n.description, description, 1023);
        wcsncpy(n.states, states, 255);
        n.x = x;
        n.y = y;
        n.width = width;
        n.height = height;
        n.parent = parent;
        return i;
    }

private:
    HANDLE map_ = nullptr;
    JabStandinState* state_ = nullptr;
};
