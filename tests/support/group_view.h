// What Windows' list view shows in its group view, which Wine's list view
// lacks (it shows every row in item order, groups or not): the groups in the
// order they were inserted, and within each group its rows in the order they
// joined it, whatever their item indexes. A recorder watches the list views
// that its thread creates while it lives and keeps that order from the
// messages they get.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace groupview {

class Recorder {
public:
    // From now on every list view created on this thread is watched.
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // Whether the list view was created while the recorder lived.
    bool Watches(HWND list) const;
    // The ids of the inserted groups, in the order they show.
    std::vector<int> Groups(HWND list) const;
    // The item indexes in the order the rows show: group after group, each
    // group's rows in the order they joined it. Rows of no inserted group do
    // not show.
    std::vector<int> Shown(HWND list) const;
    // How many rows were inserted since the list was created.
    int Insertions(HWND list) const;
};

// Empty when the shown rows keep their item order (each shown row's index is
// above the one shown before it); else the indexes in the order they show.
std::string OrderFault(const Recorder& recorder, HWND list);

}  // namespace groupview
