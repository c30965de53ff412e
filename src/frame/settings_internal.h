// Pieces of the settings store that the tests reach directly.
#pragma once
#include <windows.h>
#include <cstdint>

// Click-list defaults; with readFile the four lists and INPUT_TYPE as well.
void LoadClickLists(const wchar_t* file, bool readFile);
// Fills an absent coordinate (0x7FFFFFFF) from WINDOW_POS, the screen size,
// the reading direction and the taskbar's edge (ABE_*, -1 unknown).
void DeriveWindowPosition(int windowPos, int width, int height, bool rtl, int taskbarEdge, int32_t* x, int32_t* y);
// Sections EYE_CLOSE and FACIAL_EXPRESSION.
void LoadGestureSettings(const wchar_t* file);
// The escaped text form of CUSTOMn.TEXT, quoted, at most 519 characters.
void EscapeCustomText(const wchar_t* text, wchar_t out[520]);
void UnescapeCustomText(const wchar_t* stored, wchar_t out[260]);
// Record name (ampersands doubled) to file form and back.
void NameToFileForm(const wchar_t* name, wchar_t out[520]);
void NameFromFileForm(const wchar_t* stored, wchar_t out[65]);

// One section of a settings file, read at once and looked up by the rules of
// the private-profile functions (keys without case, blanks trimmed, outer
// quotes removed, the first of two equal keys).
#include <vector>
struct IniSection {
    struct Entry {
        const wchar_t* key;
        const wchar_t* value;
    };
    std::vector<wchar_t> text;
    std::vector<Entry> entries;

    bool Load(const wchar_t* file, const wchar_t* section);
    const wchar_t* Find(const wchar_t* key) const;
    // At most capacity - 1 characters, as GetPrivateProfileStringW.
    void String(const wchar_t* key, const wchar_t* fallback, wchar_t* out, size_t capacity) const;
    // As GetPrivateProfileIntW: absent or empty gives the fallback.
    int Int(const wchar_t* key, int fallback) const;
};
int ParseIntList(const wchar_t* text, int32_t* items, int maxItems);
