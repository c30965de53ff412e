// Minimal forms of the actions subsystem's services that start-up needs, until
// their full forms are built.
#include "actions/actions.h"
#include "frame/settings.h"
#include "mainwindow/mainwindow.h"

bool IsPauseButton(const MainButtonSlot* slot) {
    if (!slot || !slot->button || !slot->shortcut) return false;
    int type = slot->shortcut->type;
    return (slot->shortcut->flags & SHORTCUT_COMMAND) && (type == 308 || type == 464 || type == 562);
}

int FindPauseButton() {
    for (int i = SLOT_FIRST_SHORTCUT; i < kMainButtonSlotCount; ++i) {
        if (i > 30 && i < SLOT_FIRST_SEPARATE) continue;
        if (IsPauseButton(&g_MainButtonSlots[i])) return i;
    }
    return -1;
}
