// Texts of the string table for windows and dialogs: every text a user sees
// comes from the table by id, so that a dialog shows one language throughout
// and a template carries no text of its own that could disagree with it.
#include "frame/ui.h"
#include <cwchar>

wchar_t* LoadText(int id, wchar_t* out, int count) {
    if (!out || count <= 0) return out;
    if (id <= 0 || LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), out, count) <= 0) out[0] = 0;
    return out;
}

void WithoutMnemonic(wchar_t* text, size_t count) {
    wchar_t stripped[MAX_PATH];
    StripMnemonic(text, stripped);
    wcsncpy_s(text, count, stripped, _TRUNCATE);
}

wchar_t* ComposeControlText(int stringId, unsigned form, wchar_t out[MAX_PATH]) {
    LoadText(stringId, out, MAX_PATH - 8);
    if (form & kTextNoMnemonic) WithoutMnemonic(out, MAX_PATH - 8);
    if (form & kTextColon) {
        wchar_t colon[8];
        wcscat_s(out, MAX_PATH, LoadText(314, colon, 8));
    }
    if (form & kTextEllipsis) AppendEllipsis(out);
    return out;
}

int SetControlTexts(HWND dialog, const ControlText* texts, int count) {
    int set = 0;
    for (int i = 0; i < count; ++i) {
        wchar_t text[MAX_PATH];
        ComposeControlText(texts[i].string, texts[i].form, text);
        // Id 0 is the dialog's own caption.
        HWND target = texts[i].control ? GetDlgItem(dialog, texts[i].control) : dialog;
        if (!target || !SetWindowTextW(target, text)) continue;
        if (texts[i].form & kTextFitted) FitControlToText(dialog, target, text);
        ++set;
    }
    return set;
}
