// The settings sheet and its pages.
#pragma once
#include <windows.h>

void FreeKeyToPadMappings();
