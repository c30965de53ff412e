// Program commands stored as a key combination {0x10000, letter, key2}: the
// voice commands and the controller buttons keep them this way.
#include "voice/voice_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"

namespace {

constexpr uint32_t kCommandFlag = 0x10000;
constexpr int32_t kMouseOnlyMark = 0x8000;

struct CommandLetter {
    int32_t letter;
    int type;
};
// 417..420 share Up and Down; they are resolved by the main window's layout.
const CommandLetter kLetters[] = {
    {'E', 304}, {'B', 305}, {'M', 306}, {'H', 307}, {'P', 308}, {'X', 309}, {'O', 327}, {VK_SCROLL, 395},
    {VK_UP, 417}, {VK_DOWN, 418}, {'N', 483}, {'I', 502}, {'L', 666}, {'C', 680},
};

}  // namespace

bool BuiltinCommandToStringId(const KeyCombo* command, ShortcutSlot* out) {
    if (!command || !out || !(static_cast<uint32_t>(command->mods) & kCommandFlag)) return false;
    ZeroMemory(out, sizeof(*out));
    int type = 0;
    for (const CommandLetter& entry : kLetters)
        if (entry.letter == command->vk) type = entry.type;
    if (!type) return false;
    if (type == 308 && command->key2 == kMouseOnlyMark) type = 562;
    // The arrows name the direction on screen: a vertical bar moves sideways.
    if (type == 417 && g_Vertical) type = g_RtlLayout ? 420 : 419;
    else if (type == 418 && g_Vertical) type = g_RtlLayout ? 419 : 420;
    out->type = type;
    out->flags = kCommandFlag;
    out->vk = command->vk;
    return true;
}

bool StringIdToBuiltinCommand(int id, ShortcutSlot* out) {
    if (!out) return false;
    ZeroMemory(out, sizeof(*out));
    int type = id;
    int32_t letter = 0;
    switch (id) {
        case 417: letter = VK_UP; break;
        case 418: letter = VK_DOWN; break;
        case 419:
            if (g_Vertical) letter = g_RtlLayout ? VK_DOWN : VK_UP;
            else if (g_RtlLayout) type = 418, letter = VK_DOWN;
            else type = 417, letter = VK_UP;
            break;
        case 420:
            if (g_Vertical) letter = g_RtlLayout ? VK_UP : VK_DOWN;
            else if (g_RtlLayout) type = 417, letter = VK_UP;
            else type = 418, letter = VK_DOWN;
            break;
        case 562: letter = 'P'; out->key2 = kMouseOnlyMark; break;
        default:
            for (const CommandLetter& entry : kLetters)
                if (entry.type == id) letter = entry.letter;
            break;
    }
    if (!letter) return false;
    out->type = type;
    out->flags = kCommandFlag;
    out->vk = letter;
    return true;
}
