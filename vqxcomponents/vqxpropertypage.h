#pragma once
// The framework's property page (CLSID_VqxPropertyPage): a framework filter's
// name and state, one row per pin (peer, media type, IVqxPin settings), the
// signal adapter's channel, and the input's stream-enabled flag, which Apply
// sets.
//
// Threads: every IPropertyPage call and the window run on the frame's
// thread. The filter sends its notifications with SendMessageW, from Stop and
// Pause while it holds its filter lock, and the pin calls that read it take
// that lock; so the window thread never reads the filter. A notification or a
// timer tick only notes a refresh; a short-lived worker, holding a reference
// on the filter, reads it and posts the snapshot back (and frees it when the
// window is gone). Registration with the filter and Apply also run on a
// worker. The window thread waits for a worker only with a wait that keeps
// handling sent messages.
//
// Notifications: the filter keeps one window; the last page registered gets
// the messages and a page that lets go clears it for all. A poll (GetState,
// which takes no lock, several times a second; everything every two seconds)
// keeps every page current without them, and catches Running, which is never
// notified.
//
// Teardown: Deactivate, SetObjects(0, nullptr), the window's destruction by
// its parent and the final Release (all a frame may do) each clear the
// notification window before the window goes, wait for the worker, and the
// final Release lets go of the filter and the site. A final Release on
// another thread than the window's (the class is registered Both) leaves the
// page alive until the window's thread handles a posted message and
// destroys page and window there: the window never outlives its page, and
// the page, a live object of the module, keeps the module loaded until then.

#include <windows.h>
#include <ocidl.h>

#include <memory>
#include <wrl/client.h>

#include <unknown.h>
#include <vqxinterfaces.h>

#include "pagecontrols.h"
#include "pagetexts.h"
#include "uniqueresource.h"

class CVqxPropertyPage
    : public CUnknown
    , public IPropertyPage
{
public:
    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    explicit CVqxPropertyPage(LPUNKNOWN pUnk);
    ~CVqxPropertyPage() override;

    DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // The last reference let go of on another thread than the window's hands
    // the page to the window's thread, which destroys both (see Teardown).
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // The class of the page's window (the tests find the page by it).
    static constexpr wchar_t WindowClass[] = L"VqxPropertyPageWindow";
    // The message numbers the page gives the filter.
    static constexpr UINT StateMessage = WM_APP + 0x51;
    static constexpr UINT ConnectionMessage = WM_APP + 0x52;
    static constexpr UINT ChangeMessage = WM_APP + 0x53;

    // IPropertyPage
    HRESULT STDMETHODCALLTYPE SetPageSite(IPropertyPageSite* pPageSite) override;
    HRESULT STDMETHODCALLTYPE Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    HRESULT STDMETHODCALLTYPE Deactivate() override;
    HRESULT STDMETHODCALLTYPE GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    HRESULT STDMETHODCALLTYPE Show(UINT nCmdShow) override;
    HRESULT STDMETHODCALLTYPE Move(LPCRECT pRect) override;
    HRESULT STDMETHODCALLTYPE IsPageDirty() override;
    HRESULT STDMETHODCALLTYPE Apply() override;
    HRESULT STDMETHODCALLTYPE Help(LPCOLESTR pszHelpDir) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* pMsg) override;

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    // Registers this page's window with the filter (on a worker).
    void Register();
    // Clears the filter's notification window (takes no filter lock).
    void Unregister();
    // Notes that the page is to be read again; one refresh is posted at a time.
    void RequestRefresh();
    // Starts the worker that reads the filter, unless one is running.
    void StartRead(bool full);
    void OnSnapshot(WPARAM generation, LPARAM snapshot);
    // The window's end: notifications cleared, worker waited for, snapshots
    // still queued freed.
    void ReleaseWindow();
    void DestroyPageWindow();
    void SetDirty(bool dirty);

    Microsoft::WRL::ComPtr<IPropertyPageSite> m_site;
    Microsoft::WRL::ComPtr<IBaseFilter> m_filter;
    Microsoft::WRL::ComPtr<IVqxNotifyPropertyPage> m_notify;
    // Counts the objects set, so that a snapshot of an earlier filter is dropped.
    UINT m_generation = 0;
    bool m_registered = false;

    HWND m_hwnd = nullptr;
    Velotra::PropertyPage::CPageTexts m_texts;
    Velotra::PropertyPage::CPageControls m_controls;
    bool m_dirty = false;

    Velotra::UniqueHandle m_worker;
    bool m_refreshPending = false;
    bool m_refreshPosted = false;
    unsigned m_ticks = 0;
    std::optional<FILTER_STATE> m_shownState;
};
