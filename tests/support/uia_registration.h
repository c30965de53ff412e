// Registers the UI Automation stand-in in the test prefix for the life of the
// object, and removes the registration again.
#pragma once
#include <windows.h>

class UiaStandInRegistration {
public:
    UiaStandInRegistration();
    ~UiaStandInRegistration();
    UiaStandInRegistration(const UiaStandInRegistration&) = delete;
    UiaStandInRegistration& operator=(const UiaStandInRegistration&) = delete;
    // 0 when the stand-in is registered, else a Win32 error code.
    DWORD Result() const { return result_; }

private:
    DWORD result_;
};

// Removes a registration that an earlier, failed run left behind.
void UnregisterUiaStandIn();

// Without UI Automation (the stand-in not registered) the program says so in
// an error box, shown on a thread of its own whenever its pointer engine first
// looks for UI Automation: a box that takes the front from the window a test
// types into, at a moment a loaded machine decides. Waits for that box (until
// the program ends, or up to timeoutMs) and closes it. True when it was
// closed, or when the stand-in is registered (no box comes). A test that
// wants the box unregisters the stand-in before it starts the program: a
// registration an earlier test left behind would keep the box away.
bool CloseAutomationBox(DWORD programPid, DWORD timeoutMs = 120000);
