/*
 * Negotiates the allocator for a connection, hands samples and stream events to the delivery
 * object, and exchanges the stream settings with the framework pins downstream. CompleteConnect
 * settles the allocator first, then notifies the filter, sends the enabled flag down and collects
 * the demand. Active starts delivery and commits the allocator; Inactive undoes both. The enabled
 * flag is shared by these paths: it gates Active and Deliver, but not end of stream, flushes or
 * new segments.
 */
#include "velooutputpin.h"

#include <algorithm>

#include "velobasefilter.h"

using Microsoft::WRL::ComPtr;

CVeloOutputPin::CVeloOutputPin(LPCWSTR objectName, CVeloBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR pinName, BOOL useOutputQueue)
    : CVeloPin(objectName, filter, lock, phr, pinName, TRUE)
    , m_delivery(useOutputQueue)
{
    // The pin lives without a description when the component is missing; the
    // creating filter sees the failure and discards the pin.
    const HRESULT hr = CreateDescription();
    // Written on failure only, so a success here does not hide an error the base constructor
    // already stored.
    if (FAILED(hr) && phr != nullptr)
        *phr = hr;
}

CVeloOutputPin::~CVeloOutputPin()
{
    m_delivery.Stop();
    ReleaseDescription();
}

HRESULT CVeloOutputPin::Active()
{
    // A disabled stream commits nothing until the next Active.
    if (!m_streamEnabled || !IsConnected())
        return S_OK;
    // Delivery is started before the commit, because a committed allocator can hand out buffers
    // and samples may follow at once.
    const HRESULT hr = m_delivery.Start(GetConnected());
    if (FAILED(hr))
        return hr;
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CVeloOutputPin::Inactive()
{
    // Not gated by the enabled flag, so a pin disabled after Active is still stopped and
    // decommitted. Delivery is stopped and the error mark cleared even when the missing allocator
    // makes the call fail.
    m_delivery.Stop();
    m_bRunTimeError = FALSE;
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CVeloOutputPin::CompleteConnect(IPin* /*pReceivePin*/)
{
    // Any earlier allocator is released before the new one is chosen. A framework input pin
    // notifies its own filter inside this call, through NotifyAllocator, so downstream hears of
    // the connection before this filter does.
    HRESULT hr = DecideAllocator(m_pInputPin.Get(), m_pAllocator.ReleaseAndGetAddressOf());
    if (FAILED(hr))
        return hr;
    if (CVeloBaseFilter* filter = VeloFilter())
        filter->NotifyConnection(TRUE);
    // DecideAllocator below refuses a null input pin, so this exit matters only for an override
    // that accepts one.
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
    // Having no requirements is not an error: the framework's input pin answers E_NOTIMPL. The
    // properties are zeroed again in case the failed call wrote to them.
    if (FAILED(pPin->GetAllocatorRequirements(&props)))
        props = ALLOCATOR_PROPERTIES{};
    if (props.cbAlign == 0)
        props.cbAlign = 1;

    // Only an allocator of the framework's own kind is taken from downstream.
    ComPtr<IMemAllocator> allocator;
    if (SUCCEEDED(pPin->GetAllocator(&allocator)) && allocator != nullptr)
    {
        ComPtr<IUnknown> marker;
        // The marker interface is only a test of kind and is never called. A foreign allocator, or
        // one DecideBufferSize rejects, is dropped and the pin creates its own below.
        if (FAILED(allocator->QueryInterface(IID_IVqxMemAllocator, reinterpret_cast<void**>(marker.GetAddressOf()))) ||
            FAILED(DecideBufferSize(allocator.Get(), &props)))
            allocator.Reset();
    }
    if (allocator == nullptr)
    {
        HRESULT hr = InitAllocator(&allocator);
        if (FAILED(hr))
            return hr;
        // DecideBufferSize can run twice in one negotiation on the same props, so an override must
        // cope with values its first run changed.
        hr = DecideBufferSize(allocator.Get(), &props);
        if (FAILED(hr))
            return hr;
    }

    // The caller's pointer is filled only once downstream has accepted; on failure it stays null
    // and the local reference is released. FALSE tells downstream that the samples are not
    // read-only.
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
    // A disabled stream drops the sample but reports success, so the sender carries on as if it
    // had been delivered.
    if (!m_streamEnabled)
        return S_OK;
    return m_delivery.Receive(m_pInputPin.Get(), pSample);
}

HRESULT CVeloOutputPin::DeliverEndOfStream()
{
    m_delivery.EndOfStream(m_Connected.Get());
    return S_OK;
}

HRESULT CVeloOutputPin::DeliverBeginFlush()
{
    // The mark lets each flush through once: two begins followed by two ends pass on one begin and
    // one end, and an end without a begin passes nothing.
    if (!m_flushing)
        m_delivery.BeginFlush(m_Connected.Get());
    m_flushing = TRUE;
    return S_OK;
}

HRESULT CVeloOutputPin::DeliverEndFlush()
{
    if (m_flushing)
        m_delivery.EndFlush(m_Connected.Get());
    m_flushing = FALSE;
    return S_OK;
}

HRESULT CVeloOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    return m_delivery.NewSegment(m_Connected.Get(), tStart, tStop, dRate);
}

void CVeloOutputPin::SetUseOutputQueue(BOOL use)
{
    m_delivery.SetUseQueue(use);
}

void CVeloOutputPin::SetOutputQueueParameters(BOOL automatic, BOOL always, LONG batchSize, BOOL batchExact,
                                              LONG listSize, DWORD priority)
{
    m_delivery.SetParameters(automatic, always, batchSize, batchExact, listSize, priority);
}

STDMETHODIMP CVeloOutputPin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    // Cleared before the attempt, so a pending reconnect is forgotten even when connecting fails.
    m_reconnectPending = FALSE;
    return CBaseOutputPin::Connect(pReceivePin, pmt);
}

STDMETHODIMP CVeloOutputPin::Disconnect()
{
    const HRESULT hr = CBaseOutputPin::Disconnect();
    // S_FALSE is the kit's answer for a pin that was not connected; the filter is notified then
    // too, as on the input side.
    if (hr == S_OK || hr == S_FALSE)
    {
        if (CVeloBaseFilter* filter = VeloFilter())
            filter->NotifyConnection(FALSE);
        // Forgotten without propagation: the next connection pulls it again.
        m_demand = 0;
    }
    return hr;
}

// IVqxPin: output side. The description and the flag go downstream, the
// demand comes from downstream.

STDMETHODIMP CVeloOutputPin::SetStreamDescription(IVqxStreamDescription* pDescription)
{
    if (pDescription == nullptr)
        return E_POINTER;
    // The pin keeps its own object and takes over the other one's content.
    return TakeOverDescription(pDescription);
}

STDMETHODIMP CVeloOutputPin::PropagateStreamDescription()
{
    // A framework input pin keeps this same object rather than a copy, and refuses it with E_FAIL
    // unless its filter is stopped.
    return ForEachVqxPin(PINDIR_OUTPUT, [&](IVqxPin& pin) { return pin.SetStreamDescription(Description()); });
}

STDMETHODIMP CVeloOutputPin::ApplyDescriptionExtension1(ULONG_PTR argument)
{
    return ApplyExtension1(argument);
}

STDMETHODIMP CVeloOutputPin::ApplyDescriptionExtension2(ULONG_PTR argument)
{
    return ApplyExtension2(argument);
}

STDMETHODIMP CVeloOutputPin::SetStreamEnabled(BOOL enabled)
{
    // Stored first, since the propagation sends the member. An unconnected pin just keeps the
    // value, and CompleteConnect sends it later.
    m_streamEnabled = enabled;
    if (m_pInputPin != nullptr)
        return PropagateStreamEnabled();
    return S_OK;
}

STDMETHODIMP CVeloOutputPin::PropagateStreamEnabled()
{
    return ForEachVqxPin(PINDIR_OUTPUT, [&](IVqxPin& pin) { return pin.SetStreamEnabled(m_streamEnabled); });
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
        // The inner block releases the downstream pins before SetDemand calls into the filter.
        std::vector<ComPtr<IVqxPin>> downstream;
        const HRESULT hr = FindVqxPins(PINDIR_OUTPUT, downstream);
        if (FAILED(hr))
            return hr;
        for (const auto& pin : downstream)
        {
            ULONG demand = 0;
            if (FAILED(pin->GetDemand(&demand)))
                break;
            // The largest demand wins: pins answering 2, 5 and 3 give 5, and no framework pin
            // downstream gives 0.
            maximum = std::max(maximum, demand);
        }
    }
    return SetDemand(maximum);
}
