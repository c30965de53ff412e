// What the speech-output tests reach beyond voice.h: the pure pieces of the
// test phrase, the Edge start line and the page address, and the seams that
// stand in for what a test machine lacks (Edge, network changes).
#pragma once
#include "voice/voice.h"
#include <cstddef>

// The product's name in the Japanese string table; the test phrase reads it
// with a pause between its two parts.
extern const wchar_t kJapaneseProductName[];

// A text said to or by speech (a default phrase, a punctuation name, the
// voice test) from the string table that serves the speech's language,
// English where none does: the UI's table may hold words the recogniser cannot
// hear or the voice cannot say. Its length, 0 when no table has it.
int LoadSpeechText(LANGID language, UINT id, wchar_t* out, int count);

// The test phrase: online, plain text (name, line feed, description; the
// Japanese name split by a comma and closed by U+3002); installed, SAPI markup
// (the Japanese name with pitch marks on Windows 8 and later). false when it
// does not fit.
bool BuildVoiceTestText(const wchar_t* name, const wchar_t* description, bool online, bool windows8, wchar_t* out,
                        size_t count);

// The parameters Edge gets for the page (backslashes turned into slashes).
bool BuildEdgeParameters(const wchar_t* profile, const wchar_t* page, const wchar_t* locale, wchar_t* out,
                         size_t count);
// "file:///" + the page path, backslashes as slashes, blanks as "%20".
bool BuildEdgePageAddress(const wchar_t* page, wchar_t* out, size_t count);

// Stand-ins for what a machine without Edge or network changes lacks; null
// members use the real ones.
struct EdgeSpeechSeams {
    int (*internet)();            // IsInternetConnected
    HWND (*findWindow)();         // FindEdgeSpeechWindow
};
extern EdgeSpeechSeams g_EdgeSpeechSeams;

// How many times g_SpVoice was created (tests of the first speech).
extern volatile LONG g_SpVoiceCreations;
