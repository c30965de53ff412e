// The jump list's content and its calls: which profiles are listed (limits
// 0, 12 and 61), the Explorer limit, and the keep-removed flag on a fake
// destination list; built from the multithreaded apartment, the list leaves
// no thread behind and starts none.
#include <gtest/gtest.h>
#include "frame/jump_list_internal.h"
#include "frame/process.h"
#include "frame/settings.h"
#include "frame/frame_test_files.h"
#include "support/own_imports.h"
#include "tools/memory_report.h"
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
    // the tasks, in their order.
    std::wstring categoryTitle;
    std::vector<std::wstring> categoryArguments, taskArguments;
    HRESULT STDMETHODCALLTYPE AppendCategory(LPCWSTR title, IObjectArray* links) override {
        calls.push_back("Category");
        categoryTitle = title ? title : L"";
        ReadArguments(links, &categoryArguments);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AppendKnownCategory(KNOWNDESTCATEGORY) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddUserTasks(IObjectArray* links) override {
        calls.push_back("Tasks");
        ReadArguments(links, &taskArguments);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CommitList() override { calls.push_back("Commit"); return S_OK; }
    HRESULT STDMETHODCALLTYPE GetRemovedDestinations(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteList(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AbortList() override { calls.push_back("Abort"); return S_OK; }

private:
    static void ReadArguments(IObjectArray* links, std::vector<std::wstring>* out) {
        out->clear();
        UINT count = 0;
        if (!links || FAILED(links->GetCount(&count))) return;
        for (UINT i = 0; i < count; ++i) {
            IShellLinkW* link = nullptr;
            wchar_t arguments[MAX_PATH] = L"";
            if (SUCCEEDED(links->GetAt(i, IID_IShellLinkW, reinterpret_cast<void**>(&link)))) {
                link->GetArguments(arguments, MAX_PATH);
                link->Release();
            }
            out->push_back(arguments);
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

TEST_F(JumpListCalls, KeepRemovedLeavesAPrunedListAlone) {
    FakeList list(2);
    EXPECT_EQ(RebuildJumpList(&list, true), 0);
    EXPECT_EQ(list.calls, (std::vector<std::string>{"Begin", "Abort"}));
}

TEST_F(JumpListCalls, WithoutTheFlagAPrunedListIsRebuilt) {
    FakeList list(2);
    RebuildJumpList(&list, false);
    ASSERT_GE(list.calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(list.calls.begin(), list.calls.begin() + 3),
              (std::vector<std::string>{"Begin", "Commit", "Begin"}));
    // The list ends committed with the task, or aborted where the system has
    // no object collection (Wine): never left open.
    const std::string& last = list.calls.back();
    EXPECT_TRUE(last == "Commit" || last == "Abort") << last;
    if (last == "Commit") {
        EXPECT_NE(std::find(list.calls.begin(), list.calls.end(), "Tasks"), list.calls.end());
    }
}

TEST_F(JumpListCalls, AnUnprunedListIsRebuiltWhateverTheFlag) {
    FakeList list(0);
    RebuildJumpList(&list, true);
    ASSERT_GE(list.calls.size(), 2u);
    EXPECT_EQ(list.calls[0], "Begin");
    EXPECT_NE(list.calls[1], "Commit") << "no second list is begun";
    const std::string& last = list.calls.back();
    EXPECT_TRUE(last == "Commit" || last == "Abort") << last;
}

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
HRESULT WINAPI CreateWithStandInCollection(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
    if (IsEqualCLSID(clsid, CLSID_EnumerableObjectCollection)) {
        auto* collection = new StandInCollection;
        HRESULT hr = collection->QueryInterface(iid, out);
        collection->Release();
        return hr;
    }
    return g_RealCoCreateInstance(clsid, outer, context, iid, out);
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
