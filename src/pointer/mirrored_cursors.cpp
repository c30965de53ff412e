// Mirrored cursors at the screen edges: a pointer whose hotspot sits at the
// top left of its image cannot show a point at the right or bottom edge, so
// near those edges the Arrow, Help and AppStarting cursors are mirrored.
#include "pointer/cursors_internal.h"
#include "pointer/pointer.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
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
    ConsoleUserScope user;
    wchar_t file[MAX_PATH];
    ReadCursorSchemeValue(cursor.name, file);
    if (!file[0] && !LargeDefaultFile(cursor.name, h, file)) file[0] = 0;
    if (!user.allowed()) file[0] = 0;   // no file of a user the mirror cannot vouch for
    HCURSOR loaded = nullptr;
    int type = wanted;
    if (file[0]) {
        // A prepared copy is set as it is; Ease of Access files and the
        // program's own copies of them are mirrored in memory.
        wchar_t prepared[260];
        if (!IsEaseOfAccessFile(file) && !IsOwnEaseOfAccessCopy(file) &&
            GetMirroredCursorPath(file, prepared, wanted) == 0 && GetFileAttributesW(prepared) != INVALID_FILE_ATTRIBUTES) {
            HCURSOR ready = static_cast<HCURSOR>(LoadImageW(nullptr, prepared, IMAGE_CURSOR, w, h, LR_LOADFROMFILE));
            if (ready) {
                if ((state & 1) && !(wanted & 1)) ReapplyHiddenCursor(cursor.id);
                if (g_CursorCalls.setSystemCursor(ready, cursor.id)) return true;
                DestroyCursor(ready);
            }
        }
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
        HCURSOR made = nullptr;
        if (mirrored.hbmColor || mirrored.hbmMask)
            made = static_cast<HCURSOR>(CreateIconIndirect(&mirrored));
        else
            made = MirrorMaskCursor(loaded, false, mirrored.xHotspot, mirrored.yHotspot, w, h, type);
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
    BITMAPINFO info = TopDownBitmapInfo(width, height);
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
    SystemCursorScope change;
    const int state = g_CursorMirrorState;
    if (state < 0) return false;
    const int w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
    int wanted = 0;
    // Read under the lock: a pause or the switch-off that asks for the
    // unmirrored cursors is never undone by a mirroring decided before it.
    if (g_PauseFlags == 0 && g_FlipPointer) {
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
    // The copies are being written anew: mirroring waits for them. Taking
    // the mirroring off needs none of them (the scheme goes back to the
    // user's own files), so it never waits.
    if (wanted != 0 && g_RegeneratingCursorFiles) return false;
    if (wanted == 0) {
        for (const MirroredCursor& cursor : kMirroredCursors)
            if (!ApplyMirroredCursor(cursor.name, cursor.id, 0) && (state & 1)) ReapplyHiddenCursor(cursor.id);
        if (!RestoreSystemCursors()) return false;
        g_CursorMirrorState = 0;
        return true;
    }
    // Scheme values first: one reload then takes every copy they name (and
    // replaces the transparent copy a shown cursor was given meanwhile),
    // whichever of the three go that way. The reload sets every cursor from
    // the scheme, so the images mirrored in memory come after it, from the
    // user's unmirrored cursors.
    bool throughScheme[3] = {};
    bool anyThroughScheme = false;
    for (size_t i = 0; i < 3; ++i) {
        throughScheme[i] = ApplyMirroredCursor(kMirroredCursors[i].name, kMirroredCursors[i].id, wanted);
        anyThroughScheme = anyThroughScheme || throughScheme[i];
    }
    if (anyThroughScheme) RestoreSystemCursors();
    // A scheme value that names a copy makes the state mirrored whatever
    // else fails: only then does the way back put the user's file back.
    bool changed = anyThroughScheme;
    for (size_t i = 0; i < 3; ++i)
        if (!throughScheme[i] && MirrorOne(kMirroredCursors[i], wanted, anyThroughScheme ? 0 : state, w, h))
            changed = true;
    if (!changed) return false;
    g_CursorMirrorState = wanted;
    return true;
}

namespace {

// The user's Ease of Access file behind one of the program's copies, when
// it exists.
bool OwnCopySource(const wchar_t* value, wchar_t source[260]) {
    return IsOwnEaseOfAccessCopy(value) && GetEaseOfAccessCursorPath(value, source) == 0 &&
           GetFileAttributesW(source) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool PointSchemeBackAtEaseOfAccessFiles() {
    // Under the lock the mirroring passes take: a pass under way (the
    // supervisor's, at the session's end) writes its copy before this puts
    // the user's file back, never after.
    SystemCursorScope change;
    ConsoleUserScope user;
    if (!user.allowed()) return false;
    bool changed = false;
    for (const MirroredCursor& cursor : kMirroredCursors) {
        wchar_t value[MAX_PATH], source[260];
        ReadCursorSchemeValue(cursor.name, value);
        if (OwnCopySource(value, source) && SetCursorSchemeValue(cursor.name, source)) changed = true;
    }
    return changed;
}

bool ApplyMirroredCursor(const wchar_t* name, DWORD id, int type) {
    ConsoleUserScope user;
    if (!user.allowed()) return false;
    wchar_t value[MAX_PATH];
    ReadCursorSchemeValue(name, value);
    const bool easeFile = IsEaseOfAccessFile(value);
    const bool ownCopy = IsOwnEaseOfAccessCopy(value);
    if (!easeFile && !ownCopy) return false;
    wchar_t source[260], target[260];
    if (type != 0) {
        if (easeFile) wcscpy_s(source, value);
        else if (GetEaseOfAccessCursorPath(value, source) != 0) return false;
        if (GetMirroredCursorPath(source, target, type) != 0) return false;
        if (GetFileAttributesW(target) == INVALID_FILE_ATTRIBUTES && !WriteMirroredCursorFile(source, target, type))
            return false;
    } else {
        if (!OwnCopySource(value, source)) return false;
        wcscpy_s(target, source);
    }
    if (ShownCursorIdNow() == id) {
        // The pointer shows this cursor: it shows a transparent copy until the
        // caller reloads the scheme, so that no half-changed image flashes.
        wchar_t transparent[260];
        if (GetMirroredCursorPath(source, transparent, 4) == 0 &&
            (GetFileAttributesW(transparent) != INVALID_FILE_ATTRIBUTES ||
             WriteMirroredCursorFile(source, transparent, 4)) &&
            SetCursorSchemeValue(name, transparent))
            RestoreSystemCursors();
    }
    return SetCursorSchemeValue(name, target);
}

HCURSOR MirrorMaskCursor(HICON cursor, bool icon, DWORD hotspotX, DWORD hotspotY, int w, int h, int type) {
    if (!cursor || w <= 0 || h <= 0 || w > 1024 || h > 1024) return nullptr;
    HDC screen = GetDC(nullptr);
    if (!screen) return nullptr;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = TopDownBitmapInfo(w, h);
    std::vector<uint32_t> colour(static_cast<size_t>(w) * h), mask(colour.size());
    bool drawn = false;
    HBITMAP canvas = memory ? CreateCompatibleBitmap(screen, w, h) : nullptr;
    HGDIOBJ old = canvas ? SelectObject(memory, canvas) : nullptr;
    if (old) {
        RECT all = {0, 0, w, h};
        HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(memory, &all, green);
        DrawIconEx(memory, 0, 0, cursor, w, h, 0, nullptr, DI_NORMAL);
        SelectObject(memory, old);
        drawn = GetDIBits(memory, canvas, 0, static_cast<UINT>(h), colour.data(), &info, DIB_RGB_COLORS) == h;
        old = SelectObject(memory, canvas);
        FillRect(memory, &all, green);
        DeleteObject(green);
        DrawIconEx(memory, 0, 0, cursor, w, h, 0, nullptr, DI_MASK);
        SelectObject(memory, old);
        drawn = drawn && GetDIBits(memory, canvas, 0, static_cast<UINT>(h), mask.data(), &info, DIB_RGB_COLORS) == h;
    }
    HCURSOR made = nullptr;
    if (drawn) {
        // One bit per pixel, the AND half above the XOR half; rows padded to
        // 16 bits as CreateBitmap wants them.
        const int stride = ((w + 15) / 16) * 2;
        std::vector<uint8_t> bits(static_cast<size_t>(stride) * 2 * h, 0);
        std::vector<uint32_t> mirroredColour(colour.size()), mirroredMask(mask.size());
        MirrorPixels(colour.data(), mirroredColour.data(), w, h, type, false);
        MirrorPixels(mask.data(), mirroredMask.data(), w, h, type, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t m = mirroredMask[static_cast<size_t>(y) * w + x];
                const uint32_t c = mirroredColour[static_cast<size_t>(y) * w + x];
                const int b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF;
                const bool andBit = (m & 0xFFFFFF) != 0;
                const bool xorBit = (b >= 128 && g >= 128 && r >= 128) || (b == 255 && g == 0 && r == 255);
                const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
                if (andBit) bits[static_cast<size_t>(y) * stride + x / 8] |= bit;
                if (xorBit) bits[static_cast<size_t>(y + h) * stride + x / 8] |= bit;
            }
        HBITMAP monochrome = CreateBitmap(w, 2 * h, 1, 1, bits.data());
        if (monochrome) {
            ICONINFO made_info = {};
            made_info.fIcon = icon ? TRUE : FALSE;
            made_info.xHotspot = hotspotX;
            made_info.yHotspot = hotspotY;
            made_info.hbmMask = monochrome;
            made = static_cast<HCURSOR>(CreateIconIndirect(&made_info));
            DeleteObject(monochrome);
        }
    }
    if (canvas) DeleteObject(canvas);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return made;
}
