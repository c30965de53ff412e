// Finding and binding the Java Access Bridge, and describing the Java element
// under a point from what the bridge reports.
#include "jab/jab_internal.h"
#include <shlobj.h>
#include <shlwapi.h>
#include <cwchar>

// The code searches fixed folders for the bridge library, fills the shared table g_Bridge with its
// functions, and then uses that table to turn a screen point into a JabSharedBlock.
// LoadAccessBridge has to succeed first: DescribeJavaElementAt gives up while g_Bridge.library is
// null, and otherwise calls the slots without testing them. FreeAccessBridge clears the whole
// table, which returns the module to the unloaded state. Java references obtained during a
// description are handed back through Release before it returns.
const wchar_t kJabBridge64[] = L"windowsaccessbridge-64.dll";
const wchar_t kJabBridge32[] = L"windowsaccessbridge-32.dll";

AccessBridge g_Bridge = {};

namespace {

// A bridge that reports a parent chain without end (a cycle) must not hold the
// pass: no real Java component tree is nearly this deep.
const int kMaxWalk = 256;

// The middle part carries the separators, so the folder comes without a closing backslash:
// "C:\Java", "\bin\" and the file name give "C:\Java\bin\windowsaccessbridge-64.dll".
bool AppendCandidate(const wchar_t* folder, const wchar_t* middle, const wchar_t* fileName, wchar_t* out,
                     size_t outCount) {
    if (wcscpy_s(out, outCount, folder) != 0) return false;
    if (wcscat_s(out, outCount, middle) != 0) return false;
    return wcscat_s(out, outCount, fileName) == 0;
}

template <typename F>
void Bind(F& slot, const char* name) {
    slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(g_Bridge.library, name)));
}

// The bridge's texts are bounded by their fields, not by a closing zero.
size_t FieldLength(const wchar_t* field, size_t capacity) { return wcsnlen(field, capacity); }

// The lengths must agree before the characters are compared, so "list item" does not pass for
// "list".
bool FieldEquals(const wchar_t* field, size_t capacity, const wchar_t* text) {
    size_t n = FieldLength(field, capacity);
    return n == wcslen(text) && wmemcmp(field, text, n) == 0;
}

bool FieldContains(const wchar_t* field, size_t capacity, const wchar_t* text) {
    size_t n = FieldLength(field, capacity);
    size_t m = wcslen(text);
    // Written as i + m <= n because n - m would wrap round, both being unsigned, when the field is
    // shorter than the text.
    for (size_t i = 0; i + m <= n; ++i)
        if (wmemcmp(field + i, text, m) == 0) return true;
    return false;
}

// The sums are made in 64 bits, so a huge x plus width cannot wrap. Right and bottom are
// exclusive: x 100 with width 50 holds 100 to 149, and a width or height of zero or less holds no
// point.
bool Contains(const AccessibleContextInfo& info, POINT point) {
    int64_t x = info.x, y = info.y;
    return point.x >= x && point.x < x + info.width && point.y >= y && point.y < y + info.height;
}

int32_t ClampToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Zero is accepted and ignored, so the climbing loops can hand over whatever reference they ended
// with.
void Release(long vm, JOBJECT64 object) {
    if (object) g_Bridge.releaseJavaObject(vm, object);
}

// A label is a list item or a tree item when a list or a tree holds it, at
// any depth (a label in a table in a list still belongs to the list).
int32_t LabelTypeFromAncestors(long vm, JOBJECT64 element, AccessibleContextInfo* info) {
    // The climb starts at the parent. The element itself stays the caller's to release, while info
    // is scratch space that each ancestor overwrites.
    JOBJECT64 ancestor = g_Bridge.getAccessibleParentFromContext(vm, element);
    int32_t type = 50020;
    for (int depth = 0; ancestor && depth < kMaxWalk; ++depth) {
        // An ancestor that cannot be described does not end the climb; its parent is still tried.
        if (g_Bridge.getAccessibleContextInfo(vm, ancestor, info)) {
            if (FieldEquals(info->role_en_US, JAB_SHORT_STRING_SIZE, L"list")) type = 50007;
            else if (FieldEquals(info->role_en_US, JAB_SHORT_STRING_SIZE, L"tree")) type = 50024;
            // The nearest list or tree decides. Leaving here keeps the ancestor's reference, which
            // the Release after the loop returns.
            if (type != 50020) break;
        }
        // The parent is asked for before the current reference is released, since the question
        // needs that reference.
        JOBJECT64 next = g_Bridge.getAccessibleParentFromContext(vm, ancestor);
        Release(vm, ancestor);
        ancestor = next;
    }
    // Holds the matching ancestor, the one reached at the depth limit, or zero when the chain ran
    // out.
    Release(vm, ancestor);
    return type;
}

}  // namespace

// Each candidate is built in a local buffer, so out is written only once a file has been found. A
// null or empty system folder just skips the first place.
bool FindAccessBridgeIn(const wchar_t* systemFolder, const wchar_t* javaHome, const wchar_t* fileName,
                        wchar_t* out, size_t outCount) {
    if (!fileName || !out || !outCount) return false;
    wchar_t candidate[MAX_PATH];
    if (systemFolder && *systemFolder && AppendCandidate(systemFolder, L"\\", fileName, candidate, MAX_PATH) &&
        PathFileExistsW(candidate))
        return wcscpy_s(out, outCount, candidate) == 0;
    wchar_t javaHomeVar[MAX_PATH] = L"";
    wchar_t jreHomeVar[MAX_PATH] = L"";
    DWORD n = GetEnvironmentVariableW(L"JAVA_HOME", javaHomeVar, MAX_PATH);
    // A return of MAX_PATH or more means the value did not fit and the buffer's content is
    // undefined, so the variable counts as unset.
    if (n >= MAX_PATH) javaHomeVar[0] = 0;
    n = GetEnvironmentVariableW(L"JRE_HOME", jreHomeVar, MAX_PATH);
    if (n >= MAX_PATH) jreHomeVar[0] = 0;
    const wchar_t* homes[] = {javaHome, javaHomeVar, jreHomeVar};
    for (const wchar_t* home : homes) {
        if (!home || !*home) continue;
        if (AppendCandidate(home, L"\\bin\\", fileName, candidate, MAX_PATH) && PathFileExistsW(candidate))
            return wcscpy_s(out, outCount, candidate) == 0;
    }
    return false;
}

bool FindAccessBridge64(const wchar_t* javaHome, wchar_t* out, size_t outCount) {
    wchar_t system[MAX_PATH] = L"";
    // Without a system folder the search still goes on through the Java homes.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEM, nullptr, SHGFP_TYPE_CURRENT, system))) system[0] = 0;
    return FindAccessBridgeIn(system, javaHome, kJabBridge64, out, outCount);
}

bool FindAccessBridge32(const wchar_t* javaHome, wchar_t* out, size_t outCount) {
    wchar_t system[MAX_PATH] = L"";
    // On 64-bit Windows this is the separate folder for 32-bit system libraries, so a 64-bit
    // process can also look for the 32-bit bridge.
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_SYSTEMX86, nullptr, SHGFP_TYPE_CURRENT, system))) system[0] = 0;
    return FindAccessBridgeIn(system, javaHome, kJabBridge32, out, outCount);
}

bool LoadAccessBridge(const wchar_t* javaHome) {
    // A second call keeps the library already loaded, even if it names another Java home.
    if (g_Bridge.library) return true;
    wchar_t path[MAX_PATH];
#ifdef _WIN64
    if (!FindAccessBridge64(javaHome, path, MAX_PATH)) return false;
#else
    if (!FindAccessBridge32(javaHome, path, MAX_PATH)) return false;
#endif
    // The bridge's own dependencies from its folder and System32 only.
    HMODULE library = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library && GetLastError() == ERROR_INVALID_PARAMETER)   // a loader without the search flags
        library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) return false;
    // Set before binding because Bind reads the module handle from the table.
    g_Bridge.library = library;
    Bind(g_Bridge.Windows_run, "Windows_run");
    Bind(g_Bridge.getAccessibleContextFromHWND, "getAccessibleContextFromHWND");
    Bind(g_Bridge.getAccessibleContextAt, "getAccessibleContextAt");
    Bind(g_Bridge.getAccessibleParentFromContext, "getAccessibleParentFromContext");
    Bind(g_Bridge.getAccessibleChildFromContext, "getAccessibleChildFromContext");
    Bind(g_Bridge.getAccessibleContextInfo, "getAccessibleContextInfo");
    Bind(g_Bridge.releaseJavaObject, "releaseJavaObject");
    if (g_Bridge.Windows_run && g_Bridge.getAccessibleContextFromHWND && g_Bridge.getAccessibleContextAt &&
        g_Bridge.getAccessibleParentFromContext && g_Bridge.getAccessibleChildFromContext &&
        g_Bridge.getAccessibleContextInfo && g_Bridge.releaseJavaObject)
        return true;
    // One missing export undoes the whole load, so after this function returns a non-null library
    // means that all seven slots can be called.
    FreeAccessBridge();
    return false;
}

void FreeAccessBridge() {
    if (g_Bridge.library) FreeLibrary(g_Bridge.library);
    // The pointers lead into the unloaded library, so they are cleared with the handle. This also
    // makes a second call harmless and a later load possible.
    g_Bridge = AccessBridge{};
}

// A null role or one absent from the table, such as "panel" or "frame", gives 50032.
int32_t ControlTypeFromRole(const wchar_t* role, size_t roleLength) {
    static const struct {
        const wchar_t* role;
        int32_t type;
    } kRoles[] = {
        {L"push button", 50000}, {L"toggle button", 50000}, {L"date editor", 50001}, {L"check box", 50002},
        {L"combo box", 50003},   {L"text", 50004},          {L"password text", 50004}, {L"hyperlink", 50005},
        {L"icon", 50006},        {L"list", 50008},          {L"list item", 50007},   {L"menu", 50009},
        {L"popup menu", 50009},  {L"menu bar", 50010},      {L"menu item", 50011},   {L"progress bar", 50012},
        {L"radio button", 50013}, {L"scroll bar", 50014},   {L"slider", 50015},      {L"spin box", 50016},
        {L"status bar", 50017},  {L"page tab list", 50018}, {L"page tab", 50019},    {L"label", 50020},
        {L"tool bar", 50021},    {L"tool tip", 50022},      {L"tree", 50023},        {L"group box", 50026},
        {L"row header", 50034},  {L"column header", 50034}, {L"table", 50036},       {L"separator", 50038},
    };
    if (role) {
        // The role may fill its field without a closing zero, so the count stops at roleLength.
        // Comparing lengths first keeps "menu" from matching "menu item".
        size_t n = wcsnlen(role, roleLength);
        for (const auto& entry : kRoles)
            if (wcslen(entry.role) == n && wmemcmp(entry.role, role, n) == 0) return entry.type;
    }
    return 50032;
}

// Only points in the window's client area are described; its title bar and borders give false. The
// block stays untouched on every failure.
bool DescribeJavaElementAt(HWND window, POINT point, JabSharedBlock* block) {
    if (!g_Bridge.library || !block) return false;
    RECT client;
    if (!GetClientRect(window, &client)) return false;
    // Mapped as a rectangle, a mirrored (right-to-left) window comes out
    // with left and right exchanged: order them again.
    SetLastError(0);
    // Zero is also the valid result for a client area that starts at screen position 0,0, so only
    // a last error set by this call, after the reset above, means failure.
    if (!MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2) && GetLastError()) return false;
    if (client.left > client.right) {
        LONG t = client.left;
        client.left = client.right;
        client.right = t;
    }
    if (point.x < client.left || point.x >= client.right || point.y < client.top || point.y >= client.bottom)
        return false;

    long vm = 0;
    JOBJECT64 windowContext = 0;
    if (!g_Bridge.getAccessibleContextFromHWND(window, &vm, &windowContext)) return false;
    JOBJECT64 element = 0;
    // Success with a zero element also counts as nothing found; the window's reference must still
    // be returned.
    if (!g_Bridge.getAccessibleContextAt(vm, windowContext, point.x, point.y, &element) || !element) {
        Release(vm, windowContext);
        return false;
    }

    // The bridge's answer may be an element whose bounds miss the point:
    // climb to the first one that holds it.
    AccessibleContextInfo info;
    bool found = false;
    for (int depth = 0; depth < kMaxWalk; ++depth) {
        // When the description fails, element is still held and is released in the branch for
        // nothing found.
        if (!g_Bridge.getAccessibleContextInfo(vm, element, &info)) break;
        if (Contains(info, point)) {
            found = true;
            break;
        }
        JOBJECT64 parent = g_Bridge.getAccessibleParentFromContext(vm, element);
        // Each step up gives back the child, so just one element reference is held at a time
        // besides the window's.
        Release(vm, element);
        element = parent;
        if (!element) break;
    }
    if (!found) {
        Release(vm, element);
        Release(vm, windowContext);
        return false;
    }

    // Filled locally and copied out in one assignment at the end. The zero start also supplies the
    // name's terminator, as only its characters are copied.
    JabSharedBlock result = {};
    result.controlType = ControlTypeFromRole(info.role_en_US, JAB_SHORT_STRING_SIZE);
    // Buttons and page tabs often carry only a description (an icon button's
    // tool tip); other elements without a name stay unnamed.
    const wchar_t* name = info.name;
    size_t nameLength = FieldLength(info.name, JAB_MAX_STRING_SIZE);
    if (!nameLength && (result.controlType == 50000 || result.controlType == 50019)) {
        name = info.description;
        nameLength = FieldLength(info.description, JAB_MAX_STRING_SIZE);
    }
    // A bridge text may fill all 1024 characters; the last place is kept for the closing zero.
    if (nameLength > 1023) nameLength = 1023;
    wmemcpy(result.name, name, nameLength);
    result.left = info.x;
    result.top = info.y;
    // With x 2147483600 and width 100 the sum passes the 32-bit range and is held at 2147483647
    // instead of turning negative.
    result.right = ClampToInt32(static_cast<int64_t>(info.x) + info.width);
    result.bottom = ClampToInt32(static_cast<int64_t>(info.y) + info.height);
    result.enabled = FieldContains(info.states_en_US, JAB_SHORT_STRING_SIZE, L"enabled") ? 1 : 0;
    // Has to come after the last use of info, because the climb overwrites the record that the
    // name, bounds and states were read from.
    if (result.controlType == 50020) result.controlType = LabelTypeFromAncestors(vm, element, &info);

    Release(vm, element);
    Release(vm, windowContext);
    *block = result;
    return true;
}
