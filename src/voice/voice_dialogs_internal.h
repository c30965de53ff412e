// The voice-command dialogs: the list ("Advanced") and the editor of one
// command, and what both share; the tests reach the pure parts.
#pragma once
#include "voice/voice_internal.h"

// The editor of one working record (index 0-99), owned by the list dialog.
INT_PTR CALLBACK VoiceCommandDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR OpenVoiceCommandEditor(HWND owner, int index);
// Writes the row of working record index into the list (insert: a new row at
// row, -1 the end); false for a null list, a bad index or a missing record.
bool SetVoiceCommandListRow(HWND list, int row, int index, bool insert, bool select, bool resize);
// The action column's text of a record.
bool VoiceCommandRowText(const VoiceCommand* record, wchar_t* out, size_t count);
// OK of the editor by its rule; the new state.
bool UpdateVoiceCommandOkButton(HWND dialog);
// Another working record (not ownIndex) already says the phrase.
bool IsDuplicatePhrase(const wchar_t* phrase, int ownIndex);
// The phrase of a copy: the source's phrase, " - Copy" and from the second
// try " (n)", cut so that the whole stays within 64 characters; the first
// that is no duplicate, trying up to 100 numbers. False when none is free.
bool MakeCopyPhrase(const wchar_t* source, int ownIndex, wchar_t out[65]);
int CALLBACK CompareVoiceCommandItems(LPARAM item1, LPARAM item2, LPARAM list);
bool IsSpeechPlatformSelected(HWND dialog);
// The working copy differs from the live table (records compared whole, both
// ending at the same null pointer).
bool VoiceCommandsEditCopyDiffers();
bool VoiceCommandTablesDiffer(VoiceCommand* const* first, VoiceCommand* const* second);
