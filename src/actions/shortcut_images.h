// The shortcut icons of the settings lists, one image per slot of the
// shortcut table (index = slot): made once on the UI thread (Windows 10 and
// later), refreshed in place when icons change, destroyed with the main window.
#pragma once
#include <windows.h>
#include <commctrl.h>

extern HIMAGELIST g_ShortcutImageList;
void BuildShortcutImageList(bool refresh);
void DestroyShortcutImageList();
