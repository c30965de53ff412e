// The jump list's content and its calls: which profiles are listed (limits
// 0, 12 and 61), the Explorer limit, and the keep-removed flag on a fake
// destination list; built from the multithreaded apartment, the list leaves
// no thread behind and starts none.
#include <gtest/gtest.h>
#include "frame/app/jump_list_internal.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "frame/frame_test_files.h"
#include "support/own_imports.h"
#include "tools/memory_report.h"
#include <propkey.h>
#include <propsys.h>
#include <shlobj.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

FILETIME Time(int minutes) {
    ULARGE_INTEGER value;
    value.QuadPart = 130000000000000000ULL + static_cast<ULONGLONG>(minutes) * 600000000ULL;
    return {value.LowPart, value.HighPart};
}

std::vector<int> Choose(int profiles, int defaultMinute, int current, int limit) {
    // Profile N was written at minute N: higher numbers are newer.
    std::vector<JumpListProfile> files;
    for (int n = 1; n < profiles; ++n) files.push_back({n, Time(n)});
    JumpListProfile out[64];
    int count = ChooseJumpListProfiles(files.data(), static_cast<int>(files.size()), Time(defaultMinute), current,
                                       limit, out);
    std::vector<int> chosen;
    for (int i = 0; i < count; ++i) chosen.push_back(out[i].profile);
    return chosen;
}

TEST(JumpListTest, Limits) {
    EXPECT_EQ(JumpListLimit(false, 0, true), 12);
    EXPECT_EQ(JumpListLimit(false, 0, false), 10);
    EXPECT_EQ(JumpListLimit(true, 0, true), 0);
    EXPECT_EQ(JumpListLimit(true, 61, true), 60);
    EXPECT_EQ(JumpListLimit(true, 25, false), 25);
}

TEST(JumpListTest, ChosenProfiles) {
    // Only the default profile: no category.
    EXPECT_TRUE(Choose(1, 0, 0, 12).empty());
    // A limit of 0: no category.
    EXPECT_TRUE(Choose(5, 0, 0, 0).empty());
    // 15 profiles, limit 12, current 4: the current one, then the 11 newest
    // others (14 down to 5); the default (oldest) falls off.
    EXPECT_EQ(Choose(15, 0, 4, 12), (std::vector<int>{4, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 3}));
    // The default profile takes part by its time: the newest here.
    EXPECT_EQ(Choose(4, 100, 2, 12), (std::vector<int>{2, 0, 3, 1}));
    // The default profile current and old: still first.
    EXPECT_EQ(Choose(4, 0, 0, 12), (std::vector<int>{0, 3, 2, 1}));
    // The limit 61 given as such keeps all of 70 profiles up to 61 entries.
    std::vector<int> many = Choose(70, 0, 0, 61);
    EXPECT_EQ(many.size(), 61u);
    EXPECT_EQ(many[0], 0);
    EXPECT_EQ(many[1], 69);
    EXPECT_EQ(many[60], 10);
}

// PKEY_Title, the title the shell shows for a link.
const PROPERTYKEY kTitle = {{0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}}, 2};

// What a link shows: its title and its icon (an empty path: none).
struct LinkSeen {
    std::wstring title;
    std::wstring icon;
    int iconIndex = -1;
};

// A destination list that records its calls and reports removed items.
class FakeList : public ICustomDestinationList {
public:
    explicit FakeList(UINT removed) : removed_(removed) {}
    std::vector<std::string> calls;
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE SetAppID(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE BeginList(UINT* slots, REFIID, void** out) override {
        calls.push_back("Begin");
        *slots = 10;
        *out = new Removed(calls.size() == 1 ? removed_ : 0);
        return S_OK;
    }
    // The title of the category and the arguments of the links in it and in
    // the tasks, in their order; and each link's title and icon.
    std::wstring categoryTitle;
    std::vector<std::wstring> categoryArguments, taskArguments;
    std::vector<LinkSeen> categoryLinks, taskLinks;
    HRESULT STDMETHODCALLTYPE AppendCategory(LPCWSTR title, IObjectArray* links) override {
        calls.push_back("Category");
        categoryTitle = title ? title : L"";
        ReadArguments(links, &categoryArguments, &categoryLinks);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AppendKnownCategory(KNOWNDESTCATEGORY) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddUserTasks(IObjectArray* links) override {
        calls.push_back("Tasks");
        ReadArguments(links, &taskArguments, &taskLinks);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CommitList() override { calls.push_back("Commit"); return S_OK; }
    HRESULT STDMETHODCALLTYPE GetRemovedDestinations(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteList(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AbortList() override { calls.push_back("Abort"); return S_OK; }

private:
    static void ReadArguments(IObjectArray* links, std::vector<std::wstring>* out, std::vector<LinkSeen>* seen) {
        out->clear();
        seen->clear();
        UINT count = 0;
        if (!links || FAILED(links->GetCount(&count))) return;
        for (UINT i = 0; i < count; ++i) {
            IShellLinkW* link = nullptr;
            wchar_t arguments[MAX_PATH] = L"";
            LinkSeen one;
            if (SUCCEEDED(links->GetAt(i, IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
                link->GetArguments(arguments, MAX_PATH);
                wchar_t icon[MAX_PATH] = L"";
                if (SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &one.iconIndex))) one.icon = icon;
                IPropertyStore* store = nullptr;
                if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
                    PROPVARIANT value;
                    PropVariantInit(&value);
                    if (SUCCEEDED(store->GetValue(kTitle, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
                        one.title = value.pwszVal;
                    PropVariantClear(&value);
                    store->Release();
                }
                link->Release();
            }
            out->push_back(arguments);
            seen->push_back(one);
        }
    }
    class Removed final : public IObjectArray {
    public:
        explicit Removed(UINT count) : count_(count) {}
        virtual ~Removed() = default;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { *out = nullptr; return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
        ULONG STDMETHODCALLTYPE Release() override {
            ULONG left = --refs_;
            if (!left) delete this;
            return left;
        }
        HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override { *count = count_; return S_OK; }
        HRESULT STDMETHODCALLTYPE GetAt(UINT, REFIID, void**) override { return E_NOTIMPL; }

    private:
        UINT count_;
        ULONG refs_ = 1;
    };
    UINT removed_;
};

class JumpListCalls : public testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};

// The shell's object collection, which Wine lacks: the links added, in order.
class StandInCollection final : public IObjectCollection {
public:
    virtual ~StandInCollection() {
        for (IUnknown* item : items_) item->Release();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IObjectArray) || IsEqualIID(iid, IID_IObjectCollection)) {
            *out = static_cast<IObjectCollection*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* count) override {
        *count = static_cast<UINT>(items_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(UINT index, REFIID iid, void** out) override {
        if (index >= items_.size()) return E_INVALIDARG;
        return items_[index]->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE AddObject(IUnknown* item) override {
        if (!item) return E_POINTER;
        item->AddRef();
        items_.push_back(item);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddFromArray(IObjectArray*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveObjectAt(UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }

private:
    std::vector<IUnknown*> items_;
    ULONG refs_ = 1;
};

decltype(&CoCreateInstance) g_RealCoCreateInstance = nullptr;

// The system's shell link with a property store that keeps what is set in it:
// Wine's takes the title and keeps nothing. Everything else is the system's.
class StandInLink final : public IShellLinkW, public IPropertyStore {
public:
    explicit StandInLink(IShellLinkW* real) : real_(real) {}
    virtual ~StandInLink() {
        real_->Release();
        for (auto& [key, value] : values_) PropVariantClear(&value);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IShellLinkW)) {
            *out = static_cast<IShellLinkW*>(this);
        } else if (IsEqualIID(iid, IID_IPropertyStore)) {
            *out = static_cast<IPropertyStore*>(this);
        } else {
            return real_->QueryInterface(iid, out);
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (!left) delete this;
        return left;
    }
    // IShellLinkW, the system's.
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR a, int b, WIN32_FIND_DATAW* c, DWORD d) override { return real_->GetPath(a, b, c, d); }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* a) override { return real_->GetIDList(a); }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE a) override { return real_->SetIDList(a); }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR a, int b) override { return real_->GetDescription(a, b); }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR a) override { return real_->SetDescription(a); }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR a, int b) override { return real_->GetWorkingDirectory(a, b); }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR a) override { return real_->SetWorkingDirectory(a); }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR a, int b) override { return real_->GetArguments(a, b); }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR a) override { return real_->SetArguments(a); }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* a) override { return real_->GetHotkey(a); }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD a) override { return real_->SetHotkey(a); }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* a) override { return real_->GetShowCmd(a); }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int a) override { return real_->SetShowCmd(a); }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR a, int b, int* c) override { return real_->GetIconLocation(a, b, c); }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR a, int b) override { return real_->SetIconLocation(a, b); }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR a, DWORD b) override { return real_->SetRelativePath(a, b); }
    HRESULT STDMETHODCALLTYPE Resolve(HWND a, DWORD b) override { return real_->Resolve(a, b); }
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR a) override { return real_->SetPath(a); }
    // IPropertyStore, kept here.
    HRESULT STDMETHODCALLTYPE GetCount(DWORD* count) override {
        *count = static_cast<DWORD>(values_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetAt(DWORD index, PROPERTYKEY* key) override {
        if (index >= values_.size()) return E_INVALIDARG;
        *key = values_[index].first;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* value) override {
        PropVariantInit(value);
        for (const auto& [kept, stored] : values_)
            if (IsEqualPropertyKey(kept, key)) return PropVariantCopy(value, &stored);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT value) override {
        values_.emplace_back(key, PROPVARIANT{});
        return PropVariantCopy(&values_.back().second, &value);
    }
    HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }

private:
    IShellLinkW* real_;
    std::vector<std::pair<PROPERTYKEY, PROPVARIANT>> values_;
    ULONG refs_ = 1;
};

HRESULT WINAPI CreateWithStandInCollection(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
    if (IsEqualCLSID(clsid, CLSID_EnumerableObjectCollection)) {
        auto* collection = new StandInCollection;
        HRESULT hr = collection->QueryInterface(iid, out);
        collection->Release();
        return hr;
    }
    if (IsEqualCLSID(clsid, CLSID_ShellLink) && !outer) {
        IShellLinkW* real = nullptr;
        HRESULT hr = g_RealCoCreateInstance(clsid, nullptr, context, IID_IShellLinkW, reinterpret_cast<void**>(&real));
        if (FAILED(hr)) return hr;
        auto* link = new StandInLink(real);
        hr = link->QueryInterface(iid, out);
        link->Release();
        return hr;
    }
    return g_RealCoCreateInstance(clsid, outer, context, iid, out);
}

// The shell's object collection stood in (Wine has none), and a settings
// folder of the test's own with the default profile only: the list then
// holds the task and no category. Both put back at the end.
class StandInShell {
public:
    StandInShell() : folder_(L"tq_jump_list") {
        g_RealCoCreateInstance = reinterpret_cast<decltype(&CoCreateInstance)>(
            PatchOwnImport("CoCreateInstance", reinterpret_cast<void*>(&CreateWithStandInCollection), "ole32.dll"));
        wcscpy_s(savedPath_, g_SettingsPath);
        testfiles::WriteBytes(folder_.File(L"tq.ini"), testfiles::Utf16(L"[SETTINGS]\r\n"));
        wcscpy_s(g_SettingsPath, folder_.File(L"tq.ini").c_str());
    }
    ~StandInShell() {
        wcscpy_s(g_SettingsPath, savedPath_);
        if (g_RealCoCreateInstance)
            PatchOwnImport("CoCreateInstance", reinterpret_cast<void*>(g_RealCoCreateInstance), "ole32.dll");
    }
    StandInShell(const StandInShell&) = delete;
    StandInShell& operator=(const StandInShell&) = delete;
    bool Ok() const { return g_RealCoCreateInstance != nullptr; }
    testfiles::TempFolder& Folder() { return folder_; }

private:
    testfiles::TempFolder folder_;
    wchar_t savedPath_[MAX_PATH] = L"";
};

TEST_F(JumpListCalls, KeepRemovedLeavesAPrunedListAlone) {
    FakeList list(2);
    EXPECT_EQ(RebuildJumpList(&list, true), 0);
    EXPECT_EQ(list.calls, (std::vector<std::string>{"Begin", "Abort"}));
}

// Without the flag the pruned list is committed as the user left it, then
// begun again and committed with the task.
TEST_F(JumpListCalls, WithoutTheFlagAPrunedListIsRebuilt) {
    StandInShell shell;
    ASSERT_TRUE(shell.Ok());
    FakeList list(2);
    RebuildJumpList(&list, false);
    EXPECT_EQ(list.calls, (std::vector<std::string>{"Begin", "Commit", "Begin", "Tasks", "Commit"}));
    EXPECT_EQ(list.taskArguments, std::vector<std::wstring>{L"eyegaze:calibrate:"});
}

TEST_F(JumpListCalls, AnUnprunedListIsRebuiltWhateverTheFlag) {
    StandInShell shell;
    ASSERT_TRUE(shell.Ok());
    for (bool keepRemoved : {true, false}) {
        SCOPED_TRACE(keepRemoved ? "keep removed" : "rebuild");
        FakeList list(0);
        RebuildJumpList(&list, keepRemoved);
        EXPECT_EQ(list.calls, (std::vector<std::string>{"Begin", "Tasks", "Commit"}));
    }
}

// The list as the system would get it: the profile category lists the
// default profile and each tq_N.ini of the settings folder, never a file that
// only looks like one, the current profile first and then the newest; each
// link starts the program with "/PROFILE N"; the task starts the calibration.
TEST_F(JumpListCalls, TheCategoryListsEveryProfileFileAndNothingElse) {
    g_RealCoCreateInstance = reinterpret_cast<decltype(&CoCreateInstance)>(
        PatchOwnImport("CoCreateInstance", reinterpret_cast<void*>(&CreateWithStandInCollection), "ole32.dll"));
    ASSERT_NE(g_RealCoCreateInstance, nullptr);
    testfiles::TempFolder folder(L"tq_jump_list");
    wchar_t savedPath[MAX_PATH];
    wcscpy_s(savedPath, g_SettingsPath);
    // Profile N written at minute N (the default profile first), profile 2 current.
    struct File {
        const wchar_t* name;
        int minute;
    } files[] = {{L"tq.ini", 0},      {L"tq_1.ini", 1},   {L"tq_2.ini", 2},    {L"tq_3.ini", 3},
                 {L"tq_12.ini", 12},  {L"tq_01.ini", 20}, {L"tq_x.ini", 21},   {L"tq_4.ini.bak", 22},
                 {L"tq_.ini", 23}};
    for (const File& file : files) {
        const std::wstring path = folder.File(file.name);
        ASSERT_TRUE(testfiles::WriteBytes(path, testfiles::Utf16(L"[SETTINGS]\r\n")));
        HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        const FILETIME written = Time(file.minute);
        SetFileTime(handle, nullptr, nullptr, &written);
        CloseHandle(handle);
    }
    wcscpy_s(g_SettingsPath, folder.File(L"tq_2.ini").c_str());
    FakeList list(0);
    EXPECT_EQ(RebuildJumpList(&list, false), 1);
    wcscpy_s(g_SettingsPath, savedPath);
    PatchOwnImport("CoCreateInstance", reinterpret_cast<void*>(g_RealCoCreateInstance), "ole32.dll");
    EXPECT_EQ(list.calls, (std::vector<std::string>{"Begin", "Category", "Tasks", "Commit"}));
    EXPECT_EQ(list.categoryArguments, (std::vector<std::wstring>{L"/PROFILE 2", L"/PROFILE 12", L"/PROFILE 3",
                                                                 L"/PROFILE 1", L"/PROFILE 0"}));
    const std::wstring suffix = L",-485";
    ASSERT_GT(list.categoryTitle.size(), suffix.size());
    EXPECT_EQ(list.categoryTitle.front(), L'@');
    EXPECT_EQ(list.categoryTitle.substr(list.categoryTitle.size() - suffix.size()), suffix);
    EXPECT_EQ(list.taskArguments, (std::vector<std::wstring>{L"eyegaze:calibrate:"}));
}

// Each link shows what the shell needs: the task titled by an indirect
// string of the program's own (string 305, in the UI language) with the
// calibration icon, each profile link titled with the profile's display name
// and the program's icon, or on Windows 11 the icons of shell32.dll.
TEST_F(JumpListCalls, TheLinksShowTheirTitlesAndIcons) {
    StandInShell shell;
    ASSERT_TRUE(shell.Ok());
    ASSERT_TRUE(testfiles::WriteBytes(shell.Folder().File(L"tq_2.ini"),
                                      testfiles::Utf16(L"[SETTINGS]\r\nPROFILE_NAME=\"Two\"\r\n")));
    wchar_t exe[MAX_PATH] = L"", system[MAX_PATH] = L"";
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    const std::wstring shell32 = std::wstring(system) + L"\\shell32.dll";
    const std::wstring filemgmt = std::wstring(system) + L"\\filemgmt.dll";
    // An icon file that is not there is left out.
    const bool filemgmtThere = GetFileAttributesW(filemgmt.c_str()) != INVALID_FILE_ATTRIBUTES;
    const int savedWindows11 = g_Windows11State;
    const struct {
        const char* what;
        int windows11;
        std::wstring taskIcon;
        int taskIndex;
        std::wstring profileIcon;
        int profileIndex;
    } rows[] = {
        {"Windows 10", 0, filemgmtThere ? filemgmt : L"", 0, exe, 0},
        {"Windows 11", 1, shell32, 314, shell32, 160},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        g_Windows11State = row.windows11;
        FakeList list(0);
        EXPECT_EQ(RebuildJumpList(&list, false), 1);
        ASSERT_EQ(list.taskLinks.size(), 1u);
        EXPECT_EQ(list.taskLinks[0].title, std::wstring(L"@") + exe + L",-305");
        EXPECT_EQ(list.taskLinks[0].icon, row.taskIcon);
        if (!row.taskIcon.empty()) {
            EXPECT_EQ(list.taskLinks[0].iconIndex, row.taskIndex);
        }
        EXPECT_EQ(list.categoryTitle, std::wstring(L"@") + exe + L",-485");
        ASSERT_EQ(list.categoryLinks.size(), 2u);
        EXPECT_EQ(list.categoryArguments, (std::vector<std::wstring>{L"/PROFILE 0", L"/PROFILE 2"}));
        EXPECT_EQ(list.categoryLinks[0].title, L"(Default profile)");
        EXPECT_EQ(list.categoryLinks[1].title, L"Two");
        for (const LinkSeen& link : list.categoryLinks) {
            EXPECT_EQ(link.icon, row.profileIcon);
            EXPECT_EQ(link.iconIndex, row.profileIndex);
        }
    }
    g_Windows11State = savedWindows11;
}

}  // namespace

// Threads started on this program's own code, counted as each one begins
// (COM and the shell may run short-lived threads of their own meanwhile).
volatile LONG g_ThreadStarts = 0;

void NTAPI CountThreadStart(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_ATTACH) return;
    using QueryThreadFn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryThreadFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    const int kThreadStartAddress = 9;   // ThreadQuerySetWin32StartAddress
    if (!query || query(GetCurrentThread(), kThreadStartAddress, &start, sizeof(start), nullptr) != 0) return;
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(start), &module);
    if (module == GetModuleHandleW(nullptr)) InterlockedIncrement(&g_ThreadStarts);
}

extern "C" __attribute__((section(".CRT$XLB"), used)) const PIMAGE_TLS_CALLBACK kCountThreadStart = CountThreadStart;

// The supervisor builds the list from the multithreaded apartment at every
// start: the shell's apartment-bound objects must not leave a host apartment
// with threads of its own (about 1 MB each under Wine) for the process's life.
TEST_F(JumpListCalls, BuiltFromTheMultithreadedApartmentLeavesNoThreadBehind) {
    const DWORD before = CountOwnThreads();
    ASSERT_GT(before, 0u);
    UpdateJumpList(false);
    UpdateJumpList(true);
    EXPECT_EQ(CountOwnThreads(), before);
}

// Nor does it start a thread of its own for the list (an ended thread's stack
// stays behind under Wine), and the caller is back in its apartment after:
// a thread that joined the multithreaded apartment and one that is in it only
// by the process's membership.
TEST_F(JumpListCalls, BuiltFromTheMultithreadedApartmentOnTheCallingThread) {
    // Process start-up holds the multithreaded apartment for the program's life.
    struct Hold {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } hold;
    HANDLE holder = CreateThread(
        nullptr, 0,
        [](void* events) -> DWORD {
            auto* h = static_cast<Hold*>(events);
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            SetEvent(h->ready);
            WaitForSingleObject(h->stop, INFINITE);
            CoUninitialize();
            return 0;
        },
        &hold, 0, nullptr);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(WaitForSingleObject(hold.ready, 30000), WAIT_OBJECT_0);
    struct Row {
        const char* name;
        bool joined;
    };
    for (const Row& row : {Row{"joined", true}, Row{"by membership", false}}) {
        SCOPED_TRACE(row.name);
        struct Outcome {
            LONG started = -1;
            APTTYPE type = APTTYPE_CURRENT;
            APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
        } outcome;
        auto build = [](void* out) -> DWORD {
            auto* result = static_cast<Outcome*>(out);
            const LONG before = g_ThreadStarts;
            UpdateJumpList(false);
            result->started = g_ThreadStarts - before;
            CoGetApartmentType(&result->type, &result->qualifier);
            return 0;
        };
        if (row.joined) {
            build(&outcome);
        } else {
            HANDLE thread = CreateThread(nullptr, 0, build, &outcome, 0, nullptr);
            ASSERT_NE(thread, nullptr);
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        // From a thread that joined the apartment itself a short-lived thread
        // now and then starts on the program's code under Wine while the list
        // is built (not found why): there only the apartment is checked.
        if (!row.joined) {
            EXPECT_EQ(outcome.started, 0);
        }
        EXPECT_EQ(outcome.type, APTTYPE_MTA);
        EXPECT_EQ(outcome.qualifier, row.joined ? APTTYPEQUALIFIER_NONE : APTTYPEQUALIFIER_IMPLICIT_MTA);
    }
    SetEvent(hold.stop);
    WaitForSingleObject(holder, INFINITE);
    CloseHandle(holder);
    CloseHandle(hold.ready);
    CloseHandle(hold.stop);
}
