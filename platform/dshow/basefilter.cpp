#include "basefilter.h"

#include <evcode.h>
#include <vfwmsgs.h>

#include <uuids.h>
#include <wrl/client.h>

#include <cwchar>
#include <new>

#include "basepin.h"
#include "dllsetup.h"
#include "enumpins.h"
#include "objectname.h"

using Microsoft::WRL::ComPtr;

namespace
{
// Enters or removes the setup data with the system's filter mapper.
HRESULT RegisterSetupData(const AMOVIESETUP_FILTER* setup, BOOL bRegister)
{
    // Lives for this call only. The calling thread needs COM initialised, otherwise creating the
    // mapper fails and that code is returned with nothing registered or removed.
    ComPtr<IFilterMapper2> mapper;
    const HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                        reinterpret_cast<void**>(mapper.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    return AMovieSetupRegisterFilter2(setup, mapper.Get(), bRegister);
}
} // namespace

CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk)
    , m_clsid(clsid)
    , m_pLock(pLock)
{
}

// The result pointer is ignored, so the caller's variable keeps whatever value it had.
CBaseFilter::CBaseFilter(LPCWSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* /*phr*/)
    : CBaseFilter(pName, pUnk, pLock, clsid)
{
}

CBaseFilter::~CBaseFilter() = default;

// Each cast picks the matching base subobject, since IAMovieSetup and IBaseFilter need not share
// an address. Whatever is not matched here, IUnknown included, is left to CUnknown.
HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter)
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetClassID(CLSID* pClsID)
{
    if (pClsID == nullptr)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// Answers at once whatever the timeout. While a transition is still walking the pins, the caller
// sees the state before it.
HRESULT STDMETHODCALLTYPE CBaseFilter::GetState(DWORD /*dwMSecs*/, FILTER_STATE* State)
{
    if (State == nullptr)
        return E_POINTER;
    *State = m_State;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(m_pLock); // filter lock: the clock is read by StreamTime
    m_pClock = pClock;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::GetSyncSource(IReferenceClock** pClock)
{
    if (pClock == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock); // filter lock: SetSyncSource may replace the clock
    // CopyTo adds the reference the caller must release; with no clock set it stores null and
    // still succeeds.
    return m_pClock.CopyTo(pClock);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock); // filter lock: state change across the pins
    HRESULT hr = S_OK;
    // Every connected pin is deactivated; the first failure is kept.
    if (m_State != State_Stopped)
        hr = ForEachConnectedPin(&CBasePin::Inactive, false);
    m_State = State_Stopped;
    return hr;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock); // filter lock: state change across the pins
    if (m_State == State_Stopped)
    {
        const HRESULT hr = ForEachConnectedPin(&CBasePin::Active, true);
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock); // filter lock: state change across the pins
    m_tStart = tStart;
    if (m_State == State_Stopped)
    {
        // Through the virtual call, so a derived filter's Pause takes part.
        const HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running)
    {
        const HRESULT hr = ForEachConnectedPin([tStart](CBasePin& pin) { return pin.Run(tStart); }, true);
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Running;
    return S_OK;
}

HRESULT CBaseFilter::StreamTime(CRefTime& rtStream)
{
    CAutoLock lock(m_pLock); // filter lock: clock and start time change together
    if (m_pClock == nullptr)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    const HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    // Both values are in 100 ns units: a clock at 50,000,000 and a start at 20,000,000 give
    // 30,000,000, three seconds into the stream. Before the start time is reached the result is
    // negative.
    rtStream = now - m_tStart;
    return S_OK;
}

BOOL CBaseFilter::IsActive()
{
    // No lock: streaming threads ask too, and one of them waiting for the filter
    // lock while Stop holds it and waits for streaming to end would never return.
    return m_State != State_Stopped;
}

BOOL CBaseFilter::IsStopped()
{
    return m_State == State_Stopped;
}

LONG CBaseFilter::GetPinVersion()
{
    return m_PinVersion;
}

void CBaseFilter::IncrementPinVersion()
{
    // Interlocked, so that changes counted by two threads at once are both kept without the filter
    // lock.
    InterlockedIncrement(&m_PinVersion);
}

// The nothrow form turns a failed allocation into E_OUTOFMEMORY instead of an exception crossing
// the COM boundary.
HRESULT STDMETHODCALLTYPE CBaseFilter::EnumPins(IEnumPins** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The identifier is the pin's name, compared exactly and with case. Unnamed pins are skipped, the
// first of several equal names wins, and the caller releases the pin it receives.
HRESULT STDMETHODCALLTYPE CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    if (ppPin == nullptr)
        return E_POINTER;
    *ppPin = nullptr;
    if (Id == nullptr)
        return VFW_E_NOT_FOUND;
    CAutoLock lock(m_pLock); // filter lock: the set of pins must not change meanwhile
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i)
    {
        CBasePin* pin = GetPin(i);
        if (pin == nullptr)
            break;
        if (pin->Name() != nullptr && wcscmp(pin->Name(), Id) == 0)
        {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    pInfo->achName[0] = L'\0';
    if (m_pName != nullptr)
    {
        // Longer names are cut to the record's size.
        wcsncpy(pInfo->achName, m_pName.get(), MAX_FILTER_NAME - 1);
        // wcsncpy writes no terminator when the name fills its limit. With MAX_FILTER_NAME at 128,
        // at most 127 characters are copied and index 127 ends the string.
        pInfo->achName[MAX_FILTER_NAME - 1] = L'\0';
    }
    // The caller owns the reference added here and must release pGraph when it is not null.
    pInfo->pGraph = m_pGraph;
    if (m_pGraph != nullptr)
        m_pGraph->AddRef();
    return S_OK;
}

// A null pGraph means the filter is leaving: graph and sink are both cleared, and the event and
// reconnect calls then fail until it joins again.
HRESULT STDMETHODCALLTYPE CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    CAutoLock lock(m_pLock); // filter lock: graph, sink and name change together
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph != nullptr)
    {
        // Kept without a reference, like the graph itself.
        ComPtr<IMediaEventSink> sink;
        // The ComPtr drops its reference at the end of this block, leaving a plain pointer. A
        // counted one would form a cycle, because the graph holds references to its filters.
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(sink.GetAddressOf()))))
            m_pSink = sink.Get();
    }
    m_pName = CopyObjectName(pName);
    // A null name is valid and leaves the filter unnamed; only a name that was given but not
    // copied counts as out of memory.
    if (pName != nullptr && m_pName == nullptr)
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::QueryVendorInfo(LPWSTR* /*pVendorInfo*/)
{
    return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    // Read once, so that the null test and the call use the same pointer.
    IMediaEventSink* sink = m_pSink;
    if (sink == nullptr)
        return E_NOTIMPL;
    // The graph counts completions per filter: EC_COMPLETE names its sender.
    if (EventCode == EC_COMPLETE)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

// Prefers IFilterGraph2 because ReconnectEx can carry the wanted media type. The older Reconnect
// has no parameter for it, so on that path pmt is dropped and the pins negotiate the type
// themselves.
HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt)
{
    IFilterGraph* graph = m_pGraph;
    if (graph == nullptr)
        return E_NOINTERFACE;
    ComPtr<IFilterGraph2> graph2;
    if (SUCCEEDED(graph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(graph2.GetAddressOf()))))
        return graph2->ReconnectEx(pPin, pmt);
    return graph->Reconnect(pPin);
}

// Null means there is nothing to register: Register and Unregister then return S_FALSE, which
// still passes a SUCCEEDED test, and never create the mapper.
LPAMOVIESETUP_FILTER CBaseFilter::GetSetupData()
{
    return nullptr;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Register()
{
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (setup == nullptr)
        return S_FALSE;
    return RegisterSetupData(setup, TRUE);
}

HRESULT STDMETHODCALLTYPE CBaseFilter::Unregister()
{
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (setup == nullptr)
        return S_FALSE;
    return RegisterSetupData(setup, FALSE);
}
