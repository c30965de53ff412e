// Code built into both the main program and the service: the administrator
// test and the access entry that lets every local user use a shared object.
#pragma once
#include <windows.h>

// The process is an enabled member of BUILTIN\Administrators (elevated under
// User Account Control).
bool IsUserAdministrator();

// Adds an entry granting BUILTIN\Users read, write and execute to a file, or to
// a kernel object when the name begins with "Global\". Returns a Win32 code.
DWORD GrantUsersAccess(const wchar_t* objectName);
