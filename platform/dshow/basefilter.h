#pragma once
// The filter side of the kit: state, clock, graph membership and pin
// enumeration for a filter whose pins derive from CBasePin.

#include <windows.h>
#include <strmif.h>
#include <wrl/client.h>

#include <functional>
#include <memory>

#include "basepin.h"
#include "critsec.h"
#include "reftime.h"
#include "unknown.h"

// Setup data of a filter (declared with the module's registration helpers).
struct _AMOVIESETUP_FILTER; // NOLINT(bugprone-reserved-identifier): the platform's name for the setup structure
typedef _AMOVIESETUP_FILTER AMOVIESETUP_FILTER;
typedef AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;

// Locks: the filter lock (m_pLock, the derived filter's CCritSec, recursive;
//   every pin normally shares it as its m_pLock): state changes, the clock,
//   graph membership, FindPin and, through the pins, connection, allocator
//   changes and the flushing marks. The kit has no streaming lock: a filter
//   that processes samples keeps its own, taken after the filter lock and
//   never the reverse. GetState, IsActive, IsStopped, NotifyEvent and
//   ReconnectPin take no lock, so that a streaming thread can call them while
//   a derived filter's Stop holds the filter lock and waits for that thread.
// Required: GetPinCount, GetPin (any thread, with or without the filter lock:
//   FindPin holds it, the pin enumerator and CBaseInputPin::ReceiveCanBlock do
//   not; GetPin gives no reference).
// Optional: Stop/Pause/Run (default below; an override holds the filter lock
//   throughout), GetPinVersion (default m_PinVersion; bump it with
//   IncrementPinVersion when pins come or go), StreamTime (default: clock time
//   minus m_tStart, under the filter lock), GetSetupData (default NULL:
//   Register and Unregister then answer S_FALSE).
// State changes (filter lock, the graph's caller's thread; pins are visited in
//   GetPin order and only connected ones are told):
//   Stop: from Paused or Running, Inactive on every pin; the state is Stopped
//     even when one fails, and the first failure is returned.
//   Pause: from Stopped, Active on each pin; the first failure is returned
//     and the filter stays Stopped (pins activated before it stay active and
//     the next Stop, finding the filter stopped, does not deactivate them).
//     From Running only the state changes.
//   Run(tStart): m_tStart = tStart; from Stopped, Pause() (virtual) first;
//     then, unless already running, Run(tStart) on each pin. A failure is
//     returned at once, the state left as it was (Paused after Pause).
class CBaseFilter
    : public CUnknown
    , public IBaseFilter
    , public IAMovieSetup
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
    // step(pin) (a callable or a CBasePin member) on each connected pin in
    // GetPin order, a NULL pin ending the walk; the first failure is
    // returned, and with stopAtFailure no later pin is visited. For state
    // changes: filter lock.
    template <typename Step>
    HRESULT ForEachConnectedPin(Step&& step, bool stopAtFailure)
    {
        HRESULT first = S_OK;
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i)
        {
            CBasePin* pin = GetPin(i);
            if (pin == nullptr)
                break;
            if (!pin->IsConnected())
                continue;
            const HRESULT hr = std::invoke(step, *pin);
            if (FAILED(hr) && SUCCEEDED(first))
            {
                first = hr;
                if (stopAtFailure)
                    break;
            }
        }
        return first;
    }

    FILTER_STATE m_State = State_Stopped;             // written under the filter lock, read without it
    Microsoft::WRL::ComPtr<IReferenceClock> m_pClock; // filter lock
    CRefTime m_tStart;                                // filter lock (written by Run)
    CLSID m_clsid;
    CCritSec* m_pLock; // the filter lock, owned by the derived filter
    // The name given by JoinFilterGraph (written under the filter lock; QueryFilterInfo reads it without).
    std::unique_ptr<WCHAR[]> m_pName;
    // Not referenced (the graph owns the filter); written by JoinFilterGraph under the filter lock.
    IFilterGraph* m_pGraph = nullptr;
    IMediaEventSink* m_pSink = nullptr;
    LONG m_PinVersion = 1; // interlocked
};
