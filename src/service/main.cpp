// tqsvc: the eye-gaze device service.
#include "service/service.h"
#include "shared/dll_search.h"

int wmain() {
    RestrictDllSearch();
    RunServiceDispatcher();
    return 0;
}
