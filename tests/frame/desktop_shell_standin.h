// A stand-in for the desktop shell's window list, registered in this process
// only (where it comes before the system's class): it answers the road from
// the desktop window to the shell's ShellExecute as the Windows desktop does,
// records what it was asked and starts the program itself; or it is a shell
// that is not there, or one without a desktop window.
#pragma once
#include <windows.h>
#include <string>

struct DesktopShellCalls {
    int findWindowClass = -1;     // FindWindowSW's window class (SWC_DESKTOP)
    int findWindowOptions = -1;   // and its options (SWFO_NEEDDISPATCH)
    int executes = 0;
    std::wstring file, arguments, folder, verb;
    int show = -1;
};

class DesktopShellStandIn {
public:
    enum Kind {
        ABSENT,       // the class is not there (REGDB_E_CLASSNOTREG)
        NO_DESKTOP,   // the list has no desktop window (FindWindowSW gives S_FALSE)
        DESKTOP,      // the desktop's shell
    };
    explicit DesktopShellStandIn(Kind kind);
    ~DesktopShellStandIn();
    DesktopShellStandIn(const DesktopShellStandIn&) = delete;
    DesktopShellStandIn& operator=(const DesktopShellStandIn&) = delete;
    bool Registered() const { return cookie_ != 0; }
    const DesktopShellCalls& Calls() const;

private:
    DWORD cookie_ = 0;
};
