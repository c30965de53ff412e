// Recognition through the test SAPI stand-in registered in the prefix: the
// token the program chooses, the grammar it builds, and the utterances the
// stand-in delivers carried out once each.
#include "voice/voice_internal.h"
#include "frame/frame_test_files.h"
#include "voice/sapi_registration.h"
#include "frame/settings.h"
#include <gtest/gtest.h>
#include <shlwapi.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using testfiles::TempFolder;

namespace {

std::vector<std::string> g_Log;
CRITICAL_SECTION g_LogLock;
void Note(const std::string& line) {
    EnterCriticalSection(&g_LogLock);
    g_Log.push_back(line);
    LeaveCriticalSection(&g_LogLock);
}
std::vector<std::string> Logged() {
    EnterCriticalSection(&g_LogLock);
    std::vector<std::string> copy = g_Log;
    LeaveCriticalSection(&g_LogLock);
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
LRESULT FakeSend(UINT message, WPARAM wParam, LPARAM) {
    Note("send " + std::to_string(message) + " " + std::to_string(wParam));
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
    InitializeCriticalSection(&g_LogLock);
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
    std::vector<std::string> expected = {"keys 67 PR", "keys 67 PR", "send 273 40001"};
    EXPECT_EQ(expected, Logged());
    EXPECT_TRUE(WasVoiceClickRecent());

    ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(StopSpeechRecognition());
    EXPECT_LT(GetTickCount64() - start, 5000u);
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

}  // namespace
