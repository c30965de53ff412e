// The image list of shortcut icons that the settings lists show: one image per
// table entry (index = slot), a custom shortcut's own icon or its glyph.
#include "actions/shortcut_images.h"
#include "actions/actions.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include <commctrl.h>

HIMAGELIST g_ShortcutImageList = nullptr;

namespace {

// A fully transparent icon, so that a slot without any picture still keeps
// its own place in the list and later images keep their slot index.
HICON BlankIcon(int width, int height) {
    int words = (width + 15) / 16 * height;
    static WORD bits[32 * 64];
    if (words > static_cast<int>(sizeof(bits) / sizeof(bits[0]))) return nullptr;
    for (int i = 0; i < words; ++i) bits[i] = 0xFFFF;
    HBITMAP mask = CreateBitmap(width, height, 1, 1, bits);
    HBITMAP color = CreateBitmap(width, height, 1, 1, nullptr);
    HICON icon = nullptr;
    if (mask && color) {
        ICONINFO info = {TRUE, 0, 0, mask, color};
        icon = CreateIconIndirect(&info);
    }
    if (mask) DeleteObject(mask);
    if (color) DeleteObject(color);
    return icon;
}

// The icon-font face, chosen once: the newer font from build 22000 on.
const wchar_t* IconFace() {
    static const wchar_t* face = nullptr;
    if (!face)
        face = IsWindowsVersionAtLeast(10, 0) && ReadWindowsVersionValue(L"CurrentBuild") > 21999 ? L"Segoe Fluent Icons"
                                                                                                 : L"Segoe MDL2 Assets";
    return face;
}

HICON SlotIcon(int slot, int width, int height) {
    const ShortcutSlot& entry = g_ShortcutSlots[slot];
    const CustomShortcut* record = slot >= kFirstCustomSlot && slot < kFirstProfileSlot ? GetCustomShortcut(slot, false) : nullptr;
    if (!entry.glyph && record) {
        const wchar_t* path = record->iconPath;
        if ((entry.flags & SHORTCUT_RUN) && !path[0]) path = record->appPath;
        if (path[0]) {
            // An unset colour (top byte clear) leaves the icon untinted.
            bool tint = !g_HighContrast && (record->color >> 24) != 0;
            HICON icon = BuildTargetIcon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), path, true,
                                         tint ? record->color : 0, !tint);
            if (icon) return icon;
        }
    }
    if (entry.glyph)
        if (HICON icon = CreateShortcutGlyphIcon(width, height, &entry, IconFace())) return icon;
    return BlankIcon(width, height);
}

}  // namespace

void BuildShortcutImageList(bool refresh) {
    int width = GetSystemMetrics(SM_CXSMICON), height = GetSystemMetrics(SM_CYSMICON);
    if (!refresh) {
        if (g_ShortcutImageList || !IsWindowsVersionAtLeast(10, 0)) return;
        g_ShortcutImageList =
            ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK | (g_RtlLayout ? ILC_MIRROR : 0), kShortcutSlotCount, 0);
        if (!g_ShortcutImageList) return;
    } else if (!g_ShortcutImageList) {
        return;
    }
    for (int slot = 0; slot < kShortcutSlotCount; ++slot) {
        HICON icon = SlotIcon(slot, width, height);
        // In place when the slot already has its image; appended in slot order otherwise.
        int at = refresh && slot < ImageList_GetImageCount(g_ShortcutImageList) ? slot : -1;
        if (icon) ImageList_ReplaceIcon(g_ShortcutImageList, at, icon);
        if (icon) DestroyIcon(icon);
    }
}

void DestroyShortcutImageList() {
    if (g_ShortcutImageList) ImageList_Destroy(g_ShortcutImageList);
    g_ShortcutImageList = nullptr;
}
