// The shortcut executor: every shortcut the program performs ends here, in
// its press phase, its release phase or both; and the button-level entry that
// decides from a button's state which phases a press asks for.
#include "actions/actions_internal.h"
#include "actions/held_flag.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "trackers/trackers.h"
#include "voice/voice.h"
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <cwchar>

#ifndef IDM_CALIBRATION
// The guard tests this one name, so a header that defines it must define the others too. The
// values have to match those the main window handles.
#define IDM_CALIBRATION 40002
#define IDM_MOVE 40003
#define IDM_MOVE_UP 40004
#define IDM_MOVE_DOWN 40005
#define IDM_MOVE_LEFT 40006
#define IDM_MOVE_RIGHT 40007
#define IDM_HIDE 40008
#define IDM_STOP 40009
#define IDM_HIDE_POINTER 40010
#define IDM_EXIT 40026
#define IDM_SCROLL 40033
#define IDM_CLICK_EYES_CLOSED 40038
#endif



namespace {

// Slots 31 to 33 belong to neither range. The separate range, 34 to 133, holds 100 buttons.
constexpr int kFirstMainBarButton = 11, kLastMainBarButton = 30;
constexpr int kFirstSeparateButton = 34, kLastSeparateButton = 133;
constexpr UINT_PTR kHeldIndicatorTimer = 36;

// SendMessageW returns after the main window has handled the command, so its effects are in place
// when the caller goes on. Without a window nothing happens.
void SendMainCommand(WPARAM command) {
    HWND main = g_MainWindow;
    if (main) SendMessageW(main, WM_COMMAND, command, 0);
}

// Keys go down as modifiers, main key, extra keys, and come up in reverse. Ctrl+Shift+S gives
// Ctrl, Shift, S down, then S, Shift, Ctrl up. The result is true whatever SendKeyEvent did.
bool SendKeys(const ShortcutSlot* slot, bool press, bool release) {
    const uint32_t flags = slot->flags;
    struct Modifier {
        uint32_t bit;
        unsigned vk;
    };
    // The press walks this table forwards and the release backwards, so its order fixes both.
    static const Modifier kOrder[] = {{SHORTCUT_WIN, VK_LWIN}, {SHORTCUT_CTRL, VK_LCONTROL}, {SHORTCUT_ALT, VK_LMENU},
                                      {SHORTCUT_ALTGR, VK_RMENU}, {SHORTCUT_SHIFT, VK_LSHIFT}};
    const int keys[] = {slot->vk, slot->key2, slot->key3, slot->key4};
    if (press) {
        // Windows does not accept Ctrl+Alt+Del from injected keys, so SendSAS asks for it. The
        // flags must match exactly, with no further modifier, while Delete may be any of the four
        // keys. The normal key events still follow.
        if (flags == (SHORTCUT_CUSTOM | SHORTCUT_CTRL | SHORTCUT_ALT) && HasUiAccess()) {
            bool del = false;
            for (int k : keys) del |= k == VK_DELETE;
            if (del) {
                typedef void(WINAPI * SendSasFn)(BOOL);
                // The search flag limits the load to the system folder, so a sas.dll beside the
                // program or in the current folder is not picked up.
                HMODULE sas = LoadLibraryExW(L"sas.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
                if (sas) {
                    auto sendSas = reinterpret_cast<SendSasFn>(reinterpret_cast<void (*)()>(GetProcAddress(sas, "SendSAS")));
                    if (sendSas) sendSas(TRUE);
                    FreeLibrary(sas);
                }
            }
        }
        for (const Modifier& m : kOrder)
            if (flags & m.bit) SendKeyEvent(m.vk, false);
        SendKeyEvent(static_cast<unsigned>(keys[0]) & 0xFF, false);
        for (int i = 1; i < 4; ++i)
            if (keys[i]) SendKeyEvent(static_cast<unsigned>(keys[i]) & 0xFF, false);
    }
    if (!release) return true;
    // A tap keeps its keys down for 50 ms. A call for the release alone follows an earlier press
    // and need not wait.
    if (press) Sleep(50);
    // The modifiers go up last: released first, they would leave the main key down without them
    // for a moment, which is a different key combination to the program in front.
    for (int i = 3; i >= 1; --i)
        if (keys[i]) SendKeyEvent(static_cast<unsigned>(keys[i]) & 0xFF, true);
    SendKeyEvent(static_cast<unsigned>(keys[0]) & 0xFF, true);
    for (int i = 4; i >= 0; --i)
        if (flags & kOrder[i].bit) SendKeyEvent(kOrder[i].vk, true);
    return true;
}

// The same command can sit on several buttons, so all of them take the new state. The flag is
// tested along with the type, so a button whose shortcut is not a command is passed over.
void SetActiveOfButtonsOfType(int type, bool active) {
    for (int i = 0; i < kMainButtonSlotCount; ++i) {
        MainButtonSlot& b = g_MainButtonSlots[i];
        if (!b.shortcut || !(b.shortcut->flags & SHORTCUT_COMMAND) || b.shortcut->type != type) continue;
        b.active = active ? 1 : 0;
        if (b.button) InvalidateRect(b.button, nullptr, FALSE);
    }
}

bool RunCommand(const ShortcutSlot* slot) {
    // A command fired here comes from no button's menu: "Exit Tavimo" and
    // "Settings of Tavimo" must not act for the button whose menu was open
    // last. On the UI thread with no menu open, the menu source is cleared
    // (the settings sheet is then placed beside the bar, not beside the
    // window whose menu was dismissed last). Other threads leave it alone,
    // since a menu may still be open on the UI thread, and say so with the
    // command instead.
    if (!g_InMenuLoop && g_MainWindow && GetWindowThreadProcessId(g_MainWindow, nullptr) == GetCurrentThreadId())
        g_MenuSourceSlot = -1;
    switch (slot->type) {
        case 304: ShowSettingsPage(-1, true); return true;
        case 305: SendMainCommand(IDM_CALIBRATION); return true;
        case 306: SendMainCommand(IDM_MOVE); return true;
        case 307: SendMainCommand(IDM_HIDE); return true;
        case 308: case 464: case 562: SendMainCommand(IDM_STOP); return true;
        case 309:
            // Posted rather than sent, so this call returns before the exit is handled. The last
            // argument tells the handler that no menu was the source.
            if (g_MainWindow) PostMessageW(g_MainWindow, WM_COMMAND, IDM_EXIT, kCommandFromNoMenu);
            return true;
        case 327: SendMainCommand(IDM_HIDE_POINTER); return true;
        case 395: SendMainCommand(IDM_SCROLL); return true;
        case 417: SendMainCommand(IDM_MOVE_UP); return true;
        case 418: SendMainCommand(IDM_MOVE_DOWN); return true;
        case 419: SendMainCommand(IDM_MOVE_LEFT); return true;
        case 420: SendMainCommand(IDM_MOVE_RIGHT); return true;
        case 483: {
            // While the window handles a minimise itself, a second request
            // (from a button pressed during it) would undo or repeat it.
            HWND main = g_MainWindow;
            if (main && !g_Minimizing)
                SendMessageW(main, WM_SYSCOMMAND, IsIconic(main) ? SC_RESTORE : SC_MINIMIZE, 0);
            return true;
        }
        case 502:
            // With the tracker lost the switch stays as it is, yet the result is true, so the
            // caller does not count it as a failure.
            if (g_TrackerLost) return true;
            g_MovePointer = g_MovePointer ? 0 : 1;
            SetActiveOfButtonsOfType(502, g_MovePointer != 0);
            return true;
        case 666:
            g_LockSeparate = g_LockSeparate ? 0 : 1;
            SetActiveOfButtonsOfType(666, g_LockSeparate != 0);
            return true;
        case 680: SendMainCommand(IDM_CLICK_EYES_CLOSED); return true;
        default: return false;
    }
}

// Down and up go in one SendInput call, so no other input can come between them. A character
// outside the basic plane arrives as two halves in two calls, which Windows joins again. The
// signature marks the input as the program's own.
void SendUnicodeChar(wchar_t c) {
    INPUT input[2] = {};
    for (INPUT& i : input) {
        i.type = INPUT_KEYBOARD;
        i.ki.wScan = c;
        i.ki.dwFlags = KEYEVENTF_UNICODE;
        i.ki.dwExtraInfo = kOwnInputSignature;
    }
    input[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

// Speaking comes first and gets the whole text with any markup; typing, if asked for too, then
// uses the plain text.
bool RunText(const ShortcutSlot* slot) {
    wchar_t text[MAX_PATH];
    if (!FormatShortcutName(slot, text, MAX_PATH)) text[0] = 0;
    const wchar_t* chars = text;
    if (slot->flags & SHORTCUT_READ_ALOUD) {
        SpeakText(text);
        while (*chars && *chars < 33) ++chars;
        // A "<" directly followed by a visible character is taken as markup:
        // "<speak>Hello</speak>" is spoken as it stands but typed as the text GetXmlText returns,
        // while "< 5" is typed unchanged. If the markup can't be read, it is typed as it is.
        // Leading blanks are already skipped here, so a text that is both spoken and typed loses
        // them.
        if (chars[0] == L'<' && chars[1] > 32) {
            if (!(slot->flags & SHORTCUT_TYPE_TEXT)) return true;
            wchar_t plain[MAX_PATH];
            if (SUCCEEDED(GetXmlText(chars, plain))) {
                wcscpy_s(text, plain);
                chars = text;
            }
        }
    }
    if (!(slot->flags & SHORTCUT_TYPE_TEXT)) return true;
    // An open IME would turn the characters into a composition.
    HWND imeWindow = nullptr;
    bool imeWasOpen = false;
    if (*chars) {
        // The input method belongs to the window that will receive the text, so that window's
        // state is asked for. It is closed only when open, and imeWasOpen remembers to open it
        // again.
        HWND target = FindPreviousForegroundWindow(true);
        imeWindow = target ? ImmGetDefaultIMEWnd(target) : nullptr;
        if (imeWindow && SendMessageW(imeWindow, WM_IME_CONTROL, 5, 0)) {
            imeWasOpen = true;
            SendMessageW(imeWindow, WM_IME_CONTROL, 6, 0);
        }
    }
    for (const wchar_t* c = chars; *c; ++c) {
        // A carriage return with a line feed counts as one Enter, so "a\r\n\r\nb" presses Enter
        // twice, not four times.
        if (*c == L'\r' || *c == L'\n') {
            SendKeyEvent(VK_RETURN, false);
            SendKeyEvent(VK_RETURN, true);
            if (c[0] == L'\r' && c[1] == L'\n') ++c;
        } else {
            SendUnicodeChar(*c);
        }
    }
    if (imeWasOpen) {
        // SendInput only queues the characters, while the message that reopens the input method
        // overtakes the queue. Without the wait the last characters could still end up in a
        // composition.
        Sleep(50);
        SendMessageW(imeWindow, WM_IME_CONTROL, 6, 1);
    }
    return true;
}

// A program the settings or the user's file associations name starts as the
// desktop user: an elevated instance would otherwise hand its rights to
// whatever any program of the user wrote there.
bool StartAsDesktopUser(const wchar_t* file, const wchar_t* arguments, const wchar_t* folder, int show) {
    if (RunsElevated()) return SUCCEEDED(ShellExecuteAsDesktopUser(file, arguments, folder, show));
    // ShellExecuteW reports success as a value above 32; it is not a real instance handle.
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file, arguments, folder, show)) > 32;
}

// Fails before anything starts when the slot has no custom record or this instance may not start
// programs. Empty arguments are passed on as null.
bool RunProgram(const ShortcutSlot* slot) {
    const CustomShortcut* record = GetCustomShortcutOfSlot(slot);
    if (!record) return false;
    if (!MayStartProgram(g_InstanceMode)) return false;
    wchar_t folder[MAX_PATH];
    GetProgramStartFolder(record, folder);
    return StartAsDesktopUser(record->appPath, record->appArgs[0] ? record->appArgs : nullptr, folder, SW_SHOWNORMAL);
}

// Matches by slot address, not by content, and returns the lowest button whose window still
// exists, or -1. Several buttons with one slot thus share the first one's timers.
int FindButtonOfSlot(const ShortcutSlot* slot) {
    for (int i = kFirstMainBarButton; i <= kLastSeparateButton; ++i) {
        if (i > kLastMainBarButton && i < kFirstSeparateButton) continue;
        const MainButtonSlot& b = g_MainButtonSlots[i];
        if (b.shortcut == slot && b.button && IsWindow(b.button)) return i;
    }
    return -1;
}

bool RunSwitch(const ShortcutSlot* slot, bool press) {
    // key2 holds the upper 32 bits and key3 the lower. The cast to an unsigned 32-bit value
    // matters: with key2 0x1A2B and key3 0x80000001 the address is 0x1A2B80000001, whereas a
    // sign-extended key3 would set all upper bits.
    const uint64_t address =
        (static_cast<uint64_t>(static_cast<uint32_t>(slot->key2)) << 32) | static_cast<uint32_t>(slot->key3);
    const int button = FindButtonOfSlot(slot);
    // With a button the work goes to an action timer, and true means only that it was scheduled.
    // The poll and the opposite phase are cancelled first, or an old release could follow a new
    // press.
    if (button >= 0) {
        if (press) {
            CancelActionTimer(TIMER_KIND_SWITCH_POLL, button);
            CancelActionTimer(TIMER_KIND_SWITCH_RELEASE, button);
            ScheduleActionTimer(TIMER_KIND_SWITCH_PRESS, button, 0);
        } else {
            CancelActionTimer(TIMER_KIND_SWITCH_POLL, button);
            CancelActionTimer(TIMER_KIND_SWITCH_PRESS, button);
            ScheduleActionTimer(TIMER_KIND_SWITCH_RELEASE, button, 0);
        }
        return true;
    }
    // Without a live button there is no index for a timer, so the command is sent within this call
    // and its reply decides the result.
    return SendSwitchBotPressRelease(address, slot->key4, press ? 17 : 18, 0) != 0;
}

bool RunPadOutput(const ShortcutSlot* slot, bool press, bool release) {
    const CustomShortcut* record = GetCustomShortcutOfSlot(slot);
    if (!record) return false;
    // Within the turn of a button that decided on its hold first.
    HeldOutputTurn turn;
    // Sending goes through a pointer, so another sender can be put in place. Holds elsewhere are
    // given up only after it succeeds; a failed send leaves them alone.
    bool sent = g_ShortcutPadSend(&record->pad, press, release);
    // The new output owns the elements it shares with outputs held elsewhere.
    if (sent) ReleaseOverlappingOutputs(&record->pad, record);
    return sent;
}


// Tests only that the class key exists and can be opened, not that a program is registered under
// it.
bool HasProgId(const wchar_t* protocol) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, protocol, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Compares the program in front with the registered handler. If they are the same, the slot's key
// goes to it; otherwise the handler is started, and without a handler the shell is asked through
// cmd.exe.
bool StartBrowserOrMail(const ShortcutSlot* slot) {
    const bool mail = slot->type == 321;
    wchar_t foreground[MAX_PATH] = {};
    DWORD pid = 0;
    HWND front = GetForegroundWindow();
    if (front) GetWindowThreadProcessId(front, &pid);
    if (pid) {
        // The limited right is enough for the image path and is also granted for many processes
        // that refuse full queries. If it fails, foreground stays empty and the handler is
        // started.
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
        if (process) {
            wchar_t image[MAX_PATH];
            DWORD size = MAX_PATH;
            // Both paths are turned into long form, since a short one such as C:\PROGRA~1 would
            // not match the same folder written out. When that fails, the path is used as it came.
            if (QueryFullProcessImageNameW(process, 0, image, &size) && !GetLongPathNameW(image, foreground, MAX_PATH))
                wcscpy_s(foreground, image);
            CloseHandle(process);
        }
    }
    wchar_t exe[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    wchar_t found[MAX_PATH];
    if (SUCCEEDED(AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_EXECUTABLE, mail ? L"mailto" : L"http", L"open", found,
                                    &size))) {
        if (!GetLongPathNameW(found, exe, MAX_PATH)) wcscpy_s(exe, found);
    }
    // The test for a non-empty path is needed: with no handler and no readable program in front,
    // two empty strings would count as the same program.
    if (exe[0] && _wcsicmp(exe, foreground) == 0) return SendKeys(slot, true, true);
    wchar_t argument[64];
    BrowserMailProtocolArgument(mail, GetWindowsVersionNumber(), HasProgId, argument);
    if (exe[0]) {
        wchar_t folder[MAX_PATH];
        wcscpy_s(folder, exe);
        PathRemoveFileSpecW(folder);
        return StartAsDesktopUser(exe, BrowserMailProgramArguments(PathFindFileNameW(exe), argument), folder,
                                  SW_SHOWNORMAL);
    }
    wchar_t cmd[MAX_PATH], system[MAX_PATH], args[128];
    if (!GetSystemPath(L"cmd.exe", cmd, system)) return false;
    // A protocol "mailto:" becomes "/c start mailto:". The argument has at most 63 characters, so
    // it fits, and the console window stays hidden.
    swprintf(args, 128, L"/c start %ls", argument);
    return StartAsDesktopUser(cmd, args, system, SW_HIDE);
}

// Magnifier reads its mode when it starts, so the value is written before the keys that start it.
// A running Magnifier is left alone, and a missing or differently typed value is not created.
bool EnsureMagnifierFullScreen() {
    if (FindWindowW(L"MagUIClass", nullptr)) return true;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ScreenMagnifier", 0, KEY_READ | KEY_WRITE, &key) !=
        ERROR_SUCCESS)
        return false;
    DWORD mode = 0, size = sizeof(mode), kind = 0;
    if (RegQueryValueExW(key, L"MagnificationMode", nullptr, &kind, reinterpret_cast<BYTE*>(&mode), &size) ==
            ERROR_SUCCESS &&
        kind == REG_DWORD && mode != 2) {
        mode = 2;
        RegSetValueExW(key, L"MagnificationMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode), sizeof(mode));
    }
    RegCloseKey(key);
    return true;
}

// Starts the program only when it exists and isn't running. If it is already running, or the start
// fails, the slot's keys are sent as a full tap.
bool RunVoiceAccess(const ShortcutSlot* slot) {
    wchar_t path[MAX_PATH], system[MAX_PATH];
    if (GetSystemPath(L"VoiceAccess.exe", path, system) && !IsProcessRunning(path, false)) {
        HINSTANCE result = ShellExecuteW(nullptr, L"open", path, nullptr, system, SW_SHOWNORMAL);
        if (reinterpret_cast<INT_PTR>(result) > 32) return true;
    }
    return SendKeys(slot, true, true);
}

// Built-in types with their own action; -1 when the slot's keys are sent.
int RunSpecial(const ShortcutSlot* slot, bool press, bool release) {
    // A result of 1 or 0 ends the shortcut as done or failed; -1 goes on to SendKeys. Apart from
    // type 279, these actions don't look at which phase was asked for.
    switch (slot->type) {
        case 279: {
            // Only a press looks at the window in front. Closing the
            // application often brings one of ours forward before the release:
            // Alt and F4 go up all the same, or they would stay held.
            if (!press) return -1;
            DWORD pid = 0;
            HWND front = GetForegroundWindow();
            if (front) GetWindowThreadProcessId(front, &pid);
            // With one of the program's own windows in front nothing is sent, so the shortcut
            // can't close the program itself. The press is reported as failed.
            if (pid == GetCurrentProcessId()) return 0;
            return -1;
        }
        case 320: case 321: return StartBrowserOrMail(slot) ? 1 : 0;
        case 326: return LockWorkStation() ? 1 : 0;
        case 346: case 347: return StepMonitorBrightness(slot->type == 346) ? 1 : 0;
        // The result is ignored on purpose of the flow: the zoom keys are sent even when the mode
        // could not be set.
        case 357: EnsureMagnifierFullScreen(); return -1;
        case 365: case 366: return PerformPowerButtonAction(slot->type == 366) ? 1 : 0;
        case 376: case 377: case 378: case 379: case 380: return ToggleAccessibilityFeature(slot->type) ? 1 : 0;
        case 480:
            // Works as a switch: a non-zero answer leads to stopping, zero to starting. The hidden
            // system cursors come back only after a successful start.
            if (ControlEyeControlApp(0)) return StopEyeControlIntegration() ? 1 : 0;
            if (!StartEyeControlIntegration()) return 0;
            if (g_SystemCursorsHidden) {
                g_SystemCursorsHidden = false;
                RestoreSystemCursors();
            }
            return 1;
        case 675: return RunVoiceAccess(slot) ? 1 : 0;
        default:
            (void)release;
            return -1;
    }
}

// Slots built on the stack, as in RunKeyCombination, also reach the executor. Their address says
// nothing about a table position, so this is tested before one is compared with the profile range.
bool IsSlotInTable(const ShortcutSlot* slot) {
    return slot >= g_ShortcutSlots && slot < g_ShortcutSlots + kShortcutSlotCount;
}

}  // namespace

bool (*g_ShortcutPadSend)(const VirtualPadOutput*, bool, bool) = SendVirtualPadOutput;

bool MayStartProgram(uint32_t instanceMode) { return instanceMode == INSTANCE_NORMAL; }

// Browser on 10 with its handler gives "microsoft-edge:", without it "http:"; on 8.1 it gives ":".
// Mail on 8.1 gives "ms-mail:" or, without that handler, "mailto:"; on 7 it gives ":".
void BrowserMailProtocolArgument(bool mail, DWORD windowsVersion, bool (*hasProgId)(const wchar_t*), wchar_t out[64]) {
    const bool win10 = windowsVersion >= 0x0A00;
    const wchar_t* protocol = nullptr;   // null: ":" alone
    if (!mail) {
        if (win10) protocol = hasProgId(L"microsoft-edge") ? L"microsoft-edge" : L"http";
    } else if (win10 || windowsVersion >= 0x0602) {
        protocol = win10 ? L"outlookmail" : L"ms-mail";
        if (!hasProgId(protocol)) protocol = L"mailto";
    }
    swprintf(out, 64, L"%ls:", protocol ? protocol : L"");
}

// The first two programs only pass a request on, so they need the protocol to know what to open.
// The comparison ignores case and expects a bare file name, not a path.
const wchar_t* BrowserMailProgramArguments(const wchar_t* file, const wchar_t* protocolArgument) {
    if (_wcsicmp(file, L"LaunchWinApp.exe") == 0 || _wcsicmp(file, L"OpenWith.exe") == 0) return protocolArgument;
    // Chromium browsers expose their pages to UI Automation only when asked.
    if (_wcsicmp(file, L"chrome.exe") == 0 || _wcsicmp(file, L"msedge.exe") == 0)
        return L"--force-renderer-accessibility";
    return nullptr;
}

void GetProgramStartFolder(const CustomShortcut* record, wchar_t out[MAX_PATH]) {
    out[0] = 0;
    if (record->appDir[0]) {
        wcscpy_s(out, MAX_PATH, record->appDir);
        return;
    }
    wchar_t expanded[MAX_PATH];
    // The returned length counts the closing zero, so a value up to MAX_PATH fits. On failure or a
    // longer result the path is used unexpanded.
    DWORD n = ExpandEnvironmentStringsW(record->appPath, expanded, MAX_PATH);
    if (!n || n > MAX_PATH) wcscpy_s(expanded, record->appPath);
    TrimPathValue(expanded);
    // The backslash is kept: "C:\Tools\a.exe" gives "C:\Tools\", and "C:\a.exe" gives the root
    // "C:\" rather than "C:", which would mean the drive's current folder. A bare file name leaves
    // nothing and so leads to the profile folder.
    wchar_t* slash = wcsrchr(expanded, L'\\');
    if (slash) slash[1] = 0;
    else expanded[0] = 0;
    wchar_t windows[MAX_PATH];
    UINT w = GetWindowsDirectoryW(windows, MAX_PATH);
    // Compares as many characters as the Windows path has, ignoring case: with "C:\Windows" the
    // first ten decide, so "C:\Windows\System32\" counts as inside. If that path can't be read,
    // the program's folder is used.
    const bool insideWindows = w && w < MAX_PATH && _wcsnicmp(expanded, windows, w) == 0;
    if (!expanded[0] || insideWindows) {
        if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, out))) out[0] = 0;
        return;
    }
    wcscpy_s(out, MAX_PATH, expanded);
}

// The order of the tests decides when several flags are set: a command wins over text, text over a
// program, and so on. Commands, text and programs ignore the phase, so a call for the release
// alone runs them as well.
bool ExecuteShortcut(const ShortcutSlot* slot, bool press, bool release) {
    if (!slot || (!press && !release)) return false;
    const uint32_t flags = slot->flags;
    if (flags & SHORTCUT_COMMAND) return RunCommand(slot);
    if (flags & (SHORTCUT_TYPE_TEXT | SHORTCUT_READ_ALOUD)) return RunText(slot);
    if (flags & SHORTCUT_RUN) return RunProgram(slot);
    if (flags & SHORTCUT_PAD) return RunPadOutput(slot, press, release);
    if (flags & SHORTCUT_SWITCH) return RunSwitch(slot, press);
    // Profile slots are known by their position in the table, not by a flag, and key2 holds the
    // profile asked for.
    if (IsSlotInTable(slot) && slot >= g_ShortcutSlots + kFirstProfileSlot) return RequestProfileSwitch(slot->key2) >= 0;
    // A custom shortcut skips the special actions, so its type can't set off a built-in one.
    if (!(flags & SHORTCUT_CUSTOM)) {
        int special = RunSpecial(slot, press, release);
        if (special >= 0) return special != 0;
    }
    return SendKeys(slot, press, release);
}

namespace {
// Edges that only touch don't overlap: a right edge at 100 and a left edge at 100 give false. So
// does a missing window or one whose rectangle can't be read.
bool RectsOverlap(HWND a, HWND b) {
    RECT ra, rb;
    if (!a || !b || !GetWindowRect(a, &ra) || !GetWindowRect(b, &rb)) return false;
    return ra.left < rb.right && rb.left < ra.right && ra.top < rb.bottom && rb.top < ra.bottom;
}

// Bits 8 to 15 of key4 hold the device type. For types 72 and 200 a clear bit 0x80 means one press
// does everything: 0x4800 gives false, 0x4880 true. Every other switch device is toggled, so the
// first press holds and the next releases.
bool IsSwitchToggle(const ShortcutSlot* slot) {
    if (!(slot->flags & SHORTCUT_SWITCH)) return false;
    const int type = (slot->key4 >> 8) & 0xFF;
    const bool bot = type == 72 || type == 200;
    const bool pushMode = bot && !(slot->key4 & 0x80);
    return !pushMode;
}

// The flag is tested and cleared in one step, so when a timer and the user release the same button
// together, one of them gets true and sends the release.
bool TakeButtonActive(MainButtonSlot* button) { return button && TakeHeldFlag(&button->active); }
}  // namespace

bool ReleaseShortcutButton(MainButtonSlot* button) {
    if (!button) return false;
    const ShortcutSlot* slot = button->shortcut;
    bool ok;
    {
        // The hold is looked at again within the turn: another output may
        // have taken it over meanwhile, and then owns the elements.
        HeldOutputTurn turn(slot && (slot->flags & SHORTCUT_PAD));
        if (!TakeButtonActive(button)) return false;
        ok = ExecuteShortcut(slot, false, true);
    }
    // Buttons outside the table have no timer to cancel. The addresses are compared as numbers
    // because ordering pointers into different objects is not defined.
    const uintptr_t at = reinterpret_cast<uintptr_t>(button), first = reinterpret_cast<uintptr_t>(g_MainButtonSlots);
    if (at >= first && at < first + sizeof(g_MainButtonSlots))
        CancelActionTimer(TIMER_KIND_BUTTON, static_cast<int>((at - first) / sizeof(MainButtonSlot)));
    if (button->button) InvalidateRect(button->button, nullptr, FALSE);
    return ok;
}

// Works in three passes over the pressed button and those under it: decide the phases and send the
// presses, then let go of the taps that were held back, then set timers and repaint. A button
// already held is released instead of pressed.
bool ActivateShortcutButton(MainButtonSlot* button, bool withOverlapping) {
    if (!button) return false;
    // Room for the pressed button and all 100 separate buttons, 101 in total, so the set can't
    // overflow.
    MainButtonSlot* set[1 + kLastSeparateButton - kFirstSeparateButton + 1];
    int count = 0;
    set[count++] = button;
    if (withOverlapping) {
        // Shortcuts of the gaze press kind are grouped only with each other, and the rest
        // likewise.
        const bool gazePress = IsGazePressShortcut(button->shortcut);
        for (int i = kFirstSeparateButton; i <= kLastSeparateButton; ++i) {
            MainButtonSlot* other = &g_MainButtonSlots[i];
            if (other == button || !other->hot || IsGazePressShortcut(other->shortcut) != gazePress) continue;
            if (RectsOverlap(button->button, other->button)) set[count++] = other;
        }
    }
    bool both[sizeof(set) / sizeof(set[0])] = {};
    bool ok = true;
    bool heldBack = false;
    for (int i = 0; i < count; ++i) {
        MainButtonSlot* b = set[i];
        const ShortcutSlot* slot = b->shortcut;
        // A controller output decides on its hold and sends in one turn: a
        // take-over between the two would clear a hold whose press is still
        // to come, leaving that press with no holder to let it go.
        HeldOutputTurn turn(slot && (slot->flags & SHORTCUT_PAD));
        bool press = true, release = true;
        if (TakeButtonActive(b)) {
            press = false;
        } else if (!slot) {
        } else if (IsHoldShortcut(slot) || IsSwitchToggle(slot)) {
            // Marked as held before the press is sent, within the same turn. If the press then
            // fails, the mark is taken back below.
            b->active = 1;
            release = false;
        } else if (IsRepeatShortcut(slot) && (slot->flags & 0xBA0000u) == SHORTCUT_CUSTOM) {
            // This press is a full tap, yet the button stays active: the timer scheduled at the
            // end repeats it, and the next press finds the mark and ends it.
            b->active = 1;
        }
        // With overlapping buttons the releases wait until every press is out, so the buttons act
        // as one combination: Ctrl over C gives Ctrl down, C down, a pause, then both up. Released
        // at once, Ctrl would be up before C went down.
        both[i] = press && release;
        if (withOverlapping && both[i] && HasReleasePhase(slot)) {
            release = false;
            heldBack = true;
        }
        if (!ExecuteShortcut(slot, press, release)) {
            b->active = 0;
            ok = false;
        }
    }
    if (heldBack) {
        // One pause serves the whole set, in place of the one SendKeys makes for a single tap.
        Sleep(50);
        for (int i = 0; i < count; ++i) {
            MainButtonSlot* b = set[i];
            // Repeats the test of the first pass, so exactly the releases held back there are
            // sent, and shortcuts without a release phase don't run twice.
            if (!both[i] || !HasReleasePhase(b->shortcut)) continue;
            if (!ExecuteShortcut(b->shortcut, false, true)) {
                b->active = 0;
                ok = false;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        MainButtonSlot* b = set[i];
        const ShortcutSlot* slot = b->shortcut;
        // Temporary buttons of key-combination callers live outside the table.
        const uintptr_t at = reinterpret_cast<uintptr_t>(b), first = reinterpret_cast<uintptr_t>(g_MainButtonSlots);
        const bool inTable = at >= first && at < first + sizeof(g_MainButtonSlots);
        const int index = inTable ? static_cast<int>((at - first) / sizeof(MainButtonSlot)) : -1;
        // A time of 1 to 254 or a repeat count above 1 needs the timer; 255 does not, so such a
        // hold lasts until the next press. A button no longer active loses its timer, which would
        // otherwise fire for a hold that has ended.
        if (slot && inTable && ((slot->sec >= 1 && slot->sec <= 254) || slot->times > 1)) {
            if (b->active) ScheduleActionTimer(TIMER_KIND_BUTTON, index, 0);
            else CancelActionTimer(TIMER_KIND_BUTTON, index);
        }
        if (!both[i] && b->button) {
            InvalidateRect(b->button, nullptr, FALSE);
            if (b->active && slot && !(slot->flags & 0xC00000u)) SetTimer(b->button, kHeldIndicatorTimer, 500, nullptr);
        }
    }
    return ok;
}

// A full tap goes straight to the executor. A single phase goes through a button on the stack,
// which is possible because a button outside the table gets no action timer that could outlive
// this call.
int RunKeyCombination(const KeyCombo* keys, bool press, bool release) {
    if (!keys) return 0;
    ShortcutSlot slot = {};
    // The custom flag keeps ExecuteShortcut away from the built-in actions, so these keys are sent
    // as given.
    slot.flags = static_cast<uint32_t>(keys->mods) | SHORTCUT_CUSTOM;
    slot.vk = keys->vk;
    slot.key2 = keys->key2;
    slot.key3 = keys->key3;
    slot.key4 = keys->key4;
    if (press && release) return ExecuteShortcut(&slot, true, true) ? 1 : 0;
    // A temporary button: press only holds, release only releases.
    MainButtonSlot button = {};
    button.shortcut = &slot;
    slot.sec = 255;
    // The mark steers ActivateShortcutButton: cleared, it presses and holds because of the 255
    // above; set, it takes the button as held and sends the release alone.
    button.active = press ? 0 : 1;
    return ActivateShortcutButton(&button, false) ? 1 : 0;
}
