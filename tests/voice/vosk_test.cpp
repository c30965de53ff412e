// Vosk: the grammar and result texts, the folder access rule, a stand-in
// library driven through the program's binding, and the real library of the
// npm package bound the same way.
#include "voice/voice_internal.h"
#include "voice/speech_install_internal.h"
#include "frame/store/outside_code.h"
#include "frame/look/ui.h"
#include "frame/frame_test_files.h"
#include "support/table_language.h"
#include <gtest/gtest.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <clocale>
#include <fstream>
#include <random>
#include <sstream>

using testfiles::TempFolder;

namespace {

std::wstring BinFolder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    PathRemoveFileSpecW(path);
    return path;
}

bool TrustAll(HANDLE) { return true; }
bool TrustNone(HANDLE) { return false; }

struct VoskGuard {
    VoskGuard() { FreeVoiceCommands(); }
    ~VoskGuard() {
        UnloadVosk(true);
        g_IsVoskFileTrusted = IsVoskFileTrusted;
        FreeVoiceCommands();
        SetEnvironmentVariableW(L"TQ_VOSK_LOG", nullptr);
        SetEnvironmentVariableW(L"TQ_VOSK_RESULT", nullptr);
    }
};

void AddPhrase(int index, const wchar_t* phrase) {
    for (int i = 0; i <= index; ++i) EnsureVoiceCommand(g_VoiceCommands, i);
    wcscpy_s(g_VoiceCommands[index]->phrase, phrase);
}

std::string ReadLog(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder holding the stand-in (or another DLL) as libvosk.dll.
std::wstring LibraryFolder(const TempFolder& folder, const wchar_t* dll) {
    EXPECT_TRUE(CopyFileW((BinFolder() + L"\\" + dll).c_str(), folder.File(L"libvosk.dll").c_str(), FALSE));
    return folder.Path();
}

TEST(Vosk, GrammarOfThePhrases) {
    VoskGuard guard;
    // The program lower-cases in the user's locale, which it sets at start.
    _wsetlocale(LC_ALL, L"");
    EXPECT_EQ("", BuildVoskGrammar(g_VoiceCommands));
    AddPhrase(0, L"Left Click");
    AddPhrase(2, L"say \"hi\"");
    AddPhrase(3, L"Über");
    AddPhrase(4, L"back\\slash");
    EXPECT_EQ("[\"left click\",\"say  hi\",\"\xc3\xbc" "ber\",\"back slash\",\"[unk]\"]", BuildVoskGrammar(g_VoiceCommands));
}

TEST(Vosk, ResultText) {
    struct Row {
        const wchar_t* json;
        const wchar_t* text;   // null: E_FAIL
    } rows[] = {
        {L"{\n  \"text\" : \"left click\"\n}", L"left click"},
        {L"{\"text\" : \"[unk] drag [unk]\"}", L"drag"},
        {L"{\"text\" : \"\u3000\u00a0copy \"}", L"copy"},
        {L"{\"text\" : \"\"}", nullptr},
        {L"{\"text\" : \"[unk]\"}", nullptr},
        {L"{\"text\":\"drag\"}", nullptr},
        {L"{\"partial\" : \"drag\"}", nullptr},
        {L"{\"text\" : \"unterminated", L"unterminated"},
        {L"", nullptr},
    };
    for (const Row& row : rows) {
        wchar_t out[260];
        bool found = ExtractVoskText(row.json, out, 260);
        EXPECT_EQ(row.text != nullptr, found) << &row - rows;
        if (row.text && found) {
            EXPECT_STREQ(row.text, out);
        }
    }
}

TEST(Vosk, ResultParserFuzz) {
    std::mt19937 random(7);
    const wchar_t pieces[][12] = {L"\"text\" : \"", L"\"", L"[unk]", L" ", L"\u3000", L"\u00a0", L"a", L"{", L"}",
                                  L"\\", L"[unk", L"é"};
    for (int round = 0; round < 10000; ++round) {
        std::wstring json;
        int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) json += pieces[random() % 12];
        if (round % 100 == 0) json += std::wstring(2000, L'x');
        wchar_t out[260];
        size_t count = round % 5 == 0 ? 4 : 260;
        if (ExtractVoskText(json.c_str(), out, count)) {
            size_t length = wcslen(out);
            ASSERT_LT(length, count);
            ASSERT_GT(length, 0u);
            ASSERT_EQ(nullptr, wcsstr(out, L"[unk]"));
            ASSERT_EQ(nullptr, wcschr(out, L'"'));
        }
    }
}

TEST(Vosk, OnlyAdministratorsSystemAndTheUserMayChangeIt) {
    PSID user = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &user));
    struct Row {
        const wchar_t* sddl;
        bool trusted;
    } rows[] = {
        {L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", true},
        {L"O:BAD:(A;;FA;;;SY)(A;;FA;;;S-1-5-21-1-2-3-1001)(A;;FR;;;WD)", true},
        {L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BU)", false},
        {L"O:BAD:(A;;0x100116;;;AU)", false},                          // write data by authenticated users
        {L"O:BAD:(A;;FA;;;SY)(A;OICIIO;FA;;;CO)", true},               // for children only
        {L"O:BAD:(A;;FA;;;SY)(A;;WD;;;WD)", false},                    // everyone may change the rights
        {L"O:BUD:(A;;FA;;;SY)", false},                                // owned by users
        {L"O:BAD:(D;;FA;;;BU)(A;;FA;;;SY)", true},
        {L"O:BA", false},                                              // no list at all
    };
    for (const Row& row : rows) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(row.sddl, SDDL_REVISION_1, &descriptor,
                                                                         nullptr))
            << &row - rows;
        EXPECT_EQ(row.trusted, IsWritableOnlyByTrusted(descriptor, user)) << &row - rows;
        LocalFree(descriptor);
    }
    // A present but null list lets everyone do anything.
    SECURITY_DESCRIPTOR open;
    ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
    PSID administrators = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(L"BA", &administrators));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&open, administrators, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
    EXPECT_FALSE(IsWritableOnlyByTrusted(&open, user));
    LocalFree(administrators);
    LocalFree(user);
    EXPECT_FALSE(IsWritableOnlyByTrusted(nullptr, nullptr));
}

TEST(Vosk, StandInGetsTheGrammarAndGivesTheText) {
    VoskGuard guard;
    TempFolder folder;
    std::wstring log = folder.File(L"vosk.log");
    SetEnvironmentVariableW(L"TQ_VOSK_LOG", log.c_str());
    std::wstring library = LibraryFolder(folder, L"tqvoskstandin.dll");

    // A folder others may write: nothing is loaded.
    g_IsVoskFileTrusted = TrustNone;
    EXPECT_FALSE(LoadVoskLibraryFrom(library.c_str()));
    EXPECT_EQ(nullptr, g_VoskLibrary);
    EXPECT_EQ("", ReadLog(log));

    g_IsVoskFileTrusted = TrustAll;
    ASSERT_TRUE(LoadVoskLibraryFrom(library.c_str()));
    AddPhrase(0, L"Copy");
    AddPhrase(1, L"Left click");
    g_VoskModel = g_Vosk.model_new("model");
    ASSERT_TRUE(CreateVoskRecognizer());
    EXPECT_EQ("set_log_level -1\nmodel_new model\nrecognizer_new_grm 16000 [\"copy\",\"left click\",\"[unk]\"]\n"
              "set_max_alternatives 0\n",
              ReadLog(log));

    // The utterance's audio in chunks of 8192 bytes, then its text.
    std::vector<BYTE> audio(20000, 0x11);
    IStream* stream = SHCreateMemStream(audio.data(), static_cast<UINT>(audio.size()));
    ASSERT_NE(nullptr, stream);
    SetEnvironmentVariableW(L"TQ_VOSK_RESULT", L"{\n  \"text\" : \"[unk] left click\"\n}");
    wchar_t* text = nullptr;
    EXPECT_EQ(S_OK, ParseVoskResultText(stream, &text));
    ASSERT_NE(nullptr, text);
    EXPECT_STREQ(L"left click", text);
    stream->Release();
    std::string tail = ReadLog(log).substr(ReadLog(log).find("set_max_alternatives 0\n") + 23);
    EXPECT_EQ("accept 8192\naccept 8192\naccept 3616\nfinal_result\n", tail);

    // Nothing recognised: the caller falls back to SAPI's text.
    stream = SHCreateMemStream(audio.data(), 100);
    SetEnvironmentVariableW(L"TQ_VOSK_RESULT", L"{\n  \"text\" : \"\"\n}");
    EXPECT_EQ(E_FAIL, ParseVoskResultText(stream, &text));
    stream->Release();
    CoTaskMemFree(text);
    EXPECT_EQ(STG_E_INVALIDPOINTER, ParseVoskResultText(nullptr, &text));

    // Without phrases the recogniser has no grammar.
    FreeVoiceCommands();
    DeleteFileW(log.c_str());
    ASSERT_TRUE(CreateVoskRecognizer());
    EXPECT_EQ("recognizer_free\nrecognizer_new 16000\nset_max_alternatives 0\n", ReadLog(log));

    // Ukrainian models have no grammar support.
    AddPhrase(0, L"Copy");
    DeleteFileW(log.c_str());
    ASSERT_TRUE(CreateVoskRecognizerFor(MAKELANGID(LANG_UKRAINIAN, SUBLANG_DEFAULT)));
    EXPECT_EQ("recognizer_free\nrecognizer_new 16000\nset_max_alternatives 0\n", ReadLog(log));
    // Nor with the phrases a new profile gets under a Ukrainian Windows, from
    // the program's Ukrainian table.
    const LANGID ukrainian = MAKELANGID(LANG_UKRAINIAN, SUBLANG_DEFAULT);
    ScopedTableLanguage tableLanguage(ukrainian);
    ASSERT_EQ(ukrainian, g_UiTableLanguage);
    FreeVoiceCommands();
    ASSERT_EQ(1, FillDefaultVoiceCommands(g_VoiceCommands, ukrainian, false));
    EXPECT_STREQ(L"Клацання лівою кнопкою", g_VoiceCommands[0]->phrase);
    EXPECT_STREQ(L"Клацання правою кнопкою", g_VoiceCommands[3]->phrase);
    DeleteFileW(log.c_str());
    ASSERT_TRUE(CreateVoskRecognizerFor(ukrainian));
    EXPECT_EQ("recognizer_free\nrecognizer_new 16000\nset_max_alternatives 0\n", ReadLog(log));

    UnloadVosk(true);
    EXPECT_EQ(nullptr, g_VoskLibrary);
    EXPECT_EQ(nullptr, g_Vosk.model_new);
}

// The library in its own place (%ProgramData%\Tavimo\x64) counts as installed
// exactly when the load takes it: the voice dialog and the recognition
// language then never count on a library the load refuses. The load checks
// the folder and every DLL in it, elevated or not.
std::wstring g_RefusedName;
bool TrustAllButOne(HANDLE held) {
    wchar_t path[MAX_PATH + 8];
    DWORD length = GetFinalPathNameByHandleW(held, path, MAX_PATH + 8, FILE_NAME_NORMALIZED);
    if (!length || length >= MAX_PATH + 8) return false;
    const wchar_t* name = wcsrchr(path, L'\\');
    return !name || _wcsicmp(name + 1, g_RefusedName.c_str()) != 0;
}

TEST(Vosk, InstalledExactlyWhenTheLoadTakesIt) {
    VoskGuard guard;
    wchar_t path[MAX_PATH];
    ASSERT_EQ(0u, GetVoskLibraryPath(path, false));
    const std::wstring library = path;
    const std::wstring folder = library.substr(0, library.rfind(L'\\'));
    const std::wstring companion = folder + L"\\libstdc++-6.dll";
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str())) << "left by another run";
    struct Row {
        const char* what;
        bool present, withCompanion;
        bool (*trusted)(HANDLE);
        const wchar_t* refused;   // for TrustAllButOne
        bool loads;
    } rows[] = {
        {"not there", false, false, TrustAll, L"", false},
        {"nobody else may change it", true, true, TrustAll, L"", true},
        {"others may change the folder and its files", true, false, TrustNone, L"", false},
        {"others may change the folder", true, false, TrustAllButOne, L"x64", false},
        {"others may change a DLL beside it", true, true, TrustAllButOne, L"libstdc++-6.dll", false},
    };
    for (int elevated = 0; elevated < 2; ++elevated) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (elevated ? ", elevated" : ", unelevated"));
            g_ElevatedOverride = elevated;
            if (row.present) {
                ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr));
                ASSERT_TRUE(CopyFileW((BinFolder() + L"\\tqvoskstandin.dll").c_str(), library.c_str(), FALSE));
                if (row.withCompanion) {
                    ASSERT_TRUE(CopyFileW((BinFolder() + L"\\tqvoskpartial.dll").c_str(), companion.c_str(), FALSE));
                }
            }
            g_IsVoskFileTrusted = row.trusted;
            g_RefusedName = row.refused;
            const bool installed = IsVoskLibraryInstalled(false);
            const bool loaded = LoadVoskLibraryFrom(folder.c_str());
            EXPECT_EQ(row.loads, loaded);
            EXPECT_EQ(loaded, installed) << "installed and loadable disagree";
            UnloadVosk(true);
            DeleteFileW(companion.c_str());
            DeleteFileW(library.c_str());
            RemoveDirectoryW(folder.c_str());
            RemoveDirectoryW(folder.substr(0, folder.rfind(L'\\')).c_str());
        }
    }
    g_ElevatedOverride = -1;
}

// The notice about a library the program does not use names the real reason:
// missing (where it goes), refused for its rights (which rights), or not
// checkable at all, as when a DLL beside it is held by another program (the
// system's words: other rights would not help).
TEST(Vosk, NoticeSaysWhyTheLibraryIsNotUsed) {
    VoskGuard guard;
    wchar_t path[MAX_PATH];
    ASSERT_EQ(0u, GetVoskLibraryPath(path, false));
    const std::wstring library = path;
    const std::wstring folder = library.substr(0, library.rfind(L'\\'));
    const std::wstring companion = folder + L"\\libstdc++-6.dll";
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(folder.c_str())) << "left by another run";
    wchar_t busy[256] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_SHARING_VIOLATION, 0,
                   busy, 256, nullptr);
    std::wstring busyText = busy;
    while (!busyText.empty() && (busyText.back() == L'\n' || busyText.back() == L'\r')) busyText.pop_back();
    const struct {
        const char* what;
        bool present;
        bool (*trusted)(HANDLE);
        bool companionHeld;
        std::wstring says, never;
    } rows[] = {
        {"not there", false, TrustAll, false, L"An administrator copies libvosk.dll", L"does not load it"},
        {"others may change it", true, TrustNone, false, L"others than Administrators and SYSTEM can change",
         L"An administrator copies"},
        {"a DLL beside it is held by another program", true, TrustAll, true, busyText, L"owner"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        HANDLE held = INVALID_HANDLE_VALUE;
        if (row.present) {
            ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr));
            ASSERT_TRUE(CopyFileW((BinFolder() + L"\\tqvoskstandin.dll").c_str(), library.c_str(), FALSE));
            ASSERT_TRUE(CopyFileW((BinFolder() + L"\\tqvoskpartial.dll").c_str(), companion.c_str(), FALSE));
        }
        if (row.companionHeld)
            held = CreateFileW(companion.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        g_IsVoskFileTrusted = row.trusted;
        wchar_t text[1024] = L"";
        EXPECT_TRUE(FormatVoskLibraryNotice(text, 1024));
        const std::wstring notice = text;
        EXPECT_NE(std::wstring::npos, notice.find(row.says)) << std::string(notice.begin(), notice.end());
        EXPECT_EQ(std::wstring::npos, notice.find(row.never)) << std::string(notice.begin(), notice.end());
        EXPECT_NE(std::wstring::npos, notice.find(folder));
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        DeleteFileW(companion.c_str());
        DeleteFileW(library.c_str());
        RemoveDirectoryW(folder.c_str());
        RemoveDirectoryW(folder.substr(0, folder.rfind(L'\\')).c_str());
    }
}

// Elevated, a model is data native parsers read with the administrator's
// rights: it is taken only from a folder that passes the library's check, so
// one in a folder the account may change (as VOSK_MODEL_PATH names, from the
// account's environment) is never read. Unelevated nothing changes. The
// check stands in for the access lists Wine does not keep.
TEST(Vosk, ElevatedAModelIsReadOnlyFromATrustedFolder) {
    VoskGuard guard;
    TempFolder folder;
    const std::wstring log = folder.File(L"vosk.log");
    SetEnvironmentVariableW(L"TQ_VOSK_LOG", log.c_str());
    g_IsVoskFileTrusted = TrustAll;
    ASSERT_TRUE(LoadVoskLibraryFrom(LibraryFolder(folder, L"tqvoskstandin.dll").c_str()));
    TempFolder models(L"tq_models");
    const wchar_t* name = VoskModelName(GetThreadUILanguage());
    ASSERT_NE(name, nullptr);
    const std::wstring model = models.File(name);
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExW(nullptr, (model + L"\\am").c_str(), nullptr));
    HANDLE file = CreateFileW((model + L"\\am\\final.mdl").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    SetEnvironmentVariableW(L"VOSK_MODEL_PATH", models.Path().c_str());
    const struct {
        const char* what;
        int elevated;
        bool (*trusted)(HANDLE);
        bool read;
    } rows[] = {
        {"unelevated, a folder the account may change", 0, TrustNone, true},
        {"elevated, a folder the account may change", 1, TrustNone, false},
        {"elevated, a folder only administrators may change", 1, TrustAll, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        DeleteFileW(log.c_str());
        g_ElevatedOverride = row.elevated;
        g_IsVoskFileTrusted = row.trusted;
        EXPECT_EQ(row.read, LoadVoskModel());
        EXPECT_EQ(row.read, ReadLog(log).find("model_new") != std::string::npos) << ReadLog(log);
        g_ElevatedOverride = -1;
        UnloadVosk(false);
    }
    SetEnvironmentVariableW(L"VOSK_MODEL_PATH", nullptr);
}

TEST(Vosk, LibraryWithoutAFunctionStaysOff) {
    VoskGuard guard;
    TempFolder folder;
    g_IsVoskFileTrusted = TrustAll;
    std::wstring library = LibraryFolder(folder, L"tqvoskpartial.dll");
    EXPECT_FALSE(LoadVoskLibraryFrom(library.c_str()));
    EXPECT_EQ(nullptr, g_VoskLibrary);
    EXPECT_EQ(nullptr, g_Vosk.recognizer_new);
    EXPECT_EQ(nullptr, GetModuleHandleW(folder.File(L"libvosk.dll").c_str()));
}

// The real library: each function the program takes from it is bound to the
// library's export of that name. The test command fetches the package and
// CMake says where (TQ_VOSK_PACKAGE): a missing package fails; only a build
// configured without it skips.
TEST(Vosk, RealLibraryOfTheNpmPackageBinds) {
    VoskGuard guard;
    wchar_t package[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"TQ_VOSK_PACKAGE", package, MAX_PATH);
    if (length == 0) GTEST_SKIP() << "this build was configured without the npm package vosk 0.3.39";
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    ASSERT_TRUE(PathFileExistsW((std::wstring(package) + L"\\libvosk.dll").c_str()))
        << "the npm package vosk 0.3.39 is not in " << testing::PrintToString(std::wstring(package))
        << " (scripts/common.sh tq_fetch_vosk fetches it)";
    // Wine keeps no file rights: the access rule is shown by its own test.
    g_IsVoskFileTrusted = TrustAll;
    ASSERT_TRUE(LoadVoskLibraryFrom(package));
    // A function added to the binding needs its row here.
    static_assert(sizeof(VoskFunctions) == 9 * sizeof(void*));
    const struct {
        const char* name;
        void* bound;
    } functions[] = {
        {"vosk_model_new", reinterpret_cast<void*>(g_Vosk.model_new)},
        {"vosk_model_free", reinterpret_cast<void*>(g_Vosk.model_free)},
        {"vosk_recognizer_new", reinterpret_cast<void*>(g_Vosk.recognizer_new)},
        {"vosk_recognizer_new_grm", reinterpret_cast<void*>(g_Vosk.recognizer_new_grm)},
        {"vosk_recognizer_set_max_alternatives", reinterpret_cast<void*>(g_Vosk.recognizer_set_max_alternatives)},
        {"vosk_recognizer_accept_waveform", reinterpret_cast<void*>(g_Vosk.recognizer_accept_waveform)},
        {"vosk_recognizer_final_result", reinterpret_cast<void*>(g_Vosk.recognizer_final_result)},
        {"vosk_recognizer_free", reinterpret_cast<void*>(g_Vosk.recognizer_free)},
        {"vosk_set_log_level", reinterpret_cast<void*>(g_Vosk.set_log_level)},
    };
    for (const auto& function : functions) {
        SCOPED_TRACE(function.name);
        EXPECT_NE(nullptr, function.bound);
        EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(g_VoskLibrary, function.name)), function.bound);
    }
    TempFolder fake;
    std::string path;
    for (wchar_t c : fake.Path()) path += static_cast<char>(c);
    EXPECT_EQ(nullptr, g_Vosk.model_new(path.c_str()));
    EXPECT_EQ(nullptr, g_Vosk.model_new("Z:\\no\\such\\model"));
    // The library stays loaded until the process ends: runs that unloaded it
    // took minutes to end under Wine on a loaded machine.
    g_VoskLibrary = nullptr;
    g_Vosk = {};
}

}  // namespace
