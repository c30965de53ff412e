// Mirrored cursors at the screen edges: a pointer whose hotspot sits at the
// top left of its image cannot show a point at the right or bottom edge, so
// near those edges the Arrow, Help and AppStarting cursors are mirrored.
#include "pointer/cursors_internal.h"
#include "pointer/pointer.h"
#include "frame/process.h"
#include "frame/settings.h"
#include <cwchar>
#include <vector>

namespace {

struct MirroredCursor {
    const wchar_t* name;
    DWORD id;
};
const MirroredCursor kMirroredCursors[] = {{L"Arrow", 32512}, {L"Help", 32651}, {L"AppStarting", 32650}};

}  // namespace

void ReadCursorSchemeValue(const wchar_t* name, wchar_t out[MAX_PATH]) {
    out[0] = 0;
    wchar_t subKey[260];
    HKEY root = nullptr;
    if (!GetCursorsRegistryKey(subKey, &root)) return;
    wchar_t value[MAX_PATH] = L"";
    DWORD size = sizeof(value) - sizeof(wchar_t);
    if (RegGetValueW(root, subKey, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return;
    DWORD n = ExpandEnvironmentStringsW(value, out, MAX_PATH);
    if (n == 0 || n > MAX_PATH) out[0] = 0;
}

namespace {

int DisplayScale() {
    if (g_GetScaleFactorForMonitor) {
        int scale = 0;
        const POINT origin = {0, 0};
        if (SUCCEEDED(g_GetScaleFactorForMonitor(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &scale)))
            return scale < 100 ? 100 : scale;
    }
    DWORD dpi = 96, size = sizeof(dpi);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop\\WindowMetrics", L"AppliedDPI", RRF_RT_REG_DWORD,
                     nullptr, &dpi, &size) != ERROR_SUCCESS)
        dpi = 96;
    return dpi <= 96 ? 100 : static_cast<int>(dpi * 100 / 96);
}

// The file a Windows default cursor comes from at a large size, if any.
bool LargeDefaultFile(const wchar_t* name, int h, wchar_t out[MAX_PATH]) {
    wchar_t subKey[260];
    HKEY root = nullptr;
    DWORD base = static_cast<DWORD>(h), size = sizeof(base);
    if (GetCursorsRegistryKey(subKey, &root) &&
        RegGetValueW(root, subKey, L"CursorBaseSize", RRF_RT_REG_DWORD, nullptr, &base, &size) != ERROR_SUCCESS)
        base = static_cast<DWORD>(h);
    const bool large = 3 * h <= 2 * static_cast<int>(base) || DisplayScale() >= 150;
    return large && GetDefaultCursorFile(name, out) == 0;
}

// Sets the mirrored image of one cursor; true when the system took it.
bool MirrorOne(const MirroredCursor& cursor, int wanted, int state, int w, int h) {
    wchar_t file[MAX_PATH];
    ReadCursorSchemeValue(cursor.name, file);
    if (!file[0] && !LargeDefaultFile(cursor.name, h, file)) file[0] = 0;
    HCURSOR loaded = nullptr;
    int type = wanted;
    if (file[0]) {
        loaded = static_cast<HCURSOR>(LoadImageW(nullptr, file, IMAGE_CURSOR, w, h, LR_LOADFROMFILE));
    } else {
        // The shared system cursor may already be mirrored.
        loaded = static_cast<HCURSOR>(LoadImageW(nullptr, MAKEINTRESOURCEW(cursor.id), IMAGE_CURSOR, w, h, LR_SHARED));
        type = wanted ^ state;
    }
    if (!loaded) return false;
    ICONINFO icon = {};
    bool ok = false;
    if (GetIconInfo(loaded, &icon)) {
        ICONINFO mirrored = {};
        mirrored.fIcon = FALSE;
        mirrored.xHotspot = (type & 1) ? static_cast<DWORD>(w) - icon.xHotspot : icon.xHotspot;
        mirrored.yHotspot = (type & 2) ? static_cast<DWORD>(h) - icon.yHotspot : icon.yHotspot;
        mirrored.hbmColor = icon.hbmColor ? MirrorBitmap(icon.hbmColor, type) : nullptr;
        mirrored.hbmMask = icon.hbmMask ? MirrorBitmap(icon.hbmMask, type) : nullptr;
        HCURSOR made = mirrored.hbmMask ? static_cast<HCURSOR>(CreateIconIndirect(&mirrored)) : nullptr;
        if (made) {
            if ((state & 1) && !(wanted & 1)) ReapplyHiddenCursor(cursor.id);
            ok = g_CursorCalls.setSystemCursor(made, cursor.id) != FALSE;
            if (!ok) DestroyCursor(made);
        }
        if (mirrored.hbmColor) DeleteObject(mirrored.hbmColor);
        if (mirrored.hbmMask) DeleteObject(mirrored.hbmMask);
        if (icon.hbmColor) DeleteObject(icon.hbmColor);
        if (icon.hbmMask) DeleteObject(icon.hbmMask);
    }
    if (file[0]) DestroyCursor(loaded);
    return ok;
}

// Asking for the monitors costs about 0.1 ms (more under Wine) and the
// supervisor calls every pass: a change of the layout is noticed within a
// second.
int MonitorCountOncePerSecond() {
    static volatile LONG count = 1;
    static volatile ULONGLONG checked = 0;
    const ULONGLONG now = GetTickCount64();
    if (checked == 0 || now - checked >= 1000) {
        count = GetSystemMetrics(SM_CMONITORS);
        checked = now;
    }
    return count;
}

}  // namespace

void MirrorPixels(const uint32_t* in, uint32_t* out, int width, int height, int type, bool stackedMasks) {
    const int half = height / 2;
    for (int i = 0; i < height; ++i) {
        int row = i;
        if (type == 2 || type == 3) {
            if (stackedMasks)
                row = i < half ? half - 1 - i : half + (height - 1 - i);
            else
                row = height - 1 - i;
        }
        for (int j = 0; j < width; ++j) {
            const int column = (type == 1 || type == 3) ? width - 1 - j : j;
            out[static_cast<size_t>(row) * width + column] = in[static_cast<size_t>(i) * width + j];
        }
    }
}

HBITMAP MirrorBitmap(HBITMAP bitmap, int type) {
    BITMAP description = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof(description), &description)) return nullptr;
    const int width = description.bmWidth, height = description.bmHeight;
    if (width <= 0 || height <= 0 || width > 1024 || height > 2048) return nullptr;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height), mirrored(pixels.size());
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    HBITMAP result = nullptr;
    if (GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) == height) {
        // A cursor without colour keeps its AND and XOR masks in one bitmap
        // twice as high as wide.
        const bool stacked = description.bmBitsPixel == 1 && height == 2 * width;
        MirrorPixels(pixels.data(), mirrored.data(), width, height, type, stacked);
        result = CreateCompatibleBitmap(screen, width, height);
        if (result && SetDIBits(screen, result, 0, static_cast<UINT>(height), mirrored.data(), &info, DIB_RGB_COLORS) !=
                          height) {
            DeleteObject(result);
            result = nullptr;
        }
    }
    ReleaseDC(nullptr, screen);
    return result;
}

bool UpdateEdgeMirroredCursors(const POINT* point) {
    const int state = g_CursorMirrorState;
    if (state < 0 || g_RegeneratingCursorFiles) return false;
    const int w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
    int wanted = 0;
    if (g_PauseFlags == 0) {
        POINT p;
        if (point)
            p = *point;
        else if (!GetCursorPos(&p))
            return false;
        int right = g_ScreenLeft + g_ScreenWidth, bottom = g_ScreenTop + g_ScreenHeight;
        if (MonitorCountOncePerSecond() > 1) {
            MONITORINFO monitor = {};
            monitor.cbSize = sizeof(monitor);
            if (GetMonitorInfoW(MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST), &monitor) &&
                !IsRectEmpty(&monitor.rcMonitor)) {
                right = monitor.rcMonitor.right;
                bottom = monitor.rcMonitor.bottom;
            }
        }
        wanted = WantedMirrorState(right - p.x, bottom - p.y, w, h, state);
    }
    if (wanted == state) return false;
    if (wanted == 0) {
        if (state & 1)
            for (const MirroredCursor& cursor : kMirroredCursors) ReapplyHiddenCursor(cursor.id);
        if (!RestoreSystemCursors()) return false;
        g_CursorMirrorState = 0;
        return true;
    }
    bool last = false;
    for (const MirroredCursor& cursor : kMirroredCursors) last = MirrorOne(cursor, wanted, state, w, h);
    if (!last) return false;
    g_CursorMirrorState = wanted;
    return true;
}
