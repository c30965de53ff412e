// Questions about Windows services that the program can answer without the
// Service Control Manager.
#pragma once
#include <windows.h>

// False only when the system has no record of the named service at all, so
// that asking the Service Control Manager about it would be a wasted round
// trip; true whenever it may exist (or the record cannot be checked).
bool ServiceMayBeInstalled(const wchar_t* name);
