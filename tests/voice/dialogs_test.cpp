// The voice-command dialogs' rules that need no window: the phrase of a copy,
// the duplicate test over the working copy, the action column's text and
// whether the working copy differs from the live table; the frame of a
// recognised row, asked for from another thread; and the room the editor
// keeps for its scroll bar.
#include "voice/voice_dialogs_internal.h"
#include "frame/app/downloads_internal.h"
#include "frame/look/look_internal.h"
#include "frame/store/settings.h"
#include "actions/actions.h"
#include "mainwindow/mainwindow.h"
#include "frame/look/ui.h"
#include "support/e2e.h"
#include "frame/frame_test_files.h"
#include <commctrl.h>
#include <prsht.h>
#include <gtest/gtest.h>
#include <string>

namespace {

class VoiceDialogRules : public testing::Test {
protected:
    void TearDown() override {
        FreeVoiceCommandTable(g_VoiceCommandsEditCopy);
        FreeVoiceCommandTable(g_VoiceCommands);
    }
    static VoiceCommand* Add(VoiceCommand** table, int index, const wchar_t* phrase) {
        VoiceCommand* record = EnsureVoiceCommand(table, index);
        wcscpy_s(record->phrase, phrase);
        return record;
    }
};

TEST_F(VoiceDialogRules, CopyPhrasesCountUpAndStayWithin64Characters) {
    Add(g_VoiceCommandsEditCopy, 0, L"Drag");
    wchar_t phrase[65];
    ASSERT_TRUE(MakeCopyPhrase(L"Drag", 1, phrase));
    EXPECT_STREQ(L"Drag - Copy", phrase);
    Add(g_VoiceCommandsEditCopy, 1, phrase);
    ASSERT_TRUE(MakeCopyPhrase(L"Drag", 2, phrase));
    EXPECT_STREQ(L"Drag - Copy (2)", phrase);
    // A case-only variant of a taken name counts as taken.
    Add(g_VoiceCommandsEditCopy, 2, L"DRAG - COPY (2)");
    ASSERT_TRUE(MakeCopyPhrase(L"Drag", 3, phrase));
    EXPECT_STREQ(L"Drag - Copy (3)", phrase);

    const std::wstring long62(62, L'x');
    ASSERT_TRUE(MakeCopyPhrase(long62.c_str(), 3, phrase));
    EXPECT_EQ(std::wstring(57, L'x') + L" - Copy", phrase);
    EXPECT_EQ(64u, wcslen(phrase));
}

TEST_F(VoiceDialogRules, DuplicatesIgnoreCaseWidthAndSymbolsButNotTheOwnRecord) {
    Add(g_VoiceCommandsEditCopy, 0, L"Mango 9");
    Add(g_VoiceCommandsEditCopy, 1, L"");   // a free record says nothing
    Add(g_VoiceCommandsEditCopy, 2, L"Right-click");
    const struct {
        const wchar_t* phrase;
        int own;
        bool duplicate;
    } cases[] = {
        {L"mango 9", 1, true},        {L"MANGO \xFF19", 1, true},   // full-width digit
        {L"Mango 9", 0, false},       {L"Right click", 1, true},    // the hyphen is a symbol
        {L"Mango 10", 1, false},      {L"   ", 1, false},           {L"", 1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.duplicate, IsDuplicatePhrase(c.phrase, c.own)) << std::wstring(c.phrase).size();
}

TEST_F(VoiceDialogRules, RowTextsNameTheActionAndTheHold) {
    VoiceCommand record = {};
    wchar_t text[300];
    const struct {
        int action;
        KeyCombo keys;
        uint8_t releaseAfter;
        const wchar_t* expected;
    } cases[] = {
        {-2, {}, 0, L"Default"},
        {0, {}, 0, L"Click"},
        {-3, {MOD_CONTROL, 'C', 0, 0, 0}, 0, L"Ctrl+C"},
        {-3, {MOD_CONTROL, 'C', 0, 0, 0}, 15, L"Ctrl+C (Hold down the keys)"},
        {-3, {MOD_CONTROL, 'C', 0, 0, 0}, 255, L"Ctrl+C (Hold down the keys)"},
        {-5, {0x10000, 'E', 0, 0, 0}, 0, nullptr},   // the command's own name, checked below
    };
    for (const auto& c : cases) {
        record.action = c.action;
        record.keys = c.keys;
        record.releaseAfter = c.releaseAfter;
        ASSERT_TRUE(VoiceCommandRowText(&record, text, 300));
        if (c.expected) EXPECT_STREQ(c.expected, text) << c.action;
        else EXPECT_NE(0, text[0]);
    }
}

TEST_F(VoiceDialogRules, TheWorkingCopyDiffersByWholeRecordsAndLength) {
    EXPECT_FALSE(VoiceCommandsEditCopyDiffers());
    Add(g_VoiceCommands, 0, L"Copy");
    Add(g_VoiceCommandsEditCopy, 0, L"Copy");
    EXPECT_FALSE(VoiceCommandsEditCopyDiffers());
    g_VoiceCommandsEditCopy[0]->held = 1;   // run-time state is no change
    EXPECT_FALSE(VoiceCommandsEditCopyDiffers());
    g_VoiceCommandsEditCopy[0]->releaseAfter = 20;
    EXPECT_TRUE(VoiceCommandsEditCopyDiffers());
    g_VoiceCommandsEditCopy[0]->releaseAfter = 0;
    Add(g_VoiceCommandsEditCopy, 1, L"");
    EXPECT_TRUE(VoiceCommandsEditCopyDiffers()) << "a table of another length";
}

// A sheet that shows the Input page: both questions name the same page.
HWND g_FakePage = nullptr;
LRESULT CALLBACK FakeSheetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PSM_GETCURRENTPAGEHWND || message == PSM_INDEXTOHWND) return reinterpret_cast<LRESULT>(g_FakePage);
    return DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI RecogniseCopy(void*) { return HighlightRecognizedCommand(0) ? 1 : 0; }

// The recognition thread only asks: the dialog's own thread frames the row
// and stops the frame timer of an earlier frame, which no other thread can.
TEST_F(VoiceDialogRules, RecognisedRowIsFramedByTheDialogsOwnThread) {
    Add(g_VoiceCommands, 0, L"Copy");
    Add(g_VoiceCommands, 1, L"Paste");
    WNDCLASSW type = {};
    type.lpfnWndProc = FakeSheetProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TqFakeVoiceSheet";
    RegisterClassW(&type);
    HWND sheet = CreateWindowW(L"TqFakeVoiceSheet", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(sheet, nullptr);
    g_FakePage = sheet;
    g_SettingsSheet = sheet;
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(140), sheet, VoiceCommandsDlgProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOWNOACTIVATE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    HWND list = GetDlgItem(dialog, 1115);
    LVFINDINFOW find = {};
    find.flags = LVFI_STRING;
    find.psz = L"Copy";
    const int row = static_cast<int>(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    ASSERT_GE(row, 0);
    auto framed = [&] {
        return (SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_DROPHILITED) & LVIS_DROPHILITED) != 0;
    };
    ASSERT_FALSE(framed());
    // The timer of an earlier frame, still running.
    ASSERT_NE(SetTimer(dialog, 1, 600000, nullptr), 0u);

    HANDLE thread = CreateThread(nullptr, 0, RecogniseCopy, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Only what the recognition thread sends is served here meanwhile.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 60000, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1)
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    DWORD asked = 0;
    GetExitCodeThread(thread, &asked);
    CloseHandle(thread);
    EXPECT_EQ(asked, 1u);
    EXPECT_FALSE(framed()) << "framed from the recognition thread";

    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) DispatchMessageW(&msg);
    EXPECT_TRUE(framed());
    EXPECT_FALSE(KillTimer(dialog, 1)) << "the earlier frame's timer still runs";

    g_SettingsSheet = nullptr;
    DestroyWindow(dialog);
    DestroyWindow(sheet);
}

// A list that goes with its settings sheet (no OK under way) confirmed
// nothing: the next opening lists the live commands only, and a working copy
// longer than the live table, however it was left, is cut back to it.
TEST_F(VoiceDialogRules, AnOpeningListsTheLiveCommandsOnly) {
    Add(g_VoiceCommands, 0, L"Copy");
    WNDCLASSW type = {};
    type.lpfnWndProc = FakeSheetProc;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"TqFakeVoiceSheet";
    RegisterClassW(&type);
    auto makeSheet = [] {
        return CreateWindowW(L"TqFakeVoiceSheet", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    };
    auto open = [](HWND sheet) {
        return CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(140), sheet, VoiceCommandsDlgProc, 0);
    };
    const struct {
        const char* what;
        bool destroyedWithTheSheet;   // else the longer copy is simply there
    } cases[] = {{"a command added, then the sheet goes", true}, {"a longer copy left behind", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.destroyedWithTheSheet) {
            HWND sheet = makeSheet();
            ASSERT_NE(sheet, nullptr);
            ASSERT_NE(open(sheet), nullptr);
            // What the editor's OK leaves in the working copy.
            Add(g_VoiceCommandsEditCopy, 1, L"Paste");
            DestroyWindow(sheet);
        } else {
            Add(g_VoiceCommandsEditCopy, 0, L"Copy");
            Add(g_VoiceCommandsEditCopy, 1, L"Paste");
            Add(g_VoiceCommandsEditCopy, 2, L"Drag");
        }
        HWND sheet = makeSheet();
        ASSERT_NE(sheet, nullptr);
        HWND dialog = open(sheet);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(1, SendDlgItemMessageW(dialog, 1115, LVM_GETITEMCOUNT, 0, 0));
        EXPECT_EQ(nullptr, g_VoiceCommandsEditCopy[1]);
        EXPECT_FALSE(VoiceCommandsEditCopyDiffers());
        DestroyWindow(sheet);
        EXPECT_EQ(nullptr, g_VoiceCommandsEditCopy[0]) << "the working copy outlived its dialog";
    }
}

// The editor of a command, laid out for a work area of the given height; the
// width of its client area (-1 without a dialog). A picture of it is saved.
int EditorClientWidth(int workAreaHeight, bool dark, const wchar_t* picture, bool* scrolls) {
    const RECT kept = g_WorkArea;
    const bool keptDark = g_DarkMode;
    g_WorkArea = {0, 0, GetSystemMetrics(SM_CXSCREEN), workAreaHeight};
    g_DarkMode = dark;
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(141), nullptr, VoiceCommandDlgProc, 0);
    int width = -1;
    if (dialog) {
        ShowWindow(dialog, SW_SHOWNOACTIVATE);
        UpdateWindow(dialog);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        RECT client;
        GetClientRect(dialog, &client);
        width = client.right;
        *scrolls = (GetWindowLongW(dialog, GWL_STYLE) & WS_VSCROLL) != 0;
        std::wstring folder = e2e::BinDir() + L"\\..\\screenshots";
        CreateDirectoryW(folder.c_str(), nullptr);
        e2e::SaveScreenshot((folder + L"\\" + picture).c_str(), dialog);
        DestroyWindow(dialog);
    }
    g_WorkArea = kept;
    g_DarkMode = keptDark;
    return width;
}

// An editor taller than the work area scrolls, and its scroll bar takes no
// width from the rows: the buttons at their right stay whole.
TEST_F(VoiceDialogRules, ScrollingEditorKeepsTheWidthOfItsRows) {
    Add(g_VoiceCommandsEditCopy, 0, L"Press keys")->action = -3;
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        bool scrolls = true;
        const int whole = EditorClientWidth(GetSystemMetrics(SM_CYSCREEN), dark,
                                            dark ? L"voice_editor_dark.png" : L"voice_editor_light.png", &scrolls);
        ASSERT_GT(whole, 0);
        EXPECT_FALSE(scrolls);
        const int scrolled = EditorClientWidth(200, dark,
                                               dark ? L"voice_editor_scrolled_dark.png" : L"voice_editor_scrolled_light.png",
                                               &scrolls);
        EXPECT_TRUE(scrolls);
        EXPECT_EQ(scrolled, whole);
    }
}

// Choosing to hold a controller command's output shows its release row, as
// the controller's other rows enabled only while the device can be used
// (here vJoy, with and without a device acquired).
TEST_F(VoiceDialogRules, TheControllerReleaseRowFollowsTheDevice) {
    VoiceCommand* record = Add(g_VoiceCommandsEditCopy, 0, L"Fire");
    record->action = -4;
    record->padOutput.buttons = 1;
    const unsigned device = g_VJoyDevice;
    for (unsigned vjoy : {0u, 1u}) {
        SCOPED_TRACE(vjoy);
        g_VJoyDevice = vjoy;
        HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(141), nullptr, VoiceCommandDlgProc, 0);
        ASSERT_NE(dialog, nullptr);
        HWND hold = GetDlgItem(dialog, 1192);
        const int count = static_cast<int>(SendMessageW(hold, CB_GETCOUNT, 0, 0));
        int held = -1;
        for (int i = 0; i < count; ++i)
            if (SendMessageW(hold, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == 534) held = i;
        ASSERT_GE(held, 0);
        SendMessageW(hold, CB_SETCURSEL, static_cast<WPARAM>(held), 0);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1192, CBN_SELCHANGE), reinterpret_cast<LPARAM>(hold));
        for (int id : {1231, 1232}) {
            SCOPED_TRACE(id);
            EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE);
            EXPECT_EQ(IsWindowEnabled(hold) != FALSE, IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE)
                << "as the hold choice";
            EXPECT_EQ(vjoy != 0, IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE);
        }
        DestroyWindow(dialog);
    }
    g_VJoyDevice = device;
}

// Every PBM_SETMARQUEE that starts a marquee on this thread: its step time.
LPARAM g_MarqueeStep = 0;
LRESULT CALLBACK SeeMarquee(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == PBM_SETMARQUEE && sent->wParam) g_MarqueeStep = sent->lParam;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

HANDLE g_HeldDownloadEnd = nullptr;
DWORD WINAPI HeldDownload(void*) {
    WaitForSingleObject(g_HeldDownloadEnd, INFINITE);
    return 0;
}

// The engine row as the list opens while a download runs (Vosk chosen, no
// model yet): the box is fitted to its text, measured in its own font (the
// dialog keeps the template's, not the settings sheet's), and the marquee
// steps every 100 ms with a visual style and every 150 ms without one or in
// the dark look, as the download's own start shows it.
TEST_F(VoiceDialogRules, TheEngineRowFitsItsBoxAndTheMarqueeKeepsThePaceOfTheLook) {
    testfiles::TempFolder models(L"tq_no_models");
    SetEnvironmentVariableW(L"VOSK_MODEL_PATH", models.Path().c_str());
    const int32_t voskMode = g_VoskMode;
    const bool recognition = g_SpeechRecognition;
    const bool animation = g_ClientAreaAnimation, dark = g_DarkMode;
    g_VoskMode = 2;
    g_SpeechRecognition = false;
    g_ClientAreaAnimation = true;
    g_HeldDownloadEnd = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(StartDownloadThread(HeldDownload, nullptr));
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, SeeMarquee, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    const struct {
        const char* what;
        int themed;
        bool dark;
        LPARAM step;
    } rows[] = {{"a visual style", 1, false, 100}, {"no visual style", 0, false, 150}, {"the dark look", 1, true, 150}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_ThemeActiveOverride = row.themed;
        g_DarkMode = row.dark;
        g_MarqueeStep = 0;
        HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(140), nullptr, VoiceCommandsDlgProc, 0);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, 1235), GWL_STYLE) & WS_VISIBLE) << "the marquee shows";
        EXPECT_EQ(g_MarqueeStep, row.step);

        HWND box = GetDlgItem(dialog, 1109);
        ASSERT_TRUE(GetWindowLongW(box, GWL_STYLE) & WS_VISIBLE);
        wchar_t text[260] = L"";
        GetWindowTextW(box, text, 260);
        ASSERT_NE(std::wstring(text).find(L"Vosk"), std::wstring::npos);
        HDC dc = GetDC(box);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
        RECT extent = {};
        DrawTextW(dc, text, -1, &extent, DT_CALCRECT | DT_SINGLELINE | DT_HIDEPREFIX);
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        RECT boxRect = {}, buttonRect = {};
        GetWindowRect(box, &boxRect);
        GetWindowRect(GetDlgItem(dialog, 1112), &buttonRect);
        RECT templateBox = {7, 151, 7 + 186, 151 + 12};
        MapDialogRect(dialog, &templateBox);
        const LONG width = boxRect.right - boxRect.left;
        EXPECT_GT(width, extent.right) << "the whole text fits";
        EXPECT_LT(width, templateBox.right - templateBox.left) << "fitted to the text, not the template's width";
        EXPECT_LE(boxRect.right, buttonRect.left - 4) << "it ends before the Download button";
        DestroyWindow(dialog);
    }
    UnhookWindowsHookEx(hook);
    SetEvent(g_HeldDownloadEnd);
    JoinDownloadThread();
    CloseHandle(g_HeldDownloadEnd);
    g_ThemeActiveOverride = -1;
    g_DarkMode = dark;
    g_ClientAreaAnimation = animation;
    g_SpeechRecognition = recognition;
    g_VoskMode = voskMode;
    SetEnvironmentVariableW(L"VOSK_MODEL_PATH", nullptr);
}

}  // namespace
