// The desktop shell stand-in: one object answers for the window list, the
// desktop's browser and view, the view's folder object and the shell's
// dispatch object.
#include "frame/desktop_shell_standin.h"
#include <exdisp.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

namespace {

// Stands in for the shell through one static COM object, which is its own class factory and hands
// itself out at each step. A caller goes from CreateInstance to FindWindowSW, QueryService,
// QueryActiveShellView, GetItemObject and get_Application, and ends at ShellExecute, which starts
// the program. What FindWindowSW and ShellExecute were given is kept in this record. Record and
// kind are shared by the whole process and set anew by each DesktopShellStandIn, so only one
// should exist at a time.
DesktopShellCalls g_Calls;
// ABSENT takes effect in CreateInstance and NO_DESKTOP in FindWindowSW; the later steps do not
// look at it.
DesktopShellStandIn::Kind g_Kind = DesktopShellStandIn::DESKTOP;

// A variant of another type, such as VT_EMPTY for an argument left out, and a null BSTR both
// become an empty text.
std::wstring Text(const VARIANT& value) { return value.vt == VT_BSTR && value.bstrVal ? value.bstrVal : L""; }

// The bases share IUnknown, and several share IDispatch. One override of such a method serves all
// of them, so a change to it affects every interface.
class DesktopShell : public IShellWindows,
                     public IServiceProvider,
                     public IShellBrowser,
                     public IShellView,
                     public IShellFolderViewDual,
                     public IShellDispatch2,
                     public IClassFactory {
public:
    // IUnknown: every interface of the road is this one object.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Each base has its own vtable pointer, so the cast must name the base that was asked for.
        // IUnknown is reachable through several bases; giving the IShellWindows one each time
        // keeps the single identity that COM requires.
        if (riid == IID_IUnknown || riid == IID_IShellWindows) *out = static_cast<IShellWindows*>(this);
        else if (riid == IID_IDispatch) *out = static_cast<IShellWindows*>(this);
        else if (riid == IID_IServiceProvider) *out = static_cast<IServiceProvider*>(this);
        else if (riid == IID_IShellBrowser) *out = static_cast<IShellBrowser*>(this);
        else if (riid == IID_IShellView) *out = static_cast<IShellView*>(this);
        else if (riid == IID_IShellFolderViewDual) *out = static_cast<IShellFolderViewDual*>(this);
        else if (riid == IID_IShellDispatch || riid == IID_IShellDispatch2) *out = static_cast<IShellDispatch2*>(this);
        else if (riid == IID_IClassFactory) *out = static_cast<IClassFactory*>(this);
        if (!*out) return E_NOINTERFACE;
        // Keeps to the COM rule that a returned pointer carries a reference, although the count
        // here is fixed.
        AddRef();
        return S_OK;
    }
    // The object is static and never deleted, so the counts are constants. Release never reports
    // 0, whatever number of references a caller gives back.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    // IClassFactory
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
        if (outer) return CLASS_E_NOAGGREGATION;
        if (g_Kind == DesktopShellStandIn::ABSENT) return REGDB_E_CLASSNOTREG;
        return QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(WINBOOL) override { return S_OK; }

    // IDispatch, of each dispatch interface: nothing is asked by name.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        // Zero tells the caller that there is no type information to ask for.
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // The road: the desktop window, its browser, the active view, the view's
    // folder object, the shell's dispatch object and its ShellExecute.
    HRESULT STDMETHODCALLTYPE FindWindowSW(VARIANT*, VARIANT*, int windowClass, LONG* window, int options,
                                           IDispatch** out) override {
        // Noted before the kind is looked at, so a test can check the arguments for NO_DESKTOP as
        // well.
        g_Calls.findWindowClass = windowClass;
        g_Calls.findWindowOptions = options;
        if (out) *out = nullptr;
        // S_FALSE is a success code, so a check with FAILED lets it pass. The caller has to notice
        // it, or the null pointer set above.
        if (g_Kind == DesktopShellStandIn::NO_DESKTOP) return S_FALSE;
        // The interface returns the window as a 32-bit LONG. Window handles have only 32
        // significant bits on 64-bit Windows too, so the cast loses nothing.
        if (window) *window = static_cast<LONG>(reinterpret_cast<INT_PTR>(GetDesktopWindow()));
        // This is the IDispatch of IShellWindows. The caller must query it for IServiceProvider to
        // go on.
        return QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
    }
    HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** out) override {
        // Only the top-level browser is offered. The service is checked here, while riid then
        // chooses the interface as usual.
        if (service != SID_STopLevelBrowser) return E_NOINTERFACE;
        return QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE QueryActiveShellView(IShellView** out) override {
        return QueryInterface(IID_IShellView, reinterpret_cast<void**>(out));
    }
    HRESULT STDMETHODCALLTYPE GetItemObject(UINT item, REFIID riid, void** out) override {
        // The background item stands for the view itself. Asking for the selection or for all
        // items is refused, so a caller that passes another item fails here.
        if (item != SVGIO_BACKGROUND) return E_INVALIDARG;
        return QueryInterface(riid, out);
    }
    // Again a plain IDispatch. ShellExecute belongs to IShellDispatch2, which the caller has to
    // query for.
    HRESULT STDMETHODCALLTYPE get_Application(IDispatch** out) override {
        return QueryInterface(IID_IDispatch, reinterpret_cast<void**>(out));
    }
    // IShellBrowser and IShellView both inherit this method from IOleWindow, so this one body
    // answers for the browser and for the view.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (window) *window = GetDesktopWindow();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShellExecute(BSTR file, VARIANT arguments, VARIANT folder, VARIANT verb,
                                           VARIANT show) override {
        // Counted before the start is tried, so a program that fails to start counts too.
        ++g_Calls.executes;
        // A std::wstring must not be assigned from a null pointer, and a null BSTR is a valid
        // empty string.
        g_Calls.file = file ? file : L"";
        g_Calls.arguments = Text(arguments);
        g_Calls.folder = Text(folder);
        g_Calls.verb = Text(verb);
        // Only a VT_I4 value is taken. With any other type -1 is recorded, and the same -1 is
        // passed on below.
        g_Calls.show = show.vt == VT_I4 ? show.lVal : -1;
        // The desktop shell starts the program as itself.
        HINSTANCE started = ::ShellExecuteW(nullptr, g_Calls.verb.c_str(), g_Calls.file.c_str(), g_Calls.arguments.c_str(),
                                          g_Calls.folder.c_str(), g_Calls.show);
        // ShellExecuteW returns a number above 32 on success and an error code otherwise: 33
        // becomes S_OK, while 2 (file not found) becomes E_FAIL.
        return reinterpret_cast<INT_PTR>(started) > 32 ? S_OK : E_FAIL;
    }

    // Everything else of these interfaces is never asked.
    // IShellWindows
    HRESULT STDMETHODCALLTYPE get_Count(LONG *) override { return E_NOTIMPL; }
    // These methods are pure virtual in the interfaces, so each needs a body for the class to be
    // instantiated. They fail and leave their output parameters untouched, so a caller that strays
    // from the expected steps gets an error instead of a made-up result.
    HRESULT STDMETHODCALLTYPE Item(VARIANT, IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE _NewEnum(IUnknown **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Register(IDispatch *, LONG, int, LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RegisterPending(LONG, VARIANT *, VARIANT *, int, LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revoke(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnNavigate(LONG, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnActivated(LONG, VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnCreated(LONG, IUnknown *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessAttachDetach(VARIANT_BOOL) override { return E_NOTIMPL; }
    // IOleWindow
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(WINBOOL) override { return E_NOTIMPL; }
    // IShellBrowser
    HRESULT STDMETHODCALLTYPE InsertMenusSB(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMenuSB(HMENU, HOLEMENU, HWND) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveMenusSB(HMENU) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetStatusTextSB(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableModelessSB(WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TranslateAcceleratorSB(MSG *, WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BrowseObject(PCUIDLIST_RELATIVE, UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetViewStateStream(DWORD, IStream **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetControlWindow(UINT, HWND *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendControlMsg(UINT, UINT, WPARAM, LPARAM, LRESULT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnViewWindowActive(IShellView *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetToolbarItems(LPTBBUTTONSB, UINT, UINT) override { return E_NOTIMPL; }
    // IShellView
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnableModeless(WINBOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UIActivate(UINT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Refresh() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateViewWindow(IShellView *, LPCFOLDERSETTINGS, IShellBrowser *, RECT *, HWND *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DestroyViewWindow() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentInfo(LPFOLDERSETTINGS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddPropertySheetPages(DWORD, LPFNSVADDPROPSHEETPAGE, LPARAM) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveViewState() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SelectItem(PCUITEMID_CHILD, SVSIF) override { return E_NOTIMPL; }
    // IShellFolderViewDual
    HRESULT STDMETHODCALLTYPE get_Parent(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Folder(Folder **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SelectedItems(FolderItems **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FocusedItem(FolderItem **) override { return E_NOTIMPL; }
    // An overload beside the SelectItem of IShellView above: the parameter types differ, so each
    // interface needs its own override.
    HRESULT STDMETHODCALLTYPE SelectItem(VARIANT *, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PopupItemMenu(FolderItem *, VARIANT, VARIANT, BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Script(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ViewOptions(LONG *) override { return E_NOTIMPL; }
    // IShellDispatch
    HRESULT STDMETHODCALLTYPE NameSpace(VARIANT, Folder **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BrowseForFolder(LONG, BSTR, LONG, VARIANT, Folder **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Windows(IDispatch **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Open(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Explore(VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE MinimizeAll() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UndoMinimizeALL() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FileRun() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CascadeWindows() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TileVertically() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TileHorizontally() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShutdownWindows() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Suspend() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EjectPC() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTime() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TrayProperties() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Help() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFiles() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindComputer() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RefreshMenu() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ControlPanelItem(BSTR) override { return E_NOTIMPL; }
    // IShellDispatch2
    HRESULT STDMETHODCALLTYPE IsRestricted(BSTR, BSTR, LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindPrinter(BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSystemInformation(BSTR, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ServiceStart(BSTR, VARIANT, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ServiceStop(BSTR, VARIANT, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsServiceRunning(BSTR, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanStartStopService(BSTR, VARIANT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ShowBrowserBar(BSTR, VARIANT, VARIANT *) override { return E_NOTIMPL; }
};

DesktopShell g_Shell;

}  // namespace

// Record and kind are set before the class is registered, so the first call already finds them
// ready. COM must be initialised on this thread, or the registration fails.
DesktopShellStandIn::DesktopShellStandIn(Kind kind) {
    g_Calls = {};
    g_Kind = kind;
    // CLSCTX_INPROC_SERVER keeps the class within this process, and REGCLS_MULTIPLEUSE lets the
    // one factory answer any number of creations. A failure leaves the cookie at 0, which
    // Registered() reports as false.
    if (FAILED(CoRegisterClassObject(CLSID_ShellWindows, static_cast<IClassFactory*>(&g_Shell), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &cookie_)))
        cookie_ = 0;
}

DesktopShellStandIn::~DesktopShellStandIn() {
    // Without a cookie nothing was registered, so there is nothing to revoke. Otherwise COM must
    // still be initialised here.
    if (cookie_) CoRevokeClassObject(cookie_);
}

// Refers to the shared record, not to a copy: the next DesktopShellStandIn clears it, so a test
// that needs the values longer must copy them first.
const DesktopShellCalls& DesktopShellStandIn::Calls() const { return g_Calls; }
