#pragma once
// Stands in for a framework filter where a test needs to see what the page
// does to it: a name, a settable state, no pins, the signal adapter's
// channel, and every notification window it is given, with whether that
// window still existed at the time.

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <vector>

#include "vqxinterfaces.h"

namespace PageTest
{

class FakeFrameworkFilter final
    : public IBaseFilter
    , public IVqxNotifyPropertyPage
    , public IVqxSignalAdapter
{
public:
    virtual ~FakeFrameworkFilter() = default;
    struct WindowSet
    {
        HWND window;
        bool existed; // the window set, or for NULL the one it replaced
    };

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_cRef); }
    ULONG STDMETHODCALLTYPE Release() override;

    // IPersist, IMediaFilter, IBaseFilter
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override;
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD, FILTER_STATE* State) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR, IPin**) override { return VFW_E_NOT_FOUND; }
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

    // IVqxNotifyPropertyPage
    HRESULT STDMETHODCALLTYPE SetNotifyWindow(HWND hwnd) override;
    HRESULT STDMETHODCALLTYPE SetStateMessage(UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetConnectionMessage(UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetChangeMessage(UINT) override { return S_OK; }

    // IVqxSignalAdapter
    HRESULT STDMETHODCALLTYPE GetChannel(ULONG* pChannel) override;
    HRESULT STDMETHODCALLTYPE SetChannel(ULONG channel) override;

    std::atomic<FILTER_STATE> state{State_Stopped};
    std::atomic<ULONG> channel{3};
    // Guarded by m_lock.
    std::vector<WindowSet> windowSets() const;

private:
    LONG m_cRef = 1;
    mutable CRITICAL_SECTION m_lock = MakeLock();
    std::vector<WindowSet> m_windowSets;
    HWND m_current = nullptr;

    static CRITICAL_SECTION MakeLock();
};

} // namespace PageTest
