// The speech installation's language tables, addresses and model search.
#include "voice/speech_install_internal.h"
#include "voice/voice_internal.h"
#include "frame/app/download_sources.h"
#include "frame/store/outside_code.h"
#include "frame/look/ui.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>

namespace {

// The primary language alone does not decide: 0x0414 and 0x0814 share the primary part 0x14, yet
// the first is supported and the second is not. The rows are full LANGIDs for that reason.
TEST(SpeechInstall, SupportedLanguages) {
    struct {
        LANGID language;
        bool supported;
    } cases[] = {{0x0409, true}, {0x0407, true}, {0x0414, true}, {0x0814, false}, {0x0405, false},
                 {0x0419, true}, {0x041D, true}, {0x0401, false}, {0x0403, true}, {0x0416, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.language);
        EXPECT_EQ(IsSpeechLanguageSupported(c.language), c.supported);
    }
}

// A null model stands for a language without one. The sublanguage counts: 0x1C01 and 0x0401 have
// the same primary language but different models, and 0x0404 has none where 0x0804 has one.
TEST(SpeechInstall, VoskModelNames) {
    struct {
        LANGID language;
        const wchar_t* model;
    } cases[] = {
        {0x1C01, L"vosk-model-small-ar-tn-0.1-linto"}, {0x0401, L"vosk-model-small-ar-0.3"},
        {0x0804, L"vosk-model-small-cn-0.22"},         {0x1004, L"vosk-model-small-cn-0.22"},
        {0x0404, nullptr},                              {0x0409, L"vosk-model-small-en-us-0.15"},
        {0x1009, L"vosk-model-small-en-us-0.15"},       {0x3409, L"vosk-model-small-en-us-0.15"},
        {0x4009, L"vosk-model-small-en-in-0.4"},        {0x0809, L"vosk-model-small-en-gb-0.15"},
        {0x0407, L"vosk-model-small-de-0.15"},          {0x0422, L"vosk-model-small-uk-v3-small"},
        {0x0814, nullptr},                              {0x0414, nullptr},
        {0x044A, L"vosk-model-small-te-0.42"},          {0x041D, L"vosk-model-small-sv-rhasspy-0.15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.language);
        const wchar_t* model = VoskModelName(c.language);
        if (!c.model) {
            EXPECT_EQ(model, nullptr);
        } else {
            ASSERT_NE(model, nullptr);
            EXPECT_STREQ(model, c.model);
        }
    }
    // 31 names for 28 primary languages.
    int languages = 0;
    // A primary language adds 1 at most, as the || gives a bool however many of its two
    // sublanguages have a model. Both must be asked: primary 0x04 has nothing at sublanguage 1
    // (0x0404) and a model at sublanguage 2 (0x0804).
    for (int primary = 1; primary < 0x80; ++primary) languages += VoskModelName(MAKELANGID(primary, 1)) || VoskModelName(MAKELANGID(primary, 2));
    EXPECT_EQ(languages, 28);
}

// A pack of 0 means that there is none. Without runtime100 a regional pack may be kept (0x4009
// stays 0x4009); with it the same language may move to a sibling (0x0809) or lose its pack (0x0414
// gives 0). Falling back happens without it too: 0x100C gives 0x040C.
TEST(SpeechInstall, LanguagePackLocales) {
    struct {
        LANGID language;
        bool runtime100;
        LCID pack;
    } cases[] = {
        {0x4009, false, 0x4009}, {0x4009, true, 0x0809}, {0x0C09, false, 0x0C09}, {0x1009, false, 0x1009},
        {0x1009, true, 0x0409},  {0x0409, true, 0x0409}, {0x0809, false, 0x0809}, {0x0414, false, 0x0414},
        {0x0414, true, 0},       {0x0814, false, 0},     {0x0406, false, 0x0406}, {0x0406, true, 0},
        {0x0C04, false, 0x0C04}, {0x0C04, true, 0x0404}, {0x7C04, false, 0x0404}, {0x0004, false, 0x0804},
        {0x080A, false, 0x080A}, {0x2C0A, true, 0x0C0A}, {0x0C0C, false, 0x0C0C}, {0x100C, false, 0x040C},
        {0x0816, false, 0x0816}, {0x0816, true, 0x0416}, {0x0416, false, 0x0416}, {0x0405, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.language << " " << c.runtime100);
        EXPECT_EQ(SpeechLanguagePackLocale(c.language, c.runtime100), c.pack);
    }
}

TEST(SpeechInstall, Addresses) {
    // A nonzero first version wins, even over a higher second one. With 0 there the second is
    // taken, and with 0 in both the last argument decides between 110 and 102.
    EXPECT_EQ(ChooseSpeechRuntimeVersion(102, 110, true), 102);
    EXPECT_EQ(ChooseSpeechRuntimeVersion(0, 101, true), 101);
    EXPECT_EQ(ChooseSpeechRuntimeVersion(0, 0, true), 110);
    EXPECT_EQ(ChooseSpeechRuntimeVersion(0, 0, false), 102);
    wchar_t address[MAX_PATH];
    // address is used again for each composition, hence the fatal checks: a failed call would
    // leave the comparison with unset text or the address before it.
    ASSERT_TRUE(ComposeSpeechRuntimeAddress(110, false, address));
    EXPECT_STREQ(address, L"https://download.microsoft.com/download/a/6/4/a64012d6-d56f-4e58-85e3-531e56abc0e6/"
                          L"x64_SpeechPlatformRuntime/SpeechPlatformRuntime.msi");
    ASSERT_TRUE(ComposeSpeechRuntimeAddress(100, true, address));
    EXPECT_STREQ(address, L"https://web.archive.org/web/20200810163224/https://download.microsoft.com/download/"
                          L"8/D/F/8DFE3CE7-6424-4801-90C3-85879DE2B3DE/Platform/x86/SpeechPlatformRuntime.msi");
    ASSERT_TRUE(ComposeLanguagePackAddress(101, L"en-GB", address));
    EXPECT_STREQ(address, L"https://web.archive.org/web/20200812021533/https://download.microsoft.com/download/"
                          L"A/5/6/A56D2CF4-93EB-4DFC-B0F9-09291ECB2B85/LangPacks/MSSpeech_SR_en-GB_TELE.msi");
    EXPECT_FALSE(ComposeSpeechRuntimeAddress(99, false, address));
    wchar_t filter[MAX_PATH];
    // true picks the 32-bit archive. The filter names the DLLs inside the archive's top folder,
    // which is called like the archive, so a change of version has to reach both texts.
    ASSERT_TRUE(ComposeVoskLibraryAddress(true, address, filter));
    EXPECT_STREQ(address, L"https://github.com/alphacep/vosk-api/releases/download/v0.3.42/vosk-win32-0.3.42.zip");
    EXPECT_STREQ(filter, L"vosk-win32-0.3.42\\*.dll");
    ASSERT_TRUE(ComposeVoskModelAddress(L"vosk-model-small-de-0.15", address));
    EXPECT_STREQ(address, L"https://alphacephei.com/vosk/models/vosk-model-small-de-0.15.zip");
}

TEST(SpeechInstall, VoskLibraryPath) {
    wchar_t path[MAX_PATH];
    ASSERT_EQ(0u, GetVoskLibraryPath(path, true));
    EXPECT_NE(nullptr, wcsstr(path, L"\\Tavimo\\x86\\libvosk.dll")) << path;
    EXPECT_EQ(22u, GetVoskLibraryPath(nullptr, false));
}

// The rights the library download gives its folder pass the check the load
// makes in the same kind of run: unelevated it trusts the account, elevated
// neither the account nor its unelevated programs. (Wine keeps no owner or
// rights of a file but what its mode bits say: the descriptor is checked.)
TEST(SpeechInstall, LibraryFolderRightsPassTheLoadsCheck) {
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // Holds the TOKEN_USER and, behind it, the SID that its pointer leads to. user below points
    // into this buffer, which must live as long as user is used; the token itself may be closed
    // before.
    unsigned char buffer[256];
    DWORD size = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size));
    CloseHandle(token);
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
    for (int elevated = 0; elevated < 2; ++elevated) {
        SCOPED_TRACE(elevated ? "elevated" : "unelevated");
        PSECURITY_DESCRIPTOR rights = nullptr;
        ASSERT_EQ(0u, MakeVoskLibraryFolderRights(elevated != 0, &rights));
        EXPECT_TRUE(IsWritableOnlyByTrusted(rights, elevated ? nullptr : user));
        LocalFree(rights);
    }
}

// The version in the name becomes a star and is returned as a number, while text after it stays:
// 0.1-linto gives *-linto and 0.1. A single digit counts as well (v3 gives v* and 3.0), and a name
// without digits is its own pattern with version 0.
TEST(SpeechInstall, ModelPatterns) {
    struct {
        const wchar_t* name;
        const wchar_t* pattern;
        double version;
    } cases[] = {
        {L"vosk-model-small-de-0.15", L"vosk-model-small-de-*", 0.15},
        {L"vosk-model-small-ar-tn-0.1-linto", L"vosk-model-small-ar-tn-*-linto", 0.1},
        {L"vosk-model-small-uk-v3-small", L"vosk-model-small-uk-v*-small", 3.0},
        {L"vosk-model-small-en-in-0.4", L"vosk-model-small-en-in-*", 0.4},
        {L"nodigits", L"nodigits", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        wchar_t pattern[MAX_PATH];
        // Starts at -1, which no row expects, so a call that leaves it unset fails even where 0.0
        // is expected.
        double version = -1;
        ASSERT_TRUE(MakeVoskModelPattern(c.name, pattern, &version));
        EXPECT_STREQ(pattern, c.pattern);
        EXPECT_DOUBLE_EQ(version, c.version);
    }
}

// Makes an empty file together with the folders missing above it. The path must be absolute: the
// part before its last backslash is what gets created as folders.
void MakeFile(const std::wstring& path) {
    SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(file);
}

void RemoveTree(const std::wstring& folder) {
    // pFrom is a list of paths that ends with an empty one, so it needs two nulls: one is added
    // here and c_str() gives the other.
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    SHFileOperationW(&op);
}

// A searched folder that exists (models of the person running the tests) is
// put aside for the test and put back after it; the test's own folder goes.
class FolderAside {
public:
    explicit FolderAside(const std::wstring& folder)
        : folder_(folder), aside_(folder + L".aside" + std::to_wstring(GetCurrentProcessId())) {
        const DWORD attributes = GetFileAttributesW(folder_.c_str());
        moved_ = attributes != INVALID_FILE_ATTRIBUTES && MoveFileExW(folder_.c_str(), aside_.c_str(), 0);
        // True when nothing was there or the folder has been moved. When the move fails it stays
        // false, which keeps the destructor from deleting the person's folder.
        free_ = attributes == INVALID_FILE_ATTRIBUTES || moved_;
    }
    ~FolderAside() {
        if (!free_) return;
        // The test's folder has to go first: MoveFileExW without flags does not replace a folder
        // that exists.
        RemoveTree(folder_);
        if (moved_) MoveFileExW(aside_.c_str(), folder_.c_str(), 0);
    }
    bool Free() const { return free_; }

private:
    std::wstring folder_, aside_;
    bool moved_ = false, free_ = false;
};

// Every folder the search may look in, emptied for the test: the account's
// three roots, and the machine-wide one only an elevated search looks in.
struct ModelRoots {
    // A root whose folder could not be found stays empty, which the search test checks before it
    // builds paths on it. custom is a folder name of the tests' own, so it is emptied without
    // being put aside.
    std::wstring custom, local, cache, machine;
};
ModelRoots GetModelRoots() {
    ModelRoots roots;
    wchar_t base[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, base)))
        roots.local = std::wstring(base) + L"\\vosk";
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, base)))
        roots.cache = std::wstring(base) + L"\\.cache\\vosk";
    if (GetMachineVoskModelFolder(base)) roots.machine = base;
    GetTempPathW(MAX_PATH, base);
    roots.custom = std::wstring(base) + L"tq_vosk_models";
    return roots;
}

// Sets both the elevation and the trust check for the lifetime of the object. saved is filled
// before the body replaces the pointer. The elevation goes back to -1 and not to its earlier
// value, so two of these must not be nested.
struct ElevatedAs {
    explicit ElevatedAs(bool elevated, bool (*trust)(HANDLE)) : saved(g_IsVoskFileTrusted) {
        g_ElevatedOverride = elevated ? 1 : 0;
        g_IsVoskFileTrusted = trust;
    }
    ~ElevatedAs() {
        g_ElevatedOverride = -1;
        g_IsVoskFileTrusted = saved;
    }
    bool (*saved)(HANDLE);
};
bool TrustAll(HANDLE) { return true; }

TEST(SpeechInstall, FindVoskModelSearchesTheRootsInOrder) {
    const wchar_t* name = VoskModelName(GetThreadUILanguage());
    ASSERT_NE(name, nullptr) << "the prefix's UI language has a model";
    wchar_t pattern[MAX_PATH];
    double expected = 0;
    ASSERT_TRUE(MakeVoskModelPattern(name, pattern, &expected));
    // 0.001 is the older version made below; it would not be older if the expected one were no
    // higher.
    ASSERT_GT(expected, 0.001);
    const wchar_t* star = wcschr(pattern, L'*');
    ASSERT_NE(star, nullptr);
    // What stands before and after the star, so that names with other versions can be built. For
    // vosk-model-small-de-* the stem is vosk-model-small-de- and after is empty, and 9.99 gives
    // vosk-model-small-de-9.99.
    std::wstring stem(pattern, static_cast<size_t>(star - pattern)), after(star + 1);
    const ModelRoots roots = GetModelRoots();
    ASSERT_FALSE(roots.local.empty() || roots.cache.empty() || roots.machine.empty());
    const std::wstring &custom = roots.custom, &local = roots.local;
    // Must come before the first file is made in these roots; the destructors put the old folders
    // back when the test ends, also after a fatal failure.
    FolderAside localAside(local), cacheAside(roots.cache), machineAside(roots.machine);
    ASSERT_TRUE(localAside.Free() && cacheAside.Free() && machineAside.Free())
        << "a searched folder could not be put aside";
    // Elevated with every folder trusted, so that only the order counts: the
    // machine-wide folder is searched too, last.
    for (bool elevated : {false, true}) {
        SCOPED_TRACE(elevated ? "elevated" : "unelevated");
        ElevatedAs as(elevated, TrustAll);
        RemoveTree(custom);
        SetEnvironmentVariableW(L"VOSK_MODEL_PATH", custom.c_str());
        wchar_t found[MAX_PATH] = L"";
        // The results checked in this test are 0 for no model, 1 for an older one, 2 for the
        // expected one and 3 for a newer one.
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), 0);
        // A folder without final.mdl is no model.
        CreateDirectoryW(custom.c_str(), nullptr);
        CreateDirectoryW((custom + L"\\" + name).c_str(), nullptr);
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), 0);
        // The expected version with only final.mdl, in VOSK_MODEL_PATH, and
        // the same in %LOCALAPPDATA%\vosk and the machine-wide folder: the
        // first root wins the tie.
        MakeFile(custom + L"\\" + name + L"\\final.mdl");
        MakeFile(local + L"\\" + name + L"\\am\\final.mdl");
        MakeFile(roots.machine + L"\\" + name + L"\\am\\final.mdl");
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), 2);
        EXPECT_EQ(std::wstring(found), custom + L"\\" + name);
        // A newer version wins over the expected one, in any root.
        const std::wstring newer = local + L"\\" + stem + L"9.99" + after;
        MakeFile(newer + L"\\am\\final.mdl");
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), 3);
        EXPECT_EQ(std::wstring(found), newer);
        // With only an older one left, that one is found and called older.
        RemoveTree(newer);
        RemoveTree(custom);
        RemoveTree(local + L"\\" + name);
        RemoveTree(roots.machine + L"\\" + name);
        const std::wstring older = local + L"\\" + stem + L"0.001" + after;
        MakeFile(older + L"\\am\\final.mdl");
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), 1);
        EXPECT_EQ(std::wstring(found), older);
        // A newer one in the machine-wide folder counts only elevated.
        const std::wstring machineNewer = roots.machine + L"\\" + stem + L"9.99" + after;
        MakeFile(machineNewer + L"\\am\\final.mdl");
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), elevated ? 3 : 1);
        EXPECT_EQ(std::wstring(found), elevated ? machineNewer : older);
        // The second round starts from the same empty roots; a model left here would break its
        // first check for 0.
        RemoveTree(older);
        RemoveTree(machineNewer);
        SetEnvironmentVariableW(L"VOSK_MODEL_PATH", nullptr);
        RemoveTree(custom);
    }
}

// Elevated, a model folder the load would refuse (one the account may change,
// in a folder it may not) counts as none, so that the download is offered.
std::wstring g_TrustedOnly;
bool TrustOnlyTheRoot(HANDLE folder) {
    wchar_t path[MAX_PATH * 2] = L"";
    if (!GetFinalPathNameByHandleW(folder, path, MAX_PATH * 2, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) return false;
    // The DOS form comes with the prefix \\?\, which g_TrustedOnly lacks; it is skipped so that
    // the two can be compared, without regard to case.
    const wchar_t* plain = wcsncmp(path, L"\\\\?\\", 4) == 0 ? path + 4 : path;
    return _wcsicmp(plain, g_TrustedOnly.c_str()) == 0;
}

TEST(SpeechInstall, ElevatedFindVoskModelSkipsAModelFolderItsLoadWouldRefuse) {
    const wchar_t* name = VoskModelName(GetThreadUILanguage());
    ASSERT_NE(name, nullptr);
    const ModelRoots roots = GetModelRoots();
    FolderAside localAside(roots.local), cacheAside(roots.cache), machineAside(roots.machine);
    ASSERT_TRUE(localAside.Free() && cacheAside.Free() && machineAside.Free());
    SetEnvironmentVariableW(L"VOSK_MODEL_PATH", nullptr);
    const std::wstring model = roots.machine + L"\\" + name;
    MakeFile(model + L"\\am\\final.mdl");
    g_TrustedOnly = roots.machine;
    wchar_t found[MAX_PATH] = L"";
    {
        // The same search with all folders trusted finds the model, which shows that the 0 below
        // comes from the trust check alone.
        ElevatedAs as(true, TrustAll);
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), 2);
        EXPECT_EQ(std::wstring(found), model);
    }
    {
        ElevatedAs as(true, TrustOnlyTheRoot);
        // Clears the path of the search before, so that the last check sees only what this search
        // writes.
        found[0] = 0;
        EXPECT_EQ(FindVoskModel(found, MAX_PATH), 0) << "the model folder is not trusted";
        EXPECT_STREQ(found, L"");
    }
    RemoveTree(model);
}

}  // namespace
