// The program's string table of a language for the rest of a scope, chosen
// as the program chooses it under a Windows of that language.
#pragma once
#include "frame/look/ui.h"

class ScopedTableLanguage {
public:
    explicit ScopedTableLanguage(LANGID language) { g_UiTableLanguage = ChooseUiTableLanguage(language); }
    ~ScopedTableLanguage() { g_UiTableLanguage = kept_; }
    ScopedTableLanguage(const ScopedTableLanguage&) = delete;
    ScopedTableLanguage& operator=(const ScopedTableLanguage&) = delete;

private:
    LANGID kept_ = g_UiTableLanguage;
};
