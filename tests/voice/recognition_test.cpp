// The recognition thread's helpers: phrases as the grammar takes them, the
// recognisers' language lists, and a stop that answers the thread's messages.
#include "voice/voice_internal.h"
#include <gtest/gtest.h>
#include <objbase.h>

namespace {

TEST(Recognition, GrammarPhrases) {
    struct Row {
        const wchar_t* phrase;
        const wchar_t* text;   // null: skipped
    } rows[] = {{L"/copy", L"copy"}, {L"//  paste ", L"paste"}, {L"/", nullptr}, {L" / ", L" / "},
                {L"Left click", L"Left click"}, {L"", nullptr}, {L"/\u3000x", L"x"}};
    for (const Row& row : rows) {
        wchar_t out[65];
        bool kept = GrammarPhraseText(row.phrase, out, 65);
        EXPECT_EQ(row.text != nullptr, kept) << &row - rows;
        if (row.text && kept) {
            EXPECT_STREQ(row.text, out);
        }
    }
}

TEST(Recognition, LanguageLists) {
    struct Row {
        const wchar_t* list;
        LANGID language;
        bool samePrimary, match;
    } rows[] = {
        {L"409", 0x409, false, true},      {L"409;809", 0x809, false, true}, {L"809", 0x409, false, false},
        {L"809", 0x409, true, true},       {L"0", 0x0, true, false},         {L"zz;407", 0x407, false, true},
        {L"", 0x409, true, false},         {L"411;;", 0x411, false, true},   {L"10409", 0x409, false, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.match, LocaleListMatches(row.list, row.language, row.samePrimary)) << &row - rows;
}

// A thread that sends to this one while this one waits for it to end.
LRESULT CALLBACK Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) return 42;
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(Recognition, StopAnswersWhatTheThreadSends) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = Answer;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"tqvoicejoin";
    RegisterClassW(&wc);
    HWND window = CreateWindowW(L"tqvoicejoin", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    static LRESULT answered = 0;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* w) -> DWORD {
            Sleep(100);   // the join has begun
            answered = SendMessageW(static_cast<HWND>(w), WM_APP, 0, 0);
            return 0;
        },
        window, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // A join that answered no sent message would wait for ever here: the
    // thread's message was answered, and the join saw the thread end.
    EXPECT_TRUE(JoinPumpingSentMessages(thread));
    EXPECT_EQ(42, answered);
    CloseHandle(thread);
    DestroyWindow(window);
}

TEST(Recognition, WithoutTheRecogniserNothingStarts) {
    // Wine registers no in-process recogniser of its own.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    g_SpeechRecognition = true;
    HRESULT hr = StartSpeechRecognition();
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_TRUE(StopSpeechRecognition());
    EXPECT_TRUE(g_SpeechRecognition);
    g_SpeechRecognition = false;
    CoUninitialize();
}

}  // namespace
