/*
 * Starts and watches the programs under test and reads back what they show: windows, texts,
 * pixels, files, access lists. A Process owns one started program, which ends with the object at
 * the latest, while RunAndCapture and Probe run a program to its end and return its output. The
 * window helpers look once through an enumeration callback, and their Wait variants repeat that
 * look until a time-out. Pixel checks and screenshots share CaptureScreen, which copies the real
 * screen, so a covering window counts as it appears. Under Wine, real mouse input goes through
 * xdotool on the Linux side. A Watchdog ends the whole test program when a step takes too long.
 */
#include "support/e2e.h"
#include <aclapi.h>
#include <sddl.h>
#include <cstdio>
#include <shlobj.h>
#include <tlhelp32.h>
#include <fstream>
#include <utility>

namespace e2e {

// Wine's ntdll exports wine_get_version and Windows' own does not, so the presence of the export
// decides without calling it.
bool RunsUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The folder of the running test program, without a closing backslash; BinPath adds that. The
// programs under test are therefore looked for beside the test, whatever the current directory is.
std::wstring BinDir() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    size_t slash = dir.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : dir.substr(0, slash);
}

std::wstring BinPath(const wchar_t* fileName) { return BinDir() + L"\\" + fileName; }

// The handles change owner: the source is emptied, so its destructor finds no process and neither
// ends the program nor closes the handles a second time.
Process::Process(Process&& other) noexcept : info_(other.info_) { other.info_ = {}; }

Process& Process::operator=(Process&& other) noexcept {
    // Without this check, assigning an object to itself would end its own program. Otherwise the
    // program held so far is ended before its handles are overwritten.
    if (this != &other) {
        Kill();
        info_ = std::exchange(other.info_, PROCESS_INFORMATION{});
    }
    return *this;
}

Process::~Process() { Kill(); }

// An object holds one program at a time, so a second Start ends the first. On failure info_ stays
// empty and the Win32 error is still there for the caller.
bool Process::Start(const std::wstring& exePath, const std::wstring& arguments, const wchar_t* workingDir) {
    Kill();
    // The quotes keep a path with spaces together as the program's first argument. The string must
    // be writable, since CreateProcessW may change the command line in place.
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, workingDir, &startup,
                       &info_))
        return true;
    // Why the program did not start, for the failure that follows.
    const DWORD error = GetLastError();
    std::fprintf(stderr, "%ls did not start: Win32 error %lu\n", exePath.c_str(), error);
    // Printing can change the last error, so the saved one is put back for the caller.
    SetLastError(error);
    return false;
}

// Only standard output is captured. True means that the program ended by itself, with whatever
// exit code; false means that it did not start or was terminated after the time-out, and
// GetLastError tells which. The output collected up to then is handed over even after a time-out,
// but *output stays untouched when nothing started.
bool RunAndCapture(const std::wstring& exePath, const std::wstring& arguments, DWORD timeoutMs, std::string* output,
                   DWORD* exitCode) {
    // The pipe's handles are made inheritable for the child's sake, which needs the write end as
    // its standard output. The read end is then taken out again, so that this process stays the
    // only reader.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    std::wstring commandLine = L"\"" + exePath + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // With this flag all three standard handles must be given: output goes to the pipe, while
    // errors and input stay those of the test.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION info = {};
    BOOL started = CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &info);
    // Taken before the handles are closed, as those calls may replace it.
    const DWORD startError = GetLastError();
    // The child has its own copy of the write end by now. Were this one left open, the pipe would
    // never report its end and the read loop below would wait forever.
    CloseHandle(write);
    if (!started) {
        CloseHandle(read);
        SetLastError(startError);
        return false;
    }
    // Read until the program closes its end (it ends), so a full pipe never blocks it.
    std::string collected;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(read, chunk, sizeof(chunk), &got, nullptr) && got) collected.append(chunk, got);
    CloseHandle(read);
    bool ended = WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0;
    // The exit code is written only for a program that ended by itself, so a value the caller put
    // there beforehand survives a time-out.
    if (ended && exitCode) GetExitCodeProcess(info.hProcess, exitCode);
    if (!ended) TerminateProcess(info.hProcess, 1);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (output) *output = collected;
    if (!ended) SetLastError(WAIT_TIMEOUT);
    return ended;
}

// Runs tqprobe.exe from the test's folder and returns its standard output. An exit code of 99
// stands for a probe that did not start or did not end within 20 seconds; the reason goes to
// standard error.
std::string Probe(const std::wstring& arguments, DWORD* exitCode) {
    std::string output;
    DWORD code = 99;
    if (!RunAndCapture(BinPath(L"tqprobe.exe"), arguments, 20000, &output, &code)) {
        // Why the probe did not run, for the failure that follows.
        std::fprintf(stderr, "tqprobe did not run or end: Win32 error %lu\n", GetLastError());
        code = 99;
    }
    if (exitCode) *exitCode = code;
    return output;
}

// The handle as hexadecimal text, for instance 0x1a2f. The longest, 0x with 16 digits and the
// terminator, takes 19 of the 32 places.
std::wstring HandleText(HWND window) {
    wchar_t text[32];
    swprintf(text, 32, L"0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)));
    return text;
}

// False means no program or one still running at the time-out. The handles stay open either way,
// so the call can be repeated and the exit code read again later.
bool Process::WaitExit(DWORD timeoutMs, DWORD* exitCode) {
    if (!info_.hProcess) return false;
    if (WaitForSingleObject(info_.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
    if (exitCode) GetExitCodeProcess(info_.hProcess, exitCode);
    return true;
}

// A wait of zero milliseconds only looks at the state: a process handle is signalled once the
// process has ended, so a time-out means that it still runs.
bool Process::Running() const {
    return info_.hProcess && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
}

// Also the clean-up for a program that ended by itself: it is not terminated then, but its handles
// are still closed. Clearing info_ at the end makes a further call do nothing, which Start, the
// assignment and the destructor rely on.
void Process::Kill() {
    if (!info_.hProcess) return;
    if (Running()) {
        TerminateProcess(info_.hProcess, 1);
        // TerminateProcess only begins the end of the process; the wait gives it up to five
        // seconds to be gone before the next step of a test.
        WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hProcess);
    CloseHandle(info_.hThread);
    info_ = {};
}

namespace {
// What FindTopWindow looks for, handed to the callback through its LPARAM. A null className fits
// any class, and a pid of 0 any process.
struct WindowSearch {
    const wchar_t* className;
    DWORD pid;
    bool visibleOnly;
    HWND found;
};
// TRUE asks for the next window and FALSE ends the enumeration, so the first window that passes
// all the tests is the one found.
BOOL CALLBACK FindWindowProc(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    if (search->className && WindowClass(window) != search->className) return TRUE;
    if (search->visibleOnly && !IsWindowVisible(window)) return TRUE;
    if (search->pid) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != search->pid) return TRUE;
    }
    search->found = window;
    return FALSE;
}
}  // namespace

HWND FindTopWindow(const wchar_t* className, DWORD pid, bool visibleOnly) {
    WindowSearch search = {className, pid, visibleOnly, nullptr};
    EnumWindows(FindWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The lambda stores each look's result in found, so after a time-out the handle of the last,
// failed look is returned, which is null.
HWND WaitTopWindow(const wchar_t* className, DWORD pid, bool visibleOnly, DWORD timeoutMs) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindTopWindow(className, pid, visibleOnly)) != nullptr; }, timeoutMs);
    return found;
}

// Sends WM_GETTEXT itself because GetWindowTextW does not fetch the text of a control in another
// process. The result is empty when the message fails or times out, and holds at most 1023
// characters.
std::wstring WindowText(HWND window) {
    wchar_t text[1024] = L"";
    // The program's UI thread can be busy for seconds while it starts on a
    // loaded machine: a text read then waits for it (a window that counts as
    // hung is waited for too), and only a real hang runs into the time-out.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 30000, nullptr);
    return text;
}

std::wstring WindowClass(HWND window) {
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

namespace {
struct BoxSearch {
    DWORD pid;
    const wchar_t* title;
    std::vector<HWND> boxes;
};
// #32770 is the window class of standard dialogs, message boxes among them. The title is compared
// last, since reading it sends a message that can wait for a busy program; windows of other
// processes are never asked.
BOOL CALLBACK CollectBox(HWND window, LPARAM lParam) {
    auto* search = reinterpret_cast<BoxSearch*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->pid && IsWindowVisible(window) && WindowClass(window) == L"#32770" &&
        (!search->title || WindowText(window) == search->title))
        search->boxes.push_back(window);
    return TRUE;
}
// Adds a line break after each text, empty ones included. EnumChildWindows also visits children of
// children, so a box with a text and a button gives for instance "Failed\nOK\n".
BOOL CALLBACK CollectText(HWND window, LPARAM lParam) {
    reinterpret_cast<std::wstring*>(lParam)->append(WindowText(window)).append(L"\n");
    return TRUE;
}
}  // namespace

std::vector<HWND> DialogBoxes(DWORD pid, const wchar_t* title) {
    BoxSearch search = {pid, title, {}};
    EnumWindows(CollectBox, reinterpret_cast<LPARAM>(&search));
    return search.boxes;
}

std::wstring ChildTexts(HWND window) {
    std::wstring texts;
    EnumChildWindows(window, CollectText, reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// The system's text for an error code, empty when it has none. Inserts such as %1 are left as they
// are, because there are no arguments to fill them, and the line break that ends system messages
// is cut off.
std::wstring SystemMessage(DWORD code) {
    wchar_t text[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, 512, nullptr);
    std::wstring result = text;
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r')) result.pop_back();
    return result;
}

// Binary mode keeps the carriage returns, so they are removed here and files with either line
// ending give the same lines. Blank lines are kept, a last line without a line break counts, and a
// file that cannot be opened gives no lines.
std::vector<std::string> ReadLines(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Replaces the access list of a file or folder with the one from the SDDL text. The protected flag
// also drops what the parent folder would pass on, so exactly the listed entries apply; an owner
// named in the text is not set.
bool SetProtectedAccess(const std::wstring& path, const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    DWORD error = SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                        nullptr, dacl, nullptr);
    // dacl points into the descriptor, so this must come after the call that uses it.
    LocalFree(descriptor);
    return error == ERROR_SUCCESS;
}

// Opens the mutex without creating it, so asking does not change the answer. False covers a mutex
// that may not be opened, too.
bool MutexExists(const wchar_t* name) {
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, name);
    if (!mutex) return false;
    CloseHandle(mutex);
    return true;
}

// Combines the masks of the allow entries made out to Authenticated Users: entries with 0x1 and
// 0x100000 give 0x100001. Deny entries and entries for other groups are left out, so this is what
// the list grants that group by name, not a user's effective access. 0 also stands for a list that
// could not be read.
DWORD SignedInUsersRights(HANDLE object) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return 0;
    unsigned char sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    DWORD rights = 0;
    if (dacl && CreateWellKnownSid(WinAuthenticatedUserSid, nullptr, sid, &sidSize)) {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            // An entry holds its SID in place, beginning at SidStart, so the address of that field
            // serves as the SID pointer. The type is checked first, as other entry types can be
            // laid out differently.
            ACCESS_ALLOWED_ACE* ace = nullptr;
            if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                EqualSid(&ace->SidStart, sid))
                rights |= ace->Mask;
        }
    }
    LocalFree(descriptor);
    return rights;
}

// Works on a snapshot, so a process started after it was taken is missed. The name is the bare
// file name, in any case; processes that cannot be opened are passed over, and each one terminated
// is waited for up to 30 seconds.
void KillAllNamed(const wchar_t* exeFileName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, exeFileName) != 0) continue;
        if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 30000);
            CloseHandle(process);
        }
    }
    CloseHandle(snapshot);
}

// -1 means that the processes could not be listed, which a caller must tell apart from 0, none
// running.
int CountProcessesNamed(const wchar_t* exeFileName) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (_wcsicmp(entry.szExeFile, exeFileName) == 0) ++count;
    CloseHandle(snapshot);
    return count;
}

namespace {

// The screen's pixels in the window's rectangle (or the whole screen), as
// 0x00RRGGBB values row by row.
bool CaptureScreen(HWND window, int* width, int* height, std::vector<DWORD>* pixels, RECT* onScreen = nullptr) {
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (window && !GetWindowRect(window, &area)) return false;
    *width = area.right - area.left;
    *height = area.bottom - area.top;
    if (*width <= 0 || *height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = *width;
    // A negative height puts the top row first in memory. With 32 bits a pixel the rows have no
    // padding, so pixel (x, y) lies at y * width + x.
    info.bmiHeader.biHeight = -*height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Only the part on the screen is copied: a window that reaches past
        // an edge (a bar at the top of the screen has its frame at -8) would
        // make Wine's BitBlt from the screen fail as a whole, leaving the
        // picture black. The part off the screen stays black.
        RECT screenArea = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN), 0, 0};
        screenArea.right = screenArea.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        screenArea.bottom = screenArea.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
        RECT visible;
        // For a window whose left edge is at -8 on a screen that starts at 0, visible.left is 0,
        // so the copy goes to column 8 of the picture and onScreen starts at 8. A window wholly
        // off the screen has no intersection, and the result is false.
        copied = IntersectRect(&visible, &area, &screenArea) &&
                 BitBlt(memory, visible.left - area.left, visible.top - area.top, visible.right - visible.left,
                        visible.bottom - visible.top, screen, visible.left, visible.top, SRCCOPY);
        if (copied && onScreen)
            *onScreen = {visible.left - area.left, visible.top - area.top, visible.right - area.left,
                         visible.bottom - area.top};
        // GDI may still hold the copy in its queue; it must be carried out before the bitmap's
        // memory is read directly.
        GdiFlush();
        const auto* source = static_cast<const DWORD*>(bits);
        pixels->assign(source, source + static_cast<size_t>(*width) * *height);
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first. The pixels were copied out above because deleting the bitmap frees its
        // memory.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return copied;
}

// The pixels on screen inside the window's rectangle whose red, green and
// blue all pass the test; one copy of the screen, as a pixel read at a time
// takes seconds over a line of text under Wine. Parts off the screen count
// for nothing.
template <typename Test>
int CountPixelsOver(HWND window, Test test) {
    // -1 tells of a window without a rectangle, such as one already destroyed; a picture that
    // could not be taken counts as 0.
    RECT rect;
    if (!GetWindowRect(window, &rect)) return -1;
    int width = 0, height = 0;
    std::vector<DWORD> pixels;
    RECT visible = {};
    if (!CaptureScreen(window, &width, &height, &pixels, &visible)) return 0;
    int count = 0;
    for (LONG y = visible.top; y < visible.bottom; ++y)
        for (LONG x = visible.left; x < visible.right; ++x) {
            // Splits the colour into its parts: 0x00203040 gives red 32, green 48 and blue 64,
            // which DarkPixelsOver counts as dark.
            const DWORD c = pixels[static_cast<size_t>(y) * width + x];
            if (test((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)) ++count;
        }
    return count;
}

}  // namespace

// All three parts must be low, so a strong red (200, 0, 0) is not dark.
int DarkPixelsOver(HWND child) {
    return CountPixelsOver(child, [](DWORD r, DWORD g, DWORD b) { return r < 100 && g < 100 && b < 100; });
}

// The mirror of the dark limit, as 255 - 100 = 155. Values from 100 to 155 are neither dark nor
// light, so smoothed edges of letters can fall out of both counts.
int LightPixelsOver(HWND child) {
    return CountPixelsOver(child, [](DWORD r, DWORD g, DWORD b) { return r > 155 && g > 155 && b > 155; });
}


// Tells whether a dialog box has really been painted, its text and its first visible button, and
// not merely created. *why is written only on failure and names the first part that falls short.
bool BoxDrawn(HWND box, std::wstring* why) {
    struct Part {
        HWND window;
        const wchar_t* name;
        int least;
    };
    HWND button = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (WindowClass(child) == L"Button" && IsWindowVisible(child)) {
            button = child;
            break;
        }
    // A line of text leaves well over 50 dark pixels; a button's frame alone
    // is dark along its whole bottom and right edges.
    const Part parts[] = {{GetDlgItem(box, 0xFFFF), L"text", 50}, {button, L"button", 40}};
    // A count of -1, for a window that has gone in the meantime, lies below either minimum and so
    // fails as not drawn.
    for (const Part& part : parts) {
        if (!part.window) {
            if (why) *why = std::wstring(L"no ") + part.name;
            return false;
        }
        int dark = DarkPixelsOver(part.window);
        if (dark < part.least) {
            if (why) *why = std::wstring(part.name) + L" not drawn: " + std::to_wstring(dark) + L" dark pixels";
            return false;
        }
    }
    return true;
}


// Without a window the picture shows the whole primary screen. Nothing is written when the screen
// could not be copied.
bool SaveScreenshot(const wchar_t* pngPath, HWND window) {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;
    if (!CaptureScreen(window, &width, &height, &pixels)) return false;
    // Three bytes a pixel in the order red, green, blue: 0x00123456 becomes 0x12, 0x34, 0x56, each
    // cast keeping the lowest byte of the shifted value.
    std::vector<unsigned char> rgb(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        rgb[i * 3] = static_cast<unsigned char>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<unsigned char>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<unsigned char>(pixels[i]);
    }
    return WritePng(pngPath, width, height, rgb);
}

bool WaitScreenSettled(HWND window, DWORD timeoutMs) {
    // Three looks alike in a row, a step apart: a paint that is still on its
    // way changes the picture between them. A caret blinks at half-second
    // intervals, which leaves room for three alike looks in between.
    std::vector<DWORD> last, now;
    int width = 0, height = 0, alike = 0;
    return WaitUntil(
        [&] {
            if (!CaptureScreen(window, &width, &height, &now)) return false;
            // The first look meets an empty last picture and gives 0, an equal second one 1, an
            // equal third one 2, which ends the wait. Any change starts the count again.
            alike = now == last ? alike + 1 : 0;
            last.swap(now);
            return alike >= 2;
        },
        timeoutMs, 50);
}

// Gathers, for a failure message, what could have taken a click or key: the foreground window, the
// window under the pointer, buttons held down and the program's error boxes with their texts. It
// only reads the state and moves nothing.
std::string DescribeInputTargets(DWORD programPid) {
    auto describe = [](HWND window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        std::wstring text = L"\"" + WindowClass(window) + L"\" \"" + WindowText(window) + L"\" of process " +
                            std::to_wstring(pid);
        return std::string(text.begin(), text.end());
    };
    POINT pointer = {};
    GetCursorPos(&pointer);
    std::vector<HWND> boxes = ErrorBoxes(programPid);
    const std::wstring caption = WindowText(FindTopWindow(L"Tavimo", programPid));
    // The top bit of GetAsyncKeyState, 0x8000, says that the button is down at this moment.
    std::string text = "in front: " + describe(GetForegroundWindow()) + "; pointer at " + std::to_string(pointer.x) +
                       "," + std::to_string(pointer.y) + " over " + describe(WindowFromPoint(pointer)) +
                       "; the bar's caption: \"" + std::string(caption.begin(), caption.end()) +
                       "\"; mouse buttons down:" + (GetAsyncKeyState(VK_LBUTTON) & 0x8000 ? " left" : "") +
                       (GetAsyncKeyState(VK_RBUTTON) & 0x8000 ? " right" : "") +
                       "; error boxes of the program: " + std::to_string(boxes.size());
    for (HWND box : boxes) {
        std::wstring texts = ChildTexts(box);
        text += " [" + std::string(texts.begin(), texts.end()) + "]";
    }
    return text;
}

// Leaves a settings file without any settings and returns its path, or an empty string when it
// could not be written. It must run before the program reads its settings.
std::wstring ResetSettingsFile() {
    wchar_t appData[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appData))) return L"";
    const std::wstring folder = std::wstring(appData) + L"\\Tavimo";
    // The result is not looked at because the folder may exist already; if it is really missing,
    // creating the file below fails.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\tq.ini";
    // CREATE_ALWAYS empties an existing file. No sharing is allowed, so this fails while another
    // process has the file open for reading or writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return L"";
    // The byte order mark of UTF-16 in little-endian order, which marks the otherwise empty file
    // as Unicode text.
    const BYTE bom[2] = {0xFF, 0xFE};
    DWORD written = 0;
    const bool ok = WriteFile(file, bom, 2, &written, nullptr) && written == 2;
    CloseHandle(file);
    return ok ? path : L"";
}

// True says only that the program was started; its end and its exit code cannot be learned from
// here, which is why Xdotool uses a marker file.
bool StartUnixProgram(const std::wstring& commandLine, const wchar_t* program) {
    std::wstring line = commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // For a Linux program Wine sets no process handle, and leaves the thread
    // handle and the ids as whatever lay on its stack: often a live handle of
    // this process (a registry key, an event), which closing would take from
    // its owner. So nothing of info is used.
    return CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) !=
           FALSE;
}

std::wstring UnixPath(const wchar_t* windowsPath) {
    using UnixNameFn = char*(CDECL*)(LPCWSTR);
    // Looked up once and kept. Only Wine's kernel32 has this function, so elsewhere the pointer is
    // null and the result an empty path. The cast by way of a plain function pointer avoids a
    // warning about unlike function types.
    static const auto unixName = reinterpret_cast<UnixNameFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* name = unixName ? unixName(windowsPath) : nullptr;
    if (!name) return std::wstring();
    wchar_t text[MAX_PATH * 3] = L"";
    MultiByteToWideChar(CP_UTF8, 0, name, -1, text, MAX_PATH * 3);
    // Wine allocates the name on the process heap and leaves it to the caller to free.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// True means that xdotool has ended, not that it succeeded: the semicolon in the shell command
// lets touch run after a failure as well.
bool Xdotool(const std::wstring& arguments) {
    // With no handle to wait on, xdotool runs in a shell that marks its end in
    // a file of ours, named on the Windows side and written on the Linux side.
    wchar_t folder[MAX_PATH], mark[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"xdo", 0, mark)) return false;
    const std::wstring unixMark = UnixPath(mark);
    // GetTempFileNameW has created the file to reserve its name. It must be gone before the shell
    // starts, because its reappearance is the sign that the command has ended.
    DeleteFileW(mark);
    if (unixMark.empty()) return false;
    // Z: is Wine's drive for the Linux root. The script stands in double quotes and the marker's
    // path in single ones, so the arguments must not contain a double quote.
    const std::wstring command = L"Z:\\bin\\sh -c \"/usr/bin/xdotool " + arguments + L"; touch '" + unixMark + L"'\"";
    if (!StartUnixProgram(command)) return false;
    const bool ended = WaitUntil([&] { return GetFileAttributesW(mark) != INVALID_FILE_ATTRIBUTES; }, 30000, 5);
    DeleteFileW(mark);
    return ended;
}

// After xdotool has ended, the move may not have reached Wine yet. Waiting until GetCursorPos
// reports the exact point keeps a following click from landing at the old place.
bool MovePhysical(int x, int y) {
    if (!Xdotool(L"mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y))) return false;
    return WaitUntil(
        [&] {
            POINT p;
            return GetCursorPos(&p) && p.x == x && p.y == y;
        },
        3000);
}

// Only the pointer to the text is kept, so the text must outlive the watchdog; a literal does. The
// event is created before the thread that waits on it, and without it no thread starts. It is a
// manual-reset event, so once set it stays set.
Watchdog::Watchdog(const char* what, DWORD timeoutMs) : what_(what), timeoutMs_(timeoutMs) {
    done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (done_) thread_ = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
}

// The thread reads this object and its event, so it is told to stop and waited for before either
// goes away.
Watchdog::~Watchdog() {
    Done();
    if (thread_) {
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    if (done_) CloseHandle(done_);
}

void Watchdog::Done() {
    if (done_) SetEvent(done_);
}

// Runs on its own thread, so it works even when the test's thread is stuck. Setting the event in
// time ends it quietly; otherwise it names the step and ends the test program with exit code 1.
DWORD WINAPI Watchdog::Watch(void* self) {
    auto* watchdog = static_cast<Watchdog*>(self);
    if (WaitForSingleObject(watchdog->done_, watchdog->timeoutMs_) == WAIT_OBJECT_0) return 0;
    std::fprintf(stderr, "not done after %lu ms: %s\n", watchdog->timeoutMs_, watchdog->what_);
    // TerminateProcess runs no clean-up of the C runtime, so anything still buffered would be
    // lost.
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 1);
    return 1;
}

// Owner and access list as SDDL text, such as O:BAD:(A;;FA;;;BA), so that a test can compare or
// print them. Failures give a text in parentheses instead of an empty string, which shows in the
// message which of the two steps failed.
std::wstring FileDescriptorText(const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return L"(unreadable)";
    std::wstring result = L"(unconvertible)";
    wchar_t* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

}  // namespace e2e
