// Helpers for tests that drive the real programs inside the Wine prefix and
// observe them from outside: processes, windows, kernel objects, screenshots.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace e2e {

// The test runs under Wine (its ntdll says so), not on Windows.
bool RunsUnderWine();

// Folder of the running test program; the programs under test lie beside it.
std::wstring BinDir();
std::wstring BinPath(const wchar_t* fileName);

// A started process; ends it (if still running) and closes its handles.
class Process {
public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    bool Start(const std::wstring& exePath, const std::wstring& arguments, const wchar_t* workingDir = nullptr);
    // Waits for the end; true with the exit code when it ended in time.
    bool WaitExit(DWORD timeoutMs, DWORD* exitCode = nullptr);
    bool Running() const;
    void Kill();
    DWORD Id() const { return info_.dwProcessId; }
    HANDLE Handle() const { return info_.hProcess; }

private:
    PROCESS_INFORMATION info_ = {};
};

// Runs a program to its end and collects what it writes to its standard
// output; false when it cannot start or does not end in time.
bool RunAndCapture(const std::wstring& exePath, const std::wstring& arguments, DWORD timeoutMs, std::string* output,
                   DWORD* exitCode = nullptr);
// Runs tqprobe from beside the test; its output, and its exit code in
// *exitCode. HandleText writes a window handle as tqprobe reads it.
std::string Probe(const std::wstring& arguments, DWORD* exitCode = nullptr);
std::wstring HandleText(HWND window);
// Makes %APPDATA%\Tavimo\tq.ini anew, empty and in UTF-16: the program
// starts with its default settings. Its path, or empty when it cannot be made.
std::wstring ResetSettingsFile();
// Starts a Linux program (through Wine's Z: drive). True when it started.
// Wine gives no handle of such a process to wait on, and whatever it puts in
// PROCESS_INFORMATION besides is no handle of ours: this never touches it.
bool StartUnixProgram(const std::wstring& commandLine, const wchar_t* program = nullptr);
// The Linux path of a file of the prefix (Wine's own answer); empty when
// there is none.
std::wstring UnixPath(const wchar_t* windowsPath);
// Runs xdotool on the X display, as a hand on the mouse or keyboard (Wine
// delivers it as input of a real device), and waits up to 30 s for it to end:
// true when it ran to its end. Two runs one after the other (a press, then its
// release) so never overtake each other.
bool Xdotool(const std::wstring& arguments);
// Moves the pointer with xdotool and waits until it is there.
bool MovePhysical(int x, int y);

// First top-level window of the class (and of the process, when pid is not 0).
HWND FindTopWindow(const wchar_t* className, DWORD pid = 0, bool visibleOnly = false);
// Polls FindTopWindow until it answers or the time is up.
HWND WaitTopWindow(const wchar_t* className, DWORD pid, bool visibleOnly, DWORD timeoutMs);
// Polls until the predicate holds.
template <typename F>
bool WaitUntil(F predicate, DWORD timeoutMs, DWORD stepMs = 20) {
    ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        if (predicate()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(stepMs);
    }
}

std::wstring WindowText(HWND window);
std::wstring WindowClass(HWND window);
// The visible dialog boxes (class "#32770") of the process; with a title,
// only those bearing it (the program's error boxes bear the product name).
std::vector<HWND> DialogBoxes(DWORD pid, const wchar_t* title = nullptr);
inline std::vector<HWND> ErrorBoxes(DWORD pid) { return DialogBoxes(pid, L"Tavimo"); }
// The texts of the window's children, each followed by a line break.
std::wstring ChildTexts(HWND window);
// The system's text for an error code, without its closing line break.
std::wstring SystemMessage(DWORD code);
bool MutexExists(const wchar_t* name);
// Gives a file or folder the access list written in `sddl`, protected from
// what its parent passes on; false when the system refuses.
bool SetProtectedAccess(const std::wstring& path, const std::wstring& sddl);
// The rights a kernel object's access list allows every signed-in user
// (Authenticated Users); 0 when it names them nowhere.
DWORD SignedInUsersRights(HANDLE object);

// Kills every process started from the given file name (leftovers of a
// failed test must not hold the single-instance mutex for the next one).
void KillAllNamed(const wchar_t* exeFileName);
// How many processes run from the given file name (-1 when none can be listed).
int CountProcessesNamed(const wchar_t* exeFileName);

// The lines of a text file (a stand-in's call log), without line ends; none
// when it cannot be read.
std::vector<std::string> ReadLines(const std::wstring& path);

// The dark pixels (each of red, green and blue below 100) on screen inside the
// child's rectangle: the ink of text, an icon's outline, a button's frame.
int DarkPixelsOver(HWND child);
// The light pixels (each of red, green and blue above 155) there: the ink of
// light text on a dark ground.
int LightPixelsOver(HWND child);
// Whether a box's text, icon and first button are drawn on screen: ink over
// the text and the icon, and over the button (its frame and caption).
bool BoxDrawn(HWND box, std::wstring* why);

// Saves the screen (or the window's rectangle) as a PNG file.
bool SaveScreenshot(const wchar_t* pngPath, HWND window = nullptr);
// How long a window's paint may take to reach the screen after RedrawWindow
// returns (Wine puts it there in its own time, late on a loaded machine): the
// wait only ends a paint that never comes.
constexpr DWORD kPaintMs = 30000;
// Waits until the window's picture on the screen stays the same between
// looks (a paint still on its way to the screen has come); false when it
// still changes after timeoutMs.
bool WaitScreenSettled(HWND window, DWORD timeoutMs = kPaintMs);

// What a failed wait for input should say: the window in front (where keys
// go), the window under the pointer (where a click lands), the caption of the
// program's bar (it says when the program is paused), the mouse buttons held
// down (the program does not click over a held button) and the program's
// error boxes (one may have taken the front).
std::string DescribeInputTargets(DWORD programPid);

// For a call that has no time-out of its own (a join, a wait the test made
// endless): unless Done() comes within timeoutMs, `what` goes to stderr and
// the test program ends as failed, rather than hanging until ctest's limit.
class Watchdog {
public:
    Watchdog(const char* what, DWORD timeoutMs);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    void Done();

private:
    static DWORD WINAPI Watch(void* self);
    const char* what_;
    DWORD timeoutMs_;
    HANDLE done_ = nullptr;
    HANDLE thread_ = nullptr;
};

// A file's or folder's owner and DACL as text (SDDL), as the system shows
// them; "(unreadable)" or "(unconvertible)" when it cannot.
std::wstring FileDescriptorText(const std::wstring& path);

}  // namespace e2e

// Writes 24-bit RGB rows (top-down) as an uncompressed PNG.
bool WritePng(const wchar_t* path, int width, int height, const std::vector<unsigned char>& rgb);
