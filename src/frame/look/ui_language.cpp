// The string tables built into the program, and the one the user's Windows
// UI language reads from: every text is loaded by id through LoadUiString.
#include "frame/look/ui.h"
#include <cwchar>

// The languages the program's texts come in, each with the Windows language
// id of its string table and its tag (the name of its file in
// src/resources/po; scripts/translations.py reads this table). The first
// entry of a primary language is the one its other sublanguages take.
const UiTableLanguage kUiTableLanguages[kUiTableLanguageCount] = {
    {0x0409, L"en"},      {0x0401, L"ar"},      {0x0402, L"bg"},      {0x0403, L"ca"},   {0x0405, L"cs"},
    {0x0406, L"da"},      {0x0407, L"de"},      {0x0408, L"el"},      {0x0C0A, L"es"},   {0x0425, L"et"},
    {0x042D, L"eu"},      {0x0429, L"fa"},      {0x040B, L"fi"},      {0x040C, L"fr"},   {0x0456, L"gl"},
    {0x040D, L"he"},      {0x0439, L"hi"},      {0x041A, L"hr"},      {0x040E, L"hu"},   {0x0421, L"id"},
    {0x0410, L"it"},      {0x0411, L"ja"},      {0x0412, L"ko"},      {0x0427, L"lt"},   {0x0426, L"lv"},
    {0x043E, L"ms"},      {0x0414, L"nb"},      {0x0413, L"nl"},      {0x0415, L"pl"},   {0x0416, L"pt-BR"},
    {0x0816, L"pt-PT"},   {0x0418, L"ro"},      {0x0419, L"ru"},      {0x041B, L"sk"},   {0x0424, L"sl"},
    {0x241A, L"sr-Latn"}, {0x281A, L"sr-Cyrl"}, {0x041D, L"sv"},      {0x041E, L"th"},   {0x041F, L"tr"},
    {0x0422, L"uk"},      {0x042A, L"vi"},      {0x0804, L"zh-Hans"}, {0x0404, L"zh-Hant"},
    {0x0445, L"bn"},      {0x0449, L"ta"},      {0x0420, L"ur"},      {0x043F, L"kk"},   {0x0437, L"ka"},
    {0x042B, L"hy"},      {0x042C, L"az-Latn"}, {0x041C, L"sq"},      {0x042F, L"mk"},   {0x040F, L"is"},
    {0x0452, L"cy"},      {0x0464, L"fil"},
};

LANGID g_UiTableLanguage = kEnglishTableLanguage;

namespace {

// Sublanguages whose nearest table is not their primary language's first:
// Chinese by script (Taiwan, Hong Kong and Macao read Traditional), Serbian
// and Bosnian by script (they share their primary language with Croatian),
// Portuguese outside Brazil reads the European table.
LANGID SublanguageTable(LANGID ui) {
    switch (PRIMARYLANGID(ui)) {
    case LANG_CHINESE:
        switch (ui) {
        case 0x0404: case 0x0C04: case 0x1404: case 0x7C04: return 0x0404;
        default: return 0x0804;
        }
    case LANG_PORTUGUESE:
        return SUBLANGID(ui) == SUBLANG_PORTUGUESE_BRAZILIAN ? 0x0416 : 0x0816;
    case LANG_SERBIAN:
        switch (ui) {
        // Serbian and Bosnian in Cyrillic.
        case 0x0C1A: case 0x1C1A: case 0x201A: case 0x281A: case 0x301A: case 0x6C1A: case 0x641A: return 0x281A;
        // Serbian in Latin.
        case 0x081A: case 0x181A: case 0x241A: case 0x2C1A: case 0x701A: case 0x7C1A: return 0x241A;
        // Croatian, and Bosnian in Latin, which reads Croatian best.
        default: return 0x041A;
        }
    default:
        return 0;
    }
}

// Copies string `id` of the table in `language`; its length, 0 when that
// table lacks the block or the string.
int CopyTableString(HMODULE module, UINT id, LANGID language, wchar_t* out, int count) {
    HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!block) return 0;
    HGLOBAL loaded = LoadResource(module, block);
    const WORD* p = loaded ? static_cast<const WORD*>(LockResource(loaded)) : nullptr;
    if (!p) return 0;
    const WORD* end = p + SizeofResource(module, block) / sizeof(WORD);
    for (UINT i = 0; i < id % 16; ++i) {
        if (p >= end) return 0;
        p += 1 + *p;
    }
    if (p >= end || *p == 0 || p + 1 + *p > end) return 0;
    int length = *p < count - 1 ? *p : count - 1;
    wmemcpy(out, reinterpret_cast<const wchar_t*>(p + 1), static_cast<size_t>(length));
    out[length] = 0;
    return length;
}

}  // namespace

LANGID ChooseUiTableLanguage(LANGID ui) {
    for (const UiTableLanguage& language : kUiTableLanguages)
        if (language.id == ui) return ui;
    if (LANGID table = SublanguageTable(ui)) return table;
    for (const UiTableLanguage& language : kUiTableLanguages)
        if (PRIMARYLANGID(language.id) == PRIMARYLANGID(ui)) return language.id;
    return kEnglishTableLanguage;
}

int LoadUiStringIn(HMODULE module, LANGID language, UINT id, wchar_t* out, int count) {
    if (!out || count <= 0) return 0;
    out[0] = 0;
    int length = CopyTableString(module, id, language, out, count);
    if (length == 0 && language != kEnglishTableLanguage)
        length = CopyTableString(module, id, kEnglishTableLanguage, out, count);
    return length;
}

int LoadUiString(UINT id, wchar_t* out, int count) {
    return LoadUiStringIn(GetModuleHandleW(nullptr), g_UiTableLanguage, id, out, count);
}
