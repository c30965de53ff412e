// Functions of the settings store that the tests reach directly.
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

