// The taskbar jump list: the calibration task and a "Profile" category with
// one link per profile, the current one first and then the newest.
#include "frame/app/jump_list_internal.h"
#include "frame/app/process.h"
#include "frame/store/profiles.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include <objectarray.h>
#include <propidl.h>
#include <shlobj.h>
#include <cstring>
#include <cwchar>
#include <vector>

// A present value of 0 is honoured and leaves no room for links. The cap is applied while the
// number is still unsigned, so a huge registry value such as 0xFFFFFFFF becomes 60 and cannot turn
// negative in the cast. The caller's array has exactly 60 places, so the two numbers must change
// together.
int JumpListLimit(bool valuePresent, DWORD value, bool windows10) {
    DWORD limit = valuePresent ? value : windows10 ? 12 : 10;
    return static_cast<int>(limit > 60 ? 60 : limit);
}

// Keeps a bounded, sorted list in out while walking files once; files may come in any order. With
// a limit of 3, the default written at time 5, profiles 1, 2 and 3 at times 9, 7 and 1, and 3
// current, out grows as 0, then 1 0, then 1 2 0, and ends as 3 1 2: the default drops off the end.
// out needs room for the smaller of limit and fileCount + 1 entries.
int ChooseJumpListProfiles(const JumpListProfile* files, int fileCount, FILETIME defaultWritten, int current,
                           int limit, JumpListProfile* out) {
    int profiles = fileCount + 1;
    int entries = profiles < limit ? profiles : limit;
    if (profiles < 2 || entries <= 0) return 0;
    int filled = 1;
    // The default profile has no entry in files, so it seeds the list as number 0 and is then
    // moved down like the others.
    out[0] = {0, defaultWritten};
    bool currentFirst = current == 0;
    auto insertAt = [&](int at, const JumpListProfile& entry) {
        // While there is room the tail moves into a new place. Once the list is full the last
        // entry is overwritten, so nothing is written past entries.
        int last = filled < entries ? filled : entries - 1;
        for (int i = last; i > at; --i) out[i] = out[i - 1];
        out[at] = entry;
        if (filled < entries) ++filled;
    };
    if (entries >= 2) {
        for (int i = 0; i < fileCount; ++i) {
            const JumpListProfile& entry = files[i];
            if (entry.profile == current) {
                // The current profile goes to the front whatever its time, and even when the list
                // is already full. From then on place 0 is taken and the search below starts at 1.
                insertAt(0, entry);
                currentFirst = true;
                continue;
            }
            // Equal times count as not older, so the entry placed earlier keeps its place ahead of
            // the new one.
            int at = currentFirst ? 1 : 0;
            while (at < filled && CompareFileTime(&out[at].written, &entry.written) >= 0) ++at;
            if (at >= entries) continue;   // older than every kept entry
            insertAt(at, entry);
        }
    }
    return filled;
}

namespace {

// PKEY_Title (the shell's System.Title property).
const PROPERTYKEY kTitleKey = {{0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}}, 2};

// Builds a link to this program's own executable. On success the caller owns the one reference in
// out and must release it; on failure out is null. A missing icon file is no failure: the link
// then just gets no icon location.
HRESULT CreateAppShellLink(const wchar_t* arguments, const wchar_t* title, const wchar_t* iconPath, int iconIndex,
                           IShellLinkW** out) {
    *out = nullptr;
    if (!title) return E_INVALIDARG;
    wchar_t exe[MAX_PATH], folder[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // A result equal to the buffer size means the path was cut short, and a link to a cut path
    // would start nothing.
    if (!length || length >= MAX_PATH) return HRESULT_FROM_WIN32(GetLastError());
    wcscpy_s(folder, exe);
    if (wchar_t* slash = wcsrchr(folder, L'\\')) *slash = 0;
    IShellLinkW* link = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link));
    if (FAILED(hr)) return hr;
    link->SetPath(exe);
    link->SetWorkingDirectory(folder);
    if (arguments) link->SetArguments(arguments);
    if (iconPath && FileExists(iconPath)) link->SetIconLocation(iconPath, iconIndex);
    IPropertyStore* store = nullptr;
    // A jump list shows a link under its title property, which the shell link interface itself
    // cannot set, so it is written through the link's property store.
    hr = link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store));
    if (SUCCEEDED(hr)) {
        PROPVARIANT value;
        PropVariantInit(&value);
        size_t bytes = (wcslen(title) + 1) * sizeof(wchar_t);
        value.vt = VT_LPWSTR;
        // PropVariantClear frees the string with the COM task allocator, so it has to be allocated
        // there; a pointer to the caller's title would be freed wrongly.
        value.pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        hr = value.pwszVal ? S_OK : E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) {
            memcpy(value.pwszVal, title, bytes);
            hr = store->SetValue(kTitleKey, value);
            if (SUCCEEDED(hr)) hr = store->Commit();
            PropVariantClear(&value);
        }
        store->Release();
    }
    if (FAILED(hr)) {
        link->Release();
        return hr;
    }
    *out = link;
    return S_OK;
}

// Writes a reference of the form "@path,-305", which the shell resolves to string resource 305 of
// the executable when it shows the text. The 16 extra characters hold the punctuation, the number
// and the terminator.
void IndirectTitle(int id, wchar_t out[MAX_PATH + 16]) {
    wchar_t exe[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    swprintf(out, MAX_PATH + 16, L"@%ls,-%d", exe, id);
}

void SystemFile(const wchar_t* name, wchar_t out[MAX_PATH]) {
    UINT length = GetSystemDirectoryW(out, MAX_PATH);
    // The 2 covers the backslash and the terminator. The test also catches a system path too long
    // for the buffer, as the call then returns the size it needs. Either way the caller gets an
    // empty string.
    if (!length || length + wcslen(name) + 2 >= MAX_PATH) {
        out[0] = 0;
        return;
    }
    wcscat_s(out, MAX_PATH, L"\\");
    wcscat_s(out, MAX_PATH, name);
}

HRESULT AddJumpListTasks(ICustomDestinationList* list) {
    if (!list) return E_FAIL;
    IObjectCollection* tasks = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IObjectCollection, reinterpret_cast<void**>(&tasks));
    if (FAILED(hr)) return hr;
    wchar_t title[MAX_PATH + 16], icon[MAX_PATH];
    IndirectTitle(305, title);
    bool eleven = IsWindows11();
    SystemFile(eleven ? L"shell32.dll" : L"filemgmt.dll", icon);
    IShellLinkW* link = nullptr;
    hr = CreateAppShellLink(L"eyegaze:calibrate:", title, icon, eleven ? 314 : 0, &link);
    if (SUCCEEDED(hr)) {
        // The collection takes its own reference, so the local one is released at once.
        tasks->AddObject(link);
        link->Release();
        IObjectArray* array = nullptr;
        hr = tasks->QueryInterface(IID_IObjectArray, reinterpret_cast<void**>(&array));
        if (SUCCEEDED(hr)) {
            hr = list->AddUserTasks(array);
            array->Release();
        }
    }
    tasks->Release();
    return hr;
}

// Having nothing to show counts as success: with no settings path, fewer than two profiles or a
// limit of 0 it returns S_OK without a category, and the tasks are still added. A failure makes
// RebuildJumpList abort the whole list.
HRESULT AddProfileJumpListCategory(ICustomDestinationList* list) {
    if (!list) return E_FAIL;
    bool windows10 = IsWindowsVersionAtLeast(10, 0);
    DWORD value = 0, size = sizeof value;
    bool present = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced",
                                windows10 ? L"JumpListItems_Maximum" : L"Start_JumpListItems", RRF_RT_REG_DWORD,
                                nullptr, &value, &size) == ERROR_SUCCESS;
    int limit = JumpListLimit(present, value, windows10);
    wchar_t defaultPath[MAX_PATH];
    if (!GetSettingsFilePath(false, 0, false, defaultPath)) return S_OK;
    // Zeroed first, so that a default settings file that cannot be read gets time 0 and sorts as
    // the oldest.
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    GetFileAttributesExW(defaultPath, GetFileExInfoStandard, &attributes);
    std::vector<JumpListProfile> files;
    wchar_t pattern[MAX_PATH];
    wcscpy_s(pattern, defaultPath);
    if (wchar_t* slash = wcsrchr(pattern, L'\\')) {
        wcscpy_s(slash + 1, MAX_PATH - static_cast<size_t>(slash + 1 - pattern), L"tq_*.ini");
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW(pattern, &entry);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                // Number 0 stands for the default profile, which is passed separately; letting it
                // in here would list it twice.
                if (IsProfileFileName(entry) && ProfileNumberOfName(entry.cFileName) > 0) {
                    try {
                        files.push_back({ProfileNumberOfName(entry.cFileName), entry.ftLastWriteTime});
                    } catch (...) {
                        // Growing the vector can throw. The search handle has no owner object, so
                        // it is closed here before leaving.
                        FindClose(find);
                        return E_FAIL;
                    }
                }
            } while (FindNextFileW(find, &entry));
            FindClose(find);
        }
    }
    JumpListProfile chosen[60];
    int count = ChooseJumpListProfiles(files.data(), static_cast<int>(files.size()), attributes.ftLastWriteTime,
                                       GetCurrentProfileNumber(), limit, chosen);
    if (count == 0) return S_OK;
    IObjectCollection* links = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IObjectCollection, reinterpret_cast<void**>(&links));
    if (FAILED(hr)) return hr;
    wchar_t exe[MAX_PATH] = L"", icon[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    bool eleven = IsWindows11();
    if (eleven) SystemFile(L"shell32.dll", icon);
    else wcscpy_s(icon, exe);
    UINT added = 0;
    for (int i = 0; i < count; ++i) {
        wchar_t name[MAX_PATH], arguments[32];
        GetProfileDisplayName(chosen[i].profile, name);
        swprintf(arguments, 32, L"/PROFILE %d", chosen[i].profile);
        IShellLinkW* link = nullptr;
        // A link that cannot be made is skipped and the others still appear. If none is added, hr
        // is still the success from creating the collection and the category is left out.
        if (FAILED(CreateAppShellLink(arguments, name, icon, eleven ? 160 : 0, &link))) continue;
        if (SUCCEEDED(links->AddObject(link))) ++added;
        link->Release();
    }
    if (added) {
        IObjectArray* array = nullptr;
        hr = links->QueryInterface(IID_IObjectArray, reinterpret_cast<void**>(&array));
        if (SUCCEEDED(hr)) {
            wchar_t title[MAX_PATH + 16];
            IndirectTitle(485, title);
            hr = list->AppendCategory(title, array);
            array->Release();
        }
    }
    links->Release();
    return hr;
}

}  // namespace

// Runs one list transaction: BeginList, the additions, then CommitList. Nothing shows in the
// taskbar before the commit, so an abort leaves the last committed list in place.
int RebuildJumpList(ICustomDestinationList* list, bool keepRemoved) {
    UINT slots = 0;
    IObjectArray* removed = nullptr;
    if (FAILED(list->BeginList(&slots, IID_IObjectArray, reinterpret_cast<void**>(&removed)))) return 0;
    UINT removedCount = 0;
    if (removed) {
        removed->GetCount(&removedCount);
        removed->Release();
        removed = nullptr;
    }
    if (removedCount) {
        if (keepRemoved) {
            list->AbortList();
            return 0;
        }
        // The shell refuses a category holding an item the user removed since the last commit.
        // Committing this empty list ends that record, and the second BeginList starts a
        // transaction in which those profiles may be added again. If a later step fails, the empty
        // list is what remains.
        list->CommitList();
        if (FAILED(list->BeginList(&slots, IID_IObjectArray, reinterpret_cast<void**>(&removed)))) return 0;
        if (removed) removed->Release();
    }
    if (FAILED(AddProfileJumpListCategory(list)) || FAILED(AddJumpListTasks(list))) {
        list->AbortList();
        return 0;
    }
    if (FAILED(list->CommitList())) {
        list->AbortList();
        return 0;
    }
    return 1;
}

namespace {

// COM must already be initialised on the calling thread. The result is dropped, and an exception
// is stopped here so that the list is still released and the callers' COM clean-up still runs.
void UpdateJumpListHere(bool keepRemoved) {
    ICustomDestinationList* list = nullptr;
    if (FAILED(CoCreateInstance(CLSID_DestinationList, nullptr, CLSCTX_INPROC_SERVER, IID_ICustomDestinationList,
                                reinterpret_cast<void**>(&list))))
        return;
    try {
        RebuildJumpList(list, keepRemoved);
    } catch (...) {
    }
    list->Release();
}

// The flag travels in the pointer itself, null for false, so no memory has to outlive the caller.
DWORD WINAPI UpdateJumpListInApartment(void* keepRemoved) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return 1;
    UpdateJumpListHere(keepRemoved != nullptr);
    CoUninitialize();
    return 0;
}

}  // namespace

void UpdateJumpList(bool keepRemoved) {
    // The shell's list objects live in single-threaded apartments. Made from
    // the multithreaded apartment (the supervisor's), COM would keep a host
    // apartment with threads of its own for the rest of the process (about
    // 1 MB each under Wine) and marshal every call. There the calling thread
    // leaves the multithreaded apartment for a single-threaded one while it
    // builds the list and goes back after; the multithreaded apartment lives
    // on meanwhile (process start-up holds it), and so do the caller's objects
    // in it. No thread is started for it: a thread that ends still leaves its
    // stack behind under Wine until the next one ends (about 1 MB).
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // A failure here means that the thread has no apartment; it takes the direct path too, as does
    // a single-threaded one.
    if (FAILED(CoGetApartmentType(&type, &qualifier)) || type != APTTYPE_MTA) {
        UpdateJumpListHere(keepRemoved);
        return;
    }
    // A thread that never initialised COM itself is in the multithreaded
    // apartment only by the process's membership: it has nothing to leave.
    const bool joined = qualifier != APTTYPEQUALIFIER_IMPLICIT_MTA;
    if (joined) CoUninitialize();
    const HRESULT single = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (SUCCEEDED(single)) {
        UpdateJumpListHere(keepRemoved);
        CoUninitialize();
    }
    // Done even when the switch failed, so that the caller's own CoUninitialize still finds its
    // match. For a caller that joined twice, the count goes from 2 to 1, the single-threaded
    // request is refused, and this call brings it back to 2.
    if (joined) CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    if (SUCCEEDED(single)) return;
    // Still in the multithreaded apartment (the caller joined it more than
    // once): the list is built on a thread of its own that ends with it.
    HANDLE thread = CreateThread(nullptr, 0, UpdateJumpListInApartment,
                                 reinterpret_cast<void*>(static_cast<INT_PTR>(keepRemoved)), 0, nullptr);
    if (thread) {
        // The wait keeps the call synchronous: on this path too, the attempt is over when
        // UpdateJumpList returns.
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return;
    }
    // With no thread to be had, the list is built from the multithreaded apartment after all, at
    // the cost described above.
    UpdateJumpListHere(keepRemoved);
}
