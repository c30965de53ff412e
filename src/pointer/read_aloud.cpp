// Reading the target aloud before a click: the program's own buttons speak
// what a press will select, an on-screen keyboard key speaks the character it
// types, and everything else that can be pressed speaks its name.
#include "pointer/watcher_internal.h"
#include "actions/actions.h"
#include "frame/store/settings.h"
#include "frame/look/ui.h"
#include "mainwindow/mainwindow.h"
#include "settingsui/settingsui.h"
#include "voice/voice.h"
#include <imm.h>
#include <cwchar>
#include <cwctype>

namespace {

// The settings sheet's "&Test" button: its own action speaks.
constexpr int kSettingsTestButton = 1152;
// WM_IME_CONTROL requests of the default IME window (not in every imm.h).
constexpr WPARAM kImeGetConversionMode = 0x1, kImeGetOpenStatus = 0x5;

// Lets ChooseReadAloud test text[0] without a null check of its own.
const wchar_t* OrEmpty(const wchar_t* text) { return text ? text : L""; }

// Reads the property from the element's cache, so the cache request that fetched the element must
// include it. A failed read or a value that is not a VT_BOOL counts as disabled, which ends in
// silence rather than in speech about a dead control.
bool CachedEnabled(IUIAutomationElement* element) {
    VARIANT value;
    VariantInit(&value);
    bool enabled = SUCCEEDED(element->GetCachedPropertyValue(UIA_IsEnabledPropertyId, &value)) &&
                   value.vt == VT_BOOL && value.boolVal;
    VariantClear(&value);
    return enabled;
}

// The name of the element's first child when that child is a text.
void ReadFirstChildText(IUIAutomationElement* element, IUIAutomationTreeWalker* walker, wchar_t out[260]) {
    // Cleared before the first early return, so the caller finds an empty string on every failure.
    out[0] = 0;
    IUIAutomationElement* child = nullptr;
    if (!walker || FAILED(walker->GetFirstChildElement(element, &child)) || !child) return;
    CONTROLTYPEID kind = 0;
    BSTR text = nullptr;
    // Unlike the cached reads elsewhere, these are live calls into the target's process; the name
    // is fetched only once the kind has matched. Names beyond 259 characters are cut.
    if (SUCCEEDED(child->get_CurrentControlType(&kind)) && kind == UIA_TextControlTypeId &&
        SUCCEEDED(child->get_CurrentName(&text)) && text)
        wcsncpy_s(out, 260, text, _TRUNCATE);
    if (text) SysFreeString(text);
    child->Release();
}

// An IME open in native conversion without roman input turns keys into a
// composition: what the key "types" is then no single character.
bool IsNativeImeOpen() {
    HWND focus = FindPreviousForegroundWindow(true);
    HWND ime = focus ? ImmGetDefaultIMEWnd(focus) : nullptr;
    if (!ime) return false;
    DWORD_PTR open = 0, mode = 0;
    // A zero return means failure or timeout, and the IME then counts as closed, so the key is
    // still read as a plain character. The two queries can each wait up to 200 ms.
    if (!SendMessageTimeoutW(ime, WM_IME_CONTROL, kImeGetOpenStatus, 0, SMTO_ABORTIFHUNG, 200, &open) || !open)
        return false;
    if (!SendMessageTimeoutW(ime, WM_IME_CONTROL, kImeGetConversionMode, 0, SMTO_ABORTIFHUNG, 200, &mode)) return false;
    // Masking both bits and comparing with one demands native set and roman clear: mode 0x01
    // passes, while 0x11 (native with roman input) does not.
    return (mode & (IME_CMODE_NATIVE | IME_CMODE_ROMAN)) == IME_CMODE_NATIVE;
}

// What the on-screen keyboard's key types under the foreground window's
// layout; empty when it types nothing worth speaking.
void ReadOskKeyText(IUIAutomationElement* key, wchar_t out[16]) {
    out[0] = 0;
    if (IsNativeImeOpen()) return;
    wchar_t id[260] = L"";
    if (!ReadCachedText(key, UIA_AutomationIdPropertyId, id)) return;
    HWND foreground = GetForegroundWindow();
    // Without a foreground window the thread is 0, for which GetKeyboardLayout returns the calling
    // thread's own layout.
    DWORD thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
    HKL layout = GetKeyboardLayout(thread);
    BYTE state[256] = {};
    // If the state can't be read, all keys count as up and the unshifted character results.
    if (!GetKeyboardState(state)) ZeroMemory(state, sizeof(state));
    ScanCodeKeyText(id, layout, state, out);
}

}  // namespace

// Returns the number of characters written to out, which is always terminated; 0 goes with an
// empty out. On a US layout with no key held, "1E" becomes scan code 0x1E, then the virtual key A,
// then "a".
int ScanCodeKeyText(const wchar_t* automationId, HKL layout, const BYTE keyState[256], wchar_t out[16]) {
    out[0] = 0;
    if (!automationId || !automationId[0]) return 0;
    // A scan code of up to four hexadecimal digits, nothing else.
    size_t length = 0;
    // A fifth character is met at length 4 and rejects the id, as does the x of "0x1E". The value
    // parsed below therefore never exceeds 0xFFFF.
    for (; automationId[length]; ++length)
        if (length >= 4 || !iswxdigit(automationId[length])) return 0;
    const UINT scan = static_cast<UINT>(wcstoul(automationId, nullptr, 16));
    const UINT vk = MapVirtualKeyExW(scan, MAPVK_VSC_TO_VK, layout);
    if (!vk) return 0;
    wchar_t typed[16] = {};
    // Flag 4 leaves the thread's dead-key state as it was (Windows 10 1607
    // and later; earlier systems ignore it).
    int count = ToUnicodeEx(vk, scan, keyState, typed, 15, 0x4, layout);
    if (count < 0) count = 1;   // a dead key: its own spacing character
    if (count <= 0) return 0;
    // Fifteen characters and the terminator just fill out[16].
    if (count > 15) count = 15;
    // Space, Tab, Enter and Ctrl combinations give a single character up to 0x20. Returning
    // nothing makes ChooseReadAloud fall back to the key's name.
    if (count == 1 && typed[0] <= 0x20) return 0;
    wmemcpy(out, typed, static_cast<size_t>(count));
    out[count] = 0;
    return count;
}

// SpeakTarget uses this to skip name lookups and ChooseReadAloud to stay silent, so a kind added
// here takes effect in both.
bool IsReadAloudKind(int kind) {
    switch (kind) {
    case UIA_ButtonControlTypeId:
    case UIA_CheckBoxControlTypeId:
    case UIA_HyperlinkControlTypeId:
    case UIA_ListItemControlTypeId:
    case UIA_MenuItemControlTypeId:
    case UIA_RadioButtonControlTypeId:
    case UIA_TabItemControlTypeId:
    case UIA_TreeItemControlTypeId:
    case UIA_SplitButtonControlTypeId: return true;
    default: return false;
    }
}

// Decides from the gathered inputs alone, the first matching rule winning. The result holds either
// a string id or a text pointer borrowed from the inputs, whose buffers must outlive it; {0,
// nullptr} means silence.
ReadAloud ChooseReadAloud(const ReadAloudInputs& in) {
    const ReadAloud nothing = {0, nullptr};
    if (in.ownProcess) {
        if (in.popupShown && in.pointOnPopup) {
            const wchar_t* text = OrEmpty(in.windowText);
            return text[0] ? ReadAloud{0, text} : nothing;
        }
        if (in.mainWindowButton && in.kind == UIA_ButtonControlTypeId && in.controlEnabled) {
            const int32_t u = in.uiFlags & ~UI_MAGNIFIER;
            const bool listSelected = u == 0 || u == UI_CLICK_LIST_2 || u == UI_CLICK_LIST_3 || u == UI_CLICK_LIST_4;
            if (listSelected && in.controlId == ClickButtonControlId(in.selectedList))
                return {ClickTypeLabelId(in.nextClickType), nullptr};
            // The flags are compared whole here, without the magnifier mask used above: only the
            // exact values 1 and 3 pass.
            if (in.controlId == IDC_SUBACTION_BUTTON && (in.uiFlags == 1 || in.uiFlags == 3)) {
                const int label = SubactionLabelId(in.nextSubType);
                return label ? ReadAloud{label, nullptr} : nothing;
            }
        }
        // The program's other controls go on to the general rules below and speak their name like
        // any foreign element.
        if (in.readAloudShortcut || in.settingsTestButton) return nothing;
    } else if (in.oskKey && in.oskText && in.oskText[0]) {
        return {0, in.oskText};
    }
    if (!IsReadAloudKind(in.kind)) return nothing;
    // Must stay ahead of the enabled test: with a Java name present, SpeakTarget skips the UI
    // Automation reads and leaves enabled false.
    if (in.java && in.javaName && in.javaName[0]) return {0, in.javaName};
    if (!in.enabled) return nothing;
    if (in.name && in.name[0]) return {0, in.name};
    if (in.childText && in.childText[0]) return {0, in.childText};
    return nothing;
}

void SpeakTarget(const FireContext& fire, const wchar_t* rootClass) {
    const ElementUnderPoint& e = *fire.element;
    IUIAutomationTreeWalker* walker = fire.uia ? fire.uia->rawViewWalker : nullptr;
    // An image or a text stands for the first ancestor of another kind.
    IUIAutomationElement* element = e.element;
    int kind = e.kind;
    if (element) {
        // The loop releases the current element each time it climbs, so it needs a reference of
        // its own; the borrowed one in fire.element stays untouched. The Release after the reads
        // balances whichever element is held last.
        element->AddRef();
        for (int depth = 0; walker && (kind == UIA_ImageControlTypeId || kind == UIA_TextControlTypeId) && depth < 16;
             ++depth) {
            IUIAutomationElement* parent = nullptr;
            // A failed climb keeps the image or text kind, which IsReadAloudKind rejects, so
            // nothing is spoken by name.
            if (FAILED(walker->GetParentElementBuildCache(element, fire.uia->cacheRequest, &parent)) || !parent)
                break;
            element->Release();
            element = parent;
            // The parent was fetched with the cache request, which is what makes this and the
            // later cached reads possible. An unreadable kind becomes 0 and ends the climb.
            kind = ReadCachedInt(element, UIA_ControlTypePropertyId, 0);
        }
    }

    ReadAloudInputs in = {};
    // These buffers back the pointers in both the inputs and the choice, so they must live until
    // SpeakText has been called.
    wchar_t windowText[260] = L"", name[260] = L"", childText[260] = L"", oskText[16] = L"";
    in.ownProcess = fire.ownProcess;
    in.popupShown = fire.popupShown;
    in.kind = kind;
    in.uiFlags = g_UiFlags;
    if (fire.ownProcess) {
        // A popup button matches either as the window itself or through its root window; the first
        // match ends the search.
        for (int i = SLOT_FIRST_POPUP; fire.popupShown && i < SLOT_FIRST_SHORTCUT && !in.pointOnPopup; ++i) {
            HWND popup = g_MainButtonSlots[i].button;
            in.pointOnPopup = popup && (popup == fire.window || GetAncestor(popup, GA_ROOT) == fire.root);
        }
        if (in.pointOnPopup && fire.window) GetWindowTextW(fire.window, windowText, 260);
        in.windowText = windowText;
        in.mainWindowButton = fire.window && fire.root == g_MainWindow && fire.window != fire.root;
        in.controlId = fire.window ? GetDlgCtrlID(fire.window) : 0;
        in.controlEnabled = fire.window && IsWindowEnabled(fire.window);
        if (in.mainWindowButton) {
            in.selectedList = (g_UiFlags & UI_CLICK_LIST_2) ? 1 : (g_UiFlags & UI_CLICK_LIST_3) ? 2
                              : (g_UiFlags & UI_CLICK_LIST_4) ? 3 : 0;
            in.nextClickType = GetNextClickType(ClickButtonControlId(in.selectedList));
            in.nextSubType = GetNextClickType(IDC_SUBACTION_BUTTON);
        }
        MainButtonSlot* slot = FindOwnButtonAt(fire.root, fire.window, false);
        // No slot gives -1, which lies outside both ranges below, so slot is not dereferenced when
        // null.
        const int index = slot ? static_cast<int>(slot - g_MainButtonSlots) : -1;
        const bool shortcutButton = (index >= SLOT_FIRST_SHORTCUT && index <= 30) || index >= SLOT_FIRST_SEPARATE;
        in.readAloudShortcut = shortcutButton && slot->shortcut && (slot->shortcut->flags & SHORTCUT_READ_ALOUD);
        in.settingsTestButton = IsSettingsSheetWindow(fire.root) && in.controlId == kSettingsTestButton;
    } else if (element && kind == UIA_ButtonControlTypeId && rootClass && wcscmp(rootClass, L"OSKMainClass") == 0) {
        in.oskKey = true;
        ReadOskKeyText(element, oskText);
    }
    in.oskText = oskText;
    if (IsReadAloudKind(kind)) {
        in.java = e.java;
        in.javaName = e.jab.name;
        if (element && !(e.java && e.jab.name[0])) {
            in.enabled = CachedEnabled(element);
            // The child is asked only when the element has no cached name, which spares the extra
            // live calls.
            if (in.enabled && !ReadCachedText(element, UIA_NamePropertyId, name)) ReadFirstChildText(element, walker, childText);
        }
    }
    in.name = name;
    in.childText = childText;
    if (element) element->Release();

    const ReadAloud choice = ChooseReadAloud(in);
    // A string id takes precedence over text; if the label can't be loaded, nothing is spoken.
    if (choice.stringId) {
        wchar_t label[260] = L"";
        if (LoadUiString(static_cast<UINT>(choice.stringId), label, 260) > 0)
            SpeakText(label);
    } else if (choice.text) {
        SpeakText(choice.text);
    }
}
