// tqprobe: looks at and pokes the programs in the Wine prefix from outside,
// for scripts and by hand.
//   tqprobe find CLASS [TIMEOUT_MS] [visible]   prints the window handle
//   tqprobe text HWND | rect HWND | style HWND | visible HWND | pid HWND
//   tqprobe children HWND                       lists child windows
//   tqprobe post HWND MSG WPARAM LPARAM | send HWND MSG WPARAM LPARAM
//   tqprobe command HWND ID                     posts WM_COMMAND
//   tqprobe mapping NAME BYTES                  hex dump of a named mapping
//   tqprobe mutex NAME                          exit 0 when it exists
//   tqprobe cursor                              prints the pointer position
//   tqprobe screenshot FILE.png [HWND]
//   tqprobe combo HWND                          lists the items: index, data, text (* selected)
//   tqprobe comboselect HWND INDEX              selects and posts CBN_SELCHANGE to the parent
//   tqprobe tabs HWND                           lists the tab titles (* current)
//   tqprobe tabselect HWND INDEX                selects the tab as a click does (with its notifications)
//   tqprobe list HWND                           lists a list view's items: index, param, state, text
//   tqprobe listselect HWND INDEX               selects and focuses the item (others unselected);
//                                               -1 leaves none selected (a click on the empty part)
//   tqprobe listcheck HWND INDEX 0|1            clears or sets the item's check box
//   tqprobe tooltip HWND                        the tooltip text of a control (from the tooltips of its process)
// Tab and list-view messages carry pointers that the system does not carry
// across processes: they use a buffer in the target process, of the same
// pointer size as the probe.
//   tqprobe hang-report [PROGRAM]               the processes alive with where their threads stand,
//                                               and the top-level windows (tools/hang_report.cpp)
//   tqprobe wheel                               exit code: wheel lines * 100 + wheel characters
#include "support/e2e.h"
#include "tools/hang_report.h"
#include <commctrl.h>
#include <cstdio>
#include <cwchar>
#include <cstdlib>
#include <vector>

namespace {

HWND ParseWindow(const wchar_t* text) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(wcstoull(text, nullptr, 0))); }
UINT_PTR ParseNumber(const wchar_t* text) { return static_cast<UINT_PTR>(wcstoll(text, nullptr, 0)); }

int Usage() {
    fwprintf(stderr, L"usage: tqprobe hold-desktop|hang-report|find|text|rect|style|visible|pid|children|post|send|command|mapping|mutex|cursor|screenshot|combo|comboselect|tabs|tabselect|list|listselect|listcheck|tooltip ...\n");
    return 2;
}

BOOL CALLBACK PrintChild(HWND window, LPARAM) {
    RECT r;
    GetWindowRect(window, &r);
    wprintf(L"0x%llx %ls id=%d visible=%d enabled=%d rect=%ld,%ld,%ld,%ld \"%ls\"\n",
            static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)), e2e::WindowClass(window).c_str(),
            GetDlgCtrlID(window), IsWindowVisible(window) ? 1 : 0, IsWindowEnabled(window) ? 1 : 0, r.left, r.top,
            r.right, r.bottom, e2e::WindowText(window).c_str());
    return TRUE;
}

// Memory in the process of a window, for messages whose pointers must be
// valid there.
class RemoteBuffer {
public:
    RemoteBuffer(HWND window, size_t bytes) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION,
                               FALSE, pid);
        if (!process_) return;
        BOOL mine = FALSE, theirs = FALSE;
        IsWow64Process(GetCurrentProcess(), &mine);
        IsWow64Process(process_, &theirs);
        if (mine != theirs) return;   // the structures' layouts would differ
        memory_ = static_cast<char*>(VirtualAllocEx(process_, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE));
    }
    ~RemoteBuffer() {
        if (memory_) VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    bool Ok() const { return memory_ != nullptr; }
    char* At(size_t offset) const { return memory_ + offset; }
    bool Write(const void* data, size_t bytes, size_t offset = 0) {
        SIZE_T done = 0;
        return memory_ && WriteProcessMemory(process_, memory_ + offset, data, bytes, &done) && done == bytes;
    }
    bool Read(void* data, size_t bytes, size_t offset = 0) {
        SIZE_T done = 0;
        return memory_ && ReadProcessMemory(process_, memory_ + offset, data, bytes, &done) && done == bytes;
    }

private:
    HANDLE process_ = nullptr;
    char* memory_ = nullptr;
};

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result)) return -1;
    return static_cast<LRESULT>(result);
}

constexpr int kTextChars = 260;

int ListCombo(HWND combo) {
    LRESULT count = Send(combo, CB_GETCOUNT, 0, 0);
    if (count < 0) return 1;
    LRESULT selected = Send(combo, CB_GETCURSEL, 0, 0);
    bool strings = (GetWindowLongW(combo, GWL_STYLE) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) == 0 ||
                   (GetWindowLongW(combo, GWL_STYLE) & CBS_HASSTRINGS) != 0;
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[kTextChars] = {};
        LRESULT length = Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
        // The system carries CB_GETLBTEXT's text across processes.
        if (strings && length >= 0 && length < kTextChars) Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i),
                                                                 reinterpret_cast<LPARAM>(text));
        LRESULT data = Send(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
        wprintf(L"%c%lld %lld \"%ls\"\n", i == selected ? L'*' : L' ', static_cast<long long>(i),
                static_cast<long long>(data), text);
    }
    return 0;
}

int SelectComboItem(HWND combo, int index) {
    if (Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0) != index) return 1;
    return PostMessageW(GetParent(combo), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(combo))
               ? 0
               : 1;
}

int ListTabs(HWND tab) {
    RemoteBuffer buffer(tab, sizeof(TCITEMW) + kTextChars * sizeof(wchar_t));
    if (!buffer.Ok()) return 1;
    LRESULT count = Send(tab, TCM_GETITEMCOUNT, 0, 0), current = Send(tab, TCM_GETCURSEL, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        TCITEMW item = {};
        item.mask = TCIF_TEXT | TCIF_PARAM;
        item.pszText = reinterpret_cast<wchar_t*>(buffer.At(sizeof(TCITEMW)));
        item.cchTextMax = kTextChars;
        wchar_t text[kTextChars] = {};
        if (!buffer.Write(&item, sizeof(item)) || !buffer.Write(text, sizeof(text), sizeof(TCITEMW))) return 1;
        if (!Send(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.At(0)))) return 1;
        buffer.Read(&item, sizeof(item));
        buffer.Read(text, sizeof(text), sizeof(TCITEMW));
        text[kTextChars - 1] = 0;
        wprintf(L"%c%lld %lld \"%ls\"\n", i == current ? L'*' : L' ', static_cast<long long>(i),
                static_cast<long long>(item.lParam), text);
    }
    return 0;
}

// As a click does: the tab control itself asks its parent (TCN_SELCHANGING,
// which may refuse) and tells it after (TCN_SELCHANGE); those notifications
// cannot be sent from another process.
int SelectTab(HWND tab, int index) {
    if (index < 0 || index >= Send(tab, TCM_GETITEMCOUNT, 0, 0)) return 1;
    Send(tab, TCM_SETCURFOCUS, static_cast<WPARAM>(index), 0);
    return Send(tab, TCM_GETCURSEL, 0, 0) == index ? 0 : 1;
}

int ListViewItems(HWND list) {
    RemoteBuffer buffer(list, sizeof(LVITEMW) + kTextChars * sizeof(wchar_t));
    if (!buffer.Ok()) return 1;
    LRESULT count = Send(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LVITEMW item = {};
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
        item.iItem = static_cast<int>(i);
        item.stateMask = static_cast<UINT>(-1);
        item.pszText = reinterpret_cast<wchar_t*>(buffer.At(sizeof(LVITEMW)));
        item.cchTextMax = kTextChars;
        wchar_t text[kTextChars] = {};
        if (!buffer.Write(&item, sizeof(item)) || !buffer.Write(text, sizeof(text), sizeof(LVITEMW))) return 1;
        if (!Send(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(buffer.At(0)))) return 1;
        buffer.Read(&item, sizeof(item));
        buffer.Read(text, sizeof(text), sizeof(LVITEMW));
        text[kTextChars - 1] = 0;
        // Check boxes are state images 1 (clear) and 2 (checked).
        int check = static_cast<int>((item.state & LVIS_STATEIMAGEMASK) >> 12);
        wprintf(L"%c%lld %lld check=%d \"%ls\"\n", (item.state & LVIS_SELECTED) ? L'*' : L' ',
                static_cast<long long>(i), static_cast<long long>(item.lParam), check ? check - 1 : -1, text);
    }
    return 0;
}

int SetListItemState(HWND list, int index, UINT state, UINT mask) {
    RemoteBuffer buffer(list, sizeof(LVITEMW));
    if (!buffer.Ok() || index < 0 || index >= Send(list, LVM_GETITEMCOUNT, 0, 0)) return 1;
    LVITEMW item = {};
    item.state = state;
    item.stateMask = mask;
    if (!buffer.Write(&item, sizeof(item))) return 1;
    return Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.At(0))) == TRUE
               ? 0
               : 1;
}

int SelectListItem(HWND list, int index) {
    // Only this item stays selected, as after a click.
    RemoteBuffer buffer(list, sizeof(LVITEMW));
    LVITEMW none = {};
    none.stateMask = LVIS_SELECTED;
    if (!buffer.Ok() || !buffer.Write(&none, sizeof(none))) return 1;
    Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(buffer.At(0)));
    if (index == -1) return 0;
    if (SetListItemState(list, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED)) return 1;
    Send(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
    return 0;
}

struct TooltipSearch {
    DWORD pid;
    std::vector<HWND> tips;
};

BOOL CALLBACK CollectTooltip(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<TooltipSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && e2e::WindowClass(window) == TOOLTIPS_CLASSW) search->tips.push_back(window);
    return TRUE;
}

// The text of the tool that stands for the control, in any tooltip window of
// the control's process.
int PrintTooltip(HWND control) {
    TooltipSearch search = {};
    GetWindowThreadProcessId(control, &search.pid);
    EnumWindows(CollectTooltip, reinterpret_cast<LPARAM>(&search));
    const size_t textAt = sizeof(TOOLINFOW);
    for (HWND tip : search.tips) {
        RemoteBuffer buffer(tip, textAt + kTextChars * sizeof(wchar_t));
        if (!buffer.Ok()) return 1;
        LRESULT count = Send(tip, TTM_GETTOOLCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            TOOLINFOW tool = {};
            tool.cbSize = sizeof(tool);
            tool.lpszText = reinterpret_cast<wchar_t*>(buffer.At(textAt));
            if (!buffer.Write(&tool, sizeof(tool))) return 1;
            if (!Send(tip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.At(0)))) continue;
            buffer.Read(&tool, sizeof(tool));
            if (!(tool.uFlags & TTF_IDISHWND) || tool.uId != reinterpret_cast<UINT_PTR>(control)) continue;
            wchar_t text[kTextChars] = {};
            tool.lpszText = reinterpret_cast<wchar_t*>(buffer.At(textAt));
            if (!buffer.Write(&tool, sizeof(tool)) || !buffer.Write(text, sizeof(text), textAt)) return 1;
            Send(tip, TTM_GETTEXTW, kTextChars, reinterpret_cast<LPARAM>(buffer.At(0)));
            buffer.Read(text, sizeof(text), textAt);
            text[kTextChars - 1] = 0;
            wprintf(L"%ls\n", text);
            return 0;
        }
    }
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return Usage();
    const wchar_t* verb = argv[1];
    if (!wcscmp(verb, L"hold-desktop")) {
        // A test session's desktop stays up between tests, as a user's does
        // all day. Wine closes a desktop, and ends its desktop process with
        // the taskbar, about a second after the last thread of another process
        // that used it ends. The next program then starts the desktop process
        // again and may ask for the taskbar before that process has made it,
        // and a program that finds no taskbar takes the secure-desktop path.
        // This process uses the desktop, and waits until the session ends.
        if (!GetDesktopWindow()) return 1;
        for (;;) Sleep(INFINITE);
    }
    if (!wcscmp(verb, L"hang-report")) return PrintHangReport(argc >= 3 ? argv[2] : nullptr);
    if (!wcscmp(verb, L"find") && argc >= 3) {
        DWORD timeout = argc >= 4 ? static_cast<DWORD>(ParseNumber(argv[3])) : 0;
        bool visible = argc >= 5 && !wcscmp(argv[4], L"visible");
        HWND window = e2e::WaitTopWindow(argv[2], 0, visible, timeout);
        if (!window) return 1;
        wprintf(L"0x%llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
        return 0;
    }
    if (!wcscmp(verb, L"cursor")) {
        POINT p;
        if (!GetCursorPos(&p)) return 1;
        wprintf(L"%ld %ld\n", p.x, p.y);
        return 0;
    }
    if (!wcscmp(verb, L"wheel")) {
        // A fresh process reads what the system holds now, not a cached copy.
        UINT lines = 0, chars = 0;
        SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
        SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &chars, 0);
        return static_cast<int>((lines % 100) * 100 + chars % 100);
    }
    if (!wcscmp(verb, L"mutex") && argc >= 3) return e2e::MutexExists(argv[2]) ? 0 : 1;
    if (!wcscmp(verb, L"mapping") && argc >= 4) {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, argv[2]);
        if (!mapping) return 1;
        size_t bytes = ParseNumber(argv[3]);
        auto* view = static_cast<const unsigned char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, bytes));
        if (!view) return 1;
        for (size_t i = 0; i < bytes; ++i) wprintf(L"%02x%ls", view[i], (i % 16 == 15 || i + 1 == bytes) ? L"\n" : L" ");
        UnmapViewOfFile(view);
        CloseHandle(mapping);
        return 0;
    }
    if (!wcscmp(verb, L"screenshot") && argc >= 3) {
        HWND window = argc >= 4 ? ParseWindow(argv[3]) : nullptr;
        return e2e::SaveScreenshot(argv[2], window) ? 0 : 1;
    }
    if (argc < 3) return Usage();
    HWND window = ParseWindow(argv[2]);
    if (!IsWindow(window)) return 1;
    if (!wcscmp(verb, L"text")) {
        wprintf(L"%ls\n", e2e::WindowText(window).c_str());
    } else if (!wcscmp(verb, L"rect")) {
        RECT r;
        GetWindowRect(window, &r);
        wprintf(L"%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    } else if (!wcscmp(verb, L"style")) {
        wprintf(L"0x%08lx 0x%08lx\n", static_cast<unsigned long>(GetWindowLongW(window, GWL_STYLE)),
                static_cast<unsigned long>(GetWindowLongW(window, GWL_EXSTYLE)));
    } else if (!wcscmp(verb, L"visible")) {
        return IsWindowVisible(window) ? 0 : 1;
    } else if (!wcscmp(verb, L"pid")) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        wprintf(L"%lu\n", static_cast<unsigned long>(pid));
    } else if (!wcscmp(verb, L"children")) {
        EnumChildWindows(window, PrintChild, 0);
    } else if ((!wcscmp(verb, L"post") || !wcscmp(verb, L"send")) && argc >= 6) {
        UINT message = static_cast<UINT>(ParseNumber(argv[3]));
        WPARAM wParam = ParseNumber(argv[4]);
        LPARAM lParam = static_cast<LPARAM>(ParseNumber(argv[5]));
        if (verb[0] == L'p') return PostMessageW(window, message, wParam, lParam) ? 0 : 1;
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result)) return 1;
        wprintf(L"%lld\n", static_cast<long long>(result));
    } else if (!wcscmp(verb, L"combo")) {
        return ListCombo(window);
    } else if (!wcscmp(verb, L"comboselect") && argc >= 4) {
        return SelectComboItem(window, static_cast<int>(ParseNumber(argv[3])));
    } else if (!wcscmp(verb, L"tabs")) {
        return ListTabs(window);
    } else if (!wcscmp(verb, L"tabselect") && argc >= 4) {
        return SelectTab(window, static_cast<int>(ParseNumber(argv[3])));
    } else if (!wcscmp(verb, L"list")) {
        return ListViewItems(window);
    } else if (!wcscmp(verb, L"listselect") && argc >= 4) {
        return SelectListItem(window, static_cast<int>(ParseNumber(argv[3])));
    } else if (!wcscmp(verb, L"listcheck") && argc >= 5) {
        UINT image = INDEXTOSTATEIMAGEMASK(ParseNumber(argv[4]) ? 2 : 1);
        return SetListItemState(window, static_cast<int>(ParseNumber(argv[3])), image, LVIS_STATEIMAGEMASK);
    } else if (!wcscmp(verb, L"tooltip")) {
        return PrintTooltip(window);
    } else if (!wcscmp(verb, L"command") && argc >= 4) {
        return PostMessageW(window, WM_COMMAND, ParseNumber(argv[3]), 0) ? 0 : 1;
    } else {
        return Usage();
    }
    return 0;
}
