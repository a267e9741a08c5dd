#include "velooutputpin.h"

#include <algorithm>
#include <new>

#include "velobasefilter.h"
#include "velopinreference.h"

using Microsoft::WRL::ComPtr;

CVeloOutputPin::CVeloOutputPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR pinName, BOOL useOutputQueue)
    : CBaseOutputPin(objectName, filter, lock, phr, pinName)
    , m_useOutputQueue(useOutputQueue)
{
    // The pin lives without a description when the component is missing; the
    // creating filter sees the failure and discards the pin.
    const HRESULT hr = CreateDescription();
    if (FAILED(hr) && phr != nullptr)
        *phr = hr;
}

CVeloOutputPin::~CVeloOutputPin()
{
    DestroyOutputQueue();
    ReleaseDescription();
}

CVeloBaseFilter* CVeloOutputPin::VeloFilter() const
{
    // Framework pins are created only by framework filters.
    return static_cast<CVeloBaseFilter*>(m_pFilter);
}

STDMETHODIMP CVeloOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IVqxObject)
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)), ppv);
    if (riid == IID_IVqxPin)
        return GetInterface(static_cast<IVqxPin*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CVeloOutputPin::NonDelegatingAddRef()
{
    return Velotra::PinReference::AddCaller(*this, m_pFilter);
}

STDMETHODIMP_(ULONG) CVeloOutputPin::NonDelegatingRelease()
{
    return Velotra::PinReference::ReleaseCaller(*this, m_pFilter);
}

void CVeloOutputPin::DestroyOutputQueue()
{
    delete m_pOutputQueue;
    m_pOutputQueue = nullptr;
}

HRESULT CVeloOutputPin::Active()
{
    // A disabled stream commits nothing until the next Active.
    if (!m_streamEnabled || !IsConnected())
        return S_OK;
    if (m_useOutputQueue)
    {
        DestroyOutputQueue();
        HRESULT hr = S_OK;
        m_pOutputQueue = new (std::nothrow) COutputQueue(GetConnected(), &hr, m_queueAuto, m_queueAlways,
                                                         m_queueBatchSize, m_queueBatchExact, m_queueListSize,
                                                         m_queuePriority);
        if (m_pOutputQueue == nullptr)
            return E_OUTOFMEMORY;
        if (FAILED(hr))
        {
            DestroyOutputQueue();
            return hr;
        }
    }
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CVeloOutputPin::Inactive()
{
    DestroyOutputQueue();
    m_bRunTimeError = FALSE;
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CVeloOutputPin::CompleteConnect(IPin* /*pReceivePin*/)
{
    HRESULT hr = DecideAllocator(m_pInputPin, &m_pAllocator);
    if (FAILED(hr))
        return hr;
    if (CVeloBaseFilter* filter = VeloFilter())
        filter->NotifyConnection(TRUE);
    if (m_pInputPin == nullptr)
        return hr;
    hr = PropagateStreamEnabled();
    if (FAILED(hr))
        return hr;
    return PropagateDemand();
}

HRESULT CVeloOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    if (pPin == nullptr || ppAlloc == nullptr)
        return E_POINTER;
    *ppAlloc = nullptr;

    ALLOCATOR_PROPERTIES props{};
    if (FAILED(pPin->GetAllocatorRequirements(&props)))
        props = ALLOCATOR_PROPERTIES{};
    if (props.cbAlign == 0)
        props.cbAlign = 1;

    // Only an allocator of the framework's own kind is taken from downstream.
    ComPtr<IMemAllocator> allocator;
    if (SUCCEEDED(pPin->GetAllocator(&allocator)) && allocator != nullptr)
    {
        ComPtr<IUnknown> marker;
        if (FAILED(allocator->QueryInterface(IID_IVqxMemAllocator, reinterpret_cast<void**>(marker.GetAddressOf()))) ||
            FAILED(DecideBufferSize(allocator.Get(), &props)))
            allocator.Reset();
    }
    if (allocator == nullptr)
    {
        HRESULT hr = InitAllocator(&allocator);
        if (FAILED(hr))
            return hr;
        hr = DecideBufferSize(allocator.Get(), &props);
        if (FAILED(hr))
            return hr;
    }

    const HRESULT hr = pPin->NotifyAllocator(allocator.Get(), FALSE);
    if (FAILED(hr))
        return hr;
    *ppAlloc = allocator.Detach();
    return S_OK;
}

HRESULT CVeloOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    if (ppAlloc == nullptr)
        return E_POINTER;
    return CoCreateInstance(CLSID_VqxMemAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                            reinterpret_cast<void**>(ppAlloc));
}

HRESULT CVeloOutputPin::Deliver(IMediaSample* pSample)
{
    if (!m_streamEnabled)
        return S_OK;
    if (m_pOutputQueue != nullptr)
    {
        // The queue owns the reference it is handed and releases it after delivery.
        pSample->AddRef();
        return m_pOutputQueue->Receive(pSample);
    }
    if (m_pInputPin == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CVeloOutputPin::DeliverEndOfStream()
{
    if (m_pOutputQueue != nullptr)
        m_pOutputQueue->EOS();
    else if (m_Connected != nullptr)
        m_Connected->EndOfStream();
    return S_OK;
}

HRESULT CVeloOutputPin::DeliverBeginFlush()
{
    if (!m_flushing)
    {
        if (m_pOutputQueue != nullptr)
            m_pOutputQueue->BeginFlush();
        else if (m_Connected != nullptr)
            m_Connected->BeginFlush();
    }
    m_flushing = TRUE;
    return S_OK;
}

HRESULT CVeloOutputPin::DeliverEndFlush()
{
    if (m_flushing)
    {
        if (m_pOutputQueue != nullptr)
            m_pOutputQueue->EndFlush();
        else if (m_Connected != nullptr)
            m_Connected->EndFlush();
    }
    m_flushing = FALSE;
    return S_OK;
}

HRESULT CVeloOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (m_pOutputQueue != nullptr)
    {
        m_pOutputQueue->NewSegment(tStart, tStop, dRate);
        return S_OK;
    }
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

BOOL CVeloOutputPin::IsStreamEnabled()
{
    return m_streamEnabled;
}

HRESULT CVeloOutputPin::RequestReconnect(const AM_MEDIA_TYPE* pmt)
{
    // One request until the next Connect: the graph may reconnect
    // synchronously and come back here before ReconnectPin returns.
    if (m_reconnectPending)
        return S_OK;
    m_reconnectPending = TRUE;
    if (m_pFilter == nullptr)
        return E_NOINTERFACE;
    return m_pFilter->ReconnectPin(this, pmt);
}

void CVeloOutputPin::SetUseOutputQueue(BOOL use)
{
    m_useOutputQueue = use;
}

void CVeloOutputPin::SetOutputQueueParameters(BOOL automatic, BOOL always, LONG batchSize, BOOL batchExact,
                                              LONG listSize, DWORD priority)
{
    m_queueAuto = automatic;
    m_queueAlways = always;
    m_queueBatchSize = batchSize;
    m_queueBatchExact = batchExact;
    m_queueListSize = listSize;
    m_queuePriority = priority;
}

STDMETHODIMP CVeloOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    m_reconnectPending = FALSE;
    return CBaseOutputPin::Connect(pReceivePin, pmt);
}

STDMETHODIMP CVeloOutputPin::Disconnect()
{
    const HRESULT hr = CBaseOutputPin::Disconnect();
    if (hr == S_OK || hr == S_FALSE)
    {
        if (CVeloBaseFilter* filter = VeloFilter())
            filter->NotifyConnection(FALSE);
        // Forgotten without propagation: the next connection pulls it again.
        m_demand = 0;
    }
    return hr;
}

STDMETHODIMP CVeloOutputPin::QueryId(LPWSTR* Id)
{
    CVeloBaseFilter* filter = VeloFilter();
    return filter != nullptr ? filter->QueryPinId(this, Id) : E_UNEXPECTED;
}

// IVqxPin: output side. The description and the flag go downstream, the
// demand comes from downstream.

STDMETHODIMP CVeloOutputPin::GetStreamDescription(IVqxStreamDescription** ppDescription)
{
    return CopyDescription(ppDescription);
}

STDMETHODIMP CVeloOutputPin::SetStreamDescription(IVqxStreamDescription* pDescription)
{
    if (pDescription == nullptr)
        return E_POINTER;
    // The pin keeps its own object and takes over the other one's content.
    return TakeOverDescription(pDescription);
}

STDMETHODIMP CVeloOutputPin::PropagateStreamDescription()
{
    std::vector<ComPtr<IVqxPin>> downstream;
    HRESULT hr = FindVqxPins(PINDIR_OUTPUT, downstream);
    for (const auto& pin : downstream)
    {
        hr = pin->SetStreamDescription(Description());
        if (FAILED(hr))
            break;
    }
    return hr;
}

STDMETHODIMP CVeloOutputPin::GetDescriptionExtension1(IUnknown** ppExtension)
{
    return QueryDescription(IID_IVqxDescriptionExtension1, ppExtension);
}

STDMETHODIMP CVeloOutputPin::ApplyDescriptionExtension1(ULONG_PTR argument)
{
    return ApplyExtension1(argument);
}

STDMETHODIMP CVeloOutputPin::GetDescriptionExtension2(IUnknown** ppExtension)
{
    return QueryDescription(IID_IVqxDescriptionExtension2, ppExtension);
}

STDMETHODIMP CVeloOutputPin::ApplyDescriptionExtension2(ULONG_PTR argument)
{
    return ApplyExtension2(argument);
}

STDMETHODIMP CVeloOutputPin::GetStreamEnabled(BOOL* pEnabled)
{
    if (pEnabled == nullptr)
        return E_POINTER;
    *pEnabled = m_streamEnabled;
    return S_OK;
}

STDMETHODIMP CVeloOutputPin::SetStreamEnabled(BOOL enabled)
{
    m_streamEnabled = enabled;
    if (m_pInputPin != nullptr)
        return PropagateStreamEnabled();
    return S_OK;
}

STDMETHODIMP CVeloOutputPin::PropagateStreamEnabled()
{
    std::vector<ComPtr<IVqxPin>> downstream;
    HRESULT hr = FindVqxPins(PINDIR_OUTPUT, downstream);
    for (const auto& pin : downstream)
    {
        hr = pin->SetStreamEnabled(m_streamEnabled);
        if (FAILED(hr))
            break;
    }
    return hr;
}

STDMETHODIMP CVeloOutputPin::GetDemand(ULONG* pDemand)
{
    if (pDemand == nullptr)
        return E_POINTER;
    *pDemand = m_demand;
    return S_OK;
}

STDMETHODIMP CVeloOutputPin::SetDemand(ULONG demand)
{
    m_demand = demand;
    CVeloBaseFilter* filter = VeloFilter();
    return filter != nullptr ? filter->OnOutputDemandChanged(this, demand) : S_OK;
}

STDMETHODIMP CVeloOutputPin::PropagateDemand()
{
    ULONG maximum = 0;
    {
        std::vector<ComPtr<IVqxPin>> downstream;
        const HRESULT hr = FindVqxPins(PINDIR_OUTPUT, downstream);
        if (FAILED(hr))
            return hr;
        for (const auto& pin : downstream)
        {
            ULONG demand = 0;
            if (FAILED(pin->GetDemand(&demand)))
                break;
            maximum = std::max(maximum, demand);
        }
    }
    return SetDemand(maximum);
}

HRESULT CVeloOutputPin::FindVqxPins(PIN_DIRECTION direction, std::vector<ComPtr<IVqxPin>>& pins)
{
    CVeloBaseFilter* filter = VeloFilter();
    return filter != nullptr ? filter->FindVqxPins(direction, this, pins) : E_UNEXPECTED;
}
