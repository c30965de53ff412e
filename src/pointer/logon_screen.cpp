// Whether the secure desktop shows the logon screen with its user tiles: an
// instance started there by the accessibility tools waits for them before it
// runs as the logon-screen instance.
#include "pointer/logon_screen_internal.h"
#include "pointer/pointer.h"
#include "frame/store/process_values.h"
#include "frame/look/ui.h"
#include <ole2.h>

LogonScreenMarks LogonScreenMarksFor(DWORD windowsVersion) {
    if (windowsVersion >= 0xA00) return {L"LogonUI Logon Window", UIA_AutomationIdPropertyId, L"LockLogonImage"};
    if (windowsVersion == 0x602 || windowsVersion == 0x603)
        return {L"AUTHUI.DLL: LogonUI Logon Window", UIA_AutomationIdPropertyId, L"accesspage"};
    return {L"AUTHUI.DLL: LogonUI Logon Window", UIA_ClassNamePropertyId, L"UserTile"};
}

bool WaitForLogonScreen() {
    const LogonScreenMarks marks = LogonScreenMarksFor(GetWindowsVersionNumber());
    HWND logon = FindWindowW(nullptr, marks.window);
    if (!logon) return false;
    // COM for this thread only when it had none: a thread that has it keeps it.
    const HRESULT initialised = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    bool found = false;
    IUIAutomation* automation = nullptr;
    IUIAutomationCondition* condition = nullptr;
    IUIAutomationTreeWalker* walker = nullptr;
    IUIAutomationElement* element = nullptr;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(marks.value);
    bool ready = value.bstrVal &&
                 SUCCEEDED(CoCreateInstance(CLSID_TqCUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_TqIUIAutomation,
                                            reinterpret_cast<void**>(&automation))) &&
                 automation && SUCCEEDED(automation->CreatePropertyCondition(marks.property, value, &condition)) &&
                 condition && SUCCEEDED(automation->CreateTreeWalker(condition, &walker)) && walker &&
                 SUCCEEDED(automation->ElementFromHandle(logon, &element)) && element;
    // The tiles appear a moment after the window: up to 5 s.
    for (int attempt = 0; ready && !found && attempt < 50 && !g_QuitFlag; ++attempt) {
        Sleep(100);
        IUIAutomationElement* child = nullptr;
        if (FAILED(walker->GetFirstChildElement(element, &child))) break;
        if (child) {
            found = true;
            child->Release();
        }
    }
    if (element) element->Release();
    if (walker) walker->Release();
    if (condition) condition->Release();
    if (automation) automation->Release();
    VariantClear(&value);
    if (SUCCEEDED(initialised)) CoUninitialize();
    return found;
}
