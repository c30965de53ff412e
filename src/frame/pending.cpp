// Minimal forms of the frame's services that start-up needs, until their full
// forms are built: each does the least that lets the program start, show its
// window and end cleanly.
#include "actions/actions.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include <shlobj.h>
#include <cwchar>

bool g_DarkMode = false;
bool g_HighContrast = false;

volatile uint8_t g_QuitTobiiAppPending = 0;
