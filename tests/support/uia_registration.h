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
