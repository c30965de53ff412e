// The common utilities: text routines, the wait that keeps windows answering,
// the temporary folder, install-folder and process look-ups, our own dialogs.
#include "frame/frame_test_files.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "support/e2e.h"
#include <gtest/gtest.h>
#include <commctrl.h>
#include <prsht.h>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

using namespace testfiles;

namespace {

// Exercises the program's shared helpers from plain text routines up to live windows and message
// boxes. The text tests run rows of input and expected output, with Narrow turning a row into a
// readable trace. The look-up tests change state of the whole process or user, such as environment
// variables, registry entries and g_ElevatedOverride, and put it back afterwards. The window tests
// need the thread that owns the window to pump messages, so a second thread or a thread timer acts
// while that thread waits. They share globals such as g_SettingsSheet, g_DialogFont and
// g_ShieldOnYes, which are set before the call under test and cleared after it.
std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

struct TextRow {
    const wchar_t* source;
    const wchar_t* expected;
};

TEST(TextRoutines, Ampersands) {
    const TextRow escape[] = {{L"A&B", L"A&&B"}, {L"&&", L"&&&&"}, {L"none", L"none"}, {L"", L""}};
    for (const TextRow& row : escape) {
        SCOPED_TRACE(Narrow(row.source));
        wchar_t out[MAX_PATH];
        ASSERT_TRUE(EscapeAmpersands(row.source, out, MAX_PATH));
        EXPECT_STREQ(out, row.expected);
    }
    // Four places hold "a", the doubled ampersand and the terminator, so "b" no longer fits. A cut
    // text still counts as success.
    wchar_t small[4];
    ASSERT_TRUE(EscapeAmpersands(L"a&b&c", small, 4));
    EXPECT_STREQ(small, L"a&&") << "cut to fit, never half an escape";
    // Escaping makes the text longer, so source and target must be different buffers; the same one
    // for both is refused.
    wchar_t same[8] = L"a&b";
    EXPECT_FALSE(EscapeAmpersands(same, same, 8));
    EXPECT_FALSE(EscapeAmpersands(nullptr, small, 4));

    // A pair stands for one literal ampersand and a single one is dropped: in "a&&&b" the first
    // two give "&" and the third vanishes.
    const TextRow remove[] = {{L"&File", L"File"}, {L"Save && Quit", L"Save & Quit"}, {L"a&&&b", L"a&b"},
                              {L"plain", L"plain"}};
    for (const TextRow& row : remove) {
        SCOPED_TRACE(Narrow(row.source));
        wchar_t out[MAX_PATH];
        RemoveAmpersands(row.source, out, MAX_PATH);
        EXPECT_STREQ(out, row.expected);
    }
    // Removing never lengthens the text, so here, unlike in escaping, one buffer may serve as
    // source and target.
    wchar_t inPlace[16] = L"&Open && go";
    RemoveAmpersands(inPlace, inPlace, 16);
    EXPECT_STREQ(inPlace, L"Open & go");

    // A bracketed mnemonic at the end, as East Asian texts carry it, goes with its brackets. In
    // the middle of a text, as in "A (&B) c", only the ampersand goes.
    const TextRow strip[] = {{L"\x6587\x4EF6(&F)", L"\x6587\x4EF6"}, {L"Settings(&S)", L"Settings"},
                             {L"(&F)", L""}, {L"&F", L"F"},
                             {L"&Settings", L"Settings"}, {L"A (&B) c", L"A (B) c"}};
    for (const TextRow& row : strip) {
        SCOPED_TRACE(Narrow(row.source));
        wchar_t out[MAX_PATH];
        StripMnemonic(row.source, out);
        EXPECT_STREQ(out, row.expected);
    }
}

TEST(TextRoutines, BlanksAndReplacements) {
    EXPECT_TRUE(IsBlankText(nullptr));
    EXPECT_TRUE(IsBlankText(L""));
    // The no-break space U+00A0 and the ideographic space U+3000 count as blanks along with the
    // ASCII ones.
    EXPECT_TRUE(IsBlankText(L" \t\r\n\x00A0\x3000"));
    EXPECT_FALSE(IsBlankText(L"  x "));

    // The kinds of blank are taken off one after another, without going back to an earlier kind.
    // In the second row no plain space stands at an end at first; once the no-break spaces are
    // gone, the spaces they covered stay, which leaves " a ".
    const TextRow trim[] = {{L"  a b  ", L"a b"},
                            {L"\x00A0 a \x00A0", L" a "},
                            // a blank of an earlier kind behind a later one stays
                            {L"\x3000 a\x00A0", L" a"},
                            {L"none", L"none"}};
    for (const TextRow& row : trim) {
        SCOPED_TRACE(Narrow(row.source));
        wchar_t text[MAX_PATH];
        wcscpy_s(text, row.source);
        // The return value tells whether the text was changed, so the row "none" must give false.
        EXPECT_EQ(TrimBlanks(text), wcscmp(row.source, row.expected) != 0);
        EXPECT_STREQ(text, row.expected);
    }
    EXPECT_FALSE(TrimBlanks(nullptr));

    struct ReplaceRow {
        const wchar_t *source, *find, *replace, *expected;
    };
    // Only the first match is replaced, so "A.KEY.KEY" keeps its second ".KEY". An empty
    // replacement deletes the match, and a source without a match is copied as it is.
    const ReplaceRow replaceRows[] = {
        {L"EYE_CLOSE1.KEY", L".KEY", L".SEC", L"EYE_CLOSE1.SEC"},
        {L"A.KEY.KEY", L".KEY", L".X", L"A.X.KEY"},
        {L"A.KEY.B", L".KEY", L"", L"A.B"},
        {L"nothing", L"zz", L"y", L"nothing"},
    };
    for (const ReplaceRow& row : replaceRows) {
        SCOPED_TRACE(Narrow(row.source));
        wchar_t out[MAX_PATH] = L"";
        ReplaceFirstSubstring(row.source, out, MAX_PATH, row.find, row.replace);
        EXPECT_STREQ(out, row.expected);
    }
    // An empty search text matches nothing and leaves the target unwritten; it does not even
    // receive the source.
    wchar_t untouched[8] = L"keep";
    ReplaceFirstSubstring(L"abc", untouched, 8, L"", L"x");
    EXPECT_STREQ(untouched, L"keep");
    // The cut may fall inside the replacement: "ab", ".LO" and the terminator fill the six places.
    wchar_t cut[6];
    ReplaceFirstSubstring(L"ab.KEY", cut, 6, L".KEY", L".LONGER");
    EXPECT_STREQ(cut, L"ab.LO");

    wchar_t replaced[MAX_PATH];
    ReplaceChar(L"a,b,c", replaced, MAX_PATH, L',', L';');
    EXPECT_STREQ(replaced, L"a;b;c");

    wchar_t ellipsis[MAX_PATH] = L"Open";
    // The result is an error code: 0 for success, 22 for a null text.
    EXPECT_EQ(AppendEllipsis(ellipsis), 0);
    EXPECT_STREQ(ellipsis, L"Open...");
    EXPECT_EQ(AppendEllipsis(nullptr), 22);

    wchar_t longText[1024];
    // The result is the number of characters written without the terminator, 3 for "7-x".
    EXPECT_EQ(FormatLongText(longText, L"%d-%s", 7, L"x"), 3);
    EXPECT_STREQ(longText, L"7-x");
}

TEST(TextRoutines, LocalePercent) {
    wchar_t plain[MAX_PATH], negative[MAX_PATH], plus[MAX_PATH], zero[MAX_PATH];
    // The checks look for single characters and not for a whole text, because the locale decides
    // on spacing and on where the sign and the percent sign stand.
    ASSERT_EQ(FormatLocalePercent(5, plain, false), 0);
    ASSERT_EQ(FormatLocalePercent(-5, negative, false), 0);
    ASSERT_EQ(FormatLocalePercent(5, plus, true), 0);
    ASSERT_EQ(FormatLocalePercent(0, zero, true), 0);
    EXPECT_NE(wcschr(plain, L'5'), nullptr);
    EXPECT_NE(wcschr(plain, L'%'), nullptr);
    EXPECT_EQ(wcschr(plain, L'+'), nullptr);
    EXPECT_NE(wcschr(negative, L'-'), nullptr);
    EXPECT_NE(wcschr(plus, L'+'), nullptr);
    // A positive sign stands where the negative one does.
    std::wstring asNegative = negative;
    // Swapping the sign in the formatted -5 gives the text expected for +5 under any locale,
    // without naming the sign's place.
    asNegative[asNegative.find(L'-')] = L'+';
    EXPECT_EQ(asNegative, std::wstring(plus));
    EXPECT_EQ(wcschr(zero, L'+'), nullptr) << "0 never shows a sign";
    EXPECT_EQ(wcschr(zero, L'-'), nullptr);
    EXPECT_EQ(FormatLocalePercent(1, nullptr, false), 22);
}

TEST(TextRoutines, Markup) {
    // A "<" followed by a space is not taken for markup, so a comparison in plain text is left
    // alone.
    EXPECT_EQ(FindMarkupStart(L"plain"), nullptr);
    EXPECT_EQ(FindMarkupStart(L"a < b"), nullptr);
    EXPECT_EQ(FindMarkupStart(L"< b"), nullptr);
    const wchar_t* fragment = L" \r\n<b>x</b>";
    // The space, the carriage return and the line feed are skipped, so the result points at the
    // "<" of "<b>", three characters in.
    EXPECT_EQ(FindMarkupStart(fragment), fragment + 3);

    struct XmlRow {
        const wchar_t *markup, *expected;
    };
    // The texts of nested elements are joined without their tags, and the blanks and line breaks
    // around the whole are trimmed.
    const XmlRow rows[] = {
        {L"<p>Hello <b>world</b></p>", L"Hello world"},
        {L"  <speak>\nOne line\n</speak>  ", L"One line"},
    };
    for (const XmlRow& row : rows) {
        SCOPED_TRACE(Narrow(row.markup));
        wchar_t out[MAX_PATH];
        ASSERT_EQ(GetXmlText(row.markup, out), S_OK);
        EXPECT_STREQ(out, row.expected);
    }
    // The same 300 letters are read twice: without a size, into MAX_PATH (260) places, they are
    // cut to 259 and a terminator; with the size 400 they arrive whole.
    std::wstring big = L"<t>" + std::wstring(300, L'x') + L"</t>";
    wchar_t out[MAX_PATH];
    ASSERT_EQ(GetXmlText(big.c_str(), out), S_OK);
    EXPECT_EQ(wcslen(out), 259u);
    wchar_t whole[400];
    ASSERT_EQ(GetXmlText(big.c_str(), whole, 400), S_OK);
    EXPECT_EQ(std::wstring(whole), std::wstring(300, L'x'));
    EXPECT_EQ(GetXmlText(L"", out), E_FAIL);
    EXPECT_EQ(GetXmlText(nullptr, out), E_FAIL);
    // The tags do not nest, so parsing fails. Only failure as such is required here, not a
    // particular code as for an empty or null text.
    EXPECT_TRUE(FAILED(GetXmlText(L"<a><b></a>", out)));
}

TEST(Utilities, CachedValuesAreComputedOnce) {
    // The counter is static because the function passed to GetCachedInt has no captures and could
    // not reach a local one. It is set to 0 separately so that a repeated run of the test in one
    // process starts afresh.
    static int calls;
    calls = 0;
    // -1 marks a value not computed yet; any value that may be cached must therefore differ from
    // it.
    int cache = -1;
    auto compute = [](int*) {
        ++calls;
        return 7;
    };
    EXPECT_EQ(GetCachedInt(&cache, compute), 7);
    EXPECT_EQ(GetCachedInt(&cache, compute), 7);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GetCachedInt(nullptr, compute), 0);
    int flag = -1;
    EXPECT_TRUE(GetCachedBool(&flag, [](int*) { return true; }));
    EXPECT_EQ(flag, 1);
    // The cache already holds 1, so the function that returns false is not consulted and the
    // answer stays true.
    EXPECT_TRUE(GetCachedBool(&flag, [](int*) { return false; }));
}

TEST(Utilities, VersionValuesAndFonts) {
    // -1 stands for a name that is null, empty or not present, so callers can tell it from a real
    // version number.
    EXPECT_EQ(ReadWindowsVersionValue(nullptr), -1);
    EXPECT_EQ(ReadWindowsVersionValue(L""), -1);
    EXPECT_EQ(ReadWindowsVersionValue(L"NoSuchValueHere"), -1);
    EXPECT_GT(ReadWindowsVersionValue(L"CurrentBuild"), 0);
    // The test prefix reports Windows 10, build 18362.
    EXPECT_FALSE(IsWindows11());
    EXPECT_STREQ(GetIconFontName(), L"Segoe MDL2 Assets");
    // GDI itself would hand out a substitute for an unknown face; this function has to give null
    // so that the caller can choose another.
    EXPECT_EQ(CreateFontIfInstalled(12, FW_NORMAL, L"No Such Font Face Here"), nullptr);
    // Any family the system lists is installed.
    LOGFONTW any = {};
    // With DEFAULT_CHARSET and an empty face name the enumeration covers every family in every
    // character set.
    any.lfCharSet = DEFAULT_CHARSET;
    LOGFONTW first = {};
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(
        screen, &any,
        [](const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM out) -> int {
            *reinterpret_cast<LOGFONTW*>(out) = *font;
            // Returning 0 ends the enumeration, so the first family listed is the one kept.
            return 0;
        },
        reinterpret_cast<LPARAM>(&first), 0);
    ReleaseDC(nullptr, screen);
    ASSERT_NE(first.lfFaceName[0], 0);
    HFONT font = CreateFontIfInstalled(12, FW_NORMAL, first.lfFaceName);
    EXPECT_NE(font, nullptr);
    if (font) DeleteObject(font);
}

TEST(Utilities, TempFolderIsTheProductFolderUnderTemp) {
    wchar_t folder[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(folder, true));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its path with a backslash, so the folder's name follows directly.
    EXPECT_EQ(std::wstring(folder), std::wstring(temp) + L"Tavimo");
    DWORD attributes = GetFileAttributesW(folder);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(GetTempFolder(nullptr, false));
}

// Fills the stack below the caller with backslashes (and an end of text now
// and then), so that a buffer read before anything was written to it holds a
// path-like text.
volatile wchar_t g_PaintSink = 0;
// It must not be inlined: its own stack frame is released on return and lies where the next call's
// locals will go. The writes are volatile and the result goes to g_PaintSink, so the compiler
// cannot drop the loop. Each run of 31 backslashes ends with a zero, at the indexes 31, 63 and so
// on.
__attribute__((noinline)) wchar_t PaintStack() {
    volatile wchar_t paint[4096];
    for (int i = 0; i < 4096; ++i) paint[i] = i % 32 == 31 ? 0 : L'\\';
    return paint[4095];
}

// A user's folder path that names no folder: the application-data folder
// cannot be given, so no settings path can be resolved.
class NoSettingsFolder {
public:
    // Points HKEY_CURRENT_USER of this process at a scratch key whose AppData entry names a
    // missing folder. The scratch key carries the process id, so test processes running side by
    // side do not share it. A constructor cannot return failure, so callers have to ask Ready
    // before relying on the effect.
    NoSettingsFolder() {
        wcscpy_s(savedPath_, g_SettingsPath);
        // The path is emptied so that one resolved earlier cannot hide the missing folder; the
        // destructor copies it back.
        g_SettingsPath[0] = 0;
        std::wstring key = L"Software\\TavimoTestNoFolders" + std::to_wstring(GetCurrentProcessId());
        keyName_ = key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr))
            return;
        HKEY folders = nullptr;
        if (!RegCreateKeyExW(root_, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr)) {
            const wchar_t missing[] = L"C:\\tq_no_such_folder\\AppData";
            // The size is in bytes and includes the terminator, which holds because "missing" is
            // an array and not a pointer.
            RegSetValueExW(folders, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(missing), sizeof(missing));
            RegCloseKey(folders);
        }
        overridden_ = RegOverridePredefKey(HKEY_CURRENT_USER, root_) == ERROR_SUCCESS;
    }
    // The override has to go first: while it is in force, HKEY_CURRENT_USER means the scratch key,
    // and the deletion by name would search inside it and leave the real one behind.
    ~NoSettingsFolder() {
        if (overridden_) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (root_) RegCloseKey(root_);
        RegDeleteTreeW(HKEY_CURRENT_USER, keyName_.c_str());
        wcscpy_s(g_SettingsPath, savedPath_);
    }
    bool Ready() const { return overridden_; }

private:
    wchar_t savedPath_[MAX_PATH];
    std::wstring keyName_;
    HKEY root_ = nullptr;
    // Set only when the mapping succeeded, so the destructor undoes nothing that was not done.
    bool overridden_ = false;
};

TEST(Utilities, TempFolderWithoutTempPathOrSettingsPathIsRefused) {
    // A temporary path longer than any path: Windows gives none.
    std::wstring tooLong = L"C:\\" + std::wstring(300, L't');
    wchar_t savedTmp[1024] = L"", savedTemp[1024] = L"";
    // A result of 0 means the variable was not set; the null passed at the end then removes it
    // again.
    DWORD hadTmp = GetEnvironmentVariableW(L"TMP", savedTmp, 1024);
    DWORD hadTemp = GetEnvironmentVariableW(L"TEMP", savedTemp, 1024);
    // Windows looks at TMP before TEMP, so both have to be replaced, or the other would still
    // supply a path.
    SetEnvironmentVariableW(L"TMP", tooLong.c_str());
    SetEnvironmentVariableW(L"TEMP", tooLong.c_str());
    wchar_t check[MAX_PATH];
    DWORD given = GetTempPathW(MAX_PATH, check);
    {
        // The inner scope ends the registry override before the environment variables are put
        // back.
        NoSettingsFolder noFolder;
        ASSERT_TRUE(noFolder.Ready());
        wchar_t settings[MAX_PATH] = L"unchanged";
        EXPECT_FALSE(GetSettingsFilePath(false, -1, false, settings)) << "no settings path either";
        // GetTempPathW returns 0 on failure, or the size it needs when the buffer is too small;
        // either way the buffer holds no usable path.
        EXPECT_TRUE(given == 0 || given >= MAX_PATH) << "no temporary path";
        wchar_t out[MAX_PATH] = L"unchanged";
        // The painting comes directly before the call under test, since any call in between would
        // overwrite the painted stack. The result is likewise kept in a variable before it is
        // checked.
        g_PaintSink = PaintStack();
        bool folder = GetTempFolder(out, false);
        EXPECT_FALSE(folder);
        EXPECT_STREQ(out, L"unchanged");
    }
    SetEnvironmentVariableW(L"TMP", hadTmp ? savedTmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", hadTemp ? savedTemp : nullptr);
}

// Provides up to three uninstall entries with the process id in their names. Each test writes the
// ones it needs with Add, for the user or for the machine, and TearDown removes all of them.
class UninstallEntries : public testing::Test {
protected:
    void SetUp() override {
        swprintf_s(base_, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TqTest%lu",
                   GetCurrentProcessId());
        // Every Wine process is elevated; the per-user entries count for a
        // process that is not.
        g_ElevatedOverride = 0;
    }
    void TearDown() override {
        g_ElevatedOverride = -1;
        // Either root may hold an entry, so each index is deleted in both; deleting a key that
        // does not exist only returns an error.
        for (int i = 0; i < 3; ++i) {
            RegDeleteTreeW(HKEY_CURRENT_USER, Key(i).c_str());
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, Key(i).c_str());
        }
    }
    // The index must be 0, 1 or 2, as TearDown deletes no others.
    std::wstring Key(int i) const { return std::wstring(base_) + L"_" + std::to_wstring(i); }
    // A null argument leaves its value out of the key, while an empty text writes an empty value.
    // The tests use both: Beta has an empty InstallLocation, Gamma has none.
    void Add(int i, const wchar_t* name, const wchar_t* location, const wchar_t* uninstall,
             HKEY root = HKEY_CURRENT_USER) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(root, Key(i).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The registry wants the size in bytes with the terminator, hence the length plus one
        // times the size of a wchar_t.
        auto set = [&](const wchar_t* value, const wchar_t* data) {
            if (data)
                RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                               static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t)));
        };
        set(L"DisplayName", name);
        set(L"InstallLocation", location);
        set(L"UninstallString", uninstall);
        RegCloseKey(key);
    }
    wchar_t base_[MAX_PATH];
};

TEST_F(UninstallEntries, FindInstallFolderByNamePrefix) {
    Add(0, L"Tq Probe Alpha 1.2.3", L"C:\\Alpha Folder", nullptr);
    // With an empty location the folder comes from the uninstall command: the quoted path is
    // taken, the switches are dropped, and cutting off "uninstall.exe" leaves "C:\Beta
    // Folder\sub".
    Add(1, L"Tq Probe Beta", L"", L"\"C:\\Beta Folder\\sub\\uninstall.exe\" /S /quiet");
    Add(2, L"Tq Probe Gamma", nullptr, L"uninstall.exe /x");
    struct Row {
        const wchar_t *pattern, *expected;
    };
    // The pattern needs to match only the beginning of the display name, so "Tq Probe Alpha" finds
    // the entry that ends in "1.2.3"; a star at the end changes nothing.
    const Row rows[] = {
        {L"Tq Probe Alpha", L"C:\\Alpha Folder"},
        {L"Tq Probe Alpha*", L"C:\\Alpha Folder"},
        {L"Tq Probe Beta", L"C:\\Beta Folder\\sub"},
        {L"Tq Probe Gamma", nullptr},   // a relative uninstaller gives no folder
        {L"tq probe alpha", nullptr},   // the match is case-sensitive
        {L"Tq Probe Nothing", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.pattern));
        wchar_t out[MAX_PATH] = L"";
        EXPECT_EQ(FindInstallFolder(row.pattern, out), row.expected != nullptr);
        if (row.expected) {
            EXPECT_STREQ(out, row.expected);
        }
    }
    wchar_t out[MAX_PATH];
    EXPECT_FALSE(FindInstallFolder(L"", out));
    // An elevated process never takes a folder from a per-user entry.
    g_ElevatedOverride = 1;
    // The entry found above with the same pattern is still there; only the elevation differs.
    EXPECT_FALSE(FindInstallFolder(L"Tq Probe Alpha", out));
}

TEST_F(UninstallEntries, MachineWideEntryComesFirstAndCountsElevated) {
    // The same product installed for the machine and for this user.
    Add(0, L"Tq Probe Shared", L"C:\\Machine Folder", nullptr, HKEY_LOCAL_MACHINE);
    Add(1, L"Tq Probe Shared", L"C:\\User Folder", nullptr);
    Add(2, L"Tq Probe Machine Only", L"C:\\Machine Only", nullptr, HKEY_LOCAL_MACHINE);
    struct Row {
        int elevated;
        const wchar_t *pattern, *expected;
    };
    // Each pattern is tried unelevated and elevated. The machine's folder has to win in both
    // cases, although the user's entry of the same name is visible to the unelevated process.
    const Row rows[] = {
        {0, L"Tq Probe Shared", L"C:\\Machine Folder"},
        {1, L"Tq Probe Shared", L"C:\\Machine Folder"},
        {0, L"Tq Probe Machine Only", L"C:\\Machine Only"},
        {1, L"Tq Probe Machine Only", L"C:\\Machine Only"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Narrow(row.pattern) + (row.elevated ? " elevated" : " unelevated"));
        g_ElevatedOverride = row.elevated;
        wchar_t out[MAX_PATH] = L"";
        EXPECT_TRUE(FindInstallFolder(row.pattern, out));
        EXPECT_STREQ(out, row.expected);
    }
}

TEST(Utilities, ProcessLookupAndEnd) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    wchar_t longSelf[MAX_PATH];
    GetLongPathNameW(self, longSelf, MAX_PATH);
    EXPECT_TRUE(IsProcessRunning(longSelf, false));
    EXPECT_FALSE(IsProcessRunning(L"C:\\no\\such\\program.exe", false));
    wchar_t shortSelf[MAX_PATH];
    // A volume may have no short names, in which case the call returns the long path again and
    // there is nothing to compare.
    if (GetShortPathNameW(longSelf, shortSelf, MAX_PATH) && _wcsicmp(shortSelf, longSelf) != 0) {
        EXPECT_FALSE(IsProcessRunning(shortSelf, false)) << "running images are compared in long form";
    }

    // A holder process that waits for an event nobody sets: ended by the
    // look-up. Its image is a copy of its own, so other tests' holders differ.
    TempFolder folder;
    std::wstring file = folder.File(L"held.txt");
    WriteBytes(file, {});
    std::wstring image = folder.File(L"lookup_holder.exe");
    ASSERT_TRUE(CopyFileW(e2e::BinPath(L"frame_file_holder.exe").c_str(), image.c_str(), FALSE));
    e2e::Process holder;
    ASSERT_TRUE(holder.Start(image, L"\"" + file + L"\" read \"tq no event\""));
    // The look-up has to wait until the holder is up, which the ".held" file beside the held one
    // shows.
    ASSERT_TRUE(e2e::WaitUntil([&] { return Exists(file + L".held"); }, 10000));
    wchar_t holderPath[MAX_PATH];
    GetLongPathNameW(image.c_str(), holderPath, MAX_PATH);
    // With false the call only looks, so the holder is still running for the next line; with true
    // it also ends the process it finds.
    EXPECT_TRUE(IsProcessRunning(holderPath, false));
    EXPECT_TRUE(IsProcessRunning(holderPath, true));
    // The 99 makes sure that the 0 checked below was really read from the ended process.
    DWORD code = 99;
    EXPECT_TRUE(holder.WaitExit(5000, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(IsProcessRunning(holderPath, false));
}

// ---- PumpingWait and our own dialogs, on a thread that owns a window.

const UINT kPing = WM_APP + 7;

// DefWindowProcW would answer 0 to an unknown message, so 42 proves that this procedure handled
// the ping.
LRESULT CALLBACK PingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kPing) return 42;
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = PingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqPingWindow";
    // The class is registered by the first call and stays for the process; later calls fail here
    // without harm, because the window is then created from the class already there.
    RegisterClassW(&windowClass);
    return CreateWindowExW(0, L"TqPingWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(PumpingWaitTest, AnswersSentMessagesWhileWaiting) {
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    // Both values are written by the sender and read by this thread, hence the atomics; a time of
    // 0 means that no answer came.
    std::atomic<ULONGLONG> answeredAt{0};
    std::atomic<LRESULT> answer{0};
    std::thread sender([&] {
        Sleep(50);
        DWORD_PTR result = 0;
        // A message sent from another thread is delivered only when the window's thread looks for
        // messages. A plain Sleep in place of PumpingWait would hold the answer back until after
        // the wait.
        if (SendMessageTimeoutW(window, kPing, 0, 0, SMTO_NORMAL, 2000, &result)) {
            answer = static_cast<LRESULT>(result);
            answeredAt = GetTickCount64();
        }
    });
    ULONGLONG start = GetTickCount64();
    PumpingWait(400);
    ULONGLONG end = GetTickCount64();
    sender.join();
    EXPECT_EQ(answer.load(), 42);
    ASSERT_NE(answeredAt.load(), 0u);
    EXPECT_LT(answeredAt.load(), end) << "answered during the wait, not after it";
    // The margin of 50 ms allows for the coarse steps of the tick count. The bound also shows that
    // answering a message does not end the wait early.
    EXPECT_GE(end - start, 350u);
    DestroyWindow(window);
}

TEST(PumpingWaitTest, DispatchesPostedMessagesAndEndsEarlyOnQuit) {
    HWND window = MakeWindow();
    ASSERT_NE(window, nullptr);
    // The id is taken here because inside the lambda GetCurrentThreadId would name the poster.
    DWORD thread = GetCurrentThreadId();
    std::thread poster([&] {
        Sleep(50);
        PostThreadMessageW(thread, WM_QUIT, 5, 0);
    });
    // A wait of half an hour: only the quit, posted at once, can end it.
    e2e::Watchdog watchdog("the quit did not end the wait", 60000);
    const ULONGLONG start = GetTickCount64();
    PumpingWait(30 * 60 * 1000);
    watchdog.Done();
    std::printf("the quit ended the wait after %llu ms\n", GetTickCount64() - start);
    poster.join();
    MSG message;
    // The wait may end on WM_QUIT but not swallow it: the caller's own message loop still has to
    // see it, with its exit code, here 5.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "WM_QUIT stays for the caller";
    EXPECT_EQ(message.wParam, 5u);
    DestroyWindow(window);
}

// A settings sheet dismissed while the UI thread waits is destroyed and
// forgotten by the wait.
struct PageTemplate {
    DLGTEMPLATE header;
    // These three words must directly follow the header: as zeros they mean no menu, the standard
    // dialog class and an empty title. The header's item count is 0 as well, so the template ends
    // here.
    WORD menu, windowClass, title;
};

// A modeless sheet of one empty page, as the settings sheet is opened.
HWND OpenBareSheet() {
    PageTemplate page = {};
    page.header.style = WS_CHILD | WS_CAPTION;
    page.header.cx = 100;
    page.header.cy = 50;
    PROPSHEETPAGEW pageInfo = {};
    pageInfo.dwSize = sizeof(pageInfo);
    // With this flag pResource is a template in memory and not the name of a resource.
    pageInfo.dwFlags = PSP_DLGINDIRECT;
    pageInfo.pResource = &page.header;
    pageInfo.pfnDlgProc = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; };
    HPROPSHEETPAGE pageHandle = CreatePropertySheetPageW(&pageInfo);
    if (!pageHandle) return nullptr;
    PROPSHEETHEADERW header = {};
    header.dwSize = sizeof(header);
    header.dwFlags = PSH_MODELESS;
    header.pszCaption = L"Settings";
    header.nPages = 1;
    header.phpage = &pageHandle;
    // For a modeless sheet PropertySheetW returns at once with the sheet's window. Its Cancel
    // button does not destroy that window; its owner has to do so.
    return reinterpret_cast<HWND>(PropertySheetW(&header));
}

TEST(PumpingWaitTest, DropsASettingsSheetClosedMeanwhile) {
    HWND sheet = OpenBareSheet();
    ASSERT_NE(sheet, nullptr);
    g_SettingsSheet = sheet;
    PumpingWait(100);
    EXPECT_EQ(g_SettingsSheet, sheet) << "an open sheet stays";
    // Posted and not sent, so that the sheet handles the button while the next wait pumps its
    // messages.
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    PumpingWait(200);
    EXPECT_EQ(g_SettingsSheet, nullptr);
    EXPECT_FALSE(IsWindow(sheet));
    // Reached with a live window only if the checks above failed; the later tests then do not
    // inherit it.
    if (IsWindow(sheet)) DestroyWindow(sheet);
    g_SettingsSheet = nullptr;
}

// A wait on another thread (a voice or a tracker helper waits so) serves
// only that thread's messages: a sheet closed meanwhile is left to the UI
// thread, which alone can destroy it.
struct WorkerWait {
    // Atomic because the worker sets it and the test's thread reads it.
    std::atomic<bool> dispatched{false};
};
// The window procedure captures nothing and so finds the record through this pointer. It must be
// set before the worker starts and stay valid until the worker has ended.
WorkerWait* g_WorkerWait = nullptr;

// The message posted to the worker's own window shows that its wait pumps at all; without it, an
// idle wait would also leave the sheet alone. The window is created and destroyed here because
// only its own thread may destroy it.
DWORD WINAPI WaitOnWorker(void*) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == kPing) g_WorkerWait->dispatched = true;
        return DefWindowProcW(window, message, wParam, lParam);
    };
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"TqWorkerWindow";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"TqWorkerWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    PostMessageW(window, kPing, 0, 0);
    PumpingWait(50);
    DestroyWindow(window);
    return 0;
}

TEST(PumpingWaitTest, AWaitOnAnotherThreadLeavesTheSheetToItsThread) {
    HWND sheet = OpenBareSheet();
    ASSERT_NE(sheet, nullptr);
    g_SettingsSheet = sheet;
    // Closed by its Cancel button, not yet destroyed.
    PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    // The messages are pumped by hand because PumpingWait on this thread would already drop the
    // sheet. A modeless sheet answers PSM_GETCURRENTPAGEHWND with null once it has been closed,
    // which is the state the worker has to meet.
    ASSERT_TRUE(e2e::WaitUntil([&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (!PropSheet_IsDialogMessage(sheet, &message)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return !SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    }, 5000));
    WorkerWait wait;
    g_WorkerWait = &wait;
    HANDLE worker = CreateThread(nullptr, 0, WaitOnWorker, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    // This thread answers what the worker might send to the sheet.
    while (MsgWaitForMultipleObjects(1, &worker, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        // A result of WAIT_OBJECT_0 + 1 means messages for this thread. The end of the worker
        // gives WAIT_OBJECT_0 and a timeout another value; both leave the loop, and the check
        // behind it tells them apart.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    EXPECT_EQ(WaitForSingleObject(worker, 0), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_TRUE(wait.dispatched) << "the worker's own message was dispatched";
    EXPECT_EQ(g_SettingsSheet, sheet) << "the sheet is the UI thread's to drop";
    EXPECT_TRUE(IsWindow(sheet));
    // An empty message gives the wait something to take from the queue, so that it comes round to
    // look at the sheet.
    PostMessageW(sheet, WM_NULL, 0, 0);
    PumpingWait(100);
    EXPECT_EQ(g_SettingsSheet, nullptr) << "its own thread drops it";
    if (IsWindow(sheet)) DestroyWindow(sheet);
    g_SettingsSheet = nullptr;
    g_WorkerWait = nullptr;
}

// A minimal dialog template: a visible popup dialog with no controls.
struct EmptyDialog {
    DLGTEMPLATE header;
    // All zero, as in PageTemplate: no menu, the standard class and no title, directly behind the
    // header.
    WORD menu, windowClass, title;
};

INT_PTR CALLBACK EmptyDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

TEST(OwnDialogs, FindAndCloseByOwner) {
    HWND owner = MakeWindow();
    HWND other = MakeWindow();
    EmptyDialog templ = {};
    templ.header.style = WS_POPUP | WS_CAPTION;
    templ.header.cx = 50;
    templ.header.cy = 20;
    // Created without WS_VISIBLE and owned by the second window, so a look-up by that owner fails
    // only because of the visibility.
    HWND hidden = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &templ.header, other, EmptyDialogProc, 0);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(FindOwnDialog(other), nullptr) << "only visible dialogs count";
    templ.header.style |= WS_VISIBLE;
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), &templ.header, owner, EmptyDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FindOwnDialog(owner), dialog);
    // A null owner accepts a dialog of any owner, which the message box tests below rely on.
    EXPECT_EQ(FindOwnDialog(nullptr), dialog);
    EXPECT_EQ(FindOwnDialog(other), nullptr);
    CloseOwnDialog(owner);
    // Only the disappearance is required of closing; the window of this modeless dialog is
    // destroyed by the test itself.
    EXPECT_FALSE(IsWindowVisible(dialog));
    EXPECT_EQ(FindOwnDialog(owner), nullptr);
    DestroyWindow(dialog);
    DestroyWindow(hidden);
    DestroyWindow(other);
    DestroyWindow(owner);
}

}  // namespace

namespace {

TEST(MessageBoxes, GrowthOnlyWhereTheTextDoesNotFit) {
    struct Row {
        RECT control, measured;
        LONG dx, dy;
    };
    // The growth is how far the measured right and bottom edges pass those of the control, and
    // never negative. In the third row the width 180 is below 200 and gives 0, while 75 - 40 gives
    // 35.
    const Row rows[] = {
        {{10, 10, 200, 40}, {10, 10, 150, 30}, 0, 0},    // fits: the box keeps its size
        {{10, 10, 200, 40}, {10, 10, 260, 40}, 60, 0},   // wider
        {{10, 10, 200, 40}, {10, 10, 180, 75}, 0, 35},   // taller
        {{10, 10, 200, 40}, {10, 10, 300, 90}, 100, 50},
    };
    for (const Row& row : rows) {
        SIZE growth = ComputeMessageBoxGrowth(row.control, row.measured);
        EXPECT_EQ(growth.cx, row.dx);
        EXPECT_EQ(growth.cy, row.dy);
    }
}

// Runs from a timer without a window, which the box's own message loop serves while
// ShowThemedMessageBox blocks. The timer is stopped first, so it answers once and the next row has
// to set a new one.
VOID CALLBACK AnswerNo(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND box = FindOwnDialog(nullptr);
    if (box) PostMessageW(box, WM_COMMAND, IDNO, 0);
}

// The shield requests the box's buttons receive, seen by a hook on this thread.
struct ShieldSeen {
    int onYes = 0;
    int elsewhere = 0;
};
ShieldSeen g_ShieldSeen;

// A WH_CALLWNDPROC hook sees each sent message before the window does, so the requests are counted
// without touching the box's buttons. BCM_SETSHIELD with an lParam of 0 takes a shield away and is
// not counted.
LRESULT CALLBACK WatchShield(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && sent->message == BCM_SETSHIELD && sent->lParam) {
        if (GetDlgCtrlID(sent->hwnd) == IDYES) ++g_ShieldSeen.onYes;
        else ++g_ShieldSeen.elsewhere;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(MessageBoxes, ShieldRequestIsUsedByOneBoxOnlyAndHookIsRemoved) {
    // The hook covers this thread only, which is enough because the box is shown on it; the module
    // may then be null.
    HHOOK watch = SetWindowsHookExW(WH_CALLWNDPROC, WatchShield, nullptr, GetCurrentThreadId());
    ASSERT_NE(watch, nullptr);
    // The order matters: the second box shows that the request of the first was used up.
    const struct {
        bool request;
        int onYes;
    } rows[] = {{true, 1}, {false, 0}};   // the request, then the next box without one
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request);
        g_ShieldSeen = {};
        g_ShieldOnYes = row.request;
        // Set before the box is opened, since the next call does not return until the box has been
        // answered.
        SetTimer(nullptr, 0, 200, AnswerNo);
        EXPECT_EQ(ShowThemedMessageBox(nullptr, L"Question?", L"Tavimo", MB_YESNO, 0), IDNO);
        EXPECT_EQ(g_ShieldSeen.onYes, row.onYes) << "the shield goes on Yes";
        EXPECT_EQ(g_ShieldSeen.elsewhere, 0) << "and on no other button";
        EXPECT_FALSE(g_ShieldOnYes) << "the box takes the request";
        EXPECT_EQ(g_MessageBoxHook, nullptr) << "the hook lives only while the box is shown";
    }
    UnhookWindowsHookEx(watch);
}

// A box on another thread than the settings sheet's (a tracker's error, the
// daily update check's question) keeps a usable font when the sheet closes
// and deletes its font itself.
TEST(MessageBoxes, ABoxOnAnotherThreadKeepsItsFontWhenTheSheetCloses) {
    // A plain window stands for the settings sheet. Together with g_DialogFont it gives the state
    // of an open sheet, in which a box could borrow the sheet's font.
    HWND sheet = MakeWindow();
    ASSERT_NE(sheet, nullptr);
    g_SettingsSheet = sheet;
    g_DialogFont = CreateFontW(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Tahoma");
    ASSERT_NE(g_DialogFont, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, [](void*) -> DWORD {
        return static_cast<DWORD>(ShowThemedMessageBox(nullptr, L"From another thread", L"Tavimo", MB_OK, 0));
    }, nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    DWORD workerId = GetThreadId(worker);
    HWND box = nullptr;
    ASSERT_TRUE(e2e::WaitUntil([&] {
        box = FindOwnDialog(nullptr);
        // The owner of the found dialog is compared by thread, so that a box of some other thread
        // is not taken for the worker's.
        return box && GetWindowThreadProcessId(box, nullptr) == workerId;
    }, 10000));
    // 0xFFFF is the control id a system message box gives its text.
    HWND text = GetDlgItem(box, 0xFFFF);
    ASSERT_NE(text, nullptr);
    // The sheet closes on its thread, and its font goes with it.
    DeleteObject(g_DialogFont);
    g_DialogFont = nullptr;
    DestroyWindow(sheet);
    g_SettingsSheet = nullptr;
    // The message crosses to the worker's thread, whose box loop answers it. A box that had
    // borrowed the sheet's font would return the handle deleted above.
    auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(text, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT)) << "the box's font is still a font";
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitForSingleObject(worker, 10000), WAIT_OBJECT_0);
    CloseHandle(worker);
    // GetObjectType gives 0 for a handle that is no longer a GDI object. The check has to follow
    // the end of the worker, as the box may use its font until it closes.
    EXPECT_EQ(GetObjectType(font), 0u) << "the box deleted its own font";
}

}  // namespace

namespace {

// Carries the text from the timer callback to the test, both on the same thread.
std::wstring g_SeenBoxText;

VOID CALLBACK ReadBoxAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = FindOwnDialog(nullptr);
    // The timer is left running while there is no box yet, so the look-up is repeated every 100 ms
    // until one appears.
    if (!box) return;
    KillTimer(nullptr, timer);
    // The text is read before the answer is posted, while the box's controls still exist.
    g_SeenBoxText = e2e::WindowText(GetDlgItem(box, 0xFFFF));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST(MessageBoxes, RightToLeftLayoutPutsTwoMarksBeforeTheSystemText) {
    wchar_t* system = nullptr;
    // The expected text is fetched from Windows in the thread's UI language, so the test holds
    // under any language. With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores the address of a
    // buffer of its own, which has to be released with LocalFree.
    ASSERT_NE(FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, 2, GetThreadUILanguage(), reinterpret_cast<wchar_t*>(&system), 0, nullptr),
              0u);
    // U+200F is the right-to-left mark; two of them at the start make a Windows message box lay
    // its text out from the right.
    std::wstring expected = std::wstring(L"\x200F\x200F") + system;
    LocalFree(system);
    // A global that other boxes may read as well, so it is switched on for this one call and off
    // again before the check.
    g_RtlLayout = true;
    g_SeenBoxText.clear();
    SetTimer(nullptr, 0, 100, ReadBoxAndClose);
    EXPECT_EQ(ShowErrorMessage(nullptr, nullptr, 2), IDOK);
    g_RtlLayout = false;
    EXPECT_EQ(g_SeenBoxText, expected);
}

}  // namespace
