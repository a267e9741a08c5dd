#pragma once
// The framework's property page (CLSID_VqxPropertyPage): a framework filter's
// name and state, one row per pin (peer, media type, IVqxPin settings), the
// signal adapter's channel and the input's stream-enabled flag, both of which
// Apply sets. The adapter takes a new channel only while stopped and only
// one its input has; a refusal is shown in words beside the channel, which
// keeps what the user wrote (the page stays dirty) until it is applied.
//
// Threads: every IPropertyPage call and the window run on the frame's
// thread (the last Release may come from any: see Teardown). The filter sends its notifications with SendMessageW, from Stop and
// Pause while it holds its filter lock, and the pin calls that read it take
// that lock; so the window thread never reads the filter. A notification or a
// timer tick only notes a refresh; a short-lived worker, holding a reference
// on the filter, reads it and posts the snapshot back (and frees it when the
// window is gone). Registration with the filter and Apply also run on a
// worker. The window thread waits for a worker only with a wait that keeps
// handling sent messages. A snapshot travels in its posted message, which
// owns it: the window procedure takes it and frees it, shown or not.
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
    void OnSnapshot(UINT generation, const Velotra::PropertyPage::FilterSnapshot& snapshot);
    // The window's end: notifications cleared, worker waited for, snapshots
    // still queued freed.
    void ReleaseWindow();
    void DestroyPageWindow();
    // What the user changed and has not applied; the site hears when the
    // page as a whole turns dirty or clean.
    void SetDirty(bool stream, bool channel);
    bool IsDirty() const { return m_streamDirty || m_channelDirty; }
    HRESULT ApplyChannel();
    HRESULT ApplyStreamEnabled();

    Microsoft::WRL::ComPtr<IPropertyPageSite> m_site;
    Microsoft::WRL::ComPtr<IBaseFilter> m_filter;
    Microsoft::WRL::ComPtr<IVqxNotifyPropertyPage> m_notify;
    bool m_registered = false;

    HWND m_hwnd = nullptr;
    Velotra::PropertyPage::CPageTexts m_texts;
    Velotra::PropertyPage::CPageControls m_controls;
    bool m_streamDirty = false;
    bool m_channelDirty = false;
    // The channels of the filter's input as last read, for a refusal's words.
    std::optional<WORD> m_inputChannels;

    // The reads of the filter (window thread only).
    struct Refresh
    {
        // Counts the objects set, so that a snapshot of an earlier filter is dropped.
        UINT generation = 0;
        Velotra::UniqueHandle worker; // the worker reading the filter, if any
        bool pending = false;         // a full read is wanted
        bool posted = false;          // a RefreshMessage is on its way
        unsigned ticks = 0;           // poll ticks, for the full read every few
        std::optional<FILTER_STATE> shownState;
    };
    Refresh m_refresh;
};
