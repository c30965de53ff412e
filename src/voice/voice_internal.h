// What the voice tests reach beyond voice.h: the table's text forms, the
// matcher and the executor's decisions as pure functions.
#pragma once
#include "voice/voice.h"
#include <string>
#include <vector>

// ---- The table and its settings section ---------------------------------------

// The working copy of the voice-command dialog; its first entry is non-null
// exactly while that dialog is open.
extern VoiceCommand* g_VoiceCommandsEditCopy[kVoiceCommandCount];

// A cleared record: all zero, action -2 (the default click).
void ClearVoiceCommand(VoiceCommand* command);
// The record of table index, allocated (cleared) and published when missing;
// null when the allocation fails or index is out of range. Published records
// stay until the process ends: other threads read them without a lock.
VoiceCommand* EnsureVoiceCommand(VoiceCommand** table, int index);
// Frees every record of a table (process end, or the dialog's working copy).
void FreeVoiceCommandTable(VoiceCommand** table);

int CreateDefaultVoiceCommands();
// The default records into a table, with the phrases loaded in the given
// language; the buttons' swap is passed in.
int FillDefaultVoiceCommands(VoiceCommand** table, LANGID language, bool swapped);

// The values of section SP_RECO as the private-profile functions hand them
// out (outer quotes removed); null for an absent key.
struct VoiceSectionSource {
    const wchar_t* (*find)(void* context, const wchar_t* key);
    void* context;
};
// Steps 1 to 6 of the load: the records of the section into the table; the
// number of records that got a phrase. touch: touch injection is available.
int ReadVoiceCommandSection(const VoiceSectionSource& source, VoiceCommand** table, bool touch);

// The section's entries in the order they are written.
struct VoiceSectionEntries {
    std::vector<std::wstring> keys;
    std::vector<std::wstring> values;
};
void BuildVoiceCommandSection(VoiceCommand* const* table, bool recognition, int voskMode, VoiceSectionEntries* out);

// Blanks, U+00A0 and U+3000 trimmed from both ends, in place.
void TrimSpeechBlanks(wchar_t* text);
