// Recognition through the test SAPI stand-in registered in the prefix: the
// token the program chooses, the grammar it builds, and the utterances the
// stand-in delivers carried out once each.
#include "voice/voice_internal.h"
#include "frame/frame_test_files.h"
#include "voice/sapi_registration.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testfiles::TempFolder;

namespace {

std::vector<std::string> g_Log;
SRWLOCK g_LogLock = SRWLOCK_INIT;
void Note(const std::string& line) {
    AcquireSRWLockExclusive(&g_LogLock);
    g_Log.push_back(line);
    ReleaseSRWLockExclusive(&g_LogLock);
}
std::vector<std::string> Logged() {
    AcquireSRWLockShared(&g_LogLock);
    std::vector<std::string> copy = g_Log;
    ReleaseSRWLockShared(&g_LogLock);
    return copy;
}
int FakeKeys(const KeyCombo* keys, bool press, bool release) {
    Note("keys " + std::to_string(keys->vk) + (press ? " P" : " ") + (release ? "R" : ""));
    return 1;
}
bool FakeShortcut(const ShortcutSlot* slot, bool, bool) {
    Note("shortcut " + std::to_string(slot->type));
    return true;
}
LRESULT FakeSend(UINT message, WPARAM wParam, LPARAM lParam) {
    Note("send " + std::to_string(message) + " " + std::to_string(wParam) +
         (lParam == kCommandFromNoMenu ? " from no menu" : ""));
    return 0;
}
bool Released(const ShortcutSlot*) { return true; }

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    for (ULONGLONG end = GetTickCount64() + ms; GetTickCount64() < end; Sleep(20))
        if (done()) return true;
    return done();
}

TEST(Sapi, UtterancesRunTheirCommandsOnce) {
    Registration registration;
    TempFolder folder;
    std::wstring log = folder.File(L"sapi.log");
    std::wstring script = folder.File(L"script.txt");
    {
        std::ofstream out(script.c_str());
        out << "300\t39\t1\tcopy\n"       // hypothesis
            << "50\t38\t1\tcopy\n"        // its recognition: nothing more
            << "50\t38\t2\tCOPY\n"        // a second utterance
            << "50\t38\t3\tsettings of tavimo\n"
            << "50\t38\t4\tnothing said\n"
            << "50\t38\t5\tleft click\n";
    }
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", script.c_str());

    FreeVoiceCommands();
    const struct {
        const wchar_t* phrase;
        int action;
        KeyCombo keys;
    } rows[] = {{L"/Copy", -3, {2, 'C', 0, 0, 0}}, {L"Settings of Tavimo", -5, {0x10000, 'E', 0, 0, 0}},
                {L"Left click", 0, {}}, {L"", -3, {2, 'V', 0, 0, 0}}};
    for (int i = 0; i < 4; ++i) {
        VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, i);
        wcscpy_s(c->phrase, rows[i].phrase);
        c->action = rows[i].action;
        c->keys = rows[i].keys;
    }
    g_VoiceOutputs = kRealVoiceOutputs;
    g_VoiceOutputs.runKeys = FakeKeys;
    g_VoiceOutputs.keysReleased = Released;
    g_VoiceOutputs.shortcut = FakeShortcut;
    g_VoiceOutputs.sendToMain = FakeSend;
    g_VoskMode = 0;
    g_SpeechRecognition = true;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HRESULT hr = StartSpeechRecognition();
    EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
    EXPECT_TRUE(WaitFor([] { return g_LastVoiceClickType == 0; }, 20000)) << ReadFile(log);
    std::vector<std::string> expected = {"keys 67 PR", "keys 67 PR", "send 273 40001 from no menu"};
    EXPECT_EQ(expected, Logged());
    EXPECT_TRUE(WasVoiceClickRecent());

    // The thread waits for the stop or a recognition without a time-out: the
    // stop's join returns only if the thread saw the stop.
    {
        e2e::Watchdog watchdog("the stop's join did not return", 60000);
        ULONGLONG start = GetTickCount64();
        EXPECT_TRUE(StopSpeechRecognition());
        watchdog.Done();
        printf("stopped after %llu ms\n", GetTickCount64() - start);
    }
    EXPECT_EQ(-1, g_LastVoiceClickType);
    CoUninitialize();

    std::string sapi = ReadFile(log);
    const char* lines[] = {
        "recognizer HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\Recognizers\\Tokens\\TQTest\n",
        "input HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech\\AudioInput\\Tokens\\TQMic\n",
        "profile HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Speech\\RecoProfiles\\Tokens\\TQProfile\n",
        "interest D240000000 D240000000\n",
        "grammar dictation\ngrammar rule 1 Copy\ngrammar rule 2 Settings of Tavimo\ngrammar rule 3 Left click\n"
        "grammar commit\n",
        "context released\n",
        "recognizer released\n",
    };
    for (const char* line : lines) EXPECT_NE(std::string::npos, sapi.find(line)) << line << "\nin:\n" << sapi;

    g_VoiceOutputs = kRealVoiceOutputs;
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
}

// The user turns voice commands off (or the program ends) while the thread
// still sets up, before it has the context's event: the stop must end the
// thread although no utterance ever comes.
TEST(Sapi, StopWhileTheThreadSetsUpEndsItWithoutAnUtterance) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log");
    const std::wstring gateName = L"TqSapiGate_" + std::to_wstring(GetCurrentProcessId());
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
    ASSERT_NE(gate, nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);   // the microphone stays quiet
    SetEnvironmentVariableW(L"TQ_SAPI_CONTEXT_GATE", gateName.c_str());
    FreeVoiceCommands();
    VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, 0);
    wcscpy_s(c->phrase, L"Copy");
    c->action = -3;
    c->keys = {2, 'C', 0, 0, 0};
    g_VoiceOutputs = kRealVoiceOutputs;
    g_VoiceOutputs.runKeys = FakeKeys;
    g_VoskMode = 0;
    g_SpeechRecognition = true;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(SUCCEEDED(StartSpeechRecognition()));
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("context requested") != std::string::npos; }, 30000))
        << ReadFile(log);
    struct Stop {
        static DWORD WINAPI Run(void* result) {
            *static_cast<bool*>(result) = StopSpeechRecognition();
            return 0;
        }
    };
    bool stopped = false;
    HANDLE stopper = CreateThread(nullptr, 0, Stop::Run, &stopped, 0, nullptr);
    ASSERT_NE(stopper, nullptr);
    // The stop has begun (it clears the switch first and joins the thread,
    // which is still inside the context's creation); then the setup ends.
    EXPECT_TRUE(WaitFor([] { return !g_SpeechRecognition; }, 30000));
    SetEvent(gate);
    EXPECT_EQ(WaitForSingleObject(stopper, 60000), WAIT_OBJECT_0) << "the stop never returned\n" << ReadFile(log);
    CloseHandle(stopper);
    EXPECT_TRUE(stopped);
    // The stand-in's player lets go of the context on its own thread.
    EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("context released") != std::string::npos; }, 20000))
        << ReadFile(log);
    CoUninitialize();

    g_VoiceOutputs = kRealVoiceOutputs;
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    CloseHandle(gate);
    for (const wchar_t* name : {L"TQ_SAPI_LOG", L"TQ_SAPI_CONTEXT_GATE"}) SetEnvironmentVariableW(name, nullptr);
}

// The start-up thread starts recognition while the user, on the UI thread,
// switches voice commands off and on again: the stop waits for the start,
// ends the thread that start made, and the new start makes the only one.
// The start is held inside SetRecognizer, where it uses the recogniser.
TEST(Sapi, StopAndStartDuringAStartOnAnotherThreadWaitForIt) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log");
    const std::wstring gateName = L"TqSapiRecognizerGate_" + std::to_wstring(GetCurrentProcessId());
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
    ASSERT_NE(gate, nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_RECOGNIZER_GATE", gateName.c_str());
    FreeVoiceCommands();
    VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, 0);
    wcscpy_s(c->phrase, L"Copy");
    c->action = -3;
    c->keys = {2, 'C', 0, 0, 0};
    g_VoiceOutputs = kRealVoiceOutputs;
    g_VoiceOutputs.runKeys = FakeKeys;
    g_VoskMode = 0;
    g_SpeechRecognition = true;
    struct Calls {
        static DWORD WINAPI StartUp(void*) {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            StartSpeechRecognition();
            CoUninitialize();
            return 0;
        }
        static DWORD WINAPI OffAndOn(void* stopped) {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            *static_cast<bool*>(stopped) = StopSpeechRecognition();
            StartSpeechRecognition();
            CoUninitialize();
            return 0;
        }
    };
    e2e::Watchdog watchdog("a start or stop never returned", 120000);
    HANDLE startUp = CreateThread(nullptr, 0, Calls::StartUp, nullptr, 0, nullptr);
    ASSERT_NE(startUp, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("recognizer requested") != std::string::npos; }, 30000))
        << ReadFile(log);
    bool stopped = false;
    HANDLE user = CreateThread(nullptr, 0, Calls::OffAndOn, &stopped, 0, nullptr);
    ASSERT_NE(user, nullptr);
    // Time for the user's stop to reach the recogniser, had it not to wait.
    WaitForSingleObject(user, 500);
    SetEvent(gate);
    ASSERT_EQ(WaitForSingleObject(startUp, 60000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(user, 60000), WAIT_OBJECT_0);
    CloseHandle(startUp);
    CloseHandle(user);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(std::string::npos, ReadFile(log).find("released during a call")) << ReadFile(log);

    // One recognition runs: the last stop ends it, and every context made
    // is let go (the stand-in's player does that on its own thread).
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(StopSpeechRecognition());
    CoUninitialize();
    watchdog.Done();
    auto lines = [&](const char* line) {
        std::istringstream text(ReadFile(log));
        size_t n = 0;
        for (std::string read; std::getline(text, read);) n += read == line ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return lines("context") == lines("context released"); }, 20000)) << ReadFile(log);
    EXPECT_EQ(2u, lines("recognizer released")) << ReadFile(log);

    g_VoiceOutputs = kRealVoiceOutputs;
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    CloseHandle(gate);
    for (const wchar_t* name : {L"TQ_SAPI_LOG", L"TQ_SAPI_RECOGNIZER_GATE"}) SetEnvironmentVariableW(name, nullptr);
}

// A device change updates the recogniser's audio input at any time, from
// the UI thread, while the start-up thread may still be setting the
// recogniser up (here: searching the recogniser categories). The input is
// never set, nor the recogniser made active, before the recogniser's engine
// is chosen: an engine set after them may be refused.
TEST(Sapi, AnAudioInputUpdateNeverComesBeforeTheEngineIsChosen) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log");
    const std::wstring gateName = L"TqSapiTokensGate_" + std::to_wstring(GetCurrentProcessId());
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
    ASSERT_NE(gate, nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_TOKENS_GATE", gateName.c_str());
    FreeVoiceCommands();
    VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, 0);
    wcscpy_s(c->phrase, L"Copy");
    c->action = -3;
    c->keys = {2, 'C', 0, 0, 0};
    g_VoskMode = 0;
    g_SpeechRecognition = true;
    struct Calls {
        static DWORD WINAPI StartUp(void*) {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            StartSpeechRecognition();
            CoUninitialize();
            return 0;
        }
        static DWORD WINAPI DeviceChange(void*) {
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            UpdateSpeechAudioInput();
            CoUninitialize();
            return 0;
        }
    };
    e2e::Watchdog watchdog("a start or an update never returned", 120000);
    HANDLE startUp = CreateThread(nullptr, 0, Calls::StartUp, nullptr, 0, nullptr);
    ASSERT_NE(startUp, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("tokens requested") != std::string::npos; }, 30000))
        << ReadFile(log);
    HANDLE update = CreateThread(nullptr, 0, Calls::DeviceChange, nullptr, 0, nullptr);
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(WaitForSingleObject(update, 30000), WAIT_OBJECT_0) << "the update waits for nothing";
    SetEvent(gate);
    ASSERT_EQ(WaitForSingleObject(startUp, 60000), WAIT_OBJECT_0);
    CloseHandle(update);
    CloseHandle(startUp);
    const std::string sapi = ReadFile(log);
    const size_t engine = sapi.find("recognizer HKEY");
    ASSERT_NE(engine, std::string::npos) << sapi;
    for (const char* step : {"\ninput ", "\nstate "})
        EXPECT_GT(sapi.find(step), engine) << step + 1 << "before the engine\n" << sapi;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(StopSpeechRecognition());
    CoUninitialize();
    watchdog.Done();

    g_SpeechRecognition = false;
    FreeVoiceCommands();
    CloseHandle(gate);
    for (const wchar_t* name : {L"TQ_SAPI_LOG", L"TQ_SAPI_TOKENS_GATE"}) SetEnvironmentVariableW(name, nullptr);
}

// The start-up thread's start holds recognition for seconds (a slow
// recogniser, a Vosk model to load). Meanwhile the user, on the UI thread,
// switches voice commands off: the stop waits for that start, and the bar
// and the settings go on painting and taking input while it waits. The user
// switches them on again meanwhile: that start comes after the stop.
LRESULT CALLBACK Served(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        SetEvent(reinterpret_cast<HANDLE>(lParam));
        StartSpeechRecognition();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Sapi, TheUiThreadServesItsWindowsWhileItsStopWaitsForAStart) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log");
    const std::wstring gateName = L"TqSapiRecognizerGate_" + std::to_wstring(GetCurrentProcessId());
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
    ASSERT_NE(gate, nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_RECOGNIZER_GATE", gateName.c_str());
    FreeVoiceCommands();
    VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, 0);
    wcscpy_s(c->phrase, L"Copy");
    c->action = -3;
    c->keys = {2, 'C', 0, 0, 0};
    g_VoskMode = 0;
    g_SpeechRecognition = true;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Served;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tqvoiceserved";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"tqvoiceserved", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HANDLE served = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Calls {
        static DWORD WINAPI StartUp(void*) {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            StartSpeechRecognition();
            CoUninitialize();
            return 0;
        }
    };
    e2e::Watchdog watchdog("a start or stop never returned", 120000);
    HANDLE startUp = CreateThread(nullptr, 0, Calls::StartUp, nullptr, 0, nullptr);
    ASSERT_NE(startUp, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("recognizer requested") != std::string::npos; }, 30000))
        << ReadFile(log);
    // A message for the window while the stop waits; the start goes on once
    // the message was served, or after ten seconds without.
    std::atomic<bool> servedDuringTheStart{false};
    std::thread user([&] {
        PostMessageW(window, WM_APP, 0, reinterpret_cast<LPARAM>(served));
        servedDuringTheStart = WaitForSingleObject(served, 10000) == WAIT_OBJECT_0;
        SetEvent(gate);
    });
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(StopSpeechRecognition());
    user.join();
    ASSERT_EQ(WaitForSingleObject(startUp, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(servedDuringTheStart) << "the window was served only once the start had ended";
    // The start-up thread's recogniser was let go, then the user's made.
    const std::string afterStop = ReadFile(log);
    const size_t released = afterStop.find("recognizer released");
    ASSERT_NE(released, std::string::npos) << afterStop;
    EXPECT_NE(afterStop.find("recognizer HKEY", released), std::string::npos) << "the user's start ran after the stop\n"
                                                                              << afterStop;
    EXPECT_TRUE(StopSpeechRecognition());
    CoUninitialize();
    watchdog.Done();
    CloseHandle(startUp);
    EXPECT_NE(ReadFile(log).find("recognizer released", released + 1), std::string::npos) << ReadFile(log);

    DestroyWindow(window);
    CloseHandle(served);
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    CloseHandle(gate);
    for (const wchar_t* name : {L"TQ_SAPI_LOG", L"TQ_SAPI_RECOGNIZER_GATE"}) SetEnvironmentVariableW(name, nullptr);
}

// The list dialog over a live table of one command, "Copy", whose working
// copy has it renamed "Paste" (as a rename in place leaves it), saving into
// ini; null when it could not be made.
HWND OpenListWithARename(const std::wstring& ini) {
    if (!testfiles::WriteBytes(ini, testfiles::Utf16(L"[SETTINGS]\r\nINPUT_SPEED=1\r\n", true))) return nullptr;
    wcscpy_s(g_SettingsPath, ini.c_str());
    FreeVoiceCommands();
    VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, 0);
    wcscpy_s(c->phrase, L"Copy");
    c->action = -3;
    c->keys = {2, 'C', 0, 0, 0};
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(140), nullptr, VoiceCommandsDlgProc, 0);
    if (!dialog || !g_VoiceCommandsEditCopy[0]) return nullptr;
    wcscpy_s(g_VoiceCommandsEditCopy[0]->phrase, L"Paste");
    return dialog;
}

// Pumps this thread's messages until done answers true; false after ms.
bool ServeUntil(const std::function<bool()>& done, int ms) {
    for (ULONGLONG end = GetTickCount64() + ms; !done(); ) {
        if (GetTickCount64() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// What the live table's first phrase was when the held start was let go.
std::wstring g_PhraseAtTheGate;
LRESULT CALLBACK OpensTheGate(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        g_PhraseAtTheGate = g_VoiceCommands[0] ? g_VoiceCommands[0]->phrase : L"";
        SetEvent(reinterpret_cast<HANDLE>(lParam));
        return 0;
    }
    if (message == WM_APP + 1) {   // the settings sheet goes, and its dialogs with it
        DestroyWindow(reinterpret_cast<HWND>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// OK or Apply of the list dialog waits for recognition to stop while the
// start-up thread's start holds it, and the dialog is served meanwhile: a
// Cancel, a close or a second OK that comes then neither loses the working
// copy nor carries it over before the stop. The same when OK comes while a
// stop of the UI thread's own (the Input page's) waits: the live table and
// the settings change only once recognition has stopped, also when the
// dialog goes with its settings sheet meanwhile.
TEST(Sapi, TheListKeepsItsCommandsWhenUsedWhileItsStopWaits) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log"), ini = folder.File(L"tq.ini");
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    const uint32_t inputMethod = g_InputMethod;
    const uint32_t instanceMode = g_InstanceMode;
    g_InputMethod = INPUT_MICROPHONE;
    g_InstanceMode = INSTANCE_NORMAL;
    g_VoskMode = 0;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OpensTheGate;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tqvoicegate";
    RegisterClassW(&wc);
    HWND opener = CreateWindowW(L"tqvoicegate", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(opener, nullptr);
    struct Calls {
        static DWORD WINAPI StartUp(void*) {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            StartSpeechRecognition();
            CoUninitialize();
            return 0;
        }
    };
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    constexpr int kApply = 12321, kOwnStop = 0;
    const struct {
        const char* what;
        int outer;      // the dialog's command, or the UI thread's own stop
        UINT nested;    // what the dialog gets while that waits
        WPARAM nestedParam;
        bool closes;
        bool destroyed;   // then the dialog is destroyed
    } rows[] = {
        {"OK, then Cancel", IDOK, WM_COMMAND, IDCANCEL, true, false},
        {"OK, then the close box", IDOK, WM_CLOSE, IDCANCEL, true, false},
        {"Apply, then OK", kApply, WM_COMMAND, IDOK, false, false},
        {"OK during the Input page's stop", kOwnStop, WM_COMMAND, IDOK, true, false},
        {"OK during the Input page's stop, then the sheet goes", kOwnStop, WM_COMMAND, IDOK, true, true},
        {"OK, then the sheet goes", IDOK, WM_COMMAND, IDCANCEL, true, true},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DeleteFileW(log.c_str());
        const std::wstring gateName = L"TqSapiRecognizerGate_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                      std::to_wstring(++round);
        HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
        ASSERT_NE(gate, nullptr);
        SetEnvironmentVariableW(L"TQ_SAPI_RECOGNIZER_GATE", gateName.c_str());
        g_SpeechRecognition = true;
        HWND dialog = OpenListWithARename(ini);
        ASSERT_NE(dialog, nullptr);
        e2e::Watchdog watchdog("a start or stop never returned", 120000);
        HANDLE startUp = CreateThread(nullptr, 0, Calls::StartUp, nullptr, 0, nullptr);
        ASSERT_NE(startUp, nullptr);
        ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("recognizer requested") != std::string::npos; }, 30000))
            << ReadFile(log);
        // Served in order once the stop waits: the nested message, then the
        // start is let go.
        g_PhraseAtTheGate = L"not let go";
        PostMessageW(dialog, row.nested, row.nested == WM_COMMAND ? MAKEWPARAM(row.nestedParam, 0) : row.nestedParam, 0);
        if (row.destroyed) PostMessageW(opener, WM_APP + 1, 0, reinterpret_cast<LPARAM>(dialog));
        PostMessageW(opener, WM_APP, 0, reinterpret_cast<LPARAM>(gate));
        if (row.outer == kOwnStop) EXPECT_TRUE(StopSpeechRecognition());
        else SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(row.outer, 0), 0);
        EXPECT_EQ(L"Copy", g_PhraseAtTheGate) << "the live table changed before the stop";
        const bool applied = ServeUntil(
            [&] {
                return g_VoiceCommands[0] && std::wstring(g_VoiceCommands[0]->phrase) == L"Paste" &&
                       (!row.closes || !g_VoiceCommandsEditCopy[0]);
            },
            30000);
        EXPECT_TRUE(applied) << "live: " << testing::PrintToString(g_VoiceCommands[0] ? g_VoiceCommands[0]->phrase : L"")
                             << ", working copy " << (g_VoiceCommandsEditCopy[0] ? "kept" : "freed");
        EXPECT_EQ(L"Paste", testfiles::ReadIni(ini, L"SP_RECO", L"SP_RECO1.PHRASE"));
        EXPECT_EQ(!row.closes, g_VoiceCommandsEditCopy[0] != nullptr) << "the dialog closed";
        ASSERT_EQ(WaitForSingleObject(startUp, 60000), WAIT_OBJECT_0);
        CloseHandle(startUp);
        if (g_VoiceCommandsEditCopy[0]) SendMessageW(dialog, WM_CLOSE, IDCANCEL, 0);
        if (IsWindow(dialog)) DestroyWindow(dialog);
        EXPECT_TRUE(StopSpeechRecognition());
        watchdog.Done();
        CloseHandle(gate);
    }
    CoUninitialize();
    DestroyWindow(opener);
    g_SettingsPath[0] = 0;
    g_InputMethod = inputMethod;
    g_InstanceMode = instanceMode;
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    for (const wchar_t* name : {L"TQ_SAPI_LOG", L"TQ_SAPI_RECOGNIZER_GATE"}) SetEnvironmentVariableW(name, nullptr);
}

// The list as the Input page's Advanced button runs it, modally, from inside
// whatever wait of the UI thread served the click. At its opening it notes
// what it lists first, and then either renames that command "Paste" and
// presses OK, or presses Cancel; a give-up message ends it without either.
constexpr UINT kGiveUp = WM_APP + 9;
HWND g_ModalList = nullptr;
bool g_ModalListConfirms = false;
std::wstring g_ModalListShowed;
INT_PTR CALLBACK ModalList(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kGiveUp) {
        EndDialog(dialog, IDABORT);
        return TRUE;
    }
    const INT_PTR result = VoiceCommandsDlgProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG) {
        g_ModalList = dialog;
        g_ModalListShowed = g_VoiceCommandsEditCopy[0] ? g_VoiceCommandsEditCopy[0]->phrase : L"";
        if (g_ModalListConfirms && g_VoiceCommandsEditCopy[0]) {
            SetVoiceCommandPhrase(g_VoiceCommandsEditCopy[0], L"Paste");
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        } else {
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        }
    }
    return result;
}

// WM_APP opens the list (the event in lParam is set, and the list's result
// kept, once it has returned); WM_APP + 1 destroys the window in lParam (the
// settings sheet goes, and the dialogs over it); WM_APP + 2 ends the run as
// its end frees the voice commands and starts the next one in the profile
// g_NextProfile, whose one command is "Drag", then sets the event in lParam.
INT_PTR g_ModalListResult = 0;
std::wstring g_NextProfile;
LRESULT CALLBACK OpensTheList(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 2) {
        FreeVoiceCommands();
        wcscpy_s(g_SettingsPath, g_NextProfile.c_str());
        VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, 0);
        if (c) wcscpy_s(c->phrase, L"Drag");
        SetEvent(reinterpret_cast<HANDLE>(lParam));
        return 0;
    }
    if (message == WM_APP) {
        g_ModalListResult = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(140), nullptr, ModalList, 0);
        SetEvent(reinterpret_cast<HANDLE>(lParam));
        return 0;
    }
    if (message == WM_APP + 1) {
        DestroyWindow(reinterpret_cast<HWND>(lParam));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The list opened while the UI thread's own start or stop of recognition
// waits for the start-up thread's start: that wait can end only once the
// list has returned. OK therefore closes the list at once, and what it
// confirmed is carried over right after that wait: recognition stops, the
// live table and the settings take the commands, and recognition starts
// again with them. The same for an OK whose list went with its sheet while
// its stop waited: a list opened meanwhile shows what that OK confirmed and
// neither drops it nor, cancelled, takes it back.
TEST(Sapi, AListOpenedWhileTheUiThreadsOwnTurnWaitsFinishesItsOk) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log"), ini = folder.File(L"tq.ini");
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    const uint32_t inputMethod = g_InputMethod;
    const uint32_t instanceMode = g_InstanceMode;
    g_InputMethod = INPUT_MICROPHONE;
    g_InstanceMode = INSTANCE_NORMAL;
    g_VoskMode = 0;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OpensTheList;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tqvoicelistopener";
    RegisterClassW(&wc);
    HWND opener = CreateWindowW(L"tqvoicelistopener", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(opener, nullptr);
    struct Calls {
        static DWORD WINAPI StartUp(void*) {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            StartSpeechRecognition();
            CoUninitialize();
            return 0;
        }
    };
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const struct {
        const char* what;
        bool pageStarts;   // the wait is the Input page's start; else an OK whose list then goes
        bool confirms;     // the list opened meanwhile renames and confirms; else it is cancelled
        const wchar_t* listed;
    } rows[] = {
        {"OK of a list opened during the Input page's start", true, true, L"Copy"},
        {"a list opened during an OK whose list went, cancelled", false, false, L"Paste"},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DeleteFileW(log.c_str());
        const std::wstring gateName = L"TqSapiListGate_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                      std::to_wstring(++round);
        HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
        ASSERT_NE(gate, nullptr);
        SetEnvironmentVariableW(L"TQ_SAPI_RECOGNIZER_GATE", gateName.c_str());
        g_SpeechRecognition = true;
        HWND first = nullptr;
        if (row.pageStarts) {
            ASSERT_TRUE(testfiles::WriteBytes(ini, testfiles::Utf16(L"[SETTINGS]\r\nINPUT_SPEED=1\r\n", true)));
            wcscpy_s(g_SettingsPath, ini.c_str());
            FreeVoiceCommands();
            VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, 0);
            wcscpy_s(c->phrase, L"Copy");
            c->action = -3;
            c->keys = {2, 'C', 0, 0, 0};
        } else {
            first = OpenListWithARename(ini);
            ASSERT_NE(first, nullptr);
        }
        g_ModalList = nullptr;
        g_ModalListShowed = L"not opened";
        g_ModalListConfirms = row.confirms;
        g_ModalListResult = 0;
        HANDLE listReturned = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        e2e::Watchdog watchdog("a start or stop never returned", 120000);
        HANDLE startUp = CreateThread(nullptr, 0, Calls::StartUp, nullptr, 0, nullptr);
        ASSERT_NE(startUp, nullptr);
        ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("recognizer requested") != std::string::npos; }, 30000))
            << ReadFile(log);
        // The start-up thread's start goes on once the list has returned; a
        // list that never does is ended, so that the failure shows.
        std::thread user([&] {
            if (WaitForSingleObject(listReturned, 30000) != WAIT_OBJECT_0) PostMessageW(g_ModalList, kGiveUp, 0, 0);
            SetEvent(gate);
        });
        // Served in order once the UI thread's own wait has begun.
        if (first) PostMessageW(opener, WM_APP + 1, 0, reinterpret_cast<LPARAM>(first));
        PostMessageW(opener, WM_APP, 0, reinterpret_cast<LPARAM>(listReturned));
        if (row.pageStarts) StartSpeechRecognition();
        else SendMessageW(first, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        user.join();
        EXPECT_EQ(row.listed, g_ModalListShowed);
        EXPECT_EQ(row.confirms ? IDOK : IDCANCEL, g_ModalListResult) << "the list did not finish by itself";
        ASSERT_EQ(WaitForSingleObject(startUp, 60000), WAIT_OBJECT_0);
        CloseHandle(startUp);
        EXPECT_TRUE(ServeUntil(
            [&] {
                return g_VoiceCommands[0] && std::wstring(g_VoiceCommands[0]->phrase) == L"Paste" &&
                       ReadFile(log).find("grammar rule 1 Paste\n") != std::string::npos;
            },
            30000))
            << "live: " << testing::PrintToString(g_VoiceCommands[0] ? g_VoiceCommands[0]->phrase : L"") << "\n"
            << ReadFile(log);
        EXPECT_EQ(L"Paste", testfiles::ReadIni(ini, L"SP_RECO", L"SP_RECO1.PHRASE"));
        EXPECT_EQ(nullptr, g_VoiceCommandsEditCopy[0]) << "the working copy outlived the lists";
        // The start-up thread's recogniser went before the one that hears "Paste".
        const std::string sapi = ReadFile(log);
        const size_t released = sapi.find("recognizer released");
        ASSERT_NE(released, std::string::npos) << sapi;
        EXPECT_NE(sapi.find("recognizer HKEY", released), std::string::npos) << sapi;
        EXPECT_TRUE(StopSpeechRecognition());
        watchdog.Done();
        CloseHandle(listReturned);
        CloseHandle(gate);
    }
    CoUninitialize();
    DestroyWindow(opener);
    g_SettingsPath[0] = 0;
    g_InputMethod = inputMethod;
    g_InstanceMode = instanceMode;
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    for (const wchar_t* name : {L"TQ_SAPI_LOG", L"TQ_SAPI_RECOGNIZER_GATE"}) SetEnvironmentVariableW(name, nullptr);
}

// Commands an OK confirmed while they wait for their carry-over belong to
// the profile of that run: a run that ends meanwhile (a switch of profile
// restarts the program in the process) drops them with its voice commands.
// The next run's list shows its own profile's commands, and neither the
// live table nor that profile's file gets the old ones.
TEST(Sapi, ARunsEndDropsTheCommandsWaitingForTheirCarryOver) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log"), ini = folder.File(L"tq.ini");
    g_NextProfile = folder.File(L"next.ini");
    ASSERT_TRUE(testfiles::WriteBytes(g_NextProfile, testfiles::Utf16(L"[SETTINGS]\r\nINPUT_SPEED=1\r\n", true)));
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    const std::wstring gateName = L"TqSapiRunEndGate_" + std::to_wstring(GetCurrentProcessId());
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, gateName.c_str());
    ASSERT_NE(gate, nullptr);
    SetEnvironmentVariableW(L"TQ_SAPI_RECOGNIZER_GATE", gateName.c_str());
    const uint32_t inputMethod = g_InputMethod;
    const uint32_t instanceMode = g_InstanceMode;
    g_InputMethod = INPUT_MICROPHONE;
    g_InstanceMode = INSTANCE_NORMAL;
    g_VoskMode = 0;
    g_SpeechRecognition = true;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OpensTheList;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tqvoicelistopener";
    RegisterClassW(&wc);
    HWND opener = CreateWindowW(L"tqvoicelistopener", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(opener, nullptr);
    struct Calls {
        static DWORD WINAPI StartUp(void*) {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            StartSpeechRecognition();
            CoUninitialize();
            return 0;
        }
    };
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HWND first = OpenListWithARename(ini);
    ASSERT_NE(first, nullptr);
    HANDLE runEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    e2e::Watchdog watchdog("a start or stop never returned", 120000);
    HANDLE startUp = CreateThread(nullptr, 0, Calls::StartUp, nullptr, 0, nullptr);
    ASSERT_NE(startUp, nullptr);
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("recognizer requested") != std::string::npos; }, 30000))
        << ReadFile(log);
    std::thread user([&] {
        WaitForSingleObject(runEnded, 30000);
        SetEvent(gate);
    });
    // Served in order while OK waits for its stop: the list goes with its
    // sheet, leaving "Paste" confirmed, and then the run ends.
    PostMessageW(opener, WM_APP + 1, 0, reinterpret_cast<LPARAM>(first));
    PostMessageW(opener, WM_APP + 2, 0, reinterpret_cast<LPARAM>(runEnded));
    SendMessageW(first, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
    user.join();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(runEnded, 0)) << "the run's end was not served";
    ASSERT_EQ(WaitForSingleObject(startUp, 60000), WAIT_OBJECT_0);
    CloseHandle(startUp);
    HWND list = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(140), nullptr, VoiceCommandsDlgProc, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(g_VoiceCommandsEditCopy[0], nullptr);
    EXPECT_STREQ(L"Drag", g_VoiceCommandsEditCopy[0]->phrase);
    EXPECT_EQ(nullptr, g_VoiceCommandsEditCopy[1]);
    DestroyWindow(list);
    ASSERT_NE(g_VoiceCommands[0], nullptr);
    EXPECT_STREQ(L"Drag", g_VoiceCommands[0]->phrase);
    EXPECT_EQ(L"<absent>", testfiles::ReadIni(g_NextProfile, L"SP_RECO", L"SP_RECO1.PHRASE"));
    EXPECT_TRUE(StopSpeechRecognition());
    watchdog.Done();
    CoUninitialize();
    DestroyWindow(opener);
    CloseHandle(runEnded);
    CloseHandle(gate);
    g_SettingsPath[0] = 0;
    g_InputMethod = inputMethod;
    g_InstanceMode = instanceMode;
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    for (const wchar_t* name : {L"TQ_SAPI_LOG", L"TQ_SAPI_RECOGNIZER_GATE"}) SetEnvironmentVariableW(name, nullptr);
}

// OK restarts recognition only where the microphone trigger serves it: with
// the trigger off, voice commands switched on wait for it.
TEST(Sapi, TheListsOkStartsRecognitionOnlyWithTheMicrophoneTrigger) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log"), ini = folder.File(L"tq.ini");
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    const uint32_t inputMethod = g_InputMethod;
    const uint32_t instanceMode = g_InstanceMode;
    g_InstanceMode = INSTANCE_NORMAL;
    g_VoskMode = 0;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const struct {
        uint32_t inputMethod;
        bool starts;
    } rows[] = {{INPUT_MICROPHONE, true}, {2, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.inputMethod);
        DeleteFileW(log.c_str());
        g_InputMethod = row.inputMethod;
        g_SpeechRecognition = true;
        HWND dialog = OpenListWithARename(ini);
        ASSERT_NE(dialog, nullptr);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
        EXPECT_EQ(nullptr, g_VoiceCommandsEditCopy[0]) << "OK closed the dialog";
        EXPECT_EQ(L"Paste", testfiles::ReadIni(ini, L"SP_RECO", L"SP_RECO1.PHRASE"));
        EXPECT_EQ(row.starts, ReadFile(log).find("recognizer HKEY") != std::string::npos) << ReadFile(log);
        DestroyWindow(dialog);
        EXPECT_TRUE(StopSpeechRecognition());
    }
    CoUninitialize();
    g_SettingsPath[0] = 0;
    g_InputMethod = inputMethod;
    g_InstanceMode = instanceMode;
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
}

// The start-up thread starts recognition late (after the Tobii and service
// starts): the user may have switched the microphone trigger or voice
// commands off meanwhile, and their stop found nothing to end yet. That start
// then makes no recogniser, and recognition stays off.
TEST(Sapi, LateStartUpStartFollowsTheSwitchesAsTheyAreNow) {
    Registration registration;
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log");
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    FreeVoiceCommands();
    VoiceCommand* c = EnsureVoiceCommand(g_VoiceCommands, 0);
    wcscpy_s(c->phrase, L"Copy");
    c->action = -3;
    c->keys = {2, 'C', 0, 0, 0};
    g_VoiceOutputs = kRealVoiceOutputs;
    g_VoiceOutputs.runKeys = FakeKeys;
    g_VoskMode = 0;
    const uint32_t inputMethod = g_InputMethod;
    // No Eye Control watch: only a normal instance starts it.
    const uint32_t instanceMode = g_InstanceMode;
    g_InstanceMode = INSTANCE_COMPANION;
    const struct {
        const char* what;
        bool voiceCommands;
        uint32_t inputMethod;
        bool starts;
    } rows[] = {
        {"microphone trigger unticked", true, INPUT_DWELL, false},
        {"voice commands switched off", false, INPUT_DWELL | INPUT_MICROPHONE, false},
        {"both still on", true, INPUT_DWELL | INPUT_MICROPHONE, true},
    };
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DeleteFileW(log.c_str());
        g_SpeechRecognition = row.voiceCommands;
        g_InputMethod = row.inputMethod;
        RunLateStartUpStarts();
        EXPECT_EQ(row.starts, ReadFile(log).find("recognizer HKEY") != std::string::npos) << ReadFile(log);
        StopSpeechRecognition();
    }
    CoUninitialize();

    g_InstanceMode = instanceMode;
    g_InputMethod = inputMethod;
    g_VoiceOutputs = kRealVoiceOutputs;
    g_SpeechRecognition = false;
    FreeVoiceCommands();
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
}

// A profile without the voice section gets its default commands worded in
// the recogniser's language (Spanish here, where the first is "Clic", not
// "Clic izquierdo"), though that language is asked only once the phrases are
// used: by the save and by the recogniser's grammar.
TEST(Sapi, DefaultCommandsAreWordedForTheRecogniserWhenFirstUsed) {
    Registration registration;
    // The only recogniser is Spanish and is the category's default.
    const std::wstring token = std::wstring(kRecognizers) + L"\\Tokens\\TQTest";
    SetText(HKEY_LOCAL_MACHINE, token + L"\\Attributes", L"Language", L"40A");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kRecognizers) + L"\\Tokens\\AAFrench").c_str());
    SetText(HKEY_LOCAL_MACHINE, kRecognizers, L"DefaultTokenId", L"HKEY_LOCAL_MACHINE\\" + token);
    TempFolder folder;
    const std::wstring log = folder.File(L"sapi.log");
    const std::wstring ini = folder.File(L"tq.ini");
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", log.c_str());
    SetEnvironmentVariableW(L"TQ_SAPI_SCRIPT", nullptr);
    g_VoskMode = 0;
    const bool swapped = g_SwapButtons;
    g_SwapButtons = false;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    const char* uses[] = {"saved", "recognised"};
    for (const char* use : uses) {
        SCOPED_TRACE(use);
        DeleteFileW(log.c_str());
        ASSERT_TRUE(testfiles::WriteBytes(ini, testfiles::Utf16(L"[SETTINGS]\r\nINPUT_SPEED=1\r\n", true)));
        FreeVoiceCommands();
        ASSERT_EQ(4, LoadVoiceCommands(ini.c_str()));
        if (use == uses[0]) {
            SaveVoiceCommands(ini.c_str());
            EXPECT_EQ(L"Clic", testfiles::ReadIni(ini, L"SP_RECO", L"SP_RECO1.PHRASE"));
            EXPECT_EQ(L"Arrastrar", testfiles::ReadIni(ini, L"SP_RECO", L"SP_RECO3.PHRASE"));
        } else {
            g_SpeechRecognition = true;
            HRESULT hr = StartSpeechRecognition();
            EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
            EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find("grammar commit") != std::string::npos; }, 20000));
            StopSpeechRecognition();
            g_SpeechRecognition = false;
            EXPECT_NE(std::string::npos, ReadFile(log).find("grammar rule 1 Clic\n")) << ReadFile(log);
        }
    }
    CoUninitialize();

    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRecognizers, L"DefaultTokenId");
    g_SwapButtons = swapped;
    FreeVoiceCommands();
    SetEnvironmentVariableW(L"TQ_SAPI_LOG", nullptr);
}

}  // namespace
