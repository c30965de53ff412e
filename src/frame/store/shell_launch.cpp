// Rights of the running process and starting programs through the desktop
// shell, so that they run without this process's elevation.
#include "frame/look/ui.h"
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <sddl.h>
#include <cwchar>

namespace {

// Releases an interface pointer on every path out of a function.
template <typename T>
struct ComRef {
    T* p = nullptr;
    // The destructor is the one place that releases p, so copying is forbidden: two holders of the
    // same pointer would release it twice.
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p) p->Release();
    }
    // Hands out the address of p for calls that return an interface through void**. A pointer
    // already held would be overwritten without a release, so use it on an empty holder.
    void** Out() { return reinterpret_cast<void**>(&p); }
};

struct VariantHolder {
    VARIANT v;
    VariantHolder() { VariantInit(&v); }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
    ~VariantHolder() { VariantClear(&v); }
};

// Gives the holder a BSTR that its destructor frees through VariantClear. The old content is not
// cleared first, so the holder must still be empty. A null text becomes an empty string.
HRESULT SetBstr(VariantHolder& holder, const wchar_t* text) {
    holder.v.vt = VT_BSTR;
    holder.v.bstrVal = SysAllocString(text ? text : L"");
    return holder.v.bstrVal ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// A negative value lets HasUiAccess ask the process token; 0 forces the answer false, and a
// positive value forces it true.
int g_UiAccessOverride = -1;

bool HasUiAccess() {
    if (g_UiAccessOverride >= 0) return g_UiAccessOverride != 0;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD uiAccess = 0;
    DWORD size = 0;
    bool result = GetTokenInformation(token, TokenUIAccess, &uiAccess, sizeof(uiAccess), &size) && uiAccess != 0;
    CloseHandle(token);
    return result;
}

bool GetCurrentUserSidString(wchar_t out[520]) {
    if (!out) return false;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // TOKEN_USER holds a SID of at most SECURITY_MAX_SID_SIZE bytes.
    alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD size = 0;
    bool result = false;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
            // The length is tested first because wcscpy_s treats a too small buffer as an invalid
            // parameter, which by default ends the process instead of returning an error.
            result = wcslen(text) < 520 && wcscpy_s(out, 520, text) == 0;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return result;
}

// Returns a Win32 error code. On success the descriptor belongs to the caller, who frees it with
// LocalFree.
DWORD MakeSharedObjectSecurity(DWORD fullRights, DWORD othersRights, PSECURITY_DESCRIPTOR* out) {
    if (!out) return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    wchar_t user[520];
    // The fallback code keeps a failure from being returned as 0, which the caller would read as
    // success.
    if (!GetCurrentUserSidString(user)) return GetLastError() ? GetLastError() : ERROR_NO_SUCH_USER;
    // An elevated token makes Administrators the owner and leaves the account
    // itself out of its default rights: both are named here, and every
    // signed-in user gets what the other side of the object needs.
    wchar_t sddl[768];
    // Four allow entries: SYSTEM, Administrators, the account, authenticated users. With
    // eight-digit rights and the longest SID text of 519 characters this comes to 2 + 3 * 20 + 18
    // + 519 = 599 characters, so 768 is enough.
    if (swprintf(sddl, 768, L"D:(A;;0x%lx;;;SY)(A;;0x%lx;;;BA)(A;;0x%lx;;;%ls)(A;;0x%lx;;;AU)",
                 static_cast<unsigned long>(fullRights), static_cast<unsigned long>(fullRights),
                 static_cast<unsigned long>(fullRights), user, static_cast<unsigned long>(othersRights)) < 0)
        return ERROR_INSUFFICIENT_BUFFER;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, out, nullptr))
        return GetLastError();
    return ERROR_SUCCESS;
}

// Walks from the desktop's shell window to its view and on to the shell's Application object,
// which lives in the shell process, so ShellExecute there starts the program with the shell's
// rights. COM must be initialized on the calling thread.
HRESULT ShellExecuteAsDesktopUser(const wchar_t* file, const wchar_t* arguments, const wchar_t* folder, int showAs) {
    if (!file) return E_INVALIDARG;
    ComRef<IShellWindows> windows;
    HRESULT hr = CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows, windows.Out());
    if (FAILED(hr)) return hr;

    VariantHolder location;
    location.v.vt = VT_I4;
    location.v.lVal = CSIDL_DESKTOP;
    VariantHolder root;
    long desktopWindow = 0;
    ComRef<IDispatch> desktopDispatch;
    hr = windows.p->FindWindowSW(&location.v, &root.v, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                                 &desktopDispatch.p);
    // S_FALSE counts as success for SUCCEEDED but means no window was found, so it is turned into
    // a real error before the pointer is used.
    if (hr == S_FALSE || (SUCCEEDED(hr) && !desktopDispatch.p)) return E_FAIL;
    if (FAILED(hr)) return hr;

    ComRef<IServiceProvider> provider;
    if (FAILED(hr = desktopDispatch.p->QueryInterface(IID_IServiceProvider, provider.Out()))) return hr;
    ComRef<IShellBrowser> browser;
    if (FAILED(hr = provider.p->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.Out()))) return hr;
    ComRef<IShellView> view;
    if (FAILED(hr = browser.p->QueryActiveShellView(&view.p))) return hr;
    if (!view.p) return E_FAIL;
    ComRef<IDispatch> background;
    if (FAILED(hr = view.p->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.Out()))) return hr;
    ComRef<IShellFolderViewDual> folderView;
    if (FAILED(hr = background.p->QueryInterface(IID_IShellFolderViewDual, folderView.Out()))) return hr;
    ComRef<IDispatch> application;
    if (FAILED(hr = folderView.p->get_Application(&application.p))) return hr;
    if (!application.p) return E_FAIL;
    ComRef<IShellDispatch2> shell;
    if (FAILED(hr = application.p->QueryInterface(IID_IShellDispatch2, shell.Out()))) return hr;

    // The file is passed as a bare BSTR, not in a VariantHolder, so both exits below must free it
    // by hand.
    BSTR fileText = SysAllocString(file);
    if (!fileText) return E_OUTOFMEMORY;
    VariantHolder args, dir, verb, show;
    if (FAILED(hr = SetBstr(args, arguments)) || FAILED(hr = SetBstr(dir, folder)) ||
        FAILED(hr = SetBstr(verb, L"open"))) {
        SysFreeString(fileText);
        return hr;
    }
    show.v.vt = VT_I4;
    show.v.lVal = showAs;
    hr = shell.p->ShellExecute(fileText, args.v, dir.v, verb.v, show.v);
    SysFreeString(fileText);
    return hr;
}

StartWithTokenCall g_StartWithToken = CreateProcessWithTokenW;
// 0 means the shell's process is looked up; another value is taken as the process ID to use.
DWORD g_DesktopShellProcessOverride = 0;

// Returns a primary token that the caller must close, or null with the reason in GetLastError.
HANDLE OpenDesktopUserToken() {
    DWORD shellProcess = g_DesktopShellProcessOverride;
    if (!shellProcess) {
        // The shell's desktop window; where the shell names none (Wine's
        // desktop), its taskbar's.
        HWND shell = GetShellWindow();
        if (!shell) shell = FindWindowW(L"Shell_TrayWnd", nullptr);
        if (shell) GetWindowThreadProcessId(shell, &shellProcess);
    }
    if (!shellProcess) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, shellProcess);
    if (!process) return nullptr;
    HANDLE shellToken = nullptr;
    HANDLE token = nullptr;
    if (OpenProcessToken(process, TOKEN_DUPLICATE | TOKEN_QUERY, &shellToken)) {
        if (!DuplicateTokenEx(shellToken,
                              TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                                  TOKEN_ADJUST_SESSIONID,
                              nullptr, SecurityImpersonation, TokenPrimary, &token))
            token = nullptr;
    }
    // The error is saved before the handles are closed, since CloseHandle may change it, and is
    // set again afterwards for the caller.
    const DWORD error = token ? ERROR_SUCCESS : GetLastError();
    if (shellToken) CloseHandle(shellToken);
    CloseHandle(process);
    SetLastError(error);
    return token;
}
