// Stand-in for ViGEmClient.dll: one client and Xbox 360 targets that attach
// when added (TQ_VIGEM_CONNECT sets vigem_connect's answer, TQ_VIGEM_UPDATE
// that of every report update while it is set; TQ_VIGEM_ADD that of the
// target add, which first waits TQ_VIGEM_ADD_WAIT milliseconds). Built also
// without its report update (TQ_VIGEM_WITHOUT_UPDATE), as an incomplete
// library would be.
#include <cstdint>
#include "actions/standin_log.h"

namespace {
const DWORD kNone = 0x20000000;
struct Target {
    bool attached;
};
struct Report {
    uint16_t buttons;
    uint8_t leftTrigger, rightTrigger;
    int16_t lx, ly, rx, ry;
};
int g_Client;
}  // namespace

extern "C" {
__declspec(dllexport) void* vigem_alloc() { StandInLog("ViGEm alloc"); return &g_Client; }
__declspec(dllexport) void vigem_free(void*) { StandInLog("ViGEm free"); }
__declspec(dllexport) DWORD vigem_connect(void*) {
    StandInLog("ViGEm connect");
    return static_cast<DWORD>(StandInValue("TQ_VIGEM_CONNECT", kNone));
}
__declspec(dllexport) void vigem_disconnect(void*) { StandInLog("ViGEm disconnect"); }
__declspec(dllexport) void* vigem_target_x360_alloc() { StandInLog("ViGEm x360_alloc"); return new Target{false}; }
__declspec(dllexport) void vigem_target_free(void* target) {
    StandInLog("ViGEm target_free");
    delete static_cast<Target*>(target);
}
__declspec(dllexport) DWORD vigem_target_add(void*, void* target) {
    StandInLog("ViGEm target_add");
    Sleep(static_cast<DWORD>(StandInValue("TQ_VIGEM_ADD_WAIT", 0)));
    const DWORD answer = static_cast<DWORD>(StandInValue("TQ_VIGEM_ADD", kNone));
    static_cast<Target*>(target)->attached = answer == kNone;
    return answer;
}
__declspec(dllexport) DWORD vigem_target_remove(void*, void* target) {
    StandInLog("ViGEm target_remove");
    static_cast<Target*>(target)->attached = false;
    return kNone;
}
#ifndef TQ_VIGEM_WITHOUT_UPDATE
__declspec(dllexport) DWORD vigem_target_x360_update(void*, void* target, Report r) {
    StandInLog("ViGEm update 0x%X %u %u %d %d %d %d", r.buttons, r.leftTrigger, r.rightTrigger, r.lx, r.ly, r.rx, r.ry);
    if (!static_cast<Target*>(target)->attached) return 0xE0000001;
    return static_cast<DWORD>(StandInValue("TQ_VIGEM_UPDATE", kNone));
}
#endif
__declspec(dllexport) BOOL vigem_target_is_attached(void* target) {
    return target && static_cast<Target*>(target)->attached;
}
__declspec(dllexport) DWORD vigem_target_x360_register_notification(void*, void*, void*, void*) {
    StandInLog("ViGEm register_notification");
    return kNone;
}
__declspec(dllexport) void vigem_target_x360_unregister_notification(void*) {
    StandInLog("ViGEm unregister_notification");
}
}
