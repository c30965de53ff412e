// The voice-command table and its settings section SP_RECO: the records, the
// four commands a profile starts with, loading and saving.
#include "voice/voice_internal.h"
#include "frame/store/process_values.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "voice/speech_output_internal.h"
#include "mainwindow/mainwindow.h"
#include <atomic>
#include <cwchar>
#include <cwctype>
#include <new>

bool g_SpeechRecognition = false;
VoiceCommand* g_VoiceCommands[kVoiceCommandCount] = {};
VoiceCommand* g_VoiceCommandsEditCopy[kVoiceCommandCount] = {};

namespace {

const wchar_t kSection[] = L"SP_RECO";

// Set while the table holds the default commands worded in the UI language:
// the recogniser's language takes the speech runtime to learn, and with voice
// commands off nothing needs it, so it is asked when the phrases are first
// used (recognition, the dialog, the save) rather than at every start.
std::atomic<bool> g_DefaultPhrasesProvisional{false};
// The rewording rewrites the records in place: a second caller (the save on
// one thread, the recognition start on another) waits for it to finish
// instead of taking the half-written table for the settled one.
SRWLOCK g_SettleLock = SRWLOCK_INIT;

bool IsSpeechBlank(wchar_t c) { return c == L' ' || c == 0x00A0 || c == 0x3000; }

// An item of INPUT_TYPE as a decimal integer: leading blanks and a sign, then
// digits; anything else reads as 0. Out-of-range values are not actions.
int ReadActionItem(const wchar_t* item, size_t length) {
    size_t i = 0;
    while (i < length && (item[i] == L' ' || item[i] == L'\t')) ++i;
    bool negative = false;
    if (i < length && (item[i] == L'-' || item[i] == L'+')) negative = item[i++] == L'-';
    long long value = 0;
    for (; i < length && item[i] >= L'0' && item[i] <= L'9'; ++i) {
        value = value * 10 + (item[i] - L'0');
        if (value > 1000) value = 1000;   // far outside every action
    }
    return static_cast<int>(negative ? -value : value);
}

// A value as the private-profile functions read it into 520 characters.
void ReadValue(const VoiceSectionSource& source, const wchar_t* key, wchar_t out[520]) {
    const wchar_t* value = source.find ? source.find(source.context, key) : nullptr;
    if (!value) value = L"";
    wcsncpy(out, value, 519);
    out[519] = 0;
}

// GetPrivateProfileIntW's reading: absent or empty gives the fallback.
int ReadIntValue(const VoiceSectionSource& source, const wchar_t* key, int fallback) {
    const wchar_t* value = source.find ? source.find(source.context, key) : nullptr;
    if (!value || !value[0]) return fallback;
    int32_t number = 0;
    ParseIntList(value, &number, 1);
    return number;
}

const wchar_t* FindInSection(void* context, const wchar_t* key) {
    return static_cast<const IniSection*>(context)->Find(key);
}

// The string in the recogniser's language, with every "&" removed: a phrase
// in the UI's language may be one the recogniser cannot hear.
void LoadPhraseText(int id, LANGID language, wchar_t* out, size_t count) {
    wchar_t text[260] = L"";
    LoadSpeechText(language, static_cast<UINT>(id), text, 260);
    RemoveAmpersands(text, out, count);
}

}  // namespace

void TrimSpeechBlanks(wchar_t* text) {
    if (!text) return;
    size_t length = wcslen(text);
    size_t end = length;
    while (end > 0 && IsSpeechBlank(text[end - 1])) --end;
    size_t start = 0;
    while (start < end && IsSpeechBlank(text[start])) ++start;
    if (start) wmemmove(text, text + start, end - start);
    text[end - start] = 0;
}

void ClearVoiceCommand(VoiceCommand* command) {
    if (!command) return;
    ZeroMemory(command, sizeof(*command));
    command->action = -2;
}

void SetVoiceCommandPhrase(VoiceCommand* command, const wchar_t* phrase) {
    if (!command) return;
    // The whole field is written: records are compared whole, and characters
    // of a longer earlier phrase left after the terminator would make an
    // unchanged record look changed.
    ZeroMemory(command->phrase, sizeof(command->phrase));
    if (phrase) wcsncpy(command->phrase, phrase, ARRAYSIZE(command->phrase) - 1);
}

VoiceCommand* (*g_NewVoiceCommand)() = [] { return new (std::nothrow) VoiceCommand; };

VoiceCommand* EnsureVoiceCommand(VoiceCommand** table, int index) {
    if (!table || index < 0 || index >= kVoiceCommandCount) return nullptr;
    if (table[index]) return table[index];
    VoiceCommand* command = g_NewVoiceCommand();
    if (!command) return nullptr;
    ClearVoiceCommand(command);
    // Readers on other threads walk the table to its first null pointer: the
    // record is whole before its pointer appears.
    InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&table[index]), command);
    return command;
}

namespace {

void FreeVoiceCommandsFrom(VoiceCommand** table, int first) {
    for (int i = first; i < kVoiceCommandCount; ++i) {
        VoiceCommand* command = table[i];
        table[i] = nullptr;
        delete command;
    }
}

}  // namespace

void FreeVoiceCommandTable(VoiceCommand** table) {
    if (table) FreeVoiceCommandsFrom(table, 0);
}

bool CopyVoiceCommandTable(VoiceCommand** to, VoiceCommand* const* from) {
    if (!to || !from) return false;
    int count = 0;
    bool whole = true;
    for (; count < kVoiceCommandCount && from[count]; ++count) {
        VoiceCommand* copy = EnsureVoiceCommand(to, count);
        if (!copy) {
            whole = false;
            break;
        }
        *copy = *from[count];
    }
    // Records of a longer earlier content would otherwise show through.
    FreeVoiceCommandsFrom(to, count);
    return whole;
}

void FreeVoiceCommands() {
    // A carry-over still waiting would show them in the next run's list, and
    // save them into its profile.
    DropConfirmedVoiceCommands();
    g_DefaultPhrasesProvisional = false;
    g_VoskLibraryNoticeSaid = false;
    FreeVoiceCommandTable(g_VoiceCommands);
}

int FillDefaultVoiceCommands(VoiceCommand** table, LANGID language, bool swapped) {
    static const int kActions[4] = {0, 1, 2, 3};
    WORD primary = PRIMARYLANGID(language);
    // Where "Click" alone is not what people say for the primary button.
    bool leftClick = !swapped && primary != 2 && primary != 3 && primary != 10 && primary != 11 && primary != 25;
    for (int i = 0; i < 4; ++i) {
        VoiceCommand* command = EnsureVoiceCommand(table, i);
        if (!command) return 0;
        ZeroMemory(command, sizeof(*command));
        command->action = kActions[i];
        int id;
        if (i == 0) {
            id = leftClick ? 209 : 202;
        } else {
            id = i == 3 ? (swapped ? 209 : 205) : ClickTypeLabelId(kActions[i]);
        }
        LoadPhraseText(id, language, command->phrase, 65);
    }
    return 1;
}

int CreateDefaultVoiceCommands() {
    g_DefaultPhrasesProvisional = false;
    return FillDefaultVoiceCommands(g_VoiceCommands, GetRecognizerLanguage(), g_SwapButtons);
}

namespace {

// The default commands of a profile without a section, worded for now in the
// UI language; SettleDefaultVoicePhrases rewords them in the recogniser's.
int CreateProvisionalDefaultVoiceCommands() {
    if (!FillDefaultVoiceCommands(g_VoiceCommands, GetThreadUILanguage(), g_SwapButtons)) return 0;
    g_DefaultPhrasesProvisional = true;
    return 1;
}

}  // namespace

LANGID (*g_SettleLanguage)() = GetRecognizerLanguage;

void SettleDefaultVoicePhrases() {
    if (!g_DefaultPhrasesProvisional) return;
    AcquireSRWLockExclusive(&g_SettleLock);
    if (g_DefaultPhrasesProvisional) {
        FillDefaultVoiceCommands(g_VoiceCommands, g_SettleLanguage(), g_SwapButtons);
        // Cleared only once the records hold their final words.
        g_DefaultPhrasesProvisional = false;
    }
    ReleaseSRWLockExclusive(&g_SettleLock);
}

int ReadVoiceCommandSection(const VoiceSectionSource& source, VoiceCommand** table, bool touch) {
    // 1. Every existing record is cleared in place (it may be read elsewhere).
    for (int i = 0; i < kVoiceCommandCount && table[i]; ++i) ClearVoiceCommand(table[i]);

    // 2. One action per item of INPUT_TYPE.
    wchar_t value[520];
    ReadValue(source, L"INPUT_TYPE", value);
    if (value[0]) {
        const wchar_t* item = value;
        for (int k = 0; k < kVoiceCommandCount; ++k) {
            const wchar_t* comma = wcschr(item, L',');
            size_t length = comma ? static_cast<size_t>(comma - item) : wcslen(item);
            // Out of memory: the records that exist still get their keys.
            VoiceCommand* command = EnsureVoiceCommand(table, k);
            if (!command) break;
            int number = ReadActionItem(item, length);
            if (number != 0 && number != -1 && number >= -5 && number <= 9)
                command->action = number == 4 && !touch ? 0 : number;
            else if (number == 0 && length > 0 && item[0] == L'0')
                command->action = 0;
            if (!comma) break;
            item = comma + 1;
        }
    }

    // 3. The keys of each record: phrase, keys, hold time, controller output.
    int phrases = 0;
    for (int i = 0; i < kVoiceCommandCount && table[i]; ++i) {
        VoiceCommand* command = table[i];
        wchar_t key[32];
        swprintf(key, 32, L"%ls%d.PHRASE", kSection, i + 1);
        ReadValue(source, key, value);
        if (value[0]) {
            // A longer phrase than a record holds is cut, never overrun.
            wcsncpy(command->phrase, value, 64);
            command->phrase[64] = 0;
            ++phrases;
        }
        const int action = command->action;
        if (action == -3 || action == -5) {
            swprintf(key, 32, L"%ls%d.KEY", kSection, i + 1);
            ReadValue(source, key, value);
            if (!ParseKeyCombo(value, &command->keys)) continue;
        }
        if (action == -3 || action == -4 || action == -5) {
            swprintf(key, 32, L"%ls%d.SEC", kSection, i + 1);
            command->releaseAfter = ReadByteCount(ReadIntValue(source, key, 0), 1);
        }
        if (action == -4) {
            swprintf(key, 32, L"%ls%d.VJOY", kSection, i + 1);
            ReadValue(source, key, value);
            VirtualPadOutput output = {};
            ParsePadElements(value, &output);
            command->padOutput = output;
        }
    }
    return phrases;
}

int LoadVoiceCommands(const wchar_t* settingsPath) {
    if (!settingsPath || g_InstanceMode != INSTANCE_NORMAL) return -1;
    g_DefaultPhrasesProvisional = false;
    if (!FileExists(settingsPath)) {
        // A new profile: the first save then writes these commands, so that a
        // later start does not take the section for one the user emptied.
        for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i) ClearVoiceCommand(g_VoiceCommands[i]);
        if (!CreateProvisionalDefaultVoiceCommands()) return -1;
    } else {
        IniSection section;
        section.Load(settingsPath, kSection);
        VoiceSectionSource source = {FindInSection, &section};
        int phrases = ReadVoiceCommandSection(source, g_VoiceCommands, IsTouchInjectionAvailable());
        if (phrases > 0) return phrases;
        // A section the user emptied stays empty.
        if (IniFileHasSection(settingsPath, kSection)) return 0;
        if (!CreateProvisionalDefaultVoiceCommands()) return 0;
    }
    int phrases = 0;
    for (int i = 0; i < kVoiceCommandCount && g_VoiceCommands[i]; ++i)
        if (g_VoiceCommands[i]->phrase[0]) ++phrases;
    return phrases;
}

void BuildVoiceCommandSection(VoiceCommand* const* table, bool recognition, int voskMode, VoiceSectionEntries* out) {
    out->keys.clear();
    out->values.clear();
    auto add = [out](const std::wstring& key, const std::wstring& value) {
        out->keys.push_back(key);
        out->values.push_back(value);
    };
    wchar_t value[520];
    add(kSection, recognition ? L"1" : L"0");
    swprintf(value, 520, L"%d", voskMode);
    add(L"VOSK", value);

    int last = -1;
    for (int i = kVoiceCommandCount - 1; i >= 0 && last < 0; --i)
        if (table[i] && table[i]->phrase[0]) last = i;
    std::wstring types;
    for (int i = 0; i <= last && table[i]; ++i) {
        if (i) types += L',';
        types += std::to_wstring(table[i]->action);
    }
    add(L"INPUT_TYPE", types);

    for (int i = 0; i < kVoiceCommandCount && table[i]; ++i) {
        const VoiceCommand& command = *table[i];
        wchar_t key[32];
        if (command.phrase[0]) {
            wchar_t phrase[65];
            wcsncpy(phrase, command.phrase, 64);
            phrase[64] = 0;
            swprintf(key, 32, L"%ls%d.PHRASE", kSection, i + 1);
            add(key, std::wstring(L"\"") + phrase + L"\"");
        }
        if (command.keys.mods || command.keys.vk) {
            swprintf(key, 32, L"%ls%d.KEY", kSection, i + 1);
            FormatKeyCombo(value, 520, command.keys);
            add(key, value);
        }
        if (command.releaseAfter) {
            swprintf(key, 32, L"%ls%d.SEC", kSection, i + 1);
            if (command.releaseAfter == 255)
                wcscpy(value, L"-1");
            else
                swprintf(value, 520, L"%u", static_cast<unsigned>(command.releaseAfter));
            add(key, value);
        }
        if (!IsPadOutputEmpty(&command.padOutput) && FormatPadElements(&command.padOutput, value, 520) == 0 &&
            value[0]) {
            swprintf(key, 32, L"%ls%d.VJOY", kSection, i + 1);
            add(key, value);
        }
    }
}

void SaveVoiceCommands(const wchar_t* settingsPath) {
    if (!settingsPath || g_InstanceMode != INSTANCE_NORMAL || !FileExists(settingsPath)) return;
    SettleDefaultVoicePhrases();
    VoiceSectionEntries built;
    BuildVoiceCommandSection(g_VoiceCommands, g_SpeechRecognition, g_VoskMode, &built);
    std::vector<IniEntry> entries(built.keys.size());
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = {built.keys[i].c_str(), built.values[i].c_str()};
    // An unchanged section leaves the file as it is, byte for byte. The
    // rewrite gives a file without the UTF-16 mark its mark first, so the
    // appended section never lands in a file of another encoding.
    if (IniSectionHolds(settingsPath, kSection, entries.data(), entries.size())) return;
    RewriteIniSection(settingsPath, kSection, entries.data(), entries.size());
}

bool GetVoiceCommandTiming(int index, int* repeat, int* releaseTime, bool* held) {
    if (index < 0 || index >= kVoiceCommandCount) return false;
    const VoiceCommand* command = g_VoiceCommands[index];
    if (!command) return false;
    if (repeat) *repeat = command->repeatCount;
    if (releaseTime) *releaseTime = command->releaseAfter;
    if (held) *held = command->held != 0;
    return true;
}
