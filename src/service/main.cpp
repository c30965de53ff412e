// tqsvc: the eye-gaze device service.
#include "service/service.h"

int wmain() {
    RunServiceDispatcher();
    return 0;
}
