// The system cursors: the program hides the pointer system-wide by putting
// its transparent cursor in place of every standard cursor, and puts the
// user's scheme back afterwards. It also tells whether a cursor image shows
// anything at all (applications that hide the pointer).
#include "pointer/cursors_internal.h"
#include "pointer/pointer.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <sddl.h>
#include <wtsapi32.h>
#include <cwchar>
#include <vector>

namespace {

BOOL ReloadCursors() { return SystemParametersInfoW(SPI_SETCURSORS, 0, nullptr, 0); }

bool QueryConsoleUserSid(wchar_t* out, size_t capacity) {
    HANDLE token = nullptr;
    if (!WTSQueryUserToken(WTSGetActiveConsoleSessionId(), &token)) return false;
    bool ok = false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    wchar_t* text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        ok = wcslen(text) < capacity && wcscpy_s(out, capacity, text) == 0;
        LocalFree(text);
    }
    CloseHandle(token);
    return ok;
}

bool QueryConsoleUserToken(HANDLE* token) {
    return WTSQueryUserToken(WTSGetActiveConsoleSessionId(), token) != FALSE;
}

CRITICAL_SECTION* SystemCursorLock() {
    static CRITICAL_SECTION lock;
    static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
    InitOnceExecuteOnce(
        &once,
        [](INIT_ONCE*, void*, void**) -> BOOL {
            InitializeCriticalSection(&lock);
            return TRUE;
        },
        nullptr, nullptr);
    return &lock;
}

thread_local int t_ScopeDepth = 0;
thread_local HANDLE t_ScopeToken = nullptr;

const wchar_t kCursorsKey[] = L"Control Panel\\Cursors";

// The current cursor's resource id, 0 when the pointer is not showing.
WORD ShownCursorId() {
    CURSORINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetCursorInfo(&info) || !(info.flags & CURSOR_SHOWING) || !info.hCursor) return 0;
    ICONINFOEXW icon = {};
    icon.cbSize = sizeof(icon);
    if (!GetIconInfoExW(info.hCursor, &icon)) return 0;
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
    return icon.wResID;
}

HCURSOR LoadTransparentCursor(HMODULE module) {
    return static_cast<HCURSOR>(LoadImageW(module, MAKEINTRESOURCEW(kTransparentCursorId), IMAGE_CURSOR, 0, 0, 0));
}

}  // namespace

CursorCalls g_CursorCalls = {SetSystemCursor, ReloadCursors, QueryConsoleUserSid, QueryConsoleUserToken};

SystemCursorScope::SystemCursorScope() { EnterCriticalSection(SystemCursorLock()); }
SystemCursorScope::~SystemCursorScope() { LeaveCriticalSection(SystemCursorLock()); }

ConsoleUserScope::ConsoleUserScope() {
    if (g_InstanceMode == INSTANCE_NORMAL) {
        allowed_ = true;
        return;
    }
    if (t_ScopeDepth > 0) {
        // Inside an outer scope: it has already checked and impersonates.
        allowed_ = t_ScopeToken != nullptr;
        token_ = t_ScopeToken;
        ++t_ScopeDepth;
        counted_ = true;
        return;
    }
    ++t_ScopeDepth;
    counted_ = true;
    wchar_t subKey[260];
    HKEY root = nullptr;
    HANDLE token = nullptr;
    if (!GetCursorsRegistryKey(subKey, &root) || !g_CursorCalls.consoleUserToken ||
        !g_CursorCalls.consoleUserToken(&token) || !token)
        return;
    if (!ImpersonateLoggedOnUser(token)) {
        CloseHandle(token);
        return;
    }
    impersonating_ = true;
    token_ = t_ScopeToken = token;
    allowed_ = true;
}

ConsoleUserScope::~ConsoleUserScope() {
    if (counted_) --t_ScopeDepth;
    if (impersonating_) {
        RevertToSelf();
        CloseHandle(token_);
        t_ScopeToken = nullptr;
    }
}
volatile int32_t g_CursorMirrorState = 0;
volatile bool g_SystemCursorsHidden = false;
wchar_t g_SettingsMirrorSid[184] = L"";

const DWORD kHiddenCursorIds[16] = {32512, 32513, 32514, 32515, 32516, 32642, 32643, 32644,
                                    32645, 32646, 32648, 32649, 32650, 32651, 32671, 32672};

volatile bool g_SystemCursorHidingEnded = false;

void EndSystemCursorHiding() {
    SystemCursorScope change;
    g_SystemCursorHidingEnded = true;
}

void BeginSystemCursorHiding() {
    SystemCursorScope change;
    g_SystemCursorHidingEnded = false;
}

bool HideSystemCursors(HWND owner) {
    HMODULE module = owner ? reinterpret_cast<HMODULE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)) : nullptr;
    if (!module) module = GetModuleHandleW(nullptr);
    SystemCursorScope change;
    // The exit has put the user's cursors back (or left them as they must
    // stay): a hide decided by another thread before it must not land after.
    if (g_SystemCursorHidingEnded) return false;
    bool all = true;
    for (DWORD id : kHiddenCursorIds) {
        // The system takes each cursor it is given: one load per id.
        HCURSOR cursor = LoadTransparentCursor(module);
        if (!cursor) return false;
        if (g_CursorCalls.setSystemCursor(cursor, id)) continue;
        const DWORD error = GetLastError();
        DestroyCursor(cursor);
        // A handle the system refuses would be refused for every id; any
        // other failure concerns this id only, and the rest are still hidden.
        if (error == ERROR_INVALID_CURSOR_HANDLE) return false;
        all = false;
    }
    if (all) g_CursorMirrorState = -1;
    return all;
}

bool ReloadSchemeCursors() {
    SystemCursorScope change;
    // Hidden (the hide-pointer command, a calibration): a reload would show
    // the pointer until the next hide.
    if (g_CursorMirrorState < 0) return false;
    if (!g_CursorCalls.reloadSystemCursors()) return false;
    // Cursors mirrored through the scheme come back mirrored; those mirrored
    // in memory come back as the user's, and the state says so, or the next
    // pass at the edge would find nothing to change.
    if (g_CursorMirrorState > 0) {
        wchar_t arrow[MAX_PATH];
        ReadCursorSchemeValue(L"Arrow", arrow);
        if (!IsOwnEaseOfAccessCopy(arrow)) g_CursorMirrorState = 0;
    }
    return true;
}

bool RehideSystemCursors(HWND owner) {
    SystemCursorScope change;
    if (!g_SystemCursorsHidden || (g_PauseFlags & PAUSE_PHYSICAL_INPUT)) return false;
    return HideSystemCursors(owner);
}

bool GetCursorsRegistryKey(wchar_t subKey[260], HKEY* root) {
    if (g_InstanceMode == INSTANCE_NORMAL) {
        wcscpy_s(subKey, 260, kCursorsKey);
        *root = HKEY_CURRENT_USER;
        return true;
    }
    // On the secure desktop the mirror (which every user can write) names
    // the user; only the console user's own SID is trusted.
    wchar_t console[184];
    if (!g_SettingsMirrorSid[0] || !g_CursorCalls.consoleUserSid(console, 184) ||
        _wcsicmp(console, g_SettingsMirrorSid) != 0)
        return false;
    if (swprintf(subKey, 260, L"%ls\\%ls", console, kCursorsKey) < 0) return false;
    *root = HKEY_USERS;
    return true;
}

bool RestoreSystemCursors() {
    SystemCursorScope change;
    // Hidden while mirrored through the scheme: the scheme still names the
    // mirrored copies, and the reload below would show them (and keep them
    // in the user's scheme after the exit) were they not put back first.
    if (g_CursorMirrorState < 0) PointSchemeBackAtEaseOfAccessFiles();
    bool ok = true;
    if (g_InstanceMode == INSTANCE_NORMAL || !g_FlipPointer) {
        ok = g_CursorCalls.reloadSystemCursors() != FALSE;
    } else {
        wchar_t subKey[260];
        HKEY root = nullptr;
        if (!GetCursorsRegistryKey(subKey, &root)) return false;
        // A hide replaced all sixteen cursors, and the user's files give
        // only these three: the reload puts the other thirteen back first.
        if (g_CursorMirrorState < 0 && !g_CursorCalls.reloadSystemCursors()) ok = false;
        static const struct {
            const wchar_t* name;
            DWORD id;
        } kMirrored[] = {{L"Arrow", 32512}, {L"Help", 32651}, {L"AppStarting", 32650}};
        for (const auto& cursor : kMirrored) {
            wchar_t value[MAX_PATH] = L"", path[MAX_PATH] = L"";
            DWORD size = sizeof(value) - sizeof(wchar_t);
            if (RegGetValueW(root, subKey, cursor.name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                             value, &size) != ERROR_SUCCESS ||
                !ExpandEnvironmentStringsW(value, path, MAX_PATH) || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
                ok = false;
                continue;
            }
            ConsoleUserScope user;
            HCURSOR loaded = user.allowed() ? LoadCursorFromFileW(path) : nullptr;
            if (!loaded || !g_CursorCalls.setSystemCursor(loaded, cursor.id)) ok = false;
            if (loaded) DestroyCursor(loaded);
        }
    }
    if (ok && g_CursorMirrorState < 0) g_CursorMirrorState = 0;
    return ok;
}

WORD ShownCursorIdNow() { return ShownCursorId(); }

bool SetCursorSchemeValue(const wchar_t* name, const wchar_t* path) {
    wchar_t subKey[260];
    HKEY root = nullptr;
    if (!name || !path || !GetCursorsRegistryKey(subKey, &root)) return false;
    return RegSetKeyValueW(root, subKey, name, REG_EXPAND_SZ, path,
                           static_cast<DWORD>((wcslen(path) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool ReapplyHiddenCursor(DWORD id) {
    const WORD shown = ShownCursorId();
    if (!shown || shown != id) return false;
    if (id < 32512 || id > 32672) return true;
    HCURSOR cursor = LoadTransparentCursor(GetModuleHandleW(nullptr));
    if (!cursor) return false;
    if (!g_CursorCalls.setSystemCursor(cursor, id)) {
        DestroyCursor(cursor);
        return false;
    }
    Sleep(10);
    return true;
}

namespace {

// Every pixel of a colour cursor's AND mask (as tall as the image) is 1.
bool MaskKeepsEveryPixel(HDC memory, HBITMAP mask) {
    BITMAP description = {};
    if (!mask || !GetObjectW(mask, sizeof(description), &description)) return false;
    const int width = description.bmWidth, height = description.bmHeight;
    if (width <= 0 || height <= 0 || width > 1024 || height > 2048) return false;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    BITMAPINFO info = TopDownBitmapInfo(width, height);
    if (GetDIBits(memory, mask, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) != height)
        return false;
    for (uint32_t p : pixels)
        if ((p & 0xFFFFFF) != 0xFFFFFF) return false;
    return true;
}

}  // namespace

bool IsCursorInvisible(HICON cursor) {
    ICONINFO icon = {};
    if (!cursor || !GetIconInfo(cursor, &icon)) return false;
    HBITMAP source = icon.hbmColor ? icon.hbmColor : icon.hbmMask;
    const bool monochrome = !icon.hbmColor;
    bool invisible = false;
    HDC screen = GetDC(nullptr);
    HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
    BITMAP description = {};
    HBITMAP drawn = nullptr;
    bool onGreen = false;
    if (source && memory && !GetObjectW(source, sizeof(description), &description)) {
        // No description: judge the drawing on a green ground instead.
        const int w = GetSystemMetrics(SM_CXCURSOR), h = GetSystemMetrics(SM_CYCURSOR);
        drawn = CreateCompatibleBitmap(screen, w, h);
        HGDIOBJ old = drawn ? SelectObject(memory, drawn) : nullptr;
        if (old) {
            RECT all = {0, 0, w, h};
            HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
            FillRect(memory, &all, green);
            DeleteObject(green);
            DrawIconEx(memory, 0, 0, cursor, w, h, 0, nullptr, DI_NORMAL);
            SelectObject(memory, old);
            description.bmWidth = w;
            description.bmHeight = h;
            description.bmBitsPixel = 32;
            source = drawn;
            onGreen = true;
        } else {
            source = nullptr;
        }
    }
    const int width = description.bmWidth, height = description.bmHeight;
    if (source && memory && width > 0 && height > 0 && width <= 1024 && height <= 2048) {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        BITMAPINFO info = TopDownBitmapInfo(width, height);
        if (GetDIBits(memory, source, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) == height) {
            invisible = true;
            if (onGreen) {
                for (uint32_t p : pixels) invisible = invisible && (p & 0xFFFFFF) == 0x00FF00;
            } else if (monochrome && description.bmBitsPixel == 1) {
                // The AND mask above, the XOR mask below: AND 1 and XOR 0 everywhere.
                const int half = height / 2;
                for (int y = 0; y < half && invisible; ++y)
                    for (int x = 0; x < width; ++x) {
                        const uint32_t andPixel = pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
                        const uint32_t xorPixel = pixels[static_cast<size_t>(y + half) * width + x] & 0xFFFFFF;
                        if (andPixel != 0xFFFFFF || xorPixel != 0) {
                            invisible = false;
                            break;
                        }
                    }
            } else {
                bool anyAlpha = false, anyColour = false;
                for (uint32_t p : pixels) {
                    anyAlpha = anyAlpha || (p >> 24) != 0;
                    anyColour = anyColour || (p & 0xFFFFFF) != 0;
                }
                // Without any alpha the image has no alpha channel at all (a
                // 24-bit cursor reads back with alpha 0): the mask decides,
                // as when Windows draws it. Invisible only where the AND mask
                // keeps every screen pixel and the colour changes none.
                if (!anyAlpha) invisible = !anyColour && icon.hbmColor && MaskKeepsEveryPixel(memory, icon.hbmMask);
                else invisible = false;
            }
        }
    }
    if (drawn) DeleteObject(drawn);
    if (memory) DeleteDC(memory);
    if (screen) ReleaseDC(nullptr, screen);
    if (icon.hbmColor) DeleteObject(icon.hbmColor);
    if (icon.hbmMask) DeleteObject(icon.hbmMask);
    return invisible;
}

int GetDefaultCursorFile(const wchar_t* valueName, wchar_t out[260]) {
    if (!valueName || !valueName[0] || !out) return 22;   // EINVAL, as the callers expect
    static const struct {
        const wchar_t* name;
        const wchar_t* stem;
    } kStems[] = {{L"AppStarting", L"wait"}, {L"Crosshair", L"cross"}, {L"IBeam", L"beam"},  {L"NWPen", L"pen"},
                  {L"SizeAll", L"move"},     {L"SizeNESW", L"size1"}, {L"SizeNWSE", L"size2"}, {L"SizeWE", L"size3"},
                  {L"SizeNS", L"size4"},     {L"UpArrow", L"up"},     {L"Wait", L"busy"}};
    const wchar_t* stem = valueName;
    for (const auto& entry : kStems)
        if (_wcsicmp(valueName, entry.name) == 0) stem = entry.stem;
    wchar_t windows[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    wchar_t path[520];
    if (n == 0 || n >= MAX_PATH || swprintf(path, 520, L"%ls\\Cursors\\%ls_m.cur", windows, stem) < 0 ||
        wcslen(path) >= 260)
        return ERROR_FILE_NOT_FOUND;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
    wcscpy_s(out, 260, path);
    return 0;
}

int WantedMirrorState(int toRight, int toBottom, int w, int h, int state) {
    const bool horizontal = toRight < 2 * w / 5 || ((state & 1) && state > 0 && toRight < w / 2);
    const bool vertical = toBottom < 2 * h / 5 || ((state & 2) && state > 0 && toBottom < h / 2);
    return (horizontal ? 1 : 0) + (vertical ? 2 : 0);
}
