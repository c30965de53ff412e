// InitializeProcess and ShutdownProcess: everything the process sets up once per
// run before its threads start, and releases after they have ended.
#include "frame/store/frame_internal.h"
#include "frame/store/outside_code.h"
#include "frame/app/process.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "actions/actions.h"
#include "mainwindow/mainwindow.h"
#include "pointer/pointer.h"
#include "settingsui/settingsui.h"
#include "voice/voice.h"
#include <objbase.h>
#include <shobjidl.h>
#include <clocale>
#include <cstring>
#include <cstdlib>
#include <cstdio>
#include <cwchar>

namespace {

// A module's image, read only where its headers say it is mapped.
struct ModuleImage {
    BYTE* base = nullptr;
    DWORD size = 0;
    ULONGLONG imageBase = 0;
    const IMAGE_DATA_DIRECTORY* directories = nullptr;

    bool Open(HMODULE module) {
        base = reinterpret_cast<BYTE*>(module);
        if (!base) return false;
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew <= 0) return false;
        auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR_MAGIC) return false;
        size = nt->OptionalHeader.SizeOfImage;
        imageBase = nt->OptionalHeader.ImageBase;
        directories = nt->OptionalHeader.DataDirectory;
        return true;
    }
    // A pointer to count bytes at the relative address, or null outside the image.
    template <typename T>
    T* At(ULONGLONG rva, size_t count = sizeof(T)) const {
        if (rva == 0 || rva >= size || count > size - rva) return nullptr;
        return reinterpret_cast<T*>(base + rva);
    }
    const char* Name(ULONGLONG rva) const {
        const char* name = At<const char>(rva, 1);
        if (!name) return nullptr;
        return memchr(name, 0, size - rva) ? name : nullptr;
    }
};

// Walks one table of thunks: the lookup entries name what the address
// entries (at the same index) hold. Each address entry that imports the
// ordinal gets the replacement.
int PatchThunks(const ModuleImage& image, ULONGLONG lookupRva, ULONGLONG addressRva, WORD ordinal,
                const void* replacement) {
    int patched = 0;
    for (size_t i = 0;; ++i) {
        auto* lookup = image.At<const IMAGE_THUNK_DATA>(lookupRva + i * sizeof(IMAGE_THUNK_DATA));
        auto* address = image.At<IMAGE_THUNK_DATA>(addressRva + i * sizeof(IMAGE_THUNK_DATA));
        if (!lookup || !address || !lookup->u1.Ordinal) break;
        if (!IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal) || IMAGE_ORDINAL(lookup->u1.Ordinal) != ordinal) continue;
        DWORD protection = 0;
        if (!VirtualProtect(&address->u1.Function, sizeof(address->u1.Function), PAGE_READWRITE, &protection)) continue;
        InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&address->u1.Function),
                                   const_cast<void*>(replacement));
        VirtualProtect(&address->u1.Function, sizeof(address->u1.Function), protection, &protection);
        FlushInstructionCache(GetCurrentProcess(), &address->u1.Function, sizeof(address->u1.Function));
        ++patched;
    }
    return patched;
}

}  // namespace

int PatchImportByOrdinal(HMODULE module, const char* dllName, WORD ordinal, const void* replacement) {
    ModuleImage image;
    if (!dllName || !replacement || !image.Open(module)) return 0;
    int patched = 0;
    // Each table ends at its null entry or at the size its directory gives.
    const IMAGE_DATA_DIRECTORY& imports = image.directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (size_t i = 0; i < imports.Size / sizeof(IMAGE_IMPORT_DESCRIPTOR); ++i) {
        auto* entry = image.At<const IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress + i * sizeof(IMAGE_IMPORT_DESCRIPTOR));
        if (!entry || !entry->Name) break;
        const char* name = image.Name(entry->Name);
        if (!name || _stricmp(name, dllName) != 0 || !entry->OriginalFirstThunk) continue;
        patched += PatchThunks(image, entry->OriginalFirstThunk, entry->FirstThunk, ordinal, replacement);
    }
    // The delay-load table: the address entry is what every call goes
    // through, whether the loader has filled it yet or not.
    const IMAGE_DATA_DIRECTORY& delayed = image.directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    for (size_t i = 0; i < delayed.Size / sizeof(IMAGE_DELAYLOAD_DESCRIPTOR); ++i) {
        auto* entry =
            image.At<const IMAGE_DELAYLOAD_DESCRIPTOR>(delayed.VirtualAddress + i * sizeof(IMAGE_DELAYLOAD_DESCRIPTOR));
        if (!entry || !entry->DllNameRVA) break;
        // Old tools wrote addresses instead of relative addresses.
        ULONGLONG rebase = entry->Attributes.RvaBased ? 0 : image.imageBase;
        auto relative = [&](DWORD value) -> ULONGLONG { return value >= rebase ? value - rebase : 0; };
        const char* name = image.Name(relative(entry->DllNameRVA));
        if (!name || _stricmp(name, dllName) != 0) continue;
        patched += PatchThunks(image, relative(entry->ImportNameTableRVA), relative(entry->ImportAddressTableRVA),
                               ordinal, replacement);
    }
    return patched;
}

namespace {

// The CUIAutomation in-process server; declared here because mingw's headers
// lack the client interfaces.
const CLSID kClsidCUIAutomation = {0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
const IID kIidIUIAutomation = {0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};

template <typename T>
T BindProc(HMODULE module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

void BindOptionalFunctions() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    g_InjectTouchInput = BindProc<InjectTouchInputFn>(user32, "InjectTouchInput");
    g_InitializeTouchInjection =
        g_InjectTouchInput ? BindProc<InitializeTouchInjectionFn>(user32, "InitializeTouchInjection") : nullptr;
    if (!g_InitializeTouchInjection) g_InjectTouchInput = nullptr;
    g_GetScaleFactorForMonitor =
        BindProc<GetScaleFactorForMonitorFn>(GetModuleHandleW(L"shcore.dll"), "GetScaleFactorForMonitor");
    if (g_InstanceMode == INSTANCE_NORMAL) {
        g_RegisterSuspendResumeNotification =
            BindProc<RegisterSuspendResumeNotificationFn>(user32, "RegisterSuspendResumeNotification");
        g_UnregisterSuspendResumeNotification =
            BindProc<UnregisterSuspendResumeNotificationFn>(user32, "UnregisterSuspendResumeNotification");
    }

    if (!g_XInputModule) {
        g_XInputModule = LoadSystemLibrary(L"xinput1_4.dll");
        if (!g_XInputModule) g_XInputModule = LoadSystemLibrary(L"xinput1_3.dll");
    }
    g_XInputGetState = BindProc<XInputGetStateFn>(g_XInputModule, "XInputGetState");
    g_XInputGetKeystroke = BindProc<XInputGetKeystrokeFn>(g_XInputModule, "XInputGetKeystroke");
    if (!g_XInputGetKeystroke) g_XInputGetState = nullptr;
    g_XInputSetState = g_XInputGetState ? BindProc<XInputSetStateFn>(g_XInputModule, "XInputSetState") : nullptr;

    if (!g_MagnificationModule) g_MagnificationModule = LoadSystemLibrary(L"magnification.dll");
    g_MagInitialize = BindProc<MagInitializeFn>(g_MagnificationModule, "MagInitialize");
    if (g_MagInitialize) {
        g_MagGetFullscreenTransform =
            BindProc<MagGetFullscreenTransformFn>(g_MagnificationModule, "MagGetFullscreenTransform");
        g_MagUninitialize = BindProc<MagUninitializeFn>(g_MagnificationModule, "MagUninitialize");
    }
}

// Replaces comctl32's import of the theme library's ordinal 49 so that scroll
// bars of the program's windows follow the dark look. Current comctl32 binds
// the theme library on first use, through its delay-load table; older ones
// through the ordinary import table.
void HookScrollBarTheme() {
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    if (!comctl || !g_UxOpenNcThemeData) return;
    PatchImportByOrdinal(comctl, "uxtheme.dll", 49, reinterpret_cast<const void*>(&ScrollBarThemeHook));
}

void EnableDarkModeSupport() {
    if (g_InstanceMode != INSTANCE_NORMAL) return;
    if (ReadWindowsVersionValue(L"CurrentBuild") < 10000 || ReadWindowsVersionValue(L"ReleaseId") <= 1808) return;
    HMODULE uxtheme = GetModuleHandleW(L"uxtheme.dll");
    if (!uxtheme) return;
    // The three exports go together: where one is missing (or means something
    // else, as on systems that only imitate the theme library) none is used.
    auto allowDarkMode = BindProc<int(WINAPI*)(int)>(uxtheme, MAKEINTRESOURCEA(135));
    auto flushMenuThemes = BindProc<void(WINAPI*)()>(uxtheme, MAKEINTRESOURCEA(136));
    auto openNcThemeData = BindProc<UxOpenNcThemeDataFn>(uxtheme, MAKEINTRESOURCEA(49));
    if (!allowDarkMode || !flushMenuThemes || !openNcThemeData) return;
    allowDarkMode(1);
    flushMenuThemes();
    g_UxOpenNcThemeData = openNcThemeData;
    HookScrollBarTheme();
}

void RegisterUrlProtocolAndApplication() {
    if (ReadWindowsVersionValue(L"CurrentBuild") < 10000 || !IsUserAdministrator()) return;
    HKEY key;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\eyegaze", L"URL Protocol", RRF_RT_REG_SZ, nullptr,
                     nullptr, nullptr) == ERROR_FILE_NOT_FOUND &&
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\eyegaze", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) == ERROR_SUCCESS) {
        static const wchar_t kDefault[] = L"URL:eyegaze";
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kDefault), sizeof(kDefault));
        RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
        RegCloseKey(key);
    }
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", kProductName, RRF_RT_REG_SZ, nullptr,
                     nullptr, nullptr) == ERROR_FILE_NOT_FOUND &&
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications", 0, nullptr, 0, KEY_WRITE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        static const wchar_t kCapabilities[] = L"Software\\kelmar-J\\Tavimo\\Capabilities";
        RegSetValueExW(key, kProductName, 0, REG_SZ, reinterpret_cast<const BYTE*>(kCapabilities),
                       sizeof(kCapabilities));
        RegCloseKey(key);
    }
}

DWORD WINAPI ShowKeptCopyBox(void* argument) {
    char* detail = static_cast<char*>(argument);
    ShowErrorMessageWithDetail(ERROR_INVALID_DATA, detail);
    free(detail);
    return 0;
}

// A profile that is not in the text form the program writes is converted
// before it is read, and the user is told where the untouched original was
// kept while the program runs. The box gets a thread of its own: shown by the
// start-up thread it would hold up the start, and shown by the first save
// (which without this is the save at exit) it would hold up the exit, and the
// program's mutex with it, until someone answers it.
void PrepareProfileAtStart() {
    if (!g_SettingsPath[0]) ResolveSettingsPath();
    if (!g_SettingsPath[0] || GetFileAttributesW(g_SettingsPath) == INVALID_FILE_ATTRIBUTES) return;
    wchar_t backup[MAX_PATH];
    if (PrepareIniFile(g_SettingsPath, false, backup) != ERROR_SUCCESS || !backup[0]) return;
    char* detail = static_cast<char*>(malloc(2 * MAX_PATH + 8));
    if (!detail) return;
    detail[0] = '\n';
    WideCharToMultiByte(CP_ACP, 0, backup, -1, detail + 1, 2 * MAX_PATH + 7, nullptr, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, ShowKeptCopyBox, detail, 0, nullptr);
    if (thread)
        CloseHandle(thread);
    else
        free(detail);
}

void RegisterForRestart() {
    wchar_t commandLine[1025] = L"";
    if (g_RestartCode >= 0)
        wcsncpy_s(commandLine, GetCommandLineW(), _TRUNCATE);
    else if (g_RestartCode == -2)
        swprintf(commandLine, 1025, L"/SETTINGS %d", 12);
    RegisterApplicationRestart(commandLine, 0);
}

}  // namespace

void ReadUiLanguage() {
    wchar_t localeName[LOCALE_NAME_MAX_LENGTH];
    LANGID language = GetThreadUILanguage();
    g_UiTableLanguage = ChooseUiTableLanguage(language);
    g_RtlLayout = false;
    if (LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), localeName, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
        LOCALESIGNATURE signature = {};
        if (GetLocaleInfoEx(localeName, LOCALE_FONTSIGNATURE, reinterpret_cast<LPWSTR>(&signature),
                            sizeof(signature) / sizeof(wchar_t)) > 0)
            g_RtlLayout = (signature.lsUsb[3] & (1u << 27)) != 0;
    }
    CHARSETINFO charset = {};
    if (TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<ULONG_PTR>(language)), &charset, TCI_SRCLOCALE))
        g_UiCharset = charset.ciCharset;
    if (g_CLocale) _free_locale(g_CLocale);
    g_CLocale = _create_locale(LC_NUMERIC, "C");
}

int LoadSecureDesktopSettings() {
    uint32_t keptPause = g_PauseFlags;
    int loaded = LoadSettings(true);
    // Only a companion follows the paused state of the user's instance; an
    // instance alone has no such instance, and a stale mirror must not pause it.
    if (g_InstanceMode == INSTANCE_ALONE) g_PauseFlags = keptPause;
    return loaded;
}

int InitializeProcess() {
    _wsetlocale(LC_ALL, L"");
    StartupStep("C locale");
    BindOptionalFunctions();
    StartupStep("optional functions bound");
    EnableDarkModeSupport();
    StartupStep("dark mode support");

    HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
    if (FAILED(com)) {
        // The box shows the COM result itself, not an unrelated last error.
        ShowErrorMessage(nullptr, nullptr, static_cast<DWORD>(com));
        return 0;
    }
    StartupStep("COM");

    SetCurrentProcessExplicitAppUserModelID(kAppUserModelId);
    // A restart inside the process starts here too: the last run's exit ended
    // hiding for that run only.
    BeginSystemCursorHiding();
    g_TrackerLost = 1;
    g_ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    g_ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    RefreshScreenMetrics();
    g_SwapButtons = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    ReadUiLanguage();
    StartupStep("screen metrics, UI language");

    int loaded;
    if (g_InstanceMode != INSTANCE_NORMAL) {
        loaded = LoadSecureDesktopSettings();
    } else {
        g_SafeMode = GetSystemMetrics(SM_CLEANBOOT) > 0;
        PrepareProfileAtStart();
        StartupStep("profile prepared");
        loaded = LoadSettings(false);
        StartupStep("LoadSettings");
        SaveSettings(true, false);
        StartupStep("mirror saved");
        StartVirtualControllers();
        StartupStep("virtual controllers");
    }

    if (!g_UIAutomation) {
        void* automation = nullptr;
        if (SUCCEEDED(CoCreateInstance(kClsidCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, kIidIUIAutomation,
                                       &automation)))
            g_UIAutomation = static_cast<IUnknown*>(automation);
    }
    StartupStep("UI Automation");
    RegisterUrlProtocolAndApplication();
    RegisterForRestart();
    StartupStep("URL protocol, restart registration");
    return loaded;
}

void ShutdownProcess() {
    bool normal = g_InstanceMode == INSTANCE_NORMAL;
    if (normal && g_InstanceMutex && !IsElevatedTwinRunning()) {
        SaveSettings(false, false);
        SaveSettings(true, true);
    }

    // The XInput library stays loaded for the life of the process; only its
    // entry points are let go. Its device thread signals its end to the
    // library's unload and then still returns through the library's code: a
    // free at that moment unmaps the code under it and the process crashes
    // on its way out. A start after a restart binds the same library again.
    g_XInputGetState = nullptr;
    g_XInputGetKeystroke = nullptr;
    g_XInputSetState = nullptr;
    if (g_MagnificationModule) FreeLibrary(g_MagnificationModule);
    g_MagnificationModule = nullptr;
    g_MagInitialize = nullptr;
    g_MagGetFullscreenTransform = nullptr;
    g_MagUninitialize = nullptr;

    FreeCustomShortcuts();
    FreeVoiceCommands();
    FreeKeyToPadMappings();

    UnloadGazeTraceLibrary(g_RestartCode == 0);
    ReleaseUiAutomation();

    if (normal) {
        CloseJabMap();
        // Freed only once no call runs in it any more.
        UnloadBleModule();
        if (g_RestartCode == 0) {
            if (g_VirtualX360Slot >= 1 && g_VirtualX360Slot <= 4 && g_ViGEmModule && g_ViGEmClient && g_ViGEmTarget)
                UnloadViGEm(false);
            else if (g_VirtualX360Slot >= 1 && g_VirtualX360Slot <= 4 && g_VXboxModule)
                UnloadVXbox(false);
            UnloadViGEm(true);
            UnloadVXbox(true);
        } else {
            ResetVirtualX360Pad();
        }
        ReleaseVJoyDevice();
        if (g_InstanceMutex && !IsElevatedTwinRunning()) StopTitanOneHelper(false);
    }

    if (g_CLocale) {
        _free_locale(g_CLocale);
        g_CLocale = nullptr;
    }
    CoUninitialize();
}
