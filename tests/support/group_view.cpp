/*
 * Works out, from the messages a list view gets, the order in which its groups and rows would
 * show. A thread hook catches each list view at its creation and puts WatchList in front of its
 * window procedure; WatchList then mirrors insertions, deletions and group changes in a record
 * kept per window. The Recorder's queries read those records and never ask the list itself. Hook
 * and records are globals, so only one Recorder may live at a time, and it has to end on the
 * thread that made it.
 */
#include "support/group_view.h"
#include <commctrl.h>
#include <algorithm>
#include <cwchar>
#include <map>

namespace groupview {
namespace {

struct Row {
    unsigned joined;   // when the row joined its group
    int group;         // 0: none
};

// rows runs parallel to the list's items: rows[i] describes item i, so insertions and deletions
// must be mirrored at the same index.
struct ListRecord {
    std::vector<int> groups;
    std::vector<Row> rows;
    // The next joining stamp. It only counts up, even when the list is emptied, so a later joiner
    // sorts behind the earlier ones.
    unsigned next = 0;
    int insertions = 0;
};

constexpr UINT_PTR kSubclassId = 0x6709;
HHOOK g_Hook = nullptr;
std::map<HWND, ListRecord> g_Lists;

int GroupOfItem(const LVITEMW* item) { return item && (item->mask & LVIF_GROUPID) ? item->iGroupId : 0; }

LRESULT CALLBACK WatchList(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    auto found = g_Lists.find(list);
    if (found == g_Lists.end()) return DefSubclassProc(list, message, wParam, lParam);
    ListRecord& record = found->second;
    switch (message) {
    case LVM_INSERTITEMW: {
        LRESULT index = DefSubclassProc(list, message, wParam, lParam);
        // The list's answer is the row's true place, which can differ from the index asked for; -1
        // means nothing was inserted.
        if (index >= 0 && static_cast<size_t>(index) <= record.rows.size()) {
            record.rows.insert(record.rows.begin() + index, Row{record.next++, GroupOfItem(reinterpret_cast<const LVITEMW*>(lParam))});
            ++record.insertions;
        }
        return index;
    }
    case LVM_DELETEITEM: {
        LRESULT done = DefSubclassProc(list, message, wParam, lParam);
        if (done && wParam < record.rows.size()) record.rows.erase(record.rows.begin() + static_cast<ptrdiff_t>(wParam));
        return done;
    }
    case LVM_DELETEALLITEMS: {
        LRESULT done = DefSubclassProc(list, message, wParam, lParam);
        if (done) record.rows.clear();
        return done;
    }
    case LVM_SETITEMW: {
        LRESULT done = DefSubclassProc(list, message, wParam, lParam);
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        // A row given another group leaves its place: it joins the new group last.
        if (done && item && item->iSubItem == 0 && (item->mask & LVIF_GROUPID) && item->iItem >= 0 &&
            static_cast<size_t>(item->iItem) < record.rows.size() && record.rows[item->iItem].group != item->iGroupId)
            record.rows[item->iItem] = Row{record.next++, item->iGroupId};
        return done;
    }
    case LVM_INSERTGROUP: {
        // Wine refuses every group; Windows takes a group whose id is new.
        const auto* group = reinterpret_cast<const LVGROUP*>(lParam);
        if (group && (group->mask & LVGF_GROUPID) &&
            std::find(record.groups.begin(), record.groups.end(), group->iGroupId) == record.groups.end()) {
            // A negative or too large position means the end. With groups 10 and 20, id 30 at
            // position 1 gives 10, 30, 20, and at -1 or 5 gives 10, 20, 30.
            size_t at = static_cast<int>(wParam) < 0 || wParam > record.groups.size() ? record.groups.size() : wParam;
            record.groups.insert(record.groups.begin() + static_cast<ptrdiff_t>(at), group->iGroupId);
        }
        break;
    }
    case LVM_REMOVEGROUP: {
        // Rows keep the removed group's id in the record: they stop showing, and show again if
        // that id is inserted once more.
        auto at = std::find(record.groups.begin(), record.groups.end(), static_cast<int>(wParam));
        if (at != record.groups.end()) record.groups.erase(at);
        break;
    }
    case LVM_REMOVEALLGROUPS:
        record.groups.clear();
        break;
    case WM_NCDESTROY:
        // Erasing ends the life of `record`, so nothing below may use it.
        g_Lists.erase(found);
        RemoveWindowSubclass(list, WatchList, kSubclassId);
        break;
    default:
        break;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

bool IsListView(HWND window) {
    wchar_t name[96] = L"";
    int length = GetClassNameW(window, name, 96);
    // A class of a versioned library may carry its version in front.
    const wchar_t kListView[] = L"SysListView32";
    // Only the last 13 characters are compared: in "6.0!SysListView32", 17 long, the comparison
    // starts at offset 4. A failed GetClassNameW gives length 0 and so false.
    const int tail = static_cast<int>(wcslen(kListView));
    return length >= tail && _wcsicmp(name + length - tail, kListView) == 0;
}

LRESULT CALLBACK WatchCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        HWND window = reinterpret_cast<HWND>(wParam);
        // The window exists here but has had no message yet, so the record starts in step with an
        // empty list.
        if (IsListView(window) && SetWindowSubclass(window, WatchList, kSubclassId, 0)) g_Lists[window] = ListRecord{};
    }
    return CallNextHookEx(g_Hook, code, wParam, lParam);
}

const ListRecord* RecordOf(HWND list) {
    auto found = g_Lists.find(list);
    return found == g_Lists.end() ? nullptr : &found->second;
}

}  // namespace

Recorder::Recorder() { g_Hook = SetWindowsHookExW(WH_CBT, WatchCreation, nullptr, GetCurrentThreadId()); }

Recorder::~Recorder() {
    if (g_Hook) UnhookWindowsHookEx(g_Hook);
    g_Hook = nullptr;
    for (auto& list : g_Lists) RemoveWindowSubclass(list.first, WatchList, kSubclassId);
    g_Lists.clear();
}

bool Recorder::Watches(HWND list) const { return RecordOf(list) != nullptr; }

std::vector<int> Recorder::Groups(HWND list) const {
    const ListRecord* record = RecordOf(list);
    return record ? record->groups : std::vector<int>{};
}

std::vector<int> Recorder::Shown(HWND list) const {
    std::vector<int> shown;
    const ListRecord* record = RecordOf(list);
    if (!record) return shown;
    for (int group : record->groups) {
        std::vector<std::pair<unsigned, int>> rows;
        for (size_t i = 0; i < record->rows.size(); ++i)
            if (record->rows[i].group == group) rows.emplace_back(record->rows[i].joined, static_cast<int>(i));
        // Pairs of joining stamp and item index sort by stamp. If items 0, 1, 2 joined groups 2,
        // 1, 2 in that order and the groups stand as 1, 2, the result is 1, 0, 2.
        std::sort(rows.begin(), rows.end());
        for (const auto& row : rows) shown.push_back(row.second);
    }
    return shown;
}

int Recorder::Insertions(HWND list) const {
    const ListRecord* record = RecordOf(list);
    return record ? record->insertions : 0;
}

std::string OrderFault(const Recorder& recorder, HWND list) {
    if (!recorder.Watches(list)) return "the list is not watched";
    std::vector<int> shown = recorder.Shown(list);
    if (std::is_sorted(shown.begin(), shown.end())) return "";
    std::string text = "rows shown in the order";
    for (int index : shown) {
        text += ' ';
        text += std::to_string(index);
    }
    return text;
}

}  // namespace groupview
