// The marks of the logon screen per Windows version, for the tests.
#pragma once
#include "pointer/uia.h"
#include <windows.h>

struct LogonScreenMarks {
    const wchar_t* window;   // title of the top-level logon window
    PROPERTYID property;     // what names the user tiles' part
    const wchar_t* value;
};
LogonScreenMarks LogonScreenMarksFor(DWORD windowsVersion);
