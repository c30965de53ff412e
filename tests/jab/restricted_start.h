// Starting a program the way an unelevated user would: with the Administrators
// group of this process's token made deny-only (tests and benchmarks only).
#pragma once
#include <windows.h>
#include <string>

// Starts exePath with the arguments under a restricted token; the caller owns
// the returned handles. False when the token or the process cannot be made.
bool StartRestricted(const std::wstring& exePath, const std::wstring& arguments, PROCESS_INFORMATION* out);
