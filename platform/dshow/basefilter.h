#pragma once
// The filter side of the kit: state, clock, graph membership and pin
// enumeration for a filter whose pins derive from CBasePin.

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <memory>

#include "critsec.h"
#include "reftime.h"
#include "unknown.h"

class CBasePin;

// Setup data of a filter (declared with the module's registration helpers).
struct _AMOVIESETUP_FILTER;
typedef _AMOVIESETUP_FILTER AMOVIESETUP_FILTER;
typedef AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup
{
    friend class CBasePin;

public:
    // pLock is the filter's object lock, owned by the derived filter; the pins share it.
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN

    // IBaseFilter, IMediaFilter, IPersist and IAMovieSetup; IUnknown from CUnknown.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    HRESULT STDMETHODCALLTYPE GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* pClock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** pClock) override;
    // Deactivates every connected pin; the first failure is the result.
    HRESULT STDMETHODCALLTYPE Stop() override;
    // From Stopped activates every connected pin; the first failure leaves the filter stopped.
    HRESULT STDMETHODCALLTYPE Pause() override;
    // From Stopped calls Pause (virtually) first, then runs every connected pin.
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME tStart) override;

    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** ppEnum) override;
    // Looks a pin up by its name.
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR Id, IPin** ppPin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* pInfo) override;
    // The graph is not referenced: it owns the filter, not the reverse.
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IAMovieSetup: register or unregister GetSetupData with the filter mapper;
    // S_FALSE without setup data.
    HRESULT STDMETHODCALLTYPE Register() override;
    HRESULT STDMETHODCALLTYPE Unregister() override;

    // The current stream time (clock time minus the start time); VFW_E_NO_CLOCK without a clock.
    virtual HRESULT StreamTime(CRefTime& rtStream);

    BOOL IsActive();
    BOOL IsStopped();

    // The pins, numbered from 0; GetPin gives no reference.
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // Changes whenever the set of pins changes, so that pin enumerators resynchronise.
    virtual LONG GetPinVersion();
    void IncrementPinVersion();

    // Sends an event to the graph; for EC_COMPLETE the filter is passed as the second parameter.
    HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

    IFilterGraph* GetFilterGraph() { return m_pGraph; }

    // Asks the graph to reconnect pPin: IFilterGraph2::ReconnectEx with pmt when
    // the graph has it, else IFilterGraph::Reconnect; E_NOINTERFACE outside a graph.
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

    virtual LPAMOVIESETUP_FILTER GetSetupData();

protected:
    FILTER_STATE m_State = State_Stopped;               // written under m_pLock; read without it
    Microsoft::WRL::ComPtr<IReferenceClock> m_pClock;   // under m_pLock
    CRefTime m_tStart;                                  // under m_pLock
    CLSID m_clsid;
    CCritSec* m_pLock;                                  // the filter lock, owned by the derived filter
    std::unique_ptr<WCHAR[]> m_pName;                   // under m_pLock; NULL outside a graph
    IFilterGraph* m_pGraph = nullptr;                   // not referenced: the graph owns the filter
    IMediaEventSink* m_pSink = nullptr;                 // not referenced: the graph's own interface
    LONG m_PinVersion = 1;                              // interlocked
};
