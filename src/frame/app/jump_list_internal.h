// The jump list's content as pure rules, and the list calls on a given
// destination list (tests hand in a fake one).
#pragma once
#include <windows.h>
#include <shobjidl.h>

// The number of profile links: the Explorer setting (12 on Windows 10 and
// later, else 10, when absent), at most 60.
int JumpListLimit(bool valuePresent, DWORD value, bool windows10);

struct JumpListProfile {
    int profile;
    FILETIME written;
};
// Chooses the profiles of the "Profile" category: the current one first,
// then the others newest first (the default profile like any other), at
// most limit. files lists the tq_N.ini profiles; the default profile's time
// is given apart. Returns the number chosen (0 when fewer than two profiles).
int ChooseJumpListProfiles(const JumpListProfile* files, int fileCount, FILETIME defaultWritten, int current,
                           int limit, JumpListProfile* out);

// The rebuild on a destination list; keepRemoved leaves a list the user
// pruned as it is. Returns what was done: 0 aborted, 1 committed.
int RebuildJumpList(ICustomDestinationList* list, bool keepRemoved);
