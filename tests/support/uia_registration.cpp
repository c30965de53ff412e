#include "support/uia_registration.h"
#include "support/e2e.h"
#include <string>

namespace {

const wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{ff48dba4-60ef-4201-aa87-54103eef594e}";
const wchar_t kDllName[] = L"tquiastandin.dll";

std::wstring SystemCopyPath() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return L"";
    return std::wstring(folder) + L"\\" + kDllName;
}

DWORD SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
    return static_cast<DWORD>(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

}  // namespace

UiaStandInRegistration::UiaStandInRegistration() {
    std::wstring target = SystemCopyPath();
    // A copy still loaded by a process of an earlier test is the same file.
    if (!CopyFileW(e2e::BinPath(kDllName).c_str(), target.c_str(), FALSE) &&
        GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES) {
        result_ = GetLastError();
        return;
    }
    HKEY key;
    std::wstring path = std::wstring(kClassKey) + L"\\InprocServer32";
    result_ = static_cast<DWORD>(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                                 &key, nullptr));
    if (result_ != ERROR_SUCCESS) return;
    result_ = SetText(key, nullptr, target);
    if (result_ == ERROR_SUCCESS) result_ = SetText(key, L"ThreadingModel", L"Both");
    RegCloseKey(key);
}

UiaStandInRegistration::~UiaStandInRegistration() { UnregisterUiaStandIn(); }

void UnregisterUiaStandIn() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey); }

bool CloseAutomationBox(DWORD programPid, DWORD timeoutMs) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClassKey) + L"\\InprocServer32").c_str(), 0, KEY_READ,
                      &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return true;
    }
    // The box comes once the program's start reaches its pointer engine: a
    // loaded machine decides when, so the wait ends only with the box, with
    // the program's end, or after a time-out far beyond any start.
    HANDLE program = OpenProcess(SYNCHRONIZE, FALSE, programPid);
    HWND box = nullptr;
    auto find = [&] {
        for (HWND candidate : e2e::ErrorBoxes(programPid))
            if (e2e::ChildTexts(candidate).find(L"UI Automation") != std::wstring::npos) box = candidate;
        return box != nullptr || (program && WaitForSingleObject(program, 0) == WAIT_OBJECT_0);
    };
    e2e::WaitUntil(find, timeoutMs, 50);
    if (program) CloseHandle(program);
    if (!box) return false;
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return e2e::WaitUntil([&] { return !IsWindow(box); }, timeoutMs);
}
