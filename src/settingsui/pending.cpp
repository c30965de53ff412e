// Minimal forms of the settings UI's services that start-up needs.
#include "settingsui/settingsui.h"

bool ShowSettingsPage(int, bool) { return false; }
